// Plain text onto the clipboard.
#include "engine/system/platform/qv_Clipboard.h"
#include "platform/win32/qvWin_Clipboard.h"

#include <gtest/gtest.h>

namespace {

// Sets text through the engine's call and reads it back through the Win32 layer's, checking that
// new text replaces old, that null empties the clipboard, and that a refused call changes nothing
// and leaves the clipboard closed.
TEST(Clipboard, TheTextReplacesWhatWasThereAndAClosedClipboardRefusesIt) {
    ASSERT_TRUE(qv_Clipboard_SetText("first"));
    ASSERT_TRUE(qv_Clipboard_SetText("report"));
    EXPECT_EQ(qvWin_GetClipboardText(), "report");
    EXPECT_TRUE(qv_Clipboard_SetText(nullptr));
    EXPECT_EQ(qvWin_GetClipboardText(), "");
    qvWin_SetClipboardAvailable(false);
    EXPECT_FALSE(qv_Clipboard_SetText("refused"));
    qvWin_SetClipboardAvailable(true);
    EXPECT_EQ(qvWin_GetClipboardText(), "") << "unchanged";
    EXPECT_TRUE(qvWin_OpenClipboard(nullptr)) << "left closed after each call";
    qvWin_CloseClipboard();
}

}  // namespace
