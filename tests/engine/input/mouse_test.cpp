// The mouse: through DirectInput and the mouse device.
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/hooks/qv_InputHooks.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_Mouse.h"
#include "engine/system/platform/qv_Window.h"
#include "input_TestSupport.h"
#include "platform/win32/qvWin_Cursor.h"
#include "platform/win32/qvWin_Window.h"
#include "tests/support/child_process.h"

// The mouse read from the DirectInput system mouse, as it runs full screen when the system cursor is not
// switched on: its device, motion into the position, wheel steps, buttons (swapped when the system says
// so) and a lost device.
namespace qv_mouse_directinput_test {

class DirectInputMouse : public qv_input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        Restart(false);
    }
    void TearDown() override {
        qvWin_SetMouseButtonsSwapped(false);
        qvDI_SystemMouse_SetAttached(true);
        InputTest::TearDown();
    }
    // The devices made again full screen without the system cursor, the buttons swapped or not.
    static void Restart(bool swapped) {
        qvWin_SetMouseButtonsSwapped(swapped);
        qv_Input_ResetState();
        qv_Input_SetProcessWhileInactive(true);
        qv_Mouse_SetDisplay(1280, 720, 1920, 1080, false);
        qv_Input_Init();
    }
    static QV::InputDeviceRecord& Record() { return *qv_Input_GetMouseRecord(); }
    static bool Key(int code) { return KeyOf(code).keyFlags & kQvKeyDown; }
};

TEST_F(DirectInputMouse, TheDeviceIsMadeOnlyWithoutTheSystemCursor) {
    ASSERT_NE(Record().diDevice, nullptr);
    EXPECT_FALSE(Record().flags & kQvInputFlagWindowMode);
    EXPECT_EQ(Record().kind, IDT_MOUSE);
    qvDIDevice* device = Record().diDevice;
    EXPECT_EQ(device->GetCooperativeFlags(), QVDISCL_EXCLUSIVE | QVDISCL_FOREGROUND);
    EXPECT_EQ(device->GetBufferSize(), 256u);
    EXPECT_TRUE(device->IsAcquired());
    EXPECT_EQ(Record().diCaps.dwSize, 44u);
    EXPECT_EQ(Record().diCaps.dwDevType, QVDI8DEVTYPE_MOUSE);

    // Windowed, or with the system cursor switched on, the mouse follows the cursor and has no device.
    qv_Input_ResetState();
    qv_Mouse_SetDisplay(1280, 720, 1920, 1080, true);
    qv_Input_Init();
    EXPECT_EQ(Record().diDevice, nullptr);
    EXPECT_TRUE(Record().flags & kQvInputFlagWindowMode);
    qv_Input_ResetState();
    qv_Mouse_SetDisplay(1280, 720, 1920, 1080, false);
    qv_Input_EnableSystemCursor();
    qv_Input_Init();
    EXPECT_EQ(Record().diDevice, nullptr);
    EXPECT_TRUE(Record().flags & kQvInputFlagWindowMode);
}

TEST_F(DirectInputMouse, AMouseWhoseDeviceCannotBeMadeLiesOutsideTheTable) {
    qvDI_SystemMouse_SetAttached(false);
    qvXI_Connect(0, true);
    Restart(false);
    QV::InputDeviceRecord* mouse = qv_Input_GetMouseRecord();
    ASSERT_NE(mouse, nullptr);
    EXPECT_FALSE(qv_InputPC_IsTableRecord(mouse));
    EXPECT_EQ(mouse->kind, IDT_MOUSE);
    EXPECT_EQ(mouse->diDevice, nullptr);
    EXPECT_EQ(mouse->flags, kQvInputFlagActive | kQvInputFlagCreated);
    // The table holds the keyboard and then the pad, in the record the mouse would have had.
    ASSERT_EQ(qv_Input_State().recordCount, 2u);
    EXPECT_EQ(qv_Input_GetRecord(0)->kind, IDT_KEYBOARD);
    EXPECT_EQ(qv_Input_GetRecord(1)->kind, IDT_XINPUT);
    EXPECT_EQ(qv_Input_GetRecord(1)->diCaps.dwSize, 0u) << "nothing of the failed creation is left";
    EXPECT_FALSE(qv_Control_IsDeviceTypeConnected(IDT_MOUSE));
    qvDI_SystemMouse_Move(30, 30);
    Tick();
    EXPECT_EQ(mouse->positionX, 0);
    qv_Input_Shutdown();  // the leak check sees the record go
    EXPECT_EQ(qv_Input_GetMouseRecord(), nullptr);
}

