// Job records, ring queues, the fixed block pool, the auto-reset event and graphics fences, on their own
// (no workers).
#include "engine/system/jobs/qv_AutoResetEvent.h"
#include "engine/system/memory/qv_FixedBlockPool.h"
#include "engine/system/jobs/qv_JobSemaphore.h"
#include "engine/system/jobs/qv_JobsGraphicsFence.h"
#include "engine/system/jobs/qv_RingQueue.h"
#include "engine/system/jobs/qv_TaskForwarder.h"
#include "engine/system/jobs/qv_ThreadTask.h"

#include "jobs_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace qv_jobs_records_test {

using QV::ThreadTask;
using qv_jobs_test::WaitUntil;

// ---- Ring queue -----------------------------------------------------------------------------------

TEST(RingQueue, HoldsExactlyItsCapacityInOrderAcrossTheWrap) {
    QV::RingQueue<int> queue(3);
    EXPECT_EQ(queue.GetCapacity(), 3u);
    int out = -1;
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(out, -1);
    for (int round = 0; round < 4; ++round) {  // the indices go round the 4 slots several times
        for (int i = 0; i < 3; ++i) ASSERT_NE(queue.Push(round * 10 + i), nullptr);
        int extra = 99;
        EXPECT_EQ(queue.Push(std::move(extra)), nullptr) << "full at 3";
        EXPECT_EQ(queue.GetCount(), 3u);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(queue.Pop(out));
            EXPECT_EQ(out, round * 10 + i);
        }
        EXPECT_TRUE(queue.IsEmpty());
    }
}

TEST(RingQueue, PushReturnsTheSlotNowHoldingTheElement) {
    QV::RingQueue<int> queue(2);
    int* slot = queue.Push(7);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, 7);
    EXPECT_TRUE(queue.OwnsSlot(slot));
}

