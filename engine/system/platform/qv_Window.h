// qv_Window: the game's one top-level window, its window procedure and the message pump.
//
// The display code creates the window (qv_Window_Create) when it opens the display; the end-of-frame
// service pumps its messages once per frame (qv_Window_Pump). The procedure turns the messages that
// matter into engine state (the flags below) and into calls of the subsystems above this library,
// which install them in qvWindowHooks when they start (input events, audio pause and mute, the
// present target's size and full-screen state, the cursor handler). A hook that is not installed is
// skipped; the window's own state changes happen all the same.
//
// Activation. Every way the game can gain or lose the user's attention (WM_ACTIVATE, WM_ACTIVATEAPP,
// WM_CANCELMODE in full screen, a popup style appearing, minimise and restore commands) is funnelled
// into one private message, WM_USER+1, whose handler acts only when the state really changes:
//
//   becoming active:   unmute + unpause audio, pump-active set, WM_USER+2 (windowed) or WM_USER+3
//                      (full screen), graphics enabled
//   becoming inactive: WM_USER+2; windowed and restored: mute audio; else with minimise-on-deactivate:
//                      graphics disabled, mute, SW_MINIMIZE; else pump-active cleared, pause,
//                      SW_SHOWMINNOACTIVE; in full screen the window is shown that way and WM_USER+4(0)
//   either way:        every input device's key, button and counter state is reset
//
// While pump-active is clear the pump blocks waiting for messages (the game sleeps in the background).
//
// Threads: the procedure and the pump run on the main thread (the thread that created the window).
// The flags are atomics, since renderer and job threads read graphics-enabled and the quit flag.
#pragma once

#include "platform/win32/qvWin_Window.h"

#include <cstdint>

// Private messages of the game window.
inline constexpr std::uint32_t QV_WM_ACTIVATION = QVWIN_WM_USER + 1;       // wParam 1 active, 0 inactive
inline constexpr std::uint32_t QV_WM_LEAVE_FULLSCREEN = QVWIN_WM_USER + 2;
inline constexpr std::uint32_t QV_WM_ENTER_FULLSCREEN = QVWIN_WM_USER + 3;
inline constexpr std::uint32_t QV_WM_CURSOR_IN_CLIENT = QVWIN_WM_USER + 4;  // wParam 1 inside, 0 not

// Mouse buttons as input events: the mouse record's channel and the keyboard's key record.
inline constexpr int kQvMouseLeftChannel = 24, kQvMouseLeftKey = 240;
inline constexpr int kQvMouseRightChannel = 25, kQvMouseRightKey = 241;
inline constexpr int kQvMouseMiddleChannel = 26, kQvMouseMiddleKey = 242;

// The display's mode flag that asks to keep the window as it is when windowed mode is applied.
inline constexpr std::uint32_t kQvDisplayKeepWindow = 0x40;

inline constexpr int kQvWindowCreateFailed = 7;
inline constexpr const char* kQvWindowClassName = "QVWindowClass";

// Offered every message first in windowed mode; a non-zero answer also passes the message on to the
// default processing, whose answer is then returned.
using qvWindowPreHook = std::intptr_t (*)(void* window, std::uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t lparam);
// Offered every message the pump takes, before it is dispatched; true consumes it.
using qvWindowMessageFilter = bool (*)(const qvWinMSG* msg);

// The calls the procedure and the pump make into the subsystems above this library. Every entry may
// be null (the call is skipped).
struct qvWindowHooks {
    // The text-input layer's filter: true when it handled the message, with its answer in *result.
    bool (*textInputFilter)(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam,
                            qvWinLRESULT* result);
    // Input layer entry points.
    void (*keyEvent)(std::uint32_t key_code, qvWinLPARAM key_data, bool down);
    void (*mouseButton)(int channel, int key, bool down);
    void (*mouseWheel)(int notches);
    void (*clearWheelMoved)();  // the mouse's wheel-moved-up and wheel-moved-down bits
    void (*touch)(std::uint32_t count, qvWinLPARAM touch_handle);
    // Registers the new window for touch input when the system offers it (once, at creation).
    void (*registerTouchWindow)();
    void (*resetInputState)();  // key, button and counter state of every input device
    // The audio system's master channel group.
    void (*muteMasterGroup)(bool mute);
    void (*pauseMasterGroup)(bool pause);
    // The present target, each inside a use bracket of the graphic-system service.
    void (*resizePresentTarget)(int width, int height);
    void (*leaveFullScreen)();
    // Asks the graphic system to enter full screen at the next end-of-frame service.
    void (*requestFullScreen)();
    // The display's mode flags (kQvDisplayKeepWindow).
    std::uint32_t (*displayModeFlags)();
    // The menu library's cursor handler: applies the cursor-in-client flag, returns its answer.
    qvWinLRESULT (*cursorHandler)(bool in_client);
};

// The installed hooks; subsystems set their entries when they start (main thread).
qvWindowHooks& qv_Window_GetHooks();
// Returns the window's state to its values before start-up: no window, every flag clear, no name, no
// hook installed. Only once the window is gone.
void qv_Window_ResetState();

// ---- The window -----------------------------------------------------------------------------------

