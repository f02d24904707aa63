// The deferred graphics work queues and their runner.
#include "engine/graphics/data/loading/qv_PendingWork.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_LoadingState.h"
#include "engine/graphics/data/loading/qv_PostponedQueues.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locks/qv_ThreadSafety.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

// Where the sides sit in the header of the queued file data.
constexpr std::size_t kQvTdxSidesOffset = 2;
// Width is the u16 at this offset and height the one right after it, so a reader needs four bytes
// from here.
constexpr std::size_t kQvImgSidesOffset = 20;

// The postponed-queue holders hand their lock over through an empty guard that their accessor fills,
// which the thread-safety analysis cannot follow; these hold the guard for the call and nothing else.
template <class Work>
auto WithModelQueue(Work&& work) QV_NO_THREAD_SAFETY_ANALYSIS {
    // The guard outlives the call to work, so whatever work returns is made before the lock is let
    // go. The plain auto return type also drops references, which keeps a caller from carrying a
    // reference into the queue out of the lock.
    qvRWSpinLockWriteGuard guard;
    return work(qv_Postponed_LockVertexBuffers(guard));
}
template <class Work>
auto WithValueQueue(Work&& work) QV_NO_THREAD_SAFETY_ANALYSIS {
    // Other threads wait on this lock while work runs, so the callbacks only move entries in or
    // out.
    qvRWSpinLockWriteGuard guard;
    return work(qv_Postponed_LockValues(guard));
}
// Reaches the texture holders, whose work is an image that still has to be uploaded.
template <class Work>
auto WithImageWaitQueue(Work&& work) QV_NO_THREAD_SAFETY_ANALYSIS {
    qvRWSpinLockWriteGuard guard;
    return work(qv_Postponed_LockImageWaits(guard));
}
// Reaches the set behind qv_Postponed_LockImages, which holds the images waiting to give back a
// reference.
template <class Work>
auto WithReleaseQueue(Work&& work) QV_NO_THREAD_SAFETY_ANALYSIS {
    qvRWSpinLockWriteGuard guard;
    return work(qv_Postponed_LockImages(guard));
}

// Takes an entry's file data sides into the image at once, so its size is known while it waits.
void SetSidesFromHeader(qvImage* image, const std::string& name, const std::vector<std::uint8_t>& data) {
    // The test ignores case: "wall.tdx" has the tail ".tdx", which becomes ".TDX". Names shorter
    // than four characters skip the lambda, since substr would be handed a wrapped-around start,
    // and count as IMG. The lambda takes unsigned char because toupper is undefined for negative
    // values.
    const bool tdx = name.size() >= 4 && [&] {
        std::string tail = name.substr(name.size() - 4);
        std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return tail == ".TDX";
    }();
    const std::size_t at = tdx ? kQvTdxSidesOffset : kQvImgSidesOffset;
    // Data too short for both sides leaves the image's size as it was: a TDX needs at least 2 + 4
    // = 6 bytes, an IMG 20 + 4 = 24.
    if (data.size() < at + 4) return;
    image->width = static_cast<std::int16_t>(QV::LittleEndian::ReadU16(data.data() + at));
    image->height = static_cast<std::int16_t>(QV::LittleEndian::ReadU16(data.data() + at + 2));
}

// Ends one upload, loaded or not. The image is touched only before qv_Image_Release, because the
// queue's reference may be the last one. The file data is freed before its bytes leave the budget,
// so queuedBytes does not fall while the memory is still held.
void FinishUpload(qvPendingWorkState& state, qvUploadRecord& record, bool loaded) {
    record.image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
    if (loaded) qv_Image_SetRequestedName(record.image, record.requestedName.c_str());
    qv_Image_SetReady(record.image, true);
    qv_Image_Release(record.image);
    record.image = nullptr;
    record.data.clear();
    record.data.shrink_to_fit();
    {
        qvLockGuard<qvMutex> hold(state.uploadLock);
        QV_ASSERT(state.queuedBytes >= record.size);
        // The bytes were added by qv_Image_QueueUpload and stay counted while the record is being
        // loaded, although it has already left the list. Failed loads give their bytes back too,
        // but do not enter the two statistics below.
        state.queuedBytes -= record.size;
        if (loaded) {
            ++state.uploadsProcessed;
            state.largestUpload = std::max(state.largestUpload, record.size);
        }
    }
    // Waiting threads may want different sizes, so all of them are woken and each tests the budget
    // again for its own upload.
    state.uploadRoom.notify_all();
}

