// The AI driver's stun in the action replay: the "Concussion" item type, every change recorded as (old,
// new), and a replay played backwards and forwards again; nothing is recorded while a replay plays.
#include "game/ai/drivers/CAIVehicleDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/replay/replay_TestSupport.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

class AIDriverReplay : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        // The clock starts away from 0, since a stun time of 0 means no stun.
        qv_Time_SetMechanicsMs(1000);
    }
    void TearDown() override {
        // The registered type outlives the drivers that asked for it, so it is taken out here,
        // before the base fixture's own teardown.
        CAIVehicleDriver::UnregisterConcussionType();
        qv_Time_ResetMechanicsState();
        ReplayTest::TearDown();
    }
    static void RunUntilHalted() {
        // The cap makes a replay that does not halt fail its test instead of hanging it.
        for (int i = 0; i < 1000 && !qv_AR_IsHalted(); ++i) qv_AR_UpdatePlayback();
    }
};

TEST_F(AIDriverReplay, TheConcussionTypeIsRegisteredOnceWithAnEightBytePayload) {
    CAIVehicleDriver first(nullptr);
    CAIVehicleDriver second(nullptr);
    qvARSessionType* type = CAIVehicleDriver::GetConcussionType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->item_size, 8u);
    EXPECT_STREQ(type->name, "Concussion");
    EXPECT_EQ(type->search_window_ms, 500000);
    EXPECT_EQ(type->flags & kQvARNoObject, 0u) << "the driver goes with each item";
    int named = 0;
    // Two drivers were made, and the list must still hold a single entry of that name.
    for (const qvARSessionType* t = qv_AR_FirstSessionType(); t; t = t->next) named += std::strcmp(t->name, "Concussion") == 0;
    EXPECT_EQ(named, 1);
}

TEST_F(AIDriverReplay, StunChangesPlayBackwardsToTheOldTimesAndForwardsAgain) {
    CAIVehicleDriver driver(nullptr);
    LiveFrame();
    driver.StunFor(5.0f);
    const std::int32_t first = driver.GetStunUntil();
    LiveFrame();
    driver.StunFor(8.0f);
    const std::int32_t second = driver.GetStunUntil();
    LiveFrame();
    LiveFrame();
    EXPECT_EQ(CAIVehicleDriver::GetConcussionType()->items_recorded, 2u);
    ASSERT_GT(second, first);

    // Playback first runs backwards from the newest frame; once it has halted at the beginning,
    // the next Resume runs it forwards.
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_Resume(), 0);
    // One frame back: the second change undone, its old time stretched by twice the frame's period.
    for (int i = 0; i < 1000 && driver.GetStunUntil() == second; ++i) qv_AR_UpdatePlayback();
    const float period = qv_AR_GetRecordedPeriod();
    ASSERT_NE(period, 0.0f);
    // With a period of 0.04 s the old time moves 2 * 0.04 * 1000 = 80 ms later. The fabs lets the
    // period have either sign, and the 0.0001 keeps a product just under 80 from being cut to 79.
    EXPECT_EQ(driver.GetStunUntil(), first + static_cast<std::int32_t>(std::fabs(2.0f * period) * 1000.0f + 0.0001f));
    RunUntilHalted();
    EXPECT_EQ(driver.GetStunUntil(), 0) << "before the first change there was no stun (0 stays 0)";
    EXPECT_EQ(CAIVehicleDriver::GetConcussionType()->items_recorded, 2u) << "nothing recorded while playing";
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    // Forwards, the new time comes back as it was recorded, without the stretch.
    EXPECT_EQ(driver.GetStunUntil(), second);
    qv_AR_StopPlayback();
}

}  // namespace
