/*
 * Maps the target kind and the state filter to script names and registers them with the count
 * limit and the candidate switches, giving the block that the gathering reads.
 */
#include "game/powerups/parameters/CPowerupTargetsParameters.h"

#include <iterator>

#include "game/tuning/PropertyDeclare.h"

namespace {

// The position is the value: "PED" at index 3 is kTargetPed. A new kind needs its name at the
// index that equals its number in PowerupTargetType.
constexpr const char* kTargetTypeNames[] = {"NONE", "VEHICLE", "PLAYER", "PED", "ACCESSORY", "VEHICLE_PART"};
constexpr PropertyNameTable kTargetTypes = {kTargetTypeNames, static_cast<int>(std::size(kTargetTypeNames))};
constexpr const char* kTargetStateNames[] = {"ALL", "ALIVE", "DEAD"};
constexpr PropertyNameTable kTargetStates = {kTargetStateNames, static_cast<int>(std::size(kTargetStateNames))};

// Each row clears to 0 or false, which means no target kind, no count limit and no state filter
// until a store changes it.
constexpr PropertyRow kTargetsRows[] = {
    QV_PROPERTY_NAMED(CPowerupTargetsParameters, TargetType, kTargetTypes, kTargetNone),
    QV_PROPERTY_S32(CPowerupTargetsParameters, MaxCount, 0),
    QV_PROPERTY_NAMED(CPowerupTargetsParameters, Alive_Intact_Attached, kTargetStates, kTargetStateAll),
    QV_PROPERTY_BOOL(CPowerupTargetsParameters, RayCast, 0),
    QV_PROPERTY_BOOL(CPowerupTargetsParameters, IncludeTrailers, 0),
    QV_PROPERTY_BOOL(CPowerupTargetsParameters, ExcludeHuman, 0),
    QV_PROPERTY_BOOL(CPowerupTargetsParameters, ExcludeOpponents, 0),
    QV_PROPERTY_BOOL(CPowerupTargetsParameters, ExcludeCops, 0),
};

}  // namespace

const PropertyClassInfo CPowerupTargetsParameters::kClassInfo =
    QV_PARAMETER_CLASS_INFO(CPowerupTargetsParameters, false, kTargetsRows);

CPowerupTargetsParameters::CPowerupTargetsParameters() : CParameterObject(kClassInfo) { Construct(); }
