// The device table: its records and their life, the frame update, edges and auto-repeat, the shared
// conversions, and the names of kinds and channels.
#include "input_TestSupport.h"

#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputNames.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_KeyboardPad.h"
#include "engine/input/qv_TypedChars.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace qv_input_table_test {

using qv_input_test::FakeClock;
using qv_input_test::InputTest;

// A pad record the test writes by hand.
QV::InputDeviceRecord PadRecord() {
    // The record is cleared first, so its pointers are null and no channel is down; the lines
    // below then set just what the conversions and the repeat read.
    QV::InputDeviceRecord record;
    std::memset(&record, 0, sizeof record);
    record.kind = IDT_XINPUT;
    record.flags = kQvInputFlagActive | kQvInputFlagCreated;
    record.channelCount = kQvInputDefaultChannels;
    record.wordCount = kQvInputDefaultWords;
    record.emulationRate = 2.0f;
    record.repeatDelay = 0.2f;
    record.repeatInterval = 0.1f;
    // Idle has to be written by hand, because the clearing above leaves 0 in the timers and the
    // repeat step uses kQvRepeatIdle for a channel that is not held.
    for (float& timer : record.repeatTimers) timer = kQvRepeatIdle;
    return record;
}

using InputTable = InputTest;

// The fixture's SetUp has already run qv_Input_Init, so this test reads the table without building
// it. The flags are compared whole: a missing flag fails, and so does an extra one, such as
// kQvInputFlagCreated on the DirectInput keyboard.
TEST_F(InputTable, InitBuildsKeyboardAndMouseRecordsWithTheirDefaults) {
    const QV::InputDeviceRecord& keyboard = *qv_Input_GetRecord(0);
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), qv_Input_GetRecord(0));
    EXPECT_EQ(keyboard.kind, IDT_KEYBOARD);
    EXPECT_EQ(keyboard.flags, kQvInputFlagActive);  // the DirectInput keyboard, read as a buffered device
    EXPECT_NE(keyboard.diDevice, nullptr);
    EXPECT_EQ(keyboard.channelCount, 128);
    // One word of a bit group holds 32 channels, so 128 channels need 4 words, and the 45 of a
    // free record below need 2.
    EXPECT_EQ(keyboard.wordCount, 4);
    ASSERT_NE(keyboard.channelKeys, nullptr);
    ASSERT_NE(keyboard.keyRecords, nullptr);

    const QV::InputDeviceRecord& mouse = *qv_Input_GetRecord(1);
    EXPECT_EQ(qv_Input_GetMouseRecord(), &mouse);
    EXPECT_EQ(mouse.kind, IDT_MOUSE);
    EXPECT_EQ(mouse.flags, kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode);

    // Records that hold no device still carry their number and default timings, so code that later
    // takes one finds usable values in it.
    for (int i = 2; i < kQvInputRecords; ++i) {
        const QV::InputDeviceRecord& free_record = *qv_Input_GetRecord(i);
        EXPECT_EQ(free_record.kind, IDT_NOT_CONNECTED) << i;
        EXPECT_EQ(free_record.index, i);
        EXPECT_EQ(free_record.channelCount, 45);
        EXPECT_EQ(free_record.wordCount, 2);
        EXPECT_FLOAT_EQ(free_record.emulationRate, 2.0f);
        EXPECT_FLOAT_EQ(free_record.repeatDelay, 0.2f);
        EXPECT_FLOAT_EQ(free_record.repeatInterval, 0.1f);
        EXPECT_FLOAT_EQ(free_record.deadZones[3], 0.2f);
    }
    // 16 is the first index past the table. Both ends give null, which callers can test for.
    EXPECT_EQ(qv_Input_GetRecord(16), nullptr);
    EXPECT_EQ(qv_Input_GetRecord(-1), nullptr);
}

