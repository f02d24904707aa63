// The touch functions: absent unless switched on; then registration per window, handles read and closed,
// and the failures a test asks for.
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Touch.h"

#include <gtest/gtest.h>

namespace qvwin_touch_test {

// Fixture for the touch tests. The touch layer keeps its switch, registrations, requested failures
// and open handles outside the test object, so the state is reset both before and after each test.
// A window is made only when a test calls Window().
class QvWinTouch : public ::testing::Test {
protected:
    void SetUp() override { qvWin_Touch_Reset(); }
    void TearDown() override {
        // Still null in a test that never called Window().
        if (m_window) qvWin_DestroyWindow(m_window);
        qvWin_Touch_Reset();
    }
    // Call it at most once per test: m_window holds one handle, and TearDown destroys just that
    // one.
    qvWinHWND Window() {
        // The fixture is built anew for each test, but the class name can be registered once per
        // process, so a static holds the result.
        static const bool registered = [] {
            qvWinWndClass wc = {"QvTouchTest", qvWin_DefWindowProc, nullptr, QVWIN_BLACK_BRUSH, nullptr, nullptr};
            return qvWin_RegisterClass(&wc);
        }();
        EXPECT_TRUE(registered);
        m_window = qvWin_CreateWindow(0, "QvTouchTest", "Touch", QVWIN_WS_POPUP, 0, 0, 64, 64, nullptr);
        return m_window;
    }
    qvWinHWND m_window = nullptr;
};

TEST_F(QvWinTouch, TheLookupFindsNothingUntilSwitchedOn) {
    qvWinTouchFunctions functions = {};
    // A junk non-null pointer: the null check below then proves that a failed lookup clears the
    // table instead of leaving it as it was.
    functions.GetTouchInputInfo = reinterpret_cast<decltype(functions.GetTouchInputInfo)>(1);
    EXPECT_FALSE(qvWin_LookUpTouchFunctions(&functions));
    EXPECT_EQ(functions.GetTouchInputInfo, nullptr);
    qvWin_Touch_Enable(true);
    ASSERT_TRUE(qvWin_LookUpTouchFunctions(&functions));
    EXPECT_NE(functions.RegisterTouchWindow, nullptr);
    EXPECT_NE(functions.CloseTouchInputHandle, nullptr);
}

TEST_F(QvWinTouch, RegistrationIsKeptPerWindowAndCanBeRefused) {
    qvWin_Touch_Enable(true);
    qvWinTouchFunctions touch = {};
    ASSERT_TRUE(qvWin_LookUpTouchFunctions(&touch));
    qvWinHWND window = Window();
    EXPECT_FALSE(touch.IsTouchWindow(window, nullptr));
    EXPECT_TRUE(touch.RegisterTouchWindow(window, 0));
    EXPECT_TRUE(touch.IsTouchWindow(window, nullptr));
    EXPECT_TRUE(touch.UnregisterTouchWindow(window));
    EXPECT_FALSE(touch.IsTouchWindow(window, nullptr));

    qvWin_Touch_FailRegistration(QVWIN_ERROR_ACCESS_DENIED);
    EXPECT_FALSE(touch.RegisterTouchWindow(window, 0));
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_ACCESS_DENIED);
    // The null window gets its own error, even though a refusal with another code was asked for
    // just above.
    EXPECT_FALSE(touch.RegisterTouchWindow(nullptr, 0));
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(QvWinTouch, HandlesGiveTheirPointsUntilClosed) {
    qvWin_Touch_Enable(true);
    qvWinTouchFunctions touch = {};
    ASSERT_TRUE(qvWin_LookUpTouchFunctions(&touch));
    const qvWinTouchInput points[3] = {{100, 200, 0, 1, QVWIN_TOUCHEVENTF_DOWN, 0, 0, 0, 0, 0},
                                       {300, 400, 0, 2, QVWIN_TOUCHEVENTF_MOVE, 0, 0, 0, 0, 0},
                                       {500, 600, 0, 3, QVWIN_TOUCHEVENTF_UP, 0, 0, 0, 0, 0}};
    const qvWinLPARAM handle = qvWin_Touch_MakeInput(points, 3);
    EXPECT_EQ(qvWin_Touch_OpenHandles(), 1);

    // Room for two of the handle's three points: the read still succeeds and gives the first two
    // in order, so read[1].x is the second point's 300.
    qvWinTouchInput read[2] = {};
    ASSERT_TRUE(touch.GetTouchInputInfo(handle, 2, read, sizeof(qvWinTouchInput)));
    EXPECT_EQ(read[0].id, 1u);
    EXPECT_EQ(read[1].x, 300);
    EXPECT_FALSE(touch.GetTouchInputInfo(handle, 2, read, 4)) << "a wrong entry size";
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_INVALID_PARAMETER);

    // A failed read does not use up the handle; the close below still succeeds and brings the open
    // count from 1 to 0.
    qvWin_Touch_FailReads(QVWIN_ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(touch.GetTouchInputInfo(handle, 2, read, sizeof(qvWinTouchInput)));
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_NOT_ENOUGH_MEMORY);

    EXPECT_TRUE(touch.CloseTouchInputHandle(handle));
    EXPECT_EQ(qvWin_Touch_OpenHandles(), 0);
    EXPECT_FALSE(touch.CloseTouchInputHandle(handle));
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_INVALID_HANDLE);
}

}  // namespace qvwin_touch_test
