// Virtual-texturing feedback captures.
#include "engine/graphics/render/vt/qv_VtAnalysis.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/qv_2DBackEnd.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "engine/graphics/render/vt/qv_VtPageCache.h"

namespace QV {

namespace {
constexpr std::uint32_t kRenderTargetFlags = 0x92;
constexpr std::uint32_t kCaptureFlags = 0x20016;
// Device formats of 8-bit RGBA that keep R in the first byte (R8G8B8A8, and its sRGB form).
constexpr std::uint32_t kRgbaUnorm = 28;
constexpr std::uint32_t kRgbaUnormSrgb = 29;
// The renderer's built-in program that copies its image unchanged.
constexpr std::int32_t kCopyProgram = 1;

qvImage* MakeImage(std::uint32_t width, std::uint32_t height, std::uint32_t flags, const char* name) {
    return qv_Vt_MakeImage(static_cast<int>(width), static_cast<int>(height), flags, name, 1);
}
}  // namespace

// ---- Readback -------------------------------------------------------------------------------------

CVtFeedbackReadback::CVtFeedbackReadback(qvImage* image) : m_image(image ? qv_Image_TryAddRef(image) : nullptr) {}

CVtFeedbackReadback::~CVtFeedbackReadback() {
    if (m_image) qv_Image_Release(m_image);
}

void CVtFeedbackReadback::CopyFrom(const std::uint8_t* pixels, std::uint32_t pitch, std::uint32_t height,
                                   std::uint32_t rowBytes) {
    if (rowBytes == 0 || rowBytes > pitch) rowBytes = pitch;
    const std::size_t bytes = static_cast<std::size_t>(rowBytes) * height;
    if (m_copy.empty()) m_copy.assign(bytes, 0xFF);
    if (!pixels) return;
    // Rows are packed: the texels of the whole image follow each other, as the histogram reads them.
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * rowBytes;
        if (at + rowBytes > m_copy.size()) break;
        std::memcpy(m_copy.data() + at, pixels + static_cast<std::size_t>(row) * pitch, rowBytes);
    }
}

const std::uint32_t* CVtFeedbackReadback::GetTexels() const {
    return m_copy.empty() ? nullptr : reinterpret_cast<const std::uint32_t*>(m_copy.data());
}

std::uint32_t* CVtFeedbackReadback::WritableTexels(std::uint32_t width, std::uint32_t height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    if (m_copy.size() != bytes) m_copy.assign(bytes, 0xFF);
    return m_copy.empty() ? nullptr : reinterpret_cast<std::uint32_t*>(m_copy.data());
}

bool CVtFeedbackReadback::Read() {
    if (!m_image) return true;
    // An image still locked by someone cannot be read again.
    if (m_image->flagsA.load(std::memory_order_relaxed) & kQvImageA_Locked) return true;
    // Mapping the CPU-readable copy is device work.
    qvGraphicsLockScope device;
    if (qv_Image_Lock(m_image, kQvImageLockRead, 0) != 0) return true;
    const std::uint32_t height = static_cast<std::uint32_t>(std::max<int>(0, m_image->height.load()));
    const std::uint32_t width = static_cast<std::uint32_t>(std::max<int>(0, m_image->width.load()));
    CopyFrom(m_image->cpuPixels, m_image->pitch, height, width * 4);
    qv_Image_Unlock(m_image, 0);
    // The histogram reads each texel as the entry word A << 24 | R << 16 | G << 8 | B (bytes B, G, R, A);
    // a texture that keeps R first in memory has its R and B bytes exchanged in the copy.
    const std::uint32_t format = m_image->hardwareFormat;
    if (format == kRgbaUnorm || format == kRgbaUnormSrgb) {
        for (std::size_t at = 0; at + 3 < m_copy.size(); at += 4) std::swap(m_copy[at], m_copy[at + 2]);
    }
    return false;
}

// ---- Target ---------------------------------------------------------------------------------------

