// Interval timers: catching up, the late jump, the step limit, backward time, registration.
#include "time_FakeClock.h"

#include <vector>

namespace qv_interval_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeReplay;

// What the call-backs saw.
struct Seen {
    // The call-backs are plain functions without a context argument, so they can report only
    // through static members. These outlive a single test, which is why Clear runs in SetUp and
    // again between two scenarios of one test.
    static inline std::vector<std::int32_t> steps;  // due time of each step
    static inline int notifies = 0;
    static inline bool notify_passed = false;
    // -1 means Finish has not run yet; 0 could not say that, because 0 is a normal remainder.
    static inline std::int32_t finish_remaining = -1;
    static inline bool finish_no_step = false;
    static inline bool finish_overrun = false;
    static inline int finish_result = 7;
    static inline int stop_after = 1000;  // the step answers false once this many steps have run
    static inline bool resync_answer = false;
    static inline int resyncs = 0;

    static void Clear() {
        steps.clear();
        notifies = 0;
        notify_passed = false;
        finish_remaining = -1;
        finish_no_step = false;
        finish_overrun = false;
        finish_result = 7;
        stop_after = 1000;
        resync_answer = false;
        resyncs = 0;
    }
    // The due time is filed before the count is compared, so the step that answers false is in the
    // list too. With stop_after at 2, the second call sees a size of 2 and ends the run.
    static bool Step(std::int32_t, std::int32_t due) {
        steps.push_back(due);
        return static_cast<int>(steps.size()) < stop_after;
    }
    static void Notify(std::int32_t, std::int32_t, bool passed) {
        ++notifies;
        notify_passed = passed;
    }
    static int Finish(std::int32_t remaining, bool no_step, bool overrun) {
        finish_remaining = remaining;
        finish_no_step = no_step;
        finish_overrun = overrun;
        return finish_result;
    }
    static bool Resync(std::int32_t, std::int32_t, std::int32_t) {
        ++resyncs;
        return resync_answer;
    }
};

// The frame clock is set exactly through a played-back recording (frame time, step in seconds).
class IntervalTimer : public ClockTest {
protected:
    FakeReplay replay;

    // A new record takes its call-backs from these defaults, so they are set before a test
    // registers a timer. The resync slot stays null here; a test that needs it sets it on the
    // record.
    void SetUp() override {
        ClockTest::SetUp();
        Seen::Clear();
        qv_IntervalTimer_SetDefaultCallbacks({Seen::Step, Seen::Notify, Seen::Finish, nullptr});
        qv_Time_SetReplayClock(&replay);
    }
    // The recording holds seconds while the timers count milliseconds, so 1.05f gives a now of
    // 1050. A negative step makes the frame run backward.
    void At(float frame_time_s, float step_s, float prev_frame_time_s = 0.0f) {
        replay.values[QV::IReplayClock::kFrameTime] = frame_time_s;
        replay.values[QV::IReplayClock::kSmoothedStep] = step_s;
        replay.values[QV::IReplayClock::kPrevFrameTime] = prev_frame_time_s;
    }
    // Register leaves the due time at 0, which counts as unset, so the wanted start is written
    // afterwards. Register can answer null, hence the check before the write.
    static qvIntervalTimer* Timer(std::int32_t period, std::int32_t due) {
        qvIntervalTimer* t = qv_IntervalTimer_Register(period);
        if (t) t->due = due;
        return t;
    }
};

