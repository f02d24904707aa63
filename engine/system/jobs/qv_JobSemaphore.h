// qvJobSemaphore: a counting semaphore: an atomic count in front of a mutex and a condition variable.
//
// The count is the number of free units less the number of threads asleep in acquire. A release while nobody
// sleeps and an acquire of a free unit touch only the count: the job system releases once per job submitted
// and every worker acquires once per job taken, so a fan-out of many small jobs must not meet on one lock per
// job. A thread that finds no free unit spins briefly on the count (the next job is often a moment away),
// then registers as a sleeper and waits for a wake-up; a release that finds sleepers hands out as many
// wake-ups as units it adds (at most one per sleeper), counted under the mutex, so no wake-up is lost however
// many threads acquire at once. The releasing thread wakes one sleeper only; a sleeper that takes a wake-up and
// finds more left wakes the next, so that a release of many units (a batch of jobs) does not make the
// releasing thread pay for waking every worker. (The standard counting semaphore of the C++ library in use
// can leave a waiter asleep with the count above zero when several threads acquire concurrently: a worker
// then never wakes.)
//
// Errors of the mutex and condition-variable calls surface as std::system_error.
//
// Threads: any thread may acquire and release.
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>

class qvJobSemaphore {
public:
    explicit qvJobSemaphore(std::ptrdiff_t count) : m_count(count) {}
    qvJobSemaphore(const qvJobSemaphore&) = delete;
    qvJobSemaphore& operator=(const qvJobSemaphore&) = delete;

    // Raises the count and wakes as many sleepers (as many as there are, if fewer).
    void release(std::ptrdiff_t update = 1) {
        if (update <= 0) return;
        const std::ptrdiff_t before = m_count.fetch_add(update, std::memory_order_acq_rel);
        const std::ptrdiff_t sleepers = before < 0 ? -before : 0;
        const std::ptrdiff_t wake = sleepers < update ? sleepers : update;
        if (wake == 0) return;
        {
            qvLockGuard hold(m_mutex);
            m_wakeups += wake;
        }
        m_condition.notify_one();
    }
    // Waits until a unit is free, then takes it.
    void acquire() {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (try_acquire()) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) > 0) return;
        // Registered as a sleeper: the unit comes with a wake-up.
        bool more = false;
        {
            qvUniqueLock<qvMutex> hold(m_mutex);
            while (m_wakeups == 0) m_condition.wait(hold.GetNative());
            more = --m_wakeups > 0;
        }
        // Pass the rest on: a release wakes one sleeper however many wake-ups it gave. A sleeper that has
        // registered but is not waiting yet sees the count itself, so no wake-up is lost.
        if (more) m_condition.notify_one();
    }
    // Takes a unit when one is free; whether it did.
    bool try_acquire() {
        std::ptrdiff_t count = m_count.load(std::memory_order_relaxed);
        while (count > 0) {
            if (m_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

private:
    static constexpr int kSpins = 256;

    std::atomic<std::ptrdiff_t> m_count;
    qvMutex m_mutex;
    std::condition_variable m_condition;
    std::ptrdiff_t m_wakeups QV_GUARDED_BY(m_mutex) = 0;  // given by releases, not yet taken by sleepers
};
