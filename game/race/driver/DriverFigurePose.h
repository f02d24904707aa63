// The arithmetic of a driver figure: when it is thrown out, when its eject animation ends, its network
// record, the springy lean of its upper body, its head turn, the choice of its seated animation and the
// cabin roof's push on its head. Kept apart from the figure so each rule can be checked on numbers alone;
// CGraphicalVehicleDriver applies them to its vehicle and its bones.
//
// Threads: none of their own (pure functions over the caller's values).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Ejection ------------------------------------------------------------------------------------------

struct DriverEjectLimits {
    float minForwardLoss = 50.0f;    // DriverEjection_MinZVelocityDelta
    float maxSidewaysChange = 8.0f;  // DriverEjection_MaxXVelocityDelta
};

// The vehicle's velocity change over its last step in its own frame (x across, y up, z forward, the rows
// of its world matrix): its world velocity now less the world velocity the step began with. Both are
// world velocities: the dynamics vehicle's body-space velocity is another thing, and taking it for the
// world one made a car that only drove round a bend seem to lose twice its speed.
qvV3 DriverFigure_LocalVelocityChange(const qvM34& vehicleFrame, const qvV3& worldVelocity,
                                      const qvV3& previousWorldVelocity);
// Whether a seated figure is thrown out by the step's velocity change in the vehicle's frame (x across,
// z forward): a forward loss beyond the limit with little sideways change.
bool DriverEject_ShouldEject(const qvV3& localChange, const DriverEjectLimits& limits);
// The eject animation's length in whole milliseconds: (frames - 1) x 1000 / frames per second; 0 for an
// animation without frames or rate.
std::int32_t DriverEject_AnimationMs(std::int32_t frames, float framesPerSecond);
// The mechanics time the eject animation ends at: the step grid's 40 ms below now - 79 + length.
std::int32_t DriverEject_EndStamp(std::int32_t mechanicsMs, std::int32_t animationMs);
// The animation time (seconds) at the start, so that its last frame falls on the end stamp.
float DriverEject_StartTime(std::int32_t endStamp, std::int32_t animationMs, std::int32_t previousFrameMs);

// ---- The 12-byte network record ------------------------------------------------------------------------
//
//   offset size meaning
//   0      1    state (0 seated, 1 ejecting, 2 flung, 3 lying)
//   1      1    flags: bit 0 collides with vehicles, 1 dead, 2 gibbed, 3 restore requested, 4 push finished;
//               bits 5-7 belong to nobody and are left as the buffer had them
//   2      2    padding, left as the buffer had it
//   4      4    time stamp (signed, mechanics ms), little-endian
//   8      4    settle time (signed, mechanics ms), little-endian
inline constexpr int kDriverFigureStateBytes = 12;

struct DriverFigureNetState {
    std::uint8_t state = 0;
    bool collidesWithVehicles = true;
    bool dead = false;
    bool gibbed = false;
    bool restoreRequested = false;
    bool pushFinished = false;
    std::int32_t timeStamp = 0;
    std::int32_t settleTime = 0;
};

inline constexpr std::uint8_t kDriverFigureFlag_Collides = 0x01;
inline constexpr std::uint8_t kDriverFigureFlag_Dead = 0x02;
inline constexpr std::uint8_t kDriverFigureFlag_Gibbed = 0x04;
inline constexpr std::uint8_t kDriverFigureFlag_Restore = 0x08;
inline constexpr std::uint8_t kDriverFigureFlag_PushFinished = 0x10;
inline constexpr std::uint8_t kDriverFigureFlag_Ours = 0x1F;

void DriverFigureNetState_Write(const DriverFigureNetState& state, std::uint8_t* out);
// False (out untouched) for a state byte above 3: a peer's record that no figure can be in.
bool DriverFigureNetState_Read(const std::uint8_t* in, DriverFigureNetState* out);

// ---- Lean --------------------------------------------------------------------------------------------

// A lean channel: the kick's angle (degrees) and the mechanics time it was set at.
struct DriverLeanChannel {
    float value = 0.0f;
    std::int32_t time = 0;
};

