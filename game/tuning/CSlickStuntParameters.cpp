/*
 * Publishes the slick stunt thresholds as script-visible properties and keeps the sine of one
 * angle up to date. Construction attaches the object and derives the sine from the cleared angle,
 * and each later store through a setter derives it again. Current() hands out the registry's
 * current object without owning it.
 */
#include "game/tuning/CSlickStuntParameters.h"

#include <cmath>
#include <iterator>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/PropertyDeclare.h"

namespace {

constexpr PropertyRow kSlickStuntRows[] = {
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Spin_X, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Spin_Y, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Spin_Z, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Gap, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Corkscrew_X, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Corkscrew_Z, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Corkscrew_WheelTime, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Corkscrew_WildTime, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, Corkscrew_PauseTime, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, UpsideDowniness, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, MinStuntDuration, 0),
    QV_PROPERTY_FLOAT(CSlickStuntParameters, MomentFactor, 0),
};
// Adding or removing a row means changing this count together with the member in the header.
static_assert(std::size(kSlickStuntRows) == 12, "the slick stunt parameters changed");

}  // namespace

const PropertyClassInfo CSlickStuntParameters::kClassInfo =
    QV_PARAMETER_CLASS_INFO(CSlickStuntParameters, true, kSlickStuntRows);

CSlickStuntParameters::CSlickStuntParameters() : CParameterObject(kClassInfo) { Construct(); }

CSlickStuntParameters* CSlickStuntParameters::Current() {
    return static_cast<CSlickStuntParameters*>(PropertyClassRegistry_CurrentObject(kClassName));
}

// An angle of 30 degrees gives 0.5. The hook is not told which property changed, so the sine is
// recomputed after a store to any of them.
void CSlickStuntParameters::OnChanged() { SinUpsideDowniness = std::sin(UpsideDowniness * kQvDegToRad); }
