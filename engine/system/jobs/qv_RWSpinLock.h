// qvRWSpinLock: the engine's reader-writer lock for data that many threads read and few write briefly.
//
// It never blocks in the kernel: a waiting thread gives up its time slice and tries again. The write
// holder may take the lock again, for writing (counted, so it needs as many unlocks) or for reading
// (at once), without deadlocking.
//
// Three words, each on a cache line of its own so that reader traffic on the state does not bounce the
// line the owner check reads:
//
//   state      bit 31 set while a writer holds the lock; the low bits count readers, including readers
//              that have announced themselves and are waiting for a foreign writer to leave
//   owner      the writing thread's id, 0 when none
//   recursion  extra write acquisitions by the owner
//
// A writer enters only when the state is exactly 0, so no reader is ever inside together with a foreign
// writer; a steady stream of readers can keep a writer waiting. No wait has a time-out. Uncontended read
// and write acquisitions cost one interlocked operation each.
//
// qvSpinLock is the plain exclusive form: one word, not re-entrant.
//
// Threads: any thread; the owner and recursion words are written only by the thread that holds the write
// lock.
#pragma once

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_ThreadSafety.h"

#include <atomic>
#include <cstdint>

class QV_CAPABILITY("rw spin lock") qvRWSpinLock {
public:
    qvRWSpinLock() = default;
    qvRWSpinLock(const qvRWSpinLock&) = delete;
    qvRWSpinLock& operator=(const qvRWSpinLock&) = delete;

    // Shared acquisition; returns at once for the thread that holds the write lock.
    void ReadLock() QV_ACQUIRE_SHARED();
    // Shared acquisition without waiting: false (nothing held) while another thread writes.
    bool TryReadLock() QV_TRY_ACQUIRE_SHARED(true);
    void ReadUnlock() QV_RELEASE_SHARED();
    // Exclusive acquisition, re-entrant for the owner.
    void WriteLock() QV_ACQUIRE();
    // Undoes one write acquisition; the last one lets other threads in.
    void WriteUnlock() QV_RELEASE();

    // Whether the calling thread holds the write lock (the engine asserts of code that needs it held).
    bool IsWriteHeldByCaller() const;

    // What the words hold now (for diagnostics and tests).
    std::int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    std::uint32_t GetOwner() const { return m_owner.load(std::memory_order_acquire); }
    std::int32_t GetRecursion() const { return m_recursion.load(std::memory_order_relaxed); }

private:
    alignas(64) std::atomic<std::int32_t> m_state{0};
    alignas(64) std::atomic<std::uint32_t> m_owner{0};
    // Written only by the write holder; atomic so diagnostics may read it from any thread.
    alignas(64) std::atomic<std::int32_t> m_recursion{0};
};
static_assert(sizeof(qvRWSpinLock) == 3 * 64, "each word of the lock sits on its own cache line");

// Guards: one pointer to the lock they hold, null when empty. Each releases its lock when destroyed.
class QV_SCOPED_CAPABILITY qvRWSpinLockReadGuard {
public:
    qvRWSpinLockReadGuard() = default;
    explicit qvRWSpinLockReadGuard(qvRWSpinLock& lock) QV_ACQUIRE_SHARED(lock) : m_lock(&lock) { lock.ReadLock(); }
    qvRWSpinLockReadGuard(qvRWSpinLockReadGuard&& other) noexcept : m_lock(other.m_lock) { other.m_lock = nullptr; }
    qvRWSpinLockReadGuard& operator=(qvRWSpinLockReadGuard&& other) noexcept;
    qvRWSpinLockReadGuard(const qvRWSpinLockReadGuard&) = delete;
    qvRWSpinLockReadGuard& operator=(const qvRWSpinLockReadGuard&) = delete;
    ~qvRWSpinLockReadGuard() QV_RELEASE() { Release(); }

    // Read-unlocks the held lock and empties the guard; nothing for an empty guard.
    void Release() QV_RELEASE();
    qvRWSpinLock* GetLock() const { return m_lock; }

private:
    friend qvRWSpinLockReadGuard& qv_RWSpinLock_ScopedReadLock(qvRWSpinLock* lock, qvRWSpinLockReadGuard& guard);
    friend qvRWSpinLockReadGuard& qv_RWSpinLock_TryAcquireReadGuard(qvRWSpinLock* lock, qvRWSpinLockReadGuard& guard);
    qvRWSpinLock* m_lock = nullptr;
};

