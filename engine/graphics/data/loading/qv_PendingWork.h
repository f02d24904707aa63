// Deferred graphics work: what must run on the device thread (the thread that started the engine) a
// little at a time instead of where it was asked for. qv_Graphics_ProcessPendingWork runs five queues in
// order, each with a per-call limit:
//
//   1 image uploads            queued IMG/TDX file data turned into textures    0x80000 bytes per call
//   2 font set-ups             fonts built once their image is uploaded        1 entry per call
//   3 texture holders          objects dropped once their textures are up      128 per call
//   4 vertex-buffer creations  models whose vertex buffers are made here       1024 per call
//   5 handle list              u32 values, emptied whole                       -
//
// It runs every frame and from every wait for an image on the device thread, so such a wait always makes
// progress. Uploads are queued from other threads only (the device thread would wait on itself): a queue
// holds at most 0x800000 bytes of file data, and an upload larger than 0x7FFFFF bytes waits for an empty
// queue; a queuing thread waits on a condition until the budget lets it in.
//
// An upload whose data cannot be made into an image is dropped after that one attempt ("IMG: Failed to
// load ..." in the log): its image becomes ready without texture, so nothing waits on it for ever, and
// its bytes leave the budget.
//
// The font builder and the vertex-buffer creator belong to the fonts and to the model render data: they
// are installed here by those libraries; while a slot is empty its queue keeps its entries.
//
// State: one process-wide record, reset by engine start-up and shut-down (qv_PendingWork_Reset), which
// drops every queued entry with its references. Each queue has a lock of its own for its container and a
// turn lock that qv_Graphics_ProcessPendingWork holds around the queue's turn, so two threads processing
// pending work run each queue one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

class qvImage;
namespace QV {
class ImageContext;
class Model;
}  // namespace QV

// An object that holds textures in slots and must live until their uploads are done (queue 3).
class qvITextureHolder {
public:
    // One more reference; false when the object is already on its way out (count 0).
    virtual bool TryAddHolderRef() = 0;
    // Gives one reference back (the object goes at 0).
    virtual void ReleaseHolderRef() = 0;
    virtual int GetTextureSlotCount() const = 0;
    virtual qvImage* GetTextureSlot(int slot) const = 0;

protected:
    ~qvITextureHolder() = default;
};

// Builds a font from its uploaded image's extra block (installed by the fonts).
using qvFontSetupFn = void (*)(void* font, qvImage* image, const char* name, std::uint32_t value);
// Makes a model's vertex buffers (installed by the model render data).
using qvVertexBufferCreateFn = void (*)(QV::Model* model);

inline constexpr std::uint64_t kQvUploadBudgetPerCall = 0x80000;   // bytes of file data one call uploads
inline constexpr std::uint64_t kQvUploadQueueLimit = 0x800000;     // bytes of file data queued at most
inline constexpr std::uint64_t kQvUploadLargest = 0x7FFFFF;        // larger uploads wait for an empty queue
inline constexpr int kQvTextureHoldersPerCall = 128;
inline constexpr int kQvVertexBufferCreationsPerCall = 1024;
inline constexpr int kQvPostponedReleasesPerCall = 1024;

struct qvPendingWorkCounters {
    std::uint64_t queuedBytes;    // upload data queued and not yet processed
    std::uint64_t largestUpload;  // largest single upload processed
    std::int32_t uploadsProcessed;
};

// Drops every queued entry (releasing what it holds), clears the counters and the installed slots, and
// records the device thread. Start-up passes its own thread, shut-down a default id.
void qv_PendingWork_Reset(std::thread::id deviceThread);
bool qv_PendingWork_IsDeviceThread();
qvPendingWorkCounters qv_PendingWork_GetCounters();

void qv_Graphics_ProcessPendingWork();

// The exclusive bracket: Begin takes every postponed holder's lock for the calling thread (other threads
// that queue postponed work wait until End), then gives back queued releases and empties the value list.
// Not nested; the device thread only.
void qv_Graphics_BeginExclusivePostponedWork();
void qv_Graphics_EndExclusivePostponedWork();

// Queue 1. Takes the data (emptied on success) and one reference on the image, marks it not ready with
// its upload pending and its size read from the data's header (".TDX" names: u16 at 2 and 4; IMG: at 20
// and 22). Waits while the budget refuses size. False (nothing taken) on the device thread, without data
// or image, or for an image on its way out.
bool qv_Image_QueueUpload(const char* name, const char* requestedName, qvImage* image, std::vector<std::uint8_t>& data,
                          const QV::ImageContext* context);
// The budget: above 0x7FFFFF bytes only while nothing is queued; otherwise while queued + size stays
// within 0x800000.
bool qv_Image_CanQueueUpload(std::uint64_t size);

// Queue 2: always true. IsSetupQueued: whether an entry for the font waits.
bool qv_Font_QueueSetup(void* font, qvImage* image, const char* name, std::uint32_t value);
bool qv_Font_IsSetupQueued(const void* font);
// Drops the font's queued entries (a font going away before its build ran); the image the first of
// them held, which the caller now owns, or null.
qvImage* qv_Font_CancelSetup(const void* font);
void qv_Font_SetSetupBuilder(qvFontSetupFn builder);

// Queue 3: false for null or an object on its way out; one reference per queued object (queuing it again
// keeps one entry and one reference).
bool qv_Graphics_QueueTextureHolder(qvITextureHolder* holder);
// True when none of the object's slots holds an image whose upload is pending.
bool qv_TextureHolder_HasNoPendingTextures(const qvITextureHolder* holder);

// Queue 4: the same insertion rule for models.
bool qv_Graphics_QueueVertexBufferCreation(QV::Model* model);
void qv_Graphics_SetVertexBufferCreator(qvVertexBufferCreateFn creator);

// Queue 5.
void qv_Graphics_QueueHandles(int count, const std::uint32_t* values);

// Keeps one reference on the image in the set of images waiting for release (the same insertion rule: an
// image queued twice is held once); the pending-work step gives up to 1024 of them back per call.
bool qv_Image_QueueRelease(qvImage* image);
