// The memory manager's core: state and start-up, the heap, statistics, call-backs, raw memory,
// children, handles and guarded blocks. Pools live in qv_MemoryPool.cpp, stacks in qv_MemStack.cpp.
#include "engine/system/memory/qv_Memory.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_MemoryInternal.h"

// Reports a fatal error with this file and line recorded as its location.
#define QV_MEM_FATAL(...) (qv_SetErrorLocation(QV::memory_internal::kSourceFile, __LINE__), qv_FatalError(__VA_ARGS__))

namespace QV::memory_internal {

// ---- Locks and thread ids ---------------------------------------------------------------------------

// The owner check keeps the inner mutex out of the analysis' sight: it is taken once per outermost Lock.
void RecursiveLock::Lock() QV_NO_THREAD_SAFETY_ANALYSIS {
    const std::uintptr_t me = ThreadId();
    if (m_owner.load(std::memory_order_relaxed) == me) {
        ++m_depth;
        return;
    }
    m_mutex.Lock();
    m_owner.store(me, std::memory_order_relaxed);
    m_depth = 1;
}

void RecursiveLock::Unlock() QV_NO_THREAD_SAFETY_ANALYSIS {
    QV_ASSERT_MSG(HeldByThisThread() && m_depth > 0, "the manager lock is released by the thread that holds it");
    if (--m_depth == 0) {
        m_owner.store(0, std::memory_order_relaxed);
        m_mutex.Unlock();
    }
}

bool RecursiveLock::HeldByThisThread() const { return m_owner.load(std::memory_order_relaxed) == ThreadId(); }

namespace {
thread_local char t_threadMarker;
}  // namespace

std::uintptr_t ThreadId() { return reinterpret_cast<std::uintptr_t>(&t_threadMarker); }
RecursiveLock& ManagerLock() { return qv_Memory_State().manager.lock; }

// ---- Default call-backs ----
void* DefaultAllocate(std::size_t size) { return std::malloc(size); }
void DefaultFree(void* pointer) { std::free(pointer); }
int DefaultReserved() { return 0; }
void* DefaultCopy(void* destination, const void* source, std::size_t count) {
    return std::memmove(destination, source, count);
}
void* DefaultFill(void* destination, int byte, std::size_t count) { return std::memset(destination, byte, count); }
void* DefaultSearch(const void* pointer, int byte, std::size_t count) {
    return const_cast<void*>(std::memchr(pointer, byte, count));
}
int DefaultCompare(const void* a, const void* b, std::size_t count) {
    const int r = std::memcmp(a, b, count);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
void* DefaultReallocate(void* pointer, std::size_t size) { return std::realloc(pointer, size); }

namespace {

// ---- Children ----
// One entry of a block's child list (slots of the child pool).
struct ChildEntry {
    ChildEntry* next;
    std::uint16_t pool;      // the child's pool index, 0 for a heap child
    std::int16_t release;    // index into the release-function table, -1: free normally
    void* child;
};
constexpr int kChildEntriesPerBunch = 4096;
constexpr int kChildInitialBunches = 9;

}  // namespace

void* CallAllocate(std::size_t size) {
    return qv_Memory_State().manager.callbacks.allocate.load(std::memory_order_relaxed)(size);
}
void CallFree(void* pointer) { qv_Memory_State().manager.callbacks.free.load(std::memory_order_relaxed)(pointer); }
bool DefaultFillInstalled() {
    return qv_Memory_State().manager.callbacks.fill.load(std::memory_order_relaxed) == DefaultFill;
}
bool DefaultAllocateInstalled() {
    return qv_Memory_State().manager.callbacks.allocate.load(std::memory_order_relaxed) == DefaultAllocate;
}
bool DefaultFreeInstalled() {
    return qv_Memory_State().manager.callbacks.free.load(std::memory_order_relaxed) == DefaultFree;
}
void* CallCopy(void* destination, const void* source, std::size_t count) {
    return qv_Memory_State().manager.callbacks.copy.load(std::memory_order_relaxed)(destination, source, count);
}
void* CallFill(void* destination, int byte, std::size_t count) {
    return qv_Memory_State().manager.callbacks.fill.load(std::memory_order_relaxed)(destination, byte, count);
}

AllocArgs ReadArgs(std::uint32_t flags, va_list args) {
    AllocArgs a;
    if (flags & QV_MEM_NAME) a.name = va_arg(args, const char*);
    if (flags & QV_MEM_CATEGORY) a.category = va_arg(args, int);
    if (flags & QV_MEM_PARENT) a.parent = va_arg(args, void*);
    if (flags & QV_MEM_COPY) a.source = va_arg(args, const void*);
    return a;
}

namespace {
void ReportHeapLimit() {
    QV_MEM_FATAL("BANG!!!", "The application has just exploded (Heap limit exceeded)");
}
}  // namespace

namespace {
// Lock order: scratch lock, manager lock, registry lock, pool locks, heap depot locks, stack locks (no
// path takes two of them the other way). The pool and depot locks (dozens of them) are not held across
// the fork: the child checks each instead (see PoolsAfterForkInChild).
// The fork handlers take the locks before the fork and give them back after it, in two calls.
void PrepareForFork() QV_NO_THREAD_SAFETY_ANALYSIS {
    ScratchLockForFork(true);
    ManagerLock().Lock();
    RegistryLockForFork(true);
    StackLocksForFork(true);
}
void AfterFork() QV_NO_THREAD_SAFETY_ANALYSIS {
    StackLocksForFork(false);
    RegistryLockForFork(false);
    ManagerLock().Unlock();
    ScratchLockForFork(false);
}
void AfterForkInChild() {
    RegistryAfterForkInChild();
    PoolsAfterForkInChild();
    HeapClassesAfterForkInChild();
    AfterFork();
}
}  // namespace

bool EnsureStartedForAlloc() {
    ManagerState& managerState = qv_Memory_State().manager;
    const int state = managerState.state.load(std::memory_order_acquire);
    if (!managerState.engineRunning.load(std::memory_order_relaxed) && state != QV_MEM_STATE_ENGINE) {
        if (state != QV_MEM_STATE_ON_DEMAND) {
            ManagerGuard guard(ManagerLock());
            const int now = managerState.state.load(std::memory_order_relaxed);
            if (now == QV_MEM_STATE_NOT_STARTED) qv_Mem_Init(nullptr);
            managerState.state.store(QV_MEM_STATE_ON_DEMAND, std::memory_order_release);
            if (now == QV_MEM_STATE_SHUT_DOWN) PublishCacheKeys(true);
        }
        return true;
    }
    return state == QV_MEM_STATE_ON_DEMAND || state == QV_MEM_STATE_ENGINE;
}

void* HeapAlloc(std::size_t size, std::uint32_t flags, const AllocArgs& args, std::size_t alignment) {
    ManagerState& managerState = qv_Memory_State().manager;
    if (size > QV_MEM_MAX_SIZE) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    std::size_t align = alignment;
    if (align == 0) {
        align = FlagAlignment(flags);
        const std::size_t base = managerState.baseAlignment.load(std::memory_order_relaxed);
        const std::size_t min_heap = managerState.minHeapAlignment.load(std::memory_order_relaxed);
        if (base > align) align = base;
        if (min_heap > align) align = min_heap;
    }
    unsigned char* block = nullptr;
    bool zeroedBlock = false;
    const bool c_heap = DefaultAllocateInstalled();
    if (!kPassthrough && c_heap && align == QV_MEM_DEFAULT_ALIGNMENT &&
        size + QV_MEM_HEADER_SIZE <= kHeapClassMaxRaw) {
        block = HeapClassAlloc(size);
    } else {
        // Whatever the call-back's own alignment, the first multiple of align at least a header past
        // the raw start leaves size bytes inside this much.
        const std::size_t raw_size = RoundUp(size + QV_MEM_HEADER_SIZE + align - 1, 8);
        void* raw;
        // A large zero-filled block from the C library comes zeroed from the system: its pages are touched
        // only as they are written, not all at once by the fill.
        const bool zeroed = c_heap && (flags & QV_MEM_ZERO) && raw_size >= kZeroedFromSystem && DefaultFillInstalled();
        if (zeroed) {
            raw = std::calloc(1, raw_size);
        } else if (c_heap) {
            raw = DefaultAllocate(raw_size);
        } else {
            // A call-back of the application's own may not expect several callers at once.
            ManagerGuard guard(ManagerLock());
            raw = CallAllocate(raw_size);
        }
        if (raw) {
            zeroedBlock = zeroed;
            const std::uintptr_t raw_start = reinterpret_cast<std::uintptr_t>(raw);
            block = reinterpret_cast<unsigned char*>(AlignUp(raw_start + QV_MEM_HEADER_SIZE, align));
            const std::size_t distance = reinterpret_cast<std::uintptr_t>(block) - QV_MEM_HEADER_SIZE - raw_start;
            StoreWord(block - 16, HeapWord0(distance, size));
            StoreWord(block - 8, 0);
            // The slack after the block belongs to nobody: let the address checker catch overruns into
            // it. Only over the C library's heap, whose free forgets the poisoning along with the block.
            if (c_heap) QV_MEM_POISON(block + size, static_cast<unsigned char*>(raw) + raw_size - (block + size));
        }
    }
    if (!block) {
        qv_Error_Set(QV_ERR_MEM_ALLOC_FAILED);
        return nullptr;
    }
    if ((flags & QV_MEM_ZERO) && !zeroedBlock) CallFill(block, 0, size);
    if (size >= kListedBlockSize) ListLargeBlock(block, size);
    const bool over_limit = CountHeapAlloc(size + QV_MEM_HEADER_SIZE);
    qv_Error_Clear();
    if (over_limit) {
        try {
            ReportHeapLimit();
        } catch (...) {
            qv_Mem_HeapFree(block);
            throw;
        }
    }
    if ((flags & QV_MEM_PARENT) && args.parent) {
        const int error = AddChildEntry(args.parent, block, 0, nullptr);
        if (error) qv_Error_Set(error);
    }
    if ((flags & QV_MEM_COPY) && args.source) CallCopy(block, args.source, size);
    return block;
}

namespace {
// The rest of every allocation entry after the pools' short path: size 0, on-demand start, size
// classes, heap.
void* AllocSlow(std::size_t size, std::uint32_t flags, const AllocArgs& args) {
    if (size == 0) {
        qv_Error_Clear();
        return nullptr;
    }
    if (!EnsureStartedForAlloc()) return nullptr;
    if (!kPassthrough && size <= static_cast<std::size_t>(QV_MEM_MAX_SMALL_SIZE) &&
        !(flags & (QV_MEM_NO_POOL | QV_MEM_ALIGNED))) {
        if (const int pool = SmallBlockPoolFor(size)) return PoolAlloc(pool, flags, args, size);
    }
    return HeapAlloc(size, flags, args, 0);
}

// The common front of every allocation entry: the pools' short path, then the rest.
void* AllocCore(std::size_t size, std::uint32_t flags, const AllocArgs& args) {
    if (void* block = ShortPathAlloc(size, flags)) return block;
    return AllocSlow(size, flags, args);
}

// Releases one child as its entry says.
void ReleaseChild(const ChildEntry& entry) {
    ManagerState& managerState = qv_Memory_State().manager;
    if (!entry.child) return;
    if (entry.release < 0) {
        if (entry.pool != 0)
            qv_MemPool_Free(entry.pool, entry.child);
        else
            qv_Mem_Free(entry.child);
    } else {
        qvMemReleaseFn fn = nullptr;
        {
            ManagerGuard guard(ManagerLock());
            if (entry.release < managerState.releaseCount) fn = managerState.releaseFns[entry.release];
        }
        if (fn) fn(entry.child);
    }
}

// The position of fn in the release-function table, appending it when new; -1 when the table cannot
// grow. Manager lock held.
int ReleaseIndexOf(qvMemReleaseFn fn) {
    ManagerState& managerState = qv_Memory_State().manager;
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread(), "the release-function table is changed under the manager lock");
    for (int i = 0; i < managerState.releaseCount; ++i)
        if (managerState.releaseFns[i] == fn) return i;
    if (managerState.releaseCount == INT16_MAX) return -1;
    if (managerState.releaseCount == managerState.releaseCapacity) {
        const int capacity = managerState.releaseCapacity ? managerState.releaseCapacity * 2 : 16;
        AllocArgs none;
        auto* grown = static_cast<qvMemReleaseFn*>(
            HeapAlloc(sizeof(qvMemReleaseFn) * static_cast<std::size_t>(capacity), 0, none, 0));
        if (!grown) return -1;
        if (managerState.releaseCount)
            std::memcpy(grown, managerState.releaseFns, sizeof(qvMemReleaseFn) * managerState.releaseCount);
        qvMemReleaseFn* old = managerState.releaseFns;
        managerState.releaseFns = grown;
        managerState.releaseCapacity = capacity;
        if (old) qv_Mem_HeapFree(old);
    }
    managerState.releaseFns[managerState.releaseCount] = fn;
    return managerState.releaseCount++;
}
}  // namespace

int AddChildEntry(void* parent, void* child, int pool_index, qvMemReleaseFn release) {
    ManagerState& managerState = qv_Memory_State().manager;
    ManagerGuard guard(ManagerLock());
    if (managerState.childPool == 0) return QV_ERR_MEM_NO_CHILD_ENTRY;
    std::int16_t release_index = -1;
    if (release) {
        const int index = ReleaseIndexOf(release);
        if (index < 0) return QV_ERR_MEM_NO_CHILD_ENTRY;
        release_index = static_cast<std::int16_t>(index);
    }
    AllocArgs none;
    auto* entry = static_cast<ChildEntry*>(PoolAlloc(managerState.childPool, 0, none, 0));
    if (!entry) return QV_ERR_MEM_NO_CHILD_ENTRY;
    unsigned char* head_word = ChildWordOf(parent);
    entry->next = reinterpret_cast<ChildEntry*>(LoadWord(head_word));
    entry->pool = static_cast<std::uint16_t>(pool_index);
    entry->release = release_index;
    entry->child = child;
    StoreWord(head_word, reinterpret_cast<std::uintptr_t>(entry));
    return 0;
}

void FreeChildren(std::uint64_t head) {
    QV_ASSERT_MSG(ManagerLock().HeldByThisThread(), "child lists are walked under the manager lock");
    auto* entry = reinterpret_cast<ChildEntry*>(head);
    while (entry) {
        ChildEntry* next = entry->next;
        const ChildEntry copy = *entry;
        entry->child = nullptr;
        ReleaseChild(copy);
        PoolFree(qv_Memory_State().manager.childPool, entry);
        entry = next;
    }
}

}  // namespace QV::memory_internal

