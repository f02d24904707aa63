/*
 * Ties a Win32-style window layer to real SDL windows. Calls come in through the kWindowSystem
 * table, which qvDesktop_Start registers only when SDL's video is up; they find their window by
 * handle and act on it. Events go the other way: Pump drains SDL's queue, TranslateLocked finds
 * the window by SDL id, and the Post functions turn the event into window messages, direct mouse
 * input or input-method state. Each function of the table takes the one mutex that guards the
 * window list, so the helpers below them rely on it being held and must not take it again.
 */
#include "platform/sdl/qvSDL_Desktop.h"

#include "platform/dinput/qvDI_Input.h"
#include "platform/fmod/qvFmod.h"
#include "platform/imm/qvImm_Ime.h"
#include "platform/sdl/qvSDL_Audio.h"
#include "platform/sdl/qvSDL_Keys.h"
#include "platform/sdl/qvSDL_Pads.h"
#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Window.h"
#include "platform/win32/qvWin_WindowSystem.h"

#include "platform/sdl/qvSDL_Library.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// One open window under its two names: the handle for calls coming in, the SDL id for events going
// out. It is copied into a vector and has no destructor, so the SDL window is destroyed by hand,
// in CloseWindow or qvDesktop_Stop.
struct RealWindow {
    qvWinHWND handle = nullptr;
    SDL_Window* window = nullptr;
    Uint32 id = 0;
    bool popup = false;
    // The record's client size: the frame is scaled to the real window, pointer positions back to this.
    std::int32_t client_width = 1;
    // Both sizes stay at least 1: opening and resizing clamp them, and a size event with a zero or
    // negative side is ignored.
    std::int32_t client_height = 1;
    std::chrono::steady_clock::time_point last_present{};
    bool composing = false;         // the input method's composition started and not ended
    bool compositionEmpty = false;  // ... and its text was emptied (cancelled, or a commit follows)
};

struct Desktop {
    std::mutex mutex;  // every SDL call of the layer's, from the pump's thread and the present's
    std::vector<RealWindow> windows;
    qvDesktopLog log = nullptr;
    // Set on a headless start too, so a second start does nothing and a stop still has something
    // to undo.
    bool started = false;
    // True only once SDL's video has started; it decides whether qvDesktop_Stop has windows, sound
    // and SDL to take down.
    bool desktop = false;
    bool pads = false;
};

Desktop& TheDesktop() {
    static Desktop* desktop = new Desktop();  // lives to process exit: a present may come late
    return *desktop;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    // vsnprintf cuts a longer line at 511 characters and still ends it with a zero.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Read without the mutex: OpenWindow and others log while holding it, and a std::mutex cannot
    // be locked twice by one thread.
    if (const qvDesktopLog log = TheDesktop().log) log(line);
    else std::fprintf(stderr, "%s\n", line);
}

// Gives Log the plain signature that the pad and audio functions take. The "%s" keeps a percent
// sign in the line from being read as a format.
void LogLine(const char* line) { Log("%s", line); }

// Caller holds the lock.
RealWindow* FindLocked(qvWinHWND handle) {
    // The pointer leads into the vector, so it holds only until a window is added or erased, and
    // only under the lock. Null is an ordinary answer: a window that failed to open was never
    // listed.
    for (RealWindow& window : TheDesktop().windows)
        if (window.handle == handle) return &window;
    return nullptr;
}

// The same lookup for events. Null means the event names no listed window, and the callers then
// drop it.
RealWindow* FindByIdLocked(Uint32 id) {
    for (RealWindow& window : TheDesktop().windows)
        if (window.id == id) return &window;
    return nullptr;
}

// The layout of a mouse message's lparam: x in the low 16 bits, y in the next 16. The masks keep a
// negative x out of y's half: (-1, 2) packs to 0x0002FFFF.
qvWinLPARAM PackPoint(std::int32_t x, std::int32_t y) {
    return static_cast<qvWinLPARAM>((static_cast<std::uint32_t>(x) & 0xFFFFu) | ((static_cast<std::uint32_t>(y) & 0xFFFFu) << 16));
}

// ---- The window system's calls ------------------------------------------------------------------------

