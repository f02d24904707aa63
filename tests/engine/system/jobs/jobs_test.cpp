// The job system: its records and queues on their own, the system with real workers, the node queue and task
// groups.
#include "engine/system/jobs/qv_AutoResetEvent.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_JobSemaphore.h"
#include "engine/system/jobs/qv_JobsGraphicsFence.h"
#include "engine/system/jobs/qv_NodeQueue.h"
#include "engine/system/jobs/qv_RingQueue.h"
#include "engine/system/jobs/qv_TaskForwarder.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/jobs/qv_ThreadTask.h"
#include "engine/system/jobs/qv_FixedBlockPool.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"

#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include "jobs_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <dirent.h>

// Job records, ring queues, the fixed block pool, the auto-reset event and graphics fences, on their own
// (no workers).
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

// The job system with real workers: sizing, worker names, full queues, fences and the deferred ring,
// frame and immediate jobs, the flip through the end-of-frame service, start and stop.
namespace qv_jobs_system_test {

using qv_jobs_test::CountRun;
using qv_jobs_test::FakeProcessors;
using qv_jobs_test::Gate;
using qv_jobs_test::Hold;
using qv_jobs_test::JobsTest;
using qv_jobs_test::TestGraphicsLock;
using qv_jobs_test::WaitUntil;

// The names of this process's threads that start "WorkerThread_", as the system shows them.
std::multiset<std::string> WorkerThreadNames() {
    std::multiset<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        if (name.rfind("WorkerThread_", 0) == 0) names.insert(name);
    }
    closedir(dir);
    return names;
}

class JobSystem : public JobsTest {};

TEST(JobsSizing, WorkersAndSharedCapacityFollowTheRequestAndTheProcessors) {
    const struct {
        int processors, workers, capacity;
        int expected_workers;
        std::uint32_t expected_capacity;
    } cases[] = {
        {8, 0, 2048, 7, 255},  {8, -1, 2048, 7, 255}, {1, 0, 0, 1, 255},       {1, -5, 4096, 1, 255},
        {16, 16, 0, 16, 255}, {8, 16, 2048, 8, 2048}, {8, 3, 100, 3, 255},     {8, 3, 255, 3, 255},
        {8, 3, 256, 3, 256},  {8, 3, -7, 3, 255},     {2, 1, 2048, 1, 2048},
    };
    for (const auto& c : cases) {
        const qvJobsSizing sizing = qv_Jobs_ComputeSizing(c.processors, c.workers, c.capacity);
        EXPECT_EQ(sizing.workers, c.expected_workers) << c.processors << " processors, " << c.workers << " asked";
        EXPECT_EQ(sizing.shared_capacity, c.expected_capacity) << "capacity " << c.capacity << " asked";
    }
}

TEST_F(JobSystem, InitSizesFromTheLogicalProcessorsAndNamesItsWorkers) {
    {
        FakeProcessors eight(8);
        qv_Jobs_Init(0, 2048);
    }
    EXPECT_TRUE(qv_Jobs_IsRunning());
    EXPECT_EQ(qv_Jobs_GetWorkerCount(), 7);
    EXPECT_EQ(qv_Jobs_GetStartedWorkerCount(), 7);
    EXPECT_EQ(qv_Jobs_GetSharedCapacity(), 255u);
    EXPECT_EQ(WorkerThreadNames().size(), 7u);

    qv_Jobs_Init(2, 4096);  // running already: nothing changes
    EXPECT_EQ(qv_Jobs_GetWorkerCount(), 7);
    EXPECT_EQ(qv_Jobs_GetSharedCapacity(), 255u);

    qv_Jobs_Shutdown();
    EXPECT_FALSE(qv_Jobs_IsRunning());
    // Every worker has left its loop; the system drops a thread's entry as it finishes ending.
    EXPECT_TRUE(WaitUntil([] { return WorkerThreadNames().empty(); }));
}

TEST_F(JobSystem, TheEleventhWorkerIsNamedWithTheCharacterAfterNine) {
    {
        FakeProcessors sixteen(16);
        qv_Jobs_Init(11, 2048);
    }
    EXPECT_EQ(qv_Jobs_GetSharedCapacity(), 2048u);
    const std::multiset<std::string> expected = {
        "WorkerThread_0", "WorkerThread_1", "WorkerThread_2", "WorkerThread_3", "WorkerThread_4", "WorkerThread_5",
        "WorkerThread_6", "WorkerThread_7", "WorkerThread_8", "WorkerThread_9", "WorkerThread_:",
    };
    EXPECT_EQ(WorkerThreadNames(), expected);
}

TEST_F(JobSystem, ShutdownBeforeInitOrTwiceDoesNothing) {
    qv_Jobs_Shutdown();
    EXPECT_FALSE(qv_Jobs_IsRunning());
    qv_Jobs_Init(1, 0);
    qv_Jobs_Shutdown();
    qv_Jobs_Shutdown();
    EXPECT_FALSE(qv_Jobs_IsRunning());
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
}

// Fails the creation of the second worker.
int CreateAllButSecondWorker(qvThreadRoutine start, void* arg, std::uint32_t stack_size, const char* name,
                             qvThreadHandle* out) {
    if (std::strcmp(name, "WorkerThread_1") == 0) return -1;
    return qv_Thread_CreateNamed(start, arg, stack_size, name, out);
}
int CreateNoWorker(qvThreadRoutine, void*, std::uint32_t, const char*, qvThreadHandle* out) {
    *out = nullptr;
    return -1;
}

