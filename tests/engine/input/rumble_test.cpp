// The pads' vibration: effects played onto the motors by the frame update (fading, expiring), the global
// switch, and the stop of every pad at input's start.
#include "input_TestSupport.h"

#include "engine/input/qv_Rumble.h"

#include <cmath>
#include <limits>

namespace qv_rumble_test {

using qv_input_test::FakeClock;

// Keyboard 0, mouse 1, then the XInput pads of users 0 and 1 in records 2 and 3.
class Rumble : public qv_input_test::InputTest {
protected:
    // The pads are connected before qv_Input_Init runs, so that its start finds them and gives
    // them records. The last check is an ASSERT because every test addresses record 2: were it
    // another kind of device, the test body would not run at all.
    void SetUp() override {
        InputTest::SetUp();
        qvXI_Connect(0, true);
        qvXI_Connect(1, true);
        qv_Input_Init();
        ASSERT_EQ(qv_Input_GetRecord(kPad)->kind, IDT_XINPUT);
    }
    // This is a record number, while Low and High take an XInput user number. Record 2 is user 0,
    // so record kPad + 1 is read back with user 1.
    static constexpr int kPad = 2;
    static std::int32_t Now() { return qv_Time_GetRealTimeMs(); }
    static std::uint16_t Low(int user = 0) { return qvXI_GetVibration(user).leftMotorSpeed; }
    static std::uint16_t High(int user = 0) { return qvXI_GetVibration(user).rightMotorSpeed; }
};

TEST_F(Rumble, AFadingEffectFallsToZeroOverItsDurationAndIsThenRemoved) {
    qv_Rumble_SetLowAt(kPad, true, 1.0f, 2.0f, Now());
    qv_Rumble_SetHighAt(kPad, false, 0.25f, 2.0f, Now());
    Tick(1000);
    // After 1000 of 2000 ms the fade leaves 1.0 * 0.5, and 0.5 * 65535 = 32767.5 is cut to 32767.
    // The expected value uses the same truncating cast as the motor speed has to.
    EXPECT_EQ(Low(), static_cast<std::uint16_t>(0.5f * 65535.0f)) << "half way: half the strength";
    EXPECT_EQ(High(), static_cast<std::uint16_t>(0.25f * 65535.0f)) << "without fade: the whole strength";
    Tick(1000);
    EXPECT_EQ(Low(), 0);
    // Removal needs a time strictly past the duration. At exactly 2000 ms the fade already gives
    // speed 0, but the stored strength is still the original 1.0, as fading never writes to it.
    EXPECT_FLOAT_EQ(qv_Rumble_GetPad(kPad)->low.strength, 1.0f) << "at its end an effect still counts";
    Tick(1);
    EXPECT_EQ(qv_Rumble_GetPad(kPad)->low.strength, 0.0f) << "removed once past its duration";
    EXPECT_EQ(qv_Rumble_GetPad(kPad)->high.strength, 0.0f);
    EXPECT_EQ(High(), 0);
    EXPECT_EQ(Low(1), 0) << "the other pad had nothing";
}

TEST_F(Rumble, BothMotorsTakeHalfTheStrength) {
    // Unlike the single-motor calls, which take the start in integer milliseconds, this one takes
    // it in seconds, hence the factor 0.001.
    qv_Rumble_SetBoth(kPad, false, 0.8f, 1.0f, static_cast<float>(Now()) * 0.001f);
    Tick();
    EXPECT_EQ(Low(), static_cast<std::uint16_t>(0.4f * 65535.0f));
    EXPECT_EQ(High(), static_cast<std::uint16_t>(0.4f * 65535.0f));
}

TEST_F(Rumble, SwitchedOffEffectsAreStoredButNotPlayedAndEveryPadStops) {
    qv_Rumble_SetHighAt(kPad, false, 1.0f, 10.0f, Now());
    qv_Rumble_SetHighAt(kPad + 1, false, 1.0f, 10.0f, Now());
    Tick();
    ASSERT_EQ(High(0), 65535);
    ASSERT_EQ(High(1), 65535);
    qv_Rumble_Enable(false);
    EXPECT_FALSE(qv_Rumble_IsEnabled());
    EXPECT_EQ(High(0), 0) << "at once, without waiting for the frame";
    EXPECT_EQ(High(1), 0);

    qv_Rumble_SetLowAt(kPad, false, 0.5f, 10.0f, Now());
    // The count is taken after the switch-off has sent its own stop, so the comparison covers the
    // frame update alone.
    const int calls = qvXI_GetSetStateCalls(0);
    Tick();
    EXPECT_EQ(qvXI_GetSetStateCalls(0), calls) << "nothing is sent while off";
    EXPECT_FLOAT_EQ(qv_Rumble_GetPad(kPad)->low.strength, 0.5f) << "but the request is kept";
    qv_Rumble_Enable(true);
    Tick();
    EXPECT_EQ(Low(), static_cast<std::uint16_t>(0.5f * 65535.0f));
}

TEST_F(Rumble, StoppingEveryPadForgetsTheEffectsAndWaitsOutABusyPad) {
    qv_Rumble_SetLowAt(kPad, false, 1.0f, 10.0f, Now());
    Tick();
    ASSERT_EQ(Low(), 65535);
    qvXI_SetBusyCalls(0, 3);
    FakeClock::sleeps.clear();
    qv_Input_StopAllRumble();
    // Three busy answers cost three sleeps of 1, and the call after them gets through. The list
    // was cleared just before, so earlier sleeps don't count.
    EXPECT_EQ(FakeClock::sleeps, (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(Low(), 0);
    EXPECT_EQ(qv_Rumble_GetPad(kPad)->low.strength, 0.0f);

    // Input's start stops them too.
    qv_Rumble_SetHighAt(kPad, false, 1.0f, 10.0f, Now());
    Tick();
    ASSERT_EQ(High(), 65535);
    qv_Input_Init();
    EXPECT_EQ(High(), 0);
    EXPECT_EQ(qv_Rumble_GetPad(kPad)->high.strength, 0.0f);
}

TEST_F(Rumble, EffectsWithoutADurationOrWithOddStrengthsGiveTheMotorsWholeSpeeds) {
    qvRumbleEffect instant = {1.0f, 500, 0.0f, true};
    // With a duration of 0, elapsed time over duration would be 0/0 here, yet the start time
    // itself must give the full strength. One millisecond later the effect is over, and its
    // strength is cleared in the caller's own object.
    EXPECT_EQ(qv_Rumble_PlayEffect(instant, 500), 1.0f) << "its first millisecond";
    EXPECT_EQ(qv_Rumble_PlayEffect(instant, 501), 0.0f);
    EXPECT_EQ(instant.strength, 0.0f);

    // Strengths outside 0..1, or no number at all, reach the motors as whole speeds.
    qv_Rumble_SetLowAt(kPad, false, std::numeric_limits<float>::quiet_NaN(), 10.0f, Now());
    // Unlimited, 7.0 * 65535 = 458745 would not fit a 16-bit speed, and converting such a float is
    // undefined in C++. NaN is the same hazard, so both must be settled before the cast.
    qv_Rumble_SetHighAt(kPad, false, 7.0f, 10.0f, Now());
    Tick();
    EXPECT_EQ(Low(), 0);
    EXPECT_EQ(High(), 65535);
}

}  // namespace qv_rumble_test
