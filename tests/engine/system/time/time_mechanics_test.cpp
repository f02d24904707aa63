// The mechanics timer, the next due time and the activity window.
#include "time_FakeClock.h"

#include "engine/system/time/qv_TimerMechanics.h"

#include <vector>

namespace qv_mechanics_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;
using qv_clocks_test::FakeReplay;

struct MechanicsSteps {
    static inline std::vector<std::int32_t> due;
    // Answers true each time, so a run ends by reaching now or the step limit, not by the step's
    // own wish.
    static bool Step(std::int32_t, std::int32_t at) {
        due.push_back(at);
        return true;
    }
};

class MechanicsTimer : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        // The list is static and would otherwise still hold the steps of the previous test.
        MechanicsSteps::due.clear();
        qv_IntervalTimer_SetDefaultCallbacks({MechanicsSteps::Step, nullptr, nullptr, nullptr});
        // A sixtieth of a second is 16.67 ms, which the millisecond step rounds to 17.
        qv_Time_SetMechanicsStep(1.0f / 60.0f);
    }
};

TEST_F(MechanicsTimer, ResetStartsMechanicsAndGameTimeAtZero) {
    EXPECT_EQ(qv_Time_GetMechanicsStepMs(), 17);
    qvIntervalTimer* timer = qv_MechanicsTimer_Register();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(qv_MechanicsTimer_Register(), timer) << "one record";
    EXPECT_EQ(timer->period, 17);
    EXPECT_EQ(timer->state, kQvIntervalTimerOwner);

    // Moves the real clock, the mechanics time and the step away from their start values, so that
    // Reset has something to undo and the existing record has a new period to pick up.
    FakeClock::Advance(5000);
    qv_Time_SetMechanicsMs(1234);
    qv_Time_SetMechanicsStep(0.040f);
    qv_MechanicsTimer_Reset();
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 0);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), 0);
    EXPECT_EQ(qv_Time_GetFrameStartMs(), 0);
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 0);
    EXPECT_FLOAT_EQ(qv_Time_GetMechanicsSeconds(), 0.0f);
    EXPECT_EQ(timer->due, 0);
    EXPECT_EQ(timer->period, 40);
}

TEST_F(MechanicsTimer, RunsOnlyWhileRegisteredAndKeepsTheMechanicsTime) {
    FakeReplay replay;
    replay.values[QV::IReplayClock::kFrameTime] = 1.05f;
    qv_Time_SetReplayClock(&replay);
    // Must come before Register, which takes the record's first due time from the mechanics time.
    qv_Time_SetMechanicsMs(1000);
    qvIntervalTimer* timer = qv_MechanicsTimer_Register();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->due, 1000);
    // From 1000 in steps of 17 the first due time not behind 1050 is 1051. The mechanics time ends
    // on that last step, not on the frame time.
    qv_MechanicsTimer_Run();
    EXPECT_EQ(MechanicsSteps::due, (std::vector<std::int32_t>{1017, 1034, 1051}));
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 1051);
    EXPECT_FLOAT_EQ(qv_Time_GetMechanicsSeconds(), 1.051f);

    qv_MechanicsTimer_Stop();
    MechanicsSteps::due.clear();
    // Almost a second later, steps would be due if the timer were still registered.
    replay.values[QV::IReplayClock::kFrameTime] = 2.0f;
    EXPECT_EQ(qv_MechanicsTimer_Run(), 0);
    EXPECT_TRUE(MechanicsSteps::due.empty()) << "a stopped timer does not run";
}

// A timed call-back with a fixed answer, so a due time can be offered with or without a target.
struct TimedTarget : QV::ITimedCallback {
    bool target;
    std::int32_t due;
    TimedTarget(bool t, std::int32_t d) : target(t), due(d) {}
    bool HasTarget() const override { return target; }
    std::int32_t GetDueTime() const override { return due; }
};