// Loads queued uploads in order until the list is empty or the call's budget is used up. The load
// itself runs without uploadLock, so other threads can keep queuing meanwhile; uploadTurn alone
// keeps a second runner out.
void RunUploads(qvPendingWorkState& state) {
    qvLockGuard<qvMutex> turn(state.uploadTurn);
    std::uint64_t budget = kQvUploadBudgetPerCall;
    // Only this turn removes entries; queuing threads append, which leaves the walk's place valid.
    std::list<std::unique_ptr<qvUploadRecord>> done;
    for (;;) {
        std::unique_ptr<qvUploadRecord> record;
        {
            qvLockGuard<qvMutex> hold(state.uploadLock);
            if (state.uploads.empty()) break;
            record = std::move(state.uploads.front());
            state.uploads.pop_front();
        }
        const QV::ImageContext* context = record->hasContext ? &record->context : nullptr;
        const qvImage* loaded = qv_Image_LoadFromMemory(record->name.c_str(), record->data.data(), record->data.size(),
                                                         context, record->image);
        // Data that failed to make an image fails the same way every frame: kept queued, it would hold its
        // bytes against the upload room for ever and its image would never be ready. It is logged and
        // dropped, and the image is marked ready without a texture so nothing waits on it.
        if (!loaded)
            qv_Log("IMG: Failed to load \"%s\" resolved to \"%s\" ", record->requestedName.c_str(), record->name.c_str());
        FinishUpload(state, *record, loaded != nullptr);
        // The budget is checked after a load, so a call with work does at least one upload
        // whatever its size. With 0x80000 to spend, a first record of 0x50000 leaves 0x30000; a
        // second of 0x50000 still loads whole and ends the call. The min keeps the unsigned budget
        // from wrapping below zero.
        budget -= std::min(budget, record->size);
        if (budget == 0) break;
    }
}

// Builds at most one font per call: the first entry without an image or whose image is no longer
// pending. An entry still waiting for its upload is passed over, so a later font can be built
// before an earlier one.
void RunFonts(qvPendingWorkState& state) {
    qvLockGuard<qvMutex> turn(state.fontTurn);
    const qvFontSetupFn builder = state.fontBuilder.load(std::memory_order_acquire);
    if (!builder) return;
    qvFontUploadEntry entry{};
    {
        qvLockGuard<qvMutex> hold(state.fontLock);
        auto it = std::find_if(state.fonts.begin(), state.fonts.end(), [](const qvFontUploadEntry& e) {
            return !e.image || !(e.image->flagsE & kQvImageE_UploadPending);
        });
        if (it == state.fonts.end()) return;
        // The entry leaves the list before the builder runs, so from here on qv_Font_IsSetupQueued
        // and qv_Font_CancelSetup no longer find it. The builder is called with fontLock free, and
        // other threads can queue fonts while it works.
        entry = std::move(*it);
        state.fonts.erase(it);
    }
    builder(entry.font, entry.image, entry.name.c_str(), entry.value);
}

// Lets go of objects whose textures are all up. Those still waiting stay in the set and are tested
// again on the next call; they do not count towards the limit, which covers finished objects only.
void RunHolders(qvPendingWorkState& state) {
    qvLockGuard<qvMutex> turn(state.holderTurn);
    std::vector<qvITextureHolder*> finished;
    WithImageWaitQueue([&](QV::PostponedImageWaitQueue& queue) {
        for (auto it = queue.items.begin();
             it != queue.items.end() && static_cast<int>(finished.size()) < kQvTextureHoldersPerCall;) {
            if (!qv_TextureHolder_HasNoPendingTextures(*it)) {
                ++it;
                continue;
            }
            finished.push_back(*it);
            it = queue.items.erase(it);
        }
    });
    // Released outside the lock: an object that goes may queue or look up others.
    for (qvITextureHolder* holder : finished) holder->ReleaseHolderRef();
}

