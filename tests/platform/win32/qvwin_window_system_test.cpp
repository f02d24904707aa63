// The window layer over a real window system: which windows get a real window, how the record's changes
// reach it, and how its events come back through the pump. A scripted window system stands in for the
// desktop's.
#include "platform/win32/qvWin_WindowSystem.h"

#include "platform/win32/qvWin_Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvwin_window_system_test {

struct Call {
    std::string what;
    qvWinHWND window;
    std::int32_t a;
    std::int32_t b;
    bool flag;
};

struct Script {
    std::vector<Call> calls;
    bool refuseOpen = false;
    // Messages the next pump posts: (window, message, wparam).
    std::vector<Call> toPost;
    int pumps = 0;
    std::vector<std::uint8_t> presented;
    std::vector<std::uint32_t> icon;
};

Script& S() {
    static Script script;
    return script;
}

bool Open(qvWinHWND window, const char* title, std::int32_t w, std::int32_t h, bool popup, bool) {
    S().calls.push_back({std::string("open ") + title, window, w, h, popup});
    return !S().refuseOpen;
}
void Close(qvWinHWND window) { S().calls.push_back({"close", window, 0, 0, false}); }
void Resize(qvWinHWND window, std::int32_t w, std::int32_t h, bool popup) {
    S().calls.push_back({"resize", window, w, h, popup});
}
void Show(qvWinHWND window, int command) { S().calls.push_back({"show", window, command, 0, false}); }
void Pump() {
    ++S().pumps;
    std::vector<Call> posting;
    posting.swap(S().toPost);
    for (const Call& c : posting) qvWin_PostMessage(c.window, static_cast<std::uint32_t>(c.a), static_cast<qvWinWPARAM>(c.b), 0);
}
bool Present(qvWinHWND window, const std::uint8_t* pixels, std::int32_t w, std::int32_t h, std::int32_t pitch, bool bgra,
             std::uint32_t sync) {
    S().calls.push_back({"present", window, w, h, bgra});
    S().presented.assign(pixels, pixels + static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h));
    (void)sync;
    return true;
}

void SetIcon(qvWinHWND window, const std::uint32_t* argb, std::int32_t w, std::int32_t h) {
    S().calls.push_back({"icon", window, w, h, false});
    S().icon.assign(argb, argb + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
}

const qvWinWindowSystem kSystem = {Open, Close, Resize, Show, Pump, Present, SetIcon};

std::vector<std::uint32_t> g_seen;
qvWinLRESULT Proc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    g_seen.push_back(message);
    return qvWin_DefWindowProc(window, message, wparam, lparam);
}

class QvWinWindowSystem : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            qvWinWndClass wc = {"QvTestRealWindow", Proc, nullptr, QVWIN_BLACK_BRUSH, nullptr, nullptr};
            return qvWin_RegisterClass(&wc);
        }();
        ASSERT_TRUE(registered);
        S() = Script{};
        g_seen.clear();
        qvWin_SetWindowSystem(&kSystem);
    }
    void TearDown() override {
        for (qvWinHWND w : m_windows)
            if (qvWin_IsWindow(w)) qvWin_DestroyWindow(w);
        qvWin_SetWindowSystem(nullptr);
        qvWinMSG drain;
        while (qvWin_PeekMessage(&drain, nullptr, QVWIN_PM_REMOVE)) {
        }
    }
    qvWinHWND Make(std::uint32_t style, std::uint32_t ex_style = 0, int w = 640, int h = 480) {
        qvWinHWND window = qvWin_CreateWindow(ex_style, "QvTestRealWindow", "Game", style, 10, 20, w, h, nullptr);
        if (window) m_windows.push_back(window);
        return window;
    }
    std::vector<qvWinHWND> m_windows;
};

constexpr std::uint32_t kCaptioned = QVWIN_WS_CAPTION | QVWIN_WS_SYSMENU;

