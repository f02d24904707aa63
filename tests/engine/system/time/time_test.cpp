// Time: the clocks, calendar date-times, the time helpers, interval timers and the mechanics timer.
#include "engine/system/time/qv_DateTime.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/text_pattern.h"

#include "time_FakeClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Real, game and frame clocks: reset values, smoothing, long frames, pause, freeze, replay playback.
namespace qv_time_clock_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;
using qv_clocks_test::FakeReplay;

using TimeClock = ClockTest;

TEST_F(TimeClock, ResetStartsGameClockAtZeroAndFrameClockAtThirty) {
    // Lets real time run on first, so a game time of 0 after the reset cannot simply be the real
    // time.
    FakeClock::Advance(12345);
    qv_Time_ResetClocks();
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 0);
    // The frame clock starts one assumed frame of 30 ms ahead of the game clock, and all the step
    // values start at that same 30.
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), 30);
    EXPECT_EQ(qv_Time_GetPrevFrameTimeMs(), 30);
    EXPECT_EQ(qv_Time_GetFrameStartMs(), 0);
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 30);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 30);
    EXPECT_EQ(qv_Time_GetPrevFrameDeltaMs(), 30);
    // The average is kept in tenths of a millisecond, so 300 is 30.0 ms, and 1000 / 30 gives the
    // frame rate of 33.33.
    EXPECT_EQ(qv_Time_GetAverageDeltaX10(), 300);
    EXPECT_NEAR(qv_Time_GetFrameRate(), 33.33f, 0.01f);
    // The reset leaves real time alone. Game time is real time less paused time, so the reset
    // reaches 0 through the paused time.
    EXPECT_EQ(qv_Time_GetRealTimeMs(), 12345);
}

TEST_F(TimeClock, ClocksReadZeroUntilRunningAndMicrosecondsNeedACounter) {
    FakeClock::Advance(250);
    EXPECT_EQ(qv_Time_GetRealTimeMs(), 250);
    EXPECT_EQ(qv_Timer_GetMicroseconds(), 250000u);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 250);

    qv_Time_SetClocksRunning(false);
    EXPECT_EQ(qv_Time_GetRealTimeMs(), 0);
    EXPECT_EQ(qv_Timer_GetMicroseconds(), 0u);
    // Real time reads 0 while the clocks are stopped, which leaves only the subtracted paused time
    // in the game time.
    EXPECT_EQ(qv_Time_GetGameTimeMs(), -qv_Time_GetPausedTimeMs());
    qv_Time_SetClocksRunning(true);

    FakeClock::has_counter = false;
    // Init runs again after the flag is cleared. From then on HasCounter answers false and both
    // microsecond readings give 0 instead of an estimate.
    qv_Timer_Init();
    EXPECT_FALSE(qv_Timer_HasCounter());
    EXPECT_EQ(qv_Timer_GetMicroseconds(), 0u);
    EXPECT_EQ(qv_Timer_GetAbsoluteMicroseconds(), 0u);
}

TEST_F(TimeClock, SteadyFramesSettleOnTheirLength) {
    // Each frame keeps nine tenths of the average and adds the raw step, so after the reset the
    // average falls from 300 through 286. It rests at 160, where 16 + 144 gives 160 again; 300
    // frames are ample for that.
    for (int i = 0; i < 300; ++i) Frame(16);
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 16);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 16);
    EXPECT_EQ(qv_Time_GetAverageDeltaX10(), 160);
    // The frame clock tracks the game clock: the correction keeps them within a few milliseconds.
    EXPECT_NEAR(qv_Time_GetFrameTimeMs(), qv_Time_GetGameTimeMs(), 16);
    // Once settled, the frame clock moves by exactly one step, with no correction left in it.
    EXPECT_EQ(qv_Time_GetFrameTimeMs() - qv_Time_GetPrevFrameTimeMs(), 16);
}

TEST_F(TimeClock, FirstFrameAfterResetIsSmoothedTowardTheGameClock) {
    Frame(16);
    // base = frame time 30, raw 16, average x10 = 16 + 270 = 286, limit 3: 30 - 3 + 28 = 55.
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 16);
    EXPECT_EQ(qv_Time_GetAverageDeltaX10(), 286);
    // The game clock stands at 16 and the frame clock at 30, so the frame clock is 14 ms ahead.
    // The correction takes back no more than the limit of 3 in one frame, then the average of 28
    // is added.
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), 55);
    // The reported step is the distance the frame clock really moved, 55 - 30, and neither the raw
    // 16 nor the average 28.
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 25);
    EXPECT_EQ(qv_Time_GetPrevFrameTimeMs(), 30);
    EXPECT_EQ(qv_Time_GetFrameStartMs(), 16);
}

TEST_F(TimeClock, LongFrameStepsByTheAverage) {
    // Settles the average at 16 ms first, so the step that replaces the long frame is known
    // exactly.
    for (int i = 0; i < 300; ++i) Frame(16);
    const std::int32_t before = qv_Time_GetFrameTimeMs();
    Frame(600);
    // Even the raw step reports the average: the 600 ms are not passed on to code that scales by
    // the step.
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 16);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 16);
    // The frame clock jumps to the game clock plus one average step rather than running 600 ms behind.
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), qv_Time_GetGameTimeMs() + 16);
    // The lost time shows up in the frame time although the step hides it, so code that subtracts
    // frame times sees the gap.
    EXPECT_GT(qv_Time_GetFrameTimeMs(), before + 500);
}

// The 6000 ms frame uses up the silent first time, then 7250 ms is written as 7.25 seconds with
// the local date. The count still being 1 at the end shows that the 3000 ms frame added no line.
TEST_F(TimeClock, OnlyTheSecondFrameOverFiveSecondsIsLogged) {
    // In a child process: the reported-once flag and the log file are process-wide.
    QV_RUN_IN_CHILD({
        qv_test::LogCapture log;
        Frame(6000);
        EXPECT_EQ(log.Count("Long frame"), 0) << log.Lines();
        Frame(16);
        Frame(7250);
        EXPECT_THAT(log.Lines(),
                    ::testing::ContainsRegex("Long frame period 7.25 seconds \\([0-9]{2}/[0-9]{2}/[0-9]{4} "));
        Frame(3000);  // long, but not over 5000 ms: clamped, never logged
        EXPECT_EQ(log.Count("Long frame"), 1) << log.Lines();
    });
}

