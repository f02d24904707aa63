// Fixed-size pools and the size-class table of the memory manager.
//
// A pool is a list of bunches, each one heap block holding equal slots and, in its last word, the link
// to the previously added bunch:
//
//   bunch: [first-slot offset][slot 0][slot 1]...[slot n-1][previous bunch]
//   slot:  [link word 8][2 x index + 1 : 8][element ... padding]   (stride bytes)
//
// The first-slot offset makes the element after each 16-byte header land on the pool's alignment.
// Free slots are threaded through their link words. Lock order: the manager lock before a pool lock,
// never the other way (a pool that needs a bunch lets its lock go while it allocates one).
//
// Per-thread caches. A size-class pool (up to 128 of them) also gets a cache slot: every thread then
// keeps a stack of the pool's free slots (an array of their addresses, each slot keeping the header of a
// block in use) and allocates and frees from it without the pool's lock. An empty cache takes one batch
// of slots under the lock (16 KB worth, 8 to 128 slots: a whole batch given back earlier, else up to a
// batch from the free list, with the few slots after it that share its last cache line, adding a bunch
// when the list is empty); a full cache (three batches) gives its oldest batch back. Given-back batches
// are kept whole (linked through the second header word of their first slot) so that moving one costs a
// few instructions under the lock. The pool's in-use count counts
// the slots in caches too; the count that the getter reports subtracts what all threads' caches hold.
// A batch changes the pool's count and its cache's together, under the pool's lock, and the getter sums
// the caches holding that lock, so the figure is exact even while other threads use the pool: it moves
// only by the blocks they allocate and free meanwhile, never by a batch in transit. A block freed by a
// thread other than the one that allocated it goes to the freeing thread's cache: the slot belongs to its
// pool, not to a thread, and reaches the pool with that cache's next batch.
//
// A thread uses its cache while it was synced with the pool's cache key (PoolsState::cacheKey), which
// is what the short paths of new and delete test, and nothing else: a new key (a compaction asking the
// slots back), no key (the pool went, the manager shut down) or a cache never synced (a thread that has
// not registered, or has ended) sends the thread to the full path, which syncs: the cache's slots go back
// to their pool, or are forgotten when their pool is gone. A thread's caches are also given back when it
// ends and when it calls qv_Mem_DrainThreadCache.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>

#include "engine/system/memory/qv_MemoryInternal.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV::memory_internal {

struct Pool {
    qvMutex lock;
    std::size_t elementSize = 0;
    std::size_t stride = 0;
    std::size_t firstOffset = 0;
    std::size_t alignment = 0;
    std::size_t bunchBytes = 0;
    int perBunch = 0;
    int cacheSlot = 0;       // 0: no per-thread caches (set before the pool is published)
    std::uint32_t batch = 0;  // slots moved between a cache and the pool at a time
    // The most slots a thread's cache holds: three batches. Refills and give-backs move whole batches,
    // so they never change a cache's count modulo a batch; a thread that takes and gives back the same
    // w slots over and over finds a count that needs neither only while w is at most the limit less a
    // batch, plus one. With two batches a cycle of just over one batch (256 blocks of one size, say,
    // while one more is held elsewhere) went to the pool's lock twice a cycle and swapped its slots with
    // other threads'; three keep every cycle of up to two batches in the thread.
    std::uint32_t cacheLimit = 0;
    // Guarded by lock.
    int capacity = 0;
    int inUse = 0;                      // slots out of the free list, thread caches included
    unsigned char* bunches = nullptr;    // the newest bunch
    unsigned char* freeHead = nullptr;  // the first free slot (its header)
    unsigned char* batches = nullptr;    // whole batches given back by thread caches
    unsigned char* live = nullptr;       // passthrough: the slots in use, so that destruction frees them
    bool forgotten = false;              // a fork dropped free slots, which stay counted as in use
};