TEST_F(QvWinWindowSystem, TopLevelWindowsOpenRealOnesWithTheirClientSizeButLayeredOnesStayRecords) {
    qvWinHWND captioned = Make(kCaptioned);
    qvWinHWND popup = Make(QVWIN_WS_POPUP, 0, 800, 600);
    qvWinHWND layered = Make(QVWIN_WS_POPUP, QVWIN_WS_EX_LAYERED);
    ASSERT_TRUE(captioned && popup && layered);
    ASSERT_EQ(S().calls.size(), 2u);
    // A captioned window's client area is its outer size less the fixed frame (3 px, 26 px on top).
    EXPECT_EQ(S().calls[0].what, "open Game");
    EXPECT_EQ(S().calls[0].a, 640 - 6);
    EXPECT_EQ(S().calls[0].b, 480 - 29);
    EXPECT_FALSE(S().calls[0].flag);
    EXPECT_EQ(S().calls[1].a, 800);
    EXPECT_TRUE(S().calls[1].flag);
    EXPECT_TRUE(qvWin_IsRealWindow(captioned));
    EXPECT_FALSE(qvWin_IsRealWindow(layered));

    // A refused open leaves the window a working record.
    S().refuseOpen = true;
    qvWinHWND refused = Make(kCaptioned);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(qvWin_IsRealWindow(refused));

    S().calls.clear();
    ASSERT_TRUE(qvWin_DestroyWindow(captioned));
    ASSERT_TRUE(qvWin_DestroyWindow(layered));
    ASSERT_TRUE(qvWin_DestroyWindow(refused));
    ASSERT_EQ(S().calls.size(), 1u);
    EXPECT_EQ(S().calls[0].what, "close");
    EXPECT_EQ(S().calls[0].window, captioned);
}

TEST_F(QvWinWindowSystem, TheRecordsShowPlacementAndFrameChangesReachTheRealWindow) {
    qvWinHWND window = Make(kCaptioned);
    ASSERT_TRUE(window);
    S().calls.clear();
    qvWin_ShowWindow(window, QVWIN_SW_MINIMIZE);
    EXPECT_TRUE(qvWin_IsIconic(window));
    ASSERT_TRUE(qvWin_SetWindowPos(window, nullptr, 0, 0, 1286, 749, QVWIN_SWP_NOZORDER));
    // Full screen: the style becomes a popup and the placement covers the display.
    qvWin_SetWindowLong(window, QVWIN_GWL_STYLE, QVWIN_WS_POPUP);
    ASSERT_TRUE(qvWin_SetWindowPos(window, nullptr, 0, 0, 1920, 1080, QVWIN_SWP_NOZORDER | QVWIN_SWP_SHOWWINDOW));
    std::vector<std::string> what;
    for (const Call& c : S().calls) what.push_back(c.what);
    ASSERT_EQ(what, (std::vector<std::string>{"show", "resize", "resize", "resize", "show"}));
    EXPECT_EQ(S().calls[4].a, QVWIN_SW_SHOW);
    EXPECT_EQ(S().calls[0].a, QVWIN_SW_MINIMIZE);
    EXPECT_EQ(S().calls[1].a, 1280);
    EXPECT_EQ(S().calls[1].b, 720);
    EXPECT_FALSE(S().calls[1].flag);
    EXPECT_TRUE(S().calls[2].flag);  // the style change alone
    EXPECT_EQ(S().calls[3].a, 1920);
    EXPECT_TRUE(S().calls[3].flag);
}

TEST_F(QvWinWindowSystem, ThePumpRunsWhenNothingIsWaitingAndItsEventsArriveAsMessages) {
    qvWinHWND window = Make(kCaptioned);
    ASSERT_TRUE(window);
    qvWinMSG msg{};
    // A message already waiting is taken without pumping.
    qvWin_PostMessage(window, QVWIN_WM_USER, 1, 0);
    ASSERT_TRUE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE));
    EXPECT_EQ(S().pumps, 0);

    S().toPost = {{"", window, static_cast<std::int32_t>(QVWIN_WM_KEYDOWN), 0x41, false}};
    ASSERT_TRUE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE));
    EXPECT_EQ(S().pumps, 1);
    EXPECT_EQ(msg.message, QVWIN_WM_KEYDOWN);
    EXPECT_EQ(msg.wParam, 0x41u);
    EXPECT_FALSE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE));

    // Blocked waiting, the thread keeps pumping until the window system has something.
    S().pumps = 0;
    S().toPost = {{"", window, static_cast<std::int32_t>(QVWIN_WM_CLOSE), 0, false}};
    ASSERT_EQ(qvWin_GetMessage(&msg, nullptr), 1);
    EXPECT_EQ(msg.message, QVWIN_WM_CLOSE);
    EXPECT_GE(S().pumps, 1);
    qvWin_DispatchMessage(&msg);  // closing destroys the window, which closes the real one
    EXPECT_FALSE(qvWin_IsWindow(window));
    EXPECT_EQ(S().calls.back().what, "close");

    // Without a real window the thread has nothing to pump.
    S().pumps = 0;
    EXPECT_FALSE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE));
    EXPECT_EQ(S().pumps, 0);
}