TEST_F(JobSystem, AWorkerThatCannotBeCreatedIsSkippedAndTheOthersRunTheJobs) {
    qv_Jobs_SetThreadCreator(CreateAllButSecondWorker);
    qv_Jobs_Init(3, 0);
    EXPECT_EQ(qv_Jobs_GetWorkerCount(), 3);
    EXPECT_EQ(qv_Jobs_GetStartedWorkerCount(), 2);
    EXPECT_EQ(WorkerThreadNames(), (std::multiset<std::string>{"WorkerThread_0", "WorkerThread_2"}));

    std::vector<std::atomic<int>> runs(500);
    for (auto& r : runs) qv_Jobs_SubmitShared(CountRun{&r}, "Count", 1);
    qv_Jobs_WaitAll(false);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST_F(JobSystem, WaitAllWithHelpRunsTheJobsOnTheCallingThreadWhenNoWorkerStarted) {
    qv_Jobs_SetThreadCreator(CreateNoWorker);
    qv_Jobs_Init(2, 0);
    EXPECT_EQ(qv_Jobs_GetStartedWorkerCount(), 0);
    std::vector<std::atomic<int>> runs(300);
    for (std::size_t i = 0; i < runs.size(); ++i) qv_Jobs_SubmitShared(CountRun{&runs[i]}, "Count", static_cast<int>(i % 2));
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 300);
    qv_Jobs_WaitAll(true);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

// The units of the job semaphore free now (taken: the test then owns them).
int TakeFreeUnits() {
    int units = 0;
    while (qv_Jobs_GetSemaphore().try_acquire()) ++units;
    return units;
}

// With no worker started, the semaphore's units show exactly which held-back jobs a batch has released.
TEST_F(JobSystem, ABatchReleasesItsWakeUpsEverySixteenJobsBeforeASlotWaitAndAtRelease) {
    qv_Jobs_SetThreadCreator(CreateNoWorker);
    qv_Jobs_Init(2, 0);
    TakeFreeUnits();  // whatever earlier tests left
    std::vector<std::atomic<int>> runs(40);
    QV::TaskGroup group(64, 1);
    {
        QV::TaskBatch batch;
        for (int i = 0; i < 15; ++i) batch.Submit(group, CountRun{&runs[static_cast<std::size_t>(i)]}, "Count");
        EXPECT_EQ(batch.GetUnreleased(), 15);
        EXPECT_EQ(TakeFreeUnits(), 0) << "fifteen jobs queued, no worker woken yet";
        batch.Submit(group, CountRun{&runs[15]}, "Count");
        EXPECT_EQ(batch.GetUnreleased(), 0);
        EXPECT_EQ(TakeFreeUnits(), 16) << "the sixteenth job releases one unit per job";
        for (int i = 16; i < 21; ++i) batch.Submit(group, CountRun{&runs[static_cast<std::size_t>(i)]}, "Count");
        batch.Release();
        EXPECT_EQ(TakeFreeUnits(), 5);
        batch.Submit(group, CountRun{&runs[21]}, "Count");
    }
    EXPECT_EQ(TakeFreeUnits(), 1) << "the batch's end releases the rest";

    // A group of one slot: the second job waits for the first, which is still queued. The unit held back
    // for the first is released before this thread runs it itself.
    QV::TaskGroup single(1, 0);
    {
        QV::TaskBatch batch;
        batch.Submit(single, CountRun{&runs[22]}, "Count");
        batch.Submit(single, CountRun{&runs[23]}, "Count");
        EXPECT_EQ(runs[22].load(), 1) << "the first job ran on the submitting thread";
        EXPECT_EQ(batch.GetUnreleased(), 1);
        EXPECT_EQ(TakeFreeUnits(), 1);
    }
    EXPECT_EQ(TakeFreeUnits(), 1);
    group.Wait(QV::TaskGroup::kWaitRunQueued);
    single.Wait(QV::TaskGroup::kWaitRunQueued);
    qv_Jobs_WaitAll(true);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "job " << i;
}

// A push that finds the queue full releases the units held back before it makes room, so the workers
// help drain it; the job system not running runs the job at once and counts nothing.
TEST_F(JobSystem, APushHeldBackReleasesItsBatchWhenTheQueueIsFullAndCountsNothingWithoutTheSystem) {
    std::atomic<int> early{0};
    std::int32_t unreleased = 0;
    const QV::TaskHandle none = qv_Jobs_PushSharedRecord(QV::MakeThreadTask(CountRun{&early}, "Early"), 1, &unreleased);
    EXPECT_EQ(early.load(), 1);
    EXPECT_EQ(none.task, nullptr);
    EXPECT_EQ(unreleased, 0);

    qv_Jobs_SetThreadCreator(CreateNoWorker);
    qv_Jobs_Init(2, 0);
    ASSERT_EQ(qv_Jobs_GetSharedCapacity(), 255u);
    TakeFreeUnits();
    std::vector<std::atomic<int>> runs(256);
    for (std::size_t i = 0; i < 255; ++i) qv_Jobs_PushSharedRecord(QV::MakeThreadTask(CountRun{&runs[i]}, "Count"), 0, &unreleased);
    EXPECT_EQ(unreleased, 255);
    EXPECT_EQ(TakeFreeUnits(), 0);
    qv_Jobs_PushSharedRecord(QV::MakeThreadTask(CountRun{&runs[255]}, "Count"), 0, &unreleased);
    EXPECT_EQ(runs[0].load(), 1) << "the front job ran to make room";
    EXPECT_EQ(unreleased, 1) << "the last job is held back again";
    EXPECT_EQ(TakeFreeUnits(), 255);
    qv_Jobs_ReleaseWorkers(unreleased);
    EXPECT_EQ(TakeFreeUnits(), 1);
    qv_Jobs_ReleaseWorkers(0);
    qv_Jobs_ReleaseWorkers(-3);
    EXPECT_EQ(TakeFreeUnits(), 0);
    qv_Jobs_WaitAll(true);
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
}

TEST_F(JobSystem, BeforeInitASharedJobRunsAtOnceOnTheSubmittingThread) {
    std::atomic<int> run{0};
    const QV::TaskHandle handle = qv_Jobs_SubmitShared(CountRun{&run}, "Early", 1);
    EXPECT_EQ(run.load(), 1);
    EXPECT_EQ(handle.task, nullptr);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
}

// A submitter that finds the shared queue full does not wait for a worker (every worker may be inside a
// job that submits): it runs the job at the queue's front itself, then gets its own in. Nothing is lost
// and nothing runs twice.
TEST_F(JobSystem, AFullSharedQueueMakesTheNextSubmitterRunTheFrontJobAndLosesNothing) {
    qv_Jobs_Init(1, 0);
    ASSERT_EQ(qv_Jobs_GetSharedCapacity(), 255u);
    Gate gate;
    std::atomic<bool> holding{false};
    qv_Jobs_SubmitShared(Hold{&gate, &holding}, "Gate", 1);
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));  // the only worker is busy

    std::vector<std::atomic<int>> runs(256);
    for (int i = 0; i < 255; ++i) qv_Jobs_SubmitShared(CountRun{&runs[static_cast<std::size_t>(i)]}, "Count", 0);
    qv_jobs_test::ExpectReturnsInTime("the 256th submission", [&] {
        qv_Jobs_SubmitShared(CountRun{&runs[255]}, "Count", 0);
    });
    EXPECT_EQ(runs[0].load(), 1) << "the front job ran on the submitting thread";
    for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 0) << i;
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 1 + 255);

    gate.Open();
    qv_Jobs_WaitAll(false);
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
}

