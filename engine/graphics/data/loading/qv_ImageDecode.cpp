// The image decode thread, its two queues, and the TDX file loader that feeds it.
#include "engine/graphics/data/loading/qv_ImageDecode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_DataStream.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_TextureRole.h"
#include "engine/graphics/data/loading/qv_LoadingState.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TextureKit.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/locks/qv_ThreadSafety.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// Moves TDX decoding off the loading thread: a loader stores the whole file in an image and queues
// it, and one thread pops it, builds the texture, marks it ready and drops the queue's reference.
// A second queue holds object releases, served when no decode is pending. The queues, idle and
// threadStarted are touched under the record's lock, while state, suspension and the placeholder
// switches are atomics. Until qv_ImageDecode_EnableAsync is called, qv_Image_LoadTdxFile reads on
// the calling thread instead.
constexpr int kQvLargestIdealProcessor = 31;
constexpr std::size_t kQvTdxSmallest = 17;  // a header and at least one byte

// Picks one job per turn under the lock and runs it after the lock is dropped, so loaders can keep
// queueing during a long decode. Leaving the inner loop with neither an image nor an object means
// stop.
std::uint32_t DecodeThreadMain(void*) {
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    // The starter may already have marked it running (and switched to asynchronous decoding).
    int expected = kQvDecodeStopped;
    // Takes effect only from the stopped state, so it cannot undo a switch to asynchronous
    // decoding or a stop request made before this thread first ran.
    s.state.compare_exchange_strong(expected, kQvDecodeSync);
    for (;;) {
        qvImage* image = nullptr;
        QV::ThreadedReferenceCount* object = nullptr;
        {
            qvUniqueLock<qvMutex> hold(s.lock);
            for (;;) {
                // Tested afresh each turn, so a later decode still overtakes an earlier release:
                // with release R and then image D waiting, D runs first.
                if (!s.pending.empty()) {
                    image = s.pending.front();
                    s.pending.pop_front();
                    break;
                }
                // Releases wait for every decode queued before them: they run only with no decode left.
                if (!s.releases.empty()) {
                    object = s.releases.front();
                    s.releases.pop_front();
                    break;
                }
                // Reached only with both queues empty and the previous job finished, so idle means
                // that nothing is queued and nothing is in progress.
                if (!s.idle) {
                    s.idle = true;
                    s.idleChanged.notify_all();
                }
                // Tested after the queues, so a stop request still lets everything already queued
                // run.
                if (s.state.load() == kQvDecodeStopAsked) break;
                // The lock is held from the queue tests until the wait gives it up, so no enqueue
                // can slip in between and have its notify lost.
                s.workQueued.wait(hold.GetNative());
            }
        }
        if (image) {
            qv_Image_DecodePending(image);
            // Set even when the decode failed, because threads in qv_Image_WaitUntilLoaded sleep
            // until the flag appears. The release comes last, as it may drop the final reference.
            qv_Image_SetReady(image, true);
            qv_Image_Release(image);
        } else if (object) {
            object->Release();
        } else {
            break;
        }
    }
    s.state.store(kQvDecodeStopped);
    return 0;
}

// Needs the main switch and the switch of the image's own role; roles other than specular and
// normal never get a placeholder.
bool UsePlaceholder(const qvImage* image) {
    const qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    if (!s.placeholders.load()) return false;
    const int role = qv_Image_GetTextureRole(image);
    return (role == kQvTextureRoleSpecular && s.placeholderSpeculars.load()) ||
           (role == kQvTextureRoleNormal && s.placeholderNormals.load());
}

}  // namespace

// threadStarted is claimed under the lock before the thread is created, so of two simultaneous
// callers one creates it and the other returns 0 at once. A failed creation gives the claim back,
// and a later call can try again.
int qv_ImageDecode_StartThread(int idealProcessor) {
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    {
        qvLockGuard<qvMutex> hold(s.lock);
        if (s.threadStarted) return 0;
        s.threadStarted = true;
    }
    // qv_ImageDecode_EnsureThread passes the processor count less one: 8 processors ask for 7,
    // while 64 ask for 63 and are clamped to 31.
    const int code = qv_Thread_CreateImageDecode(&DecodeThreadMain, nullptr,
                                                 std::clamp(idealProcessor, 0, kQvLargestIdealProcessor));
    if (code != 0) {
        qvLockGuard<qvMutex> hold(s.lock);
        s.threadStarted = false;
        return code;
    }
    // The thread reports itself running; until then it counts as synchronous.
    int expected = kQvDecodeStopped;
    // Repeated here so that the state is already 1 when qv_ImageDecode_EnableAsync tries to go
    // from 1 to 2, even if the new thread has not run yet.
    s.state.compare_exchange_strong(expected, kQvDecodeSync);
    return 0;
}

void qv_ImageDecode_EnsureThread() {
    if (!qv_Thread_GetImageDecodeHandle()) qv_ImageDecode_StartThread(qv_GetProcessorCount(true) - 1);
}

