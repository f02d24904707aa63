// qv_KeyboardQueries: direct questions about the keyboard, the character tables and the input-language
// listeners.
//
// The queries read the keyboard record's key records (bit 0 down, bit 1 repeat trigger: the press and each
// auto-repeat, bit 2 pressed this frame) by key code 0-255; any other code is refused (false, 0).
//
// Two things make the keyboard look idle:
//   - the developer console while it is open: the keys are its, and every query answers as if none were
//     down;
//   - the keyboard latch: a screen that should not see keys still held from the previous screen sets it;
//     it clears itself as soon as no key is down.
//
// The character tables (key code -> character, without and with Shift) start from a UK layout and are then
// refilled from the system's keyboard layout, at engine start-up.
//
// Threads: main thread only.
#pragma once

#include "engine/input/qv_InputState.h"

#include <cstdint>

bool qv_Input_IsKeyDown(int code);
bool qv_Input_IsKeyPressed(int code);
bool qv_Input_IsKeyRepeated(int code);
// Some key down (pressed this frame): true unless the latch is set. When no key is down (or the console is
// open) the latch is cleared and the answer is false.
bool qv_Input_IsAnyKeyDown();
bool qv_Input_IsAnyKeyPressed();
void qv_Input_LatchKeyboard();
bool qv_Input_IsKeyboardLatched();
// The lowest code 1-255 whose key is down, 0 for none (or while the console is open); the second form
// passes over the Shift keys.
int qv_Input_GetFirstKeyDown();
int qv_Input_GetFirstKeyDownExceptShift();
// Runs the device update, pumping the window's messages between updates (so the key-ups of the window's
// keyboard arrive), until no key is down, or at most 5 seconds (a stuck key is logged and left down).
void qv_Input_WaitForAllKeysUp();
// The character the key types: the shifted one while either Shift key is down (and the keyboard is neither
// latched nor the console's), else the unshifted one.
std::uint8_t qv_Input_GetKeyChar(int code);
// The default tables, then whatever the system layout types.
void qv_Input_SetDefaultCharTables();
// Every key record of the keyboard back to up and idle.
void qv_Input_ClearKeyRecords();

// Input-language listeners, told in the order they were added.
void qv_Input_AddLanguageListener(qvInputLanguageListener listener);
void qv_Input_ClearLanguageListeners();
void qv_Input_OnLanguageChanged(int language);
