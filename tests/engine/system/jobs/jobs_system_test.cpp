// The job system with real workers: sizing, worker names, full queues, fences and the deferred ring,
// frame and immediate jobs, the flip through the end-of-frame service, start and stop.
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_Time.h"

#include "jobs_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

TEST_F(JobSystem, AFullFrameQueueRunsTheJobAtOnceForTheGraphicsLockHolderAndMakesOthersWait) {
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

    // Another thread without the lock: its 128th job waits for the flip, then goes to the next frame.
    std::vector<std::atomic<int>> counts(128);
    std::atomic<int> submitted{0};
    std::thread submitter([&] {
        for (auto& c : counts) {
            qv_Jobs_SubmitFrame(CountRun{&c}, "FrameJob");
            ++submitted;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return submitted.load() == 127; }));
    EXPECT_EQ(counts[127].load(), 0);
    // Runs the first 127; the 128th gets in once there is room (into the emptying queue or the new
    // current one).
    qv_Jobs_FlipFrame(nullptr);
    submitter.join();
    for (int i = 0; i < 127; ++i) EXPECT_EQ(counts[static_cast<std::size_t>(i)].load(), 1);
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(counts[127].load(), 1);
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