namespace {

// The processor's cache line.
inline constexpr std::size_t kCacheLine = 64;
// The most slots a batch taken from the free list grows by so that it ends on a line of its own. Slots
// on 16-byte boundaries with a stride of a multiple of 16 bytes meet a line boundary within four slots;
// only a stride of an odd multiple of 32 in a bunch that starts off a 32-byte boundary never meets one,
// and the walk stops after these few.
inline constexpr std::uint32_t kMaxLineExtra = 3;

// Whether two slots (their headers) of a pool have a cache line in common.
bool LineShared(const Pool& pool, const unsigned char* a, const unsigned char* b) {
    const std::uintptr_t a_first = reinterpret_cast<std::uintptr_t>(a) / kCacheLine;
    const std::uintptr_t a_last = (reinterpret_cast<std::uintptr_t>(a) + pool.stride - 1) / kCacheLine;
    const std::uintptr_t b_first = reinterpret_cast<std::uintptr_t>(b) / kCacheLine;
    const std::uintptr_t b_last = (reinterpret_cast<std::uintptr_t>(b) + pool.stride - 1) / kCacheLine;
    return a_first <= b_last && b_first <= a_last;
}

Pool* PoolAt(int index) {
    if (index < 1 || index > QV_MEM_MAX_POOLS) return nullptr;
    return qv_Memory_State().pools.pools[index].load(std::memory_order_acquire);
}

unsigned char* PreviousBunch(const Pool& pool, const unsigned char* bunch) {
    return reinterpret_cast<unsigned char*>(
        LoadWord(bunch + pool.firstOffset + pool.stride * static_cast<std::size_t>(pool.perBunch)));
}
void SetPreviousBunch(const Pool& pool, unsigned char* bunch, unsigned char* previous) {
    StoreWord(bunch + pool.firstOffset + pool.stride * static_cast<std::size_t>(pool.perBunch),
              reinterpret_cast<std::uintptr_t>(previous));
}

// Threads a bunch's slots, in address order, onto the front of the free list and makes it the newest
// bunch. The pool's lock is held (or the pool is not visible yet).
void LinkBunch(Pool& pool, unsigned char* bunch) {
    unsigned char* first = bunch + pool.firstOffset;
    for (int i = 0; i < pool.perBunch; ++i) {
        unsigned char* slot = first + pool.stride * static_cast<std::size_t>(i);
        unsigned char* next = i + 1 < pool.perBunch ? slot + pool.stride : pool.freeHead;
        StoreWord(slot, reinterpret_cast<std::uintptr_t>(next));
    }
    pool.freeHead = first;
    pool.capacity += pool.perBunch;
    SetPreviousBunch(pool, bunch, pool.bunches);
    pool.bunches = bunch;
}

// One "POOL BUNCH" heap block (never from a size class). Manager lock may be held; pool lock is not.
unsigned char* NewBunchMemory(const Pool& pool) {
    AllocArgs args;
    args.name = "POOL BUNCH";
    return static_cast<unsigned char*>(HeapAlloc(pool.bunchBytes, QV_MEM_NAME | QV_MEM_NO_POOL, args, pool.alignment));
}

// Adds a bunch to a pool; false when its memory cannot be had.
bool AddBunchTo(Pool& pool, bool lock_pool) {
    if (kPassthrough) {
        // Every slot is its own heap block: a bunch is only capacity.
        qvUniqueLock<qvMutex> guard(pool.lock, std::defer_lock);
        if (lock_pool) guard.Lock();
        pool.capacity += pool.perBunch;
        return true;
    }
    unsigned char* bunch = NewBunchMemory(pool);
    if (!bunch) return false;
    qvUniqueLock<qvMutex> guard(pool.lock, std::defer_lock);
    if (lock_pool) guard.Lock();
    LinkBunch(pool, bunch);
    return true;
}

// Passthrough: each slot from the allocate call-back. Before its header sit three words: the raw start
// of its block and the links of the pool's list of slots in use, so that destroying the pool frees the
// slots still in use as destroying a bunch would.
//
//   [previous live 8][next live 8][raw start 8][header 16][element ...]
inline constexpr std::size_t kPassthroughPrefix = 24;
unsigned char* PassthroughPrevious(unsigned char* slot) { return reinterpret_cast<unsigned char*>(LoadWord(slot - 24)); }
unsigned char* PassthroughNext(unsigned char* slot) { return reinterpret_cast<unsigned char*>(LoadWord(slot - 16)); }

unsigned char* PassthroughSlotAlloc(const Pool& pool) {
    const std::size_t raw_size = kPassthroughPrefix + pool.stride + pool.alignment - 1;
    void* raw = CallAllocate(raw_size);
    if (!raw) return nullptr;
    const std::uintptr_t block =
        AlignUp(reinterpret_cast<std::uintptr_t>(raw) + kPassthroughPrefix + QV_MEM_HEADER_SIZE, pool.alignment);
    unsigned char* slot = reinterpret_cast<unsigned char*>(block) - QV_MEM_HEADER_SIZE;
    StoreWord(slot - 8, reinterpret_cast<std::uintptr_t>(raw));
    return slot;
}
void PassthroughSlotFree(unsigned char* slot) { CallFree(reinterpret_cast<void*>(LoadWord(slot - 8))); }

// Pool lock held.
void PassthroughLink(Pool& pool, unsigned char* slot) {
    StoreWord(slot - 24, 0);
    StoreWord(slot - 16, reinterpret_cast<std::uintptr_t>(pool.live));
    if (pool.live) StoreWord(pool.live - 24, reinterpret_cast<std::uintptr_t>(slot));
    pool.live = slot;
}
void PassthroughUnlink(Pool& pool, unsigned char* slot) {
    unsigned char* previous = PassthroughPrevious(slot);
    unsigned char* next = PassthroughNext(slot);
    QV_ASSERT_MSG(previous ? PassthroughNext(previous) == slot : pool.live == slot, "a slot in use is held by its list");
    QV_ASSERT_MSG(!next || PassthroughPrevious(next) == slot, "a slot in use is held by its list");
    if (previous) {
        StoreWord(previous - 16, reinterpret_cast<std::uintptr_t>(next));
    } else {
        pool.live = next;
    }
    if (next) StoreWord(next - 24, reinterpret_cast<std::uintptr_t>(previous));
}

void DestroyPoolRecord(int index, Pool* pool) {
    PoolsState& poolsState = qv_Memory_State().pools;
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread(), "pools go away under the manager lock");
    if (pool->cacheSlot) {
        // The slot's next pool comes with a new generation and a new key: caches of this one's slots are
        // forgotten, never handed out. No short path reads the key again before the memory goes.
        if (index) {
            poolsState.cacheKey[index].store(0, std::memory_order_release);
            RefreshSizeKeys();
        }
        poolsState.cacheSlotPool[pool->cacheSlot] = 0;
        poolsState.cacheSlotGeneration[pool->cacheSlot].fetch_add(1, std::memory_order_acq_rel);
    }
    for (unsigned char* bunch = pool->bunches; bunch;) {
        unsigned char* previous = PreviousBunch(*pool, bunch);
        qv_Mem_HeapFree(bunch);
        bunch = previous;
    }
    for (unsigned char* slot = pool->live; slot;) {
        unsigned char* next = PassthroughNext(slot);
        PassthroughSlotFree(slot);
        slot = next;
    }
    pool->~Pool();
    qv_Mem_HeapFree(pool);
    if (index) {
        poolsState.pools[index].store(nullptr, std::memory_order_release);
        // No size class may keep sending requests to a pool that is gone.
        for (auto& entry : poolsState.sizeClasses)
            if (entry.load(std::memory_order_relaxed) == index) entry.store(0, std::memory_order_relaxed);
        RefreshSizeKeys();
    }
}

// Gives a cached pool a new cache key: every thread's cache of it syncs at the thread's next operation on
// the pool (the full path). Manager lock held.
void PublishCacheKey(const Pool& pool, int index) {
    PoolsState& poolsState = qv_Memory_State().pools;
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread() && pool.cacheSlot, "cache keys are published under the manager lock");
    // Every free is ignored once the manager has shut down: no short path may take one then.
    if (qv_Memory_State().manager.state.load(std::memory_order_relaxed) == QV_MEM_STATE_SHUT_DOWN) {
        poolsState.cacheKey[index].store(0, std::memory_order_release);
        return;
    }
    // A stamp of 0 would let a cache that never synced (key 0) pass for one of slot 0.
    if (++poolsState.nextStamp == 0) ++poolsState.nextStamp;
    poolsState.cacheKey[index].store(MakeCacheKey(pool.cacheSlot, poolsState.nextStamp), std::memory_order_release);
}

