// Keys of the real keyboard as the window layer's key messages.
//
// SDL names keys by position (USB usage codes); the window layer and the DirectInput keyboard behind it
// speak PC scan codes (set 1) with the extended-key flag for the keys that send the 0xE0 prefix. The table
// here maps one to the other; the virtual key comes from the window layer's own layout, so a key message
// made here reads exactly as one a test posts. Keys the table does not know are dropped.
#pragma once

#include "platform/win32/qvWin_Window.h"

#include <cstdint>

struct qvSDLKeyCode {
    std::uint32_t scan;  // PC scan code, set 1, without the prefix
    bool extended;       // sent with the 0xE0 prefix
};

// The PC scan code of an SDL scan code; false for a key the table does not know.
bool qvSDL_PcScanCode(int sdl_scancode, qvSDLKeyCode* out);

struct qvSDLKeyMessage {
    std::uint32_t message;  // WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is held
    qvWinWPARAM wparam;     // the virtual key (the generic Shift, Control and Alt keys as on the desktop system)
    qvWinLPARAM lparam;     // repeat count 1, scan code, extended flag, Alt, previous state, transition
};

// The message for a key going down (repeat: it was down already) or up; false for an unknown key.
bool qvSDL_KeyMessage(int sdl_scancode, bool down, bool repeat, bool alt_held, qvSDLKeyMessage* out);
