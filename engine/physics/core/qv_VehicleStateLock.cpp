// The global vehicle-state lock and its counters.
#include "engine/physics/core/qv_VehicleStateLock.h"

#include "engine/system/locks/qv_Mutex.h"

#include <atomic>

namespace {

// Constant-initialised: usable before start-up and after shut-down.
struct VehicleStateLock {
    qvRecursiveMutex lock;
    std::atomic<std::uint32_t> entries{0};
    std::atomic<int> depth{0};
};
VehicleStateLock g_vehicleState;

}  // namespace

// Entered and left in different scopes by design (see the header).
void qv_VehicleStateLock_Enter() QV_NO_THREAD_SAFETY_ANALYSIS {
    g_vehicleState.lock.Lock();
    g_vehicleState.entries.fetch_add(1, std::memory_order_relaxed);
    g_vehicleState.depth.fetch_add(1, std::memory_order_relaxed);
}

void qv_VehicleStateLock_Leave() QV_NO_THREAD_SAFETY_ANALYSIS {
    g_vehicleState.depth.fetch_sub(1, std::memory_order_relaxed);
    g_vehicleState.lock.Unlock();
}

std::uint32_t qv_VehicleStateLock_GetEntries() { return g_vehicleState.entries.load(std::memory_order_relaxed); }
int qv_VehicleStateLock_GetDepth() { return g_vehicleState.depth.load(std::memory_order_relaxed); }
