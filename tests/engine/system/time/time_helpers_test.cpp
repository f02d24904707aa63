// Countdown, waves, calendar, sleeps, frame pacing and the frame statistics.
#include "time_FakeClock.h"

#include "engine/system/time/qv_TimeHelpers.h"
#include "tests/support/text_pattern.h"

#include <cstring>
#include <string>

namespace qv_time_helpers_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;
using qv_clocks_test::FakeReplay;

using TimeHelpers = ClockTest;

// The caller holds the countdown as a float in seconds, and each tick takes the time since the
// previous tick off it in place. The return value turns true once the countdown has run out.
TEST_F(TimeHelpers, CountdownChargesRealTimeButOnlyATenthForAStall) {
    float countdown = 5.0f;
    EXPECT_FALSE(qv_CountdownTimer_Tick(countdown));
    EXPECT_FLOAT_EQ(countdown, 5.0f) << "a new countdown loses nothing on its first tick";
    FakeClock::Advance(250);
    qv_CountdownTimer_Tick(countdown);
    EXPECT_FLOAT_EQ(countdown, 4.75f);
    FakeClock::Advance(1500);
    qv_CountdownTimer_Tick(countdown);
    EXPECT_FLOAT_EQ(countdown, 4.65f) << "over a second between ticks counts as 0.1 s";

    // The clock has not moved since the last tick above, so the first tick of this countdown
    // charges nothing. The 60 ms that follow exceed the 50 ms left, and the second tick reports
    // the end.
    float other = 0.05f;
    EXPECT_FALSE(qv_CountdownTimer_Tick(other));
    FakeClock::Advance(60);
    EXPECT_TRUE(qv_CountdownTimer_Tick(other));
}

TEST_F(TimeHelpers, ElapsedSinceLastCallIsCapped) {
    // These two results are dropped because they depend on earlier calls; the calls only set the
    // starting stamps. One advance then shows up in both functions, so reading one does not use up
    // the other's elapsed time.
    qv_Time_SecondsSinceLastCall();
    qv_Time_MsSinceLastCall();
    FakeClock::Advance(40);
    EXPECT_FLOAT_EQ(qv_Time_SecondsSinceLastCall(), 0.04f);
    EXPECT_EQ(qv_Time_MsSinceLastCall(), 40);
    // 250 s is past both caps, and each cap is in its function's own unit: 100 seconds for the
    // first, 100 milliseconds for the second.
    FakeClock::Advance(250000);
    EXPECT_FLOAT_EQ(qv_Time_SecondsSinceLastCall(), 100.0f);
    EXPECT_EQ(qv_Time_MsSinceLastCall(), 100);
}

TEST_F(TimeHelpers, WavesFollowTheCyclePosition) {
    // 2 Hz: one cycle every 0.5 s, so a duty of 50 toggles every 0.25 s.
    const struct {
        // The phase and the duty are percentages of a cycle. The position is the fraction of t x 2
        // + phase / 100, and the pulse is on while that is below duty / 100. At t = 0.2 the
        // position is 0.4, which is off for a duty of 25. At t = -0.2 it is -0.4, which must wrap
        // to 0.6 and so reads off; without the wrap it would read on.
        float t, phase, duty;
        bool pulse;
    } pulses[] = {
        {0.0f, 0.0f, 50.0f, true},   {0.24f, 0.0f, 50.0f, true}, {0.26f, 0.0f, 50.0f, false},
        {0.49f, 0.0f, 50.0f, false}, {0.5f, 0.0f, 50.0f, true},  {0.0f, 50.0f, 50.0f, false},
        {0.2f, 0.0f, 25.0f, false},  {0.1f, 0.0f, 25.0f, true},  {-0.2f, 0.0f, 50.0f, false},
    };
    for (const auto& c : pulses) {
        EXPECT_EQ(qv_Wave_Pulse(2.0f, c.phase, c.duty, c.t), c.pulse) << c.t << " " << c.phase << " " << c.duty;
    }
    // 0.125 s at 2 Hz is a quarter of a cycle, the peak, and 0.375 s is three quarters, the
    // trough. A phase of 25 reaches the same peak at t = 0.
    EXPECT_NEAR(qv_Wave_Sine(2.0f, 0.0f, 0.125f), 1.0f, 1e-5f);
    EXPECT_NEAR(qv_Wave_Sine(2.0f, 0.0f, 0.375f), -1.0f, 1e-5f);
    EXPECT_NEAR(qv_Wave_Sine(2.0f, 25.0f, 0.0f), 1.0f, 1e-5f);

    // A replay sets the frame time to an exact value, free of the live clock's smoothing. 0.375 s
    // is cycle position 0.75: the trough of the sine, and past the half where the pulse is on.
    FakeReplay replay;
    replay.values[QV::IReplayClock::kFrameTime] = 0.375f;
    qv_Time_SetReplayClock(&replay);
    EXPECT_NEAR(qv_Wave_SineFrameTime(2.0f, 0.0f), -1.0f, 1e-5f);
    EXPECT_FALSE(qv_Wave_PulseFrameTime(2.0f, 0.0f, 50.0f));
}

