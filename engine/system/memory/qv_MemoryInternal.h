// qv_MemoryInternal: what the parts of the memory manager (heap, pools, stacks, children) share.
// Not for use outside engine/system/memory.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QV_MEM_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QV_MEM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QV_MEM_POISON(p, n) ((void)(p), (void)(n))
#define QV_MEM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace QV::memory_internal {

#if defined(QV_MEM_PASSTHROUGH) && QV_MEM_PASSTHROUGH
inline constexpr bool kPassthrough = true;
#else
inline constexpr bool kPassthrough = false;
#endif

// The source file that the manager's fatal reports name.
inline constexpr const char* kSourceFile = "SOURCE\\COMMON\\SYSTEM\\qv_Memory";

// A recursive lock that needs no dynamic construction or destruction, so that it works from the first
// static constructor to the last static destructor.
class QV_CAPABILITY("mutex") RecursiveLock {
public:
    constexpr RecursiveLock() = default;
    void Lock() QV_ACQUIRE();
    void Unlock() QV_RELEASE();
    // Whether the calling thread holds it (the engine asserts of the paths that need it held).
    bool HeldByThisThread() const;

private:
    qvMutex m_mutex;
    std::atomic<std::uintptr_t> m_owner{0};
    int m_depth = 0;  // touched only by the thread that holds m_mutex
};

// A distinct non-zero id per live thread (the address of a thread-local byte).
std::uintptr_t ThreadId();

RecursiveLock& ManagerLock();
using ManagerGuard = qvLockGuard<RecursiveLock>;

// The variable arguments of an allocation, read once in their fixed order.
struct AllocArgs {
    const char* name = nullptr;
    int category = 0;
    void* parent = nullptr;
    const void* source = nullptr;
};
AllocArgs ReadArgs(std::uint32_t flags, va_list args);

