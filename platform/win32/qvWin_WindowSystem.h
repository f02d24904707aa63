// The real window system behind the window layer, where the machine has a display.
//
// Headless (no window system installed, the default) the layer's windows are records only, as
// qvWin_Window.h says. A desktop back end installs itself here; from then on every top-level window that
// is not layered gets a real window of the back end, which follows the record: created with its title and
// client size (full screen for a captionless popup), shown, hidden, minimised and restored with it, resized
// when the record's client size or frame changes, given the record's icon when it is set, closed when the
// record is destroyed.
//
// Events. The back end turns its events into messages posted to the window (qvWin_PostMessage), so they
// reach the window procedure through the same queue and pump as everything else. The thread that owns a
// real window pumps the back end whenever it looks for a message and finds none waiting, and, blocked in
// qvWin_GetMessage, every few milliseconds until a message arrives. A size change the user makes is
// reported with qvWin_NoteClientResized, which updates the record and posts WM_SIZE.
//
// Frames. The render device presents its back buffer with qvWin_PresentToWindow: a real window shows the
// pixels, a headless one ignores them (false).
//
// Threads: installing happens before any window exists (main thread). The back end's calls are made on
// the thread that owns the window, never with the layer's lock held, so the back end may call into the
// layer (post, read rectangles). Present may come from the render thread.
#pragma once

#include "platform/win32/qvWin_Window.h"

#include <cstdint>

struct qvWinWindowSystem {
    // A real window for the record; false keeps the window headless. popup: a captionless full-screen window.
    bool (*open)(qvWinHWND window, const char* title, std::int32_t client_width, std::int32_t client_height,
                 bool popup, bool visible);
    void (*close)(qvWinHWND window);
    // The record's new client size and frame (popup: full screen).
    void (*resize)(qvWinHWND window, std::int32_t client_width, std::int32_t client_height, bool popup);
    // A ShowWindow command (QVWIN_SW_...).
    void (*show)(qvWinHWND window, int command);
    // Posts the events waiting now as messages.
    void (*pump)();
    // Shows a frame: rows of 32-bit pixels, bytes B, G, R, A (bgra) or R, G, B, A. sync_interval is the
    // swap chain's (0: at once; n: the n-th display refresh from the last).
    bool (*present)(qvWinHWND window, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                    std::int32_t pitch, bool bgra, std::uint32_t sync_interval);
    // The window's icon: rows of 0xAARRGGBB words, top row first (the back end keeps its own copy).
    void (*set_icon)(qvWinHWND window, const std::uint32_t* argb, std::int32_t width, std::int32_t height);
};

// Installs the back end (null: headless again; windows made real before then behave as headless ones).
void qvWin_SetWindowSystem(const qvWinWindowSystem* system);
bool qvWin_HasWindowSystem();
// Whether the window has a real window behind it.
bool qvWin_IsRealWindow(qvWinHWND window);
// Shows the frame in the window's real window; false (nothing done) for a headless or unknown window.
bool qvWin_PresentToWindow(qvWinHWND window, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                           std::int32_t pitch, bool bgra, std::uint32_t sync_interval);
// The real window's client area now has this size (the user resized it): the record's outer rectangle
// follows, keeping its top-left corner, and WM_SIZE is posted when the size changed.
void qvWin_NoteClientResized(qvWinHWND window, std::int32_t client_width, std::int32_t client_height);
