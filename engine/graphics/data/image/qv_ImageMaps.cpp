// The image list.
#include "engine/graphics/data/image/qv_ImageMaps.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/image/qv_ImagesState.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include <strings.h>

namespace {

// Keeps the process-wide list of images and a few library-wide values in one shared state record.
// Adding, removing and the locked walk hold the list's write lock; finds, sums and the plain walk
// hold the read lock. The finds return a bare pointer after that lock is dropped and take no
// reference, so nothing here keeps the image alive for the caller. The single values are relaxed
// atomics, so they do not order other memory between threads.
bool SameNameNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace

std::mutex& qv_Image_GetAllocationLock() { return qv_GraphicsData_ImagesState().maps.allocationLock; }

// Moves apart from the list: adding or removing a list entry does not change it, and closing the
// library zeroes it while the list stays as it is.
void qv_Image_CountAdd(int delta) {
    qv_GraphicsData_ImagesState().maps.imageCount.fetch_add(delta, std::memory_order_relaxed);
}

int qv_Image_GetCount() { return qv_GraphicsData_ImagesState().maps.imageCount.load(std::memory_order_relaxed); }

// One function takes the lock and another releases it, a pattern Clang's thread-safety analysis
// reports, so these guards opt out of it.
void qv_ImageMaps_AcquireReadGuard() QV_NO_THREAD_SAFETY_ANALYSIS { qv_GraphicsData_ImagesState().maps.lock.ReadLock(); }
void qv_ImageMaps_ReleaseReadGuard() QV_NO_THREAD_SAFETY_ANALYSIS { qv_GraphicsData_ImagesState().maps.lock.ReadUnlock(); }
void qv_ImageMaps_AcquireWriteGuard() QV_NO_THREAD_SAFETY_ANALYSIS { qv_GraphicsData_ImagesState().maps.lock.WriteLock(); }
void qv_ImageMaps_ReleaseWriteGuard() QV_NO_THREAD_SAFETY_ANALYSIS {
    qv_GraphicsData_ImagesState().maps.lock.WriteUnlock();
}

void qv_ImageMaps_Add(qvImage* image) {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    if (!image) return;
    qvRWSpinLockWriteGuard guard(maps.lock);
    // There is no check for duplicates: an image added twice is listed twice, and one removal
    // takes out just the first entry.
    maps.list.push_back(image);
}

void qv_ImageMaps_Remove(qvImage* image) {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    if (!image) return;
    qvRWSpinLockWriteGuard guard(maps.lock);
    auto& list = maps.list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it != image) continue;
        // Erasing shifts the later images down and keeps their order, on which the first-match and
        // last-match searches rely. It also invalidates the iterator, hence the return.
        list.erase(it);
        return;
    }
}

qvImage* qv_ImageMaps_ForEach(qvImage* (*predicate)(qvImage* image, void* argument), void* argument, bool backwards) {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    if (!predicate) return nullptr;
    qvRWSpinLockReadGuard guard(maps.lock);
    const auto& list = maps.list;
    // The size is read once, so the predicate must not add or remove images. With three images the
    // backwards walk visits indices 2, 1, 0.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        qvImage* image = list[backwards ? count - 1 - i : i];
        if (qvImage* found = predicate(image, argument)) return found;
    }
    return nullptr;
}

int qv_ImageMaps_ForEachLocked(int (*callback)(qvImage* image, void* user), void* user) {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    if (!callback) return 0;
    qvRWSpinLockWriteGuard guard(maps.lock);
    auto& list = maps.list;
    // The callback may release the image it was given, which then leaves the list under this same
    // lock: the walk goes on from wherever the next image now stands.
    for (std::size_t i = 0; i < list.size();) {
        qvImage* image = list[i];
        if (const int answer = callback(image, user)) return answer;
        // Compares just the pointer value, since the image may be gone. If A is released from A,
        // B, C, then B moves to index 0 and i stays 0; if A is still there, i becomes 1.
        if (i < list.size() && list[i] == image) ++i;
    }
    return 0;
}

qvImage* qv_ImageMaps_FindByName(const char* name) {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    if (!name) return nullptr;
    // Computed before the lock is taken, which keeps the hold short. The string comparison is then
    // reached just for images whose stored hash is equal.
    const std::uint32_t hash = qv_HashNameRotXor(name);
    qvRWSpinLockReadGuard guard(maps.lock);
    for (qvImage* image : maps.list)
        if (image->nameHash == hash && SameNameNoCase(image->name, name)) return image;
    return nullptr;
}

