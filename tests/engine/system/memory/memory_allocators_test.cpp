// The allocators over the memory manager: pools and size classes, scratch buffers, the small allocators,
// memory stacks, and all of them under many threads.
#include "engine/system/memory/qv_Arena.h"
#include "engine/system/memory/qv_ClearMemory.h"
#include "engine/system/memory/qv_InstancePool.h"
#include "engine/system/memory/qv_STLAllocator.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include "memory_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

// Fixed pools and size classes. Tests that register size classes run in a child process: the rest of
// the test program's allocations would otherwise land in pools that the test then destroys.
using namespace qv_memtest;

TEST(MemoryPool, ElementsPerBunchFromTheElementSize) {
    // Elements are rounded up to the base alignment (16); 0 elements per bunch means 3000 / element
    // size, or 1 from 3000 bytes on.
    struct Case {
        std::size_t element;
        int per_bunch;
        std::size_t rounded;
        int expected_capacity;
    } cases[] = {
        {24, 0, 32, 93}, {1, 0, 16, 187}, {100, 0, 112, 26}, {2999, 0, 3008, 1},
        {3000, 0, 3008, 1}, {5000, 0, 5008, 1}, {24, 10, 32, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const int pool = qv_MemPool_Create(c.element, c.per_bunch, 1);
        ASSERT_GT(pool, 0);
        EXPECT_EQ(qv_MemPool_GetCapacity(pool), c.expected_capacity);
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 0);
        void* block = qv_MemPool_Alloc(pool, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(qv_Mem_GetSize(block), c.rounded);
        EXPECT_EQ(qv_Mem_GetPoolIndex(block), pool);
        EXPECT_EQ(HeaderWord(block, 1), 2u * pool + 1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 1);
        qv_Mem_Free(block);  // the header routes it back to its pool
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 0);
        EXPECT_EQ(qv_MemPool_Destroy(pool), 0);
    }
}

TEST(MemoryPool, GrowsByBunchesAndHandsOutDistinctSlots) {
    const int pool = qv_MemPool_Create(40, 8, 2);
    ASSERT_GT(pool, 0);
    EXPECT_EQ(qv_MemPool_GetCapacity(pool), 16);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 50; ++i) {
        auto* p = static_cast<unsigned char*>(qv_MemPool_Alloc(pool, QV_MEM_ZERO));
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 48; ++k) ASSERT_EQ(p[k], 0);
        std::memset(p, i, 48);
        blocks.push_back(p);
    }
    EXPECT_EQ(qv_MemPool_GetCapacity(pool), 56);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), 50);
    for (int i = 0; i < 50; ++i)
        for (int k = 0; k < 48; ++k) ASSERT_EQ(blocks[i][k], i);  // no two slots overlap
    for (unsigned char* p : blocks) EXPECT_EQ(qv_MemPool_Free(pool, p), 0);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), 0);
    EXPECT_EQ(qv_MemPool_AddBunch(pool), 0);
    EXPECT_EQ(qv_MemPool_GetCapacity(pool), 64);
    EXPECT_EQ(qv_MemPool_Destroy(pool), 0);
    EXPECT_EQ(qv_MemPool_GetCapacity(pool), 0);
    EXPECT_EQ(qv_MemPool_Alloc(pool, 0), nullptr);
}

TEST(MemoryPool, CopyFlagCopiesTheElementSize) {
    const int pool = qv_MemPool_Create(32, 4, 1);
    unsigned char source[32];
    for (int i = 0; i < 32; ++i) source[i] = static_cast<unsigned char>(100 + i);
    auto* p = static_cast<unsigned char*>(qv_MemPool_Alloc(pool, QV_MEM_NAME | QV_MEM_COPY, "x", source));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, source, 32), 0);
    qv_Mem_Free(p);
    qv_MemPool_Destroy(pool);
}

TEST(MemoryPool, BunchFailuresGiveTheirCodes) {
    if (kPassthrough) GTEST_SKIP() << "pool slots are single heap blocks in passthrough builds";
    // A bunch of 64 slots of 64 KB is well above the failing threshold.
    FailingHeap::Install(1 << 20);
    const int first = qv_MemPool_Create(64 * 1024, 64, 1);
    const int first_error = qv_Error_GetCurrent();
    FailingHeap::Restore();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(first_error, QV_ERR_MEM_FIRST_BUNCH);

    // The first bunch fits under the threshold, the second one does not.
    const int pool = qv_MemPool_Create(1024, 600, 1);
    ASSERT_GT(pool, 0);
    FailingHeap::Install(512 * 1024);
    std::vector<void*> blocks;
    for (int i = 0; i < 600; ++i) blocks.push_back(qv_MemPool_Alloc(pool, 0));
    void* extra = qv_MemPool_Alloc(pool, 0);
    const int extra_error = qv_Error_GetCurrent();
    const int add_error = qv_MemPool_AddBunch(pool);
    FailingHeap::Restore();
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(extra_error, QV_ERR_MEM_BUNCH_FAILED);
    EXPECT_EQ(add_error, QV_ERR_MEM_BUNCH_FAILED);
    for (void* p : blocks) qv_Mem_Free(p);
    qv_MemPool_Destroy(pool);

    // Three initial bunches of 512 KB: the first is allowed, the second fails.
    FailingHeap::Install(256 * 1024, 1);
    const int later = qv_MemPool_Create(64 * 1024, 8, 3);
    const int later_error = qv_Error_GetCurrent();
    FailingHeap::Restore();
    EXPECT_EQ(later, 0);
    EXPECT_EQ(later_error, QV_ERR_MEM_BUNCH_FAILED);
}

