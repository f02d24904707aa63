/*
 * Maps between the names bindings use, input codes and the text shown for keys, by linear search
 * over two constant tables. One table ties each binding name to a kind and a code; the other gives
 * fixed English names by key code. The lookups are pure reads of these tables, apart from the
 * display name, which asks the keyboard layout first. The two "what is the player touching"
 * queries walk the binding table in either direction and test each row against the live key and
 * pad state. The pressed query can also write the current player slot, so it is not a plain read.
 */
#include "engine/input/qv_KeyNames.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_Keyboard.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/text/qv_StringCText.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/text/qv_UTF8.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Codes are unique only within a kind: 1 is LSTICK_LEFT as a pad channel, PC_ESC as a key and
// PC_INV_MOUSE_X as a mouse axis. Row order is behaviour, not layout: moving a row changes which
// name wins for a shared code, and which input is reported when several are down at once. New
// aliases therefore belong after the name that should be answered by default.
constexpr qvKeyNameRow kRows[] = {
    {"LSTICK_X", 1, 0},
    {"LSTICK_LEFT", 1, 1},
    {"LSTICK_RIGHT", 1, 2},
    {"LSTICK_Y", 1, 3},
    {"LSTICK_UP", 1, 4},
    {"LSTICK_DOWN", 1, 5},
    {"LSTICK_PRESSED", 1, 6},
    {"RSTICK_X", 1, 7},
    {"RSTICK_LEFT", 1, 8},
    {"RSTICK_RIGHT", 1, 9},
    {"RSTICK_Y", 1, 10},
    {"RSTICK_UP", 1, 11},
    {"RSTICK_DOWN", 1, 12},
    {"RSTICK_PRESSED", 1, 13},
    {"DPAD_X", 1, 14},
    {"DPAD_LEFT", 1, 15},
    {"DPAD_RIGHT", 1, 16},
    {"DPAD_Y", 1, 17},
    {"DPAD_UP", 1, 18},
    {"DPAD_DOWN", 1, 19},
    {"L1", 1, 20},
    {"R1", 1, 22},
    {"L2", 1, 21},
    {"R2", 1, 23},
    {"BUT_A", 1, 24},
    {"BUT_B", 1, 25},
    {"BUT_C", 1, 26},
    {"BUT_D", 1, 27},
    {"START", 1, 28},
    {"SELECT", 1, 29},
    {"ANY", 0, -1},
    {"CUSTOM_1", 1, 30},
    {"CUSTOM_2", 1, 31},
    {"CUSTOM_3", 1, 32},
    {"CUSTOM_4", 1, 33},
    {"CUSTOM_5", 1, 34},
    {"SENSOR_X", 3, 35},
    {"SENSOR_Y", 3, 36},
    {"SENSOR_Z", 3, 37},
    {"SENSOR_G", 3, 38},
    {"TILT_X", 3, 39},
    {"TILT_Y", 3, 40},
    {"TILT_Z", 3, 41},
    {"MOTION_X", 3, 42},
    {"MOTION_Y", 3, 43},
    {"MOTION_Z", 3, 44},
    {"PC_DPAD_LEFT", 1, 15},
    {"PC_DPAD_RIGHT", 1, 16},
    {"PC_DPAD_X", 1, 14},
    {"PC_DPAD_UP", 1, 18},
    {"PC_DPAD_DOWN", 1, 19},
    {"PC_DPAD_Y", 1, 17},
    {"PC_LSTICK_X", 1, 0},
    {"PC_LSTICK_LEFT", 1, 1},
    {"PC_LSTICK_RIGHT", 1, 2},
    {"PC_LSTICK_Y", 1, 3},
    {"PC_LSTICK_UP", 1, 4},
    {"PC_LSTICK_DOWN", 1, 5},
    {"PC_RSTICK_X", 1, 7},
    {"PC_RSTICK_LEFT", 1, 8},
    {"PC_RSTICK_RIGHT", 1, 9},
    {"PC_RSTICK_Y", 1, 10},
    {"PC_RSTICK_UP", 1, 11},
    {"PC_RSTICK_DOWN", 1, 12},
    {"PC_JOYSTICK_2", 1, 25},
    {"PC_JOYSTICK_3", 1, 26},
    {"PC_JOYSTICK_4", 1, 27},
    {"PC_JOYSTICK_X", 1, 0},
    {"PC_JOYSTICK_LEFT", 1, 1},
    {"PC_JOYSTICK_RIGHT", 1, 2},
    {"PC_JOYSTICK_Y", 1, 3},
    {"PC_JOYSTICK_UP", 1, 4},
    {"PC_JOYSTICK_DOWN", 1, 5},
    {"PC_JOYSTICK_1", 1, 24},
    {"PC_ESC", 0, 1},
    {"PC_1", 0, 2},
    {"PC_2", 0, 3},
    {"PC_3", 0, 4},
    {"PC_4", 0, 5},
    {"PC_5", 0, 6},
    {"PC_6", 0, 7},
    {"PC_7", 0, 8},
    {"PC_8", 0, 9},
    {"PC_9", 0, 10},
    {"PC_0", 0, 11},
    {"PC_MINUS", 0, 12},
    {"PC_EQUALS", 0, 13},
    {"PC_BACKSPACE", 0, 14},
    {"PC_TAB", 0, 15},
    {"PC_Q", 0, 16},
    {"PC_W", 0, 17},
    {"PC_E", 0, 18},
    {"PC_R", 0, 19},
    {"PC_T", 0, 20},
    {"PC_Y", 0, 21},
    {"PC_U", 0, 22},
    {"PC_I", 0, 23},
    {"PC_O", 0, 24},
    {"PC_P", 0, 25},
    {"PC_LBRACKET", 0, 26},
    {"PC_RBRACKET", 0, 27},
    {"PC_RETURN", 0, 28},
    {"PC_LCONTROL", 0, 29},
    {"PC_A", 0, 30},
    {"PC_S", 0, 31},
    {"PC_D", 0, 32},
    {"PC_ANY", 0, -1},
    {"PC_F", 0, 33},
    {"PC_G", 0, 34},
    {"PC_H", 0, 35},
    {"PC_J", 0, 36},
    {"PC_K", 0, 37},
    {"PC_L", 0, 38},
    {"PC_SEMICOLON", 0, 39},
    {"PC_APOSTROPHE", 0, 40},
    {"PC_GRAVE", 0, 41},
    {"PC_LSHIFT", 0, 42},
    {"PC_BACKSLASH", 0, 43},
    {"PC_Z", 0, 44},
    {"PC_X", 0, 45},
    {"PC_C", 0, 46},
    {"PC_V", 0, 47},
    {"PC_B", 0, 48},
    {"PC_N", 0, 49},
    {"PC_M", 0, 50},
    {"PC_COMMA", 0, 51},
    {"PC_PERIOD", 0, 52},
    {"PC_SLASH", 0, 53},
    {"PC_RSHIFT", 0, 54},
    {"PC_NUMPAD_MULTIPLY", 0, 55},
    {"PC_LALT", 0, 56},
    {"PC_RALT", 0, 184},
    {"PC_LCTRL", 0, 29},
    {"PC_RCTRL", 0, 157},
    {"PC_SPACE", 0, 57},
    {"PC_CAPS_LOCK", 0, 58},
    {"PC_F1", 0, 59},
    {"PC_F2", 0, 60},
    {"PC_F3", 0, 61},
    {"PC_F4", 0, 62},
    {"PC_F5", 0, 63},
    {"PC_F6", 0, 64},
    {"PC_F7", 0, 65},
    {"PC_F8", 0, 66},
    {"PC_F9", 0, 67},
    {"PC_F10", 0, 68},
    {"PC_NUMPAD_NUM_LOCK", 0, 69},
    {"PC_NUM_LOCK", 0, 69},
    {"PC_SCROLL_LOCK", 0, 70},
    {"PC_NUMPAD_7", 0, 71},
    {"PC_NUMPAD_8", 0, 72},
    {"PC_NUMPAD_9", 0, 73},
    {"PC_NUMPAD_MINUS", 0, 74},
    {"PC_NUMPAD_4", 0, 75},
    {"PC_NUMPAD_5", 0, 76},
    {"PC_NUMPAD_6", 0, 77},
    {"PC_NUMPAD_ADD", 0, 78},
    {"PC_NUMPAD_1", 0, 79},
    {"PC_NUMPAD_2", 0, 80},
    {"PC_NUMPAD_3", 0, 81},
    {"PC_NUMPAD_0", 0, 82},
    {"PC_NUMPAD_PERIOD", 0, 83},
    {"PC_F11", 0, 87},
    {"PC_F12", 0, 88},
    {"PC_F13", 0, 100},
    {"PC_F14", 0, 101},
    {"PC_F15", 0, 102},
    {"PC_NUMPAD_EQUALS", 0, 141},
    {"PC_NUMPAD_ENTER", 0, 156},
    {"PC_RCONTROL", 0, 157},
    {"PC_NUMPAD_COMMA", 0, 179},
    {"PC_NUMPAD_DIVIDE", 0, 181},
    {"PC_SYSRQ", 0, 183},
    {"PC_HOME", 0, 199},
    {"PC_UP", 0, 200},
    {"PC_PAGE_UP", 0, 201},
    {"PC_LEFT", 0, 203},
    {"PC_RIGHT", 0, 205},
    {"PC_END", 0, 207},
    {"PC_DOWN", 0, 208},
    {"PC_PAGE_DOWN", 0, 209},
    {"PC_INSERT", 0, 210},
    {"PC_DELETE", 0, 211},
    {"PC_LWIN", 0, 219},
    {"PC_RWIN", 0, 220},
    {"PC_APPS", 0, 221},
    {"PC_PAUSEBREAK", 0, 197},
    {"PC_OEM_102", 0, 86},
    {"PC_KANA", 0, 112},
    {"PC_ABNT_C1", 0, 115},
    {"PC_CONVERT", 0, 121},
    {"PC_NOCONVERT", 0, 123},
    {"PC_PREVTRACK", 0, 144},
    {"PC_KANJI", 0, 148},
    {"PC_MOUSE_LEFT", 4, 240},
    {"PC_MOUSE_LEFT_DOUBLE_CLICK", 4, 245},
    {"PC_MOUSE_RIGHT", 4, 241},
    {"PC_MOUSE_MIDDLE", 4, 242},
    {"PC_MOUSE_WHEEL_UP", 4, 243},
    {"PC_MOUSE_WHEEL_DOWN", 4, 244},
    {"PC_MOUSE_ANY", 4, -2},
    {"PC_MOUSE_X", 2, 0},
    {"PC_MOUSE_Y", 2, 3},
    {"PC_INV_MOUSE_X", 2, 1},
    {"PC_INV_MOUSE_Y", 2, 5},
    {"PC_MOUSE_WHEEL", 2, 10},
    {"PC_MOUSE_WHEEL_UP", 2, 11},
    {"PC_MOUSE_WHEEL_DOWN", 2, 12},
};
// Row loops and the backwards index count with kQvKeyNameRows, so adding or removing a row means
// changing that constant in the header too.
static_assert(sizeof kRows / sizeof kRows[0] == kQvKeyNameRows);

