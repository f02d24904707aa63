// qv_InputDump: the text of the debug dump of one device record, laid out as the debug display draws it.
//
//   type:<display name> - pDevice <index>
//   Emulation speed:<seconds for full deflection>        (not for a free record)
//   [<n>]<down> <pressed> <repeat>\t<value>\t\t<8-bit>\t\t<16-bit> <name>, two channels per row
//
// Each line comes with its position: lines go down from the given corner one line height apart; a row's
// odd channel sits 600 units to the right of its even one, and the channel text 70 units right of its
// channel's box (the box and the value bar are drawn by the display).
#pragma once

#include "engine/input/qv_InputDevice.h"

#include <string>
#include <vector>

inline constexpr float kQvDumpLineHeight = 10.0f;
inline constexpr float kQvDumpOddColumn = 600.0f;
inline constexpr float kQvDumpTextIndent = 70.0f;

struct qvInputDumpLine {
    float x;
    float y;
    std::string text;
};

// The lines of the dump of a record at (x, y); nothing for a null record.
std::vector<qvInputDumpLine> qv_Input_DumpDeviceText(float x, float y, const QV::InputDeviceRecord* record);