TEST(MemoryPool, CompactionReturnsOnlyWholeFreeBunches) {
    const int pool = qv_MemPool_Create(64, 10, 1);
    ASSERT_GT(pool, 0);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(static_cast<unsigned char*>(qv_MemPool_Alloc(pool, 0)));
    EXPECT_EQ(qv_MemPool_GetCapacity(pool), 40);
    // Fewer free slots than one bunch: nothing to give back.
    for (int i = 0; i < 5; ++i) qv_Mem_Free(blocks[i]);
    EXPECT_EQ(qv_MemPool_Compact(pool), 0u);

    std::vector<unsigned char*> live;
    for (int i = 5; i < 40; ++i) qv_Mem_Free(blocks[i]);  // now everything is free
    const std::size_t returned = qv_MemPool_Compact(pool);
    // Every bunch was free: all four go back, and one fresh bunch is made so the pool stays usable.
    EXPECT_GT(returned, 0u);
    EXPECT_EQ(qv_MemPool_GetCapacity(pool), 10);
    for (int i = 0; i < 10; ++i) live.push_back(static_cast<unsigned char*>(qv_MemPool_Alloc(pool, 0)));
    for (unsigned char* p : live) ASSERT_NE(p, nullptr);
    for (unsigned char* p : live) qv_Mem_Free(p);
    qv_MemPool_Destroy(pool);
}

// The usage scan counts every live pool with its slots and those in use; a destroyed pool drops out.
TEST(MemoryPool, TheUsageScanAddsUpEveryLivePool) {
    const qvMemPoolUsage before = qv_Mem_DumpAutoPoolUsage();
    const int pool = qv_MemPool_Create(64, 10, 2);
    ASSERT_GT(pool, 0);
    void* blocks[3] = {};
    for (void*& block : blocks) block = qv_MemPool_Alloc(pool, 0);
    const qvMemPoolUsage during = qv_Mem_DumpAutoPoolUsage();
    for (void* block : blocks) qv_Mem_Free(block);
    qv_MemPool_Destroy(pool);
    const qvMemPoolUsage after = qv_Mem_DumpAutoPoolUsage();
    EXPECT_EQ(during.pools, before.pools + 1);
    EXPECT_EQ(during.capacity - before.capacity, 20);
    EXPECT_EQ(during.inUse - before.inUse, 3);
    EXPECT_EQ(after.pools, before.pools);
}

TEST(MemoryPool, CompactionKeepsBunchesWithLiveSlotsAndTheirFreeSlots) {
    if (kPassthrough) GTEST_SKIP() << "no bunches in passthrough builds";
    const int pool = qv_MemPool_Create(64, 10, 1);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 30; ++i) blocks.push_back(static_cast<unsigned char*>(qv_MemPool_Alloc(pool, 0)));
    std::sort(blocks.begin(), blocks.end());
    // Bunches lie at distinct address ranges of 10 slots each (sorted by address): keep slot 0 of the
    // first and of the last range, free everything else.
    std::vector<unsigned char*> keep = {blocks[0], blocks[29]};
    for (unsigned char* p : blocks)
        if (p != keep[0] && p != keep[1]) qv_Mem_Free(p);
    const std::size_t returned = qv_MemPool_Compact(pool);
    EXPECT_GT(returned, 0u);
    EXPECT_EQ(qv_MemPool_GetCapacity(pool), 20);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), 2);
    // The 18 free slots of the kept bunches come back in address order, none of them a live one.
    std::vector<unsigned char*> again;
    for (int i = 0; i < 18; ++i) again.push_back(static_cast<unsigned char*>(qv_MemPool_Alloc(pool, 0)));
    EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
    for (unsigned char* p : again) {
        EXPECT_NE(p, keep[0]);
        EXPECT_NE(p, keep[1]);
    }
    EXPECT_EQ(qv_MemPool_GetCapacity(pool), 20);
    for (unsigned char* p : again) qv_Mem_Free(p);
    for (unsigned char* p : keep) qv_Mem_Free(p);
    qv_MemPool_Destroy(pool);
}

TEST(MemoryPool, ThreadsShareAPoolSafely) {
    const int pool = qv_MemPool_Create(48, 16, 1);
    ASSERT_GT(pool, 0);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::vector<unsigned char*> mine;
            for (int round = 0; round < 200; ++round) {
                for (int i = 0; i < 20; ++i) {
                    auto* p = static_cast<unsigned char*>(qv_MemPool_Alloc(pool, 0));
                    if (!p) {
                        ++bad;
                        continue;
                    }
                    std::memset(p, t, 48);
                    mine.push_back(p);
                }
                for (unsigned char* p : mine) {
                    for (int k = 0; k < 48; ++k)
                        if (p[k] != t) ++bad;
                    qv_MemPool_Free(pool, p);
                }
                mine.clear();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), 0);
    qv_MemPool_Destroy(pool);
}

