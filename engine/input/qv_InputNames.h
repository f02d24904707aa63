// qv_InputNames: the names of device kinds and channels, for configuration files and debug displays.
//
// Kind names are the enumerators' own ("IDT_KEYBOARD"); display names are what a player reads
// ("KEYBOARD", "UNKNOWN" for kinds this platform never shows). Channels 0 to 34 have names; name lookups
// ignore case and know channels 0 to 29 and five aliases of the face buttons.
#pragma once

#include "engine/input/qv_InputDevice.h"

// "LEFT_STICK_X" ... "CUSTOM_5"; "UNKNOWN" for any other channel.
const char* qv_Input_GetChannelName(int channel);
// The channel of a name (channels 0-29, "BUTTON_BACK" 29, "BUTTON_X" 24, "BUTTON_O" 25, "BUTTON_TRI" 26,
// "BUTTON_BOX" 27), ignoring case; -1 for null or any other name.
int qv_Input_FindChannel(const char* name);
// The kind's enumerator name for 0-23, "ERROR" otherwise.
const char* qv_Input_GetKindName(int kind);
// The record's display name by its kind; "ERROR" for null (or a kind out of range).
const char* qv_Input_GetDeviceName(const QV::InputDeviceRecord* record);