TEST(RingQueue, OneProducerAndOneConsumerHandOverEveryElementInOrder) {
    QV::RingQueue<std::uint64_t> queue(15);
    constexpr std::uint64_t kCount = 100000;
    std::thread producer([&] {
        for (std::uint64_t i = 1; i <= kCount; ++i) {
            std::uint64_t value = i * 3;
            while (!queue.Push(std::move(value))) std::this_thread::yield();
        }
    });
    std::uint64_t expected = 1;
    while (expected <= kCount) {
        std::uint64_t value = 0;
        if (!queue.Pop(value)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(value, expected * 3);
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(queue.IsEmpty());
}

// ---- Fixed block pool ------------------------------------------------------------------------------

TEST(FixedBlockPool, HandsOutItsBlocksLowestFirstThenHeapBlocks) {
    QV::FixedBlockPool pool(16, 3);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* c = pool.Alloc();
    EXPECT_TRUE(pool.Owns(a) && pool.Owns(b) && pool.Owns(c));
    EXPECT_EQ(static_cast<unsigned char*>(b) - static_cast<unsigned char*>(a), 16);
    EXPECT_EQ(static_cast<unsigned char*>(c) - static_cast<unsigned char*>(b), 16);
    void* spill = pool.Alloc();
    ASSERT_NE(spill, nullptr);
    EXPECT_FALSE(pool.Owns(spill));
    pool.Free(spill);  // back to the heap
    pool.Free(b);
    EXPECT_EQ(pool.Alloc(), b) << "a freed pool block is handed out again";
    pool.Free(a);
    pool.Free(b);
    pool.Free(c);

    QV::FixedBlockPool empty(16, 0);
    void* heap = empty.Alloc();
    ASSERT_NE(heap, nullptr);
    EXPECT_FALSE(empty.Owns(heap));
    empty.Free(heap);
}

// ---- Job records -----------------------------------------------------------------------------------

struct Counter {
    std::atomic<int>* runs;
    void operator()() const { runs->fetch_add(1); }
};

TEST(ThreadTask, ANewRecordIsQueuedUnderAFreshTicketAndRunsOnce) {
    std::atomic<int> runs{0};
    ThreadTask a = QV::MakeThreadTask(Counter{&runs}, "CounterJob");
    ThreadTask b = QV::MakeThreadTask(Counter{&runs}, "CounterJob");
    EXPECT_NE(a.GetTicket(), 0u);
    EXPECT_LE(a.GetTicket(), ThreadTask::kTicketMask);
    EXPECT_NE(a.GetTicket(), b.GetTicket());
    EXPECT_EQ(a.GetState(), a.GetTicket() | ThreadTask::kPhaseQueued);
    EXPECT_STREQ(a.GetName(), "CounterJob");

    EXPECT_TRUE(a.Run());
    EXPECT_EQ(a.GetState(), a.GetTicket() | ThreadTask::kPhaseDone);
    EXPECT_EQ(a.GetForwarder(), nullptr);
    EXPECT_FALSE(a.Run());
    EXPECT_EQ(runs.load(), 1);

    ThreadTask empty;
    EXPECT_FALSE(empty.Run());
}

TEST(ThreadTask, InvokeReturnsTheCallablesResultAndTrueForVoidCallables) {
    ThreadTask yes = QV::MakeThreadTask([] { return true; }, "Yes");
    ThreadTask no = QV::MakeThreadTask([] { return false; }, "No");
    ThreadTask nothing = QV::MakeThreadTask([] {}, "Nothing");
    EXPECT_TRUE(yes.Run());
    EXPECT_FALSE(no.Run());
    EXPECT_TRUE(nothing.Run());
}

TEST(ThreadTask, SixtyFourBytesOfCapturesTravelWithTheRecord) {
    struct Wide {
        std::uint64_t values[7];
        std::uint64_t* sum;
        void operator()() const {
            for (std::uint64_t v : values) *sum += v;
        }
    };
    static_assert(sizeof(Wide) == 64);
    std::uint64_t sum = 0;
    ThreadTask record = QV::MakeThreadTask(Wide{{1, 2, 3, 4, 5, 6, 7}, &sum}, "Wide");
    ThreadTask moved(std::move(record));
    EXPECT_TRUE(moved.Run());
    EXPECT_EQ(sum, 28u);
}

TEST(ThreadTask, MovingClaimsTheSourceSoOnlyTheDestinationRuns) {
    std::atomic<int> runs{0};
    ThreadTask source = QV::MakeThreadTask(Counter{&runs}, "Moved");
    const std::uint32_t ticket = source.GetTicket();
    ThreadTask destination;
    destination = std::move(source);
    EXPECT_EQ(source.GetState(), 0u);
    EXPECT_EQ(source.GetForwarder(), nullptr);
    EXPECT_EQ(destination.GetTicket(), ticket);
    EXPECT_FALSE(source.Run());
    EXPECT_TRUE(destination.Run());
    EXPECT_EQ(runs.load(), 1);

    // Moving from a claimed record gives an empty record that keeps only the name.
    ThreadTask claimed = QV::MakeThreadTask(Counter{&runs}, "Claimed");
    ASSERT_TRUE(claimed.TryClaim(claimed.GetTicket() | ThreadTask::kPhaseQueued));
    ThreadTask from_claimed(std::move(claimed));
    EXPECT_EQ(from_claimed.GetState(), 0u);
    EXPECT_STREQ(from_claimed.GetName(), "Claimed");
    EXPECT_FALSE(from_claimed.Run());
    EXPECT_EQ(runs.load(), 1);

    // Moving into itself changes nothing.
    ThreadTask self = QV::MakeThreadTask(Counter{&runs}, "Self");
    ThreadTask& alias = self;
    self = std::move(alias);
    EXPECT_TRUE(self.Run());
    EXPECT_EQ(runs.load(), 2);
}

TEST(ThreadTask, CopyingDoesNotClaimAndTryClaimNeedsTheExactState) {
    std::atomic<int> runs{0};
    ThreadTask original = QV::MakeThreadTask(Counter{&runs}, "Copied");
    ThreadTask copy;
    copy.CopyFrom(original);
    EXPECT_EQ(copy.GetState(), original.GetState());
    EXPECT_EQ(copy.GetTicket(), original.GetTicket());
    EXPECT_TRUE(copy.Run());
    EXPECT_TRUE(original.IsQueued());
    EXPECT_FALSE(original.TryClaim(original.GetTicket() | ThreadTask::kPhaseRunning));
    EXPECT_TRUE(original.TryClaim(original.GetTicket() | ThreadTask::kPhaseQueued));
    EXPECT_FALSE(original.Run());
    EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadTask, AJobClaimedByTicketRunsOnceAndItsSlotPopsEmpty) {
    QV::RingQueue<ThreadTask> queue(4);
    std::atomic<int> runs{0};
    ThreadTask record = QV::MakeThreadTask(Counter{&runs}, "ByTicket");
    const std::uint32_t ticket = record.GetTicket();
    ThreadTask* slot = queue.Push(std::move(record));
    ASSERT_NE(slot, nullptr);

    EXPECT_FALSE(ThreadTask::RunByTicket({slot, ticket + 1})) << "a handle with another ticket is stale";
    EXPECT_FALSE(ThreadTask::RunByTicket({nullptr, ticket}));
    EXPECT_FALSE(ThreadTask::RunByTicket({slot, 0}));
    EXPECT_TRUE(ThreadTask::RunByTicket({slot, ticket}));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(ThreadTask::RunByTicket({slot, ticket})) << "already claimed";

    ThreadTask popped;
    ASSERT_TRUE(queue.Pop(popped));
    EXPECT_EQ(popped.GetState(), 0u);
    EXPECT_FALSE(popped.Run());
    EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadTask, APoppedJobCannotBeClaimedByTicketAnyMore) {
    QV::RingQueue<ThreadTask> queue(4);
    std::atomic<int> runs{0};
    ThreadTask record = QV::MakeThreadTask(Counter{&runs}, "Popped");
    const std::uint32_t ticket = record.GetTicket();
    ThreadTask* slot = queue.Push(std::move(record));
    ThreadTask popped;
    ASSERT_TRUE(queue.Pop(popped));
    EXPECT_FALSE(ThreadTask::RunByTicket({slot, ticket}));
    EXPECT_TRUE(popped.Run());
    EXPECT_EQ(runs.load(), 1);
}

// Claims by ticket race a consumer popping the same slots and a producer reusing them: every job runs
// exactly once (and the thread sanitizer sees no data race on the slots).
TEST(ThreadTask, ClaimsByTicketRacingPopsAndSlotReuseRunEachJobOnce) {
    constexpr int kJobs = 20000;
    QV::RingQueue<ThreadTask> queue(8);
    struct Handle {
        std::atomic<ThreadTask*> slot{nullptr};
        std::atomic<std::uint32_t> ticket{0};
    };
    std::vector<Handle> handles(kJobs);
    std::vector<std::atomic<int>> runs(kJobs);
    std::atomic<int> published{0};

    struct Job {
        std::atomic<int>* run;
        void operator()() const { run->fetch_add(1); }
    };
    std::thread producer([&] {
        for (int i = 0; i < kJobs; ++i) {
            ThreadTask record = QV::MakeThreadTask(Job{&runs[static_cast<std::size_t>(i)]}, "Race");
            const std::uint32_t ticket = record.GetTicket();
            ThreadTask* slot;
            while (!(slot = queue.Push(std::move(record)))) std::this_thread::yield();
            handles[static_cast<std::size_t>(i)].slot.store(slot, std::memory_order_release);
            handles[static_cast<std::size_t>(i)].ticket.store(ticket, std::memory_order_release);
            published.store(i + 1, std::memory_order_release);
        }
    });
    std::thread consumer([&] {
        for (int popped = 0; popped < kJobs;) {
            ThreadTask record;
            if (!queue.Pop(record)) {
                std::this_thread::yield();
                continue;
            }
            record.Run();
            ++popped;
        }
    });
    int claimed = 0;
    for (int i = 0; i < kJobs; ++i) {
        while (published.load(std::memory_order_acquire) <= i) std::this_thread::yield();
        const Handle& h = handles[static_cast<std::size_t>(i)];
        const std::uint32_t ticket = h.ticket.load(std::memory_order_acquire);
        if (ThreadTask::RunByTicket({h.slot.load(std::memory_order_acquire), ticket})) ++claimed;
    }
    producer.join();
    consumer.join();
    int wrong = 0;
    for (auto& r : runs) wrong += r.load() == 1 ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    RecordProperty("claimed_by_ticket", claimed);
}

// ---- Forwarders with completions ------------------------------------------------------------------

TEST(TaskCompletionForwarder, TheCompletionRunsAfterTheTaskAndCopiesWithTheRecord) {
    std::vector<int> order;
    struct Task {
        std::vector<int>* order;
        void operator()() const { order->push_back(1); }
    };
    struct Done {
        std::vector<int>* order;
        void operator()() const { order->push_back(2); }
    };
    ThreadTask record = QV::MakeThreadTask(Task{&order}, Done{&order}, "WithCompletion");
    ThreadTask copy;
    copy.CopyFrom(record);
    EXPECT_TRUE(record.TryClaim(record.GetTicket() | ThreadTask::kPhaseQueued));
    EXPECT_TRUE(copy.Run());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(GraphicsFence, CompletionDelegateSignalsAndWaitersAreReleased) {
    QV::GraphicsFence fence;
    EXPECT_FALSE(fence.IsSignalled());
    qvJobSemaphore semaphore(0);
    fence.AddWaiter(&semaphore);
    fence.AddWaiter(&semaphore);
    EXPECT_FALSE(semaphore.try_acquire());

    ThreadTask record = QV::MakeThreadTask([] {}, QV::onCompletionDelegate{&fence}, "SignalFence");
    EXPECT_TRUE(record.Run());
    EXPECT_TRUE(fence.IsSignalled());
    EXPECT_TRUE(semaphore.try_acquire());
    EXPECT_TRUE(semaphore.try_acquire()) << "each registration is released once";
    EXPECT_FALSE(semaphore.try_acquire());

    fence.AddWaiter(&semaphore);  // already signalled: released at once
    EXPECT_TRUE(semaphore.try_acquire());
    fence.Wait();  // returns at once

    QV::GraphicsFenceReset reset(fence);
    EXPECT_FALSE(fence.IsSignalled());
    fence.Signal();
    EXPECT_FALSE(semaphore.try_acquire()) << "the list was emptied by the first signal";
}

TEST(GraphicsFence, AWaiterBlocksUntilTheSignal) {
    QV::GraphicsFence fence;
    std::atomic<bool> through{false};
    std::thread waiter([&] {
        fence.Wait();
        through = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return fence.GetBlockedWaiters() == 1; }));
    EXPECT_FALSE(through.load());
    fence.Signal();
    waiter.join();
    EXPECT_TRUE(through.load());
    EXPECT_EQ(fence.GetBlockedWaiters(), 0);
}

TEST(GraphicsFence, RegistrationsRacingASignalAreAllReleased) {
    for (int round = 0; round < 50; ++round) {
        QV::GraphicsFence fence;
        qvJobSemaphore semaphore(0);
        constexpr int kAdders = 4;
        std::vector<std::thread> adders;
        for (int i = 0; i < kAdders; ++i) adders.emplace_back([&] { fence.AddWaiter(&semaphore); });
        fence.Signal();
        for (auto& a : adders) a.join();
        // Every registration is released at least once (a registration racing the signal may be
        // released twice); none is lost.
        for (int i = 0; i < kAdders; ++i) ASSERT_TRUE(semaphore.try_acquire()) << "round " << round;
    }
}

// ---- Job semaphore ----------------------------------------------------------------------------------

TEST(JobSemaphore, EachUnitReleasedLetsOneSleeperThroughAndAWideReleaseWakesThemAll) {
    qvJobSemaphore semaphore(0);
    constexpr int kSleepers = 8;
    std::atomic<int> through{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < kSleepers; ++i) sleepers.emplace_back([&] {
        semaphore.acquire();
        through.fetch_add(1);
    });
    semaphore.release();
    semaphore.release();
    semaphore.release();
    EXPECT_TRUE(WaitUntil([&] { return through.load() == 3; }));
    EXPECT_EQ(through.load(), 3) << "three units, three sleepers through";
    semaphore.release(kSleepers - 3);
    for (auto& t : sleepers) t.join();
    EXPECT_EQ(through.load(), kSleepers);
    EXPECT_FALSE(semaphore.try_acquire()) << "every unit went to exactly one sleeper";
    semaphore.release(2);
    EXPECT_TRUE(semaphore.try_acquire());
    EXPECT_TRUE(semaphore.try_acquire());
    EXPECT_FALSE(semaphore.try_acquire());
}

TEST(JobSemaphore, ReleasesRacingAcquiresLoseNoUnit) {
    qvJobSemaphore semaphore(0);
    constexpr int kThreads = 4;
    constexpr int kUnits = 5000;  // even: each releaser hands out 2 and 0 in turn
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < kUnits; ++n) semaphore.acquire();
        });
        threads.emplace_back([&] {
            for (int n = 0; n < kUnits; ++n) semaphore.release(n % 2 == 0 ? 2 : 0);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(semaphore.try_acquire());
}

// ---- Auto-reset event ----------------------------------------------------------------------------

TEST(CAutoResetEvent, ASetLetsOneWaitThroughAndClearsItself) {
    QV::CAutoResetEvent event;
    EXPECT_FALSE(event.IsSet());
    event.Set();
    event.Set();
    EXPECT_TRUE(event.IsSet());
    event.Wait();  // returns at once
    EXPECT_FALSE(event.IsSet());

    std::atomic<bool> through{false};
    std::thread waiter([&] {
        event.Wait();
        through = true;
    });
    event.Set();
    waiter.join();
    EXPECT_TRUE(through.load());
    EXPECT_FALSE(event.IsSet());
}

}  // namespace qv_jobs_records_test