TEST_F(DirectInputMouse, MotionAddsUpToAClampedPosition) {
    qvDI_SystemMouse_Move(30, -20);
    qvDI_SystemMouse_Move(30, 50);
    Tick();
    EXPECT_EQ(Record().deltaX, 60);
    EXPECT_EQ(Record().deltaY, 30);
    EXPECT_EQ(Record().positionX, 60);
    EXPECT_EQ(Record().positionY, 30);
    EXPECT_FLOAT_EQ(Record().values[kQvChannelLeftStickX], 60.0f);
    EXPECT_FLOAT_EQ(Record().values[kQvChannelLeftStickDown], -30.0f);

    qvDI_SystemMouse_Move(5000, -5000);
    Tick();
    EXPECT_EQ(Record().positionX, 1920);
    EXPECT_EQ(Record().positionY, 0);
    Tick();
    EXPECT_EQ(Record().deltaX, 0) << "motion is the last update's only";
}

TEST_F(DirectInputMouse, WheelEventsBecomeWholeSteps) {
    struct Case {
        std::int32_t delta;
        std::int32_t steps;
        bool up, down;
    };
    for (const Case& c : {Case{60, 0, false, false}, Case{120, 1, true, false}, Case{240, 2, true, false},
                          Case{-120, -1, false, true}}) {
        SCOPED_TRACE(c.delta);
        const std::int32_t total = Record().wheelTotal;
        qvDI_SystemMouse_Wheel(c.delta);
        Tick();
        EXPECT_EQ(Record().deltaWheel, c.steps);
        EXPECT_EQ(Record().wheelTotal, total + c.steps);
        EXPECT_EQ(Key(kQvKeyWheelUp), c.up);
        EXPECT_EQ(Key(kQvKeyWheelDown), c.down);
        Tick();
        EXPECT_FALSE(Key(kQvKeyWheelUp) || Key(kQvKeyWheelDown)) << "for one update";
    }
}

TEST_F(DirectInputMouse, ButtonsFollowTheSystemsSwapSetting) {
    struct Case {
        bool swapped;
        int button;
        int channel;
        int key;
    };
    for (const Case& c : {Case{false, 0, 24, kQvKeyMousePrimary}, Case{true, 0, 25, kQvKeyMouseSecondary},
                          Case{true, 1, 24, kQvKeyMousePrimary}, Case{true, 2, 26, kQvKeyMouseMiddle}}) {
        SCOPED_TRACE(testing::Message() << "swapped " << c.swapped << " button " << c.button);
        Restart(c.swapped);
        qvDI_SystemMouse_Button(c.button, true);
        Tick();
        EXPECT_TRUE(Bit(Record().downBits, c.channel));
        EXPECT_TRUE(Bit(Record().pressedBits, c.channel));
        EXPECT_TRUE(Key(c.key));
        for (int other : {24, 25, 26}) {
            if (other != c.channel) {
                EXPECT_FALSE(Bit(Record().downBits, other)) << other;
            }
        }
        qvDI_SystemMouse_Button(c.button, false);
        Tick();
        EXPECT_FALSE(Bit(Record().downBits, c.channel));
        EXPECT_FALSE(Key(c.key));
    }
}

TEST_F(DirectInputMouse, QuickPressesMakeDoubleClicks) {
    for (std::int32_t gap : {16, 300, 300}) {
        qvDI_SystemMouse_Button(0, true);
        Tick(gap);
        qvDI_SystemMouse_Button(0, false);
        const bool double_click = Key(kQvKeyDoubleClick);
        Tick();
        EXPECT_EQ(double_click, gap == 300) << gap;
    }
}

