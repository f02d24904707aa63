// The shapes of the placed spawn specs: their names, how many tries each makes, where each try's
// candidate point lies, and the warning when a shape made fewer peds than it was asked for.
//
// Every draw comes from the generator the caller passes (the ped manager's), one step per fraction
// (fraction = output / 32767), in the order stated for each shape, so two runs seeded alike place alike.
// The rejection loops (the even spread of "RADIUS" and "TORUS") give up after kMaxRejectionDraws
// candidates: a ring whose inner radius reaches its outer one, or a NaN radius, would otherwise draw for
// ever. A try that gives up places nobody; the generator has stepped for every draw it made.
//
// Threads: the race set-up thread (the manager's generator is not shared).
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class CPedSpawnSpec;

inline constexpr int kMaxRejectionDraws = 1000;
// Two peds of one spec stand at least this far apart (the test compares squared distances).
inline constexpr float kPedSpawnSpacing = 0.75f;

// One draw of the generator as a fraction from 0 to 1 (output / 32767).
float PedSpawn_Fraction(QV::Random& random);
// The placement of a ped: a rotation about Y by the heading (0 degrees faces +Z, 90 degrees +X) with the
// point as translation.
qvM34 PedSpawn_HeadingMatrix(const qvV3& point, float degrees);

// "PED_SPAWN_SPEC_POINT", "_RADIUS", "_RECTANGLE", "_LINE", "_TORUS"; "unknown spawn" for any other type
// (a "MATERIAL" spec included).
const char* PedSpawnSpec_ShapeName(std::int32_t type);

// Whether the type is one of the five placed shapes.
bool PedSpawnSpec_IsPlacedShape(std::int32_t type);

// The tries a shape makes for count peds: count for an evenly spaced "RECTANGLE" or "LINE", 1 for a
// "POINT", count x 10 otherwise (0 for a type that places nothing).
std::int64_t PedSpawnSpec_Tries(const CPedSpawnSpec& spec, std::int32_t count);

// The candidate of try number tryIndex (from 0) of a "RADIUS", "TORUS", "RECTANGLE" or "LINE" spec asked
// for count peds. False when a rejection loop gave up or the type draws no candidates ("POINT" is placed
// at its Location, "MATERIAL" elsewhere).
bool PedSpawnSpec_DrawCandidate(const CPedSpawnSpec& spec, QV::Random& random, std::int64_t tryIndex,
                                std::int32_t count, qvV3* out);

// Whether a candidate keeps the spacing from a ped already made (squared distance not below 0.5625).
bool PedSpawnSpec_KeepsSpacing(const qvV3& candidate, const qvV3& made);

// "Warning! Only spawned %d of %d for '%s' Ped (%s) (%.3f, %.3f, %.3f)" with the shape name, the spawn name
// (GroupOrTypeUpper) and Location; for a "RECTANGLE" the two corners with " :: " between them.
std::string PedSpawnSpec_ShortfallWarning(const CPedSpawnSpec& spec, std::int32_t made, std::int32_t requested);

// ---- Putting a candidate on the ground ------------------------------------------------------------------

struct qvNavMap;

// The region flag of ground where no ped may be placed.
inline constexpr std::uint32_t kPedNoPedsRegionFlag = 0x20000u;

// The ground under or over point on the navigation map, searched twice: the face of any region whose
// outline holds the point in X and Z with the mean corner height nearest to the point's height is found;
// the point is refused when there is none, or when that ground lies more than yRange above it or more
// than yRange + depth below it; otherwise it is moved onto the ground and the search is made again from
// there. The second search must find ground within the same bounds, and its region must not carry
// kPedNoPedsRegionFlag. True with the point on the ground (moved once) and the second region's flags.
bool PedSpawn_PutOnGround(const qvNavMap* map, float yRange, float depth, qvV3* point, std::uint32_t* regionFlags);
// One search of the same kind: the vertical distance to the nearest ground (ground height minus the
// point's), its region's flags and the heading stored with the face found (degrees). False when no face
// of any region holds the point.
bool PedSpawn_FindGround(const qvNavMap* map, const qvV3& point, float* distance, std::uint32_t* regionFlags,
                         float* heading);