// Without a creator the models stay queued. Otherwise up to the limit are taken out under the lock
// and built after it is let go: 1500 queued models take two calls, 1024 and then 476.
void RunModels(qvPendingWorkState& state) {
    qvLockGuard<qvMutex> turn(state.modelTurn);
    const qvVertexBufferCreateFn create = state.vertexBufferCreator.load(std::memory_order_acquire);
    if (!create) return;
    std::vector<QV::Model*> models;
    WithModelQueue([&](QV::PostponedModelQueue& queue) {
        for (auto it = queue.items.begin();
             it != queue.items.end() && static_cast<int>(models.size()) < kQvVertexBufferCreationsPerCall;) {
            models.push_back(*it);
            it = queue.items.erase(it);
        }
    });
    for (QV::Model* model : models) {
        // The queue's reference keeps the model alive through its creation, so it is given back
        // only afterwards.
        create(model);
        qv_Model_Release(model);
    }
}

// Up to kQvPostponedReleasesPerCall images from the start of the release set give back the reference
// the set held. An image has no release step of its own before that: its release hook runs at zero.
void RunReleases(qvPendingWorkState& state) {
    qvLockGuard<qvMutex> turn(state.releaseTurn);
    std::vector<qvImage*> released;
    // The set is sorted by pointer, so the images that go first are not necessarily the ones
    // queued first.
    WithReleaseQueue([&](QV::PostponedImageQueue& queue) {
        for (auto it = queue.items.begin();
             it != queue.items.end() && static_cast<int>(released.size()) < kQvPostponedReleasesPerCall;) {
            released.push_back(*it);
            it = queue.items.erase(it);
        }
    });
    // Released outside the lock: an image that goes may queue others.
    for (qvImage* image : released) qv_Image_Release(image);
}

void RunHandles(qvPendingWorkState& state) {
    qvLockGuard<qvMutex> turn(state.handleTurn);
    WithValueQueue([](QV::PostponedValueQueue& queue) { queue.items.clear(); });
}

}  // namespace

// The containers are swapped into locals under their locks and their references given back at the
// end, because a release may come back to these queues. No turn lock is taken, so call this while
// no upload is being run: FinishUpload would subtract its bytes from a counter already set to
// zero.
void qv_PendingWork_Reset(std::thread::id deviceThread) {
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    std::list<std::unique_ptr<qvUploadRecord>> uploads;
    std::set<qvITextureHolder*> holders;
    std::set<QV::Model*> models;
    std::set<qvImage*> releases;
    {
        qvLockGuard<qvMutex> hold(state.uploadLock);
        uploads.swap(state.uploads);
        state.queuedBytes = 0;
        state.largestUpload = 0;
        state.uploadsProcessed = 0;
    }
    {
        qvLockGuard<qvMutex> hold(state.fontLock);
        state.fonts.clear();
    }
    WithImageWaitQueue([&](QV::PostponedImageWaitQueue& queue) { queue.items.swap(holders); });
    WithModelQueue([&](QV::PostponedModelQueue& queue) { queue.items.swap(models); });
    WithValueQueue([](QV::PostponedValueQueue& queue) { queue.items.clear(); });
    WithReleaseQueue([&](QV::PostponedImageQueue& queue) { queue.items.swap(releases); });
    state.fontBuilder.store(nullptr);
    state.vertexBufferCreator.store(nullptr);
    state.deviceThread.store(deviceThread);
    // The byte count is zero now, so threads waiting in qv_Image_QueueUpload must wake to see that
    // there is room.
    state.uploadRoom.notify_all();
    // Dropped uploads leave their images ready (without texture), so nothing waits on them.
    for (auto& record : uploads) {
        record->image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
        qv_Image_SetReady(record->image, true);
        qv_Image_Release(record->image);
    }
    for (qvITextureHolder* holder : holders) holder->ReleaseHolderRef();
    for (QV::Model* model : models) qv_Model_Release(model);
    for (qvImage* image : releases) qv_Image_Release(image);
}

bool qv_PendingWork_IsDeviceThread() {
    return qv_GraphicsData_LoadingState().pending.deviceThread.load() == std::this_thread::get_id();
}