bool OpenWindow(qvWinHWND handle, const char* title, std::int32_t width, std::int32_t height, bool popup, bool visible) {
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    Uint32 flags = visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    // This full-screen mode keeps the display's own resolution and ignores the size asked for.
    if (popup) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int w = width > 0 ? width : 1;
    const int h = height > 0 ? height : 1;
    SDL_Window* window = qvSDL().SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window) {
        Log("desktop: a window could not be opened (%s); it stays headless", qvSDL().SDL_GetError());
        return false;
    }
    RealWindow real;
    real.handle = handle;
    real.window = window;
    real.id = qvSDL().SDL_GetWindowID(window);
    real.popup = popup;
    // For a popup this is the size asked for, not the size on screen; ClientPoint converts between
    // the two.
    real.client_width = w;
    real.client_height = h;
    desktop.windows.push_back(real);
    return true;
}

void CloseWindow(qvWinHWND handle) {
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    // The loop returns straight after the erase, which invalidates the iterator. A handle with no
    // real window falls through and nothing happens.
    for (auto it = desktop.windows.begin(); it != desktop.windows.end(); ++it) {
        if (it->handle != handle) continue;
        qvSDL().SDL_DestroyWindow(it->window);
        desktop.windows.erase(it);
        return;
    }
}

void ResizeWindow(qvWinHWND handle, std::int32_t width, std::int32_t height, bool popup) {
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    RealWindow* real = FindLocked(handle);
    if (!real) return;
    real->client_width = width > 0 ? width : 1;
    real->client_height = height > 0 ? height : 1;
    // The mode changes before the size, so that on leaving full screen the size is set on a window
    // that is already windowed. The new client size is recorded in either mode.
    if (popup != real->popup) {
        qvSDL().SDL_SetWindowFullscreen(real->window, popup ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        real->popup = popup;
    }
    // Full screen the window covers the display and the frame is scaled to it.
    if (!popup) qvSDL().SDL_SetWindowSize(real->window, real->client_width, real->client_height);
}

void ShowWindow(qvWinHWND handle, int command) {
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    RealWindow* real = FindLocked(handle);
    if (!real) return;
    switch (command) {
        case QVWIN_SW_HIDE: qvSDL().SDL_HideWindow(real->window); break;
        case QVWIN_SW_SHOWMINIMIZED:
        case QVWIN_SW_MINIMIZE:
        case QVWIN_SW_SHOWMINNOACTIVE: qvSDL().SDL_MinimizeWindow(real->window); break;
        // The window may be hidden, minimised or both: showing undoes the first and restoring the
        // second.
        case QVWIN_SW_RESTORE:
        case QVWIN_SW_SHOWNORMAL:
            qvSDL().SDL_ShowWindow(real->window);
            qvSDL().SDL_RestoreWindow(real->window);
            break;
        // Other commands just make the window visible, whatever size or activation they ask for.
        default: qvSDL().SDL_ShowWindow(real->window); break;
    }
}

bool PresentFrame(qvWinHWND handle, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                  std::int32_t pitch, bool bgra, std::uint32_t sync_interval) {
    Desktop& desktop = TheDesktop();
    // Kept outside the locked block so that the wait at the end runs without the mutex; otherwise
    // the pump would be held up for as long as each present sleeps.
    std::chrono::steady_clock::time_point due{};
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        RealWindow* real = FindLocked(handle);
        if (!real) return false;
        // The surface borrows the caller's pixels and is only read from, which is why the
        // const_cast is sound. SDL names these formats from the high byte of a 32-bit word, so on
        // a little-endian machine ARGB8888 is the byte order B, G, R, A.
        SDL_Surface* frame = qvSDL().SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels), width, height, 32, pitch,
                                                                bgra ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888);
        // This surface belongs to the window and is not freed here. It is asked for on every
        // present because SDL invalidates it when the window changes size.
        SDL_Surface* target = qvSDL().SDL_GetWindowSurface(real->window);
        if (!frame || !target) {
            if (frame) qvSDL().SDL_FreeSurface(frame);
            return false;
        }
        // SDL blends a surface that has an alpha channel by default; with blending off the frame's
        // colours are copied whatever its alpha holds.
        qvSDL().SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
        const bool same = target->w == width && target->h == height;
        const int blitted = same ? qvSDL().SDL_UpperBlit(frame, nullptr, target, nullptr) : qvSDL().SDL_UpperBlitScaled(frame, nullptr, target, nullptr);
        qvSDL().SDL_FreeSurface(frame);
        if (blitted != 0 || qvSDL().SDL_UpdateWindowSurface(real->window) != 0) return false;
        // The sync interval waits for the n-th refresh after the last present (the display's rate, else 60 Hz).
        if (sync_interval > 0) {
            // With interval 1 at 60 Hz the gap is 1000000 / 60 = 16666 microseconds, with interval
            // 2 it is 33333. If the last present was 5 ms ago, interval 1 therefore waits about
            // 11.7 ms more.
            SDL_DisplayMode mode{};
            const int refresh =
                qvSDL().SDL_GetWindowDisplayMode(real->window, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
            const auto now = std::chrono::steady_clock::now();
            due = real->last_present + std::chrono::microseconds(1000000LL * sync_interval / refresh);
            // An early present books its due time rather than the present moment, so small delays
            // do not add up. A late one starts again from now, so missed refreshes are not made up
            // in a burst.
            real->last_present = due > now ? due : now;
        } else {
            // No interval, no wait: due keeps its zero value. The time is still noted for a later
            // present that has one.
            real->last_present = std::chrono::steady_clock::now();
        }
    }
    if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
    return true;
}