// Gives a new pool a cache slot when one is free. Manager lock held, pool not yet published.
void AssignCacheSlot(Pool& pool, int index) {
    PoolsState& poolsState = qv_Memory_State().pools;
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread(), "cache slots are assigned under the manager lock");
    if (kPassthrough) return;
    for (int slot = 1; slot <= kCachedPoolSlots; ++slot) {
        if (poolsState.cacheSlotPool[slot] != 0) continue;
        poolsState.cacheSlotPool[slot] = index;
        poolsState.cacheSlotGeneration[slot].fetch_add(1, std::memory_order_acq_rel);
        pool.cacheSlot = slot;
        const std::size_t n = 16384 / pool.stride;
        pool.batch = static_cast<std::uint32_t>(n < 8 ? 8 : (n > 128 ? 128 : n));
        pool.cacheLimit = 3 * pool.batch;
        return;
    }
}

int CreatePool(std::size_t element_size, int elements_per_bunch, int initial_bunches, bool cached) {
    PoolsState& poolsState = qv_Memory_State().pools;
    // A pool made before the first allocation must not be followed by the start that clears the size
    // classes.
    if (!EnsureStartedForAlloc()) return 0;
    ManagerGuard guard(ManagerLock());
    int index = 0;
    for (int i = 1; i <= QV_MEM_MAX_POOLS; ++i) {
        if (!poolsState.pools[i].load(std::memory_order_relaxed)) {
            index = i;
            break;
        }
    }
    if (index == 0) return qv_Error_Set(QV_ERR_MEM_NO_POOL_SLOT), 0;

    AllocArgs args;
    args.name = "MemoryPool";
    void* record = HeapAlloc(sizeof(Pool), QV_MEM_ZERO | QV_MEM_NAME | QV_MEM_NO_POOL, args, 0);
    if (!record) return 0;
    Pool* pool = new (record) Pool();
    const std::size_t align = qv_Memory_State().manager.baseAlignment.load(std::memory_order_relaxed);
    pool->alignment = align;
    pool->elementSize = RoundUp(element_size ? element_size : 1, align);
    if (elements_per_bunch <= 0)
        elements_per_bunch = pool->elementSize >= 3000 ? 1 : static_cast<int>(3000 / pool->elementSize);
    pool->perBunch = elements_per_bunch;
    pool->stride = RoundUp(pool->elementSize + QV_MEM_HEADER_SIZE, align);
    pool->firstOffset = (align - QV_MEM_HEADER_SIZE % align) % align;
    pool->bunchBytes = pool->firstOffset + pool->stride * static_cast<std::size_t>(pool->perBunch) + 8;

    const int bunches = initial_bunches < 1 ? 1 : initial_bunches;
    for (int i = 0; i < bunches; ++i) {
        if (!AddBunchTo(*pool, false)) {
            DestroyPoolRecord(0, pool);
            return qv_Error_Set(i == 0 ? QV_ERR_MEM_FIRST_BUNCH : QV_ERR_MEM_BUNCH_FAILED), 0;
        }
    }
    if (cached) AssignCacheSlot(*pool, index);
    poolsState.pools[index].store(pool, std::memory_order_release);
    if (pool->cacheSlot) PublishCacheKey(*pool, index);
    qv_Error_Clear();
    return index;
}

// ---- Thread caches ----

inline unsigned char* NextSlot(const unsigned char* slot) { return reinterpret_cast<unsigned char*>(LoadWord(slot)); }

// Gives a cache's slots back to the slot's pool when they are of its generation, else forgets them (their
// pool is gone, and its memory with it). Manager lock held.
void ReleasePoolCache(ThreadRecord& record, int slot);

// Frees a cache's array (with the null word before it) and leaves the cache without one.
void FreeSlotArray(PoolCache& cache) {
    if (cache.slots) std::free(cache.slots - 1);
    cache.slots = nullptr;
    cache.capacity = 0;
}

