// The game window: creating it, its procedure and its message pump. Each case runs in a child process.
#include "engine/system/platform/qv_SystemFrame.h"

#include "platform/win32/qvWin_Keyboard.h"
#include "window_TestSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

// Creating the game window and re-applying windowed mode. Each case runs in a child process.
namespace qv_window_test {

qvWinWindowInfo InfoOf(qvWinHWND window) {
    qvWinWindowInfo info = {};
    QV_WINDOW_CHECK(qvWin_GetWindowInfo(window, &info));
    return info;
}

TEST(WindowCreate, WindowedIsCaptionedAndCentredOnTheWorkArea) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true, 1280, 720);
        const qvWinWindowInfo info = InfoOf(window);
        QV_WINDOW_CHECK(info.style == (QVWIN_WS_CAPTION | QVWIN_WS_SYSMENU | QVWIN_WS_MINIMIZEBOX));
        // Client 1280 x 720 grown by the 3 px frame and 23 px caption: 1286 x 749.
        QV_WINDOW_CHECK(info.rect.right - info.rect.left == 1286);
        QV_WINDOW_CHECK(info.rect.bottom - info.rect.top == 749);
        // x = 0 + 1920 / 2 - 1286 / 2, y = 0 + 1040 / 2 - 749 / 2 on the work area.
        QV_WINDOW_CHECK(info.rect.left == 317);
        QV_WINDOW_CHECK(info.rect.top == 146);
        std::int32_t x = 0, y = 0;
        qv_Window_GetPosition(&x, &y);
        QV_WINDOW_CHECK(x == 317 && y == 146);
        QV_WINDOW_CHECK(std::strcmp(info.title, "Wrakkmonger: Deep Havoc") == 0);
        QV_WINDOW_CHECK(info.updates == 1);
        QV_WINDOW_CHECK(qvWin_FindWindow(kQvWindowClassName, "Wrakkmonger: Deep Havoc") == window);
        // The input layer is asked once to register the new window for touch, after its handle is known.
        QV_WINDOW_CHECK(Spy::touch_registrations == 1);
    });
}

TEST(WindowCreate, AWindowLargerThanTheWorkAreaIsCentredOnTheMonitor) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true, 1900, 1030);  // outer 1906 x 1059 > 1040
        const qvWinWindowInfo info = InfoOf(window);
        QV_WINDOW_CHECK(info.rect.left == 960 - 953);
        QV_WINDOW_CHECK(info.rect.top == 540 - 529);
    });
}

TEST(WindowCreate, WithoutMonitorInformationTheSystemWorkAreaIsUsed) {
    RunInChild([] {
        qvWinDisplay display = qvWin_DefaultDisplay();
        display.hasMonitorInfo = false;
        display.work = {100, 0, 1100, 800};
        qvWin_SetDisplay(display);
        qvWinHWND window = CreateActiveWindow(true, 400, 300);  // outer 406 x 329
        const qvWinWindowInfo info = InfoOf(window);
        QV_WINDOW_CHECK(info.rect.left == 100 + 500 - 203);
        QV_WINDOW_CHECK(info.rect.top == 400 - 164);
    });
}

TEST(WindowCreate, FullScreenIsAPopupAtTheOrigin) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false, 1920, 1080);
        const qvWinWindowInfo info = InfoOf(window);
        QV_WINDOW_CHECK(info.style == QVWIN_WS_POPUP);
        QV_WINDOW_CHECK(info.rect.left == 0 && info.rect.top == 0);
        QV_WINDOW_CHECK(info.rect.right == 1920 && info.rect.bottom == 1080);
    });
}

TEST(WindowCreate, AFailedCreationGivesSeven) {
    RunInChild([] {
        qvWin_SetCreateWindowFails(true);
        QV_WINDOW_CHECK(qv_Window_Create(640, 480) == kQvWindowCreateFailed);
        QV_WINDOW_CHECK(qv_Window_GetHandle() == nullptr);
        QV_WINDOW_CHECK(!qv_Window_Pump());
    });
}

