// qv_KeyNames: the names of every input a binding can use, and the display names of keyboard keys.
//
// The key name table has 208 fixed rows: the name used in mapping files and on the configuration screens,
// the input kind (0 keyboard key, 1 pad input, 2 mouse axis, 3 motion sensor, 4 mouse button) and the code
// (a key code, a pad channel, a mouse-axis channel or button code, a sensor channel). Several names share a
// code ("PC_LCTRL" and "PC_LCONTROL"; the "PC_" pad rows repeat the pad channels), and "PC_MOUSE_WHEEL_UP"
// and "PC_MOUSE_WHEEL_DOWN" appear twice, as buttons and later as axes: every lookup takes the first
// matching row. Code -1 is any key and -2 any mouse button.
//
// A key's display name is the keyboard layout's name for it, upper-cased; when the layout has none, a
// fixed English name ("LEFT SHIFT"); when there is none either, the code in decimal.
//
// Lookups of unknown names, codes or rows answer -1, 0 or null; none raises an error. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct qvKeyNameRow {
    const char* name;
    std::int32_t kind;  // qvControlKind
    std::int32_t code;
};

inline constexpr int kQvKeyNameRows = 208;
// The codes of the "any" rows.
inline constexpr std::int32_t kQvAnyKeyCode = -1;
inline constexpr std::int32_t kQvAnyMouseButtonCode = -2;

// The row (null outside 0-207).
const qvKeyNameRow* qv_Control_GetKeyRow(int row);
// The first row whose name equals name ignoring case; -1 when none (or name is null).
int qv_Control_FindKeyRow(const char* name);
// That row's code, its kind stored in *kind when asked; -1 when none.
std::int32_t qv_Control_FindKeyCode(const char* name, int* kind = nullptr);
const char* qv_Control_GetKeyRowName(int row);
// The name of the first row with the code, whatever its kind; null when none.
const char* qv_Control_GetKeyNameByCode(std::int32_t code);
// The name of the first row with the kind and code; null when none.
const char* qv_Control_GetKeyNameByKindCode(std::int32_t code, int kind);
// Looks "PC_" + name up (ignoring case) among the keyboard-key and mouse-button rows: true with the code.
bool qv_Control_FindPcKeyCode(const char* name, std::int32_t* code);
// The keyboard key code of a key name: "PC_" + name, else the name itself, among the keyboard-key rows
// (ignoring case); -1 when the name is no keyboard key.
std::int32_t qv_Control_KeyFromName(const char* name);
// The fixed display name of a key code ("" when it has none).
const char16_t* qv_Control_GetKeyFixedName(int code);
// The display name: the layout's, upper-cased; else the fixed one; else the code in decimal. Empty for a
// code outside 0-255.
std::u16string qv_Control_GetKeyDisplayName(int code);
// The first code 0-255 whose fixed display name equals the text (UTF-8); 0 when none.
int qv_Control_FindCodeByDisplayName(const char* text);
// The name of the first row (walking backwards when asked) whose input is pressed now: a keyboard key, or
// a pad channel (not an axis) held and pressed on a pad of the slot (any slot for a negative one; slot -3
// to 15). A pad answering makes its slot the current player slot while there is none. Null when nothing is.
const char* qv_Control_GetPressedInputName(int slot, bool backwards);
// The same for inputs held now on slot 0-15, axes included, without touching the player slot.
const char* qv_Control_GetHeldInputName(int slot, bool backwards);
