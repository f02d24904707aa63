// Debugging aids: the assert dialog, crash dumps, the diagnostics and the fly camera.
#include "engine/debugging/qv_AssertDialog.h"
#include "engine/debugging/qv_CrashDump.h"
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_DateTime.h"
#include "platform/win32/qvWin_Clipboard.h"
#include "platform/win32/qvWin_Dialog.h"
#include "platform/win32/qvWin_MessageBox.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "tests/support/source_location.h"

// The assert dialog: its template, the answers, the listings, and quitting (in a child process).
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
                              qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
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

namespace {

namespace fs = std::filesystem;

std::string Narrow(const std::u16string& w) {
    std::string s;
    for (char16_t c : w) s.push_back(static_cast<char>(c));
    return s;
}

std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s) w.push_back(c);
    return w;
}

TEST(DebugParsedPathW, SplitsPathsOfEveryKind) {
    struct Case {
        const char16_t* path;
        const char* full;
        const char* stem;
        const char* extension;
        const char* root;
        const char* folders;  // joined with "|"
    };
    const Case cases[] = {
        {u"C:\\Game\\run.exe", "C:\\Game\\run.exe", "C:\\Game\\run", "exe", "C:", "Game"},
        {u"\\\\server\\share\\dumps\\a.dmp", "\\\\server\\share\\dumps\\a.dmp", "\\\\server\\share\\dumps\\a", "dmp",
         "\\\\server", "share|dumps"},
        {u"/tmp/x.y/crash", "\\tmp\\x.y\\crash", "\\tmp\\x.y\\crash", "", "\\", "tmp|x.y"},
        {u"dumps/sub/a.b.dmp", "dumps\\sub\\a.b.dmp", "dumps\\sub\\a.b", "dmp", "", "dumps|sub"},
        {u"plain", "plain", "plain", "", "", ""},
    };
    for (const Case& c : cases) {
        const QV::ParsedPathW p(c.path);
        std::string folders;
        for (const auto& f : p.folders) folders += (folders.empty() ? "" : "|") + Narrow(f);
        EXPECT_EQ(Narrow(p.full), c.full);
        EXPECT_EQ(Narrow(p.stem), c.stem) << c.full;
        EXPECT_EQ(Narrow(p.extension), c.extension) << c.full;
        EXPECT_EQ(Narrow(p.root), c.root) << c.full;
        EXPECT_EQ(folders, c.folders) << c.full;
    }
}

TEST(DebugStackListing, ListsTheCallingThreadsFrames) {
    std::u16string listing;
    ASSERT_TRUE(qv_GetStackListing(listing));
    const std::string text = Narrow(listing);
    EXPECT_NE(text.find("Symbol search path"), std::string::npos);
    EXPECT_NE(text.find("0: "), std::string::npos) << text;
    // The innermost frame is this test, named from the executable's symbols.
    EXPECT_NE(text.find(fs::read_symlink("/proc/self/exe").filename().string()), std::string::npos) << text;
    EXPECT_NE(text.find("ListsTheCallingThreadsFrames"), std::string::npos) << text;
    EXPECT_FALSE(qv_GetCallStackText().empty());
}

TEST(DebugCrashDump, NameNextToExeUsesStemTimeAndPid) {
    std::tm t{};
    t.tm_year = 115;
    t.tm_mon = 11;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 12;
    EXPECT_EQ(Narrow(qv_CrashDump_NameNextToExe(u"C:\\Game\\run.exe", t, 1234)), "C:\\Game\\run_151203-140512_1234.dmp");
    EXPECT_EQ(Narrow(qv_CrashDump_NameNextToExe(u"/opt/game/wrakkmonger", t, 7)),
              "\\opt\\game\\wrakkmonger_151203-140512_7.dmp");
}

TEST(DebugCrashDump, CreatesFoldersAndWritesTheListing) {
    const fs::path dir = fs::temp_directory_path() / ("qv_crash_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const fs::path target = dir / "a" / "b" / "crash.dmp";

    testing::internal::CaptureStderr();
    EXPECT_TRUE(qv_CrashDump_Write(3, nullptr, Widen(target.string())));
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(fs::exists(target));
    std::ifstream in(target);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().rfind("dump type 2: call-stack listing\n", 0), 0u) << content.str();
    EXPECT_EQ(err.rfind("\n[QV_STACK_TRACE]:\n", 0), 0u) << err;
    std::string shown = target.string();
    for (char& c : shown)
        if (c == '/') c = '\\';
    EXPECT_NE(err.find("[QV_CRASH_DUMP]: \"" + shown + "\"\n"), std::string::npos) << err;
    fs::remove_all(dir);
}