struct FixedName {
    int code;
    const char16_t* name;
};
// Holds one entry per code, in rising order, though the search does not depend on the order. The
// wording differs from the binding names (78 is "NUM PLUS" here and "PC_NUMPAD_ADD" above), and so
// does the coverage: 197 has a binding row but no entry here, while 125 and 126 have an entry here
// but no binding row.
constexpr FixedName kFixedNames[] = {
    {1, u"ESCAPE"},
    {2, u"1"},
    {3, u"2"},
    {4, u"3"},
    {5, u"4"},
    {6, u"5"},
    {7, u"6"},
    {8, u"7"},
    {9, u"8"},
    {10, u"9"},
    {11, u"0"},
    {12, u"MINUS"},
    {13, u"EQUALS"},
    {14, u"BACKSPACE"},
    {15, u"TAB"},
    {16, u"Q"},
    {17, u"W"},
    {18, u"E"},
    {19, u"R"},
    {20, u"T"},
    {21, u"Y"},
    {22, u"U"},
    {23, u"I"},
    {24, u"O"},
    {25, u"P"},
    {26, u"LEFT BRACKET"},
    {27, u"RIGHT BRACKET"},
    {28, u"RETURN"},
    {29, u"LEFT CONTROL"},
    {30, u"A"},
    {31, u"S"},
    {32, u"D"},
    {33, u"F"},
    {34, u"G"},
    {35, u"H"},
    {36, u"J"},
    {37, u"K"},
    {38, u"L"},
    {39, u"SEMICOLON"},
    {40, u"APOSTROPHE"},
    {41, u"GRAVE"},
    {42, u"LEFT SHIFT"},
    {43, u"BACKSLASH"},
    {44, u"Z"},
    {45, u"X"},
    {46, u"C"},
    {47, u"V"},
    {48, u"B"},
    {49, u"N"},
    {50, u"M"},
    {51, u"COMMA"},
    {52, u"PERIOD"},
    {53, u"SLASH"},
    {54, u"RIGHT SHIFT"},
    {55, u"NUM MULTIPLY"},
    {56, u"LEFT ALT"},
    {57, u"SPACE"},
    {58, u"CAPS LOCK"},
    {59, u"F1"},
    {60, u"F2"},
    {61, u"F3"},
    {62, u"F4"},
    {63, u"F5"},
    {64, u"F6"},
    {65, u"F7"},
    {66, u"F8"},
    {67, u"F9"},
    {68, u"F10"},
    {69, u"NUM LOCK"},
    {70, u"SCROLL LOCK"},
    {71, u"NUM 7"},
    {72, u"NUM 8"},
    {73, u"NUM 9"},
    {74, u"NUM MINUS"},
    {75, u"NUM 4"},
    {76, u"NUM 5"},
    {77, u"NUM 6"},
    {78, u"NUM PLUS"},
    {79, u"NUM 1"},
    {80, u"NUM 2"},
    {81, u"NUM 3"},
    {82, u"NUM 0"},
    {83, u"NUM PERIOD"},
    {86, u"OEM_102"},
    {87, u"F11"},
    {88, u"F12"},
    {100, u"F13"},
    {101, u"F14"},
    {102, u"F15"},
    {112, u"KANA"},
    {115, u"ABNT_C1"},
    {121, u"CONVERT"},
    {123, u"NOCONVERT"},
    {125, u"YEN"},
    {126, u"ABNT_C2"},
    {141, u"NUM EQUALS"},
    {144, u"PREVTRACK"},
    {148, u"KANJI"},
    {156, u"NUM ENTER"},
    {157, u"RIGHT CONTROL"},
    {179, u"NUM COMMA"},
    {181, u"NUM DIVIDE"},
    {183, u"SYSRQ"},
    {184, u"RIGHT ALT"},
    {199, u"HOME"},
    {200, u"UP ARROW"},
    {201, u"PAGEUP"},
    {203, u"LEFT ARROW"},
    {205, u"RIGHT ARROW"},
    {207, u"END"},
    {208, u"DOWN ARROW"},
    {209, u"PAGEDOWN"},
    {210, u"INSERT"},
    {211, u"DELETE"},
    {219, u"LEFT WIN"},
    {220, u"RIGHT WIN"},
    {221, u"APPLICATIONS"},
};