TEST_F(DirectInputMouse, ALostDeviceIsAcquiredAgainWhileTheWindowExists) {
    qvDI_SystemMouse_Move(100, 100);
    Tick();
    qvDI_SystemMouse_LoseInput();
    qvDI_SystemMouse_Move(10, 10);  // unheard: the device has lost its input
    Tick();
    EXPECT_EQ(Record().positionX, 100) << "without the window the update ends, the position kept";
    EXPECT_FALSE(Record().diDevice->IsAcquired());

    QV_RUN_IN_CHILD({
        qv_Input_InstallEngineHooks();
        QV_CHILD_CHECK(qv_Window_Create(320, 200) == 0);
        Tick();
        QV_CHILD_CHECK(Record().diDevice->IsAcquired());
        qvDI_SystemMouse_Move(10, 10);
        Tick();
        QV_CHILD_CHECK(Record().positionX == 110);
    });
}

}  // namespace qv_mouse_directinput_test

// The mouse in system-cursor mode: position from the cursor, recentring for relative motion, clamping,
// double clicks and the motion and position calls.
namespace qv_mouse_test {

class Mouse : public qv_input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // A 1280 x 720 client area showing a 1920 x 1080 display, windowed; no window exists in these tests,
        // so client and screen coordinates are the same.
        qv_Mouse_SetDisplay(1280, 720, 1920, 1080, true);
        qvWin_SetCursorPos(0, 0);
        Tick();
    }
    static QV::InputDeviceRecord& Record() { return *qv_Input_GetMouseRecord(); }
    static qvWinPoint Cursor() {
        qvWinPoint point = {};
        qvWin_GetCursorPos(&point);
        return point;
    }
    static void Primary(bool down, std::int32_t ms) {
        SetKey(kQvKeyMousePrimary, down);
        Tick(ms);
    }
    static bool DoubleClick() { return KeyOf(kQvKeyDoubleClick).keyFlags & kQvKeyDown; }
};

TEST_F(Mouse, ThePositionFollowsTheCursorScaledToTheDisplay) {
    qvWin_SetCursorPos(100, 40);
    Tick();
    EXPECT_EQ(Record().positionX, 150);
    EXPECT_EQ(Record().positionY, 60);
    EXPECT_EQ(Record().deltaX, 150);
    EXPECT_FLOAT_EQ(Record().values[kQvChannelLeftStickX], 150.0f);
    EXPECT_FLOAT_EQ(Record().values[kQvChannelLeftStickLeft], -150.0f);
    std::int32_t x = 0, y = 0;
    qv_Mouse_GetPosition(&x, &y, nullptr);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 60);
}

TEST_F(Mouse, AskingForMotionHoldsTheCursorAtTheCentreForTenUpdates) {
    qv_Mouse_SetPosition(200, 300, 0);
    EXPECT_EQ(Cursor().x, 200);
    std::int32_t dx = 0;
    qv_Mouse_GetMotion(&dx, nullptr, nullptr);
    EXPECT_EQ(Cursor().x, 960);
    EXPECT_EQ(Cursor().y, 540);
    for (int update = 1; update <= 10; ++update) {
        qvWin_SetCursorPos(960 + 10, 540);
        Tick();
        EXPECT_EQ(Record().deltaX, 10) << update;
        if (update < 10) {
            EXPECT_EQ(Cursor().x, 960) << update;
        }
    }
    // Then the cursor goes back where the tracked position is.
    EXPECT_EQ(Record().positionX, 300);
    EXPECT_EQ(Cursor().x, 300);
    EXPECT_EQ(Cursor().y, 300);
}

TEST_F(Mouse, RecentredMotionClampsThePositionToTheDisplayInclusive) {
    qv_Mouse_SetPosition(1900, 5, 0);
    qv_Input_RecentreCursor();
    qvWin_SetCursorPos(960 + 100, 540 - 50);
    Tick();
    EXPECT_EQ(Record().positionX, 1920);
    EXPECT_EQ(Record().positionY, 0);
}

TEST_F(Mouse, QuickPressesMakeDoubleClicks) {
    Primary(true, 16);  // the first press
    EXPECT_FALSE(DoubleClick());
    Primary(false, 100);
    Primary(true, 200);  // 300 ms after the first
    EXPECT_TRUE(DoubleClick());
    Primary(false, 16);
    EXPECT_FALSE(DoubleClick()) << "for one update";
    Primary(true, 284);  // 300 ms after the second
    EXPECT_TRUE(DoubleClick());
    Primary(false, 16);
    Primary(true, 600);
    EXPECT_FALSE(DoubleClick()) << "too slow";
}

