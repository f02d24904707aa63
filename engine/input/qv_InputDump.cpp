/*
 * Turns one device record into positioned text lines: a heading, the ramp time unless the record
 * is free, then one line per channel. A running y carries the layout from line to line, and the
 * record is only read.
 */
#include "engine/input/qv_InputDump.h"

#include "engine/input/qv_InputNames.h"

#include <cstdio>

namespace qv_inputdump_detail {

constexpr std::size_t kLineChars = 256;

const char* Bit(const std::uint32_t* group, int channel) { return qv_Input_TestBit(group, channel) ? "1" : "0"; }

}  // namespace qv_inputdump_detail

using namespace qv_inputdump_detail;

std::vector<qvInputDumpLine> qv_Input_DumpDeviceText(float x, float y, const QV::InputDeviceRecord* record) {
    std::vector<qvInputDumpLine> lines;
    if (!record) return lines;
    char text[kLineChars];

    std::snprintf(text, sizeof text, "type:%s - pDevice %d", qv_Input_GetDeviceName(record), record->index);
    lines.push_back({x, y, text});
    y += kQvDumpLineHeight;

    if (record->kind != IDT_NOT_CONNECTED) {
        // The rate is shown as its reciprocal, so a rate of 2 units per second prints 0.500000.
        std::snprintf(text, sizeof text, "Emulation speed:%f", static_cast<double>(1.0f / record->emulationRate));
        lines.push_back({x, y, text});
        y += kQvDumpLineHeight;
    }

    // Capped at the 128 entries the record's arrays and bit groups hold; a count of 0 or less
    // gives no channel lines.
    const int channels = record->channelCount < kQvInputMaxChannels ? record->channelCount : kQvInputMaxChannels;
    for (int channel = 0; channel < channels; ++channel) {
        const bool odd = (channel & 1) != 0;
        std::snprintf(text, sizeof text, "[%d]%s %s %s\t%.4f\t\t%d\t\t%d %s", channel, Bit(record->downBits, channel),
                      Bit(record->pressedBits, channel), Bit(record->repeatBits, channel),
                      static_cast<double>(record->values[channel]), record->values8[channel], record->values16[channel],
                      qv_Input_GetChannelName(channel));
        lines.push_back({x + (odd ? kQvDumpOddColumn : 0.0f) + kQvDumpTextIndent, y, text});
        // Channels 0 and 1 share a row, so y moves on only after the odd one.
        if (odd) y += kQvDumpLineHeight;
    }
    return lines;
}