TEST(WindowCreate, WindowedModeIsReappliedCentredWithNegativeCoordinatesClamped) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true, 640, 480);
        // Client 1920 x 1080: outer 1926 x 1109, larger than the work area, so centred on the monitor at
        // (-3, -14): both clamp to 0.
        qv_Window_ApplyWindowedMode(1920, 1080);
        qvWinWindowInfo info = InfoOf(window);
        QV_WINDOW_CHECK(info.rect.left == 0 && info.rect.top == 0);
        QV_WINDOW_CHECK(info.rect.right == 1926 && info.rect.bottom == 1109);
        QV_WINDOW_CHECK(info.visible);
        QV_WINDOW_CHECK(info.invalidations == 1);
        std::int32_t x = -1, y = -1;
        qv_Window_GetPosition(&x, &y);
        QV_WINDOW_CHECK(x == 0 && y == 0);
        QV_WINDOW_CHECK(Spy::Joined().find("resize 1920x1080") != std::string::npos);

        // The display asks to keep the window: nothing changes.
        Spy::mode_flags = kQvDisplayKeepWindow;
        qv_Window_ApplyWindowedMode(800, 600);
        QV_WINDOW_CHECK(InfoOf(window).rect.right == 1926);
    });
}

TEST(WindowCreate, WindowedModeDoesNothingInFullScreen) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false, 1920, 1080);
        qv_Window_ApplyWindowedMode(800, 600);
        const qvWinWindowInfo info = InfoOf(window);
        QV_WINDOW_CHECK(info.style == QVWIN_WS_POPUP);
        QV_WINDOW_CHECK(info.rect.right == 1920);
    });
}

}  // namespace qv_window_test

// The game window's procedure: activation, input messages, system commands, hooks. Each case runs in a
// child process.
namespace qv_window_test {

qvWinLRESULT Send(std::uint32_t message, qvWinWPARAM wparam = 0, qvWinLPARAM lparam = 0) {
    return qvWin_SendMessage(qv_Window_GetHandle(), message, wparam, lparam);
}

TEST(WindowProc, AltTabAwayFromFullScreenAndBack) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false);
        Send(QVWIN_WM_ACTIVATEAPP, 0);
        QV_WINDOW_CHECK(Spy::Joined() == "leave-fullscreen (transition); pause; cursor out; reset-input; ");
        QV_WINDOW_CHECK(!qv_Window_IsAppActive());
        QV_WINDOW_CHECK(!qv_Window_IsPumpActive());
        QV_WINDOW_CHECK(qv_Window_IsGraphicsEnabled());
        QV_WINDOW_CHECK(!qv_Window_IsFullScreenTransition());
        QV_WINDOW_CHECK(!qv_Window_IsCursorInClient());
        qvWinWindowInfo info = {};
        qvWin_GetWindowInfo(window, &info);
        QV_WINDOW_CHECK(info.lastShowCommand == QVWIN_SW_SHOWMINNOACTIVE);
        QV_WINDOW_CHECK(qvWin_IsIconic(window));

        Spy::log.clear();
        Send(QVWIN_WM_ACTIVATEAPP, 1);
        QV_WINDOW_CHECK(Spy::Joined() == "unmute; unpause; request-fullscreen; reset-input; ");
        QV_WINDOW_CHECK(qv_Window_IsAppActive() && qv_Window_IsPumpActive() && qv_Window_IsGraphicsEnabled());
        QV_WINDOW_CHECK(!qvWin_IsIconic(window));

        // The same state again changes nothing.
        Spy::log.clear();
        Send(QV_WM_ACTIVATION, 1);
        QV_WINDOW_CHECK(Spy::log.empty());
    });
}

TEST(WindowProc, MinimiseOnDeactivateStopsGraphicsButKeepsPumping) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false);
        qv_Window_SetMinimiseOnDeactivate(true);
        Send(QVWIN_WM_ACTIVATE, QVWIN_WA_INACTIVE);
        QV_WINDOW_CHECK(Spy::Joined() == "leave-fullscreen (transition); mute; cursor out; reset-input; ");
        QV_WINDOW_CHECK(!qv_Window_IsGraphicsEnabled());
        QV_WINDOW_CHECK(qv_Window_IsPumpActive());
        qvWinWindowInfo info = {};
        qvWin_GetWindowInfo(window, &info);
        QV_WINDOW_CHECK(info.lastShowCommand == QVWIN_SW_MINIMIZE);

        Spy::log.clear();
        Send(QVWIN_WM_ACTIVATE, QVWIN_WA_CLICKACTIVE);
        QV_WINDOW_CHECK(qv_Window_IsAppActive() && qv_Window_IsGraphicsEnabled());
    });
}

