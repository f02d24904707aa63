// The PC device layer's XInput pads (finding, reading, motors, hot plug) and the window's mouse messages.
#include "input_TestSupport.h"

#include "engine/input/qv_ControlRumble.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_InputHooks.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Window.h"
#include "platform/xinput/qvXI_Input.h"

#include <cmath>

namespace qv_pc_pads_test {

using qv_input_test::FakeClock;

// Fixture for the simulated XInput pads. Pads are connected by user slot and the table is built
// from them; SetPad followed by Tick moves a raw state into the channels, and the device-change
// helper runs the end-of-frame hot-plug step.
class PcPads : public qv_input_test::InputTest {
protected:
    // Plugs pads in and builds the table again, as the display's set-up does.
    static void StartWithPads(std::initializer_list<int> users) {
        for (int user : users) qvXI_Connect(user, true);
        qv_Input_Init();
    }
    static QV::InputDeviceRecord& Record(int index) { return *qv_Input_GetRecord(index); }
    static void SetPad(int user, std::uint16_t buttons, std::uint8_t left = 0, std::uint8_t right = 0) {
        // The value-initialised gamepad replaces the old state whole, so each call also centres
        // the sticks and releases any button that is not passed.
        qvXInputGamepad pad{};
        pad.buttons = buttons;
        pad.leftTrigger = left;
        pad.rightTrigger = right;
        qvXI_SetGamepad(user, pad);
    }
    // What the end of a frame does after the window heard of a device change.
    static void EndFrameAfterDeviceChange() {
        qv_Window_Proc(nullptr, QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
        // ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_TRUE(qv_System_IsDeviceChanged());
        qv_InputPC_Reenumerate();
    }
};

TEST_F(PcPads, TheTableHoldsTheKeyboardTheMouseThenThePadsByUserSlot) {
    // Slot 2 is connected before slot 0, yet user 0 gets record 2: the search goes through the
    // slots in rising order, whatever the order of connection.
    StartWithPads({2, 0});
    EXPECT_EQ(qv_Input_State().recordCount, 4u);
    EXPECT_EQ(Record(0).kind, IDT_KEYBOARD);
    EXPECT_EQ(Record(1).kind, IDT_MOUSE);
    EXPECT_TRUE(Record(1).flags & kQvInputFlagWindowMode) << "the mouse follows the system cursor";
    for (int index : {2, 3}) {
        EXPECT_EQ(Record(index).kind, IDT_XINPUT);
        EXPECT_TRUE(Record(index).flags & kQvInputFlagActive);
    }
    EXPECT_EQ(Record(2).xinputUser, 0);
    EXPECT_EQ(Record(3).xinputUser, 2);
}

TEST_F(PcPads, ButtonsTriggersAndSticksBecomeChannels) {
    StartWithPads({0});
    QV::InputDeviceRecord& pad = Record(2);
    // The two triggers sit on either side of the threshold. A reading of 30 still counts as
    // released and gives 0, while 31 is down and keeps its full value, 31 / 255, with the
    // threshold not subtracted.
    SetPad(0, QVXI_GAMEPAD_A | QVXI_GAMEPAD_X | QVXI_GAMEPAD_Y, 30, 31);
    Tick();
    EXPECT_FALSE(Bit(pad.downBits, kQvChannelShoulderL2)) << "30 is the threshold";
    EXPECT_EQ(pad.values[kQvChannelShoulderL2], 0.0f);
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelShoulderR2));
    EXPECT_FLOAT_EQ(pad.values[kQvChannelShoulderR2], 31.0f / 255.0f);
    // The byte form is half the reading rounded down, 31 / 2 = 15; the word form is 31 + 31 * 128
    // = 3999. A plain button has just 1 in its word.
    EXPECT_EQ(pad.values8[kQvChannelShoulderR2], 15);
    EXPECT_EQ(pad.values16[kQvChannelShoulderR2], 31 | (31 << 7));
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelButtonA));
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelButtonD)) << "X";
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelButtonC)) << "Y";
    EXPECT_FALSE(Bit(pad.downBits, kQvChannelButtonB));
    EXPECT_EQ(pad.values16[kQvChannelButtonA], 1);
    EXPECT_TRUE(Bit(pad.pressedBits, kQvChannelButtonA));

    qvXInputGamepad stick{};
    stick.thumbLX = 32767;
    // XInput sticks already grow upwards, so a negative Y is down without a change of sign, unlike
    // the DirectInput axes.
    stick.thumbRY = -32767;
    qvXI_SetGamepad(0, stick);
    Tick();
    EXPECT_FLOAT_EQ(pad.values[kQvChannelLeftStickX], 1.0f);
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelLeftStickRight));
    EXPECT_TRUE(Bit(pad.downBits, kQvChannelRightStickDown));
    // The new state carries no buttons, so A is released in the same frame in which the sticks
    // move.
    EXPECT_FALSE(Bit(pad.downBits, kQvChannelButtonA));
}