TEST(MemoryPool, DestroyingAPoolFreesTheSlotsStillInUse) {
    // As destroying a bunch frees its slots, so a passthrough pool frees each slot still out (the leak
    // checker of the sanitizer builds sees any it misses); slots freed earlier are not freed again.
    const int pool = qv_MemPool_Create(40, 4, 1);
    ASSERT_GT(pool, 0);
    void* blocks[5];
    for (void*& block : blocks) {
        block = qv_MemPool_Alloc(pool, QV_MEM_ZERO);
        ASSERT_NE(block, nullptr);
    }
    for (int freed : {0, 2, 4}) EXPECT_EQ(qv_MemPool_Free(pool, blocks[freed]), 0);
    EXPECT_EQ(qv_MemPool_GetInUse(pool), 2);
    EXPECT_EQ(qv_MemPool_Destroy(pool), 0);
}

TEST(MemoryPool, AllPoolSlotsInUseGives98) {
    QV_RUN_IN_CHILD({
        int made = 0;
        int last = 1;
        while ((last = qv_MemPool_Create(16, 1, 1)) != 0) ++made;
        QV_CHILD_CHECK(qv_Error_GetCurrent() == QV_ERR_MEM_NO_POOL_SLOT);
        QV_CHILD_CHECK(made > 4000 && made <= QV_MEM_MAX_POOLS);
    });
}

TEST(MemorySizeClass, RequestsUpToTheLargestSizeComeFromThePool) {
    if (kPassthrough) GTEST_SKIP() << "size classes are bypassed in passthrough builds";
    QV_RUN_IN_CHILD({
        const int pool = qv_Mem_AddSmallBlockPool(2048, 1, 0, 1);
        QV_CHILD_CHECK(pool > 0);
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(2048) == pool);
        void* in_pool = qv_Mem_Alloc(2048, 0);
        void* small = qv_Mem_Alloc(1, 0);
        void* heap = qv_Mem_Alloc(2049, 0);
        void* no_pool = qv_Mem_Alloc(100, QV_MEM_NO_POOL);
        void* aligned = qv_Mem_Alloc(100, qv_Mem_AlignFlags(1));
        QV_CHILD_CHECK(HasPoolHeader(in_pool) && qv_Mem_GetPoolIndex(in_pool) == pool);
        QV_CHILD_CHECK(HasPoolHeader(small));
        QV_CHILD_CHECK(!HasPoolHeader(heap) && qv_Mem_GetSize(heap) == 2049);
        QV_CHILD_CHECK(!HasPoolHeader(no_pool) && !HasPoolHeader(aligned));
        // 2048 rounded to 16 is 2048; 3000 / 2048 = 1 per bunch.
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockCapacity(10) >= 1);
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockCapacity(3000) == -1);
        for (void* p : {in_pool, small, heap, no_pool, aligned}) qv_Mem_Free(p);

        // A second registration over part of the range moves only those sizes.
        const int middle = qv_Mem_AddSmallBlockPool(512, 256, 0, 1);
        QV_CHILD_CHECK(middle > 0 && middle != pool);
        const struct {
            int size;
            int pool;
        } cases[] = {{1, pool}, {255, pool}, {256, middle}, {300, middle}, {512, middle}, {513, pool}, {2048, pool}};
        for (const auto& c : cases) {
            QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(c.size) == c.pool);
            void* p = qv_Mem_Alloc(c.size, 0);
            QV_CHILD_CHECK(qv_Mem_GetPoolIndex(p) == c.pool);
            qv_Mem_Free(p);
        }
        // Removing 256..512 destroys the pool registered at 512; the rest stays with the big pool.
        qv_Mem_RemoveSmallBlockPools(256, 512);
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(300) == 0);
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(middle) == 0);
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(513) == pool);
        qv_Mem_ClearSmallBlockPools();
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(513) == 0);
    });
}

TEST(MemorySizeClass, ConcurrentSmallAllocationsAcrossClasses) {
    if (kPassthrough) GTEST_SKIP() << "size classes are bypassed in passthrough builds";
    QV_RUN_IN_CHILD({
        for (int size = 16; size <= 2048; size *= 2) qv_Mem_AddSmallBlockPool(size, size / 2 + 1, 0, 1);
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&bad, t] {
                std::vector<std::pair<unsigned char*, std::size_t>> live;
                unsigned seed = 12345u + t;
                for (int i = 0; i < 20000; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    const std::size_t size = 16 + (seed >> 8) % 2033;
                    auto* p = static_cast<unsigned char*>(qv_Mem_Alloc(size, 0));
                    if (!p) {
                        ++bad;
                        continue;
                    }
                    std::memset(p, t + 1, size);
                    live.emplace_back(p, size);
                    if (live.size() > 64 || (seed & 3) == 0) {
                        auto [q, n] = live[(seed >> 4) % live.size()];
                        for (std::size_t k = 0; k < n; ++k)
                            if (q[k] != t + 1) {
                                ++bad;
                                break;
                            }
                        live.erase(std::find(live.begin(), live.end(), std::make_pair(q, n)));
                        qv_Mem_Free(q);
                    }
                }
                for (auto [q, n] : live) qv_Mem_Free(q);
            });
        }
        for (std::thread& th : threads) th.join();
        QV_CHILD_CHECK(bad.load() == 0);
    });
}

// Per-thread scratch buffers.
using QV::CScratchBuffer;

namespace memscratch_test {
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
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), 64u);
    // Released in reverse order by the destructors.
}

