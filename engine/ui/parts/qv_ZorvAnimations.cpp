/*
 * Steps menu animations through their frames by elapsed time and draws the current frame as one
 * textured quad. The base class keeps the clock, the frame index and the count of frames left,
 * while each derived class decides which image, texture window and corners a frame has. A frame
 * table has to be set up before a run starts, because a run takes its length from the frame count.
 * Timing does not look at the images, so frames go on passing while an image is not ready and
 * nothing is drawn for them. Image entries are acquired by name and must be given back through
 * ReleaseEntry.
 */
#include "engine/ui/parts/qv_ZorvAnimations.h"

#include <cstring>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartImages.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"

// ---- Timing ---------------------------------------------------------------------------------------------

void CAnimation::Update(const CZorvFrameInfo*) { Advance(qv_Time_GetRawFrameDeltaMs()); }

// Time short of a full frame is carried over. With 3 frames of 40 ms, Advance(100) moves to frame
// 2 and keeps 20 ms with one frame left; a further 20 ms uses that one up and calls Halt. The last
// frame is thus shown for its whole time before the run ends.
void CAnimation::Advance(std::int32_t ms) {
    if (!m_playing) return;
    m_accumulatedMs += ms;
    if (m_accumulatedMs < m_frameTimeMs) return;
    // With a frame time of 0 the loop below could not use up any accumulated time, so both cases
    // jump straight to the last frame.
    if (m_frameTimeMs <= 0) {
        // The whole run passes at once (a negative frame time would otherwise step for ever).
        if (m_framesLeft > 0) {
            m_currentFrame = m_frameCount ? m_frameCount - 1 : 0;
            m_framesLeft = 0;
        }
    } else {
        do {
            m_accumulatedMs -= m_frameTimeMs;
            if (m_framesLeft > 0) {
                // The index stops at the last frame while the frames left go on counting down. An
                // empty table gives 0, not a wrapped-around index.
                if (m_currentFrame + 1 < m_frameCount) ++m_currentFrame;
                else m_currentFrame = m_frameCount ? m_frameCount - 1 : 0;
                --m_framesLeft;
            }
            // Leaves the loop once the run is used up, however much time is still accumulated.
            if (m_framesLeft == 0) break;
        } while (m_accumulatedMs >= m_frameTimeMs);
    }
    // An animation without frames does not count as finished, so Halt is not called for it.
    if (m_framesLeft == 0 && m_frameCount != 0) Halt();
}

// Calling it during a run rewinds to the first frame. Without frames it changes nothing, not even
// the playing flag.
void CAnimation::StartRun() {
    if (m_frameCount == 0) return;
    m_playing = true;
    m_accumulatedMs = 0;
    m_currentFrame = 0;
    m_framesLeft = static_cast<std::int32_t>(m_frameCount);
}

// ---- Shared drawing -------------------------------------------------------------------------------------

void CAnimation::Draw(CZorvMenuItemPart& part, const CZorvDrawState& state) {
    CZorvAnimationQuad quad;
    // A derived class returns false when it has nothing to show yet, and the frame is skipped. The
    // mask coordinates are passed on just when there is a mask, as they are not filled in
    // otherwise.
    if (!BuildAnimationQuad(part, state, quad)) return;
    qv_2D_DrawQuad(quad.points, quad.uvs, quad.mask ? quad.maskUvs : nullptr, quad.colour, quad.blend, quad.image,
                   quad.mask, nullptr);
}

// Fills in the part's whole box, corners in the order top-left, top-right, bottom-left,
// bottom-right, which the texture windows must match. The points start in the part's own space and
// are transformed in place. Images and texture coordinates are left to the caller.
void CAnimation::FillBox(CZorvMenuItemPart& part, const CZorvDrawState& state, std::int32_t blend,
                         CZorvAnimationQuad& out) {
    const float w = part.GetWidth();
    const float h = part.GetHeight();
    out.points[0] = {0.0f, 0.0f};
    out.points[1] = {w, 0.0f};
    out.points[2] = {0.0f, h};
    out.points[3] = {w, h};
    for (qvV2& point : out.points) qv_V2_MulM23(&point, state.screenTransform);
    out.colour = state.colour;
    out.blend = static_cast<std::uint32_t>(blend);
}

qvImage* CAnimation::DrawableImage(CZorvImageEntry* entry) {
    if (!entry) return nullptr;
    // Marked before the readiness test, so an image still on its way counts as used too.
    qv_ZorvImage_MarkUsed(entry);
    if (!qv_ZorvImage_IsReady(entry)) return nullptr;
    return entry->image.load(std::memory_order_acquire);
}

void CAnimation::ReleaseEntry(CZorvImageEntry*& entry) { qv_ZorvImageSlot_Release(entry); }

