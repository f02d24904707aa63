/*
 * Keeps the pointer settings, display count and current shape in independent atomics, so calls
 * that touch only these need no lock. Cursors built from masks go into a mutex-guarded list that
 * only grows, which keeps their handles valid while the process runs. Loading or creating a cursor
 * does not select it; its handle must be passed to the set call.
 */
#include "platform/win32/qvWin_Cursor.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace {
std::atomic<int> g_qvwin_cursor_count{0};
std::atomic<bool> g_qvwin_buttons_swapped{false};
std::atomic<int> g_qvwin_mouse_speed{QVWIN_MOUSE_SPEED_DEFAULT};
constexpr qvWinCursor kQvWinArrow{QVWIN_IDC_ARROW};
constexpr qvWinCursor kQvWinHand{QVWIN_IDC_HAND};
std::atomic<const qvWinCursor*> g_qvwin_cursor{&kQvWinArrow};
std::atomic<int> g_qvwin_zero_moves{0};

// The cursors made from masks; a deque keeps each one where it was made.
struct MadeCursor {
    qvWinCursor cursor;
    bool transparent;
};
std::mutex g_qvwin_made_lock;
std::deque<MadeCursor>& MadeCursors() {
    static std::deque<MadeCursor> cursors;
    return cursors;
}
}  // namespace

int qvWin_GetSystemMetrics(int index) {
    if (index == QVWIN_SM_SWAPBUTTON) return g_qvwin_buttons_swapped.load(std::memory_order_relaxed) ? 1 : 0;
    return 0;
}

void qvWin_SetMouseButtonsSwapped(bool swapped) { g_qvwin_buttons_swapped.store(swapped, std::memory_order_relaxed); }

int qvWin_GetMouseSpeed() { return g_qvwin_mouse_speed.load(std::memory_order_relaxed); }

bool qvWin_SetMouseSpeed(int speed) {
    if (speed < QVWIN_MOUSE_SPEED_MIN || speed > QVWIN_MOUSE_SPEED_MAX) return false;
    g_qvwin_mouse_speed.store(speed, std::memory_order_relaxed);
    return true;
}

int qvWin_ShowCursor(bool show) {
    // The atomic operation returns the old count, so the adjustment gives this call's own result;
    // a separate load could include another thread's change.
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
    // A single exchange ensures that two concurrent callers cannot both receive the same replaced
    // cursor.
    return g_qvwin_cursor.exchange(cursor, std::memory_order_relaxed);
}

int qvWin_GetCursorShape() {
    const qvWinCursor* cursor = g_qvwin_cursor.load(std::memory_order_relaxed);
    return cursor ? cursor->id : 0;
}

const qvWinCursor* qvWin_CreateCursor(int width, int height, const unsigned char* and_mask,
                                      const unsigned char* xor_mask) {
    if (width < 1 || width > 32 || height < 1 || height > 32 || !and_mask || !xor_mask) return nullptr;
    // Rows are rounded up to whole bytes: a 12x10 mask has 2 bytes per row and 20 in all. Each
    // mask must provide that many.
    const int bytes = (width + 7) / 8 * height;
    bool transparent = true;
    for (int i = 0; i < bytes; ++i) transparent = transparent && and_mask[i] == 0xFF && xor_mask[i] == 0;
    // Held while the size is read and the entry added, so ids stay unique: the first is 0x10000,
    // the next 0x10001.
    std::lock_guard<std::mutex> lock(g_qvwin_made_lock);
    std::deque<MadeCursor>& cursors = MadeCursors();
    cursors.push_back({{QVWIN_CURSOR_CUSTOM + static_cast<int>(cursors.size())}, transparent});
    return &cursors.back().cursor;
}

bool qvWin_IsCursorTransparent(const qvWinCursor* cursor) {
    // The system ids, 32512 and 32649, lie below 0x10000, so those cursors are answered without
    // taking the lock.
    if (!cursor || cursor->id < QVWIN_CURSOR_CUSTOM) return false;
    std::lock_guard<std::mutex> lock(g_qvwin_made_lock);
    // Matches by address rather than id, so a copy of a made cursor is not recognized.
    for (const MadeCursor& made : MadeCursors())
        if (&made.cursor == cursor) return made.transparent;
    return false;
}

void qvWin_SendZeroMouseMove() { g_qvwin_zero_moves.fetch_add(1, std::memory_order_relaxed); }

int qvWin_GetZeroMouseMoveCount() { return g_qvwin_zero_moves.load(std::memory_order_relaxed); }
