/*
 * Checks that message boxes answer without a user, that the cursor calls keep their count and
 * shape, and that the debugger calls work with no debugger attached. Message boxes and debug
 * strings go to stderr, so those tests capture it around the call and compare the exact text. The
 * cursor's count and shape outlast a single call, so each cursor test ends by bringing back what
 * it found.
 */
#include "platform/win32/qvWin_Cursor.h"
#include "platform/win32/qvWin_Debugger.h"
#include "platform/win32/qvWin_MessageBox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QvWinMessageBox, WritesCaptionAndTextAndAnswersTheDefaultButton) {
    struct Case {
        std::uint32_t type;
        int answer;
    };
    // The default button is chosen by position, the first when no flag is given: DEFBUTTON3 of
    // Yes, No, Cancel answers IDCANCEL. An icon flag does not affect the answer.
    const Case cases[] = {
        {QVWIN_MB_OK | QVWIN_MB_ICONERROR, QVWIN_IDOK},
        {QVWIN_MB_OKCANCEL, QVWIN_IDOK},
        {QVWIN_MB_OKCANCEL | QVWIN_MB_DEFBUTTON2, QVWIN_IDCANCEL},
        {QVWIN_MB_YESNOCANCEL | QVWIN_MB_DEFBUTTON3, QVWIN_IDCANCEL},
        {QVWIN_MB_YESNO | QVWIN_MB_DEFBUTTON2, QVWIN_IDNO},
        {QVWIN_MB_ABORTRETRYIGNORE | QVWIN_MB_DEFBUTTON2, QVWIN_IDRETRY},
        {QVWIN_MB_RETRYCANCEL, QVWIN_IDRETRY},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(qvWin_MessageBox(nullptr, "Something happened", "Caption", c.type), c.answer) << c.type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Caption] Something happened\n");
    }
}

TEST(QvWinCursor, ShowAndHideMoveTheDisplayCount) {
    // Counts are compared with the value found at the start, since it need not be 0. Every hide
    // needs its own show: two hides take it to start - 2, and two shows bring it back.
    const int start = qvWin_GetCursorCount();
    EXPECT_EQ(qvWin_ShowCursor(false), start - 1);
    EXPECT_EQ(qvWin_ShowCursor(false), start - 2);
    EXPECT_EQ(qvWin_ShowCursor(true), start - 1);
    EXPECT_EQ(qvWin_ShowCursor(true), start);
    EXPECT_EQ(qvWin_GetCursorCount(), start);
}

TEST(QvWinCursor, SetCursorRecordsTheShape) {
    const qvWinCursor* hand = qvWin_LoadCursor(QVWIN_IDC_HAND);
    ASSERT_NE(hand, nullptr);
    // Setting a cursor returns the one before it, which is kept so that the last line can restore
    // it. It may be null, and null is a valid cursor with shape 0.
    const qvWinCursor* before = qvWin_SetCursor(hand);
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_HAND);
    qvWin_SetCursor(qvWin_LoadCursor(QVWIN_IDC_ARROW));
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_ARROW);
    EXPECT_EQ(qvWin_LoadCursor(12345), nullptr);
    qvWin_SetCursor(nullptr);
    EXPECT_EQ(qvWin_GetCursorShape(), 0);
    qvWin_SetCursor(before);
}

TEST(QvWinDebugger, NoTracerIsSeenAndABreakGoesOn) {
    EXPECT_FALSE(qvWin_IsDebuggerPresent());
    // Must return to its caller: if the break ended the process, the checks after it would not
    // run.
    qvWin_DebugBreak();
    testing::internal::CaptureStderr();
    qvWin_OutputDebugString("to the debugger");
    // The text is passed on as it is, without the line end that a message box adds.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the debugger");
}

}  // namespace
