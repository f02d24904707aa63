// Keyboard queries, the keyboard latch, the typed-character queue and the input-language listeners.
#include "input_TestSupport.h"

#include "engine/input/qv_InputHooks.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/system/platform/qv_Window.h"
#include "tests/support/child_process.h"

#include <vector>

namespace qv_keyboard_queries_test {

using qv_input_test::FakeClock;
using qv_input_test::InputTest;

// Scan codes of the A key and the two Shift keys; the character lookups treat either Shift alike.
constexpr int kA = 30, kLeftShift = 42, kRightShift = 54;

using KeyboardQueries = InputTest;

TEST_F(KeyboardQueries, KeysAnswerFromTheirRecords) {
    SetKey(kA, true);
    Tick();
    EXPECT_TRUE(qv_Input_IsKeyDown(kA));
    EXPECT_TRUE(qv_Input_IsKeyPressed(kA));
    // In the first frame of a press the key counts as down, pressed and repeated at once. The next
    // Tick ends the pressed state while the key stays down.
    EXPECT_TRUE(qv_Input_IsKeyRepeated(kA));
    EXPECT_TRUE(qv_Input_IsAnyKeyDown());
    EXPECT_TRUE(qv_Input_IsAnyKeyPressed());
    Tick();
    EXPECT_TRUE(qv_Input_IsKeyDown(kA));
    EXPECT_FALSE(qv_Input_IsKeyPressed(kA));
    EXPECT_FALSE(qv_Input_IsAnyKeyPressed());
    // Codes outside the key records are refused.
    for (int code : {256, 1000, -1}) {
        // The key records cover codes 0 to 255. Outside them the state queries answer false and
        // the character lookup answers 0, with no need for the caller to check first.
        EXPECT_FALSE(qv_Input_IsKeyDown(code));
        EXPECT_FALSE(qv_Input_IsKeyPressed(code));
        EXPECT_FALSE(qv_Input_IsKeyRepeated(code));
        EXPECT_EQ(qv_Input_GetKeyChar(code), 0);
    }
}

// The key was already down when the console opened, and its record is not released; the queries
// hide it. Shift is hidden as well, which is why code 4 still gives '3' with right Shift down.
TEST_F(KeyboardQueries, TheOpenConsoleHasTheKeyboard) {
    SetKey(kA, true);
    Tick();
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
    qv_Input_LatchKeyboard();
    EXPECT_FALSE(qv_Input_IsKeyDown(kA));
    EXPECT_FALSE(qv_Input_IsAnyKeyDown());
    SetKey(kRightShift, true);
    EXPECT_EQ(qv_Input_GetKeyChar(4), '3');  // latched: unshifted
    EXPECT_TRUE(qv_Input_IsKeyboardLatched());

    // Right Shift went down after the latch was set and holds it just as the A key does, so both
    // must come up before it can let go.
    SetKey(kA, false);
    SetKey(kRightShift, false);
    Tick();
    EXPECT_FALSE(qv_Input_IsKeyDown(kA));  // this query finds no key down and lets go
    EXPECT_FALSE(qv_Input_IsKeyboardLatched());
    SetKey(kA, true);
    Tick();
    EXPECT_TRUE(qv_Input_IsKeyDown(kA));
}

TEST_F(KeyboardQueries, FirstKeyDownSkipsShiftWhenAsked) {
    EXPECT_EQ(qv_Input_GetFirstKeyDown(), 0);
    SetKey(kLeftShift, true);
    SetKey(kRightShift, true);
    // With both Shifts down the answer is 42, not 54, and once A is down it is 30: the lowest code
    // wins. The variant without Shift skips 42 and 54, and 0 means no key was found.
    EXPECT_EQ(qv_Input_GetFirstKeyDown(), kLeftShift);
    EXPECT_EQ(qv_Input_GetFirstKeyDownExceptShift(), 0);
    SetKey(kA, true);
    EXPECT_EQ(qv_Input_GetFirstKeyDown(), kA);
    EXPECT_EQ(qv_Input_GetFirstKeyDownExceptShift(), kA);
}

// The character comes from one of two tables, chosen by whether a Shift key is down. Code 4 gives
// '3' or 0xA3, the pound sign in Latin-1, and code 200 gives the control code 0x1E, so a result
// need not be printable.
TEST_F(KeyboardQueries, KeyCharactersFollowEitherShiftKey) {
    EXPECT_EQ(qv_Input_GetKeyChar(4), '3');
    SetKey(kRightShift, true);
    EXPECT_EQ(qv_Input_GetKeyChar(4), 0xA3);
    EXPECT_EQ(qv_Input_GetKeyChar(40), 0x40);
    SetKey(kRightShift, false);
    SetKey(kLeftShift, true);
    EXPECT_EQ(qv_Input_GetKeyChar(kA), 'A');
    EXPECT_EQ(qv_Input_GetKeyChar(200), 0x1E);
}

// The key-up is only posted, so the wait has to pump messages itself or it would loop without end.
// The same key-up also types the 'a' popped at the end, as releases do when the keys come through
// window messages.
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
    qv_Input_PushTypedChar(30, 'a', 100, u'a');
    qv_Input_PushTypedChar(4, 0xA3, 101, 0xA3);
    EXPECT_EQ(qv_Input_PeekTypedCode(), 30);
    EXPECT_EQ(qv_Input_PeekTypedWideChar(), u'a');
    // Each pop takes the whole entry, whichever field it returns. This one uses up the first
    // entry, so the wide pop below reads 0xA3 from the second; the peeks above it removed nothing.
    EXPECT_EQ(qv_Input_PopTypedChar(), 'a');
    EXPECT_EQ(qv_Input_PopTypedWideChar(), 0xA3);
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
    EXPECT_EQ(qv_Input_PopTypedWideChar(), 0);
}