using namespace QV::memory_internal;

// ---- Start and stop -----------------------------------------------------------------------------------

int qv_Mem_Init(qvMemInitBlock* block) {
    ManagerState& managerState = qv_Memory_State().manager;
    ManagerGuard guard(ManagerLock());
    if (!managerState.forkHandlersInstalled.exchange(true))
        pthread_atfork(&PrepareForFork, &AfterFork, &AfterForkInChild);
    if (managerState.state.load(std::memory_order_relaxed) == QV_MEM_STATE_NOT_STARTED) {
        ResetStats();
        qvMemInitBlock defaults{};
        qvMemInitBlock& input = block ? *block : defaults;
        if (input.memory_corruption_size != 0 && input.memory_corruption_size != 4)
            QV_MEM_FATAL("Error", "Setting pInput->memory_corruption_size at runtime is obsolete");
        if (input.heap_limit) managerState.heapLimit.store(input.heap_limit, std::memory_order_relaxed);
        if (input.temp_stack_size) SetTempStackSize(input.temp_stack_size);
        input.alignment = QV_MEM_DEFAULT_ALIGNMENT;
        managerState.baseAlignment.store(QV_MEM_DEFAULT_ALIGNMENT, std::memory_order_relaxed);
        managerState.state.store(QV_MEM_STATE_ENGINE, std::memory_order_release);
        if (block && CreateTempStack(qv_MemStack_GetTempSize()) == 0)
            QV_MEM_FATAL("Memory Manager Error", "Cannot allocate temporary memory stack");
        if (managerState.childPool == 0) {
            managerState.childPool = qv_MemPool_Create(sizeof(ChildEntry), kChildEntriesPerBunch, kChildInitialBunches);
            if (managerState.childPool == 0) QV_MEM_FATAL("Memory Manager Error", "Cannot allocate child memory pool");
        }
        for (HandleSlot& slot : managerState.handles) slot = HandleSlot{};
        ResetSmallBlockTable();
    } else if (block) {
        if (block->temp_stack_size) SetTempStackSize(block->temp_stack_size);
        const bool was_shut_down = managerState.state.load(std::memory_order_relaxed) == QV_MEM_STATE_SHUT_DOWN;
        managerState.state.store(QV_MEM_STATE_ENGINE, std::memory_order_release);
        if (was_shut_down) PublishCacheKeys(true);
        if (qv_MemStack_GetTempIndex() == 0 && CreateTempStack(qv_MemStack_GetTempSize()) == 0)
            QV_MEM_FATAL("Memory Manager Error", "Cannot allocate temporary memory stack");
    }
    return 0;
}

