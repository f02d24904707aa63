// The reader-writer spin lock, its guards and the plain spin lock.
#include "engine/system/jobs/qv_RWSpinLock.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_Thread.h"

#include <thread>

namespace {

// Implements a re-entrant reader-writer lock on atomics, the guards that own one acquisition of
// it, and a plain exclusive lock. Readers add themselves to the state word first and look for a
// writer afterwards; writers swap the whole word from 0 to the writer bit. The owner word lets the
// writing thread recognise itself and pass. Acquire operations on the state pair with the release
// in the unlocks, which is why the owner and recursion words can use relaxed order.
constexpr std::int32_t kWriterBit = static_cast<std::int32_t>(0x80000000u);

// The calling thread's id, asked of the system once per thread (the lock compares it on every contended
// acquisition).
std::uint32_t SelfId() {
    thread_local const std::uint32_t id = qv_Thread_GetCurrentId();
    return id;
}

}  // namespace

void qvRWSpinLock::ReadLock() {
    const std::uint32_t self = SelfId();
    // The writer bit is the sign bit, so the new value is negative exactly while a writer holds
    // the lock: 2 readers become 3 and pass, but 0x80000000 becomes 0x80000001 and must wait.
    if (m_state.fetch_add(1, std::memory_order_acquire) + 1 >= 0) return;
    // A writer holds the lock. Our increment is already counted, so no new writer can enter; wait for
    // this one to leave, unless it is us.
    while (m_owner.load(std::memory_order_relaxed) != self) {
        if ((m_state.load(std::memory_order_acquire) & kWriterBit) == 0) return;
        std::this_thread::yield();
    }
}

bool qvRWSpinLock::TryReadLock() {
    if (m_state.fetch_add(1, std::memory_order_acquire) + 1 >= 0) return true;
    if (m_owner.load(std::memory_order_relaxed) == SelfId()) return true;
    // Takes back the announced reader; left in place, it would keep writers out for good.
    m_state.fetch_sub(1, std::memory_order_release);
    return false;
}

void qvRWSpinLock::ReadUnlock() {
    const std::int32_t before = m_state.fetch_sub(1, std::memory_order_release);
    QV_ASSERT_MSG((before & ~kWriterBit) > 0, "a read unlock matches a read lock");
}

