// Image reload and image-list operations.
#include "engine/graphics/data/loading/qv_ImageReload.h"

#include <mutex>
#include <string>
#include <utility>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_LoadingState.h"
#include "engine/graphics/device/qv_GraphicsLock.h"

namespace {

template <typename T>
void SwapAtomic(std::atomic<T>& a, std::atomic<T>& b) {
    b.store(a.exchange(b.load()));
}

// Exchanges what one image of a chain holds with its counterpart of the fresh copy. The chain links stay:
// they say where each image sits, not what it shows.
void ExchangeContents(qvImage* image, qvImage* copy, bool created, bool keepSecondName) {
    std::swap(image->nameHash, copy->nameHash);
    std::swap(image->sampleCount, copy->sampleCount);
    std::swap(image->sampleQuality, copy->sampleQuality);
    SwapAtomic(image->width, copy->width);
    SwapAtomic(image->height, copy->height);
    std::swap(image->arraySize, copy->arraySize);
    SwapAtomic(image->flagsA, copy->flagsA);
    SwapAtomic(image->flagsB, copy->flagsB);
    SwapAtomic(image->flagsC, copy->flagsC);
    SwapAtomic(image->flagsD, copy->flagsD);
    SwapAtomic(image->flagsE, copy->flagsE);
    std::swap(image->headerValue, copy->headerValue);
    std::swap(image->pitch, copy->pitch);
    std::swap(image->bytesPerPixel, copy->bytesPerPixel);
    std::swap(image->pendingSize, copy->pendingSize);
    std::swap(image->cpuPixels, copy->cpuPixels);
    std::swap(image->cpuPixelsBase, copy->cpuPixelsBase);
    std::swap(image->kind, copy->kind);
    std::swap(image->creationFlags, copy->creationFlags);
    std::swap(image->atlasRect, copy->atlasRect);
    std::swap(image->mipCount, copy->mipCount);
    std::swap(image->qualityProfile, copy->qualityProfile);
    std::swap(image->umin, copy->umin);
    std::swap(image->vmin, copy->vmin);
    std::swap(image->umax, copy->umax);
    std::swap(image->vmax, copy->vmax);
    std::swap(image->hardwareEngineFormat, copy->hardwareEngineFormat);
    std::swap(image->textureBytes, copy->textureBytes);
    qv_Image_SwapGpuResources(image, copy);
    image->format = copy->format;
    if (!created) {
        std::swap(image->extra, copy->extra);
        std::swap(image->extraSize, copy->extraSize);
    }
    // The requested name points into the name: the two always move together.
    if (!keepSecondName) {
        std::swap(image->name, copy->name);
        SwapAtomic(image->requestedName, copy->requestedName);
    }
}

bool IsLoadable(const char* name) {
    if (!name || !*name) return false;
    std::string resolvedName, resolvedPath;
    QV::ContentFileInfo record;
    const int code = qv_Image_ResolveName(name, &resolvedName, &resolvedPath, &record, nullptr);
    return code != kQvImageResolve_NotFound && code != kQvImageResolve_Unusable;
}

// A fresh copy of the image, with one reference: loaded again from its file (a private load, never the
// image itself), or created blank when it has no file.
qvImage* MakeCopy(qvImage* image, bool& created) {
    created = !IsLoadable(image->name);
    if (created) {
        return qv_Image_Create(image->width, image->height, image->format, image->creationFlags, image->name, nullptr);
    }
    const QV::ImageContext fresh(kQvImageLoad_Fresh);
    const std::string requested = image->requestedName.load() ? image->requestedName.load() : "";
    qvImage* copy = qv_Image_Load(image->name, &fresh);
    if (copy && !requested.empty()) qv_Image_SetRequestedName(copy, requested.c_str());
    return copy;
}

qvImage* NoteGpuOnly(qvImage* image, void* count) {
    if (image->flagsA & kQvImageA_GpuOnly) ++*static_cast<int*>(count);
    return nullptr;
}

}  // namespace

bool qv_Image_Reload(qvImage* image, bool keepSecondName) {
    if (!image || image->parent) return false;
    bool created = false;
    qvImage* copy = MakeCopy(image, created);
    if (!copy) return false;
    if (copy == image || copy->parent) {
        qv_Image_Release(copy);
        return false;
    }
    qv_Image_WaitUntilLoaded(copy);
    image->nameHash = 0;
    {
        qvGraphicsLockScope lock;
        qvImage* mine = image;
        qvImage* theirs = copy;
        while (mine && theirs) {
            ExchangeContents(mine, theirs, created, keepSecondName);
            if (!mine->next && theirs->next) {
                // The image takes over the rest of the copy's chain.
                mine->next = theirs->next;
                mine->next->previous = mine;
                theirs->next = nullptr;
                break;
            }
            mine = mine->next;
            theirs = theirs->next;
        }
    }
    // Whoever waits for the image wakes up to the new contents; the copy's chain goes with the old ones.
    for (qvImage* member = image; member; member = member->next)
        if (member->flagsC & kQvImageC_Ready) qv_Image_SetReady(member, true);
    for (qvImage* member = copy; member; member = member->next) qv_Image_SetReady(member, true);
    qv_Image_Release(copy);
    return true;
}

void qv_Image_SetReloadName(const char* name) {
    std::lock_guard<std::mutex> guard(qv_Image_GetAllocationLock());
    qv_GraphicsData_LoadingState().reloadName = name ? name : "";
}

int qv_Image_CountGpuOnly() {
    int count = 0;
    qv_ImageMaps_ForEach(NoteGpuOnly, &count, false);
    return count;
}

bool qv_Image_ReloadNamedIfGpuOnly() {
    std::string name;
    {
        std::lock_guard<std::mutex> guard(qv_Image_GetAllocationLock());
        name = qv_GraphicsData_LoadingState().reloadName;
    }
    if (name.empty() || qv_Image_CountGpuOnly() == 0) return false;
    const QV::ImageContext context;
    qvImage* image = qv_Image_Load(name.c_str(), &context);
    if (!image) return false;
    const bool reloaded = qv_Image_Reload(image, false);
    qv_Image_Release(image);
    return reloaded;
}

void qv_Image_WaitReadyOnDestroy(qvImage* image) {
    if (!image) return;
    if (!(image->flagsC & kQvImageC_Ready)) qv_Image_WaitUntilLoaded(image);
    // Always through the image's lock: a thread that has just marked the image ready may still be waking
    // its waiters, and the lock lets it finish before the image (and its condition) goes.
    qv_Image_WaitUntilReadyForDestruction(image);
}

void qv_Image_SetCreationFlag8Switch(bool on) { qv_Image_SetAddFlag8ToAll(on); }

void qv_Image_Rename(qvImage* image, const char* name) { qv_Image_SetName(image, name); }

int qv_Image_AppendToChain(qvImage* image, qvImage* other) {
    if (!image || !other) return 0;
    qvImage* last = image;
    while (last->next) last = last->next;
    last->next = other;
    other->previous = last;
    other->next = nullptr;
    image->flagsB |= kQvImageB_Chained;
    return 0;
}
