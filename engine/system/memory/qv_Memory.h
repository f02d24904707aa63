// engine/system/memory: where every byte of the process comes from. The memory manager (heap, size-class
// pools, memory stacks, handle slots, guarded blocks) and the small allocators built on it: scratch buffers,
// fixed-block and instance pools, the arena, the STL allocator and zero-filled objects.
//
// qv_Memory: the engine's memory manager. Every allocation of the process goes through it (the global
// operators new and delete are the engine's), and engine code calls qv_Mem_Alloc / qv_Mem_Free directly.
//
// Four kinds of storage, all handing out blocks with the same 16-byte header so that one free serves
// them all:
//   - the heap: blocks of any size from a replaceable allocate call-back (malloc by default). While the
//     call-back is the C library's, blocks of up to 32 KB with the default alignment come from the
//     heap's own size classes (qv_MemoryHeapClasses.cpp) and larger ones straight from malloc;
//   - fixed-size pools (up to 4096): bunches of equal slots with a free list. A size-class table sends
//     small requests (1..2048 bytes) to a registered pool;
//   - memory stacks (up to 10): bump allocation with marks; the temporary stack overflows into the heap;
//   - eight handle slots holding growable blocks.
//
// Block header (16 bytes immediately before the block):
//
//   offset  heap / stack block                           pool block
//   -16     bits 0-31: bytes from the raw allocation      the slot's link word: the child-list head
//           to the header; bits 32-62: requested size;    while allocated, the free-list link while free
//           bit 63: carved by a heap size class
//   -8      child-list head (0: no children)              2 x pool index + 1
//
// The second word tells the two apart: odd and at least 3 is a pool block, anything else (0 or a
// pointer) a heap block. Sizes above 0x40000000 are refused.
//
// Threads and cost. The common paths take no shared lock and write no shared cache line: every thread
// has its own record (qv_MemoryThread.cpp) holding its share of the heap statistics, a cache of free
// blocks per heap size class and a cache of free slots per size-class pool. An allocation or free is
// then a table read, a thread-local pop or push and a few thread-local counter updates; caches move
// whole batches to and from the shared store under its lock (the pool's own lock, or the heap class's
// depot lock), and a thread's caches are given back when it ends. Whatever is read stays exact: the
// statistics and a pool's in-use count add up every thread's share when asked; the heap limit is
// checked against that exact sum whenever it comes within reach. One recursive manager lock guards
// pool creation/destruction/compaction, the size-class table, stack creation/destruction/marks,
// handles, children, call-back and alignment changes, and heap allocations through a call-back of the
// application's own. A memory stack belongs to the first thread that allocates from it; other threads
// overflow into the heap.
//
// Lifecycle: state 0 (not started) -> 1 (started on demand by the first allocation) -> 2 (engine
// start-up called qv_Mem_Init with its parameters) -> 3 (qv_Mem_Shutdown: from then on every free is
// ignored, so static destructors leak silently instead of touching released memory). An allocation
// while the engine running flag is clear and the state is not 2 moves the manager to state 1.
//
// Build option QV_MEM_PASSTHROUGH=1 (sanitizer and valgrind builds): size classes are bypassed and
// every pool slot is its own heap allocation (headers kept), so the checkers see each block.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "engine/system/diag/qv_Error.h"

// ---- Allocation flags -----------------------------------------------------------------------------
// Variable arguments announced by flags follow the fixed arguments in this order: name, category,
// parent, copy source.
inline constexpr std::uint32_t QV_MEM_ZERO = 0x1;          // zero-fill the block
inline constexpr std::uint32_t QV_MEM_NAME = 0x10;         // a name (const char*) follows; not stored
inline constexpr std::uint32_t QV_MEM_COPY = 0x20;         // a source (const void*) follows; copied in
inline constexpr std::uint32_t QV_MEM_CATEGORY = 0x40;     // a category (int) follows; not stored
inline constexpr std::uint32_t QV_MEM_PARENT = 0x80;       // a parent block (void*) follows
inline constexpr std::uint32_t QV_MEM_NO_POOL = 0x400;     // never use a size-class pool
inline constexpr std::uint32_t QV_MEM_ALIGNED = 0x10000;   // alignment 8 << bits 12-15 (heap only)
// The flag bits asking for an alignment of 8 << shift (shift 0..15).
constexpr std::uint32_t qv_Mem_AlignFlags(unsigned shift) { return QV_MEM_ALIGNED | ((shift & 0xFu) << 12); }

