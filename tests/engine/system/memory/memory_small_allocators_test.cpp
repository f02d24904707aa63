// The instance pool, the arena, QV::ClearMemory and QV::STL_allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "engine/system/memory/qv_Arena.h"
#include "engine/system/memory/qv_ClearMemory.h"
#include "engine/system/memory/qv_InstancePool.h"
#include "engine/system/memory/qv_STLAllocator.h"
#include "memory_test_util.h"

namespace memsmall_test {

// Exercises four small allocation helpers against the engine heap. The instance pool keeps a stack
// of free slots per page and chains a new page when the earlier ones are full; the arena bumps
// through its last block and frees all blocks at once when destroyed. The clearing base class
// zeroes objects made with new, and the container allocator puts standard containers on the engine
// heap. Pool pages are raw heap blocks, so a test that makes them must free each one itself.
struct PooledThing {
    double a;
    int b[5];
};

// constinit turns a constructor that would need run-time code into a compile error, so the page is
// usable even from other static initialisers.
constinit qvInstancePoolPage<PooledThing> g_first_page;

}  // namespace memsmall_test
using namespace memsmall_test;

TEST(MemoryInstancePool, StaticFirstPageIsReadyBeforeAnyCode) {
    // Constant-initialised: its stack holds slot i at position i and the top is the last slot, so slot
    // 999 is handed out first.
    ASSERT_EQ(g_first_page.top, 999);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(g_first_page.free_slots[i], g_first_page.slots[i].bytes);
    void* first = qv_SoundInstancePool_Alloc(&g_first_page);
    EXPECT_EQ(first, g_first_page.slots[999].bytes);
    EXPECT_TRUE(qv_SoundInstancePool_Free(&g_first_page, first));
    EXPECT_EQ(g_first_page.top, 999);
}

TEST(MemoryInstancePool, PagesFillInOrderAndObjectsReturnToTheirPage) {
    using Page = qvInstancePoolPage<PooledThing>;
    Page* first_page = new (qv_Mem_New(sizeof(Page), 0)) Page();
    std::vector<void*> taken;
    // Slots come off the top of the stack, so taken[i] is slot 999 - i; taken[500], used further
    // down, is slot 499.
    for (int i = 0; i < 1000; ++i) taken.push_back(qv_SoundInstancePool_Alloc(first_page));
    EXPECT_EQ(first_page->top, -1);
    EXPECT_EQ(taken.front(), first_page->slots[999].bytes);
    EXPECT_EQ(taken.back(), first_page->slots[0].bytes);
    EXPECT_EQ(first_page->next, nullptr);

    void* on_second = qv_SoundInstancePool_Alloc(first_page);  // the 1001st
    Page* second_page = first_page->next;
    ASSERT_NE(second_page, nullptr);
    EXPECT_TRUE(second_page->Holds(on_second));
    // The new page starts with its top at 999, and handing out one slot leaves 998.
    EXPECT_EQ(second_page->top, 998);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(on_second) % alignof(PooledThing), 0u);

    // The free is given the first page although the slot belongs to the second; the call finds the
    // owning page along the chain.
    EXPECT_TRUE(qv_SoundInstancePool_Free(first_page, on_second));
    EXPECT_EQ(second_page->top, 999);
    EXPECT_EQ(qv_SoundInstancePool_Alloc(first_page), on_second);  // page 1 is still full

    PooledThing elsewhere{};
    // An address that lies in no page is refused, and the tops stay as they were.
    EXPECT_FALSE(qv_SoundInstancePool_Free(first_page, &elsewhere));
    EXPECT_EQ(second_page->top, 998);
    EXPECT_TRUE(qv_SoundInstancePool_Free(first_page, taken[500]));
    EXPECT_EQ(first_page->top, 0);
    // Page one has a free slot again and is tried before page two, although page two has many
    // more.
    EXPECT_EQ(qv_SoundInstancePool_Alloc(first_page), taken[500]);
    qv_Mem_Free(second_page);
    qv_Mem_Free(first_page);
}