// Init may run again during play, as StartWithoutDirectInput does. Bindings are settings and must
// survive it, while key states belong to the old device and must not.
TEST_F(InputTable, ReInitKeepsTheKeyboardsChannelBindings) {
    // Channel 100 lies beyond the 45 channels of a default record, so this binding survives only
    // if the second Init keeps the keyboard's larger size.
    qv_Keyboard_SetChannelKey(100, 0x21);
    qv_Keyboard_SetChannelKey(1, 0x10);
    Keyboard().keyRecords[0x10].keyFlags = kQvKeyDown;
    qv_Input_Init();
    EXPECT_EQ(qv_Keyboard_GetChannelKey(100), 0x21);
    EXPECT_EQ(qv_Keyboard_GetChannelKey(1), 0x10);
    EXPECT_EQ(qv_Keyboard_GetChannelKey(4), 17);  // a default binding the test left alone
    EXPECT_EQ(Keyboard().channelCount, 128);
    EXPECT_EQ(Keyboard().wordCount, 4);
    // The keys themselves start afresh.
    EXPECT_EQ(Keyboard().keyRecords[0x10].keyFlags, 0u);
}

// Pressed means down in this update and up in the one before. The latched bits simply follow the
// down bits.
TEST_F(InputTable, ChannelsArePressedOnlyInTheirFirstDownUpdate) {
    QV::InputDeviceRecord pad = PadRecord();
    const std::vector<bool> down = {true, true, true, false, true};
    const std::vector<bool> pressed = {true, false, false, false, true};
    for (std::size_t frame = 0; frame < down.size(); ++frame) {
        pad.downBits[0] = down[frame] ? 1u << 24 : 0u;
        // Each call also remembers the down bits for the next one, so it must run once per frame.
        // In frame 4 the channel is down after one frame up and counts as pressed again.
        qv_Input_UpdateEdges(&pad);
        EXPECT_EQ(qv_Input_TestBit(pad.pressedBits, 24), pressed[frame]) << "frame " << frame;
        EXPECT_EQ(qv_Input_TestBit(pad.latchedBits, 24), down[frame]) << "frame " << frame;
    }
}

// With 16 ms frames the 0.2 s delay spans 12.5 frames, so the second pulse cannot come before
// frame 13, at 0.208 s. The 0.1 s interval spans 6.25 frames, so later pulses are at least 7
// frames apart.
TEST_F(InputTable, RepeatPulsesOnThePressThenAfterTheDelayThenEveryInterval) {
    QV::InputDeviceRecord pad = PadRecord();
    std::vector<float> pulses;  // seconds since the press
    for (int frame = 0; frame < 40; ++frame) {
        // Frame 0 does not move the clock, so the press lies at time 0. In later frames the clock
        // has to move and take its step before the repeat update, which gets no time from its
        // caller.
        if (frame > 0) FakeClock::Advance(16);
        qv_Time_UpdateRealClock();
        // Only the down bit is set and the edge update is never called, so the pulse on the press
        // cannot rest on a pressed bit.
        qv_Input_SetBit(pad.downBits, 25);
        qv_Input_UpdateRepeat(&pad);
        if (qv_Input_TestBit(pad.repeatBits, 25)) pulses.push_back(static_cast<float>(frame) * 0.016f);
    }
    // An assert rather than an expectation, because the lines below index into the list. 40 frames
    // cover 0.624 s, enough for the press, the delay and several intervals.
    ASSERT_GE(pulses.size(), 4u);
    EXPECT_FLOAT_EQ(pulses[0], 0.0f);
    // The first frame past the delay (the countdown runs out within one frame step), then one per interval.
    EXPECT_GT(pulses[1], 0.2f);
    EXPECT_LE(pulses[1], 0.2f + 2 * 0.016f);
    for (std::size_t i = 2; i < pulses.size(); ++i) {
        // The small allowance absorbs float rounding in the subtraction. The upper bound allows
        // two frames, since a pulse can fall only on a frame.
        EXPECT_GT(pulses[i] - pulses[i - 1], 0.1f - 1e-4f);
        EXPECT_LE(pulses[i] - pulses[i - 1], 0.1f + 2 * 0.016f);
    }

    qv_Input_ClearBit(pad.downBits, 25);
    qv_Input_UpdateRepeat(&pad);
    EXPECT_FALSE(qv_Input_TestBit(pad.repeatBits, 25));
    // Release puts the timer back to idle, so the next press pulses at once instead of finishing
    // an old countdown.
    EXPECT_EQ(pad.repeatTimers[25], kQvRepeatIdle);
}

