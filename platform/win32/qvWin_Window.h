// The headless window layer: window classes, top-level windows with their style bits and rectangles,
// thread-affine message queues and a virtual display.
//
// Nothing is drawn. A window is a record (class, title, styles, outer rectangle, shown/minimised state,
// icon) owned by the thread that created it; its messages go through a real queue:
//   - qvWin_PostMessage appends to the owning thread's queue (any thread may post);
//   - qvWin_SendMessage calls the window procedure directly on the owning thread; from another thread
//     it is queued as a sent message and the caller waits until the owner handles it in its next
//     peek or get, as the desktop system does;
//   - qvWin_GetMessage blocks on a condition variable until something arrives.
// Handles are small numbers, never pointers to memory, so a message for a window that has gone (or
// never was) is recognised and ignored.
//
// The virtual display (one monitor, 1920 x 1080 with a 1920 x 1040 work area unless changed) answers
// the monitor and work-area queries. Frame metrics of the captioned style, at 96 dots per inch:
//
//     style bits                     left  top  right  bottom
//     WS_CAPTION (fixed frame)          3   26      3       3   (3 px frame + 23 px caption)
//     WS_THICKFRAME added               8   31      8       8   (sizing frame 8 px instead of 3)
//     WS_BORDER alone                   1    1      1       1
//     WS_POPUP, no border               0    0      0       0
//
// Threads: every function may be called from any thread; window procedures are always called without
// the layer's lock held, so they may call back into it.
#pragma once

#include "platform/win32/qvWin_Icon.h"
#include "platform/win32/qvWin_Messages.h"

#include <cstddef>
#include <cstdint>

struct qvWinWindowTag;
using qvWinHWND = qvWinWindowTag*;
using qvWinWPARAM = std::uintptr_t;
using qvWinLPARAM = std::intptr_t;
using qvWinLRESULT = std::intptr_t;
using qvWinWndProc = qvWinLRESULT (*)(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam,
                                      qvWinLPARAM lparam);

struct qvWinRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

struct qvWinPoint {
    std::int32_t x;
    std::int32_t y;
};

struct qvWinMSG {
    qvWinHWND hwnd;
    std::uint32_t message;
    qvWinWPARAM wParam;
    qvWinLPARAM lParam;
    std::uint32_t time;  // the layer's millisecond clock when posted
    qvWinPoint pt;       // the cursor position when posted
};

// WM_STYLECHANGING / WM_STYLECHANGED: lParam points at this; wParam is GWL_STYLE or GWL_EXSTYLE.
struct qvWinStyleStruct {
    std::uint32_t styleOld;
    std::uint32_t styleNew;
};

// WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED: lParam points at this.
struct qvWinWindowPos {
    qvWinHWND hwnd;
    std::int32_t x;
    std::int32_t y;
    std::int32_t cx;
    std::int32_t cy;
    std::uint32_t flags;
};

struct qvWinWndClass {
    const char* className;
    qvWinWndProc proc;
    void* instance;
    int background;  // stock brush number
    void* icon;
    void* cursor;
};

// The virtual display.
struct qvWinDisplay {
    std::int32_t width;
    std::int32_t height;
    qvWinRect work;          // the work area (the monitor less the task bar)
    bool hasMonitorInfo;     // false: the monitor query fails and callers use the system work area
    char adapterName[128];   // the display adapter's description
};

// SetWindowPos's z-order targets: above every window that is not topmost, and back among them.
inline const qvWinHWND QVWIN_HWND_TOPMOST = reinterpret_cast<qvWinHWND>(static_cast<std::intptr_t>(-1));
inline const qvWinHWND QVWIN_HWND_NOTOPMOST = reinterpret_cast<qvWinHWND>(static_cast<std::intptr_t>(-2));

// A layered window's surface as its last update left it: pre-multiplied ARGB pixels, row by row.
struct qvWinLayeredSurface {
    std::int32_t width;
    std::int32_t height;
    std::uint8_t constantAlpha;
    bool perPixelAlpha;
    const std::uint32_t* pixels;  // valid until the window's next update or its destruction
};