// A crash handler's forms report nothing without exception information (and say so with true); with it
// they write the normal dump type's report to the path.
TEST(DebugCrashDump, HandlerFormsSkipWithoutExceptionInformation) {
    const fs::path dir = fs::temp_directory_path() / ("qv_crash_forms_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const fs::path narrow = dir / "narrow.dmp";
    const fs::path wide = dir / "wide.dmp";
    EXPECT_TRUE(qv_CrashDump_WriteForException(nullptr, narrow.string().c_str()));
    EXPECT_TRUE(qv_CrashDump_WriteForExceptionW(nullptr, Widen(wide.string())));
    EXPECT_TRUE(qv_CrashDump_WriteNextToExeForException(nullptr));
    EXPECT_FALSE(fs::exists(dir));

    const int exception = 0;  // stands for the system's record; the report does not read it
    testing::internal::CaptureStderr();
    EXPECT_TRUE(qv_CrashDump_WriteForException(&exception, narrow.string().c_str()));
    EXPECT_TRUE(qv_CrashDump_WriteForExceptionW(&exception, Widen(wide.string())));
    testing::internal::GetCapturedStderr();
    for (const fs::path& written : {narrow, wide}) {
        std::ifstream in(written);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(content.str().rfind("dump type 0: call-stack listing\n", 0), 0u) << written;
    }
    fs::remove_all(dir);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DebugDiagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Diagnostics_ResetState();
        dir_ = fs::temp_directory_path() / ("qv_diag_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        qv_Diagnostics_ResetState();
        fs::remove_all(dir_);
    }
    std::string Dumped(int source) {
        const fs::path file = dir_ / ("source" + std::to_string(source) + ".txt");
        qv_Diagnostics_WriteFile(source, file.c_str());
        return fs::exists(file) ? ReadAll(file) : std::string("<no file>");
    }
    fs::path dir_;
};

TEST_F(DebugDiagnostics, OneLineDumpsWithPrefixAndLineEnd) {
    qv_Diagnostics_WriteLine(0, "%s %s", "laps", "3");
    EXPECT_EQ(Dumped(0), "   laps 3\r\n");
    EXPECT_EQ(qv_Diagnostics_LineCount(0), 1u);
}

TEST_F(DebugDiagnostics, UnwrittenSourceWritesNoFile) {
    EXPECT_EQ(Dumped(2), "<no file>");
}

TEST_F(DebugDiagnostics, OnlySourcesZeroToThreeAreWritable) {
    qv_Diagnostics_WriteLine(4, "no");
    qv_Diagnostics_WriteLine(-1, "no");
    EXPECT_EQ(qv_Diagnostics_LineCount(4), 0u);
    EXPECT_EQ(Dumped(4), "<no file>");
    qv_Diagnostics_WriteLine(3, "yes");
    EXPECT_EQ(Dumped(3), "   yes\r\n");
}

TEST_F(DebugDiagnostics, OpenLineThenWriteLineMakeOneLineOnOneThread) {
    EXPECT_EQ(qv_Diagnostics_OpenLine(1, "a=%d", 1), 3);
    qv_Diagnostics_OpenLine(1, " b=%d", 2);
    qv_Diagnostics_WriteLine(1, " c");
    qv_Diagnostics_WriteLine(1, "next");
    EXPECT_EQ(Dumped(1), "   a=1 b=2 c\r\n   next\r\n");
}

TEST_F(DebugDiagnostics, OpenLineIsPerThread) {
    qv_Diagnostics_OpenLine(0, "main");
    std::thread([] { qv_Diagnostics_WriteLine(0, "worker"); }).join();
    qv_Diagnostics_WriteLine(0, "+end");
    EXPECT_EQ(Dumped(0), "   main+end\r\n   worker\r\n");
}

TEST_F(DebugDiagnostics, LinesAreCutAt511Characters) {
    const std::string long_text(600, 'y');
    qv_Diagnostics_WriteLine(0, "%s", long_text.c_str());
    qv_Diagnostics_OpenLine(0, "%s", std::string(500, 'a').c_str());
    qv_Diagnostics_WriteLine(0, "%s", std::string(100, 'b').c_str());
    EXPECT_EQ(Dumped(0), "   " + std::string(508, 'y') + "\r\n   " + std::string(500, 'a') + std::string(8, 'b') + "\r\n");
}

// A line started while the world re-simulates a rewind carries "R: " in place of its indentation (and
// so keeps 508 characters of its text); the mark follows the dynamics' answer line by line.
bool g_resimulating = false;
bool ResimulatingForTest() { return g_resimulating; }

TEST_F(DebugDiagnostics, LinesStartedDuringAResimulationAreMarked) {
    qv_Diagnostics_SetResimulationQuery(ResimulatingForTest);
    g_resimulating = true;
    qv_Diagnostics_WriteLine(0, "rewound");
    qv_Diagnostics_WriteLine(0, "%s", std::string(600, 'r').c_str());
    qv_Diagnostics_OpenLine(0, "open ");
    g_resimulating = false;
    qv_Diagnostics_WriteLine(0, "closed after");  // the open line keeps the mark it was started with
    qv_Diagnostics_WriteLine(0, "live");
    qv_Diagnostics_SetResimulationQuery(nullptr);
    g_resimulating = true;
    qv_Diagnostics_WriteLine(0, "no query");
    g_resimulating = false;
    EXPECT_EQ(Dumped(0), "R: rewound\r\nR: " + std::string(508, 'r') +
                             "\r\nR: open closed after\r\n   live\r\n   no query\r\n");
}

TEST_F(DebugDiagnostics, IndentationSetsThePrefixPerDepth) {
    qv_Debug_Indent();
    qv_Debug_SetIndentNumber(7);
    qv_Diagnostics_WriteLine(0, "deep");
    qv_Debug_Indent();
    qv_Diagnostics_WriteLine(0, "deeper");  // a depth whose prefix was never set writes none
    qv_Debug_SetIndentBlank();
    qv_Diagnostics_WriteLine(0, "blank");
    for (int i = 0; i < 40; ++i) qv_Debug_Outdent();
    EXPECT_EQ(qv_Debug_GetIndent(), 0);
    qv_Diagnostics_WriteLine(0, "top");
    for (int i = 0; i < 40; ++i) qv_Debug_Indent();
    EXPECT_EQ(qv_Debug_GetIndent(), 32);
    for (int i = 0; i < 32; ++i) qv_Debug_Outdent();
    EXPECT_EQ(Dumped(0), "7> deep\r\ndeeper\r\n   blank\r\n   top\r\n");
}

TEST_F(DebugDiagnostics, RingKeepsTheNewestLinesOldestFirst) {
    // A small ring wraps the way the full-size one does.
    constexpr std::uint32_t kLines = 1000;
    struct Case {
        std::uint32_t written;
        std::string first, last;
    };
    const Case cases[] = {
        {kLines, "   0", "   999"},       // exactly full: nothing dropped
        {kLines + 1, "   1", "   1000"},  // one more: the first line ever written is the one dropped
        {3 * kLines + 7, "   2007", "   3006"},
    };
    for (const Case& c : cases) {
        qv_Diagnostics_SetRingLinesForTesting(kLines);
        for (std::uint32_t i = 0; i < c.written; ++i) qv_Diagnostics_WriteLine(0, "%u", i);
        std::istringstream lines(Dumped(0));
        std::vector<std::string> kept;
        for (std::string line; std::getline(lines, line);) kept.push_back(line.substr(0, line.size() - 1));
        ASSERT_EQ(kept.size(), kLines) << c.written;
        EXPECT_EQ(kept.front(), c.first) << c.written;
        EXPECT_EQ(kept.back(), c.last) << c.written;
        for (std::uint32_t i = 1; i < kLines; ++i) {
            ASSERT_EQ(std::stoul(kept[i].substr(3)), std::stoul(kept[i - 1].substr(3)) + 1) << c.written << " " << i;
        }
    }
}

// 14:05 on 3 July 2015.
bool DumpClock(QV::DateTime& now) {
    now.Set(2015, 7, 3, 14, 5, 30, 0);
    return true;
}

TEST_F(DebugDiagnostics, DumpNamesFilesByDateTimeAndSource) {
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir_);
    qv_DateTime_SetLocalClock(DumpClock);
    const int country = qv_Locale_GetCountry();
    qv_Locale_SetCountry(7);  // Italy writes "09.05": the separator must not reach the name
    qv_Diagnostics_Dump();  // nothing written: no file
    EXPECT_TRUE(fs::is_empty(dir_));
    qv_Diagnostics_WriteLine(1, "collision");
    qv_Diagnostics_Dump();
    fs::current_path(old_cwd);
    qv_DateTime_ResetState();
    qv_Locale_SetCountry(country);

    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        ++files;
        EXPECT_EQ(entry.path().filename().string(), "Diagnostic_Dump_03-07-15_14-05_1");
        EXPECT_EQ(ReadAll(entry.path()), "   collision\r\n");
    }
    EXPECT_EQ(files, 1);
}

