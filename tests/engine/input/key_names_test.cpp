// Key and button names: the name table's lookups, display names, and the names of inputs pressed or held.
#include "control_TestSupport.h"

#include "engine/input/qv_KeyNames.h"

#include <string>

namespace qv_key_names_test {

using namespace qv_control_test;

TEST(KeyNames, LookupsTakeTheFirstMatchingRow) {
    // Starts at a value the test does not expect, so the check below proves that the lookup wrote
    // the kind.
    int kind = -1;
    EXPECT_EQ(qv_Control_FindKeyCode("pc_a", &kind), 30);
    EXPECT_EQ(kind, kQvControlKeyboard);
    // The name stands on two rows, as mouse button 243 and as mouse axis 11, and the search stops
    // at the first. The order of the rows therefore decides which code a name gives.
    EXPECT_EQ(qv_Control_FindKeyCode("PC_MOUSE_WHEEL_UP", &kind), 243);  // the button, not the later axis
    EXPECT_EQ(kind, kQvControlMouseButton);
    EXPECT_EQ(qv_Control_FindKeyCode("PC_MOUSE_ANY", &kind), kQvAnyMouseButtonCode);
    EXPECT_EQ(qv_Control_FindKeyCode("NOPE"), -1);
    EXPECT_EQ(qv_Control_FindKeyCode(nullptr), -1);
    EXPECT_EQ(qv_Control_FindKeyRow("LSTICK_X"), 0);
    EXPECT_EQ(qv_Control_FindKeyRow("PC_MOUSE_WHEEL_DOWN"), 199);
    EXPECT_EQ(qv_Control_FindKeyRow(""), -1);

    // Row 207 has the same name as row 199 above, so going from row to name and back need not
    // return the same row. 207 is also the last row.
    EXPECT_STREQ(qv_Control_GetKeyRowName(207), "PC_MOUSE_WHEEL_DOWN");
    EXPECT_EQ(qv_Control_GetKeyRowName(208), nullptr);
    EXPECT_EQ(qv_Control_GetKeyRowName(-1), nullptr);

    // Codes are shared between kinds, and this lookup takes the first row with the number. Callers
    // that know the kind should pass it, as below: 29 is left control on the keyboard but also a
    // pad channel.
    EXPECT_STREQ(qv_Control_GetKeyNameByCode(24), "BUT_A");  // not PC_O, nor PC_JOYSTICK_1
    EXPECT_STREQ(qv_Control_GetKeyNameByKindCode(29, kQvControlKeyboard), "PC_LCONTROL");
    EXPECT_STREQ(qv_Control_GetKeyNameByKindCode(15, kQvControlPad), "DPAD_LEFT");
    EXPECT_STREQ(qv_Control_GetKeyNameByKindCode(11, kQvControlMouseAxis), "PC_MOUSE_WHEEL_UP");
    EXPECT_EQ(qv_Control_GetKeyNameByCode(9999), nullptr);

    std::int32_t code = 0;
    // These names come without the PC_ that the table's rows carry. Success is returned apart from
    // the code.
    EXPECT_TRUE(qv_Control_FindPcKeyCode("f9", &code));
    EXPECT_EQ(code, 67);
    EXPECT_TRUE(qv_Control_FindPcKeyCode("mouse_left", &code));
    EXPECT_EQ(code, 240);
    EXPECT_FALSE(qv_Control_FindPcKeyCode("DPAD_UP", &code));  // a pad row
    EXPECT_FALSE(qv_Control_FindPcKeyCode(nullptr, &code));
    EXPECT_FALSE(qv_Control_FindPcKeyCode(std::string(100, 'A').c_str(), &code));
}

using KeyDisplayNames = qv_input_test::InputTest;

// Three sources are tried in turn: the keyboard layout, the fixed table, then the code as digits.
// A code outside 0 to 255 gives an empty name, not its number.
TEST_F(KeyDisplayNames, TheLayoutsNameUpperCasedThenTheFixedNameThenTheNumber) {
    EXPECT_EQ(qv_Control_GetKeyDisplayName(0xC8), u"UP");
    EXPECT_EQ(qv_Control_GetKeyDisplayName(0x1D), u"CTRL");
    EXPECT_EQ(qv_Control_GetKeyDisplayName(0x56), u"OEM_102");  // the layout has no such key
    EXPECT_EQ(qv_Control_GetKeyDisplayName(197), u"197");       // pause: no name anywhere
    EXPECT_EQ(qv_Control_GetKeyDisplayName(256), u"");
    EXPECT_EQ(qv_Control_GetKeyDisplayName(-5), u"");

    EXPECT_EQ(std::u16string(qv_Control_GetKeyFixedName(42)), u"LEFT SHIFT");
    EXPECT_EQ(std::u16string(qv_Control_GetKeyFixedName(0)), u"");
    // The way back uses the fixed names, not the layout's, and here case matters. Not found is 0,
    // unlike the -1 of the other lookups; code 0 has no fixed name, so the two do not clash.
    EXPECT_EQ(qv_Control_FindCodeByDisplayName("LEFT SHIFT"), 42);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName("LEFT WIN"), 219);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName("NUM ENTER"), 156);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName("left shift"), 0);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName(""), 0);
    EXPECT_EQ(qv_Control_FindCodeByDisplayName(nullptr), 0);
}

