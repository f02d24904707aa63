/*
 * Turns a device record into a list of bars and draws them, then draws the record's text on top.
 * Building the list is separate from drawing and needs no renderer. Both the bars and the text
 * start from the same x and y, so their rows line up only while they agree on heading lines and
 * line height.
 */
#include "engine/graphics/data/debug/qv_InputDumpDisplay.h"

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/input/qv_InputDump.h"


namespace {

constexpr std::uint32_t kQvBoxColour = 0x8FFFFFFFu;  // translucent white
constexpr std::uint32_t kQvBarBlue = 0x8F0000FFu;
constexpr std::uint32_t kQvBarGreen = 0x8F00FF00u;
constexpr std::uint32_t kQvBarRed = 0x8FFF0000u;
constexpr int kQvStickAxes[] = {0, 3, 7, 10, 14, 17};

bool IsStickAxis(int channel) {
    for (const int axis : kQvStickAxes)
        if (axis == channel) return true;
    return false;
}

}  // namespace

std::vector<qvInputDumpBar> qv_Input_DumpDeviceBars(float x, float y, const QV::InputDeviceRecord* record) {
    std::vector<qvInputDumpBar> bars;
    if (!record) return bars;
    // The channel rows follow the heading lines of the text.
    y += kQvDumpLineHeight * (record->kind != IDT_NOT_CONNECTED ? 2.0f : 1.0f);
    // Clamped so that a larger count in the record can't read past the channel limit.
    const int channels = record->channelCount < kQvInputMaxChannels ? record->channelCount : kQvInputMaxChannels;
    for (int channel = 0; channel < channels; ++channel) {
        // Channels go two to a row, even on the left and odd on the right, and y advances only
        // after an odd one. Channel 5 is therefore on the right of the third row.
        const bool odd = (channel & 1) != 0;
        const float left = x + (odd ? kQvDumpOddColumn : 0.0f);
        bars.push_back({left, y, kQvDumpBoxWidth, {kQvBoxColour, kQvBoxColour, kQvBoxColour, kQvBoxColour}});
        const int value = record->values8[channel];
        const bool axis = IsStickAxis(channel);
        float start = axis ? left + kQvDumpBoxWidth * 0.5f : left;
        // Integer division drops small values: an axis at 3 gives 0 and gets no bar. An axis at
        // -100 gives -25, which becomes a 25-pixel bar starting 7 pixels into the box; another
        // channel at 100 gives 50 pixels from the left edge.
        float length = static_cast<float>(axis ? value / 4 : value / 2);
        if (length < 0.0f) {  // a negative deflection grows to the left of the middle
            start += length;
            length = -length;
        }
        if (length > 0.0f) {
            const std::uint32_t end = qv_Input_TestBit(record->analogBits, channel) ? kQvBarGreen : kQvBarRed;
            bars.push_back({start, y, length, {kQvBarBlue, end, end, kQvBarBlue}});
        }
        if (odd) y += kQvDumpLineHeight;
    }
    return bars;
}

void qv_Input_DumpDevice(QV::Renderer* renderer, float x, float y, const QV::InputDeviceRecord* record) {
    if (!record) return;
    for (const qvInputDumpBar& bar : qv_Input_DumpDeviceBars(x, y, record))
        qv_2D_FillBar8(static_cast<int>(bar.x), static_cast<int>(bar.y), static_cast<int>(bar.width), bar.colours);
    qvFont* font = qv_Font_GetDefault();
    for (const qvInputDumpLine& line : qv_Input_DumpDeviceText(x, y, record))
        qv_DrawTextf(renderer, font, "%s", 0, static_cast<int>(line.x), static_cast<int>(line.y), 0, line.text.c_str());
}
