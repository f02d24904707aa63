// The assert dialog: its template, the answers, the listings, and quitting (in a child process).
#include "engine/debugging/qv_AssertDialog.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/win32/qvWin_Clipboard.h"
#include "platform/win32/qvWin_Dialog.h"
#include "platform/win32/qvWin_MessageBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>

namespace assert_dialog_test {

using qv_test::ReadAll;
using qv_test::TempFolder;

// The user's answer, and the dialog last shown.
struct User {
    static inline int answer = kQvAssertIgnore;
    static inline int shown = 0;
    static inline qvWinDialogTemplate last;
};
int Answer(const qvWinDialogTemplate& dialog) {
    ++User::shown;
    User::last = dialog;
    return User::answer;
}

// The engine counts as running, and the dialog is answered by the test.
class AssertDialog : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Engine_SetRunning(true);
        qvWin_SetDialogPolicyOverride(Answer);
        User::shown = 0;
        User::answer = kQvAssertIgnore;
    }
    void TearDown() override {
        qvWin_SetDialogPolicyOverride(nullptr);
        qv_Engine_SetRunning(false);
    }
};

// An assertion site of its own.
bool Site(bool* ignore_always, const char* message) {
    return qv_Assert_ShowDialog(message, *ignore_always, ignore_always, "source/physics/qv_step.cpp", 120);
}

TEST_F(AssertDialog, TheTemplateShowsFileLineMessageAndThreeButtons) {
    bool ignore_always = false;
    EXPECT_FALSE(Site(&ignore_always, "speed < 100"));
    ASSERT_EQ(User::shown, 1);
    const qvWinDialogTemplate& dialog = User::last;
    EXPECT_EQ(dialog.title, "Qovelmire Assert");
    EXPECT_EQ(dialog.width, 320);
    EXPECT_EQ(dialog.height, 200);
    ASSERT_EQ(dialog.items.size(), 8u);
    EXPECT_EQ(dialog.items[1].text, "SOURCE/PHYSICS/QV_STEP.CPP");
    EXPECT_EQ(dialog.items[3].text, "120");
    EXPECT_EQ(dialog.items[4].id, kQvAssertMessageField);
    EXPECT_EQ(dialog.items[4].text.rfind("Assert: speed < 100\r\n\r\nStack:", 0), 0u);
    const int ids[] = {kQvAssertIgnore, kQvAssertIgnoreAlways, kQvAssertCopyInfo};
    const char* labels[] = {"Ignore", "Ignore Always", "Copy Info"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialog.items[5 + i].id, ids[i]);
        EXPECT_EQ(dialog.items[5 + i].text, labels[i]);
        EXPECT_EQ(dialog.items[5 + i].class_name, "BUTTON");
    }
}

TEST_F(AssertDialog, IgnoreAlwaysSilencesTheSite) {
    bool ignore_always = false;
    User::answer = kQvAssertIgnoreAlways;
    EXPECT_FALSE(Site(&ignore_always, "once"));
    EXPECT_TRUE(ignore_always);
    EXPECT_FALSE(Site(&ignore_always, "twice"));
    EXPECT_EQ(User::shown, 1);  // the second failure showed nothing
}

TEST(AssertListing, ListsTheCallersFramesAfterTheAssertion) {
    const std::string listing = qv_Assert_StackText("x > 0");
    EXPECT_EQ(listing.rfind("Assert: x > 0\r\n\r\nStack:", 0), 0u);
    // The test binary has line information: the executable is named and frames follow.
    EXPECT_NE(listing.find("\r\n  Using /"), std::string::npos) << listing;
    // The first frame is this test's: the listing's own frames are left out.
    const std::size_t frames = listing.find("\r\n\r\n", listing.find("Using")) + 4;
    EXPECT_NE(listing.find("ListsTheCallersFramesAfterTheAssertion_Test::TestBody() : ", frames), std::string::npos)
        << listing;
    EXPECT_EQ(listing.find("StackText"), std::string::npos) << listing;
    // 64-bit addresses are written whole: sixteen digits, then ": ".
    EXPECT_EQ(listing.substr(frames + 16, 2), ": ") << listing;
}

