// The keyboard: key names, the keyboard pad, keyboard queries and the keyboard device.
#include "control_TestSupport.h"
#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputDump.h"
#include "engine/input/hooks/qv_InputHooks.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/input/qv_Keyboard.h"
#include "engine/input/qv_KeyboardPad.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/input/qv_MouseTouch.h"
#include "engine/input/qv_TouchPoints.h"
#include "engine/system/platform/qv_Window.h"
#include "input_TestSupport.h"
#include "tests/support/child_process.h"

#include <cstring>
#include <string>
#include <vector>

// Key and button names: the name table's lookups, display names, and the names of inputs pressed or held.
namespace qv_key_names_test {

using namespace qv_control_test;

// Names match without regard to case, and the kind is an optional output. Several rows can share a
// name or a code, so the order of the table decides which one a lookup returns.
TEST(KeyNames, LookupsTakeTheFirstMatchingRow) {
    int kind = -1;
    EXPECT_EQ(qv_Control_FindKeyCode("pc_a", &kind), 30);
    EXPECT_EQ(kind, kQvControlKeyboard);
    EXPECT_EQ(qv_Control_FindKeyCode("PC_MOUSE_WHEEL_UP", &kind), 243);  // the button, not the later axis
    EXPECT_EQ(kind, kQvControlMouseButton);
    EXPECT_EQ(qv_Control_FindKeyCode("PC_MOUSE_ANY", &kind), kQvAnyMouseButtonCode);
    EXPECT_EQ(qv_Control_FindKeyCode("NOPE"), -1);
    EXPECT_EQ(qv_Control_FindKeyCode(nullptr), -1);
    EXPECT_EQ(qv_Control_FindKeyRow("LSTICK_X"), 0);
    // The same name stands in rows 199 and 207; the search by name stops at the first. Row 207 is
    // the last of the table, so 208 gives null.
    EXPECT_EQ(qv_Control_FindKeyRow("PC_MOUSE_WHEEL_DOWN"), 199);
    EXPECT_EQ(qv_Control_FindKeyRow(""), -1);

    EXPECT_STREQ(qv_Control_GetKeyRowName(207), "PC_MOUSE_WHEEL_DOWN");
    EXPECT_EQ(qv_Control_GetKeyRowName(208), nullptr);
    EXPECT_EQ(qv_Control_GetKeyRowName(-1), nullptr);

    // Code 24 is used by rows of different kinds, and without a kind the earliest row wins.
    // Callers who know the kind should pass it, as the lookups below do: 29 as a keyboard code can
    // only give a keyboard name.
    EXPECT_STREQ(qv_Control_GetKeyNameByCode(24), "BUT_A");  // not PC_O, nor PC_JOYSTICK_1
    EXPECT_STREQ(qv_Control_GetKeyNameByKindCode(29, kQvControlKeyboard), "PC_LCONTROL");
    EXPECT_STREQ(qv_Control_GetKeyNameByKindCode(15, kQvControlPad), "DPAD_LEFT");
    EXPECT_STREQ(qv_Control_GetKeyNameByKindCode(11, kQvControlMouseAxis), "PC_MOUSE_WHEEL_UP");
    EXPECT_EQ(qv_Control_GetKeyNameByCode(9999), nullptr);

    std::int32_t code = 0;
    // This lookup takes the name without its PC_ prefix and ignores case, so "f9" finds PC_F9.
    // Null and a name far longer than the table's are refused with false.
    EXPECT_TRUE(qv_Control_FindPcKeyCode("f9", &code));
    EXPECT_EQ(code, 67);
    EXPECT_TRUE(qv_Control_FindPcKeyCode("mouse_left", &code));
    EXPECT_EQ(code, 240);
    EXPECT_FALSE(qv_Control_FindPcKeyCode("DPAD_UP", &code));  // a pad row
    EXPECT_FALSE(qv_Control_FindPcKeyCode(nullptr, &code));
    EXPECT_FALSE(qv_Control_FindPcKeyCode(std::string(100, 'A').c_str(), &code));
}

using KeyDisplayNames = qv_input_test::InputTest;

// Three sources are tried in turn. The layout calls 0xC8 "Up", which becomes "UP"; 0x56 has no
// layout name and falls back to its fixed one; 197 has neither and shows its number. A code
// outside 0 to 255 gives an empty string, not a number.
TEST_F(KeyDisplayNames, TheLayoutsNameUpperCasedThenTheFixedNameThenTheNumber) {
    EXPECT_EQ(qv_Control_GetKeyDisplayName(0xC8), u"UP");
    EXPECT_EQ(qv_Control_GetKeyDisplayName(0x1D), u"CTRL");
    EXPECT_EQ(qv_Control_GetKeyDisplayName(0x56), u"OEM_102");  // the layout has no such key
    EXPECT_EQ(qv_Control_GetKeyDisplayName(197), u"197");       // pause: no name anywhere
    EXPECT_EQ(qv_Control_GetKeyDisplayName(256), u"");
    EXPECT_EQ(qv_Control_GetKeyDisplayName(-5), u"");

    EXPECT_EQ(std::u16string(qv_Control_GetKeyFixedName(42)), u"LEFT SHIFT");
    EXPECT_EQ(std::u16string(qv_Control_GetKeyFixedName(0)), u"");
    // The reverse search matches the fixed names: the layout itself calls code 42 just "Shift".
    // Unlike the key-table lookups it respects case, and 0 means not found.
    EXPECT_EQ(qv_Control_FindCodeByDisplayName("LEFT SHIFT"), 42);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName("LEFT WIN"), 219);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName("NUM ENTER"), 156);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName("left shift"), 0);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName(""), 0);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName(nullptr), 0);
}

using InputNames = ControlTest;