TEST_F(IntervalTimer, CatchesUpStepByStepAndReportsWhatIsLeft) {
    At(1.05f, 0.016f);
    qvIntervalTimer* t = Timer(20, 1000);
    ASSERT_NE(t, nullptr);
    // Now is 1050, so the due time climbs from 1000 through 1020 and 1040 to 1060, the first value
    // not behind now. The remainder is 1060 - 1050 = 10, and Run hands back what Finish returned.
    EXPECT_EQ(qv_IntervalTimer_Run(t), 7);
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1020, 1040, 1060}));
    EXPECT_EQ(Seen::notifies, 1);
    EXPECT_TRUE(Seen::notify_passed);
    EXPECT_EQ(Seen::finish_remaining, 10);
    EXPECT_FALSE(Seen::finish_no_step);
    EXPECT_FALSE(Seen::finish_overrun);

    // Run again in the same frame: the timer is ahead, nothing steps.
    Seen::steps.clear();
    // Notify and Finish are called even when nothing steps: both flags change from what the first
    // run left in them.
    qv_IntervalTimer_Run(t);
    EXPECT_TRUE(Seen::steps.empty());
    EXPECT_FALSE(Seen::notify_passed);
    EXPECT_TRUE(Seen::finish_no_step);
    EXPECT_EQ(Seen::finish_remaining, 10);
}

TEST_F(IntervalTimer, FarBehindWithoutResyncJumpsInsteadOfFiringEveryStep) {
    At(1.6f, 0.016f);
    qvIntervalTimer* t = Timer(20, 1000);
    // The timer is 600 ms late, so the due time first moves to the last boundary before now, 20 x
    // (1599 / 20) = 1580. The next test is 400 ms late and gets no such jump.
    qv_IntervalTimer_Run(t);
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1600})) << "jumped to 1580, one step to catch up";
    EXPECT_FALSE(Seen::finish_overrun);
    EXPECT_EQ(t->due, 1600);
}

TEST_F(IntervalTimer, StepThatAlwaysContinuesStopsAtTheLimitAndOverruns) {
    At(1.4f, 0.016f);
    qvIntervalTimer* t = Timer(10, 1000);
    // Now is 1400, 40 periods ahead of the due time. The record's limit of 10 steps ends the run
    // at 1100, still 300 ms short, and that shortfall is the overrun.
    qv_IntervalTimer_Run(t);
    ASSERT_EQ(Seen::steps.size(), 10u);
    EXPECT_EQ(Seen::steps.back(), 1100);
    EXPECT_TRUE(Seen::finish_overrun);
    EXPECT_EQ(t->due, 1400) << "without a resynchronise call-back the due time moves up to now";
    EXPECT_EQ(Seen::finish_remaining, 0);

    // With a resynchronise call-back (answering false) the due time stays where the steps left it.
    Seen::Clear();
    qvIntervalTimer* r = Timer(10, 1000);
    // The call-back is asked once and refuses, yet having one is enough to keep the due time at
    // 1100 instead of moving it up to 1400.
    r->resync = Seen::Resync;
    qv_IntervalTimer_Run(r);
    EXPECT_EQ(Seen::resyncs, 1);
    EXPECT_EQ(Seen::steps.size(), 10u);
    EXPECT_TRUE(Seen::finish_overrun);
    EXPECT_EQ(r->due, 1100);
}

TEST_F(IntervalTimer, StepAnsweringFalseEndsTheRunWithoutOverrun) {
    At(1.4f, 0.016f);
    Seen::stop_after = 2;
    qvIntervalTimer* t = Timer(10, 1000);
    // At 1020 the timer is still 380 ms behind, but an answer of false is a wanted end: no overrun
    // is reported and the due time is not moved up to now.
    qv_IntervalTimer_Run(t);
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1010, 1020}));
    EXPECT_FALSE(Seen::finish_overrun);
    EXPECT_EQ(t->due, 1020);
}

TEST_F(IntervalTimer, ResyncAnsweringTrueMovesDueToTheBoundaryBeforeNow) {
    At(2.0f, 0.016f);
    qvIntervalTimer* t = Timer(16, 100);
    t->resync = Seen::Resync;
    Seen::resync_answer = true;
    // The division uses now - 1. With 2000 itself, 16 x 125 would land on now and leave no step to
    // run.
    qv_IntervalTimer_Run(t);
    // 16 x (1999 / 16) = 1984, then one step to 2000.
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{2000}));
}

