/*
 * Computes, for one screen, the transforms that carry authored menu coordinates to pixels, and
 * keeps the layouts of the screens in a process-wide list. NeedsRefresh compares the viewport and
 * origin with the display record and with what the last Refresh stored; when it answers true,
 * Refresh rebuilds the scale, translation and combined transforms and then the anchors. The
 * anchors depend on the size, the safe border and the authored aspect, so a border change redoes
 * them alone. A layout has to be refreshed once before its anchors mean anything, because its size
 * starts at 0.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"

namespace {

// Padded to one width so that listings line up.
constexpr std::size_t kQvTransformNameWidth = 23;
// The order must follow the Transform enum, since GetTransformName indexes this array directly; a
// swapped row would still compile.
constexpr const char* kQvTransformNames[CZorvScreenLayout::kTransformCount] = {
    "none / parent_relative ", "identity               ", "isomorphic             ",
    "inverse_isomorphic     ", "anamorphic             ", "translation            ",
    "inverse_translation    ", "scale                  ", "inverse_scale          ",
    "top_left               ", "top                    ", "top_right              ",
    "left                   ", "centre                 ", "right                  ",
    "bottom_left            ", "bottom                 ", "bottom_right           ",
};
constexpr const char* kQvUnknownTransform = "UNKNOWN!";

// Evaluated at compile time. A name of another width fails the build, and so does a missing row,
// since reading through its null pointer is not allowed in a constant expression.
constexpr bool NamesArePadded() {
    for (const char* name : kQvTransformNames) {
        std::size_t length = 0;
        while (name[length]) ++length;
        if (length != kQvTransformNameWidth) return false;
    }
    return true;
}
static_assert(NamesArePadded());

constexpr std::uint32_t kQvOpaqueAlpha = 0xFF000000u;

// The display's aspect factor, with a non-positive (or undefined) one taken as square pixels: the
// horizontal scale s / k would be infinite or flipped otherwise.
float AspectFactor() {
    const float k = qv_AspectFactor();
    return k > 0.0f ? k : 1.0f;
}

// Inverts into dst unless src is singular, in which case dst keeps its previous value.
void InvertKeeping(qvM23* dst, const qvM23& src) { qv_Affine2D_Invert(dst, src); }

// Layouts are held by pointer, so a pointer handed out lasts until the next Create or Clear,
// wherever the vector keeps its elements.
struct Layouts {
    std::vector<std::unique_ptr<CZorvScreenLayout>> screens;
};
Layouts& TheLayouts() {
    static Layouts layouts;
    return layouts;
}

}  // namespace

bool qv_ZorvLayout_DefaultSafeBorder(std::int32_t platformCode, float* border) {
    switch (platformCode) {
        case 1:
        case 5:
        case 6:
            *border = 0.05f;
            return true;
        case 2:
            *border = 0.075f;
            return true;
        case 0:
        case 3:
        case 4:
        case 7:
            *border = 0.0f;
            return true;
        default:
            return false;
    }
}

CZorvScreenLayout::CZorvScreenLayout() {
    for (qvM23& transform : m_transforms) qv_Affine2D_SetIdentity(&transform);
}

void CZorvScreenLayout::Init() {
    if (const CZorvDisplayInfo* display = CZorvDisplayInfoService::Get()) m_autoscale = display->GetAutoscale();
    m_originX = 0.0f;
    m_originY = 0.0f;
    float border = 0.0f;
    if (qv_ZorvLayout_DefaultSafeBorder(qv_Zorv_GetPlatformCode(), &border)) {
        m_safeBorder = {border, border, border, border};
    }
    for (qvM23& transform : m_transforms) qv_Affine2D_SetIdentity(&transform);
    m_substitutions.clear();
}

// Changes the display record: a new size or aspect is stored at once, so the same question asked
// again may answer false. A true answer has to be followed by Refresh, or the layout stays on its
// old transforms.
bool CZorvScreenLayout::NeedsRefresh(const std::array<float, 2>& origin, const CZorvViewport& viewport) {
    CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
    if (!display) return false;
    const float width = static_cast<float>(viewport.width);
    const float height = static_cast<float>(viewport.height);
    // A size change returns before the aspect is looked at. Refresh stores the aspect itself, so a
    // change of both needs one refresh, not two.
    if (width != display->GetVisibleWidth() || height != display->GetVisibleHeight()) {
        display->SetVisibleSize(width, height);
        return true;
    }
    if (viewport.aspect != display->GetViewportAspect()) {
        display->SetViewportAspect(viewport.aspect);
        return true;
    }
    if (m_originX != origin[0] || m_originY != origin[1]) return true;
    if (m_authoredWidth != display->GetAuthoredWidth() || m_authoredHeight != display->GetAuthoredHeight()) return true;
    return m_autoscale != display->GetAutoscale();
}

void CZorvScreenLayout::Refresh(std::array<float, 2>& origin, const CZorvViewport& viewport, bool fitWidth,
                                bool fitHeight) {
    CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
    if (!display) return;
    display->SetViewportAspect(viewport.aspect);
    m_width = static_cast<float>(viewport.width);
    m_height = static_cast<float>(viewport.height);
    m_originX = origin[0];
    m_originY = origin[1];
    m_autoscale = display->GetAutoscale();
    m_authoredWidth = display->GetAuthoredWidth();
    m_authoredHeight = display->GetAuthoredHeight();

    qvM23& isomorphic = m_transforms[kIsomorphic];
    if (!m_autoscale) {
        m_originX = m_width * 0.5f;
        m_originY = m_height * 0.5f;
        // The centre goes back to the caller so that its next NeedsRefresh finds the origins
        // equal; with the old origin kept there, each check would ask for another refresh.
        origin = {m_originX, m_originY};
        qv_Affine2D_SetIdentity(&m_transforms[kScale]);
        qv_Affine2D_SetIdentity(&m_transforms[kInverseScale]);
        qv_Affine2D_SetTranslationMatrix(&m_transforms[kTranslation], m_originX, m_originY);
        InvertKeeping(&m_transforms[kInverseTranslation], m_transforms[kTranslation]);
        isomorphic = m_transforms[kTranslation];
        m_transforms[kInverseIsomorphic] = m_transforms[kInverseTranslation];
    } else {
        const float authoredWidth = display->GetAuthoredWidth();
        const float authoredHeight = display->GetAuthoredHeight();
        const float k = AspectFactor();
        float sx = 1.0f;
        float sy = 1.0f;
        // Until an authored size is known both ratios stay 1, which also avoids a division by
        // zero.
        if (authoredWidth > 0.0f && authoredHeight > 0.0f) {
            sx = m_width / authoredWidth;
            sy = m_height / authoredHeight;
        }
        // ksx puts the horizontal ratio in the same measure as sy, so the smaller of the two is
        // the largest scale at which the whole authored area fits. Authored 1280 x 720 on 1920 x
        // 1200 with k = 1 gives sx 1.5 and sy 1.667, so s is 1.5 and the picture is 1920 x 1080.
        const float ksx = k * sx;
        float s;
        // fitHeight is tested first and wins when both flags are set.
        if (fitHeight) {
            s = sy;
        } else if (fitWidth) {
            s = ksx;
        } else {
            s = ksx < sy ? ksx : sy;
        }
        // Takes k out again: when the width is the limit, horizontal is k * sx / k = sx, and the
        // authored width covers the viewport exactly.
        const float horizontal = s / k;
        qv_Affine2D_SetScale(&m_transforms[kScale], horizontal, s);
        InvertKeeping(&m_transforms[kInverseScale], m_transforms[kScale]);
        qv_Affine2D_SetTranslationMatrix(&m_transforms[kTranslation], m_originX, m_originY);
        InvertKeeping(&m_transforms[kInverseTranslation], m_transforms[kTranslation]);
        qv_Affine2D_Mul(&isomorphic, m_transforms[kTranslation], m_transforms[kScale]);
        // Centres the axis that s does not match, in pixels. In the 1920 x 1200 example the
        // picture moves down by (1200 - 1080) / 2 = 60. A forced fit can make the difference
        // negative: fitHeight gives s = 1.667, a width of 2133 and a shift of about -107, which
        // cuts both sides equally.
        if (sy < ksx || (fitHeight && ksx < sy)) {
            isomorphic.m[2][0] += (m_width - horizontal * authoredWidth) * 0.5f;
        }
        if (ksx < sy || (fitWidth && sy < ksx)) {
            isomorphic.m[2][1] += (m_height - s * authoredHeight) * 0.5f;
        }
        // Inverted last, since the centring above is part of the mapping to undo.
        InvertKeeping(&m_transforms[kInverseIsomorphic], isomorphic);
    }
    RefreshAnchors();
}

// Divides by height, so callers rule out an empty size first. Authored 1024 x 768 on 1920 x 1080:
// 1.333 is below 1.778, so fitted is 1440 and offset is (1920 - 1440) / 2 = 240. A screen no wider
// than the authored aspect keeps its full width.
void CZorvScreenLayout::Fitting(std::int32_t width, std::int32_t height, std::int32_t* fitted,
                                std::int32_t* offset) const {
    QV_ASSERT_MSG(fitted && offset, "Fitting needs its fitted and offset");
    const CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
    const float authoredWidth = display ? display->GetAuthoredWidth() : 0.0f;
    const float authoredHeight = display ? display->GetAuthoredHeight() : 0.0f;
    const float screenAspect = static_cast<float>(width) / static_cast<float>(height);
    const float authoredAspect = authoredHeight > 0.0f ? authoredWidth / authoredHeight : screenAspect;
    *fitted = authoredAspect < screenAspect ? static_cast<std::int32_t>(static_cast<float>(height) * authoredAspect)
                                            : width;
    *offset = static_cast<std::int32_t>((m_width - static_cast<float>(*fitted)) * 0.5f);
}

void CZorvScreenLayout::RefreshAnchors() {
    const std::int32_t width = static_cast<std::int32_t>(m_width);
    const std::int32_t height = static_cast<std::int32_t>(m_height);
    if (width <= 0 || height <= 0) {
        // No area to place anchors in; the divisions below would make no sense of it.
        for (std::uint32_t index = kTopLeft; index <= kBottomRight; ++index) {
            qv_Affine2D_SetIdentity(&m_transforms[index]);
        }
        return;
    }
    std::int32_t fitted = 0;
    std::int32_t offset = 0;
    Fitting(width, height, &fitted, &offset);
    const float f = static_cast<float>(fitted);
    const float o = static_cast<float>(offset);
    const float h = static_cast<float>(height);
    // Borders are measured inward from the fitted area, not from the screen. With fitted 1440,
    // offset 240 and borders of 0.05 the columns are 312, 960 and 1608; a height of 1080 gives the
    // rows 54, 540 and 1026.
    const float columns[3] = {m_safeBorder.left * f + o, f * 0.5f + o, f - m_safeBorder.right * f + o};
    const float rows[3] = {m_safeBorder.top * h, h * 0.5f, h - m_safeBorder.bottom * h};
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t column = 0; column < 3; ++column) {
            // Relies on the anchors' enum values being consecutive, row by row: row 2, column 1 is
            // 9 + 6 + 1 = 16, kBottom.
            qv_Affine2D_SetTranslationMatrix(&m_transforms[kTopLeft + row * 3 + column], columns[column], rows[row]);
        }
    }
}

// Recomputes from the size of the last Refresh, so a new border takes effect without waiting for a
// viewport change.
void CZorvScreenLayout::SetSafeBorder(float left, float top, float right, float bottom) {
    m_safeBorder = {left, top, right, bottom};
    RefreshAnchors();
}

void CZorvScreenLayout::SetSafeBorderAll(float border) { SetSafeBorder(border, border, border, border); }

void CZorvScreenLayout::SetSafeBorderRect(const CZorvSafeBorder& border) {
    SetSafeBorder(border.left, border.top, border.right, border.bottom);
}

CZorvSafeRect CZorvScreenLayout::GetSafeRect() const {
    const std::int32_t width = static_cast<std::int32_t>(m_width);
    const std::int32_t height = static_cast<std::int32_t>(m_height);
    if (width <= 0 || height <= 0) return {};
    std::int32_t fitted = 0;
    std::int32_t offset = 0;
    Fitting(width, height, &fitted, &offset);
    const float f = static_cast<float>(fitted);
    const float h = static_cast<float>(height);
    return {static_cast<std::int32_t>(m_safeBorder.left * f) + offset,
            static_cast<std::int32_t>(m_safeBorder.top * h),
            static_cast<std::int32_t>(m_safeBorder.right * f) + offset,
            static_cast<std::int32_t>(m_safeBorder.bottom * h)};
}

void CZorvScreenLayout::SetSubstituteColour(std::uint32_t colour, std::uint32_t replacement) {
    m_substitutions[colour | kQvOpaqueAlpha] = replacement;
}

std::uint32_t CZorvScreenLayout::SubstituteColour(std::uint32_t colour) const {
    if (m_substitutions.empty()) return colour;
    const auto found = m_substitutions.find(colour | kQvOpaqueAlpha);
    if (found == m_substitutions.end()) return colour;
    // The key ignores alpha, so one entry serves each opacity of a colour. With 0x0000FF00 stored
    // for 0x00FF0000, a query for 0x80FF0000 gives 0x8000FF00.
    return (found->second & ~kQvOpaqueAlpha) | (colour & kQvOpaqueAlpha);
}

const char* CZorvScreenLayout::GetTransformName(std::uint32_t index) {
    return index < kTransformCount ? kQvTransformNames[index] : kQvUnknownTransform;
}

// The reference points into the layout, so a later refresh changes what the caller sees; copy the
// matrix to keep it.
const qvM23& CZorvScreenLayout::GetTransform(std::uint32_t index) const {
    return index < kTransformCount ? m_transforms[index] : *qv_Affine2D_Identity();
}

// ---- The process-wide layout vector ------------------------------------------------------------------

void qv_ZorvLayouts_Create(std::uint32_t count) {
    Layouts& layouts = TheLayouts();
    // Destroys the old layouts, so pointers obtained from qv_ZorvLayouts_Get earlier must not be
    // used after this.
    layouts.screens.clear();
    layouts.screens.reserve(count);
    for (std::uint32_t screen = 0; screen < count; ++screen) {
        layouts.screens.push_back(std::make_unique<CZorvScreenLayout>());
        layouts.screens.back()->Init();
    }
}

void qv_ZorvLayouts_Clear() { TheLayouts().screens.clear(); }

std::uint32_t qv_ZorvLayouts_Count() { return static_cast<std::uint32_t>(TheLayouts().screens.size()); }

CZorvScreenLayout* qv_ZorvLayouts_Get(std::uint32_t screen) {
    Layouts& layouts = TheLayouts();
    return screen < layouts.screens.size() ? layouts.screens[screen].get() : nullptr;
}
