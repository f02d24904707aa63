// The headless window layer: classes, windows, frame metrics, and the thread-affine message queue.
#include "platform/win32/qvWin_Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qvwin_window_test {

// One call of the window procedure as it arrived. The thread is kept so that a test can prove
// which thread ran the procedure.
struct Seen {
    qvWinHWND window;
    std::uint32_t message;
    qvWinWPARAM wparam;
    qvWinLPARAM lparam;
    std::thread::id thread;
};

// Shared by the procedure and the tests without a lock, which relies on the procedure running on
// the thread that made the windows, here the test's own.
std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

// The style the procedure puts in place of a requested one; 0 means leave the request alone, so a
// style of 0 cannot be forced.
std::atomic<std::uint32_t> g_force_style{0};

// Logs before handling, so messages it answers itself are recorded too. QVWIN_WM_USER answers
// twice its wparam, which lets a sender check that the reply came from here; the rest gets default
// processing, which the close test depends on.
qvWinLRESULT RecordingProc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    Log().push_back({window, message, wparam, lparam, std::this_thread::get_id()});
    if (message == QVWIN_WM_STYLECHANGING && g_force_style.load()) {
        // For this message lparam is the address of the style structure, and what is written to
        // styleNew is what the window ends up with.
        reinterpret_cast<qvWinStyleStruct*>(lparam)->styleNew = g_force_style.load();
    }
    if (message == QVWIN_WM_USER) return static_cast<qvWinLRESULT>(wparam) * 2;
    return qvWin_DefWindowProc(window, message, wparam, lparam);
}

// Answering -1 to the create message makes qvWin_CreateWindow fail.
qvWinLRESULT RefusingProc(qvWinHWND, std::uint32_t message, qvWinWPARAM, qvWinLPARAM) {
    return message == QVWIN_WM_CREATE ? -1 : 0;
}

// Fixture for the window tests: two classes registered once per process, and an empty log, style
// override and message queue for each test. Windows made through Make() are destroyed in TearDown;
// a test that destroys one itself takes it out of m_windows.
class QvWinWindow : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            qvWinWndClass wc = {"QvTestRecording", RecordingProc, nullptr, QVWIN_BLACK_BRUSH, nullptr, nullptr};
            qvWinWndClass refusing = {"QvTestRefusing", RefusingProc, nullptr, QVWIN_BLACK_BRUSH, nullptr, nullptr};
            return qvWin_RegisterClass(&wc) && qvWin_RegisterClass(&refusing);
        }();
        ASSERT_TRUE(registered);
        Log().clear();
        g_force_style = 0;
        // The queue belongs to the thread and outlives a test, so a message left by an earlier one
        // would otherwise be the first that this test reads.
        qvWinMSG drain;
        while (qvWin_PeekMessage(&drain, nullptr, QVWIN_PM_REMOVE)) {
        }
    }
    void TearDown() override {
        for (qvWinHWND w : m_windows) qvWin_DestroyWindow(w);
    }
    qvWinHWND Make(std::uint32_t style = QVWIN_WS_POPUP, int w = 640, int h = 480) {
        qvWinHWND window = qvWin_CreateWindow(0, "QvTestRecording", "Test", style, 10, 20, w, h, nullptr);
        m_windows.push_back(window);
        return window;
    }
    std::vector<qvWinHWND> m_windows;
};

TEST_F(QvWinWindow, ClassNamesAreUniqueWithoutRegardToCase) {
    // The fixture's class name in capitals, which must clash with the one registered in SetUp.
    qvWinWndClass wc = {"QVTESTRECORDING", RecordingProc, nullptr, 0, nullptr, nullptr};
    EXPECT_FALSE(qvWin_RegisterClass(&wc));
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(QvWinWindow, CreationSendsCreateThenSizeAndFailsCleanly) {
    qvWinHWND window = Make(QVWIN_WS_CAPTION | QVWIN_WS_SYSMENU, 106, 79);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].message, QVWIN_WM_CREATE);
    EXPECT_EQ(Log()[1].message, QVWIN_WM_SIZE);
    // The size message packs the height above the width: 106 - 2 * 3 = 100 wide and 79 - 26 - 3 =
    // 50 high.
    EXPECT_EQ(Log()[1].lparam, (50 << 16) | 100);  // client 100 x 50 inside the captioned frame

    EXPECT_EQ(qvWin_CreateWindow(0, "NoSuchClass", "x", 0, 0, 0, 1, 1, nullptr), nullptr);
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_EQ(qvWin_CreateWindow(0, "QvTestRefusing", "x", 0, 0, 0, 1, 1, nullptr), nullptr);
    // The refused window must not be left behind where a search by class could find it.
    EXPECT_EQ(qvWin_FindWindow("QvTestRefusing", nullptr), nullptr);

    // This switch is not reset by the fixture, so it is turned off again here; the check between
    // is an EXPECT, which does not leave the test early.
    qvWin_SetCreateWindowFails(true);
    EXPECT_EQ(qvWin_CreateWindow(0, "QvTestRecording", "x", 0, 0, 0, 1, 1, nullptr), nullptr);
    qvWin_SetCreateWindowFails(false);
}

