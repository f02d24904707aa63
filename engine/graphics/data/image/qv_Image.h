// engine/graphics/data/image: images and their pixels. The image record and its list, the engine pixel
// formats, CPU pixel operations, the GPU side of images (formats, views, locking), and the image data
// codecs (Huffman and neighbour coders, JPEG, data streams, virtual-texture layout metadata).
//
// qvImage: every texture, render target, staging (read-back) image, CPU-side picture and atlas view.
//
// Ownership and sharing. An image is reference counted (QV::ThreadedReferenceCount through
// QV::Graphics::GpuResource; count 1 at allocation). Images of one file (IMG chains, cube faces,
// multi-image files) are linked by next/previous; only the chain's root (the first, without previous)
// counts: qv_Image_TryAddRef and qv_Image_Release walk to the root, so a reference to any member keeps
// the whole chain, and the root's destructor releases its follower, whose own count of 1 then reaches 0,
// and so on down the chain. A view (of an atlas page or a larger image) holds one reference on its
// parent's root; every further reference on the view adds one on the parent, and every release of the
// view releases one there.
//
// Life. Allocated (ready, listed, count 1) -> set up (texture or CPU pixels) or loaded (not ready while
// a decode or upload is pending) -> shared -> at count 0 removed from the image list and the content
// register, then destroyed: the destructor first waits until the image is ready.
//
// Threads. The count is interlocked; any thread may add and release references. The flag bytes and the
// size are atomics: the decode thread sets them while other threads ask whether an image is ready. The
// rest of the record is written by the thread that sets the image up or loads it, before the image is
// handed to others, or by the one thread that holds it locked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_GpuResource.h"

class qvD3D11Texture2D;
class qvD3D11RenderTargetView;

// An atlas view's rectangle: x, y, width, height in tile units, then u, v, du, dv in the page.
struct qvAtlasRect {
    float x, y, width, height;
    float u, v, du, dv;
};

// The creation description (qv_TextureDesc_Init resets it to the defaults noted).
struct qvTextureDesc {
    std::int32_t width;           // 0
    std::int32_t height;          // 0
    std::int32_t depth;           // 1; the array size of an array image
    std::int32_t format;          // 0; a QV_IMAGE_ value
    std::uint16_t sampleWord;     // 1; sample count in the low byte, quality in the high byte
    std::uint32_t flags;          // 0; kQvImageCreate_ bits
    const char* name;             // null
    std::uint8_t mipCount;        // 0: the full chain
    const void* initialPixels;    // null; the caller's pixels, used as the CPU pixels while set-up runs
};

class qvImage : public QV::Graphics::GpuResource {
public:
    qvImage();
    ~qvImage() override;

    // ---- Description ----
    std::atomic<std::int16_t> width{0};   // 0 while an asynchronous load has not delivered it
    std::atomic<std::int16_t> height{0};  // equals width for a cube map
    std::uint32_t arraySize = 1;
    std::uint8_t format = QV_IMAGE_ILLEGAL;
    std::uint8_t mipCount = 0;            // 0: a full chain
    std::uint8_t qualityProfile = 0;      // top mip levels a TDX upload drops
    std::int32_t jpegQuality = 75;        // the JPEG encoder's quality, 0 to 100 (qv_ImageJpeg.h)
    std::atomic<std::uint8_t> flagsA{0};
    std::atomic<std::uint8_t> flagsB{0};
    std::atomic<std::uint8_t> flagsC{0};
    std::atomic<std::uint8_t> flagsD{0};
    std::atomic<std::uint8_t> flagsE{0};
    std::uint32_t creationFlags = 0;      // as given to creation, unchanged
    std::uint8_t sampleCount = 1;
    std::uint8_t sampleQuality = 0;
    std::uint32_t headerValue = 0;        // the 32-bit value of a version-257 IMG header; 100 without
    // The sampler fields (qv_Image_SetSamplerState): bits 2-3, 4-6, 7-8, 11-12 and 13-16.
    std::uint32_t samplerState = 0;
    std::uint32_t kind = kQvImageKind2D;

