// The wrapper's gate, forwarding, locks and job mode, against a menu system that counts what reaches it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/graphics/render/qv_RenderThreading.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/ui/qv_Zorv.h"

namespace {

// Bounds both waits of the gate, so a call that never comes makes a test fail and not hang.
constexpr auto kGenerous = std::chrono::seconds(10);

// A gate a menu-system call can be held at until the test lets it go.
class Gate {
public:
    // Counts the caller in, wakes a waiting WaitFor, then holds the caller until Open or the
    // time-out. The wait releases m_lock, so several callers can be held at the same time.
    void Arrive() {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait_for(hold, kGenerous, [&] { return m_open; });
    }
    // Waits until n callers are held (false on time-out).
    bool WaitFor(int n) {
        // m_arrived counts arrivals and is not lowered when callers leave, so the number means
        // callers held just as long as the gate has not been opened.
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kGenerous, [&] { return m_arrived >= n; });
    }
    // The gate stays open: a caller that arrives later passes straight through.
    void Open() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Guards m_arrived and m_open, which the waiting threads test in their predicates.
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
};

// The real menu system, with the calls the wrapper forwards counted and their arguments kept.
class CountingMenuSystem : public CZorv {
public:
    void Initialise() override {
        ++initialised;
        CZorv::Initialise();
    }
    // Stands in for the real pass and does not call it. It returns true so that a false from the
    // wrapper shows that the call was not made inline.
    bool Update() override {
        updates.push_back(std::this_thread::get_id());
        return true;
    }
    // The thread is noted before the gate, and the real pass runs after it, so a test can hold the
    // caller in the middle of a forwarded pass.
    void PostUpdate() override {
        postUpdates.push_back(std::this_thread::get_id());
        if (holdPostUpdate) holdPostUpdate->Arrive();
        CZorv::PostUpdate();
    }
    void Draw() override { ++draws; }
    // Samples the wrapper's started flag at the moment the call arrives, which shows the order of
    // the two steps. The real push is not run, so the name need not belong to a menu.
    void PushMenu(const char* name) override {
        startedWhenPushed = wrapper && wrapper->IsStarted();
        pushed = name;
        if (holdPush) holdPush->Arrive();
    }
    void ShowDialog(const char* name) override {
        startedWhenShown = wrapper && wrapper->IsStarted();
        shown = name;
    }
    CZorvMenu* MarkMenuForDeletion(const char* name) override {
        marked = name;
        return nullptr;
    }
    // Passed on to the real system as well, since a test reads the layout count that results.
    void SetScreens(qvRenderTarget* const* targets, std::uint32_t count) override {
        screenCount = count;
        CZorv::SetScreens(targets, count);
    }
    void SetFallbackDevice(std::int32_t device) override { fallback = device; }
    CZorvScreenRegion GetScreenRegion(std::uint32_t screen, std::uint32_t region) override {
        regionAsked = {screen, region};
        return CZorv::GetScreenRegion(screen, region);
    }
    // inside is the number of callers in this method right now. It is atomic because readers
    // sharing the lock run through here together.
    bool IsDialogShowing() override {
        inside.fetch_add(1);
        if (holdQuery) holdQuery->Arrive();
        inside.fetch_sub(1);
        return false;
    }

    QV::CMenuSystemWrapper* wrapper = nullptr;
    int initialised = 0;
    // Not guarded by a lock: the tests read these lists after the pass has returned or its job has
    // been waited for.
    std::vector<std::thread::id> updates;
    std::vector<std::thread::id> postUpdates;
    int draws = 0;
    // This flag and the next start at the value their tests do not expect, so a call that never
    // arrives fails the check: a push must find the wrapper started, a dialog must find it not
    // started.
    bool startedWhenPushed = false;
    bool startedWhenShown = true;
    std::string pushed, shown, marked;
    std::uint32_t screenCount = 0;
    std::int32_t fallback = 0;
    // Neither number is one the wrapper passes, so a missing call cannot look like (0, 8).
    std::pair<std::uint32_t, std::uint32_t> regionAsked{99, 99};
    std::atomic<int> inside{0};
    // A null gate holds nobody. A test sets the gate before it starts the thread that is to be
    // held.
    Gate* holdPush = nullptr;
    Gate* holdQuery = nullptr;
    Gate* holdPostUpdate = nullptr;
};

struct WrapperTest : ::testing::Test {
    WrapperTest() {
        // The fixture keeps a plain pointer to the system it hands to Attach, so that tests can
        // read its counters.
        system = new CountingMenuSystem;
        system->wrapper = &wrapper;
        wrapper.Attach(system);
    }
    QV::CMenuSystemWrapper wrapper;
    CountingMenuSystem* system;
};

