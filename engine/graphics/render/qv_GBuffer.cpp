// The G-buffer's images, depth-stencil, clears and binding.
#include "engine/graphics/render/qv_GBuffer.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Graphics {

namespace {

constexpr std::uint32_t kHighPrecisionMode = 1;
constexpr std::uint32_t kTargetFlags = kQvImageCreate_RenderTarget | kQvImageCreate_NoMips;
constexpr std::uint32_t kSrgbTargetFlags = kTargetFlags | kQvImageCreate_SRGB;
constexpr const char* kNames[GBuffer::kTargetCount] = {"GBuffer 0", "GBuffer 1", "GBuffer 2", "GBuffer 3", "GBuffer 4"};

// The mode 1 test comes first, so image 3 gets the 10-bit format in mode 0 only.
int FormatOf(int index, std::uint32_t mode) {
    if (mode == kHighPrecisionMode) return index == 4 ? QV_IMAGE_A16B16G16R16 : QV_IMAGE_A16B16G16R16F;
    if (index == 3 && mode == 0) return QV_IMAGE_A2R10G10B10;
    return QV_IMAGE_A8R8G8B8;
}

}  // namespace

// Frees first because the loop overwrites the image pointers, which would otherwise lose their
// references. Mode and sample word are recorded even if an image or the depth-stencil cannot be
// made.
void GBuffer::CreateRenderTargets(std::uint32_t width, std::uint32_t height, std::uint32_t mode, std::uint16_t samples) {
    FreeResources();
    m_mode = mode;
    m_samples = samples;
    for (int index = 0; index < kTargetCount; ++index) {
        qvTextureDesc desc;
        qv_TextureDesc_Init(&desc);
        desc.width = static_cast<std::int32_t>(width);
        desc.height = static_cast<std::int32_t>(height);
        desc.format = FormatOf(index, mode);
        desc.sampleWord = samples;
        desc.flags = index < 2 ? kSrgbTargetFlags : kTargetFlags;
        desc.name = kNames[index];
        m_targets[static_cast<std::size_t>(index)] = qv_Image_CreateFromDesc(&desc, nullptr);
    }
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    // The images have been requested by now; without a ready device only the depth-stencil stays
    // null.
    if (!use || !use->IsDeviceReady()) return;
    m_depth = use->GetRenderDevice()->CreateDepthStencil({width, height, kQvDepthFormatDepth24Stencil8});
    if (m_depth && m_depth->GetTexture()) m_depth->GetTexture()->SetDebugName("Depth buffer");
}

void GBuffer::FreeResources() {
    for (qvImage*& image : m_targets) {
        if (image) qv_Image_Release(image);
        // Nulling each pointer makes repeated calls harmless: CreateRenderTargets and the
        // destructor both call this.
        image = nullptr;
    }
    if (!m_depth) return;
    // The guard is held across the release but not tested, so the depth-stencil is released either
    // way.
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    m_depth->Release();
    m_depth = nullptr;
}

// Skips whatever could not be created, so it can run on a partly filled or empty set.
void GBuffer::Clear(CommandProcessor& processor) const {
    constexpr float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    constexpr float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (m_targets[3]) processor.ClearRenderTargets(m_targets[3], kZero, -1);
    if (m_targets[4]) processor.ClearRenderTargets(m_targets[4], kOne, -1);
    if (m_depth) processor.ClearDepthStencil(m_depth, 1.0f, 0);
}

void GBuffer::Bind(CommandProcessor& processor) const {
    // An array of qvImage pointers cannot be passed as an array of GpuResource pointers, so each
    // is converted on its own. Null images are passed along in place, which keeps image 4 in slot
    // 4 when an earlier one is missing.
    GpuResource* images[kTargetCount];
    for (int index = 0; index < kTargetCount; ++index) images[index] = m_targets[static_cast<std::size_t>(index)];
    processor.SetRenderTargetImages(kTargetCount, images, m_depth, 0);
}

}  // namespace QV::Graphics