TEST_F(JobSystem, ASharedJobWithAnUnsignalledFenceIsParkedUntilTheSignal) {
    qv_Jobs_Init(2, 0);
    QV::GraphicsFence fence;
    std::atomic<int> run{0};
    qv_Jobs_SubmitShared(CountRun{&run}, "Fenced", 1, &fence);
    ASSERT_TRUE(WaitUntil([] { return qv_Jobs_GetDeferred() == 1; }));
    EXPECT_EQ(run.load(), 0);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 1);

    fence.Signal();  // releases the registered job semaphore: a worker runs it on its deferred pass
    qv_Jobs_WaitAll(false);
    EXPECT_EQ(run.load(), 1);
    EXPECT_EQ(qv_Jobs_GetDeferred(), 0);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
}

TEST_F(JobSystem, AFencedJobThatFindsTheDeferredRingFullStaysWithItsWorkerAndStillRuns) {
    qv_Jobs_Init(1, 0);
    QV::GraphicsFence fence;
    constexpr int kJobs = 256;  // one more than the ring holds
    std::vector<std::atomic<int>> runs(kJobs);
    for (auto& r : runs) qv_Jobs_SubmitShared(CountRun{&r}, "Fenced", 1, &fence);
    // 255 parked; the worker keeps the last one and waits on its fence.
    ASSERT_TRUE(WaitUntil([&] { return fence.GetBlockedWaiters() == 1; }));
    EXPECT_EQ(qv_Jobs_GetDeferred(), 255);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), kJobs);

    fence.Signal();
    qv_Jobs_WaitAll(false);
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(qv_Jobs_GetDeferred(), 0);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
}

// What a frame job saw when it ran.
struct FrameRun {
    int id;
    std::thread::id thread;
    bool held_graphics_lock;
};
struct RecordFrameRun {
    std::vector<FrameRun>* runs;
    int id;
    void operator()() const { runs->push_back({id, std::this_thread::get_id(), TestGraphicsLock::HeldByCaller()}); }
};

TEST_F(JobSystem, FrameJobsRunAtTheFlipEndingTheirFrameOnTheFlippingThreadInOrder) {
    qv_Jobs_Init(1, 0);
    qv_Jobs_SetGraphicsLock(&TestGraphicsLock::Entry());
    std::vector<FrameRun> runs;
    for (int id = 1; id <= 3; ++id) qv_Jobs_SubmitFrame(RecordFrameRun{&runs, id}, "FrameJob");
    EXPECT_TRUE(runs.empty());

    const int before = qv_Jobs_GetFrameIndex();
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_NE(qv_Jobs_GetFrameIndex(), before);
    ASSERT_EQ(runs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[static_cast<std::size_t>(i)].id, i + 1);
        EXPECT_EQ(runs[static_cast<std::size_t>(i)].thread, std::this_thread::get_id());
        EXPECT_TRUE(runs[static_cast<std::size_t>(i)].held_graphics_lock);
    }
    EXPECT_FALSE(TestGraphicsLock::HeldByCaller()) << "the flip let the lock go";

    // Submitted during the next frame: runs at the next flip, here on another thread that releases the
    // semaphore once it has switched the queues.
    runs.clear();
    qv_Jobs_SubmitFrame(RecordFrameRun{&runs, 4}, "FrameJob");
    qvJobSemaphore switched(0);
    std::thread::id flipper;
    std::thread other([&] {
        flipper = std::this_thread::get_id();
        qv_Jobs_FlipFrame(&switched);
    });
    switched.acquire();
    other.join();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].thread, flipper);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0) << "frame jobs are not counted";
}

TEST_F(JobSystem, WithWaitForWorkersTheEndOfFrameServiceFlipsOnAWorker) {
    qv_Jobs_Init(2, 0);
    qv_Time_SetFrameSync(kQvFrameSyncNone, 0);
    std::vector<FrameRun> runs;
    qv_Jobs_SubmitFrame(RecordFrameRun{&runs, 1}, "FrameJob");
    const int before = qv_Jobs_GetFrameIndex();
    qv_System_ServiceFrame(true);
    EXPECT_NE(qv_Jobs_GetFrameIndex(), before) << "switched before the service went on";
    qv_Jobs_WaitAll(false);  // the flip job has run the frame's jobs
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].thread, std::this_thread::get_id());

    runs.clear();
    qv_Jobs_SubmitFrame(RecordFrameRun{&runs, 2}, "FrameJob");
    qv_System_ServiceFrame(false);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].thread, std::this_thread::get_id());
}