TEST(WindowProc, WindowedDeactivationLeavesTheWindowAlone) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true);
        QV_WINDOW_CHECK(Spy::log.empty());
        // Restored by a system command: losing the focus only mutes.
        Send(QVWIN_WM_SYSCOMMAND, QVWIN_SC_RESTORE);
        QV_WINDOW_CHECK(qv_Window_IsRestored());
        Spy::log.clear();
        Send(QVWIN_WM_ACTIVATE, QVWIN_WA_INACTIVE);
        QV_WINDOW_CHECK(Spy::Joined() == "leave-fullscreen (transition); mute; reset-input; ");
        QV_WINDOW_CHECK(qv_Window_IsPumpActive());
        qvWinWindowInfo info = {};
        qvWin_GetWindowInfo(window, &info);
        QV_WINDOW_CHECK(info.lastShowCommand != QVWIN_SW_SHOWMINNOACTIVE);

        // Coming back in windowed mode leaves full screen rather than entering it.
        Spy::log.clear();
        Send(QVWIN_WM_ACTIVATE, QVWIN_WA_ACTIVE);
        QV_WINDOW_CHECK(Spy::Joined() == "unmute; unpause; leave-fullscreen (transition); reset-input; ");

        // Minimising from the system menu clears the restored flag and deactivates: now the pump may sleep.
        Spy::log.clear();
        Send(QVWIN_WM_SYSCOMMAND, QVWIN_SC_MINIMIZE);
        QV_WINDOW_CHECK(!qv_Window_IsRestored());
        QV_WINDOW_CHECK(!qv_Window_IsAppActive() && !qv_Window_IsPumpActive());
        QV_WINDOW_CHECK(qvWin_IsIconic(window));  // default processing minimised it
    });
}

TEST(WindowProc, ThePopupStyleAppearingDeactivatesUnlessTheGraphicSystemDidIt) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true);
        qv_Window_SetFullScreenTransition(true);
        qvWin_SetWindowLong(window, QVWIN_GWL_STYLE, QVWIN_WS_POPUP);
        QV_WINDOW_CHECK(qv_Window_IsAppActive());
        qv_Window_SetFullScreenTransition(false);
        qvWin_SetWindowLong(window, QVWIN_GWL_STYLE, QVWIN_WS_CAPTION);
        QV_WINDOW_CHECK(qv_Window_IsAppActive());  // losing the popup bit is no reason
        qvWin_SetWindowLong(window, QVWIN_GWL_STYLE, QVWIN_WS_POPUP);
        QV_WINDOW_CHECK(!qv_Window_IsAppActive());
    });
}

TEST(WindowProc, WheelNotchesButtonsAndCapture) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false);
        struct Case {
            int delta;
            int notches;
        };
        const Case wheel[] = {{120, 1}, {240, 2}, {60, 0}, {-120, -1}, {-359, -2}};
        for (const Case& c : wheel) {
            Spy::wheel_total = 0;
            const auto high = static_cast<qvWinWPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(c.delta)));
            QV_WINDOW_CHECK(Send(QVWIN_WM_MOUSEWHEEL, high << 16) == 0);
            QV_WINDOW_CHECK(Spy::wheel_total == c.notches);
        }
        Spy::log.clear();
        const std::uint32_t downs[] = {QVWIN_WM_LBUTTONDOWN, QVWIN_WM_RBUTTONDOWN, QVWIN_WM_MBUTTONDOWN};
        const std::uint32_t ups[] = {QVWIN_WM_LBUTTONUP, QVWIN_WM_RBUTTONUP, QVWIN_WM_MBUTTONUP};
        for (int i = 0; i < 3; ++i) {
            Send(downs[i]);
            QV_WINDOW_CHECK(qvWin_GetCapture() == window);
            Send(ups[i]);
            QV_WINDOW_CHECK(qvWin_GetCapture() == nullptr);
        }
        QV_WINDOW_CHECK(Spy::Joined() ==
                        "button 24 240 down; button 24 240 up; button 25 241 down; button 25 241 up; "
                        "button 26 242 down; button 26 242 up; ");
    });
}

