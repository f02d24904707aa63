// WindowIcon: the game window's big icon (the one the task bar and the window manager show). The
// executable carries no resources, so its icon resource 101 is the icon file below, read at 32 x 32 at
// start-up (step 20, once the display has made the window) and set on the game window.
//
// A missing or unreadable file is one logged line that names the file; the game goes on without an icon.
// The object owns the icon handle: destroyed, it takes the icon off the window it was set on (if that
// window still shows it) and destroys the handle.
//
// Threads: the main thread, which owns the game window.
#pragma once

#include <cstdint>

#include "platform/win32/qvWin_Icon.h"
#include "platform/win32/qvWin_Window.h"

class WindowIcon {
public:
    static constexpr const char* kFilePath = "Data_Misc\\resources\\icon_101.ico";
    static constexpr std::int32_t kSide = 32;

    // Reads the file through the engine's file layer.
    explicit WindowIcon(const char* path = kFilePath);
    ~WindowIcon();
    WindowIcon(const WindowIcon&) = delete;
    WindowIcon& operator=(const WindowIcon&) = delete;

    // The icon, or null when the file could not be read.
    qvWinHICON GetHandle() const { return m_icon; }
    // Makes it the window's big icon; false without an icon or for an unknown window.
    bool SetOn(qvWinHWND window);

private:
    qvWinHICON m_icon = nullptr;
    qvWinHWND m_window = nullptr;  // the window it was set on
};
