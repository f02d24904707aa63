// The game window: creation, windowed mode, the pump and the state accessors. The procedure is in
// qv_WindowProc.cpp.
#include "engine/system/platform/qv_Window.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_PlatformState.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_WindowState.h"
#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Messages.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// A popup has no caption or border, so its client area equals its outer size and full-screen
// creation can use the requested size unadjusted.
constexpr std::uint32_t kFullScreenStyle = QVWIN_WS_POPUP;
// There is no sizing border or maximise box, so the user can move or minimise the window but not
// drag it to another size. CentredWindow must adjust with this same style, or the client area
// would come out the wrong size.
constexpr std::uint32_t kWindowedStyle = QVWIN_WS_CAPTION | QVWIN_WS_SYSMENU | QVWIN_WS_MINIMIZEBOX;

// The outer rectangle of a window whose client area has the given size, centred (qv_Window_CentreInWorkArea),
// which also becomes the remembered position.
qvWinRect CentredWindow(int width, int height) {
    // The adjustment grows the rectangle outwards from the client area, so left and top usually go
    // negative and only the differences matter. If the frame added 3 at each side, 25 on top and 3
    // below, 800 x 600 would become (-3, -25, 803, 603), an outer size of 806 x 628.
    qvWinRect outer = {0, 0, width, height};
    qvWin_AdjustWindowRect(&outer, kWindowedStyle, false);
    const std::int32_t w = outer.right - outer.left;
    const std::int32_t h = outer.bottom - outer.top;
    std::int32_t x = 0;
    std::int32_t y = 0;
    qv_Window_CentreInWorkArea(w, h, &x, &y);
    return {x, y, x + w, y + h};
}

// A scripted press lasts this many frames, long enough for one input step to see the key down.
constexpr std::uint32_t kScriptedPressFrames = 2;

// The extended flag goes into the key message's lParam, where it tells the arrow keys from the
// numeric pad keys that share their virtual keys.
struct ScriptedKeyName {
    const char* name;
    std::uint32_t virtualKey;
    bool extended;
};
// Names are in upper case because ScriptedKeyOf converts its input to upper case before comparing.
constexpr ScriptedKeyName kScriptedKeyNames[] = {
    {"RETURN", 0x0D, false}, {"ESCAPE", 0x1B, false}, {"SPACE", 0x20, false}, {"LEFT", 0x25, true},
    {"UP", 0x26, true},      {"RIGHT", 0x27, true},   {"DOWN", 0x28, true},
};
constexpr std::uint32_t kVirtualKeyF1 = 0x70;

// Set by the termination signals' handler: the only thing a handler may safely do is set a flag, which the
// next frame tick turns into the window's close.
volatile std::sig_atomic_t g_terminationAsked = 0;

// Does nothing but store, because a signal can interrupt the program at any point.
// qv_Window_CheckCloseAfterFrames polls the flag on the main thread.
void AskTermination(int) { g_terminationAsked = 1; }

// The virtual key of a key name; false when the name is none of the known ones.
bool ScriptedKeyOf(std::string name, std::uint32_t& virtualKey, bool& extended) {
    // The name is a by-value copy, so changing it leaves the caller's text alone. The unsigned
    // char parameter matters because toupper is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const ScriptedKeyName& key : kScriptedKeyNames) {
        if (name == key.name) {
            virtualKey = key.virtualKey;
            extended = key.extended;
            return true;
        }
    }
    // A letter is its own virtual key (the horn's H, for one).
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') {
        virtualKey = static_cast<std::uint32_t>(name[0]);
        extended = false;
        return true;
    }
    // A lone F was already taken as a letter above, so at least one digit follows here. F5 gives
    // 0x70 + 4 = 0x74, while F0 and F13 pass the digit test but fail the range check and are
    // refused.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' &&
        std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        const int number = std::atoi(name.c_str() + 1);
        if (number >= 1 && number <= 12) {
            virtualKey = kVirtualKeyF1 + static_cast<std::uint32_t>(number - 1);
            extended = false;
            return true;
        }
    }
    return false;
}