TEST_F(DebugDiagnostics, UnopenableFileLeavesTheRingIntact) {
    qv_Diagnostics_WriteLine(0, "kept");
    qv_Diagnostics_WriteFile(0, (dir_ / "no_such_folder" / "x.txt").c_str());
    EXPECT_EQ(Dumped(0), "   kept\r\n");
}

}  // namespace

// The fly camera's step: speeds by modifier, movement along the matrix's axes, turning by look controls
// and the mouse, and the locked record that does nothing.
namespace {

// Readers over a set of held controls and a mouse movement, installed for each test.
std::set<std::int32_t> g_held;
std::map<std::int32_t, float> g_values;  // the analogue actions' values
std::set<std::int32_t> g_pressed;         // the controls pressed this frame
std::int32_t g_dx = 0, g_dy = 0;
qvFlyCameraInput g_readers;  // the fixture's readers, for tests that install a variation of them

class FlyCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_held.clear();
        g_values.clear();
        g_pressed.clear();
        g_dx = g_dy = 0;
        g_readers = qvFlyCameraInput{[](std::int32_t control, bool) { return g_held.count(control) != 0; },
                                       [](std::int32_t* dx, std::int32_t* dy) {
                                           *dx = g_dx;
                                           *dy = g_dy;
                                       },
                                       [](std::int32_t action) {
                                           const auto value = g_values.find(action);
                                           return value == g_values.end() ? 0.0f : value->second;
                                       },
                                       [](std::int32_t control, bool) { return g_pressed.count(control) != 0; }};
        qv_FlyCamera_SetInput(&g_readers);
        for (int c = 0; c < kQvFlyControlCount; ++c) fly.controls[c] = 100 + c;
        for (int a = 0; a < kQvFlyAnalogCount; ++a) fly.analog[a] = 200 + a;
        fly.useInputActions = true;
    }
    void TearDown() override { qv_FlyCamera_SetInput(nullptr); }
    static void Hold(int control) { g_held.insert(100 + control); }
    static void Push(int analog, float value) { g_values[200 + analog] = value; }
    static qvM34 At(float x, float y, float z) { return qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

    qvFlyCamera fly;
};