constexpr const char* kPcPrefix = "PC_";
// Size of the buffer for a prefixed name, terminator included.
constexpr std::size_t kPcNameChars = 64;

// Visits the rows forwards or backwards until visit answers a name.
template <typename Visit>
const char* WalkRows(bool backwards, Visit visit) {
    for (int i = 0; i < kQvKeyNameRows; ++i) {
        // Backwards, i = 0 gives row 207 and i = 207 gives row 0. The walk stops at the first
        // name, so later rows are never visited and a visitor's side effects end there.
        const qvKeyNameRow& row = kRows[backwards ? kQvKeyNameRows - 1 - i : i];
        if (const char* name = visit(row)) return name;
    }
    return nullptr;
}

// True for names ending in "_X" or "_Y", such as LSTICK_X or PC_JOYSTICK_Y. The key names "PC_X"
// and "PC_Y" end the same way, so callers must deal with keyboard rows before they ask. The length
// test comes first because it keeps length - 2 from wrapping round.
bool IsAxisName(const char* name) {
    const std::size_t length = std::strlen(name);
    return length >= 2 && name[length - 2] == '_' && (name[length - 1] == 'X' || name[length - 1] == 'Y');
}

// A pad of the slot's pad mask (not a keyboard) whose channel passes the test.
template <typename Test>
bool SlotPadHas(int slot, int channel, Test test) {
    return qv_Control_ForEachDevice(qv_Control_GetSlotPads(slot), [&](const QV::InputDeviceRecord& record) {
        // The order matters: test reads a bit at the channel's index, so it runs only once the
        // record has accepted the channel.
        return record.kind != IDT_KEYBOARD && qv_Input_IsChannel(record, channel) && test(record);
    });
}

