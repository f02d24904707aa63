// Shadow-map sets: their targets.
#include "engine/graphics/post/qv_ShadowMapSet.h"

#include <algorithm>
#include <utility>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/console/qv_ConsolePrint.h"

namespace QV::Graphics {

namespace {

// The colour atlas of translucent shadows: a 32-bit colour render target that lives on the GPU only,
// without mip levels.
constexpr int kQvTranslucentColourFormat = QV_IMAGE_8888;
// These flags go to qv_Image_Create unchanged, and the assertion below stops the build if a change
// to one of them alters the combined value.
constexpr std::uint32_t kQvTranslucentColourFlags =
    kQvImageCreate_RenderTarget | kQvImageCreate_NoMips | kQvImageCreate_GpuOnly;
static_assert(kQvTranslucentColourFlags == 131);

// Compares while the side is still signed, so a negative side becomes kMinSide; cast first, -1
// would turn into 4294967295 and pass as a huge side.
std::uint32_t SideOf(std::int32_t side) {
    return side < static_cast<std::int32_t>(ShadowMapSet::kMinSide) ? ShadowMapSet::kMinSide
                                                                    : static_cast<std::uint32_t>(side);
}

}  // namespace

// The reciprocals read m_width and m_height, so the class must declare those two earlier:
// declaration order, not this list, decides which member is initialised first.
ShadowMapSet::ShadowMapSet(const LightShadowParams& description, ShadowViewUpdaterRef updater, bool translucentShadows)
    : m_width(SideOf(description.width)),
      m_height(SideOf(description.height)),
      m_inverseWidth(1.0f / static_cast<float>(m_width)),
      m_inverseHeight(1.0f / static_cast<float>(m_height)),
      m_translucent(translucentShadows),
      m_updater(std::move(updater)) {
    const std::uint32_t cascades =
        description.cascadeCount < 1 ? 1u : static_cast<std::uint32_t>(description.cascadeCount);
    Build(cascades, m_translucent ? kQvDepthFormatDepth16 : kQvDepthFormatDepth32F, m_translucent);
}

ShadowMapSet::~ShadowMapSet() {
    Empty();
    m_updater.reset();
}

// Leaves null pointers and no views behind, so calling it again has nothing more to release, and
// Build can start with it without leaking the previous atlases.
void ShadowMapSet::Empty() {
    if (m_depthAtlas) m_depthAtlas->Release();
    m_depthAtlas = nullptr;
    if (m_colourAtlas) qv_Image_Release(m_colourAtlas);
    m_colourAtlas = nullptr;
    m_textureMatrices.clear();
    m_splitDistances.clear();
    m_activeViews = 0;
}

// A failed atlas is reported on the console and left null while m_activeViews still becomes n, so
// the view count is no proof that an atlas exists.
void ShadowMapSet::Build(std::uint32_t viewCount, std::uint32_t depthFormat, bool translucentColour) {
    Empty();
    const std::uint32_t n = std::clamp<std::uint32_t>(viewCount, 1, kMaxViews);
    qvM44 identity;
    qv_M44_SetIdentity(&identity);
    m_textureMatrices.assign(n, identity);
    // A run of n adjoining depth ranges has n + 1 boundaries: 4 views need 5 distances.
    m_splitDistances.assign(n + 1, 0.0f);

    // n <= 5 and each side fits the device's limit or the creation fails, so the product cannot wrap.
    const std::uint64_t atlasHeight = static_cast<std::uint64_t>(n) * m_height;
    RenderDevice* device = qv_GraphicSystem_GetDevice();
    if (device && atlasHeight <= 0xFFFFFFFFull) {
        DepthStencilDesc desc;
        desc.width = m_width;
        // The views share one atlas, stacked vertically: 4 views of height 1024 make it 4096 high,
        // while the width stays that of one view.
        desc.height = static_cast<std::uint32_t>(atlasHeight);
        desc.depthFormat = depthFormat;
        m_depthAtlas = device->CreateDepthStencil(desc);
    }
    // Also entered when there is no device, since Empty left the pointer null. An atlas without
    // its texture or depth view is released, so what remains is complete or null.
    if (!m_depthAtlas || !m_depthAtlas->GetTexture() || !m_depthAtlas->GetDepthView()) {
        if (m_depthAtlas) m_depthAtlas->Release();
        m_depthAtlas = nullptr;
        qv_Console_PrintError("There was a problem creating one or more shadow maps");
    }

    if (translucentColour) {
        // qv_Image_Create takes signed sizes, hence a lower limit than for the depth atlas. A
        // taller atlas is not tried, and the null left by Empty leads to the error below.
        if (atlasHeight <= 0x7FFFFFFFull)
            m_colourAtlas = qv_Image_Create(static_cast<int>(m_width), static_cast<int>(atlasHeight),
                                            kQvTranslucentColourFormat, kQvTranslucentColourFlags,
                                            "TranslucentColour", nullptr);
        if (!m_colourAtlas) qv_Console_PrintError("There was a problem creating one or more translucent shadow colour maps");
    }
    m_activeViews = n;
}

}  // namespace QV::Graphics
