// The mouse in system-cursor mode: position from the cursor, recentring for relative motion, clamping,
// double clicks and the motion and position calls.
#include "input_TestSupport.h"

#include "engine/input/qv_InputState.h"
#include "engine/input/qv_Mouse.h"
#include "platform/win32/qvWin_Window.h"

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