// Categories that the engine's operator new passes (consumed, not stored).
inline constexpr int QV_MEM_CATEGORY_NEW = 12;
inline constexpr int QV_MEM_CATEGORY_NEW_STARTED = 13;   // the call had to start the manager

inline constexpr std::size_t QV_MEM_HEADER_SIZE = 16;
inline constexpr std::size_t QV_MEM_MAX_SIZE = 0x40000000;
inline constexpr std::uint32_t QV_MEM_DEFAULT_ALIGNMENT = 16;
inline constexpr std::uint32_t QV_MEM_DEFAULT_TEMP_STACK_SIZE = 0x40000;
inline constexpr int QV_MEM_MAX_POOLS = 4096;
inline constexpr int QV_MEM_MAX_SMALL_SIZE = 2048;
inline constexpr int QV_MEM_MAX_STACKS = 10;
inline constexpr int QV_MEM_MAX_MARKS = 64;
inline constexpr int QV_MEM_MAX_HANDLES = 8;

// ---- Manager states ---------------------------------------------------------------------------------
enum qvMemState : int {
    QV_MEM_STATE_NOT_STARTED = 0,
    QV_MEM_STATE_ON_DEMAND = 1,
    QV_MEM_STATE_ENGINE = 2,
    QV_MEM_STATE_SHUT_DOWN = 3,
};

// ---- Call-back table (all raw memory work of the engine goes through it) -----------------------------
struct qvMemCallbacks {
    void* (*allocate)(std::size_t size);
    void (*free)(void* pointer);
    int (*reserved)();                                                 // stored, never called
    void* (*copy)(void* destination, const void* source, std::size_t count);   // overlap allowed
    void* (*fill)(void* destination, int byte, std::size_t count);
    void* (*search)(const void* pointer, int byte, std::size_t count);  // first match or null
    int (*compare)(const void* a, const void* b, std::size_t count);    // -1, 0 or 1
    void* (*reallocate)(void* pointer, std::size_t size);
};

// Statistics of the heap (pool slots and stack blocks are not counted; pool bunches, overflow blocks
// and handle blocks are, being heap blocks; guarded blocks are not). Exact when read, except the peak:
// see qv_MemoryThread.cpp.
struct qvMemStats {
    std::uint64_t live_blocks;      // heap blocks alive now
    std::uint64_t allocations;      // heap allocations ever made
    std::uint64_t bytes_in_use;     // requested sizes plus the header of each live block
    std::uint64_t peak_bytes;       // the largest bytes_in_use seen
    std::uint64_t bytes_ever;       // bytes ever allocated (sizes plus headers)
};

// What engine start-up hands the manager (copied from its parameter block; zero asks for the default).
struct qvMemInitBlock {
    std::uint32_t alignment;               // written: the base alignment in force (first start only)
    std::uint64_t heap_limit;              // bytes in use above which "BANG!!!" is raised (first start only)
    std::uint32_t temp_stack_size;         // bytes of the temporary stack (0x40000 when 0)
    std::int32_t memory_corruption_size;   // obsolete: anything but 0 or 4 is reported (first start only)
};

// A function that releases a child block instead of the manager's free.
typedef void (*qvMemReleaseFn)(void* child);

// ---- Start and stop ---------------------------------------------------------------------------------

// Starts the manager. Without a block (null): the on-demand start (statistics zeroed, child pool made,
// size classes cleared) on the first call, nothing afterwards. With a block: on the first start also
// takes the heap limit and reports the obsolete setting; in every case takes temp_stack_size, moves to
// state 2 and creates the temporary stack. Failures are fatal errors. Returns 0.
int qv_Mem_Init(qvMemInitBlock* block);
// Frees every thread's scratch block, destroys the temporary stack and moves to state 3.
void qv_Mem_Shutdown();
// The manager state (qvMemState).
int qv_Mem_GetState();