TEST_F(FlyCameraTest, MovesAlongItsAxesByTheModifiersSpeed) {
    struct Case {
        int control, modifier;
        float seconds;
        qvV3 moved;
    };
    const float d = 0.5f * kQvFlyUnitsPerSecond;  // half a second at multiplier 1
    const Case cases[] = {
        {kQvFlyForward, -1, 0.5f, {0, 0, d * 0.75f * 0.85f}},
        {kQvFlyBackward, kQvFlyFast, 0.5f, {0, 0, -d * 3.5f * 0.85f}},
        {kQvFlyRight, kQvFlySlow, 0.5f, {d * 0.2f, 0, 0}},
        {kQvFlyDown, kQvFlyVerySlow, 0.5f, {0, -d * 0.05f, 0}},
        {kQvFlyUp, -1, 0.0f, {0, 0.04f * kQvFlyUnitsPerSecond * 0.75f, 0}},  // no time: a 25 Hz frame
    };
    for (const Case& c : cases) {
        g_held.clear();
        Hold(c.control);
        if (c.modifier >= 0) Hold(c.modifier);
        qvM34 m = At(1, 2, 3);
        EXPECT_TRUE(qv_FlyCamera_Step(&fly, c.seconds, &m));
        EXPECT_TRUE(fly.positionChanged);
        EXPECT_NEAR(m.m[3][0], 1 + c.moved.x, 1e-5f) << c.control;
        EXPECT_NEAR(m.m[3][1], 2 + c.moved.y, 1e-5f) << c.control;
        EXPECT_NEAR(m.m[3][2], 3 + c.moved.z, 1e-5f) << c.control;
    }
    // Fast and slow together: the very fast speed.
    g_held.clear();
    Hold(kQvFlyForward);
    Hold(kQvFlyFast);
    Hold(kQvFlySlow);
    qvM34 m = At(0, 0, 0);
    qv_FlyCamera_Step(&fly, 1.0f, &m);
    EXPECT_NEAR(m.m[3][2], kQvFlyUnitsPerSecond * 21.0f * 0.85f, 1e-3f);
    // Of a pair held together the first wins: forward over backward, right over left, up over down.
    g_held.clear();
    for (int control : {kQvFlyForward, kQvFlyBackward, kQvFlyLeft, kQvFlyRight, kQvFlyUp, kQvFlyDown}) Hold(control);
    m = At(0, 0, 0);
    EXPECT_TRUE(qv_FlyCamera_Step(&fly, 1.0f, &m));
    EXPECT_NEAR(m.m[3][0], kQvFlyUnitsPerSecond * 0.75f, 1e-4f);
    EXPECT_NEAR(m.m[3][1], kQvFlyUnitsPerSecond * 0.75f, 1e-4f);
    EXPECT_NEAR(m.m[3][2], kQvFlyUnitsPerSecond * 0.75f * 0.85f, 1e-4f);
}

