// The debug dump of one input device record on screen: its text lines (qv_Input_DumpDeviceText) and, per
// channel, a 64 x 8 box in translucent white with a bar of the channel's 8-bit value over it.
//
// Threads: the thread that draws the frame's 2D.
#pragma once

#include "engine/input/qv_InputDevice.h"

#include <cstdint>
#include <vector>

namespace QV {
class Renderer;
}

inline constexpr float kQvDumpBoxWidth = 64.0f;

// One bar of the dump: at (x, y), width pixels wide (8 high), corner colours top-left, top-right,
// bottom-right, bottom-left (ARGB).
struct qvInputDumpBar {
    float x;
    float y;
    float width;
    std::uint32_t colours[4];
};

// The boxes and value bars of the record's channels, box before bar, for a dump at (x, y). A stick axis
// (channels 0, 3, 7, 10, 14 and 17) shows values8 / 4 from the box's middle, every other channel values8 / 2
// from its left edge; the bar runs blue to green for an analogue channel, blue to red otherwise. A bar of
// length 0 is left out. Nothing for a null record.
std::vector<qvInputDumpBar> qv_Input_DumpDeviceBars(float x, float y, const QV::InputDeviceRecord* record);

// Draws the dump at (x, y) in the default font, one line height apart.
void qv_Input_DumpDevice(QV::Renderer* renderer, float x, float y, const QV::InputDeviceRecord* record);
