// QV::RingQueue: a bounded first-in first-out queue of a fixed number of slots.
//
// The slots are one array from the engine heap, allocated once and never grown; capacity + 1 slots are
// made so that one always stays free:
//
//     empty: read == write          full: (write + 1) mod slots == read
//
// Producers serialise on the producer lock and consumers on the consumer lock; the two sides share only the
// two indices and the slot being handed over. Each lock is held for one hand-over (a few dozen nanoseconds),
// so a thread that finds it taken spins briefly before it sleeps on the mutex: workers popping many small
// jobs at once otherwise met in the kernel on nearly every pop. The write index is published with release
// after the element is in its slot, and read with acquire by the consumer (and the read index the other way
// round), so an element is complete before the other side can see it.
//
// Elements move in and out with move assignment: job records (QV::ThreadTask) claim a job as they move,
// so a record moved out of a slot will not run from anywhere else. Every slot is default-constructed
// (an empty record) and stays constructed until the queue is destroyed.
//
// Threads: any number of producers and consumers.
#pragma once

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace QV {

template <class T>
class RingQueue {
public:
    // Makes a queue that holds exactly `capacity` elements. Throws std::bad_alloc when the slots cannot
    // be had.
    explicit RingQueue(std::uint32_t capacity) : m_slot_count(capacity + 1) {
        static_assert(alignof(T) <= 64, "slots are aligned to a cache line at most");
        const std::uint32_t align_flags = alignof(T) > QV_MEM_DEFAULT_ALIGNMENT ? qv_Mem_AlignFlags(3) : 0;
        void* block = qv_Mem_Alloc(sizeof(T) * m_slot_count, align_flags);
        if (!block) throw std::bad_alloc();
        m_slots = static_cast<T*>(block);
        for (std::uint32_t i = 0; i < m_slot_count; ++i) new (&m_slots[i]) T();
    }
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;
    ~RingQueue() {
        for (std::uint32_t i = 0; i < m_slot_count; ++i) m_slots[i].~T();
        qv_Mem_Free(m_slots);
    }

    // Moves the element into the slot at the write end. Returns that slot, or null when the queue is full
    // (the element is then left as it was).
    T* Push(T&& element) {
        qvLockGuard hold(m_producer_lock);
        const std::uint32_t write = m_write.load(std::memory_order_relaxed);
        QV_ASSERT_MSG(write < m_slot_count, "a ring's write index lies inside its slots");
        const std::uint32_t next = write + 1 == m_slot_count ? 0 : write + 1;
        if (next == m_read.load(std::memory_order_acquire)) return nullptr;
        T* slot = &m_slots[write];
        *slot = std::move(element);
        m_write.store(next, std::memory_order_release);
        return slot;
    }

    // Moves the element at the read end into `out`. False (out untouched) when the queue is empty.
    bool Pop(T& out) {
        qvLockGuard hold(m_consumer_lock);
        const std::uint32_t read = m_read.load(std::memory_order_relaxed);
        QV_ASSERT_MSG(read < m_slot_count, "a ring's read index lies inside its slots");
        if (read == m_write.load(std::memory_order_acquire)) return false;
        out = std::move(m_slots[read]);
        m_read.store(read + 1 == m_slot_count ? 0 : read + 1, std::memory_order_release);
        return true;
    }

    std::uint32_t GetCapacity() const { return m_slot_count - 1; }
    // Elements in the queue now (a snapshot: producers and consumers may move on at once).
    std::uint32_t GetCount() const {
        const std::uint32_t read = m_read.load(std::memory_order_acquire);
        const std::uint32_t write = m_write.load(std::memory_order_acquire);
        return write >= read ? write - read : write + m_slot_count - read;
    }
    bool IsEmpty() const { return GetCount() == 0; }
    // Whether a pointer designates one of this queue's slots.
    bool OwnsSlot(const T* slot) const { return slot >= m_slots && slot < m_slots + m_slot_count; }

private:
    // The mutex, tried a bounded number of times before blocking on it.
    class QV_CAPABILITY("mutex") HandOverLock {
    public:
        void Lock() QV_ACQUIRE() QV_NO_THREAD_SAFETY_ANALYSIS {
            for (int spin = 0; spin < kSpins; ++spin) {
                if (m_mutex.TryLock()) return;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            m_mutex.Lock();
        }
        void Unlock() QV_RELEASE() QV_NO_THREAD_SAFETY_ANALYSIS { m_mutex.Unlock(); }

    private:
        static constexpr int kSpins = 64;
        qvMutex m_mutex;
    };

    // Each side's index and lock on a cache line of their own, so that threads spinning on one side's
    // lock do not slow the other side down.
    alignas(64) std::atomic<std::uint32_t> m_read{0};
    HandOverLock m_consumer_lock;
    alignas(64) std::atomic<std::uint32_t> m_write{0};
    HandOverLock m_producer_lock;
    alignas(64) T* m_slots = nullptr;
    const std::uint32_t m_slot_count;
};

}  // namespace QV
