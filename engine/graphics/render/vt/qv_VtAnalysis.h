// QV::VtFeedbackSource: the feedback captures of virtual texturing.
//
// Every view that renders virtual-texturing feedback this frame takes a capture of the current slot
// (AcquireCapture, with the finest level it asks for); after the view's scene pass its feedback image is
// scaled into "VtRenderTarget" and copied into the capture's texture "VtAnalysisTexture". Slots form a
// ring of four: AdvanceAndRead moves to the next slot and reads back the captures rendered when it was
// last current, four frames earlier, so the read never waits for the GPU's latest work. The agent pass
// takes the read captures (TakeFinished) and reads their CPU copies.
//
// Threads: AcquireCapture and TakeFinished under the manager's analysis lock; AdvanceAndRead and
// RenderCapture on the rendering side, before the agent starts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class qvImage;

namespace QV {

namespace Graphics {
class GpuResource;
class View;
}  // namespace Graphics

class CVtFeedbackReadback {
public:
    explicit CVtFeedbackReadback(qvImage* image);  // takes a reference on image (null allowed)
    ~CVtFeedbackReadback();
    CVtFeedbackReadback(const CVtFeedbackReadback&) = delete;
    CVtFeedbackReadback& operator=(const CVtFeedbackReadback&) = delete;

    // Reads the image's texels into the CPU copy; true when the read failed (the old copy stays).
    bool Read();
    // Replaces the CPU copy with the first rowBytes (0: all) of each of height rows of pitch bytes, packed
    // one after the other (the copy is allocated at the first copy, filled with 0xFF).
    void CopyFrom(const std::uint8_t* pixels, std::uint32_t pitch, std::uint32_t height, std::uint32_t rowBytes = 0);
    const std::uint32_t* GetTexels() const;
    // The CPU copy of width by height texels to write in place (made, all 0xFF, when it has another size).
    std::uint32_t* WritableTexels(std::uint32_t width, std::uint32_t height);
    std::uint32_t GetCopySize() const { return static_cast<std::uint32_t>(m_copy.size()); }
    bool HasCopy() const { return !m_copy.empty(); }

private:
    qvImage* m_image;
    std::vector<std::uint8_t> m_copy;
};

struct VtFeedbackCapture {
    qvImage* image = nullptr;
    std::shared_ptr<CVtFeedbackReadback> readback;
    std::uint8_t levelFloor = 0;
    // Whether the feedback was copied into the image in this use of the slot: an image nothing was
    // copied into holds no page entries, so it is not read (its CPU copy stays as it was, all 0xFF at
    // first).
    bool rendered = false;
};

struct VtTakenCapture {
    std::shared_ptr<CVtFeedbackReadback> readback;
    std::uint8_t levelFloor = 0;
};

class VtFeedbackSource {
public:
    static constexpr int kSlots = 4;

    VtFeedbackSource(std::uint32_t width, std::uint32_t height);
    ~VtFeedbackSource();
    VtFeedbackSource(const VtFeedbackSource&) = delete;
    VtFeedbackSource& operator=(const VtFeedbackSource&) = delete;

    std::uint32_t AcquireCapture(std::uint8_t levelFloor);
    // Draws the rectangle (x, y, width, height) of the renderer's feedback image over the whole
    // "VtRenderTarget" and copies the target into capture index of the current slot, which is read back
    // four frames later; false, nothing rendered, without a feedback image, a capture or a device.
    bool RenderCapture(std::uint32_t index, Graphics::GpuResource* feedback, std::uint32_t feedbackWidth,
                       std::uint32_t feedbackHeight, const std::int32_t viewport[4]);
    void AdvanceAndRead();
    void TakeFinished(std::vector<VtTakenCapture>* out);
    void DropCurrent() { m_slots[m_current].used = 0; }
    void ReleaseCaptures();

    std::uint32_t GetWidth() const { return m_width; }
    qvImage* GetRenderTarget() const { return m_renderTarget; }
    Graphics::View* GetView() const { return m_view.get(); }
    std::uint32_t GetHeight() const { return m_height; }
    int GetCurrent() const { return m_current; }
    std::uint32_t GetUsed() const { return m_slots[m_current].used; }
    // The capture of the current slot (tests and the renderer's copy reach it through this).
    VtFeedbackCapture* GetCapture(std::uint32_t index);

private:
    struct Slot {
        std::vector<VtFeedbackCapture> captures;
        std::uint32_t used = 0;
    };
    Slot m_slots[kSlots];
    int m_current = 0;
    std::uint32_t m_width;
    std::uint32_t m_height;
    qvImage* m_renderTarget = nullptr;
    std::unique_ptr<Graphics::View> m_view;
};

}  // namespace QV