class QV_SCOPED_CAPABILITY qvRWSpinLockWriteGuard {
public:
    qvRWSpinLockWriteGuard() = default;
    explicit qvRWSpinLockWriteGuard(qvRWSpinLock& lock) QV_ACQUIRE(lock) : m_lock(&lock) { lock.WriteLock(); }
    qvRWSpinLockWriteGuard(qvRWSpinLockWriteGuard&& other) noexcept : m_lock(other.m_lock) { other.m_lock = nullptr; }
    qvRWSpinLockWriteGuard& operator=(qvRWSpinLockWriteGuard&& other) noexcept;
    qvRWSpinLockWriteGuard(const qvRWSpinLockWriteGuard&) = delete;
    qvRWSpinLockWriteGuard& operator=(const qvRWSpinLockWriteGuard&) = delete;
    ~qvRWSpinLockWriteGuard() QV_RELEASE() { Release(); }

    // Write-unlocks the held lock and empties the guard; nothing for an empty guard.
    void Release() QV_RELEASE();
    qvRWSpinLock* GetLock() const { return m_lock; }

private:
    friend qvRWSpinLockWriteGuard& qv_RWSpinLock_ScopedWriteLock(qvRWSpinLock* lock, qvRWSpinLockWriteGuard& guard);
    qvRWSpinLock* m_lock = nullptr;
};

// The lock operations as free functions.
void qv_RWSpinLock_ReadLock(qvRWSpinLock* lock) QV_ACQUIRE_SHARED(*lock);
void qv_RWSpinLock_ReadUnlock(qvRWSpinLock* lock) QV_RELEASE_SHARED(*lock);
void qv_RWSpinLock_WriteLock(qvRWSpinLock* lock) QV_ACQUIRE(*lock);
void qv_RWSpinLock_WriteUnlock(qvRWSpinLock* lock) QV_RELEASE(*lock);
// Locks and stores the lock in the guard (which must be empty); returns the guard. The analysis cannot
// tie a lock taken here to the guard handed in: code that reaches guarded fields after these says why
// it is safe. The content code calls these two qv_RWSpinLock_AcquireReadGuard and
// qv_RWSpinLock_AcquireWriteGuard.
qvRWSpinLockReadGuard& qv_RWSpinLock_ScopedReadLock(qvRWSpinLock* lock, qvRWSpinLockReadGuard& guard);
qvRWSpinLockWriteGuard& qv_RWSpinLock_ScopedWriteLock(qvRWSpinLock* lock, qvRWSpinLockWriteGuard& guard);
// TryReadLock into the (empty) guard: the guard stays empty when another thread writes.
qvRWSpinLockReadGuard& qv_RWSpinLock_TryAcquireReadGuard(qvRWSpinLock* lock, qvRWSpinLockReadGuard& guard);
// Release the guard's lock; nothing for an empty guard.
void qv_RWSpinLock_ScopedWriteRelease(qvRWSpinLockWriteGuard& guard);
void qv_RWSpinLock_ReleaseReadGuard(qvRWSpinLockReadGuard& guard);

// The plain exclusive spin lock: acquire sets bit 31 from 0, release clears it. Not re-entrant.
class QV_CAPABILITY("spin lock") qvSpinLock {
public:
    qvSpinLock() = default;
    qvSpinLock(const qvSpinLock&) = delete;
    qvSpinLock& operator=(const qvSpinLock&) = delete;

    void Lock() QV_ACQUIRE();
    void Unlock() QV_RELEASE() {
        const std::int32_t before = m_word.fetch_and(0x7FFFFFFF, std::memory_order_release);
        QV_ASSERT_MSG((before & kHeld) != 0, "a spin lock is released while held");
    }
    bool IsLocked() const { return (m_word.load(std::memory_order_relaxed) & kHeld) != 0; }

private:
    static constexpr std::int32_t kHeld = static_cast<std::int32_t>(0x80000000u);
    std::atomic<std::int32_t> m_word{0};
};

// Holds a qvSpinLock for a scope.
class QV_SCOPED_CAPABILITY qvSpinLockGuard {
public:
    explicit qvSpinLockGuard(qvSpinLock& lock) QV_ACQUIRE(lock) : m_lock(lock) { m_lock.Lock(); }
    ~qvSpinLockGuard() QV_RELEASE() { m_lock.Unlock(); }
    qvSpinLockGuard(const qvSpinLockGuard&) = delete;
    qvSpinLockGuard& operator=(const qvSpinLockGuard&) = delete;

private:
    qvSpinLock& m_lock;
};