qvPendingWorkCounters qv_PendingWork_GetCounters() {
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    qvLockGuard<qvMutex> hold(state.uploadLock);
    // Read under one lock, so the three numbers belong to the same moment.
    return {state.queuedBytes, state.largestUpload, state.uploadsProcessed};
}

// The order matters: uploads clear the pending flag that the font and holder steps test, so a font
// or holder can finish in the same call as its image. Releases come after holders and models, so
// images queued for release by objects going away there can still be handled in this call.
void qv_Graphics_ProcessPendingWork() {
    // left out(graphics/render): the renderer's image copy step before the pending work: the renderer
    // keeps no image-copy switch and has no region copy of an image into its current target to run.
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    RunUploads(state);
    RunFonts(state);
    RunHolders(state);
    RunModels(state);
    RunReleases(state);
    RunHandles(state);
}

void qv_Graphics_BeginExclusivePostponedWork() {
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    QV_ASSERT(!state.exclusive);
    // An open bracket is kept as it is, and the releases are not run a second time.
    if (state.exclusive) return;
    // The locks are taken first; the two steps below then lock their holders again on the same
    // thread, which works because the locks are re-entrant. One pass gives back at most
    // kQvPostponedReleasesPerCall images, and the rest stay queued.
    state.exclusive = std::make_unique<QV::PostponedProcessing>();
    RunReleases(state);
    RunHandles(state);
}

// Destroying the object lets the locks go, so this belongs on the thread that ran Begin. Without
// an open bracket it does nothing.
void qv_Graphics_EndExclusivePostponedWork() { qv_GraphicsData_LoadingState().pending.exclusive.reset(); }

namespace {

// With 0x100000 bytes queued, 0x700000 more just fit the limit of 0x800000 and one byte more is
// refused. A size above kQvUploadLargest could never share the queue, so it is let in only when
// nothing is queued; otherwise its thread would wait for ever.
bool BudgetAllows(std::uint64_t queued, std::uint64_t size) {
    if (size > kQvUploadLargest) return queued == 0;
    return queued + size <= kQvUploadQueueLimit;
}

}  // namespace

// The answer holds only for the moment of the call, since other threads may queue or finish
// uploads as soon as the lock is let go.
bool qv_Image_CanQueueUpload(std::uint64_t size) {
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    qvLockGuard<qvMutex> hold(state.uploadLock);
    return BudgetAllows(state.queuedBytes, size);
}

bool qv_Image_QueueUpload(const char* name, const char* requestedName, qvImage* image, std::vector<std::uint8_t>& data,
                          const QV::ImageContext* context) {
    // The device thread runs the queue: waiting for room there would wait on itself.
    if (qv_PendingWork_IsDeviceThread()) return false;
    if (data.empty() || !image) return false;
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    const std::uint64_t size = data.size();
    {
        // The wait gives up the mutex while it sleeps, so FinishUpload can lower the count. The
        // loop tests again after each wake, as a wake does not promise room for this size.
        qvUniqueLock<qvMutex> hold(state.uploadLock);
        while (!BudgetAllows(state.queuedBytes, size)) state.uploadRoom.wait(hold.GetNative());
    }
    // Nothing has been changed up to here, so on false the caller still has its data and the image
    // its old state.
    if (!qv_Image_TryAddRef(image)) return false;
    auto record = std::make_unique<qvUploadRecord>();
    record->name = name ? name : "";
    record->requestedName = requestedName ? requestedName : "";
    record->image = image;
    record->size = size;
    if (context) {
        record->context = *context;
        record->hasContext = true;
    }
    // The image is marked before the record enters the list. Once it is there, the device thread
    // may load it and clear the flag at once; setting the flag after that would leave the image
    // pending with no upload to end it.
    qv_Image_SetReady(image, false);
    image->flagsE |= kQvImageE_UploadPending;
    SetSidesFromHeader(image, record->name, data);
    record->data = std::move(data);
    data.clear();
    // The lock was free while the record was built, so the total can pass the limit: two threads
    // with 0x500000 bytes each may both see an empty queue and together count 0xA00000. Later
    // uploads then wait until it has dropped.
    qvLockGuard<qvMutex> hold(state.uploadLock);
    // Another thread may have queued meanwhile: the budget was a wish, the bytes are counted now.
    state.queuedBytes += size;
    state.uploads.push_back(std::move(record));
    return true;
}