// The engine running flag: set by the last start-up stage, cleared as the very last step of shut-down.
// It lives with the memory manager, its first reader, because allocations happen before any other part
// of the engine exists.
void qv_Engine_SetRunning(bool running);
bool qv_Engine_IsRunning();

// ---- Allocation and freeing -------------------------------------------------------------------------

// Allocates size bytes. Size 0 gives null with no error. Flags and their variable arguments as above.
// A call without variable arguments (most calls: flags 0, zero fill, an alignment) takes the entry that
// has none, whose short path then costs no more than plain new: a variadic entry saves its argument
// registers before it can look at anything. Flags that announce an argument read none there: a name, a
// category, a parent and a source are then null or 0.
void* qv_Mem_Alloc(std::size_t size, std::uint32_t flags);
// The entry with variable arguments, in the order the flags give them.
void* qv_Mem_AllocArgs(std::size_t size, std::uint32_t flags, ...);
template <class First, class... Rest>
inline void* qv_Mem_Alloc(std::size_t size, std::uint32_t flags, First first, Rest... rest) {
    return qv_Mem_AllocArgs(size, flags, first, rest...);
}
void* qv_Mem_AllocV(std::size_t size, std::uint32_t flags, va_list args);
// Frees any block the manager handed out (heap or pool). Null, and anything in state 3, is ignored.
void qv_Mem_Free(void* block);
// Frees a heap block: its children first, then the block. Ignored in state 3.
void qv_Mem_HeapFree(void* block);
// The engine's operator new with flags: never returns null. Size 0 counts as 1. On failure runs the
// installed new-handler and retries while there is one; without one throws std::bad_alloc whose
// what() is "bad allocation".
void* qv_Mem_New(std::size_t size, std::uint32_t flags);
// Allocates a new block (same flags and arguments), copies min(old size, size) bytes and frees the old
// block (with QV_MEM_PARENT and a parent: removes it from that parent). A null old block just
// allocates. On failure returns null and leaves the old block untouched.
void* qv_Mem_Realloc(void* block, std::size_t size, std::uint32_t flags, ...);
// count x (size rounded up to the base alignment) zero-filled bytes; null when that overflows.
void* qv_Mem_Calloc(std::size_t count, std::size_t size);
// Plain fronts: allocate with flags 0; an array of count pointers; reallocate with flags 0;
// free-if-not-null.
void* qv_Mem_AllocPlain(std::size_t size);
void** qv_Mem_AllocPointerArray(std::size_t count);
void* qv_Mem_ReallocPlain(void* block, std::size_t size);
void qv_Mem_FreeIfSet(void* block);
// The requested size of a heap or stack block, the element size of a pool block (0 for null).
std::size_t qv_Mem_GetSize(const void* block);
// 0 for a heap block, the pool index for a pool block.
int qv_Mem_GetPoolIndex(const void* block);

// ---- Raw memory through the call-back table (count 0 does nothing; each clears the current error) ---
void* qv_Mem_Copy(void* destination, const void* source, std::size_t count);
void* qv_Mem_Set(void* destination, int byte, std::size_t count);
int qv_Mem_Compare(const void* a, const void* b, std::size_t count);
void* qv_Mem_Search(const void* pointer, int byte, std::size_t count);
// Copy with source first.
void* qv_Mem_CopyReversedArgs(const void* source, void* destination, std::size_t count);
// Copies count bytes from *cursor to destination and advances the cursor.
void* qv_Mem_CopyFromCursor(void* destination, const void** cursor, std::size_t count);

// ---- Fixed pools -------------------------------------------------------------------------------------

