// The fixed numbers of a vehicle that its methods and its callers share: the names and states it looks
// for, its lumps' marks, the layout of its packed state, and the sizes of its rings and budgets.
#pragma once

#include <cstdint>

// The powerup type a vehicle that tows a trailer is given, to let go of it.
inline constexpr const char* kVehicleDetachTrailerPowerup = "DetachTrailer";
// The race's state while it is being raced (IVehicleRace::GetRaceState).
inline constexpr int kVehicleRaceState_Racing = 4;

// The owner type a vehicle's lumps record.
inline constexpr std::uint32_t kVehicleLumpOwnerType = 32;
// The loose parts a vehicle may leave behind as lasting debris.
inline constexpr std::int32_t kVehicleLoosePieceBudget = 16;
// The lump flags that hide a vehicle: set 0x10000000, or 0x1 (shown) clear.
inline constexpr std::uint32_t kVehicleLumpHiddenFlag = 0x10000000u;
inline constexpr std::uint32_t kVehicleLumpShownFlag = 0x1u;
// The vehicle's packed state: flags (2 bytes), four slow-down counters, the 40-byte impact record.
inline constexpr int kVehicleStateSize = 46;
inline constexpr int kVehicleImpactRecordSize = 40;
inline constexpr int kVehicleWheelCounters = 4;
// The grip factor of a wheel whose slow-down counter runs (an oil pool under it).
inline constexpr float kVehicleOilGrip = 0.1f;
// The motion history: two rings of this many samples.
inline constexpr int kVehicleMotionSamples = 78;

// The longest towing chain a walk follows.
inline constexpr int kVehicleTowChainLimit = 16;