// What the layer knows about a window, for callers and tests that look at the headless state.
struct qvWinWindowInfo {
    std::uint32_t style;
    std::uint32_t exStyle;
    qvWinRect rect;                 // outer rectangle
    bool visible;
    bool minimized;
    int lastShowCommand;            // -1 before the first ShowWindow
    std::uint32_t defaultProcCalls; // messages that reached qvWin_DefWindowProc
    std::uint32_t invalidations;    // qvWin_InvalidateRect calls
    std::uint32_t updates;          // qvWin_UpdateWindow calls
    char title[256];
};

// ---- Last error (per thread) ----------------------------------------------------------------------
std::uint32_t qvWin_GetLastError();
void qvWin_SetLastError(std::uint32_t code);

// ---- Classes and windows ----------------------------------------------------------------------------

// Registers a class; false (last error QVWIN_ERROR_CLASS_ALREADY_EXISTS) when the name is taken.
// Class names compare without regard to case.
bool qvWin_RegisterClass(const qvWinWndClass* wc);
// Creates a top-level window owned by the calling thread, sends it WM_CREATE (an answer of -1
// destroys it again) and WM_SIZE. Null on failure: unknown class, a refused WM_CREATE, or the
// forced failure below.
qvWinHWND qvWin_CreateWindow(std::uint32_t ex_style, const char* class_name, const char* title,
                             std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height, void* instance);
// Makes every following qvWin_CreateWindow fail (for exercising the callers' failure paths).
void qvWin_SetCreateWindowFails(bool fail);
// Sends WM_DESTROY and forgets the window. Only the owning thread may destroy it.
bool qvWin_DestroyWindow(qvWinHWND window);
bool qvWin_IsWindow(qvWinHWND window);
// The first window of the class (and title, when given), or null.
qvWinHWND qvWin_FindWindow(const char* class_name, const char* title);
bool qvWin_GetWindowInfo(qvWinHWND window, qvWinWindowInfo* info);

// The window's big icon, the one the task bar and the window manager show: the window keeps the handle
// (null: none) and its real window takes a copy of the icon's image. Returns the icon it had before, or
// null (also for an unknown window). The icon stays the caller's to destroy, after the window has gone.
qvWinHICON qvWin_SetWindowIcon(qvWinHWND window, qvWinHICON icon);
qvWinHICON qvWin_GetWindowIcon(qvWinHWND window);

// Shows, hides, minimises or restores; returns whether the window was visible before.
bool qvWin_ShowWindow(qvWinHWND window, int command);
bool qvWin_IsIconic(qvWinHWND window);
bool qvWin_UpdateWindow(qvWinHWND window);
bool qvWin_InvalidateRect(qvWinHWND window, const qvWinRect* rect, bool erase);
// Nothing is ever drawn, so nothing needs validating: true for a known window.
bool qvWin_ValidateRect(qvWinHWND window, const qvWinRect* rect);
// A layered window (WS_EX_LAYERED) takes its picture: moved to the position with the picture's size, the
// pixels (pre-multiplied ARGB) kept as its surface. False for an unknown or unlayered window or no pixels.
bool qvWin_UpdateLayeredWindow(qvWinHWND window, const qvWinPoint* position, std::int32_t width, std::int32_t height,
                               const std::uint32_t* pixels, std::uint8_t constant_alpha, bool per_pixel_alpha);
bool qvWin_GetLayeredSurface(qvWinHWND window, qvWinLayeredSurface* surface);

// GWL_STYLE / GWL_EXSTYLE. Setting sends WM_STYLECHANGING (whose handler may still change the new
// style) and WM_STYLECHANGED; returns the old value (0 for an unknown window).
std::uint32_t qvWin_GetWindowLong(qvWinHWND window, int index);
std::uint32_t qvWin_SetWindowLong(qvWinHWND window, int index, std::uint32_t value);
// Moves and sizes the window (outer rectangle) with WM_WINDOWPOSCHANGING/CHANGED, and WM_SIZE when the
// client size changed. QVWIN_HWND_TOPMOST / NOTOPMOST as insert_after set or clear WS_EX_TOPMOST.
bool qvWin_SetWindowPos(qvWinHWND window, qvWinHWND insert_after, std::int32_t x, std::int32_t y,
                        std::int32_t cx, std::int32_t cy, std::uint32_t flags);
