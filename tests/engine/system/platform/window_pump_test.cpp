// The game window's message pump: activation on the first pump, draining while active, blocking while
// inactive, the message filter, and the end-of-frame service pumping once per frame. Each case runs in
// a child process.
#include "window_TestSupport.h"

#include "engine/system/platform/qv_SystemFrame.h"

#include <atomic>
#include <chrono>
#include <thread>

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