qvImage* qv_ImageMaps_FindByRequestedName(const char* name) {
    if (!name) return nullptr;
    // Walking backwards makes the latest added match win. The lambda captures nothing, so that it
    // converts to a plain function pointer; the name travels as the argument and is cast back to
    // const inside.
    return qv_ImageMaps_ForEach(
        [](qvImage* image, void* wanted) -> qvImage* {
            return SameNameNoCase(image->requestedName.load(), static_cast<const char*>(wanted)) ? image : nullptr;
        },
        const_cast<char*>(name), true);
}

std::uint32_t qv_ImageMaps_Accumulate() {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    qvRWSpinLockReadGuard guard(maps.lock);
    std::uint32_t total = 0;
    for (const qvImage* image : maps.list) qv_Image_AddCpuSize(image, &total);
    return total;
}

int qv_ImageMaps_GetCount() {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    qvRWSpinLockReadGuard guard(maps.lock);
    return static_cast<int>(maps.list.size());
}

void qv_Image_SetError(int code) { qv_GraphicsData_ImagesState().maps.error.store(code, std::memory_order_relaxed); }
int qv_Image_GetError() { return qv_GraphicsData_ImagesState().maps.error.load(std::memory_order_relaxed); }
void qv_Image_SetAddFlag8ToAll(bool on) {
    qv_GraphicsData_ImagesState().maps.addFlag8.store(on, std::memory_order_relaxed);
}
bool qv_Image_GetAddFlag8ToAll() {
    return qv_GraphicsData_ImagesState().maps.addFlag8.load(std::memory_order_relaxed);
}
void qv_ImageMaps_SetGlobal(void* pointer) {
    qv_GraphicsData_ImagesState().maps.global.store(pointer, std::memory_order_relaxed);
}
void* qv_ImageMaps_GetGlobal() { return qv_GraphicsData_ImagesState().maps.global.load(std::memory_order_relaxed); }

void qv_ImageMaps_Open() {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    maps.error.store(0, std::memory_order_relaxed);
    maps.addFlag8.store(false, std::memory_order_relaxed);
    maps.open.store(true, std::memory_order_relaxed);
}
bool qv_ImageMaps_IsOpen() { return qv_GraphicsData_ImagesState().maps.open.load(std::memory_order_relaxed); }

void qv_ImageMaps_Close() {
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    // The decode thread is asked to stop with the library (shut-down has joined it already; a test or tool
    // that closes the library alone leaves no thread waiting for work that never comes).
    qv_GraphicsData_ImagesState().loading.requestDecodeStop();
    maps.open.store(false, std::memory_order_relaxed);
    // The count is zeroed under the allocation lock so that this cannot fall in the middle of work
    // another thread does under that lock.
    std::lock_guard<std::mutex> guard(maps.allocationLock);
    maps.imageCount.store(0, std::memory_order_relaxed);
}

int qv_ImageMaps_ReportLeaks(char* buffer) {
    char line[kQvImageMapsReportChars];
    // A caller's buffer must hold kQvImageMapsReportChars characters, the size passed to each
    // snprintf.
    char* out = buffer ? buffer : line;
    // A closed library answers 0 even with images still listed, so the check has to run before
    // qv_ImageMaps_Close.
    if (!qv_ImageMaps_IsOpen()) {
        std::snprintf(out, kQvImageMapsReportChars, "ImageMaps::Image map library not open.");
        return 0;
    }
    qvImageMapsState& maps = qv_GraphicsData_ImagesState().maps;
    qvRWSpinLockReadGuard guard(maps.lock);
    const auto& list = maps.list;
    if (list.empty()) return 0;
    std::snprintf(out, kQvImageMapsReportChars, "ImageMaps::Not all image maps were deleted. qvgImage_count == %d",
                  qv_Image_GetCount());
    qv_Log("%s", out);
    for (const qvImage* image : list) {
        if (image->name)
            std::snprintf(out, kQvImageMapsReportChars, "Image map not deleted, name[%s].", image->name);
        else
            std::snprintf(out, kQvImageMapsReportChars, "Image map not deleted, there was no name availble.");
        // Passing the text through %s keeps a percent sign in an image name from being read as a
        // format.
        qv_Log("%s", out);
    }
    qv_Log("%s", "");
    return static_cast<int>(list.size());
}
