// Creating the game window and re-applying windowed mode. Each case runs in a child process.
#include "window_TestSupport.h"

#include <cstring>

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