// The calling thread's cache of a cached pool, synced with the pool's key first when it moved: what the
// cache held under an earlier key goes back (or is forgotten, see ReleasePoolCache), and its array gets
// room for the pool's limit. Null when no array can be had: the pool is then used without a cache.
PoolCache* CacheOf(ThreadRecord& t, const Pool& pool, int index) {
    PoolCache& cache = t.pools[pool.cacheSlot];
    if (cache.key == qv_Memory_State().pools.cacheKey[index].load(std::memory_order_acquire)) [[likely]]
        return &cache;
    PoolsState& poolsState = qv_Memory_State().pools;
    ManagerGuard guard(ManagerLock());
    ReleasePoolCache(t, pool.cacheSlot);
    cache.key = 0;
    cache.limit = 0;
    const std::uint64_t key = poolsState.cacheKey[index].load(std::memory_order_acquire);
    if (key == 0) return nullptr;  // shut down: no caches
    const std::uint32_t limit = pool.cacheLimit;
    if (cache.capacity < limit) {
        // The C library's memory, as the thread's record itself is not the heap's: the manager's own
        // bookkeeping, in no statistics.
        FreeSlotArray(cache);
        // One word more before the array, always null: the short path's test of the slot freed last then
        // needs no test of an empty stack.
        auto** words = static_cast<unsigned char**>(std::malloc(sizeof(unsigned char*) * (limit + 1)));
        if (!words) return nullptr;
        words[0] = nullptr;
        cache.slots = words + 1;
        cache.capacity = limit;
    }
    cache.generation.store(poolsState.cacheSlotGeneration[pool.cacheSlot].load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
    cache.limit = limit;
    cache.key = key;
    return &cache;
}

// Fills an empty cache with up to one batch, each slot with the header of a block in use of the pool
// (index); false (error 101) when not a slot can be had.
bool RefillCache(Pool& pool, int index, PoolCache& cache) {
    QV_ASSERT_MSG(cache.count.load(std::memory_order_relaxed) == 0 && cache.capacity >= pool.batch + kMaxLineExtra,
                  "only an empty cache is refilled, with room for a batch");
    qvUniqueLock<qvMutex> guard(pool.lock);
    while (!pool.batches && !pool.freeHead) {
        guard.Unlock();
        const bool added = AddBunchTo(pool, true);
        guard.Lock();
        if (!added && !pool.batches && !pool.freeHead) {
            qv_Error_Set(QV_ERR_MEM_BUNCH_FAILED);
            return false;
        }
    }
    unsigned char* chain;
    std::uint32_t n;
    if (pool.batches) {
        chain = pool.batches;
        pool.batches = reinterpret_cast<unsigned char*>(LoadWord(chain + 8));
        n = pool.batch;
    } else {
        chain = pool.freeHead;
        unsigned char* tail = chain;
        n = 1;
        while (n < pool.batch && NextSlot(tail)) {
            tail = NextSlot(tail);
            ++n;
        }
        // A line that holds slots of two threads' caches goes back and forth between their processors
        // at every write of either block. The free list runs in address order (a fresh bunch, a cache
        // given back sorted), so a batch that ended in the middle of a line would leave the rest of the
        // line to the next thread to refill; it takes those slots too, and the next batch starts on a
        // line of its own.
        while (n < pool.batch + kMaxLineExtra && NextSlot(tail) && LineShared(pool, tail, NextSlot(tail))) {
            tail = NextSlot(tail);
            ++n;
        }
        pool.freeHead = NextSlot(tail);
        StoreWord(tail, 0);
    }
    pool.inUse += static_cast<int>(n);
    QV_ASSERT_MSG(pool.inUse <= pool.capacity, "a pool's slots in use never exceed its capacity");
    // Counted in the cache before the lock goes, so that a reader of the in-use count (which holds the
    // lock) never sees the batch taken from the pool and not yet in the cache. Only this thread reads
    // the stack, and it fills the stack before it takes a slot.
    cache.count.store(static_cast<std::int32_t>(n), std::memory_order_relaxed);
    guard.Unlock();
    // Stacked last to first, so that the slots go out in the chain's (address) order; each gets the
    // header of a block in use as it goes in.
    std::uint32_t i = n;
    for (unsigned char* s = chain; s;) {
        QV_ASSERT_MSG(i > 0, "a batch holds the slots it was counted with");
        unsigned char* next = NextSlot(s);
        StoreWord(s, 0);
        StoreWord(s + 8, PoolTag(index));
        cache.slots[--i] = s;
        s = next;
    }
    QV_ASSERT_MSG(i == 0, "a batch holds the slots it was counted with");
    return true;
}

// Links count slots of the array into a chain (ending in null) in the array's order; returns its head.
unsigned char* ChainOf(unsigned char* const* slots, std::uint32_t count) {
    for (std::uint32_t i = 0; i + 1 < count; ++i) StoreWord(slots[i], reinterpret_cast<std::uintptr_t>(slots[i + 1]));
    StoreWord(slots[count - 1], 0);
    return slots[0];
}

// Gives the oldest batch of a full cache back to the pool, whole: the slots freed last stay, as the ones
// most likely still in the processor's caches.
void GiveBatchBack(Pool& pool, PoolCache& cache) {
    const auto count = static_cast<std::uint32_t>(cache.count.load(std::memory_order_relaxed));
    QV_ASSERT_MSG(count >= pool.batch, "a cache gives a batch back when it holds one");
    unsigned char* chain = ChainOf(cache.slots, pool.batch);
    std::memmove(cache.slots, cache.slots + pool.batch, sizeof(unsigned char*) * (count - pool.batch));
    // The cache's count and the pool's change together under the lock (see RefillCache).
    qvLockGuard guard(pool.lock);
    cache.count.store(static_cast<std::int32_t>(count - pool.batch), std::memory_order_relaxed);
    StoreWord(chain + 8, reinterpret_cast<std::uintptr_t>(pool.batches));
    pool.batches = chain;
    pool.inUse -= static_cast<int>(pool.batch);
}

// Gives a whole cache back onto the pool's free list, in address order.
void GiveAllBack(Pool& pool, PoolCache& cache) {
    const auto count = static_cast<std::uint32_t>(cache.count.load(std::memory_order_relaxed));
    if (count == 0) return;
    std::sort(cache.slots, cache.slots + count, std::less<unsigned char*>());
    unsigned char* chain = ChainOf(cache.slots, count);
    qvLockGuard guard(pool.lock);
    cache.count.store(0, std::memory_order_relaxed);
    StoreWord(cache.slots[count - 1], reinterpret_cast<std::uintptr_t>(pool.freeHead));
    pool.freeHead = chain;
    pool.inUse -= static_cast<int>(count);
}

// Puts the slots of given-back batches onto the free list (for compaction). Pool lock held.
void FlattenBatches(Pool& pool) {
    while (unsigned char* chain = pool.batches) {
        pool.batches = reinterpret_cast<unsigned char*>(LoadWord(chain + 8));
        unsigned char* tail = chain;
        while (NextSlot(tail)) tail = NextSlot(tail);
        StoreWord(tail, reinterpret_cast<std::uintptr_t>(pool.freeHead));
        pool.freeHead = chain;
    }
}

}  // namespace

unsigned char* SortFreeChain(unsigned char* chain, unsigned char** tail) {
    *tail = chain;
    if (!chain) return nullptr;
    // A cache gives a batch back once it holds more than two (of at most 128 slots or blocks each).
    constexpr int kMaxSorted = 2 * 128 + 1;
    unsigned char* slots[kMaxSorted];
    int n = 0;
    unsigned char* last = chain;
    for (unsigned char* s = chain; s; s = NextSlot(s)) {
        if (n == kMaxSorted) {
            while (NextSlot(last)) last = NextSlot(last);
            *tail = last;
            return chain;
        }
        slots[n++] = s;
        last = s;
    }
    std::sort(slots, slots + n, std::less<unsigned char*>());
    for (int i = 0; i + 1 < n; ++i) StoreWord(slots[i], reinterpret_cast<std::uintptr_t>(slots[i + 1]));
    StoreWord(slots[n - 1], 0);
    *tail = slots[n - 1];
    return slots[0];
}