TEST_F(TimeHelpers, DaysBetweenDatesCountsLeapDays) {
    // Dates are given as day, month, year. The start day is not counted, and the result is
    // negative when the second date is the earlier one.
    const struct {
        int d1, m1, y1, d2, m2, y2, days;
    } cases[] = {
        {28, 2, 2020, 1, 3, 2020, 2}, {28, 2, 2021, 1, 3, 2021, 1}, {28, 2, 1900, 1, 3, 1900, 1},
        {28, 2, 2000, 1, 3, 2000, 2}, {1, 1, 2020, 1, 1, 2021, 366}, {31, 12, 2019, 1, 1, 2020, 1},
        {1, 3, 2020, 28, 2, 2020, -2}, {5, 6, 2023, 5, 6, 2023, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv_Time_DaysBetween(c.d1, c.m1, c.y1, c.d2, c.m2, c.y2), c.days)
            << c.d1 << "/" << c.m1 << "/" << c.y1 << " to " << c.d2 << "/" << c.m2 << "/" << c.y2;
    }
}

TEST_F(TimeHelpers, CalendarReadsAreInRange) {
    // Calendar reads do not follow the fake clock, so only ranges and the text's shape can be
    // checked.
    EXPECT_GT(qv_Time_CalendarSeconds(), 1600000000);
    const std::string text = qv_Time_LocalDateTimeText();
    EXPECT_TRUE(qv_test::MatchesPattern(text, "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")) << text;
    int h = -1, m = -1, s = -1;
    bool pm = false;
    qv_Time_GetLocalClock(true, &h, &m, &s, &pm);
    EXPECT_GE(h, 1);
    EXPECT_LE(h, 12);
    EXPECT_GE(m, 0);
    EXPECT_LE(s, 60);
    int day = 0, month = 0, year = 0;
    qv_Time_GetUTCDate(&day, &month, &year);
    EXPECT_GE(day, 1);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(year, 2020);
}

TEST_F(TimeHelpers, SleepsOfNothingReturnAtOnceAndOthersSleepWholeMilliseconds) {
    qv_SleepMs(0);
    qv_SleepMs(-5);
    qv_SleepMicroseconds(0);
    qv_SleepMicroseconds(-1);
    qv_SleepSeconds(0.0f);
    qv_SleepSeconds(-1.0f);
    EXPECT_TRUE(FakeClock::sleeps.empty());

    // Fractions of a millisecond are cut off, but a positive microsecond sleep lasts at least 1
    // ms: 300 us gives 1, 2500 us gives 2, and 0.0126 s gives 12.
    qv_SleepMicroseconds(300);
    qv_SleepMicroseconds(2500);
    qv_SleepMs(7);
    qv_SleepSeconds(0.0126f);
    EXPECT_EQ(FakeClock::sleeps, (std::vector<std::uint32_t>{1, 2, 7, 12}));
}

TEST_F(TimeHelpers, FrameSyncModeTwoWaitsOutTheIntervalAndOtherModesDoNot) {
    FakeClock::ns_per_read = 50000;  // each counter read moves 50 us on, so the final spin ends
    qv_Time_SetFrameSync(kQvFrameSyncInterval, 16000);
    qv_Time_FrameSync();  // first sync: nothing to wait for yet
    const std::uint64_t start = qv_Timer_GetAbsoluteMicroseconds();
    qv_Time_FrameSync();
    const std::uint64_t end = qv_Timer_GetAbsoluteMicroseconds();
    // The interval runs from the first sync's stamp, which is taken before the start reading. The
    // measured span can therefore fall short of 16000 us by a few reads of 50 us each.
    EXPECT_GE(end - start, 16000u - 200u);
    EXPECT_LE(end - start, 16000u + 1000u);
    ASSERT_FALSE(FakeClock::sleeps.empty()) << "the wait sleeps for most of the interval";
    EXPECT_LE(FakeClock::sleeps.front(), 15u);

    const struct {
        int mode;
        int expected;
    } modes[] = {{0, 1}, {1, 1}, {3, 3}, {4, 4}};
    for (const auto& c : modes) {
        qv_Time_SetFrameSync(c.mode, 16000);
        EXPECT_EQ(qv_Time_GetFrameSyncMode(), c.expected);
        FakeClock::sleeps.clear();
        const std::uint64_t before = qv_Timer_GetAbsoluteMicroseconds();
        qv_Time_FrameSync();
        // Reads still cost 50 us each here, so the limit leaves room for a few of them but not for
        // the 16000 us interval.
        EXPECT_LT(qv_Timer_GetAbsoluteMicroseconds() - before, 1000u) << "mode " << c.mode << " waits nothing";
        EXPECT_TRUE(FakeClock::sleeps.empty());
    }
}

TEST_F(TimeHelpers, FrameSyncModeTwoWithoutACounterNeverWaits) {
    FakeClock::has_counter = false;
    // The timer has to start again to notice that the counter is gone, since the fixture already
    // started it with one.
    qv_Timer_Init();
    qv_Time_SetFrameSync(kQvFrameSyncInterval, 1000000);
    qv_Time_FrameSync();
    qv_Time_FrameSync();
    EXPECT_TRUE(FakeClock::sleeps.empty());
}

