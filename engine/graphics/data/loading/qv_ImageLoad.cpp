// Images from file data, their hooks, views and the wait for readiness.
#include "engine/graphics/data/loading/qv_ImageLoad.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Builds images from bytes in memory or from whole files, and lets the context's hooks replace,
// adjust or stand in for the result. The memory loaders ask the name-override hook first, then
// read the bytes, run the post-load hook, and turn to the fallback when nothing was made. The file
// loaders read the file into a buffer, parse it and mark the whole chain ready. Views and waiters
// depend on each image's ready flag, which is guarded by its readyLock and signalled through
// readyChanged.
constexpr std::size_t kQvImageNameCapacity = 260;
// How long the device thread waits for a ready signal before it runs the deferred work again.
constexpr std::chrono::milliseconds kQvDeviceWaitSlice{1};

// Folds ASCII letters only, so "rock.tdx" matches ".TDX". A text shorter than the tail never
// matches.
bool EndsWithNoCase(const char* text, const char* tail) {
    const std::size_t n = std::strlen(text), m = std::strlen(tail);
    if (n < m) return false;
    for (std::size_t i = 0; i < m; ++i) {
        const char a = text[n - m + i], b = tail[i];
        if ((a >= 'a' && a <= 'z' ? a - 32 : a) != (b >= 'a' && b <= 'z' ? b - 32 : b)) return false;
    }
    return true;
}

// The image an active name-override hook supplies, if any.
bool OverrideHook(const QV::ImageContext* context, const char* name, qvImage** out) {
    if (!context) return false;
    const QV::ImageLookupFn lookup = context->GetImageLookup();
    if (!lookup) return false;
    char buffer[kQvImageNameCapacity] = {};
    // The hook gets a copy cut to 259 characters; the zeroed last byte keeps it terminated. It may
    // report success with a null image, which is why callers test the image too.
    std::strncpy(buffer, name, sizeof buffer - 1);
    qvImage* image = nullptr;
    if (!lookup(buffer, &image)) return false;
    *out = image;
    return true;
}

// Marks every image of a file's chain ready with the context's quality profile.
void FinishFileChain(qvImage* first, const QV::ImageContext* context) {
    const std::uint32_t profile = context ? context->GetQualityProfile() : 0;
    for (qvImage* image = first; image; image = image->next) {
        image->qualityProfile = static_cast<std::uint8_t>(profile);
        qv_Image_SetReady(image, true);
    }
}

// An empty result stands for every failure: a file that cannot be opened, has no bytes, is 2 GB or
// larger, or was read short. Callers need only test for empty.
std::vector<std::uint8_t> ReadWhole(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return bytes;
    const std::uint64_t size = qv_FSize(file);
    if (size > 0 && size < (std::uint64_t{1} << 31)) {
        bytes.resize(static_cast<std::size_t>(size));
        if (qv_FRead(file, bytes.data(), bytes.size(), false) != bytes.size()) bytes.clear();
    }
    qv_FClose(file);
    return bytes;
}

// The extension is added only when missing: "rock" opens "rock.dds", while "ROCK.DDS" is opened as
// it stands. The search covers the whole name, so "rock.dds.bak" gets nothing added either. The
// image keeps the name it was asked for, without the added extension.
qvImage* LoadFileAs(const char* name, const char* extension, const QV::ImageContext* context, bool allowTdx) {
    if (!name) return nullptr;
    std::string path = name;
    if (!std::strstr(name, extension) && !EndsWithNoCase(name, extension)) path += extension;
    const std::vector<std::uint8_t> bytes = ReadWhole(path);
    if (bytes.empty()) return nullptr;
    qvImage* image = qv_Img_ReadBuffer(name, bytes.data(), bytes.size(), context, nullptr, allowTdx);
    FinishFileChain(image, context);
    return image;
}

}  // namespace

void qv_Image_UploadChain(qvImage* first) {
    for (qvImage* image = first; image; image = image->next) {
        // Skipping a member must not end the walk, as later images in the chain may still need
        // their upload.
        if ((image->flagsA & kQvImageA_GpuOnly) || (image->flagsC & kQvImageC_CpuOnly)) continue;
        if (image->staging) qv_Image_Finalise(image);
        else qv_Image_UploadIfNeeded(image);
    }
}

qvImage* qv_Image_CreateFromTdxData(const char* name, const void* data, std::size_t size,
                                    const QV::ImageContext* context, qvImage* target) {
    if (!name || !data || size == 0) return nullptr;
    qvImage* image = nullptr;
    // An image from the hook is returned as it is: the bytes are not read, target stays untouched
    // and the post-load hook does not run.
    if (OverrideHook(context, name, &image) && image) return image;
    image = nullptr;
    const std::uint32_t flags = context ? context->GetImageFlags() : 0;
    qvImage* into = target ? target : qv_Image_Allocate(name);
    if (into && qv_Tdx_ReadFromMemory(into, data, size, flags)) {
        if (flags & kQvTdxLoad_FullResolution) into->flagsB |= kQvImageB_NonPowerOfTwoOk;
        qv_Image_SetReady(into, true);
        qv_Image_RunPostLoadHook(into, context, name);
        image = into;
    } else if (into && into != target) {
        // Releases only an image allocated here; image is still null at this point, which sends
        // the call on to the fallback.
        qv_Image_Release(into);
    }
    if (!image) qv_Image_LoadFallback(&image, context, name);
    return image;
}