TEST_F(FlyCameraTest, AnalogueValuesScaleTheMovesAndAFullHoldSpeedsUpAfterTwoSeconds) {
    // A half-pushed stick moves at half the distance; the value is read only in input-action mode.
    Hold(kQvFlyRight);
    Push(kQvFlyAnalogStrafeRight, 0.5f);
    qvM34 m = At(0, 0, 0);
    qv_FlyCamera_Step(&fly, 1.0f, &m);
    EXPECT_NEAR(m.m[3][0], kQvFlyUnitsPerSecond * 0.75f * 0.5f, 1e-4f);
    EXPECT_EQ(fly.analogState[kQvFlyAnalogStrafeRight], 0.5f);
    fly.useInputActions = false;
    m = At(0, 0, 0);
    qv_FlyCamera_Step(&fly, 1.0f, &m);
    EXPECT_NEAR(m.m[3][0], kQvFlyUnitsPerSecond * 0.75f, 1e-4f);
    EXPECT_EQ(fly.analogState[kQvFlyAnalogStrafeRight], 0.0f);
    fly.useInputActions = true;

    // Forward at full strength: the normal speed until the same moves were held for two seconds.
    g_held.clear();
    g_values.clear();
    Hold(kQvFlyForward);
    Push(kQvFlyAnalogForward, 1.0f);
    const auto stepMoved = [&] {
        qvM34 at = At(0, 0, 0);
        qv_FlyCamera_Step(&fly, 0.5f, &at);
        return at.m[3][2] / (0.5f * kQvFlyUnitsPerSecond * 0.85f);  // the multiplier of the step
    };
    for (int step = 0; step < 4; ++step) EXPECT_NEAR(stepMoved(), 0.75f, 1e-5f) << step;
    EXPECT_NEAR(stepMoved(), 4.5f, 1e-5f);
    EXPECT_NEAR(stepMoved(), 4.5f, 1e-5f);
    // Another move joining starts the two seconds again; so does a speed control, which decides alone.
    Hold(kQvFlyRight);
    EXPECT_NEAR(stepMoved(), 0.75f, 1e-5f);
    for (int step = 0; step < 4; ++step) stepMoved();
    EXPECT_NEAR(stepMoved(), 4.5f, 1e-5f);
    Hold(kQvFlySlow);
    EXPECT_NEAR(stepMoved(), 0.2f, 1e-5f);
    g_held.erase(100 + kQvFlySlow);
    EXPECT_NEAR(stepMoved(), 0.75f, 1e-5f);
    // Below full strength there is no speed-up however long the move is held.
    Push(kQvFlyAnalogForward, 0.9f);
    for (int step = 0; step < 8; ++step) EXPECT_NEAR(stepMoved(), 0.75f * 0.9f, 1e-5f) << step;
}