TEST(MemoryScratch, TakeAndTakeRest) {
    CScratchBuffer buffer(10);
    auto* base = static_cast<unsigned char*>(buffer.Data());
    EXPECT_EQ(buffer.Take(4), base);
    EXPECT_EQ(buffer.Position(), 4u);
    EXPECT_EQ(buffer.Take(7), nullptr);  // only 6 left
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
    EXPECT_EQ(qv_Scratch_GetBytesInUse(), used);
    target.Reset();
    EXPECT_EQ(target.Size(), 0u);
    EXPECT_EQ(qv_Scratch_GetHeapFallbacks(), 0);
}

TEST(MemoryScratch, EachThreadHasItsOwnBlock) {
    void* mine = qv_Scratch_GetThreadBlock();
    void* theirs = nullptr;
    std::size_t their_use = 1;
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

// The instance pool, the arena, QV::ClearMemory and QV::StlAllocator.
namespace memsmall_test {

struct PooledThing {
    double a;
    int b[5];
};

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
    for (int i = 0; i < 1000; ++i) taken.push_back(qv_SoundInstancePool_Alloc(first_page));
    EXPECT_EQ(first_page->top, -1);
    EXPECT_EQ(taken.front(), first_page->slots[999].bytes);
    EXPECT_EQ(taken.back(), first_page->slots[0].bytes);
    EXPECT_EQ(first_page->next, nullptr);

    void* on_second = qv_SoundInstancePool_Alloc(first_page);  // the 1001st
    Page* second_page = first_page->next;
    ASSERT_NE(second_page, nullptr);
    EXPECT_TRUE(second_page->Holds(on_second));
    EXPECT_EQ(second_page->top, 998);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(on_second) % alignof(PooledThing), 0u);

    EXPECT_TRUE(qv_SoundInstancePool_Free(first_page, on_second));
    EXPECT_EQ(second_page->top, 999);
    EXPECT_EQ(qv_SoundInstancePool_Alloc(first_page), on_second);  // page 1 is still full

    PooledThing elsewhere{};
    EXPECT_FALSE(qv_SoundInstancePool_Free(first_page, &elsewhere));
    EXPECT_EQ(second_page->top, 998);
    EXPECT_TRUE(qv_SoundInstancePool_Free(first_page, taken[500]));
    EXPECT_EQ(first_page->top, 0);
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
    EXPECT_EQ(arena.BlockSize(1), 20000u);
    std::memset(big, 1, 20000);
    void* small = arena.Allocate(8);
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
    Cleared* placed = new (storage) Cleared;  // placement stays available
    EXPECT_EQ(static_cast<void*>(placed), storage);
}

TEST(MemorySTLAllocator, ContainersLiveOnTheEngineHeap) {
    std::vector<int, QV::StlAllocator<int>> numbers;
    for (int i = 0; i < 1000; ++i) numbers.push_back(i);
    EXPECT_GE(qv_Mem_GetSize(numbers.data()), 1000 * sizeof(int));
    EXPECT_EQ(numbers[999], 999);

    using Alloc = QV::StlAllocator<std::pair<const int, int>>;
    std::map<int, int, std::less<int>, Alloc> squares;
    for (int i = 0; i < 100; ++i) squares[i] = i * i;
    EXPECT_EQ(squares[9], 81);
    EXPECT_TRUE(QV::StlAllocator<int>() == Alloc());

    struct alignas(64) Wide {
        char c[64];
    };
    std::vector<Wide, QV::StlAllocator<Wide>> wide(3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.data()) % 64, 0u);
    EXPECT_THROW(QV::StlAllocator<Wide>().allocate(~std::size_t{0} / 64), std::bad_array_new_length);
}

// Memory stacks and the temporary stack: bump allocation, marks, overflow into the heap, ownership.
using namespace qv_memtest;

namespace memstack_test {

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
        while (qv_MemStack_PopMark(Temp()) == 0) {
        }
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
    auto* e = static_cast<char*>(qv_MemStack_Alloc(Temp(), sizeof text, QV_MEM_NAME | QV_MEM_COPY, "n", text));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, text);
    (void)d;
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
    EXPECT_EQ(qv_MemStack_PushMark(), QV_ERR_MEM_TOO_MANY_MARKS);
    for (int i = 0; i < QV_MEM_MAX_MARKS; ++i) ASSERT_EQ(qv_MemStack_PopMark(Temp()), 0) << i;
    EXPECT_EQ(qv_MemStack_PopMark(Temp()), QV_ERR_MEM_NO_MARK);
}

