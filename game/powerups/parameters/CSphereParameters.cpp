/*
 * Registers the sphere's properties and keeps four derived values in step with them. A new block
 * takes the clear values first and then SetDefaults, whose stores each lead to OnChanged, so the
 * squares and ranges are ready for the shape tests.
 */
#include "game/powerups/parameters/CSphereParameters.h"

#include <iterator>

#include "game/tuning/PropertyDeclare.h"

namespace {

// Every property clears to zero; SetDefaults gives the sphere its first size.
constexpr PropertyRow kSphereRows[] = {
    QV_PROPERTY_FLOAT(CSphereParameters, NearRadius, 0),
    QV_PROPERTY_FLOAT(CSphereParameters, FarRadius, 0),
    QV_PROPERTY_FLOAT(CSphereParameters, NearEffect, 0),
    QV_PROPERTY_FLOAT(CSphereParameters, FarEffect, 0),
    QV_PROPERTY_V3(CSphereParameters, Offset, 0, 0, 0),
    QV_PROPERTY_V3(CSphereParameters, AdditionalSpeedOffset, 0, 0, 0),
    QV_PROPERTY_FLOAT(CSphereParameters, SpeedForMaxOffset, 0),
    QV_PROPERTY_BOOL(CSphereParameters, UseOwnerPositionAsCenterOfAOE, 0),
};

}  // namespace

const PropertyClassInfo CSphereParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CSphereParameters, false, kSphereRows);

CSphereParameters::CSphereParameters() : CParameterObject(kClassInfo) { Construct(); }

// With the defaults, radii 0 and 30 give squares 0 and 900 and a RadiusRange of 30; both effects
// are 1, so EffectRange is 0.
void CSphereParameters::OnChanged() {
    NearRadiusSquared = NearRadius * NearRadius;
    FarRadiusSquared = FarRadius * FarRadius;
    RadiusRange = FarRadius - NearRadius;
    EffectRange = NearEffect - FarEffect;
}

// Set is needed here: a plain assignment to FarRadius would leave FarRadiusSquared at its old
// value.
void CSphereParameters::SetDefaults() {
    Set(FarRadius, 30.0f);
    Set(NearEffect, 1.0f);
    Set(FarEffect, 1.0f);
}