TEST_F(JobSystem, InImmediateModeFrameJobsRunOnlyInTheImmediateRunUnderTheGraphicsLock) {
    qv_Jobs_Init(1, 0);
    qv_Jobs_SetGraphicsLock(&TestGraphicsLock::Entry());
    std::vector<FrameRun> runs;
    qv_Jobs_SetImmediateMode(true);
    qv_Jobs_SubmitFrame(RecordFrameRun{&runs, 1}, "FrameJob");
    qv_Jobs_SubmitImmediate(RecordFrameRun{&runs, 2}, "ImmediateJob");
    qv_Jobs_FlipFrame(nullptr);
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_TRUE(runs.empty());
    qv_Jobs_RunImmediate();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].id, 1);
    EXPECT_EQ(runs[1].id, 2);
    EXPECT_TRUE(runs[0].held_graphics_lock && runs[1].held_graphics_lock);
    EXPECT_FALSE(TestGraphicsLock::HeldByCaller());
}

TEST_F(JobSystem, AFullFrameQueueRunsTheJobAtOnceForTheGraphicsLockHolder) {
    qv_Jobs_Init(1, 0);
    qv_Jobs_SetGraphicsLock(&TestGraphicsLock::Entry());
    std::vector<FrameRun> runs;

    // The holder of the graphics lock: the 128th job cannot wait for a flip that needs the lock.
    TestGraphicsLock::Lock();
    for (int id = 1; id <= 128; ++id) qv_Jobs_SubmitFrame(RecordFrameRun{&runs, id}, "FrameJob");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, 128);
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(runs.size(), 128u);
    TestGraphicsLock::Unlock();
}

// Frame and immediate jobs may be submitted from any thread: a thread other than the one that flips waits
// for room in a full queue (it never fails), while the starting thread keeps flipping or running the
// immediate queue. Four threads each submit far more than a queue holds; every job runs once, on the
// flipping thread, and every submitter returns.
TEST_F(JobSystem, OtherThreadsFillingAFrameBoundQueueWaitForRoomWhileTheStartingThreadFlips) {
    const struct {
        const char* name;
        bool immediate;
    } cases[] = {{"frame queue", false}, {"immediate queue", true}};
    constexpr int kSubmitters = 4;
    constexpr int kJobsEach = 3 * static_cast<int>(kQvJobsFrameCapacity);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv_Jobs_Init(2, 0);
        qv_Jobs_SetGraphicsLock(&TestGraphicsLock::Entry());
        std::atomic<int> runs{0};
        std::atomic<int> off_the_flipping_thread{0};
        const std::thread::id main_thread = std::this_thread::get_id();
        std::vector<std::thread> submitters;
        qv_jobs_test::ExpectReturnsInTime("four threads overfilling a frame-bound queue", [&] {
            const std::thread::id flipper = std::this_thread::get_id();
            for (int t = 0; t < kSubmitters; ++t) {
                submitters.emplace_back([&] {
                    for (int i = 0; i < kJobsEach; ++i) {
                        auto job = [&runs, &off_the_flipping_thread, flipper] {
                            if (std::this_thread::get_id() != flipper) off_the_flipping_thread.fetch_add(1);
                            runs.fetch_add(1);
                        };
                        if (c.immediate) {
                            qv_Jobs_SubmitImmediate(job, "ImmediateJob");
                        } else {
                            qv_Jobs_SubmitFrame(job, "FrameJob");
                        }
                    }
                });
            }
            while (runs.load() < kSubmitters * kJobsEach) {
                if (c.immediate) {
                    qv_Jobs_RunImmediate();
                } else {
                    qv_Jobs_FlipFrame(nullptr);
                }
            }
            for (std::thread& submitter : submitters) submitter.join();
        });
        EXPECT_NE(main_thread, std::thread::id{});
        EXPECT_EQ(runs.load(), kSubmitters * kJobsEach) << "each job ran once";
        EXPECT_EQ(off_the_flipping_thread.load(), 0) << "a waiting submitter ran nothing itself";
        qv_Jobs_ResetState();
    }
}

// A worker waiting for room when the system stops runs its job itself: no flip would come any more, and
// the shut-down waits for the worker.
TEST_F(JobSystem, AWorkerWaitingForRoomRunsItsJobWhenTheSystemStops) {
    qv_Jobs_Init(1, 0);
    std::atomic<int> runs{0};
    std::atomic<bool> submitted{false};
    qv_Jobs_SubmitShared(
        [&] {
            for (std::uint32_t i = 0; i <= kQvJobsFrameCapacity; ++i) qv_Jobs_SubmitFrame(CountRun{&runs}, "FrameJob");
            submitted = true;
        },
        "Submitter", 0);
    ASSERT_TRUE(WaitUntil([] { return qv_Jobs_GetFrameBoundWaiters() == 1; }));
    qv_jobs_test::ExpectReturnsInTime("the shut-down with a worker waiting for room", [] { qv_Jobs_Shutdown(); });
    EXPECT_TRUE(submitted.load());
    EXPECT_EQ(runs.load(), 1) << "the job past the full queue ran on its worker; the queued ones went with it";
}

// The thread that started the system flips the frames and runs the immediate queue, so it cannot wait for
// room in them: only its own next flip or run would make some. What it submits past a full queue runs
// at once, under the graphics lock like any frame job; nothing is lost.
TEST_F(JobSystem, TheMainThreadOverfillingAFrameBoundQueueRunsTheRestAtOnce) {
    std::vector<FrameRun> frame;
    std::vector<FrameRun> immediate;
    std::size_t frame_at_once = 0;
    std::size_t immediate_at_once = 0;
    std::thread::id main_thread;
    qv_jobs_test::ExpectReturnsInTime("200 frame and 200 immediate jobs from the main thread", [&] {
        main_thread = std::this_thread::get_id();
        qv_Jobs_Init(2, 0);
        qv_Jobs_SetGraphicsLock(&TestGraphicsLock::Entry());
        for (int id = 1; id <= 200; ++id) qv_Jobs_SubmitFrame(RecordFrameRun{&frame, id}, "FrameJob");
        frame_at_once = frame.size();
        qv_Jobs_FlipFrame(nullptr);
        for (int id = 1; id <= 200; ++id) qv_Jobs_SubmitImmediate(RecordFrameRun{&immediate, id}, "ImmediateJob");
        immediate_at_once = immediate.size();
        qv_Jobs_RunImmediate();
    });
    EXPECT_EQ(frame_at_once, 200u - kQvJobsFrameCapacity);
    EXPECT_EQ(immediate_at_once, 200u - kQvJobsImmediateCapacity);
    for (const std::vector<FrameRun>* runs : {&frame, &immediate}) {
        ASSERT_EQ(runs->size(), 200u);
        std::set<int> ids;
        for (const FrameRun& run : *runs) {
            ids.insert(run.id);
            EXPECT_EQ(run.thread, main_thread);
            EXPECT_TRUE(run.held_graphics_lock) << run.id;
        }
        EXPECT_EQ(ids.size(), 200u) << "each job ran once";
    }
    EXPECT_FALSE(TestGraphicsLock::HeldByCaller());
}