// The prefix of frames counted from the menus' return after a race.
constexpr std::string_view kAfterMenusReturn = "menus+";

// One "KEY@FRAME" item; false when it does not read.
bool ReadScriptedKey(const std::string& item, qvScriptedKeyPress& press) {
    // Splits at the first '@' and needs text on both sides. For "H@menus+5-40" the key is "H", the
    // prefix is removed and marks the press as relative, and "5-40" gives downFrame 5 and upFrame
    // 40. The press may be partly filled when this returns false, so the caller must drop it.
    const std::size_t at = item.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= item.size()) return false;
    // "FRAME" is a short press; "FROM-TO" holds the key down from one frame until the other.
    std::string frames = item.substr(at + 1);
    press.afterMenusReturn = frames.compare(0, kAfterMenusReturn.size(), kAfterMenusReturn) == 0;
    if (press.afterMenusReturn) frames.erase(0, kAfterMenusReturn.size());
    const std::size_t dash = frames.find('-');
    const auto frameOf = [](const std::string& text, std::uint32_t& frame) {
        // Nine digits at most keeps the value at 999999999 or below, which fits 32 bits, so
        // strtoul needs no overflow check. The digit test also refuses signs and spaces, which
        // strtoul would accept.
        if (text.empty() || text.size() > 9) return false;
        if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) return false;
        frame = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
        return true;
    };
    // Without a dash, substr takes the whole text, so one call serves both forms.
    if (!frameOf(frames.substr(0, dash), press.downFrame)) return false;
    if (dash == std::string::npos) {
        // "F5@10" goes down at frame 10 and up at frame 12. In both forms upFrame ends up above
        // downFrame and so is at least 1, which lets qv_Window_PlayScriptedKeys use 0 to mean
        // already released.
        press.upFrame = press.downFrame + kScriptedPressFrames;
    } else if (!frameOf(frames.substr(dash + 1), press.upFrame) || press.upFrame <= press.downFrame) {
        return false;
    }
    if (!ScriptedKeyOf(item.substr(0, at), press.virtualKey, press.extended)) return false;
    // The scan code is looked up once, with the keyboard layout of the thread that sets the
    // script; a later layout change does not alter presses already read.
    press.scan = qvWin_MapVirtualKeyEx(press.virtualKey, QVWIN_MAPVK_VK_TO_VSC, qvWin_GetKeyboardLayout(0));
    return true;
}

}  // namespace

// Hands out the live table, not a copy, so an entry set here takes effect at the next call that
// tests it.
qvWindowHooks& qv_Window_GetHooks() { return qv_Platform_State().window.hooks; }
void qv_Window_ResetState() { qv_ProcessState_Reset(qv_Platform_State().window); }

void qv_Window_CentreInWorkArea(int width, int height, std::int32_t* x, std::int32_t* y) {
    qvWindowState& window = qv_Platform_State().window;
    // The primary monitor's work area, or the whole monitor when the window is larger than the work area
    // either way; the system's work area when there is no monitor information.
    qvWinRect area = {};
    qvWinRect monitor = {};
    if (qvWin_GetPrimaryMonitorInfo(&monitor, &area)) {
        // Being too large in one direction is enough to switch both axes to the whole monitor.
        if (width > area.right - area.left || height > area.bottom - area.top) area = monitor;
    } else {
        qvWin_GetSystemWorkArea(&area);
    }
    // With an area from 0 to 1920 and a width of 806, left is 960 - 403 = 557. A window larger
    // than the monitor gets a negative corner: 1300 on 1280 gives 640 - 650 = -10.
    const std::int32_t left = area.left + (area.right - area.left) / 2 - width / 2;
    const std::int32_t top = area.top + (area.bottom - area.top) / 2 - height / 2;
    window.x.store(left, std::memory_order_relaxed);
    window.y.store(top, std::memory_order_relaxed);
    if (x) *x = left;
    if (y) *y = top;
}