// The flag chooses the direction of the walk through the name table, which matters where several
// rows share a code. Names come back as pointers, and null means that nothing fits.
TEST_F(InputNames, ThePressedInputIsNamedAndAPadChoosesThePlayerSlot) {
    EXPECT_EQ(qv_Control_GetPressedInputName(0, false), nullptr);
    Press(kKeyC);
    EXPECT_STREQ(qv_Control_GetPressedInputName(0, false), "PC_C");
    // A press lasts for one update, so the same question asked after a Tick finds nothing.
    Tick();
    EXPECT_EQ(qv_Control_GetPressedInputName(0, false), nullptr);

    // A pad button: the first row of its channel, or the last walking backwards; any slot finds it.
    PadsOnlyFor(5);
    PressPad(2, kButtonA);
    // The search without a slot finds the press on pad 2, and afterwards player slot 1 reads 5.
    // Asking for the name is therefore not a plain query; it can settle which slot the player
    // uses.
    EXPECT_STREQ(qv_Control_GetPressedInputName(kQvSlotNone, false), "BUT_A");
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), 5);
    EXPECT_STREQ(qv_Control_GetPressedInputName(5, true), "PC_JOYSTICK_1");
    // Slot 4 has no press to report, and 16 and -4 are no slots at all; the three cases look the
    // same to the caller.
    EXPECT_EQ(qv_Control_GetPressedInputName(4, false), nullptr);
    EXPECT_EQ(qv_Control_GetPressedInputName(16, false), nullptr);
    EXPECT_EQ(qv_Control_GetPressedInputName(-4, false), nullptr);

    // Axes are never named as pressed, but are as held.
    qv_Input_ClearBit(Pad(2).pressedBits, kButtonA);
    qv_Input_ClearBit(Pad(2).downBits, kButtonA);
    PressPad(2, kStickX);
    EXPECT_EQ(qv_Control_GetPressedInputName(5, false), nullptr);
    EXPECT_STREQ(qv_Control_GetHeldInputName(5, false), "LSTICK_X");
    EXPECT_EQ(qv_Control_GetHeldInputName(-1, false), nullptr);
}

// Opening the console silences the held and the pressed names alike, though the space key's record
// still has it down.
TEST_F(InputNames, HeldKeysAreNamedUnlessTheConsoleIsOpen) {
    SetKey(kKeySpace, true);
    EXPECT_STREQ(qv_Control_GetHeldInputName(0, false), "PC_SPACE");
    qv_Console_SetOpen(true);
    EXPECT_EQ(qv_Control_GetHeldInputName(0, false), nullptr);
    EXPECT_EQ(qv_Control_GetPressedInputName(0, false), nullptr);
}

}  // namespace qv_key_names_test

// Input emulation: the keyboard as a pad (its bindings and ramps), the device dump's text, and the mouse as a
// touch contact in the touch-point map.
namespace qv_keyboard_pad_test {

using qv_input_test::InputTest;

// The A and D keys drive the left stick's X axis, S and W its Y axis.
constexpr int kA = 30, kD = 32, kS = 31, kW = 17;

class KeyboardPad : public InputTest {
protected:
    // Holds keys for a number of 16 ms frames.
    static void Hold(std::initializer_list<int> keys, int frames) {
        // There is no Tick after the release, so the channel values stay as the last held frame
        // left them. A key let go here starts to fall back at the next Tick, unless another Hold
        // sets it down first.
        for (int frame = 0; frame < frames; ++frame) {
            for (int key : keys) SetKey(key, true);
            Tick();
        }
        for (int key : keys) SetKey(key, false);
    }
    static float Value(int channel) { return Keyboard().values[channel]; }
};

TEST_F(KeyboardPad, SetUpGivesTheDefaultBindings) {
    // Each row pairs a pad channel with the scan code that drives it. The last row holds channels
    // without a key, which read 0; 127 is the highest channel there is.
    const struct {
        int channel, key;
    } bindings[] = {{1, 30},  {2, 32},  {4, 17},  {5, 31},  {6, 18},  {8, 203}, {9, 205},  {11, 200},
                    {12, 208}, {13, 207}, {15, 75}, {16, 77}, {18, 72}, {19, 80}, {20, 29},  {21, 56},
                    {22, 157}, {23, 184}, {24, 28}, {25, 57}, {26, 42}, {27, 54}, {28, 14},  {29, 156},
                    {0, 0},   {3, 0},   {14, 0},  {30, 0},  {127, 0}};
    for (const auto& b : bindings) EXPECT_EQ(qv_Keyboard_GetChannelKey(b.channel), b.key) << b.channel;
    // The search runs the other way, from key to channel, and gives -1 for a key that no channel
    // uses.
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(17), 4);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(99), -1);
    EXPECT_FLOAT_EQ(Keyboard().emulationRate, 2.0f);
}

TEST_F(KeyboardPad, ChannelKeyCallsRefuseWhatIsOutOfRange) {
    qv_Keyboard_SetChannelKey(3, 0x10);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(0x10), 3);
    qv_Keyboard_SetChannelKey(128, 0x10);
    qv_Keyboard_SetChannelKey(-1, 0x10);
    // Channel 5 must keep its old key 31: a refused call changes nothing, it does not clear the
    // binding.
    qv_Keyboard_SetChannelKey(5, 256);  // would index past the key records
    EXPECT_EQ(qv_Keyboard_GetChannelKey(5), 31);
    EXPECT_EQ(qv_Keyboard_GetChannelKey(128), -1);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(0), -1);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(300), -1);

    // The bindings can be reached only while there is a keyboard record. After the release the
    // lookups answer -1 even for the default pair of channel 1 and key 30, and the setter must
    // cope with having nowhere to write.
    qv_Input_ReleaseDevice(qv_Input_GetKeyboardRecord());
    EXPECT_EQ(qv_Keyboard_GetChannelKey(1), -1);
    EXPECT_EQ(qv_Keyboard_FindChannelForKey(30), -1);
    qv_Keyboard_SetChannelKey(1, 30);
}

TEST_F(KeyboardPad, AHeldKeyRampsItsHalfAndTheAxis) {
    Hold({kA}, 16);  // 0.256 s
    EXPECT_NEAR(Value(kQvChannelLeftStickLeft), 0.5f, 0.032f);
    EXPECT_NEAR(Value(kQvChannelLeftStickX), -0.5f, 0.032f);
    // The 8-bit values mirror each other exactly, because rounding is towards zero on both sides:
    // 0.512 * 127 is 65.02, giving 65 and -65.
    EXPECT_EQ(Keyboard().values8[kQvChannelLeftStickX], -Keyboard().values8[kQvChannelLeftStickLeft]);

    // Released, the axis falls back at the same rate: 0 by half a second.
    for (int frame = 0; frame < 32; ++frame) Tick();
    EXPECT_EQ(Value(kQvChannelLeftStickLeft), 0.0f);
    EXPECT_EQ(Value(kQvChannelLeftStickX), 0.0f);
    // The 16-bit form has to return to 0 along with the float, since readers may use either.
    EXPECT_EQ(Keyboard().values16[kQvChannelLeftStickX], 0);
}