// A name with a '*' stands for several images: they are acquired together and no single entry
// comes back, so the caller's slot stays empty. An empty or null name gives null as well.
CZorvImageEntry* CAnimation::AcquireByName(const char* name) {
    if (!name || !*name) return nullptr;
    if (std::strchr(name, '*')) {
        CZorvGFXInterface::AcquireImages(name);
        return nullptr;
    }
    return CZorvGFXInterface::AcquireImage(name);
}

// ---- Grid ---------------------------------------------------------------------------------------------

void CMultFrameAnimation::Release() {
    ReleaseEntry(m_image);
    ReleaseEntry(m_mask);
    m_windows.clear();
    m_maskWindow = CZorvTextureWindow();
}

void CMultFrameAnimation::SetFrameUV(std::uint32_t frame, float left, float top, float right, float bottom) {
    if (frame < m_windows.size()) m_windows[frame].Set(left, top, right, bottom);
}

// Cuts the image into columns x rows cells, numbered along each row from the top, and gives each
// frame the window of its cell. The old images and the old mask go first, so a mask has to be set
// after this call.
void CMultFrameAnimation::Setup(CZorvMenuItemPart& part, const char* imageName, std::uint32_t columns,
                                std::uint32_t rows, std::uint32_t start, std::uint32_t count) {
    Release();
    if (!imageName || columns == 0 || rows == 0 || count == 0) return;
    m_frameCount = count;
    m_image = AcquireByName(imageName);
    if (!m_image) return;
    // An unlocked part takes the size of one cell, not of the whole image. The size counts as set
    // when either side was accepted.
    if (!part.IsSizeLocked()) {
        const float w = static_cast<float>(m_image->width.load(std::memory_order_acquire));
        const float h = static_cast<float>(m_image->height.load(std::memory_order_acquire));
        const bool wide = part.SetWidth(w / static_cast<float>(columns), 0, CTransitionManager::kNone);
        const bool high = part.SetHeight(h / static_cast<float>(rows), 0, CTransitionManager::kNone);
        part.SetSizeSet(wide || high);
    }
    // Frames no cell reaches keep the unit window.
    m_windows.assign(count, CZorvTextureWindow());
    // The start cell counts from 1, and 0 means the same as 1. With 4 columns, 2 rows, start 3 and
    // count 4, first is 2 and cells 2 to 5 are used: frame 0 gets u 0.5 to 0.75 in the top row,
    // frame 3 gets u 0.25 to 0.5 in the bottom row. The 64-bit numbers keep first + count from
    // wrapping.
    const std::uint64_t first = start > 0 ? start - 1 : 0;
    const float stepU = 1.0f / static_cast<float>(columns);
    const float stepV = 1.0f / static_cast<float>(rows);
    std::uint64_t cell = 0;
    float v = 0.0f;
    for (std::uint32_t r = 0; r < rows; ++r) {
        float u = 0.0f;
        for (std::uint32_t c = 0; c < columns; ++c, ++cell) {
            if (cell >= first && cell - first < count) m_windows[cell - first].Set(u, v, u + stepU, v + stepV);
            u += stepU;
        }
        v += stepV;
        // Tested once per row; cells past the last frame in the same row are passed over by the
        // range check above.
        if (cell >= first + count) break;
    }
}

void CMultFrameAnimation::SetMask(const char* name) {
    ReleaseEntry(m_mask);
    m_maskWindow = CZorvTextureWindow();
    m_mask = AcquireByName(name);
}

bool CMultFrameAnimation::BuildAnimationQuad(CZorvMenuItemPart& part, const CZorvDrawState& state,
                                             CZorvAnimationQuad& out) {
    if (m_currentFrame >= m_frameCount || m_currentFrame >= m_windows.size()) return false;
    qvImage* image = DrawableImage(m_image);
    if (!image) return false;
    FillBox(part, state, m_blendMode, out);
    for (int i = 0; i < 4; ++i) out.uvs[i] = m_windows[m_currentFrame].corners[i];
    out.image = image;
    out.mask = nullptr;
    if (m_mask) {
        // A mask that is not ready yet does not hold the frame back: it is drawn unmasked until
        // then.
        out.mask = DrawableImage(m_mask);
        if (out.mask)
            for (int i = 0; i < 4; ++i) out.maskUvs[i] = m_maskWindow.corners[i];
    }
    return true;
}

// ---- Image list ---------------------------------------------------------------------------------------

void CMultImageAnimation::Release() {
    for (CZorvImageEntry*& entry : m_images) ReleaseEntry(entry);
    m_images.clear();
    m_frameCount = 0;
}

// One window serves all the images of the list, so the frame number is ignored and the last call
// counts.
void CMultImageAnimation::SetFrameUV(std::uint32_t, float left, float top, float right, float bottom) {
    m_window.Set(left, top, right, bottom);
}

