// Memory stacks and the temporary stack: bump allocation, marks, overflow into the heap, ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "memory_test_util.h"

using namespace qv_memtest;

namespace memstack_test {

// Exercises memory stacks, above all the shared temporary stack. Allocation bumps a top upwards,
// freeing a block drops it and all that follows, and popping a mark returns to the state at its
// push. Requests that do not fit, or that come from a thread other than the current owner, go to
// the heap but remain tied to the stack. The fixture creates the temporary stack once and checks
// after each test that it is empty, so every test must free what it allocated outside a mark.
constexpr std::size_t kTempSize = 0x10000;

class MemoryTempStack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qv_MemStack_GetTempIndex() == 0) {
            qvMemInitBlock block{};
            block.temp_stack_size = kTempSize;
            qv_Mem_Init(&block);
        }
    }
    int Temp() const { return qv_MemStack_GetTempIndex(); }
    std::size_t FreeSpace() const { return qv_MemStack_GetFreeSpace(Temp(), 0); }
    // Every test leaves the stack empty and without marks.
    void TearDown() override {
        // PopMark returns 0 for each mark it removes and an error once none is left, which ends
        // the loop. Blocks allocated before the first mark are not released by this.
        while (qv_MemStack_PopMark(Temp()) == 0) {
        }
        // An empty stack of 65536 bytes offers 65520, since the 16 bytes of the first block's
        // header are already taken off.
        EXPECT_EQ(FreeSpace(), kTempSize - 16);
    }
};

qvMemStats StackStats() {
    qvMemStats s{};
    qv_Mem_GetStats(&s);
    return s;
}

}  // namespace memstack_test
using namespace memstack_test;

TEST_F(MemoryTempStack, BumpAllocationIsAlignedAndHeaded) {
    ASSERT_GT(Temp(), 0);
    EXPECT_EQ(qv_MemStack_GetSize(Temp()), kTempSize);
    EXPECT_EQ(qv_MemStack_GetTempSize(), kTempSize);
    auto* a = static_cast<unsigned char*>(qv_MemStack_Alloc(Temp(), 3, QV_MEM_ZERO));
    auto* b = static_cast<unsigned char*>(qv_MemStack_Alloc(Temp(), 100, 0));
    // Alignment flag n asks for 8 << n bytes, so 3 gives 64.
    auto* c = static_cast<unsigned char*>(qv_MemStack_Alloc(Temp(), 10, qv_Mem_AlignFlags(3)));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % 64, 0u);
    EXPECT_TRUE(a < b && b < c);
    EXPECT_EQ(a[0] | a[1] | a[2], 0);
    EXPECT_EQ(qv_Mem_GetSize(b), 100u);
    EXPECT_EQ(HeaderWord(b, 1), 0u);
    // The stack's blocks are not heap statistics.
    const qvMemStats before = StackStats();
    void* d = qv_MemStack_Alloc(Temp(), 64, 0);
    EXPECT_EQ(StackStats().live_blocks, before.live_blocks);
    const char text[] = "copied onto the stack";
    // The optional arguments follow in a fixed order, name before copy source. sizeof text
    // includes the terminator, so the copy is a complete string.
    auto* e = static_cast<char*>(qv_MemStack_Alloc(Temp(), sizeof text, QV_MEM_NAME | QV_MEM_COPY, "n", text));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, text);
    (void)d;
    // The first block is freed last on purpose: b, c, d and e lie above it and go with it, which
    // leaves the stack empty for TearDown.
    EXPECT_EQ(qv_MemStack_Free(a), 0);
}

