// The part base: its transform, draw state composition, drawing order, culling, hit tests and listing.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_Zorv3DView.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/services/qv_ZorvImageEntry.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace {

constexpr std::uint32_t kQvFirstScreenAnchor = CZorvScreenLayout::kTopLeft;
constexpr std::uint32_t kQvLastScreenAnchor = CZorvScreenLayout::kBottomRight;
constexpr std::uint32_t kQvFirstOffsetAnchor = CZorvScreenLayout::kTop;
constexpr const char* kQvPrint = "print";
// The geometry line keeps within a fixed buffer, as listings have always done.
constexpr std::size_t kQvGeometryLineChars = 512;

const qvM23& LayoutTransform(const CZorvScreenLayout* layout, std::uint32_t index) {
    return layout ? layout->GetTransform(index) : *qv_Affine2D_Identity();
}

// m = m · n
void Then(qvM23* m, const qvM23& n) { qv_Affine2D_PostMul(m, n); }

// The position scaled about the origin by the layout's scale, the size left alone.
void RescaleAboutOrigin(qvM23* m, const CZorvScreenLayout* layout, float originX, float originY) {
    const qvM23& scale = LayoutTransform(layout, CZorvScreenLayout::kScale);
    m->m[2][0] = (m->m[2][0] + originX) * scale.m[0][0] - originX;
    m->m[2][1] = (m->m[2][1] + originY) * scale.m[1][1] - originY;
}

void Print(IStack& stack) { stack.callGlobal(kQvPrint); }

}  // namespace

void CZorvMenuItemPart::ApplyRegistration() {
    float fx = 0.0f;
    float fy = 0.0f;
    if (m_origination != 0) {
        AnchorFraction(m_origination, &fx, &fy);
        SetPartOrigin(m_width * fx, m_height * fy);
    }
    if (m_registration != 0) {
        AnchorFraction(m_registration, &fx, &fy);
        SetOrigin(m_width * fx - m_partOriginX, m_height * fy - m_partOriginY, 0, kNone);
    }
}

void CZorvMenuItemPart::ComputeLocalMatrix(qvM23* out, const qvM23& parent, const CZorvScreenLayout* layout,
                                           bool screenRelative) {
    QV_ASSERT_MSG(out, "ComputeLocalMatrix needs its m23");
    ApplyRegistration();
    qvM23 m;
    qv_Affine2D_SetTranslationMatrix(&m, -(m_originX + m_partOriginX), -(m_originY + m_partOriginY));
    qv_Affine2D_PostScale(&m, m_scaleX, m_scaleY);
    if (m_skewX != 0.0f || m_skewY != 0.0f) {
        const float sx = m_skewX * kQvDegToRad;
        const float sy = m_skewY * kQvDegToRad;
        const qvM23 skew = {{{std::cos(sy), std::sin(sy)}, {-std::sin(sx), std::cos(sx)}, {0.0f, 0.0f}}};
        Then(&m, skew);
    }
    if (m_rotation != 0.0f) {
        const float r = m_rotation * kQvDegToRad;
        const qvM23 rotation = {{{std::cos(r), std::sin(r)}, {-std::sin(r), std::cos(r)}, {0.0f, 0.0f}}};
        Then(&m, rotation);
    }
    m.m[2][0] += m_x;
    m.m[2][1] += m_y;

    if (m_anchorPart) {
        if (m_anchor >= kQvFirstOffsetAnchor && m_anchor <= kQvLastScreenAnchor) {
            float fx = 0.0f;
            float fy = 0.0f;
            AnchorFraction(m_anchor, &fx, &fy);
            m.m[2][0] += m_anchorPart->m_width * fx;
            m.m[2][1] += m_anchorPart->m_height * fy;
        }
        Then(&m, parent);
    } else if (m_anchor >= kQvFirstScreenAnchor && m_anchor <= kQvLastScreenAnchor) {
        if (m_screenAnchorRelative || screenRelative) {
            Then(&m, parent);
            Then(&m, LayoutTransform(layout, CZorvScreenLayout::kInverseIsomorphic));
        }
        if (m_autoScale) {
            Then(&m, LayoutTransform(layout, CZorvScreenLayout::kScale));
        } else {
            RescaleAboutOrigin(&m, layout, m_originX, m_originY);
        }
        Then(&m, LayoutTransform(layout, m_anchor));
    } else {
        Then(&m, parent);
        if (!m_autoScale) {
            Then(&m, LayoutTransform(layout, CZorvScreenLayout::kInverseScale));
            RescaleAboutOrigin(&m, layout, m_originX, m_originY);
        }
    }
    *out = m;
}

