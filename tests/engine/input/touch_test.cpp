// The window's touch messages: the touch functions found at window creation, points read into the
// touch-point map (at most 11 a message), lifted points removed, handles always closed, and the kept error
// of a refused registration or a failed read.
#include "input_TestSupport.h"

#include "engine/input/qv_InputHooks.h"
#include "engine/input/touch/qv_InputTouch.h"
#include "engine/input/touch/qv_TouchPoints.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Touch.h"
#include "platform/win32/qvWin_Window.h"
#include "tests/support/child_process.h"

#include <vector>

namespace qv_input_touch_test {

// A point at client pixel (x, y) of a window whose client area starts at the screen's origin.
qvWinTouchInput Point(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t flags = QVWIN_TOUCHEVENTF_MOVE) {
    qvWinTouchInput input = {};
    input.id = id;
    input.x = x * 100;
    input.y = y * 100;
    input.flags = flags;
    return input;
}

class Touch : public qv_input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        qvWin_Touch_Reset();
    }
    void TearDown() override {
        qvWin_Touch_Reset();
        InputTest::TearDown();
    }
    // The touch functions found, as at window creation (no game window exists here, so the registration
    // itself is refused).
    static void FindTouch() {
        qvWin_Touch_Enable(true);
        qv_Input_RegisterTouchWindow();
    }
    static void Send(const std::vector<qvWinTouchInput>& points, std::uint32_t count) {
        qv_Input_OnTouch(count, qvWin_Touch_MakeInput(points.data(), static_cast<std::uint32_t>(points.size())));
    }
    static void Send(const std::vector<qvWinTouchInput>& points) {
        Send(points, static_cast<std::uint32_t>(points.size()));
    }
};

TEST_F(Touch, PointsAreAddedMovedAndRemoved) {
    FindTouch();
    EXPECT_EQ(qv_Input_GetTouchError(), QVWIN_ERROR_INVALID_WINDOW_HANDLE) << "a refused registration is kept";

    Send({Point(7, 10, 20, QVWIN_TOUCHEVENTF_DOWN), Point(9, 30, 40)});
    ASSERT_EQ(qv_TouchPoints_Count(), 2);
    const qvTouchPoint* seven = qv_TouchPoints_Find(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_FLOAT_EQ(seven->x, 10.0f);
    EXPECT_FLOAT_EQ(seven->y, 20.0f);
    EXPECT_EQ(seven->flags[0], kQvTouchNewContact);

    qv_TouchPoints_Find(7)->flags[0] = 0;  // the menus have seen it
    Send({Point(7, 15, 25), Point(9, 0, 0, QVWIN_TOUCHEVENTF_UP)});
    EXPECT_EQ(qv_TouchPoints_Count(), 1);
    EXPECT_EQ(qv_TouchPoints_Find(9), nullptr);
    EXPECT_FLOAT_EQ(qv_TouchPoints_Find(7)->x, 15.0f);
    EXPECT_EQ(qv_TouchPoints_Find(7)->flags[0], 0) << "a moved contact is not new again";
    EXPECT_EQ(qvWin_Touch_OpenHandles(), 0) << "every handle is closed";
}

TEST_F(Touch, AMessageGivesAtMostElevenPoints) {
    FindTouch();
    std::vector<qvWinTouchInput> points;
    for (std::uint32_t id = 1; id <= 13; ++id) points.push_back(Point(id, static_cast<std::int32_t>(id), 0));
    Send(points);
    EXPECT_EQ(qv_TouchPoints_Count(), 11);
    EXPECT_NE(qv_TouchPoints_Find(11), nullptr);
    EXPECT_EQ(qv_TouchPoints_Find(12), nullptr);

    // A count below what the handle holds uses only that many.
    qv_TouchPoints_Clear();
    Send(points, 2);
    EXPECT_EQ(qv_TouchPoints_Count(), 2);
}

TEST_F(Touch, AFailedReadKeepsTheErrorAndChangesNothing) {
    FindTouch();
    Send({Point(1, 5, 5)});
    qvWin_Touch_FailReads(QVWIN_ERROR_NOT_ENOUGH_MEMORY);
    Send({Point(1, 50, 50), Point(2, 6, 6)});
    EXPECT_EQ(qv_Input_GetTouchError(), QVWIN_ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(qv_TouchPoints_Count(), 1);
    EXPECT_FLOAT_EQ(qv_TouchPoints_Find(1)->x, 5.0f);
    EXPECT_EQ(qvWin_Touch_OpenHandles(), 0) << "closed although the read failed";
}

TEST_F(Touch, WithoutTheSystemsTouchFunctionsNothingHappens) {
    qv_Input_RegisterTouchWindow();  // the lookup finds nothing
    EXPECT_EQ(qv_Input_GetTouchError(), 0u);
    qvWin_Touch_Enable(true);  // too late: the functions are looked up once, with the window
    const qvWinTouchInput point = Point(1, 5, 5);
    qv_Input_OnTouch(1, qvWin_Touch_MakeInput(&point, 1));
    EXPECT_EQ(qv_TouchPoints_Count(), 0);
}

// Through the caller: the game window, made with the input layer's hooks installed, registers for touch,
// and its touch messages reach the map in client pixels.
TEST_F(Touch, TheGameWindowRegistersAndItsMessagesReachTheMap) {
    qv_test::RunInChild([] {
        qvWin_Touch_Enable(true);
        qv_Input_InstallEngineHooks();
        qv_Window_SetWindowed(true);
        QV_CHILD_CHECK(qv_Window_Create(640, 480) == 0);
        qv_Window_Pump();
        qvWinHWND window = qv_Window_GetHandle();
        qvWinTouchFunctions touch = {};
        QV_CHILD_CHECK(qvWin_LookUpTouchFunctions(&touch));
        QV_CHILD_CHECK(touch.IsTouchWindow(window, nullptr));
        QV_CHILD_CHECK(qv_Input_GetTouchError() == 0);

        qvWinPoint origin = {0, 0};
        qvWin_ClientToScreen(window, &origin);
        QV_CHILD_CHECK(origin.x != 0 || origin.y != 0) << "a windowed client area away from the screen's corner";
        qvWinTouchInput point = Point(3, origin.x + 12, origin.y + 34, QVWIN_TOUCHEVENTF_DOWN);
        qvWin_PostMessage(window, QVWIN_WM_TOUCH, 1, qvWin_Touch_MakeInput(&point, 1));
        qv_Window_Pump();
        const qvTouchPoint* contact = qv_TouchPoints_Find(3);
        QV_CHILD_CHECK(contact != nullptr);
        QV_CHILD_CHECK(contact->x == 12.0f && contact->y == 34.0f) << contact->x << ", " << contact->y;
        QV_CHILD_CHECK(qvWin_Touch_OpenHandles() == 0);
    });
}

}  // namespace qv_input_touch_test
