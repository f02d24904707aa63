// qv_InputTouch: the game window's touch messages, fed into the touch-point map the menus read.
//
// The system's touch functions are looked up by name when the window is created (a system without them,
// which is every machine we run on unless a test switches the stand-in on, simply gives no touch). Each
// touch message names a handle holding its points: a lifted point leaves the map, any other is added when
// new (marked as a new contact) and moved to its position in client pixels. A message carries at most 11
// points that are read; the rest are ignored. The handle is always closed. A refused registration or a
// failed read keeps the system's error code as the touch error and changes nothing else.
//
// Threads: main thread (window creation and the window procedure inside the message pump).
#pragma once

#include "platform/win32/qvWin_Window.h"

#include <cstdint>

// The most points one touch message gives.
inline constexpr std::uint32_t kQvTouchInputsPerMessage = 11;

// Looks the touch functions up and registers the game window for touch (flags 0).
void qv_Input_RegisterTouchWindow();
// A touch message of count points whose handle is touch_handle.
void qv_Input_OnTouch(std::uint32_t count, qvWinLPARAM touch_handle);
// The system's error code of the last refused registration or failed read (0: none).
std::uint32_t qv_Input_GetTouchError();
