// The graphics-device lock.
#include "engine/graphics/device/qv_GraphicsLock.h"

#include <atomic>
#include <mutex>

namespace {
std::recursive_mutex& Mutex() {
    static std::recursive_mutex mutex;  // created on first use
    return mutex;
}
// Written only by the thread holding the mutex; read by anyone.
std::atomic<std::thread::id> g_owner{};
std::atomic<int> g_depth{0};
}  // namespace

void qv_Graphics_Lock() {
    Mutex().lock();
    g_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    g_depth.fetch_add(1, std::memory_order_relaxed);
}

int qv_Graphics_Unlock() {
    // Only the owner may release: unlocking a mutex held by another thread would corrupt it.
    if (g_owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return 0;
    const int before = g_depth.fetch_sub(1, std::memory_order_relaxed);
    if (before == 1) g_owner.store(std::thread::id(), std::memory_order_relaxed);
    Mutex().unlock();
    return before;
}

std::thread::id qv_Graphics_LockOwner() { return g_owner.load(std::memory_order_relaxed); }
bool qv_Graphics_LockIsOwned() { return qv_Graphics_LockOwner() != std::thread::id(); }
int qv_Graphics_LockDepth() { return g_depth.load(std::memory_order_relaxed); }