TEST_F(TimeClock, NestedPauseHoldsTheGameClockUntilTheLastResume) {
    // Lets the frame clock settle near the game clock, so the values at the pause are those of a
    // normal running game.
    for (int i = 0; i < 50; ++i) Frame(16);
    const std::int32_t game_at_pause = qv_Time_GetGameTimeMs();
    const std::int32_t frame_at_pause = qv_Time_GetFrameTimeMs();

    // Pause answers the new depth and Resume the depth that is left, so a caller can tell whether
    // its own call was the one that counted.
    EXPECT_EQ(qv_Time_Pause(), 1);
    EXPECT_EQ(qv_Time_Pause(), 2);
    // Pausing freezes the frame clock as well, which is why the frame time can be compared below
    // without running a frame.
    EXPECT_TRUE(qv_Time_IsFrozen());
    FakeClock::Advance(2000);
    EXPECT_EQ(qv_Time_Resume(), 1);
    FakeClock::Advance(3000);
    // One Resume answers one of the two pauses. The clocks must hold for the 3000 ms after it as
    // much as for the 2000 ms before it.
    EXPECT_TRUE(qv_Time_IsPaused());
    EXPECT_EQ(qv_Time_GetGameTimeMs(), game_at_pause);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_pause);

    // Frames during the pause do not move the frame clock and step by nothing.
    Frame(16);
    // A step of 0 keeps anything scaled by the frame step at rest during the pause.
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 0);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_pause);

    EXPECT_EQ(qv_Time_Resume(), 0);
    EXPECT_FALSE(qv_Time_IsFrozen());
    // The game clock picks up where the frame clock stood, not 5 s later.
    EXPECT_EQ(qv_Time_GetGameTimeMs(), frame_at_pause);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_pause);
    Frame(16);
    // The first frame after the pause may move the clock by no more than two normal steps, so none
    // of the 5 s held back leaks into it.
    EXPECT_LE(qv_Time_GetFrameTimeMs() - frame_at_pause, 32);
    EXPECT_GE(qv_Time_GetFrameTimeMs(), frame_at_pause);

    EXPECT_EQ(qv_Time_Resume(), 0) << "a stray Resume changes nothing";
    EXPECT_EQ(qv_Time_Pause(), 1) << "and the next Pause still pauses";
    EXPECT_TRUE(qv_Time_IsPaused());
}

TEST_F(TimeClock, UnfreezeAddsTheGapAndNeverPutsTheFrameTimeBeforeTheFreeze) {
    for (int i = 0; i < 50; ++i) Frame(16);
    const std::int32_t paused_before = qv_Time_GetPausedTimeMs();
    const std::int32_t frame_at_freeze = qv_Time_GetFrameTimeMs();

    // Two freezes give a count of 2, so the first unfreeze below must leave the clocks as they
    // are.
    qv_Time_FreezeFrameClock();
    qv_Time_FreezeFrameClock();
    FakeClock::Advance(1500);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_freeze);
    qv_Time_UnfreezeFrameClock();
    EXPECT_EQ(qv_Time_GetFreezeCount(), 1);
    EXPECT_EQ(qv_Time_GetPausedTimeMs(), paused_before) << "only the last unfreeze counts";
    qv_Time_UnfreezeFrameClock();

    const std::int32_t gap = qv_Time_GetPausedTimeMs() - paused_before;
    // Game time is real time less paused time. The gap is what must be added to the paused time to
    // bring the game clock back to the frozen frame time.
    EXPECT_EQ(gap, qv_Time_GetRealTimeMs() - (paused_before + frame_at_freeze));
    // The gap runs from the frozen frame time, which may be up to one 16 ms step ahead of the game
    // clock, so it can fall that much short of the 1500 ms waited.
    EXPECT_GE(gap, 1500 - 16);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_freeze);
    EXPECT_EQ(qv_Time_GetGameTimeMs(), frame_at_freeze);

    qv_Time_UnfreezeFrameClock();  // at count 0: nothing
    EXPECT_EQ(qv_Time_GetFreezeCount(), 0);
    EXPECT_EQ(qv_Time_GetPausedTimeMs(), paused_before + gap);
}

TEST_F(TimeClock, AddedPausedTimeShiftsGameClockAndFrameTime) {
    FakeClock::Advance(5000);
    const std::int32_t frame = qv_Time_GetFrameTimeMs();
    // 5000 - 700 = 4300. The frame time is moved back by the same 700, so the two clocks keep
    // their distance.
    qv_Time_AddPausedTime(700);
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 4300);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame - 700);
    qv_Time_AddPausedTime(-200);  // shifts the game clock forward; the frame time stays
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 4500);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame - 700);
    // 0.2506 s becomes 251 ms by rounding, and 4500 - 251 = 4249. Cutting the fraction off would
    // give 4250.
    qv_Time_AddPausedTimeSeconds(0.2506f);
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 4249);
}

TEST_F(TimeClock, ReplayPlaybackReadsTheRecordingAndFreezesTheUpdate) {
    for (int i = 0; i < 20; ++i) Frame(16);
    // The live values are kept to show later that the replay covered them without overwriting
    // them.
    const std::int32_t live_frame = qv_Time_GetFrameTimeMs();
    const std::int32_t live_step = qv_Time_GetFrameDeltaMs();

    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
    EXPECT_TRUE(qv_Time_IsReplayPlaying());
    // The values up to the raw step come from the recording that FakeReplay starts with. Each is
    // read once in whole milliseconds and once in seconds, so both forms must follow the replay.
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), 12500);
    EXPECT_FLOAT_EQ(qv_Time_GetFrameTime(), 12.5f);
    EXPECT_EQ(qv_Time_GetPrevFrameTimeMs(), 12480);
    EXPECT_EQ(qv_Time_GetFrameStartMs(), 12470);
    EXPECT_FLOAT_EQ(qv_Time_GetFrameStart(), 12.47f);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 16);
    EXPECT_FLOAT_EQ(qv_Time_GetFrameDelta(), 0.016f);
    EXPECT_EQ(qv_Time_GetPrevFrameDeltaMs(), 17);
    EXPECT_FLOAT_EQ(qv_Time_GetPrevFrameDelta(), 0.017f);
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 15);
    EXPECT_FLOAT_EQ(qv_Time_GetRawFrameDelta(), 0.015f);

    // Frames of 40 ms would clearly change the live step and average if the update were not held
    // while a replay plays.
    Frame(40);
    Frame(40);
    // The replay object stays set and just reports that it is not playing. That is enough for the
    // getters to return to the live clock.
    replay.playing = false;
    EXPECT_FALSE(qv_Time_IsReplayPlaying());
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), live_frame) << "the update changed nothing while the replay played";
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), live_step);
}

TEST_F(TimeClock, BlinkIsOnForTheFirstHalfOfEachSecond) {
    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
    // The second half starts exactly at .5: 12.49 is still on and 12.5 is off. 13.25 shows that
    // the count starts over with the next second.
    const struct {
        float frame_time;
        bool on;
    } cases[] = {{12.0f, true}, {12.49f, true}, {12.5f, false}, {12.99f, false}, {13.25f, true}};
    for (const auto& c : cases) {
        replay.values[QV::IReplayClock::kFrameTime] = c.frame_time;
        EXPECT_EQ(qv_Time_Blink(), c.on) << c.frame_time;
    }
}

TEST_F(TimeClock, RealClockUpdateMeasuresTheStepBetweenCalls) {
    FakeClock::Advance(100);  // a stamp of 0 reads as "no previous call"
    qv_Time_UpdateRealClock();
    FakeClock::Advance(33);
    // The first call only leaves a stamp; the second measures 33 ms from it, reported in
    // milliseconds, seconds and microseconds alike.
    qv_Time_UpdateRealClock();
    EXPECT_EQ(qv_Time_GetRealFrameDeltaMs(), 33);
    EXPECT_FLOAT_EQ(qv_Time_GetRealFrameDelta(), 0.033f);
    EXPECT_EQ(qv_Time_GetMicrosecondDelta(), 33000);
}

