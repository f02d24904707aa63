// The virtual clock: the engine's clocks read it, only its own advance moves it, and sleeping moves no
// time (the wall clock beside it moves on).
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_VirtualClock.h"

#include <gtest/gtest.h>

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
