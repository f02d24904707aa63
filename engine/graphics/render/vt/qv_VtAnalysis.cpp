// Virtual-texturing feedback captures.
#include "engine/graphics/render/vt/qv_VtAnalysis.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/vt/qv_VtPageCache.h"

namespace QV {

namespace {
constexpr std::uint32_t kRenderTargetFlags = 0x92;
constexpr std::uint32_t kCaptureFlags = 0x20016;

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
    return false;
}

// ---- Target ---------------------------------------------------------------------------------------

CVtAnalysisTarget::CVtAnalysisTarget(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {
    m_renderTarget = MakeImage(width, height, kRenderTargetFlags, "VtRenderTarget");
    // left out(graphics/render): the analysis view over "VtRenderTarget" (the renderer's views are not built).
}

CVtAnalysisTarget::~CVtAnalysisTarget() {
    ReleaseCaptures();
    if (m_renderTarget) qv_Image_Release(m_renderTarget);
}

std::uint32_t CVtAnalysisTarget::AcquireCapture(std::uint8_t levelFloor) {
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

void CVtAnalysisTarget::RenderCapture(std::uint32_t index) {
    if (!GetCapture(index)) return;
    // left out(graphics/render): drawing the view's rectangle of the renderer's feedback image over
    // "VtRenderTarget" and copying it into the capture (the renderer's screen quad and image copy are not
    // built).
}

VtFeedbackCapture* CVtAnalysisTarget::GetCapture(std::uint32_t index) {
    Slot& slot = m_slots[m_current];
    return index < slot.captures.size() ? &slot.captures[index] : nullptr;
}

void CVtAnalysisTarget::AdvanceAndRead() {
    m_current = (m_current + 1) % kSlots;
    Slot& slot = m_slots[m_current];
    for (std::uint32_t i = 0; i < slot.used && i < slot.captures.size(); ++i) {
        if (slot.captures[i].readback && slot.captures[i].rendered) slot.captures[i].readback->Read();
    }
}

void CVtAnalysisTarget::TakeCaptures(std::vector<VtTakenCapture>* out) {
    Slot& slot = m_slots[m_current];
    for (std::uint32_t i = 0; i < slot.used && i < slot.captures.size(); ++i)
        out->push_back({slot.captures[i].readback, slot.captures[i].levelFloor});
    slot.used = 0;
}

void CVtAnalysisTarget::ReleaseCaptures() {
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
