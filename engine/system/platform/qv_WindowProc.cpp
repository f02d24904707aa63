// The game window's procedure: messages into engine state and into the hooks of the subsystems above.
#include "engine/system/platform/qv_PlatformState.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/platform/qv_WindowState.h"

namespace {

// Drops the upper bits, where Windows packs a second value: a WM_ACTIVATE wparam of 0x00010002
// gives 2, so the minimised flag above it cannot upset a comparison.
std::uint32_t LowWord(std::uintptr_t value) { return static_cast<std::uint32_t>(value & 0xFFFFu); }

// The wheel's signed movement in whole notches (a partial notch counts as none).
int WheelNotches(qvWinWPARAM wparam) {
    // The 16-bit signed cast restores the direction: a high word of 0xFF88 becomes -120, one notch
    // back with the usual wheel delta of 120. The division truncates towards zero, so -180 gives
    // -1 and the remainder is not carried into the next message.
    const auto delta = static_cast<std::int16_t>((wparam >> 16) & 0xFFFFu);
    return delta / QVWIN_WHEEL_DELTA;
}

void ReportButton(int channel, int key, bool down, qvWinHWND window) {
    // Capture keeps mouse messages coming while the button is held, so a release outside the
    // client area still arrives here as an up message.
    if (down) qvWin_SetCapture(window);
    else qvWin_ReleaseCapture();
    if (qvWindowHooks& hooks = qv_Window_GetHooks(); hooks.mouseButton) hooks.mouseButton(channel, key, down);
}

// Is the cursor over the client rectangle?
bool CursorInsideClient(qvWinHWND window) {
    qvWinPoint point = {};
    qvWinRect client = {};
    // The calls must run in this order: the cursor position comes in screen coordinates and is
    // converted in place to client ones. A failure of any of them counts as outside.
    if (!qvWin_GetCursorPos(&point) || !qvWin_ScreenToClient(window, &point) || !qvWin_GetClientRect(window, &client)) {
        return false;
    }
    // The right and bottom edges are exclusive: a client 800 wide accepts x from 0 to 799.
    return point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom;
}

void BecomeActive(qvWindowState& state, const qvWindowHooks& hooks, qvWinHWND window) {
    // Both are undone because BecomeInactive mutes on two of its paths, pauses on the third, and
    // keeps no note of which it took.
    if (hooks.muteMasterGroup) hooks.muteMasterGroup(false);
    if (hooks.pauseMasterGroup) hooks.pauseMasterGroup(false);
    state.pump_active.store(true, std::memory_order_relaxed);
    // Sent, not posted, so the mode handler has returned before graphics are enabled below.
    qvWin_SendMessage(window, state.windowed.load(std::memory_order_relaxed) ? QV_WM_LEAVE_FULLSCREEN : QV_WM_ENTER_FULLSCREEN,
                      0, 0);
    state.graphics_enabled.store(true, std::memory_order_relaxed);
}

// Has three outcomes: a windowed, restored game is only muted and keeps running; with
// minimise_on_deactivate set, graphics stop and the sound is muted; otherwise the pump goes
// inactive and the sound is paused.
void BecomeInactive(qvWindowState& state, const qvWindowHooks& hooks, qvWinHWND window) {
    qvWin_SendMessage(window, QV_WM_LEAVE_FULLSCREEN, 0, 0);
    const bool windowed = state.windowed.load(std::memory_order_relaxed);
    int show = QVWIN_SW_SHOWMINNOACTIVE;
    if (windowed && state.restored.load(std::memory_order_relaxed)) {
        if (hooks.muteMasterGroup) hooks.muteMasterGroup(true);
    } else if (state.minimise_on_deactivate.load(std::memory_order_relaxed)) {
        state.graphics_enabled.store(false, std::memory_order_relaxed);
        if (hooks.muteMasterGroup) hooks.muteMasterGroup(true);
        show = QVWIN_SW_MINIMIZE;
    } else {
        state.pump_active.store(false, std::memory_order_relaxed);
        if (hooks.pauseMasterGroup) hooks.pauseMasterGroup(true);
    }
    // Only full-screen mode applies the chosen show command; in windowed mode a minimise is
    // carried out by the default processing at the end of OnSysCommand.
    if (!windowed) {
        qvWin_ShowWindow(window, show);
        qvWin_SendMessage(window, QV_WM_CURSOR_IN_CLIENT, 0, 0);
    }
}

// WM_ACTIVATE, WM_ACTIVATEAPP and several other messages all report here, often twice for one
// switch. Comparing with app_active lets the first report act and drops the repeats.
qvWinLRESULT OnActivation(qvWinHWND window, qvWinWPARAM wparam) {
    qvWindowState& state = qv_Platform_State().window;
    const qvWindowHooks& hooks = qv_Window_GetHooks();
    const bool active = wparam != 0;
    if (active == state.app_active.load(std::memory_order_relaxed)) return 0;
    // Stored before the work starts, because that work sends messages and may minimise the window,
    // which can bring another deactivation back here. The nested call then finds the flag already
    // changed and returns.
    state.app_active.store(active, std::memory_order_relaxed);
    if (active) BecomeActive(state, hooks, window);
    else BecomeInactive(state, hooks, window);
    if (hooks.resetInputState) hooks.resetInputState();
    return 0;
}

qvWinLRESULT OnSysCommand(qvWinHWND window, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    qvWindowState& state = qv_Platform_State().window;
    // Windows uses the low four bits of the command internally, so they are masked off before
    // comparing: 0xF032 is treated as 0xF030.
    const std::uint32_t command = static_cast<std::uint32_t>(wparam) & 0xFFF0u;
    const bool blocked = state.block_screen_saver.load(std::memory_order_relaxed);
    if (command == QVWIN_SC_KEYMENU) return 0;  // no menu bar to open with ALT or F10
    if (command == QVWIN_SC_SCREENSAVE && blocked) return 0;
    if (!state.windowed.load(std::memory_order_relaxed)) return qvWin_DefWindowProc(window, QVWIN_WM_SYSCOMMAND, wparam, lparam);

    if (command == QVWIN_SC_MONITORPOWER && blocked) return 0;
    if (command == QVWIN_SC_MINIMIZE) {
        // Must be cleared before the activation message: BecomeInactive reads it, and a value of
        // true would take the mute-only path and leave graphics and pump running.
        state.restored.store(false, std::memory_order_relaxed);
        qvWin_SendMessage(window, QV_WM_ACTIVATION, 0, 0);
    } else if (command == QVWIN_SC_MAXIMIZE || command == QVWIN_SC_RESTORE) {
        state.restored.store(true, std::memory_order_relaxed);
        qvWin_SendMessage(window, QV_WM_ACTIVATION, 1, 0);
    }
    return qvWin_DefWindowProc(window, QVWIN_WM_SYSCOMMAND, wparam, lparam);
}

qvWinLRESULT HandleMessage(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    qvWindowState& state = qv_Platform_State().window;
    const qvWindowHooks& hooks = qv_Window_GetHooks();
    switch (message) {
        case QVWIN_WM_CREATE:
        case QVWIN_WM_GESTURE:
            return 0;
        case QVWIN_WM_DESTROY:
            qvWin_PostQuitMessage(0);
            return 0;
        case QVWIN_WM_SIZE:
            if (hooks.resizePresentTarget) {
                // The low word is the width and the high word the height: 0x02580320 reports 800
                // by 600.
                hooks.resizePresentTarget(static_cast<int>(lparam & 0xFFFF), static_cast<int>((lparam >> 16) & 0xFFFF));
            }
            return 0;
        case QVWIN_WM_ACTIVATE:
            // Activation by click and by other means have different nonzero codes; both become 1,
            // the form OnActivation compares.
            qvWin_SendMessage(window, QV_WM_ACTIVATION, LowWord(wparam) == QVWIN_WA_INACTIVE ? 0 : 1, 0);
            return 0;
        case QVWIN_WM_ACTIVATEAPP:
            qvWin_SendMessage(window, QV_WM_ACTIVATION, wparam, 0);
            return 0;
        case QVWIN_WM_CANCELMODE:
            if (!state.windowed.load(std::memory_order_relaxed)) qvWin_SendMessage(window, QV_WM_ACTIVATION, 0, 0);
            return 0;
        case QVWIN_WM_CLOSE:
            // The flags are set before the handle is cleared with release order, so a thread that
            // reads the null handle with acquire also sees them. The handle goes before
            // qvWin_DestroyWindow, which sends WM_DESTROY back into this procedure before it
            // returns.
            state.graphics_enabled.store(false, std::memory_order_relaxed);
            state.quit.store(true, std::memory_order_relaxed);
            state.handle.store(nullptr, std::memory_order_release);
            qvWin_DestroyWindow(window);
            return 0;
        case QVWIN_WM_SETCURSOR: {
            // The hit-test code is checked first, which spares the cursor queries when the message
            // already names a border or caption.
            const bool inside = LowWord(static_cast<std::uintptr_t>(lparam)) == QVWIN_HTCLIENT && CursorInsideClient(window);
            qvWin_SendMessage(window, QV_WM_CURSOR_IN_CLIENT, inside ? 1 : 0, 0);
            return 0;
        }
        case QVWIN_WM_STYLECHANGING: {
            const auto* styles = reinterpret_cast<const qvWinStyleStruct*>(lparam);
            // True only when the popup bit is newly gained; a window that already had it, or a
            // null structure, does not count.
            const bool becomes_popup = styles && !(styles->styleOld & QVWIN_WS_POPUP) && (styles->styleNew & QVWIN_WS_POPUP);
            // The casts recover a negative index from the unsigned wparam. Style changes made
            // while the leave hook runs are exempt, or they would be taken for a loss of
            // activation.
            if (static_cast<int>(static_cast<std::intptr_t>(wparam)) == QVWIN_GWL_STYLE && becomes_popup &&
                !state.fullscreen_transition.load(std::memory_order_relaxed)) {
                qvWin_SendMessage(window, QV_WM_ACTIVATION, 0, 0);
            }
            return qvWin_DefWindowProc(window, message, wparam, lparam);
        }
        case QVWIN_WM_KEYDOWN:
        case QVWIN_WM_KEYUP:
            if (hooks.keyEvent) hooks.keyEvent(static_cast<std::uint32_t>(wparam), lparam, message == QVWIN_WM_KEYDOWN);
            return 0;
        case QVWIN_WM_SYSKEYDOWN:
        case QVWIN_WM_SYSKEYUP:
            // Windows also sends system key messages with this bit clear, to the active window
            // when none has the keyboard focus; those are not reported as keys.
            if ((lparam & QVWIN_KF_ALTDOWN_BIT) && hooks.keyEvent) {
                hooks.keyEvent(static_cast<std::uint32_t>(wparam), lparam, message == QVWIN_WM_SYSKEYDOWN);
            }
            return 0;
        case QVWIN_WM_SYSCHAR:
            return 0;  // no menu beep
        case QVWIN_WM_SYSCOMMAND:
            return OnSysCommand(window, wparam, lparam);
        case QVWIN_WM_LBUTTONDOWN:
        case QVWIN_WM_LBUTTONUP:
            ReportButton(kQvMouseLeftChannel, kQvMouseLeftKey, message == QVWIN_WM_LBUTTONDOWN, window);
            return 0;
        case QVWIN_WM_RBUTTONDOWN:
        case QVWIN_WM_RBUTTONUP:
            ReportButton(kQvMouseRightChannel, kQvMouseRightKey, message == QVWIN_WM_RBUTTONDOWN, window);
            return 0;
        case QVWIN_WM_MBUTTONDOWN:
        case QVWIN_WM_MBUTTONUP:
            ReportButton(kQvMouseMiddleChannel, kQvMouseMiddleKey, message == QVWIN_WM_MBUTTONDOWN, window);
            return 0;
        case QVWIN_WM_MOUSEWHEEL:
            if (hooks.mouseWheel) hooks.mouseWheel(WheelNotches(wparam));
            return 0;
        case QVWIN_WM_DEVICECHANGE:
            if (wparam == QVWIN_DBT_DEVNODES_CHANGED) qv_System_SetDeviceChanged();
            return 0;
        case QVWIN_WM_TOUCH:
            if (hooks.touch) hooks.touch(LowWord(wparam), lparam);
            return 0;
        case QV_WM_ACTIVATION:
            return OnActivation(window, wparam);
        case QV_WM_LEAVE_FULLSCREEN:
            if (hooks.leaveFullScreen) {
                // The old value is put back instead of false, so a nested leave keeps the flag up:
                // the inner call reads true and restores true, and only the outer one lowers it.
                const bool was = state.fullscreen_transition.exchange(true, std::memory_order_relaxed);
                hooks.leaveFullScreen();
                state.fullscreen_transition.store(was, std::memory_order_relaxed);
            }
            return 0;
        case QV_WM_ENTER_FULLSCREEN:
            // BecomeInactive may have minimised the window, so it is restored before full screen
            // is requested.
            if (qvWin_IsIconic(window)) qvWin_ShowWindow(window, QVWIN_SW_RESTORE);
            if (hooks.requestFullScreen) hooks.requestFullScreen();
            return 0;
        case QV_WM_CURSOR_IN_CLIENT:
            state.cursor_in_client.store(wparam != 0, std::memory_order_relaxed);
            // Set for either answer, so that a false cursor_in_client can be told from one that
            // was never reported.
            state.cursor_reported.store(true, std::memory_order_relaxed);
            return hooks.cursorHandler ? hooks.cursorHandler(wparam != 0) : 0;
        default:
            return qvWin_DefWindowProc(window, message, wparam, lparam);
    }
}

}  // namespace