TEST_F(MemoryTempStack, PopFreesExactlyTheOverflowBlocksSinceItsPush) {
    // Requests that do not fit go to the heap and are recorded with the mark count of their moment.
    const qvMemStats start = StackStats();
    void* outer = qv_MemStack_Alloc(Temp(), kTempSize, 0);  // overflow, mark 0
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(qv_MemStack_PushMark(), 0);
    void* in_stack = qv_MemStack_Alloc(Temp(), 1000, 0);
    std::vector<void*> inner;
    for (int i = 0; i < 20; ++i) inner.push_back(qv_MemStack_Alloc(Temp(), kTempSize, 0));  // > 15 pairs
    for (void* p : inner) ASSERT_NE(p, nullptr);
    const qvMemStats full = StackStats();
    EXPECT_GE(full.live_blocks, start.live_blocks + 21);
    const std::size_t space_in_mark = FreeSpace();

    ASSERT_EQ(qv_MemStack_PopMark(Temp()), 0);
    const qvMemStats popped = StackStats();
    // The 20 inner overflow blocks went back to the heap; the outer one did not.
    EXPECT_EQ(full.live_blocks - popped.live_blocks, 20u);
    EXPECT_GT(FreeSpace(), space_in_mark);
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
    EXPECT_EQ(qv_MemStack_Free(theirs), 0);

    EXPECT_EQ(qv_MemStack_Free(mine), 0);  // back to the base: no owner any more
    void* now_theirs = nullptr;
    std::thread([&] {
        now_theirs = qv_MemStack_Alloc(Temp(), 64, 0);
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
    EXPECT_GE(made.size(), static_cast<std::size_t>(QV_MEM_MAX_STACKS - 1));
    for (int i : made) {
        EXPECT_EQ(qv_MemStack_GetSize(i), 4096u);
        void* p = qv_MemStack_Alloc(i, 100, 0);
        EXPECT_NE(p, nullptr);
        void* overflow = qv_MemStack_Alloc(i, 8192, 0);
        EXPECT_NE(overflow, nullptr);
        EXPECT_EQ(qv_MemStack_Destroy(i), 0);  // frees the overflow block too
    }
    EXPECT_EQ(qv_MemStack_Create(0), 0);
}

// The memory manager under many threads: per-thread caches in front of the pools and the heap classes,
// statistics and in-use counts that stay exact when read, caches given back when a thread ends, and
// pools that go away while threads still cache their slots. Scenarios that register size classes run
// in a child process.
using namespace qv_memtest;

namespace memthreads_test {

// A block and the byte it was filled with.
struct Filled {
    unsigned char* block;
    std::size_t size;
    unsigned char fill;
};

bool StillFilled(const Filled& f) {
    for (std::size_t i = 0; i < f.size; ++i)
        if (f.block[i] != f.fill) return false;
    return true;
}

// Mostly small blocks (size classes and the heap's own classes), some medium, a few large ones
// straight from the C library; a third of them with flags that keep them off the pools.
std::size_t PickSize(unsigned& seed, std::uint32_t* flags) {
    seed = seed * 1103515245u + 12345u;
    const unsigned r = seed >> 8;
    *flags = (r & 3) == 0 ? QV_MEM_NO_POOL : ((r & 3) == 1 ? QV_MEM_ZERO : 0);
    const unsigned kind = (r >> 2) % 16;
    if (kind < 12) return 1 + (r >> 6) % 256;
    if (kind < 15) return 257 + (r >> 6) % 3800;
    return 5000 + (r >> 6) % 60000;
}

// The size-class pools of the default set, by the sizes they serve.
std::vector<int> DefaultPools() {
    std::vector<int> pools;
    for (std::size_t size = 1; size <= 2048; ++size) {
        const int pool = qv_Mem_GetSmallBlockPool(size);
        if (pool && (pools.empty() || pools.back() != pool)) pools.push_back(pool);
    }
    return pools;
}

}  // namespace memthreads_test
using namespace memthreads_test;

TEST(MemoryThreads, StressWithBlocksHandedBetweenThreadsLeavesTheCountsWhereTheyStarted) {
    QV_RUN_IN_CHILD({
        if (!kPassthrough) QV_CHILD_CHECK(qv_Mem_AddDefaultSmallBlockPools() == 24);
        const std::vector<int> pools = DefaultPools();
        std::vector<int> pool_in_use(pools.size());
        constexpr int kThreads = 8;
        std::mutex exchange_lock;
        std::vector<Filled> exchange;  // blocks on their way to another thread
        exchange.reserve(kThreads * 20000);
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (std::size_t i = 0; i < pools.size(); ++i) pool_in_use[i] = qv_MemPool_GetInUse(pools[i]);
        const std::uint64_t blocks = qv_Mem_BlocksInUse();
        const std::uint64_t bytes = qv_Mem_BytesInUse();
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                unsigned seed = 777u + 31u * static_cast<unsigned>(t);
                std::vector<Filled> mine;
                for (int i = 0; i < 20000; ++i) {
                    std::uint32_t flags = 0;
                    const std::size_t size = PickSize(seed, &flags);
                    auto* p = static_cast<unsigned char*>(qv_Mem_Alloc(size, flags));
                    if (!p || qv_Mem_GetSize(p) < size) {
                        ++bad;
                        continue;
                    }
                    if (flags & QV_MEM_ZERO)
                        for (std::size_t k = 0; k < size; ++k)
                            if (p[k] != 0) {
                                ++bad;
                                break;
                            }
                    const auto fill = static_cast<unsigned char>(1 + (seed >> 3) % 250);
                    std::memset(p, fill, size);
                    mine.push_back({p, size, fill});
                    if ((seed & 7) == 0) {
                        // Hand one of ours over and take one that another thread filled.
                        Filled give = mine.back();
                        mine.pop_back();
                        Filled take{};
                        {
                            std::lock_guard<std::mutex> hold(exchange_lock);
                            exchange.push_back(give);
                            if (exchange.size() > 1) {
                                take = exchange.front();
                                exchange.erase(exchange.begin());
                            }
                        }
                        if (take.block) {
                            if (!StillFilled(take)) ++bad;
                            qv_Mem_Free(take.block);
                        }
                    }
                    if (mine.size() > 48 || (seed & 3) == 1) {
                        const std::size_t at = (seed >> 5) % mine.size();
                        if (!StillFilled(mine[at])) ++bad;
                        qv_Mem_Free(mine[at].block);
                        mine[at] = mine.back();
                        mine.pop_back();
                    }
                }
                for (const Filled& f : mine) {
                    if (!StillFilled(f)) ++bad;
                    qv_Mem_Free(f.block);
                }
            });
        }
        for (std::thread& th : threads) th.join();
        for (const Filled& f : exchange) {
            QV_CHILD_CHECK(StillFilled(f));
            qv_Mem_Free(f.block);
        }
        QV_CHILD_CHECK(bad.load() == 0);

        // The workers' caches went back when they ended; the main thread's go back now, and the pool
        // bunches made meanwhile (heap blocks themselves) are all free again.
        qv_Mem_DrainThreadCache();
        for (int pool : pools) qv_MemPool_Compact(pool);
        QV_CHILD_CHECK(qv_Mem_BlocksInUse() == blocks);
        QV_CHILD_CHECK(qv_Mem_BytesInUse() == bytes);
        qvMemStats stats{};
        qv_Mem_GetStats(&stats);
        QV_CHILD_CHECK(stats.peak_bytes > stats.bytes_in_use);
        for (std::size_t i = 0; i < pools.size(); ++i) QV_CHILD_CHECK(qv_MemPool_GetInUse(pools[i]) == pool_in_use[i]);
    });
}