void qv_Mem_Shutdown() {
    qv_Scratch_FreeAll();
    ManagerGuard guard(ManagerLock());
    if (qv_MemStack_GetTempIndex() != 0 && DestroyTempStack() != 0)
        QV_MEM_FATAL("Memory Manager Error", "Cannot destroy temporary memory stack");
    qv_Memory_State().manager.state.store(QV_MEM_STATE_SHUT_DOWN, std::memory_order_release);
    // Every free is ignored from now on: the pools' short paths, which do not read the state, stop.
    PublishCacheKeys(false);
}

int qv_Mem_GetState() { return qv_Memory_State().manager.state.load(std::memory_order_acquire); }

void qv_Engine_SetRunning(bool running) {
    qv_Memory_State().manager.engineRunning.store(running, std::memory_order_relaxed);
}
bool qv_Engine_IsRunning() { return qv_Memory_State().manager.engineRunning.load(std::memory_order_relaxed); }

// ---- Allocation and freeing -----------------------------------------------------------------------------

void* qv_Mem_AllocV(std::size_t size, std::uint32_t flags, va_list args) {
    const AllocArgs a = ReadArgs(flags, args);
    return AllocCore(size, flags, a);
}

namespace QV::memory_internal {
namespace {
// Flags that take a heap request off the heap's short path: the ones whose work it does not do.
constexpr std::uint32_t kNotPlainHeapRequest = QV_MEM_ALIGNED | QV_MEM_ZERO | QV_MEM_PARENT | QV_MEM_COPY;

// Whether a heap block comes from the heap's size classes with nothing else to do than the short paths
// do: the manager runs, the base alignment is the default, the C library's allocator is in place, no
// heap limit is set.
inline bool HeapShortPathApplies() {
    ManagerState& managerState = qv_Memory_State().manager;
    if (kPassthrough) return false;
    const int state = managerState.state.load(std::memory_order_acquire);
    return (state == QV_MEM_STATE_ON_DEMAND || state == QV_MEM_STATE_ENGINE) &&
           managerState.baseAlignment.load(std::memory_order_relaxed) == QV_MEM_DEFAULT_ALIGNMENT &&
           managerState.minHeapAlignment.load(std::memory_order_relaxed) <= QV_MEM_DEFAULT_ALIGNMENT &&
           managerState.heapLimit.load(std::memory_order_relaxed) == 0 && DefaultAllocateInstalled();
}

// The front of the allocation entries for a plain request that the pools do not take (it bypasses them or
// is larger than any), as HeapAlloc would serve it. Out of line, so that the pools' short path in front
// of it stays as short as it was.
[[gnu::noinline]] void* HeapShortPathAlloc(std::size_t size, std::uint32_t flags) {
    if ((flags & kNotPlainHeapRequest) || size - 1 >= kHeapClassMaxRaw - QV_MEM_HEADER_SIZE ||
        (!(flags & QV_MEM_NO_POOL) && size <= static_cast<std::size_t>(QV_MEM_MAX_SMALL_SIZE)) || !HeapShortPathApplies())
        return nullptr;
    unsigned char* block = HeapClassAllocCached(size);
    if (block) qv_Error_Clear();
    return block;
}

// The front of qv_Mem_Free for a heap class block without children (as qv_Mem_HeapFree would free it).
[[gnu::noinline]] bool HeapShortPathFree(void* block) {
    // A heap block keeps its child list in the second header word, where a pool slot keeps its tag.
    if (!block || TagWord(block) != 0) return false;
    const std::uint64_t word0 = LinkWord(block);
    if (!IsHeapClassBlock(word0) || !HeapShortPathApplies() || !DefaultFreeInstalled()) return false;
    QV_ASSERT_MSG(HeapDistance(word0) == 0 && HeapSize(word0) + QV_MEM_HEADER_SIZE <= kHeapClassMaxRaw,
                  "a heap block's header is the one the heap wrote");
    if (!HeapClassFreeCached(static_cast<unsigned char*>(block), word0)) return false;
    qv_Error_Clear();
    return true;
}
}  // namespace
}  // namespace QV::memory_internal