TEST_F(KeyboardPad, OpposingKeysLetTheNegativeHalfWin) {
    // Ten frames give the left half about 0.32 and the axis about -0.32. The right half gains
    // nothing while both keys are down.
    Hold({kA, kD}, 10);
    EXPECT_LT(Value(kQvChannelLeftStickX), 0.0f);
    EXPECT_EQ(Value(kQvChannelLeftStickRight), 0.0f);
}

TEST_F(KeyboardPad, ReversingJumpsToTheOtherSideFromZero) {
    Hold({kA}, 20);
    ASSERT_LT(Value(kQvChannelLeftStickX), -0.5f);
    // Hold has already let go of A, so this frame sees only D. The axis does not travel back
    // through the left side first, which makes a change of direction take effect at once.
    Hold({kD}, 1);
    EXPECT_NEAR(Value(kQvChannelLeftStickX), 0.032f, 1e-5f);
    EXPECT_EQ(Value(kQvChannelLeftStickLeft), 0.0f);
}

TEST_F(KeyboardPad, TheDownKeyDrivesTheYAxisNegative) {
    Hold({kS}, 40);
    EXPECT_FLOAT_EQ(Value(kQvChannelLeftStickY), -1.0f);
    EXPECT_FLOAT_EQ(Value(kQvChannelLeftStickDown), 1.0f);
    EXPECT_EQ(Keyboard().values8[kQvChannelLeftStickY], -127);
    // The switch from full down to full up starts again from zero, so 40 frames are ample: 32
    // steps of 0.032 already pass 1.0.
    Hold({kW}, 40);
    EXPECT_FLOAT_EQ(Value(kQvChannelLeftStickY), 1.0f);
}

TEST_F(KeyboardPad, ButtonsRampToo) {
    Hold({57}, 5);  // Space: button B
    // Buttons use the same step as the stick, 0.16 after five frames. A game that reads the value
    // and not the down bit sees a button come on gradually.
    EXPECT_NEAR(Value(kQvChannelButtonB), 5 * 0.032f, 1e-5f);
    EXPECT_EQ(Keyboard().values8[kQvChannelButtonB], static_cast<std::int8_t>(5 * 0.032f * 127.0f));
}

TEST_F(KeyboardPad, ItsOwnAnalogueChannelsAreClearedEachFrameSoTheRampsRun) {
    // An analogue bit marks a channel fed directly: the ramps leave it alone while it is set.
    QV::InputDeviceRecord& keyboard = Keyboard();
    keyboard.values[kQvChannelLeftStickLeft] = 0.7f;
    qv_Input_SetBit(keyboard.analogBits, kQvChannelLeftStickX);
    qv_Input_SetBit(keyboard.analogBits, kQvChannelButtonB);
    keyboard.values[kQvChannelButtonB] = 0.3f;
    // One bit on the X axis guards the whole axis: the left half keeps its 0.7 although the bit is
    // not set on the half's own channel.
    qv_Input_RampAxis(&keyboard, kQvChannelLeftStickX, kQvChannelLeftStickLeft, kQvChannelLeftStickRight);
    qv_Input_RampButton(&keyboard, kQvChannelButtonB);
    EXPECT_FLOAT_EQ(keyboard.values[kQvChannelLeftStickLeft], 0.7f);
    EXPECT_FLOAT_EQ(keyboard.values[kQvChannelButtonB], 0.3f);
    // The pad step starts each frame with no analogue channels of its own.
    Tick();
    // The value falls because no key is held. Had the analogue bits outlived the frame, it would
    // have stayed at 0.7 for good.
    EXPECT_LT(keyboard.values[kQvChannelLeftStickLeft], 0.7f);
}

TEST_F(KeyboardPad, EmulationSpeedIsTheTimeToFullDeflection) {
    qv_Input_SetEmulationSpeed(0, 0.25f);
    EXPECT_FLOAT_EQ(Keyboard().emulationRate, 4.0f);
    Hold({kA}, 15);  // 0.24 s
    EXPECT_LT(Value(kQvChannelLeftStickLeft), 1.0f);
    // A is set down again before any Tick has seen it released, so this is the sixteenth frame of
    // one unbroken ramp: 16 * 0.064 is 1.024, clamped to 1.
    Hold({kA}, 1);
    EXPECT_FLOAT_EQ(Value(kQvChannelLeftStickLeft), 1.0f);

    const std::vector<qvInputDumpLine> dump = qv_Input_DumpDeviceText(10.0f, 20.0f, &Keyboard());
    ASSERT_GE(dump.size(), 2u);
    EXPECT_EQ(dump[0].text, "type:KEYBOARD - pDevice 0");
    // The dump prints the time to full deflection, 0.25, and not the stored rate of 4.
    EXPECT_EQ(dump[1].text, "Emulation speed:0.250000");
}

TEST_F(KeyboardPad, TheDumpListsEveryChannelTwoPerRow) {
    SetKey(kA, true);
    Tick();
    const std::vector<qvInputDumpLine> dump = qv_Input_DumpDeviceText(10.0f, 20.0f, &Keyboard());
    ASSERT_EQ(dump.size(), 2u + 128u);
    EXPECT_EQ(dump[2 + 1].text, "[1]1 1 1\t0.0320\t\t4\t\t1048 LEFT_STICK_LEFT");
    // Even channels stand in the left column and odd ones in the right, shifted by
    // kQvDumpOddColumn. Channels 0 and 1 share a row, and channel 2 opens the next one.
    EXPECT_FLOAT_EQ(dump[2].x, 10.0f + kQvDumpTextIndent);
    EXPECT_FLOAT_EQ(dump[3].x, 10.0f + kQvDumpOddColumn + kQvDumpTextIndent);
    EXPECT_FLOAT_EQ(dump[2].y, dump[3].y);
    EXPECT_FLOAT_EQ(dump[4].y, dump[3].y + kQvDumpLineHeight);
    EXPECT_EQ(dump[2 + 40].text.substr(dump[2 + 40].text.size() - 7), "UNKNOWN");

    // A free record has no emulation line; no record, no dump.
    const std::vector<qvInputDumpLine> free_dump = qv_Input_DumpDeviceText(0.0f, 0.0f, qv_Input_GetRecord(5));
    EXPECT_EQ(free_dump[0].text, "type:NOT CONNECTED - pDevice 5");
    // With a single heading line channel n sits at index 1 + n, and only 45 channels are listed
    // against the keyboard's 128. Code that picks lines by index must allow for both differences.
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
            // A held button moves the one contact it made; it must not add another each frame. The
            // new-contact flag stays set in all three frames, so it cannot be used to detect the
            // first.
            ASSERT_EQ(qv_TouchPoints_Count(), 1);
            const qvTouchPoint* contact = qv_TouchPoints_At(0);
            EXPECT_FLOAT_EQ(contact->x, 100.0f + frame);
            EXPECT_FLOAT_EQ(contact->y, 50.0f);
            EXPECT_EQ(contact->flags[0], kQvTouchNewContact);
            if (frame == 0) contacts.push_back(contact->id);
        }
        qv_Input_ClearBit(mouse.downBits, kQvChannelButtonA);
        // The contact is removed by the first call that finds the button up, so the function has
        // to be called once more after the release.
        qv_Mouse_EmulateTouch(&mouse);
        EXPECT_EQ(qv_TouchPoints_Count(), 0);
    }
    EXPECT_EQ(contacts, (std::vector<std::int32_t>{11, 21}));
    qv_Mouse_EmulateTouch(nullptr);
}