TEST_F(FlyCameraTest, TurnsByTheMouseAndTheLookAxesAtTheTurnRates) {
    fly.mouseLook = true;
    fly.mouseSensitivity = 0.5f;
    g_dx = 80;  // 40 look units at this sensitivity: 20 degrees of yaw at the rate of 0.5
    g_dy = 20;  // 5 degrees of pitch
    qvM34 m = At(0, 0, 0);
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 0.1f, &m));
    EXPECT_NEAR(fly.angles[1], 20.0f, 1e-5f);
    EXPECT_NEAR(fly.angles[0], 5.0f, 1e-5f);
    // The matrix takes the angles' rotation: its Z axis turned towards +X by the yaw.
    EXPECT_NEAR(m.m[2][0], std::sin(20.0f * 0.017453292f) * std::cos(5.0f * 0.017453292f), 1e-4f);

    fly.invertY = true;
    qv_FlyCamera_Step(&fly, 0.1f, &m);
    EXPECT_NEAR(fly.angles[0], 0.0f, 1e-5f);
    // Pitch stops at 90; yaw wraps.
    g_dx = 0;
    g_dy = -1000;
    qv_FlyCamera_Step(&fly, 0.1f, &m);
    EXPECT_EQ(fly.angles[0], 90.0f);
    g_dy = 1000;
    qv_FlyCamera_Step(&fly, 0.1f, &m);
    EXPECT_EQ(fly.angles[0], -90.0f);

    // A look axis off 0 turns instead of the mouse: (right - left) x 4 x sensitivity look units a frame,
    // whatever the frame's length; the rate makes degrees of them.
    fly.invertY = false;
    fly.angles[0] = 0.0f;
    fly.angles[1] = 179.5f;
    g_dx = 500;
    g_values[100 + kQvFlyLookRight] = 1.0f;
    g_values[100 + kQvFlyLookDown] = 0.5f;
    qv_FlyCamera_Step(&fly, 0.5f, &m);
    EXPECT_NEAR(fly.angles[1], -179.5f, 1e-4f);  // 1 degree on, wrapped
    EXPECT_NEAR(fly.angles[0], 0.5f, 1e-5f);
    fly.yawRate = 2.0f;
    fly.pitchRate = 0.0f;
    g_values[100 + kQvFlyLookLeft] = 0.25f;  // the pair's difference counts
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_NEAR(fly.angles[1], -176.5f, 1e-4f);
    EXPECT_NEAR(fly.angles[0], 0.5f, 1e-5f);
    // Keys have no look axes: in key mode only the mouse turns, here through the mouse-look control.
    fly.useInputActions = false;
    fly.mouseLook = false;
    g_dx = 2;
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_NEAR(fly.angles[1], -176.5f, 1e-4f);
    Hold(kQvFlyActive);
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_NEAR(fly.angles[1], -174.5f, 1e-4f);
    // A window without the focus: the mouse is another program's and turns nothing.
    qvFlyCameraInput unfocused = g_readers;
    unfocused.windowActive = [] { return false; };
    qv_FlyCamera_SetInput(&unfocused);
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_NEAR(fly.angles[1], -174.5f, 1e-4f);
    unfocused.windowActive = [] { return true; };
    qv_FlyCamera_SetInput(&unfocused);
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_NEAR(fly.angles[1], -172.5f, 1e-4f);
}

TEST_F(FlyCameraTest, TheRollControlsRollAndBothTogetherLevelTheCamera) {
    qvM34 m = At(0, 0, 0);
    Hold(kQvFlyRollLeft);
    // The roll rate in degrees a frame, times the normal speed's multiplier, whatever the frame's length.
    qv_FlyCamera_Step(&fly, 0.5f, &m);
    EXPECT_NEAR(fly.angles[2], 0.5f * qvFlyCamera::kDefaultSpeed, 1e-5f);
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_NEAR(fly.angles[2], 1.0f * qvFlyCamera::kDefaultSpeed, 1e-5f);
    g_held.clear();
    Hold(kQvFlyRollRight);
    Hold(kQvFlyFast);
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_NEAR(fly.angles[2], 0.75f - 0.5f * 3.5f, 1e-5f);
    Hold(kQvFlyRollLeft);
    qv_FlyCamera_Step(&fly, 0.5f, &m);
    EXPECT_EQ(fly.angles[2], 0.0f);
    // The matrix is level again: its X axis lies in the horizontal plane.
    EXPECT_NEAR(m.m[0][1], 0.0f, 1e-6f);
}