TEST_F(TimeHelpers, FrameSyncPacesAPlayingReplayAtItsSpeed) {
    FakeReplay replay;  // recorded step 16 ms
    replay.speed = 2.0f;
    qv_Time_SetReplayClock(&replay);
    FakeClock::Advance(100);  // a stamp of 0 reads as "no stamp yet"
    qv_Time_FrameSync();      // sets the pacing stamp
    EXPECT_TRUE(FakeClock::sleeps.empty());

    FakeClock::Advance(3);  // early: the frame should take 16 / 2 = 8 ms
    qv_Time_FrameSync();
    EXPECT_EQ(FakeClock::sleeps, (std::vector<std::uint32_t>{5}));

    // The 5 ms sleep also moved the clock, and lateness counts from its end: 20 - 8 = 12 ms, times
    // speed 2, gives 24.
    FakeClock::Advance(20);  // late by 12 ms: the playback clock catches up by speed x 12
    qv_Time_FrameSync();
    EXPECT_EQ(replay.playback_clock, 24);

    // A paused replay reports speed 0, so the 50 ms neither add to the playback clock nor cause a
    // sleep.
    replay.paused = true;
    FakeClock::Advance(50);
    qv_Time_FrameSync();
    EXPECT_EQ(replay.playback_clock, 24);
    EXPECT_EQ(FakeClock::sleeps.size(), 1u);
}

TEST_F(TimeHelpers, FrameStatisticsAverageEveryThirtyTwoFrames) {
    EXPECT_STREQ(qv_FrameStats_GetName(0), "S DRAW:     ");
    qv_FrameStats_SetEntry(3, "PARTICLES", true);
    qv_FrameStats_SetEntry(4, "OFF", false);
    // Values added within a frame sum up, so frame 0 gives 0 + 1 = 1 and frame 30 gives 31.
    // Stopping at 31 frames shows the average still unset just before the cycle completes.
    for (int frame = 0; frame < 31; ++frame) {
        qv_FrameStats_AddValue(3, static_cast<float>(frame));
        qv_FrameStats_AddValue(3, 1.0f);
        qv_FrameStats_AddValue(4, 5.0f);
        qv_FrameStats_Update();
    }
    EXPECT_FLOAT_EQ(qv_FrameStats_GetAverage(3), 0.0f) << "no full cycle yet";
    qv_FrameStats_AddValue(3, 32.0f);
    qv_FrameStats_Update();
    // Samples 1 .. 32: average 16.5.
    EXPECT_FLOAT_EQ(qv_FrameStats_GetAverage(3), 16.5f);
    EXPECT_FLOAT_EQ(qv_FrameStats_GetAverage(4), 0.0f);
    qv_FrameStats_AddValue(99, 1.0f);  // ignored

    const std::vector<std::string> lines = qv_FrameStats_DisplayLines();
    // Two heading lines come first, then the named entries 0, 3 and 4. A disabled entry keeps its
    // line but collects nothing, hence 0.00 for entry 4.
    ASSERT_EQ(lines.size(), 5u);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the changing numbers out.
    EXPECT_EQ(lines[0].rfind("FRAMES:\t\t\t", 0), 0u);
    EXPECT_EQ(lines[1].rfind("FRAME MS:\t\t\t", 0), 0u);
    EXPECT_EQ(lines[2], "S DRAW:     @J(120)0.00");
    EXPECT_EQ(lines[3], "PARTICLES@J(120)16.50");
    EXPECT_EQ(lines[4], "OFF@J(120)0.00");

    EXPECT_FALSE(qv_FrameStats_IsShown());
    qv_FrameStats_Toggle();
    EXPECT_TRUE(qv_FrameStats_IsShown());
    qv_FrameStats_Hide();
    EXPECT_FALSE(qv_FrameStats_IsShown());
}

TEST_F(TimeHelpers, FramesPerSecondRecomputesEveryTenthFrame) {
    for (int i = 0; i < 9; ++i) {
        FakeClock::Advance(20);
        qv_FrameStats_CountFrame();
    }
    EXPECT_FLOAT_EQ(qv_FrameStats_FPS(), 0.0f);
    FakeClock::Advance(20);
    qv_FrameStats_CountFrame();
    // Ten frames in 200 ms make 50 per second.
    EXPECT_NEAR(qv_FrameStats_FPS(), 50.0f, 0.01f);
    for (int i = 0; i < 10; ++i) {
        FakeClock::Advance(40);
        qv_FrameStats_CountFrame();
    }
    EXPECT_NEAR(qv_FrameStats_FPS(), 25.0f, 0.01f);
    // The average is all 20 frames over the total 0.2 + 0.4 s, about 33.3, and not the mean of 50
    // and 25.
    EXPECT_NEAR(qv_FrameStats_AverageFPS(), 20.0f / 0.6f, 0.01f);
}

}  // namespace qv_time_helpers_test
