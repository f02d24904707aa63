/*
 * Gives access to the process-wide postponed queues: each accessor locks its holder into the
 * caller's guard, and the returned queue may be used only while that guard holds.
 */
#include "engine/graphics/data/loading/qv_PostponedQueues.h"

namespace {

template <class Queue>
Queue& Lock(Queue& queue, qvRWSpinLockWriteGuard& guard) {
    qv_RWSpinLock_ScopedWriteLock(&queue.lock, guard);
    return queue;
}

}  // namespace

QV::PostponedImageQueue& qv_Postponed_LockImages(qvRWSpinLockWriteGuard& guard) {
    return Lock(qv_GraphicsData_PostponedQueues().images, guard);
}

QV::PostponedModelQueue& qv_Postponed_LockVertexBuffers(qvRWSpinLockWriteGuard& guard) {
    return Lock(qv_GraphicsData_PostponedQueues().vertexBuffers, guard);
}

QV::PostponedValueQueue& qv_Postponed_LockValues(qvRWSpinLockWriteGuard& guard) {
    return Lock(qv_GraphicsData_PostponedQueues().values, guard);
}

QV::PostponedImageWaitQueue& qv_Postponed_LockImageWaits(qvRWSpinLockWriteGuard& guard) {
    return Lock(qv_GraphicsData_PostponedQueues().imageWaits, guard);
}

// Code that needs several of these locks at once must take them in this order, or two threads
// could wait on each other.
QV::PostponedProcessing::PostponedProcessing() {
    qv_Postponed_LockImages(m_images);
    qv_Postponed_LockVertexBuffers(m_models);
    qv_Postponed_LockValues(m_values);
}
