// The headless clipboard and the modal dialog runner.
#include "platform/win32/qvWin_Clipboard.h"
#include "platform/win32/qvWin_Dialog.h"
#include "platform/win32/qvWin_MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WinClipboard, OneOwnerAtATimeAndTextOnly) {
    // This call opens and closes the clipboard by itself, or the explicit open below would find it
    // taken.
    ASSERT_TRUE(qvWin_SetClipboardText("first"));
    EXPECT_EQ(qvWin_GetClipboardText(), "first");

    ASSERT_TRUE(qvWin_OpenClipboard(nullptr));
    EXPECT_FALSE(qvWin_OpenClipboard(nullptr));  // already open
    // A format other than text is refused even while the clipboard is open, and the refusal does
    // not stop the text that follows.
    EXPECT_FALSE(qvWin_SetClipboardData(2, "bitmap"));
    EXPECT_TRUE(qvWin_SetClipboardData(QVWIN_CF_TEXT, "second"));  // not emptied first: replaced
    EXPECT_TRUE(qvWin_CloseClipboard());
    EXPECT_FALSE(qvWin_CloseClipboard());
    EXPECT_EQ(qvWin_GetClipboardText(), "second");
    // Setting data directly needs an open clipboard, unlike the text helper used at the start.
    EXPECT_FALSE(qvWin_SetClipboardData(QVWIN_CF_TEXT, "closed"));

    // While unavailable the clipboard refuses new text but keeps the old. The switch outlasts this
    // test, so it must be turned back on.
    qvWin_SetClipboardAvailable(false);
    EXPECT_FALSE(qvWin_SetClipboardText("refused"));
    qvWin_SetClipboardAvailable(true);
    EXPECT_EQ(qvWin_GetClipboardText(), "second");
}

// A procedure that records what it receives and ends on command 7, on IDOK and on WM_CLOSE.
struct Seen {
    // The procedure is a plain function with no object of its own, so it records into statics.
    // They keep their contents between runs, and a test has to clear the messages first.
    static inline std::vector<std::string> messages;
    static inline std::string title;
};
std::intptr_t RecordingProc(void* dialog, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (message == QVWIN_WM_INITDIALOG) {
        Seen::title = qvWin_GetDialogTemplate(dialog)->title;
        Seen::messages.push_back("init " + std::to_string(lparam));
        return 1;
    }
    if (message == QVWIN_WM_CLOSE) {
        Seen::messages.push_back("close");
        // The value given here becomes the return value of the dialog call, so 99 marks a dialog
        // ended by closing.
        qvWin_EndDialog(dialog, 99);
        return 1;
    }
    Seen::messages.push_back("command " + std::to_string(wparam));
    // The result is ten times the command: 7 gives 70 and IDOK, which is 1, gives 10. Any other
    // command is recorded and the dialog stays open.
    if (wparam == 7 || wparam == QVWIN_IDOK) qvWin_EndDialog(dialog, static_cast<std::intptr_t>(wparam) * 10);
    return 1;
}

// Counts the calls of the policy below, which answers 3 on the first and 7 from the second on. It
// must be 0 before a run.
int g_step = 0;
int PressThreeThenSeven(const qvWinDialogTemplate&) { return ++g_step < 2 ? 3 : 7; }
int PressEnter(const qvWinDialogTemplate&) { return QVWIN_IDOK; }
int PressNothingUseful(const qvWinDialogTemplate&) { return 3; }

TEST(WinDialog, APolicyPlaysTheUserUntilTheProcedureEndsTheDialog) {
    qvWinDialogTemplate dialog;
    dialog.title = "Test";
    dialog.policy = PressThreeThenSeven;
    Seen::messages.clear();
    g_step = 0;
    EXPECT_EQ(qvWin_DialogBoxIndirectParam(&dialog, nullptr, RecordingProc, 42), 70);
    EXPECT_EQ(Seen::messages, (std::vector<std::string>{"init 42", "command 3", "command 7"}));
    EXPECT_EQ(Seen::title, "Test");

    // A test's override wins over the template's policy; without any policy the window is closed.
    qvWin_SetDialogPolicyOverride(PressEnter);
    // The template still carries its own policy, which by now would answer 7 and return 70, so 10
    // can only come from the override.
    EXPECT_EQ(qvWin_DialogBoxIndirectParam(&dialog, nullptr, RecordingProc, 0), 10);
    // The override is global and would also hide the two policies tried next.
    qvWin_SetDialogPolicyOverride(nullptr);
    dialog.policy = nullptr;
    Seen::messages.clear();
    EXPECT_EQ(qvWin_DialogBoxIndirectParam(&dialog, nullptr, RecordingProc, 0), 99);
    EXPECT_EQ(Seen::messages.back(), "close");

    // A policy that never leads to the end gives up.
    dialog.policy = PressNothingUseful;
    Seen::messages.clear();
    EXPECT_EQ(qvWin_DialogBoxIndirectParam(&dialog, nullptr, RecordingProc, 0), -1);
    // The init message and sixteen more arrive before the runner stops. The -1 is its own, since
    // the procedure never ends a dialog with that value.
    EXPECT_EQ(Seen::messages.size(), 17u);
    EXPECT_EQ(qvWin_DialogBoxIndirectParam(nullptr, nullptr, RecordingProc, 0), -1);
    EXPECT_EQ(qvWin_DialogBoxIndirectParam(&dialog, nullptr, nullptr, 0), -1);
}

TEST(WinDialog, TheMessageFontIsNinePoints) {
    // The face may be any name that is not empty; only the size is fixed.
    EXPECT_FALSE(qvWin_GetMessageFontFace().empty());
    EXPECT_EQ(qvWin_GetMessageFontPoints(), 9);
}

}  // namespace