// The windowed flag, name and instance are read here, so they must be set beforehand. On failure
// the stored handle is left untouched.
int qv_Window_Create(int width, int height) {
    qvWindowState& state = qv_Platform_State().window;
    void* instance = state.instance.load(std::memory_order_relaxed);
    // The class stays registered for the process; a second creation finds it there.
    const qvWinWndClass wc = {kQvWindowClassName, qv_Window_Proc, instance, QVWIN_BLACK_BRUSH, nullptr, nullptr};
    qvWin_RegisterClass(&wc);

    std::uint32_t style = kFullScreenStyle;
    qvWinRect rect = {0, 0, width, height};
    if (state.windowed.load(std::memory_order_relaxed)) {
        style = kWindowedStyle;
        rect = CentredWindow(width, height);
    }
    qvWinHWND window = qvWin_CreateWindow(0, kQvWindowClassName, state.name, style, rect.left, rect.top,
                                          rect.right - rect.left, rect.bottom - rect.top, instance);
    if (!window) return kQvWindowCreateFailed;
    // Windows sends the first messages to qv_Window_Proc from inside the creation call, before
    // this store, so code they reach cannot rely on the stored handle yet. The release store pairs
    // with the acquire loads elsewhere.
    state.handle.store(window, std::memory_order_release);

    // Touch input when the system offers it (the input layer looks the touch functions up and keeps a
    // refusal's error code).
    if (state.hooks.registerTouchWindow) state.hooks.registerTouchWindow();

    qvWin_UpdateWindow(window);
    // Only leaves a note: the next qv_Window_Pump posts the activation message, so activation runs
    // through the normal message path.
    state.post_activation.store(true, std::memory_order_relaxed);
    return 0;
}

void qv_Window_ApplyWindowedMode(int width, int height) {
    qvWindowState& state = qv_Platform_State().window;
    const std::uint32_t mode_flags = state.hooks.displayModeFlags ? state.hooks.displayModeFlags() : 0;
    if ((mode_flags & kQvDisplayKeepWindow) || !state.windowed.load(std::memory_order_relaxed)) return;
    qvWinHWND window = state.handle.load(std::memory_order_acquire);
    // Windows caches the frame, so the new style shows only after the SetWindowPos call below with
    // the frame-changed flag.
    qvWin_SetWindowLong(window, QVWIN_GWL_STYLE, kWindowedStyle);
    qvWinRect rect = CentredWindow(width, height);
    // Keeps the caption reachable when the window is larger than the monitor: a centred corner of
    // -10 becomes 0. The size is unchanged, so the excess runs off the right or bottom edge.
    const std::int32_t x = rect.left < 0 ? 0 : rect.left;
    const std::int32_t y = rect.top < 0 ? 0 : rect.top;
    qvWin_SetWindowPos(window, nullptr, x, y, rect.right - rect.left, rect.bottom - rect.top,
                       QVWIN_SWP_NOZORDER | QVWIN_SWP_FRAMECHANGED | QVWIN_SWP_SHOWWINDOW);
    qvWin_InvalidateRect(window, nullptr, true);
    // CentredWindow has already stored the unclamped corner, so the clamped one must be written
    // over it.
    state.x.store(x, std::memory_order_relaxed);
    state.y.store(y, std::memory_order_relaxed);
}

bool qv_Window_Pump() {
    qvWindowState& state = qv_Platform_State().window;
    qvWinHWND window = state.handle.load(std::memory_order_acquire);
    if (!window) return false;
    // The exchange reads and clears the note in one step, so one creation posts one activation.
    if (state.post_activation.exchange(false, std::memory_order_relaxed))
        qvWin_PostMessage(window, QV_WM_ACTIVATION, 1, 0);
    // Must come before the loop, so that wheel movement reported by this pump's messages is not
    // wiped before the frame can read it.
    if (state.hooks.clearWheelMoved) state.hooks.clearWheelMoved();

    qvWinMSG msg;
    for (;;) {
        // The flags are read again each time the queue runs empty, so a message that makes the
        // game active, or closes it, also ends the background wait. A message obtained by the
        // blocking call goes through the same filter and dispatch as a peeked one.
        if (!qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
            // Nothing waiting: done while active or quitting; in the background, sleep until something comes.
            if (state.pump_active.load(std::memory_order_relaxed) || state.quit.load(std::memory_order_relaxed)) break;
            qvWin_GetMessage(&msg, nullptr);
        }
        // Loaded anew for each message, so a filter changed by a handler applies from the next
        // message on. A consumed message is neither translated nor dispatched.
        const qvWindowMessageFilter filter = state.filter.load(std::memory_order_relaxed);
        if (filter && filter(&msg)) continue;
        qvWin_TranslateMessage(&msg);
        qvWin_DispatchMessage(&msg);
    }
    return false;
}