TEST_F(TypedCharacters, EntriesExpireOnceMoreThanASecondOld) {
    qv_Input_PushTypedChar(30, 'a', 5000, 0);
    qv_Input_PushTypedChar(31, 's', 5500, 0);
    // At 6000 the first entry is exactly 1000 ms old and stays. At 6001 it goes, while the second
    // is only 501 ms old.
    qv_Input_ExpireTypedChars(6000);
    EXPECT_EQ(qv_Input_CountTypedChars(), 2);
    qv_Input_ExpireTypedChars(6001);
    EXPECT_EQ(qv_Input_CountTypedChars(), 1);
    EXPECT_EQ(qv_Input_PeekTypedCode(), 31);
}

TEST_F(TypedCharacters, AFullRingDropsItsOldestEntryAndKeepsTheNewest) {
    for (int i = 0; i < kQvTypedCharSlots + 10; ++i) qv_Input_PushTypedChar(i, 'x', i, 0);
    // The ring holds one entry fewer than it has slots. With N slots, N + 10 pushes leave the last
    // N - 1, so the oldest code left is (N + 10) - (N - 1) = 11 and the newest is N + 9.
    EXPECT_EQ(qv_Input_CountTypedChars(), kQvTypedCharSlots - 1);
    EXPECT_EQ(qv_Input_PeekTypedCode(), 11);
    int last = 0;
    while (qv_Input_CountTypedChars() > 0) last = qv_Input_PopTypedCode();
    EXPECT_EQ(last, kQvTypedCharSlots + 9);
}

TEST_F(TypedCharacters, FlushDropsEverythingUnread) {
    qv_Input_PushTypedChar(30, 'a', 0, 0);
    qv_Input_PushTypedChar(31, 's', 0, 0);
    qv_Input_FlushTypedChars();
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
    // A push after the flush must be the next one read, with nothing left over from before it.
    qv_Input_PushTypedChar(32, 'd', 0, 0);
    EXPECT_EQ(qv_Input_PopTypedCode(), 32);
}

// Shared by the two listeners below and kept for the life of the process, so the test clears it
// before use. Second stores the negated value, which shows who was called and in what order.
std::vector<int> g_heard;
void First(int language) { g_heard.push_back(language); }
void Second(int language) { g_heard.push_back(-language); }

TEST_F(TypedCharacters, LanguageListenersHearChangesInTheirOrder) {
    g_heard.clear();
    qv_Input_AddLanguageListener(First);
    qv_Input_AddLanguageListener(Second);
    // A null listener may be added and has no effect: the change below is heard exactly twice.
    qv_Input_AddLanguageListener(nullptr);
    qv_Input_OnLanguageChanged(1041);
    EXPECT_EQ(g_heard, (std::vector<int>{1041, -1041}));
    qv_Input_ClearLanguageListeners();
    qv_Input_OnLanguageChanged(7);
    EXPECT_EQ(g_heard.size(), 2u);
}

}  // namespace qv_keyboard_queries_test