qvImage* qv_Image_CreateFromFileData(const char* name, const void* data, std::size_t size,
                                     const QV::ImageContext* context, qvImage* target) {
    if (!name || !data || size == 0) return nullptr;
    qvImage* image = nullptr;
    if (OverrideHook(context, name, &image) && image) return image;
    image = qv_Img_ReadBuffer(name, data, size, context, target, true);
    qv_Image_UploadChain(image);
    // Runs after the uploads, once for each image of the chain, with the same name each time. A
    // null chain passes through both steps and reaches the fallback.
    for (qvImage* member = image; member; member = member->next) qv_Image_RunPostLoadHook(member, context, name);
    if (!image) qv_Image_LoadFallback(&image, context, name);
    return image;
}

qvImage* qv_Image_LoadFromMemory(const char* name, const void* data, std::size_t size, const QV::ImageContext* context,
                                 qvImage* existing) {
    // Checked before the suffix test, which measures the name's length.
    if (!name) return nullptr;
    return EndsWithNoCase(name, ".TDX") ? qv_Image_CreateFromTdxData(name, data, size, context, existing)
                                        : qv_Image_CreateFromFileData(name, data, size, context, existing);
}

qvImage* qv_Img_LoadFile(const char* name, const QV::ImageContext* context) {
    if (!name) return nullptr;
    // A name that already names the file keeps it; any other gets the extension.
    if (std::strstr(name, ".img") || std::strstr(name, ".IMG")) {
        const std::vector<std::uint8_t> bytes = ReadWhole(name);
        if (bytes.empty()) return nullptr;
        qvImage* image = qv_Img_ReadBuffer(name, bytes.data(), bytes.size(), context, nullptr, true);
        FinishFileChain(image, context);
        return image;
    }
    return LoadFileAs(name, ".img", context, true);
}

qvImage* qv_Img_LoadDdsFile(const char* name, const QV::ImageContext* context) {
    return LoadFileAs(name, ".dds", context, false);
}

void qv_Image_RunPostLoadHook(qvImage* image, const QV::ImageContext* context, const char* name) {
    if (!image || !context) return;
    if (const QV::ImageAfterLoadFn hook = context->GetImageAfterLoad()) hook(image, name);
}

// Without a context *image keeps its value. A fallback's answer replaces it even when null, and
// the post-load hook then does nothing.
void qv_Image_LoadFallback(qvImage** image, const QV::ImageContext* context, const char* name) {
    if (!image) return;
    if (!context) return;
    if (const QV::ImageHookCFn fallback = context->GetImageHookC()) *image = fallback(name);
    qv_Image_RunPostLoadHook(*image, context, name);
}

qvImage* qv_Image_CreateView(qvImage* page, const char* name, int x0, int y0, int x1, int y1) {
    if (!page) return nullptr;
    // A page whose load failed never gets its sides: after it is ready, a side still 0 means no view.
    qv_Image_WaitUntilLoaded(page);
    const int pageWidth = page->width, pageHeight = page->height;
    if (pageWidth == 0 || pageHeight == 0) return nullptr;
    // The reference is taken before the view is made and given back if that fails, so a failed
    // call leaves the page's count unchanged.
    qvImage* root = qv_Image_TryAddRef(page);
    if (!root) return nullptr;
    qvImage* view = qv_Image_CreateEmpty(x1 - x0, y1 - y0, page->format, name);
    if (!view) {
        qv_Image_Release(root);
        return nullptr;
    }
    view->parent = page;
    const float w = static_cast<float>(pageWidth), h = static_cast<float>(pageHeight);
    // The half texel keeps filtering at the view's edges from blending in neighbouring parts of
    // the page. For x 0 to 64 on a page 256 wide, u runs from 0.5/256 to 63.5/256; a view one
    // texel wide gets equal umin and umax, at the texel's centre.
    view->umin = (static_cast<float>(x0) + 0.5f) / w;
    view->vmin = (static_cast<float>(y0) + 0.5f) / h;
    view->umax = (static_cast<float>(x1) - 0.5f) / w;
    view->vmax = (static_cast<float>(y1) - 0.5f) / h;
    return view;
}

// True means ready, not decoded successfully, since the decode thread marks failed images ready
// too; callers that need pixels must check for them, as qv_Image_CreateView does with the sides.
bool qv_Image_WaitUntilLoaded(qvImage* image) {
    if (!image) return false;
    // Moves the image ahead of other pending decodes to shorten the wait. The decode lock is
    // released again before readyLock is taken, so the two are not held together here.
    if (qv_ImageDecode_IsBusy()) qv_Image_PrioritiseLoad(image);
    const bool deviceThread = qv_PendingWork_IsDeviceThread();
    std::unique_lock<std::mutex> lock(image->readyLock);
    while (!(image->flagsC & kQvImageC_Ready)) {
        if (!deviceThread) {
            image->readyChanged.wait(lock);
            continue;
        }
        // The device thread is the one that turns queued data into textures: it does that work itself
        // between short waits, or the image it waits for might never become ready.
        lock.unlock();
        // Runs with readyLock released, because this work may mark the same image ready and a
        // std::mutex must not be locked twice by one thread.
        qv_Graphics_ProcessPendingWork();
        lock.lock();
        // Tested again because the image may have become ready while the lock was released; that
        // signal has already passed, and waiting for it would waste the whole slice.
        if (!(image->flagsC & kQvImageC_Ready)) image->readyChanged.wait_for(lock, kQvDeviceWaitSlice);
    }
    return true;
}