void qvRWSpinLock::WriteLock() {
    const std::uint32_t self = SelfId();
    for (;;) {
        // A failed exchange overwrites expected with the current state, so it is set to 0 again on
        // each round.
        std::int32_t expected = 0;
        if (m_state.compare_exchange_weak(expected, kWriterBit, std::memory_order_acquire, std::memory_order_relaxed)) break;
        // Only the write holder passes here. A thread that holds just a read lock must not call
        // WriteLock, because its own count keeps the state from reaching 0.
        if (m_owner.load(std::memory_order_relaxed) == self) {
            m_recursion.store(m_recursion.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            break;
        }
        std::this_thread::yield();
    }
    m_owner.store(self, std::memory_order_relaxed);
}

void qvRWSpinLock::WriteUnlock() {
    QV_ASSERT_MSG(IsWriteHeldByCaller(), "the write lock is released by the thread that holds it");
    const std::int32_t recursion = m_recursion.load(std::memory_order_relaxed);
    // Three WriteLock calls leave a recursion of 2, so two unlocks only count down and the third
    // frees the lock.
    if (recursion > 0) {
        m_recursion.store(recursion - 1, std::memory_order_relaxed);
        return;
    }
    // Cleared before the state is released: afterwards a new writer could already have stored its
    // id, and this 0 would wipe it out.
    m_owner.store(0, std::memory_order_relaxed);
    // Only the writer bit goes. With two readers waiting, 0x80000002 becomes 2 and both enter.
    m_state.fetch_and(0x7FFFFFFF, std::memory_order_release);
}

bool qvRWSpinLock::IsWriteHeldByCaller() const {
    return (m_state.load(std::memory_order_acquire) & kWriterBit) != 0 && m_owner.load(std::memory_order_relaxed) == SelfId();
}

// The guards' own plumbing moves a held lock between guard objects, which the analysis cannot follow.
qvRWSpinLockReadGuard& qvRWSpinLockReadGuard::operator=(qvRWSpinLockReadGuard&& other) noexcept
    QV_NO_THREAD_SAFETY_ANALYSIS {
    if (this != &other) {
        // The guard's own lock is released before its pointer is replaced, or it would stay
        // locked.
        Release();
        m_lock = other.m_lock;
        other.m_lock = nullptr;
    }
    return *this;
}

void qvRWSpinLockReadGuard::Release() QV_NO_THREAD_SAFETY_ANALYSIS {
    if (!m_lock) return;
    m_lock->ReadUnlock();
    // The null makes a later Release, including the destructor's, do nothing.
    m_lock = nullptr;
}

qvRWSpinLockWriteGuard& qvRWSpinLockWriteGuard::operator=(qvRWSpinLockWriteGuard&& other) noexcept
    QV_NO_THREAD_SAFETY_ANALYSIS {
    if (this != &other) {
        Release();
        m_lock = other.m_lock;
        other.m_lock = nullptr;
    }
    return *this;
}

void qvRWSpinLockWriteGuard::Release() QV_NO_THREAD_SAFETY_ANALYSIS {
    if (!m_lock) return;
    m_lock->WriteUnlock();
    m_lock = nullptr;
}

void qv_RWSpinLock_ReadLock(qvRWSpinLock* lock) { lock->ReadLock(); }
void qv_RWSpinLock_ReadUnlock(qvRWSpinLock* lock) { lock->ReadUnlock(); }
void qv_RWSpinLock_WriteLock(qvRWSpinLock* lock) { lock->WriteLock(); }
void qv_RWSpinLock_WriteUnlock(qvRWSpinLock* lock) { lock->WriteUnlock(); }

qvRWSpinLockReadGuard& qv_RWSpinLock_ScopedReadLock(qvRWSpinLock* lock, qvRWSpinLockReadGuard& guard)
    QV_NO_THREAD_SAFETY_ANALYSIS {
    QV_ASSERT_MSG(!guard.m_lock, "a guard takes a lock only while empty");
    lock->ReadLock();
    guard.m_lock = lock;
    return guard;
}

qvRWSpinLockReadGuard& qv_RWSpinLock_TryAcquireReadGuard(qvRWSpinLock* lock, qvRWSpinLockReadGuard& guard)
    QV_NO_THREAD_SAFETY_ANALYSIS {
    QV_ASSERT_MSG(!guard.m_lock, "a guard takes a lock only while empty");
    // The caller learns the outcome from GetLock, which is null when the attempt failed.
    if (lock->TryReadLock()) guard.m_lock = lock;
    return guard;
}

qvRWSpinLockWriteGuard& qv_RWSpinLock_ScopedWriteLock(qvRWSpinLock* lock, qvRWSpinLockWriteGuard& guard)
    QV_NO_THREAD_SAFETY_ANALYSIS {
    QV_ASSERT_MSG(!guard.m_lock, "a guard takes a lock only while empty");
    lock->WriteLock();
    guard.m_lock = lock;
    return guard;
}

void qv_RWSpinLock_ScopedWriteRelease(qvRWSpinLockWriteGuard& guard) QV_NO_THREAD_SAFETY_ANALYSIS { guard.Release(); }
void qv_RWSpinLock_ReleaseReadGuard(qvRWSpinLockReadGuard& guard) QV_NO_THREAD_SAFETY_ANALYSIS { guard.Release(); }

// No owner is recorded, so a holder that calls Lock again spins forever.
void qvSpinLock::Lock() {
    for (;;) {
        std::int32_t expected = 0;
        if (m_word.compare_exchange_weak(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) return;
        std::this_thread::yield();
    }
}