TEST(WindowProc, SystemKeysNeedAlt) {
    RunInChild([] {
        CreateActiveWindow(false);
        Send(QVWIN_WM_KEYDOWN, 'A', 0);
        Send(QVWIN_WM_KEYUP, 'A', 0);
        Send(QVWIN_WM_SYSKEYDOWN, QVWIN_VK_F10, 0);  // F10 alone: no key event
        Send(QVWIN_WM_SYSKEYDOWN, QVWIN_VK_F4, QVWIN_KF_ALTDOWN_BIT);
        Send(QVWIN_WM_SYSKEYUP, QVWIN_VK_F4, QVWIN_KF_ALTDOWN_BIT);
        QV_WINDOW_CHECK(Spy::Joined() == "key 65 down; key 65 up; key 115 down; key 115 up; ");
        QV_WINDOW_CHECK(Send(QVWIN_WM_SYSCHAR, 'x') == 0);
    });
}

TEST(WindowProc, SystemCommandsThatAreSwallowed) {
    RunInChild([] {
        for (const bool windowed : {false, true}) {
            qv_Window_SetWindowed(windowed);
            qvWinHWND window = windowed ? qv_Window_GetHandle() : CreateActiveWindow(false);
            struct Case {
                std::uint32_t command;
                bool blocked;
                bool defaulted;
            };
            const Case cases[] = {
                {QVWIN_SC_KEYMENU, false, false},      {QVWIN_SC_KEYMENU, true, false},
                {QVWIN_SC_SCREENSAVE, false, true},    {QVWIN_SC_SCREENSAVE, true, false},
                {QVWIN_SC_MONITORPOWER, false, true},  {QVWIN_SC_MONITORPOWER, true, !windowed},
                {QVWIN_SC_MOVE, true, true},
            };
            for (const Case& c : cases) {
                if (c.blocked) qv_Window_BlockScreenSaver();
                else qv_Window_AllowScreenSaver();
                QV_WINDOW_CHECK(qv_Window_IsScreenSaverBlocked() == c.blocked);
                const std::uint32_t before = DefaultCalls(window);
                QV_WINDOW_CHECK(Send(QVWIN_WM_SYSCOMMAND, c.command | 0x2) == 0);  // low bits are ignored
                if ((DefaultCalls(window) != before) != c.defaulted) {
                    std::fprintf(stderr, "windowed %d command %x blocked %d\n", windowed, c.command, c.blocked);
                    _exit(4);
                }
            }
        }
    });
}

TEST(WindowProc, CloseSetsTheQuitFlagAndForgetsTheWindow) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true);
        QV_WINDOW_CHECK(!qv_Window_IsClosing());
        Send(QVWIN_WM_CLOSE);
        QV_WINDOW_CHECK(qv_Window_IsClosing());
        QV_WINDOW_CHECK(!qv_Window_IsGraphicsEnabled());
        QV_WINDOW_CHECK(qv_Window_GetHandle() == nullptr);
        QV_WINDOW_CHECK(!qvWin_IsWindow(window));
        // WM_DESTROY posted the quit message for this thread.
        qvWinMSG msg;
        QV_WINDOW_CHECK(qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE) && msg.message == QVWIN_WM_QUIT);
        QV_WINDOW_CHECK(!qv_Window_Pump());
    });
}

// A scripted headless run closes the window after a given number of frame ticks, as a player's close
// would; without a window the quit flag alone is set.
TEST(WindowProc, AScriptedRunClosesTheWindowAfterItsFrames) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true);
        qv_Window_SetCloseAfterFrames(qv_System_GetFrameCount() + 3);
        qv_System_FrameTick();
        qv_System_FrameTick();
        QV_WINDOW_CHECK(!qv_Window_IsClosing() && qv_Window_GetHandle() == window);
        qv_System_FrameTick();
        QV_WINDOW_CHECK(qv_Window_IsClosing());
        QV_WINDOW_CHECK(qv_Window_GetHandle() == nullptr && !qvWin_IsWindow(window));
    });
    RunInChild([] {
        qv_Window_SetCloseAfterFrames(0);
        qv_System_FrameTick();
        QV_WINDOW_CHECK(!qv_Window_IsClosing()) << "0: never";
        qv_Window_SetCloseAfterFrames(qv_System_GetFrameCount() + 1);
        qv_System_FrameTick();
        QV_WINDOW_CHECK(qv_Window_IsClosing()) << "no window: the quit flag";
    });
}