TEST(MemoryThreads, CachedSlotsAreNotInUseAndAnEndedThreadGivesThemBack) {
    if (kPassthrough) GTEST_SKIP() << "no caches in passthrough builds";
    QV_RUN_IN_CHILD({
        const int pool = qv_Mem_AddSmallBlockPool(64, 1, 100, 1);
        QV_CHILD_CHECK(pool > 0);
        std::thread([pool] {
            std::vector<void*> blocks;
            blocks.reserve(1000);
            const int before = qv_MemPool_GetInUse(pool);  // the thread's own start-up record
            for (int i = 0; i < 1000; ++i) blocks.push_back(qv_Mem_Alloc(48, 0));
            for (void* p : blocks) QV_CHILD_CHECK(qv_Mem_GetPoolIndex(p) == pool);
            QV_CHILD_CHECK(qv_MemPool_GetInUse(pool) == before + 1000);
            for (void* p : blocks) qv_Mem_Free(p);
            // The slots wait in this thread's cache or went back in batches: none is in use.
            QV_CHILD_CHECK(qv_MemPool_GetInUse(pool) == before);
        }).join();
        // Caches take whole batches, so more than the thousand slots were made.
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(pool) > 1000);
        // Only if the ended thread gave back every slot can all but one bunch go.
        QV_CHILD_CHECK(qv_MemPool_Compact(pool) > 0);
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(pool) == 100);
        QV_CHILD_CHECK(qv_MemPool_GetInUse(pool) == 0);
    });
}

TEST(MemoryThreads, AnEndedThreadGivesItsShuffledSlotsBackInAddressOrder) {
    if (kPassthrough) GTEST_SKIP() << "no caches in passthrough builds";
    QV_RUN_IN_CHILD({
        // Sizes no thread start-up record falls into; one bunch of 64 slots, all taken by one cache.
        const int pool = qv_Mem_AddSmallBlockPool(128, 97, 64, 1);
        QV_CHILD_CHECK(pool > 0);
        std::thread([] {
            std::vector<void*> blocks;
            blocks.reserve(64);
            for (int i = 0; i < 64; ++i) blocks.push_back(qv_Mem_Alloc(100, 0));
            // Freed in a shuffled order, the thread's cache holds them shuffled when it ends.
            for (int i = 0; i < 64; ++i) qv_Mem_Free(blocks[(i * 37) % 64]);
        }).join();
        // Another thread taking them now gets them in address order: neighbouring slots go to one
        // thread, not every other one to each of two.
        std::vector<unsigned char*> taken;
        taken.reserve(64);
        for (int i = 0; i < 64; ++i) taken.push_back(static_cast<unsigned char*>(qv_Mem_Alloc(100, 0)));
        for (int i = 0; i < 64; ++i) QV_CHILD_CHECK(qv_Mem_GetPoolIndex(taken[i]) == pool);
        for (int i = 1; i < 64; ++i)
            QV_CHILD_CHECK(reinterpret_cast<std::uintptr_t>(taken[i]) > reinterpret_cast<std::uintptr_t>(taken[i - 1]));
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(pool) == 64);
        for (unsigned char* p : taken) qv_Mem_Free(p);
        QV_CHILD_CHECK(qv_MemPool_GetInUse(pool) == 0);
    });
}

