// The image record: allocation, names, creation from a description, references, readiness.
#include "engine/graphics/data/image/qv_Image.h"

#include <strings.h>

#include <cstring>

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImagesState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// CPU pixel buffers: 64-byte aligned blocks of the engine heap.
constexpr std::uint32_t kQvImageCpuPixelFlags = 0x13000;
constexpr int kQvImageMaxSide = 0x7FFF;  // sides are 16-bit

// Copies length characters and adds the terminator, so text may go on beyond length. The copy
// belongs to the caller, who frees it with qv_Mem_Free. Null when the memory cannot be had.
char* CopyText(const char* text, std::size_t length) {
    auto* copy = static_cast<char*>(qv_Mem_Alloc(length + 1, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The part of a path before its extension, as the path splitter finds the extension.
std::size_t LengthWithoutExtension(const char* path) {
    return std::strlen(path) - qv_Path_Split(path).extension.size();
}

}  // namespace

// ---- The record ----------------------------------------------------------------------------------

qvImage::qvImage() { flagsC = kQvImageC_Ready; }

qvImage::~qvImage() {
    // A decode or upload may still be writing into the image.
    // A queued decode of this image goes first, so the wait is short.
    qv_GraphicsData_ImagesState().loading.waitReadyOnDestroy(this);
    if (qvImage* follower = next) {
        // The follower's own count (1 since its construction) ends the chain one link at a time.
        next = nullptr;
        // With previous cleared the follower is its own root, so a climb through qv_Image_GetRoot
        // no longer reaches the image being destroyed.
        follower->previous = nullptr;
        follower->Release();
    }
    qv_Image_ReleaseGpu(this);
    {
        // The same lock as in qv_Image_Allocate guards the count of live images, which goes up
        // there and down here.
        std::lock_guard<std::mutex> guard(qv_Image_GetAllocationLock());
        qv_Image_CountAdd(-1);
    }
    qv_Mem_Free(name);
    // One of the two is freed, not both: when cpuPixelsBase is set, that is the block to give
    // back.
    qv_Mem_Free(cpuPixelsBase ? cpuPixelsBase : cpuPixels);
    delete atlasRect;
    qv_Mem_Free(extra);
    qv_Mem_Free(palette);
}

// References to a chain of images are counted on its head, whichever link the caller holds.
QV::Graphics::GpuResource* qvImage::GetReferenceOwner() { return qv_Image_GetRoot(this); }

QV::Graphics::GpuResource* qvImage::GetBindingResource() { return parent ? parent : this; }

bool qvImage::IsReadyForUse() const { return qv_Image_IsReady(this); }

void qvImage::WaitUntilReadyForUse() {
    // The loader is asked to wait only when the image is not ready, so a ready image costs no more
    // than the check.
    if (!qv_Image_IsReady(this)) qv_GraphicsData_ImagesState().loading.waitUntilLoaded(this);
}

// A reference taken on an image with a parent is also taken on the root of that parent, and
// OnRelease gives one back for each release. The two must stay paired, or the parent would be
// destroyed too early or not at all.
void qvImage::OnAddRef(std::int32_t /*newCount*/) {
    if (!parent) return;
    qv_Image_GetRoot(parent)->AddRef();
}

void qvImage::OnRelease(std::int32_t newCount) {
    if (parent) qv_Image_Release(parent);
    // What follows is for the last reference. The image leaves the maps, and if it is named the
    // content register too, so that neither keeps a pointer to an image without references.
    if (newCount != 0) return;
    qv_ImageMaps_Remove(this);
    if (name) QV::qv_ContentRegister_ForgetObject(QV::kContentType_Image, this);
}

// ---- Allocation and names ------------------------------------------------------------------------

qvImage* qv_Image_Allocate(const char* name) {
    qvImage* image = nullptr;
    {
        std::lock_guard<std::mutex> guard(qv_Image_GetAllocationLock());
        image = new qvImage();
        qv_Image_CountAdd(1);
    }
    // The name and its hash are set before the image is added to the maps, so it is not filed
    // while half named. A null name is allowed and leaves the hash at 0xFFFFFFFF.
    qv_Image_SetName(image, name);
    qv_ImageMaps_Add(image);
    return image;
}

// Replaces the name by a copy without its extension. The new name must not point into the old one,
// which is freed before the copy is made. The maps are not touched here.
void qv_Image_SetName(qvImage* image, const char* name) {
    if (!image) return;
    qv_Mem_Free(image->name);
    image->name = nullptr;
    // requestedName points into the name just freed, so it has to go with it.
    image->requestedName = nullptr;
    image->nameHash = 0xFFFFFFFFu;
    if (!name) return;
    image->name = CopyText(name, LengthWithoutExtension(name));
    if (image->name) image->nameHash = qv_HashNameRotXor(image->name);
}

// Records which tail of the stored name the caller asked for, without copying it. For the name
// textures/wood/oak and the request wood/OAK, wanted is 8 and stored is 17, so requestedName
// points at offset 9, to wood/oak. A request that is longer or does not match leaves the field as
// it was.
void qv_Image_SetRequestedName(qvImage* image, const char* requested) {
    if (!image || !requested || !image->name) return;
    const std::size_t wanted = LengthWithoutExtension(requested);
    const std::size_t stored = std::strlen(image->name);
    if (wanted > stored) return;
    const char* tail = image->name + (stored - wanted);
    if (strncasecmp(tail, requested, wanted) == 0) image->requestedName = tail;
}

const char* qv_Image_GetName(const qvImage* image) { return image ? image->name : nullptr; }

// ---- Creation ------------------------------------------------------------------------------------

void qv_TextureDesc_Init(qvTextureDesc* desc) {
    if (!desc) return;
    *desc = qvTextureDesc{};
    desc->depth = 1;
    // The low byte is the sample count and the high byte the quality, so 1 means one sample at
    // quality 0.
    desc->sampleWord = 1;
}

// Translates creation flags into the image's flag bytes. Bits are added and not cleared, so an
// image that is initialised again keeps those it already had.
void qv_Image_ApplyCreateFlags(qvImage* image, std::uint32_t flags) {
    struct Mapping {
        std::uint32_t creation;
        std::atomic<std::uint8_t> qvImage::*byte;
        std::uint8_t bit;
    };
    // One creation flag may have several rows: kQvImageCreate_Flag800 sets a bit in flagsA and
    // another in flagsC.
    static constexpr Mapping kQvCreateFlagBytes[] = {
        {kQvImageCreate_GpuOnly, &qvImage::flagsA, kQvImageA_GpuOnly},
        {kQvImageCreate_Flag800, &qvImage::flagsA, kQvImageA_GpuOnly},
        {kQvImageCreate_RenderTarget, &qvImage::flagsA, kQvImageA_RenderTarget},
        {kQvImageCreate_KeepUncompressed, &qvImage::flagsA, kQvImageA_KeepUncompressed},
        {kQvImageCreate_Flag8, &qvImage::flagsA, kQvImageA_Flag80},
        {kQvImageCreate_NoMips, &qvImage::flagsB, kQvImageB_NoMips},
        {kQvImageCreate_Flag10, &qvImage::flagsB, kQvImageB_Flag20},
        {kQvImageCreate_CpuOnly, &qvImage::flagsC, kQvImageC_CpuOnly},
        {kQvImageCreate_Flag40, &qvImage::flagsC, kQvImageC_Flag02},
        {kQvImageCreate_Flag200, &qvImage::flagsC, kQvImageC_Flag08},
        {kQvImageCreate_Flag400, &qvImage::flagsC, kQvImageC_Flag10},
        {kQvImageCreate_Flag800, &qvImage::flagsC, kQvImageC_Flag20},
        {kQvImageCreate_SRGB, &qvImage::flagsD, kQvImageD_SRGB},
        {kQvImageCreate_Flag10000, &qvImage::flagsD, kQvImageD_Flag20},
        {kQvImageCreate_Flag400000, &qvImage::flagsD, kQvImageD_Flag40},
        {kQvImageCreate_Flag800000, &qvImage::flagsD, kQvImageD_Flag80},
        {kQvImageCreate_Staging, &qvImage::flagsE, kQvImageE_Staging},
        {kQvImageCreate_Flag40000, &qvImage::flagsE, kQvImageE_Flag02},
        {kQvImageCreate_Flag80000, &qvImage::flagsE, kQvImageE_Flag10},
        {kQvImageCreate_Flag100000, &qvImage::flagsE, kQvImageE_Flag20},
        {kQvImageCreate_Array, &qvImage::flagsE, kQvImageE_Array},
    };
    if (!image) return;
    for (const Mapping& m : kQvCreateFlagBytes)
        if (flags & m.creation) (image->*m.byte) |= m.bit;
}

// Gives the image a pixel buffer for its top level, with six faces for a cube; mips and array
// slices are not counted. A 256 x 256 cube at 4 bytes per pixel takes 256 * 256 * 4 * 6 = 1572864
// bytes.
bool qv_Image_AllocCpuPixels(qvImage* image) {
    if (!image) return false;
    const std::uint32_t bytes = qv_ImageFormat_CpuBytesPerPixel(image->format);
    const std::uint64_t faces = image->kind == kQvImageKindCube ? 6 : 1;
    // The product needs 64 bits: a cube with sides of 32767 at 4 bytes per pixel comes to
    // 25768230936 bytes, which the check below must see whole in order to refuse it.
    const std::uint64_t size = static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height) * bytes * faces;
    // A format without CPU size would get a 0-byte buffer that later writes overrun.
    if (bytes == 0 || size == 0 || size > 0xFFFFFFFFull) {
        qv_Image_SetError(kQvImageErrorNoFormat);
        return false;
    }
    // The block is obtained before the image is changed, so running out of memory leaves the image
    // as it was.
    auto* pixels = static_cast<std::uint8_t*>(qv_Mem_Alloc(static_cast<std::size_t>(size), kQvImageCpuPixelFlags));
    if (!pixels) {
        qv_Image_SetError(kQvImageErrorOutOfMemory);
        return false;
    }
    qv_Mem_Free(image->cpuPixels);
    image->cpuPixels = pixels;
    // This is the size of a pixel in CPU memory and replaces the value that qv_Image_InitFromDesc
    // derived from the format's bits. The pitch has to follow it.
    image->bytesPerPixel = static_cast<std::uint8_t>(bytes);
    image->pitch = static_cast<std::uint32_t>(image->width) * bytes;
    return true;
}

// Fills the image from the description and then makes either its CPU pixels or its texture. On
// failure the error is set and false returned, but the flags and counts already written stay, so a
// failed image is not back in its former state.
bool qv_Image_InitFromDesc(qvImage* image, const qvTextureDesc* desc) {
    if (!image || !desc) return false;
    // 1. Effective flags: render targets and staging images are GPU-only; render targets keep their
    //    pixels uncompressed.
    std::uint32_t flags = desc->flags | (qv_Image_GetAddFlag8ToAll() ? kQvImageCreate_Flag8 : 0u);
    // Staging wins when both flags are given: such an image becomes GPU-only, without the two
    // further flags that a plain render target receives.
    if (flags & (kQvImageCreate_RenderTarget | kQvImageCreate_Staging))
        flags |= (flags & kQvImageCreate_Staging) ? kQvImageCreate_GpuOnly
                                                  : kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed | kQvImageCreate_Flag8;
    // 2. What the caller asked for, unchanged.
    image->creationFlags = desc->flags;
    // A sampleWord of 0x0204 means 4 samples at quality 2.
    image->sampleCount = static_cast<std::uint8_t>(desc->sampleWord & 0xFF);
    image->sampleQuality = static_cast<std::uint8_t>(desc->sampleWord >> 8);
    image->mipCount = desc->mipCount;
    // 3.-5. Flag bytes, kind, size and format.
    qv_Image_ApplyCreateFlags(image, flags);
    const bool cube = (flags & kQvImageCreate_Cube) != 0;
    image->kind = cube ? kQvImageKindCube : kQvImageKind2D;
    const int width = desc->width;
    // Cube faces are square, so the description's height is ignored for a cube.
    const int height = cube ? desc->width : desc->height;
    // The range is checked on the int values, before they are narrowed. A width of 40000 would
    // turn negative in 16 bits.
    if (width < 1 || height < 1 || width > kQvImageMaxSide || height > kQvImageMaxSide || desc->format < 0 ||
        desc->format >= QV_IMAGE_FORMAT_COUNT) {
        qv_Image_SetError(kQvImageErrorNoFormat);
        return false;
    }
    image->width = static_cast<std::int16_t>(width);
    image->height = static_cast<std::int16_t>(height);
    // depth counts only for an array image, where anything below 1 becomes 1. Other images have
    // one slice whatever the description says.
    image->arraySize = (image->flagsE & kQvImageE_Array) ? static_cast<std::uint32_t>(desc->depth > 0 ? desc->depth : 1) : 1u;
    image->format = static_cast<std::uint8_t>(desc->format);
    // 6. Bytes per pixel from the format's bits.
    image->bytesPerPixel = static_cast<std::uint8_t>(qv_ImageFormat_BitsPerPixel(image->format) / 8);
    image->pitch = static_cast<std::uint32_t>(width) * image->bytesPerPixel;
    // 7. What the format says of alpha.
    switch (image->format) {
        // These formats get the one-bit mark instead of kQvImageA_HasAlpha. Formats not listed in
        // the switch leave the alpha bits as they are.
        case QV_IMAGE_1555: case QV_IMAGE_CLUT2: case QV_IMAGE_CLUT4: case QV_IMAGE_CLUT8:
            image->flagsA |= kQvImageA_OneBitAlpha;
            break;
        case QV_IMAGE_4444: case QV_IMAGE_8888:
            image->flagsA |= kQvImageA_HasAlpha;
            break;
        case QV_IMAGE_ALPHA: case QV_IMAGE_A8:
            image->flagsA |= kQvImageA_HasAlpha;
            image->flagsD |= kQvImageD_AlphaOnly;
            break;
        default:
            break;
    }
    // 8. CPU pixels, or the GPU texture.
    if (image->flagsC & kQvImageC_CpuOnly) return qv_Image_AllocCpuPixels(image);
    // Zero means success. Any other value is the error code to record.
    if (const int code = qv_Image_CreateGpuTexture(image)) {
        qv_Image_SetError(code);
        return false;
    }
    qv_Image_AfterTextureCreated(image);
    return true;
}

namespace {

// Shared by both public creators. Without an existing image a new one is allocated under the
// description's name; with one, that name is not used.
qvImage* CreateFromDesc(const qvTextureDesc* desc, qvImage* existing) {
    qvImage* image = existing ? existing : qv_Image_Allocate(desc->name);
    if (!image) return nullptr;
    // The caller's pixels stand as the CPU pixels while the texture is made from them; the image does
    // not own them.
    auto* initial = static_cast<std::uint8_t*>(const_cast<void*>(desc->initialPixels));
    if (initial) image->cpuPixels = initial;
    const bool made = qv_Image_InitFromDesc(image, desc);
    if (initial && image->cpuPixels == initial) image->cpuPixels = nullptr;
    if (made) return image;
    // After a failure just the image allocated here is released. An existing one still belongs to
    // the caller, though null is returned.
    if (!existing) qv_Image_Release(image);
    return nullptr;
}

}  // namespace

// Fields without a parameter keep the defaults of qv_TextureDesc_Init, such as a depth of 1 and
// one sample.
qvImage* qv_Image_Create(int width, int height, int format, std::uint32_t flags, const char* name, qvImage* existing) {
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    desc.format = format;
    desc.flags = flags;
    desc.width = width;
    desc.height = height;
    desc.name = name;
    return CreateFromDesc(&desc, existing);
}

qvImage* qv_Image_CreateFromDesc(const qvTextureDesc* desc, qvImage* existing) {
    return desc ? CreateFromDesc(desc, existing) : nullptr;
}

// Makes a record with size and format but neither pixels nor texture. The values are narrowed as
// they come, so the caller must pass sides that fit 16 bits. With both sides set, qv_Image_IsReady
// is true.
qvImage* qv_Image_CreateEmpty(int width, int height, int format, const char* name) {
    qvImage* image = qv_Image_Allocate(name);
    if (!image) return nullptr;
    image->width = static_cast<std::int16_t>(width);
    image->height = static_cast<std::int16_t>(height);
    image->format = static_cast<std::uint8_t>(format);
    return image;
}

// ---- References ------------------------------------------------------------------------------------

qvImage* qv_Image_GetRoot(qvImage* image) {
    if (!image) return nullptr;
    while (image->previous) image = image->previous;
    return image;
}

qvImage* qv_Image_TryAddRef(qvImage* image) {
    qvImage* root = qv_Image_GetRoot(image);
    if (!root) return nullptr;
    // A result of 2 or more means that somebody else held the image before this call. A count that
    // had already fallen to 0 therefore gives null, and a dying image is not revived.
    return root->TryAddRef() >= 2 ? root : nullptr;
}

// Lowers the count of the chain's head, the same one that qv_Image_TryAddRef raises. Null is
// accepted.
qvImage* qv_Image_Release(qvImage* image) {
    qvImage* root = qv_Image_GetRoot(image);
    if (!root) return nullptr;
    return root->Release() ? nullptr : root;
}

// ---- State ---------------------------------------------------------------------------------------------

bool qv_Image_IsReady(const qvImage* image) {
    if (!image) return false;
    // A size is enough to be ready, even with the bit cleared. Code that must wait for the bit
    // itself has to test flagsC, as qv_Image_WaitUntilReadyForDestruction does.
    return (image->flagsC & kQvImageC_Ready) || (image->width != 0 && image->height != 0);
}

void qv_Image_SetReady(qvImage* image, bool ready) {
    if (!image) return;
    // The wake-up goes out under the lock: the waiter may be the image's destructor, which destroys the
    // condition variable as soon as it sees the image ready, so nothing may touch the image after the lock
    // is released.
    std::lock_guard<std::mutex> guard(image->readyLock);
    if (ready) {
        // Setting the bit under the lock keeps a waiter from missing the wake-up between testing
        // the bit and going to sleep.
        image->flagsC |= kQvImageC_Ready;
        image->readyChanged.notify_all();
    } else {
        // Nobody needs waking here, since the wait below is for the bit being set.
        image->flagsC &= static_cast<std::uint8_t>(~kQvImageC_Ready);
    }
}

void qv_Image_WaitUntilReadyForDestruction(qvImage* image) {
    if (!image) return;
    std::unique_lock<std::mutex> lock(image->readyLock);
    // The bit alone counts here, not the size, because a decode may still be writing into an image
    // whose size is known. The condition is tested before sleeping and after each wake-up, so an
    // image that is already ready returns at once.
    image->readyChanged.wait(lock, [image] { return (image->flagsC & kQvImageC_Ready) != 0; });
}

// True says that an upload was tried, not that it worked, as the code from
// qv_Image_CreateGpuTexture is dropped. GPU-only and CPU-only images are left alone.
bool qv_Image_UploadIfNeeded(qvImage* image) {
    if (!image || (image->flagsA & kQvImageA_GpuOnly) || (image->flagsC & kQvImageC_CpuOnly)) return false;
    qv_Image_CreateGpuTexture(image);
    return true;
}

int qv_Image_PrepareRenderTargetTwin(qvImage* image, std::uint32_t flags, const char* name) {
    // kQvImageC_Flag20 is the bit that kQvImageCreate_Flag800 sets. The result is 0 whether or not
    // the image has it.
    if (!image || !(image->flagsC & kQvImageC_Flag20)) return 0;
    std::uint32_t twinFlags = flags | kQvImageCreate_RenderTarget;
    if (image->flagsB & kQvImageB_NoMips) twinFlags |= kQvImageCreate_NoMips;
    if (image->flagsC & kQvImageC_RoundedToPow2) twinFlags |= kQvImageCreate_KeepUncompressed;
    if (qv_Image_IsReady(image)) twinFlags |= kQvImageCreate_Flag8;
    // Creation may fail and give null, which qv_Image_Release accepts.
    qv_Image_Release(qv_Image_Create(image->width, image->height, image->format, twinFlags, name, nullptr));
    return 0;
}

namespace {

// The sampler fields: first bit and width.
struct SamplerField {
    std::uint32_t shift, width;
};
// The fields take bits 2-3, 4-6, 7-8, 11-12 and 13-16. The other bits of the word belong to none
// of them, and the setter must keep them.
constexpr SamplerField kQvSamplerFields[5] = {{2, 2}, {4, 3}, {7, 2}, {11, 2}, {13, 4}};

// For the field {4, 3} this is 7 << 4 = 0x70.
constexpr std::uint32_t FieldMask(const SamplerField& field) { return ((1u << field.width) - 1u) << field.shift; }

}  // namespace

void qv_Image_SetSamplerState(qvImage* image, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                              std::uint32_t e) {
    if (!image) return;
    const std::uint32_t values[5] = {a, b, c, d, e};
    std::uint32_t word = image->samplerState;
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t mask = FieldMask(kQvSamplerFields[i]);
        // A value too wide for its field is cut rather than spilling into the next one: 9 for b
        // gives 0x90, masked to 0x10, and reads back as 1.
        word = (word & ~mask) | ((values[i] << kQvSamplerFields[i].shift) & mask);
    }
    // The word is put together in a local and stored once, so the image does not pass through
    // half-changed states.
    image->samplerState = word;
}

void qv_Image_GetSamplerState(const qvImage* image, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c,
                              std::uint32_t* d, std::uint32_t* e) {
    if (!image) return;
    // The order must match kQvSamplerFields and the setter's values. A null pointer skips its
    // field, and a null image leaves all the outputs unwritten.
    std::uint32_t* outs[5] = {a, b, c, d, e};
    for (int i = 0; i < 5; ++i)
        if (outs[i]) *outs[i] = (image->samplerState & FieldMask(kQvSamplerFields[i])) >> kQvSamplerFields[i].shift;
}