VtFeedbackSource::VtFeedbackSource(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {
    m_renderTarget = MakeImage(width, height, kRenderTargetFlags, "VtRenderTarget");
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (use && use->GetRenderDevice() && use->GetRenderDevice()->HasDevice() && m_renderTarget && m_renderTarget->texture)
        m_view = std::make_unique<Graphics::View>(use->GetRenderDevice(), m_renderTarget, nullptr);
}

VtFeedbackSource::~VtFeedbackSource() {
    ReleaseCaptures();
    m_view.reset();
    if (m_renderTarget) qv_Image_Release(m_renderTarget);
}

std::uint32_t VtFeedbackSource::AcquireCapture(std::uint8_t levelFloor) {
    Slot& slot = m_slots[m_current];
    if (slot.used == slot.captures.size()) {
        VtFeedbackCapture capture;
        capture.image = MakeImage(m_width, m_height, kCaptureFlags, "VtAnalysisTexture");
        capture.readback = std::make_shared<CVtFeedbackReadback>(capture.image);
        slot.captures.push_back(std::move(capture));
    }
    slot.captures[slot.used].levelFloor = levelFloor;
    slot.captures[slot.used].rendered = false;
    // The CPU copy exists from the start, cleared: a capture never read asks for nothing.
    slot.captures[slot.used].readback->CopyFrom(nullptr, m_width * 4, m_height);
    return slot.used++;
}

bool VtFeedbackSource::RenderCapture(std::uint32_t index, Graphics::GpuResource* feedback, std::uint32_t feedbackWidth,
                                      std::uint32_t feedbackHeight, const std::int32_t viewport[4]) {
    VtFeedbackCapture* capture = GetCapture(index);
    Renderer* renderer = qv_GetRenderer();
    Graphics::CommandProcessor* processor = renderer ? renderer->GetCommandProcessor() : nullptr;
    if (!capture || !capture->image || !feedback || !m_view || !m_renderTarget || !m_renderTarget->texture || !processor)
        return false;
    // The view's rectangle of the feedback image over the whole target, point-sampled (texels are page
    // entries, which must not be blended).
    m_view->SetViewport(0, 0, static_cast<std::int32_t>(m_width), static_cast<std::int32_t>(m_height));
    Graphics::ScreenQuadDesc desc;
    desc.program = kCopyProgram;
    desc.samplerFirst = 1;
    desc.samplerSecond = 3;
    if (viewport) {
        desc.hasSource = true;
        desc.source[0] = static_cast<float>(viewport[0]);
        desc.source[1] = static_cast<float>(viewport[1]);
        desc.source[2] = static_cast<float>(viewport[0] + viewport[2]);
        desc.source[3] = static_cast<float>(viewport[1] + viewport[3]);
    }
    if (!renderer->DrawScreenQuad(*m_view, feedback, feedbackWidth, feedbackHeight, desc)) return false;
    // The target whole into the capture's CPU-readable texture (device work: under the device lock).
    qvGraphicsLockScope device;
    if (!capture->image->staging && qv_Image_CreateStagingCopy(capture->image) != 0) return false;
    const qvD3D11Box box{0, 0, 0, m_width, m_height, 1};
    processor->GetContext()->CopySubresourceRegion(capture->image->staging, 0, 0, 0, 0, m_renderTarget->texture, 0, &box);
    capture->rendered = true;
    return true;
}

VtFeedbackCapture* VtFeedbackSource::GetCapture(std::uint32_t index) {
    Slot& slot = m_slots[m_current];
    return index < slot.captures.size() ? &slot.captures[index] : nullptr;
}

void VtFeedbackSource::AdvanceAndRead() {
    m_current = (m_current + 1) % kSlots;
    Slot& slot = m_slots[m_current];
    for (std::uint32_t i = 0; i < slot.used && i < slot.captures.size(); ++i) {
        if (slot.captures[i].readback && slot.captures[i].rendered) slot.captures[i].readback->Read();
    }
}

void VtFeedbackSource::TakeFinished(std::vector<VtTakenCapture>* out) {
    Slot& slot = m_slots[m_current];
    for (std::uint32_t i = 0; i < slot.used && i < slot.captures.size(); ++i)
        out->push_back({slot.captures[i].readback, slot.captures[i].levelFloor});
    slot.used = 0;
}

void VtFeedbackSource::ReleaseCaptures() {
    for (Slot& slot : m_slots) {
        for (VtFeedbackCapture& capture : slot.captures) {
            capture.readback.reset();
            if (capture.image) qv_Image_Release(capture.image);
            capture.image = nullptr;
        }
        slot.captures.clear();
        slot.used = 0;
    }
}

}  // namespace QV