TEST_F(IntervalTimer, UnsetDueStartsOnePeriodAfterThePreviousFrame) {
    At(12.5f, 0.016f, 12.48f);
    qvIntervalTimer* t = Timer(16, 0);
    t->resync = Seen::Resync;  // answers false: no jump
    // Now is 12500, so 12496 is still behind and a second step follows; 12512 is past now and ends
    // the run.
    qv_IntervalTimer_Run(t);
    EXPECT_TRUE(Seen::notify_passed) << "an unset due time counts as passed";
    // 16 x (ceil(12480 / 16) + 1) = 12496, then 12512.
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{12496, 12512}));
}

TEST_F(IntervalTimer, BackwardTimeStepsGoBackOnePeriodEach) {
    At(1.0f, -0.016f);
    qvIntervalTimer* t = Timer(20, 1100);
    // With a negative step the comparison turns round: the period is subtracted until the due time
    // is no longer above now, from 1100 down to 1000.
    qv_IntervalTimer_Run(t);
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1080, 1060, 1040, 1020, 1000}));
    EXPECT_EQ(Seen::finish_remaining, 0);

    // Unset due while running backward: one period before the previous frame's boundary.
    Seen::Clear();
    At(1.0f, -0.016f, 1.01f);
    qvIntervalTimer* u = Timer(20, 0);
    u->resync = Seen::Resync;
    qv_IntervalTimer_Run(u);
    // 20 x (ceil(1010 / 20) - 1) = 1000: already at now, one step.
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1000}));
}

TEST_F(IntervalTimer, RegisterTakesFreeRecordsUntilTheTableIsFull) {
    // A period of zero or less is refused and uses up no record, as the count further down
    // confirms.
    EXPECT_EQ(qv_IntervalTimer_Register(0), nullptr);
    EXPECT_EQ(qv_IntervalTimer_Register(-5), nullptr);

    qvIntervalTimer* first = qv_IntervalTimer_Register(16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->state, kQvIntervalTimerOwner);
    EXPECT_EQ(first->max_steps, 10);
    EXPECT_EQ(first->due, 0);
    EXPECT_EQ(first->step, &Seen::Step);
    EXPECT_EQ(first->resync, nullptr);
    // Starts at 1 because first already holds a record.
    for (int i = 1; i < kQvIntervalTimerCount; ++i) EXPECT_NE(qv_IntervalTimer_Register(16), nullptr);
    EXPECT_EQ(qv_IntervalTimer_Register(16), nullptr);

    qv_Time_ResetClocks();  // frees every record
    EXPECT_EQ(qv_IntervalTimer_Register(16), first);
}

TEST_F(IntervalTimer, EachRunnerRunsOnlyTheRecordsInItsState) {
    At(1.05f, 0.016f);
    qvIntervalTimer* all = Timer(20, 1000);
    qvIntervalTimer* real = Timer(20, 1000);
    qvIntervalTimer* owned = Timer(20, 1000);
    // Register hands out records in the owner state, which neither runner below touches. The state
    // is changed afterwards to assign a record to a runner.
    all->state = kQvIntervalTimerRunAll;
    real->state = kQvIntervalTimerRealClock;

    Seen::finish_result = 42;
    // The runner passes on the result of Finish.
    EXPECT_EQ(qv_Time_RunIntervalTimers(), 42);
    EXPECT_EQ(all->due, 1060);
    EXPECT_EQ(real->due, 1000);
    EXPECT_EQ(owned->due, 1000);

    Seen::finish_result = 5;
    EXPECT_EQ(qv_Time_UpdateRealClock(), 5);
    EXPECT_EQ(real->due, 1060);
    EXPECT_EQ(owned->due, 1000);

    qv_IntervalTimer_ClearAll();
    // finish_result is still 5 here, so an answer of 0 shows that Finish was not called at all.
    EXPECT_EQ(qv_Time_RunIntervalTimers(), 0) << "nothing ran";
}

}  // namespace qv_interval_test
