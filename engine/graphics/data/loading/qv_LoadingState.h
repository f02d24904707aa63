// The loading's part of the graphics data library's record (qvGraphicsDataState::loading): the deferred
// graphics work (its queues, counters and turn locks), the image decode thread's queues and switches, the
// image loader's instance, and the switches and names the image loading code keeps. Only the sources of
// engine/graphics/data/loading use it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/loading/qv_PostponedQueues.h"
#include "engine/system/locks/qv_Mutex.h"

class qvImage;
namespace QV {
class AsyncImageLoader;
class ThreadedReferenceCount;
}  // namespace QV

// ---- The deferred work (qv_PendingWork) -----------------------------------------------------------------

struct qvUploadRecord {
    std::string name;
    std::string requestedName;
    qvImage* image = nullptr;  // one reference
    std::vector<std::uint8_t> data;
    std::uint64_t size = 0;
    QV::ImageContext context;
    bool hasContext = false;
};

struct qvFontUploadEntry {
    void* font;
    qvImage* image;
    std::string name;
    std::uint32_t value;
};

// The deferred work (queues 1 and 2 and the counters; queues 3 to 5 and the
// release set live in the postponed-queue holders).
struct qvPendingWorkState {
    qvMutex uploadLock;
    std::condition_variable uploadRoom;  // signalled when queued bytes drop
    std::list<std::unique_ptr<qvUploadRecord>> uploads QV_GUARDED_BY(uploadLock);
    std::uint64_t queuedBytes QV_GUARDED_BY(uploadLock) = 0;
    std::uint64_t largestUpload QV_GUARDED_BY(uploadLock) = 0;
    std::int32_t uploadsProcessed QV_GUARDED_BY(uploadLock) = 0;

    qvMutex fontLock;
    std::list<qvFontUploadEntry> fonts QV_GUARDED_BY(fontLock);
    std::atomic<qvFontSetupFn> fontBuilder{nullptr};

    std::atomic<qvVertexBufferCreateFn> vertexBufferCreator{nullptr};
    std::atomic<std::thread::id> deviceThread{};

    // The turn locks: one thread at a time runs each queue.
    qvMutex uploadTurn, fontTurn, holderTurn, modelTurn, releaseTurn, handleTurn;

    // The exclusive bracket while it is open (the device thread's only).
    std::unique_ptr<QV::PostponedProcessing> exclusive;
};

// ---- The decode thread (qv_ImageDecode) -----------------------------------------------------------------

struct qvImageDecodeState {
    qvMutex lock;
    std::condition_variable workQueued;                                    // the thread sleeps on it
    std::condition_variable idleChanged;                                   // waiters for the idle state sleep on it
    std::deque<qvImage*> pending QV_GUARDED_BY(lock);                      // one reference each
    std::deque<QV::ThreadedReferenceCount*> releases QV_GUARDED_BY(lock);  // one reference each
    bool idle QV_GUARDED_BY(lock) = true;
    bool threadStarted QV_GUARDED_BY(lock) = false;
    std::atomic<int> state{kQvDecodeStopped};
    std::atomic<int> suspension{0};
    std::atomic<bool> placeholders{false};
    std::atomic<bool> placeholderNormals{false};
    std::atomic<bool> placeholderSpeculars{false};
};

// ---- The image loader (qv_AsyncImageLoader) ---------------------------------------------------------------

// The instance, made and destroyed under its own lock.
struct qvAsyncImageLoaderRecord {
    qvAsyncImageLoaderRecord();
    ~qvAsyncImageLoaderRecord();
    qvMutex lock;
    std::unique_ptr<QV::AsyncImageLoader> instance QV_GUARDED_BY(lock);
};

struct qvImageLoadingState {
    qvPendingWorkState pending;
    qvImageDecodeState decode;
    qvAsyncImageLoaderRecord asyncLoader;
    std::atomic<bool> potLogOn{false};  // the texture diagnostics switch: read by every loading thread
    std::string reloadName;             // what qv_Image_ReloadNamedIfGpuOnly reloads; the image-allocation lock
};

// The record's part, made with the record on first use (defined with the record).
qvImageLoadingState& qv_GraphicsData_LoadingState();