namespace {
// A file-local caller: the listing names it, its namespace included.
[[gnu::noinline]] std::string ListFromAFileLocalFunction() {
    std::string listing = qv_Assert_StackText("y > 0");
    listing += "\r\n";  // keeps this frame on the stack (no tail call)
    return listing;
}
}  // namespace

TEST(AssertListing, NamesFileLocalCallers) {
    const std::string listing = ListFromAFileLocalFunction();
    EXPECT_NE(listing.find(": assert_dialog_test::(anonymous namespace)::ListFromAFileLocalFunction() : "),
              std::string::npos)
        << listing;
}

TEST(AssertListing, TheCrashListingGoesToTheDiagnosticsLog) {
    TempFolder folder;
    qv_Log_CloseFile();
    qv_Log_Enable();
    qv_Log_SetFileName((folder.path / "LOG.TXT").c_str());
    qv_Crash_StackText();
    qv_Log_CloseFile();
    const std::string log = ReadAll(folder.path / "LOG.TXT");
    EXPECT_EQ(log.rfind("Crash: r\n\r\nStack:", 0), 0u) << log;
    EXPECT_NE(log.find(" ... "), std::string::npos) << log;
}

TEST(AssertListing, FileReadable) {
    TempFolder folder;
    EXPECT_FALSE(qv_FileReadable((folder.path / "none").c_str()));
    std::fclose(std::fopen((folder.path / "here").c_str(), "w"));
    EXPECT_TRUE(qv_FileReadable((folder.path / "here").c_str()));
    EXPECT_FALSE(qv_FileReadable(nullptr));
}

// In the child: quitting reports the clipboard from the quit hook, then the process ends with 0.
void ReportClipboard() {
    std::fprintf(stderr, "quit hook; clipboard [%s]\n", qvWin_GetClipboardText().c_str());
    std::fflush(stderr);
}
int PressEnter(const qvWinDialogTemplate&) { return QVWIN_IDOK; }
int PressEscape(const qvWinDialogTemplate&) { return QVWIN_IDCANCEL; }

// Shows the dialog in a child whose user answers with `press`; quitting ends the child with 0 (a clean
// end), and what the quit hook printed is returned.
std::string QuitFromTheDialog(int (*press)(const qvWinDialogTemplate&), const char* clipboard,
                              std::source_location where = std::source_location::current()) {
    return qv_test::RunInChild(
               [&] {
                   qv_Engine_SetRunning(true);
                   qvWin_SetClipboardText(clipboard);
                   qvWin_SetDialogPolicyOverride(press);
                   qv_Assert_SetQuitHook(ReportClipboard);
                   bool ignore_always = false;
                   qv_Assert_ShowDialog("bad", false, &ignore_always, "a.cpp", 7);
                   QV_CHILD_CHECK(false) << "the dialog returned instead of quitting";
               },
               where)
        .output;
}

TEST(AssertDialogQuit, EnterCopiesTheInformationAndQuits) {
    EXPECT_THAT(QuitFromTheDialog(PressEnter, ""),
                ::testing::ContainsRegex(
                    "quit hook; clipboard \\[File : A.CPP\r\nLine : 7\r\n\r\nAssert: bad\r\n\r\nStack:"));
}

TEST(AssertDialogQuit, EscapeQuitsWithoutCopying) {
    EXPECT_THAT(QuitFromTheDialog(PressEscape, "untouched"),
                ::testing::ContainsRegex("quit hook; clipboard \\[untouched\\]"));
}

TEST(AssertDialogQuit, BeforeStartUpTheFatalAssertionReports) {
    bool ignore_always = false;
    QV_EXPECT_FATAL_ERROR(
        {
            qv_Engine_SetRunning(false);
            qv_Assert_ShowDialog("n != 0", false, &ignore_always, "src/x.cpp", 12);
        },
        "\"n != 0\"\n\nLine 12 in\n\nSRC/X.CPP");
}

}  // namespace assert_dialog_test