// What a kick leaves of the channel's angle after elapsedMs: (3000 - t)^2 / 9000000 inside 0..3000 ms.
float DriverLean_Decay(std::int32_t elapsedMs);
// The channel's amplitude now (its angle times the decay).
float DriverLean_Amplitude(const DriverLeanChannel& channel, std::int32_t nowMs);
// The angle shown now: the amplitude with a slow wobble (a quarter of a degree per millisecond).
float DriverLean_Shown(const DriverLeanChannel& channel, std::int32_t nowMs);
// Takes the step's local velocity change (x across, y up, z forward): a kick stronger than what a
// channel still shows replaces it. Returns bit 0 when channel 0 changed, bit 1 for channel 1.
unsigned DriverLean_Kick(DriverLeanChannel channels[2], const qvV3& localChange, std::int32_t nowMs);

// ---- Head ------------------------------------------------------------------------------------------

inline constexpr float kDriverHeadTurnLimit = 70.0f;
// The head's wanted turn (degrees) for the vehicle's local velocity (x, z): towards the travel, within
// +-70 degrees, less the turn the head already has relative to its rest (wrapped into -180..180); 0
// below a horizontal speed of 1.
float DriverHead_Target(float localX, float localZ, float currentRelativeYaw);
// The smoothed yaw after a frame of the given seconds (at most 1).
float DriverHead_Smooth(float yaw, float target, float seconds);

// ---- Seated animation --------------------------------------------------------------------------------

struct DriverMotion {
    qvV3 localOmega{};       // the body's angular velocity as the physics keeps it
    qvV3 worldOmegaAbs{};    // its world components, absolute
    float worldVelocityY = 0.0f;
    float upAxisY = 1.0f;    // Y of the vehicle's up axis
    float secondsSinceGround = 0.0f;
};

// The random pick of the fast-spin animations.
struct DriverAnimationRandom {
    float nextPick = 0.0f;   // game seconds
    float idleEnd = 0.0f;
};

// The extra animation index for the motion (see the table in CGraphicalVehicleDriver.h); now is the game
// time in seconds, pending whether an animation waits to start. draw(lo, hi) gives a random integer and
// drawFloat(lo, hi) a random float, both inclusive.
int DriverFigure_ChooseAnimation(const DriverMotion& motion, float now, bool pending, DriverAnimationRandom* random,
                                 int (*draw)(int lo, int hi), float (*drawFloat)(float lo, float hi));

// ---- Seat box -----------------------------------------------------------------------------------------

// The cabin roof over a head top C (box frame): the fan (P9,P1,P3), (P9,P3,P4), (P9,P4,P2), (P9,P2,P1)
// met by the vertical line through C gives the height and the unit normal; elsewhere the normal is 0 and
// the height that of the nearest point of (P1,P2,P4) or (P1,P4,P3). points holds P1..P9 at 0..8.
struct DriverRoof {
    float height = 0.0f;
    qvV3 normal{};
    bool over = false;  // the line met the fan
};
DriverRoof DriverSeatBox_Roof(const qvV3 points[9], const qvV3& headTop);
// How far the head moves back along the spine u for a head top h above a roof of normal n.
float DriverSeatBox_HeadPush(float h, const qvV3& normal, const qvV3& spine);
// The arm squeeze's share l (0..1) and the push factor o (0.5..1): a zero width or a zero arm length
// leaves l at 0 and o at 1 instead of dividing by it.
float DriverSeatBox_SqueezeShare(float endX1, float endX2, float p7x, float p8x);
float DriverSeatBox_SqueezeFactor(float endZ, float m, float upperZ, float endSkeletonZ);

// ---- Walking back ------------------------------------------------------------------------------------

// A lying figure far from its car and still is put back into the seat once the repair time has passed
// since it left: farther than the repair distance and slower than the repair speed.
bool DriverWalk_PutBackFromAfar(std::int32_t elapsedMs, float distanceSquared, float speedSquared,
                                std::uint32_t repairSeconds, std::uint32_t repairDistance, std::uint32_t repairSpeed);

struct DriverWalkInput {
    qvV3 toSeat{};           // from the figure's body to the seat anchor (world)
    qvV3 vehicleForward{};   // the vehicle body's Z axis
    qvV3 vehicleSide{};      // its X axis
    qvV3 vehicleVelocity{};
    qvV3 figureVelocity{};
    float stepSeconds = 0.04f;
};

struct DriverWalkStep {
    bool arrived = false;    // within 0.3 of the seat: back in it
    qvV3 velocity{};         // the body's new world velocity otherwise
};

// One step of the walk: round the car on the figure's own side, leading the goal by the car's motion,
// half the sideways drift dropped, climbing when the seat is higher.
DriverWalkStep DriverWalk_Step(const DriverWalkInput& input);