namespace QV::memory_internal {
namespace {
// What qv_Mem_Alloc does after the pools' short path, out of line so that the short path needs no frame.
[[gnu::noinline]] void* AllocFull(std::size_t size, std::uint32_t flags) {
    if (void* block = HeapShortPathAlloc(size, flags)) return block;
    return AllocSlow(size, flags, AllocArgs{});
}
}  // namespace
}  // namespace QV::memory_internal

void* qv_Mem_Alloc(std::size_t size, std::uint32_t flags) {
    if (void* block = ShortPathAlloc(size, flags)) return block;
    return AllocFull(size, flags);
}

void* qv_Mem_AllocArgs(std::size_t size, std::uint32_t flags, ...) {
    // The short paths need none of the variable arguments (a plain pool block keeps no name or category,
    // no heap block does).
    if (void* block = ShortPathAlloc(size, flags)) return block;
    if (void* block = HeapShortPathAlloc(size, flags)) return block;
    va_list args;
    va_start(args, flags);
    const AllocArgs a = ReadArgs(flags, args);
    va_end(args);
    return AllocSlow(size, flags, a);
}

namespace QV::memory_internal {
namespace {
// What qv_Mem_Free does after the pools' short path, out of line so that the short path needs no frame.
[[gnu::noinline]] void FreeFull(void* block) {
    if (HeapShortPathFree(block)) return;
    if (!block || qv_Memory_State().manager.state.load(std::memory_order_acquire) == QV_MEM_STATE_SHUT_DOWN) return;
    const std::uint64_t tag = TagWord(block);
    if (IsPoolTag(tag)) {
        qv_MemPool_Free(static_cast<int>(tag >> 1), block);
    } else {
        qv_Mem_HeapFree(block);
    }
}
}  // namespace
}  // namespace QV::memory_internal