// The rows are taken as packed, width * 4 bytes apart. A missing window or an empty picture leaves
// the icon as it was.
void SetIcon(qvWinHWND handle, const std::uint32_t* argb, std::int32_t width, std::int32_t height) {
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    RealWindow* real = FindLocked(handle);
    if (!real || !argb || width <= 0 || height <= 0) return;
    // SDL copies the picture: the surface only lends it the pixels for the call.
    SDL_Surface* icon = qvSDL().SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(argb), width, height, 32,
                                                                   width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) {
        Log("desktop: the window icon could not be made (%s)", qvSDL().SDL_GetError());
        return;
    }
    qvSDL().SDL_SetWindowIcon(real->window, icon);
    qvSDL().SDL_FreeSurface(icon);
}

// ---- Events into messages -------------------------------------------------------------------------------

// A window-relative pointer position in the record's client coordinates.
qvWinPoint ClientPoint(const RealWindow& real, int x, int y) {
    // A 1280 x 720 client shown on a 1920 x 1080 display maps (960, 540) to (960 * 1280 / 1920,
    // 540 * 720 / 1080) = (640, 360). The product is made in 64 bits so it cannot overflow, and a
    // window reporting no size returns the point unscaled instead of dividing by zero.
    int w = 0;
    int h = 0;
    qvSDL().SDL_GetWindowSize(real.window, &w, &h);
    if (w <= 0 || h <= 0) return {x, y};
    return {static_cast<std::int32_t>(static_cast<std::int64_t>(x) * real.client_width / w),
            static_cast<std::int32_t>(static_cast<std::int64_t>(y) * real.client_height / h)};
}

// Brings the window layer's cursor to the event's position. Callers do this before they post the
// matching message, so that code asking for the cursor while handling it does not find the older
// place.
void MoveCursor(const RealWindow& real, qvWinPoint client) {
    qvWinPoint screen = client;
    qvWin_ClientToScreen(real.handle, &screen);
    qvWin_SetCursorPos(screen.x, screen.y);
}

