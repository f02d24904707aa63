// The vehicle's 125 tuning parameters by number: 0 to 112 are the dynamics set-up block's slots, 113 to
// 124 the special parameters the vehicle applies itself (mass, flags, damage factors, recovery delay,
// paint job). 125 stands for "no parameter".
//
// The name look-ups serve the upgrade tables and the vehicle's data: thirty handling names and the
// statistic names, compared exactly (case matters). One statistic has two names: "OffensiveFactor" is
// read, "OffenseFactor" written.
//
// The table sits with the tuning parameters, below the vehicles, so that the profile's TRIAD tables (which
// name parameters in their item definitions) read the same names the vehicles do.
#pragma once

#include <string>

inline constexpr int kVehicleParameterCount = 125;
inline constexpr int kVehicleParameterNone = 125;
// The last parameter that lives in the dynamics set-up block.
inline constexpr int kVehicleParameterLastBlock = 112;

// The special parameters.
enum VehicleSpecialParameter : int {
    kVehicleParam_Mass = 113,
    kVehicleParam_Invulnerable = 114,
    kVehicleParam_Immortal = 115,
    kVehicleParam_ForceHandBrake = 116,
    kVehicleParam_SpecialDefenceFactor = 117,
    kVehicleParam_SpecialOffenceFactor = 118,
    kVehicleParam_RecoverDelay = 119,
    kVehicleParam_ArmourFactor = 120,
    kVehicleParam_OffensiveFactor = 121,
    kVehicleParam_Aftertouch = 122,
    kVehicleParam_WallClimber = 123,
    kVehicleParam_PaintJob = 124,
};

// The two block slots that are a curve and a table: no change is ever made to them.
inline constexpr int kVehicleParam_Torque = 94;
inline constexpr int kVehicleParam_GearRatios = 110;

// Whether changes of the parameter take part in change chains (0 to 124 but the curve and the table).
bool VehicleParameter_IsChangeable(int index);

// The handling names to their number; any other name gives 113.
int VehicleParameter_HandlingIndex(const std::string& name);
// The statistic names to their number; any other name gives 125.
int VehicleParameter_StatisticIndex(const std::string& name);
// The handling look-up, then the statistic look-up for a result of 113 or more: 125 for an unknown name.
int VehicleParameter_IndexFromName(const std::string& name);
// The handling name of the number, else its statistic name, else "".
std::string VehicleParameter_NameFromIndex(int index);
// The name a log line gives the parameter: the block's slot name for 0 to 112, else the look-up's.
std::string VehicleParameter_LogName(int index);
