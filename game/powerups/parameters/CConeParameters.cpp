/*
 * Holds a cone's shape and effect strengths together with the values derived from them. The
 * property rows clear the numbers to zero, SetDefaults stores the starting shape, and each of its
 * stores runs OnChanged, which refreshes the squares, cosines and ranges before settling each
 * angle against its radius. Angles are in degrees.
 */
#include "game/powerups/parameters/CConeParameters.h"

#include <cmath>
#include <iterator>

#include "engine/maths/vector/qv_ScalarMaths.h"
#include "game/tuning/PropertyDeclare.h"

namespace {

// Every property clears to zero (the lump name is left as it is); SetDefaults gives the cone its shape.
constexpr PropertyRow kConeRows[] = {
    QV_PROPERTY_FLOAT(CConeParameters, InnerAngle, 0),
    QV_PROPERTY_FLOAT(CConeParameters, OuterAngle, 0),
    QV_PROPERTY_FLOAT(CConeParameters, InnerRadius, 0),
    QV_PROPERTY_FLOAT(CConeParameters, OuterRadius, 0),
    QV_PROPERTY_FLOAT(CConeParameters, NearDistance, 0),
    QV_PROPERTY_FLOAT(CConeParameters, FarDistance, 0),
    QV_PROPERTY_FLOAT(CConeParameters, InnerEffect, 0),
    QV_PROPERTY_FLOAT(CConeParameters, OuterEffect, 0),
    QV_PROPERTY_FLOAT(CConeParameters, NearEffect, 0),
    QV_PROPERTY_FLOAT(CConeParameters, FarEffect, 0),
    QV_PROPERTY_FLOAT(CConeParameters, CylinderRadius, 0),
    QV_PROPERTY_V3(CConeParameters, Axis, 0, 0, 0),
    QV_PROPERTY_V3(CConeParameters, Offset, 0, 0, 0),
    QV_PROPERTY_TEXT_KEPT(CConeParameters, LumpName),
    QV_PROPERTY_FLOAT(CConeParameters, NearRadius, 0),
    QV_PROPERTY_FLOAT(CConeParameters, FarRadius, 0),
    QV_PROPERTY_FLOAT(CConeParameters, MaxFarDistance, 0),
    QV_PROPERTY_FLOAT(CConeParameters, SpeedForMaxFarDistance, 0),
};

float Cosine(float degrees) { return std::cos(degrees * kQvDegToRad); }
float Tangent(float degrees) { return std::tan(degrees * kQvDegToRad); }
float AngleOf(float radius, float distance) { return qv_ATan2(radius, distance) * kQvRadToDeg; }

}  // namespace

const PropertyClassInfo CConeParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CConeParameters, false, kConeRows);

CConeParameters::CConeParameters() : CParameterObject(kClassInfo) { Construct(); }

void CConeParameters::OnChanged() {
    FarDistanceSquared = FarDistance * FarDistance;
    NearDistanceSquared = NearDistance * NearDistance;
    CosInnerAngle = Cosine(InnerAngle);
    CosOuterAngle = Cosine(OuterAngle);
    // The cosine falls as an angle widens, so inner minus outer is positive for a wider outer
    // angle: 0 and 60 degrees give 1 - 0.5 = 0.5.
    CosAngleRange = CosInnerAngle - CosOuterAngle;
    AngleEffectRange = InnerEffect - OuterEffect;
    DistanceRange = FarDistance - NearDistance;
    DepthEffectRange = NearEffect - FarEffect;
    CylinderRadiusSquared = CylinderRadius * CylinderRadius;
    // A radius wins over an angle; the angle changed here reaches the cosines at the next store.
    if (OuterRadius != 0.0f) {
        // The radius is measured at FarDistance: 30 at distance 30 gives 45 degrees. Once the
        // branch below has filled in a non-zero radius, later stores come here, so raising
        // FarDistance to 60 keeps the radius and narrows the angle to about 26.6.
        OuterAngle = AngleOf(OuterRadius, FarDistance);
    } else {
        if (OuterAngle == 0.0f) OuterAngle = kDefaultOuterAngle;
        OuterRadius = Tangent(OuterAngle) * FarDistance;
    }
    // Unlike the outer pair, the inner pair has no default: when both are zero they stay zero and
    // CosInnerAngle is 1.
    if (InnerRadius != 0.0f) {
        InnerAngle = AngleOf(InnerRadius, FarDistance);
    } else if (InnerAngle != 0.0f) {
        InnerRadius = Tangent(InnerAngle) * FarDistance;
    }
}

// Starting from cleared properties, the FarDistance store already turns the default outer angle
// into a radius at 30; the next store brings CosOuterAngle up to date with that angle.
void CConeParameters::SetDefaults() {
    // One store each, in declaration order, each followed by the recomputation.
    Set(FarDistance, 30.0f);
    Set(InnerEffect, 1.0f);
    Set(NearEffect, 1.0f);
    Set(CylinderRadius, 1.0f);
    Set(Axis, qvV3{0.0f, 0.0f, 1.0f});
}
