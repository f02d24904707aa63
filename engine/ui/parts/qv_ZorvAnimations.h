// The frame animations the animation part plays: a flip book of frames shown for a fixed frame time, once,
// some number of times or in a loop. Three kinds:
//   - CMultFrameAnimation: one image cut into a grid, one cell per frame, with an optional mask image;
//   - CMultImageAnimation: one image per frame, each drawn whole through one texture window;
//   - CFlipBook2Animation: per frame an image, a texture window and a rectangle placed on a page, so frames
//     of different sizes lay out on one part.
//
// Each frame is drawn as one 2D quad. BuildAnimationQuad computes it (the part worth testing) and Draw
// queues it. Frame images are counted references on menu image list entries, dropped when the animation is
// released or goes.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CZorvMenuItemPart;
struct CZorvDrawState;
struct CZorvFrameInfo;
struct CZorvImageEntry;
struct qvImage;

// The texture coordinates of a quad's corners: top-left, top-right, bottom-left, bottom-right.
struct CZorvTextureWindow {
    qvV2 corners[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    void Set(float left, float top, float right, float bottom) {
        corners[0] = {left, top};
        corners[1] = {right, top};
        corners[2] = {left, bottom};
        corners[3] = {right, bottom};
    }
};

// One frame as an animation queues it.
struct CZorvAnimationQuad {
    qvV2 points[4]{};
    qvV2 uvs[4]{};
    qvV2 maskUvs[4]{};
    std::uint32_t colour = 0;
    std::uint32_t blend = 0;
    qvImage* image = nullptr;
    qvImage* mask = nullptr;
};

class CAnimation {
public:
    static constexpr std::int32_t kDefaultFrameTimeMs = 50;

    CAnimation() = default;
    CAnimation(const CAnimation&) = delete;
    CAnimation& operator=(const CAnimation&) = delete;

    virtual ~CAnimation() = default;
    // Advances by the engine's raw frame time (the frame record is not used).
    virtual void Update(const CZorvFrameInfo* frame);
    // Queues the current frame's quad, when it has one.
    virtual void Draw(CZorvMenuItemPart& part, const CZorvDrawState& state);
    virtual void Release() {}
    virtual void SetFrameUV(std::uint32_t, float, float, float, float) {}
    virtual void SetFramePage(std::uint32_t, float, float, float, float) {}
    virtual void SetFrameSize(std::uint32_t, float, float) {}
    virtual void SetFrameCount(std::uint32_t) {}
    virtual void SetImage(const char*) {}
    virtual void SetFrameImage(std::uint32_t, const char*) {}

    // The current frame's quad for this draw state; false when nothing is drawn (no frames, a frame past
    // the count, an image that is missing or not ready). Marks the images it uses as used this frame.
    virtual bool BuildAnimationQuad(CZorvMenuItemPart& part, const CZorvDrawState& state, CZorvAnimationQuad& out) = 0;

    // Takes a step of ms milliseconds (the body of Update).
    void Advance(std::int32_t ms);
    // A run from frame 0 over every frame; nothing without frames.
    void StartRun();

    std::int32_t GetBlendMode() const { return m_blendMode; }
    void SetBlendMode(std::int32_t mode) { m_blendMode = mode; }
    std::uint32_t GetCurrentFrame() const { return m_currentFrame; }
    void SetCurrentFrame(std::uint32_t frame) { m_currentFrame = frame; }
    std::int32_t GetFrameTimeMs() const { return m_frameTimeMs; }
    void SetFrameTimeMs(std::int32_t ms) { m_frameTimeMs = ms; }
    std::int32_t GetAccumulatedMs() const { return m_accumulatedMs; }
    std::uint32_t GetFrameCount() const { return m_frameCount; }
    std::int32_t GetFramesLeft() const { return m_framesLeft; }
    bool IsPlaying() const { return m_playing; }
    // Ends the run where it is.
    void Halt() {
        m_playing = false;
        m_accumulatedMs = 0;
    }

protected:
    // The quad's colour, blend and corners of the part's box through the screen transform.
    static void FillBox(CZorvMenuItemPart& part, const CZorvDrawState& state, std::int32_t blend, CZorvAnimationQuad& out);
    // The entry's image when it can be drawn (marking the entry used); null otherwise.
    static qvImage* DrawableImage(CZorvImageEntry* entry);
    static void ReleaseEntry(CZorvImageEntry*& entry);
    // A name with '*' preloads every image it matches and gives no entry; any other name its entry.
    static CZorvImageEntry* AcquireByName(const char* name);

