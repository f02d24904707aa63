/*
 * Translates tuning parameter numbers to names and back through three constant tables, each
 * searched from the top. Reading a name tries the handling table first and takes its answer of 113
 * as the cue to try the statistics. Writing a number searches the handling table too, then a
 * separate statistic table in which 121 has a different name from the one that is read.
 */
#include "game/tuning/VehicleParameterNames.h"

#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"

namespace {

struct NamedIndex {
    const char* name;
    int index;
};

// Every index here must stay below 113, because VehicleParameter_IndexFromName takes 113 or more
// as a miss and would drop a larger one.
constexpr NamedIndex kHandlingNames[] = {
    {"WheelMass", 0},
    {"FrontDownForce", 1},
    {"RearDownForce", 2},
    {"DragCoefficient", 3},
    {"MomentOfInertiaMultiplier", 4},
    {"SteerSpeed1", 5},
    {"SteerSpeed2", 6},
    {"SteerSpeedVel", 7},
    {"SteerCentreMultiplier", 11},
    {"MaxSteeringAngle", 19},
    {"BrakeBalance", 21},
    {"BrakeForce", 22},
    {"FrontGrip", 24},
    {"RearGrip", 25},
    {"TractionFactor", 26},
    {"HandBrakeStrength", 27},
    {"CMposZ", 35},
    {"CMposY", 36},
    {"FrontCriticalAngle", 37},
    {"RearCriticalAngle", 38},
    {"TorqueSplit", 41},
    {"LSDThresholdF", 42},
    {"LSDThresholdR", 43},
    {"LSDThresholdM", 44},
    {"FrontSuspGive", 52},
    {"RearSuspGive", 53},
    {"SuspDamping", 54},
    {"ReversePowerMulitplier", 57},
    {"PowerMultiplier", 95},
    {"FinalDrive", 111},
};
static_assert(sizeof(kHandlingNames) / sizeof(kHandlingNames[0]) == 30, "thirty handling names");

// Names read into a number.
constexpr NamedIndex kStatisticNames[] = {
    {"Mass", kVehicleParam_Mass},
    {"SpecialDefenceFactor", kVehicleParam_SpecialDefenceFactor},
    {"SpecialOffenseFactor", kVehicleParam_SpecialOffenceFactor},
    {"ArmourFactor", kVehicleParam_ArmourFactor},
    {"OffensiveFactor", kVehicleParam_OffensiveFactor},
};

// Numbers written as a name.
constexpr NamedIndex kStatisticWriteNames[] = {
    {"Mass", kVehicleParam_Mass},
    {"SpecialDefenceFactor", kVehicleParam_SpecialDefenceFactor},
    {"SpecialOffenseFactor", kVehicleParam_SpecialOffenceFactor},
    {"ArmourFactor", kVehicleParam_ArmourFactor},
    {"OffenseFactor", kVehicleParam_OffensiveFactor},
    {"PaintJob", kVehicleParam_PaintJob},
};

}  // namespace

bool VehicleParameter_IsChangeable(int index) {
    // The no-parameter value 125 already fails the range test, so callers need not filter it out
    // first.
    return index >= 0 && index < kVehicleParameterCount && index != kVehicleParam_Torque &&
           index != kVehicleParam_GearRatios;
}

int VehicleParameter_HandlingIndex(const std::string& name) {
    for (const NamedIndex& entry : kHandlingNames) {
        if (name == entry.name) return entry.index;
    }
    // "Mass" has no handling row, so it and an unknown name give the same 113 here; only the
    // statistic search tells them apart.
    return kVehicleParam_Mass;
}

int VehicleParameter_StatisticIndex(const std::string& name) {
    for (const NamedIndex& entry : kStatisticNames) {
        if (name == entry.name) return entry.index;
    }
    return kVehicleParameterNone;
}

int VehicleParameter_IndexFromName(const std::string& name) {
    const int index = VehicleParameter_HandlingIndex(name);
    // "FrontGrip" gives 24 at once; "Mass" gives 113 from both searches; an unknown name gives 113
    // and then 125.
    return index >= kVehicleParam_Mass ? VehicleParameter_StatisticIndex(name) : index;
}

std::string VehicleParameter_NameFromIndex(int index) {
    for (const NamedIndex& entry : kHandlingNames) {
        if (entry.index == index) return entry.name;
    }
    for (const NamedIndex& entry : kStatisticWriteNames) {
        if (entry.index == index) return entry.name;
    }
    return {};
}

std::string VehicleParameter_LogName(int index) {
    // Both bounds protect the array access. 113 falls through to "Mass", while 114 is in neither
    // table and gives an empty string.
    if (index >= 0 && index <= kVehicleParameterLastBlock) return qv_DynVehicle_ParameterNames[index];
    return VehicleParameter_NameFromIndex(index);
}