// Header words (read and written with memcpy: blocks of a non-power-of-two alignment may leave them
// unaligned).
inline std::uint64_t LoadWord(const void* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreWord(void* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }
inline unsigned char* HeaderOf(const void* block) {
    return static_cast<unsigned char*>(const_cast<void*>(block)) - QV_MEM_HEADER_SIZE;
}
inline std::uint64_t LinkWord(const void* block) { return LoadWord(HeaderOf(block)); }
inline std::uint64_t TagWord(const void* block) { return LoadWord(HeaderOf(block) + 8); }
inline bool IsPoolTag(std::uint64_t tag) { return (tag & 1u) != 0 && tag >= 3; }
inline std::uint64_t PoolTag(int index) { return 2u * static_cast<std::uint64_t>(index) + 1u; }
inline std::uint64_t HeapWord0(std::size_t distance, std::size_t size) {
    return (static_cast<std::uint64_t>(size) << 32) | static_cast<std::uint32_t>(distance);
}
inline std::size_t HeapDistance(std::uint64_t word0) { return static_cast<std::uint32_t>(word0); }
// Bit 63 of the first word marks a block carved by the heap's own size classes (sizes stay below 2^31).
inline constexpr std::uint64_t kHeapClassMark = std::uint64_t{1} << 63;
inline std::size_t HeapSize(std::uint64_t word0) { return static_cast<std::size_t>((word0 >> 32) & 0x7FFFFFFFu); }
inline bool IsHeapClassBlock(std::uint64_t word0) { return (word0 & kHeapClassMark) != 0; }

inline std::size_t RoundUp(std::size_t value, std::size_t multiple) {
    return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
}
inline std::uintptr_t AlignUp(std::uintptr_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
// 8 << bits 12-15 when QV_MEM_ALIGNED is set, else 0.
inline std::size_t FlagAlignment(std::uint32_t flags) {
    return (flags & QV_MEM_ALIGNED) ? (std::size_t{8} << ((flags >> 12) & 0xFu)) : 0;
}

// The call-backs (the manager's record holds the table).
void* CallAllocate(std::size_t size);
void CallFree(void* pointer);
// Whether the allocate / free call-backs are still the C library's (the heap may then take its bytes
// from its own size classes and call the C library without the manager lock).
bool DefaultAllocateInstalled();
bool DefaultFillInstalled();
// Heap blocks from this size on are listed (qv_Mem_ResidentBytesInUse counts the pages they hold).
inline constexpr std::size_t kListedBlockSize = 1u << 20;
void ListLargeBlock(void* block, std::size_t size);
void UnlistLargeBlock(void* block);
bool DefaultFreeInstalled();
void* CallCopy(void* destination, const void* source, std::size_t count);
void* CallFill(void* destination, int byte, std::size_t count);

// Allocates a heap block with an explicit alignment (0: from the flags and settings) and the already
// read arguments. Returns null with the current error set on failure.
void* HeapAlloc(std::size_t size, std::uint32_t flags, const AllocArgs& args, std::size_t alignment);
// Moves the manager to state 1 when an allocation arrives before engine start-up; false when the
// allocation must fail (state 0 or 3 with the engine running).
bool EnsureStartedForAlloc();

// Pools (qv_MemoryPool.cpp). copy_size: the bytes copied for QV_MEM_COPY (0: the element size).
void* PoolAlloc(int index, std::uint32_t flags, const AllocArgs& args, std::size_t copy_size);
// Returns a slot to its pool after its children have been released.
int PoolFree(int index, void* block);
// The short paths of a plain small request and of its free (PoolAllocCached, PoolFreeCached) follow the
// per-thread records below.
std::size_t PoolElementSize(int index);
int SmallBlockPoolFor(std::size_t size);
void ResetSmallBlockTable();
// Where a block keeps its child-list head: the second header word of a heap block, the link word of a
// pool slot.
inline unsigned char* ChildWordOf(const void* block) {
    return IsPoolTag(TagWord(block)) ? HeaderOf(block) : HeaderOf(block) + 8;
}

// Children (qv_Memory.cpp).
int AddChildEntry(void* parent, void* child, int pool_index, qvMemReleaseFn release);
void FreeChildren(std::uint64_t head);

// Stacks (qv_MemStack.cpp).
int CreateTempStack(std::size_t size);
int DestroyTempStack();
void SetTempStackSize(std::size_t size);

// ---- Per-thread state (qv_MemoryThread.cpp) ----------------------------------------------------------
//
// Every thread that uses the manager gets one ThreadRecord (thread-local storage, registered on first
// use, drained and unregistered when the thread ends). It holds the thread's share of the heap
// statistics and its caches: free heap blocks per heap size class, free slots per cached pool.

// Heap size classes: blocks of header + size up to kHeapClassMaxRaw bytes, base alignment 16.
inline constexpr std::size_t kHeapClassMaxRaw = 32768;
// Zero-filled heap blocks from this size on are asked of the C library zeroed (calloc): blocks this large
// come from fresh pages the system gives zeroed, so the pages are touched only as the block is written,
// and a large zeroed table that stays mostly empty costs only the pages in use.
inline constexpr std::size_t kZeroedFromSystem = 65536;
inline constexpr int kHeapClassCount = 43;
// Pools that may have per-thread caches at once (the size-class pools, first come first served).
inline constexpr int kCachedPoolSlots = 128;

// A thread's free heap blocks of one class, linked through their headers' first words. Owner only.
struct HeapClassCache {
    unsigned char* head = nullptr;
    std::uint32_t count = 0;
};
// A thread's free slots of one cached pool: a stack of slot addresses (their headers) in an array of its
// own, made at the first sync and holding up to the pool's cache limit. A slot in the stack keeps the
// header of a block in use (link word 0, the pool's tag), so that taking one touches nothing of the slot
// itself (a list through the slots would make every allocation wait on the link of the slot freed
// before, often out of the first-level cache, and write the header again). The count is read by other
// threads (in-use counts). key is the pool's cache key (PoolsState::cacheKey) the cache was last synced
// with: while the two are equal the short paths use the cache; any other value (0 before the first sync
// and after a drain) sends them to the full path, which syncs. 32 bytes, so that the words a short path
// touches share one cache line.
struct alignas(32) PoolCache {
    unsigned char** slots = nullptr;  // owner only; room for capacity slots, after a word that is null
    std::atomic<std::int32_t> count{0};
    std::uint32_t limit = 0;  // owner only: the most slots it holds (a free beyond gives a batch back first)
    std::uint64_t key = 0;    // owner only
    std::atomic<std::uint32_t> generation{0};  // the cache slot's generation these slots belong to
    std::uint32_t capacity = 0;                // owner only; at least limit
};
static_assert(sizeof(PoolCache) == 32, "a cache fits its 32 bytes");

// The four summed statistics (the peak is kept apart).
struct StatTotals {
    std::int64_t live = 0;
    std::uint64_t allocations = 0;
    std::int64_t bytes = 0;
    std::uint64_t bytes_ever = 0;
};

struct ThreadRecord {
    // Statistics: written by the owner only (plain load and store), read by anyone under the registry
    // lock.
    std::atomic<std::int64_t> live{0};
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<std::uint64_t> bytes_ever{0};
    // Owner only: bytes not yet added to the shared running total, and their highest point since.
    std::int64_t pending = 0;
    std::int64_t pending_high = 0;
    int state = 0;  // 0 not registered, 1 registered, 2 ended (no caches any more)
    ThreadRecord* next = nullptr;  // registry lock
    ThreadRecord* prev = nullptr;  // registry lock
    HeapClassCache heap[kHeapClassCount];
    PoolCache pools[kCachedPoolSlots + 1];
};

// The calling thread's record, registering it on first use; null once the thread has ended.
ThreadRecord* SelfSlow();
// constinit: the record needs no dynamic initialisation, so that reading it costs no call.
extern constinit thread_local ThreadRecord t_record;
inline ThreadRecord* Self() {
    ThreadRecord& t = t_record;
    if (t.state == 1) [[likely]]
        return &t;
    return SelfSlow();
}

// Statistics of one heap block (bytes: size + header). CountHeapAlloc returns whether a heap limit
// is set and now exceeded.
bool CountHeapAlloc(std::size_t bytes);
void CountHeapFree(std::size_t bytes);

// A thread adds its change in bytes to the shared running total once it has moved this far.
inline constexpr std::int64_t kStatFlushBytes = 64 * 1024;
// Adds a thread's pending bytes to the running total and raises the peak (qv_MemoryThread.cpp).
void FlushPendingBytes(ThreadRecord& t);
// What CountHeapAlloc and CountHeapFree do for a registered thread while no heap limit is set, inline for
// the heap's short paths.
inline void CountHeapAllocUnlimited(ThreadRecord& t, std::int64_t bytes) {
    t.live.store(t.live.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    t.allocations.store(t.allocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    t.bytes.store(t.bytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    t.bytes_ever.store(t.bytes_ever.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(bytes),
                       std::memory_order_relaxed);
    t.pending += bytes;
    if (t.pending > t.pending_high) t.pending_high = t.pending;
    if (t.pending >= kStatFlushBytes) [[unlikely]]
        FlushPendingBytes(t);
}
inline void CountHeapFreeUnlimited(ThreadRecord& t, std::int64_t bytes) {
    t.live.store(t.live.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    t.bytes.store(t.bytes.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    t.pending -= bytes;
    if (t.pending <= -kStatFlushBytes) [[unlikely]]
        FlushPendingBytes(t);
}
// The statistics record as the getters report it; the reset point; the bytes in use.
void ReadStats(qvMemStats* out);
void ResetStats();

// ==== The manager's state ================================================================================
//
// The memory manager's bookkeeping, in one record (qv_Memory_State).
//
// The allocation operators reach this state before any other record or any start-up exists and after
// every shut-down, so it is not a part of the system library's record (which is made on first use and
// allocates while it is made): it is constant-initialised, ready before the first instruction of the
// process runs, and never made again. Its parts are those of the manager's concept files:
//
//   manager   the manager's lock, settings, call-back table, child and release-function tables, handles
//             and the guarded blocks' page size (qv_Memory)
//   pools     the pools, the size classes and the per-thread cache slots (qv_MemoryPool)
//   depots    the heap size classes' shared depots (qv_MemoryHeapClasses)
//   stacks    the temporary stacks (qv_MemStack)
//   threads   the registry of the threads' records and the totals of the threads that ended
//             (qv_MemoryThread)
//   scratch   every thread's scratch block (qv_ScratchBuffer)
//
// The manager's start-up and shut-down (qv_Mem_Init, qv_Mem_Shutdown and each part's own release) set
// and clear their parts; the parts are not reset by a record-wide reset, since blocks made before start-up
// and freed after shut-down still belong to them. Each field says which lock guards it or that it is
// atomic.

// ---- manager -------------------------------------------------------------------------------------------

// The C library's operations: the call-back table's starting entries.
void* DefaultAllocate(std::size_t size);
void DefaultFree(void* pointer);
int DefaultReserved();
void* DefaultCopy(void* destination, const void* source, std::size_t count);
void* DefaultFill(void* destination, int byte, std::size_t count);
void* DefaultSearch(const void* pointer, int byte, std::size_t count);
int DefaultCompare(const void* a, const void* b, std::size_t count);
void* DefaultReallocate(void* pointer, std::size_t size);

// The call-back table: each entry an atomic so that readers on other threads never see a torn table.
struct CallbackTable {
    std::atomic<void* (*)(std::size_t)> allocate{DefaultAllocate};
    std::atomic<void (*)(void*)> free{DefaultFree};
    std::atomic<int (*)()> reserved{DefaultReserved};
    std::atomic<void* (*)(void*, const void*, std::size_t)> copy{DefaultCopy};
    std::atomic<void* (*)(void*, int, std::size_t)> fill{DefaultFill};
    std::atomic<void* (*)(const void*, int, std::size_t)> search{DefaultSearch};
    std::atomic<int (*)(const void*, const void*, std::size_t)> compare{DefaultCompare};
    std::atomic<void* (*)(void*, std::size_t)> reallocate{DefaultReallocate};
};

// A handle's block and how it grows.
struct HandleSlot {
    void* block;
    std::size_t growthStep;
    std::size_t headRoom;
    std::size_t size;
};

struct ManagerState {
    RecursiveLock lock;
    // Settings (relaxed atomics: replaced only before other threads run, read everywhere).
    std::atomic<std::uint32_t> baseAlignment{QV_MEM_DEFAULT_ALIGNMENT};
    std::atomic<int> state{QV_MEM_STATE_NOT_STARTED};
    std::atomic<std::uint64_t> heapLimit{0};
    std::atomic<bool> engineRunning{false};
    std::atomic<std::uint32_t> minHeapAlignment{0};
    CallbackTable callbacks;
    int childPool = 0;  // manager lock
    // The release-function table: grows, never shrinks; a function is stored once. Manager lock.
    qvMemReleaseFn* releaseFns = nullptr;
    int releaseCount = 0;
    int releaseCapacity = 0;
    HandleSlot handles[QV_MEM_MAX_HANDLES] = {};  // manager lock
    std::atomic<std::size_t> pageSize{0};         // the guarded blocks' page size, once read
    std::atomic<bool> forkHandlersInstalled{false};
};

// ---- pools ---------------------------------------------------------------------------------------------

struct Pool;  // qv_MemoryPool

struct PoolsState {
    // What the short paths need of a cached pool, so that they read no pool record: its cache key.
    // Bits 0-7: its cache slot (0 for none); bits 32-63: a stamp, new at every publication (manager
    // lock), so that a thread whose cache was synced with an earlier key takes the full path and syncs.
    // Published (release) after the pool, republished when a compaction asks the slots back, cleared
    // when the pool goes and while the manager is shut down (0: the short paths do not apply, so they
    // need not read the manager's state). A key of 0 names cache slot 0, which is never filled: its
    // count and its limit stay 0, so the short paths need no test of their own for it.
    std::atomic<std::uint64_t> cacheKey[QV_MEM_MAX_POOLS + 1] = {};
    // The cache key of the pool each request size goes to (sizeClasses, then cacheKey): what the
    // allocation's short path reads, one load instead of two that wait on each other. Written with the
    // manager lock held whenever either table changes (RefreshSizeKeys), and cleared for a pool that goes
    // before its memory does.
    std::atomic<std::uint64_t> sizeKeys[QV_MEM_MAX_SMALL_SIZE + 1] = {};
    std::uint32_t nextStamp = 0;  // manager lock
    // The size-class table: the pool of each request size up to QV_MEM_MAX_SMALL_SIZE (0: none). Written
    // under the manager lock, read everywhere.
    std::atomic<std::uint16_t> sizeClasses[QV_MEM_MAX_SMALL_SIZE + 1] = {};
    std::atomic<Pool*> pools[QV_MEM_MAX_POOLS + 1] = {};
    // Cache slots: the pool using each (manager lock) and its generation, raised whenever the slot is
    // taken or given up so that a thread's cache never hands out slots of a pool that is gone.
    int cacheSlotPool[kCachedPoolSlots + 1] = {};
    std::atomic<std::uint32_t> cacheSlotGeneration[kCachedPoolSlots + 1] = {};
    // Size-class entries that the default set made (manager lock): the first pool registered from a list
    // replaces the whole default set.
    bool defaultClasses = false;
};

// ---- depots --------------------------------------------------------------------------------------------

// One heap size class's shared free blocks and the span it carves new ones from.
struct alignas(64) Depot {
    qvMutex lock;
    unsigned char* batches = nullptr;  // full batches
    unsigned char* loose = nullptr;    // single blocks
    unsigned char* carve = nullptr;    // the unused rest of the current span
    unsigned char* carveEnd = nullptr;
};

// ---- stacks --------------------------------------------------------------------------------------------

struct MemStack;  // qv_MemStack

struct StacksState {
    std::atomic<MemStack*> stacks[QV_MEM_MAX_STACKS + 1] = {};
    std::atomic<int> tempIndex{0};
    std::atomic<std::size_t> tempSize{QV_MEM_DEFAULT_TEMP_STACK_SIZE};
};

// ---- threads -------------------------------------------------------------------------------------------

struct ThreadsState {
    qvMutex registryLock;
    ThreadRecord* registry = nullptr;  // registry lock
    StatTotals retired{};              // the threads that have ended; registry lock
    StatTotals baseline{};             // the totals at the last reset; registry lock
    std::atomic<std::int64_t> registered{0};
    // Absolute bytes (not relative to the reset point): the threads' flushed changes, and the peak.
    std::atomic<std::int64_t> flushedBytes{0};
    std::atomic<std::int64_t> peakBytes{0};
    std::atomic<std::int64_t> baselineBytes{0};  // baseline.bytes, for the limit check
    bool keyMade = false;                        // registry lock
    pthread_key_t threadKey{};                   // made once (keyMade)
};

// ---- scratch -------------------------------------------------------------------------------------------

struct ScratchBlockRecord;  // qv_ScratchBuffer

struct ScratchState {
    // The allocator's fork handlers take this lock, and the blocks outlive every record's reset.
    qvMutex lock;
    ScratchBlockRecord* blocks = nullptr;  // lock
    // Raised by every qv_Scratch_FreeAll: a thread whose block is of an older generation makes a new one.
    std::atomic<std::uint64_t> generation{1};
};

// ---- the record ----------------------------------------------------------------------------------------

struct MemoryState {
    ManagerState manager;
    PoolsState pools;
    Depot depots[kHeapClassCount];
    StacksState stacks;
    ThreadsState threads;
    ScratchState scratch;
};

// The record: constant-initialised, so that reading it costs no call and no first-use check.
inline MemoryState& qv_Memory_State() {
    static constinit MemoryState state;
    return state;
}

// ---- The pools' short paths ---------------------------------------------------------------------------
//
// The short paths read the size-class table and the pools' cache keys from the pools' part of the record
// (PoolsState), and the calling thread's cache of the pool: one table read, one key read and the cache's
// own line, with no lock, no atomic read-modify-write and no call.
inline constexpr std::uint64_t kCacheKeySlotMask = 0xFFu;
inline constexpr int kCacheKeyStampShift = 32;
static_assert(kCachedPoolSlots <= static_cast<int>(kCacheKeySlotMask), "a cache slot must fit its field");

// A cache key: the slot and the stamp (see PoolsState::cacheKey).
inline std::uint64_t MakeCacheKey(int cache_slot, std::uint32_t stamp) {
    return static_cast<std::uint64_t>(cache_slot) | (static_cast<std::uint64_t>(stamp) << kCacheKeyStampShift);
}

// The common cases of a plain small request and of its free, kept short (and inline in the allocation
// entries) because every `new` of the game takes them: a size-class pool whose slot the calling thread's
// cache can give or take without the pool's lock. They do what PoolAlloc and qv_MemPool_Free do in that
// case and nothing else; null or false means "not that case" (no pool for the size, a cache not synced
// with its pool's key, an empty or full cache, a block with children) and the caller takes the full path.
// A thread that has not registered or has ended has no key, and no key is published while the manager is
// shut down, so neither gets here. size is 1 to QV_MEM_MAX_SMALL_SIZE.
inline void* PoolAllocCached(std::size_t size) {
    // Relaxed: a key equal to the cache's was read (acquire) by this thread when it synced.
    const std::uint64_t key = qv_Memory_State().pools.sizeKeys[size].load(std::memory_order_relaxed);
    PoolCache& cache = t_record.pools[key & kCacheKeySlotMask];
    const std::int32_t count = cache.count.load(std::memory_order_relaxed);
    if (cache.key != key || count <= 0) return nullptr;
    unsigned char* slot = cache.slots[count - 1];
    cache.count.store(count - 1, std::memory_order_relaxed);
    // A cached slot keeps the header of a block in use (no children, the pool's tag): nothing of the
    // slot itself is read or written here.
    qv_Error_Clear();
    return slot + QV_MEM_HEADER_SIZE;
}

// Flags that take a request off the pools' short path: the heap's (no pool, an alignment) and the pool
// path's extra work (zero fill, a parent, a copy). Names and categories are not stored for pool blocks.
inline constexpr std::uint32_t kNotPlainPoolRequest =
    QV_MEM_NO_POOL | QV_MEM_ALIGNED | QV_MEM_ZERO | QV_MEM_PARENT | QV_MEM_COPY;

// The front of every allocation entry: a plain request of 1 to QV_MEM_MAX_SMALL_SIZE bytes, while the
// manager runs (started on demand or by the engine), served from the calling thread's pool cache; null
// when that does not apply and the entry takes its full path.
inline void* ShortPathAlloc(std::size_t size, std::uint32_t flags) {
    if (kPassthrough || size - 1 >= static_cast<std::size_t>(QV_MEM_MAX_SMALL_SIZE) || (flags & kNotPlainPoolRequest))
        return nullptr;
    return PoolAllocCached(size);
}

// tag: the block's second header word, odd (a pool slot's tag, or 1, which names no pool: its key is 0).
inline bool PoolFreeCached(void* block, std::uint64_t tag) {
    const std::uint64_t index = tag >> 1;
    if (index > static_cast<std::uint64_t>(QV_MEM_MAX_POOLS)) return false;
    const std::uint64_t key = qv_Memory_State().pools.cacheKey[index].load(std::memory_order_relaxed);
    PoolCache& cache = t_record.pools[key & kCacheKeySlotMask];
    unsigned char* slot = HeaderOf(block);
    const std::int32_t count = cache.count.load(std::memory_order_relaxed);
    // Not synced; a full cache (a batch goes back first); or children to release first.
    if (cache.key != key || static_cast<std::uint32_t>(count) >= cache.limit || LoadWord(slot) != 0) return false;
    // The slot freed just before goes the full path, which asserts that a slot is freed once (the word
    // before an empty stack is null).
    if (QV_ASSERTS_ENABLED && cache.slots[count - 1] == slot) return false;
    cache.slots[count] = slot;
    cache.count.store(count + 1, std::memory_order_relaxed);
    qv_Error_Clear();
    return true;
}

// The front of qv_Mem_Free: a block of a cached pool, without children, given to the calling thread's
// cache while the manager has not shut down (no key is published then); false when that does not apply
// and qv_Mem_Free takes its full path (a null block included).
inline bool ShortPathFree(void* block) {
    if (kPassthrough || !block) return false;
    const std::uint64_t tag = TagWord(block);
    return (tag & 1) != 0 && PoolFreeCached(block, tag);
}
// Gives back the calling thread's cached pool slots and heap blocks.
void DrainThreadCaches(ThreadRecord& record);

// Heap size classes (qv_MemoryHeapClasses.cpp). Alloc returns the block with its header written (size,
// class mark, no children), or null when no memory can be had; Free takes a block whose header says it
// is a class block. ReleaseHeapCaches gives a thread's cached blocks back to the shared depots.
unsigned char* HeapClassAlloc(std::size_t size);
void HeapClassFree(unsigned char* block, std::size_t size);
void ReleaseHeapCaches(ThreadRecord& record);
// The heap's short paths, for a plain heap request while the heap takes its bytes from its own size
// classes and no heap limit is set (the caller checks that): the calling thread's class cache gives or
// takes the block, and its statistics are counted, with no lock and nothing else. Null or false means
// "not that case" (an unregistered thread, an empty or full cache) and the caller takes the full path.
// size: 1 to kHeapClassMaxRaw - header bytes.
unsigned char* HeapClassAllocCached(std::size_t size);
// block: a heap class block without children, its header word 0 given.
bool HeapClassFreeCached(unsigned char* block, std::uint64_t word0);

// Relinks a chain of free blocks (linked through their first header word) in address order and returns
// its new head; *tail becomes its last block (qv_MemoryPool.cpp). A thread's cache holds its blocks in
// the order it freed them, often shuffled: given back as they are, the next threads to take batches
// would each get every other block of the same cache lines and write them at once. In address order
// each batch taken is a run of neighbours. A chain longer than two full caches' batches (never the case)
// is left as it is.
unsigned char* SortFreeChain(unsigned char* chain, unsigned char** tail);

// Pool caches (qv_MemoryPool.cpp): give every cached slot back and forget every key, with the manager
// lock held, so that no pool goes away meanwhile; and, for a thread that ends, free the caches' arrays.
void ReleasePoolCaches(ThreadRecord& record);
void FreePoolCacheArrays(ThreadRecord& record);
// Publishes every cached pool's key afresh, or clears them all (shut-down): manager lock held.
void PublishCacheKeys(bool publish);
// Rewrites the key of every request size from the size classes and the pools' keys: manager lock held.
void RefreshSizeKeys();
// The slots of one cache slot's generation held in all threads' caches (takes the registry lock).
std::int64_t CountCachedSlots(int cache_slot, std::uint32_t generation);

// Fork safety: every lock of the manager is taken before a fork and released on both sides after it,
// so that a child never inherits a lock held by a thread that does not exist in it.
// A pool or heap depot whose lock another thread held at the fork may be half-way through a change:
// in the child its lock is made anew and its free memory forgotten (the child takes fresh memory).
void StackLocksForFork(bool lock);
void ScratchLockForFork(bool lock);
void RegistryLockForFork(bool lock);
void PoolsAfterForkInChild();
void HeapClassesAfterForkInChild();
// In a child after a fork: forgets the records of the threads that do not exist in it.
void RegistryAfterForkInChild();

}  // namespace QV::memory_internal

// Frees every thread's scratch block (qv_ScratchBuffer.cpp); called by qv_Mem_Shutdown.
void qv_Scratch_FreeAll();