// Creates a pool for elements of element_size (rounded up to the base alignment), with
// elements_per_bunch slots per bunch (0: 3000 / element size, 1 at 3000 bytes or more) and at least
// one initial bunch. Returns the pool index 1..4096, or 0 (error 98, 97 or 101).
int qv_MemPool_Create(std::size_t element_size, int elements_per_bunch, int initial_bunches);
// Frees every bunch and the pool record. Returns 0 or an error code.
int qv_MemPool_Destroy(int index);
// Allocates one slot (flags: zero, name, category, parent, copy as for the heap).
void* qv_MemPool_Alloc(int index, std::uint32_t flags, ...);
void* qv_MemPool_AllocV(int index, std::uint32_t flags, va_list args);
// Returns a slot to its pool (its children are freed first). Returns 0 or an error code.
int qv_MemPool_Free(int index, void* block);
// Adds one bunch. Returns 0 or 101.
int qv_MemPool_AddBunch(int index);
// Total slots / slots in use of a pool (0 for an unknown index). Slots waiting in threads' caches are
// not in use.
int qv_MemPool_GetCapacity(int index);
int qv_MemPool_GetInUse(int index);
// The auto-pool usage scan (a developer command runs it): every one of the 4096 pool slots visited under
// the manager's lock, the live pools, their slots and the slots in use added up. The command uses no
// result; tests read the totals.
struct qvMemPoolUsage {
    int pools = 0;
    long long capacity = 0;
    long long inUse = 0;
};
qvMemPoolUsage qv_Mem_DumpAutoPoolUsage();
// Gives whole bunches whose slots are all free back to the heap; index 0 compacts every pool.
// Never moves live blocks. The caller's cached slots go back first; other threads give theirs back at
// their next pool operation, so a bunch with slots cached elsewhere stays until a later compaction.
// Returns the bytes given back. Checking builds validate the compacted pools afterwards.
std::size_t qv_MemPool_Compact(int index);
// The first broken rule of a pool's lists (index 0: of any pool), as a static text; null when they hold
// or the pool does not exist. What holds: the slots in use lie between 0 and the capacity, the bunches
// hold exactly the capacity, every free slot (on the free list or in a given-back batch) sits on a slot
// boundary of one of the pool's bunches, each batch holds a whole batch, and the free slots number the
// capacity less the slots in use (those in threads' caches count as in use). Cost: one visit of every
// bunch and free slot, under the pool's lock; tests call it, and checking builds after each compaction.
const char* qv_MemPool_FindFault(int index);
// Asserts that qv_MemPool_FindFault finds nothing (a checking build stops with the rule; otherwise nothing
// runs).
void qv_MemPool_Validate(int index);

// ---- Size classes ------------------------------------------------------------------------------------

// Creates a pool for elements of largest_size (capped at 2048) and sends every request size from
// smallest_size (0 taken as 1) to largest_size to it, overwriting earlier entries. Returns the pool
// index or 0.
int qv_Mem_AddSmallBlockPool(int largest_size, int smallest_size, int elements_per_bunch, int initial_bunches);
// Clears the size-class entries from start (0 taken as 1) to end (capped at 2048) and destroys the
// pool registered at end.
void qv_Mem_RemoveSmallBlockPools(int start, int end);
// Clears the whole size-class table (the pools stay).
void qv_Mem_ClearSmallBlockPools();
// The pool index serving a request size (0: the heap).
int qv_Mem_GetSmallBlockPool(std::size_t size);
// The capacity of the pool serving a request size, -1 when none.
int qv_Mem_GetSmallBlockCapacity(std::size_t size);
// Registers the engine's default size classes (24 pools from 16 to 2048 bytes) unless some size class
// is registered already; engine start-up calls it so that small requests never wait for the game's own
// list. The first qv_Mem_AddSmallBlockPool after it replaces the whole default set (its pools stay for
// the blocks they hold). Returns the pools made.
int qv_Mem_AddDefaultSmallBlockPools();
// Gives the calling thread's cached pool slots and heap blocks back to their pools and depots (done
// anyway when the thread ends).
void qv_Mem_DrainThreadCache();

// ---- Memory stacks -----------------------------------------------------------------------------------

// Creates a stack of size bytes. Returns 1..10, or 0 with error 87.
int qv_MemStack_Create(std::size_t size);
// Frees the stack's memory, its overflow blocks and its record. Returns 0 or an error code.
int qv_MemStack_Destroy(int index);
// Bump-allocates size bytes (flags: zero, alignment; name and category are skipped, the parent is not
// honoured, copy as for the heap). Requests from a thread other than the owner, and requests that do
// not fit, overflow into the heap (error 90 when overflow is not allowed, 91 without overflow node).
void* qv_MemStack_Alloc(int index, std::size_t size, std::uint32_t flags, ...);
// Frees a temporary-stack block and everything allocated after it, or one of its overflow blocks.
// Returns 0, 93 (above the top) or 94 (not the stack's). Null returns 0.
int qv_MemStack_Free(void* block);
// Saves the temporary stack's top as a mark. Returns 0 or 95.
int qv_MemStack_PushMark();
// Frees the overflow blocks made since the latest mark and restores the top. Returns 0 or 96.
int qv_MemStack_PopMark(int index);
// The bytes a request with these flags could still take from the stack.
std::size_t qv_MemStack_GetFreeSpace(int index, std::uint32_t flags);
// The stack's size in bytes (0 for an unknown index).
std::size_t qv_MemStack_GetSize(int index);
// The temporary stack's index (0 when none) and its configured size.
int qv_MemStack_GetTempIndex();
std::size_t qv_MemStack_GetTempSize();