    std::int32_t m_blendMode = 0;
    std::uint32_t m_currentFrame = 0;
    std::int32_t m_frameTimeMs = kDefaultFrameTimeMs;
    std::int32_t m_accumulatedMs = 0;
    std::uint32_t m_frameCount = 0;
    std::int32_t m_framesLeft = -1;
    bool m_playing = false;
};

class CMultFrameAnimation : public CAnimation {
public:
    ~CMultFrameAnimation() override { Release(); }
    void Release() override;
    void SetFrameUV(std::uint32_t frame, float left, float top, float right, float bottom) override;
    bool BuildAnimationQuad(CZorvMenuItemPart& part, const CZorvDrawState& state, CZorvAnimationQuad& out) override;

    // The grid: count frames from cell start (numbered from 1, row by row) of a columns x rows grid of the
    // named image; the part is sized to one cell unless its size is locked.
    void Setup(CZorvMenuItemPart& part, const char* imageName, std::uint32_t columns, std::uint32_t rows,
               std::uint32_t start, std::uint32_t count);
    void SetMask(const char* name);

    CZorvImageEntry* GetImage() const { return m_image; }
    CZorvImageEntry* GetMask() const { return m_mask; }
    const std::vector<CZorvTextureWindow>& GetWindows() const { return m_windows; }

private:
    CZorvImageEntry* m_image = nullptr;  // one reference
    std::vector<CZorvTextureWindow> m_windows;
    CZorvImageEntry* m_mask = nullptr;  // one reference
    CZorvTextureWindow m_maskWindow;
};

class CMultImageAnimation : public CAnimation {
public:
    ~CMultImageAnimation() override { Release(); }
    void Release() override;
    void SetFrameUV(std::uint32_t frame, float left, float top, float right, float bottom) override;
    void SetFrameCount(std::uint32_t count) override;
    bool BuildAnimationQuad(CZorvMenuItemPart& part, const CZorvDrawState& state, CZorvAnimationQuad& out) override;

    void SetFrameImageByName(std::uint32_t frame, const char* name);
    void SizePartToFirstImage(CZorvMenuItemPart& part);

    CZorvImageEntry* GetFrameImage(std::uint32_t frame) const { return frame < m_images.size() ? m_images[frame] : nullptr; }
    const CZorvTextureWindow& GetWindow() const { return m_window; }

private:
    std::vector<CZorvImageEntry*> m_images;  // one reference each, or null
    CZorvTextureWindow m_window;
};

class CFlipBook2Animation : public CAnimation {
public:
    explicit CFlipBook2Animation(CZorvMenuItemPart* owner) : m_owner(owner) {}
    ~CFlipBook2Animation() override { Release(); }
    void Release() override;
    void SetFrameUV(std::uint32_t frame, float left, float top, float right, float bottom) override;
    void SetFramePage(std::uint32_t frame, float x, float y, float pageWidth, float pageHeight) override;
    void SetFrameSize(std::uint32_t frame, float width, float height) override;
    void SetFrameCount(std::uint32_t count) override;
    // The name is not used: the flip book is emptied.
    void SetImage(const char* name) override;
    void SetFrameImage(std::uint32_t frame, const char* name) override;
    bool BuildAnimationQuad(CZorvMenuItemPart& part, const CZorvDrawState& state, CZorvAnimationQuad& out) override;

    CZorvMenuItemPart* GetOwner() const { return m_owner; }
    CZorvImageEntry* GetFrameImage(std::uint32_t frame) const { return frame < m_frames.size() ? m_frames[frame].image : nullptr; }

private:
    struct Frame {
        CZorvImageEntry* image = nullptr;  // one reference, or null
        CZorvTextureWindow window;
        qvV2 size{0.0f, 0.0f};
        qvV2 position{0.0f, 0.0f};
        qvV2 page{0.0f, 0.0f};
    };
    CZorvMenuItemPart* m_owner;  // not owned
    std::vector<Frame> m_frames;
};