TEST_F(FlyCameraTest, TheLockControlFreezesAndTheLockBitsKeepWhatTheyName) {
    Hold(kQvFlyForward);
    Hold(kQvFlyRollLeft);
    g_values[100 + kQvFlyLookRight] = 1.0f;  // 2 degrees a frame
    // A press freezes: no movement and no roll, but the look still turns.
    g_pressed.insert(100 + kQvFlyLock);
    qvM34 m = At(0, 0, 0);
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 0.5f, &m));
    EXPECT_TRUE(fly.frozen);
    EXPECT_EQ(fly.angles[2], 0.0f);
    EXPECT_NEAR(fly.angles[1], 2.0f, 1e-4f);
    g_pressed.clear();
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 0.5f, &m));
    EXPECT_NEAR(fly.angles[1], 4.0f, 1e-4f);
    // The next press unfreezes and ends that frame; the one after moves again.
    g_pressed.insert(100 + kQvFlyLock);
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 0.5f, &m));
    EXPECT_FALSE(fly.frozen);
    EXPECT_NEAR(fly.angles[1], 4.0f, 1e-4f);
    g_pressed.clear();
    EXPECT_TRUE(qv_FlyCamera_Step(&fly, 0.5f, &m));

    // Each lock bit keeps its part of the matrix.
    g_held.clear();
    for (int control : {kQvFlyForward, kQvFlyRight, kQvFlyUp}) Hold(control);
    struct Case {
        std::uint32_t locks;
        bool forward, sideways, up, turned;
    } cases[] = {
        {0, true, true, true, true},
        {kQvFlyLockMovement, false, false, false, true},
        {kQvFlyLockStrafing, true, false, true, true},
        {kQvFlyLockTurning, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locks);
        fly.locks = c.locks;
        fly.angles[0] = fly.angles[1] = fly.angles[2] = 0.0f;
        m = At(0, 0, 0);
        qv_FlyCamera_Step(&fly, 0.5f, &m);
        // The move measured along the camera's own axes (the moved matrix's rows).
        const auto along = [&m](int axis) {
            return m.m[3][0] * m.m[axis][0] + m.m[3][1] * m.m[axis][1] + m.m[3][2] * m.m[axis][2];
        };
        EXPECT_EQ(std::fabs(along(0)) > 1e-4f, c.sideways);
        EXPECT_EQ(std::fabs(along(1)) > 1e-4f, c.up);
        EXPECT_EQ(std::fabs(along(2)) > 1e-4f, c.forward);
        EXPECT_EQ(m.m[2][0] != 0.0f, c.turned);  // the Z axis turned towards +X by the look
        EXPECT_NEAR(fly.angles[1], 2.0f, 1e-4f);  // the look angle moves either way
    }
}

// The look-at target and the camera lump are opaque handles to the step; the readers resolve them.
std::map<const QV::Lump*, qvM34> g_lumps;

TEST_F(FlyCameraTest, LookAtAimsAtTheTargetAndTheNextFramesKeepTheAim) {
    int targetHandle = 0;
    QV::Lump* target = reinterpret_cast<QV::Lump*>(&targetHandle);
    g_lumps = {{target, At(-3, -4, -3)}};
    qvFlyCameraInput readers{[](std::int32_t control, bool) { return g_held.count(control) != 0; }};
    readers.lumpPosition = [](const QV::Lump* lump, qvV3* out) {
        const auto found = g_lumps.find(lump);
        if (found == g_lumps.end()) return false;
        *out = qvV3{found->second.m[3][0], found->second.m[3][1], found->second.m[3][2]};
        return true;
    };
    qv_FlyCamera_SetInput(&readers);
    fly.angles[2] = 10.0f;
    qvM34 m = At(1, 0, 1);
    // No target: the look-at control changes nothing and a request waits.
    fly.lookAtRequest = true;
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_TRUE(fly.lookAtRequest);
    EXPECT_EQ(fly.angles[1], 0.0f);

    // The request aims from (1, 0, 1) at (-3, -4, -3): down 45 degrees... of a flat distance of 4 x 1.414.
    fly.followedLump = target;
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_FALSE(fly.lookAtRequest);
    const float flat = std::sqrt(32.0f), length = std::sqrt(48.0f);
    EXPECT_NEAR(m.m[2][0], -4.0f / length, 1e-5f);
    EXPECT_NEAR(m.m[2][1], -4.0f / length, 1e-5f);
    EXPECT_NEAR(m.m[2][2], -4.0f / length, 1e-5f);
    EXPECT_NEAR(m.m[0][1], 0.0f, 1e-6f);  // world Y up: no roll in the aim
    EXPECT_NEAR(fly.angles[1], -135.0f, 1e-3f);
    EXPECT_NEAR(fly.angles[0], std::atan2(4.0f, flat) * 57.29578f, 1e-3f);
    EXPECT_EQ(m.m[3][0], 1.0f);  // the position stays

    // The angles taken from the aim rebuild the same view (roll apart) on the next frame.
    fly.angles[2] = 0.0f;
    qvM34 next = m;
    qv_FlyCamera_Step(&fly, 0.04f, &next);
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(next.m[row][k], m.m[row][k], 1e-5f) << row << k;

    // The held control aims every frame, following the target.
    g_lumps[target] = At(1, 0, 5);
    Hold(kQvFlyLookAt);
    qv_FlyCamera_Step(&fly, 0.04f, &m);
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-5f);
    EXPECT_NEAR(fly.angles[1], 0.0f, 1e-4f);
    EXPECT_NEAR(fly.angles[0], 0.0f, 1e-4f);
}