TEST_F(MouseTouch, TheMapHoldsSixteenContactsInIdentifierOrderAndResets) {
    // The identifiers go in from highest to lowest, yet index 0 holds 25 and index 15 holds 40:
    // the map sorts them itself. An index is no lasting handle, since an insert or removal can
    // shift the entries.
    for (int id = 40; id > 24; --id) ASSERT_NE(qv_TouchPoints_Insert(id), nullptr);
    EXPECT_EQ(qv_TouchPoints_Insert(99), nullptr);
    EXPECT_EQ(qv_TouchPoints_Insert(30), qv_TouchPoints_Find(30));  // already there
    EXPECT_EQ(qv_TouchPoints_At(0)->id, 25);
    EXPECT_EQ(qv_TouchPoints_At(15)->id, 40);
    EXPECT_EQ(qv_TouchPoints_At(16), nullptr);
    EXPECT_TRUE(qv_TouchPoints_Remove(30));
    // Removing an identifier that is not there answers false and leaves the count at 15.
    EXPECT_FALSE(qv_TouchPoints_Remove(30));
    EXPECT_EQ(qv_TouchPoints_Count(), 15);
    qv_Input_ResetTouchPoints();
    EXPECT_EQ(qv_TouchPoints_Count(), 0);
    EXPECT_EQ(qv_TouchPoints_Find(25), nullptr);
}

}  // namespace qv_keyboard_pad_test