void qv_Mem_Free(void* block) {
    if (ShortPathFree(block)) return;
    FreeFull(block);
}

void qv_Mem_HeapFree(void* block) {
    if (!block || qv_Memory_State().manager.state.load(std::memory_order_acquire) == QV_MEM_STATE_SHUT_DOWN) return;
    unsigned char* header = HeaderOf(block);
    QV_ASSERT_MSG(!IsPoolTag(TagWord(block)), "a pool slot goes back to its pool, not to the heap");
    if (const std::uint64_t children = LoadWord(header + 8)) {
        ManagerGuard guard(ManagerLock());
        StoreWord(header + 8, 0);
        FreeChildren(children);
    }
    const std::uint64_t word0 = LoadWord(header);
    const std::size_t size = HeapSize(word0);
    if (size >= kListedBlockSize) UnlistLargeBlock(block);
    // A size-class block sits right after its header and fits its class: any other header is not one the
    // heap wrote (a foreign pointer, or one whose header was overwritten).
    QV_ASSERT_MSG(!IsHeapClassBlock(word0) || (HeapDistance(word0) == 0 && size + QV_MEM_HEADER_SIZE <= kHeapClassMaxRaw),
                  "a heap block's header is the one the heap wrote");
    CountHeapFree(size + QV_MEM_HEADER_SIZE);
    if (IsHeapClassBlock(word0)) {
        HeapClassFree(static_cast<unsigned char*>(block), size);
    } else if (DefaultFreeInstalled()) {
        std::free(header - HeapDistance(word0));
    } else {
        ManagerGuard guard(ManagerLock());
        CallFree(header - HeapDistance(word0));
    }
    qv_Error_Clear();
}

namespace QV::memory_internal {
// The allocation failure that qv_Mem_New raises; its text is the one the engine reports.
class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};
}  // namespace QV::memory_internal

