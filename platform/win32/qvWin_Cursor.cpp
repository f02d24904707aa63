#include "platform/win32/qvWin_Cursor.h"

#include <atomic>

namespace {
std::atomic<int> g_qvwin_cursor_count{0};
std::atomic<bool> g_qvwin_buttons_swapped{false};
}

int qvWin_GetSystemMetrics(int index) {
    if (index == QVWIN_SM_SWAPBUTTON) return g_qvwin_buttons_swapped.load(std::memory_order_relaxed) ? 1 : 0;
    return 0;
}

void qvWin_SetMouseButtonsSwapped(bool swapped) { g_qvwin_buttons_swapped.store(swapped, std::memory_order_relaxed); }

int qvWin_ShowCursor(bool show) {
    return show ? g_qvwin_cursor_count.fetch_add(1, std::memory_order_relaxed) + 1
                : g_qvwin_cursor_count.fetch_sub(1, std::memory_order_relaxed) - 1;
}

int qvWin_GetCursorCount() { return g_qvwin_cursor_count.load(std::memory_order_relaxed); }
