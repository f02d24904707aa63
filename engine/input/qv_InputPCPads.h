// qv_InputPCPads: the PC device layer's XInput pads: finding them, reading them once a frame into the
// common channels, driving their motors, and noticing pads that are plugged in or pulled out.
//
// Records are appended in the order the pads are found (user slots 0 to 3) behind the keyboard and the
// mouse. A pad that stops answering loses its active bit at the next read and keeps its record; a
// re-enumeration (asked for by the window's device-change notice and run at the end of that frame) then
// releases it, removes it from the table, moves the later records down one place each (the keyboard and
// mouse pointers follow theirs) and rebuilds the slots' device masks.
//
// The read of a pad, into the channels of qv_InputDevice.h: the d-pad, shoulders, face buttons (A to A,
// B to B, X to D and Y to C), start, back and the stick buttons as down bits; a trigger above 30 as down
// with the value t/255 (8-bit form t >> 1, 16-bit t | t << 7), else 0; the sticks through the dead zones
// into the axis channels and their halves; the d-pad axes ramped from their buttons; then auto-repeat and
// edges.
//
// Motors: a speed 0..1 becomes speed x 65535. A pad that answers busy is tried again after a 1 ms sleep
// only when the request stops both motors (at most 1000 more times, so a stop is never lost but can hold
// the main thread for about a second); any other busy request is dropped after the one sleep.
//
// Threads: main thread only.
#pragma once

#include "engine/input/qv_InputDevice.h"

// How often a stop request is tried again on a busy pad.
inline constexpr int kQvRumbleStopRetries = 1000;

// Finds the connected XInput pads (a known one gets its active bit again, a new one a record while fewer
// than 16 are taken), then the other game controllers, and sets up what was added. Raises the
// devices-changed flag. True when records were added; false without the DirectInput object.
bool qv_InputPC_EnumerateControllers();
// The platform read of one active record that is not the keyboard, mouse or a touch device.
void qv_InputPC_PollDevice(QV::InputDeviceRecord& record);

// Motor speeds (0..1, low-frequency left and high-frequency right) of the connected XInput pad in the
// record slot; any other record: nothing.
void qv_Input_SetRumble(int slot, float left, float right);
void qv_Input_SetRumbleBoth(int slot, float speed);
// The pad in the record slot no longer answers.
bool qv_Input_IsPadDisconnected(int slot);

// Releases every taken record whose pad no longer answers (it becomes free); true when one did.
bool qv_InputPC_CheckLostDevices();
// Removes the free records among the taken ones and closes the gaps.
void qv_InputPC_RemoveLostDevices();
// Lost pads out, new pads in, the slots' device masks rebuilt after each change. The end-of-frame service
// runs it in a frame in which the window heard of a device change.
void qv_InputPC_Reenumerate();
// Asks the end of this frame for a re-enumeration (the window's device-change notice does the same).
void qv_Input_RequestReenumeration();

// The game window's mouse messages, heard only while the mouse follows the system cursor (flag bit 6):
// a button goes down or up on its mouse channel (24 left, 25 right, 26 middle) and on the keyboard's key
// record of its key code (240, 241, 242); the wheel adds its whole notches to deltaWheel and marks key 243
// (up) or 244 (down).
void qv_Input_OnMouseButton(int channel, int key, bool down);
void qv_Input_OnMouseWheel(int steps);
// Releases keys 243 and 244; the window's pump runs it before each batch of messages, so a wheel notch
// reads as a key for the frame it arrived in only.
void qv_Input_ClearWheelKeys();
