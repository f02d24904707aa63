// qv_Keyboard: the keyboard device. Its 256 key records are filled from the system keyboard, read as a
// buffered DirectInput device, or, in window-message mode, from the game window's key messages.
//
// Buffered mode, once per frame: the events since the last frame are read (up to 50). A key pressed and
// released within one batch stays down for exactly one update (its release is kept pending), so a quick
// tap is never lost. A Tab left down by a task switch is repaired from the device's immediate state.
// Every press goes into the typed-character queue with its characters.
//
// Window-message mode: the window's key messages set and clear the keys directly. The virtual-key table
// maps the message's key to a key code; the extended-key flag picks the right-hand Control and Shift and
// the numeric pad's Enter, and Alt moves both Alt keys. A key-up goes into the typed-character queue.
//
// In either mode the repeat step (qv_InputConvert.h) pulses each held key's repeat bit and queues a typed
// entry at every auto-repeat, shifted while either Shift key is down.
//
// The character tables (key code -> character, without and with Shift) are refilled from the system
// keyboard layout at start-up; key names come from the layout too.
//
// Threads: main thread only (the frame update and the window procedure).
#pragma once

#include "engine/input/qv_InputDevice.h"
#include "platform/win32/qvWin_Window.h"

#include <cstdint>
#include <string>

// Events read per frame in buffered mode (the device's buffer size).
inline constexpr std::uint32_t kQvKeyboardBufferEvents = 50;
// The cooperative level of the system keyboard: non-exclusive, foreground, Windows key off.
inline constexpr std::uint32_t kQvKeyboardCooperativeFlags = 22;
// Key codes the keyboard treats specially.
inline constexpr int kQvKeyTab = 0x0F;
inline constexpr int kQvKeyEnter = 0x1C;
inline constexpr int kQvKeyLeftControl = 0x1D;
inline constexpr int kQvKeyLeftShift = 0x2A;
inline constexpr int kQvKeyRightShift = 0x36;
inline constexpr int kQvKeyLeftAlt = 0x38;
inline constexpr int kQvKeyPadEnter = 0x9C;
inline constexpr int kQvKeyRightControl = 0x9D;
inline constexpr int kQvKeyRightAlt = 0xB8;

// Creates the DirectInput system keyboard into the keyboard record: false when there is no keyboard record,
// no DirectInput object or no keyboard. Once the device exists the keyboard counts as created, even when a
// later set-up call fails.
bool qv_Keyboard_Create();
// Reads the buffered events into the record's key records (nothing in window-message mode, or without a
// key map, key records or device). A failed read re-acquires the device and leaves the keys as they were.
void qv_Keyboard_Update(QV::InputDeviceRecord* record);
// A key message of the game window (key-down/up, and the system-key messages that carry Alt).
void qv_Keyboard_OnWindowKey(std::uint32_t virtual_key, qvWinLPARAM key_data, bool down);
// The keyboard's auto-repeat over its key records, with the step in seconds (run by the repeat step).
void qv_Keyboard_UpdateKeyRepeat(QV::InputDeviceRecord& record, float step);
// Fills the virtual-key table and the character tables.
void qv_Keyboard_BuildVirtualKeyTable();
void qv_Keyboard_BuildCharTables();
// The key's name from the keyboard layout ("" when the layout has none or the code is not 0-255).
std::string qv_Keyboard_GetKeyName(int key_code);