TEST_F(PcPads, PadsPluggedInOrOutChangeTheTableAtTheEndOfTheFrame) {
    qv_Input_InstallEngineHooks();
    StartWithPads({0});
    qv_Control_AssignDefaultDevices();
    // Connecting alone does not change the table. Tick reads the pads already listed and does not
    // search for others.
    qvXI_Connect(1, true);
    Tick();
    EXPECT_EQ(qv_Input_State().recordCount, 3u) << "nothing before the device change";
    EndFrameAfterDeviceChange();
    ASSERT_EQ(qv_Input_State().recordCount, 4u);
    EXPECT_EQ(Record(3).xinputUser, 1);
    // Each bit of a slot's mask is a record index, so record 3 is 1 << 3 = 8.
    EXPECT_TRUE(qv_Control_GetSlotMask(5, kQvControlPad) & (1 << 3)) << "the slots see the new pad";

    qvXI_Connect(0, false);
    Tick();
    // A lost pad goes in two steps. The failed read clears the active flag but leaves the record
    // and its kind in place, so indices hold still during the frame; the end-of-frame step then
    // removes it.
    EXPECT_FALSE(Record(2).flags & kQvInputFlagActive) << "the next read notices";
    EXPECT_EQ(Record(2).kind, IDT_XINPUT);
    EXPECT_TRUE(qv_Input_IsPadDisconnected(2));
    EndFrameAfterDeviceChange();
    ASSERT_EQ(qv_Input_State().recordCount, 3u);
    // The pad of user 1 moved from record 3 to 2, and its stored index moved with it.
    EXPECT_EQ(Record(2).xinputUser, 1);
    EXPECT_EQ(Record(2).index, 2);
    EXPECT_EQ(Record(3).kind, IDT_NOT_CONNECTED);
    qv_Input_RemoveEngineHooks();
}

TEST_F(PcPads, AdjacentLostRecordsGoTogetherAndThePointersFollow) {
    // The table is laid out by hand in an order the normal start does not give: two pads, then
    // keyboard and mouse. Removing the pads therefore has to move both records that the state
    // points to.
    qv_Input_ResetState();
    qvInputState& state = qv_Input_State();
    for (int user : {0, 1}) {
        qvXI_Connect(user, true);
        QV::InputDeviceRecord* pad = qv_InputPC_TakeRecord();
        pad->kind = IDT_XINPUT;
        pad->xinputUser = static_cast<std::uint16_t>(user);
        pad->flags = kQvInputFlagActive;
    }
    state.keyboard = qv_InputPC_TakeRecord();
    state.keyboard->kind = IDT_KEYBOARD;
    state.mouse = qv_InputPC_TakeRecord();
    state.mouse->kind = IDT_MOUSE;
    // Two lost records in a row matter because the second slides into the place of the first. A
    // pass that stepped on after each removal would skip it.
    qvXI_Connect(0, false);
    qvXI_Connect(1, false);
    ASSERT_TRUE(qv_InputPC_CheckLostDevices());
    qv_InputPC_RemoveLostDevices();
    EXPECT_EQ(state.recordCount, 2u);
    // The pointers have to be changed along with the move, from records 2 and 3 to 0 and 1; left
    // alone they would name cleared records.
    EXPECT_EQ(state.keyboard, &Record(0));
    EXPECT_EQ(state.mouse, &Record(1));
    EXPECT_EQ(Record(0).kind, IDT_KEYBOARD);
    EXPECT_EQ(Record(1).index, 1);
    for (int i = 2; i < kQvInputRecords; ++i) EXPECT_EQ(Record(i).kind, IDT_NOT_CONNECTED) << i;
}

