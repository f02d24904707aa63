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

#include "engine/system/memory/qv_MemoryInternal.h"

#include "engine/system/jobs/qv_Mutex.h"

namespace QV::memory_internal {

// The per-thread records and their registry stay outside the system record, constant-initialised:
// every allocation reaches them, before any record or start-up exists and after every shut-down.
constinit thread_local ThreadRecord t_record;
constinit std::atomic<std::uint32_t> g_cache_epoch{1};

namespace {

constinit qvMutex g_registryLock;
constinit ThreadRecord* g_registry = nullptr;  // registry lock
constinit StatTotals g_retired{};              // the threads that have ended; registry lock
constinit StatTotals g_baseline{};             // the totals at the last reset; registry lock
constinit std::atomic<std::int64_t> g_registered{0};
// Absolute bytes (not relative to the reset point): the threads' flushed changes, and the peak.
constinit std::atomic<std::int64_t> g_flushedBytes{0};
constinit std::atomic<std::int64_t> g_peakBytes{0};
constinit std::atomic<std::int64_t> g_baselineBytes{0};  // g_baseline.bytes, for the limit check
constinit bool g_keyMade = false;                         // registry lock
pthread_key_t g_threadKey;

template <class T, class D>
inline void Bump(std::atomic<T>& counter, D delta) {
    counter.store(counter.load(std::memory_order_relaxed) + static_cast<T>(delta), std::memory_order_relaxed);
}

void RaisePeak(std::int64_t candidate) {
    std::int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (candidate > peak && !g_peakBytes.compare_exchange_weak(peak, candidate, std::memory_order_relaxed)) {
    }
}

void Flush(ThreadRecord& t) {
    const std::int64_t base = g_flushedBytes.fetch_add(t.pending, std::memory_order_relaxed);
    RaisePeak(base + t.pending_high);
    t.pending = 0;
    t.pending_high = 0;
}

void Link(ThreadRecord& r) {
    QV_ASSERT_MSG(!r.next && !r.prev && g_registry != &r, "a thread's record is registered once");
    r.prev = nullptr;
    r.next = g_registry;
    if (g_registry) g_registry->prev = &r;
    g_registry = &r;
}

void Unlink(ThreadRecord& r) {
    QV_ASSERT_MSG(r.prev ? r.prev->next == &r : g_registry == &r, "a registered record is held by its list");
    QV_ASSERT_MSG(!r.next || r.next->prev == &r, "a registered record is held by its list");
    if (r.prev)
        r.prev->next = r.next;
    else
        g_registry = r.next;
    if (r.next) r.next->prev = r.prev;
    r.next = r.prev = nullptr;
}

// Registry lock held.
StatTotals SumLocked() {
    StatTotals s = g_retired;
    for (ThreadRecord* r = g_registry; r; r = r->next) {
        s.live += r->live.load(std::memory_order_relaxed);
        s.allocations += r->allocations.load(std::memory_order_relaxed);
        s.bytes += r->bytes.load(std::memory_order_relaxed);
        s.bytes_ever += r->bytes_ever.load(std::memory_order_relaxed);
    }
    return s;
}

// Moves a record's statistics into the ended threads' totals and drops it. Registry lock held.
void RetireLocked(ThreadRecord& r) {
    g_retired.live += r.live.load(std::memory_order_relaxed);
    g_retired.allocations += r.allocations.load(std::memory_order_relaxed);
    g_retired.bytes += r.bytes.load(std::memory_order_relaxed);
    g_retired.bytes_ever += r.bytes_ever.load(std::memory_order_relaxed);
    Unlink(r);
    g_registered.fetch_sub(1, std::memory_order_relaxed);
}

// Whether the bytes in use (relative to the reset point) exceed the limit.
bool OverLimit(std::uint64_t limit) {
    const std::int64_t approx = g_flushedBytes.load(std::memory_order_relaxed) -
                                g_baselineBytes.load(std::memory_order_relaxed);
    const std::int64_t reach = g_registered.load(std::memory_order_relaxed) * kStatFlushBytes;
    if (approx + reach >= 0 && static_cast<std::uint64_t>(approx + reach) <= limit) return false;
    qvLockGuard guard(g_registryLock);
    const std::int64_t exact = SumLocked().bytes - g_baseline.bytes;
    return exact > 0 && static_cast<std::uint64_t>(exact) > limit;
}

// The key destructor: the thread is ending. Its cached memory goes back, its statistics to the ended
// threads' totals; allocations it still makes afterwards (later destructors) go uncached.
void ThreadEnded(void*) {
    ThreadRecord& t = t_record;
    if (t.state != 1) return;
    DrainThreadCaches(t);
    t.state = 2;
    Flush(t);
    qvLockGuard guard(g_registryLock);
    RetireLocked(t);
}

}  // namespace

void FlushPendingBytes(ThreadRecord& t) { Flush(t); }

ThreadRecord* SelfSlow() {
    ThreadRecord& t = t_record;
    if (t.state == 2) return nullptr;
    if (t.state == 1) return &t;
    bool have_key;
    {
        qvLockGuard guard(g_registryLock);
        if (!g_keyMade) g_keyMade = pthread_key_create(&g_threadKey, &ThreadEnded) == 0;
        have_key = g_keyMade;
        Link(t);
        g_registered.fetch_add(1, std::memory_order_relaxed);
    }
    // Without the key the thread's caches are never drained: its memory then stays with it, nothing
    // else goes wrong.
    if (have_key) pthread_setspecific(g_threadKey, &t);
    t.cache_epoch = 0;  // the first pool operation syncs the caches with the pools of the moment
    t.state = 1;
    return &t;
}

bool CountHeapAlloc(std::size_t size) {
    const auto bytes = static_cast<std::int64_t>(size);
    const std::uint64_t limit = g_heap_limit.load(std::memory_order_relaxed);
    ThreadRecord* t = Self();
    if (!t) [[unlikely]] {
        {
            qvLockGuard guard(g_registryLock);
            g_retired.live += 1;
            g_retired.allocations += 1;
            g_retired.bytes += bytes;
            g_retired.bytes_ever += static_cast<std::uint64_t>(bytes);
        }
        RaisePeak(g_flushedBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes);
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

void CountHeapFree(std::size_t size) {
    const auto bytes = static_cast<std::int64_t>(size);
    ThreadRecord* t = Self();
    if (!t) [[unlikely]] {
        {
            qvLockGuard guard(g_registryLock);
            g_retired.live -= 1;
            g_retired.bytes -= bytes;
        }
        g_flushedBytes.fetch_sub(bytes, std::memory_order_relaxed);
        return;
    }
    Bump(t->live, -1);
    Bump(t->bytes, -bytes);
    t->pending -= bytes;
    if (t->pending <= -kStatFlushBytes || g_heap_limit.load(std::memory_order_relaxed) != 0) Flush(*t);
}

void ReadStats(qvMemStats* out) {
    qvLockGuard guard(g_registryLock);
    const StatTotals s = SumLocked();
    RaisePeak(s.bytes);
    out->live_blocks = static_cast<std::uint64_t>(s.live - g_baseline.live);
    out->allocations = s.allocations - g_baseline.allocations;
    out->bytes_in_use = static_cast<std::uint64_t>(s.bytes - g_baseline.bytes);
    out->peak_bytes = static_cast<std::uint64_t>(g_peakBytes.load(std::memory_order_relaxed) - g_baseline.bytes);
    out->bytes_ever = s.bytes_ever - g_baseline.bytes_ever;
}

void ResetStats() {
    qvLockGuard guard(g_registryLock);
    g_baseline = SumLocked();
    g_baselineBytes.store(g_baseline.bytes, std::memory_order_relaxed);
    g_peakBytes.store(g_baseline.bytes, std::memory_order_relaxed);
}

std::int64_t CountCachedSlots(int cache_slot, std::uint32_t generation) {
    qvLockGuard guard(g_registryLock);
    std::int64_t total = 0;
    for (ThreadRecord* r = g_registry; r; r = r->next) {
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
        g_registryLock.Lock();
    else
        g_registryLock.Unlock();
}

void RegistryAfterForkInChild() {
    // The other threads' records stay readable in the child, but their threads are gone and their
    // storage may be handed to a new thread: keep their statistics, forget the records (and whatever
    // their caches held).
    ThreadRecord* self = &t_record;
    for (ThreadRecord* r = g_registry; r;) {
        ThreadRecord* next = r->next;
        if (r != self) {
            g_flushedBytes.fetch_add(r->pending, std::memory_order_relaxed);
            RetireLocked(*r);
        }
        r = next;
    }
}

}  // namespace QV::memory_internal

void qv_Mem_DrainThreadCache() {
    if (QV::memory_internal::t_record.state == 1) QV::memory_internal::DrainThreadCaches(QV::memory_internal::t_record);
}
