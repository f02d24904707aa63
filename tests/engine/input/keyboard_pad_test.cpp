// Input emulation: the keyboard as a pad (its bindings and ramps), the device dump's text, and the mouse as a
// touch contact in the touch-point map.
#include "input_TestSupport.h"

#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputDump.h"
#include "engine/input/qv_KeyboardPad.h"
#include "engine/input/touch/qv_MouseTouch.h"
#include "engine/input/touch/qv_TouchPoints.h"

#include <string>
#include <vector>

namespace qv_keyboard_pad_test {

using qv_input_test::InputTest;

// Scan codes, used as indexes into the key records. The default bindings put them on the left
// stick's four half channels: 30 on channel 1, 32 on 2, 17 on 4 and 31 on 5.
constexpr int kA = 30, kD = 32, kS = 31, kW = 17;

class KeyboardPad : public InputTest {
protected:
    // Holds keys for a number of 16 ms frames.
    static void Hold(std::initializer_list<int> keys, int frames) {
        // Keys are set down again before each Tick and let go after the last one, with no Tick
        // following the release. A value read after Hold is therefore that of the last held frame,
        // and a second Hold of the same key carries the ramp on without a gap.
        for (int frame = 0; frame < frames; ++frame) {
            for (int key : keys) SetKey(key, true);
            Tick();
        }
        for (int key : keys) SetKey(key, false);
    }
    static float Value(int channel) { return Keyboard().values[channel]; }
};

TEST_F(KeyboardPad, SetUpGivesTheDefaultBindings) {
    const struct {
        int channel, key;
    } bindings[] = {{1, 30},  {2, 32},  {4, 17},  {5, 31},  {6, 18},  {8, 203}, {9, 205},  {11, 200},
                    {12, 208}, {13, 207}, {15, 75}, {16, 77}, {18, 72}, {19, 80}, {20, 29},  {21, 56},
                    {22, 157}, {23, 184}, {24, 28}, {25, 57}, {26, 42}, {27, 54}, {28, 14},  {29, 156},
                    {0, 0},   {3, 0},   {14, 0},  {30, 0},  {127, 0}};
    for (const auto& b : bindings) EXPECT_EQ(qv_Keyboard_GetChannelKey(b.channel), b.key) << b.channel;
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(17), 4);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(99), -1);
    // The rate is deflection per second: 2.0 gives 0.032 for a 16 ms frame, so a full ramp takes
    // half a second. The ramp tests that keep this default take their expected values from that
    // step.
    EXPECT_FLOAT_EQ(Keyboard().emulationRate, 2.0f);
}

// Channels run from 0 to 127 and keys from 0 to 255. The setter ignores a channel or key outside
// its range, while the two lookups answer -1.
TEST_F(KeyboardPad, ChannelKeyCallsRefuseWhatIsOutOfRange) {
    qv_Keyboard_SetChannelKey(3, 0x10);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(0x10), 3);
    qv_Keyboard_SetChannelKey(128, 0x10);
    qv_Keyboard_SetChannelKey(-1, 0x10);
    qv_Keyboard_SetChannelKey(5, 256);  // would index past the key records
    EXPECT_EQ(qv_Keyboard_GetChannelKey(5), 31);
    EXPECT_EQ(qv_Keyboard_GetChannelKey(128), -1);
    // Key 0 marks a channel with no binding, so the search has to refuse it. Otherwise it would
    // match channel 0, which the defaults leave unbound.
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(0), -1);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(300), -1);

    qv_Input_ReleaseDevice(qv_Input_GetKeyboardRecord());
    EXPECT_EQ(qv_Keyboard_GetChannelKey(1), -1);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(30), -1);
    qv_Keyboard_SetChannelKey(1, 30);
}

TEST_F(KeyboardPad, AHeldKeyRampsItsHalfAndTheAxis) {
    Hold({kA}, 16);  // 0.256 s
    // Sixteen steps of 0.032 make 0.512, within one step of 0.5. The half channel counts up from 0
    // towards 1, and the X axis takes its negative.
    EXPECT_NEAR(Value(kQvChannelLeftStickLeft), 0.5f, 0.032f);
    EXPECT_NEAR(Value(kQvChannelLeftStickX), -0.5f, 0.032f);
    EXPECT_EQ(Keyboard().values8[kQvChannelLeftStickX], -Keyboard().values8[kQvChannelLeftStickLeft]);

    // Released, the axis falls back at the same rate: 0 by half a second.
    for (int frame = 0; frame < 32; ++frame) Tick();
    // Thirty-two frames could take off 1.024, twice what was built up, so the exact zeros show
    // that the fall stops at 0 and does not overshoot.
    EXPECT_EQ(Value(kQvChannelLeftStickLeft), 0.0f);
    EXPECT_EQ(Value(kQvChannelLeftStickX), 0.0f);
    EXPECT_EQ(Keyboard().values16[kQvChannelLeftStickX], 0);
}

