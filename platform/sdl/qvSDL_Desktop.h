// The desktop: the machine's real window, keyboard, mouse, game pads and audio device behind the window,
// input and sound layers, through SDL2.
//
// Start decides once whether the game runs headless: when asked (the "-headless" option, or QV_HEADLESS
// set to anything but "" or "0"), when there is no display (neither DISPLAY nor WAYLAND_DISPLAY), when
// SDL2 is not installed (it is loaded at run time: qvSDL_Library.h), or when SDL's video cannot start there. Headless nothing changes: windows stay records, input comes only from
// what is posted, and the sound mixes to the null output. Otherwise the window layer gets SDL as its
// window system (qvWin_WindowSystem.h), which shows the windows' icons and whose events become the window
// messages the engine handles:
//   close -> WM_CLOSE; size -> WM_SIZE; focus -> WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS / WM_KILLFOCUS;
//   minimise / restore -> WM_SYSCOMMAND; pointer entering or leaving -> WM_SETCURSOR;
//   keys -> WM_KEYDOWN / WM_KEYUP (WM_SYSKEY... with Alt), by scan code, so the key state and the
//   DirectInput keyboard follow; typed text -> WM_CHAR (UTF-16 units);
//   the mouse -> the cursor position, WM_MOUSEMOVE, button and wheel messages, and the DirectInput mouse;
//   game pads -> XInput slots (qvSDL_Pads.h), arriving and leaving -> WM_DEVICECHANGE;
//   audio devices arriving or leaving -> the sound layer's device-list notice.
// The virtual display takes the real display's size and work area. The audio device is opened where there
// is one (qvSDL_Audio.h), else the sound goes to the null output. Each of these outcomes is logged once.
//
// "-audio_capture FILE.wav" (headless or not) writes the mix of the run to the file.
//
// Threads: Start and Stop on the main thread, which owns the windows and pumps the events.
#pragma once

#include <string>

struct qvDesktopOptions {
    bool headlessAsked = false;       // the "-headless" option
    std::string audioCapturePath;     // the "-audio_capture" option's file, or empty
};

using qvDesktopLog = void (*)(const char* line);

// Whether the run is headless, and why (one line for the log); environment values may be null.
bool qvDesktop_ChooseHeadless(bool headless_asked, const char* qv_headless, const char* display,
                              const char* wayland_display, std::string* why);

// Opens what the machine has, as the header says. Logs through log (null: standard error).
void qvDesktop_Start(const qvDesktopOptions& options, qvDesktopLog log);
// Closes every device, finishes the audio capture and puts the layers back to headless.
void qvDesktop_Stop();
// Whether Start opened SDL's video (windows are real from now on).
bool qvDesktop_IsDesktop();
