// The XInput stand-in: empty slots, pad state, busy motors.
#include "platform/xinput/qvXI_Input.h"

#include <gtest/gtest.h>

namespace {

// Pad slots are global state, so they are reset on both sides of each test: every test begins with
// no pad connected and leaves no busy count behind.
class XInputPads : public ::testing::Test {
protected:
    void SetUp() override { qvXI_Reset(); }
    void TearDown() override { qvXI_Reset(); }
};

TEST_F(XInputPads, EmptySlotsAnswerNotConnectedAndPadsReportTheirState) {
    qvXInputState state{};
    EXPECT_EQ(qvXInputGetState(0, &state), QVXI_ERROR_DEVICE_NOT_CONNECTED);
    // Slots run from 0 to 3, so 4 is a bad argument rather than an empty slot.
    EXPECT_EQ(qvXInputGetState(4, &state), QVXI_ERROR_BAD_ARGUMENTS);
    // Slot 0 is still empty here, so the null pointer is reported ahead of the missing pad.
    EXPECT_EQ(qvXInputGetState(0, nullptr), QVXI_ERROR_BAD_ARGUMENTS);
    qvXI_Connect(0, true);
    ASSERT_EQ(qvXInputGetState(0, &state), QVXI_ERROR_SUCCESS);
    const std::uint32_t packet = state.packetNumber;
    qvXInputGamepad pad{};
    pad.buttons = QVXI_GAMEPAD_A;
    pad.rightTrigger = 200;
    qvXI_SetGamepad(0, pad);
    ASSERT_EQ(qvXInputGetState(0, &state), QVXI_ERROR_SUCCESS);
    // Only a difference is required, since callers compare packet numbers to notice a change.
    EXPECT_NE(state.packetNumber, packet);
    EXPECT_EQ(state.gamepad.buttons, QVXI_GAMEPAD_A);
    EXPECT_EQ(state.gamepad.rightTrigger, 200);
    qvXI_Connect(0, false);
    EXPECT_EQ(qvXInputGetState(0, &state), QVXI_ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(XInputPads, ABusyPadRefusesMotorCallsUntilItsCountRunsOut) {
    qvXI_Connect(1, true);
    qvXI_SetBusyCalls(1, 2);
    const qvXInputVibration on = {1000, 2000};
    EXPECT_EQ(qvXInputSetState(1, &on), QVXI_ERROR_BUSY);
    EXPECT_EQ(qvXInputSetState(1, &on), QVXI_ERROR_BUSY);
    // Refused calls leave the motors as they were.
    EXPECT_EQ(qvXI_GetVibration(1).leftMotorSpeed, 0);
    EXPECT_EQ(qvXInputSetState(1, &on), QVXI_ERROR_SUCCESS);
    EXPECT_EQ(qvXI_GetVibration(1).rightMotorSpeed, 2000);
    // Refused calls count too: two busy and one accepted make 3.
    EXPECT_EQ(qvXI_GetSetStateCalls(1), 3);
    EXPECT_EQ(qvXInputSetState(2, &on), QVXI_ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace
