// Per-thread scratch buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>

#include "engine/system/memory/qv_ScratchBuffer.h"
#include "memory_test_util.h"

using QV::CScratchBuffer;

namespace memscratch_test {
// Exercises scratch buffers that a thread carves from its own block, with the heap as fallback
// when a request does not fit. A buffer gets its memory in the constructor, hands it out through
// Take and TakeRest, and gives it back in Release, Reset or the destructor. Carves form a stack,
// so a newer one has to go before an older one. The tests follow this through the byte and
// fallback counters, and tell a carve from a heap buffer by comparing its address with the calling
// thread's block.
bool InThreadBlock(const void* p) {
    const auto* block = static_cast<const unsigned char*>(qv_Scratch_GetThreadBlock());
    const auto* q = static_cast<const unsigned char*>(p);
    return q >= block && q < block + QV_SCRATCH_BLOCK_SIZE;
}
}  // namespace memscratch_test
using namespace memscratch_test;

TEST(MemoryScratch, EmptyBufferHasNoData) {
    const std::size_t used = qv_Scratch_GetBytesInUse();
    CScratchBuffer empty(0);
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Take(0), nullptr);
    EXPECT_EQ(empty.TakeRest(), nullptr);
    empty.Release();
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), used);
}

TEST(MemoryScratch, FullBlockFallsBackToTheHeap) {
    // The sizes below need an empty block: it has room for one carve of 0x180000 bytes but not for
    // two, so the second buffer goes to the heap.
    ASSERT_EQ(qv_Scratch_GetBytesInUse(), 0u);
    {
        CScratchBuffer first(0x180000);
        CScratchBuffer second(0x180000);
        ASSERT_NE(first.Data(), nullptr);
        ASSERT_NE(second.Data(), nullptr);
        EXPECT_TRUE(InThreadBlock(first.Data()));
        EXPECT_FALSE(InThreadBlock(second.Data()));
        EXPECT_EQ(qv_Scratch_GetHeapFallbacks(), 1);
        EXPECT_EQ(qv_Scratch_GetBytesInUse(), 0x180000u);
        std::memset(first.Data(), 1, 0x180000);
        std::memset(second.Data(), 2, 0x180000);
        second.Release();
        // The count covers heap buffers still held, not a running total, so it falls from 1 back
        // to 0.
        EXPECT_EQ(qv_Scratch_GetHeapFallbacks(), 0);
    }
    EXPECT_EQ(qv_Scratch_GetHeapFallbacks(), 0);
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), 0u);
}

TEST(MemoryScratch, CarvesAreSixteenByteAligned) {
    CScratchBuffer a(3);
    CScratchBuffer b(5);
    CScratchBuffer c(17);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.Data()) - reinterpret_cast<std::uintptr_t>(a.Data()), 16u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.Data()) % 16, 0u);
    // 3 and 5 bytes take 16 each and 17 takes 32, which makes 64.
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), 64u);
    // Released in reverse order by the destructors.
}

TEST(MemoryScratch, TakeAndTakeRest) {
    CScratchBuffer buffer(10);
    auto* base = static_cast<unsigned char*>(buffer.Data());
    EXPECT_EQ(buffer.Take(4), base);
    EXPECT_EQ(buffer.Position(), 4u);
    EXPECT_EQ(buffer.Take(7), nullptr);  // only 6 left
    // A refused Take must leave the position alone, or the Take(6) below could not return base +
    // 4.
    EXPECT_EQ(buffer.Position(), 4u);
    EXPECT_EQ(buffer.Take(6), base + 4);  // exactly what is left
    EXPECT_EQ(buffer.Position(), 10u);
    EXPECT_EQ(buffer.Take(1), nullptr);

    CScratchBuffer rest(8);
    rest.Take(3);
    EXPECT_EQ(rest.TakeRest(), static_cast<unsigned char*>(rest.Data()) + 3);
    EXPECT_EQ(rest.Position(), 8u);
}

TEST(MemoryScratch, MoveAssignmentReleasesTheTargetFirst) {
    const std::size_t used = qv_Scratch_GetBytesInUse();
    CScratchBuffer target(0x180000);
    CScratchBuffer heap(0x180000);  // does not fit: heap
    EXPECT_EQ(qv_Scratch_GetHeapFallbacks(), 1);
    void* heap_data = heap.Data();
    // The target's own bytes are its thread-block carve: released, then it takes the heap buffer.
    // (The target is the older buffer, so it can only be released once the newer one is gone; the
    // newer one here lives on the heap.)
    target = std::move(heap);
    EXPECT_EQ(target.Data(), heap_data);
    EXPECT_EQ(target.Size(), 0x180000u);
    EXPECT_EQ(heap.Data(), nullptr);
    EXPECT_EQ(heap.Size(), 0u);
    // Heap buffers do not count as block bytes, so the release of the target's old carve alone
    // brings the count back.
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), used);
    target.Reset();
    EXPECT_EQ(target.Size(), 0u);
    EXPECT_EQ(qv_Scratch_GetHeapFallbacks(), 0);
}

TEST(MemoryScratch, EachThreadHasItsOwnBlock) {
    void* mine = qv_Scratch_GetThreadBlock();
    void* theirs = nullptr;
    std::size_t their_use = 1;
    // InThreadBlock has to run inside the worker, since it looks up the block of whichever thread
    // calls it. The join comes before the captured results are read.
    std::thread([&] {
        CScratchBuffer b(100);
        theirs = qv_Scratch_GetThreadBlock();
        their_use = qv_Scratch_GetBytesInUse();
        EXPECT_TRUE(InThreadBlock(b.Data()));
    }).join();
    EXPECT_NE(mine, nullptr);
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(their_use, 112u);  // 100 rounded up to 16
}

#if !defined(NDEBUG)
TEST(MemoryScratchDeathTest, OutOfOrderReleaseIsCaughtInDebugBuilds) {
    qv_test::ExpectChildDies(
        [] {
            CScratchBuffer older(32);
            CScratchBuffer newer(32);
            older.Release();
        },
        "out of order");
}
#endif