// Drops every image held so far, so the names have to be set after the count.
void CMultImageAnimation::SetFrameCount(std::uint32_t count) {
    Release();
    m_frameCount = count;
    m_images.assign(count, nullptr);
}

void CMultImageAnimation::SetFrameImageByName(std::uint32_t frame, const char* name) {
    if (frame >= m_images.size()) return;
    // The slot is empty here by contract; giving back what it held keeps a second call from leaking.
    ReleaseEntry(m_images[frame]);
    m_images[frame] = AcquireByName(name);
}

void CMultImageAnimation::SizePartToFirstImage(CZorvMenuItemPart& part) {
    // The first image decides for the whole list; the part is not resized as later frames come up.
    CZorvImageEntry* first = GetFrameImage(0);
    if (!first || part.IsSizeLocked()) return;
    const bool wide = part.SetWidth(static_cast<float>(first->width.load(std::memory_order_acquire)), 0,
                                    CTransitionManager::kNone);
    const bool high = part.SetHeight(static_cast<float>(first->height.load(std::memory_order_acquire)), 0,
                                     CTransitionManager::kNone);
    part.SetSizeSet(wide || high);
}

bool CMultImageAnimation::BuildAnimationQuad(CZorvMenuItemPart& part, const CZorvDrawState& state,
                                             CZorvAnimationQuad& out) {
    if (m_currentFrame >= m_frameCount) return false;
    qvImage* image = DrawableImage(GetFrameImage(m_currentFrame));
    if (!image) return false;
    FillBox(part, state, m_blendMode, out);
    for (int i = 0; i < 4; ++i) out.uvs[i] = m_window.corners[i];
    out.image = image;
    out.mask = nullptr;
    return true;
}

// ---- Placed frames ------------------------------------------------------------------------------------

void CFlipBook2Animation::Release() {
    for (Frame& frame : m_frames) ReleaseEntry(frame.image);
    m_frames.clear();
    m_frameCount = 0;
}

void CFlipBook2Animation::SetFrameUV(std::uint32_t frame, float left, float top, float right, float bottom) {
    if (frame < m_frames.size()) m_frames[frame].window.Set(left, top, right, bottom);
}

void CFlipBook2Animation::SetFramePage(std::uint32_t frame, float x, float y, float pageWidth, float pageHeight) {
    if (frame >= m_frames.size()) return;
    m_frames[frame].position = {x, y};
    m_frames[frame].page = {pageWidth, pageHeight};
}

void CFlipBook2Animation::SetFrameSize(std::uint32_t frame, float width, float height) {
    if (frame < m_frames.size()) m_frames[frame].size = {width, height};
}

void CFlipBook2Animation::SetFrameCount(std::uint32_t count) {
    // The frames' images are given back before the tables are replaced.
    Release();
    m_frames.assign(count, Frame());
    m_frameCount = count;
}

// Frames take their images one by one through SetFrameImage, so the name is ignored. The call
// empties the frame table, and the per-frame setters have no effect until SetFrameCount is called
// again.
void CFlipBook2Animation::SetImage(const char*) { Release(); }

void CFlipBook2Animation::SetFrameImage(std::uint32_t frame, const char* name) {
    if (frame >= m_frames.size()) return;
    ReleaseEntry(m_frames[frame].image);
    m_frames[frame].image = AcquireByName(name);
}

bool CFlipBook2Animation::BuildAnimationQuad(CZorvMenuItemPart& part, const CZorvDrawState& state,
                                             CZorvAnimationQuad& out) {
    if (m_currentFrame >= m_frameCount || m_currentFrame >= m_frames.size()) return false;
    const Frame& frame = m_frames[m_currentFrame];
    // The page is a divisor below, so a frame whose page was never given must stop here; one
    // without a size has nothing to show.
    if (frame.size.x == 0.0f || frame.size.y == 0.0f || frame.page.x == 0.0f || frame.page.y == 0.0f) return false;
    qvImage* image = DrawableImage(frame.image);
    if (!image) return false;
    // Positions and sizes are in page units and scale with the part. On a 400 x 200 page in a 200
    // x 100 part both factors are 0.5, so a 50 x 20 frame at (100, 40) is drawn 25 x 10 at (50,
    // 20).
    const float sx = part.GetWidth() / frame.page.x;
    const float sy = part.GetHeight() / frame.page.y;
    state.TransformRect(frame.position.x * sx, frame.position.y * sy, frame.size.x * sx, frame.size.y * sy, out.points);
    for (int i = 0; i < 4; ++i) out.uvs[i] = frame.window.corners[i];
    out.colour = state.colour;
    out.blend = static_cast<std::uint32_t>(m_blendMode);
    out.image = image;
    out.mask = nullptr;
    return true;
}