TEST_F(Mouse, TheFirstActiveMouseIsUpdatedAndBecomesTheCurrentMouse) {
    QV::InputDeviceRecord& table_mouse = *qv_Input_GetRecord(1);
    ASSERT_EQ(table_mouse.kind, IDT_MOUSE);
    qv_Input_State().mouse = nullptr;
    qvWin_SetCursorPos(100, 40);
    qv_Mouse_UpdateFirstActive();
    EXPECT_EQ(qv_Input_GetMouseRecord(), &table_mouse);
    EXPECT_EQ(table_mouse.positionX, 150);
    EXPECT_FLOAT_EQ(table_mouse.values[kQvChannelLeftStickX], 150.0f);

    // The frame update makes the record it steps the current mouse too.
    qv_Input_State().mouse = nullptr;
    Tick();
    EXPECT_EQ(qv_Input_GetMouseRecord(), &table_mouse);

    // Without an active mouse record nothing is stepped.
    table_mouse.flags &= ~kQvInputFlagActive;
    qv_Input_State().mouse = nullptr;
    qv_Mouse_UpdateFirstActive();
    EXPECT_EQ(qv_Input_GetMouseRecord(), nullptr);
    table_mouse.flags |= kQvInputFlagActive;
    qv_Input_State().mouse = &table_mouse;
}

TEST_F(Mouse, TheWheelIsReadOnce) {
    Record().deltaWheel = 3;
    std::int32_t wheel = 0;
    qv_Mouse_GetMotion(nullptr, nullptr, &wheel);
    EXPECT_EQ(wheel, 3);
    qv_Mouse_GetPosition(nullptr, nullptr, &wheel);
    EXPECT_EQ(wheel, 0);
}

TEST_F(Mouse, TakingTheMovementHandsOverTheMotionAndWheelAndRecentres) {
    qvWin_SetCursorPos(100, 40);
    Tick();
    Record().deltaWheel = -2;
    std::int32_t dx = 0, dy = 0, wheel = 0;
    qv_Input_TakeMouseMovement(&dx, &dy, &wheel);
    EXPECT_EQ(dx, 150);
    EXPECT_EQ(dy, 60);
    EXPECT_EQ(wheel, -2);
    EXPECT_EQ(Record().deltaWheel, 0);
    EXPECT_EQ(Cursor().x, 960) << "the cursor returns to the centre";

    // Without a mouse nothing is written: callers start from 0.
    qv_Input_State().mouse = nullptr;
    dx = 7;
    qv_Input_TakeMouseMovement(&dx, nullptr, nullptr);
    EXPECT_EQ(dx, 7);
}

}  // namespace qv_mouse_test

// The system mouse speed as a fraction: read as speed / 20, set as value x 20 after clamping to 0..1; a
// value that falls below the system's range leaves the speed as it was.
TEST(MouseSystemSpeed, FractionOfTheSystemRange) {
    const int saved = qvWin_GetMouseSpeed();
    EXPECT_TRUE(qv_Mouse_SetSystemSpeed(0.5f));
    EXPECT_EQ(qvWin_GetMouseSpeed(), 10);
    EXPECT_FLOAT_EQ(qv_Mouse_GetSystemSpeed(), 0.5f);
    EXPECT_TRUE(qv_Mouse_SetSystemSpeed(3.0f));  // clamped to 1
    EXPECT_EQ(qvWin_GetMouseSpeed(), 20);
    EXPECT_TRUE(qv_Mouse_SetSystemSpeed(0.05f));
    EXPECT_FLOAT_EQ(qv_Mouse_GetSystemSpeed(), 0.05f);
    EXPECT_FALSE(qv_Mouse_SetSystemSpeed(-1.0f));  // clamped to 0: below the range
    EXPECT_FALSE(qv_Mouse_SetSystemSpeed(0.04f));
    EXPECT_EQ(qvWin_GetMouseSpeed(), 1);
    qvWin_SetMouseSpeed(saved);
}
