#include "platform/win32/qvWin_Cursor.h"

#include <atomic>

namespace {
std::atomic<int> g_qvwin_cursor_count{0};
std::atomic<bool> g_qvwin_buttons_swapped{false};
constexpr qvWinCursor kQvWinArrow{QVWIN_IDC_ARROW};
constexpr qvWinCursor kQvWinHand{QVWIN_IDC_HAND};
std::atomic<const qvWinCursor*> g_qvwin_cursor{&kQvWinArrow};
}  // namespace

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

const qvWinCursor* qvWin_LoadCursor(int id) {
    if (id == QVWIN_IDC_ARROW) return &kQvWinArrow;
    if (id == QVWIN_IDC_HAND) return &kQvWinHand;
    return nullptr;
}

const qvWinCursor* qvWin_SetCursor(const qvWinCursor* cursor) {
    return g_qvwin_cursor.exchange(cursor, std::memory_order_relaxed);
}

int qvWin_GetCursorShape() {
    const qvWinCursor* cursor = g_qvwin_cursor.load(std::memory_order_relaxed);
    return cursor ? cursor->id : 0;
}
