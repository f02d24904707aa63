// qvWin_Touch: the touch functions of the system's user-interface library, which a program looks up by
// name at run time because older systems lack them.
//
// No machine this runs on has a touch screen, so the lookup finds nothing by default and the program runs
// without touch. A test switches the stand-in on, and then the lookup answers with the five functions:
// registration of a window (kept per window), and the reading and closing of the touch-input handles that
// WM_TOUCH carries. A test makes a handle from the points it wants read, posts WM_TOUCH with it, and can
// make registration or reading fail with a given system error code.
//
// Threads: any thread; the layer's state has its own lock.
#pragma once

#include "platform/win32/qvWin_Window.h"

#include <cstdint>

// A touch point's event flags.
inline constexpr std::uint32_t QVWIN_TOUCHEVENTF_MOVE = 0x0001;
inline constexpr std::uint32_t QVWIN_TOUCHEVENTF_DOWN = 0x0002;
inline constexpr std::uint32_t QVWIN_TOUCHEVENTF_UP = 0x0004;

// One touch point as the system reports it: screen coordinates in hundredths of a pixel.
struct qvWinTouchInput {
    std::int32_t x;
    std::int32_t y;
    qvWinLPARAM source;
    std::uint32_t id;
    std::uint32_t flags;
    std::uint32_t mask;
    std::uint32_t time;
    std::uintptr_t extraInfo;
    std::uint32_t contactWidth;
    std::uint32_t contactHeight;
};

// The functions the lookup finds. Each failure leaves its code for qvWin_GetLastError.
struct qvWinTouchFunctions {
    bool (*RegisterTouchWindow)(qvWinHWND window, std::uint32_t flags);
    bool (*UnregisterTouchWindow)(qvWinHWND window);
    bool (*IsTouchWindow)(qvWinHWND window, std::uint32_t* flags);
    // Copies at most count points of the handle into inputs; size is sizeof(qvWinTouchInput).
    bool (*GetTouchInputInfo)(qvWinLPARAM handle, std::uint32_t count, qvWinTouchInput* inputs, int size);
    bool (*CloseTouchInputHandle)(qvWinLPARAM handle);
};

// The lookup of the five functions by name in the user-interface library: false (and *functions zeroed)
// unless the touch stand-in is switched on.
bool qvWin_LookUpTouchFunctions(qvWinTouchFunctions* functions);

// ---- Test controls ----------------------------------------------------------------------------------

// Switches the stand-in on or off (off at start).
void qvWin_Touch_Enable(bool on);
// A touch-input handle holding these points, open until closed.
qvWinLPARAM qvWin_Touch_MakeInput(const qvWinTouchInput* points, std::uint32_t count);
// Makes registration, or reading a handle, fail with the code (0: succeed again).
void qvWin_Touch_FailRegistration(std::uint32_t error);
void qvWin_Touch_FailReads(std::uint32_t error);
// Handles made and not closed yet.
int qvWin_Touch_OpenHandles();
// Forgets every handle, registration and failure, and switches the stand-in off.
void qvWin_Touch_Reset();