TEST_F(JobSystem, AFrameJobWithAnUnsignalledFenceMakesTheFlipWaitAndTheWaitIsTimed) {
    qv_Jobs_Init(1, 0);
    const bool clocks_were_running = qv_Time_AreClocksRunning();
    qv_Time_SetClocksRunning(true);
    qv_JobTimeline_SetEnabled(true);
    qv_JobTimeline_Draw(nullptr, 0.0f);  // start from an empty frame

    QV::GraphicsFence fence;
    std::atomic<int> run{0};
    qv_Jobs_SubmitFrame(CountRun{&run}, "FencedFrameJob", &fence);
    std::thread flipper([] { qv_Jobs_FlipFrame(nullptr); });
    ASSERT_TRUE(WaitUntil([&] { return fence.GetBlockedWaiters() == 1; }));
    EXPECT_EQ(run.load(), 0);
    fence.Signal();
    flipper.join();
    EXPECT_EQ(run.load(), 1);

    qvJobTimelineDrawing drawing;
    qv_JobTimeline_Draw(nullptr, 0.0f, &drawing);
    qv_JobTimeline_SetEnabled(false);
    qv_Time_SetClocksRunning(clocks_were_running);
    std::set<std::string> kinds;
    for (const auto& text : drawing.legend_texts) kinds.insert(text.text.substr(0, text.text.find('(')));
    EXPECT_TRUE(kinds.count("wait_graphics_fence")) << "the fence wait is on the timeline";
    EXPECT_TRUE(kinds.count("FencedFrameJob"));
    EXPECT_EQ(drawing.bars.size(), 2u);
}

}  // namespace qv_jobs_system_test

namespace qv_jobs_system_test {

// A frame-bound job that submits `count` more jobs to the queue kind it came from.
struct SubmitMore {
    std::atomic<int>* run;
    int count;
    bool immediate;
    void operator()() const {
        for (int i = 0; i < count; ++i) {
            if (immediate)
                qv_Jobs_SubmitImmediate(CountRun{run}, "Count");
            else
                qv_Jobs_SubmitFrame(CountRun{run}, "Count");
        }
    }
};

TEST_F(JobSystem, AJobThatOverfillsTheFrameBoundQueueItRunsFromDoesNotWaitForItself) {
    // No graphics lock installed: only the thread running the queue could ever make room.
    struct Case {
        bool immediate;
        int runs_after_first_run;  // the immediate run drains what its jobs add; a flip leaves the
                                   // next frame's 127 queued and runs the overflow at once
    } cases[] = {{true, 200}, {false, 200 - 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.immediate ? "immediate" : "frame");
        qv_Jobs_Init(1, 0);
        std::atomic<int> run{0};
        if (c.immediate)
            qv_Jobs_SubmitImmediate(SubmitMore{&run, 200, true}, "Fill");
        else
            qv_Jobs_SubmitFrame(SubmitMore{&run, 200, false}, "Fill");
        qv_jobs_test::ExpectReturnsInTime("the first run", [&] {
            if (c.immediate)
                qv_Jobs_RunImmediate();
            else
                qv_Jobs_FlipFrame(nullptr);
        });
        EXPECT_EQ(run.load(), c.runs_after_first_run);
        qv_Jobs_FlipFrame(nullptr);
        EXPECT_EQ(run.load(), 200);
        qv_Jobs_Shutdown();
    }
}

TEST_F(JobSystem, EveryThreadInWaitAllReturnsOnceTheWorkIsDone) {
    qv_Jobs_Init(2, 0);
    Gate gate;
    std::atomic<bool> holding{false};
    qv_Jobs_SubmitShared(Hold{&gate, &holding}, "Gate", 1);
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
    std::atomic<int> returned{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            qv_Jobs_WaitAll(false);
            ++returned;
        });
    }
    EXPECT_EQ(returned.load(), 0);
    gate.Open();
    EXPECT_TRUE(WaitUntil([&] { return returned.load() == 4; }));
    if (returned.load() != 4) std::_Exit(1);  // waiters that never return cannot be joined
    for (std::thread& w : waiters) w.join();
}

TEST_F(JobSystem, AJobParkedAgainAfterItsFenceWasSignalledAndResetWakesAWorkerAtTheNextSignal) {
    // No workers: the test makes each worker pass itself, so the signal and reset fall between passes.
    qv_Jobs_SetThreadCreator(CreateNoWorker);
    qv_Jobs_Init(1, 0);
    qvJobSemaphore& semaphore = qv_Jobs_GetSemaphore();
    auto drain = [&] {
        while (semaphore.try_acquire()) {
        }
    };
    QV::GraphicsFence fence;
    std::atomic<int> run{0};
    qv_Jobs_SubmitShared(CountRun{&run}, "Fenced", 1, &fence);
    qv_Jobs_HelpOnce();  // parked, the semaphore registered on the fence
    ASSERT_EQ(qv_Jobs_GetDeferred(), 1);

    fence.Signal();  // empties the fence's waiter list...
    fence.Reset();   // ...and the fence is unsignalled again before any worker looked
    qv_Jobs_HelpOnce();
    qv_Jobs_HelpOnce();  // parked anew twice: registered, but once
    ASSERT_EQ(qv_Jobs_GetDeferred(), 1);
    EXPECT_EQ(run.load(), 0);

    drain();
    fence.Signal();
    EXPECT_TRUE(semaphore.try_acquire());   // a worker would wake...
    EXPECT_FALSE(semaphore.try_acquire());  // ...one worker
    qv_Jobs_HelpOnce();
    EXPECT_EQ(run.load(), 1);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
}

}  // namespace qv_jobs_system_test

