// qv_KeyboardPad: the keyboard standing in for a game pad.
//
// Each channel of the keyboard record watches one key (channelKeys; 0 = none). Every frame the channels
// whose keys are down go down, and the stick and d-pad axes and the buttons ramp toward their targets at
// the record's emulation rate, so digital keys give the rest of the game analogue sticks: with the default
// rate of 2 units per second a key held for 0.25 s gives half deflection. Reversing direction jumps the axis
// to the other side, starting from 0 there. The default bindings are WASD for the left stick, the arrows
// for the right stick, the numeric pad for the d-pad, Control and Alt for the shoulders, and Enter, Space,
// the Shifts, Backspace and the pad's Enter for the buttons; the control wrapper rewrites the map with the
// keys its bindings use, and the map survives qv_Input_Init.
//
// Threads: main thread only.
#pragma once

#include "engine/input/qv_InputDevice.h"

#include <cstdint>

// Turns the keyboard record into a pad: active, kind IDT_KEYBOARD, default rate and repeat timing, a fresh
// key map with the default bindings and fresh key records.
void qv_Keyboard_SetupPad();
// The keyboard's per-frame step: read the keyboard, set the channels from their keys, ramp the axes and
// buttons, then auto-repeat and edges.
void qv_Keyboard_UpdatePad();
// The key a channel watches; -1 without a keyboard record or map, or for a channel outside the record.
int qv_Keyboard_GetChannelKey(int channel);
// Binds a channel to a key code (0-255; 0 unbinds). Ignored without a map or out of range.
void qv_Keyboard_SetChannelKey(int channel, int key_code);
// The lowest channel bound to the key (1-255); -1 when none.
int qv_Keyboard_FindChannelForKey(int key_code);
// The time a ramp takes from 0 to full deflection, for one table record (the rate becomes 1 / seconds).
// Ignored for an index outside 0-15 or a time that is not a positive number.
void qv_Input_SetEmulationSpeed(int index, float seconds);
