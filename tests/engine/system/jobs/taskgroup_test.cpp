// Task groups over the running job system: exactly-once runs under contention, claims by ticket, the
// slot ring, the wait flags and the destructor's help.
#include "engine/system/jobs/qv_TaskGroup.h"

#include "jobs_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

    EXPECT_EQ(group.GetPending(), 0);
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
    EXPECT_EQ(group.GetPending(), 1);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 2);  // the gate job and this one

    group.Wait(TaskGroup::kWaitRunQueued);
    EXPECT_EQ(group.GetPending(), 0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 2) << "still in its queue slot, as an empty record";

    gate.Open();
    qv_Jobs_WaitAll(false);
    EXPECT_EQ(qv_Jobs_GetOutstanding(), 0);
    EXPECT_EQ(runs.load(), 1) << "the worker popped it empty and did not run it again";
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
    EXPECT_EQ(group.GetPending(), 0);
}

TEST_F(TaskGroupBusyWorker, WaitTwoRunsTheGroupsQueueOnTheCallingThread) {
    TaskGroup group(8, 1);
    std::vector<std::thread::id> threads(5);
    for (auto& t : threads) group.Submit(RecordThread{&t}, "Helped");
    group.Wait(TaskGroup::kWaitHelpQueue);
    EXPECT_EQ(group.GetPending(), 0);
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
    EXPECT_EQ(group.GetPending(), 0);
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
        EXPECT_EQ(group.GetPending(), 0);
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