// SIGTERM closes the window at the next frame tick, as a player's close would; until then the game runs
// on, and the process is still there to shut down in order.
TEST(WindowProc, ATerminationSignalClosesTheWindowAtTheNextFrameTick) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true);
        qv_Window_CloseOnTerminationSignals();
        qv_System_FrameTick();
        QV_WINDOW_CHECK(!qv_Window_IsClosing()) << "no signal yet";
        QV_WINDOW_CHECK(raise(SIGTERM) == 0);
        QV_WINDOW_CHECK(!qv_Window_IsClosing() && qvWin_IsWindow(window)) << "the handler only asks";
        qv_System_FrameTick();
        QV_WINDOW_CHECK(qv_Window_IsClosing());
        QV_WINDOW_CHECK(qv_Window_GetHandle() == nullptr && !qvWin_IsWindow(window));
    });
}

// A scripted headless run's key presses: each key goes down at its frame tick and up two ticks later, as
// the window's key messages; a script that does not read is refused whole and changes nothing.
TEST(WindowProc, AScriptedRunPressesItsKeysAtTheirFrames) {
    RunInChild([] {
        CreateActiveWindow(true);
        const std::uint32_t now = qv_System_GetFrameCount();
        const std::string script = "return@" + std::to_string(now + 1) + ", F10@" + std::to_string(now + 2) + "  Up@" +
                                   std::to_string(now + 2) + " left@" + std::to_string(now + 2) + "-" + std::to_string(now + 5);
        QV_WINDOW_CHECK(qv_Window_SetScriptedKeys(script.c_str()));
        const auto down = [](int key) { return (qvWin_GetAsyncKeyState(key) & 0x8000) != 0; };
        struct Row {
            bool enter, f10, up, left;
        };
        // After each tick: Return down for two ticks, F10 and Up from the next tick for two, Left held from
        // that tick until the fifth.
        const Row rows[] = {{true, false, false, false}, {true, true, true, true}, {false, true, true, true},
                            {false, false, false, true}, {false, false, false, false}};
        for (const Row& row : rows) {
            qv_System_FrameTick();
            QV_WINDOW_CHECK(down(0x0D) == row.enter && down(0x79) == row.f10 && down(0x26) == row.up && down(0x25) == row.left)
                << "tick " << qv_System_GetFrameCount() - now;
        }
        // The posted messages carry the keys' scan codes, Up with its extended flag.
        bool sawUp = false;
        qvWinMSG msg;
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
            if (msg.message == QVWIN_WM_KEYDOWN && msg.wParam == 0x26)
                sawUp = ((msg.lParam >> QVWIN_KEYDATA_SCAN_SHIFT) & 0xFF) == 0x48 && (msg.lParam & QVWIN_KF_EXTENDED_BIT) != 0;
        }
        QV_WINDOW_CHECK(sawUp);

        // A letter is its own virtual key, with its scan code (H: 0x48, scan 0x23).
        const std::string letter = "h@" + std::to_string(qv_System_GetFrameCount() + 1);
        QV_WINDOW_CHECK(qv_Window_SetScriptedKeys(letter.c_str()));
        qv_System_FrameTick();
        QV_WINDOW_CHECK(down(0x48));
        bool sawH = false;
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
            if (msg.message == QVWIN_WM_KEYDOWN && msg.wParam == 0x48)
                sawH = ((msg.lParam >> QVWIN_KEYDATA_SCAN_SHIFT) & 0xFF) == 0x23 && (msg.lParam & QVWIN_KF_EXTENDED_BIT) == 0;
        }
        QV_WINDOW_CHECK(sawH);

        const std::string later = "SPACE@" + std::to_string(qv_System_GetFrameCount() + 1);
        QV_WINDOW_CHECK(qv_Window_SetScriptedKeys(later.c_str()));
        for (const char* bad : {"SPACE", "SPACE@", "@5", "SPACE@x", "NOKEY@5", "F13@5", "HH@5", "1@5", "SPACE@5 RETURN", "SPACE@12345678901",
                                "SPACE@5-", "SPACE@5-5", "SPACE@7-5", "SPACE@-5", "SPACE@5-x"})
            QV_WINDOW_CHECK(!qv_Window_SetScriptedKeys(bad)) << bad;
        qv_System_FrameTick();
        QV_WINDOW_CHECK(down(0x20)) << "a refused script keeps the presses set before";
        QV_WINDOW_CHECK(qv_Window_SetScriptedKeys(""));
    });
}