// The node queue: concurrent pushes, the drain that holds producers off, the pool and its heap overflow;
// and the small record operations beside it.
namespace {

TEST(NodeQueue, DrainReturnsEveryPushedValue) {
    constexpr std::uint32_t kProducers = 8;
    constexpr std::uint32_t kPerProducer = 100000;
    QV::NodeQueue queue;
    std::latch start(kProducers);
    std::vector<std::thread> producers;
    for (std::uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            start.arrive_and_wait();
            for (std::uint32_t i = 0; i < kPerProducer; ++i) queue.Push(p * kPerProducer + i);
        });
    }
    for (std::thread& t : producers) t.join();

    struct Seen {
        std::vector<std::uint8_t> hits = std::vector<std::uint8_t>(kProducers * kPerProducer, 0);
        std::vector<std::int64_t> last = std::vector<std::int64_t>(kProducers, -1);
        bool ordered = true;
    } seen;
    const std::uint32_t drained = queue.Drain(
        [](std::uint32_t value, void* user) {
            auto* s = static_cast<Seen*>(user);
            ++s->hits[value];
            const std::uint32_t producer = value / kPerProducer;
            if (static_cast<std::int64_t>(value) <= s->last[producer]) s->ordered = false;
            s->last[producer] = value;
        },
        &seen);
    EXPECT_EQ(drained, kProducers * kPerProducer);
    EXPECT_TRUE(seen.ordered) << "each producer's values keep their order";
    for (std::uint8_t hit : seen.hits) ASSERT_EQ(hit, 1);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetLockWord(), 0u);
}

TEST(NodeQueue, PushStartedDuringADrainLandsAfterIt) {
    QV::NodeQueue queue;
    queue.Push(1);
    queue.LockForDrain();
    std::latch started(1);
    std::thread producer([&] {
        started.count_down();
        queue.Push(2);
    });
    started.wait();
    // Whether the producer is already waiting or not there yet, its node cannot be in this drain.
    std::vector<std::uint32_t> values;
    queue.DrainLocked([](std::uint32_t v, void* user) { static_cast<std::vector<std::uint32_t>*>(user)->push_back(v); }, &values);
    producer.join();
    EXPECT_EQ(values, std::vector<std::uint32_t>{1});
    QV::NodePair first;
    queue.PeekFirst(&first);
    EXPECT_EQ(qv_NodePair_GetValue(&first), 2u);
    EXPECT_EQ(first.next, nullptr);
}

TEST(NodeQueue, NodesBeyondThePoolComeFromTheHeapAndAreFreed) {
    QV::NodeQueue queue;
    QV::NodePair pair;
    queue.PeekFirst(&pair);
    EXPECT_EQ(pair.value, 0u);
    EXPECT_EQ(pair.next, nullptr);

    int pooled = 0;
    for (std::uint32_t i = 0; i < 40; ++i) pooled += queue.GetPool().Owns(queue.Push(i + 1)) ? 1 : 0;
    EXPECT_EQ(pooled, 15);
    EXPECT_EQ(queue.GetPool().GetBlockSize(), sizeof(QV::QueueNode));

    // Walking the pairs visits the values in order.
    queue.PeekFirst(&pair);
    std::uint32_t expected = 1;
    for (; pair.value != 0; qv_NodePair_Next(&pair)) EXPECT_EQ(pair.value, expected++);
    EXPECT_EQ(expected, 41u);
    qv_NodePair_Clear(&pair);
    EXPECT_EQ(pair.next, nullptr);

    // The 25 heap nodes went back to the heap (the sanitizer build checks they are not lost), the 15 pool
    // nodes to the ring, which hands them out again.
    EXPECT_EQ(queue.Drain(), 40u);
    pooled = 0;
    for (std::uint32_t i = 0; i < 15; ++i) pooled += queue.GetPool().Owns(queue.Push(i)) ? 1 : 0;
    EXPECT_EQ(pooled, 15);
}

TEST(ThreadTask, GroupMoveConstructAndForwarderRelease) {
    int runs = 0;
    QV::ThreadTask plain = QV::MakeThreadTask([&runs] { ++runs; }, "Plain");
    EXPECT_EQ(plain.GetGroup(), nullptr);
    QV::TaskGroup group(4, 0);
    QV::ThreadTask grouped = QV::MakeThreadTask([] {}, QV::TaskGroupCompletion{&group, 3}, "Grouped");
    EXPECT_EQ(grouped.GetGroup(), &group);

    QV::ThreadTask moved;
    moved.MoveConstruct(plain);
    EXPECT_TRUE(moved.IsQueued());
    EXPECT_FALSE(plain.IsQueued());
    moved.ReleaseForwarder();
    EXPECT_EQ(moved.GetForwarder(), nullptr);
    grouped.ReleaseForwarder();
    EXPECT_EQ(runs, 0);
}

}  // namespace

// Task groups over the running job system: exactly-once runs under contention, claims by ticket, the
// slot ring, the wait flags and the destructor's help.
namespace qv_taskgroup_test {

using QV::TaskGroup;
using qv_jobs_test::CountRun;
using qv_jobs_test::Gate;
using qv_jobs_test::Hold;
using qv_jobs_test::JobsTest;
using qv_jobs_test::WaitUntil;

struct RecordThread {
    std::thread::id* thread;
    void operator()() const { *thread = std::this_thread::get_id(); }
};

class TaskGroupTest : public JobsTest {};

// A job system of one worker, held busy by a gate job until the test opens the gate.
class TaskGroupBusyWorker : public JobsTest {
protected:
    Gate gate;
    std::atomic<bool> holding{false};