TEST(MemoryThreads, CompactionTakesTheCallersCacheAndOtherThreadsFollowAtTheirNextUse) {
    if (kPassthrough) GTEST_SKIP() << "no caches in passthrough builds";
    QV_RUN_IN_CHILD({
        // Sizes no thread start-up record falls into.
        const int pool = qv_Mem_AddSmallBlockPool(128, 97, 50, 1);
        std::mutex step_lock;
        std::condition_variable step_changed;
        int step = 0;
        auto wait_for = [&](int wanted) {
            std::unique_lock<std::mutex> hold(step_lock);
            step_changed.wait(hold, [&] { return step == wanted; });
        };
        auto move_to = [&](int next) {
            {
                std::lock_guard<std::mutex> hold(step_lock);
                step = next;
            }
            step_changed.notify_all();
        };
        std::thread other([&] {
            std::vector<void*> blocks;
            blocks.reserve(60);
            for (int i = 0; i < 60; ++i) blocks.push_back(qv_Mem_Alloc(120, 0));
            for (int i = 1; i < 60; ++i) qv_Mem_Free(blocks[i]);
            move_to(1);
            wait_for(2);
            qv_Mem_Free(blocks[0]);  // the next use gives the cache back (and keeps this one slot)
            move_to(3);
            wait_for(4);
        });
        wait_for(1);
        std::vector<void*> mine;
        mine.reserve(40);
        for (int i = 0; i < 40; ++i) mine.push_back(qv_Mem_Alloc(120, 0));
        for (void* p : mine) qv_Mem_Free(p);
        // The other thread caches every slot of the first two bunches: only this thread's can go.
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(pool) == 150);
        QV_CHILD_CHECK(qv_MemPool_Compact(pool) > 0);
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(pool) == 100);
        move_to(2);
        wait_for(3);
        // Given back at its next use, but for the slot it freed last.
        QV_CHILD_CHECK(qv_MemPool_Compact(pool) > 0);
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(pool) == 50);
        move_to(4);
        other.join();
    });
}

TEST(MemoryThreads, ARemovedSizeClassIsNeverServedFromACacheOfItsSlots) {
    if (kPassthrough) GTEST_SKIP() << "no caches in passthrough builds";
    QV_RUN_IN_CHILD({
        const int first = qv_Mem_AddSmallBlockPool(96, 1, 64, 1);
        std::vector<void*> blocks;
        for (int i = 0; i < 20; ++i) blocks.push_back(qv_Mem_Alloc(80, 0));
        for (void* p : blocks) qv_Mem_Free(p);  // this thread now caches slots of the first pool
        qv_Mem_RemoveSmallBlockPools(1, 96);
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(first) == 0);
        // The new pool takes the freed pool's cache slot (and maybe its index).
        const int second = qv_Mem_AddSmallBlockPool(96, 1, 64, 1);
        QV_CHILD_CHECK(second > 0);
        std::vector<unsigned char*> fresh;
        for (int i = 0; i < 20; ++i) fresh.push_back(static_cast<unsigned char*>(qv_Mem_Alloc(80, 0)));
        for (unsigned char* p : fresh) {
            QV_CHILD_CHECK(qv_Mem_GetPoolIndex(p) == second);
            std::memset(p, 0x5A, 96);
        }
        QV_CHILD_CHECK(qv_MemPool_GetInUse(second) == 20);
        for (unsigned char* p : fresh) qv_Mem_Free(p);
        QV_CHILD_CHECK(qv_MemPool_GetInUse(second) == 0);
    });
}

TEST(MemoryThreads, ThePoolsInUseCountStaysExactWhileAThreadMovesBatchesBetweenItsCacheAndThePool) {
    if (kPassthrough) GTEST_SKIP() << "no caches in passthrough builds";
    QV_RUN_IN_CHILD({
        // Sizes no thread start-up record falls into. The worker holds between 0 and kHeld blocks, more
        // than its cache keeps (three batches of 113 slots of this pool), so that every round takes
        // batches from the pool and gives some back. With one thread using the pool, a count read at any moment is one it really had; a
        // count that missed a batch on its way would be off by the batch.
        const int pool = qv_Mem_AddSmallBlockPool(128, 97, 64, 1);
        QV_CHILD_CHECK(pool > 0);
        constexpr int kHeld = 400;
        constexpr int kRounds = 3000;
        std::atomic<bool> done{false};
        std::atomic<int> bad_blocks{0};
        std::thread worker([&] {
            std::vector<void*> held;
            held.reserve(kHeld);
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kHeld; ++i) held.push_back(qv_Mem_Alloc(100, 0));
                for (void* block : held)
                    if (qv_Mem_GetPoolIndex(block) != pool) ++bad_blocks;
                for (void* block : held) qv_Mem_Free(block);
                held.clear();
            }
            done = true;
        });
        int lowest = 0;
        int highest = 0;
        int reads = 0;
        while (!done.load()) {
            const int in_use = qv_MemPool_GetInUse(pool);
            lowest = std::min(lowest, in_use);
            highest = std::max(highest, in_use);
            ++reads;
        }
        worker.join();
        QV_CHILD_CHECK(bad_blocks.load() == 0);
        QV_CHILD_CHECK(lowest >= 0) << "lowest in-use count read: " << lowest << " in " << reads << " reads";
        QV_CHILD_CHECK(highest <= kHeld) << "highest in-use count read: " << highest << " in " << reads << " reads";
        QV_CHILD_CHECK(qv_MemPool_GetInUse(pool) == 0);
    });
}