// With both keys held the left half ramps on and the right half stays at 0; the two do not cancel
// out.
TEST_F(KeyboardPad, OpposingKeysLetTheNegativeHalfWin) {
    Hold({kA, kD}, 10);
    EXPECT_LT(Value(kQvChannelLeftStickX), 0.0f);
    EXPECT_EQ(Value(kQvChannelLeftStickRight), 0.0f);
}

TEST_F(KeyboardPad, ReversingJumpsToTheOtherSideFromZero) {
    Hold({kA}, 20);
    ASSERT_LT(Value(kQvChannelLeftStickX), -0.5f);
    Hold({kD}, 1);
    // Twenty frames to the left give about -0.64. One frame to the right gives 0.032, a single
    // step from zero and not -0.608, and the left half drops to 0 in that same frame.
    EXPECT_NEAR(Value(kQvChannelLeftStickX), 0.032f, 1e-5f);
    EXPECT_EQ(Value(kQvChannelLeftStickLeft), 0.0f);
}

TEST_F(KeyboardPad, TheDownKeyDrivesTheYAxisNegative) {
    Hold({kS}, 40);
    // Forty steps would add up to 1.28, so this exact -1.0 comes from the clamp. The 8-bit form is
    // scaled by 127 and so ends at -127, not -128.
    EXPECT_FLOAT_EQ(Value(kQvChannelLeftStickY), -1.0f);
    EXPECT_FLOAT_EQ(Value(kQvChannelLeftStickDown), 1.0f);
    EXPECT_EQ(Keyboard().values8[kQvChannelLeftStickY], -127);
    Hold({kW}, 40);
    EXPECT_FLOAT_EQ(Value(kQvChannelLeftStickY), 1.0f);
}

TEST_F(KeyboardPad, ButtonsRampToo) {
    Hold({57}, 5);  // Space: button B
    EXPECT_NEAR(Value(kQvChannelButtonB), 5 * 0.032f, 1e-5f);
    // The cast cuts off the fraction: 5 * 0.032 * 127 is 20.32, stored as 20.
    EXPECT_EQ(Keyboard().values8[kQvChannelButtonB], static_cast<std::int8_t>(5 * 0.032f * 127.0f));
}

TEST_F(KeyboardPad, ItsOwnAnalogueChannelsAreClearedEachFrameSoTheRampsRun) {
    // An analogue bit marks a channel fed directly: the ramps leave it alone while it is set.
    QV::InputDeviceRecord& keyboard = Keyboard();
    keyboard.values[kQvChannelLeftStickLeft] = 0.7f;
    qv_Input_SetBit(keyboard.analogBits, kQvChannelLeftStickX);
    qv_Input_SetBit(keyboard.analogBits, kQvChannelButtonB);
    keyboard.values[kQvChannelButtonB] = 0.3f;
    // The ramps are called directly here, because a Tick would clear the analogue bits before it
    // ran them.
    qv_Input_RampAxis(&keyboard, kQvChannelLeftStickX, kQvChannelLeftStickLeft, kQvChannelLeftStickRight);
    qv_Input_RampButton(&keyboard, kQvChannelButtonB);
    EXPECT_FLOAT_EQ(keyboard.values[kQvChannelLeftStickLeft], 0.7f);
    EXPECT_FLOAT_EQ(keyboard.values[kQvChannelButtonB], 0.3f);
    // The pad step starts each frame with no analogue channels of its own.
    Tick();
    // No key is down, so with the bits cleared one step at the default rate brings 0.7 down to
    // about 0.668.
    EXPECT_LT(keyboard.values[kQvChannelLeftStickLeft], 0.7f);
}

TEST_F(KeyboardPad, EmulationSpeedIsTheTimeToFullDeflection) {
    // The rate is the inverse of the time given: 1 / 0.25 is 4, or 0.064 a frame. Fifteen frames
    // reach 0.96, and the sixteenth would make 1.024 and is clamped to 1.
    qv_Input_SetEmulationSpeed(0, 0.25f);
    EXPECT_FLOAT_EQ(Keyboard().emulationRate, 4.0f);
    Hold({kA}, 15);  // 0.24 s
    EXPECT_LT(Value(kQvChannelLeftStickLeft), 1.0f);
    Hold({kA}, 1);
    EXPECT_FLOAT_EQ(Value(kQvChannelLeftStickLeft), 1.0f);

    const std::vector<qvInputDumpLine> dump = qv_Input_DumpDeviceText(10.0f, 20.0f, &Keyboard());
    ASSERT_GE(dump.size(), 2u);
    EXPECT_EQ(dump[0].text, "type:KEYBOARD - pDevice 0");
    EXPECT_EQ(dump[1].text, "Emulation speed:0.250000");
}