void CZorvMenuItemPart::ComposeState(CZorvDrawState& state, const CZorvDrawState& parent) {
    state.layout = parent.layout;
    const std::uint32_t colour = state.layout ? state.layout->SubstituteColour(m_colour) : m_colour;
    state.colour = qv_ZorvColour_Multiply(colour, parent.colour);
    state.blendMode = parent.blendMode == kQvZorvBlendNone ? GetBlendMode() : parent.blendMode;
    state.target = parent.target;
    state.targetWord = parent.targetWord;
    state.offscreenTarget = parent.offscreenTarget;
    state.targetIndex = parent.targetIndex;
    state.screenRelative = parent.screenRelative;
    state.stageRoot = parent.stageRoot;
    state.stageTransform = parent.stageTransform;
    const CZorvDrawState& anchor = m_anchorPart ? m_anchorPart->m_drawState : parent;
    // Both from the anchor state as it stands before this state changes (the two may be one).
    const qvM23 anchorScreen = anchor.screenTransform;
    const qvM23 anchorTarget = anchor.targetTransform;
    ComputeLocalMatrix(&state.screenTransform, anchorScreen, state.layout, state.screenRelative);
    if (state.offscreenTarget) {
        ComputeLocalMatrix(&state.targetTransform, anchorTarget, state.layout, state.screenRelative);
    } else {
        state.targetTransform = parent.targetTransform;
    }
    state.thirdTransform = parent.thirdTransform;
}

void CZorvMenuItemPart::Render(const CZorvDrawState& parent, bool skipSelf) {
    ComposeState(m_drawState, parent);
    if ((m_colour >> 24) == 0 || !m_visible) return;
    if (m_mask && !MaskReady()) return;
    qvGraphicsLockScope lock;
    const bool masked = BeginMask();
    if (!skipSelf) DrawSelf();
    DrawSubParts();
    if (masked) EndMask();
}

bool CZorvMenuItemPart::MaskReady() const {
    // Marked used even while it loads, so the end of the frame keeps it; a part whose mask has not
    // arrived draws nothing, sub-parts included.
    m_mask->usedThisFrame.store(true, std::memory_order_relaxed);
    const qvImage* image = m_mask->image.load(std::memory_order_acquire);
    return image && image->texture && qv_Image_IsReady(image) &&
           m_mask->referenceCount.load(std::memory_order_acquire) > 0;
}

void CZorvMenuItemPart::MaskTargetSize(std::uint32_t* width, std::uint32_t* height) const {
    QV_ASSERT_MSG(width && height, "MaskTargetSize needs its width and height");
    // A side past the pool's largest request asks for nothing rather than wrapping.
    const auto side = [](float v) -> std::uint32_t {
        if (!(v > 0.0f)) return 0;  // NaN too
        return v >= kQvMaskLargestSide ? kQvMaskLargestSide : static_cast<std::uint32_t>(v);
    };
    *width = side(m_width);
    *height = side(m_height);
}