TEST_F(TimeClock, MillisecondReadingRestartsLowAfterEachChunk) {
    // The counter stands 5 s past its start count.
    FakeClock::AdvanceUs(5000000 - 250000);
    FakeClock::Advance(250);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 5000);

    // One chunk is 4,294,967 s of counts; just past it the base moves on by one chunk and the reading
    // starts again from the part beyond.
    constexpr std::int64_t kChunkUs = 4294967LL * 1000000;
    // The counter stood 5 s in, so this lands 7 ms past the chunk. That reading also moves the
    // base, and the 3 ms added next count on from there to 10.
    FakeClock::AdvanceUs(kChunkUs - 5000000 + 7000);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 7);
    FakeClock::AdvanceUs(3000);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 10);
    // Exactly one chunk past the moved base still reads the whole chunk (truncated to 32 bits).
    FakeClock::AdvanceUs(kChunkUs - 10000);
    // As a signed 32-bit value this is 4294967000 - 4294967296 = -296. The base moves when the
    // reading is past the chunk, not when it is exactly on it, so callers can meet a negative
    // reading here.
    EXPECT_EQ(qv_Timer_GetMilliseconds(), static_cast<std::int32_t>(4294967000u));
    FakeClock::AdvanceUs(2000);
    // 2 ms further the chunk is passed, the base moves a second time and the reading is small
    // again.
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 2);

    // With the clocks stopped (the high-resolution flag clear) it reads 0.
    qv_Time_SetClocksRunning(false);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 0);
}

// Running clocks are not enough: without Init there is no start count to measure from. Other tests
// in this process may have run Init, hence the new process.
TEST(TimeClockFresh, MillisecondReadingIsZeroBeforeTheTimerStarts) {
    QV_RUN_IN_FRESH_PROCESS({  // a new process: qv_Timer_Init never ran
        qv_Time_SetClocksRunning(true);
        EXPECT_EQ(qv_Timer_GetMilliseconds(), 0);
    });
}

}  // namespace qv_time_clock_test

// Calendar date-time records: weekday and day-of-year rules, Set, the local clock and differences.
namespace qv_datetime_test {

// Weekdays are numbered so that Monday is 1 and Tuesday 2. Days of the year count from 1, so 1
// January is 1 and not 0.
struct CalendarCase {
    int year, month, day;
    int day_of_week, day_of_year;
};

TEST(DateTime, WeekdayAndDayOfYearFollowTheGregorianCalendar) {
    const CalendarCase cases[] = {
        {2026, 12, 15, 2, 349},  // a Tuesday
        {2024, 3, 1, 5, 61},     // leap year: February has 29 days
        {2023, 3, 1, 3, 60},
        {2024, 1, 1, 1, 1},      // January of a leap year has its own weekday key
        {2024, 2, 29, 4, 60},
        {2000, 3, 1, 3, 61},     // divisible by 400: a leap year
        {1900, 3, 1, 4, 60},     // divisible by 100 only: not one
        {2015, 7, 3, 5, 184},
        {2026, 12, 31, 4, 365},
    };
    // 1 March shows the leap day best: 31 + 29 + 1 = 61 in 2024 and 2000, but 31 + 28 + 1 = 60 in
    // 2023 and 1900.
    for (const CalendarCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(QV::DateTime::DayOfWeek(c.year, c.month, c.day), c.day_of_week);
        EXPECT_EQ(QV::DateTime::DayOfYear(c.year, c.month, c.day), c.day_of_year);
    }
    // A month outside the calendar never reads outside the tables.
    EXPECT_EQ(QV::DateTime::DayOfYear(2026, 13, 5), 5);
    // A weekday for month 0 has no meaning, so the test asks for nothing more than a value that is
    // not negative.
    EXPECT_GE(QV::DateTime::DayOfWeek(2026, 0, 5), 0);
}

TEST(DateTime, SetClearsStoresAndDerivesTheCalendarFields) {
    QV::DateTime t;
    // A stale value that Set has to replace; December 15 must come out as 349.
    t.day_of_year = 99;
    EXPECT_TRUE(t.Set(2026, 12, 15, 13, 45, 30, 7));
    // The initialiser follows the record's own order: the weekday and the day of the year sit
    // between the month and the day. Reordering the fields would break this list and the one in
    // NewYearsEve.
    const QV::DateTime expected = {2026, 12, 2, 349, 15, 13, 45, 30, 7};
    // Compares the whole record byte by byte, so a field that Set forgot would show as well.
    EXPECT_EQ(std::memcmp(&t, &expected, sizeof t), 0);

    // Without a year or a month there is nothing to derive: both stay 0.
    t.Set(0, 5, 1, 0, 0, 0, 0);
    EXPECT_EQ(t.day_of_week, 0);
    EXPECT_EQ(t.day_of_year, 0);
}

// 23:59:59.999 on Wednesday 31 December 2025, as a clock reports it (no day of the year).
bool NewYearsEve(QV::DateTime& now) {
    // The fourth value, the day of the year, is 0 on purpose: SetToNow must not copy it over the
    // one already in the record.
    now = {2025, 12, 3, 0, 31, 23, 59, 59, 999};
    return true;
}
// Reports failure and leaves the record as it was, for the paths where the time cannot be read.
bool NoClock(QV::DateTime&) { return false; }

TEST(DateTime, SetToNowReadsTheClockAndKeepsTheDayOfYear) {
    // Replaces the source of local time for the whole process, so the real clock has to be put
    // back before the test ends.
    qv_DateTime_SetLocalClock(NewYearsEve);
    QV::DateTime t;
    t.day_of_year = 17;
    EXPECT_TRUE(t.SetToNow());
    EXPECT_EQ(t.year, 2025);
    EXPECT_EQ(t.millisecond, 999);
    // The 17 set above survives, neither replaced by the clock's 0 nor worked out anew.
    // SetToNowWithYearDay is the call that derives it.
    EXPECT_EQ(t.day_of_year, 17);
    EXPECT_TRUE(t.SetToNowWithYearDay());
    EXPECT_EQ(t.day_of_year, 365);
    EXPECT_EQ(t.day_of_week, 3);

    qv_DateTime_SetLocalClock(NoClock);
    // Both calls pass the failure on, and the record still holds the earlier date afterwards.
    EXPECT_FALSE(t.SetToNow());
    EXPECT_FALSE(t.SetToNowWithYearDay());
    EXPECT_EQ(t.year, 2025);  // unchanged

    // The system clock: a plausible local time.
    qv_DateTime_SetLocalClock(nullptr);
    ASSERT_TRUE(t.SetToNowWithYearDay());
    EXPECT_GE(t.year, 2024);
    EXPECT_LT(t.millisecond, 1000);
    // The date depends on when the test runs, so the day of the year is checked against DayOfYear
    // for the same date instead of a fixed number.
    EXPECT_EQ(t.day_of_year, QV::DateTime::DayOfYear(t.year, t.month, t.day));
}

// Both arrays follow the argument order of Set: year, month, day, hour, minute, second,
// millisecond. The result is later less earlier and may be negative.
struct BetweenCase {
    int later[7];
    int earlier[7];
    std::int64_t ms;
};

TEST(DateTime, MillisecondsBetweenCountsTrueDays) {
    const BetweenCase cases[] = {
        {{2027, 1, 1, 0, 0, 0, 0}, {2026, 12, 31, 23, 59, 59, 999}, 1},
        // Across the end of a leap year: 366 days, not 365.
        {{2025, 1, 1, 0, 0, 0, 0}, {2024, 12, 31, 23, 59, 59, 999}, 1},
        {{2025, 3, 1, 0, 0, 0, 0}, {2024, 3, 1, 0, 0, 0, 0}, 365LL * 86400000},
        {{2024, 3, 1, 0, 0, 0, 0}, {2023, 3, 1, 0, 0, 0, 0}, 366LL * 86400000},
        {{2026, 6, 1, 12, 0, 0, 0}, {2026, 6, 1, 12, 0, 1, 500}, -1500},
        {{2030, 1, 1, 0, 0, 0, 0}, {2020, 1, 1, 0, 0, 0, 0}, 3653LL * 86400000},
    };
    // From 1 March 2023 to 1 March 2024 the leap day lies inside, giving 366 days; the next such
    // year has 365. The ten years from 2020 hold three leap days: 3650 + 3 = 3653.
    for (const BetweenCase& c : cases) {
        QV::DateTime a, b;
        a.Set(c.later[0], c.later[1], c.later[2], c.later[3], c.later[4], c.later[5], c.later[6]);
        b.Set(c.earlier[0], c.earlier[1], c.earlier[2], c.earlier[3], c.earlier[4], c.earlier[5], c.earlier[6]);
        EXPECT_EQ(QV::DateTime::MillisecondsBetween(a, b), c.ms) << c.later[0] << " vs " << c.earlier[0];
        // Swapping the arguments must change nothing but the sign, so each row also tests the
        // opposite direction.
        EXPECT_EQ(QV::DateTime::MillisecondsBetween(b, a), -c.ms);
    }
}

}  // namespace qv_datetime_test