void* qv_Mem_New(std::size_t size, std::uint32_t flags) {
    // Calls while the engine is not running (static constructors, the application object, static
    // destructors after shut-down) start the manager on demand; during start-up, once the engine has
    // started the manager (state 2), it stays in that state.
    if (size == 0) size = 1;
    // The category is not kept for pool blocks: a plain small request needs no more than the pools' short
    // path.
    if (void* block = ShortPathAlloc(size, flags)) return block;
    if (void* block = HeapShortPathAlloc(size, flags)) return block;
    const int category = qv_Engine_IsRunning() ? QV_MEM_CATEGORY_NEW : QV_MEM_CATEGORY_NEW_STARTED;
    AllocArgs args;
    args.category = category;
    for (;;) {
        if (void* block = AllocSlow(size, flags | QV_MEM_CATEGORY, args)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw BadAllocation();
        handler();
    }
}

void* qv_Mem_Realloc(void* block, std::size_t size, std::uint32_t flags, ...) {
    va_list va;
    va_start(va, flags);
    const AllocArgs args = ReadArgs(flags, va);
    va_end(va);
    void* fresh = AllocCore(size, flags, args);
    if (!block) return fresh;
    if (!fresh) return nullptr;
    const std::size_t old_size = qv_Mem_GetSize(block);
    CallCopy(fresh, block, size < old_size ? size : old_size);
    // Removing the old block from its parent frees it; one that is not in the parent's list is freed
    // directly, so that it is never lost.
    if (!((flags & QV_MEM_PARENT) && args.parent && qv_Mem_RemoveChild(block, args.parent) == 0))
        qv_Mem_Free(block);
    return fresh;
}

void* qv_Mem_Calloc(std::size_t count, std::size_t size) {
    const std::size_t base = qv_Memory_State().manager.baseAlignment.load(std::memory_order_relaxed);
    const std::size_t element = RoundUp(size, base);
    if (element != 0 && count > QV_MEM_MAX_SIZE / element) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    return qv_Mem_Alloc(count * element, QV_MEM_ZERO);
}

void* qv_Mem_AllocPlain(std::size_t size) { return qv_Mem_Alloc(size, 0); }

void** qv_Mem_AllocPointerArray(std::size_t count) {
    if (count > QV_MEM_MAX_SIZE / sizeof(void*)) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<void**>(qv_Mem_Alloc(count * sizeof(void*), 0));
}

void* qv_Mem_ReallocPlain(void* block, std::size_t size) { return qv_Mem_Realloc(block, size, 0); }

void qv_Mem_FreeIfSet(void* block) {
    if (block) qv_Mem_Free(block);
}

std::size_t qv_Mem_GetSize(const void* block) {
    if (!block) return 0;
    const std::uint64_t tag = TagWord(block);
    if (IsPoolTag(tag)) return PoolElementSize(static_cast<int>(tag >> 1));
    return HeapSize(LinkWord(block));
}

int qv_Mem_GetPoolIndex(const void* block) {
    if (!block) return 0;
    const std::uint64_t tag = TagWord(block);
    return IsPoolTag(tag) ? static_cast<int>(tag >> 1) : 0;
}

// ---- Raw memory ---------------------------------------------------------------------------------------

void* qv_Mem_Copy(void* destination, const void* source, std::size_t count) {
    qv_Error_Clear();
    if (count == 0) return nullptr;
    return CallCopy(destination, source, count);
}

void* qv_Mem_Set(void* destination, int byte, std::size_t count) {
    qv_Error_Clear();
    if (count == 0) return nullptr;
    return CallFill(destination, byte, count);
}

int qv_Mem_Compare(const void* a, const void* b, std::size_t count) {
    qv_Error_Clear();
    if (count == 0) return 0;
    return qv_Memory_State().manager.callbacks.compare.load(std::memory_order_relaxed)(a, b, count);
}

void* qv_Mem_Search(const void* pointer, int byte, std::size_t count) {
    qv_Error_Clear();
    if (count == 0) return nullptr;
    return qv_Memory_State().manager.callbacks.search.load(std::memory_order_relaxed)(pointer, byte, count);
}

void* qv_Mem_CopyReversedArgs(const void* source, void* destination, std::size_t count) {
    return qv_Mem_Copy(destination, source, count);
}

void* qv_Mem_CopyFromCursor(void* destination, const void** cursor, std::size_t count) {
    qv_Error_Clear();
    if (count == 0 || !cursor) return nullptr;
    void* result = CallCopy(destination, *cursor, count);
    *cursor = static_cast<const unsigned char*>(*cursor) + count;
    return result;
}

// ---- Children -----------------------------------------------------------------------------------------

int qv_Mem_AddChild(void* parent, void* child, int pool_index, qvMemReleaseFn release) {
    if (!parent || !child) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    return qv_Error_Set(AddChildEntry(parent, child, pool_index, release));
}

int qv_Mem_RemoveChild(void* child, void* parent) {
    if (!child || !parent) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    ChildEntry found{};
    ChildEntry* entry = nullptr;
    {
        ManagerGuard guard(ManagerLock());
        unsigned char* link = ChildWordOf(parent);
        for (entry = reinterpret_cast<ChildEntry*>(LoadWord(link)); entry;
             link = reinterpret_cast<unsigned char*>(&entry->next), entry = entry->next) {
            if (entry->child == child) {
                StoreWord(link, reinterpret_cast<std::uintptr_t>(entry->next));
                found = *entry;
                break;
            }
        }
    }
    if (!entry) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    ReleaseChild(found);
    PoolFree(qv_Memory_State().manager.childPool, entry);
    return qv_Error_Set(0);
}

void qv_Mem_FreeChildList(std::uint64_t head_word) {
    ManagerGuard guard(ManagerLock());
    FreeChildren(head_word);
}

// ---- Handles ------------------------------------------------------------------------------------------

namespace {
bool ValidHandle(int slot) { return slot >= 1 && slot <= QV_MEM_MAX_HANDLES; }
}  // namespace

int qv_MemHandle_Create(std::size_t growth_step, std::size_t size, std::size_t head_room) {
    ManagerState& managerState = qv_Memory_State().manager;
    ManagerGuard guard(ManagerLock());
    for (int i = 0; i < QV_MEM_MAX_HANDLES; ++i) {
        if (managerState.handles[i].block) continue;
        void* block = qv_Mem_Alloc(size, 0);
        if (!block) return 0;
        managerState.handles[i] = HandleSlot{block, growth_step, head_room, size};
        return i + 1;
    }
    return 0;
}

void* qv_MemHandle_Get(int slot) {
    if (!ValidHandle(slot)) return nullptr;
    ManagerGuard guard(ManagerLock());
    return qv_Memory_State().manager.handles[slot - 1].block;
}

std::ptrdiff_t qv_MemHandle_Offset(int slot, const void* pointer) {
    if (!ValidHandle(slot)) return 0;
    ManagerGuard guard(ManagerLock());
    return static_cast<const unsigned char*>(pointer) -
           static_cast<unsigned char*>(qv_Memory_State().manager.handles[slot - 1].block);
}

int qv_MemHandle_Rebase(int slot, void*& pointer) {
    if (!ValidHandle(slot)) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    ManagerGuard guard(ManagerLock());
    HandleSlot& h = qv_Memory_State().manager.handles[slot - 1];
    if (!h.block) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    const std::ptrdiff_t offset = static_cast<unsigned char*>(pointer) - static_cast<unsigned char*>(h.block);
    if (offset < 0) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    const std::size_t needed = static_cast<std::size_t>(offset) + h.headRoom;
    if (h.size < needed) {
        // Grow by whole steps; a handle made without a step grows to exactly what is needed.
        std::size_t new_size = h.size;
        if (h.growthStep == 0)
            new_size = needed;
        else
            while (new_size < needed) new_size += h.growthStep;
        void* grown = qv_Mem_Realloc(h.block, new_size, 0);
        if (!grown) return qv_Error_Set(QV_ERR_MEM_ALLOC_FAILED);
        h.block = grown;
        h.size = new_size;
    }
    pointer = static_cast<unsigned char*>(h.block) + offset;
    return qv_Error_Set(0);
}

void qv_MemHandle_Free(int slot) {
    ManagerState& managerState = qv_Memory_State().manager;
    if (!ValidHandle(slot)) return;
    ManagerGuard guard(ManagerLock());
    HandleSlot& h = managerState.handles[slot - 1];
    if (h.block && managerState.state.load(std::memory_order_relaxed) != QV_MEM_STATE_SHUT_DOWN) qv_Mem_Free(h.block);
    h = HandleSlot{};
}

// ---- Guarded blocks -----------------------------------------------------------------------------------

namespace {
std::size_t PageSize() {
    ManagerState& managerState = qv_Memory_State().manager;
    std::size_t page = managerState.pageSize.load(std::memory_order_relaxed);
    if (page == 0) {
        page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        managerState.pageSize.store(page, std::memory_order_relaxed);
    }
    return page;
}
}  // namespace

void* qv_Mem_AllocGuarded(std::size_t size) {
    ManagerGuard guard(ManagerLock());
    const std::size_t page = PageSize();
    const std::size_t body = RoundUp(size, page);
    const std::size_t total = body + page;
    // Reserve everything inaccessible, then open the body and the guard page, mark and seal the guard.
    void* base = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        const int error = errno;
        QV_MEM_FATAL("Memory Manager Error", "Failed to allocate %d bytes (GLE = %d)", static_cast<int>(size), error);
        return nullptr;
    }
    auto* start = static_cast<unsigned char*>(base);
    unsigned char* guard_page = start + body;
    if (body && mprotect(start, body, PROT_READ | PROT_WRITE) != 0) {
        const int error = errno;
        QV_MEM_FATAL("Memory Manager Error", "Failed to allocate %d bytes (GLE = %d)", static_cast<int>(size), error);
    }
    if (mprotect(guard_page, page, PROT_READ | PROT_WRITE) != 0) {
        const int error = errno;
        QV_MEM_FATAL("Memory Manager Error", "Failed to allocate %d bytes (GLE = %d)", static_cast<int>(page), error);
    } else {
        for (int i = 0; i < 4; ++i) std::memcpy(guard_page + 4 * i, "ESRA", 4);
    }
    if (mprotect(guard_page, page, PROT_READ) != 0) {
        const int error = errno;
        QV_MEM_FATAL("Memory Manager Error", "Couldn't write protect memory page (GLE = %d)", error);
    }
    return guard_page - size;
}