TEST(MemoryArena, BlocksGrowForLargeRequests) {
    qvArena arena;
    ASSERT_EQ(arena.BlockCount(), 1u);
    EXPECT_EQ(arena.BlockSize(0), qvArena::kBlockSize);
    void* big = arena.Allocate(20000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(arena.BlockCount(), 2u);
    // A request larger than the default size gets a block of exactly its own size, which it fills
    // completely.
    EXPECT_EQ(arena.BlockSize(1), 20000u);
    std::memset(big, 1, 20000);
    void* small = arena.Allocate(8);
    // The first block is still empty, yet a third is opened: only the last block is considered for
    // a new request.
    EXPECT_EQ(arena.BlockCount(), 3u);
    EXPECT_EQ(arena.BlockSize(2), qvArena::kBlockSize);
    EXPECT_EQ(arena.BytesUsedInLastBlock(), 16u);
    (void)small;
}

TEST(MemoryArena, ResultsAreSixteenByteAlignedAndPacked) {
    qvArena arena;
    auto* a = static_cast<unsigned char*>(arena.Allocate(3));
    auto* b = static_cast<unsigned char*>(arena.Allocate(5));
    auto* c = static_cast<unsigned char*>(arena.Allocate(40));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(c - b, 16);
    ASSERT_TRUE(arena.AddBlock(100));
    EXPECT_EQ(arena.BlockCount(), 2u);
    EXPECT_EQ(arena.BlockSize(1), 100u);
    // The fit is judged by the 100 bytes asked for; rounded up to 112 the request would not fit in
    // this block.
    void* in_added = arena.Allocate(100);  // fits exactly
    EXPECT_EQ(arena.BlockCount(), 2u);
    EXPECT_NE(in_added, nullptr);
    arena.Allocate(1);
    EXPECT_EQ(arena.BlockCount(), 3u);
}

TEST(MemoryArena, DestructionFreesEveryBlock) {
    const std::uint64_t before = qv_Mem_BlocksInUse();
    {
        qvArena arena;
        for (int i = 0; i < 10; ++i) arena.Allocate(10000);
        // Two requests of 10000 bytes never share a default block, because that block is smaller
        // than 20000 bytes.
        EXPECT_GT(qv_Mem_BlocksInUse(), before + 10);
    }
    EXPECT_EQ(qv_Mem_BlocksInUse(), before);
}

namespace memsmall_test {
struct Cleared : QV::ClearMemory {
    int fields[64];
    double value;
    Cleared() {}  // leaves the fields as the allocation made them
};
}  // namespace memsmall_test
using namespace memsmall_test;

TEST(MemoryClearMemory, ObjectsStartZeroed) {
    // Dirty a block of the same size first, so a reused block would show.
    void* dirty = qv_Mem_New(sizeof(Cleared), 0);
    std::memset(dirty, 0xFF, sizeof(Cleared));
    qv_Mem_Free(dirty);
    Cleared* object = new Cleared;
    EXPECT_GT(qv_Mem_GetSize(object), 0u);
    for (int f : object->fields) ASSERT_EQ(f, 0);
    EXPECT_EQ(object->value, 0.0);
    delete object;

    Cleared* array = new Cleared[3];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(array[i].fields[10], 0);
    delete[] array;

    alignas(Cleared) unsigned char storage[sizeof(Cleared)];
    // An operator new declared in a class hides the global placement form, so the base class has
    // to provide that form as well. The object lives in local storage and must not be deleted.
    Cleared* placed = new (storage) Cleared;  // placement stays available
    EXPECT_EQ(static_cast<void*>(placed), storage);
}

TEST(MemorySTLAllocator, ContainersLiveOnTheEngineHeap) {
    std::vector<int, QV::STL_allocator<int>> numbers;
    for (int i = 0; i < 1000; ++i) numbers.push_back(i);
    EXPECT_GE(qv_Mem_GetSize(numbers.data()), 1000 * sizeof(int));
    EXPECT_EQ(numbers[999], 999);

    using Alloc = QV::STL_allocator<std::pair<const int, int>>;
    // The map allocates tree nodes rather than pairs, so it rebinds the allocator to its node type
    // and needs the conversion between value types.
    std::map<int, int, std::less<int>, Alloc> squares;
    for (int i = 0; i < 100; ++i) squares[i] = i * i;
    EXPECT_EQ(squares[9], 81);
    // Equality across value types means that memory from one instance may be given back through
    // any other.
    EXPECT_TRUE(QV::STL_allocator<int>() == Alloc());

    struct alignas(64) Wide {
        char c[64];
    };
    std::vector<Wide, QV::STL_allocator<Wide>> wide(3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.data()) % 64, 0u);
    // With a 64-bit size_t the count is 2^58 - 1 and the byte size 2^64 - 64, which does not wrap.
    // The allocator's limit therefore has to lie below the point where the multiplication
    // overflows.
    EXPECT_THROW(QV::STL_allocator<Wide>().allocate(~std::size_t{0} / 64), std::bad_array_new_length);
}