// Countdown, waves, calendar, sleeps, frame pacing and the frame statistics.
namespace qv_time_helpers_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;
using qv_clocks_test::FakeReplay;

using TimeHelpers = ClockTest;

TEST_F(TimeHelpers, CountdownChargesRealTimeButOnlyATenthForAStall) {
    float countdown = 5.0f;
    // Tick changes the variable it is given. The first tick for a countdown only notes the time,
    // so time spent before it is not charged.
    EXPECT_FALSE(qv_CountdownTimer_Tick(countdown));
    EXPECT_FLOAT_EQ(countdown, 5.0f) << "a new countdown loses nothing on its first tick";
    FakeClock::Advance(250);
    qv_CountdownTimer_Tick(countdown);
    EXPECT_FLOAT_EQ(countdown, 4.75f);
    // A gap of 1.5 s is treated as a stall and costs 0.1 s, so 4.75 becomes 4.65 instead of 3.25.
    FakeClock::Advance(1500);
    qv_CountdownTimer_Tick(countdown);
    EXPECT_FLOAT_EQ(countdown, 4.65f) << "over a second between ticks counts as 0.1 s";

    // With 0.05 s left, the 60 ms that follow use it up, and that tick is the one that answers
    // true.
    float other = 0.05f;
    EXPECT_FALSE(qv_CountdownTimer_Tick(other));
    FakeClock::Advance(60);
    EXPECT_TRUE(qv_CountdownTimer_Tick(other));
}

TEST_F(TimeHelpers, ElapsedSinceLastCallIsCapped) {
    // The first results are thrown away: they measure from whatever call came before this test.
    // The calls are needed to set both stamps.
    qv_Time_SecondsSinceLastCall();
    qv_Time_MsSinceLastCall();
    FakeClock::Advance(40);
    EXPECT_FLOAT_EQ(qv_Time_SecondsSinceLastCall(), 0.04f);
    EXPECT_EQ(qv_Time_MsSinceLastCall(), 40);
    FakeClock::Advance(250000);
    // Both functions see the same 250 s, but the caps differ: 100 seconds for one and 100
    // milliseconds for the other.
    EXPECT_FLOAT_EQ(qv_Time_SecondsSinceLastCall(), 100.0f);
    EXPECT_EQ(qv_Time_MsSinceLastCall(), 100);
}

TEST_F(TimeHelpers, WavesFollowTheCyclePosition) {
    // 2 Hz: one cycle every 0.5 s, so a duty of 50 toggles every 0.25 s.
    const struct {
        float t, phase, duty;
        bool pulse;
    } pulses[] = {
        {0.0f, 0.0f, 50.0f, true},   {0.24f, 0.0f, 50.0f, true}, {0.26f, 0.0f, 50.0f, false},
        {0.49f, 0.0f, 50.0f, false}, {0.5f, 0.0f, 50.0f, true},  {0.0f, 50.0f, 50.0f, false},
        {0.2f, 0.0f, 25.0f, false},  {0.1f, 0.0f, 25.0f, true},  {-0.2f, 0.0f, 50.0f, false},
    };
    // Phase and duty are percentages of a cycle. The position is time x 2 + phase / 100, and the
    // pulse is on while its fraction is below duty / 100: 0.24 s gives 0.48, on; 0.26 s gives
    // 0.52, off. For -0.2 s the position -0.4 wraps to 0.6, off.
    for (const auto& c : pulses) {
        EXPECT_EQ(qv_Wave_Pulse(2.0f, c.phase, c.duty, c.t), c.pulse) << c.t << " " << c.phase << " " << c.duty;
    }
    // 2 x 0.125 is a quarter cycle, the crest; 0.375 s is three quarters, the trough. A phase of
    // 25 reaches the crest at time 0.
    EXPECT_NEAR(qv_Wave_Sine(2.0f, 0.0f, 0.125f), 1.0f, 1e-5f);
    EXPECT_NEAR(qv_Wave_Sine(2.0f, 0.0f, 0.375f), -1.0f, 1e-5f);
    EXPECT_NEAR(qv_Wave_Sine(2.0f, 25.0f, 0.0f), 1.0f, 1e-5f);

    FakeReplay replay;
    // At 0.375 s the position is 0.75, so the sine stands at its trough and a pulse with a duty of
    // 50 is off. This ties the frame-time forms to the frame clock.
    replay.values[QV::IReplayClock::kFrameTime] = 0.375f;
    qv_Time_SetReplayClock(&replay);
    EXPECT_NEAR(qv_Wave_SineFrameTime(2.0f, 0.0f), -1.0f, 1e-5f);
    EXPECT_FALSE(qv_Wave_PulseFrameTime(2.0f, 0.0f, 50.0f));
}

