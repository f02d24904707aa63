// Fixed pools and size classes. Tests that register size classes run in a child process: the rest of
// the test program's allocations would otherwise land in pools that the test then destroys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "memory_test_util.h"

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