namespace {
void ReleasePoolCache(ThreadRecord& record, int slot) {
    PoolsState& poolsState = qv_Memory_State().pools;
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread(), "caches go back under the manager lock, which keeps their pools");
    PoolCache& cache = record.pools[slot];
    if (cache.count.load(std::memory_order_relaxed) == 0) return;
    const int index = poolsState.cacheSlotPool[slot];
    Pool* pool = index ? PoolAt(index) : nullptr;
    if (pool && cache.generation.load(std::memory_order_relaxed) ==
                    poolsState.cacheSlotGeneration[slot].load(std::memory_order_relaxed)) {
        GiveAllBack(*pool, cache);
    } else {
        // The pool is gone, and its memory with it.
        cache.count.store(0, std::memory_order_relaxed);
    }
}
}  // namespace

void ReleasePoolCaches(ThreadRecord& record) {
    for (int slot = 1; slot <= kCachedPoolSlots; ++slot) {
        ReleasePoolCache(record, slot);
        record.pools[slot].key = 0;
        record.pools[slot].limit = 0;
    }
}

void PublishCacheKeys(bool publish) {
    PoolsState& poolsState = qv_Memory_State().pools;
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread(), "cache keys are published under the manager lock");
    for (int i = 1; i <= QV_MEM_MAX_POOLS; ++i) {
        const Pool* pool = PoolAt(i);
        if (!pool || !pool->cacheSlot) continue;
        if (publish)
            PublishCacheKey(*pool, i);
        else
            poolsState.cacheKey[i].store(0, std::memory_order_release);
    }
    RefreshSizeKeys();
}

void RefreshSizeKeys() {
    PoolsState& poolsState = qv_Memory_State().pools;
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread(), "size keys are written under the manager lock");
    for (int size = 0; size <= QV_MEM_MAX_SMALL_SIZE; ++size) {
        const unsigned index = poolsState.sizeClasses[size].load(std::memory_order_relaxed);
        poolsState.sizeKeys[size].store(index ? poolsState.cacheKey[index].load(std::memory_order_relaxed) : 0,
                                        std::memory_order_release);
    }
}

void FreePoolCacheArrays(ThreadRecord& record) {
    for (PoolCache& cache : record.pools) {
        QV_ASSERT_MSG(cache.count.load(std::memory_order_relaxed) == 0 && cache.key == 0,
                      "a cache's array goes once the cache was given back");
        FreeSlotArray(cache);
    }
}

namespace {
// The calling thread's synced cache of a pool, or null when the pool has none, the thread has no record
// (it has ended) or no array can be had.
PoolCache* CacheFor(const Pool& pool, int index) {
    if (!pool.cacheSlot) return nullptr;
    ThreadRecord* t = Self();
    return t ? CacheOf(*t, pool, index) : nullptr;
}
}  // namespace

void* PoolAlloc(int index, std::uint32_t flags, const AllocArgs& args, std::size_t copy_size) {
    Pool* pool = PoolAt(index);
    if (!pool) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    unsigned char* slot = nullptr;
    if (kPassthrough) {
        slot = PassthroughSlotAlloc(*pool);
        if (!slot) {
            qv_Error_Set(QV_ERR_MEM_ALLOC_FAILED);
            return nullptr;
        }
        qvLockGuard guard(pool->lock);
        if (pool->inUse == pool->capacity) pool->capacity += pool->perBunch;
        ++pool->inUse;
        PassthroughLink(*pool, slot);
    } else if (PoolCache* cache = CacheFor(*pool, index)) {
        if (cache->count.load(std::memory_order_relaxed) == 0 && !RefillCache(*pool, index, *cache)) return nullptr;
        const std::int32_t count = cache->count.load(std::memory_order_relaxed);
        QV_ASSERT_MSG(count > 0 && static_cast<std::uint32_t>(count) <= cache->capacity,
                      "a cache's count lies within its array");
        slot = cache->slots[count - 1];
        cache->count.store(count - 1, std::memory_order_relaxed);
    } else {
        qvUniqueLock<qvMutex> guard(pool->lock);
        while (!pool->freeHead && !pool->batches) {
            guard.Unlock();
            const bool added = AddBunchTo(*pool, true);
            guard.Lock();
            if (!added && !pool->freeHead && !pool->batches) {
                qv_Error_Set(QV_ERR_MEM_BUNCH_FAILED);
                return nullptr;
            }
        }
        if (!pool->freeHead) FlattenBatches(*pool);
        slot = pool->freeHead;
        pool->freeHead = reinterpret_cast<unsigned char*>(LoadWord(slot));
        ++pool->inUse;
    }
    unsigned char* block = slot + QV_MEM_HEADER_SIZE;
    if (flags & QV_MEM_ZERO) CallFill(slot, 0, pool->stride);
    StoreWord(slot, 0);
    StoreWord(slot + 8, PoolTag(index));
    qv_Error_Clear();
    if ((flags & QV_MEM_PARENT) && args.parent) {
        const int error = AddChildEntry(args.parent, block, index, nullptr);
        if (error) qv_Error_Set(error);
    }
    if ((flags & QV_MEM_COPY) && args.source) CallCopy(block, args.source, copy_size ? copy_size : pool->elementSize);
    return block;
}

