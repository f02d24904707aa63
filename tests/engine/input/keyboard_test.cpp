// The keyboard device: the window's key messages (through the window procedure), the buffered DirectInput
// keyboard, key auto-repeat with its typed entries, the character tables and key names.
#include "input_TestSupport.h"

#include "engine/input/qv_InputHooks.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_Keyboard.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/system/platform/qv_Window.h"

#include <cstring>
#include <string>
#include <vector>

namespace qv_keyboard_test {

using qv_input_test::FakeClock;
using qv_input_test::InputTest;

struct Typed {
    std::int32_t code;
    std::uint8_t character;
    std::uint16_t wide;
    bool operator==(const Typed&) const = default;
};

std::vector<Typed> TakeTyped() {
    std::vector<Typed> typed;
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
    void SetUp() override {
        InputTest::SetUp();
        StartWithoutDirectInput();
        qv_Input_InstallEngineHooks();
    }
    void TearDown() override {
        qv_Input_RemoveEngineHooks();
        InputTest::TearDown();
    }
    static void Message(std::uint32_t message, std::uint32_t vk, std::uint32_t scan, bool extended) {
        qv_Window_Proc(nullptr, message, vk, qvWin_KeyData(scan, extended));
    }
    static bool Down(int code) { return (KeyOf(code).keyFlags & kQvKeyDown) != 0; }
};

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
        Message(QVWIN_WM_KEYUP, c.vk, c.scan, c.extended);
        EXPECT_FALSE(Down(c.code)) << std::hex << c.code;
    }
}

TEST_F(KeyboardWindowMessages, AltMovesBothAltKeysAndNeedsItsContextBit) {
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
    for (const bool active : {!was_active, was_active}) {
        Message(QVWIN_WM_KEYDOWN, 0x41, 0x1E, false);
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
        ASSERT_NE(Keyboard().diDevice, nullptr);
        ASSERT_FALSE(Keyboard().flags & kQvInputFlagWindowMode);
    }
    // A key as the keyboard hardware (and the window) report it.
    static void Post(std::uint32_t vk, std::uint32_t scan, bool down) {
        qvWin_PostMessage(nullptr, down ? QVWIN_WM_KEYDOWN : QVWIN_WM_KEYUP, vk, qvWin_KeyData(scan, false));
    }
    void TearDown() override {
        qvWinMSG msg;
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
        }
        InputTest::TearDown();
    }
};

TEST_F(KeyboardBuffered, TheDeviceIsSetUpAsTheGameExpects) {
    qvDIDevice* device = Keyboard().diDevice;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetCooperativeFlags(), 22u);
    EXPECT_EQ(device->GetBufferSize(), 50u);
    EXPECT_TRUE(device->IsAcquired());
    EXPECT_EQ(Keyboard().diCaps.dwSize, 44u);
    EXPECT_EQ(Keyboard().diCaps.dwDevType, QVDI8DEVTYPE_KEYBOARD);
}

TEST_F(KeyboardBuffered, CreationNeedsAKeyboardRecordDirectInputAndAKeyboard) {
    qvDI_SystemKeyboard_SetAttached(false);
    EXPECT_FALSE(qv_Keyboard_Create());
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
    ASSERT_GE(entry_frames.size(), 3u);
    EXPECT_EQ(entry_frames[0], 0);  // the press itself, with its UTF-16 form
    EXPECT_GT(entry_frames[1] * 16, 200);
    EXPECT_LE(entry_frames[1] * 16, 200 + 2 * 16);
    EXPECT_GT((entry_frames[2] - entry_frames[1]) * 16, 100 - 1);
    EXPECT_LE((entry_frames[2] - entry_frames[1]) * 16, 100 + 2 * 16);

    // Shift down (through the window, as the hardware reports it): the repeats type 'A'.
    Post(QVWIN_VK_SHIFT, 0x2A, true);
    std::vector<Typed> shifted;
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
    TakeTyped();
    Post(0x33, 0x04, true);
    Tick();
    const std::vector<Typed> typed = TakeTyped();
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0], (Typed{0x04, 0xA3, 0x00A3}));
}

TEST_F(KeyboardBuffered, AFailedReadLeavesTheKeysAloneAndTheNextFrameReadsAgain) {
    Post(0x41, 0x1E, true);
    Tick();
    ASSERT_TRUE(KeyOf(0x1E).keyFlags & kQvKeyDown);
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
    qvDI_SystemKeyboard_Key(0x0F, false);
    Tick();
    EXPECT_TRUE(KeyOf(0x0F).keyFlags & kQvKeyDown);
    Tick();
    EXPECT_FALSE(KeyOf(0x0F).keyFlags & kQvKeyDown);
}

TEST_F(KeyboardBuffered, UnreadCharactersExpireAfterASecond) {
    Post(0x41, 0x1E, true);
    Post(0x41, 0x1E, false);
    Tick();
    EXPECT_EQ(qv_Input_CountTypedChars(), 1);
    for (int i = 0; i < 70; ++i) Tick();
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
}

using KeyboardLayout = InputTest;

TEST_F(KeyboardLayout, KeyNamesComeFromTheLayoutWithExtendedKeysApart) {
    const struct {
        int code;
        const char* name;
    } cases[] = {{0xC8, "Up"}, {0x48, "Num 8"}, {0x2A, "Shift"}, {0x36, "Right Shift"}, {0x9D, "Right Ctrl"},
                 {0x1E, "A"},  {0xC5, ""},      {0xF0, ""},      {256, ""},            {-1, ""}};
    for (const auto& c : cases) EXPECT_EQ(qv_Keyboard_GetKeyName(c.code), c.name) << std::hex << c.code;
}

TEST_F(KeyboardLayout, CharacterTablesRefilledFromTheLayoutKeepTheUkDefaults) {
    qvInputState& state = qv_Input_State();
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

TEST_F(KeyboardLayout, VirtualKeyTableFollowsTheUkPunctuation) {
    qv_Keyboard_BuildVirtualKeyTable();
    const qvInputState& state = qv_Input_State();
    EXPECT_EQ(state.virtualKeys[0xC0], 0x28);  // the apostrophe key
    EXPECT_EQ(state.virtualKeys[0xDF], 0x29);  // the grave key
    EXPECT_EQ(state.virtualKeys[0x12], 0x38);
    EXPECT_EQ(state.virtualKeys[0x6F], 0xB5);
    EXPECT_EQ(state.virtualKeys[0x5E], 0);
}

}  // namespace qv_keyboard_test