// Requires both bits, so an input that is merely still held, with its pressed bit gone, does not
// count as a new press.
bool HeldAndPressed(const QV::InputDeviceRecord& record, int channel) {
    return qv_Input_TestBit(record.downBits, channel) && qv_Input_TestBit(record.pressedBits, channel);
}

}  // namespace


// A row of -1 gives null, so the result of a failed qv_Control_FindKeyRow can be passed straight
// in, as qv_Control_FindKeyCode does.
const qvKeyNameRow* qv_Control_GetKeyRow(int row) {
    return row >= 0 && row < kQvKeyNameRows ? &kRows[row] : nullptr;
}

int qv_Control_FindKeyRow(const char* name) {
    if (!name) return -1;
    for (int row = 0; row < kQvKeyNameRows; ++row) {
        if (strcasecmp(kRows[row].name, name) == 0) return row;
    }
    return -1;
}

std::int32_t qv_Control_FindKeyCode(const char* name, int* kind) {
    const qvKeyNameRow* row = qv_Control_GetKeyRow(qv_Control_FindKeyRow(name));
    // The "ANY" rows also carry code -1, so the return value alone does not tell them from an
    // unknown name. *kind does: it is written only when a row was found.
    if (!row) return -1;
    if (kind) *kind = row->kind;
    return row->code;
}

