// The vehicle flags word: 16 bits shared by the step update, the script interface, recovery and the
// replay. It travels in the vehicle's packed state, so the bits keep their places.
#pragma once

#include <cstdint>

#include "engine/system/containers/qv_FlagBits.h"

inline constexpr std::uint16_t kVehicleFlag_ForceHandBrake = 0x0001;
inline constexpr std::uint16_t kVehicleFlag_Invulnerable = 0x0002;
inline constexpr std::uint16_t kVehicleFlag_Immortal = 0x0004;    // never counts as wrecked
inline constexpr std::uint16_t kVehicleFlag_Aftertouch = 0x0008;  // air control
inline constexpr std::uint16_t kVehicleFlag_Slippery = 0x0010;    // traction cut while "WHEEL_SPIN" is held
inline constexpr std::uint16_t kVehicleFlag_WreckCheck = 0x0020;  // the next check decides wrecked or not
inline constexpr std::uint16_t kVehicleFlag_UnderWater = 0x0040;  // kept with hysteresis by the water contact
inline constexpr std::uint16_t kVehicleFlag_UnderwaterAbility = 0x0080;
inline constexpr std::uint16_t kVehicleFlag_OilLeaked = 0x0100;  // a wreck came to rest and leaked its oil
inline constexpr std::uint16_t kVehicleFlag_WallClimber = 0x0200;
inline constexpr std::uint16_t kVehicleFlag_WobbleLow = 0x0400;   // the recovery controller's wobble state,
inline constexpr std::uint16_t kVehicleFlag_WobbleHigh = 0x0800;  // 0 to 3 in two bits
inline constexpr std::uint16_t kVehicleFlag_WobbleMask = kVehicleFlag_WobbleLow | kVehicleFlag_WobbleHigh;
inline constexpr int kVehicleFlag_WobbleShift = 10;
inline constexpr std::uint16_t kVehicleFlag_InsideZone = 0x1000;  // the owner's race-zone answer
inline constexpr std::uint16_t kVehicleFlag_Frozen = 0x2000;      // velocity held at zero each step
// A script's request to keep the car repaired while it is wasted (the race's "RepairUntilNotWasted"): the
// step repairs a wasted car and clears the request once the car is no longer wasted. Not the wreck check.
inline constexpr std::uint16_t kVehicleFlag_RepairUntilNotWasted = 0x4000;

static_assert(qv_FlagBits_Distinct({kVehicleFlag_ForceHandBrake, kVehicleFlag_Invulnerable, kVehicleFlag_Immortal,
                                    kVehicleFlag_Aftertouch, kVehicleFlag_Slippery, kVehicleFlag_WreckCheck,
                                    kVehicleFlag_UnderWater, kVehicleFlag_UnderwaterAbility, kVehicleFlag_OilLeaked,
                                    kVehicleFlag_WallClimber, kVehicleFlag_WobbleLow, kVehicleFlag_WobbleHigh,
                                    kVehicleFlag_InsideZone, kVehicleFlag_Frozen, kVehicleFlag_RepairUntilNotWasted}),
              "each bit of the vehicle flags word has one meaning");

// The byte the vehicle records into the action replay each frame ("VehicleFlags"): state that the replay's
// cameras read from the vehicle (under water, the special surface) and no other record puts back. Playback
// puts back the first three bits; the wall-climber bit is recorded but not read back.
inline constexpr std::uint8_t kVehicleReplayFlag_Wrecked = 0x01;         // damage at 1.0, not immortal
inline constexpr std::uint8_t kVehicleReplayFlag_UnderWater = 0x02;      // vehicle flag bit 6
inline constexpr std::uint8_t kVehicleReplayFlag_SpecialSurface = 0x04;  // the special-surface byte set
inline constexpr std::uint8_t kVehicleReplayFlag_WallClimber = 0x10;     // vehicle flag bit 9

static_assert(qv_FlagBits_Distinct({kVehicleReplayFlag_Wrecked, kVehicleReplayFlag_UnderWater,
                                    kVehicleReplayFlag_SpecialSurface, kVehicleReplayFlag_WallClimber}),
              "each bit of the replay flag byte has one meaning");