void qv_ImageDecode_EnableAsync() {
    qv_ImageDecode_EnsureThread();
    int expected = kQvDecodeSync;
    // Only state 1 moves to 2, so a stop request (3) is not overwritten.
    qv_GraphicsData_LoadingState().decode.state.compare_exchange_strong(expected, kQvDecodeAsync);
}

// Must not be called from a job on the decode thread: idle stays false until that job returns, so
// the wait would never end. The threadStarted test lets waiters go once qv_ImageDecode_Shutdown
// has reset the record.
void qv_ImageDecode_WaitIdle() {
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    qvUniqueLock<qvMutex> hold(s.lock);
    while (!s.idle && s.threadStarted) s.idleChanged.wait(hold.GetNative());
}

void qv_ImageDecode_DisableAsync() {
    qv_ImageDecode_WaitIdle();
    int expected = kQvDecodeAsync;
    qv_GraphicsData_LoadingState().decode.state.compare_exchange_strong(expected, kQvDecodeSync);
}

bool qv_ImageDecode_IsBusy() {
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    qvLockGuard<qvMutex> hold(s.lock);
    return !s.idle;
}

bool qv_ImageDecode_IsAsync() {
    const qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    return s.state.load() == kQvDecodeAsync && s.suspension.load() == 0;
}

// Calls nest, so two suspends need two resumes. Images already queued are still decoded; only the
// choice made by later loads changes.
void qv_ImageDecode_Suspend() { qv_GraphicsData_LoadingState().decode.suspension.fetch_add(1); }
void qv_ImageDecode_Resume() { qv_GraphicsData_LoadingState().decode.suspension.fetch_sub(1); }
int qv_ImageDecode_GetState() { return qv_GraphicsData_LoadingState().decode.state.load(); }

void qv_ImageDecode_RequestStop() {
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    {
        qvLockGuard<qvMutex> hold(s.lock);
        if (!s.threadStarted) return;
        // Stored under the lock because the thread tests the state under it just before sleeping;
        // otherwise the store and its notify could fall between test and wait and be missed.
        s.state.store(kQvDecodeStopAsked);
    }
    s.workQueued.notify_all();
}

void qv_ImageDecode_Shutdown() {
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    bool started;
    {
        qvLockGuard<qvMutex> hold(s.lock);
        started = s.threadStarted;
        if (started) s.state.store(kQvDecodeStopAsked);
    }
    if (started) {
        s.workQueued.notify_all();
        // Waits without holding the lock, which the thread needs to drain its queues. The reset
        // comes after the wait, since the thread stores its own final state on the way out.
        qv_Thread_WaitImageDecode();
    }
    qvLockGuard<qvMutex> hold(s.lock);
    s.threadStarted = false;
    s.idle = true;
    s.state.store(kQvDecodeStopped);
    s.suspension.store(0);
    s.placeholders.store(false);
    s.placeholderNormals.store(false);
    s.placeholderSpeculars.store(false);
    s.idleChanged.notify_all();
}

// The queue holds its own reference, dropped by the thread after the decode, so the caller may
// release the image meanwhile. An image that can no longer be referenced is not queued.
void qv_ImageDecode_Enqueue(qvImage* image) {
    if (!image || !qv_Image_TryAddRef(image)) return;
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    // Must come before the push: once queued, the image may be decoded and marked ready at any
    // moment, and clearing the flag after that would leave waiters asleep.
    qv_Image_SetReady(image, false);
    {
        qvLockGuard<qvMutex> hold(s.lock);
        // Changed under the same lock as the push, so qv_ImageDecode_WaitIdle cannot see idle
        // while work is queued.
        s.idle = false;
        s.pending.push_back(image);
    }
    s.workQueued.notify_one();
}

void qv_ImageDecode_EnqueueRelease(QV::ThreadedReferenceCount* object) {
    if (!object) return;
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    // Keeps the object alive until the queue reaches it. If the caller drops its own reference
    // meanwhile, the final release happens on the decode thread.
    object->AddRef();
    {
        qvLockGuard<qvMutex> hold(s.lock);
        s.idle = false;
        s.releases.push_back(object);
    }
    s.workQueued.notify_one();
}

// Compares pointers only, and the queue's reference moves with the entry. An image whose decode
// has begun is already out of the queue, so nothing changes for it.
void qv_Image_PrioritiseLoad(qvImage* image) {
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    qvLockGuard<qvMutex> hold(s.lock);
    if (s.pending.size() < 2) return;
    auto it = std::find(s.pending.begin() + 1, s.pending.end(), image);
    if (it == s.pending.end()) return;
    s.pending.erase(it);
    s.pending.push_front(image);
}

