// Game pads of the machine (SDL's game-controller interface) as the XInput pads the input layer polls.
//
// Each connected controller takes the lowest free of the four XInput slots when it appears and leaves it
// when it goes; the window is told of the change (WM_DEVICECHANGE) as the desktop system tells it of a
// device arriving or leaving, and the log says so once per change. Every pump copies each controller's
// sticks, triggers and buttons into its slot (only when they changed, so the packet number moves with the
// state) and hands the slot's motor speeds to the controller's rumble, where it has one.
//
// Threads: the pump's thread (the window's owner) only.
#pragma once

#include "platform/xinput/qvXI_Input.h"

#include <cstdint>

// A controller as SDL reports it: axes -32768..32767 (sticks' y downwards positive, triggers 0..32767),
// buttons as bits in SDL's button order.
struct qvSDLPadReading {
    std::int16_t leftX, leftY, rightX, rightY;
    std::int16_t leftTrigger, rightTrigger;
    std::uint32_t buttons;  // bit SDL_CONTROLLER_BUTTON_x
};

// The XInput pad state of the reading: y axes upwards positive, triggers 0..255.
qvXInputGamepad qvSDL_PadState(const qvSDLPadReading& reading);

// What the pad module reports (the desktop's log).
using qvSDLPadLog = void (*)(const char* line);

// A controller appeared (SDL's device index) or went (its instance id): the slot taken or left, or -1.
int qvSDL_Pads_Added(int device_index, qvSDLPadLog log);
int qvSDL_Pads_Removed(std::int32_t instance_id, qvSDLPadLog log);
// Copies every controller's state into its slot and applies its slot's motors.
void qvSDL_Pads_Update();
// Every controller closed and its slot emptied.
void qvSDL_Pads_CloseAll();