// ---- Handles (growable blocks) -----------------------------------------------------------------------

// Allocates a block of size bytes into the first free slot. Returns 1..8, or 0 when all are taken or
// the block cannot be had.
int qv_MemHandle_Create(std::size_t growth_step, std::size_t size, std::size_t head_room);
// The slot's block (null for an empty or unknown slot).
void* qv_MemHandle_Get(int slot);
// The pointer's offset from the slot's block.
std::ptrdiff_t qv_MemHandle_Offset(int slot, const void* pointer);
// Grows the block (by the growth step) until the pointer's offset leaves the head-room free, then
// points the pointer at the same offset in the possibly moved block. Returns 0 or an error code.
int qv_MemHandle_Rebase(int slot, void*& pointer);
// Frees the slot's block (unless the manager is shut down) and clears the slot.
void qv_MemHandle_Free(int slot);

// ---- Children ----------------------------------------------------------------------------------------

// Makes child a child of parent: freed with it. pool_index is the child's pool (0: found from its
// header); release, when given, is called with the child instead of the manager's free. Returns 0 or
// 103.
int qv_Mem_AddChild(void* parent, void* child, int pool_index = 0, qvMemReleaseFn release = nullptr);
// Finds child in parent's list, releases it and unlinks its entry. Returns 0, or 30 when it is not
// there.
int qv_Mem_RemoveChild(void* child, void* parent);
// Releases every child of a list given by its head word (a header's child-list word).
void qv_Mem_FreeChildList(std::uint64_t head_word);

// ---- Guarded blocks ----------------------------------------------------------------------------------

// A block of size bytes whose end touches a read-only page (starting with "ESRA" x 4): a write past
// the end faults at once. Not counted in the statistics; no header.
void* qv_Mem_AllocGuarded(std::size_t size);
void qv_Mem_FreeGuarded(void* block, std::size_t size);

// ---- Settings, call-backs and statistics ---------------------------------------------------------------

// Sets the first seven call-backs (a null entry keeps the current one); the reallocate entry stays.
void qv_Mem_SetCallbacks(const qvMemCallbacks* table);
// Copies out all eight call-backs.
void qv_Mem_GetCallbacks(qvMemCallbacks* table);
void qv_Mem_GetStats(qvMemStats* stats);
void qv_Mem_ResetStats();
std::uint64_t qv_Mem_BlocksInUse();
std::uint64_t qv_Mem_BytesInUse();
// Of the bytes in use, those the system holds in memory now: a large heap block (a reserved pool, a table
// zero-filled by the system) costs only the pages written so far. The heap's large blocks are listed for
// it and their pages asked of the system (mincore) at each call; not for every frame.
std::uint64_t qv_Mem_ResidentBytesInUse();
// Base alignment: any non-zero multiple of 4 (0 gives the default 16). Returns 0 or 102.
int qv_Mem_SetBaseAlignment(std::uint32_t alignment);
std::uint32_t qv_Mem_GetBaseAlignment();
// The minimum alignment of heap blocks (0 by default); the heap uses the largest of the flag
// alignment, the base alignment and this.
void qv_Mem_SetMinHeapAlignment(std::uint32_t alignment);
std::uint32_t qv_Mem_GetMinHeapAlignment();
// Heap limit in bytes (0: none). Normally taken from engine start-up on the manager's first start.
void qv_Mem_SetHeapLimit(std::uint64_t limit);
std::uint64_t qv_Mem_GetHeapLimit();
// The current error of the manager (same as qv_Error_GetCurrent).
int qv_Mem_GetError();