int PoolFree(int index, void* block) {
    Pool* pool = PoolAt(index);
    if (!pool || !block) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    unsigned char* slot = HeaderOf(block);
    QV_ASSERT_MSG(TagWord(block) == PoolTag(index), "a slot goes back to the pool it came from");
    QV_ASSERT_MSG(reinterpret_cast<std::uintptr_t>(block) % pool->alignment == 0, "a slot starts on its pool's alignment");
    if (kPassthrough) {
        {
            qvLockGuard guard(pool->lock);
            PassthroughUnlink(*pool, slot);
            --pool->inUse;
        }
        PassthroughSlotFree(slot);
    } else if (PoolCache* cache = CacheFor(*pool, index)) {
        if (static_cast<std::uint32_t>(cache->count.load(std::memory_order_relaxed)) >= pool->cacheLimit) [[unlikely]]
            GiveBatchBack(*pool, *cache);
        const std::int32_t count = cache->count.load(std::memory_order_relaxed);
        QV_ASSERT_MSG(count == 0 || cache->slots[count - 1] != slot, "a slot is freed once");
        cache->slots[count] = slot;
        cache->count.store(count + 1, std::memory_order_relaxed);
    } else {
        qvLockGuard guard(pool->lock);
        QV_ASSERT_MSG(slot != pool->freeHead && pool->inUse > 0, "a slot is freed once");
        StoreWord(slot, reinterpret_cast<std::uintptr_t>(pool->freeHead));
        pool->freeHead = slot;
        --pool->inUse;
    }
    return qv_Error_Set(0);
}

std::size_t PoolElementSize(int index) {
    Pool* pool = PoolAt(index);
    return pool ? pool->elementSize : 0;
}

int SmallBlockPoolFor(std::size_t size) {
    return size <= static_cast<std::size_t>(QV_MEM_MAX_SMALL_SIZE)
               ? qv_Memory_State().pools.sizeClasses[size].load(std::memory_order_relaxed)
               : 0;
}

void PoolsAfterForkInChild() {
    for (int i = 1; i <= QV_MEM_MAX_POOLS; ++i) {
        Pool* pool = PoolAt(i);
        if (!pool) continue;
        if (pool->lock.TryLock()) {
            pool->lock.Unlock();
            continue;
        }
        // Its holder does not exist here. The free slots are lost (they stay counted as in use).
        new (&pool->lock) qvMutex();
        pool->freeHead = nullptr;
        pool->batches = nullptr;
        pool->forgotten = true;
    }
}

void ResetSmallBlockTable() {
    PoolsState& poolsState = qv_Memory_State().pools;
    for (auto& entry : poolsState.sizeClasses) entry.store(0, std::memory_order_relaxed);
    poolsState.defaultClasses = false;
    RefreshSizeKeys();
}

namespace {
// Compaction of one pool; manager lock held.
std::size_t CompactPool(Pool& pool) {
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread(), "pools are compacted under the manager lock");
    qvLockGuard guard(pool.lock);
    if (kPassthrough) {
        // No bunches exist: give back the capacity of the bunches that free slots would fill.
        const int whole = (pool.capacity - pool.inUse) / pool.perBunch;
        if (whole <= 0) return 0;
        pool.capacity -= whole * pool.perBunch;
        if (pool.capacity == 0) pool.capacity = pool.perBunch;
        return static_cast<std::size_t>(whole) * pool.bunchBytes;
    }
    FlattenBatches(pool);
    const int free_slots = pool.capacity - pool.inUse;
    if (free_slots < pool.perBunch || free_slots <= 0) return 0;

    int bunch_count = 0;
    for (unsigned char* b = pool.bunches; b; b = PreviousBunch(pool, b)) ++bunch_count;
    AllocArgs none;
    auto** bunches = static_cast<unsigned char**>(
        HeapAlloc(sizeof(unsigned char*) * static_cast<std::size_t>(bunch_count), QV_MEM_NO_POOL, none, 0));
    auto** slots = static_cast<unsigned char**>(
        HeapAlloc(sizeof(unsigned char*) * static_cast<std::size_t>(free_slots), QV_MEM_NO_POOL, none, 0));
    if (!bunches || !slots) {
        qv_Mem_HeapFree(bunches);
        qv_Mem_HeapFree(slots);
        return 0;
    }
    int n = 0;
    for (unsigned char* b = pool.bunches; b; b = PreviousBunch(pool, b)) bunches[n++] = b;
    int f = 0;
    for (unsigned char* s = pool.freeHead; s && f < free_slots; s = reinterpret_cast<unsigned char*>(LoadWord(s)))
        slots[f++] = s;
    std::sort(bunches, bunches + n);
    std::sort(slots, slots + f);

    const std::size_t span = pool.stride * static_cast<std::size_t>(pool.perBunch);
    unsigned char* kept_bunches = nullptr;
    unsigned char* free_head = nullptr;
    unsigned char* free_tail = nullptr;
    std::size_t released = 0;
    int s = 0;
    // Walk bunches in address order against the sorted free slots: an all-free bunch goes back to the
    // heap, the free slots of the others are re-linked in address order.
    for (int i = 0; i < n; ++i) {
        unsigned char* first = bunches[i] + pool.firstOffset;
        const int begin = s;
        while (s < f && slots[s] < first + span) ++s;
        if (s - begin == pool.perBunch) {
            qv_Mem_HeapFree(bunches[i]);
            pool.capacity -= pool.perBunch;
            released += pool.bunchBytes;
            continue;
        }
        for (int k = begin; k < s; ++k) {
            if (free_tail)
                StoreWord(free_tail, reinterpret_cast<std::uintptr_t>(slots[k]));
            else
                free_head = slots[k];
            free_tail = slots[k];
        }
        SetPreviousBunch(pool, bunches[i], kept_bunches);
        kept_bunches = bunches[i];
    }
    if (free_tail) StoreWord(free_tail, 0);
    pool.bunches = kept_bunches;
    pool.freeHead = free_head;
    qv_Mem_HeapFree(bunches);
    qv_Mem_HeapFree(slots);
    if (pool.capacity == 0) {
        if (unsigned char* bunch = NewBunchMemory(pool)) LinkBunch(pool, bunch);
    }
    return released;
}

// ---- The pool walk ----