bool qv_Window_IsClosing() { return qv_Platform_State().window.quit.load(std::memory_order_relaxed); }

// Replaces the limit outright, even with a later one; qv_Window_CloseWithinFrames can only bring
// it forward.
void qv_Window_SetCloseAfterFrames(std::uint32_t frames) {
    qv_Platform_State().window.close_after_frames.store(frames, std::memory_order_relaxed);
}

void qv_Window_CloseWithinFrames(std::uint32_t now, std::uint32_t frames) {
    std::atomic<std::uint32_t>& limit = qv_Platform_State().window.close_after_frames;
    // Saturates instead of wrapping, since a wrapped sum would be a small count and close the
    // window almost at once.
    const std::uint32_t due = frames > UINT32_MAX - now ? UINT32_MAX : now + frames;
    std::uint32_t current = limit.load(std::memory_order_relaxed);
    // With now 100 and frames 30, due is 130: a limit of 0 or 200 becomes 130, and 120 stays. A
    // failed exchange reloads current, so the test runs again and an earlier limit set meanwhile
    // by another thread is kept.
    while ((current == 0 || current > due) && !limit.compare_exchange_weak(current, due, std::memory_order_relaxed)) {
    }
}

std::uint32_t qv_Window_FramesUntilClose(std::uint32_t now) {
    const qvWindowState& state = qv_Platform_State().window;
    if (state.quit.load(std::memory_order_relaxed)) return 0;
    const std::uint32_t limit = state.close_after_frames.load(std::memory_order_relaxed);
    if (limit == 0) return UINT32_MAX;
    // The tick that reaches the limit closes: from `now`, that is limit - now - 1 frames away.
    return limit > now + 1 ? limit - now - 1 : 0;
}

void qv_Window_CloseOnTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = &AskTermination;
    sigemptyset(&action.sa_mask);
    // A second signal while the game is still closing ends it at once, as the default would have.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void qv_Window_CheckCloseAfterFrames(std::uint32_t frame_count) {
    qvWindowState& state = qv_Platform_State().window;
    const std::uint32_t limit = state.close_after_frames.load(std::memory_order_relaxed);
    // Uses at-least rather than equality, so a limit set below the current count still closes at
    // the next tick.
    const bool counted = limit != 0 && frame_count >= limit;
    // Both reasons to close stay true on later ticks, so the quit flag is what stops the close
    // from being repeated.
    if ((!counted && g_terminationAsked == 0) || state.quit.load(std::memory_order_relaxed)) return;
    if (qvWinHWND window = state.handle.load(std::memory_order_acquire)) {
        // Calls the procedure directly instead of posting, so the close is handled within this
        // tick and does not wait for a pump.
        qv_Window_Proc(window, QVWIN_WM_CLOSE, 0, 0);
    } else {
        // No window was opened (no display): the close is the quit flag alone.
        state.quit.store(true, std::memory_order_relaxed);
    }
}