    // ---- Names ----
    std::uint32_t nameHash = 0xFFFFFFFFu; // qv_HashNameRotXor of the name; 0xFFFFFFFF without name
    char* name = nullptr;                 // engine-heap copy, the extension removed
    // A tail of name: what the caller asked for; null when unset. Threads sharing one load each set it.
    std::atomic<const char*> requestedName{nullptr};

    // ---- CPU pixels ----
    std::uint32_t pitch = 0;              // bytes per row of the CPU pixels (or of the mapped level)
    std::uint8_t bytesPerPixel = 0;
    std::uint8_t* cpuPixels = nullptr;    // owned CPU buffer, or the mapped level while locked
    std::uint8_t* cpuPixelsBase = nullptr;  // the CPU buffer's start while a cube face is locked
    std::uint32_t* palette = nullptr;     // 256 entries 0xAARRGGBB, allocated on first use

    // ---- Carried data ----
    std::uint32_t pendingSize = 0;        // inflated size of pending zlib-compressed file data
    void* extra = nullptr;                // owned extra block of IMG/TDX files, or the pending file data
    std::int32_t extraSize = 0;           // while a decode is pending, <= 0: a zlib stream of -extraSize bytes

    // ---- Relations ----
    qvImage* parent = nullptr;            // viewed image; the view holds one reference on its root
    float umin = 0.0f, vmin = 0.0f, umax = 1.0f, vmax = 1.0f;
    qvAtlasRect* atlasRect = nullptr;     // owned, atlas views only
    qvImage* next = nullptr;              // next image of the chain
    qvImage* previous = nullptr;          // null for the chain's root

    // ---- GPU side ----
    std::uint32_t hardwareFormat = 0;     // DXGI format of the final texture
    std::uint32_t viewFormat = 0;         // DXGI format of its shader view
    std::uint8_t hardwareEngineFormat = QV_IMAGE_ILLEGAL;  // the engine format matching hardwareFormat
    std::uint32_t textureBytes = 0;       // bytes of the final texture (reports)
    qvD3D11Texture2D* texture = nullptr;  // the final texture (one reference)
    qvD3D11Texture2D* staging = nullptr;  // the staging texture while there is one (one reference)
    std::vector<qvD3D11RenderTargetView*> renderTargetViews;       // slice outer, mip inner
    std::vector<QV::Graphics::GpuResource*> subresourceViews;      // one view per subresource

    // ---- Readiness ----
    // C 0x80 is only set through qv_Image_SetReady, which wakes the waiters.
    std::mutex readyLock;
    std::condition_variable readyChanged;

    // Holders count on the chain's root; a view binds the image it looks into.
    QV::Graphics::GpuResource* GetReferenceOwner() override;
    QV::Graphics::GpuResource* GetBindingResource() override;
    int GetImageWidth() const override { return width.load(std::memory_order_relaxed); }
    int GetImageHeight() const override { return height.load(std::memory_order_relaxed); }
    const char* GetResourceName() const override { return name; }
    qvD3D11Texture2D* GetTargetTexture() const override { return texture; }
    std::size_t GetRenderTargetViewCount() const override { return renderTargetViews.size(); }
    qvD3D11RenderTargetView* GetRenderTargetView(std::size_t index) const override {
        return index < renderTargetViews.size() ? renderTargetViews[index] : nullptr;
    }
    const float* GetAtlasRectangle() const override { return atlasRect ? &atlasRect->x : nullptr; }
    // Ready as qv_Image_IsReady says; the wait moves a queued decode forward (qv_Image_WaitUntilLoaded).
    bool IsReadyForUse() const override;
    void WaitUntilReadyForUse() override;

protected:
    void OnAddRef(std::int32_t newCount) override;
    void OnRelease(std::int32_t newCount) override;
};

// ---- Allocation and names -------------------------------------------------------------------------

