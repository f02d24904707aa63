/*
 * Declares the two settable values of a group entry and, after each store, adjusts the weighting
 * and rebuilds the look-up key.
 */
#include "game/powerups/parameters/CPowerupGroupInclusion.h"

#include <iterator>

#include "engine/system/text/qv_StringCase.h"
#include "game/tuning/PropertyDeclare.h"

namespace {

constexpr PropertyRow kInclusionRows[] = {
    QV_PROPERTY_TEXT_KEPT(CPowerupGroupInclusion, Name),
    QV_PROPERTY_FLOAT(CPowerupGroupInclusion, Weighting, 0),
};

// A weighting of 0 is never kept: it would leave the entry out of every pick.
constexpr float kQvUnsetWeighting = 0.0f;
constexpr float kQvDefaultWeighting = 1.0f;

}  // namespace

const PropertyClassInfo CPowerupGroupInclusion::kClassInfo =
    QV_PARAMETER_CLASS_INFO(CPowerupGroupInclusion, false, kInclusionRows);

CPowerupGroupInclusion::CPowerupGroupInclusion() : CParameterObject(kClassInfo) { Construct(); }

void CPowerupGroupInclusion::OnChanged() {
    // The test is for exactly 0: 0.25 and -1 pass unchanged.
    if (Weighting == kQvUnsetWeighting) Weighting = kQvDefaultWeighting;
    // Code that assigns Name directly, without a store, leaves the old key in place.
    qv_WString_SetUpperFromString(KeyName, Name);
}