TEST_F(TimeHelpers, DaysBetweenDatesCountsLeapDays) {
    const struct {
        // Dates go in as day, month, year. The result counts from the first date to the second and
        // is negative when the second is earlier, as with -2 from 1 March back to 28 February
        // 2020.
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
    // 1,600,000,000 s after 1970 falls in September 2020, a lower bound that a correctly set clock
    // has long passed.
    EXPECT_GT(qv_Time_CalendarSeconds(), 1600000000);
    const std::string text = qv_Time_LocalDateTimeText();
    EXPECT_TRUE(qv_test::MatchesPattern(text, "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")) << text;
    // The start values of -1 lie outside the ranges tested for hour and minute, so an output that
    // was not written fails.
    int h = -1, m = -1, s = -1;
    bool pm = false;
    // The first argument asks for the 12-hour form, in which midnight and noon read 12 and an hour
    // of 0 does not occur.
    qv_Time_GetLocalClock(true, &h, &m, &s, &pm);
    EXPECT_GE(h, 1);
    EXPECT_LE(h, 12);
    EXPECT_GE(m, 0);
    // 60 is allowed because a C library may report a leap second.
    EXPECT_LE(s, 60);
    int day = 0, month = 0, year = 0;
    qv_Time_GetUTCDate(&day, &month, &year);
    EXPECT_GE(day, 1);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(year, 2020);
}

TEST_F(TimeHelpers, SleepsOfNothingReturnAtOnceAndOthersSleepWholeMilliseconds) {
    // Zero and negative lengths must not reach the system sleep at all. A negative value taken as
    // unsigned would be a very long wait.
    qv_SleepMs(0);
    qv_SleepMs(-5);
    qv_SleepMicroseconds(0);
    qv_SleepMicroseconds(-1);
    qv_SleepSeconds(0.0f);
    qv_SleepSeconds(-1.0f);
    EXPECT_TRUE(FakeClock::sleeps.empty());

    // Lengths are cut to whole milliseconds, 2500 us to 2 and 0.0126 s to 12, but 300 us is raised
    // to 1 so that a wanted sleep does not vanish.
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
    // The 200 us of slack allow for the reads themselves, as each moves the fake clock by 50 us.
    EXPECT_GE(end - start, 16000u - 200u);
    EXPECT_LE(end - start, 16000u + 1000u);
    ASSERT_FALSE(FakeClock::sleeps.empty()) << "the wait sleeps for most of the interval";
    // The sleep stays at least a millisecond below the 16 ms interval, and the rest is waited out
    // by reading the counter.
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
        // The bound is not 0 because reading the counter moves the fake clock; a real wait would
        // take 16000 us.
        EXPECT_LT(qv_Timer_GetAbsoluteMicroseconds() - before, 1000u) << "mode " << c.mode << " waits nothing";
        EXPECT_TRUE(FakeClock::sleeps.empty());
    }
}

TEST_F(TimeHelpers, FrameSyncModeTwoWithoutACounterNeverWaits) {
    FakeClock::has_counter = false;
    qv_Timer_Init();
    // The interval is a full second, so a wait could not go unnoticed. Without a counter the
    // microsecond reading stays 0, and a spin on it would not end.
    qv_Time_SetFrameSync(kQvFrameSyncInterval, 1000000);
    qv_Time_FrameSync();
    qv_Time_FrameSync();
    EXPECT_TRUE(FakeClock::sleeps.empty());
}

TEST_F(TimeHelpers, FrameSyncPacesAPlayingReplayAtItsSpeed) {
    FakeReplay replay;  // recorded step 16 ms
    // At double speed a recorded 16 ms step should take 8 ms of real time.
    replay.speed = 2.0f;
    qv_Time_SetReplayClock(&replay);
    FakeClock::Advance(100);  // a stamp of 0 reads as "no stamp yet"
    qv_Time_FrameSync();      // sets the pacing stamp
    EXPECT_TRUE(FakeClock::sleeps.empty());

    FakeClock::Advance(3);  // early: the frame should take 16 / 2 = 8 ms
    qv_Time_FrameSync();
    // 3 ms have passed of the 8, so 5 are slept.
    EXPECT_EQ(FakeClock::sleeps, (std::vector<std::uint32_t>{5}));

    FakeClock::Advance(20);  // late by 12 ms: the playback clock catches up by speed x 12
    qv_Time_FrameSync();
    // 20 ms passed where 8 were due, which is 12 too many; at speed 2 the playback clock is moved
    // on by 24.
    EXPECT_EQ(replay.playback_clock, 24);

    // A paused replay is neither held back nor caught up: the playback clock keeps 24 and no
    // further sleep is filed.
    replay.paused = true;
    FakeClock::Advance(50);
    qv_Time_FrameSync();
    EXPECT_EQ(replay.playback_clock, 24);
    EXPECT_EQ(FakeClock::sleeps.size(), 1u);
}

TEST_F(TimeHelpers, FrameStatisticsAverageEveryThirtyTwoFrames) {
    EXPECT_STREQ(qv_FrameStats_GetName(0), "S DRAW:     ");
    qv_FrameStats_SetEntry(3, "PARTICLES", true);
    // An entry that is switched off keeps its name, but the values added to it below must not
    // count.
    qv_FrameStats_SetEntry(4, "OFF", false);
    for (int frame = 0; frame < 31; ++frame) {
        // Two values in one frame add up to one sample, so frame 0 gives 0 + 1 = 1 and frame 30
        // gives 31.
        qv_FrameStats_AddValue(3, static_cast<float>(frame));
        qv_FrameStats_AddValue(3, 1.0f);
        qv_FrameStats_AddValue(4, 5.0f);
        qv_FrameStats_Update();
    }
    EXPECT_FLOAT_EQ(qv_FrameStats_GetAverage(3), 0.0f) << "no full cycle yet";
    // Sample 32 completes the cycle. The samples sum to 528, and 528 / 32 = 16.5.
    qv_FrameStats_AddValue(3, 32.0f);
    qv_FrameStats_Update();
    // Samples 1 .. 32: average 16.5.
    EXPECT_FLOAT_EQ(qv_FrameStats_GetAverage(3), 16.5f);
    EXPECT_FLOAT_EQ(qv_FrameStats_GetAverage(4), 0.0f);
    // An index outside the table must be dropped without a write.
    qv_FrameStats_AddValue(99, 1.0f);  // ignored

    const std::vector<std::string> lines = qv_FrameStats_DisplayLines();
    // Two lines for the frame itself and one each for entries 0, 3 and 4. Entries 1 and 2 were not
    // set here and give no line, while the switched-off entry is still listed with 0.00.
    ASSERT_EQ(lines.size(), 5u);
    // rfind with position 0 tests just the start of the line. The figures after the label are not
    // fixed by this test.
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
    // Nine frames are counted but the rate is not worked out yet, so it still reads 0.
    EXPECT_FLOAT_EQ(qv_FrameStats_FPS(), 0.0f);
    FakeClock::Advance(20);
    qv_FrameStats_CountFrame();
    // Ten frames of 20 ms take 0.2 s, and 10 / 0.2 = 50.
    EXPECT_NEAR(qv_FrameStats_FPS(), 50.0f, 0.01f);
    for (int i = 0; i < 10; ++i) {
        FakeClock::Advance(40);
        qv_FrameStats_CountFrame();
    }
    // The rate covers just the last ten frames, 10 / 0.4 = 25, while the average below covers all
    // 20 frames over 0.2 + 0.4 = 0.6 s.
    EXPECT_NEAR(qv_FrameStats_FPS(), 25.0f, 0.01f);
    EXPECT_NEAR(qv_FrameStats_AverageFPS(), 20.0f / 0.6f, 0.01f);
}

}  // namespace qv_time_helpers_test

