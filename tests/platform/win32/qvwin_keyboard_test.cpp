// The headless keyboard: the fixed UK layout's translations and names, and the key state that posted key
// messages leave behind.
#include "platform/win32/qvWin_Keyboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qvwin_keyboard_test {

// Builds the string from the returned length and not from the terminator, so a key without a name,
// for which the call answers 0, comes out as an empty string.
std::string KeyName(std::uint32_t scan, bool extended) {
    char name[128];
    const int length = qvWin_GetKeyNameText(qvWin_KeyData(scan, extended), name, sizeof name);
    return std::string(name, static_cast<std::size_t>(length));
}

// Translates one key with scan code and flags 0. A key counts as down when bit 0x80 of its state
// byte is set. Any result other than exactly one character is folded into 0, so a test that
// expects 0 says "types nothing" and cannot tell why.
std::uint16_t Ascii(std::uint32_t vk, bool shift) {
    std::uint8_t state[256] = {};
    if (shift) state[QVWIN_VK_SHIFT] = 0x80;
    std::uint16_t out = 0;
    return qvWin_ToAsciiEx(vk, 0, state, &out, 0, QVWIN_HKL_ENGLISH_UK) == 1 ? out : 0;
}

TEST(QvWinKeyboard, NamesTellExtendedKeysApart) {
    // The same scan code appears with and without the extended flag, because the flag alone
    // separates the two keys: 0x48 is "Num 8" plain and "Up" extended. The last row is a
    // combination without a name, which must give an empty string and not an error.
    const struct {
        std::uint32_t scan;
        bool extended;
        const char* name;
    } cases[] = {
        {0x48, false, "Num 8"}, {0x48, true, "Up"},          {0x1C, false, "Enter"}, {0x1C, true, "Num Enter"},
        {0x1D, true, "Right Ctrl"}, {0x2A, true, "Shift"},  {0x1E, false, "A"},     {0x45, true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyName(c.scan, c.extended), c.name) << c.scan << (c.extended ? " ext" : "");
    // Three bytes leave room for two characters and the terminator. The name is cut to fit and
    // still terminated, and the result counts the characters without the terminator, hence 2.
    char tiny[3];
    EXPECT_EQ(qvWin_GetKeyNameText(qvWin_KeyData(0x3A, false), tiny, sizeof tiny), 2);
    EXPECT_STREQ(tiny, "Ca");
}

TEST(QvWinKeyboard, TranslatesWithTheUkPunctuationAndEditingCodes) {
    EXPECT_EQ(Ascii(0x33, false), '3');
    EXPECT_EQ(Ascii(0x33, true), 0xA3);  // pound sign
    EXPECT_EQ(Ascii(0x32, true), '"');
    EXPECT_EQ(Ascii(0xC0, true), '@');
    EXPECT_EQ(Ascii(0x41, false), 'a');
    EXPECT_EQ(Ascii(0x41, true), 'A');
    EXPECT_EQ(Ascii(0x26, false), 0x1E);  // up arrow: a line editor's code
    EXPECT_EQ(Ascii(0x70, false), 0);     // F1 types nothing

    char16_t wide[10] = {};
    std::uint8_t state[256] = {};
    // Just the right Shift is marked down, not the general Shift entry that Ascii() sets. The
    // translation must honour either, so the 3 key still gives the pound sign.
    state[QVWIN_VK_RSHIFT] = 0x80;
    EXPECT_EQ(qvWin_ToUnicodeEx(0x33, 0, state, wide, 10, 0, QVWIN_HKL_ENGLISH_UK), 1);
    EXPECT_EQ(wide[0], u'\u00A3');
}

TEST(QvWinKeyboard, MapsBetweenVirtualKeysAndScanCodes) {
    const qvWinHKL uk = qvWin_GetKeyboardLayout(0);
    EXPECT_EQ(qvWin_MapVirtualKeyEx(0x41, QVWIN_MAPVK_VK_TO_VSC, uk), 0x1Eu);
    EXPECT_EQ(qvWin_MapVirtualKeyEx(0x26, QVWIN_MAPVK_VK_TO_VSC, uk), 0x48u);
    EXPECT_EQ(qvWin_MapVirtualKeyEx(0x48, QVWIN_MAPVK_VSC_TO_VK, uk), 0x68u);           // the pad's 8
    // The prefix 0xE0 in the high byte marks an extended key. With it, scan code 0x48 is the
    // arrow; without it, as in the line above, it is the pad's 8. The EX mapping also tells left
    // from right for Ctrl and Shift.
    EXPECT_EQ(qvWin_MapVirtualKeyEx(0xE048, QVWIN_MAPVK_VSC_TO_VK_EX, uk), 0x26u);      // the Up arrow
    EXPECT_EQ(qvWin_MapVirtualKeyEx(0xE01D, QVWIN_MAPVK_VSC_TO_VK_EX, uk), QVWIN_VK_RCONTROL);
    EXPECT_EQ(qvWin_MapVirtualKeyEx(0x2A, QVWIN_MAPVK_VSC_TO_VK_EX, uk), QVWIN_VK_LSHIFT);
    EXPECT_EQ(qvWin_MapVirtualKeyEx(0x7F, QVWIN_MAPVK_VSC_TO_VK, uk), 0u);
}

TEST(QvWinKeyboard, ScansCharactersToMainKeysFirst) {
    const qvWinHKL uk = QVWIN_HKL_ENGLISH_UK;
    EXPECT_EQ(qvWin_VkKeyScanEx('a', uk), 0x41);
    // The low byte is the virtual key and the high byte the shift state, so 0x141 is key 0x41 with
    // Shift (0x100).
    EXPECT_EQ(qvWin_VkKeyScanEx('A', uk), 0x141);
    EXPECT_EQ(qvWin_VkKeyScanEx('7', uk), 0x37);   // not the pad's 7
    EXPECT_EQ(qvWin_VkKeyScanEx('*', uk), 0x138);  // Shift+8
    EXPECT_EQ(qvWin_VkKeyScanEx('.', uk), 0xBE);
    EXPECT_EQ(qvWin_VkKeyScanEx('#', uk), -1);
    EXPECT_EQ(qvWin_VkKeyScanEx('\x7f', uk), -1);
}

// The observer is a plain function and carries no data of its own, so it leaves the last message
// here. A test sets it to 0 first when it wants to show that no call came.
std::uint32_t g_observed = 0;
void Observe(std::uint32_t message, qvWinWPARAM, qvWinLPARAM) { g_observed = message; }

TEST(QvWinKeyboard, PostedKeyMessagesMoveTheKeyStateAndReachTheObserver) {
    // Key state outlives a single test within the process, so it is emptied before the first
    // message.
    qvWin_ClearKeyState();
    qvWin_SetKeyObserver(Observe);
    // The message names the general Ctrl key; the extended flag in the key data makes it the right
    // one. State and observer are checked without taking the message from the queue, so posting
    // alone must update both.
    ASSERT_TRUE(qvWin_PostMessage(nullptr, QVWIN_WM_KEYDOWN, QVWIN_VK_CONTROL, qvWin_KeyData(0x1D, true)));
    EXPECT_EQ(g_observed, QVWIN_WM_KEYDOWN);
    EXPECT_NE(qvWin_GetAsyncKeyState(QVWIN_VK_RCONTROL), 0);
    EXPECT_EQ(qvWin_GetAsyncKeyState(QVWIN_VK_LCONTROL), 0);
    EXPECT_NE(qvWin_GetAsyncKeyState(QVWIN_VK_CONTROL), 0);

    qvWin_PostMessage(nullptr, QVWIN_WM_KEYDOWN, QVWIN_VK_SHIFT, qvWin_KeyData(0x2A, false));
    qvWin_PostMessage(nullptr, QVWIN_WM_KEYUP, QVWIN_VK_CONTROL, qvWin_KeyData(0x1D, true));
    std::uint8_t state[256];
    ASSERT_TRUE(qvWin_GetKeyboardState(state));
    // The right Ctrl was the last Ctrl held, so its release also clears the general entry. Shift
    // stays down, with scan code 0x2A resolved to the left side, and shows in both its own and the
    // general entry.
    EXPECT_EQ(state[QVWIN_VK_CONTROL], 0);
    EXPECT_EQ(state[QVWIN_VK_LSHIFT], 0x80);
    EXPECT_EQ(state[QVWIN_VK_SHIFT], 0x80);

    // A message that is no key leaves everything alone.
    g_observed = 0;
    qvWin_PostMessage(nullptr, QVWIN_WM_USER, 0, 0);
    EXPECT_EQ(g_observed, 0u);

    // Puts back what the test changed. The posted messages are still queued and would be found by
    // later code in this process, so the loop takes them out; without the remove flag it would
    // meet the same message again and not end.
    qvWin_SetKeyObserver(nullptr);
    qvWin_ClearKeyState();
    qvWinMSG msg;
    while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
    }
}

TEST(QvWinKeyboard, ALayoutChosenByATestIsReportedWhileTheKeysStayTheUks) {
    // The chosen layout changes the reported handle and nothing else: key 0x41 still maps to scan
    // code 0x1E. Setting 0 withdraws the choice and brings the UK layout back.
    qvWin_SetKeyboardLayout(0xE0010411);
    EXPECT_EQ(qvWin_GetKeyboardLayout(0), 0xE0010411u);
    EXPECT_EQ(qvWin_MapVirtualKeyEx(0x41, QVWIN_MAPVK_VK_TO_VSC, qvWin_GetKeyboardLayout(0)), 0x1Eu);
    qvWin_SetKeyboardLayout(0);
    EXPECT_EQ(qvWin_GetKeyboardLayout(0), QVWIN_HKL_ENGLISH_UK);
}

}  // namespace qvwin_keyboard_test
