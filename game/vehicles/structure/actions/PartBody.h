// The body of a part that leaves the car's body (hanging on a joint, or torn off): its mass and centre,
// the body itself on the part's lump, how fast it may leave, how bouncy it is (a physics substance of its
// own), when it squeaks while it swings, and putting it to rest.
//
// Threads: the game-update thread; body changes are made under the structure body lock
// (Vehicles_GetShared().structureBodyLock) by the detaching and jointing code that calls these.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehiclePart;
class CGameParameters;

// A loose part never leaves faster than this (m/s) when it bounces.
inline constexpr float kPartLaunchSpeedCap = 35.0f;
// A body with no mass of its own weighs this much.
inline constexpr float kPartDefaultBodyMass = 10.0f;
// The least mass a part's body gets from its volume.
inline constexpr float kPartMinimumVolumeMass = 1.0f;

// How a squeak sounds at an angular speed: the share of the way from the quietest to the loudest squeak,
// the volume as a gain and the pitch as a frequency factor.
struct PartSqueakSound {
    float t = 0.0f;
    float gain = 1.0f;
    float pitchFactor = 1.0f;
};
PartSqueakSound Part_SqueakSoundAt(float omega, const CGameParameters& game);

// The time now for squeaks (milliseconds): the replay clock while a replay plays back, else the mechanics time.
std::int32_t Part_SqueakClockMs();
// The next squeak lies between the two gap parameters from now (a draw of the global generator).
void Part_ScheduleSqueak(CVehiclePart* part);
// While the part swings on a joint: at its squeak time, a body turning fast enough squeaks (category 4,
// sub-type 1) and the next squeak is scheduled.
void Part_Squeak(CVehiclePart* part);

// The part's mass, centre offset and body (on the lump that carries it, a null lump above a scaled one).
void Part_SetUpBody(CVehiclePart* part);
// The mass a body gets: the body mass, else the configured mass, else the volume of the box times the
// density, at least 1.0.
float Part_BodyMassFor(float body_mass, float configured_mass, const qvBox& bounds, float density);

// Restitution brought towards 1 by the attenuator: (r - 1) / a + 1 above 1, 1 - (1 - r) / a below.
float Part_AttenuateRestitution(float restitution, float attenuator);
// The velocity a loose part leaves with: never downward, and, when it bounces, at most 35 m/s.
qvV3 Part_LaunchVelocity(const qvV3& velocity, float restitution);
// The part's own substance takes the restitution: made the first time (named "%08x" of the part's
// identity), then only changed; the body (when there is one) uses it.
void Part_ApplyRestitution(CVehiclePart* part, float restitution);
// Frees the part's own substance, if any; its body goes back to the default substance.
void Part_ReleaseSubstance(CVehiclePart* part);

// The part's world matrix at rest: the rest local matrices up the parts, ending at a body in the world (or
// at the root's body).
qvM34 Part_GetRestWorldMatrix(CVehiclePart* part);
// Puts the part's body to rest at once.
void Part_FreezeBody(CVehiclePart* part);