// Interval timers: catching up, the late jump, the step limit, backward time, registration.
namespace qv_interval_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeReplay;

// What the call-backs saw.
struct Seen {
    static inline std::vector<std::int32_t> steps;  // due time of each step
    static inline int notifies = 0;
    static inline bool notify_passed = false;
    // Starts at -1, a value that none of the expected remainders has, so a missing Finish call
    // cannot pass for a result.
    static inline std::int32_t finish_remaining = -1;
    static inline bool finish_no_step = false;
    static inline bool finish_overrun = false;
    static inline int finish_result = 7;
    static inline int stop_after = 1000;  // the step answers false once this many steps have run
    static inline bool resync_answer = false;
    static inline int resyncs = 0;

    // Restores the same values as the initialisers above; a member added to one place has to be
    // added to the other, or state leaks between scenarios.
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
    // Files the step first and then decides whether to go on, so the list ends with the step that
    // answered false.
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

    void SetUp() override {
        ClockTest::SetUp();
        Seen::Clear();
        // The order is step, notify, finish, resync. Leaving resync null selects the timer's own
        // handling of lateness, which the tests for the jump and the overrun rely on.
        qv_IntervalTimer_SetDefaultCallbacks({Seen::Step, Seen::Notify, Seen::Finish, nullptr});
        qv_Time_SetReplayClock(&replay);
    }
    // The previous frame time matters when a timer has no due time yet; the other tests leave it
    // at 0.
    void At(float frame_time_s, float step_s, float prev_frame_time_s = 0.0f) {
        replay.values[QV::IReplayClock::kFrameTime] = frame_time_s;
        replay.values[QV::IReplayClock::kSmoothedStep] = step_s;
        replay.values[QV::IReplayClock::kPrevFrameTime] = prev_frame_time_s;
    }
    static qvIntervalTimer* Timer(std::int32_t period, std::int32_t due) {
        qvIntervalTimer* t = qv_IntervalTimer_Register(period);
        // Written straight into the record, after registration, because a new record starts with
        // an unset due time of 0.
        if (t) t->due = due;
        return t;
    }
};

TEST_F(IntervalTimer, CatchesUpStepByStepAndReportsWhatIsLeft) {
    At(1.05f, 0.016f);
    qvIntervalTimer* t = Timer(20, 1000);
    ASSERT_NE(t, nullptr);
    // Steps run while the due time is behind 1050: 1020, 1040 and then 1060, which is 10 ms ahead.
    // The 7 is the answer of Finish, passed through.
    EXPECT_EQ(qv_IntervalTimer_Run(t), 7);
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1020, 1040, 1060}));
    EXPECT_EQ(Seen::notifies, 1);
    EXPECT_TRUE(Seen::notify_passed);
    EXPECT_EQ(Seen::finish_remaining, 10);
    EXPECT_FALSE(Seen::finish_no_step);
    EXPECT_FALSE(Seen::finish_overrun);

    // Run again in the same frame: the timer is ahead, nothing steps.
    Seen::steps.clear();
    qv_IntervalTimer_Run(t);
    EXPECT_TRUE(Seen::steps.empty());
    EXPECT_FALSE(Seen::notify_passed);
    EXPECT_TRUE(Seen::finish_no_step);
    // The remainder is measured anew from the unchanged due time, so a second run in the same
    // frame reports the same 10.
    EXPECT_EQ(Seen::finish_remaining, 10);
}

// A timer on another time line (the mechanics on a network session's clock) steps to the frame clock
// plus its offset: a clock ahead of this machine's runs more steps, one behind (lost time) holds them.
TEST_F(IntervalTimer, AClockOffsetMovesTheTimeTheTimerStepsTo) {
    // The time stepped to is 1050 plus the offset. With 40 it is 1090, reached by 1100 with 10
    // left; with -30 it is 1020, met exactly; with -100 it is 950, so a due time of 1000 is 50
    // ahead and nothing steps.
    const struct {
        std::int32_t offset;
        std::vector<std::int32_t> steps;
        std::int32_t remaining;
    } cases[] = {
        {0, {1020, 1040, 1060}, 10},
        {40, {1020, 1040, 1060, 1080, 1100}, 10},
        {-30, {1020}, 0},
        {-100, {}, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Seen::Clear();
        At(1.05f, 0.016f, 1.034f);
        qvIntervalTimer* t = Timer(20, 1000);
        ASSERT_NE(t, nullptr);
        t->clockOffset = c.offset;
        qv_IntervalTimer_Run(t);
        EXPECT_EQ(Seen::steps, c.steps);
        EXPECT_EQ(Seen::finish_remaining, c.remaining);
        // Each case hands its record back by hand so the loop does not use up the table. The
        // offset is cleared as well, so that it cannot carry over to the next user of the record.
        t->clockOffset = 0;
        t->state = kQvIntervalTimerFree;
    }
}

TEST_F(IntervalTimer, FarBehindWithoutResyncJumpsInsteadOfFiringEveryStep) {
    At(1.6f, 0.016f);
    qvIntervalTimer* t = Timer(20, 1000);
    // 600 ms is far enough behind to jump to 20 x (1599 / 20) = 1580, while 400 ms in the next
    // test is not. The jump stops one period short so that a step still runs for this frame.
    qv_IntervalTimer_Run(t);
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1600})) << "jumped to 1580, one step to catch up";
    EXPECT_FALSE(Seen::finish_overrun);
    EXPECT_EQ(t->due, 1600);
}

TEST_F(IntervalTimer, StepThatAlwaysContinuesStopsAtTheLimitAndOverruns) {
    At(1.4f, 0.016f);
    qvIntervalTimer* t = Timer(10, 1000);
    // Ten steps of 10 ms reach 1100 and the limit, with now at 1400. The due time is then moved up
    // to now, so the missed 300 ms are not carried into the next frame.
    qv_IntervalTimer_Run(t);
    ASSERT_EQ(Seen::steps.size(), 10u);
    EXPECT_EQ(Seen::steps.back(), 1100);
    EXPECT_TRUE(Seen::finish_overrun);
    EXPECT_EQ(t->due, 1400) << "without a resynchronise call-back the due time moves up to now";
    EXPECT_EQ(Seen::finish_remaining, 0);

    // With a resynchronise call-back (answering false) the due time stays where the steps left it.
    Seen::Clear();
    qvIntervalTimer* r = Timer(10, 1000);
    // Setting the call-back hands the decision about lateness to the owner. After its refusal the
    // due time stays at 1100 and the backlog remains for a later run.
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
    // Ending early by the step's own answer leaves the due time at 1020, without the move up to
    // now that follows an overrun.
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
    // Taking 1999 instead of 2000 matters because 2000 is itself a multiple of 16; the boundary
    // must lie strictly before now for a step to remain.
    qv_IntervalTimer_Run(t);
    // 16 x (1999 / 16) = 1984, then one step to 2000.
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{2000}));
}