// Keyboard queries, the keyboard latch, the typed-character queue and the input-language listeners.
namespace qv_keyboard_queries_test {

using qv_input_test::FakeClock;
using qv_input_test::InputTest;

constexpr int kA = 30, kLeftShift = 42, kRightShift = 54;

using KeyboardQueries = InputTest;

TEST_F(KeyboardQueries, KeysAnswerFromTheirRecords) {
    SetKey(kA, true);
    Tick();
    EXPECT_TRUE(qv_Input_IsKeyDown(kA));
    // The pressed state belongs to one update and is recomputed by the next Tick; the down state
    // lasts as long as the key is held.
    EXPECT_TRUE(qv_Input_IsKeyPressed(kA));
    EXPECT_TRUE(qv_Input_IsKeyRepeated(kA));
    EXPECT_TRUE(qv_Input_IsAnyKeyDown());
    EXPECT_TRUE(qv_Input_IsAnyKeyPressed());
    Tick();
    EXPECT_TRUE(qv_Input_IsKeyDown(kA));
    EXPECT_FALSE(qv_Input_IsKeyPressed(kA));
    EXPECT_FALSE(qv_Input_IsAnyKeyPressed());
    // Codes outside the key records are refused.
    for (int code : {256, 1000, -1}) {
        EXPECT_FALSE(qv_Input_IsKeyDown(code));
        EXPECT_FALSE(qv_Input_IsKeyPressed(code));
        EXPECT_FALSE(qv_Input_IsKeyRepeated(code));
        // A result of 0 stands for no character, so a caller can pass any code and test the
        // result.
        EXPECT_EQ(qv_Input_GetKeyChar(code), 0);
    }
}

TEST_F(KeyboardQueries, TheOpenConsoleHasTheKeyboard) {
    SetKey(kA, true);
    Tick();
    // Opened after the Tick, the console still takes effect at once, because the queries check it
    // when they are asked.
    qv_Console_SetOpen(true);
    EXPECT_FALSE(qv_Input_IsKeyDown(kA));
    EXPECT_FALSE(qv_Input_IsKeyPressed(kA));
    EXPECT_FALSE(qv_Input_IsAnyKeyDown());
    EXPECT_EQ(qv_Input_GetFirstKeyDown(), 0);
    SetKey(kRightShift, true);
    EXPECT_EQ(qv_Input_GetKeyChar(4), '3');
}

TEST_F(KeyboardQueries, TheLatchHidesHeldKeysUntilEveryKeyIsUp) {
    SetKey(kA, true);
    Tick();
    // The latch is for a key that was already down when control changes hands, so that the same
    // press is not acted on twice. It hides the key from the queries and leaves its record alone.
    qv_Input_LatchKeyboard();
    EXPECT_FALSE(qv_Input_IsKeyDown(kA));
    EXPECT_FALSE(qv_Input_IsAnyKeyDown());
    SetKey(kRightShift, true);
    EXPECT_EQ(qv_Input_GetKeyChar(4), '3');  // latched: unshifted
    EXPECT_TRUE(qv_Input_IsKeyboardLatched());

    SetKey(kA, false);
    SetKey(kRightShift, false);
    Tick();
    EXPECT_FALSE(qv_Input_IsKeyDown(kA));  // this query finds no key down and lets go
    EXPECT_FALSE(qv_Input_IsKeyboardLatched());
    SetKey(kA, true);
    // With the latch gone a fresh press is seen as usual.
    Tick();
    EXPECT_TRUE(qv_Input_IsKeyDown(kA));
}

TEST_F(KeyboardQueries, FirstKeyDownSkipsShiftWhenAsked) {
    EXPECT_EQ(qv_Input_GetFirstKeyDown(), 0);
    SetKey(kLeftShift, true);
    SetKey(kRightShift, true);
    EXPECT_EQ(qv_Input_GetFirstKeyDown(), kLeftShift);
    // Both Shifts are down, yet the answer is 0, the same as for an idle keyboard. Code that waits
    // for a real key can use this form and ignore a Shift pressed on the way to it.
    EXPECT_EQ(qv_Input_GetFirstKeyDownExceptShift(), 0);
    SetKey(kA, true);
    EXPECT_EQ(qv_Input_GetFirstKeyDown(), kA);
    EXPECT_EQ(qv_Input_GetFirstKeyDownExceptShift(), kA);
}

TEST_F(KeyboardQueries, KeyCharactersFollowEitherShiftKey) {
    EXPECT_EQ(qv_Input_GetKeyChar(4), '3');
    SetKey(kRightShift, true);
    // Either Shift will do: the right one gives 0xA3 here, and the left one gives 'A' further down
    // after the right is up.
    EXPECT_EQ(qv_Input_GetKeyChar(4), 0xA3);
    EXPECT_EQ(qv_Input_GetKeyChar(40), 0x40);
    SetKey(kRightShift, false);
    SetKey(kLeftShift, true);
    EXPECT_EQ(qv_Input_GetKeyChar(kA), 'A');
    EXPECT_EQ(qv_Input_GetKeyChar(200), 0x1E);
}

// SetKey marks the key down by hand, and the only release is the message waiting in the queue. If
// the wait merely watched the key records it would not return.
TEST_F(KeyboardQueries, WaitForAllKeysUpPumpsTheWindowsKeyUps) {
    // The game window is the process's one window: a child process makes its own.
    QV_RUN_IN_CHILD({
        StartWithoutDirectInput();  // the keys come up through the window's messages
        qv_Input_InstallEngineHooks();
        QV_CHILD_CHECK(qv_Window_Create(320, 200) == 0);
        qv_Window_Pump();  // the first pump activates the window
        QV_CHILD_CHECK(qv_Window_IsAppActive());
        SetKey(kA, true);
        qvWin_PostMessage(qv_Window_GetHandle(), QVWIN_WM_KEYUP, 0x41, qvWin_KeyData(0x1E, false));
        qv_Input_WaitForAllKeysUp();
        QV_CHILD_CHECK(!qv_Input_IsKeyDown(kA));
        QV_CHILD_CHECK(qv_Input_PopTypedChar() == 'a');
    });
}

using TypedCharacters = InputTest;

TEST_F(TypedCharacters, PeekAndPopInOrderAndAnEmptyQueueAnswersZero) {
    EXPECT_EQ(qv_Input_PopTypedCode(), 0);
    EXPECT_EQ(qv_Input_PeekTypedChar(), 0);
    // The arguments are the scan code, the 8-bit character, the time in milliseconds and the
    // UTF-16 character.
    qv_Input_PushTypedChar(30, 'a', 100, u'a');
    qv_Input_PushTypedChar(4, 0xA3, 101, 0xA3);
    EXPECT_EQ(qv_Input_PeekTypedCode(), 30);
    EXPECT_EQ(qv_Input_PeekTypedWideChar(), u'a');
    EXPECT_EQ(qv_Input_PopTypedChar(), 'a');
    EXPECT_EQ(qv_Input_PopTypedWideChar(), 0xA3);
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
    // An empty queue answers 0, which an entry's field may hold too: entries typed through window
    // messages have a wide character of 0. Use the count to tell the two apart.
    EXPECT_EQ(qv_Input_PopTypedWideChar(), 0);
}

TEST_F(TypedCharacters, EntriesExpireOnceMoreThanASecondOld) {
    qv_Input_PushTypedChar(30, 'a', 5000, 0);
    qv_Input_PushTypedChar(31, 's', 5500, 0);
    qv_Input_ExpireTypedChars(6000);
    EXPECT_EQ(qv_Input_CountTypedChars(), 2);
    // The limit is one full second and an entry of exactly that age is kept, so it is the 1001st
    // millisecond that drops the first one.
    qv_Input_ExpireTypedChars(6001);
    EXPECT_EQ(qv_Input_CountTypedChars(), 1);
    EXPECT_EQ(qv_Input_PeekTypedCode(), 31);
}

TEST_F(TypedCharacters, AFullRingDropsItsOldestEntryAndKeepsTheNewest) {
    // A push into a full ring overwrites nothing new: it gives up the oldest entry. Here the codes
    // 0 to 10 are lost.
    for (int i = 0; i < kQvTypedCharSlots + 10; ++i) qv_Input_PushTypedChar(i, 'x', i, 0);
    EXPECT_EQ(qv_Input_CountTypedChars(), kQvTypedCharSlots - 1);
    EXPECT_EQ(qv_Input_PeekTypedCode(), 11);
    int last = 0;
    while (qv_Input_CountTypedChars() > 0) last = qv_Input_PopTypedCode();
    EXPECT_EQ(last, kQvTypedCharSlots + 9);
}

TEST_F(TypedCharacters, FlushDropsEverythingUnread) {
    qv_Input_PushTypedChar(30, 'a', 0, 0);
    qv_Input_PushTypedChar(31, 's', 0, 0);
    // Unlike expiry, the flush takes no notice of age.
    qv_Input_FlushTypedChars();
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
    qv_Input_PushTypedChar(32, 'd', 0, 0);
    EXPECT_EQ(qv_Input_PopTypedCode(), 32);
}

std::vector<int> g_heard;
void First(int language) { g_heard.push_back(language); }
void Second(int language) { g_heard.push_back(-language); }

TEST_F(TypedCharacters, LanguageListenersHearChangesInTheirOrder) {
    g_heard.clear();
    qv_Input_AddLanguageListener(First);
    qv_Input_AddLanguageListener(Second);
    qv_Input_AddLanguageListener(nullptr);
    // Listeners run in the order they were added, and each gets the same value: First stores 1041,
    // then Second stores -1041.
    qv_Input_OnLanguageChanged(1041);
    EXPECT_EQ(g_heard, (std::vector<int>{1041, -1041}));
    // After clearing, a change reaches nobody, so the list keeps its two entries.
    qv_Input_ClearLanguageListeners();
    qv_Input_OnLanguageChanged(7);
    EXPECT_EQ(g_heard.size(), 2u);
}

}  // namespace qv_keyboard_queries_test