// A new image (ready, listed, count 1) named as qv_Image_SetName does; null when the heap fails.
qvImage* qv_Image_Allocate(const char* name);
// Stores the name without its extension (drive and folders kept) and its hash; null clears both
// (hash 0xFFFFFFFF).
void qv_Image_SetName(qvImage* image, const char* name);
// Points the requested name at the tail of the stored name that equals requested without its extension
// (compared without regard to case); unchanged when there is no such tail.
void qv_Image_SetRequestedName(qvImage* image, const char* requested);
const char* qv_Image_GetName(const qvImage* image);
// The image's five sampler fields, packed into bits 2-3, 4-6, 7-8, 11-12 and 13-16 of its sampler state
// word (each value cut to its field's width; the other bits are kept). The image keeps no sampler object
// of its own (the materials that bind it make theirs), so there is none to make again. Null is ignored.
void qv_Image_SetSamplerState(qvImage* image, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                              std::uint32_t e);
// The five fields back, into the outputs given (any may be null); nothing for a null image.
void qv_Image_GetSamplerState(const qvImage* image, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c,
                              std::uint32_t* d, std::uint32_t* e);

// ---- Creation ---------------------------------------------------------------------------------------

void qv_TextureDesc_Init(qvTextureDesc* desc);
// Describes and sets up an image (existing, or a new one named name). Null on failure: a new image is
// released, an existing one is left as the failed set-up made it. The image error code says why.
qvImage* qv_Image_Create(int width, int height, int format, std::uint32_t flags, const char* name, qvImage* existing);
qvImage* qv_Image_CreateFromDesc(const qvTextureDesc* desc, qvImage* existing);
// A new image with only width, height and format set (no texture, no pixels).
qvImage* qv_Image_CreateEmpty(int width, int height, int format, const char* name);
// Sets an image up from a description: flag bytes, kind, size, format, then CPU pixels (CPU-only images)
// or the GPU texture. False on failure (image error code 60: no usable size or CPU format; or the GPU
// creation's code).
bool qv_Image_InitFromDesc(qvImage* image, const qvTextureDesc* desc);
// Maps creation flags onto the flag bytes.
void qv_Image_ApplyCreateFlags(qvImage* image, std::uint32_t flags);
// Allocates the CPU pixel buffer (six faces for a cube) and sets pitch and bytes per pixel. False (image
// error 60, nothing allocated) for a format without CPU size or a size that does not fit 32 bits.
bool qv_Image_AllocCpuPixels(qvImage* image);
// The switch that adds creation flag 0x8 to every creation (off at start).
void qv_Image_SetAddFlag8ToAll(bool on);

// ---- References ---------------------------------------------------------------------------------------

// The chain's root with one more reference, or null when the root is already unreferenced.
qvImage* qv_Image_TryAddRef(qvImage* image);
// Releases one reference of the chain's root: the root while references remain, else null.
qvImage* qv_Image_Release(qvImage* image);
qvImage* qv_Image_GetRoot(qvImage* image);

// ---- State -----------------------------------------------------------------------------------------------

// C 0x80 set, or both sides non-zero.
bool qv_Image_IsReady(const qvImage* image);
inline bool qv_Image_IsCube(const qvImage* image) { return image->kind == kQvImageKindCube; }
// Sets or clears C 0x80 and wakes every thread waiting for the image.
void qv_Image_SetReady(qvImage* image, bool ready);
// Returns once the image is ready (C 0x80 set), waking when whoever loads it marks it ready.
void qv_Image_WaitUntilReadyForDestruction(qvImage* image);
// False for a null, GPU-only or CPU-only image; otherwise the CPU pixels become the texture and true.
bool qv_Image_UploadIfNeeded(qvImage* image);
// Makes and at once releases a render target like an image carrying C 0x20; 0.
int qv_Image_PrepareRenderTargetTwin(qvImage* image, std::uint32_t flags, const char* name);

// The image code's error code (0 none): set by the failures that return null.
void qv_Image_SetError(int code);
int qv_Image_GetError();

// One pointer of the image library for whoever owns it.
void qv_ImageMaps_SetGlobal(void* pointer);
void* qv_ImageMaps_GetGlobal();
