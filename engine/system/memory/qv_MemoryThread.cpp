// The memory manager's per-thread records: their registry, the heap statistics kept per thread and
// summed on read, and what happens when a thread ends or the process forks.
//
// Statistics. Each heap allocation and free updates only the calling thread's counters (no shared
// cache line is written), so the four summed figures are exact whenever they are read: the reader adds
// up every registered thread and the threads that have ended. The peak cannot be summed: each thread
// adds its change in bytes to a shared running total once it has moved by 64 KB, and the peak is raised
// from that total plus the thread's highest point since its previous flush, and from the exact sum at
// every read. It is exact while one thread allocates; with several at once a peak that lasts less than
// one flush may be missed by up to 64 KB per thread.
//
// The heap limit stays exact: while one is set every update is flushed at once, and an allocation that
// brings the running total within reach of the limit (64 KB per registered thread) is checked against
// the exact sum before "BANG!!!" is raised.
#include <pthread.h>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_MemoryInternal.h"

#include "engine/system/locks/qv_Mutex.h"

namespace QV::memory_internal {

// The calling thread's record (per thread, so no record of the process can hold it); the registry of them
// all is the threads' part of the manager's record. constinit: every allocation reaches it, before any
// start-up and after every shut-down.
constinit thread_local ThreadRecord t_record;

namespace {

template <class T, class D>
inline void Bump(std::atomic<T>& counter, D delta) {
    counter.store(counter.load(std::memory_order_relaxed) + static_cast<T>(delta), std::memory_order_relaxed);
}

void RaisePeak(std::int64_t candidate) {
    ThreadsState& threads = qv_Memory_State().threads;
    std::int64_t peak = threads.peakBytes.load(std::memory_order_relaxed);
    while (candidate > peak && !threads.peakBytes.compare_exchange_weak(peak, candidate, std::memory_order_relaxed)) {}
}

void Flush(ThreadRecord& t) {
    const std::int64_t base = qv_Memory_State().threads.flushedBytes.fetch_add(t.pending, std::memory_order_relaxed);
    RaisePeak(base + t.pending_high);
    t.pending = 0;
    t.pending_high = 0;
}

void Link(ThreadRecord& r) {
    ThreadsState& threads = qv_Memory_State().threads;
    QV_ASSERT_MSG(!r.next && !r.prev && threads.registry != &r, "a thread's record is registered once");
    r.prev = nullptr;
    r.next = threads.registry;
    if (threads.registry) threads.registry->prev = &r;
    threads.registry = &r;
}

void Unlink(ThreadRecord& r) {
    ThreadsState& threads = qv_Memory_State().threads;
    QV_ASSERT_MSG(r.prev ? r.prev->next == &r : threads.registry == &r, "a registered record is held by its list");
    QV_ASSERT_MSG(!r.next || r.next->prev == &r, "a registered record is held by its list");
    if (r.prev)
        r.prev->next = r.next;
    else
        threads.registry = r.next;
    if (r.next) r.next->prev = r.prev;
    r.next = r.prev = nullptr;
}

// Registry lock held.
StatTotals SumLocked() {
    ThreadsState& threads = qv_Memory_State().threads;
    StatTotals s = threads.retired;
    for (ThreadRecord* r = threads.registry; r; r = r->next) {
        s.live += r->live.load(std::memory_order_relaxed);
        s.allocations += r->allocations.load(std::memory_order_relaxed);
        s.bytes += r->bytes.load(std::memory_order_relaxed);
        s.bytes_ever += r->bytes_ever.load(std::memory_order_relaxed);
    }
    return s;
}

// Moves a record's statistics into the ended threads' totals and drops it. Registry lock held.
void RetireLocked(ThreadRecord& r) {
    ThreadsState& threads = qv_Memory_State().threads;
    threads.retired.live += r.live.load(std::memory_order_relaxed);
    threads.retired.allocations += r.allocations.load(std::memory_order_relaxed);
    threads.retired.bytes += r.bytes.load(std::memory_order_relaxed);
    threads.retired.bytes_ever += r.bytes_ever.load(std::memory_order_relaxed);
    Unlink(r);
    threads.registered.fetch_sub(1, std::memory_order_relaxed);
}

// Whether the bytes in use (relative to the reset point) exceed the limit.
bool OverLimit(std::uint64_t limit) {
    ThreadsState& threads = qv_Memory_State().threads;
    const std::int64_t approx =
        threads.flushedBytes.load(std::memory_order_relaxed) - threads.baselineBytes.load(std::memory_order_relaxed);
    const std::int64_t reach = threads.registered.load(std::memory_order_relaxed) * kStatFlushBytes;
    if (approx + reach >= 0 && static_cast<std::uint64_t>(approx + reach) <= limit) return false;
    qvLockGuard guard(threads.registryLock);
    const std::int64_t exact = SumLocked().bytes - threads.baseline.bytes;
    return exact > 0 && static_cast<std::uint64_t>(exact) > limit;
}

// The key destructor: the thread is ending. Its cached memory goes back, its statistics to the ended
// threads' totals; allocations it still makes afterwards (later destructors) go uncached.
void ThreadEnded(void*) {
    ThreadRecord& t = t_record;
    if (t.state != 1) return;
    DrainThreadCaches(t);
    FreePoolCacheArrays(t);
    t.state = 2;
    Flush(t);
    qvLockGuard guard(qv_Memory_State().threads.registryLock);
    RetireLocked(t);
}

}  // namespace

void FlushPendingBytes(ThreadRecord& t) { Flush(t); }

ThreadRecord* SelfSlow() {
    ThreadsState& threads = qv_Memory_State().threads;
    ThreadRecord& t = t_record;
    if (t.state == 2) return nullptr;
    if (t.state == 1) return &t;
    bool have_key;
    {
        qvLockGuard guard(threads.registryLock);
        if (!threads.keyMade) threads.keyMade = pthread_key_create(&threads.threadKey, &ThreadEnded) == 0;
        have_key = threads.keyMade;
        Link(t);
        threads.registered.fetch_add(1, std::memory_order_relaxed);
    }
    // Without the key the thread's caches are never drained: its memory then stays with it, nothing
    // else goes wrong.
    if (have_key) pthread_setspecific(threads.threadKey, &t);
    // Every cache key is still 0: the first operation on each pool syncs the cache with it.
    t.state = 1;
    return &t;
}

bool CountHeapAlloc(std::size_t size) {
    ThreadsState& threads = qv_Memory_State().threads;
    const auto bytes = static_cast<std::int64_t>(size);
    const std::uint64_t limit = qv_Memory_State().manager.heapLimit.load(std::memory_order_relaxed);
    ThreadRecord* t = Self();
    if (!t) [[unlikely]] {
        {
            qvLockGuard guard(threads.registryLock);
            threads.retired.live += 1;
            threads.retired.allocations += 1;
            threads.retired.bytes += bytes;
            threads.retired.bytes_ever += static_cast<std::uint64_t>(bytes);
        }
        RaisePeak(threads.flushedBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes);
        return limit != 0 && OverLimit(limit);
    }
    Bump(t->live, 1);
    Bump(t->allocations, 1);
    Bump(t->bytes, bytes);
    Bump(t->bytes_ever, bytes);
    t->pending += bytes;
    if (t->pending > t->pending_high) t->pending_high = t->pending;
    if (limit != 0) [[unlikely]] {
        Flush(*t);
        return OverLimit(limit);
    }
    if (t->pending >= kStatFlushBytes) Flush(*t);
    return false;
}

// A free that leaves the bytes in use still above the heap limit reports nothing: the report is a fatal
// error that may throw, and a free runs inside operator delete and destructors, where a throw ends the
// process. The next allocation that finds the limit exceeded reports it.
void CountHeapFree(std::size_t size) {
    ThreadsState& threads = qv_Memory_State().threads;
    const auto bytes = static_cast<std::int64_t>(size);
    ThreadRecord* t = Self();
    if (!t) [[unlikely]] {
        {
            qvLockGuard guard(threads.registryLock);
            threads.retired.live -= 1;
            threads.retired.bytes -= bytes;
        }
        threads.flushedBytes.fetch_sub(bytes, std::memory_order_relaxed);
        return;
    }
    Bump(t->live, -1);
    Bump(t->bytes, -bytes);
    t->pending -= bytes;
    if (t->pending <= -kStatFlushBytes || qv_Memory_State().manager.heapLimit.load(std::memory_order_relaxed) != 0)
        Flush(*t);
}

void ReadStats(qvMemStats* out) {
    QV_ASSERT_MSG(out, "ReadStats needs its mem stats");
    ThreadsState& threads = qv_Memory_State().threads;
    qvLockGuard guard(threads.registryLock);
    const StatTotals s = SumLocked();
    RaisePeak(s.bytes);
    out->live_blocks = static_cast<std::uint64_t>(s.live - threads.baseline.live);
    out->allocations = s.allocations - threads.baseline.allocations;
    out->bytes_in_use = static_cast<std::uint64_t>(s.bytes - threads.baseline.bytes);
    out->peak_bytes =
        static_cast<std::uint64_t>(threads.peakBytes.load(std::memory_order_relaxed) - threads.baseline.bytes);
    out->bytes_ever = s.bytes_ever - threads.baseline.bytes_ever;
}

void ResetStats() {
    ThreadsState& threads = qv_Memory_State().threads;
    qvLockGuard guard(threads.registryLock);
    threads.baseline = SumLocked();
    threads.baselineBytes.store(threads.baseline.bytes, std::memory_order_relaxed);
    threads.peakBytes.store(threads.baseline.bytes, std::memory_order_relaxed);
}

std::int64_t CountCachedSlots(int cache_slot, std::uint32_t generation) {
    ThreadsState& threads = qv_Memory_State().threads;
    qvLockGuard guard(threads.registryLock);
    std::int64_t total = 0;
    for (ThreadRecord* r = threads.registry; r; r = r->next) {
        const PoolCache& cache = r->pools[cache_slot];
        if (cache.generation.load(std::memory_order_relaxed) == generation)
            total += cache.count.load(std::memory_order_relaxed);
    }
    return total;
}

void DrainThreadCaches(ThreadRecord& record) {
    {
        ManagerGuard guard(ManagerLock());
        ReleasePoolCaches(record);
    }
    ReleaseHeapCaches(record);
}

// The fork handlers take the lock before the fork and give it back after it, in two calls.
void RegistryLockForFork(bool lock) QV_NO_THREAD_SAFETY_ANALYSIS {
    if (lock)
        qv_Memory_State().threads.registryLock.Lock();
    else
        qv_Memory_State().threads.registryLock.Unlock();
}

void RegistryAfterForkInChild() {
    ThreadsState& threads = qv_Memory_State().threads;
    // The other threads' records stay readable in the child, but their threads are gone and their
    // storage may be handed to a new thread: keep their statistics, forget the records (and whatever
    // their caches held).
    ThreadRecord* self = &t_record;
    for (ThreadRecord* r = threads.registry; r;) {
        ThreadRecord* next = r->next;
        if (r != self) {
            threads.flushedBytes.fetch_add(r->pending, std::memory_order_relaxed);
            RetireLocked(*r);
        }
        r = next;
    }
}

}  // namespace QV::memory_internal

void qv_Mem_DrainThreadCache() {
    if (QV::memory_internal::t_record.state == 1) QV::memory_internal::DrainThreadCaches(QV::memory_internal::t_record);
}