const char* qv_Control_GetKeyRowName(int row) {
    const qvKeyNameRow* entry = qv_Control_GetKeyRow(row);
    return entry ? entry->name : nullptr;
}

// Because kinds are ignored, low codes answer with pad names: code 1 gives "LSTICK_LEFT", not
// "PC_ESC". Where the kind is known, qv_Control_GetKeyNameByKindCode gives the exact row.
const char* qv_Control_GetKeyNameByCode(std::int32_t code) {
    for (const qvKeyNameRow& row : kRows) {
        if (row.code == code) return row.name;
    }
    return nullptr;
}

const char* qv_Control_GetKeyNameByKindCode(std::int32_t code, int kind) {
    for (const qvKeyNameRow& row : kRows) {
        if (row.code == code && row.kind == kind) return row.name;
    }
    return nullptr;
}

bool qv_Control_FindPcKeyCode(const char* name, std::int32_t* code) {
    // The prefix takes 3 characters and the terminator 1, so a name of up to 60 characters fits
    // the 64-character buffer and one of 61 is refused. This check is what makes the strcpy and
    // strcat below stay in bounds.
    if (!name || std::strlen(name) + std::strlen(kPcPrefix) >= kPcNameChars) return false;
    char wanted[kPcNameChars];
    std::strcpy(wanted, kPcPrefix);
    std::strcat(wanted, name);
    for (const qvKeyNameRow& row : kRows) {
        // Skipping the axis rows means "MOUSE_WHEEL_UP" can only give the button code 243, never
        // the axis channel 11. The "any" rows do take part: "ANY" succeeds with -1 and "MOUSE_ANY"
        // with -2, so callers must go by the returned bool and not by the sign of the code.
        if (row.kind != kQvControlKeyboard && row.kind != kQvControlMouseButton) continue;
        if (strcasecmp(row.name, wanted) != 0) continue;
        if (code) *code = row.code;
        return true;
    }
    return false;
}

// Makes two full passes over the table, first with the prefixed name and then with the name as
// given. "1" becomes "PC_1" and gives 2 in the first pass; "PC_F1" fails as "PC_PC_F1" and gives
// 59 in the second.
std::int32_t qv_Control_KeyFromName(const char* name) {
    if (!name || !*name) return -1;
    const std::string prefixed = std::string(kPcPrefix) + name;
    for (const char* wanted : {prefixed.c_str(), name}) {
        for (const qvKeyNameRow& row : kRows) {
            // Requiring code >= 0 leaves out the "any key" rows, so -1 from this function has the
            // single meaning of no such key.
            if (row.kind == kQvControlKeyboard && row.code >= 0 && strcasecmp(row.name, wanted) == 0) return row.code;
        }
    }
    return -1;
}

