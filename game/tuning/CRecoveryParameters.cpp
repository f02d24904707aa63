/*
 * Describes the recovery tuning to the property system, one row per script-visible value, and
 * keeps six derived values in step with it. The constructor passes the class info to the base and
 * runs Construct, which clears the properties and then derives from them through SetDefaults.
 * Later stores through the setters rerun OnChanged, which recomputes all six.
 */
#include "game/tuning/CRecoveryParameters.h"

#include <cmath>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/PropertyDeclare.h"

namespace {


constexpr PropertyRow kRecoveryRows[] = {
    QV_PROPERTY_FLOAT(CRecoveryParameters, MinTilt, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, MaxWobbleOmega, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, MaxAfterTouchOmega, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, MaxSpeedAtWhichYouCanWobbleRecover, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, MaxOmegaAtWhichYouCanWobbleRecover, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, MaxSpeedAtWhichYouCanFullRecover, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, MaxOmegaAtWhichYouCanFullRecover, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, MaxHeightAtWhichYouCanAlwaysFullRecover, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, FlipRate, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, AutoRecoveryTime, 0),
    QV_PROPERTY_S32(CRecoveryParameters, NumberOfRecoveryPoints, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, TimeBetweenChecks, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, DistanceBetweenChecks, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, DistanceToRestartPoint, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, Verticality, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, DropHeight, 0),
    QV_PROPERTY_U32(CRecoveryParameters, HowManyTimesRecovery, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, HowMuchTimeBeforeRecoveryQuestion, 0),
    QV_PROPERTY_FLOAT(CRecoveryParameters, MaximumRecoverHoldTime, 0),
    QV_PROPERTY_BOOL(CRecoveryParameters, RestrictRecoveryInSP, 0),
    QV_PROPERTY_BOOL(CRecoveryParameters, RestrictRecoveryInMP, 0),
};
static_assert(std::size(kRecoveryRows) == 21, "the recovery parameters changed");

}  // namespace

const PropertyClassInfo CRecoveryParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CRecoveryParameters, true, kRecoveryRows);

// Construct runs in the body, once the member initialisers are done and virtual calls reach this
// class's overrides; from the base constructor they would not.
CRecoveryParameters::CRecoveryParameters() : CParameterObject(kClassInfo) { Construct(); }

CRecoveryParameters* CRecoveryParameters::Current() {
    // The cast holds only while nothing but this type is registered under kClassName; a null
    // result stays null.
    return static_cast<CRecoveryParameters*>(PropertyClassRegistry_CurrentObject(kClassName));
}

// Assigns the fields directly: SetDefaults calls this without `changing` set, so a Set in here
// would start the hook a second time from within.
void CRecoveryParameters::OnChanged() {
    // A MinTilt of 60 degrees gives 0.5, and the cleared value 0 gives 1, not the 0 of the member
    // initialiser.
    CosMinTilt = std::cos(MinTilt * kQvDegToRad);
    MaxWobbleOmegaSquared = MaxWobbleOmega * MaxWobbleOmega;
    MaxAfterTouchOmegaSquared = MaxAfterTouchOmega * MaxAfterTouchOmega;
    SinVerticality = std::sin(Verticality * kQvDegToRad);
    DistanceBetweenChecksSquared = DistanceBetweenChecks * DistanceBetweenChecks;
    DistanceToRestartPointSquared = DistanceToRestartPoint * DistanceToRestartPoint;
}
