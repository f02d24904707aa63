// qv_MouseTouch: the mouse standing in for one touch contact, for the menus' touch input.
//
// While the primary button (channel 24 of the mouse record) is down there is one contact at the mouse's
// position; it is made (marked new) when the button goes down with no contact held, and every press makes
// a contact with a fresh identifier: the counter starts at 1 and moves on by 10, so the first contact is 11.
// Releasing the button removes every contact. The mouse's update runs it while the engine's pointer-input
// switch (an engine start-up option) is on.
//
// Threads: main thread only.
#pragma once

#include "engine/input/qv_InputDevice.h"

// The identifier step between emulated contacts.
inline constexpr std::int32_t kQvEmulatedTouchIdStep = 10;

void qv_Mouse_EmulateTouch(const QV::InputDeviceRecord* mouse);
// The pointer-input switch: the mouse emulates a touch contact.
void qv_Input_SetMouseTouchEmulation(bool on);
bool qv_Input_GetMouseTouchEmulation();