// Parses into a local list and replaces the shared one only at the end, so a bad item anywhere
// leaves the earlier presses in force. A null script reads as empty text and clears them.
bool qv_Window_SetScriptedKeys(const char* script) {
    std::vector<qvScriptedKeyPress> presses;
    std::string item;
    const auto take = [&]() {
        // An empty item is accepted, so repeated separators, as in "A@1, B@2", count as one.
        if (item.empty()) return true;
        qvScriptedKeyPress press;
        if (!ReadScriptedKey(item, press)) return false;
        presses.push_back(press);
        item.clear();
        return true;
    };
    for (const char* c = script ? script : ""; *c; ++c) {
        if (*c == ' ' || *c == ',' || *c == '\t' || *c == '\n') {
            if (!take()) return false;
        } else {
            item.push_back(*c);
        }
    }
    // The last item usually has no separator after it, so it is taken here.
    if (!take()) return false;
    // Stable, so keys due at the same frame are pressed in script order. Relative presses are
    // sorted by their still unanchored numbers.
    std::stable_sort(presses.begin(), presses.end(),
                     [](const qvScriptedKeyPress& a, const qvScriptedKeyPress& b) { return a.downFrame < b.downFrame; });
    qvWindowState& state = qv_Platform_State().window;
    // Parsing and sorting are already done, so the lock covers only the swap of the list.
    const std::lock_guard<std::mutex> hold(state.scripted_lock);
    state.scripted_keys = std::move(presses);
    return true;
}

void qv_Window_PlayScriptedKeys(std::uint32_t frame_count) {
    qvWindowState& state = qv_Platform_State().window;
    const std::lock_guard<std::mutex> hold(state.scripted_lock);
    if (state.scripted_keys.empty()) return;
    qvWinHWND window = state.handle.load(std::memory_order_acquire);
    for (qvScriptedKeyPress& press : state.scripted_keys) {
        // Relative presses wait in the list, unplayed, until qv_Window_AnchorScriptedKeys gives
        // them real frame numbers.
        if (press.afterMenusReturn) continue;
        const qvWinLPARAM data = qvWin_KeyData(press.scan, press.extended);
        // For "F5@10" the press is posted at count 10 and the down flag stops it from being posted
        // again. A count already past downFrame still triggers it.
        if (!press.down && frame_count >= press.downFrame) {
            press.down = true;
            qvWin_PostMessage(window, QVWIN_WM_KEYDOWN, press.virtualKey, data);
        }
        // Tested after the press, so a release never goes out alone; if the count has passed both
        // frames, both messages are posted in this call, press first.
        if (press.down && frame_count >= press.upFrame) {
            // The release's lParam has the previous-state and transition bits set.
            qvWin_PostMessage(window, QVWIN_WM_KEYUP, press.virtualKey, data | (qvWinLPARAM{3} << 30));
            press.upFrame = 0;
        }
    }
    // Erased after the loop because removing entries inside it would invalidate the iteration.
    state.scripted_keys.erase(std::remove_if(state.scripted_keys.begin(), state.scripted_keys.end(),
                                             [](const qvScriptedKeyPress& press) { return press.down && press.upFrame == 0; }),
                              state.scripted_keys.end());
}

// A press read from "menus+5-40" and anchored at count 1000 runs from 1005 to 1040. Clearing the
// flag keeps a later return to the menus from shifting it again. The list need not be sorted
// again, since playback checks every entry.
void qv_Window_AnchorScriptedKeys(std::uint32_t frame_count) {
    qvWindowState& state = qv_Platform_State().window;
    const std::lock_guard<std::mutex> hold(state.scripted_lock);
    for (qvScriptedKeyPress& press : state.scripted_keys) {
        if (!press.afterMenusReturn) continue;
        press.afterMenusReturn = false;
        press.downFrame += frame_count;
        press.upFrame += frame_count;
    }
}

void qv_Window_NotifyDeviceChange() { qv_System_SetDeviceChanged(); }

void qv_Window_RunWithCursor(void (*function)()) {
    qvWindowState& window = qv_Platform_State().window;
    if (function) function();
    // The flag is read after the function has run, so the handler sees any change the function
    // caused.
    if (window.hooks.cursorHandler) window.hooks.cursorHandler(window.cursor_in_client.load(std::memory_order_relaxed));
}

void qv_Window_BlockScreenSaver() {
    qv_Platform_State().window.block_screen_saver.store(true, std::memory_order_relaxed);
}
void qv_Window_AllowScreenSaver() {
    qv_Platform_State().window.block_screen_saver.store(false, std::memory_order_relaxed);
}