// A run that visits a race before its own: the presses given as "menus+N" wait for the menus' return
// after that race, however long it took, then count their frames from it; the anchor moves only the
// presses still waiting.
TEST(WindowProc, AScriptedRunsMenusPressesCountFromTheMenusReturn) {
    RunInChild([] {
        CreateActiveWindow(true);
        const auto down = [](int key) { return (qvWin_GetAsyncKeyState(key) & 0x8000) != 0; };
        const std::uint32_t now = qv_System_GetFrameCount();
        const std::string script = "RETURN@menus+2 SPACE@menus+1-4 UP@" + std::to_string(now + 1);
        QV_WINDOW_CHECK(qv_Window_SetScriptedKeys(script.c_str()));
        for (int tick = 0; tick < 20; ++tick) qv_System_FrameTick();
        QV_WINDOW_CHECK(!down(0x0D) && !down(0x20)) << "no return yet: nothing pressed, however many frames";
        const std::uint32_t back = qv_System_GetFrameCount();
        qv_Window_AnchorScriptedKeys(back);
        // After each tick from the return: Space held from the first until the fourth, Return for two
        // from the second.
        const bool enter[] = {false, true, true, false, false};
        const bool space[] = {true, true, true, false, false};
        for (int tick = 0; tick < 5; ++tick) {
            qv_System_FrameTick();
            QV_WINDOW_CHECK(down(0x0D) == enter[tick] && down(0x20) == space[tick]) << "tick " << tick + 1 << " after the return";
        }
        // A second return finds nothing waiting; a new script's "menus+" presses wait for the next one.
        qv_Window_AnchorScriptedKeys(qv_System_GetFrameCount());
        QV_WINDOW_CHECK(qv_Window_SetScriptedKeys("F1@menus+1"));
        qv_System_FrameTick();
        QV_WINDOW_CHECK(!down(0x70));
        qv_Window_AnchorScriptedKeys(qv_System_GetFrameCount());
        qv_System_FrameTick();
        QV_WINDOW_CHECK(down(0x70));
        for (const char* bad : {"RETURN@menus+", "RETURN@menus+x", "RETURN@menus5", "RETURN@menus+5-", "RETURN@menus+5-3"})
            QV_WINDOW_CHECK(!qv_Window_SetScriptedKeys(bad)) << bad;
        QV_WINDOW_CHECK(qv_Window_SetScriptedKeys(""));
    });
}

TEST(WindowProc, CursorOverTheClientAreaReachesTheCursorHandler) {
    RunInChild([] {
        CreateActiveWindow(true, 1280, 720);  // outer at (317, 146); client from (320, 172)
        Spy::cursor_answer = 5;
        qvWin_SetCursorPos(320 + 10, 172 + 10);
        QV_WINDOW_CHECK(Send(QVWIN_WM_SETCURSOR, 0, QVWIN_HTCLIENT) == 0);
        QV_WINDOW_CHECK(qv_Window_IsCursorInClient());
        qvWin_SetCursorPos(318, 150);  // on the caption
        Send(QVWIN_WM_SETCURSOR, 0, QVWIN_HTCLIENT);
        QV_WINDOW_CHECK(!qv_Window_IsCursorInClient());
        qvWin_SetCursorPos(330, 182);
        Send(QVWIN_WM_SETCURSOR, 0, 2);  // inside, but the hit test says caption
        QV_WINDOW_CHECK(!qv_Window_IsCursorInClient());
        QV_WINDOW_CHECK(Send(QV_WM_CURSOR_IN_CLIENT, 1) == 5);
        QV_WINDOW_CHECK(Spy::Joined() == "cursor in; cursor out; cursor out; cursor in; ");

        static int ran = 0;
        Spy::log.clear();
        qv_Window_RunWithCursor([] { ++ran; });
        QV_WINDOW_CHECK(ran == 1);
        QV_WINDOW_CHECK(Spy::Joined() == "cursor in; ");
    });
}

