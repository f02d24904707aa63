/*
 * Hands out three function-local static queues by reference, each with the write lock on its own
 * lock field taken through the caller's guard before the reference is returned.
 */
#include "engine/graphics/data/qv_PostponedQueues.h"

namespace {

template <class Queue>
Queue& Lock(Queue& queue, qvRWSpinLockWriteGuard& guard) {
    qv_RWSpinLock_AcquireWriteGuard(&queue.lock, guard);
    return queue;
}

}  // namespace

QV::PostponedImageQueue& qv_Postponed_LockImages(qvRWSpinLockWriteGuard& guard) {
    // Built on the first call, which the language makes thread-safe.
    static QV::PostponedImageQueue queue;
    return Lock(queue, guard);
}

QV::PostponedModelQueue& qv_Postponed_LockVertexBuffers(qvRWSpinLockWriteGuard& guard) {
    static QV::PostponedModelQueue queue;
    return Lock(queue, guard);
}

QV::PostponedValueQueue& qv_Postponed_LockValues(qvRWSpinLockWriteGuard& guard) {
    static QV::PostponedValueQueue queue;
    return Lock(queue, guard);
}