// Stores the font and image pointers as given, without adding a reference; only the name is
// copied, with null becoming an empty name.
bool qv_Font_QueueSetup(void* font, qvImage* image, const char* name, std::uint32_t value) {
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    qvLockGuard<qvMutex> hold(state.fontLock);
    state.fonts.push_back({font, image, name ? name : "", value});
    return true;
}

bool qv_Font_IsSetupQueued(const void* font) {
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    qvLockGuard<qvMutex> hold(state.fontLock);
    return std::any_of(state.fonts.begin(), state.fonts.end(),
                       [font](const qvFontUploadEntry& e) { return e.font == font; });
}

// Removes all entries of the font, and returns the first image that is not null among them. A
// set-up that RunFonts has already taken out is not found, so null does not prove that none was
// ever queued.
qvImage* qv_Font_CancelSetup(const void* font) {
    qvPendingWorkState& state = qv_GraphicsData_LoadingState().pending;
    qvLockGuard<qvMutex> hold(state.fontLock);
    qvImage* image = nullptr;
    for (auto it = state.fonts.begin(); it != state.fonts.end();) {
        if (it->font != font) {
            ++it;
            continue;
        }
        if (!image) image = it->image;
        it = state.fonts.erase(it);
    }
    return image;
}

// The release store pairs with the acquire load in RunFonts, so what was written before installing
// the builder is visible to the thread that calls it.
void qv_Font_SetSetupBuilder(qvFontSetupFn builder) {
    qv_GraphicsData_LoadingState().pending.fontBuilder.store(builder, std::memory_order_release);
}

bool qv_Graphics_QueueTextureHolder(qvITextureHolder* holder) {
    if (!holder || !holder->TryAddHolderRef()) return false;
    // The reference is taken before the insertion, because the pending work may remove the entry
    // and give its reference back as soon as the lock is free. When the object was queued already,
    // the extra reference is returned, and the result is still true.
    const bool inserted =
        WithImageWaitQueue([&](QV::PostponedImageWaitQueue& queue) { return queue.items.insert(holder).second; });
    if (!inserted) holder->ReleaseHolderRef();
    return true;
}

// Empty slots and a null holder count as nothing pending. RunHolders calls this with the
// image-wait queue locked, so the slot getters should stay short.
bool qv_TextureHolder_HasNoPendingTextures(const qvITextureHolder* holder) {
    if (!holder) return true;
    const int slots = holder->GetTextureSlotCount();
    for (int slot = 0; slot < slots; ++slot) {
        const qvImage* image = holder->GetTextureSlot(slot);
        if (image && (image->flagsE & kQvImageE_UploadPending)) return false;
    }
    return true;
}

// The added reference keeps the model alive until RunModels has built it or a reset drops it. A
// model queued twice before that is built once.
bool qv_Graphics_QueueVertexBufferCreation(QV::Model* model) {
    if (!model || !qv_Model_TryAddRef(model)) return false;
    const bool inserted = WithModelQueue([model](QV::PostponedModelQueue& queue) { return queue.items.insert(model).second; });
    if (!inserted) qv_Model_Release(model);
    return true;
}

void qv_Graphics_SetVertexBufferCreator(qvVertexBufferCreateFn creator) {
    qv_GraphicsData_LoadingState().pending.vertexBufferCreator.store(creator, std::memory_order_release);
}

void qv_Graphics_QueueHandles(int count, const std::uint32_t* values) {
    if (count <= 0 || !values) return;
    // Values are appended in order and repeats are kept, unlike in the queues that are sets.
    WithValueQueue([&](QV::PostponedValueQueue& queue) { queue.items.insert(queue.items.end(), values, values + count); });
}

// The set's reference comes on top of the caller's own, so the image cannot go before RunReleases
// gives it back, even if the others are dropped meanwhile.
bool qv_Image_QueueRelease(qvImage* image) {
    qvImage* root = image ? qv_Image_TryAddRef(image) : nullptr;
    if (!root) return false;
    const bool inserted = WithReleaseQueue([image](QV::PostponedImageQueue& queue) { return queue.items.insert(image).second; });
    if (!inserted) qv_Image_Release(image);
    return true;
}