std::intptr_t g_prehook_answer = 0;
int g_prehook_calls = 0;
std::intptr_t PreHook(void*, std::uint32_t, std::uintptr_t, std::intptr_t) {
    ++g_prehook_calls;
    return g_prehook_answer;
}

TEST(WindowProc, ThePreHookRunsInWindowedModeAndMayAskForDefaultProcessing) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(true);
        qv_Window_SetPreHook(PreHook);
        std::uint32_t before = DefaultCalls(window);
        Send(QVWIN_WM_KEYDOWN, 'B', 0);
        QV_WINDOW_CHECK(g_prehook_calls == 1 && DefaultCalls(window) == before);
        g_prehook_answer = 1;
        Send(QVWIN_WM_KEYDOWN, 'B', 0);
        QV_WINDOW_CHECK(g_prehook_calls == 2 && DefaultCalls(window) == before + 1);
        QV_WINDOW_CHECK(Spy::Joined() == "key 66 down; key 66 down; ");  // the message was handled both times

        qv_Window_SetWindowed(false);  // full screen: never offered
        Send(QVWIN_WM_KEYDOWN, 'B', 0);
        QV_WINDOW_CHECK(g_prehook_calls == 2);
    });
}

TEST(WindowProc, TheTextInputFilterSeesMessagesFirst) {
    RunInChild([] {
        CreateActiveWindow(false);
        Spy::filter_handles = true;
        QV_WINDOW_CHECK(Send(QVWIN_WM_KEYDOWN, 'C', 0) == 77);
        QV_WINDOW_CHECK(Spy::Joined() == "text-input 256; ");
    });
}

TEST(WindowProc, DeviceArrivalAndTouch) {
    RunInChild([] {
        CreateActiveWindow(false);
        Send(QVWIN_WM_DEVICECHANGE, 0x8000);  // some other notice: nothing
        QV_WINDOW_CHECK(!qv_System_IsDeviceChanged());
        Send(QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED);
        QV_WINDOW_CHECK(qv_System_IsDeviceChanged());
        Send(QVWIN_WM_TOUCH, 0x10003, 99);
        QV_WINDOW_CHECK(Spy::Joined() == "touch 3; ");
        QV_WINDOW_CHECK(Send(QVWIN_WM_GESTURE) == 0);
    });
}

}  // namespace qv_window_test

// The game window's message pump: activation on the first pump, draining while active, blocking while
// inactive, the message filter, and the end-of-frame service pumping once per frame. Each case runs in
// a child process.
namespace qv_window_test {

int g_user_messages = 0;

// Counts WM_USER+10 messages as the text-input filter sees them (without handling them).
bool CountUserMessages(qvWinHWND, std::uint32_t message, qvWinWPARAM, qvWinLPARAM, qvWinLRESULT*) {
    if (message == QVWIN_WM_USER + 10) ++g_user_messages;
    return false;
}

// Waits until the calling test's thread is blocked in the layer's message wait.
void WaitUntilBlocked() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (qvWin_GetBlockedWaiters() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

TEST(WindowPump, TheFirstPumpActivatesTheWindow) {
    RunInChild([] {
        Spy::Install();
        qv_Window_SetWindowed(false);
        QV_WINDOW_CHECK(qv_Window_Create(800, 600) == 0);
        QV_WINDOW_CHECK(!qv_Window_IsAppActive());
        QV_WINDOW_CHECK(Spy::Joined() == "resize 800x600; ");  // the new window's client size
        Spy::log.clear();
        QV_WINDOW_CHECK(!qv_Window_Pump());
        QV_WINDOW_CHECK(qv_Window_IsAppActive() && qv_Window_IsPumpActive() && qv_Window_IsGraphicsEnabled());
        QV_WINDOW_CHECK(Spy::Joined() == "clear-wheel; unmute; unpause; request-fullscreen; reset-input; ");
        // Only the first pump does it.
        Spy::log.clear();
        qv_Window_Pump();
        QV_WINDOW_CHECK(Spy::Joined() == "clear-wheel; ");
    });
}

TEST(WindowPump, WhileActiveItDrainsTheQueueAndReturns) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false);
        qv_Window_GetHooks().textInputFilter = CountUserMessages;
        for (int i = 0; i < 3; ++i) qvWin_PostMessage(window, QVWIN_WM_USER + 10, 0, 0);
        QV_WINDOW_CHECK(!qv_Window_Pump());
        QV_WINDOW_CHECK(g_user_messages == 3);
        qvWinMSG msg;
        QV_WINDOW_CHECK(!qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_NOREMOVE));
    });
}