    void SetUp() override {
        qv_Jobs_Init(1, 0);
        qv_Jobs_SubmitShared(Hold{&gate, &holding}, "Gate", 0);
        ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
    }
    void TearDown() override {
        gate.Open();
        qv_Jobs_WaitAll(false);
        JobsTest::TearDown();
    }
};

TEST_F(TaskGroupTest, TaskGroupRunsEveryJobExactlyOnceWithFourSubmittersAndAHelpingOwner) {
    qv_Jobs_Init(4, 2048);
    constexpr int kSubmitters = 4;
    constexpr int kJobs = 100000;
    std::vector<std::atomic<int>> runs(kJobs);
    TaskGroup group(64, 1);

    std::atomic<int> finished{0};
    std::vector<std::thread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&, s] {
            for (int i = s; i < kJobs; i += kSubmitters) group.Submit(CountRun{&runs[static_cast<std::size_t>(i)]}, "Count");
            ++finished;
        });
    }
    // The owner claims and runs still-queued jobs while the submitters are at work.
    while (finished.load() < kSubmitters) group.Wait(TaskGroup::kWaitRunQueued);
    for (auto& t : submitters) t.join();
    group.Wait(TaskGroup::kWaitRunQueued);

    EXPECT_EQ(group.PendingCount(), 0);
    int wrong = 0;
    for (auto& r : runs) wrong += r.load() == 1 ? 0 : 1;
    EXPECT_EQ(wrong, 0) << "jobs that did not run exactly once";
    // Claimed slots are popped later as empty records and still counted off.
    qv_Jobs_WaitAll(false);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
}

TEST_F(TaskGroupBusyWorker, AJobClaimedByTheWaiterRunsThereAndItsSlotIsCountedOffWhenPopped) {
    TaskGroup group(4, 0);
    std::thread::id ran_on;
    std::atomic<int> runs{0};
    group.Submit([&ran_on, &runs] {
        ran_on = std::this_thread::get_id();
        runs.fetch_add(1);
    }, "Claimed");
    EXPECT_EQ(group.PendingCount(), 1);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 2);  // the gate job and this one

    group.Wait(TaskGroup::kWaitRunQueued);
    EXPECT_EQ(group.PendingCount(), 0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 2) << "still in its queue slot, as an empty record";

    gate.Open();
    qv_Jobs_WaitAll(false);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
    EXPECT_EQ(runs.load(), 1) << "the worker popped it empty and did not run it again";
}

TEST_F(TaskGroupBusyWorker, CancelledJobsNeverRunAndTheGroupIsDoneWithThem) {
    TaskGroup group(8, 0);
    std::atomic<int> runs{0};
    for (int i = 0; i < 3; ++i) group.Submit(CountRun{&runs}, "Cancelled");
    EXPECT_EQ(group.PendingCount(), 3);

    EXPECT_TRUE(group.CancelQueued()) << "nothing of the group was running";
    EXPECT_EQ(group.PendingCount(), 0);
    EXPECT_TRUE(group.CancelQueued()) << "a second cancel finds nothing to take back";

    gate.Open();
    qv_Jobs_WaitAll(false);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0) << "the claimed records were popped empty";
    EXPECT_EQ(runs.load(), 0);
    group.Wait(TaskGroup::kWaitRunQueued);  // returns at once: nothing pending
}

TEST_F(TaskGroupBusyWorker, ARunningJobIsNotCancelledAndCountsItselfDown) {
    // The only worker is held by the fixture's gate job; this group's job is made to run on a thread
    // of ours, so that cancelling meets it running.
    TaskGroup group(4, 0);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    group.Submit([&] {
        started = true;
        while (!release.load()) std::this_thread::yield();
    }, "Running");
    const QV::TaskHandle handle = group.GetSlotHandle(1);
    std::thread runner([handle] { QV::ThreadTask::RunByTicket(handle); });
    while (!started.load()) std::this_thread::yield();

    EXPECT_FALSE(group.CancelQueued()) << "the running job is still pending";
    EXPECT_EQ(group.PendingCount(), 1);
    release = true;
    runner.join();
    group.Wait(TaskGroup::kWaitRunQueued);
    EXPECT_EQ(group.PendingCount(), 0);
    gate.Open();
    qv_Jobs_WaitAll(false);
}

TEST_F(TaskGroupBusyWorker, TheFirstJobOfALargerGroupLandsInSlotOne) {
    TaskGroup group(16, 0);
    std::atomic<int> run{0};
    group.Submit(CountRun{&run}, "First");
    EXPECT_EQ(group.GetSlotHandle(0).ticket, 0u);
    const QV::TaskHandle handle = group.GetSlotHandle(1);
    EXPECT_NE(handle.ticket, 0u);
    ASSERT_NE(handle.task, nullptr);
    EXPECT_EQ(handle.task->GetTicket(), handle.ticket);
    group.Wait(TaskGroup::kWaitRunQueued);
    EXPECT_EQ(run.load(), 1);
}

TEST_F(TaskGroupBusyWorker, AGroupOfOneUsesSlotZeroAndEachSubmissionWaitsForThePreviousJob) {
    TaskGroup group(1, 0);
    std::atomic<int> first{0}, second{0};
    group.Submit(CountRun{&first}, "First");
    const QV::TaskHandle first_handle = group.GetSlotHandle(0);
    ASSERT_NE(first_handle.ticket, 0u);

    std::atomic<bool> second_submitted{false};
    std::thread submitter([&] {
        group.Submit(CountRun{&second}, "Second");
        second_submitted = true;
    });
    // The first job is still queued (the only worker is held). The second submission finds the group
    // full and runs the queued job it waits for itself, unless this thread claims it first: either way
    // the first job runs once and frees the slot.
    QV::ThreadTask::RunByTicket(first_handle);
    submitter.join();
    EXPECT_TRUE(second_submitted.load());
    EXPECT_EQ(first.load(), 1);
    const QV::TaskHandle second_handle = group.GetSlotHandle(0);
    EXPECT_NE(second_handle.ticket, first_handle.ticket) << "slot 0 again, with the second job";
    group.Wait(TaskGroup::kWaitRunQueued);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(group.PendingCount(), 0);
}