TEST_F(QvWinWindow, FrameMetricsOfEachStyle) {
    struct Case {
        std::uint32_t style;
        qvWinRect outer;
    };
    // Each outer rectangle is the 1280 x 720 client area grown by its frame. With a caption and no
    // thick frame that is 3 px at the sides and bottom and 26 on top, hence {-3, -26, 1283, 723}.
    const Case cases[] = {
        {QVWIN_WS_POPUP, {0, 0, 1280, 720}},
        {QVWIN_WS_CAPTION | QVWIN_WS_SYSMENU | QVWIN_WS_MINIMIZEBOX, {-3, -26, 1283, 723}},
        {QVWIN_WS_CAPTION | QVWIN_WS_THICKFRAME, {-8, -31, 1288, 728}},
        {QVWIN_WS_BORDER, {-1, -1, 1281, 721}},
    };
    for (const Case& c : cases) {
        qvWinRect r = {0, 0, 1280, 720};
        ASSERT_TRUE(qvWin_AdjustWindowRect(&r, c.style, false));
        EXPECT_EQ(r.left, c.outer.left) << std::hex << c.style;
        EXPECT_EQ(r.top, c.outer.top) << std::hex << c.style;
        EXPECT_EQ(r.right, c.outer.right) << std::hex << c.style;
        EXPECT_EQ(r.bottom, c.outer.bottom) << std::hex << c.style;
    }
}

TEST_F(QvWinWindow, StyleChangesAreAnnouncedAndMayBeAltered) {
    qvWinHWND window = Make(QVWIN_WS_CAPTION);
    Log().clear();
    g_force_style = QVWIN_WS_POPUP | QVWIN_WS_VISIBLE;
    // The call answers the style from before the change. The popup style asked for is not what
    // gets stored: the procedure swaps in the forced one, as the last check shows.
    EXPECT_EQ(qvWin_SetWindowLong(window, QVWIN_GWL_STYLE, QVWIN_WS_POPUP), QVWIN_WS_CAPTION);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].message, QVWIN_WM_STYLECHANGING);
    // wparam is unsigned, so it is cast to a signed type to compare with the index.
    EXPECT_EQ(static_cast<std::intptr_t>(Log()[0].wparam), QVWIN_GWL_STYLE);
    EXPECT_EQ(Log()[1].message, QVWIN_WM_STYLECHANGED);
    EXPECT_EQ(qvWin_GetWindowLong(window, QVWIN_GWL_STYLE), QVWIN_WS_POPUP | QVWIN_WS_VISIBLE);
}

TEST_F(QvWinWindow, PositionChangeReportsANewClientSize) {
    qvWinHWND window = Make(QVWIN_WS_POPUP, 100, 100);
    Log().clear();
    ASSERT_TRUE(qvWin_SetWindowPos(window, nullptr, 5, 6, 300, 200, QVWIN_SWP_NOZORDER | QVWIN_SWP_SHOWWINDOW));
    std::vector<std::uint32_t> messages;
    for (const Seen& s : Log()) messages.push_back(s.message);
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{QVWIN_WM_WINDOWPOSCHANGING, QVWIN_WM_WINDOWPOSCHANGED, QVWIN_WM_SIZE}));
    // A popup has no frame, so the client size equals the outer 300 x 200. The outer bottom
    // checked below is 6 + 200 = 206.
    EXPECT_EQ(Log().back().lparam, (200 << 16) | 300);
    qvWinWindowInfo info;
    ASSERT_TRUE(qvWin_GetWindowInfo(window, &info));
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(info.rect.left, 5);
    EXPECT_EQ(info.rect.bottom, 206);
}

TEST_F(QvWinWindow, ShowCommandsMinimiseAndRestore) {
    qvWinHWND window = Make();
    // The answer tells whether the window was visible before the call: false for a new window made
    // without the visible style, then true on restoring, since a minimised window counts as
    // visible.
    EXPECT_FALSE(qvWin_ShowWindow(window, QVWIN_SW_SHOWMINNOACTIVE));
    EXPECT_TRUE(qvWin_IsIconic(window));
    EXPECT_TRUE(qvWin_ShowWindow(window, QVWIN_SW_RESTORE));
    EXPECT_FALSE(qvWin_IsIconic(window));
    qvWinWindowInfo info;
    ASSERT_TRUE(qvWin_GetWindowInfo(window, &info));
    EXPECT_EQ(info.lastShowCommand, QVWIN_SW_RESTORE);
}