// The sign of extraSize tells the form of the data: positive is a count of plain TDX bytes,
// otherwise the negated value is the compressed length and pendingSize the inflated one. So -300
// with 4096 reads 300 bytes that inflate to 4096.
void qv_Image_DecodePending(qvImage* image) {
    if (!image) return;
    void* data = image->extra;
    const std::int32_t size = image->extraSize;
    const std::uint32_t inflated = image->pendingSize;
    // The block is detached from the image first, so this function alone owns and frees it, and a
    // second call for the same image finds nothing to do.
    image->extra = nullptr;
    image->extraSize = 0;
    image->pendingSize = 0;
    if (!data) return;
    bool read;
    if (size <= 0) {
        // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
        // counterpart in 32 bits.
        std::unique_ptr<QV::DataStream> stream =
            QV::DataStream::Create(data, static_cast<std::size_t>(-static_cast<std::int64_t>(size)), inflated);
        read = stream && qv_Tdx_ReadFromStream(image, *stream, 0);
    } else {
        read = qv_Tdx_ReadFromMemory(image, data, static_cast<std::size_t>(size), 0);
    }
    if (!read) qv_Log("Failed to decode texture %s", image->name ? image->name : "Null");
    qv_Mem_Free(data);
}

qvImage* qv_Tdx_LoadFromMemory(const void* data, std::size_t size, const char* name, std::uint32_t loadFlags,
                               qvImage* existing) {
    if (!data || size < kQvTdxSmallest) return nullptr;
    qvImage* image = existing ? existing : qv_Image_Allocate(name);
    if (!image) return nullptr;
    if (loadFlags & kQvTdxLoad_FullResolution) image->flagsB |= kQvImageB_NonPowerOfTwoOk;
    if (!qv_Tdx_ReadFromMemory(image, data, size, loadFlags)) {
        // Only an image allocated here is released; one passed in stays with its owner after a
        // failure.
        if (image != existing) qv_Image_Release(image);
        return nullptr;
    }
    qv_Image_SetReady(image, true);
    return image;
}

// With enable and normalMaps on and specularMaps off, later loads replace normal maps only. With
// enable off the other two have no effect.
void qv_Image_SetPlaceholderSwitches(bool enable, bool normalMaps, bool specularMaps) {
    qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    s.placeholders.store(enable);
    s.placeholderNormals.store(normalMaps);
    s.placeholderSpeculars.store(specularMaps);
}

bool qv_GetFastLoadFlags(bool* outIgnoreNormal, bool* outIgnoreSpecular) {
    const qvImageDecodeState& s = qv_GraphicsData_LoadingState().decode;
    if (outIgnoreNormal) *outIgnoreNormal = s.placeholderNormals.load();
    if (outIgnoreSpecular) *outIgnoreSpecular = s.placeholderSpeculars.load();
    return s.placeholders.load();
}

qvImage* qv_Image_LoadTdxFile(const char* name, const char* path, std::uint32_t loadFlags, const QV::ImageContext* context) {
    qvImage* image = qv_Image_Allocate(name);
    if (!image) return nullptr;
    // The upload drops this many top levels, so it is set before anything is read.
    image->qualityProfile = static_cast<std::uint8_t>(context ? context->GetQualityProfile() : 0);
    // This path never opens the file, so the flags and kind are filled in by hand.
    if (UsePlaceholder(image)) {
        const int role = qv_Image_GetTextureRole(image);
        image->flagsB |= kQvImageB_FromTdx;
        image->flagsA |= kQvImageA_GpuOnly;
        if (loadFlags & kQvTdxLoad_CpuOnly) image->flagsC |= kQvImageC_CpuOnly;
        image->kind = kQvImageKind2D;
        if (!qv_Image_CreatePlaceholderTexture(image, role)) {
            qv_Image_Release(image);
            return nullptr;
        }
        return image;
    }
    // Kept on the image because the queued decode passes 0 as its load flags and would otherwise
    // not see the request.
    if (loadFlags & kQvTdxLoad_FullResolution) image->flagsB |= kQvImageB_NonPowerOfTwoOk;
    qvFileHandle* file = path ? qv_FOpen(path, "rb") : nullptr;
    if (!file) {
        qv_Image_Release(image);
        return nullptr;
    }
    const bool synchronous = !qv_ImageDecode_IsAsync() || (loadFlags & kQvImageLoad_Synchronous);
    if (synchronous) {
        const bool read = qv_Tdx_ReadFromFile(image, file, loadFlags);
        qv_FClose(file);
        if (!read) {
            qv_Image_Release(image);
            return nullptr;
        }
        qv_Image_SetReady(image, true);
        return image;
    }
    // The whole file goes into the image; the decode thread reads it from there.
    const std::uint64_t size = qv_FSize(file);
    // The size must fit the positive range of the signed extraSize. An empty or larger file leaves
    // data null and fails below like a short read.
    void* data = size > 0 && size < 0x7FFFFFFF ? qv_Mem_Alloc(static_cast<std::size_t>(size), 0) : nullptr;
    const bool read = data && qv_FRead(file, data, static_cast<std::size_t>(size), false) == size;
    qv_FClose(file);
    if (!read) {
        qv_Mem_Free(data);
        qv_Image_Release(image);
        return nullptr;
    }
    qv_Image_SetReady(image, false);
    qv_Mem_Free(image->extra);
    image->extra = data;
    image->extraSize = static_cast<std::int32_t>(size);
    qv_ImageDecode_Enqueue(image);
    return image;
}
