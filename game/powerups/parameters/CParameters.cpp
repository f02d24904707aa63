/*
 * Lists the effect values in one property table, ties the table to the class description and has
 * the constructor run Construct.
 */
#include "game/powerups/parameters/CParameters.h"

#include <iterator>

#include "game/tuning/PropertyDeclare.h"

namespace {

// A member without a row here has no property that a script could set or read. The last argument
// of a row is the value a clear stores.
constexpr PropertyRow kParametersRows[] = {
    QV_PROPERTY_FLOAT(CParameters, Power, 0),
    QV_PROPERTY_FLOAT(CParameters, LiftFactor, 0),
    QV_PROPERTY_FLOAT(CParameters, ChildMinFactor, 0),
    QV_PROPERTY_FLOAT(CParameters, ChildMaxFactor, 0),
    QV_PROPERTY_FLOAT(CParameters, RandomOmega, 0),
    QV_PROPERTY_FLOAT(CParameters, MaxDistance, 0),
    QV_PROPERTY_FLOAT(CParameters, Traction, 0),
    QV_PROPERTY_FLOAT(CParameters, FinalDrive, 0),
    QV_PROPERTY_FLOAT(CParameters, CMPosY, 0),
    QV_PROPERTY_FLOAT(CParameters, CMPosZ, 0),
    QV_PROPERTY_FLOAT(CParameters, RearGrip, 0),
    QV_PROPERTY_FLOAT(CParameters, RandomVariation, 0),
    QV_PROPERTY_FLOAT(CParameters, Factor, 0),
    QV_PROPERTY_BOOL(CParameters, Sustain, 0),
    QV_PROPERTY_FLOAT(CParameters, SustainTimeout, 0),
    QV_PROPERTY_FLOAT(CParameters, SustainEffect, 0),
};

}  // namespace

const PropertyClassInfo CParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CParameters, false, kParametersRows);

// Construct runs in the constructor body, when the members' own {} initialisers are done; run
// earlier, its stores would be overwritten by them.
CParameters::CParameters() : CParameterObject(kClassInfo) { Construct(); }