void PostKey(const RealWindow& real, const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    qvSDLKeyMessage message{};
    // A key for which no message can be built is dropped here, with its character.
    if (!qvSDL_KeyMessage(key.keysym.scancode, down, key.repeat != 0, (key.keysym.mod & KMOD_ALT) != 0, &message)) return;
    qvWin_PostMessage(real.handle, message.message, message.wparam, message.lparam);
    // One line for the whole process, not one per window, to show in the log that keys arrive at
    // all. Bits 16 to 23 of the lparam carry the scan code.
    static bool said = false;
    if (!said) {
        said = true;
        Log("desktop: first key from the window system: scan code 0x%02X%s", static_cast<unsigned>((message.lparam >> 16) & 0xFF),
            (message.lparam & QVWIN_KF_EXTENDED_BIT) ? " (extended)" : "");
    }
    // The keys whose characters the text events leave out, as the desktop system's translation types them.
    if (!down) return;
    std::uint32_t typed = 0;
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: typed = 0x0D; break;
        case SDL_SCANCODE_BACKSPACE: typed = 0x08; break;
        case SDL_SCANCODE_TAB: typed = 0x09; break;
        case SDL_SCANCODE_ESCAPE: typed = 0x1B; break;
        default: break;
    }
    // Follows the key-down in the queue with the same lparam. A repeated key-down that gets this
    // far types its character again.
    if (typed) qvWin_PostMessage(real.handle, QVWIN_WM_CHAR, typed, message.lparam);
}