TEST_F(QvWinWindow, PostedMessagesArriveInOrderAndUnknownWindowsAreIgnored) {
    qvWinHWND window = Make();
    Log().clear();
    ASSERT_TRUE(qvWin_PostMessage(window, QVWIN_WM_USER + 1, 1, 0));
    ASSERT_TRUE(qvWin_PostMessage(window, QVWIN_WM_USER + 2, 2, 0));
    const qvWinHWND stranger = reinterpret_cast<qvWinHWND>(std::uintptr_t{987654});
    EXPECT_FALSE(qvWin_PostMessage(stranger, QVWIN_WM_USER, 0, 0));
    EXPECT_EQ(qvWin_GetLastError(), QVWIN_ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(qvWin_SendMessage(stranger, QVWIN_WM_USER, 1, 0), 0);

    qvWinMSG msg;
    // Peeking without removal leaves the message queued, so the next peek gets the same one.
    ASSERT_TRUE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_NOREMOVE));
    EXPECT_EQ(msg.message, QVWIN_WM_USER + 1);
    ASSERT_TRUE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE));
    qvWin_DispatchMessage(&msg);
    ASSERT_EQ(qvWin_GetMessage(&msg, nullptr), 1);
    EXPECT_EQ(msg.message, QVWIN_WM_USER + 2);
    EXPECT_FALSE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE));

    msg.hwnd = stranger;  // dispatching to a window that is not there does nothing
    EXPECT_EQ(qvWin_DispatchMessage(&msg), 0);
    // One entry only: taking a message from the queue does not call the procedure, dispatching
    // does, and just the first message was dispatched to a live window.
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].message, QVWIN_WM_USER + 1);
}

TEST_F(QvWinWindow, GetMessageBlocksUntilAnotherThreadPosts) {
    qvWinHWND window = Make();
    std::thread poster([window] {
        // Posting waits until a thread is really blocked, so the wake-up is what gets tested.
        // After 30 seconds it posts anyway, so the main thread is not left waiting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (qvWin_GetBlockedWaiters() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        qvWin_PostMessage(window, QVWIN_WM_USER + 3, 7, 0);
    });
    qvWinMSG msg;
    EXPECT_EQ(qvWin_GetMessage(&msg, nullptr), 1);
    poster.join();
    EXPECT_EQ(msg.message, QVWIN_WM_USER + 3);
    EXPECT_EQ(msg.wParam, 7u);

    // A quit message makes qvWin_GetMessage answer 0, which ends a message loop; the exit code
    // travels in wParam.
    qvWin_PostQuitMessage(4);
    EXPECT_EQ(qvWin_GetMessage(&msg, nullptr), 0);
    EXPECT_EQ(msg.message, QVWIN_WM_QUIT);
    EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(QvWinWindow, SendCallsTheProcedureOnTheOwningThread) {
    qvWinHWND window = Make();
    Log().clear();
    EXPECT_EQ(qvWin_SendMessage(window, QVWIN_WM_USER, 21, 0), 42);  // same thread: a direct call

    // 0 stands for no answer yet, which works because the expected reply is 5 * 2 = 10.
    std::atomic<qvWinLRESULT> answer{0};
    // The sender blocks until the owner has run the procedure, so the owner has to keep looking at
    // its queue before it joins; joining first would deadlock.
    std::thread sender([&] { answer = qvWin_SendMessage(window, QVWIN_WM_USER, 5, 0); });
    // The owner handles the sent message when it next looks at its queue.
    qvWinMSG msg;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answer.load() == 0 && std::chrono::steady_clock::now() < deadline) qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE);
    sender.join();
    EXPECT_EQ(answer.load(), 10);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[1].thread, std::this_thread::get_id());
}

TEST_F(QvWinWindow, DestroyAnnouncesAndForgetsTheWindow) {
    qvWinHWND window = Make();
    // Capture and focus are set so that the checks below can show that destroying the window
    // releases both.
    qvWin_SetCapture(window);
    qvWin_SetFocus(window);
    Log().clear();
    EXPECT_TRUE(qvWin_SendMessage(window, QVWIN_WM_CLOSE, 0, 0) == 0);  // default processing destroys it
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().back().message, QVWIN_WM_DESTROY);
    EXPECT_FALSE(qvWin_IsWindow(window));
    EXPECT_EQ(qvWin_GetCapture(), nullptr);
    EXPECT_EQ(qvWin_GetFocus(), nullptr);
    EXPECT_FALSE(qvWin_PostMessage(window, QVWIN_WM_USER, 0, 0));
    // The window is already gone, so TearDown must not destroy it again.
    m_windows.clear();
}

TEST_F(QvWinWindow, VirtualDisplayAnswersMonitorAndWorkArea) {
    qvWinRect monitor, work;
    ASSERT_TRUE(qvWin_GetPrimaryMonitorInfo(&monitor, &work));
    EXPECT_EQ(monitor.right, 1920);
    EXPECT_EQ(monitor.bottom, 1080);
    // The work area is the 1080 px display less a 40 px strip at the bottom.
    EXPECT_EQ(work.bottom, 1040);

    // Monitor details are switched off and the strip moves to the top: the monitor query must then
    // fail while the system work area still answers.
    qvWinDisplay display = qvWin_DefaultDisplay();
    display.hasMonitorInfo = false;
    display.work = {0, 40, 1920, 1080};
    qvWin_SetDisplay(display);
    EXPECT_FALSE(qvWin_GetPrimaryMonitorInfo(&monitor, &work));
    ASSERT_TRUE(qvWin_GetSystemWorkArea(&work));
    EXPECT_EQ(work.top, 40);
    // The display is shared by all tests and SetUp does not restore it.
    qvWin_SetDisplay(qvWin_DefaultDisplay());
}

}  // namespace qvwin_window_test