// The keyboard device: the window's key messages (through the window procedure), the buffered DirectInput
// keyboard, key auto-repeat with its typed entries, the character tables and key names.
namespace qv_keyboard_test {

using qv_input_test::FakeClock;
using qv_input_test::InputTest;

// A typed entry without its time, so that tests can compare whole lists. The defaulted comparison
// covers all three fields.
struct Typed {
    std::int32_t code;
    std::uint8_t character;
    std::uint16_t wide;
    bool operator==(const Typed&) const = default;
};

std::vector<Typed> TakeTyped() {
    std::vector<Typed> typed;
    // The wide and 8-bit characters must be peeked before the pop, since popping the code removes
    // the entry. They are kept in locals because a braced list is evaluated from left to right,
    // which would run the pop first. The call also empties the queue, and some tests use it for
    // that alone.
    while (qv_Input_CountTypedChars() > 0) {
        const std::uint16_t wide = qv_Input_PeekTypedWideChar();
        const std::uint8_t character = qv_Input_PeekTypedChar();
        typed.push_back({qv_Input_PopTypedCode(), character, wide});
    }
    return typed;
}

// Window-message mode (a machine without DirectInput), with the key messages going through the engine's
// window procedure.
class KeyboardWindowMessages : public InputTest {
protected:
    // The base class starts the layer as usual, then it is started again without DirectInput, and
    // the hooks go in last so that the window procedure's key messages reach it.
    void SetUp() override {
        InputTest::SetUp();
        StartWithoutDirectInput();
        qv_Input_InstallEngineHooks();
    }
    void TearDown() override {
        // The hooks come out before the base class takes the layer down, so no message can arrive
        // through them afterwards.
        qv_Input_RemoveEngineHooks();
        InputTest::TearDown();
    }
    // The window procedure is called directly with a null window, so a message takes effect before
    // the call returns and no pumping is needed. Whether the key goes down or up is told by the
    // message alone.
    static void Message(std::uint32_t message, std::uint32_t vk, std::uint32_t scan, bool extended) {
        qv_Window_Proc(nullptr, message, vk, qvWin_KeyData(scan, extended));
    }
    // Reads the record itself, so neither the console nor the latch can hide a key from these
    // tests.
    static bool Down(int code) { return (KeyOf(code).keyFlags & kQvKeyDown) != 0; }
};

// The extended flag adds 0x80 to the scan code: 0x1D becomes 0x9D, 0x1C becomes 0x9C and 0x48
// becomes 0xC8. Right Shift is the exception, as 0x36 already names it and stays 0x36 with the
// flag set.
TEST_F(KeyboardWindowMessages, ExtendedFlagPicksTheRightHandKeys) {
    const struct {
        std::uint32_t vk, scan;
        bool extended;
        int code;
    } cases[] = {
        {QVWIN_VK_CONTROL, 0x1D, false, 0x1D},  // left Control
        {QVWIN_VK_CONTROL, 0x1D, true, 0x9D},   // right Control
        {0x0D, 0x1C, true, 0x9C},               // the pad's Enter
        {0x0D, 0x1C, false, 0x1C},
        {QVWIN_VK_SHIFT, 0x36, true, 0x36},     // right Shift
        {0x26, 0x48, true, 0xC8},               // Up arrow
    };
    for (const auto& c : cases) {
        Message(QVWIN_WM_KEYDOWN, c.vk, c.scan, c.extended);
        EXPECT_TRUE(Down(c.code)) << std::hex << c.code;
        // The release carries the same flag as the press; without it, it would go to the left-hand
        // key's record and leave this one down.
        Message(QVWIN_WM_KEYUP, c.vk, c.scan, c.extended);
        EXPECT_FALSE(Down(c.code)) << std::hex << c.code;
    }
}

TEST_F(KeyboardWindowMessages, AltMovesBothAltKeysAndNeedsItsContextBit) {
    // One message sets both 0x38 and 0xB8, although the extended flag is clear, and the key-up
    // clears both again. A test for one particular Alt key cannot be built on these records in
    // this mode.
    qv_Window_Proc(nullptr, QVWIN_WM_SYSKEYDOWN, QVWIN_VK_MENU, qvWin_KeyData(0x38, false) | QVWIN_KF_ALTDOWN_BIT);
    EXPECT_TRUE(Down(0x38));
    EXPECT_TRUE(Down(0xB8));
    qv_Window_Proc(nullptr, QVWIN_WM_SYSKEYUP, QVWIN_VK_MENU, qvWin_KeyData(0x38, false) | QVWIN_KF_ALTDOWN_BIT);
    EXPECT_FALSE(Down(0x38));
    EXPECT_FALSE(Down(0xB8));
    // F10 without Alt is a system key the keyboard never hears.
    qv_Window_Proc(nullptr, QVWIN_WM_SYSKEYDOWN, QVWIN_VK_F10, qvWin_KeyData(0x44, false));
    EXPECT_FALSE(Down(0x44));
}

TEST_F(KeyboardWindowMessages, AKeyUpIsTypedWithItsCharacter) {
    FakeClock::Advance(500);
    Message(QVWIN_WM_KEYDOWN, 0x41, 0x1E, false);
    // In this mode the entry is made by the release, not by the press, and its wide character
    // stays 0.
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
    Message(QVWIN_WM_KEYUP, 0x41, 0x1E, false);
    ASSERT_EQ(qv_Input_CountTypedChars(), 1);
    EXPECT_EQ(qv_Input_State().typed.entries[qv_Input_State().typed.read].time, qv_Time_GetGameTimeMs());
    EXPECT_EQ(TakeTyped(), (std::vector<Typed>{{0x1E, 'a', 0}}));

    // With Shift down in the window's key state the character is the shifted one.
    qvWin_SetKeyState(QVWIN_VK_SHIFT, true);
    Message(QVWIN_WM_KEYUP, 0x33, 0x04, false);
    EXPECT_EQ(TakeTyped(), (std::vector<Typed>{{0x04, 0xA3, 0}}));

    // A key the table does not know, and a record that is not in window-message mode, are ignored.
    Message(QVWIN_WM_KEYUP, 0xFF, 0x00, false);
    Keyboard().flags &= ~kQvInputFlagWindowMode;
    Message(QVWIN_WM_KEYDOWN, 0x41, 0x1E, false);
    EXPECT_FALSE(Down(0x1E));
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
}

TEST_F(KeyboardWindowMessages, ActivationChangesForgetAllInput) {
    // Into the foreground and back out again, so the window's state is as it was.
    const bool was_active = qv_Window_IsAppActive();
    // The opposite state comes first, so both rounds are real changes and the second restores the
    // state found at the start. Losing and gaining the foreground must each clear the keys, or one
    // released elsewhere would stay down.
    for (const bool active : {!was_active, was_active}) {
        Message(QVWIN_WM_KEYDOWN, 0x41, 0x1E, false);
        // The entry is pushed by hand because a key-down alone types nothing in this mode.
        qv_Input_PushTypedChar(0x1E, 'a', 0, 0);
        qv_Window_Proc(nullptr, QV_WM_ACTIVATION, active ? 1 : 0, 0);
        EXPECT_FALSE(Down(0x1E));
        EXPECT_EQ(qv_Input_CountTypedChars(), 0);
    }
    EXPECT_EQ(qv_Window_IsAppActive(), was_active);
}

// The buffered DirectInput keyboard, as the layer's start makes it.
class KeyboardBuffered : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // A DirectInput device and no window mode are what the tests below rest on. Without the
        // device they would fail later in ways that are harder to read.
        ASSERT_NE(Keyboard().diDevice, nullptr);
        ASSERT_FALSE(Keyboard().flags & kQvInputFlagWindowMode);
    }
    // A key as the keyboard hardware (and the window) report it.
    static void Post(std::uint32_t vk, std::uint32_t scan, bool down) {
        qvWin_PostMessage(nullptr, down ? QVWIN_WM_KEYDOWN : QVWIN_WM_KEYUP, vk, qvWin_KeyData(scan, false));
    }
    void TearDown() override {
        qvWinMSG msg;
        // Some posted messages are not pumped by the test that sent them. They are drained here so
        // that they cannot turn up as keys in the next test.
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
        }
        InputTest::TearDown();
    }
};

