// The holders of the postponed graphics work: process-wide queues of work that may not be done at once
// (images waiting for their notifications, models waiting for their vertex buffers, objects waiting for
// their images, pending values),
// filled from any thread and drained a little at a time by the per-frame pending-work step.
//
// A holder is a reader-writer spin lock and a container. Every user takes the holder through its
// accessor, which locks it for writing (re-entrant: the same thread may take it again, and must release
// as often) and records the lock in the caller's empty write guard; the guard's release (or its
// destruction, also when an exception unwinds) lets the holder go. Readers never use these holders.
//
// Queued images and models hold one added reference each, taken and given back by the code that queues
// and drains them. The holders live from their first use to process exit, when their containers are
// freed.
//
// Objects waiting for their images (texture holders) hold one added reference each too; the pending
// work lets go of an object once none of its images waits for an upload.
//
// left out(graphics/data): the holder of queued image decodes (QV::PostponedImageLoad records,
// qv_Postponed_LockImageLoads) with the pending work's lock set (QV::PostponedLockSet). That queue is kept
// by the pending work itself (qvPendingWorkState's uploads, under a plain mutex, with a turn mutex per
// pass in place of the lock set's sections): a thread queuing an upload waits on a condition until the
// byte budget lets it in, which needs a mutex that the wait can let go of, not a re-entrant spin lock.
#pragma once

#include "engine/system/jobs/qv_RWSpinLock.h"

#include <cstdint>
#include <set>
#include <vector>

class qvImage;
class qvITextureHolder;
namespace QV {
class Model;

template <class Container>
struct PostponedQueue {
    qvRWSpinLock lock;
    alignas(64) Container items;
};

using PostponedImageQueue = PostponedQueue<std::set<qvImage*>>;
using PostponedModelQueue = PostponedQueue<std::set<Model*>>;
using PostponedValueQueue = PostponedQueue<std::vector<std::uint32_t>>;
using PostponedImageWaitQueue = PostponedQueue<std::set<qvITextureHolder*>>;

// Holds the write locks of the three holders for its life (the exclusive bracket of the pending work):
// no other thread can queue postponed work while it exists. The holders are re-entrant for their owner,
// so the thread that holds it may still queue and process work.
class PostponedProcessing {
public:
    PostponedProcessing();
    PostponedProcessing(const PostponedProcessing&) = delete;
    PostponedProcessing& operator=(const PostponedProcessing&) = delete;

private:
    // Let go in the reverse order of their taking, as members are.
    qvRWSpinLockWriteGuard m_images;
    qvRWSpinLockWriteGuard m_models;
    qvRWSpinLockWriteGuard m_values;
};

}  // namespace QV

// Each locks its holder for writing into the (empty) guard and returns the holder.
// The postponed work queues, the graphics data record's part (qvGraphicsDataState::postponed): images to
// release, models waiting for vertex buffers, values, objects waiting for their images.
struct qvPostponedQueues {
    QV::PostponedImageQueue images;
    QV::PostponedModelQueue vertexBuffers;
    QV::PostponedValueQueue values;
    QV::PostponedImageWaitQueue imageWaits;
};

// The record's part, made with the record on first use (defined with the record).
qvPostponedQueues& qv_GraphicsData_PostponedQueues();

QV::PostponedImageQueue& qv_Postponed_LockImages(qvRWSpinLockWriteGuard& guard);
QV::PostponedModelQueue& qv_Postponed_LockVertexBuffers(qvRWSpinLockWriteGuard& guard);
QV::PostponedValueQueue& qv_Postponed_LockValues(qvRWSpinLockWriteGuard& guard);
QV::PostponedImageWaitQueue& qv_Postponed_LockImageWaits(qvRWSpinLockWriteGuard& guard);
