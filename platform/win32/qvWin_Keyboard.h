// The headless keyboard: one fixed keyboard layout and the key state that posted key messages leave.
//
// Layout. There is one layout, English (United Kingdom); tests may make the system report another
// layout's identity (qvWin_SetKeyboardLayout), the keys staying the UK's. Each of its keys has a scan
// code (with the extended-key flag where the key sends the 0xE0 prefix), a virtual key, the character it
// types without and with Shift (0 when none) and a name. Punctuation follows the UK keyboard: the key left
// of Enter types ' and @, Shift+2 types ", Shift+3 types the pound sign (0xA3). The navigation keys type
// the control codes that line editors use for moving (Home 0x0B, End 0x0C, arrows 0x1C to 0x1F,
// Delete 0x7F), Enter types a line feed. Key names tell the extended keys apart: scan 0x48 is "Num 8",
// with the extended flag "Up".
//
// Key state. Posting a key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) through
// qvWin_PostMessage is what a key press is here: it sets or clears the key's state (the generic Shift,
// Control and Alt keys also set their left or right key, chosen by the scan code and the extended flag)
// and is handed to the key observer, through which the headless DirectInput keyboard hears the same
// keys. Tests may also set key state directly.
//
// Threads: any thread may post or read; the state has its own lock. The observer is called with that lock
// held, so it must not call back into this file.
#pragma once

#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Window.h"

#include <cstdint>

using qvWinHKL = std::uintptr_t;
// The one layout: English (United Kingdom).
inline constexpr qvWinHKL QVWIN_HKL_ENGLISH_UK = 0x08090809;

// qvWin_MapVirtualKeyEx translations.
inline constexpr std::uint32_t QVWIN_MAPVK_VK_TO_VSC = 0;     // virtual key -> scan code (no prefix)
inline constexpr std::uint32_t QVWIN_MAPVK_VSC_TO_VK = 1;     // scan code -> virtual key, generic keys
inline constexpr std::uint32_t QVWIN_MAPVK_VSC_TO_VK_EX = 3;  // 0xE0-prefixed scan codes; left/right keys

// Virtual keys the layout treats specially.
inline constexpr std::uint32_t QVWIN_VK_SHIFT = 0x10;
inline constexpr std::uint32_t QVWIN_VK_CONTROL = 0x11;
inline constexpr std::uint32_t QVWIN_VK_LSHIFT = 0xA0;
inline constexpr std::uint32_t QVWIN_VK_RSHIFT = 0xA1;
inline constexpr std::uint32_t QVWIN_VK_LCONTROL = 0xA2;
inline constexpr std::uint32_t QVWIN_VK_RCONTROL = 0xA3;
inline constexpr std::uint32_t QVWIN_VK_LMENU = 0xA4;
inline constexpr std::uint32_t QVWIN_VK_RMENU = 0xA5;

// Key message lParam: scan code in bits 16-23, extended-key flag in bit 24.
inline constexpr int QVWIN_KEYDATA_SCAN_SHIFT = 16;
inline constexpr qvWinLPARAM QVWIN_KF_EXTENDED_BIT = qvWinLPARAM{1} << 24;
// A key message's lParam for a scan code (repeat count 1).
constexpr qvWinLPARAM qvWin_KeyData(std::uint32_t scan, bool extended) {
    return 1 | (static_cast<qvWinLPARAM>(scan & 0xFF) << QVWIN_KEYDATA_SCAN_SHIFT) | (extended ? QVWIN_KF_EXTENDED_BIT : 0);
}

// The calling thread's layout: the UK layout, or the one a test chose.
qvWinHKL qvWin_GetKeyboardLayout(std::uint32_t thread_id);
// Makes the system report another layout (an input-method layout such as 0xE0010411, say), as switching
// the input language would; 0 goes back to the UK layout. The keys keep typing what the UK layout types:
// only the layout's identity, which the input-method code reads, changes.
void qvWin_SetKeyboardLayout(qvWinHKL layout);
// Translates between virtual keys and scan codes (see the QVWIN_MAPVK_ values); 0 when there is no such
// key. QVWIN_MAPVK_VSC_TO_VK_EX takes an extended key as 0xE000 | scan.
std::uint32_t qvWin_MapVirtualKeyEx(std::uint32_t code, std::uint32_t map_type, qvWinHKL layout);
// The character the key types under the key state (256 bytes, bit 0x80 = down): 1 with it in *out, or 0
// when the key types none.
int qvWin_ToAsciiEx(std::uint32_t virtual_key, std::uint32_t scan, const std::uint8_t* key_state, std::uint16_t* out,
                    std::uint32_t flags, qvWinHKL layout);
// The same as UTF-16 into out (capacity units): the number of units written.
int qvWin_ToUnicodeEx(std::uint32_t virtual_key, std::uint32_t scan, const std::uint8_t* key_state, char16_t* out,
                      int capacity, std::uint32_t flags, qvWinHKL layout);
// The key that types the character: the virtual key in the low byte, 1 in the high byte when Shift is
// needed; -1 when no key types it. Main-keyboard keys are preferred over the numeric pad.
std::int16_t qvWin_VkKeyScanEx(char character, qvWinHKL layout);
// The name of the key a key message's lParam names (scan code and extended flag), at most capacity - 1
// characters: the length written, 0 when the key has no name.
int qvWin_GetKeyNameText(qvWinLPARAM key_data, char* out, int capacity);

// The key state: 256 bytes, 0x80 for a key that is down.
bool qvWin_GetKeyboardState(std::uint8_t* state);
// A key's state as the asynchronous query reports it: 0x8000 when down, else 0.
std::int16_t qvWin_GetAsyncKeyState(int virtual_key);
// Sets one virtual key's state (tests); the generic keys do not follow.
void qvWin_SetKeyState(std::uint32_t virtual_key, bool down);
// Every key up (tests).
void qvWin_ClearKeyState();

// Hears every key message posted, after the key state has followed it. One observer; null removes it.
using qvWinKeyObserver = void (*)(std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam);
void qvWin_SetKeyObserver(qvWinKeyObserver observer);
// Called by qvWin_PostMessage for every message it posted; key messages change the key state and reach the
// observer, others are ignored.
void qvWin_NoteKeyMessage(std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam);