TEST_F(KeyboardBuffered, TheDeviceIsSetUpAsTheGameExpects) {
    qvDIDevice* device = Keyboard().diDevice;
    ASSERT_NE(device, nullptr);
    // These settings decide what a frame can see. A buffer of 50 events bounds how many key
    // changes one batch can bring, and the device has to be acquired before it gives any data.
    EXPECT_EQ(device->GetCooperativeFlags(), 22u);
    EXPECT_EQ(device->GetBufferSize(), 50u);
    EXPECT_TRUE(device->IsAcquired());
    // DirectInput requires the caller to fill in dwSize before it asks for the capabilities, so
    // the size stays in the record next to the result.
    EXPECT_EQ(Keyboard().diCaps.dwSize, 44u);
    EXPECT_EQ(Keyboard().diCaps.dwDevType, QVDI8DEVTYPE_KEYBOARD);
}

TEST_F(KeyboardBuffered, CreationNeedsAKeyboardRecordDirectInputAndAKeyboard) {
    qvDI_SystemKeyboard_SetAttached(false);
    EXPECT_FALSE(qv_Keyboard_Create());
    // The keyboard is attached again so that the next refusal comes from the lack of DirectInput
    // and not from the lack of a device.
    qvDI_SystemKeyboard_SetAttached(true);
    qv_InputPC_SetDirectInput(nullptr);
    EXPECT_FALSE(qv_Keyboard_Create());
    qv_Input_ReleaseDevice(qv_Input_GetKeyboardRecord());
    EXPECT_FALSE(qv_Keyboard_Create());
}

TEST_F(KeyboardBuffered, AKeyTappedWithinOneBatchIsDownForExactlyOneUpdate) {
    Post(0x20, 0x39, true);
    Post(0x20, 0x39, false);
    Tick();
    EXPECT_TRUE(KeyOf(0x39).keyFlags & kQvKeyDown);
    // The release was read in the same batch as the press. Acting on it at once would hide the tap
    // from the game, so it is noted as pending and carried out by the next Tick, which clears both
    // flags.
    EXPECT_TRUE(KeyOf(0x39).keyFlags & kQvKeyReleasePending);
    EXPECT_TRUE(qv_Input_IsKeyPressed(0x39));
    EXPECT_TRUE(Bit(Keyboard().pressedBits, 25));  // the pad's button B
    Tick();
    EXPECT_EQ(KeyOf(0x39).keyFlags & (kQvKeyDown | kQvKeyReleasePending), 0u);
    EXPECT_FALSE(Bit(Keyboard().downBits, 25));

    // Pressed in one batch and released in the next: down until the release is read.
    Post(0x20, 0x39, true);
    Tick();
    Tick();
    EXPECT_TRUE(KeyOf(0x39).keyFlags & kQvKeyDown);
    Post(0x20, 0x39, false);
    Tick();
    EXPECT_FALSE(KeyOf(0x39).keyFlags & kQvKeyDown);
}

// The first repeat comes just over 200 ms after the press and the following ones a little over 100
// ms apart. At 16 ms a frame that allows frame 13 or 14 (208 or 224 ms) for the first, then gaps
// of 7 or 8 frames (112 or 128 ms).
TEST_F(KeyboardBuffered, HoldingAKeyTypesAtThePressThenAtEachRepeatShiftedWhileShiftIsHeld) {
    Post(0x41, 0x1E, true);
    std::vector<int> entry_frames;
    for (int frame = 0; frame < 30; ++frame) {
        Tick();
        for (const Typed& typed : TakeTyped()) {
            EXPECT_EQ(typed.code, 0x1E);
            EXPECT_EQ(typed.character, 'a');
            entry_frames.push_back(frame);
        }
    }
    // Thirty frames last 480 ms, long enough for the press and at least two repeats.
    ASSERT_GE(entry_frames.size(), 3u);
    EXPECT_EQ(entry_frames[0], 0);  // the press itself, with its UTF-16 form
    EXPECT_GT(entry_frames[1] * 16, 200);
    EXPECT_LE(entry_frames[1] * 16, 200 + 2 * 16);
    EXPECT_GT((entry_frames[2] - entry_frames[1]) * 16, 100 - 1);
    EXPECT_LE((entry_frames[2] - entry_frames[1]) * 16, 100 + 2 * 16);

    // Shift down (through the window, as the hardware reports it): the repeats type 'A'.
    Post(QVWIN_VK_SHIFT, 0x2A, true);
    std::vector<Typed> shifted;
    // Ten frames are 160 ms, longer than the widest repeat gap of 128 ms, so at least one shifted
    // entry must appear. The test on the code leaves out anything typed by the Shift key itself.
    for (int frame = 0; frame < 10; ++frame) {
        Tick();
        for (const Typed& typed : TakeTyped()) {
            if (typed.code == 0x1E) shifted.push_back(typed);
        }
    }
    ASSERT_FALSE(shifted.empty());
    for (const Typed& typed : shifted) EXPECT_EQ(typed.character, 'A');
}