TEST_F(MechanicsTimer, NextDueTimeIsTheEarliestOfTargetsAndPendingTimes) {
    qv_Time_SetMechanicsMs(2000);
    // With no call-backs and no pending times, the answer is the mechanics time itself.
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 2000);

    // The first has the lowest time of all, 100, but no target, so it must not win; 1800 does.
    TimedTarget early_without_target(false, 100), with_target(true, 1800), later(true, 2500);
    qv_Timers_AddCallback(&early_without_target);
    qv_Timers_AddCallback(&with_target);
    qv_Timers_AddCallback(&later);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 1800);

    qv_Timers_AddPendingTime(1700);
    qv_Timers_AddPendingTime(1900);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 1700);
    // The limit is inclusive: 1700 goes, 1900 stays, and the call-back's 1800 is the earliest
    // again.
    qv_Timers_DropPendingUpTo(1700);
    EXPECT_EQ(qv_Timers_GetPendingCount(), 1u);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 1800);

    qv_Timers_RemoveCallback(&with_target);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 1900);
    // The call-backs are locals registered by address, so they have to leave the list before this
    // scope ends.
    qv_Timers_RemoveCallback(&early_without_target);
    qv_Timers_RemoveCallback(&later);
}

TEST_F(MechanicsTimer, ActivityWindowKeepsThreeSecondsOfMarks) {
    const std::int32_t marks[] = {1000, 2000, 3500, 4200};
    for (std::int32_t ms : marks) {
        qv_Time_SetMechanicsMs(ms);
        qv_ActivityWindow_SetCurrentFlag(static_cast<std::uint8_t>(ms / 1000));
        qv_ActivityWindow_Mark();
    }
    // At 4200, marks before 1200 are gone.
    ASSERT_EQ(qv_ActivityWindow_GetCount(), 3u);
    std::int32_t ms = 0;
    std::uint8_t flag = 0;
    // Entry 0 is the oldest mark kept. Its flag is 2000 / 1000 = 2, which shows that the flag is
    // stored together with the time of its mark.
    ASSERT_TRUE(qv_ActivityWindow_GetEntry(0, &ms, &flag));
    EXPECT_EQ(ms, 2000);
    EXPECT_EQ(flag, 2);
    EXPECT_FALSE(qv_ActivityWindow_GetEntry(3, &ms, &flag));

    qv_Time_SetMechanicsPaused(true);
    // At 9000 the window would start at 6000 and drop all three marks, so a count of 3 shows that
    // a paused mark does not prune either.
    qv_Time_SetMechanicsMs(9000);
    qv_ActivityWindow_Mark();
    EXPECT_EQ(qv_ActivityWindow_GetCount(), 3u) << "nothing while the mechanics is paused";
}

TEST_F(MechanicsTimer, TimingModeTwoMovesTheEarliestTimeBackButNotPastTheMinimum) {
    qv_Time_SetTimingMode(2);
    EXPECT_TRUE(qv_Time_IsTimingMode2());
    EXPECT_TRUE(qv_Time_HasTimingMode());
    qv_Time_SetMechanicsTimeOffset(100);
    qv_ActivityWindow_SetEarliest(5000);
    qv_ActivityWindow_SetMinimum(3000);

    // The cases build on each other. With an offset of 100: 5900 is not below 5000, so nothing
    // moves; 4600 - 100 = 4500 does move it; 3000 - 100 = 2900 is held at 3000 + 100 = 3100; 3400
    // does not raise it again.
    const struct {
        std::int32_t mechanics, earliest;
    } cases[] = {{6000, 5000}, {4600, 4500}, {3000, 3100}, {3500, 3100}};
    for (const auto& c : cases) {
        qv_Time_SetMechanicsMs(c.mechanics);
        qv_ActivityWindow_Mark();
        EXPECT_EQ(qv_ActivityWindow_GetEarliest(), c.earliest) << c.mechanics;
    }
    EXPECT_EQ(qv_ActivityWindow_GetCount(), 0u) << "mode 2 files nothing";
}

}  // namespace qv_mechanics_test