void qv_Mem_FreeGuarded(void* block, std::size_t size) {
    if (!block) return;
    ManagerGuard guard(ManagerLock());
    const std::size_t page = PageSize();
    const std::size_t body = RoundUp(size, page);
    unsigned char* guard_page = static_cast<unsigned char*>(block) + size;
    munmap(guard_page - body, body + page);
}

// ---- Settings, call-backs and statistics ----------------------------------------------------------------

void qv_Mem_SetCallbacks(const qvMemCallbacks* table) {
    CallbackTable& callbacks = qv_Memory_State().manager.callbacks;
    if (!table) return;
    ManagerGuard guard(ManagerLock());
    if (table->allocate) callbacks.allocate.store(table->allocate, std::memory_order_relaxed);
    if (table->free) callbacks.free.store(table->free, std::memory_order_relaxed);
    if (table->reserved) callbacks.reserved.store(table->reserved, std::memory_order_relaxed);
    if (table->copy) callbacks.copy.store(table->copy, std::memory_order_relaxed);
    if (table->fill) callbacks.fill.store(table->fill, std::memory_order_relaxed);
    if (table->search) callbacks.search.store(table->search, std::memory_order_relaxed);
    if (table->compare) callbacks.compare.store(table->compare, std::memory_order_relaxed);
}

