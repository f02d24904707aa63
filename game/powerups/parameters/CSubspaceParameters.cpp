/*
 * Makes the choice between no shape, the sphere and the cone a script property that is set by
 * name.
 */
#include "game/powerups/parameters/CSubspaceParameters.h"

#include <iterator>

#include "game/tuning/PropertyDeclare.h"

namespace {

// The index becomes the stored value, so the names stand in the order of PowerupSubspaceType:
// "CONE" gives 2.
constexpr const char* kSubspaceTypeNames[] = {"NONE", "SPHERE", "CONE"};
constexpr PropertyNameTable kSubspaceTypes = {kSubspaceTypeNames, static_cast<int>(std::size(kSubspaceTypeNames))};

constexpr PropertyRow kSubspaceRows[] = {
    QV_PROPERTY_NAMED(CSubspaceParameters, SubspaceType, kSubspaceTypes, kSubspaceNone),
};

}  // namespace

const PropertyClassInfo CSubspaceParameters::kClassInfo =
    QV_PARAMETER_CLASS_INFO(CSubspaceParameters, false, kSubspaceRows);

CSubspaceParameters::CSubspaceParameters() : CParameterObject(kClassInfo) { Construct(); }