TEST_F(IntervalTimer, UnsetDueStartsOnePeriodAfterThePreviousFrame) {
    At(12.5f, 0.016f, 12.48f);
    qvIntervalTimer* t = Timer(16, 0);
    t->resync = Seen::Resync;  // answers false: no jump
    // A due time of 0 is not read as 12.5 s late. The start is taken from the previous frame at
    // 12480, so just the boundaries up to now are stepped.
    qv_IntervalTimer_Run(t);
    EXPECT_TRUE(Seen::notify_passed) << "an unset due time counts as passed";
    // 16 x (ceil(12480 / 16) + 1) = 12496, then 12512.
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{12496, 12512}));
}

TEST_F(IntervalTimer, BackwardTimeStepsGoBackOnePeriodEach) {
    At(1.0f, -0.016f);
    qvIntervalTimer* t = Timer(20, 1100);
    // Backward time subtracts periods and stops when the due time reaches now, so the remainder is
    // 0 and not a negative number.
    qv_IntervalTimer_Run(t);
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1080, 1060, 1040, 1020, 1000}));
    EXPECT_EQ(Seen::finish_remaining, 0);

    // Unset due while running backward: one period before the previous frame's boundary.
    Seen::Clear();
    // The previous frame at 1010 lies after now, as it must when time runs backward. 1010 / 20
    // rounds up to 51, and one less gives 50 x 20 = 1000.
    At(1.0f, -0.016f, 1.01f);
    qvIntervalTimer* u = Timer(20, 0);
    u->resync = Seen::Resync;
    qv_IntervalTimer_Run(u);
    // 20 x (ceil(1010 / 20) - 1) = 1000: already at now, one step.
    EXPECT_EQ(Seen::steps, (std::vector<std::int32_t>{1000}));
}

TEST_F(IntervalTimer, RegisterTakesFreeRecordsUntilTheTableIsFull) {
    // A period that is not positive could not bring the due time any nearer to now, so no record
    // is handed out for it.
    EXPECT_EQ(qv_IntervalTimer_Register(0), nullptr);
    EXPECT_EQ(qv_IntervalTimer_Register(-5), nullptr);

    qvIntervalTimer* first = qv_IntervalTimer_Register(16);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->state, kQvIntervalTimerOwner);
    EXPECT_EQ(first->max_steps, 10);
    EXPECT_EQ(first->due, 0);
    EXPECT_EQ(first->step, &Seen::Step);
    EXPECT_EQ(first->resync, nullptr);
    // Counts from 1 since first is already taken. The table must then be full, which also shows
    // that the two refused calls took nothing.
    for (int i = 1; i < kQvIntervalTimerCount; ++i) EXPECT_NE(qv_IntervalTimer_Register(16), nullptr);
    EXPECT_EQ(qv_IntervalTimer_Register(16), nullptr);

    qv_Time_ResetClocks();  // frees every record
    // The same address comes back, so old pointers to a record may refer to a new timer after a
    // reset.
    EXPECT_EQ(qv_IntervalTimer_Register(16), first);
}

TEST_F(IntervalTimer, EachRunnerRunsOnlyTheRecordsInItsState) {
    At(1.05f, 0.016f);
    qvIntervalTimer* all = Timer(20, 1000);
    qvIntervalTimer* real = Timer(20, 1000);
    qvIntervalTimer* owned = Timer(20, 1000);
    // A record is run by whichever function matches its state. One left in the owner state is run
    // only by its owner calling qv_IntervalTimer_Run.
    all->state = kQvIntervalTimerRunAll;
    real->state = kQvIntervalTimerRealClock;

    Seen::finish_result = 42;
    EXPECT_EQ(qv_Time_RunIntervalTimers(), 42);
    EXPECT_EQ(all->due, 1060);
    EXPECT_EQ(real->due, 1000);
    EXPECT_EQ(owned->due, 1000);

    Seen::finish_result = 5;
    // The real clock update runs its timers against the frame time as well, here 1050, and answers
    // with the result of Finish.
    EXPECT_EQ(qv_Time_UpdateRealClock(), 5);
    EXPECT_EQ(real->due, 1060);
    EXPECT_EQ(owned->due, 1000);

    qv_IntervalTimer_ClearAll();
    // finish_result still holds 5, so the 0 can come only from no timer having run.
    EXPECT_EQ(qv_Time_RunIntervalTimers(), 0) << "nothing ran";
}

}  // namespace qv_interval_test

// The mechanics timer, the next due time and the activity window.
namespace qv_mechanics_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;
using qv_clocks_test::FakeReplay;

struct MechanicsSteps {
    static inline std::vector<std::int32_t> due;
    static bool Step(std::int32_t, std::int32_t at) {
        // Keeps the due time passed in and asks to go on, so the length of a run depends on the
        // clock alone.
        due.push_back(at);
        return true;
    }
};

class MechanicsTimer : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        MechanicsSteps::due.clear();
        // Only the step is set; a mechanics run must manage without the other three call-backs.
        qv_IntervalTimer_SetDefaultCallbacks({MechanicsSteps::Step, nullptr, nullptr, nullptr});
        qv_Time_SetMechanicsStep(1.0f / 60.0f);
    }
};

TEST_F(MechanicsTimer, ResetStartsMechanicsAndGameTimeAtZero) {
    EXPECT_EQ(qv_Time_GetMechanicsStepMs(), 17);
    qvIntervalTimer* timer = qv_MechanicsTimer_Register();
    ASSERT_NE(timer, nullptr);
    // Registering twice must not use a second record, or the mechanics would be stepped by two
    // timers.
    EXPECT_EQ(qv_MechanicsTimer_Register(), timer) << "one record";
    EXPECT_EQ(timer->period, 17);
    EXPECT_EQ(timer->state, kQvIntervalTimerOwner);

    FakeClock::Advance(5000);
    qv_Time_SetMechanicsMs(1234);
    // The step changes while the timer is registered. After Reset the same record has a period of
    // 40, so the owner need not register again.
    qv_Time_SetMechanicsStep(0.040f);
    qv_MechanicsTimer_Reset();
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 0);
    // The frame clock starts at 0 here, unlike after qv_Time_ResetClocks, which puts it at 30.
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
    // Register reads the mechanics time for the first due time, so setting it later would leave
    // the timer at the old start.
    qv_Time_SetMechanicsMs(1000);
    qvIntervalTimer* timer = qv_MechanicsTimer_Register();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->due, 1000);
    qv_MechanicsTimer_Run();
    // 1000 + 3 x 17 = 1051 is the first due time not behind 1050, and the mechanics time ends up 1
    // ms ahead of the frame clock.
    EXPECT_EQ(MechanicsSteps::due, (std::vector<std::int32_t>{1017, 1034, 1051}));
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 1051);
    EXPECT_FLOAT_EQ(qv_Time_GetMechanicsSeconds(), 1.051f);

    // After Stop the frame clock moves on to 2000, so steps would be due; an empty list means the
    // timer is really out of use.
    qv_MechanicsTimer_Stop();
    MechanicsSteps::due.clear();
    replay.values[QV::IReplayClock::kFrameTime] = 2.0f;
    EXPECT_EQ(qv_MechanicsTimer_Run(), 0);
    EXPECT_TRUE(MechanicsSteps::due.empty()) << "a stopped timer does not run";
}