bool qvWin_GetWindowRect(qvWinHWND window, qvWinRect* rect);
// The client rectangle: (0, 0) to the client size.
bool qvWin_GetClientRect(qvWinHWND window, qvWinRect* rect);
bool qvWin_ScreenToClient(qvWinHWND window, qvWinPoint* point);
bool qvWin_ClientToScreen(qvWinHWND window, qvWinPoint* point);
// Grows a client rectangle to the outer rectangle of a window of that style (table above).
bool qvWin_AdjustWindowRect(qvWinRect* rect, std::uint32_t style, bool menu);

// Process-wide input targets.
qvWinHWND qvWin_SetCapture(qvWinHWND window);
bool qvWin_ReleaseCapture();
qvWinHWND qvWin_GetCapture();
qvWinHWND qvWin_SetFocus(qvWinHWND window);
qvWinHWND qvWin_GetFocus();
bool qvWin_SetForegroundWindow(qvWinHWND window);
qvWinHWND qvWin_GetForegroundWindow();
// The virtual cursor, in screen coordinates.
bool qvWin_GetCursorPos(qvWinPoint* point);
bool qvWin_SetCursorPos(std::int32_t x, std::int32_t y);

// ---- Messages -----------------------------------------------------------------------------------------

// Queues a message for the window's owning thread; a null window queues it for the calling thread.
// False (last error QVWIN_ERROR_INVALID_WINDOW_HANDLE) for an unknown window.
bool qvWin_PostMessage(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam);
// Queues WM_QUIT with the exit code for the calling thread.
void qvWin_PostQuitMessage(int exit_code);
// The calling thread's system id (what the engine's threads report as theirs).
std::uint32_t qvWin_GetCurrentThreadId();
// Queues a message without a window for the thread of that id. As on the desktop system, the thread must
// have its queue, which its first peek or get makes: false (last error QVWIN_ERROR_INVALID_THREAD_ID)
// before that.
bool qvWin_PostThreadMessage(std::uint32_t thread_id, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam);
// Runs the window procedure and returns its answer (0 for an unknown window).
qvWinLRESULT qvWin_SendMessage(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam);
// Handles sent messages waiting for this thread, then takes (PM_REMOVE) or looks at the next posted
// message for the window (any, for null). False when none is waiting.
bool qvWin_PeekMessage(qvWinMSG* msg, qvWinHWND window, std::uint32_t remove);
// As PeekMessage with PM_REMOVE, but waits until a message arrives. Returns 0 for WM_QUIT, 1 otherwise.
int qvWin_GetMessage(qvWinMSG* msg, qvWinHWND window);
// No character translation is made by the headless layer: false.
bool qvWin_TranslateMessage(const qvWinMSG* msg);
// Calls the procedure of the message's window; a message for an unknown (or no) window is ignored (0).
qvWinLRESULT qvWin_DispatchMessage(const qvWinMSG* msg);
// Default processing: WM_CLOSE destroys the window; WM_SYSCOMMAND minimises, maximises, restores or
// closes; everything else answers 0. Counted per window (qvWinWindowInfo::defaultProcCalls).
qvWinLRESULT qvWin_DefWindowProc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam);
// Threads blocked in qvWin_GetMessage right now.
int qvWin_GetBlockedWaiters();

// ---- Virtual display --------------------------------------------------------------------------------

// The default display: 1920 x 1080, work area (0, 0)-(1920, 1040), monitor information available.
qvWinDisplay qvWin_DefaultDisplay();
void qvWin_SetDisplay(const qvWinDisplay& display);
qvWinDisplay qvWin_GetDisplay();
// The primary monitor's rectangle and work area; false when the display offers no monitor information.
bool qvWin_GetPrimaryMonitorInfo(qvWinRect* monitor, qvWinRect* work);
// The system's work area (always available).
bool qvWin_GetSystemWorkArea(qvWinRect* work);