TEST_F(MemoryTempStack, FreeingAMiddleBlockReleasesEverythingAfterIt) {
    void* a = qv_MemStack_Alloc(Temp(), 100, 0);
    const std::size_t space_with_a = FreeSpace();
    void* b = qv_MemStack_Alloc(Temp(), 200, 0);
    void* c = qv_MemStack_Alloc(Temp(), 300, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(qv_MemStack_Free(b), 0);
    EXPECT_EQ(FreeSpace(), space_with_a);
    // Freeing b moved the top below c, so c is no longer a live block and its free is refused.
    EXPECT_EQ(qv_MemStack_Free(c), QV_ERR_MEM_ABOVE_TOP);
    void* again = qv_MemStack_Alloc(Temp(), 50, 0);
    EXPECT_EQ(again, b);
    EXPECT_EQ(qv_MemStack_Free(nullptr), 0);
    EXPECT_EQ(qv_MemStack_Free(a), 0);
}

TEST_F(MemoryTempStack, ForeignBlocksAreRefused) {
    void* heap = qv_Mem_Alloc(64, QV_MEM_NO_POOL);
    EXPECT_EQ(qv_MemStack_Free(heap), QV_ERR_MEM_FOREIGN_BLOCK);
    EXPECT_EQ(qv_Error_GetLast(), QV_ERR_MEM_FOREIGN_BLOCK);
    qv_Mem_Free(heap);
}

TEST_F(MemoryTempStack, MarksNestUpToSixtyFour) {
    EXPECT_EQ(qv_MemStack_PopMark(Temp()), QV_ERR_MEM_NO_MARK);
    for (int i = 0; i < QV_MEM_MAX_MARKS; ++i) {
        ASSERT_EQ(qv_MemStack_PushMark(), 0) << i;
        ASSERT_NE(qv_MemStack_Alloc(Temp(), 16, 0), nullptr);
    }
    // The refused push must not disturb the marks already set: exactly QV_MEM_MAX_MARKS pops still
    // succeed after it.
    EXPECT_EQ(qv_MemStack_PushMark(), QV_ERR_MEM_TOO_MANY_MARKS);
    for (int i = 0; i < QV_MEM_MAX_MARKS; ++i) ASSERT_EQ(qv_MemStack_PopMark(Temp()), 0) << i;
    EXPECT_EQ(qv_MemStack_PopMark(Temp()), QV_ERR_MEM_NO_MARK);
}

TEST_F(MemoryTempStack, PopFreesExactlyTheOverflowBlocksSinceItsPush) {
    // Requests that do not fit go to the heap and are recorded with the mark count of their moment.
    const qvMemStats start = StackStats();
    // A request for the full stack size can never fit, because its header needs room too.
    void* outer = qv_MemStack_Alloc(Temp(), kTempSize, 0);  // overflow, mark 0
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(qv_MemStack_PushMark(), 0);
    void* in_stack = qv_MemStack_Alloc(Temp(), 1000, 0);
    std::vector<void*> inner;
    for (int i = 0; i < 20; ++i) inner.push_back(qv_MemStack_Alloc(Temp(), kTempSize, 0));  // > 15 pairs
    for (void* p : inner) ASSERT_NE(p, nullptr);
    const qvMemStats full = StackStats();
    // The lower bound allows for other heap blocks, such as the storage of the vector inner. That
    // storage is alive in both later snapshots, so the difference of 20 below is exact.
    EXPECT_GE(full.live_blocks, start.live_blocks + 21);
    const std::size_t space_in_mark = FreeSpace();

    ASSERT_EQ(qv_MemStack_PopMark(Temp()), 0);
    const qvMemStats popped = StackStats();
    // The 20 inner overflow blocks went back to the heap; the outer one did not.
    EXPECT_EQ(full.live_blocks - popped.live_blocks, 20u);
    EXPECT_GT(FreeSpace(), space_in_mark);
    // The mark was pushed while the stack was empty, so the pop also drops in_stack and gives back
    // the whole space.
    EXPECT_EQ(FreeSpace(), kTempSize - 16);
    (void)in_stack;
    // The outer block is still an overflow block of the stack.
    EXPECT_EQ(qv_MemStack_Free(outer), 0);
    EXPECT_EQ(StackStats().live_blocks, popped.live_blocks - 1);
}

TEST_F(MemoryTempStack, EmptyingTheStackReleasesItsOwner) {
    void* mine = qv_MemStack_Alloc(Temp(), 64, 0);  // this thread owns the stack now
    ASSERT_NE(mine, nullptr);
    const std::size_t space = FreeSpace();
    void* theirs = nullptr;
    std::thread([&] { theirs = qv_MemStack_Alloc(Temp(), 64, 0); }).join();
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(FreeSpace(), space);  // another thread's request overflowed into the heap
    // An overflow block can be freed through the stack by a thread other than the one that asked
    // for it.
    EXPECT_EQ(qv_MemStack_Free(theirs), 0);

    EXPECT_EQ(qv_MemStack_Free(mine), 0);  // back to the base: no owner any more
    void* now_theirs = nullptr;
    std::thread([&] {
        now_theirs = qv_MemStack_Alloc(Temp(), 64, 0);
        // The worker frees its block before it ends; otherwise it would still own the stack when
        // TearDown runs.
        EXPECT_EQ(qv_MemStack_Free(now_theirs), 0);
    }).join();
    EXPECT_EQ(now_theirs, mine);  // served from the stack itself
}

TEST(MemoryStack, CreateUntilNoSlotIsLeft) {
    std::vector<int> made;
    int index;
    while ((index = qv_MemStack_Create(4096)) != 0) made.push_back(index);
    EXPECT_EQ(qv_Error_GetCurrent(), QV_ERR_MEM_NO_STACK);
    EXPECT_LE(made.size(), static_cast<std::size_t>(QV_MEM_MAX_STACKS));
    // One slot may already be held by the temporary stack, so one fewer than the maximum is
    // accepted.
    EXPECT_GE(made.size(), static_cast<std::size_t>(QV_MEM_MAX_STACKS - 1));
    for (int i : made) {
        EXPECT_EQ(qv_MemStack_GetSize(i), 4096u);
        void* p = qv_MemStack_Alloc(i, 100, 0);
        EXPECT_NE(p, nullptr);
        // 8192 bytes exceed the 4096 of the stack, so this block comes from the heap.
        void* overflow = qv_MemStack_Alloc(i, 8192, 0);
        EXPECT_NE(overflow, nullptr);
        EXPECT_EQ(qv_MemStack_Destroy(i), 0);  // frees the overflow block too
    }
    // Slots are free again at this point, so the 0 comes from the size and not from a full table.
    EXPECT_EQ(qv_MemStack_Create(0), 0);
}
