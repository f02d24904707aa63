// The sample level's track: a closed loop of about a kilometre, described once by its centre line, from
// which the level's surfaces, barriers, ramp and jump, its starting grid, checkpoint gates and AI route are
// all laid out, so that they agree by construction.
//
// Seen from above the loop is a rounded rectangle driven anticlockwise (every corner turns towards the
// loop's inside): a 200 long start straight along z = -60 heading +x, a quarter turn of radius 80, a 60 long
// straight heading +z, a corner, a 200 long back straight heading -x (with the ramp and the jump), a corner,
// a 60 long straight heading -z and the last corner back onto the start straight: 1023 in all. The distance along the loop is measured from the start straight's first point
// (-110, 0, -60).
//
// Across the loop, from its centre line outwards on either side: the road (RACE_TARMAC) 7 each side, the
// verge (SHORT_GRASS) 4 more, then a concrete barrier 0.6 thick and 1.8 high; outside the start straight's
// middle the verge is the pedestrians' walkway instead, and inside the start straight there is no barrier
// (the infield is open). All of it is flat at height 0 but for the ramp and the jump, solids that sit on the
// road between the barriers.
#pragma once

#include <string>
#include <vector>

#include "engine/maths/vector/qv_Vector.h"

// A point of the centre line: where it is, the way the loop runs there and the way to its inside.
struct SampleTrackPoint {
    float distance = 0.0f;
    qvV3 at{};
    qvV3 forward{};
    qvV3 inside{};
};

// A stretch of the loop whose outer verge is the walkway, and the ramp's and the jump's places.
struct SampleTrackSpan {
    float from = 0.0f;
    float to = 0.0f;
};

// The cross-section's offsets from the centre line.
inline constexpr float kQvTrackRoadHalfWidth = 7.0f;
inline constexpr float kQvTrackVergeWidth = 4.0f;
inline constexpr float kQvTrackBarrierThickness = 0.6f;
inline constexpr float kQvTrackBarrierHeight = 1.8f;
// The barriers' inner faces, and so the width of everything a car can drive on.
inline constexpr float kQvTrackInnerHalfWidth = kQvTrackRoadHalfWidth + kQvTrackVergeWidth;
// How many checkpoint gates the loop has; the last one is the finish line.
inline constexpr int kQvTrackGates = 19;
// Where the starting grid stands (distance along the loop) and where the finish line is: behind the grid's
// eighth slot (its cars line up in pairs 8.5 apart behind it), so that the cars' first gate is the first
// one and a lap ends where the line-up began.
inline constexpr float kQvTrackGridDistance = 90.0f;
inline constexpr float kQvTrackFinishDistance = 20.0f;
// The nitro pick-ups: three side by side across the road past the grid, this far apart.
inline constexpr int kQvTrackPickups = 3;
inline constexpr float kQvTrackPickupDistance = 110.0f;
inline constexpr float kQvTrackPickupSpacing = 3.0f;
// The crates on the inside verge at the start of the back straight: this many, from this distance on, this
// far apart, this far from the centre line (on the verge, clear of the road).
inline constexpr int kQvTrackCrates = 4;
inline constexpr float kQvTrackCrateDistance = 515.0f;
inline constexpr float kQvTrackCrateSpacing = 4.0f;
inline constexpr float kQvTrackCrateOffset = 9.0f;
// The AI route's nodes are this far apart along the centre line, or a little less (a whole number of them).
inline constexpr float kQvTrackNodeSpacing = 25.0f;

// The loop's length.
float qv_SampleTrack_Length();
// The centre line at a distance along the loop (any distance: it is wrapped into the loop).
SampleTrackPoint qv_SampleTrack_At(float distance);
// Points every `step` or a little less, the first at distance 0, the last at the loop's length (the first
// point again, so that a strip made of them closes).
std::vector<SampleTrackPoint> qv_SampleTrack_Sections(float step);
// The points the track's surfaces are made of: every corner cut into strips `step` long or a little less, a
// straight one strip whole but where the walkway begins and ends on it (a seam across a surface is an edge
// a sliding body can catch on). The last point is the first again, as with qv_SampleTrack_Sections.
std::vector<SampleTrackPoint> qv_SampleTrack_SurfaceSections(float step);
// The distance of gate `number` (1 to kQvTrackGates): three on every corner, one to three on every straight,
// the last at the finish line.
float qv_SampleTrack_GateDistance(int number);
SampleTrackSpan qv_SampleTrack_Walkway();
// The start straight's inside has no barrier: its infield is open grass, where the line-up's cars can be
// pushed aside without being pinned against a wall.
SampleTrackSpan qv_SampleTrack_OpenInfield();
SampleTrackSpan qv_SampleTrack_Ramp();
SampleTrackSpan qv_SampleTrack_Jump();
// The ramp rises to its deck and comes down again; the jump rises to its lip and ends in a drop.
inline constexpr float kQvTrackRampHeight = 1.0f;
inline constexpr float kQvTrackRampDeck = 10.0f;  // the ramp's flat top, between its two slopes
inline constexpr float kQvTrackJumpHeight = 0.8f;
// The height of the driving surface at a distance along the loop: 0 but on the ramp and the jump.
float qv_SampleTrack_SurfaceHeight(float distance);

// The level's AI route ("routes.txt") and its accessories' placements (the module "levels.sample.level"):
// text made from the loop.
std::string qv_SampleTrack_RoutesText();
std::string qv_SampleTrack_AccessoriesText();