using InputNames = ControlTest;

TEST_F(InputNames, ThePressedInputIsNamedAndAPadChoosesThePlayerSlot) {
    EXPECT_EQ(qv_Control_GetPressedInputName(0, false), nullptr);
    Press(kKeyC);
    EXPECT_STREQ(qv_Control_GetPressedInputName(0, false), "PC_C");
    // A press lasts one update. After the next one the key is no longer named, though nothing
    // released it here.
    Tick();
    EXPECT_EQ(qv_Control_GetPressedInputName(0, false), nullptr);

    // A pad button: the first row of its channel, or the last walking backwards; any slot finds it.
    PadsOnlyFor(5);
    PressPad(2, kButtonA);
    EXPECT_STREQ(qv_Control_GetPressedInputName(kQvSlotNone, false), "BUT_A");
    // Asking is not free of effects: the search over any slot found the pad in slot 5, and that
    // slot is now the player's.
    EXPECT_EQ(qv_Control_GetPlayerSlot(1), 5);
    // BUT_A and PC_JOYSTICK_1 both have code 24, so the direction of the walk picks between them.
    EXPECT_STREQ(qv_Control_GetPressedInputName(5, true), "PC_JOYSTICK_1");
    EXPECT_EQ(qv_Control_GetPressedInputName(4, false), nullptr);
    EXPECT_EQ(qv_Control_GetPressedInputName(16, false), nullptr);
    EXPECT_EQ(qv_Control_GetPressedInputName(-4, false), nullptr);

    // Axes are never named as pressed, but are as held.
    qv_Input_ClearBit(Pad(2).pressedBits, kButtonA);
    // Both bits have to go: a pressed bit left on would still name BUT_A in the first query below,
    // and a down bit left on could do so in the second.
    qv_Input_ClearBit(Pad(2).downBits, kButtonA);
    PressPad(2, kStickX);
    EXPECT_EQ(qv_Control_GetPressedInputName(5, false), nullptr);
    EXPECT_STREQ(qv_Control_GetHeldInputName(5, false), "LSTICK_X");
    EXPECT_EQ(qv_Control_GetHeldInputName(-1, false), nullptr);
}

TEST_F(InputNames, HeldKeysAreNamedUnlessTheConsoleIsOpen) {
    SetKey(kKeySpace, true);
    // No frame runs between the key press and the query, so the held name comes straight from the
    // key's state.
    EXPECT_STREQ(qv_Control_GetHeldInputName(0, false), "PC_SPACE");
    qv_Console_SetOpen(true);
    // The key is still down; the open console alone hides it, from both queries.
    EXPECT_EQ(qv_Control_GetHeldInputName(0, false), nullptr);
    EXPECT_EQ(qv_Control_GetPressedInputName(0, false), nullptr);
}

}  // namespace qv_key_names_test
