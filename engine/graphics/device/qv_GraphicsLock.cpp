// The graphics-device lock.
#include "engine/graphics/device/qv_GraphicsLock.h"

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"

#include <atomic>

// The lock is held between a caller's qv_Graphics_Lock and its qv_Graphics_Unlock, across calls.
int qv_Graphics_Lock() QV_NO_THREAD_SAFETY_ANALYSIS {
    qvGraphicsLockState& lock = qv_GraphicsDevice_State().lock;
    // The mutex comes first, so that only its holder writes the owner and depth; a nested call by
    // the same thread passes straight through.
    lock.mutex.Lock();
    lock.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    const int before = lock.depth.fetch_add(1, std::memory_order_relaxed);
    QV_ASSERT_MSG(before >= 0, "the lock is taken no fewer times than it is given back");
    return before;
}

int qv_Graphics_Unlock() QV_NO_THREAD_SAFETY_ANALYSIS {
    qvGraphicsLockState& lock = qv_GraphicsDevice_State().lock;
    // Only the owner may release: unlocking a mutex held by another thread would corrupt it.
    if (lock.owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return 0;
    const int before = lock.depth.fetch_sub(1, std::memory_order_relaxed);
    QV_ASSERT_MSG(before >= 1, "the thread that owns the lock holds it at least once");
    // Cleared before the mutex is released: afterwards another thread may have stored its id, and
    // erasing that would make its own unlock return 0 and leave the mutex held. From depth 2, the
    // first release keeps the owner and the second clears it.
    if (before == 1) lock.owner.store(std::thread::id(), std::memory_order_relaxed);
    lock.mutex.Unlock();
    return before;
}

int qv_Graphics_UnlockAll() {
    // At depth 3 the calls return 3, 2, 1, then 0 because the owner is cleared, so 3 is returned.
    int released = 0;
    while (qv_Graphics_Unlock() > 0) ++released;
    return released;
}

std::thread::id qv_Graphics_LockOwner() { return qv_GraphicsDevice_State().lock.owner.load(std::memory_order_relaxed); }
// For a thread that does not hold the lock, the answer may be outdated at once.
bool qv_Graphics_LockIsOwned() { return qv_Graphics_LockOwner() != std::thread::id(); }
int qv_Graphics_LockDepth() { return qv_GraphicsDevice_State().lock.depth.load(std::memory_order_relaxed); }