TEST_F(QvWinWindowSystem, AUserResizeUpdatesTheRecordAndPostsTheNewSizeOnce) {
    qvWinHWND window = Make(kCaptioned);
    ASSERT_TRUE(window);
    qvWinMSG msg{};
    qvWin_NoteClientResized(window, 1024, 600);
    qvWin_NoteClientResized(window, 1024, 600);  // the same size again is no change
    ASSERT_TRUE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE));
    EXPECT_EQ(msg.message, QVWIN_WM_SIZE);
    EXPECT_EQ(msg.lParam & 0xFFFF, 1024);
    EXPECT_EQ((msg.lParam >> 16) & 0xFFFF, 600);
    EXPECT_FALSE(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE));
    qvWinRect client{};
    qvWinRect outer{};
    ASSERT_TRUE(qvWin_GetClientRect(window, &client));
    ASSERT_TRUE(qvWin_GetWindowRect(window, &outer));
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
}

TEST_F(QvWinWindowSystem, FramesReachOnlyRealWindowsAndMalformedOnesNone) {
    qvWinHWND real = Make(kCaptioned);
    qvWinHWND layered = Make(QVWIN_WS_POPUP, QVWIN_WS_EX_LAYERED);
    ASSERT_TRUE(real && layered);
    const std::vector<std::uint8_t> pixels(4 * 2 * 3, 0x7F);
    S().calls.clear();
    EXPECT_TRUE(qvWin_PresentToWindow(real, pixels.data(), 2, 3, 8, true, 1));
    EXPECT_FALSE(qvWin_PresentToWindow(layered, pixels.data(), 2, 3, 8, true, 1));
    EXPECT_FALSE(qvWin_PresentToWindow(real, pixels.data(), 2, 3, 4, true, 1));  // rows shorter than the width
    EXPECT_FALSE(qvWin_PresentToWindow(real, nullptr, 2, 3, 8, true, 1));
    ASSERT_EQ(S().calls.size(), 1u);
    EXPECT_EQ(S().presented, pixels);
    // Headless again: nothing is shown, and the window goes on as a record.
    qvWin_SetWindowSystem(nullptr);
    EXPECT_FALSE(qvWin_PresentToWindow(real, pixels.data(), 2, 3, 8, true, 1));
    EXPECT_TRUE(qvWin_DestroyWindow(real));
    EXPECT_EQ(S().calls.size(), 1u);
}

// The record keeps the handle it was given (and answers the one it had); the real window is given the
// icon's pixels, and a handle that is gone leaves it showing what it showed.
TEST_F(QvWinWindowSystem, AWindowsIconIsKeptByTheRecordAndItsPixelsReachTheRealWindow) {
    qvWinHWND real = Make(kCaptioned);
    qvWinHWND layered = Make(QVWIN_WS_POPUP, QVWIN_WS_EX_LAYERED);
    ASSERT_TRUE(real && layered);
    qvWinIconImage image;
    image.width = 2;
    image.height = 1;
    image.pixels = {0xFF102030u, 0x00000000u};
    const qvWinHICON icon = qvWin_CreateIcon(image);
    const qvWinHICON other = qvWin_CreateIcon(image);
    ASSERT_TRUE(icon && other);
    S().calls.clear();
    EXPECT_EQ(qvWin_SetWindowIcon(real, icon), nullptr);
    EXPECT_EQ(qvWin_GetWindowIcon(real), icon);
    ASSERT_EQ(S().calls.size(), 1u);
    EXPECT_EQ(S().calls[0].what, "icon");
    EXPECT_EQ(S().calls[0].a, 2);
    EXPECT_EQ(S().calls[0].b, 1);
    EXPECT_EQ(S().icon, image.pixels);
    // A layered window has no real window: its record alone keeps the icon.
    EXPECT_EQ(qvWin_SetWindowIcon(layered, icon), nullptr);
    EXPECT_EQ(qvWin_GetWindowIcon(layered), icon);
    EXPECT_EQ(S().calls.size(), 1u);
    // Replacing it answers the old one; a destroyed handle is kept but shows nothing new.
    EXPECT_TRUE(qvWin_DestroyIcon(other));
    EXPECT_EQ(qvWin_SetWindowIcon(real, other), icon);
    EXPECT_EQ(qvWin_GetWindowIcon(real), other);
    EXPECT_EQ(S().calls.size(), 1u);
    qvWinHWND gone = real;
    ASSERT_TRUE(qvWin_DestroyWindow(gone));
    EXPECT_EQ(qvWin_SetWindowIcon(gone, icon), nullptr);
    EXPECT_EQ(qvWin_GetWindowIcon(gone), nullptr);
    EXPECT_TRUE(qvWin_DestroyIcon(icon));
}

}  // namespace qvwin_window_system_test