// Registers "QVWindowClass" and creates the window: full screen a WS_POPUP at (0, 0) of the given size,
// windowed a captioned window whose client area has the size, centred on the work area (on the whole
// monitor when larger than the work area). Returns 0, or 7 when the window could not be created.
int qv_Window_Create(int width, int height);
// The top-left corner that centres a window of this outer size (halves taken by integer division) in the
// primary monitor's work area, or on the whole monitor when the window does not fit the work area either
// way, or in the system's work area without monitor information. It also becomes the window's remembered
// position; the game window's creation places itself with it.
void qv_Window_CentreInWorkArea(int width, int height, std::int32_t* x, std::int32_t* y);
// Re-applies the windowed style, size and centred position (negative coordinates become 0). Nothing
// in full screen or while the display asks to keep the window.
void qv_Window_ApplyWindowedMode(int width, int height);
// The window procedure.
qvWinLRESULT qv_Window_Proc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam);
// Handles the waiting messages (blocking while pump-active is clear and the game is not quitting).
// Always returns false.
bool qv_Window_Pump();
// The quit flag: set when the window is closed.
bool qv_Window_IsClosing();
// The headless run policy of a scripted run (there is no player to close the window): once the frame
// tick has counted this many frames the window closes as a player's close would. 0 (the default): never.
void qv_Window_SetCloseAfterFrames(std::uint32_t frames);
// Brings the run policy's close forward to `frames` frames after the frame tick's count `now`; a close
// already due sooner stays.
void qv_Window_CloseWithinFrames(std::uint32_t now, std::uint32_t frames);
// Frames from the frame tick's count `now` until the run policy closes the window: 0 when it closes at
// the next tick (or is closing), UINT32_MAX when no close is due.
std::uint32_t qv_Window_FramesUntilClose(std::uint32_t now);
// Called by the frame tick with its count: closes the window when the run policy's count is reached, or
// once a termination signal has come (qv_Window_CloseOnTerminationSignals).
void qv_Window_CheckCloseAfterFrames(std::uint32_t frame_count);
// SIGTERM and SIGINT (a session's log-out, Ctrl+C in the terminal) close the window at the next frame tick
// as a player's close would, so the game shuts down as it always does and keeps what it saves; a second
// one while it closes ends the process at once.
void qv_Window_CloseOnTerminationSignals();
// The key presses of a scripted headless run (there is no player at the keyboard): items "KEY@FRAME",
// separated by spaces or commas, KEY one of RETURN, ESCAPE, SPACE, UP, DOWN, LEFT, RIGHT, F1 to F12 and
// the letters A to Z (any case), FRAME the frame tick's count at which the key goes down; it goes up two frames later, as
// a player's short press would. "KEY@FROM-TO" holds the key from frame FROM until frame TO (a driver's
// held pedal; TO after FROM). "KEY@menus+FRAME" (or "menus+FROM-TO") counts its frames from the menus'
// first return after a race instead, however long the race and its loading took (a run that visits a
// race before the one it plays to the end). The presses reach the game as the window's key messages.
// Replaces the presses set before; an empty text clears them. False (and nothing set) when an item does
// not read.
bool qv_Window_SetScriptedKeys(const char* script);
// Called by the frame tick with its count: makes the presses and releases that are due.
void qv_Window_PlayScriptedKeys(std::uint32_t frame_count);
// Called when the menus come back after a race, with the frame tick's count: the "menus+" presses not
// anchored yet count from it.
void qv_Window_AnchorScriptedKeys(std::uint32_t frame_count);
// Sets the device-change flag that the end-of-frame service reads.
void qv_Window_NotifyDeviceChange();
// Runs the function, then hands the cursor-in-client flag to the cursor handler when one is installed.
void qv_Window_RunWithCursor(void (*function)());
// The screen-saver block flag: while set, the screen saver and monitor power-down commands are swallowed.
void qv_Window_BlockScreenSaver();
void qv_Window_AllowScreenSaver();

// ---- State ----------------------------------------------------------------------------------------

qvWinHWND qv_Window_GetHandle();
// Set by the display code before the window is created.
void qv_Window_SetWindowed(bool windowed);
bool qv_Window_IsWindowed();
bool qv_Window_IsAppActive();
bool qv_Window_IsPumpActive();
void qv_Window_SetGraphicsEnabled(bool enabled);
bool qv_Window_IsGraphicsEnabled();
bool qv_Window_IsRestored();
void qv_Window_SetMinimiseOnDeactivate(bool on);
bool qv_Window_GetMinimiseOnDeactivate();
// The background switch: set, the application keeps running while its window is in the background;
// clear (at start), it pauses there. The application and the window procedure read it.
void qv_Window_SetRunInBackground(bool on);
bool qv_Window_GetRunInBackground();
bool qv_Window_IsScreenSaverBlocked();
// Set by the graphic system while it changes its full-screen state.
void qv_Window_SetFullScreenTransition(bool on);
bool qv_Window_IsFullScreenTransition();
bool qv_Window_IsCursorInClient();
// Installs the menu library's pointer-over-client callback as the cursor handler (null removes it) and
// calls it at once with the current state: the last cursor report, or true before any has arrived (the
// pointer counts as over the window until the system says otherwise).
void qv_Window_SetPointerOverClientCallback(qvWinLRESULT (*callback)(bool in_client));
// The windowed position computed by the last creation or windowed-mode change.
void qv_Window_GetPosition(std::int32_t* x, std::int32_t* y);
void qv_Window_SetMessageFilter(qvWindowMessageFilter filter);
// Handed over by engine start-up: the pre-hook, the window name (at most 31 characters) and the
// application's instance.
void qv_Window_SetPreHook(qvWindowPreHook hook);
void qv_Window_SetName(const char* name);
const char* qv_Window_GetName();
void qv_Window_SetInstance(void* instance);
