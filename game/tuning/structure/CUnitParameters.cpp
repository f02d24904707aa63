/*
 * Describes the tuning of one damage unit to the script layer. The row table ties each property
 * name to its member and, for containers, to the codec that moves the values, and the class info
 * hands that table to the base class. The two small records read their floats off the script stack
 * in a fixed order, so the order of the calls is the script format.
 */
#include "game/tuning/structure/CUnitParameters.h"

#include <iterator>

#include "engine/scripting/stack/qv_IStack.h"
#include "game/tuning/PropertyContainerCodecs.h"
#include "game/tuning/PropertyDeclare.h"

void UnitPartValues::Read(IStack& stack, UnitPartValues& out) { stack.get_qvScalar(out.first).get_qvScalar(out.second); }
void UnitPartValues::Push(IStack& stack, const UnitPartValues& values) {
    stack.push_qvScalar(values.first).push_qvScalar(values.second);
}

void UnitWastedContribution::Read(IStack& stack, UnitWastedContribution& out) {
    for (float& value : out.values) stack.get_qvScalar(value);
}

namespace {

// The part maps answer only Test_ (whether a part is tied to the unit).
const PropertyContainerCodec kUnitPartCodec = PropertyMapCodec<QvParamMap_Text_UnitPart>();
const PropertyContainerCodec kUnitWastedCodec = PropertyAppendListCodec<QvParamList_UnitWasted>();

// A unit's weakness until its chunk gives one.
constexpr float kQvUnitWeaknessDefault = 1.0f;

#define QV_UP CUnitParameters
// The rows keep the order in which the header declares the members.
constexpr PropertyRow kUnitRows[] = {
    QV_PROPERTY_CONTAINER(QV_UP, Vulnerability, kGet, kQvParamMapCodec_Text_Float),
    QV_PROPERTY_CONTAINER(QV_UP, SolidPart, kTest, kUnitPartCodec),
    QV_PROPERTY_CONTAINER(QV_UP, CrushablePart, kTest, kUnitPartCodec),
    QV_PROPERTY_CONTAINER(QV_UP, ComplicatedWheel, kGet, kQvParamMapCodec_Text_Float),
    QV_PROPERTY_CONTAINER(QV_UP, CaterpillarTrack, kGet, kQvParamMapCodec_S32_Float),
    QV_PROPERTY_BOOL(QV_UP, Trailer, 0),
    QV_PROPERTY_CONTAINER(QV_UP, IndexedComplicatedWheel, kGet, kQvParamMapCodec_S32_Float),
    QV_PROPERTY_FLOAT(QV_UP, Weakness, 0),
    QV_PROPERTY_FLOAT(QV_UP, WastedContribution, 0),
    QV_PROPERTY_FLOAT(QV_UP, AIWastedContribution, 0),
    QV_PROPERTY_FLOAT(QV_UP, HumanWastedContribution, 0),
    QV_PROPERTY_CONTAINER(QV_UP, WastedLinearContribution, kNameOnly, kUnitWastedCodec),
    QV_PROPERTY_FLOAT(QV_UP, DamageEffect_Brakes, 0),
    QV_PROPERTY_FLOAT(QV_UP, DamageEffect_Steering, 0),
    QV_PROPERTY_FLOAT(QV_UP, DamageEffect_Drive, 0),
};
#undef QV_UP
// Compares only the count: an added or dropped row stops the build, while a swapped or reordered
// one passes.
static_assert(std::size(kUnitRows) == 15, "the unit parameters changed");

}  // namespace

const PropertyClassInfo CUnitParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CUnitParameters, false, kUnitRows);

CUnitParameters::CUnitParameters() : CParameterObject(kClassInfo) { Construct(); }

// The member starts at 0, so without this a unit whose chunk leaves Weakness alone would read 0
// instead of 1.
void CUnitParameters::SetDefaults() { Set(Weakness, kQvUnitWeaknessDefault); }
