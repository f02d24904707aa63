// The graphics-device lock.
#include "engine/graphics/device/qv_GraphicsLock.h"

#include "engine/system/jobs/qv_Mutex.h"

#include <atomic>

namespace {
// The graphics lock: the mutex (constant-initialised, so it works from the first static constructor
// on), its owner and its depth. The owner and depth are written only by the thread holding the mutex
// and read by anyone. Not reset: it is held across start-up and shut-down themselves.
struct GraphicsLockState {
    qvRecursiveMutex mutex;
    std::atomic<std::thread::id> owner{};
    std::atomic<int> depth{0};
};
GraphicsLockState g_graphicsLock;
}  // namespace

// The lock is held between a caller's qv_Graphics_Lock and its qv_Graphics_Unlock, across calls.
void qv_Graphics_Lock() QV_NO_THREAD_SAFETY_ANALYSIS {
    g_graphicsLock.mutex.Lock();
    g_graphicsLock.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    g_graphicsLock.depth.fetch_add(1, std::memory_order_relaxed);
}

int qv_Graphics_Unlock() QV_NO_THREAD_SAFETY_ANALYSIS {
    // Only the owner may release: unlocking a mutex held by another thread would corrupt it.
    if (g_graphicsLock.owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return 0;
    const int before = g_graphicsLock.depth.fetch_sub(1, std::memory_order_relaxed);
    if (before == 1) g_graphicsLock.owner.store(std::thread::id(), std::memory_order_relaxed);
    g_graphicsLock.mutex.Unlock();
    return before;
}

std::thread::id qv_Graphics_LockOwner() { return g_graphicsLock.owner.load(std::memory_order_relaxed); }
bool qv_Graphics_LockIsOwned() { return qv_Graphics_LockOwner() != std::thread::id(); }
int qv_Graphics_LockDepth() { return g_graphicsLock.depth.load(std::memory_order_relaxed); }
