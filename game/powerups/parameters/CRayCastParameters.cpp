/*
 * Registers the ray's start, its direction and what it may hit as script properties, the last one
 * set through a name table.
 */
#include "game/powerups/parameters/CRayCastParameters.h"

#include <iterator>

#include "game/tuning/PropertyDeclare.h"

namespace {

// The order must stay that of PowerupRayTarget; index 0 is the widest choice, and it is also the
// clear value.
constexpr const char* kRayTargetNames[] = {"WORLD_AND_ACCESSORIES", "WORLD", "ACCESSORIES"};
constexpr PropertyNameTable kRayTargets = {kRayTargetNames, static_cast<int>(std::size(kRayTargetNames))};

constexpr PropertyRow kRayCastRows[] = {
    QV_PROPERTY_V3(CRayCastParameters, NormalisedRayOrigin, 0, 0, 0),
    QV_PROPERTY_V3(CRayCastParameters, RayDirection, 0, 0, 0),
    QV_PROPERTY_NAMED(CRayCastParameters, RayCastTargetFlag, kRayTargets, kRayWorldAndAccessories),
};

}  // namespace

const PropertyClassInfo CRayCastParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CRayCastParameters, false, kRayCastRows);

CRayCastParameters::CRayCastParameters() : CParameterObject(kClassInfo) { Construct(); }