// Runs re-entrantly: a message the handlers send to this window passes through all four steps
// before the sender continues, so the pre-hook and the text filter meet the QV_WM_ messages too.
qvWinLRESULT qv_Window_Proc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    qvWindowState& state = qv_Platform_State().window;
    const qvWindowHooks& hooks = qv_Window_GetHooks();

    // 1. The application's pre-hook (windowed mode only) may ask for default processing as well.
    bool pass_to_default = false;
    if (state.windowed.load(std::memory_order_relaxed)) {
        // One load into a local, so the pointer tested is the pointer called even if pre_hook
        // changes meanwhile.
        if (const qvWindowPreHook hook = state.pre_hook.load(std::memory_order_relaxed)) {
            pass_to_default = hook(window, message, wparam, lparam) != 0;
        }
    }
    // 2. The text-input layer sees everything before the window does.
    if (hooks.textInputFilter) {
        qvWinLRESULT answer = 0;
        // A claimed message ends here: HandleMessage is skipped, and so is any default processing
        // the pre-hook asked for.
        if (hooks.textInputFilter(window, message, wparam, lparam, &answer)) return answer;
    }
    // 3. The message itself.
    const qvWinLRESULT result = HandleMessage(window, message, wparam, lparam);
    // 4. The pre-hook's wish.
    return pass_to_default ? qvWin_DefWindowProc(window, message, wparam, lparam) : result;
}
