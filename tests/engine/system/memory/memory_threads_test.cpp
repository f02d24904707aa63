// The memory manager under many threads: per-thread caches in front of the pools and the heap classes,
// statistics and in-use counts that stay exact when read, caches given back when a thread ends, and
// pools that go away while threads still cache their slots. Scenarios that register size classes run
// in a child process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "memory_test_util.h"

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
