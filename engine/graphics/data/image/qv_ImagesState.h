// The images' part of the graphics data library's record (qvGraphicsDataState::images): the image list
// with its switches, count and allocation lock, the default render target, the live bit buffers and the
// trace's start, and the slots through which the image record reaches the loading above it. Only the
// sources of engine/graphics/data/image use it.
#pragma once

#include "engine/system/jobs/qv_RWSpinLock.h"

#include <atomic>
#include <mutex>
#include <vector>

class qvImage;

// The image list (every live image), the library's switches and count, and the allocation lock. Start-up
// (qv_ImageMaps_Open) and shut-down (qv_ImageMaps_Close) reset its switches and count.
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

// What the image record asks of the loading, which sits above it: a destroyed image waits for a decode or
// upload still writing into it, a wait for use moves its queued decode forward, and closing the image list
// asks the decode thread to stop. The graphics data record fills them as it is made, so they are filled
// before any image code reaches this part.
struct qvImageLoadingSlots {
    void (*waitReadyOnDestroy)(qvImage* image) = nullptr;
    bool (*waitUntilLoaded)(qvImage* image) = nullptr;
    void (*requestDecodeStop)() = nullptr;
};

struct qvImagesState {
    qvImageMapsState maps;
    qvImageLoadingSlots loading;
    // "Default render target": the image that wraps the display's back buffer (one reference), made with
    // the first back buffer; main thread, under the graphics-device lock.
    std::atomic<qvImage*> defaultRenderTarget{nullptr};
    std::atomic<int> liveBitBuffers{0};
    std::atomic<bool> traceStarted{false};  // the first trace of the process empties the file
};

// The record's part, made with the record on first use (defined with the record).
qvImagesState& qv_GraphicsData_ImagesState();
