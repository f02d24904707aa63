/*
 * Ties one process-wide write lock to guard objects: acquiring locks first and then marks the
 * guard held, and releasing or destroying a held guard undoes that single acquisition.
 */
#include "engine/system/jobs/qv_PedLock.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"

namespace {

qvRWSpinLock& TheLock() {
    static qvRWSpinLock lock;
    return lock;
}

}  // namespace

qvRWSpinLock& PedLock_Get() { return TheLock(); }

// The guard and the lock are tied by the guard's flag, which the analysis cannot follow.
PedLockGuard& PedLock_Acquire(PedLockGuard& guard) QV_NO_THREAD_SAFETY_ANALYSIS {
    QV_ASSERT_MSG(!guard.m_held, "a ped lock guard holds one acquisition at a time");
    TheLock().WriteLock();
    guard.m_held = true;
    return guard;
}

void PedLock_Release(PedLockGuard& guard) QV_NO_THREAD_SAFETY_ANALYSIS {
    if (!guard.m_held) return;
    // Cleared before the ownership check, so that after a refused release the guard's destructor
    // does not try again.
    guard.m_held = false;
    if (!TheLock().IsWriteHeldByCaller()) {
        qv_FatalError("PedLock", "The ped lock was released by a thread that does not hold it");
        return;
    }
    TheLock().WriteUnlock();
}

PedLockGuard::~PedLockGuard() {
    if (m_held) PedLock_Release(*this);
}
