// The virtual clock: the engine's clocks read it, only its own advance moves it, and sleeping moves no
// time (the wall clock beside it moves on); the frame clock on it steps by exactly one step a frame,
// whatever frames came before.
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerInterval.h"
#include "engine/system/time/qv_VirtualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override {
        qv_VirtualClock_Install(kStepMs);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
    }
    void TearDown() override {
        qv_VirtualClock_Uninstall();
        qv_Time_ResetState();
    }
    static constexpr std::uint32_t kStepMs = 40;
};

TEST_F(VirtualClock, TheClocksMoveByWholeStepsAndOnlyWhenAdvanced) {
    ASSERT_TRUE(qv_VirtualClock_IsInstalled());
    const std::int32_t realStart = qv_Time_GetRealTimeMs();
    const std::uint64_t microStart = qv_Timer_GetMicroseconds();
    const std::uint64_t wallStart = qv_Timer_GetWallMicroseconds();
    // Sleeping (for real) moves no virtual time; the wall clock, which the times a person reads come from,
    // moves on.
    qv_Timer_SleepMs(5);
    EXPECT_EQ(qv_Time_GetRealTimeMs(), realStart);
    EXPECT_GE(qv_Timer_GetWallMicroseconds() - wallStart, 5000u);
    for (int step = 0; step < 3; ++step) qv_VirtualClock_Advance();
    EXPECT_EQ(qv_Time_GetRealTimeMs() - realStart, 3 * static_cast<std::int32_t>(kStepMs));
    EXPECT_EQ(qv_Timer_GetMicroseconds() - microStart, 3u * kStepMs * 1000u);
}

// A fixed-step timer on the frame clock, as the mechanics run one, counting its steps.
int g_timerSteps = 0;
bool CountStep(std::int32_t, std::int32_t) {
    ++g_timerSteps;
    return true;
}

// A headless race: the front end and the loading take as many frames as the machine's load lets them (the
// loading runs on workers while every main-loop pass is a step), then the race puts its mechanics time at
// a fixed start and the clocks skip the gap to it. From there every frame must take exactly one mechanics
// step, however many frames came before: a frame clock still carrying them (a smoothed step still settling)
// takes none in one frame and two in a later one, and the race ends a frame early or late.
TEST_F(VirtualClock, EveryFrameTakesOneFixedStepHoweverManyFramesCameBefore) {
    constexpr std::int32_t kRaceStartMs = 520;
    constexpr int kRaceFrames = 200;
    for (const int framesBefore : {15, 20, 30, 45, 60, 120}) {
        SCOPED_TRACE("frames before the race: " + std::to_string(framesBefore));
        qv_Time_ResetClocks();
        for (int frame = 0; frame < framesBefore; ++frame) {
            qv_VirtualClock_Advance();
            qv_Time_UpdateFrameClock();
        }
        qvIntervalTimer* timer = qv_IntervalTimer_Register(static_cast<std::int32_t>(kStepMs));
        ASSERT_NE(timer, nullptr);
        timer->step = CountStep;
        timer->due = kRaceStartMs;
        qv_Time_AddPausedTime(qv_Time_GetFrameTimeMs() - kRaceStartMs);
        ASSERT_EQ(qv_Time_GetFrameTimeMs(), kRaceStartMs);
        std::vector<int> stepsPerFrame;
        std::vector<std::int32_t> frameSteps;
        for (int frame = 0; frame < kRaceFrames; ++frame) {
            qv_VirtualClock_Advance();
            qv_Time_UpdateFrameClock();
            frameSteps.push_back(qv_Time_GetFrameDeltaMs());
            g_timerSteps = 0;
            qv_IntervalTimer_Run(timer);
            stepsPerFrame.push_back(g_timerSteps);
        }
        EXPECT_EQ(stepsPerFrame, std::vector<int>(kRaceFrames, 1));
        EXPECT_EQ(frameSteps, std::vector<std::int32_t>(kRaceFrames, static_cast<std::int32_t>(kStepMs)));
        EXPECT_EQ(timer->due, kRaceStartMs + kRaceFrames * static_cast<std::int32_t>(kStepMs));
        qv_IntervalTimer_ClearAll();
    }
}

TEST(VirtualClockInstall, AStepOfZeroIsOneAndUninstallingPutsTheSystemClockBack) {
    qv_VirtualClock_Install(0);
    const std::uint64_t before = qv_VirtualClock_NowMs();
    qv_VirtualClock_Advance();
    EXPECT_EQ(qv_VirtualClock_NowMs() - before, 1u);
    qv_VirtualClock_Uninstall();
    EXPECT_FALSE(qv_VirtualClock_IsInstalled());
    const std::uint64_t stopped = qv_VirtualClock_NowMs();
    qv_VirtualClock_Advance();
    EXPECT_EQ(qv_VirtualClock_NowMs(), stopped);
}

}  // namespace