TEST_F(KeyboardBuffered, ThePressEntryCarriesBothCharacterForms) {
    Post(QVWIN_VK_SHIFT, 0x2A, true);
    TakeTyped();
    Tick();
    // Throws away whatever the Shift press may have typed, so the list below holds just the entry
    // for the second key.
    TakeTyped();
    Post(0x33, 0x04, true);
    Tick();
    const std::vector<Typed> typed = TakeTyped();
    ASSERT_EQ(typed.size(), 1u);
    // The wide character is filled in here, unlike in window-message mode where it is 0. Both
    // forms hold 0xA3 for this key.
    EXPECT_EQ(typed[0], (Typed{0x04, 0xA3, 0x00A3}));
}

TEST_F(KeyboardBuffered, AFailedReadLeavesTheKeysAloneAndTheNextFrameReadsAgain) {
    Post(0x41, 0x1E, true);
    Tick();
    ASSERT_TRUE(KeyOf(0x1E).keyFlags & kQvKeyDown);
    // The lost input makes the next read fail. An unreadable frame says nothing about the keys, so
    // they keep their state, and the device is acquired again within the same Tick.
    qvDI_SystemKeyboard_LoseInput();
    Tick();
    EXPECT_TRUE(KeyOf(0x1E).keyFlags & kQvKeyDown);
    EXPECT_TRUE(Keyboard().diDevice->IsAcquired());  // acquired again for the next frame
    Post(0x41, 0x1E, false);
    Tick();
    EXPECT_FALSE(KeyOf(0x1E).keyFlags & kQvKeyDown);
}

TEST_F(KeyboardBuffered, ATabLeftDownByATaskSwitchIsReleased) {
    Post(0x09, 0x0F, true);
    Tick();
    ASSERT_TRUE(KeyOf(0x0F).keyFlags & kQvKeyDown);
    // The release happens while the device has lost its input, so it never reaches the buffer; the
    // device's own view of the keys has Tab up.
    qvDI_SystemKeyboard_LoseInput();
    // The key goes to the system keyboard directly, without Post, so the change shows in the
    // device's current state but leaves no event to read.
    qvDI_SystemKeyboard_Key(0x0F, false);
    Tick();
    // The failed read of the first Tick leaves Tab down. The second Tick can read again, and
    // although no release is in the buffer it compares with the device's state and lets Tab go.
    EXPECT_TRUE(KeyOf(0x0F).keyFlags & kQvKeyDown);
    Tick();
    EXPECT_FALSE(KeyOf(0x0F).keyFlags & kQvKeyDown);
}

TEST_F(KeyboardBuffered, UnreadCharactersExpireAfterASecond) {
    Post(0x41, 0x1E, true);
    Post(0x41, 0x1E, false);
    Tick();
    EXPECT_EQ(qv_Input_CountTypedChars(), 1);
    // Seventy frames last 1120 ms, past the limit of one second. The key is up after the second of
    // them, so no repeats add new entries meanwhile.
    for (int i = 0; i < 70; ++i) Tick();
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
}

using KeyboardLayout = InputTest;

TEST_F(KeyboardLayout, KeyNamesComeFromTheLayoutWithExtendedKeysApart) {
    // 0xC8 and 0x48 differ only in the 0x80 bit, which asks the layout for the extended key: "Up"
    // against "Num 8". Codes without a name and codes outside the records both give an empty
    // string.
    const struct {
        int code;
        const char* name;
    } cases[] = {{0xC8, "Up"}, {0x48, "Num 8"}, {0x2A, "Shift"}, {0x36, "Right Shift"}, {0x9D, "Right Ctrl"},
                 {0x1E, "A"},  {0xC5, ""},      {0xF0, ""},      {256, ""},            {-1, ""}};
    for (const auto& c : cases) EXPECT_EQ(qv_Keyboard_GetKeyName(c.code), c.name) << std::hex << c.code;
}

TEST_F(KeyboardLayout, CharacterTablesRefilledFromTheLayoutKeepTheUkDefaults) {
    qvInputState& state = qv_Input_State();
    // Both tables are cleared first, so what is found afterwards can only have come from the
    // layout. The reference is to the layer's live state, and the calls below are seen through it.
    std::memset(state.unshiftedChars, 0, sizeof state.unshiftedChars);
    std::memset(state.shiftedChars, 0, sizeof state.shiftedChars);
    qv_Keyboard_BuildCharTables();
    EXPECT_EQ(state.unshiftedChars[0x1E], 'a');
    EXPECT_EQ(state.shiftedChars[0x1E], 'A');
    EXPECT_EQ(state.shiftedChars[0x03], '"');
    EXPECT_EQ(state.shiftedChars[0x28], '@');
    EXPECT_EQ(state.unshiftedChars[0x39], ' ');
    // Characters the layout types only as control codes or beyond 127 stay with the defaults.
    EXPECT_EQ(state.shiftedChars[0x04], 0);
    EXPECT_EQ(state.unshiftedChars[0xC8], 0);

    qv_Input_SetDefaultCharTables();
    EXPECT_EQ(state.shiftedChars[0x04], 0xA3);
    EXPECT_EQ(state.unshiftedChars[0xC8], 0x1E);
    EXPECT_EQ(state.shiftedChars[0x53], 0x7F);
}

// The table leads from a Windows virtual key to a scan code, which the letters and the punctuation
// share with the key records. Extended keys carry the 0x80 bit, as in 0xB5 for the keypad's divide
// key (0x35 + 0x80).
TEST_F(KeyboardLayout, VirtualKeyTableFollowsTheUkPunctuation) {
    qv_Keyboard_BuildVirtualKeyTable();
    const qvInputState& state = qv_Input_State();
    EXPECT_EQ(state.virtualKeys[0xC0], 0x28);  // the apostrophe key
    EXPECT_EQ(state.virtualKeys[0xDF], 0x29);  // the grave key
    EXPECT_EQ(state.virtualKeys[0x12], 0x38);
    EXPECT_EQ(state.virtualKeys[0x6F], 0xB5);
    // A virtual key without a scan code stays 0, the value that stands for no key elsewhere too.
    EXPECT_EQ(state.virtualKeys[0x5E], 0);
}

}  // namespace qv_keyboard_test