// UTF-8 text as UTF-16 units; malformed bytes and lone surrogates are skipped. *cursor (when given) is
// turned from a count of characters into the count of units before that character.
std::u16string Utf16Of(const char* text, std::int32_t* cursor = nullptr) {
    std::u16string out;
    // Negative counts become 0 because -1 is taken below as the mark for "no cursor".
    if (cursor && *cursor < 0) *cursor = 0;
    // Without a cursor this is -1, which the count of characters seen never equals, so the write
    // through the pointer in the loop is not reached with null.
    const std::int32_t characters = cursor ? *cursor : -1;
    std::int32_t seen = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        std::uint32_t code = 0;
        int more = 0;
        if (*p < 0x80) code = *p;
        else if ((*p & 0xE0) == 0xC0) { code = *p & 0x1F; more = 1; }
        else if ((*p & 0xF0) == 0xE0) { code = *p & 0x0F; more = 2; }
        else if ((*p & 0xF8) == 0xF0) { code = *p & 0x07; more = 3; }
        else { ++p; continue; }
        ++p;
        bool whole = true;
        for (int i = 0; i < more; ++i, ++p) {
            // The byte that breaks a sequence is not consumed; it is looked at again as the start
            // of the next character. This also stops a sequence cut off by the end of the text at
            // its zero byte, so nothing past it is read.
            if ((*p & 0xC0) != 0x80) { whole = false; break; }
            code = (code << 6) | (*p & 0x3F);
        }
        if (!whole || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
        // Runs before the character's own units are added. For an "a", one emoji and a "b" with
        // the cursor at 2, the "b" is reached with three units out, since the emoji took two, and
        // the cursor becomes 3. Skipped characters are not counted.
        if (seen++ == characters) *cursor = static_cast<std::int32_t>(out.size());
        if (code >= 0x10000) {
            // Characters above 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper
            // bits give 0xD83D and lower ten bits 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    // A cursor at or past the last character never matched in the loop, so it is put at the end of
    // the units.
    if (cursor && characters >= seen) *cursor = static_cast<std::int32_t>(out.size());
    return out;
}

// UTF-8 text as WM_CHAR messages of UTF-16 units.
void PostText(const RealWindow& real, const char* text) {
    // The low word of the lparam is the repeat count: each unit was typed once. A character
    // outside the 16-bit range arrives as two messages, high surrogate first.
    const qvWinLPARAM data = 1;
    for (const char16_t unit : Utf16Of(text)) qvWin_PostMessage(real.handle, QVWIN_WM_CHAR, unit, data);
}

// The system's input method composes through SDL's editing events; the game's text fields draw the
// composition themselves, so it reaches the window as the input-method messages, with the composition
// and the committed text held by the input-method manager for the window's reads. Text typed outside a
// composition stays plain characters.
constexpr qvWinLPARAM kCompositionParts = QVIMM_GCS_COMPSTR | QVIMM_GCS_COMPATTR | QVIMM_GCS_CURSORPOS;

void PostEditing(RealWindow& real, const SDL_TextEditingEvent& edit) {
    // SDL counts the start in characters while the input-method manager is given UTF-16 units, so
    // Utf16Of converts it along with the text.
    std::int32_t cursor = edit.start;
    const std::u16string text = Utf16Of(edit.text, &cursor);
    // An empty edit with no composition open would otherwise start one that has nothing in it.
    if (text.empty() && !real.composing) return;
    // Posted once per composition; further edits only send the composition message until
    // EndComposition clears the flag.
    if (!real.composing) qvWin_PostMessage(real.handle, QVWIN_WM_IME_STARTCOMPOSITION, 0, 0);
    real.composing = true;
    // An emptied composition is left open here, so that a commit arriving next is still delivered
    // as its result.
    real.compositionEmpty = text.empty();
    // Every unit is still being typed (attribute 0): SDL does not tell converted clauses apart.
    qvImm_SetComposition(text, std::vector<std::uint8_t>(text.size(), 0), cursor);
    // Posted after the manager has the new text: the message itself carries just the last unit and
    // the flags for what changed.
    qvWin_PostMessage(real.handle, QVWIN_WM_IME_COMPOSITION, text.empty() ? 0 : text.back(), kCompositionParts);
}

// compositionEmpty can stay as it is: it is read only while composing is set, and PostEditing
// writes both together.
void EndComposition(RealWindow& real) {
    real.composing = false;
    qvWin_PostMessage(real.handle, QVWIN_WM_IME_ENDCOMPOSITION, 0, 0);
}

void PostTextOrResult(RealWindow& real, const char* text) {
    if (!real.composing) {
        PostText(real, text);
        return;
    }
    // The result is stored and the composition cleared before the message is posted, and the end
    // message comes last, so the window hears of the text while its composition is still open.
    const std::u16string result = Utf16Of(text);
    qvImm_SetResult(result);
    qvImm_SetComposition(u"", {}, 0);
    qvWin_PostMessage(real.handle, QVWIN_WM_IME_COMPOSITION, result.empty() ? 0 : result.front(), QVIMM_GCS_RESULTSTR);
    EndComposition(real);
}

// A composition the editor emptied (cancelled, or about to commit) ends when a key shows the user moved on.
void EndEmptiedComposition(RealWindow& real) {
    // Called before the key itself is posted, on key-ups as well as key-downs, so the end of the
    // composition comes ahead of that key in the queue. If a commit came first, composing is
    // already false and nothing is sent twice.
    if (real.composing && real.compositionEmpty) EndComposition(real);
}

void PostButton(const RealWindow& real, const SDL_MouseButtonEvent& button) {
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    std::uint32_t message = 0;
    int index = 0;
    switch (button.button) {
        case SDL_BUTTON_LEFT: message = down ? QVWIN_WM_LBUTTONDOWN : QVWIN_WM_LBUTTONUP; index = 0; break;
        case SDL_BUTTON_RIGHT: message = down ? QVWIN_WM_RBUTTONDOWN : QVWIN_WM_RBUTTONUP; index = 1; break;
        case SDL_BUTTON_MIDDLE: message = down ? QVWIN_WM_MBUTTONDOWN : QVWIN_WM_MBUTTONUP; index = 2; break;
        // Extra buttons leave before the cursor is moved or anything is posted.
        default: return;
    }
    const qvWinPoint at = ClientPoint(real, button.x, button.y);
    MoveCursor(real, at);
    qvWin_PostMessage(real.handle, message, 0, PackPoint(at.x, at.y));
    // The press takes two paths, as a window message and as direct mouse input, with index 0 for
    // left, 1 for right and 2 for middle.
    qvDI_SystemMouse_Button(index, down);
}

void PostWindowEvent(RealWindow& real, const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // Only a request: the SDL window stays open until the window layer calls CloseWindow.
            qvWin_PostMessage(real.handle, QVWIN_WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Full screen the frame is scaled, so the game's size stays its own.
            if (!real.popup && event.data1 > 0 && event.data2 > 0) {
                real.client_width = event.data1;
                real.client_height = event.data2;
                qvWin_NoteClientResized(real.handle, event.data1, event.data2);
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // The foreground and focus state is set before the messages are posted, so a handler
            // that asks for it finds this window.
            qvWin_SetForegroundWindow(real.handle);
            qvWin_SetFocus(real.handle);
            qvWin_PostMessage(real.handle, QVWIN_WM_ACTIVATEAPP, 1, 0);
            qvWin_PostMessage(real.handle, QVWIN_WM_ACTIVATE, QVWIN_WA_ACTIVE, 0);
            qvWin_PostMessage(real.handle, QVWIN_WM_SETFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Focus is cleared only if this window still has it; otherwise a late loss would take
            // it from a window that has gained it since.
            if (qvWin_GetFocus() == real.handle) qvWin_SetFocus(nullptr);
            qvWin_PostMessage(real.handle, QVWIN_WM_ACTIVATE, QVWIN_WA_INACTIVE, 0);
            qvWin_PostMessage(real.handle, QVWIN_WM_ACTIVATEAPP, 0, 0);
            qvWin_PostMessage(real.handle, QVWIN_WM_KILLFOCUS, 0, 0);
            break;
        // The user's own minimise and restore; those the game asked for are already the record's state.
        case SDL_WINDOWEVENT_MINIMIZED:
            if (!qvWin_IsIconic(real.handle)) qvWin_PostMessage(real.handle, QVWIN_WM_SYSCOMMAND, QVWIN_SC_MINIMIZE, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            if (qvWin_IsIconic(real.handle)) qvWin_PostMessage(real.handle, QVWIN_WM_SYSCOMMAND, QVWIN_SC_RESTORE, 0);
            break;
        case SDL_WINDOWEVENT_ENTER: {
            int x = 0;
            int y = 0;
            // The enter event carries no position, so SDL is asked for the pointer's place in the
            // window.
            qvSDL().SDL_GetMouseState(&x, &y);
            MoveCursor(real, ClientPoint(real, x, y));
            // PackPoint here packs no point: the low word is the hit-test code and the high word
            // the mouse message behind it. Leaving sends hit-test code 0, which is nowhere.
            qvWin_PostMessage(real.handle, QVWIN_WM_SETCURSOR, 0, PackPoint(QVWIN_HTCLIENT, QVWIN_WM_MOUSEMOVE));
            break;
        }
        case SDL_WINDOWEVENT_LEAVE:
            qvWin_PostMessage(real.handle, QVWIN_WM_SETCURSOR, 0, PackPoint(0, QVWIN_WM_MOUSEMOVE));
            break;
        default:
            break;
    }
}

// The device-change notice goes to every real window.
void PostDeviceChange() {
    // Walks the list without locking, because TranslateLocked calls it with the mutex already
    // held.
    for (const RealWindow& real : TheDesktop().windows)
        qvWin_PostMessage(real.handle, QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
}

// Caller holds the lock.
void TranslateLocked(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (RealWindow* real = FindByIdLocked(event.key.windowID)) {
                EndEmptiedComposition(*real);
                PostKey(*real, event.key);
            }
            break;
        case SDL_TEXTEDITING:
            if (RealWindow* real = FindByIdLocked(event.edit.windowID)) PostEditing(*real, event.edit);
            break;
        case SDL_TEXTINPUT:
            if (RealWindow* real = FindByIdLocked(event.text.windowID)) PostTextOrResult(*real, event.text.text);
            break;
        case SDL_MOUSEMOTION:
            if (RealWindow* real = FindByIdLocked(event.motion.windowID)) {
                const qvWinPoint at = ClientPoint(*real, event.motion.x, event.motion.y);
                MoveCursor(*real, at);
                qvWin_PostMessage(real->handle, QVWIN_WM_MOUSEMOVE, 0, PackPoint(at.x, at.y));
                // Direct input gets SDL's relative motion as it came, while the message above
                // carries the position scaled to the client size.
                qvDI_SystemMouse_Move(event.motion.xrel, event.motion.yrel);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (RealWindow* real = FindByIdLocked(event.button.windowID)) PostButton(*real, event.button);
            break;
        case SDL_MOUSEWHEEL:
            if (RealWindow* real = FindByIdLocked(event.wheel.windowID)) {
                // SDL reports flipped scrolling with its sign turned round; multiplying by -1 puts
                // it back.
                const int direction = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                const int delta = event.wheel.y * direction * QVWIN_WHEEL_DELTA;
                // A wheel message carries screen coordinates, unlike the other mouse messages, so
                // the cursor position is used without ClientPoint.
                qvWinPoint cursor{};
                qvWin_GetCursorPos(&cursor);
                // The delta sits in the high word as a signed 16-bit number. Passing through
                // uint16_t keeps the sign from spreading further up: -120 becomes 0xFF880000.
                const auto wparam = static_cast<qvWinWPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta))) << 16;
                qvWin_PostMessage(real->handle, QVWIN_WM_MOUSEWHEEL, wparam, PackPoint(cursor.x, cursor.y));
                qvDI_SystemMouse_Wheel(delta);
            }
            break;
        case SDL_WINDOWEVENT:
            if (RealWindow* real = FindByIdLocked(event.window.windowID)) PostWindowEvent(*real, event.window);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // SDL gives a device index when a pad is added but an instance id when one is removed.
            // A negative answer from either call means no notice is sent.
            if (qvSDL_Pads_Added(event.cdevice.which, LogLine) >= 0) PostDeviceChange();
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (qvSDL_Pads_Removed(event.cdevice.which, LogLine) >= 0) PostDeviceChange();
            break;
        case SDL_AUDIODEVICEADDED:
        case SDL_AUDIODEVICEREMOVED:
            // Recording devices do not matter to the sound output.
            if (event.adevice.iscapture) break;
            // qvSDL_Audio_DeviceRemoved passes the list change on itself, so only an added device
            // needs the direct notice.
            if (event.type == SDL_AUDIODEVICEREMOVED) qvSDL_Audio_DeviceRemoved(event.adevice.which, LogLine);
            else qvFMOD_NotifyDeviceListChanged();
            break;
        default:
            break;
    }
}

void Pump() {
    Desktop& desktop = TheDesktop();
    // Held for the whole drain, so nothing reached from TranslateLocked may come back into a
    // function of the window-system table on this thread: it would wait for itself.
    std::lock_guard<std::mutex> lock(desktop.mutex);
    qvSDL().SDL_PumpEvents();
    SDL_Event events[64];
    for (;;) {
        // Takes up to 64 events off the queue at a time until none are left; an error, which is
        // negative, ends the loop too.
        const int count = qvSDL().SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (count <= 0) break;
        for (int i = 0; i < count; ++i) TranslateLocked(events[i]);
    }
    // After the events, since those may have added or removed a pad.
    if (desktop.pads) qvSDL_Pads_Update();
}

// Filled by position, so the order must be that of the fields in qvWinWindowSystem.
const qvWinWindowSystem kWindowSystem = {OpenWindow, CloseWindow, ResizeWindow, ShowWindow, Pump, PresentFrame, SetIcon};

// The virtual display takes the real one's size and work area.
void TakeRealDisplay() {
    SDL_DisplayMode mode{};
    if (qvSDL().SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return;
    // Starts from the current record so that fields not set here keep their values. If SDL gives
    // no usable mode, the whole record stays as it was.
    qvWinDisplay display = qvWin_GetDisplay();
    display.width = mode.w;
    display.height = mode.h;
    SDL_Rect usable{};
    if (qvSDL().SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // SDL gives a corner and a size, the record wants two corners: a 1920 x 1040 area at (0,
        // 40) becomes {0, 40, 1920, 1080}.
        display.work = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    } else {
        display.work = {0, 0, mode.w, mode.h};
    }
    qvWin_SetDisplay(display);
    Log("desktop: the display is %d x %d at %d Hz", mode.w, mode.h, mode.refresh_rate);
}

}  // namespace

bool qvDesktop_ChooseHeadless(bool headless_asked, const char* qv_headless, const char* display,
                              const char* wayland_display, std::string* why) {
    // The reason doubles as the answer: empty means a desktop, and the first match wins.
    // QV_HEADLESS set to "" or "0" does not count, and one non-empty display variable is enough.
    // The caller's string is overwritten either way.
    std::string reason;
    if (headless_asked) reason = "the -headless option";
    else if (qv_headless && *qv_headless && std::strcmp(qv_headless, "0") != 0) reason = "QV_HEADLESS is set";
    else if ((!display || !*display) && (!wayland_display || !*wayland_display))
        reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    if (why) *why = reason;
    return !reason.empty();
}

void qvDesktop_Start(const qvDesktopOptions& options, qvDesktopLog log) {
    Desktop& desktop = TheDesktop();
    if (desktop.started) return;
    // Stored before anything else so that each line logged during the start reaches it.
    desktop.log = log;
    desktop.started = true;
    std::string why;
    bool headless = qvDesktop_ChooseHeadless(options.headlessAsked, std::getenv("QV_HEADLESS"), std::getenv("DISPLAY"),
                                             std::getenv("WAYLAND_DISPLAY"), &why);
    // Headless SDL is never loaded at all.
    if (!headless && !qvSDL_Load(&why)) headless = true;
    // SDL reads these hints while its subsystems start, so they are set before the first
    // SDL_InitSubSystem.
    if (!headless) {
        // The game handles its own signals; SDL must not take SIGINT and SIGTERM from it.
        qvSDL().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Frames are blitted into the window's own surface: SDL must not make that surface a texture of a GL
        // renderer, whose context would meet the render device's on other threads.
        qvSDL().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // Pads read as XInput pads do, whether or not the window has the focus: what the game does in the
        // background is the game's to decide.
        qvSDL().SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }
    if (!headless && qvSDL().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        headless = true;
        // The error text is copied before SDL_Quit, which may discard it.
        why = std::string("the window system cannot be reached (") + qvSDL().SDL_GetError() + ")";
        qvSDL().SDL_Quit();
    }
    if (headless) {
        Log("desktop: running headless: %s; the sound goes to the null output", why.c_str());
    } else {
        desktop.desktop = true;
        Log("desktop: windows open through SDL (%s)", qvSDL().SDL_GetCurrentVideoDriver());
        // The real display's size is in place before the table is registered, and so before a
        // window can open through it.
        TakeRealDisplay();
        qvWin_SetWindowSystem(&kWindowSystem);
        // Missing pads or a missing audio device are only logged; the desktop runs on without
        // them.
        if (qvSDL().SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) desktop.pads = true;
        else Log("desktop: no game pads: %s", qvSDL().SDL_GetError());
        std::string audio_why;
        if (qvSDL_Audio_Open(&audio_why)) Log("desktop: sound plays on the audio device (%s)", qvSDL().SDL_GetCurrentAudioDriver());
        else Log("desktop: no audio device (%s); the sound goes to the null output", audio_why.c_str());
    }
    // Outside the branch above, so a headless run can be captured as well.
    if (!options.audioCapturePath.empty()) {
        std::string capture_why;
        if (qvFMOD_StartCaptureFile(options.audioCapturePath.c_str(), &capture_why))
            Log("desktop: the sound of this run is written to %s", options.audioCapturePath.c_str());
        else Log("desktop: the sound cannot be written to a file (%s)", capture_why.c_str());
    }
}

void qvDesktop_Stop() {
    Desktop& desktop = TheDesktop();
    if (!desktop.started) return;
    // The capture ends first, while the log is still set to take its line.
    if (const std::int64_t frames = qvFMOD_StopCaptureFile(); frames > 0)
        Log("desktop: %lld frames of sound written", static_cast<long long>(frames));
    if (desktop.desktop) {
        // Audio goes before SDL_Quit and before the mutex is taken: closing the device waits for
        // its callback thread.
        qvSDL_Audio_Close();
        qvFMOD_SetDeviceAvailable(false);
        std::lock_guard<std::mutex> lock(desktop.mutex);
        if (desktop.pads) qvSDL_Pads_CloseAll();
        // The table is withdrawn before the windows are destroyed. A present still waiting for the
        // mutex then finds an empty list and returns false.
        qvWin_SetWindowSystem(nullptr);
        for (RealWindow& real : desktop.windows) qvSDL().SDL_DestroyWindow(real.window);
        desktop.windows.clear();
        qvSDL().SDL_Quit();
    }
    // The earlier lock ended with its block, so this does not lock twice. The log goes last; later
    // lines fall back to stderr.
    std::lock_guard<std::mutex> lock(desktop.mutex);
    desktop.log = nullptr;
    desktop.started = desktop.desktop = desktop.pads = false;
}

// False before the start, on a headless run and again after the stop.
bool qvDesktop_IsDesktop() { return TheDesktop().desktop; }
