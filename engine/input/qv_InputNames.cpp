/*
 * Translates channel numbers and device kinds into fixed names, and channel names back into
 * numbers, from constant tables. Lookups by number check the range before indexing and fall back
 * to a fixed string, so the caller gets a non-null pointer to static text that must not be freed.
 */
#include "engine/input/qv_InputNames.h"

#include <strings.h>

namespace qv_inputnames_detail {

// Indexed by channel number, so the order must follow qvInputChannel; an entry out of place would
// also make the name search return the wrong channel.
constexpr const char* kChannelNames[kQvNamedChannels] = {
    "LEFT_STICK_X",  "LEFT_STICK_LEFT",  "LEFT_STICK_RIGHT", "LEFT_STICK_Y",       "LEFT_STICK_UP",
    "LEFT_STICK_DOWN", "LEFT_STICK_PRESSED", "RIGHT_STICK_X", "RIGHT_STICK_LEFT",  "RIGHT_STICK_RIGHT",
    "RIGHT_STICK_Y", "RIGHT_STICK_UP",   "RIGHT_STICK_DOWN", "RIGHT_STICK_PRESSED", "DPAD_X",
    "DPAD_LEFT",     "DPAD_RIGHT",       "DPAD_Y",           "DPAD_UP",            "DPAD_DOWN",
    "SHOULDER_L1",   "SHOULDER_L2",      "SHOULDER_R1",      "SHOULDER_R2",        "BUTTON_A",
    "BUTTON_B",      "BUTTON_C",         "BUTTON_D",         "BUTTON_START",       "BUTTON_SELECT",
    "CUSTOM_1",      "CUSTOM_2",         "CUSTOM_3",         "CUSTOM_4",           "CUSTOM_5",
};

// Names a lookup finds: the first 30 channels, then the aliases.
constexpr int kFindableChannels = kQvChannelButtonSelect + 1;
struct Alias {
    const char* name;
    int channel;
};
// Second names for channels already in the main table. They work one way: BUTTON_X finds channel
// 24, whose own name reads back as BUTTON_A.
constexpr Alias kAliases[] = {
    {"BUTTON_BACK", kQvChannelButtonSelect}, {"BUTTON_X", kQvChannelButtonA},   {"BUTTON_O", kQvChannelButtonB},
    {"BUTTON_TRI", kQvChannelButtonC},       {"BUTTON_BOX", kQvChannelButtonD},
};

struct KindNames {
    const char* name;
    const char* display;
};
// Indexed by kind, so a new enumerator needs its row at the same position; a row left out at the
// end would hold null pointers.
constexpr KindNames kKinds[kQvInputDeviceKinds] = {
    {"IDT_UNKNOWN", "UNKNOWN"},
    {"IDT_NOT_CONNECTED", "NOT CONNECTED"},
    {"IDT_NOT_SUPPORTED", "UNKNOWN"},
    {"IDT_KEYBOARD", "KEYBOARD"},
    {"IDT_MOUSE", "MOUSE"},
    {"IDT_PC_JOYPAD", "PC JOYPAD"},
    {"IDT_XBOX_JOYPAD", "XBOX JOYPAD"},
    {"IDT_NGC_JOYPAD", "NGC JOYPAD"},
    {"IDT_XINPUT", "UNKNOWN"},
    {"IDT_PAD", "STANDARD PAD"},
    {"IDT_DUALSHOCK1", "PS1 DUALSHOCK"},
    {"IDT_DUALSHOCK2", "PS2 DUALSHOCK"},
    {"IDT_PXL", "PanthaXL"},
    {"IDT_JOYSTICK", "Joystick"},
    {"IDT_NEGCON", "Negcon"},
    {"IDT_JOGCON", "Jogcon"},
    {"IDT_PS3_JOYPAD", "UNKNOWN"},
    {"IDT_WIIMOTE", "UNKNOWN"},
    {"IDT_GIZMONDO_JOYPAD", "UNKNOWN"},
    {"IDT_NDS", "UNKNOWN"},
    {"IDT_TOUCH_DEVICE", "UNKNOWN"},
    {"IDT_XBOX_ONE_CONTROLLER", "UNKNOWN"},
    {"IDT_PS4_CONTROLLER", "UNKNOWN"},
    {"IDT_PS_VITA_REMOTE_PLAY", "UNKNOWN"},
};

constexpr const char* kError = "ERROR";
constexpr const char* kUnknown = "UNKNOWN";

bool IsDeviceKind(int kind) { return kind >= 0 && kind < kQvInputDeviceKinds; }

}  // namespace qv_inputnames_detail

using namespace qv_inputnames_detail;

const char* qv_Input_GetChannelName(int channel) {
    return channel >= 0 && channel < kQvNamedChannels ? kChannelNames[channel] : kUnknown;
}

// Searches the main names first, then the aliases: "button_tri" matches none of the first 30 and
// returns 26 from the alias table. CUSTOM_1 to CUSTOM_5 lie past the search limit and return -1,
// although qv_Input_GetChannelName gives those names out.
int qv_Input_FindChannel(const char* name) {
    if (!name) return -1;
    for (int channel = 0; channel < kFindableChannels; ++channel) {
        if (strcasecmp(name, kChannelNames[channel]) == 0) return channel;
    }
    for (const Alias& alias : kAliases) {
        if (strcasecmp(name, alias.name) == 0) return alias.channel;
    }
    return -1;
}

const char* qv_Input_GetKindName(int kind) { return IsDeviceKind(kind) ? kKinds[kind].name : kError; }

const char* qv_Input_GetDeviceName(const QV::InputDeviceRecord* record) {
    // The kind is a plain integer in the record, so it is checked before it indexes the table.
    if (!record || !IsDeviceKind(record->kind)) return kError;
    return kKinds[record->kind].display;
}
