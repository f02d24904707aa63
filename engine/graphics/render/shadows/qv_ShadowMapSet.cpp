// Shadow-map sets: their targets.
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_ShadowEpoch.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/content/lump/qv_World.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/system/console/qv_ConsolePrint.h"

namespace QV::Graphics {

namespace {

// The colour atlas of translucent shadows: a 32-bit colour render target that lives on the GPU only,
// without mip levels.
constexpr int kQvTranslucentColourFormat = QV_IMAGE_8888;
constexpr std::uint32_t kQvTranslucentColourFlags =
    kQvImageCreate_RenderTarget | kQvImageCreate_NoMips | kQvImageCreate_GpuOnly;
// Stops the build if a change to the flag constants alters the combined value passed to image
// creation.
static_assert(kQvTranslucentColourFlags == 131);

}  // namespace

std::uint32_t ShadowMapSet::SideOf(std::int32_t side) {
    // The comparison is signed so that a negative side becomes kMinSide; converted to unsigned
    // first, it would turn into a huge size.
    return side < static_cast<std::int32_t>(kMinSide) ? kMinSide : static_cast<std::uint32_t>(side);
}

ShadowMapSet::ShadowMapSet(const LightShadowParams& description, ShadowViewUpdaterRef updater, bool translucentShadows)
    : m_width(SideOf(description.width)),
      m_height(SideOf(description.height)),
      m_inverseWidth(1.0f / static_cast<float>(m_width)),
      m_inverseHeight(1.0f / static_cast<float>(m_height)),
      m_translucent(translucentShadows),
      m_updater(std::move(updater)) {
    // A light without cascades still needs one view. Build applies the upper limit.
    const std::uint32_t cascades =
        description.cascadeCount < 1 ? 1u : static_cast<std::uint32_t>(description.cascadeCount);
    Build(cascades, m_translucent ? kQvDepthFormatDepth16 : kQvDepthFormatDepth32F, m_translucent);
}

ShadowMapSet::~ShadowMapSet() {
    // The atlases and render views go while the updater is still held; the reference is dropped
    // afterwards.
    Empty();
    m_updater.reset();
    // Every other set updates once more in this frame.
    qv_ShadowEpoch_Advance();
}

// Places the views at most once per epoch; a repeated call with the same epoch returns false and
// leaves the earlier placement standing. The new cameras reach the render views only through
// ApplyPlacements.
bool ShadowMapSet::PlaceViews(const Lump* light, const Lump* camera, std::uint32_t epoch) {
    if (!light || m_activeViews == 0 || epoch == m_lastEpoch || !m_updater) return false;
    // The updater fills these arrays in place. Build sized them for m_activeViews views and one
    // more split distance than that.
    m_updater->Update(light, camera, m_views.data(), m_splitDistances.data(), m_activeViews);
    m_lastEpoch = epoch;
    ComputeTextureMatrices();
    return true;
}

// The forward block holds a raw pointer into m_textureMatrices, so it must be refreshed whenever
// that vector is refilled or cleared. Empty, Build and ComputeTextureMatrices therefore all end
// with this call.
void ShadowMapSet::RefreshForwardShadow() {
    qvForwardShadowRenderer& out = m_forward;
    out.values[0] = m_inverseWidth;
    out.values[1] = m_inverseHeight;
    out.cascadeCount = m_activeViews;
    const std::size_t splits = std::min<std::size_t>(m_splitDistances.size(), std::size(out.splitDistances));
    // Slots past the last split are zeroed so that no distance from an earlier build remains.
    // Three cascades fill four slots.
    for (std::size_t i = 0; i < std::size(out.splitDistances); ++i) out.splitDistances[i] = i < splits ? m_splitDistances[i] : 0.0f;
    out.matrices = m_textureMatrices.empty() ? nullptr : m_textureMatrices.data();
    out.matrixCount = std::min<std::uint32_t>(m_activeViews, static_cast<std::uint32_t>(m_textureMatrices.size()));
    // What the lit draws bind of this light: the depth target its shadow views drew into.
    out.map = qv_ViewList_FirstDepthStencil(m_renderViews);
}

void ShadowMapSet::ComputeTextureMatrices() {
    // Maps clip -1..1 to texture 0..1 and adds half a texel. For a width of 1024, a is
    // 0.50048828125, so clip x = -1 at w = 1 lands on 0.00048828125, which is 0.5 / 1024.
    const float a = 0.5f * m_inverseWidth + 0.5f;
    const float b = 0.5f * m_inverseHeight + 0.5f;
    for (std::size_t i = 0; i < m_views.size() && i < m_textureMatrices.size(); ++i) {
        const ShadowView& view = m_views[i];
        qvM34 inverse;
        qv_M34_Invert(&inverse, view.view);
        // The view-projection: the inverse camera (a 4x4 with last column 0, 0, 0, 1) times the projection.
        qvM44 m{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                // The inverse is stored without its last column. That column is 1 only in row 3,
                // so only that row takes the projection's fourth row as it is.
                float sum = r == 3 ? view.projection.m[3][c] : 0.0f;
                for (int k = 0; k < 3; ++k) sum += inverse.m[r][k] * view.projection.m[k][c];
                m.m[r][c] = sum;
            }
        qvM44& t = m_textureMatrices[i];
        for (int k = 0; k < 4; ++k) {
            // The offset is multiplied by the w column so that it is still right after the
            // division by w. The y scale on the next line is negative because clip y points up
            // while texture rows run down. Depth and w pass through unchanged, and no offset for
            // the cascade's band in the atlas is added.
            t.m[k][0] = 0.5f * m.m[k][0] + a * m.m[k][3];
            t.m[k][1] = -0.5f * m.m[k][1] + b * m.m[k][3];
            t.m[k][2] = m.m[k][2];
            t.m[k][3] = m.m[k][3];
        }
    }
    RefreshForwardShadow();
}

// Packs the light's properties into one integer: yes/no properties in bits 1 to 4, the kind from
// bit 10 up. A shadow-casting light of kind value 2 with one cascade, flag 0x4 clear and no
// translucent set gives 2 | 2048 = 2050. A null set leaves bit 3 clear.
std::uint32_t qv_Light_LightingKey(const Light& light, const ShadowMapSet* set) {
    const std::uint32_t flags = light.GetFlags();
    std::uint32_t key = 0;
    if (flags & F_LIGHT_CASTS_SHADOWS) key |= 1u << 1;
    if (flags & 0x4u) key |= 1u << 2;
    if (set && set->IsTranslucent()) key |= 1u << 3;
    if (light.GetCascadeCount() > 1) key |= 1u << 4;
    return key | (static_cast<std::uint32_t>(light.GetKind()) << 10);
}

void ShadowMapSet::SetCaptureSetup(const CaptureSetup& setup) {
    // Releasing the old filter first means the two never exist side by side; assignment alone
    // would create the new one before destroying the old.
    m_filter.reset();
    m_filter = qv_CaptureSetup_CreateCaptureFilter(setup);
}

void ShadowMapSet::ApplyPlacements() {
    qvGraphicsLockScope lock;
    // Both sizes are checked because Build without a device leaves placements but no render views.
    for (std::size_t i = 0; i < m_renderViews.size() && i < m_views.size(); ++i) {
        View* target = m_renderViews[i].get();
        if (!target) continue;
        const ShadowView& placement = m_views[i];
        target->SetCamera(placement.projection, placement.view);
        target->SetNearFar(placement.depthNear, placement.depthFar);
        target->SetViewport(placement.viewport[0], placement.viewport[1], placement.viewport[2], placement.viewport[3]);
    }
}

// Returns the set to having no views, and can be called repeatedly because each released pointer
// is set to null. The render views were built on the atlases, so they are destroyed before the
// atlases are released.
void ShadowMapSet::Empty() {
    if (!m_renderViews.empty()) {
        qvGraphicsLockScope lock;
        m_renderViews.clear();
    }
    if (m_depthAtlas) m_depthAtlas->Release();
    m_depthAtlas = nullptr;
    if (m_colourAtlas) qv_Image_Release(m_colourAtlas);
    m_colourAtlas = nullptr;
    m_textureMatrices.clear();
    m_views.clear();
    m_splitDistances.clear();
    m_activeViews = 0;
    RefreshForwardShadow();
}

void ShadowMapSet::Build(std::uint32_t viewCount, std::uint32_t depthFormat, bool translucentColour) {
    // Releases what an earlier build left, as the pointers below are overwritten without a further
    // release.
    Empty();
    const std::uint32_t n = std::clamp<std::uint32_t>(viewCount, 1, kMaxViews);
    qvM44 identity;
    qv_M44_SetIdentity(&identity);
    m_textureMatrices.assign(n, identity);
    // n cascades have n + 1 boundaries, counting the near and far ends.
    m_splitDistances.assign(n + 1, 0.0f);
    m_views.assign(n, ShadowView{});
    for (std::uint32_t i = 0; i < n; ++i) {
        ShadowView& view = m_views[i];
        view.viewport[0] = 0;
        // Bands are stacked downwards in one atlas: with a height of 512, cascade 2 starts at row
        // 1024.
        view.viewport[1] = static_cast<std::int32_t>(i * m_height);
        view.viewport[2] = static_cast<std::int32_t>(m_width);
        view.viewport[3] = static_cast<std::int32_t>(m_height);
        view.changed = true;
    }

    // n <= 5 and each side fits the device's limit or the creation fails, so the product cannot wrap.
    const std::uint64_t atlasHeight = static_cast<std::uint64_t>(n) * m_height;
    RenderDevice* device = qv_GraphicSystem_GetDevice();
    if (device && atlasHeight <= 0xFFFFFFFFull) {
        DepthStencilDesc desc;
        desc.width = m_width;
        desc.height = static_cast<std::uint32_t>(atlasHeight);
        desc.depthFormat = depthFormat;
        m_depthAtlas = device->CreateDepthStencil(desc);
    }
    // A target lacking its texture or depth view is treated as a failed one and given back. The
    // build continues with a null atlas, so later code must allow for a set without a depth
    // target. Having no device ends here too.
    if (!m_depthAtlas || !m_depthAtlas->GetTexture() || !m_depthAtlas->GetDepthView()) {
        if (m_depthAtlas) m_depthAtlas->Release();
        m_depthAtlas = nullptr;
        qv_Console_PrintError("There was a problem creating one or more shadow maps");
    }

    if (translucentColour) {
        // The image call takes signed sizes, hence a lower limit than for the depth atlas. A
        // failure here leaves the depth atlas in place.
        if (atlasHeight <= 0x7FFFFFFFull)
            m_colourAtlas = qv_Image_Create(static_cast<int>(m_width), static_cast<int>(atlasHeight),
                                            kQvTranslucentColourFormat, kQvTranslucentColourFlags,
                                            "TranslucentColour", nullptr);
        if (!m_colourAtlas) qv_Console_PrintError("There was a problem creating one or more translucent shadow colour maps");
    }
    // One render view per cascade on its band of the atlases; a far depth of 1 and stencil 0 clear them.
    if (device) {
        // The lock covers creating and setting up all the views, matching the lock Empty takes to
        // destroy them.
        qvGraphicsLockScope lock;
        m_renderViews.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto view = std::make_unique<View>(device, m_colourAtlas, m_depthAtlas);
            const ShadowView& placement = m_views[i];
            view->SetViewport(placement.viewport[0], placement.viewport[1], placement.viewport[2], placement.viewport[3]);
            view->SetClearValues(1.0f, 0);
            m_renderViews.push_back(std::move(view));
        }
    }
    // The count is set even when a target failed. It must precede the refresh, which copies it and
    // looks up the depth target in the views just made.
    m_activeViews = n;
    RefreshForwardShadow();
}

}  // namespace QV::Graphics