// What lies beyond the dead zone is stretched to fill 0 to 1 and the sign is kept: 0.6 with a zone
// of 0.2 gives (0.6 - 0.2) / (1 - 0.2) = 0.5. A zone of 1 or more would make that divisor zero or
// negative, so the result is then 0.
TEST_F(InputTable, DeadZonesStretchTheRestOfTheRange) {
    const struct {
        float value, dead_zone, expected;
    } cases[] = {
        {0.1f, 0.2f, 0.0f},   {0.6f, 0.2f, 0.5f}, {-0.6f, 0.2f, -0.5f}, {1.0f, 0.2f, 1.0f},
        {0.9f, 1.0f, 0.0f},   {0.9f, 1.5f, 0.0f}, {-1.0f, 0.0f, -1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(qv_Input_ApplyDeadZone(c.value, c.dead_zone), c.expected, 1e-6f) << c.value << " dz " << c.dead_zone;
    }
}

TEST_F(InputTable, StickCrossAxisDeadZoneGrowsWithTheDominantAxis) {
    QV::InputDeviceRecord pad = PadRecord();
    // X dominates here: (0.9 - 0.2) / 0.8 = 0.875. The last argument is the cross factor for Y, so
    // it is Y whose zone grows.
    qv_Input_SetStick(&pad, 0, 3, 0.9f, 0.4f, 0.2f, 0.2f, 0.0f, 0.5f);
    EXPECT_NEAR(pad.values[0], 0.875f, 1e-5f);
    // With the grown zone, Y becomes (0.4 - 0.3875) / (1 - 0.3875) = 0.0204.
    EXPECT_NEAR(pad.values[3], 0.0204f, 1e-4f);  // the Y dead zone grew to 0.3875

    qv_Input_SetStick(&pad, 0, 3, 0.9f, 0.4f, 0.2f, 0.2f, 0.0f, 0.0f);
    // A cross factor of 0 leaves the Y zone at 0.2, so Y is (0.4 - 0.2) / 0.8 = 0.25.
    EXPECT_NEAR(pad.values[3], 0.25f, 1e-5f);

    // Y dominant: X takes the cross dead zone. A cross value that would grow past 1 stays finite.
    qv_Input_SetStick(&pad, 0, 3, 0.4f, -2.0f, 0.2f, 0.2f, 9.0f, 0.0f);
    // The input of -2 is out of range and would stretch to -2.25; the result is held to -1.
    EXPECT_FLOAT_EQ(pad.values[3], -1.0f);
    EXPECT_TRUE(std::isfinite(pad.values[0]));
    EXPECT_EQ(pad.values[0], 0.0f);

    // Raw values, with the centre offset taken off.
    qv_Input_SetStickRaw(&pad, 7, 10, 32767 + 1000, 0, 0.0f, 0.0f, 0.0f, 0.0f, 1000, 0, true, false);
    // The offset comes off before any limit is applied: 33767 - 1000 = 32767, which is full
    // deflection. Limiting to 32767 first would leave 31767, about 0.97.
    EXPECT_FLOAT_EQ(pad.values[7], 1.0f);
    EXPECT_FLOAT_EQ(pad.values[10], 0.0f);
}

// The signed axis in channel 0 is split into channel 1 for its negative side and channel 2 for its
// positive side. Each side holds a magnitude, while the axis keeps its sign.
TEST_F(InputTable, SplitAxisSetsDownBitsFromTheEightBitThreshold) {
    QV::InputDeviceRecord pad = PadRecord();
    pad.values[0] = -0.5f;  // 8-bit 63: not down
    qv_Input_SplitAxis(&pad, 0, 1, 2, 1, 0, 2, 0);
    // 0.5 * 127 = 63.5 is cut to 63, not rounded. Rounding would give 64 and set the down bit.
    EXPECT_EQ(pad.values8[1], 63);
    EXPECT_EQ(pad.values8[0], -63);
    EXPECT_EQ(pad.values[2], 0.0f);
    EXPECT_EQ(pad.downBits[0], 0u);

    pad.values[0] = 0.504f;  // 8-bit 64: down, with the axis
    qv_Input_SplitAxis(&pad, 0, 1, 2, 1, 0, 2, 0);
    EXPECT_EQ(pad.values8[2], 64);
    // The 16-bit value is cut the same way: 0.504 * 32767 = 16514.6 becomes 16514.
    EXPECT_EQ(pad.values16[2], 16514);
    EXPECT_EQ(pad.values[1], 0.0f);
    // Two bits go down together, the positive side's channel 2 and the axis channel 0, so a caller
    // may ask about either.
    EXPECT_EQ(pad.downBits[0], (1u << 2) | 1u);

    pad.values[0] = 0.0f;
    qv_Input_SplitAxis(&pad, 0, 1, 2, 1, 0, 2, 0);
    EXPECT_EQ(pad.values16[2], 0);
    EXPECT_EQ(pad.values8[0], 0);
}

TEST_F(InputTable, SetAxisClampsRawValuesAndMovesTheMagnitudeToOneHalf) {
    QV::InputDeviceRecord pad = PadRecord();
    qv_Input_SetAxis(&pad, 14, 15, 16, -32768, 0.0f);
    EXPECT_FLOAT_EQ(pad.values[14], -1.0f);
    // The raw range has one more step below zero than above it. Clamping -32768 to -32767 makes
    // both ends reach exactly 1 in size, and the 8-bit magnitude reach 127.
    EXPECT_EQ(pad.values16[14], -32767);
    EXPECT_EQ(pad.values8[15], 127);
    EXPECT_FLOAT_EQ(pad.values[15], 1.0f);

    // Crossing over to the other side leaves nothing held on the first one.
    qv_Input_SetAxis(&pad, 14, 15, 16, 16384, 0.0f);
    // 16384 / 32767 is just over 0.5. The test asks for a little less, to leave room for rounding.
    EXPECT_GT(pad.values[16], 0.49f);
    EXPECT_EQ(pad.values[15], 0.0f);
    EXPECT_EQ(pad.values8[15], 0);

    // 1000 / 32767 is about 0.03, well under the zone of 0.2, so the value left from the call
    // before must drop to 0 as well.
    qv_Input_SetAxis(&pad, 14, 15, 16, 1000, 0.2f);  // inside the dead zone
    EXPECT_EQ(pad.values[14], 0.0f);
    EXPECT_EQ(pad.values16[16], 0);
}

TEST_F(InputTable, ChannelsOutsideTheRecordAreRefused) {
    QV::InputDeviceRecord pad = PadRecord();
    const QV::InputDeviceRecord before = pad;
    // Channel 44 is the last valid one of 45, but its two halves are not valid. The call must be
    // refused whole, with nothing written to channel 44.
    qv_Input_SetAxis(&pad, 44, 45, 46, 32767, 0.0f);
    qv_Input_SetStick(&pad, -1, 3, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    qv_Input_SplitAxis(&pad, 0, 1, 2, 1, 0, 200, 0);
    qv_Input_RampAxis(&pad, 127, 128, 129);
    qv_Input_RampButton(&pad, 45);
    pad.channelCount = 200;  // a damaged count cannot reach past the arrays either
    // 130 is below the false count of 200, so checking the record's own count would let it
    // through; a limit fixed by the arrays has to stop it.
    qv_Input_RampButton(&pad, 130);
    // The count was changed by the test itself, so it goes back before the records are compared
    // byte for byte.
    pad.channelCount = before.channelCount;
    EXPECT_EQ(std::memcmp(&pad, &before, sizeof pad), 0);

    // A null record is left alone by every per-record call.
    qv_Input_SetAxis(nullptr, 0, 1, 2, 1, 0.0f);
    qv_Input_SetStick(nullptr, 0, 3, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    qv_Input_SplitAxis(nullptr, 0, 1, 2, 1, 0, 2, 0);
    qv_Input_RampAxis(nullptr, 0, 1, 2);
    qv_Input_RampButton(nullptr, 0);
    qv_Input_UpdateEdges(nullptr);
    qv_Input_UpdateRepeat(nullptr);
    qv_Input_ReleaseDevice(nullptr);
}

// A call with a bad index must change no record at all, so the loop further down looks through the
// whole table, leaving out record 3, which was changed on purpose.
TEST_F(InputTable, PerRecordSettingsIgnoreIndicesOutsideTheTable) {
    qv_Input_SetRepeatTiming(3, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(qv_Input_GetRecord(3)->repeatDelay, 0.5f);
    EXPECT_FLOAT_EQ(qv_Input_GetRecord(3)->repeatInterval, 0.25f);
    qv_Input_SetRepeatTiming(16, 9.0f, 9.0f);
    qv_Input_SetRepeatTiming(-1, 9.0f, 9.0f);
    qv_Input_SetEmulationSpeed(16, 1.0f);
    qv_Input_SetEmulationSpeed(2, 0.0f);   // not a time: ignored rather than an infinite rate
    qv_Input_SetEmulationSpeed(2, -1.0f);
    // Comparisons with NaN are false, so a test for "zero or less" would not catch it.
    qv_Input_SetEmulationSpeed(2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(qv_Input_GetRecord(2)->emulationRate, 2.0f);
    for (int i = 0; i < kQvInputRecords; ++i) {
        if (i == 3) continue;
        EXPECT_FLOAT_EQ(qv_Input_GetRecord(i)->repeatDelay, 0.2f) << i;
    }

    // This setter takes no index: record 7 gets the zones though it has no device. X and Y
    // alternate, so the first value goes to entries 0 and 2 and the second to 1 and 3.
    qv_Input_SetStickDeadZones(0.1f, 0.3f);
    const float* zones = qv_Input_GetRecord(7)->deadZones;
    EXPECT_FLOAT_EQ(zones[0], 0.1f);
    EXPECT_FLOAT_EQ(zones[1], 0.3f);
    EXPECT_FLOAT_EQ(zones[2], 0.1f);
    EXPECT_FLOAT_EQ(zones[3], 0.3f);
}

TEST_F(InputTable, NamesOfKindsAndChannels) {
    // Case does not matter, but the whole name has to match: "BUTTON" alone finds nothing.
    // CUSTOM_1 is not found either, although channel numbers such as 34 do give CUSTOM names
    // below.
    const struct {
        const char* name;
        int channel;
    } finds[] = {{"button_box", 27}, {"BUTTON_BACK", 29}, {"button_x", 24}, {"Left_Stick_Y", 3},
                 {"CUSTOM_1", -1},   {"BUTTON", -1},      {"", -1},         {nullptr, -1}};
    for (const auto& f : finds) EXPECT_EQ(qv_Input_FindChannel(f.name), f.channel) << (f.name ? f.name : "null");

    EXPECT_STREQ(qv_Input_GetChannelName(0), "LEFT_STICK_X");
    EXPECT_STREQ(qv_Input_GetChannelName(34), "CUSTOM_5");
    EXPECT_STREQ(qv_Input_GetChannelName(35), "UNKNOWN");
    EXPECT_STREQ(qv_Input_GetChannelName(-1), "UNKNOWN");

    EXPECT_STREQ(qv_Input_GetKindName(3), "IDT_KEYBOARD");
    EXPECT_STREQ(qv_Input_GetKindName(23), "IDT_PS_VITA_REMOTE_PLAY");
    // Kind 23 is the last with a name. Numbers outside the range give a fixed text, never null, so
    // the result can be printed unchecked.
    EXPECT_STREQ(qv_Input_GetKindName(24), "ERROR");
    EXPECT_STREQ(qv_Input_GetKindName(-1), "ERROR");

    QV::InputDeviceRecord record = PadRecord();
    const struct {
        int kind;
        const char* display;
    } displays[] = {{IDT_XINPUT, "UNKNOWN"}, {IDT_KEYBOARD, "KEYBOARD"}, {IDT_NOT_CONNECTED, "NOT CONNECTED"},
                    {IDT_PXL, "PanthaXL"},   {IDT_PAD, "STANDARD PAD"},  {99, "ERROR"}};
    for (const auto& d : displays) {
        // One record serves for all rows and only its kind changes, so the display name cannot
        // come from another field.
        record.kind = d.kind;
        EXPECT_STREQ(qv_Input_GetDeviceName(&record), d.display) << d.kind;
    }
    EXPECT_STREQ(qv_Input_GetDeviceName(nullptr), "ERROR");
}

TEST_F(InputTable, ClearAllForgetsEveryChannelKeyAndTypedCharacter) {
    QV::InputDeviceRecord& mouse = *qv_Input_GetMouseRecord();
    // Everything is filled with nonzero values first, at low and high indices, so that a group or
    // an array end left uncleared would show.
    mouse.downBits[0] = mouse.pressedBits[0] = mouse.previousDownBits[0] = mouse.repeatBits[0] = ~0u;
    mouse.analogBits[1] = mouse.axisBits[1] = ~0u;
    mouse.values[44] = 0.5f;
    mouse.values16[3] = 7;
    mouse.values8[127] = 9;
    // Key states live in the keyboard's key records and typed characters in a queue of their own,
    // so clearing the device records alone would miss both.
    SetKey(30, true);
    KeyOf(30).keyRepeatTimer = 0.1f;
    qv_Input_PushTypedChar(30, 'a', 10, 0);

    qv_Input_ClearAll();
    EXPECT_EQ(mouse.downBits[0] | mouse.pressedBits[0] | mouse.previousDownBits[0] | mouse.repeatBits[0], 0u);
    EXPECT_EQ(mouse.analogBits[1] | mouse.axisBits[1], 0u);
    EXPECT_EQ(mouse.values[44], 0.0f);
    EXPECT_EQ(mouse.values16[3], 0);
    EXPECT_EQ(mouse.values8[127], 0);
    EXPECT_EQ(KeyOf(30).keyFlags, 0u);
    // A cleared key timer is idle, not 0, the same state a released channel has.
    EXPECT_EQ(KeyOf(30).keyRepeatTimer, kQvRepeatIdle);
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
}

TEST_F(InputTable, UpdateRunsOnlyWhileActiveOrAskedToReadInTheBackground) {
    SetKey(57, true);  // Space: the pad's button B
    // SetUp turned background reading on. Without it and with no active window the update does
    // nothing, although the key is already down.
    qv_Input_SetProcessWhileInactive(false);
    Tick();
    EXPECT_FALSE(Bit(Keyboard().downBits, 25));
    qv_Input_SetProcessWhileInactive(true);
    Tick();
    EXPECT_TRUE(Bit(Keyboard().downBits, 25));
    EXPECT_TRUE(Bit(Keyboard().pressedBits, 25));
    // The mask goes by record number, not by kind: the keyboard is kind 3 but sits in record 0, so
    // bit 0 is set and the value is 1.
    EXPECT_EQ(qv_Input_GetActivityMask(), 1u);
    EXPECT_TRUE(qv_Input_WasKindActive(IDT_KEYBOARD));
    EXPECT_FALSE(qv_Input_WasKindActive(IDT_MOUSE));
    qv_Input_ClearActivity();
    EXPECT_EQ(qv_Input_GetActivityMask(), 0u);
}

TEST_F(InputTable, WhileTheConsoleIsOpenOnlyTheKeyboardReports) {
    QV::InputDeviceRecord& pad = *qv_Input_GetRecord(2);
    pad = PadRecord();
    // PadRecord clears the index, so it is put back to match the record's place in the table.
    pad.index = 2;
    // The bits and values are set beforehand, so finding zeros after the frame proves they were
    // wiped and not merely never set.
    pad.pressedBits[0] = pad.repeatBits[0] = 1u << 24;
    pad.values[24] = 1.0f;
    pad.values8[24] = 127;
    SetKey(57, true);
    qv_Console_SetOpen(true);
    Tick();
    EXPECT_EQ(pad.pressedBits[0] | pad.downBits[0] | pad.repeatBits[0], 0u);
    EXPECT_EQ(pad.values[24], 0.0f);
    EXPECT_EQ(pad.values8[24], 0);
    EXPECT_TRUE(Bit(Keyboard().downBits, 25));
}

TEST_F(InputTable, AResetRequestKeepsEverythingAtZeroForThreeQuartersOfASecond) {
    SetKey(57, true);
    Tick();
    qv_System_RequestInputReset();
    int frames = 0;
    // The limit of 100 frames ends the test if the request never finishes.
    for (; frames < 100 && qv_System_IsInputResetRequested(); ++frames) {
        // Each update during the reset wipes the key flags, so the key must be pressed again every
        // frame to act as held.
        SetKey(57, true);  // held throughout
        Tick(40);
        EXPECT_FALSE(Bit(Keyboard().downBits, 25)) << "frame " << frames;
        EXPECT_EQ(KeyOf(57).keyFlags, 0u);
    }
    // 40 ms frames: the request ends in the first frame more than 0.75 s after it (0.76 s).
    EXPECT_EQ(frames, 19);
    EXPECT_NE(qv_GetControlWrapper(), nullptr);
    // The last frame of the reset wiped the key too, so it needs a new press before the normal
    // update can see it.
    SetKey(57, true);
    Tick();
    EXPECT_TRUE(Bit(Keyboard().downBits, 25));
}

TEST_F(InputTable, ReleasingAndShuttingDownFreeTheRecords) {
    QV::InputDeviceRecord* keyboard = qv_Input_GetKeyboardRecord();
    qv_Input_ReleaseDevice(keyboard);
    // The record is part of the table, so the pointer stays good after the release. The shared
    // keyboard pointer is cleared as well, which lets later steps see that there is no keyboard.
    EXPECT_EQ(keyboard->kind, IDT_NOT_CONNECTED);
    EXPECT_EQ(keyboard->channelKeys, nullptr);
    EXPECT_EQ(keyboard->keyRecords, nullptr);
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), nullptr);
    qv_Input_ReleaseDevice(keyboard);  // already free
    Tick();                            // no keyboard: its step is skipped

    // Past 16 records the layer makes records of its own, which shut-down frees.
    for (int i = 2; i < kQvInputRecords; ++i) ASSERT_TRUE(qv_InputPC_IsTableRecord(qv_InputPC_TakeRecord()));
    qv_Input_State().keyboard = qv_InputPC_TakeRecord();
    ASSERT_NE(qv_Input_State().keyboard, nullptr);
    EXPECT_FALSE(qv_InputPC_IsTableRecord(qv_Input_State().keyboard));
    EXPECT_EQ(qv_Input_State().keyboard->index, 16);
    qv_Input_State().keyboard->kind = IDT_KEYBOARD;
    // The call names no record, so the shared keyboard pointer and the record's kind are set
    // before it.
    qv_Keyboard_SetupPad();
    qv_Input_Shutdown();
    EXPECT_EQ(qv_Input_GetKeyboardRecord(), nullptr);
    EXPECT_EQ(qv_Input_GetMouseRecord(), nullptr);
    // The table itself outlives shut-down: record 1 can still be asked for and reads as not
    // connected.
    EXPECT_EQ(qv_Input_GetRecord(1)->kind, IDT_NOT_CONNECTED);
}

TEST_F(InputTable, FlagBitsHaveOneMeaningEach) {
    constexpr std::uint32_t record_flags[] = {kQvInputFlagActive, kQvInputFlagCreated, kQvInputFlagActivity,
                                              kQvInputFlagWindowMode};
    constexpr std::uint32_t key_flags[] = {kQvKeyDown, kQvKeyRepeat, kQvKeyPressed, kQvKeyReleasePending};
    // The list needs pointers of one type, so both arrays must have the same length; a flag added
    // to one alone will not compile. The two sets are checked apart because they live in different
    // fields and may share bits.
    for (const auto* flags : {&record_flags, &key_flags}) {
        std::uint32_t seen = 0;
        for (std::uint32_t flag : *flags) {
            // flag & (flag - 1) removes the lowest set bit, so anything left over means a second
            // bit: 6 & 5 = 4.
            EXPECT_EQ(flag & (flag - 1), 0u) << "one bit";
            EXPECT_EQ(seen & flag, 0u) << "shared bit";
            seen |= flag;
        }
    }
}

}  // namespace qv_input_table_test