TEST_F(PcPads, AFullTableTakesNoFurtherPad) {
    // The keyboard and mouse are already in the table, so the loop fills the rest. The connected
    // pad then finds no room, and the listing reports that nothing was added.
    for (int i = 2; i < kQvInputRecords; ++i) qv_InputPC_TakeRecord()->kind = IDT_PAD;
    qvXI_Connect(3, true);
    EXPECT_FALSE(qv_InputPC_EnumerateControllers());
    EXPECT_EQ(qv_Input_State().recordCount, 16u);
}

TEST_F(PcPads, MotorsStopEvenOnABusyPadButOtherRequestsAreDropped) {
    StartWithPads({0});
    FakeClock::sleeps.clear();
    qv_Input_SetRumbleBoth(2, 0.5f);
    // Half of 65535 is 32767.5, cut to 32767.
    EXPECT_EQ(qvXI_GetVibration(0).leftMotorSpeed, 32767);
    EXPECT_EQ(qvXI_GetVibration(0).rightMotorSpeed, 32767);

    qvXI_SetBusyCalls(0, 5);
    const int calls = qvXI_GetSetStateCalls(0);
    qv_Input_SetRumble(2, 0.0f, 0.0f);
    // A stop is tried until it gets through, or the motors would keep running: five busy answers,
    // each followed by a 1 ms sleep, then a sixth call that succeeds.
    EXPECT_EQ(FakeClock::sleeps, (std::vector<std::uint32_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(qvXI_GetSetStateCalls(0) - calls, 6);
    EXPECT_EQ(qvXI_GetVibration(0).leftMotorSpeed, 0);

    FakeClock::sleeps.clear();
    qvXI_SetBusyCalls(0, 5);
    qv_Input_SetRumble(2, 1.0f, 0.25f);
    // A request that is not a stop gives up after one sleep, so it cannot hold up the frame for
    // long. The motors keep the 0 set before it.
    EXPECT_EQ(FakeClock::sleeps.size(), 1u);
    EXPECT_EQ(qvXI_GetVibration(0).leftMotorSpeed, 0) << "dropped";

    // The control wrapper sets the motors of every pad of a slot at once, past the request table.
    qvXI_Connect(1, true);
    // The dropped request did not use up all five busy answers; the rest are cleared so that they
    // do not upset the next calls.
    qvXI_SetBusyCalls(0, 0);
    qv_InputPC_EnumerateControllers();
    qv_Control_AssignDefaultDevices();
    qv_Control_SetSlotPadMotors(0, 0.5f);
    for (int user : {0, 1}) {
        EXPECT_EQ(qvXI_GetVibration(user).leftMotorSpeed, 32767) << user;
        EXPECT_EQ(qvXI_GetVibration(user).rightMotorSpeed, 32767) << user;
    }
    // Slot 16 is one past the last, so the call does nothing; the motors still running at 32767
    // show that it was ignored.
    qv_Control_SetSlotPadMotors(16, 0.0f);
    EXPECT_EQ(qvXI_GetVibration(1).leftMotorSpeed, 32767) << "slots are 0-15";

    // Anything but a connected XInput pad has no motors.
    const int before = qvXI_GetSetStateCalls(0);
    // Record 0 is the keyboard and 99 lies outside the table. Neither request reaches XInput, as
    // the unchanged call count shows.
    qv_Input_SetRumble(0, 1.0f, 1.0f);
    qv_Input_SetRumble(99, 1.0f, 1.0f);
    EXPECT_EQ(qvXI_GetSetStateCalls(0), before);
}

TEST_F(PcPads, MouseMessagesCountOnlyWhileTheMouseFollowsTheSystemCursor) {
    qv_Input_InstallEngineHooks();
    QV::InputDeviceRecord& mouse = *qv_Input_GetMouseRecord();
    // The wheel's movement is in the high word, 120 for each notch, so 240 is two notches.
    qv_Window_Proc(nullptr, QVWIN_WM_MOUSEWHEEL, static_cast<qvWinWPARAM>(240) << 16, 0);
    EXPECT_EQ(mouse.deltaWheel, 2);
    EXPECT_TRUE(KeyOf(kQvKeyWheelUp).keyFlags & kQvKeyDown);
    // The cast to 16 bits keeps the sign from spreading into the bits above the high word. The
    // movement adds up over messages, 2 - 1 = 1.
    qv_Window_Proc(nullptr, QVWIN_WM_MOUSEWHEEL, static_cast<qvWinWPARAM>(static_cast<std::uint16_t>(-120)) << 16, 0);
    EXPECT_EQ(mouse.deltaWheel, 1);
    EXPECT_TRUE(KeyOf(kQvKeyWheelDown).keyFlags & kQvKeyDown);
    // The next pump starts by releasing the wheel's keys.
    qv_Window_GetHooks().clearWheelMoved();
    EXPECT_FALSE(KeyOf(kQvKeyWheelUp).keyFlags & kQvKeyDown);
    EXPECT_FALSE(KeyOf(kQvKeyWheelDown).keyFlags & kQvKeyDown);
    qv_Window_Proc(nullptr, QVWIN_WM_LBUTTONDOWN, 0, 0);
    EXPECT_TRUE(Bit(mouse.downBits, kQvChannelButtonA));
    EXPECT_TRUE(KeyOf(kQvKeyMousePrimary).keyFlags & kQvKeyDown);
    qv_Window_Proc(nullptr, QVWIN_WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(Bit(mouse.downBits, kQvChannelButtonA));
    EXPECT_FALSE(KeyOf(kQvKeyMousePrimary).keyFlags & kQvKeyDown);

    // With the flag cleared the same kinds of message leave bits, keys and wheel movement as they
    // were.
    mouse.flags &= ~kQvInputFlagWindowMode;
    qv_Window_Proc(nullptr, QVWIN_WM_RBUTTONDOWN, 0, 0);
    qv_Window_Proc(nullptr, QVWIN_WM_MOUSEWHEEL, static_cast<qvWinWPARAM>(120) << 16, 0);
    EXPECT_FALSE(Bit(mouse.downBits, kQvChannelButtonB));
    EXPECT_FALSE(KeyOf(kQvKeyMouseSecondary).keyFlags & kQvKeyDown);
    EXPECT_EQ(mouse.deltaWheel, 1);
    qv_Input_RemoveEngineHooks();
}

TEST(WindowPlacement, CentresInTheWorkArea) {
    // This test has no fixture, so it puts the simulated display back itself.
    const qvWinDisplay saved = qvWin_GetDisplay();
    qvWinDisplay display = qvWin_DefaultDisplay();
    display.work = {0, 0, 1920, 1040};
    qvWin_SetDisplay(display);
    std::int32_t x = 0, y = 0;
    qv_Window_CentreInWorkArea(1280, 720, &x, &y);
    // Half of the space left over on each axis: (1920 - 1280) / 2 = 320 and (1040 - 720) / 2 =
    // 160.
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 160);
    std::int32_t kept_x = 0, kept_y = 0;
    qv_Window_GetPosition(&kept_x, &kept_y);
    EXPECT_EQ(kept_x, 320) << "remembered";
    EXPECT_EQ(kept_y, 160);
    // Too tall for the work area: centred on the whole monitor.
    display.width = 1920;
    display.height = 1080;
    qvWin_SetDisplay(display);
    // The height of 1060 fits the monitor's 1080 but not the work area's 1040, so y is (1080 -
    // 1060) / 2 = 10.
    qv_Window_CentreInWorkArea(1280, 1060, &x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 10);
    // Without monitor information: the system's work area, whatever the size.
    display.hasMonitorInfo = false;
    qvWin_SetDisplay(display);
    qv_Window_CentreInWorkArea(1280, 1060, &x, &y);
    // Half the work area's height less half the window's is -10. With no monitor to fall back on,
    // the window's top edge ends up above the work area.
    EXPECT_EQ(y, 520 - 530);
    qvWin_SetDisplay(saved);
}

}  // namespace qv_pc_pads_test
