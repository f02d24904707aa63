// The on-screen dump of an input device record: each channel's box and value bar, and the drawing itself.
#include "engine/graphics/data/debug/qv_InputDumpDisplay.h"
#include "engine/input/qv_InputDump.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

QV::InputDeviceRecord PadRecord(int channels) {
    QV::InputDeviceRecord record;
    std::memset(&record, 0, sizeof record);
    record.kind = IDT_XINPUT;
    record.channelCount = channels;
    record.emulationRate = 2.0f;
    return record;
}

TEST(InputDumpBars, AxesGrowFromTheMiddleAndButtonsFromTheLeftInTheirChannelsColours) {
    QV::InputDeviceRecord record = PadRecord(4);
    record.values8[0] = -100;  // left stick X, pushed left
    record.values8[1] = 60;    // a button channel with a true analogue value
    qv_Input_SetBit(record.analogBits, 1);
    record.values8[3] = 127;   // left stick Y
    const std::vector<qvInputDumpBar> bars = qv_Input_DumpDeviceBars(10.0f, 20.0f, &record);
    // Boxes for all four channels, bars only where the value is not 0 (channel 2 has none).
    ASSERT_EQ(bars.size(), 7u);
    const float rows = 20.0f + 2.0f * kQvDumpLineHeight;  // below the two heading lines

    EXPECT_EQ(bars[0].x, 10.0f);
    EXPECT_EQ(bars[0].y, rows);
    EXPECT_EQ(bars[0].width, kQvDumpBoxWidth);
    EXPECT_EQ(bars[0].colours[0], 0x8FFFFFFFu);
    EXPECT_EQ(bars[1].x, 10.0f + 32.0f - 25.0f) << "-100 / 4 to the left of the middle";
    EXPECT_EQ(bars[1].width, 25.0f);
    EXPECT_EQ(bars[1].colours[1], 0x8FFF0000u) << "a digital channel ends in red";

    EXPECT_EQ(bars[2].x, 10.0f + kQvDumpOddColumn) << "odd channels sit in the second column";
    EXPECT_EQ(bars[2].y, rows);
    EXPECT_EQ(bars[3].x, 10.0f + kQvDumpOddColumn);
    EXPECT_EQ(bars[3].width, 30.0f) << "60 / 2 from the box's left edge";
    EXPECT_EQ(bars[3].colours[0], 0x8F0000FFu);
    EXPECT_EQ(bars[3].colours[1], 0x8F00FF00u) << "an analogue channel ends in green";

    EXPECT_EQ(bars[4].y, rows + kQvDumpLineHeight) << "the next pair of channels is one line lower";
    EXPECT_EQ(bars[6].x, 10.0f + kQvDumpOddColumn + 32.0f) << "channel 3 is a stick axis";
    EXPECT_EQ(bars[6].width, 31.0f);

    // A free record has no emulation line, so its rows start one line higher.
    record.kind = IDT_NOT_CONNECTED;
    EXPECT_EQ(qv_Input_DumpDeviceBars(10.0f, 20.0f, &record)[0].y, 20.0f + kQvDumpLineHeight);
    EXPECT_TRUE(qv_Input_DumpDeviceBars(0.0f, 0.0f, nullptr).empty());
}

class InputDumpDrawing : public qv_2d_test::Open2D {};

TEST_F(InputDumpDrawing, TheDumpQueuesItsBarsAndText) {
    const QV::InputDeviceRecord record = PadRecord(2);
    qv_Input_DumpDevice(nullptr, 0.0f, 0.0f, &record);
    std::size_t commands = 0;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists()) commands += list.commands.size();
    EXPECT_GE(commands, 2u) << "at least the two channel boxes";
    qv_Input_DumpDevice(nullptr, 0.0f, 0.0f, nullptr);
    std::size_t none = 0;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists()) none += list.commands.size();
    EXPECT_EQ(none, 0u) << "no record, nothing drawn";
}

}  // namespace