TEST_F(WrapperTest, PassesWaitForTheFirstPushAndAttachInitialisesOnce) {
    EXPECT_EQ(system->initialised, 1);
    // Before the start the passes return without reaching the system, and Update reports false.
    EXPECT_FALSE(wrapper.Update());
    wrapper.PostUpdate();
    wrapper.Draw();
    EXPECT_TRUE(system->updates.empty());
    EXPECT_TRUE(system->postUpdates.empty());
    EXPECT_EQ(system->draws, 0);

    wrapper.PushMenu("frontend.start_screen");
    EXPECT_TRUE(system->startedWhenPushed) << "started is set before the push is forwarded";
    EXPECT_EQ(system->pushed, "frontend.start_screen");
    EXPECT_TRUE(wrapper.Update());
    wrapper.PostUpdate();
    wrapper.Draw();
    EXPECT_EQ(system->updates.size(), 1u);
    EXPECT_EQ(system->postUpdates.size(), 1u);
    EXPECT_EQ(system->draws, 1);
    EXPECT_EQ(system->initialised, 1);
}

TEST_F(WrapperTest, ADialogStartsThePassesAfterItIsShown) {
    wrapper.ShowDialog("in_game.pause");
    EXPECT_FALSE(system->startedWhenShown);
    EXPECT_EQ(system->shown, "in_game.pause");
    EXPECT_TRUE(wrapper.IsStarted());
}

TEST_F(WrapperTest, TheGameFacingFormsForwardTheirFixedArguments) {
    wrapper.DeleteHudMenu();
    EXPECT_EQ(system->marked, "hud.main");
    qvRenderTarget* targets[2] = {nullptr, nullptr};
    // The game-facing form takes no count. The wrapper passes 1, so one layout results although
    // the array has two entries.
    wrapper.SetScreens(targets);
    EXPECT_EQ(system->screenCount, 1u);
    EXPECT_EQ(system->GetLayoutCount(), 1u);
    wrapper.SetFallbackDevice();
    EXPECT_EQ(system->fallback, -2);
    const CZorvScreenRegion region = wrapper.GetScreenRegion();
    EXPECT_EQ(system->regionAsked, (std::pair<std::uint32_t, std::uint32_t>{0, 8}));
    EXPECT_EQ(region.m[0], 1.0f);
    EXPECT_EQ(region.m[3], 1.0f);
}

TEST_F(WrapperTest, JobModeRunsUpdateThenPostUpdateOnAWorkerAndDrawsOnTheCallerWithoutARenderThread) {
    qv_Jobs_Init(1, 0);
    {
        // Opens the passes without a push or a dialog.
        wrapper.MarkStarted();
        wrapper.SetJobMode(true);
        // In job mode false does not mean that the passes are closed: the pass was handed to a
        // job, so the caller gets no result from it.
        EXPECT_FALSE(wrapper.Update());
        EXPECT_TRUE(wrapper.GetJobMode());
        wrapper.PostUpdate();  // nothing inline in job mode
        // A plain wait: the job is left to the worker (the wrapper's own wait would run it here).
        QV::CMenuSystemWrapper::GetUpdateTaskGroup()->Wait(QV::TaskGroup::kWaitPlain);
        ASSERT_EQ(system->updates.size(), 1u);
        ASSERT_EQ(system->postUpdates.size(), 1u);
        EXPECT_NE(system->updates[0], std::this_thread::get_id()) << "the job ran on a worker";
        EXPECT_EQ(system->postUpdates[0], system->updates[0]);
        EXPECT_EQ(QV::CMenuSystemWrapper::GetDrawTaskGroup()->PendingCount(), 0) << "no draw job without a render thread";
        // Without a render thread the caller's draw draws the menus (a threaded race frame's HUD), after
        // the frame's update job: one queued and not yet run is run first.
        wrapper.Draw();
        EXPECT_EQ(system->draws, 1);
        EXPECT_FALSE(wrapper.Update());
        wrapper.Draw();
        // The test did not wait for this second job, so the count of 2 shows that Draw saw it
        // finished first.
        EXPECT_EQ(system->updates.size(), 2u) << "the update job ran before the draw";
        EXPECT_EQ(system->draws, 2);

        // With a render thread the draw follows the update as a job of its own.
        qv_Render_SetThreadedRendering(true);
        EXPECT_FALSE(wrapper.Update());
        // The draw job follows the update job, so the update is waited for first and the draw
        // after it.
        wrapper.WaitForUpdateJob();
        wrapper.WaitForDrawJob();
        wrapper.Draw();  // the render thread's job draws: the caller's draw adds none
        // A setting outside the wrapper, put back so that later tests run without a render thread.
        qv_Render_SetThreadedRendering(false);
        EXPECT_EQ(system->updates.size(), 3u);
        // Two draws came from the caller and one from the draw job.
        EXPECT_EQ(system->draws, 3);

        // Job mode ends before the job system is shut down. Update then runs on the caller again
        // and returns the system's true.
        wrapper.SetJobMode(false);
        EXPECT_TRUE(wrapper.Update());
        EXPECT_EQ(system->updates.back(), std::this_thread::get_id());
    }
    qv_Jobs_Shutdown();
}

