/*
 * Declares the script properties of a weld and derives two values from them: a packed vertex
 * colour and a selection mode. Setters store and then report the change, and OnChanged recomputes
 * both from the fields as they stand. Construction ends with the mode not set, so a mode can
 * appear only with a later change.
 */
#include "game/tuning/structure/CWeldParameters.h"

#include <iterator>

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/PropertyContainerCodecs.h"
#include "game/tuning/PropertyDeclare.h"

void WeldFailureEmitter::Read(IStack& stack, WeldFailureEmitter& out) {
    stack.get_textAsString(out.name).get_qvV3(out.vector).get_qvScalar(out.value);
}

namespace {

const PropertyContainerCodec kWeldEmitterCodec = PropertyAppendListCodec<QvParamList_WeldEmitter>();

// The value a weld takes for Break when its chunk gives none.
constexpr qvS32 kQvWeldBreakDefault = -1;
// A colour channel's scale to a byte.
constexpr double kQvColourChannelScale = 255.0;

#define QV_WP CWeldParameters
constexpr PropertyRow kWeldRows[] = {
    QV_PROPERTY_VALUE_KEPT(kV3Pair, QV_WP, Bounds),
    QV_PROPERTY_CONTAINER(QV_WP, CarSpaceVertex, kGet, kQvParamListCodec_V3),
    QV_PROPERTY_CONTAINER(QV_WP, PartSpaceVertex, kGet, kQvParamListCodec_V3),
    QV_PROPERTY_VALUE_KEPT(kColour, QV_WP, VertexColour),
    QV_PROPERTY_FLOAT(QV_WP, Weakness, 0),
    QV_PROPERTY_FLOAT(QV_WP, AbsoluteLimit, 0),
    QV_PROPERTY_S32(QV_WP, ChanceOfFailure, 0),
    QV_PROPERTY_S32(QV_WP, Break, 0),
    QV_PROPERTY_CONTAINER(QV_WP, GangedBreak, kGet, kQvParamListCodec_Text),
    QV_PROPERTY_CONTAINER(QV_WP, WeldFailurePartEmitter, kNameOnly, kWeldEmitterCodec),
    QV_PROPERTY_CONTAINER(QV_WP, WeldFailurePartnerEmitter, kNameOnly, kWeldEmitterCodec),
};
#undef QV_WP
static_assert(std::size(kWeldRows) == 11, "the weld parameters changed");

// A channel of 1.0 gives 255. Nothing clamps or masks the result: -1.0 gives -255, which is
// 0xFFFFFF01 as unsigned bits.
std::uint32_t ChannelBits(float channel) {
    return static_cast<std::uint32_t>(qv_LuaNumberToS32(static_cast<double>(channel) * kQvColourChannelScale));
}

// Squares of very small components can underflow to 0, so such a point counts as the origin too.
bool IsOrigin(const qvV3& v) { return v.x * v.x + v.y * v.y + v.z * v.z == 0.0f; }

}  // namespace

// Alpha ends in the top byte and blue in the lowest: opaque red (a 1, r 1, g 0, b 0) packs to
// 0xFFFF0000.
std::uint32_t WeldParameters_PackColour(const qvColour& colour) {
    // Unsigned arithmetic: a negative or oversized channel sets its neighbours' bits, by design.
    std::uint32_t packed = ChannelBits(colour.a);
    packed = (packed << 8) | ChannelBits(colour.r);
    packed = (packed << 8) | ChannelBits(colour.g);
    packed = (packed << 8) | ChannelBits(colour.b);
    return packed;
}

const PropertyClassInfo CWeldParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CWeldParameters, false, kWeldRows);

CWeldParameters::CWeldParameters() : CParameterObject(kClassInfo) { Construct(); }

// Both points are stored before the one Changed call, so the mode is never chosen from a
// half-updated pair.
void CWeldParameters::SetBounds(const qvV3& first, const qvV3& second) {
    Bounds[0] = first;
    Bounds[1] = second;
    Changed();
}

const qvV3& CWeldParameters::GetCarSpaceVertex(int index) const {
    QV_ASSERT_MSG(index >= 0 && index < CarSpaceVertexCount(), "a weld's car-space vertex is read by its place among them");
    return CarSpaceVertex[static_cast<std::size_t>(index)];
}

// The colour is packed first because the last branch tests it. One vertex in either list outranks
// bounds, and bounds outrank colour. If no branch applies, the earlier mode stays.
void CWeldParameters::OnChanged() {
    PackedColour = WeldParameters_PackColour(VertexColour);
    if (!CarSpaceVertex.empty() || !PartSpaceVertex.empty()) {
        SelectionMode = kWeldSelection_VertexList;
    } else if (!IsOrigin(Bounds[0]) || !IsOrigin(Bounds[1])) {
        SelectionMode = kWeldSelection_Bounds;
    } else if (PackedColour != 0) {
        SelectionMode = kWeldSelection_VertexColour;
    }
}

void CWeldParameters::SetDefaults() {
    // Runs the hook once on the cleared values; the mode it picks is then put back to "not set" below,
    // while the packed colour stays as computed until the next change.
    Set(Break, kQvWeldBreakDefault);
    Bounds[0] = Bounds[1] = qvV3{};
    // Opaque black packs to 0xFF000000, which is not 0, so a later change on a weld with no
    // vertices and both bounds at the origin selects by vertex colour.
    VertexColour = qvColour{0.0f, 0.0f, 0.0f, 1.0f};
    SelectionMode = kWeldSelection_NotSet;
}