TEST_F(FlyCameraTest, WithoutAMatrixTheCameraLumpIsSteppedAndANewRecordBindsDeskKeys) {
    int lumpHandle = 0;
    QV::Lump* lump = reinterpret_cast<QV::Lump*>(&lumpHandle);
    g_lumps = {{lump, At(0, 0, 2)}};
    qvFlyCameraInput readers{[](std::int32_t control, bool inputAction) {
        return !inputAction && g_held.count(control) != 0;
    }};
    readers.lumpMatrix = [](const QV::Lump* l, qvM34* out) {
        const auto found = g_lumps.find(l);
        if (found == g_lumps.end()) return false;
        *out = found->second;
        return true;
    };
    readers.setLumpMatrix = [](QV::Lump* l, const qvM34& matrix) { g_lumps[l] = matrix; };
    qv_FlyCamera_SetInput(&readers);

    // The desk keys: the mouse's first button flies forward, left Shift is fast.
    const std::unique_ptr<qvFlyCamera> own = qv_FlyCamera_Create(lump);
    EXPECT_FALSE(own->useInputActions);
    const struct {
        int control, key;
    } keys[] = {{kQvFlyForward, 240}, {kQvFlyBackward, 241}, {kQvFlyLeft, 30}, {kQvFlyRight, 32},
                {kQvFlyUp, 31},       {kQvFlyDown, 45},      {kQvFlyLookAt, 38}, {kQvFlyLock, 76},
                {kQvFlySlow, 29},     {kQvFlyFast, 42},      {kQvFlyRollLeft, 0}, {kQvFlyVerySlow, 0}};
    for (const auto& k : keys) EXPECT_EQ(own->controls[k.control], k.key) << k.control;
    EXPECT_EQ(own->moveSpeed, 10.0f);
    EXPECT_EQ(own->yawRate, 0.5f);
    g_held = {240, 42};
    EXPECT_TRUE(qv_FlyCamera_Step(own.get(), 1.0f, nullptr));
    EXPECT_NEAR(g_lumps[lump].m[3][2], 2.0f + 10.0f * 3.5f * 0.85f, 1e-4f);
    // Another move speed scales the distance.
    own->moveSpeed = 2.0f;
    g_held = {32};
    qv_FlyCamera_Step(own.get(), 1.0f, nullptr);
    EXPECT_NEAR(g_lumps[lump].m[3][0], 2.0f * 0.75f, 1e-4f);
    // A lump the readers cannot read is left alone.
    own->lump = reinterpret_cast<QV::Lump*>(&g_held);
    EXPECT_FALSE(qv_FlyCamera_Step(own.get(), 1.0f, nullptr));
    EXPECT_EQ(g_lumps.count(own->lump), 0u);
}

TEST_F(FlyCameraTest, LockedRecordsNullsAndMissingReadersDoNothing) {
    Hold(kQvFlyForward);
    fly.inputLocked = true;
    qvM34 m = At(1, 1, 1);
    const qvM34 before = m;
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 1.0f, &m));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], before.m[r][c], 1e-6f) << r << "," << c;
    // Locked, it still shows the view its angles give: a matrix turned elsewhere is turned back, in place.
    fly.angles[1] = 90.0f;
    g_dx = 50;
    fly.mouseLook = true;
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 1.0f, &m));
    EXPECT_EQ(fly.angles[1], 90.0f) << "the mouse is not read";
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-5f);
    EXPECT_NEAR(m.m[3][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[3][2], 1.0f, 1e-6f);
    fly.locks = kQvFlyLockTurning;
    const qvM34 turned = At(1, 1, 1);
    m = turned;
    qv_FlyCamera_Step(&fly, 1.0f, &m);
    EXPECT_EQ(std::memcmp(&m, &turned, sizeof(m)), 0) << "turning locked keeps the matrix";
    fly.locks = 0;
    fly.mouseLook = false;
    fly.angles[1] = 0.0f;
    g_dx = 0;
    fly.inputLocked = false;
    EXPECT_FALSE(qv_FlyCamera_Step(nullptr, 1.0f, &m));
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 1.0f, nullptr));
    qv_FlyCamera_SetInput(nullptr);
    EXPECT_FALSE(qv_FlyCamera_Step(&fly, 1.0f, &m));
    EXPECT_EQ(m.m[3][2], 1.0f);
}

}  // namespace
