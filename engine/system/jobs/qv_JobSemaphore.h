// qvJobSemaphore: a counting semaphore over a mutex and a condition variable.
//
// A release always wakes a waiter while one waits and the count is positive, however many threads
// acquire at once. (The standard counting semaphore of the C++ library in use can leave a waiter asleep
// with the count above zero when several threads acquire concurrently: a worker then never wakes.)
//
// Errors of the mutex and condition-variable calls surface as std::system_error.
//
// Threads: any thread may acquire and release.
#pragma once

#include "engine/system/jobs/qv_Mutex.h"

#include <condition_variable>
#include <cstddef>

class qvJobSemaphore {
public:
    explicit qvJobSemaphore(std::ptrdiff_t count) : m_count(count) {}
    qvJobSemaphore(const qvJobSemaphore&) = delete;
    qvJobSemaphore& operator=(const qvJobSemaphore&) = delete;

    // Raises the count and wakes as many waiters.
    void release(std::ptrdiff_t update = 1) {
        {
            qvLockGuard hold(m_mutex);
            m_count += update;
        }
        if (update == 1) {
            m_condition.notify_one();
        } else {
            m_condition.notify_all();
        }
    }
    // Waits until the count is positive, then lowers it.
    void acquire() {
        qvUniqueLock<qvMutex> hold(m_mutex);
        while (m_count == 0) m_condition.wait(hold.GetNative());
        --m_count;
    }
    // Lowers the count when it is positive; whether it did.
    bool try_acquire() {
        qvLockGuard hold(m_mutex);
        if (m_count == 0) return false;
        --m_count;
        return true;
    }

private:
    qvMutex m_mutex;
    std::condition_variable m_condition;
    std::ptrdiff_t m_count QV_GUARDED_BY(m_mutex);
};
