/*
 * Supplies the arithmetic of a menu part's draw state: blend mode checks, anchor fractions, colour
 * products and the mapping of points to a target. A state begins at Initialise, is shifted into a
 * part's own space by Move or MoveBy, and then maps corners. Since the target and screen
 * transforms move in step, setting or clearing the offscreen target just changes which of them
 * TransformPoints reads.
 */
#include "engine/ui/parts/qv_ZorvDrawState.h"

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/system/diag/qv_Assert.h"

// The mask pass's mode 10 is refused along with the unused values between the named modes, so a
// part cannot be given it.
bool qv_ZorvBlend_IsValid(std::int32_t mode) {
    switch (mode) {
        case kQvZorvBlendNormal:
        case kQvZorvBlendAdditive:
        case kQvZorvBlendModulate:
        case kQvZorvBlendSubtractive:
        case kQvZorvBlendModulateX2:
        case kQvZorvBlendNone:
            return true;
        default:
            return false;
    }
}

const char* qv_ZorvBlend_GetName(std::int32_t mode) {
    switch (mode) {
        case kQvZorvBlendNormal:
            return "QV_BLEND_MODE_NORMAL";
        case kQvZorvBlendAdditive:
            return "QV_BLEND_MODE_ADDITIVE";
        case kQvZorvBlendModulate:
            return "QV_BLEND_MODE_MODULATE";
        case kQvZorvBlendSubtractive:
            return "QV_BLEND_MODE_SUBTRACTIVE";
        case kQvZorvBlendModulateX2:
            return "QV_BLEND_MODE_MODULATEX2";
        case kQvZorvBlendNone:
            return "QV_BLEND_MODE_NONE";
        default:
            return "UNKNOWN";
    }
}

void AnchorFraction(std::uint32_t anchor, float* fx, float* fy) {
    // Indexed from top (10): columns left 0, centre 0.5, right 1; rows top 0, middle 0.5, bottom 1.
    static constexpr float kFractions[8][2] = {{0.5f, 0.0f}, {1.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f},
                                               {1.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}};
    // The table starts at anchor 10, hence the subtraction: 14 reads entry 4 and gives (1, 0.5),
    // the middle of the right edge.
    if (anchor >= 10 && anchor <= 17) {
        *fx = kFractions[anchor - 10][0];
        *fy = kFractions[anchor - 10][1];
    } else {
        *fx = 0.0f;
        *fy = 0.0f;
    }
}

std::uint32_t qv_ZorvColour_Multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Rounds x / 255 without a division: 0x80 times 0xFF is 32640, plus 127 plus 128 is 32895,
        // and the shift gives 128, so white leaves the other colour unchanged.
        const std::uint32_t x = ((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu);
        out |= (((x + (x >> 8) + 128u) >> 8) & 0xFFu) << shift;
    }
    return out;
}

void CZorvDrawState::Initialise(const CZorvScreenLayout* layoutContext) {
    target = nullptr;
    targetWord = nullptr;
    qv_Affine2D_SetIdentity(&targetTransform);
    qv_Affine2D_SetIdentity(&screenTransform);
    qv_Affine2D_SetIdentity(&thirdTransform);
    colour = 0xFFFFFFFFu;
    blendMode = kQvZorvBlendNone;
    offscreenTarget = nullptr;
    targetIndex = 0;
    layout = layoutContext;
    screenRelative = false;
    stageRoot = nullptr;
    qv_Affine2D_SetIdentity(&stageTransform);
}

// The third and stage transforms stay as they were.
void CZorvDrawState::Move(const qvM23& by) {
    qv_Affine2D_PreMul(&targetTransform, by);
    qv_Affine2D_PreMul(&screenTransform, by);
}

void CZorvDrawState::MoveBy(float dx, float dy) {
    qvM23 by;
    qv_Affine2D_SetTranslationMatrix(&by, dx, dy);
    Move(by);
}

void CZorvDrawState::TransformPoints(qvV2* points, std::uint32_t count) const {
    QV_ASSERT_MSG(count == 0 || points, "the points to transform are given with their count");
    const qvM23& through = offscreenTarget ? targetTransform : screenTransform;
    for (std::uint32_t i = 0; i < count; ++i) qv_V2_MulM23(&points[i], through);
}

void CZorvDrawState::TransformRect(float x, float y, float w, float h, qvV2 corners[4]) const {
    // Row by row, the same corner order as CZorvTextureWindow, so points and texture coordinates
    // pair by index.
    corners[0] = {x, y};
    corners[1] = {x + w, y};
    corners[2] = {x, y + h};
    corners[3] = {x + w, y + h};
    TransformPoints(corners, 4);
}

void CZorvDrawState::TransformSize(float w, float h, qvV2 corners[4]) const {
    corners[0] = {0.0f, 0.0f};
    corners[1] = {w, 0.0f};
    corners[2] = {0.0f, h};
    corners[3] = {w, h};
    // Applied directly, not by TransformPoints, so an offscreen target does not change the result.
    for (int i = 0; i < 4; ++i) qv_V2_MulM23(&corners[i], screenTransform);
}