TEST(WindowPump, WhileInactiveItBlocksUntilAMessageArrives) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false);
        qv_Window_GetHooks().textInputFilter = CountUserMessages;
        qvWin_SendMessage(window, QVWIN_WM_ACTIVATEAPP, 0, 0);
        QV_WINDOW_CHECK(!qv_Window_IsPumpActive());

        // Another thread posts once the pump sleeps; the posted activation ends the wait and the pump
        // returns with the queue empty.
        std::atomic<bool> posted{false};
        std::thread poster([&] {
            WaitUntilBlocked();
            qvWin_PostMessage(window, QVWIN_WM_USER + 10, 0, 0);
            posted = true;
            qvWin_PostMessage(window, QV_WM_ACTIVATION, 1, 0);
        });
        qv_Window_Pump();
        poster.join();
        QV_WINDOW_CHECK(posted.load());
        QV_WINDOW_CHECK(g_user_messages == 1);
        QV_WINDOW_CHECK(qv_Window_IsAppActive());
    });
}

TEST(WindowPump, WhileInactiveAndQuittingItReturnsOnceTheQueueIsEmpty) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false);
        qv_Window_GetHooks().textInputFilter = CountUserMessages;
        qvWin_SendMessage(window, QVWIN_WM_ACTIVATEAPP, 0, 0);
        qvWin_PostMessage(window, QVWIN_WM_USER + 10, 0, 0);
        qvWin_PostMessage(window, QVWIN_WM_CLOSE, 0, 0);
        qvWin_PostMessage(window, QVWIN_WM_USER + 10, 0, 0);  // for a window that will be gone: ignored
        QV_WINDOW_CHECK(!qv_Window_Pump());
        QV_WINDOW_CHECK(qv_Window_IsClosing());
        QV_WINDOW_CHECK(g_user_messages == 1);
        QV_WINDOW_CHECK(qv_Window_GetHandle() == nullptr);
    });
}

int g_filtered = 0;
bool ConsumeUserMessages(const qvWinMSG* msg) {
    if (msg->message != QVWIN_WM_USER + 10) return false;
    ++g_filtered;
    return true;
}

TEST(WindowPump, TheMessageFilterMayConsumeMessages) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false);
        qv_Window_GetHooks().textInputFilter = CountUserMessages;
        qv_Window_SetMessageFilter(ConsumeUserMessages);
        qvWin_PostMessage(window, QVWIN_WM_USER + 10, 0, 0);
        qvWin_PostMessage(window, QVWIN_WM_KEYDOWN, 'Z', 0);
        qv_Window_Pump();
        QV_WINDOW_CHECK(g_filtered == 1 && g_user_messages == 0);
        QV_WINDOW_CHECK(Spy::Joined() == "clear-wheel; key 90 down; ");
    });
}

TEST(WindowPump, TheEndOfFrameServicePumpsTheWindow) {
    RunInChild([] {
        qvWinHWND window = CreateActiveWindow(false);
        qvWin_PostMessage(window, QVWIN_WM_KEYDOWN, 'Q', 0);
        qv_System_ServiceFrame(false);
        QV_WINDOW_CHECK(Spy::Joined() == "clear-wheel; key 81 down; ");
    });
}

}  // namespace qv_window_test