TEST(MemoryThreads, TwoThreadsThatTakeBatchesOfOnePoolOneAfterTheOtherShareNoCacheLine) {
    if (kPassthrough) GTEST_SKIP() << "no caches in passthrough builds";
    QV_RUN_IN_CHILD({
        // Slots of 176 bytes (160 and the header): a batch of 93 of them ends in the middle of a line,
        // which the next thread's batch would begin with. Sizes no thread start-up record falls into.
        constexpr std::size_t kLine = 64;
        const int pool = qv_Mem_AddSmallBlockPool(160, 145, 400, 1);
        QV_CHILD_CHECK(pool > 0);
        constexpr int kBlocks = 93;  // a batch (16 KB of slots): each thread refills once
        std::vector<void*> first;
        std::vector<void*> second;
        std::atomic<int> stage{0};
        auto take = [&](std::vector<void*>& blocks, int my_turn) {
            while (stage.load() != my_turn) std::this_thread::yield();
            for (int i = 0; i < kBlocks; ++i) blocks.push_back(qv_Mem_Alloc(150, 0));
            stage.fetch_add(1);
            // Alive, with its cache, until the blocks were compared.
            while (stage.load() != 3) std::this_thread::yield();
            for (void* block : blocks) qv_Mem_Free(block);
        };
        std::thread a(take, std::ref(first), 0);
        std::thread b(take, std::ref(second), 1);
        while (stage.load() != 2) std::this_thread::yield();
        // The lines each thread's blocks cover, their headers included.
        auto lines_of = [&](const std::vector<void*>& blocks) {
            std::vector<std::uintptr_t> lines;
            for (void* block : blocks) {
                const auto start = reinterpret_cast<std::uintptr_t>(block) - 16;
                for (std::uintptr_t line = start / kLine; line <= (start + 175) / kLine; ++line) lines.push_back(line);
            }
            std::sort(lines.begin(), lines.end());
            return lines;
        };
        const std::vector<std::uintptr_t> a_lines = lines_of(first);
        const std::vector<std::uintptr_t> b_lines = lines_of(second);
        std::vector<std::uintptr_t> shared;
        std::set_intersection(a_lines.begin(), a_lines.end(), b_lines.begin(), b_lines.end(), std::back_inserter(shared));
        const bool all_pooled = std::all_of(first.begin(), first.end(), [&](void* p) { return qv_Mem_GetPoolIndex(p) == pool; }) &&
                                std::all_of(second.begin(), second.end(), [&](void* p) { return qv_Mem_GetPoolIndex(p) == pool; });
        // The second batch follows the first in the bunch, so the two met where a line could be split.
        const bool in_order = second.front() > first.back();
        stage.store(3);
        a.join();
        b.join();
        QV_CHILD_CHECK(all_pooled);
        QV_CHILD_CHECK(shared.empty()) << shared.size() << " lines hold blocks of both threads";
        QV_CHILD_CHECK(in_order);
        QV_CHILD_CHECK(qv_MemPool_GetInUse(pool) == 0);
    });
}

TEST(MemoryThreads, TheFirstListedSizeClassReplacesTheDefaultSet) {
    if (kPassthrough) GTEST_SKIP() << "size classes are bypassed in passthrough builds";
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Mem_AddDefaultSmallBlockPools() == 24);
        const int default_pool = qv_Mem_GetSmallBlockPool(100);
        QV_CHILD_CHECK(default_pool != 0 && qv_Mem_GetSmallBlockPool(2048) != 0);
        void* held = qv_Mem_Alloc(100, 0);
        QV_CHILD_CHECK(qv_Mem_GetPoolIndex(held) == default_pool);

        const int listed = qv_Mem_AddSmallBlockPool(128, 65, 0, 1);
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(100) == listed);
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(64) == 0);
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(2048) == 0);
        // The default pools stay for the blocks they hold; the set is not registered over a list.
        qv_Mem_Free(held);
        QV_CHILD_CHECK(qv_MemPool_GetInUse(default_pool) == 0);
        QV_CHILD_CHECK(qv_Mem_AddDefaultSmallBlockPools() == 0);
        QV_CHILD_CHECK(qv_Mem_GetSmallBlockPool(100) == listed);
    });
}

TEST(MemoryThreads, AChildForkedWhileThreadsAllocateCanStartThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtimes cannot start threads in a child of a threaded process";
#endif
    QV_RUN_IN_CHILD({
        if (!kPassthrough) qv_Mem_AddDefaultSmallBlockPools();
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([&stop] {
                while (!stop.load()) {
                    void* a = qv_Mem_Alloc(40, 0);
                    void* b = qv_Mem_Alloc(300, QV_MEM_NO_POOL);
                    qv_Mem_Free(a);
                    qv_Mem_Free(b);
                }
            });
        }
        for (int i = 0; i < 10; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                // New threads may reuse the storage of the threads that did not come along: the
                // registry must not still list those.
                std::vector<std::thread> fresh;
                fresh.reserve(4);
                for (int t = 0; t < 4; ++t)
                    fresh.emplace_back([] {
                        for (int k = 0; k < 1000; ++k) qv_Mem_Free(qv_Mem_Alloc(40 + k % 200, 0));
                    });
                for (std::thread& th : fresh) th.join();
                const std::uint64_t blocks = qv_Mem_BlocksInUse();
                void* probe = qv_Mem_Alloc(3000, QV_MEM_NO_POOL);
                const bool counted = qv_Mem_BlocksInUse() == blocks + 1;
                qv_Mem_Free(probe);
                _exit(counted && qv_Mem_BlocksInUse() == blocks ? 0 : 1);
            }
            QV_CHILD_CHECK(child > 0);
            int status = 0;
            QV_CHILD_CHECK(waitpid(child, &status, 0) == child);
            QV_CHILD_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        stop = true;
        for (std::thread& th : workers) th.join();
    });
}