const char16_t* qv_Control_GetKeyFixedName(int code) {
    for (const FixedName& entry : kFixedNames) {
        if (entry.code == code) return entry.name;
    }
    // An empty string instead of null lets callers test the first character without a null check.
    return u"";
}

std::u16string qv_Control_GetKeyDisplayName(int code) {
    if (code < 0 || code >= kQvKeyCodes) return {};
    std::string layout_name = qv_Keyboard_GetKeyName(code);
    // Upper-casing works in place on a C string, hence the writable copy with its own terminator.
    if (!layout_name.empty()) {
        std::vector<char> upper(layout_name.begin(), layout_name.end());
        upper.push_back('\0');
        qv_StrUpper(upper.data());
        return qv_CStrToWString(upper.data());
    }
    const char16_t* fixed = qv_Control_GetKeyFixedName(code);
    if (fixed[0] != u'\0') return fixed;
    // Reached when neither the layout nor the fixed table has a name: code 84, for example, then
    // shows as "84", so a key in range always has some text.
    return qv_CStrToWString(std::to_string(code).c_str());
}

// Searches the fixed names only, with exact case, so text that came from the keyboard layout is
// found only if it happens to equal the fixed name. "F1" gives 59. Code 0 has no fixed name, which
// leaves 0 free to mean not found.
int qv_Control_FindCodeByDisplayName(const char* text) {
    if (!text) return 0;
    const std::u16string wanted = qv_UTF8ToWString(text);
    for (int code = 0; code < kQvKeyCodes; ++code) {
        const char16_t* fixed = qv_Control_GetKeyFixedName(code);
        // The empty check keeps an empty text from matching the first code without a name.
        if (fixed[0] != u'\0' && wanted == fixed) return code;
    }
    return 0;
}

const char* qv_Control_GetPressedInputName(int slot, bool backwards) {
    if (slot < kQvSlotNone || slot >= kQvControlSlots) return nullptr;
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    // Rows are the outer loop and slots the inner one, so an earlier row on slot 5 wins over a
    // later row on slot 0. Direction also picks between aliases: pad channel 24 reads as "BUT_A"
    // forwards and "PC_JOYSTICK_1" backwards.
    return WalkRows(backwards, [&](const qvKeyNameRow& row) -> const char* {
        if (row.kind == kQvControlKeyboard) {
            return row.code >= 0 && qv_Input_IsKeyPressed(row.code) ? row.name : nullptr;
        }
        // Mouse and sensor rows never answer here. Axis rows are passed over so that a pushed
        // stick is named by its direction row instead.
        if (row.kind != kQvControlPad || IsAxisName(row.name)) return nullptr;
        // Any negative slot widens the search to all slots, from 0 upwards; otherwise the loop
        // runs once.
        const int first = slot < 0 ? 0 : slot;
        const int last = slot < 0 ? kQvControlSlots - 1 : slot;
        for (int s = first; s <= last; ++s) {
            if (!SlotPadHas(s, row.code, [&](const QV::InputDeviceRecord& r) { return HeldAndPressed(r, row.code); })) {
                continue;
            }
            // Only a slot still set to kQvSlotAny is replaced, so a slot already chosen survives.
            // A keyboard answer returns earlier and leaves the slot open.
            if (wrapper->playerSlots[0] == kQvSlotAny) wrapper->playerSlots[0] = s;
            return row.name;
        }
        return nullptr;
    });
}

const char* qv_Control_GetHeldInputName(int slot, bool backwards) {
    // Unlike the pressed query, this one needs a definite slot and answers null for negative ones.
    if (slot < 0 || slot >= kQvControlSlots) return nullptr;
    qv_Control_EnsureCreated();
    return WalkRows(backwards, [&](const qvKeyNameRow& row) -> const char* {
        if (row.kind == kQvControlKeyboard) return row.code >= 0 && qv_Input_IsKeyDown(row.code) ? row.name : nullptr;
        // Axis rows are not filtered, so walking forwards LSTICK_X is named before LSTICK_LEFT if
        // both bits are down.
        if (row.kind != kQvControlPad) return nullptr;
        const bool held = SlotPadHas(slot, row.code, [&](const QV::InputDeviceRecord& r) {
            return qv_Input_TestBit(r.downBits, row.code);
        });
        return held ? row.name : nullptr;
    });
}