TEST_F(WrapperTest, ReadersShareTheLockAndAWriterExcludesThem) {
    Gate queries;
    system->holdQuery = &queries;
    std::thread first([&] { wrapper.IsDialogShowing(); });
    std::thread second([&] { wrapper.IsDialogShowing(); });
    // The gate keeps the first reader inside the forwarder, so a second arrival is possible just
    // when the lock lets both in.
    EXPECT_TRUE(queries.WaitFor(2)) << "both readers entered at once";
    EXPECT_EQ(system->inside.load(), 2);
    queries.Open();
    first.join();
    second.join();

    Gate push;
    system->holdPush = &push;
    std::thread writer([&] { wrapper.PushMenu("m"); });
    ASSERT_TRUE(push.WaitFor(1));
    // Tried and not waited for: the writer is held at the gate until this thread opens it, so a
    // blocking read lock here would stall both.
    EXPECT_FALSE(wrapper.GetLock().TryReadLock()) << "a reader waits while a write forwarder runs";
    push.Open();
    writer.join();
    // The writer has returned, so the lock can be had again. A successful try must be released by
    // hand.
    ASSERT_TRUE(wrapper.GetLock().TryReadLock());
    wrapper.GetLock().ReadUnlock();
}

TEST_F(WrapperTest, PropertiesBypassTheLockWhileAPassHoldsIt) {
    Gate pass;
    system->holdPostUpdate = &pass;
    wrapper.MarkStarted();
    std::thread frame([&] { wrapper.PostUpdate(); });
    ASSERT_TRUE(pass.WaitFor(1));
    // The frame thread is held inside PostUpdate at this point, and the look-up has to come back
    // without waiting for it.
    CZorvProperty* music = wrapper.GetProperty(qv_CrcKey_Continue("music", 0));
    ASSERT_NE(music, nullptr);
    music->setBool(true);
    // A second look-up with the same key reads the value written through the first pointer.
    EXPECT_TRUE(wrapper.GetProperty(qv_CrcKey_Continue("music", 0))->getBool());
    pass.Open();
    frame.join();
}

TEST(MenuSystemWrapperBoot, BootTakesTheReadLockInsideItsWriteLock) {
    QV::CMenuSystemWrapper wrapper;
    wrapper.Attach(new CZorv);
    EXPECT_TRUE(wrapper.Boot());  // returns: the nested read lock did not deadlock
    EXPECT_FALSE(wrapper.GetLock().IsWriteHeldByCaller());
}

TEST(MenuSystemWrapperBoot, HammeringReadForwardersDuringJobUpdatesIsSafe) {
    qv_Jobs_Init(2, 0);
    {
        QV::CMenuSystemWrapper wrapper;
        wrapper.Attach(new CZorv);
        wrapper.MarkStarted();
        wrapper.SetJobMode(true);
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;
        // Four readers call three read forwarders without pause while the update jobs run on the
        // workers.
        for (int i = 0; i < 4; ++i)
            readers.emplace_back([&] {
                while (!stop.load()) {
                    wrapper.IsDialogShowing();
                    wrapper.GetFocusStackIndex();
                    wrapper.GetInputSourceType();
                }
            });
        for (int frame = 0; frame < 50; ++frame) {
            // Written from this thread while the readers are running, and before the frame's
            // update job is queued.
            wrapper.GetProperty(qv_CrcKey_Continue("frame", 0))->setS32(frame);
            wrapper.Update();
            wrapper.WaitForUpdateJob();
        }
        stop.store(true);
        // The readers use the wrapper by reference, so they are joined before its block ends. The
        // block in turn ends before the job system is shut down.
        for (std::thread& reader : readers) reader.join();
        // The frames run from 0 to 49, so the last value written is 49.
        EXPECT_EQ(wrapper.GetProperty(qv_CrcKey_Continue("frame", 0))->getS32(), 49);
    }
    qv_Jobs_Shutdown();
}

}  // namespace