bool CZorvMenuItemPart::BeginMask() {
    m_maskTarget = nullptr;
    m_maskCompositor = nullptr;
    if (!m_mask) return false;
    QV::Compositor* compositor = qv_Zorv3D_Compositor(nullptr);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    MaskTargetSize(&width, &height);
    // The best pooled fit, or (both sides non-zero, none queued) a request for one and an unmasked frame.
    qvImage* target = compositor ? compositor->RequestRenderTarget(width, height) : nullptr;
    if (!target) return false;
    // The used area starts transparent: the clear overwrites whatever the target held last time.
    qv_2D_DrawImageColour(0x00000000u, static_cast<std::uint32_t>(kQvZorvBlendNone), 0.0f, 0.0f,
                          static_cast<float>(width), static_cast<float>(height), nullptr, target, nullptr);
    m_maskOuterState = m_drawState;
    m_maskTarget = target;
    m_maskCompositor = compositor;
    qv_Affine2D_SetIdentity(&m_drawState.targetTransform);
    m_drawState.offscreenTarget = target;
    return true;
}

void CZorvMenuItemPart::EndMask() {
    qvImage* target = m_maskTarget;
    QV::Compositor* compositor = m_maskCompositor;
    m_maskTarget = nullptr;
    m_maskCompositor = nullptr;
    if (!target) return;
    // The part's box where it would have been drawn (through the outer target's transform when the part
    // sits inside another mask pass), showing the used corner of the target through the whole mask.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    MaskTargetSize(&width, &height);
    qvV2 corners[4];
    m_maskOuterState.TransformRect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), corners);
    qvV2 uvs[4];
    qv_Zorv3D_UsedAreaCoordinates(width, height, static_cast<std::uint32_t>(std::max(target->GetImageWidth(), 1)),
                                  static_cast<std::uint32_t>(std::max(target->GetImageHeight(), 1)), uvs);
    qvImage* mask = m_mask ? m_mask->image.load(std::memory_order_acquire) : nullptr;
    qv_2D_DrawQuad(corners, uvs, nullptr, 0xFFFFFFFFu, static_cast<std::uint32_t>(kQvZorvBlendMask), target, mask,
                   m_maskOuterState.offscreenTarget);
    m_drawState.offscreenTarget = m_maskOuterState.offscreenTarget;
    m_drawState.targetTransform = m_maskOuterState.targetTransform;
    // The queued draws into the target are drawn later in the frame: it rejoins the pool after it.
    compositor->ReturnRenderTargetAfterFrame(target);
}

void CZorvMenuItemPart::RenderWithState(CZorvDrawState& state) {
    if (!m_visible || !state.layout) return;
    qv_Affine2D_SetIdentity(&state.targetTransform);
    state.offscreenTarget = nullptr;
    m_drawState = state;
    DrawSelf();
    DrawSubParts();
}

void CZorvMenuItemPart::DrawSelf() {
    if (!IsOnScreen(m_drawState)) return;
    const std::int32_t previous = qv_2D_GetShader();
    qv_2D_SetShader(m_pixelShader);
    Draw(m_drawState);
    qv_2D_SetShader(previous);
}

void CZorvMenuItemPart::DrawSubParts() {
    if (GetSubParts().empty() || (m_drawState.colour >> 24) == 0) return;
    CZorvDrawState state = m_drawState;
    state.MoveBy(m_partOriginX, m_partOriginY);
    // By index: a sub-part's drawing may not change the list, but a kind's Draw runs game code.
    for (std::size_t i = 0; i < GetSubParts().size(); ++i) GetSubParts()[i]->Render(state, false);
}

bool CZorvMenuItemPart::IsOnScreen(const CZorvDrawState& state) const {
    if (!state.target) return false;
    const qvM23& m = state.screenTransform;
    const float terms[4] = {m.m[0][0] * m_width, m.m[1][0] * m_height, m.m[0][1] * m_width, m.m[1][1] * m_height};
    const float left = m.m[2][0] + std::fmin(terms[0], 0.0f) + std::fmin(terms[1], 0.0f);
    const float right = m.m[2][0] + std::fmax(terms[0], 0.0f) + std::fmax(terms[1], 0.0f);
    const float top = m.m[2][1] + std::fmin(terms[2], 0.0f) + std::fmin(terms[3], 0.0f);
    const float bottom = m.m[2][1] + std::fmax(terms[2], 0.0f) + std::fmax(terms[3], 0.0f);
    if (right < 0.0f || bottom < 0.0f) return false;
    return !(left > static_cast<float>(state.target->width) || top > static_cast<float>(state.target->height));
}