qvWinHWND qv_Window_GetHandle() { return qv_Platform_State().window.handle.load(std::memory_order_acquire); }
// Changes only the flag. The window's style follows when qv_Window_Create or
// qv_Window_ApplyWindowedMode next reads it.
void qv_Window_SetWindowed(bool windowed) {
    qv_Platform_State().window.windowed.store(windowed, std::memory_order_relaxed);
}
bool qv_Window_IsWindowed() { return qv_Platform_State().window.windowed.load(std::memory_order_relaxed); }
bool qv_Window_IsAppActive() { return qv_Platform_State().window.app_active.load(std::memory_order_relaxed); }
bool qv_Window_IsPumpActive() { return qv_Platform_State().window.pump_active.load(std::memory_order_relaxed); }
void qv_Window_SetGraphicsEnabled(bool enabled) {
    qv_Platform_State().window.graphics_enabled.store(enabled, std::memory_order_relaxed);
}
bool qv_Window_IsGraphicsEnabled() {
    return qv_Platform_State().window.graphics_enabled.load(std::memory_order_relaxed);
}
bool qv_Window_IsRestored() { return qv_Platform_State().window.restored.load(std::memory_order_relaxed); }
void qv_Window_SetMinimiseOnDeactivate(bool on) {
    qv_Platform_State().window.minimise_on_deactivate.store(on, std::memory_order_relaxed);
}
bool qv_Window_GetMinimiseOnDeactivate() {
    return qv_Platform_State().window.minimise_on_deactivate.load(std::memory_order_relaxed);
}
void qv_Window_SetRunInBackground(bool on) {
    qv_Platform_State().window.run_in_background.store(on, std::memory_order_relaxed);
}
bool qv_Window_GetRunInBackground() {
    return qv_Platform_State().window.run_in_background.load(std::memory_order_relaxed);
}
bool qv_Window_IsScreenSaverBlocked() {
    return qv_Platform_State().window.block_screen_saver.load(std::memory_order_relaxed);
}
void qv_Window_SetFullScreenTransition(bool on) {
    qv_Platform_State().window.fullscreen_transition.store(on, std::memory_order_relaxed);
}
bool qv_Window_IsFullScreenTransition() {
    return qv_Platform_State().window.fullscreen_transition.load(std::memory_order_relaxed);
}
bool qv_Window_IsCursorInClient() {
    return qv_Platform_State().window.cursor_in_client.load(std::memory_order_relaxed);
}

void qv_Window_SetPointerOverClientCallback(qvWinLRESULT (*callback)(bool in_client)) {
    qvWindowState& window = qv_Platform_State().window;
    window.hooks.cursorHandler = callback;
    if (!callback) return;
    // cursor_reported separates "outside" from "nothing reported yet"; without it, the clear flag
    // at start would look like a pointer outside the window.
    callback(window.cursor_reported.load(std::memory_order_relaxed) ? window.cursor_in_client.load(std::memory_order_relaxed)
                                                                     : true);
}

// Either pointer may be null when only one coordinate is wanted. Full-screen creation does not
// compute a position, so it leaves the earlier values in place.
void qv_Window_GetPosition(std::int32_t* x, std::int32_t* y) {
    qvWindowState& window = qv_Platform_State().window;
    if (x) *x = window.x.load(std::memory_order_relaxed);
    if (y) *y = window.y.load(std::memory_order_relaxed);
}

void qv_Window_SetMessageFilter(qvWindowMessageFilter filter) {
    qv_Platform_State().window.filter.store(filter, std::memory_order_relaxed);
}
void qv_Window_SetPreHook(qvWindowPreHook hook) {
    qv_Platform_State().window.pre_hook.store(hook, std::memory_order_relaxed);
}

// Longer names are cut to fit with the terminator kept, and null becomes an empty name. An
// existing window's title is not changed, since the name is passed on only at creation.
void qv_Window_SetName(const char* name) {
    qvWindowState& window = qv_Platform_State().window;
    std::snprintf(window.name, sizeof window.name, "%s", name ? name : "");
}

// Points into the shared state, so a later qv_Window_SetName changes the text a caller is still
// holding.
const char* qv_Window_GetName() { return qv_Platform_State().window.name; }
void qv_Window_SetInstance(void* instance) {
    qv_Platform_State().window.instance.store(instance, std::memory_order_relaxed);
}
