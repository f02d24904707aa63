// Memory stacks of the memory manager: bump allocation with marks, stack 1 normally being the
// temporary stack.
//
// A stack belongs to the first thread that allocates from it (compare-and-exchange of the owner from 0);
// that thread moves the top without a lock. Requests from other threads, and requests that do not fit,
// overflow into the heap: each overflow block is recorded with the mark count of its moment, so that
// popping a mark frees exactly the overflow blocks made since the matching push.
//
// Locks: the manager lock guards creation, destruction and the marks; each stack's own lock guards its
// overflow list. The stack lock is never held while the manager lock is being taken.
#include <new>

#include "engine/system/memory/qv_MemoryInternal.h"

#include "engine/system/locks/qv_Mutex.h"

namespace QV::memory_internal {

constexpr int kPairsPerOverflowNode = 15;

// A null block marks a free entry. qv_MemStack_Free and qv_MemStack_PopMark clear entries in
// place, and RecordOverflow fills the first free one it meets.
struct OverflowPair {
    void* block;
    int mark;
};

// "Stack Overflow" node: a link and 15 pairs.
struct OverflowNode {
    OverflowNode* next;
    OverflowPair pairs[kPairsPerOverflowNode];
};

// Stack blocks lie between base and end, and top is where the next one begins. The record and the
// memory it manages are two separate heap blocks, so both have to be freed.
struct MemStack {
    std::uintptr_t base = 0;
    std::uintptr_t end = 0;
    std::size_t size = 0;
    bool overflowAllowed = true;
    std::atomic<std::uintptr_t> top{0};
    // Id of the thread that may move top, or 0 when there is none. StackAllocCore claims it, and
    // qv_MemStack_Free gives it back once top is at base again.
    std::atomic<std::uintptr_t> owner{0};
    // Entries 0 to markCount - 1 of marks are in use. It changes under the manager lock but is
    // atomic because RecordOverflow reads it holding just the stack's lock.
    std::atomic<int> markCount{0};
    std::uintptr_t marks[QV_MEM_MAX_MARKS] = {};  // manager lock
    qvMutex lock;
    OverflowNode* overflow = nullptr;  // lock
    unsigned char* memory = nullptr;
};

namespace {

// Indices start at 1, so a temporary index of 0 comes out as null like an index out of range. The
// acquire load pairs with the release store in qv_MemStack_Create: a caller without the manager
// lock sees a fully set up record.
MemStack* StackAt(int index) {
    if (index < 1 || index > QV_MEM_MAX_STACKS) return nullptr;
    return qv_Memory_State().stacks.stacks[index].load(std::memory_order_acquire);
}

// Records an overflow block with the current mark count; false when no node could be had.
bool RecordOverflow(MemStack& stack, void* block) {
    // When no entry is free, the lock is dropped, a node is allocated and linked in, and the
    // search starts over. It can't simply take an entry of the new node, because other threads may
    // have filled them all before the lock is held again.
    for (;;) {
        {
            qvLockGuard guard(stack.lock);
            for (OverflowNode* node = stack.overflow; node; node = node->next) {
                for (OverflowPair& pair : node->pairs) {
                    if (!pair.block) {
                        pair.block = block;
                        // With two marks pushed the block gets 2, and the pop that lowers the
                        // count to 1 frees it. A block recorded with 0 matches no pop; it stays
                        // until it is freed singly or the stack is destroyed.
                        pair.mark = stack.markCount.load(std::memory_order_relaxed);
                        return true;
                    }
                }
            }
        }
        AllocArgs args;
        args.name = "Stack Overflow";
        // QV_MEM_ZERO is needed here: it makes the 15 pairs of the new node read as free entries.
        auto* node = static_cast<OverflowNode*>(
            HeapAlloc(sizeof(OverflowNode), QV_MEM_ZERO | QV_MEM_NAME | QV_MEM_NO_POOL, args, 0));
        if (!node) return false;
        qvLockGuard guard(stack.lock);
        node->next = stack.overflow;
        stack.overflow = node;
    }
}

void* OverflowAlloc(MemStack& stack, std::size_t size, std::uint32_t flags, const AllocArgs& args) {
    if (!stack.overflowAllowed) {
        qv_Error_Set(QV_ERR_MEM_STACK_FULL);
        return nullptr;
    }
    void* block = HeapAlloc(size, flags, args, 0);
    if (!block) return nullptr;
    // An unrecorded block could not be found by a later free, pop or destroy, so it goes back to
    // the heap at once and the request fails.
    if (!RecordOverflow(stack, block)) {
        qv_Mem_HeapFree(block);
        qv_Error_Set(QV_ERR_MEM_NO_OVERFLOW_NODE);
        return nullptr;
    }
    return block;
}

std::size_t StackAlignment(std::uint32_t flags) {
    const std::size_t flag_align = FlagAlignment(flags);
    const std::size_t base = qv_Memory_State().manager.baseAlignment.load(std::memory_order_relaxed);
    return flag_align > base ? flag_align : base;
}

// Places a block above top with its header just below it, and moves top past it. Failing to own
// the stack or to fit in it is not an error in itself: OverflowAlloc then decides, and top stays
// where it was.
void* StackAllocCore(int index, std::size_t size, std::uint32_t flags, const AllocArgs& args) {
    MemStack* stack = StackAt(index);
    if (!stack) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (size == 0 || size > QV_MEM_MAX_SIZE) {
        // A size of 0 also returns null, but with error code 0.
        qv_Error_Set(size == 0 ? 0 : QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::uintptr_t me = ThreadId();
    std::uintptr_t owner = 0;
    // A failed exchange loads the present owner into owner, so the second test lets the owning
    // thread through. The acquire order pairs with the release in qv_MemStack_Free, so a new owner
    // sees the top that the last one left.
    if (!stack->owner.compare_exchange_strong(owner, me, std::memory_order_acquire, std::memory_order_relaxed) &&
        owner != me)
        return OverflowAlloc(*stack, size, flags, args);

    const std::uintptr_t old_top = stack->top.load(std::memory_order_relaxed);
    QV_ASSERT_MSG(old_top >= stack->base && old_top <= stack->end, "a stack's top lies inside the stack");
    const std::uintptr_t block = AlignUp(old_top + QV_MEM_HEADER_SIZE, StackAlignment(flags));
    // The second comparison catches an address sum that wraps around and would pass the first one.
    if (block + size > stack->end || block + size < block) return OverflowAlloc(*stack, size, flags, args);
    // A block of 5 bytes at 0x1010 ends at 0x1015 and moves top to 0x1018. If the stack itself
    // ends at 0x1015, top is held there, which keeps it from passing end.
    std::uintptr_t new_top = RoundUp(block + size, 8);
    if (new_top > stack->end) new_top = stack->end;
    stack->top.store(new_top, std::memory_order_relaxed);

    auto* p = reinterpret_cast<unsigned char*>(block);
    // The fill starts at old_top, so it covers the padding and the header as well. It must come
    // before the header words are written.
    if (flags & QV_MEM_ZERO) CallFill(reinterpret_cast<void*>(old_top), 0, block + size - old_top);
    // Stores the padding between the old top and the header, from which qv_MemStack_Free works out
    // the old top again.
    StoreWord(p - 16, HeapWord0(block - QV_MEM_HEADER_SIZE - old_top, size));
    StoreWord(p - 8, 0);
    if ((flags & QV_MEM_COPY) && args.source) CallCopy(p, args.source, size);
    qv_Error_Clear();
    return p;
}

// No other thread may still be using the stack, because StackAllocCore runs without the manager
// lock and keeps a plain pointer to the record.
int DestroyStack(int index) {
    StacksState& stacksState = qv_Memory_State().stacks;
    ManagerGuard guard(ManagerLock());
    MemStack* stack = StackAt(index);
    if (!stack) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    // The slot is emptied before anything is freed, so a call that comes back here from one of the
    // frees below finds no stack.
    stacksState.stacks[index].store(nullptr, std::memory_order_release);
    // qv_MemStack_Create reuses the lowest empty slot. An index left behind would make the next
    // stack created there the temporary one.
    if (stacksState.tempIndex.load(std::memory_order_relaxed) == index)
        stacksState.tempIndex.store(0, std::memory_order_relaxed);
    for (OverflowNode* node = stack->overflow; node;) {
        OverflowNode* next = node->next;
        for (OverflowPair& pair : node->pairs)
            if (pair.block) qv_Mem_HeapFree(pair.block);
        qv_Mem_HeapFree(node);
        node = next;
    }
    qv_Mem_HeapFree(stack->memory);
    stack->~MemStack();
    qv_Mem_HeapFree(stack);
    return qv_Error_Set(0);
}

}  // namespace

// qv_MemStack_Create takes the manager lock again while it is held here, so that lock must be one
// its holder can retake. On failure the previous temporary index stays in place.
int CreateTempStack(std::size_t size) {
    ManagerGuard guard(ManagerLock());
    const int index = qv_MemStack_Create(size);
    if (index) qv_Memory_State().stacks.tempIndex.store(index, std::memory_order_relaxed);
    return index;
}

int DestroyTempStack() {
    const int index = qv_Memory_State().stacks.tempIndex.load(std::memory_order_relaxed);
    return index ? DestroyStack(index) : qv_Error_Set(QV_ERR_INVALID_PARAMETER);
}

// The fork handlers take the locks before the fork and give them back after it, in two calls.
void StackLocksForFork(bool lock) QV_NO_THREAD_SAFETY_ANALYSIS {
    // The caller needs the manager lock from before the first call until after the second. Taking
    // it later would break the lock order, and a stack created in between would be unlocked
    // without having been locked.
    for (int i = 1; i <= QV_MEM_MAX_STACKS; ++i) {
        if (MemStack* stack = StackAt(i)) {
            if (lock)
                stack->lock.Lock();
            else
                stack->lock.Unlock();
        }
    }
}

void SetTempStackSize(std::size_t size) { qv_Memory_State().stacks.tempSize.store(size, std::memory_order_relaxed); }

}  // namespace QV::memory_internal

using namespace QV::memory_internal;

// Returns the new stack's index, the lowest free one, or 0 on any failure.
int qv_MemStack_Create(std::size_t size) {
    StacksState& stacksState = qv_Memory_State().stacks;
    if (!EnsureStartedForAlloc()) return qv_Error_Set(QV_ERR_MEM_NO_STACK), 0;
    ManagerGuard guard(ManagerLock());
    int index = 0;
    for (int i = 1; i <= QV_MEM_MAX_STACKS; ++i) {
        if (!stacksState.stacks[i].load(std::memory_order_relaxed)) {
            index = i;
            break;
        }
    }
    if (index == 0 || size == 0 || size > QV_MEM_MAX_SIZE) return qv_Error_Set(QV_ERR_MEM_NO_STACK), 0;
    AllocArgs args;
    args.name = "MemStack";
    void* record = HeapAlloc(sizeof(MemStack), QV_MEM_ZERO | QV_MEM_NAME | QV_MEM_NO_POOL, args, 0);
    args.name = "MEM_STACK";
    void* memory = record ? HeapAlloc(size, QV_MEM_NAME | QV_MEM_NO_POOL, args, 0) : nullptr;
    if (!memory) {
        qv_Mem_HeapFree(record);
        return qv_Error_Set(QV_ERR_MEM_NO_STACK), 0;
    }
    MemStack* stack = new (record) MemStack();
    stack->memory = static_cast<unsigned char*>(memory);
    stack->base = reinterpret_cast<std::uintptr_t>(memory);
    stack->end = stack->base + size;
    stack->size = size;
    stack->top.store(stack->base, std::memory_order_relaxed);
    // Published last: from here on other threads can reach the record without a lock, so its
    // bounds and top must already be set.
    stacksState.stacks[index].store(stack, std::memory_order_release);
    qv_Error_Clear();
    return index;
}

int qv_MemStack_Destroy(int index) { return DestroyStack(index); }

void* qv_MemStack_Alloc(int index, std::size_t size, std::uint32_t flags, ...) {
    va_list va;
    va_start(va, flags);
    // ReadArgs has just the flags to tell which extra arguments were passed, so the two must
    // agree.
    const AllocArgs args = ReadArgs(flags, va);
    va_end(va);
    return StackAllocCore(index, size, flags, args);
}

// Works on the temporary stack alone. Freeing a stack block puts top back to where it was before
// that block, which also releases every stack block made after it. After A, B and C, freeing B
// drops C too, and freeing C then gives QV_ERR_MEM_ABOVE_TOP.
int qv_MemStack_Free(void* block) {
    if (!block) return 0;
    MemStack* stack = StackAt(qv_Memory_State().stacks.tempIndex.load(std::memory_order_relaxed));
    if (!stack) return qv_Error_Set(QV_ERR_MEM_FOREIGN_BLOCK);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
    if (address > stack->base && address <= stack->end) {
        // Undoes the placement in StackAllocCore: with 8 bytes of padding, the header size and
        // then 8 are subtracted, giving the old top.
        const std::uintptr_t raw = address - QV_MEM_HEADER_SIZE - HeapDistance(LinkWord(block));
        QV_ASSERT_MSG(raw >= stack->base, "a stack block's header is the one the stack wrote");
        if (raw > stack->top.load(std::memory_order_relaxed)) return qv_Error_Set(QV_ERR_MEM_ABOVE_TOP);
        stack->top.store(raw, std::memory_order_relaxed);
        if (raw == stack->base) {
            // Emptied: whoever allocates next becomes the owner.
            std::uintptr_t me = ThreadId();
            // Changes nothing unless the calling thread is the owner.
            stack->owner.compare_exchange_strong(me, 0, std::memory_order_release, std::memory_order_relaxed);
        }
        return qv_Error_Set(0);
    }
    bool found = false;
    {
        qvLockGuard guard(stack->lock);
        for (OverflowNode* node = stack->overflow; node && !found; node = node->next) {
            for (OverflowPair& pair : node->pairs) {
                if (pair.block == block) {
                    // The entry is cleared under the lock and the block freed after it is
                    // released, so a concurrent pop cannot pick up the same block.
                    pair.block = nullptr;
                    found = true;
                    break;
                }
            }
        }
    }
    if (!found) return qv_Error_Set(QV_ERR_MEM_FOREIGN_BLOCK);
    qv_Mem_HeapFree(block);
    return qv_Error_Set(0);
}

int qv_MemStack_PushMark() {
    ManagerGuard guard(ManagerLock());
    MemStack* stack = StackAt(qv_Memory_State().stacks.tempIndex.load(std::memory_order_relaxed));
    if (!stack) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    const int count = stack->markCount.load(std::memory_order_relaxed);
    if (count >= QV_MEM_MAX_MARKS) return qv_Error_Set(QV_ERR_MEM_TOO_MANY_MARKS);
    // The first mark goes to marks[0] and raises the count to 1, so the newest mark is at count -
    // 1.
    stack->marks[count] = stack->top.load(std::memory_order_relaxed);
    stack->markCount.store(count + 1, std::memory_order_relaxed);
    return qv_Error_Set(0);
}

// Takes the stack's index, whereas qv_MemStack_PushMark works on the temporary stack.
int qv_MemStack_PopMark(int index) {
    ManagerGuard guard(ManagerLock());
    MemStack* stack = StackAt(index);
    if (!stack) return qv_Error_Set(QV_ERR_INVALID_PARAMETER);
    const int count = stack->markCount.load(std::memory_order_relaxed);
    if (count == 0) return qv_Error_Set(QV_ERR_MEM_NO_MARK);
    // One block at a time, outside the stack's lock: freeing runs the block's children, which may
    // come back to this stack.
    for (;;) {
        void* block = nullptr;
        {
            qvLockGuard stack_guard(stack->lock);
            // Each round scans from the head again, since the list may have changed while the lock
            // was released.
            for (OverflowNode* node = stack->overflow; node && !block; node = node->next) {
                for (OverflowPair& pair : node->pairs) {
                    if (pair.block && pair.mark == count) {
                        block = pair.block;
                        pair.block = nullptr;
                        break;
                    }
                }
            }
        }
        if (!block) break;
        qv_Mem_HeapFree(block);
    }
    QV_ASSERT_MSG(stack->marks[count - 1] >= stack->base && stack->marks[count - 1] <= stack->end,
                  "a stack's marks lie inside the stack");
    // Lowered after the loop, so an overflow block recorded during the frees still carries this
    // count and is found by a later round.
    stack->markCount.store(count - 1, std::memory_order_relaxed);
    // Releases the stack blocks made since the push in one step. The owner is kept, even when top
    // returns to base.
    stack->top.store(stack->marks[count - 1], std::memory_order_relaxed);
    return qv_Error_Set(0);
}

// The largest size that still fits with these flags, after header and alignment: a request of
// exactly this size ends at end. Other alignment flags can give another result, and 0 means either
// no room or no such stack.
std::size_t qv_MemStack_GetFreeSpace(int index, std::uint32_t flags) {
    MemStack* stack = StackAt(index);
    if (!stack) return 0;
    const std::uintptr_t block =
        AlignUp(stack->top.load(std::memory_order_relaxed) + QV_MEM_HEADER_SIZE, StackAlignment(flags));
    return block < stack->end ? stack->end - block : 0;
}

std::size_t qv_MemStack_GetSize(int index) {
    MemStack* stack = StackAt(index);
    return stack ? stack->size : 0;
}

int qv_MemStack_GetTempIndex() { return qv_Memory_State().stacks.tempIndex.load(std::memory_order_relaxed); }

// The size set through SetTempStackSize, which need not match the existing temporary stack;
// qv_MemStack_GetSize reports that one.
std::size_t qv_MemStack_GetTempSize() { return qv_Memory_State().stacks.tempSize.load(std::memory_order_relaxed); }
