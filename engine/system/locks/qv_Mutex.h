// qvMutex, qvRecursiveMutex, qvSharedMutex: the engine's blocking locks, and the guards that hold them
// for a scope.
//
// They are the standard library's mutexes under names that clang's thread-safety analysis understands
// (qv_ThreadSafety.h): each is a capability, so a field declared QV_GUARDED_BY(one of them) is checked,
// at compile time, to be touched only while it is held. Hold them through the guards (qvLockGuard,
// qvSharedLockGuard, qvUniqueLock), never by calling Lock and Unlock by hand where a guard will do.
//
// qvMutex and qvRecursiveMutex are constant-initialised and need no destructor, so a file-scope record
// may hold one and use it during static initialisation and after static destruction has begun.
// Under ThreadSanitizer alone their destructor tells the checker that the lock is gone: the standard
// mutex's own destructor is empty, and objects carved from the engine heap reuse addresses the checker
// never sees freed, so a new object's lock would inherit the dead one's lock-order history and report
// cycles between objects that never lived at the same time. The notice changes nothing in the lock, so
// a file-scope lock still works after static destruction has begun.
//
// A condition variable waits on the standard lock inside a qvUniqueLock (its GetNative()). The wait
// releases and retakes the mutex inside the guard's scope, which the analysis cannot see and need not:
// the predicate is evaluated with the mutex held, so write it as a loop in the guarded scope
// (`while (!ready) wake.wait(hold.GetNative());`) or as a lambda marked QV_REQUIRES(the mutex).
#pragma once

#include "engine/system/locks/qv_ThreadSafety.h"

#include <mutex>
#include <shared_mutex>

#if defined(__SANITIZE_THREAD__)
#define QV_MUTEX_TELLS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_MUTEX_TELLS_TSAN 1
#endif
#endif
#if defined(QV_MUTEX_TELLS_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

class QV_CAPABILITY("mutex") qvMutex {
public:
    using NativeType = std::mutex;

    constexpr qvMutex() noexcept = default;
    qvMutex(const qvMutex&) = delete;
    qvMutex& operator=(const qvMutex&) = delete;
#if defined(QV_MUTEX_TELLS_TSAN)
    ~qvMutex() { __tsan_mutex_destroy(&m_mutex, 0); }
#endif

    void Lock() QV_ACQUIRE() { m_mutex.lock(); }
    bool TryLock() QV_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    void Unlock() QV_RELEASE() { m_mutex.unlock(); }

    // The standard mutex, for the standard lock a condition variable waits on (qvUniqueLock).
    std::mutex& GetNative() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Taken again by the thread that holds it without deadlocking; needs as many unlocks as locks.
class QV_CAPABILITY("mutex") qvRecursiveMutex {
public:
    using NativeType = std::recursive_mutex;

    constexpr qvRecursiveMutex() noexcept = default;
    qvRecursiveMutex(const qvRecursiveMutex&) = delete;
    qvRecursiveMutex& operator=(const qvRecursiveMutex&) = delete;
#if defined(QV_MUTEX_TELLS_TSAN)
    ~qvRecursiveMutex() { __tsan_mutex_destroy(&m_mutex, 0); }
#endif

    void Lock() QV_ACQUIRE() { m_mutex.lock(); }
    bool TryLock() QV_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    void Unlock() QV_RELEASE() { m_mutex.unlock(); }

    std::recursive_mutex& GetNative() { return m_mutex; }

private:
    std::recursive_mutex m_mutex;
};

// Many readers or one writer. Readers hold it through qvSharedLockGuard, writers through qvLockGuard.
class QV_CAPABILITY("mutex") qvSharedMutex {
public:
    qvSharedMutex() = default;
    qvSharedMutex(const qvSharedMutex&) = delete;
    qvSharedMutex& operator=(const qvSharedMutex&) = delete;

    void Lock() QV_ACQUIRE() { m_mutex.lock(); }
    void Unlock() QV_RELEASE() { m_mutex.unlock(); }
    void LockShared() QV_ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void UnlockShared() QV_RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

// Holds a lock (any type with Lock and Unlock) exclusively from construction to the end of the scope.
template <class Lockable>
class QV_SCOPED_CAPABILITY qvLockGuard {
public:
    explicit qvLockGuard(Lockable& lock) QV_ACQUIRE(lock) : m_lock(lock) { m_lock.Lock(); }
    ~qvLockGuard() QV_RELEASE() { m_lock.Unlock(); }
    qvLockGuard(const qvLockGuard&) = delete;
    qvLockGuard& operator=(const qvLockGuard&) = delete;

private:
    Lockable& m_lock;
};

// Holds a qvSharedMutex for reading from construction to the end of the scope.
class QV_SCOPED_CAPABILITY qvSharedLockGuard {
public:
    explicit qvSharedLockGuard(qvSharedMutex& lock) QV_ACQUIRE_SHARED(lock) : m_lock(lock) { m_lock.LockShared(); }
    ~qvSharedLockGuard() QV_RELEASE() { m_lock.UnlockShared(); }
    qvSharedLockGuard(const qvSharedLockGuard&) = delete;
    qvSharedLockGuard& operator=(const qvSharedLockGuard&) = delete;

private:
    qvSharedMutex& m_lock;
};

// Holds a qvMutex or qvRecursiveMutex for a scope through the standard unique lock, so that a condition
// variable can wait on it (GetNative()) and the scope can drop the lock and take it again.
template <class Mutex>
class QV_SCOPED_CAPABILITY qvUniqueLock {
public:
    explicit qvUniqueLock(Mutex& mutex) QV_ACQUIRE(mutex) : m_lock(mutex.GetNative()) {}
    // Holds nothing yet: Lock() takes the mutex later in the scope, or never.
    qvUniqueLock(Mutex& mutex, std::defer_lock_t) QV_EXCLUDES(mutex) : m_lock(mutex.GetNative(), std::defer_lock) {}
    ~qvUniqueLock() QV_RELEASE() {}
    qvUniqueLock(const qvUniqueLock&) = delete;
    qvUniqueLock& operator=(const qvUniqueLock&) = delete;

    void Lock() QV_ACQUIRE() { m_lock.lock(); }
    void Unlock() QV_RELEASE() { m_lock.unlock(); }

    std::unique_lock<typename Mutex::NativeType>& GetNative() { return m_lock; }

private:
    std::unique_lock<typename Mutex::NativeType> m_lock;
};