struct TimedTarget : QV::ITimedCallback {
    bool target;
    std::int32_t due;
    TimedTarget(bool t, std::int32_t d) : target(t), due(d) {}
    bool HasTarget() const override { return target; }
    std::int32_t GetDueTime() const override { return due; }
};

TEST_F(MechanicsTimer, NextDueTimeIsTheEarliestOfTargetsAndPendingTimes) {
    qv_Time_SetMechanicsMs(2000);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 2000);

    // The first one, at 100, tests that a missing target rules a call-back out however early its
    // time is.
    TimedTarget early_without_target(false, 100), with_target(true, 1800), later(true, 2500);
    qv_Timers_AddCallback(&early_without_target);
    qv_Timers_AddCallback(&with_target);
    qv_Timers_AddCallback(&later);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 1800);

    qv_Timers_AddPendingTime(1700);
    qv_Timers_AddPendingTime(1900);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 1700);
    // Times equal to the limit are dropped with the earlier ones, so 1700 goes and 1900 is the one
    // left.
    qv_Timers_DropPendingUpTo(1700);
    EXPECT_EQ(qv_Timers_GetPendingCount(), 1u);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 1800);

    qv_Timers_RemoveCallback(&with_target);
    EXPECT_EQ(qv_Timers_GetNextDueTime(), 1900);
    // Taken out by hand, as the list refers to these local objects by address and would outlive
    // them.
    qv_Timers_RemoveCallback(&early_without_target);
    qv_Timers_RemoveCallback(&later);
}

TEST_F(MechanicsTimer, ActivityWindowKeepsThreeSecondsOfMarks) {
    const std::int32_t marks[] = {1000, 2000, 3500, 4200};
    for (std::int32_t ms : marks) {
        qv_Time_SetMechanicsMs(ms);
        // The flag is set before the mark, since the mark files the current flag with the current
        // mechanics time.
        qv_ActivityWindow_SetCurrentFlag(static_cast<std::uint8_t>(ms / 1000));
        qv_ActivityWindow_Mark();
    }
    // At 4200, marks before 1200 are gone.
    ASSERT_EQ(qv_ActivityWindow_GetCount(), 3u);
    std::int32_t ms = 0;
    std::uint8_t flag = 0;
    ASSERT_TRUE(qv_ActivityWindow_GetEntry(0, &ms, &flag));
    EXPECT_EQ(ms, 2000);
    EXPECT_EQ(flag, 2);
    // With three entries the last valid index is 2; index 3 is refused.
    EXPECT_FALSE(qv_ActivityWindow_GetEntry(3, &ms, &flag));

    qv_Time_SetMechanicsPaused(true);
    qv_Time_SetMechanicsMs(9000);
    // The window is neither extended nor pruned: at 9000 the three old marks would all be out of
    // range, yet they stay.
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

    // Each row starts from the earliest time the row before left. The candidate is mechanics -
    // 100, taken when it is lower, with a floor of 3000 + 100: 4600 gives 4500, 3000 would give
    // 2900 and stops at 3100, and 3500 cannot raise it again.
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

namespace qv_datetime_forms_test {

TEST(DateTimeForms, FatWordsPackAndUnpack) {
    QV::DateTime t;
    t.Set(2026, 12, 15, 13, 45, 30, 250);
    std::uint16_t date = 0, time = 0;
    EXPECT_TRUE(t.PackFatDateTime(&date, &time));
    // The date word holds the years since 1980 in its top seven bits, then four for the month and
    // five for the day: 46 x 512 + 12 x 32 + 15 = 23951.
    EXPECT_EQ(date, 23951);
    // 13 x 2048 + 45 x 32 + 30 / 2 = 28079, and the packed word is one more than that, as it also
    // is for midnight.
    EXPECT_EQ(time, 28080);
    // Either output may be null, so a caller can ask for just one of the two words.
    EXPECT_TRUE(t.PackFatDateTime(nullptr, nullptr));
    QV::DateTime midnight;
    midnight.Set(1980, 1, 1, 0, 0, 0, 0);
    midnight.PackFatDateTime(nullptr, &time);
    EXPECT_EQ(time, 1) << "00:00:00 packs to 1";

    QV::DateTime back;
    // A leftover that unpacking has to clear, as the FAT words carry no milliseconds.
    back.millisecond = 99;
    EXPECT_TRUE(back.UnpackFatDateTime(23951, 28080));
    EXPECT_EQ(back.year, 2026);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.day, 15);
    EXPECT_EQ(back.hour, 13);
    EXPECT_EQ(back.minute, 45);
    // The hour and the minute come back from 28080, but its low five bits are not turned into
    // seconds, so packing and unpacking keep the time to the minute.
    EXPECT_EQ(back.second, 0);
    EXPECT_EQ(back.millisecond, 0);
    EXPECT_EQ(back.day_of_week, QV::DateTime::DayOfWeek(2026, 12, 15));
    EXPECT_EQ(back.day_of_year, 349);
    back.Clear();
    EXPECT_EQ(back.year, 0);
}

TEST(DateTimeForms, TimeValuesBecomeDatesAndClocksReadNow) {
    QV::DateTime t;
    // A null record is refused before the value is looked at.
    EXPECT_FALSE(QV::DateTime::FromTimeValue(nullptr, 0));
    // 2026-12-15 13:45:30.5 UTC and a time before 1970.
    EXPECT_TRUE(QV::DateTime::FromTimeValue(&t, 1797342330500000LL));
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 15);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 30);
    // Time values count microseconds from 1970, so this is one second earlier. It must come out as
    // the last second of 1969, which needs rounding toward the past instead of toward zero.
    EXPECT_TRUE(QV::DateTime::FromTimeValue(&t, -1000000LL));
    EXPECT_EQ(t.year, 1969);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 31);
    EXPECT_EQ(t.second, 59);

    std::int64_t ms = 0, s = 0;
    EXPECT_FALSE(qv_Time_NowMilliseconds(nullptr));
    EXPECT_TRUE(qv_Time_NowMilliseconds(&ms));
    EXPECT_TRUE(qv_Time_NowSeconds(&s));
    // The two clocks are read one after the other and may fall on different sides of a second,
    // hence the tolerance.
    EXPECT_NEAR(static_cast<double>(ms / 1000), static_cast<double>(s), 2.0);
    struct tm local {};
    const std::int64_t now = qv_Time_Time64(nullptr);
    EXPECT_TRUE(qv_Time_LocalTime64(&now, &local));
    // tm_year counts from 1900, so 126 stands for 2026.
    EXPECT_GE(local.tm_year, 126);
}

}  // namespace qv_datetime_forms_test