TEST_F(KeyboardPad, TheDumpListsEveryChannelTwoPerRow) {
    SetKey(kA, true);
    Tick();
    const std::vector<qvInputDumpLine> dump = qv_Input_DumpDeviceText(10.0f, 20.0f, &Keyboard());
    ASSERT_EQ(dump.size(), 2u + 128u);
    // Two heading lines come first, so channel n is at index 2 + n. After one step the value 0.032
    // shows as 4 in 8 bits (0.032 * 127 = 4.06) and 1048 in 16 bits (0.032 * 32767 = 1048.5), both
    // cut to whole numbers.
    EXPECT_EQ(dump[2 + 1].text, "[1]1 1 1\t0.0320\t\t4\t\t1048 LEFT_STICK_LEFT");
    EXPECT_FLOAT_EQ(dump[2].x, 10.0f + kQvDumpTextIndent);
    EXPECT_FLOAT_EQ(dump[3].x, 10.0f + kQvDumpOddColumn + kQvDumpTextIndent);
    EXPECT_FLOAT_EQ(dump[2].y, dump[3].y);
    EXPECT_FLOAT_EQ(dump[4].y, dump[3].y + kQvDumpLineHeight);
    EXPECT_EQ(dump[2 + 40].text.substr(dump[2 + 40].text.size() - 7), "UNKNOWN");

    // A free record has no emulation line; no record, no dump.
    const std::vector<qvInputDumpLine> free_dump = qv_Input_DumpDeviceText(0.0f, 0.0f, qv_Input_GetRecord(5));
    EXPECT_EQ(free_dump[0].text, "type:NOT CONNECTED - pDevice 5");
    EXPECT_EQ(free_dump.size(), 1u + 45u);
    EXPECT_TRUE(qv_Input_DumpDeviceText(0.0f, 0.0f, nullptr).empty());
}

using MouseTouch = InputTest;

TEST_F(MouseTouch, EachPressMakesAContactThatFollowsTheMouseUntilRelease) {
    QV::InputDeviceRecord& mouse = *qv_Input_GetMouseRecord();
    std::vector<std::int32_t> contacts;
    for (int press = 0; press < 2; ++press) {
        qv_Input_SetBit(mouse.downBits, kQvChannelButtonA);
        for (int frame = 0; frame < 3; ++frame) {
            mouse.positionX = 100 + frame;
            mouse.positionY = 50;
            qv_Mouse_EmulateTouch(&mouse);
            ASSERT_EQ(qv_TouchPoints_Count(), 1);
            const qvTouchPoint* contact = qv_TouchPoints_At(0);
            EXPECT_FLOAT_EQ(contact->x, 100.0f + frame);
            EXPECT_FLOAT_EQ(contact->y, 50.0f);
            EXPECT_EQ(contact->flags[0], kQvTouchNewContact);
            if (frame == 0) contacts.push_back(contact->id);
        }
        qv_Input_ClearBit(mouse.downBits, kQvChannelButtonA);
        qv_Mouse_EmulateTouch(&mouse);
        EXPECT_EQ(qv_TouchPoints_Count(), 0);
    }
    // The identifier is taken in the first frame of each press. The second press gets a new one,
    // 21 after 11, so a reader of the map can tell two presses apart.
    EXPECT_EQ(contacts, (std::vector<std::int32_t>{11, 21}));
    qv_Mouse_EmulateTouch(nullptr);
}

TEST_F(MouseTouch, TheMapHoldsSixteenContactsInIdentifierOrderAndResets) {
    for (int id = 40; id > 24; --id) ASSERT_NE(qv_TouchPoints_Insert(id), nullptr);
    // Identifiers 40 down to 25 have filled the sixteen places, so a new one gets null. An
    // identifier already in the map still gets its own entry back, even while the map is full.
    EXPECT_EQ(qv_TouchPoints_Insert(99), nullptr);
    EXPECT_EQ(qv_TouchPoints_Insert(30), qv_TouchPoints_Find(30));  // already there
    EXPECT_EQ(qv_TouchPoints_At(0)->id, 25);
    EXPECT_EQ(qv_TouchPoints_At(15)->id, 40);
    EXPECT_EQ(qv_TouchPoints_At(16), nullptr);
    EXPECT_TRUE(qv_TouchPoints_Remove(30));
    EXPECT_FALSE(qv_TouchPoints_Remove(30));
    EXPECT_EQ(qv_TouchPoints_Count(), 15);
    qv_Input_ResetTouchPoints();
    EXPECT_EQ(qv_TouchPoints_Count(), 0);
    EXPECT_EQ(qv_TouchPoints_Find(25), nullptr);
}

}  // namespace qv_keyboard_pad_test