// Whether a slot header lies on a slot boundary of one of the bunches (their starts sorted).
bool InBunch(const Pool& pool, unsigned char* const* bunches, int count, const unsigned char* slot) {
    const auto* past = std::upper_bound(bunches, bunches + count, slot, std::less<const unsigned char*>());
    if (past == bunches) return false;
    const unsigned char* first = *(past - 1) + pool.firstOffset;
    if (std::less<const unsigned char*>()(slot, first)) return false;
    const std::size_t offset = static_cast<std::size_t>(slot - first);
    return offset < pool.stride * static_cast<std::size_t>(pool.perBunch) && offset % pool.stride == 0;
}

// The first broken rule of a pool's lists, or null. The pool's lock is held (it stays valid: the manager
// lock is held too). The walks are bounded by the capacity, so a list that loops is reported, not
// followed.
const char* FindPoolFaultLocked(Pool& pool) {
    if (pool.inUse < 0 || pool.inUse > pool.capacity) return "a pool's slots in use lie between 0 and its capacity";
    if (kPassthrough) {
        int live = 0;
        for (unsigned char* slot = pool.live; slot; slot = PassthroughNext(slot)) {
            if (++live > pool.inUse) return "a pool's list of slots in use is longer than its count";
            unsigned char* next = PassthroughNext(slot);
            if (next && PassthroughPrevious(next) != slot) return "a slot in use is not the one its successor names";
        }
        return live == pool.inUse ? nullptr : "a pool's list of slots in use is shorter than its count";
    }
    int count = 0;
    for (unsigned char* b = pool.bunches; b; b = PreviousBunch(pool, b)) {
        if (++count * pool.perBunch > pool.capacity) return "a pool's bunches hold more slots than its capacity";
    }
    if (count * pool.perBunch != pool.capacity) return "a pool's bunches hold fewer slots than its capacity";
    AllocArgs none;
    auto** bunches = static_cast<unsigned char**>(
        HeapAlloc(sizeof(unsigned char*) * static_cast<std::size_t>(count > 0 ? count : 1), QV_MEM_NO_POOL, none, 0));
    if (!bunches) return nullptr;  // nothing to walk with: no verdict
    int n = 0;
    for (unsigned char* b = pool.bunches; b; b = PreviousBunch(pool, b)) bunches[n++] = b;
    std::sort(bunches, bunches + n, std::less<unsigned char*>());
    const char* fault = nullptr;
    const int free_slots = pool.capacity - pool.inUse;
    int seen = 0;
    // A slot is checked before its link is followed: a link out of the pool is reported, not read.
    for (unsigned char* slot = pool.freeHead; slot && !fault;) {
        if (++seen > free_slots && !pool.forgotten) fault = "a pool's free list is longer than its free count";
        else if (seen > pool.capacity) fault = "a pool's free list loops";
        else if (!InBunch(pool, bunches, n, slot)) fault = "a free slot lies outside its pool's bunches";
        else slot = NextSlot(slot);
    }
    for (unsigned char* chain = pool.batches; chain && !fault;) {
        std::uint32_t in_batch = 0;
        for (unsigned char* slot = chain; slot && !fault;) {
            ++in_batch;
            if (++seen > free_slots && !pool.forgotten) fault = "a pool's free slots outnumber its free count";
            else if (seen > pool.capacity) fault = "a pool's batches loop";
            else if (!InBunch(pool, bunches, n, slot)) fault = "a slot of a given-back batch lies outside its pool's bunches";
            else slot = NextSlot(slot);
        }
        if (!fault && in_batch != pool.batch) fault = "a given-back batch holds a batch of slots";
        if (!fault) chain = reinterpret_cast<unsigned char*>(LoadWord(chain + 8));
    }
    if (!fault && seen != free_slots && !pool.forgotten) fault = "a pool's free slots fall short of its free count";
    qv_Mem_HeapFree(bunches);
    return fault;
}

const char* FindPoolFault(Pool& pool) {
    qvLockGuard guard(pool.lock);
    return FindPoolFaultLocked(pool);
}

void ValidatePools(int index) {
#if QV_ASSERTS_ENABLED
    const char* fault = qv_MemPool_FindFault(index);
    QV_ASSERT_TEXT(!fault, fault);
#else
    static_cast<void>(index);
#endif
}
}  // namespace

}  // namespace QV::memory_internal

using namespace QV::memory_internal;

int qv_MemPool_Create(std::size_t element_size, int elements_per_bunch, int initial_bunches) {
    return CreatePool(element_size, elements_per_bunch, initial_bunches, false);
}

int qv_MemPool_Destroy(int index) {
    ManagerGuard guard(ManagerLock());
    Pool* pool = PoolAt(index);
    if (!pool) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    DestroyPoolRecord(index, pool);
    return qv_Error_Set(0);
}

void* qv_MemPool_AllocV(int index, std::uint32_t flags, va_list args) {
    const AllocArgs a = ReadArgs(flags, args);
    return PoolAlloc(index, flags, a, 0);
}

void* qv_MemPool_Alloc(int index, std::uint32_t flags, ...) {
    va_list va;
    va_start(va, flags);
    const AllocArgs a = ReadArgs(flags, va);
    va_end(va);
    ManagerGuard guard(ManagerLock());
    return PoolAlloc(index, flags, a, 0);
}

int qv_MemPool_Free(int index, void* block) {
    if (!block) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    if (!PoolAt(index)) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    // Children first, outside the pool's lock: one of them may live in this very pool.
    unsigned char* header = HeaderOf(block);
    if (const std::uint64_t children = LoadWord(header)) {
        StoreWord(header, 0);
        ManagerGuard guard(ManagerLock());
        FreeChildren(children);
    }
    return PoolFree(index, block);
}

int qv_MemPool_AddBunch(int index) {
    Pool* pool = PoolAt(index);
    if (!pool) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    return qv_Error_Set(AddBunchTo(*pool, true) ? 0 : QV_ERR_MEM_BUNCH_FAILED);
}

int qv_MemPool_GetCapacity(int index) {
    Pool* pool = PoolAt(index);
    if (!pool) return 0;
    qvLockGuard guard(pool->lock);
    return pool->capacity;
}