void qv_Mem_GetCallbacks(qvMemCallbacks* table) {
    CallbackTable& callbacks = qv_Memory_State().manager.callbacks;
    if (!table) return;
    table->allocate = callbacks.allocate.load(std::memory_order_relaxed);
    table->free = callbacks.free.load(std::memory_order_relaxed);
    table->reserved = callbacks.reserved.load(std::memory_order_relaxed);
    table->copy = callbacks.copy.load(std::memory_order_relaxed);
    table->fill = callbacks.fill.load(std::memory_order_relaxed);
    table->search = callbacks.search.load(std::memory_order_relaxed);
    table->compare = callbacks.compare.load(std::memory_order_relaxed);
    table->reallocate = callbacks.reallocate.load(std::memory_order_relaxed);
}

void qv_Mem_GetStats(qvMemStats* stats) {
    if (stats) ReadStats(stats);
}

void qv_Mem_ResetStats() { ResetStats(); }

std::uint64_t qv_Mem_BlocksInUse() {
    qvMemStats stats{};
    ReadStats(&stats);
    return stats.live_blocks;
}

std::uint64_t qv_Mem_BytesInUse() {
    qvMemStats stats{};
    ReadStats(&stats);
    return stats.bytes_in_use;
}

namespace QV::memory_internal {
namespace {

// The heap's large blocks, in a fixed table that takes nothing from the heap it lists (blocks past its
// capacity are counted whole, as resident).
struct LargeBlocks {
    static constexpr std::size_t kCapacity = 4096;
    std::mutex lock;
    std::array<std::pair<void*, std::size_t>, kCapacity> entries{};  // lock; null where free
};

LargeBlocks& Large() {
    static LargeBlocks blocks;
    return blocks;
}

// The bytes of the range that are not in memory (pages the system never gave, or took back).
std::size_t UnresidentBytes(const void* block, std::size_t size) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) / page * page;  // whole pages only
    // Asked in slices through a buffer on the stack: the caller holds the block table's lock, and taking
    // from the heap here would lock the heap inside it (the heap locks the table inside its own lock).
    constexpr std::size_t kSlicePages = 512;
    unsigned char pages[kSlicePages];
    std::size_t missing = 0;
    for (std::uintptr_t at = start; at < end;) {
        const std::size_t count = std::min<std::size_t>(kSlicePages, (end - at) / page);
        if (mincore(reinterpret_cast<void*>(at), count * page, pages) != 0) return missing;
        for (std::size_t i = 0; i < count; ++i) missing += (pages[i] & 1) ? 0 : page;
        at += count * page;
    }
    return missing;
}

}  // namespace

void ListLargeBlock(void* block, std::size_t size) {
    LargeBlocks& blocks = Large();
    std::lock_guard<std::mutex> guard(blocks.lock);
    for (auto& entry : blocks.entries)
        if (!entry.first) {
            entry = {block, size};
            return;
        }
}

void UnlistLargeBlock(void* block) {
    LargeBlocks& blocks = Large();
    std::lock_guard<std::mutex> guard(blocks.lock);
    for (auto& entry : blocks.entries)
        if (entry.first == block) {
            entry = {nullptr, 0};
            return;
        }
}

}  // namespace QV::memory_internal

std::uint64_t qv_Mem_ResidentBytesInUse() {
    using namespace QV::memory_internal;
    std::uint64_t unresident = 0;
    {
        LargeBlocks& blocks = Large();
        std::lock_guard<std::mutex> guard(blocks.lock);
        for (const auto& [block, size] : blocks.entries)
            if (block) unresident += UnresidentBytes(block, size);
    }
    const std::uint64_t inUse = qv_Mem_BytesInUse();
    return inUse > unresident ? inUse - unresident : 0;
}

int qv_Mem_SetBaseAlignment(std::uint32_t alignment) {
    if (alignment % 4 != 0) return qv_Error_Set(QV_ERR_MEM_BAD_ALIGNMENT);
    ManagerGuard guard(ManagerLock());
    qv_Memory_State().manager.baseAlignment.store(alignment ? alignment : QV_MEM_DEFAULT_ALIGNMENT,
                                                  std::memory_order_relaxed);
    return qv_Error_Set(0);
}

std::uint32_t qv_Mem_GetBaseAlignment() {
    return qv_Memory_State().manager.baseAlignment.load(std::memory_order_relaxed);
}

void qv_Mem_SetMinHeapAlignment(std::uint32_t alignment) {
    ManagerGuard guard(ManagerLock());
    qv_Memory_State().manager.minHeapAlignment.store(alignment, std::memory_order_relaxed);
}

std::uint32_t qv_Mem_GetMinHeapAlignment() {
    return qv_Memory_State().manager.minHeapAlignment.load(std::memory_order_relaxed);
}

void qv_Mem_SetHeapLimit(std::uint64_t limit) {
    ManagerGuard guard(ManagerLock());
    qv_Memory_State().manager.heapLimit.store(limit, std::memory_order_relaxed);
}

std::uint64_t qv_Mem_GetHeapLimit() { return qv_Memory_State().manager.heapLimit.load(std::memory_order_relaxed); }

int qv_Mem_GetError() { return qv_Error_GetCurrent(); }