bool CZorvMenuItemPart::HitTest(float px, float py) const {
    return BoxLeft() <= px && px <= BoxRight() && BoxTop() <= py && py <= BoxBottom();
}

bool CZorvMenuItemPart::ScreenToLocal(qvV2* out, const qvV2& screen) const {
    // Mirrored transforms invert too: only a (near) singular one has no local point.
    qvM23 inverse;
    if (qv_Affine2D_Invert(&inverse, m_drawState.screenTransform)) return false;
    qv_V2_MulM23To(out, screen, inverse);
    return true;
}

void CZorvMenuItemPart::BuildOutline(const qvM23& transform, float width, float height, qvV2 points[5]) {
    points[0] = {0.0f, 0.0f};
    points[1] = {width - 1.0f, 0.0f};
    points[2] = {width - 1.0f, height - 1.0f};
    points[3] = {0.0f, height - 1.0f};
    points[4] = {0.0f, 0.0f};
    for (int i = 0; i < 5; ++i) qv_V2_MulM23(&points[i], transform);
}

void CZorvMenuItemPart::DrawOutline(const qvM23& transform, std::uint32_t colour, float width, float height) {
    qvV2 points[5];
    BuildOutline(transform, width, height, points);
    qv_2D_DrawPolyLine(points, 5, colour, kQvZorvBlendNormal);
}

std::string CZorvMenuItemPart::FormatGeometry() const {
    char line[kQvGeometryLineChars];
    std::snprintf(line, sizeof line,
                  " x:%3.2f y:%3.2f w:%3.2f h:%3.2f ox:%3.2f oy:%3.2f pox:%3.2f poy:%3.2f sx:%3.2f sy:%3.2f "
                  "sqx:%3.2f sqy:%3.2f c:0x%8x a:%3d",
                  static_cast<double>(m_x), static_cast<double>(m_y), static_cast<double>(m_width),
                  static_cast<double>(m_height), static_cast<double>(m_originX), static_cast<double>(m_originY),
                  static_cast<double>(m_partOriginX), static_cast<double>(m_partOriginY),
                  static_cast<double>(m_scaleX), static_cast<double>(m_scaleY), static_cast<double>(m_skewX),
                  static_cast<double>(m_skewY), m_colour, static_cast<int>(m_colour >> 24));
    return line;
}

void CZorvMenuItemPart::ListToLua(IStack& stack) {
    stack.push_qvText("PART");
    Print(stack);
    PartDescription description;
    GetDescription(description);
    stack.push_qvString(description.kind).push_qvString(description.detail);
    Print(stack);
    stack.push_qvText("Blendmode :").push_qvText(GetBlendModeName());
    Print(stack);
    stack.push_qvString(FormatGeometry());
    Print(stack);
    stack.push_qvText("SUB PARTS");
    Print(stack);
    if (GetSubParts().empty()) {
        stack.push_qvText("       none");
        Print(stack);
        return;
    }
    std::uint32_t number = 1;
    for (CZorvMenuItemPart* part : GetSubParts()) {
        PartDescription sub;
        part->GetDescription(sub);
        const std::string flags = std::string(part->IsVisible() ? "v" : " ") + "     ";
        stack.push_qvText(" ").push_qvString(flags).push_qvText("IDX:").push_qvU32(number++);
        stack.push_qvString(sub.kind).push_qvString(sub.detail).push_qvString(part->FormatGeometry());
        Print(stack);
    }
    stack.push_qvText("Part Flags : \n").push_qvText(" v - visible\n");
    Print(stack);
}
