// The image list.
#include "engine/graphics/data/image/qv_ImageMaps.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include <strings.h>

namespace {

struct qvImageMapsState {
    qvRWSpinLock lock;
    std::vector<qvImage*> list;  // guarded by lock
    std::atomic<int> imageCount{0};
    std::atomic<bool> open{false};
    std::mutex allocationLock;
    // The image code's error code, the add-flag-0x8 switch and the library's global pointer.
    std::atomic<int> error{0};
    std::atomic<bool> addFlag8{false};
    std::atomic<void*> global{nullptr};
};

// The image library's process-wide record. Made on first use and kept for the process, as the list must
// outlive every image; start-up (qv_ImageMaps_Open) and shut-down (qv_ImageMaps_Close) reset its switches
// and count.
qvImageMapsState& State() {
    static qvImageMapsState state;
    return state;
}

bool SameNameNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

}  // namespace

std::mutex& qv_Image_GetAllocationLock() { return State().allocationLock; }

void qv_Image_CountAdd(int delta) { State().imageCount.fetch_add(delta, std::memory_order_relaxed); }

int qv_Image_GetCount() { return State().imageCount.load(std::memory_order_relaxed); }

void qv_ImageMaps_Add(qvImage* image) {
    if (!image) return;
    qvRWSpinLockWriteGuard guard(State().lock);
    State().list.push_back(image);
}

void qv_ImageMaps_Remove(qvImage* image) {
    if (!image) return;
    qvRWSpinLockWriteGuard guard(State().lock);
    auto& list = State().list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it != image) continue;
        list.erase(it);
        return;
    }
}

qvImage* qv_ImageMaps_ForEach(qvImage* (*predicate)(qvImage* image, void* argument), void* argument, bool backwards) {
    if (!predicate) return nullptr;
    qvRWSpinLockReadGuard guard(State().lock);
    const auto& list = State().list;
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        qvImage* image = list[backwards ? count - 1 - i : i];
        if (qvImage* found = predicate(image, argument)) return found;
    }
    return nullptr;
}

int qv_ImageMaps_ForEachLocked(int (*callback)(qvImage* image, void* user), void* user) {
    if (!callback) return 0;
    qvRWSpinLockWriteGuard guard(State().lock);
    auto& list = State().list;
    // The callback may release the image it was given, which then leaves the list under this same
    // lock: the walk goes on from wherever the next image now stands.
    for (std::size_t i = 0; i < list.size();) {
        qvImage* image = list[i];
        if (const int answer = callback(image, user)) return answer;
        if (i < list.size() && list[i] == image) ++i;
    }
    return 0;
}

qvImage* qv_ImageMaps_FindByName(const char* name) {
    if (!name) return nullptr;
    const std::uint32_t hash = qv_HashNameRotXor(name);
    qvRWSpinLockReadGuard guard(State().lock);
    for (qvImage* image : State().list)
        if (image->nameHash == hash && SameNameNoCase(image->name, name)) return image;
    return nullptr;
}

qvImage* qv_ImageMaps_FindByRequestedName(const char* name) {
    if (!name) return nullptr;
    return qv_ImageMaps_ForEach(
        [](qvImage* image, void* wanted) -> qvImage* {
            return SameNameNoCase(image->requestedName.load(), static_cast<const char*>(wanted)) ? image : nullptr;
        },
        const_cast<char*>(name), true);
}

std::uint32_t qv_ImageMaps_Accumulate() {
    qvRWSpinLockReadGuard guard(State().lock);
    std::uint32_t total = 0;
    for (const qvImage* image : State().list) qv_Image_AddCpuSize(image, &total);
    return total;
}

int qv_ImageMaps_GetCount() {
    qvRWSpinLockReadGuard guard(State().lock);
    return static_cast<int>(State().list.size());
}

void qv_Image_SetError(int code) { State().error.store(code, std::memory_order_relaxed); }
int qv_Image_GetError() { return State().error.load(std::memory_order_relaxed); }
void qv_Image_SetAddFlag8ToAll(bool on) { State().addFlag8.store(on, std::memory_order_relaxed); }
bool qv_Image_GetAddFlag8ToAll() { return State().addFlag8.load(std::memory_order_relaxed); }
void qv_ImageMaps_SetGlobal(void* pointer) { State().global.store(pointer, std::memory_order_relaxed); }
void* qv_ImageMaps_GetGlobal() { return State().global.load(std::memory_order_relaxed); }

void qv_ImageMaps_Open() {
    State().error.store(0, std::memory_order_relaxed);
    State().addFlag8.store(false, std::memory_order_relaxed);
    State().open.store(true, std::memory_order_relaxed);
}
bool qv_ImageMaps_IsOpen() { return State().open.load(std::memory_order_relaxed); }

void qv_ImageMaps_Close() {
    // The decode thread is asked to stop with the library; it joins the image code with its thread.
    State().open.store(false, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(State().allocationLock);
    State().imageCount.store(0, std::memory_order_relaxed);
}

int qv_ImageMaps_ReportLeaks(char* buffer) {
    char line[kQvImageMapsReportChars];
    char* out = buffer ? buffer : line;
    if (!qv_ImageMaps_IsOpen()) {
        std::snprintf(out, kQvImageMapsReportChars, "ImageMaps::Image map library not open.");
        return 0;
    }
    qvRWSpinLockReadGuard guard(State().lock);
    const auto& list = State().list;
    if (list.empty()) return 0;
    std::snprintf(out, kQvImageMapsReportChars, "ImageMaps::Not all image maps were deleted. qvgImage_count == %d",
                  qv_Image_GetCount());
    qv_Log("%s", out);
    for (const qvImage* image : list) {
        if (image->name)
            std::snprintf(out, kQvImageMapsReportChars, "Image map not deleted, name[%s].", image->name);
        else
            std::snprintf(out, kQvImageMapsReportChars, "Image map not deleted, there was no name availble.");
        qv_Log("%s", out);
    }
    qv_Log("%s", "");
    return static_cast<int>(list.size());
}
