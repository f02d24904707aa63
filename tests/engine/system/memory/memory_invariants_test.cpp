// The memory manager's invariants: the pool walk finds a broken free list and says what it found, and a
// broken rule stops a checking build (each scenario in a child: a process reports only its first fatal
// error).
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_FixedBlockPool.h"
#include "engine/system/memory/qv_InstancePool.h"
#include "engine/system/memory/qv_Memory.h"

#include "memory_test_util.h"
#include "tests/support/child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qv_memtest::kPassthrough;

// Checks the pool walk on sound and deliberately damaged free lists, then checks that misuse of
// pools, fixed blocks and instance pages stops a build with asserts. The damage is done by
// overwriting the link of a free slot through the two word helpers, and it is undone after each
// case. The misuse cases run in children, each matched against the text of the rule it breaks.
// Tests that need real pool slots are skipped in passthrough builds.
std::uint64_t ReadWord(const void* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
void WriteWord(void* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// Turns the null that means "no fault" into an empty string, so expectations compare texts and
// print the fault found when they fail.
std::string FaultText(int pool) {
    const char* fault = qv_MemPool_FindFault(pool);
    return fault ? fault : "";
}

TEST(MemoryPoolWalk, APoolHoldsThroughChurnGrowthAndCompaction) {
    const int pool = qv_MemPool_Create(40, 8, 1);
    ASSERT_NE(pool, 0);
    std::vector<void*> blocks;
    for (int round = 0; round < 3; ++round) {
        // A bunch holds 8 slots, so the first round's 30 blocks need four bunches. The rounds
        // leave 15, 22 and 26 blocks live.
        for (int i = 0; i < 30; ++i) blocks.push_back(qv_MemPool_Alloc(pool, 0));  // grows past its first bunch
        // Freeing every second block mixes live and free slots within the bunches. The freed
        // entries are nulled and then erased, so the final loop does not free them twice.
        for (std::size_t i = 0; i < blocks.size(); i += 2) {
            qv_MemPool_Free(pool, blocks[i]);
            blocks[i] = nullptr;
        }
        EXPECT_EQ(FaultText(pool), "") << "round " << round;
        std::erase(blocks, nullptr);
    }
    for (void* block : blocks) qv_MemPool_Free(pool, block);
    EXPECT_GT(qv_MemPool_Compact(pool), 0u) << "the emptied bunches go back";
    EXPECT_EQ(FaultText(pool), "");
    EXPECT_EQ(FaultText(0), "") << "every pool of the process, the cached size classes included";
    EXPECT_EQ(qv_MemPool_FindFault(QV_MEM_MAX_POOLS), nullptr) << "no such pool: nothing to find";
    qv_MemPool_Destroy(pool);
}

TEST(MemoryPoolWalk, ABrokenFreeListIsFoundAndDescribed) {
    if (kPassthrough) GTEST_SKIP() << "in this build every pool slot is a heap block of its own, with no free list";
    const int pool = qv_MemPool_Create(40, 8, 1);
    ASSERT_NE(pool, 0);
    void* a = qv_MemPool_Alloc(pool, 0);
    void* b = qv_MemPool_Alloc(pool, 0);
    qv_MemPool_Free(pool, a);
    qv_MemPool_Free(pool, b);  // the free list starts b, a, ...
    // A free slot keeps the link to the next one where a live block has its header. The block
    // freed last heads the list, so changing its link affects everything behind it.
    unsigned char* link = static_cast<unsigned char*>(b) - QV_MEM_HEADER_SIZE;
    const std::uint64_t kept = ReadWord(link);
    // Aligned to 16 like a slot, so the address is wrong in its place and not in its alignment.
    alignas(16) unsigned char outside[64] = {};
    const struct {
        const char* broken;
        // The word written over the head's link. The slot's own address makes a loop, which the
        // walk can end only by counting. Zero ends the list after one slot although all 8 are
        // free.
        std::uint64_t link;
        const char* expected;
    } cases[] = {
        {"a link out of the pool", reinterpret_cast<std::uintptr_t>(outside), "a free slot lies outside its pool's bunches"},
        {"a list that loops", reinterpret_cast<std::uintptr_t>(link), "a pool's free list is longer than its free count"},
        {"a list cut short", 0, "a pool's free slots fall short of its free count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        WriteWord(link, c.link);
        EXPECT_EQ(FaultText(pool), c.expected);
        // The kept link goes back before the next case and before the pool is destroyed, so each
        // case starts from a sound list.
        WriteWord(link, kept);
        EXPECT_EQ(FaultText(pool), "");
    }
    qv_MemPool_Destroy(pool);
}

TEST(MemoryInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    const struct {
        const char* broken;
        // A plain function pointer, which the lambdas convert to because they capture nothing;
        // each body therefore creates its own pools and blocks.
        void (*body)();
        const char* expected;
        bool needs_pools;  // the rule is the pools' own, which this build keeps
    } cases[] = {
        {"a small block freed twice",
         [] {
             // Registers size classes first, so that the 24-byte request is served from a pool
             // slot and its second free reaches the pools' own check.
             qv_Mem_AddDefaultSmallBlockPools();
             void* block = qv_Mem_Alloc(24, 0);
             qv_Mem_Free(block);
             qv_Mem_Free(block);
         },
         "a slot is freed once", true},
        {"a slot given to another pool",
         [] {
             const int first = qv_MemPool_Create(32, 4, 1);
             const int second = qv_MemPool_Create(32, 4, 1);
             qv_MemPool_Free(second, qv_MemPool_Alloc(first, 0));
         },
         "a slot goes back to the pool it came from", false},
        {"a pool slot freed through the heap",
         [] {
             const int pool = qv_MemPool_Create(32, 4, 1);
             // qv_Mem_Free would read the header and route the slot to its pool; calling the
             // heap's free directly bypasses that routing.
             qv_Mem_HeapFree(qv_MemPool_Alloc(pool, 0));
         },
         "a pool slot goes back to its pool, not to the heap", false},
        {"a fixed block freed twice",
         [] {
             QV::FixedBlockPool pool(16, 2);
             void* block = pool.Alloc();
             pool.Free(block);
             pool.Free(block);
         },
         "a block is freed once", false},
        {"an instance freed twice",
         [] {
             auto page = std::make_unique<qvInstancePoolPage<int>>();
             void* object = qv_SoundInstancePool_Alloc(page.get());
             qv_SoundInstancePool_Free(page.get(), object);
             qv_SoundInstancePool_Free(page.get(), object);
         },
         "an object is freed once", false},
        {"an instance pointer inside a slot",
         [] {
             auto page = std::make_unique<qvInstancePoolPage<std::uint64_t>>();
             auto* object = static_cast<unsigned char*>(qv_SoundInstancePool_Alloc(page.get()));
             // A slot holding a 64-bit value is at least 8 bytes wide, so 4 bytes in lies within
             // the slot and not at the start of one.
             qv_SoundInstancePool_Free(page.get(), object + 4);
         },
         "an object starts on a slot of its page", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        if (c.needs_pools && kPassthrough) continue;
        QV_EXPECT_FATAL_ERROR(c.body(), c.expected);
    }
}

}  // namespace
