// MotionCode: four bytes that capture how an object was moving when it was hit, for the attribution and
// the players' bonus logic (which waits, for example, for a hit object to stop spinning).
//
//   byte 0      the object's ImpactZone for this hit (0 without one)
//   byte 1      bit 0 upside down, 1 on its side, 2 nose up (from the lump's own matrix);
//               at the hit: 3 rising, 4 falling, 5 spinning (y), 6 rolling (z), 7 tumbling (x)
//   byte 2      bit 0 sliding at the hit (a side hit only); now: 1 falling, 2 rising, 3 spinning,
//               4 rolling, 5 tumbling, 6 sliding (a side hit only); 7 in mid-air (vehicle bodies)
//   byte 3      low nibble the speed at the hit, high nibble the current speed, in tens of mph (at most 15)
//
// The thresholds are the race's game parameters, in one of three sets (peds, vehicle bodies, everything
// else), converted from mph and degrees per second and scaled by the set's reference mass over the body's.
// The code is held as a little-endian 32-bit word: byte n is bits 8n..8n+7.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/damage/ImpactZone.h"

class CVehicle;
namespace QV {
class Lump;
}

using MotionCode = std::uint32_t;

// Byte 1.
inline constexpr std::uint8_t kMotion_UpsideDown = 0x01;
inline constexpr std::uint8_t kMotion_OnSide = 0x02;
inline constexpr std::uint8_t kMotion_NoseUp = 0x04;
inline constexpr std::uint8_t kMotion_RisingAtHit = 0x08;
inline constexpr std::uint8_t kMotion_FallingAtHit = 0x10;
inline constexpr std::uint8_t kMotion_SpinningAtHit = 0x20;
inline constexpr std::uint8_t kMotion_RollingAtHit = 0x40;
inline constexpr std::uint8_t kMotion_TumblingAtHit = 0x80;
// Byte 2.
inline constexpr std::uint8_t kMotion_SlidingAtHit = 0x01;
inline constexpr std::uint8_t kMotion_FallingNow = 0x02;
inline constexpr std::uint8_t kMotion_RisingNow = 0x04;
inline constexpr std::uint8_t kMotion_SpinningNow = 0x08;
inline constexpr std::uint8_t kMotion_RollingNow = 0x10;
inline constexpr std::uint8_t kMotion_TumblingNow = 0x20;
inline constexpr std::uint8_t kMotion_SlidingNow = 0x40;
inline constexpr std::uint8_t kMotion_MidAir = 0x80;

inline std::uint8_t MotionCode_Byte(MotionCode code, int n) { return static_cast<std::uint8_t>(code >> (8 * n)); }

// The thresholds of one set, converted and scaled for a body of the mass (metres and radians per second).
struct MotionThresholds {
    float rising;
    float falling;
    float spinning;
    float rolling;
    float tumbling;
    float sliding;
};
// The set the lump's owner chooses (ped, vehicle body, or anything else), for the body's mass.
MotionThresholds MotionCode_Thresholds(const QV::Lump* lump, float mass);

void MotionCode_Clear(MotionCode* code);
// Fills the four bytes; with no lump the code stays zero; without a physics object only byte 0 and the
// attitude bits of byte 1.
void MotionCode_Build(MotionCode* code, QV::Lump* lump, const qvV3& velocity, const qvV3& angular_velocity,
                      const ImpactZone* zone);
// From the lump's body (the current velocity inside the mechanics step, the saved one otherwise; always
// the saved angular velocity). False without a body (built from zero vectors).
bool MotionCode_FromLump(MotionCode* code, QV::Lump* lump, const ImpactZone* zone);
// For the vehicle's main lump from the velocities the vehicle keeps. Always true.
bool MotionCode_FromVehicle(MotionCode* code, CVehicle* vehicle, const ImpactZone* zone);

// Speeds in mph, stored in tens (at most 15) and read back as the tens times 10.
void MotionCode_SetHitSpeed(MotionCode* code, float speed);
void MotionCode_SetCurrentSpeed(MotionCode* code, float speed);
int MotionCode_GetHitSpeed(MotionCode code);
int MotionCode_GetCurrentSpeed(MotionCode code);
