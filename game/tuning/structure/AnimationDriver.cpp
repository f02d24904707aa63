/*
 * Holds the script names of four enumerations as arrays in which a name's position is its
 * enumerator's value, and pairs each array with its count for the shared name search. Parameter
 * rows refer to these tables and store the position found, while AnimationDriver_FromName makes
 * the same search for driver texts that are resolved later.
 */
#include "game/tuning/structure/AnimationDriver.h"

#include <iterator>

#include "game/tuning/PropertyCodecs.h"

namespace {

constexpr const char* kAnimationDrivers[] = {
    "NONE",
    "STEERING",
    "STEERING_OVER_TIME",
    "WHEEL_ROTATION_FL",
    "WHEEL_ROTATION_FR",
    "WHEEL_ROTATION_RL",
    "WHEEL_ROTATION_RR",
    "ENGINE_CRANK_ANGLE",
    "ENGINE_RPM",
    "ENGINE_RPM_OVER_TIME",
    "ENGINE_NORMALISED_RPM",
    "ENGINE_NORMALISED_RPM_OVER_TIME",
    "GEARBOX_OUTPUT_ANGLE",
    "WHEEL_SPEED",
    "WHEEL_SPEED_OVER_TIME",
    "CONSTANT",
    "CONSTANT_OVER_TIME",
    "SPEED",
    "SPEED_OVER_TIME",
    "AIR_BRAKE",
    "SPEED_DEPENDENT_AEROFOIL",
    "SPEED_DEPENDENT_AEROFOIL_2",
};
// These two checks fix the length and the last enumerator at 21, but not the order: two swapped
// names would still compile and select the wrong drivers.
static_assert(std::size(kAnimationDrivers) == kQvAnimationDriverCount);
static_assert(static_cast<int>(AnimationDriver::kSpeedDependentAerofoil2) == kQvAnimationDriverCount - 1);

// CDamageParameters::UpdateWheelRole walks positions 1 to 16, so a name inserted among them shifts
// that range.
constexpr const char* kPhysicsProperties[] = {
    "NONE",
    "FRONT_LEFT_WHEEL",
    "FRONT_RIGHT_WHEEL",
    "REAR_LEFT_WHEEL",
    "REAR_RIGHT_WHEEL",
    "FRONT_LEFT_POINT_OF_ROTATION",
    "FRONT_RIGHT_POINT_OF_ROTATION",
    "REAR_LEFT_POINT_OF_ROTATION",
    "REAR_RIGHT_POINT_OF_ROTATION",
    "FRONT_LEFT_POINT_OF_SUSPENSION",
    "FRONT_RIGHT_POINT_OF_SUSPENSION",
    "REAR_LEFT_POINT_OF_SUSPENSION",
    "REAR_RIGHT_POINT_OF_SUSPENSION",
    "FRONT_LEFT_POINT_OF_STEERING",
    "FRONT_RIGHT_POINT_OF_STEERING",
    "REAR_LEFT_POINT_OF_STEERING",
    "REAR_RIGHT_POINT_OF_STEERING",
    "LEFT_STEERING",
    "RIGHT_STEERING",
    "STEERING_WHEEL",
};
static_assert(std::size(kPhysicsProperties) == kQvPhysicsPropertyCount);

constexpr const char* kIndexedPhysicsKinds[] = {"NONE", "WHEEL", "POINT_OF_ROTATION", "POINT_OF_SUSPENSION",
                                                "POINT_OF_STEERING"};
static_assert(std::size(kIndexedPhysicsKinds) == kQvIndexedPhysicsKindCount);

constexpr const char* kShapeTypes[] = {"DEFAULT", "TIC_TAC_X", "TIC_TAC_Y", "TIC_TAC_Z"};
static_assert(std::size(kShapeTypes) == kQvShapeTypeCount);

}  // namespace

// The extern declarations in the header give these const objects external linkage; without them
// each would be local to this source.
const PropertyNameTable kAnimationDriverNames{kAnimationDrivers, kQvAnimationDriverCount};
const PropertyNameTable kPhysicsPropertyNames{kPhysicsProperties, kQvPhysicsPropertyCount};
const PropertyNameTable kIndexedPhysicsKindNames{kIndexedPhysicsKinds, kQvIndexedPhysicsKindCount};
const PropertyNameTable kShapeTypeNames{kShapeTypes, kQvShapeTypeCount};

AnimationDriver AnimationDriver_FromName(const std::string& name) {
    // A miss is negative and must be caught before the cast, since no enumerator has that value;
    // "STEERING" gives 1, kSteering.
    const int position = PropertyCodec_FindName(kAnimationDriverNames, name.c_str());
    return position < 0 ? AnimationDriver::kNone : static_cast<AnimationDriver>(position);
}