TEST_F(TaskGroupBusyWorker, WaitTwoRunsTheGroupsQueueOnTheCallingThread) {
    TaskGroup group(8, 1);
    std::vector<std::thread::id> threads(5);
    for (auto& t : threads) group.Submit(RecordThread{&t}, "Helped");
    group.Wait(TaskGroup::kWaitHelpQueue);
    EXPECT_EQ(group.PendingCount(), 0);
    for (auto& t : threads) EXPECT_EQ(t, std::this_thread::get_id());
}

TEST_F(TaskGroupBusyWorker, DestroyingAGroupRunsItsStillQueuedJobs) {
    std::unique_ptr<TaskGroup> group(qv_NewTaskGroup(0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetCapacity(), 64u);
    EXPECT_EQ(group->GetQueueIndex(), 0);
    std::vector<std::thread::id> threads(5);
    for (auto& t : threads) group->Submit(RecordThread{&t}, "Queued");
    group.reset();
    for (auto& t : threads) EXPECT_EQ(t, std::this_thread::get_id());
}

TEST_F(TaskGroupTest, WaitNineReturnsOnceAJobRunningOnAWorkerCompletes) {
    qv_Jobs_Init(1, 0);
    TaskGroup group(4, 1);
    Gate gate;
    std::atomic<bool> holding{false};
    group.Submit(Hold{&gate, &holding}, "Running");
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));  // popped and running: nothing to claim
    std::thread opener([&] { gate.Open(); });
    EXPECT_EQ(group.Wait(TaskGroup::kWaitRunQueued | TaskGroup::kWaitPoll), 0);
    EXPECT_EQ(group.PendingCount(), 0);
    opener.join();
}

TEST_F(TaskGroupTest, WaitOnAGroupWithNothingPendingReturnsAtOnce) {
    qv_Jobs_Init(1, 0);
    TaskGroup group(2, 1);
    for (std::uint32_t flags : {1u, 2u, 4u, 9u}) EXPECT_EQ(group.Wait(flags), 0);
    TaskGroup rounded(3, 0);
    EXPECT_EQ(rounded.GetCapacity(), 4u);
}

TEST_F(TaskGroupTest, ABatchReusesItsGroupAndItsSlotsInRingOrder) {
    qv_Jobs_Init(3, 0);
    TaskGroup group(16, 1);
    std::vector<std::atomic<int>> runs(1000);
    for (int batch = 0; batch < 4; ++batch) {
        for (auto& r : runs) group.Submit(CountRun{&r}, "Batch");
        group.Wait(batch % 2 ? TaskGroup::kWaitPlain : TaskGroup::kWaitRunQueued);
        EXPECT_EQ(group.PendingCount(), 0);
        for (auto& r : runs) ASSERT_EQ(r.load(), batch + 1);
    }
}

}  // namespace qv_taskgroup_test

namespace qv_taskgroup_test {

// A job that fills a small group of its own with eight jobs and waits for them.
struct FillNestedGroup {
    std::atomic<int>* run;
    void operator()() const {
        TaskGroup group(2, 0);
        for (int i = 0; i < 8; ++i) group.Submit(CountRun{run}, "Inner");
        group.Wait(TaskGroup::kWaitRunQueued);
    }
};

TEST_F(TaskGroupTest, NestedGroupsFillingTheirSlotsWhileEveryWorkerWaitsStillFinish) {
    qv_Jobs_Init(2, 0);
    ASSERT_EQ(qv_Jobs_GetStartedWorkerCount(), 2);
    std::atomic<int> run{0};
    // One outer job per worker: no worker is left to run the inner jobs the full groups wait for.
    for (int i = 0; i < 2; ++i) qv_Jobs_SubmitShared(FillNestedGroup{&run}, "Outer", 1);
    qv_jobs_test::ExpectReturnsInTime("waiting for the outer jobs", [] { qv_Jobs_WaitAll(false); });
    EXPECT_EQ(run.load(), 16);
}

// Outer jobs that each fill a group of their own with many short jobs and wait for it, while the owner
// waits for the outer group and a shared queue fills: jobs claimed early by ticket leave their records
// in the queue, and when every thread only yielded for room, nobody popped them. Whoever must wait for
// room or a slot runs queued work meanwhile, dropping the records of jobs that already ran.
struct FillLargeGroup {
    std::atomic<int>* run;
    int queue;
    void operator()() const {
        TaskGroup group(64, queue);
        for (int i = 0; i < 200; ++i) group.Submit(CountRun{run}, "Inner");
        group.Wait(TaskGroup::kWaitRunQueued);
    }
};

TEST_F(TaskGroupTest, NestedGroupsOnAFullSharedQueueStillFinish) {
    qv_jobs_test::FakeProcessors processors(8);
    for (const int inner_queue : {1, 0}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(::testing::Message() << "inner queue " << inner_queue << ", round " << round);
            qv_Jobs_Init(7, 2048);
            ASSERT_EQ(qv_Jobs_GetStartedWorkerCount(), 7);
            std::atomic<int> run{0};
            qv_jobs_test::ExpectReturnsInTime("nested groups on a full shared queue", [&] {
                TaskGroup outer(64, 1);
                for (int i = 0; i < 16; ++i) outer.Submit(FillLargeGroup{&run, inner_queue}, "Outer");
                outer.Wait(TaskGroup::kWaitRunQueued);
            });
            EXPECT_EQ(run.load(), 16 * 200);
            qv_Jobs_WaitAll(false);
            EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
            qv_Jobs_Shutdown();
        }
    }
}

}  // namespace qv_taskgroup_test