int qv_MemPool_GetInUse(int index) {
    Pool* pool = PoolAt(index);
    if (!pool) return 0;
    // The caches are summed with the pool's lock held: every move of slots between a cache and its pool
    // changes both counts under that lock, so the difference never counts a batch on its way twice or not
    // at all; what changes meanwhile is only the threads' own allocations and frees. (Lock order: a pool's
    // lock before the registry's.)
    qvLockGuard guard(pool->lock);
    if (!pool->cacheSlot) return pool->inUse;
    const std::uint32_t generation =
        qv_Memory_State().pools.cacheSlotGeneration[pool->cacheSlot].load(std::memory_order_relaxed);
    return pool->inUse - static_cast<int>(CountCachedSlots(pool->cacheSlot, generation));
}

qvMemPoolUsage qv_Mem_DumpAutoPoolUsage() {
    ManagerGuard guard(ManagerLock());
    qvMemPoolUsage usage;
    for (int i = 1; i <= QV_MEM_MAX_POOLS; ++i) {
        if (!PoolAt(i)) continue;
        ++usage.pools;
        usage.capacity += qv_MemPool_GetCapacity(i);
        usage.inUse += qv_MemPool_GetInUse(i);
    }
    return usage;
}

std::size_t qv_MemPool_Compact(int index) {
    ManagerGuard guard(ManagerLock());
    // The caller's cached slots go back now, every other thread's at its next operation on the pool.
    if (t_record.state == 1) ReleasePoolCaches(t_record);
    if (index == 0) {
        PublishCacheKeys(true);
    } else if (Pool* pool = PoolAt(index); pool && pool->cacheSlot) {
        PublishCacheKey(*pool, index);
        RefreshSizeKeys();
    }
    std::size_t total = 0;
    if (index != 0) {
        if (Pool* pool = PoolAt(index)) total = CompactPool(*pool);
    } else {
        for (int i = 1; i <= QV_MEM_MAX_POOLS; ++i)
            if (Pool* pool = PoolAt(i)) total += CompactPool(*pool);
    }
    // The one step that relinks whole lists: checking builds walk what it left.
    ValidatePools(index);
    return total;
}

const char* qv_MemPool_FindFault(int index) {
    ManagerGuard guard(ManagerLock());
    if (index != 0) {
        Pool* pool = PoolAt(index);
        return pool ? FindPoolFault(*pool) : nullptr;
    }
    for (int i = 1; i <= QV_MEM_MAX_POOLS; ++i) {
        if (Pool* pool = PoolAt(i))
            if (const char* fault = FindPoolFault(*pool)) return fault;
    }
    return nullptr;
}

void qv_MemPool_Validate(int index) { ValidatePools(index); }

int qv_Mem_AddSmallBlockPool(int largest_size, int smallest_size, int elements_per_bunch, int initial_bunches) {
    PoolsState& poolsState = qv_Memory_State().pools;
    ManagerGuard guard(ManagerLock());
    if (largest_size > QV_MEM_MAX_SMALL_SIZE) largest_size = QV_MEM_MAX_SMALL_SIZE;
    if (largest_size < 1) return qv_Error_Set(QV_ERR_INVALID_PARAMETER), 0;
    if (smallest_size < 1) smallest_size = 1;
    if (poolsState.defaultClasses) {
        // A list of the game's own replaces the default set: its pools stay for the blocks they hold.
        ResetSmallBlockTable();
        poolsState.defaultClasses = false;
    }
    const int index =
        CreatePool(RoundUp(static_cast<std::size_t>(largest_size), 4), elements_per_bunch, initial_bunches, true);
    if (index == 0) return 0;
    for (int size = smallest_size; size <= largest_size; ++size)
        poolsState.sizeClasses[size].store(static_cast<std::uint16_t>(index), std::memory_order_relaxed);
    RefreshSizeKeys();
    return index;
}

void qv_Mem_RemoveSmallBlockPools(int start, int end) {
    PoolsState& poolsState = qv_Memory_State().pools;
    ManagerGuard guard(ManagerLock());
    if (start < 1) start = 1;
    if (end > QV_MEM_MAX_SMALL_SIZE) end = QV_MEM_MAX_SMALL_SIZE;
    if (end < 1) return;
    const int index = poolsState.sizeClasses[end].load(std::memory_order_relaxed);
    for (int size = start; size <= end; ++size) poolsState.sizeClasses[size].store(0, std::memory_order_relaxed);
    RefreshSizeKeys();
    if (index) qv_MemPool_Destroy(index);
}

void qv_Mem_ClearSmallBlockPools() {
    ManagerGuard guard(ManagerLock());
    ResetSmallBlockTable();
    qv_Memory_State().pools.defaultClasses = false;
}

int qv_Mem_AddDefaultSmallBlockPools() {
    PoolsState& poolsState = qv_Memory_State().pools;
    // Sizes the engine and the game ask for most: 16-byte steps up to 128, then four classes per
    // doubling up to 2048, so no request wastes more than a fifth of its slot. Bunches of about 32 KB.
    static constexpr int kSizes[] = {16,  32,  48,  64,  80,  96,   112,  128,  160,  192,  224,  256,
                                     320, 384, 448, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048};
    ManagerGuard guard(ManagerLock());
    for (const auto& entry : poolsState.sizeClasses)
        if (entry.load(std::memory_order_relaxed) != 0) return 0;  // a list is in force already
    int made = 0;
    int smallest = 1;
    for (const int size : kSizes) {
        const int per_bunch = static_cast<int>(32768 / (static_cast<std::size_t>(size) + QV_MEM_HEADER_SIZE));
        if (qv_Mem_AddSmallBlockPool(size, smallest, per_bunch, 1) != 0) ++made;
        smallest = size + 1;
    }
    poolsState.defaultClasses = true;
    return made;
}

int qv_Mem_GetSmallBlockPool(std::size_t size) { return size == 0 ? 0 : SmallBlockPoolFor(size); }

int qv_Mem_GetSmallBlockCapacity(std::size_t size) {
    const int index = qv_Mem_GetSmallBlockPool(size);
    return index ? qv_MemPool_GetCapacity(index) : -1;
}
