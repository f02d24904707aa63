/*
 * Hands out and takes back file handle slots from one fixed array, with the in-use byte marking
 * what is taken. Taking, releasing, counting and resetting run under the pool's lock. A release
 * also signals a condition that a waiting allocation sleeps on.
 */
#include "engine/files/io/qv_FileHandlePool.h"

#include "engine/files/io/qv_FileIOState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace {

// Takes a slot; the caller holds the lock.
qvFileHandle* TakeFreeSlot(qvFileHandlePool& pool) {
    for (qvFileHandle& slot : pool.slots) {
        if (slot.in_use) continue;
        // Wiping clears what the last user left, and in_use with it, so the slot is marked taken
        // only afterwards.
        slot = qvFileHandle{};
        slot.stream_state = nullptr;
        slot.in_use = 1;
        slot.unbuffered = 0;
        slot.kind = kQvFileKind_Plain;
        return &slot;
    }
    return nullptr;
}

// Backings that predate qv_File_ReleaseHandle clear the in-use byte themselves without waking anyone,
// so a waiting open also looks again at this interval.
constexpr std::chrono::milliseconds kRecheckInterval{1};

}  // namespace

qvFileHandle* qv_File_AllocHandle() {
    qvFileHandlePool& pool = qv_Files_IOState().handles;
    qvLockGuard guard(pool.lock);
    return TakeFreeSlot(pool);
}

qvFileHandle* qv_File_AllocHandleWait(std::uint32_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    qvFileHandlePool& pool = qv_Files_IOState().handles;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    qvUniqueLock<qvRecursiveMutex> guard(pool.lock);
    for (;;) {
        // The scan comes before the deadline check, so a limit of 0 still gets one try.
        if (qvFileHandle* slot = TakeFreeSlot(pool)) return slot;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return nullptr;
        // Sleeps 1 ms at most, or less near the deadline: with 0.4 ms left it waits 0.4 ms.
        pool.released.wait_until(guard.GetNative(), std::min(deadline, now + kRecheckInterval));
    }
}

void qv_File_ReleaseHandle(qvFileHandle* handle) {
    if (!handle) return;
    qvFileHandlePool& pool = qv_Files_IOState().handles;
    QV_ASSERT_MSG(handle >= pool.slots && handle < pool.slots + kQvFileHandleCount, "a handle goes back to the pool it came from");
    {
        // qv_DiskFile_Close already holds this lock when it calls here, so the lock has to be
        // recursive.
        qvLockGuard guard(pool.lock);
        QV_ASSERT_MSG(handle->in_use, "a handle is given back once");
        // The other fields keep their old values until the slot is next taken.
        handle->in_use = 0;
    }
    pool.released.notify_one();
}

void qv_File_ResetPool() {
    qvFileHandlePool& pool = qv_Files_IOState().handles;
    qvLockGuard guard(pool.lock);
    // Frees every slot by clearing records alone; descriptors held in native are not closed here.
    for (qvFileHandle& slot : pool.slots) slot = qvFileHandle{};
}

int qv_File_HandlesInUse() {
    qvFileHandlePool& pool = qv_Files_IOState().handles;
    qvLockGuard guard(pool.lock);
    int count = 0;
    for (const qvFileHandle& slot : pool.slots) count += slot.in_use ? 1 : 0;
    return count;
}

// The caller brackets its work with these two calls; the lock is held between them.
void qv_File_LockPool() QV_NO_THREAD_SAFETY_ANALYSIS { qv_Files_IOState().handles.lock.Lock(); }

// Must run on the thread that locked, once for each qv_File_LockPool.
void qv_File_UnlockPool() QV_NO_THREAD_SAFETY_ANALYSIS { qv_Files_IOState().handles.lock.Unlock(); }
