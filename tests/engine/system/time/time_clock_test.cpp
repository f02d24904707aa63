// Real, game and frame clocks: reset values, smoothing, long frames, pause, freeze, replay playback.
#include "time_FakeClock.h"

#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv_time_clock_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;
using qv_clocks_test::FakeReplay;

using TimeClock = ClockTest;

TEST_F(TimeClock, ResetStartsGameClockAtZeroAndFrameClockAtThirty) {
    FakeClock::Advance(12345);
    qv_Time_ResetClocks();
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 0);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), 30);
    EXPECT_EQ(qv_Time_GetPrevFrameTimeMs(), 30);
    EXPECT_EQ(qv_Time_GetFrameStartMs(), 0);
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 30);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 30);
    EXPECT_EQ(qv_Time_GetPrevFrameDeltaMs(), 30);
    EXPECT_EQ(qv_Time_GetAverageDeltaX10(), 300);
    EXPECT_NEAR(qv_Time_GetFrameRate(), 33.33f, 0.01f);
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
    EXPECT_EQ(qv_Time_GetGameTimeMs(), -qv_Time_GetPausedTimeMs());
    qv_Time_SetClocksRunning(true);

    FakeClock::has_counter = false;
    qv_Timer_Init();
    EXPECT_FALSE(qv_Timer_HasCounter());
    EXPECT_EQ(qv_Timer_GetMicroseconds(), 0u);
    EXPECT_EQ(qv_Timer_GetAbsoluteMicroseconds(), 0u);
}

TEST_F(TimeClock, SteadyFramesSettleOnTheirLength) {
    for (int i = 0; i < 300; ++i) Frame(16);
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 16);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 16);
    EXPECT_EQ(qv_Time_GetAverageDeltaX10(), 160);
    // The frame clock tracks the game clock: the correction keeps them within a few milliseconds.
    EXPECT_NEAR(qv_Time_GetFrameTimeMs(), qv_Time_GetGameTimeMs(), 16);
    EXPECT_EQ(qv_Time_GetFrameTimeMs() - qv_Time_GetPrevFrameTimeMs(), 16);
}

TEST_F(TimeClock, FirstFrameAfterResetIsSmoothedTowardTheGameClock) {
    Frame(16);
    // base = frame time 30, raw 16, average x10 = 16 + 270 = 286, limit 3: 30 - 3 + 28 = 55.
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 16);
    EXPECT_EQ(qv_Time_GetAverageDeltaX10(), 286);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), 55);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 25);
    EXPECT_EQ(qv_Time_GetPrevFrameTimeMs(), 30);
    EXPECT_EQ(qv_Time_GetFrameStartMs(), 16);
}

TEST_F(TimeClock, LongFrameStepsByTheAverage) {
    for (int i = 0; i < 300; ++i) Frame(16);
    const std::int32_t before = qv_Time_GetFrameTimeMs();
    Frame(600);
    EXPECT_EQ(qv_Time_GetRawFrameDeltaMs(), 16);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 16);
    // The frame clock jumps to the game clock plus one average step rather than running 600 ms behind.
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), qv_Time_GetGameTimeMs() + 16);
    EXPECT_GT(qv_Time_GetFrameTimeMs(), before + 500);
}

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
    for (int i = 0; i < 50; ++i) Frame(16);
    const std::int32_t game_at_pause = qv_Time_GetGameTimeMs();
    const std::int32_t frame_at_pause = qv_Time_GetFrameTimeMs();

    EXPECT_EQ(qv_Time_Pause(), 1);
    EXPECT_EQ(qv_Time_Pause(), 2);
    EXPECT_TRUE(qv_Time_IsFrozen());
    FakeClock::Advance(2000);
    EXPECT_EQ(qv_Time_Resume(), 1);
    FakeClock::Advance(3000);
    EXPECT_TRUE(qv_Time_IsPaused());
    EXPECT_EQ(qv_Time_GetGameTimeMs(), game_at_pause);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_pause);

    // Frames during the pause do not move the frame clock and step by nothing.
    Frame(16);
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), 0);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_pause);

    EXPECT_EQ(qv_Time_Resume(), 0);
    EXPECT_FALSE(qv_Time_IsFrozen());
    // The game clock picks up where the frame clock stood, not 5 s later.
    EXPECT_EQ(qv_Time_GetGameTimeMs(), frame_at_pause);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_pause);
    Frame(16);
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

    qv_Time_FreezeFrameClock();
    qv_Time_FreezeFrameClock();
    FakeClock::Advance(1500);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame_at_freeze);
    qv_Time_UnfreezeFrameClock();
    EXPECT_EQ(qv_Time_GetFreezeCount(), 1);
    EXPECT_EQ(qv_Time_GetPausedTimeMs(), paused_before) << "only the last unfreeze counts";
    qv_Time_UnfreezeFrameClock();

    const std::int32_t gap = qv_Time_GetPausedTimeMs() - paused_before;
    EXPECT_EQ(gap, qv_Time_GetRealTimeMs() - (paused_before + frame_at_freeze));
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
    qv_Time_AddPausedTime(700);
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 4300);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame - 700);
    qv_Time_AddPausedTime(-200);  // shifts the game clock forward; the frame time stays
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 4500);
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), frame - 700);
    qv_Time_AddPausedTimeSeconds(0.2506f);
    EXPECT_EQ(qv_Time_GetGameTimeMs(), 4249);
}

TEST_F(TimeClock, ReplayPlaybackReadsTheRecordingAndFreezesTheUpdate) {
    for (int i = 0; i < 20; ++i) Frame(16);
    const std::int32_t live_frame = qv_Time_GetFrameTimeMs();
    const std::int32_t live_step = qv_Time_GetFrameDeltaMs();

    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
    EXPECT_TRUE(qv_Time_IsReplayPlaying());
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

    Frame(40);
    Frame(40);
    replay.playing = false;
    EXPECT_FALSE(qv_Time_IsReplayPlaying());
    EXPECT_EQ(qv_Time_GetFrameTimeMs(), live_frame) << "the update changed nothing while the replay played";
    EXPECT_EQ(qv_Time_GetFrameDeltaMs(), live_step);
}

TEST_F(TimeClock, BlinkIsOnForTheFirstHalfOfEachSecond) {
    FakeReplay replay;
    qv_Time_SetReplayClock(&replay);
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
    FakeClock::AdvanceUs(kChunkUs - 5000000 + 7000);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 7);
    FakeClock::AdvanceUs(3000);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 10);
    // Exactly one chunk past the moved base still reads the whole chunk (truncated to 32 bits).
    FakeClock::AdvanceUs(kChunkUs - 10000);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), static_cast<std::int32_t>(4294967000u));
    FakeClock::AdvanceUs(2000);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 2);

    // With the clocks stopped (the high-resolution flag clear) it reads 0.
    qv_Time_SetClocksRunning(false);
    EXPECT_EQ(qv_Timer_GetMilliseconds(), 0);
}

TEST(TimeClockFresh, MillisecondReadingIsZeroBeforeTheTimerStarts) {
    QV_RUN_IN_FRESH_PROCESS({  // a new process: qv_Timer_Init never ran
        qv_Time_SetClocksRunning(true);
        EXPECT_EQ(qv_Timer_GetMilliseconds(), 0);
    });
}

}  // namespace qv_time_clock_test
