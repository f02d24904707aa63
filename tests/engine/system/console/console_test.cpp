// The console: its built-in commands, the line editor, the expression evaluator, the command registry, typed
// variables and the print family.
#include "engine/system/console/qv_ConsoleCommands.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsoleExpr.h"
#include "engine/system/console/qv_ConsoleVars.h"
#include "engine/system/diag/qv_BuildStamp.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/text/qv_Salad.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "tests/support/temp_folder.h"

#include "console_TestSupport.h"

#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The console's built-in commands.
namespace qv_console_builtins_test {

using namespace std::string_literals;
using qv_console_test::ConsoleText;
using qv_test::ReadAll;
using qv_test::TempFolder;

// The rule's text without its terminator. A print through qv_Console_Printf also leaves a '\0' in
// the console text, so expectations append one by hand where a rule was printed that way.
const std::string kRule = "============================\n";

// Each test runs in a folder of its own: command files are named relative to the working folder.
class ConsoleBuiltins : public qv_console_test::ConsoleTest {
protected:
    // The base fixture goes first. The old working folder must be saved before the switch, or
    // TearDown would have nowhere to return to.
    void SetUp() override {
        ConsoleTest::SetUp();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.path);
    }
    // Leaves the test's folder before m_folder is destroyed, because some platforms refuse to
    // delete a folder that is a process's working folder.
    void TearDown() override {
        std::filesystem::current_path(m_previous);
        ConsoleTest::TearDown();
    }
    // Binary mode keeps "\r\n" and tabs exactly as given. The temporary stream closes at the end
    // of the statement, so the bytes are on disk before a command reads them.
    void Write(const char* name, const std::string& bytes) { std::ofstream(m_folder.path / name, std::ios::binary) << bytes; }

    // What one typed line printed after its echo.
    static std::string Run(const std::string& line) {
        // Types the line key by key and cuts the new text after its first '\0', the one that ends
        // the echo. For "PIPE" the echo is "@C(2)PIPE\n\0" and the result starts right behind it.
        // With no '\0' at all, npos + 1 wraps to 0 and the whole text is returned.
        const std::size_t before = ConsoleText().size();
        // The cast keeps characters above 127 from reaching the editor as negative numbers where
        // char is signed.
        for (const char key : line + "\n") qv_Console_KeyInput(static_cast<unsigned char>(key));
        const std::string printed = ConsoleText().substr(before);
        const std::size_t echo = printed.find('\0');
        return printed.substr(echo + 1);
    }

    // Constructed with the fixture, so the folder is there by the time SetUp makes it current.
    TempFolder m_folder;
    std::filesystem::path m_previous;
};

TEST_F(ConsoleBuiltins, TheBuiltinsAreRegisteredInTheirOrder) {
    // Sized by the constant, so a name too many here does not compile. The order is the
    // registration order, which qv_Console_GetCommand exposes by index.
    const char* names[kQvConsoleBuiltinCount] = {
        "Close", "Help", "Debug", "Pipe", "List", "Exec", "Build", "TexDump", "qv_Dir", "qv_ClampFPS", "qv_Video",
        "qv_SetFOV", "qv_SetYON", "qv_SetHither", "qv_ShowFPS", "qv_HideFPS", "qv_ShowAR", "qv_HideAR",
        "qv_Wireframe", "qv_DrawPoint", "qv_NoTriStrip", "qv_NoTriList", "qv_ModelDebug", "qv_NoAlpha",
        "qv_MungeFiles", "qv_SetAmbient", "Version", "qv_DeactivateWindow", "qv_FogColour", "qv_Sleep",
        "PP_Enable", "qv_GPUMon", "qv_TexDensity", "qv_SafeArea", "salad"};
    // An assertion that stops the test: with a smaller count, the loop below would dereference
    // entries that are not there.
    ASSERT_EQ(qv_Console_GetCommandCount(), kQvConsoleBuiltinCount);
    int listed = 0;
    int debug_only = 0;
    for (int i = 0; i < kQvConsoleBuiltinCount; ++i) {
        const qvConsoleCommand* entry = qv_Console_GetCommand(i);
        EXPECT_EQ(entry->name, names[i]);
        listed += (entry->flags & kQvConsoleListed) ? 1 : 0;
        debug_only += (entry->flags & kQvConsoleDebugOnly) ? 1 : 0;
    }
    // These totals cover 34 of the 35 names. Adding a built-in command or changing its flags means
    // changing the table above and these numbers together.
    EXPECT_EQ(listed, 16);
    EXPECT_EQ(debug_only, 18);
    EXPECT_EQ(qv_Console_FindCommand("Debug")->flags, kQvConsoleNeverListed);
    EXPECT_EQ(qv_Console_FindCommand("qv_SafeArea")->flags, 0x2000001u);
    EXPECT_EQ(qv_Console_FindCommand("Pipe")->help,
              "PIPE <filename>\nSubsequent commands saved to filename.CFG\nPIPE <nothing> will close the file.\n");
    EXPECT_EQ(qv_Console_FindCommand("salad")->max_args.load(), 3);
}

// Follows the same command before and after debug mode is switched on. Names reserved for debug
// mode are missing from the list at first, and asking for help on one of them prints nothing, not
// even an error.
TEST_F(ConsoleBuiltins, HelpListsWhatDebugModeAllows) {
    const std::string before = Run("HELP");
    EXPECT_EQ(before.substr(0, kRule.size()), kRule);
    EXPECT_NE(before.find("@C(2)Close\n"), std::string::npos);
    EXPECT_NE(before.find("@C(2)qv_SafeArea\n"), std::string::npos);
    EXPECT_EQ(before.find("qv_Dir"), std::string::npos);
    EXPECT_EQ(before.find("@C(2)Debug\n"), std::string::npos);
    EXPECT_LT(before.find("@C(2)Build\n"), before.find("@C(2)Close\n"));  // case-blind order
    EXPECT_EQ(Run("HELP qv_Dir"), "");
    // The s suffix makes a std::string that keeps its embedded '\0' characters. A plain literal
    // compared as a C string would end at the first one and hide the terminators being checked.
    EXPECT_EQ(Run("HELP a b"), "@C(1)Supply one command as an argument\0"s);

    // Switches debug mode on for the rest of the test. The three '\0' characters show that the two
    // rules and the title are three separate prints.
    EXPECT_EQ(Run("DEBUG"), kRule + '\0' + "DEBUG COMMANDS AVAILABLE\n\0"s + kRule + '\0');
    const std::string after = Run("help");
    EXPECT_NE(after.find("@C(2)qv_Dir\n"), std::string::npos);
    // "Debug" stays out of the list even in debug mode, since its flag is kQvConsoleNeverListed
    // rather than the debug-only one.
    EXPECT_EQ(after.find("@C(2)Debug\n"), std::string::npos);
    EXPECT_EQ(Run("help QV_DIR"),
              kRule + '\0' + "@C(2)qv_DIR [wildcard]\nPerform relative directory listing\n\0"s + kRule + '\0');
}

TEST_F(ConsoleBuiltins, HelpLaysItsNamesOutInColumnsOfSeventeenCharacters) {
    // A panel of 340 pixels and characters 5 wide: 340 / (17 x 5) = 4 columns of 85 pixels.
    qvConsoleDisplayHooks hooks{};
    // The hooks are passed straight to qv_Console_HelpRows and never installed, so there is
    // nothing to undo afterwards.
    hooks.consolePanel = [](float* width, float* charWidth) {
        *width = 340.0f;
        *charWidth = 5.0f;
        return true;
    };
    // Every character measures 5, so 17 of them fill a column exactly. The 22 characters of the
    // long name measure 110, more than 85, and the name is cut. Columns then start at 0, 85, 170
    // and 255, and the fifth name opens a second row.
    hooks.consoleTextWidth = [](const char* text) { return 5.0f * static_cast<float>(std::strlen(text)); };
    const std::vector<std::string> names = {"Alpha", "Build", "a_name_of_twenty_chars", "Delta", "Echo"};
    EXPECT_EQ(qv_Console_HelpRows(names, hooks),
              (std::vector<std::string>{"@C(2)Alpha@C(2)@J(085)Build@C(2)@J(170)a_name_of_twenty_@C(2)@J(255)Delta\n",
                                        "@C(2)Echo\n"}))
        << "a name wider than its 85 pixels keeps 17 characters";
    // Without a font to measure, one name a row.
    EXPECT_EQ(qv_Console_HelpRows({"Alpha", "Build"}, qvConsoleDisplayHooks{}),
              (std::vector<std::string>{"@C(2)Alpha\n", "@C(2)Build\n"}));
}

// The typed name is put in capitals and its extension replaced: "startup.txt" opens STARTUP.CFG.
// That is why the file is written in capitals, which matters on file systems that tell case apart.
TEST_F(ConsoleBuiltins, ExecRunsEachLineOfACommandFileOnce) {
    Write("STARTUP.CFG", "qv_SafeArea 7\r\nqv_ShowFPS\r\n");
    const std::string printed = Run("exec startup.txt");
    EXPECT_NE(printed.find("Executing 'STARTUP.CFG'\n"), std::string::npos);
    EXPECT_NE(printed.find("@C(2)qv_SafeArea 7\n"), std::string::npos);  // echoed
    EXPECT_NE(printed.find("qv_SafeArea = 7\n"), std::string::npos);
    // Searches again from one character past the first match, so a second run of the line would be
    // found. The file's "\r\n" endings make this worth checking, because the editor takes both
    // characters as Enter.
    EXPECT_EQ(printed.find("qv_SafeArea = 7\n", printed.find("qv_SafeArea = 7\n") + 1), std::string::npos);
    // The second line of the file ran too: qv_ShowFPS switches the monitor on.
    EXPECT_TRUE(qv_FrameRateMonitor_Get().on);
    // Only the EXEC line itself is kept in the history.
    EXPECT_STREQ(qv_Console_GetHistoryLine(1), "exec startup.txt");
    EXPECT_STREQ(qv_Console_GetHistoryLine(2), "");

    EXPECT_EQ(Run("EXEC missing"), "@C(1)file 'MISSING.CFG' does not exist.\n\0"s);
    EXPECT_EQ(Run("EXEC a b"), "@C(1)Supply one filename argument only.\n\0"s);
}

// Each run of the file prints its "Executing" line before starting the next, so counting those
// lines counts the levels. Sixteen levels run, and the seventeenth is refused with a message
// instead of recursing further.
TEST_F(ConsoleBuiltins, ACommandFileThatRunsItselfStopsAtTheNestingLimit) {
    Write("LOOP.CFG", "exec loop\n");
    const std::string printed = Run("exec loop");
    std::size_t runs = 0;
    for (std::size_t at = printed.find("Executing 'LOOP.CFG'"); at != std::string::npos;
         at = printed.find("Executing 'LOOP.CFG'", at + 1))
        ++runs;
    EXPECT_EQ(runs, static_cast<std::size_t>(kQvConsoleExecDepthLimit));
    EXPECT_NE(printed.find("@C(1)EXEC nested more than 16 deep: 'LOOP.CFG' not run.\n"), std::string::npos);
}

// Counts the runs of Tick. It outlives a test, so it is set to zero before each EXEC that is
// measured.
int g_ticks = 0;
int Tick(int, char**) {
    ++g_ticks;
    return 0;
}

// Nesting alone does not bound the work: a file that runs itself twice would run 2^16 times. One
// top-level EXEC runs a bounded number of commands in all, says so when it stops, and the next one
// starts afresh.
TEST_F(ConsoleBuiltins, OneTopLevelExecRunsABoundedNumberOfCommands) {
    // A command with flags 0 is neither listed nor limited to debug mode, yet it can still be run.
    ASSERT_EQ(qv_Console_AddCommand("tick", "", 0, Tick), 0);
    Write("TWICE.CFG", "tick\nexec twice\nexec twice\n");
    g_ticks = 0;
    const std::string printed = Run("exec twice");
    EXPECT_GT(g_ticks, 0);
    // An upper bound only: the file also holds exec lines, so ticks are just a part of the
    // commands that run.
    EXPECT_LE(g_ticks, kQvConsoleExecCommandLimit);
    EXPECT_NE(printed.find("@C(1)EXEC stopped after " + std::to_string(kQvConsoleExecCommandLimit) +
                           " commands: 'TWICE.CFG' and the files it runs\n"),
              std::string::npos);
    std::size_t reports = 0;
    // The stop happens deep inside nested files, and every level above it has to unwind. Counting
    // the matches proves that those levels stay quiet and the message appears once.
    for (std::size_t at = printed.find("EXEC stopped"); at != std::string::npos; at = printed.find("EXEC stopped", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(std::string(qv_Console_GetInputLine()), "") << "a cut command is not left on the input line";

    Write("ONCE.CFG", "tick\ntick\n");
    // Two ticks from a fresh EXEC show that the used-up budget of the previous one was not carried
    // over.
    g_ticks = 0;
    Run("exec once");
    EXPECT_EQ(g_ticks, 2);
}

// A line is recorded only if it ran. An expression that evaluates counts as run, so "2*2" is kept
// while "1+" is not, and the PIPE lines themselves stay out of the file.
TEST_F(ConsoleBuiltins, PipeRecordsExecutedLines) {
    EXPECT_EQ(Run("PIPE rec.txt"), "Subsequent commands piping to 'REC.CFG'.\n\0"s);
    Run("qv_SafeArea 3");
    Run("1+");           // not executed: not recorded
    Run("say_pipe_x");   // mentions PIPE: not recorded
    Run("2*2");
    // Closing the pipe comes before the file is read back below, so that all recorded lines have
    // been written.
    EXPECT_EQ(Run("PIPE"), "Piping to 'REC.CFG' complete.\n\0"s);
    EXPECT_EQ(Run("PIPE"), "@C(1)I wasn't piping.\n\0"s);
    EXPECT_EQ(Run("PIPE a b"), "@C(1)Supply nothing, or one command as a filename.\n\0"s);
    EXPECT_EQ(ReadAll(m_folder.path / "REC.CFG"), "qv_SafeArea 3\n2*2\n");
    // Path and name are both put in capitals, and a folder that does not exist is not created for
    // the file.
    EXPECT_EQ(Run("PIPE missing/x"), "@C(1)Unable to create 'MISSING/X.CFG'.\n\0"s);
}

// Unlike EXEC, LIST keeps the extension it is given and only changes the name to capitals. The
// contents come out unaltered, tab included.
TEST_F(ConsoleBuiltins, ListCopiesAFileBetweenRules) {
    Write("X.TXT", "raw\ttext\n");
    // No '\0' stands between the file's text and the closing rule, while both rules have one: the
    // contents do not arrive the way a qv_Console_Printf message does.
    EXPECT_EQ(Run("LIST x.txt"), kRule + '\0' + "raw\ttext\n" + kRule + '\0');
    EXPECT_EQ(Run("LIST nothing.txt"), "@C(1)file 'NOTHING.TXT' does not exist.\n\0"s);
    Write("EMPTY.TXT", "");
    // An empty file prints nothing at all, not even the two rules.
    EXPECT_EQ(Run("LIST empty.txt"), "");
    EXPECT_EQ(Run("LIST"), "@C(1)Supply one filename argument only.\n\0"s);
}

// A salad reaches the console one print per line (the command's texts are in the salads' tests), and
// a salad write with no printer of its own goes there too.
TEST_F(ConsoleBuiltins, SaladsPrintOneLineAtATime) {
    // Salads are held in state shared by the whole program. It is cleared here and again at the
    // end, so that neither this test nor a later one sees the other's "car".
    qv_Salad_ResetState();
    qvSalad* car = qv_Salad_Create("car");
    qv_Salad_SetNumber(car, "mass", 1200);
    // The dotted name reaches into a nested salad: "front" is stored inside "wheels", which is
    // created on the way and printed as a block in braces.
    qv_Salad_SetString(car, "wheels.front", "soft");
    // Each '\0' marks the end of one print. The closing brace and the line feed after a nested
    // block are therefore separate prints.
    EXPECT_EQ(Run("salad car"), "mass = 1200\n\0wheels = {\n\0  front = soft\n\0}\0\n\0"s);
    EXPECT_EQ(Run("salad car.wheels"), "{\n\0  front = soft\n\0}\0\n\0"s);
    const std::size_t before = ConsoleText().size();
    EXPECT_EQ(qv_Salad_Write(qv_Salad_ParseText("1, 2")), 0u);
    EXPECT_EQ(ConsoleText().substr(before), "1, 2\0"s);
    qv_Salad_ResetState();
}

// Records the sleeps the code asks for.
std::vector<std::uint32_t> g_sleeps;
std::uint32_t FakeMs() { return 1000; }
// Time stands still on this clock: the counter never moves from 1, so nothing in a test can depend
// on elapsed time.
bool FakeCounter(std::int64_t* value) {
    *value = 1;
    return true;
}
bool FakeFrequency(std::int64_t* value) {
    *value = 1000000000;
    return true;
}
// Returns at once and only notes the request, so a test can ask for a long sleep without waiting
// for it.
void FakeSleep(std::uint32_t ms) { g_sleeps.push_back(ms); }
// The initialisers go by position: milliseconds, counter, frequency, sleep. The object has static
// storage, so a pointer to it stays valid for as long as it is installed.
const qvClockSource kFakeClock = {FakeMs, FakeCounter, FakeFrequency, FakeSleep};

TEST_F(ConsoleBuiltins, FixedTextsAndSwitches) {
    // Many of the commands below run only in debug mode and would otherwise be refused.
    Run("debug");
    // The rows run in order and share state: "qv_DeactivateWindow" reports 1, the next row sets 0,
    // and the one after reports 0. An expected text ending in "\n" with no '\0' is an error print.
    // Limits show in the replies: a YON of 20000 is held to 10000, a HITHER of 0 is raised to
    // 0.010, and an argument may be an expression, as 45+15 gives 60.
    const struct {
        const char* line;
        std::string printed;
    } cases[] = {
        {"VERSION", "Last full rebuild date Jan 17 2018 12:57:35\n\0material version 5.1\n\0model version 6.3\n\0"
                    "lump version 4.0\n\0"s},
        {"qv_NoTriStrip maybe",
         "@C(1)Invalid usage,NOTRISTRIP < on / off >\nIf on tri strips in models are not rendered.\0"s},
        {"qv_NoTriList on", ""},
        {"qv_SetAmbient 0 1 2",
         "USAGE1: qv_SetAmbient <ViewPort> <X> where X is brightness (0 to 255, R=X, G=X, B=X)\n\0"
         "USAGE2: qv_SetAmbient <ViewPort> <R> <G> <B>  (0 to 255)\n\0"
         "USAGE3: qv_SetAmbient <ViewPort> (Display current settings for viewport)\n\0"s},
        {"qv_SetAmbient 0 1", ""},
        {"qv_DeactivateWindow", "Deactivate Window = 1\n\0"s},
        {"qv_DeactivateWindow 0", ""},
        {"qv_DeactivateWindow", "Deactivate Window = 0\n\0"s},
        {"qv_DeactivateWindow 1 2", "@C(1)Incorrect Parameters\0"s},
        {"qv_DrawPoint on", "@C(1)Deprecated! DRAWPOINT < on / off >\n\0"s},
        {"qv_ModelDebug", "@C(1)Invalid usage, modeldebug [fnorms][vnorms][centres][boxes][ticks][all][none][shadshape]\0"s},
        {"qv_ModelDebug boxes", ""},
        {"qv_FogColour 1 2", "Incorrect parameters\n\0"s},
        {"qv_MungeFiles x", "@C(1)No arguments please !\n\0"s},
        {"BUILD x", "@C(1)No arguments please.\n\0"s},
        {"BUILD", std::string(qv_BuildStampText()) + "\n\0"s},
        {"qv_SetFOV 45+15", "Setting all viewport fov's to:60.000\n\0"s},
        {"qv_SetYON 20000", "Setting all viewport YON's to:10000.000\n\0"s},
        {"qv_SetHither 0", "Setting all viewport HITHER's to:0.010\n\0"s},
        {"qv_SetFOV 1 2", "@C(1)viewport Too Big\n\0"s},
        {"qv_SetFOV 1+", "@C(1)Error:Bad Syntax\n"},
        {"qv_GPUMon", "@C(1)Incorrect Parameters\0"s},
        {"qv_HideFPS", "FPS Monitor Deactivated\n\0"s},
        {"qv_ShowAR", "Action replay & timing diagnostics activated\n\0"s},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.line), c.printed) << c.line;
    // "on" set this switch silently. The one below stays off because "maybe" was answered with the
    // usage text and changed nothing.
    EXPECT_TRUE(qv_Console_GetNoTriList());
    EXPECT_FALSE(qv_Console_GetNoTriStrip());
    // Follows from "qv_DeactivateWindow 0" in the table: the command's value is the opposite of
    // running in the background. The setting belongs to the window and not to the console, so it
    // is put back by hand on the next line.
    EXPECT_TRUE(qv_Window_GetRunInBackground());
    qv_Window_SetRunInBackground(false);
}

// The sign of the argument picks the mode: negative gives mode 3, zero gives mode 1, and a
// positive number gives mode 2 with that number as the frame interval. Without an argument nothing
// is printed.
TEST_F(ConsoleBuiltins, ClampFpsSetsTheFrameLimiter) {
    Run("debug");
    EXPECT_EQ(Run("qv_ClampFPS -1"), "FPS Clamped to v-sync\n\0"s);
    EXPECT_EQ(qv_Time_GetFrameSyncMode(), 3);
    EXPECT_EQ(Run("qv_ClampFPS 25"), "FPS Clamped to frame period of 25\n\0"s);
    EXPECT_EQ(qv_Time_GetFrameSyncMode(), 2);
    EXPECT_EQ(qv_Time_GetFrameInterval(), 25u);
    EXPECT_EQ(Run("qv_ClampFPS 0"), "FPS Clamp removed\n\0"s);
    EXPECT_EQ(qv_Time_GetFrameSyncMode(), 1);
    EXPECT_EQ(Run("qv_ClampFPS"), "");
}

// Of the three requests only 250 reaches the clock. Zero and 60000 are dropped rather than rounded
// into range, so the recorded list has a single entry.
TEST_F(ConsoleBuiltins, SleepStaysUnderAMinute) {
    Run("debug");
    g_sleeps.clear();
    // The fake clock has to be in place before the first command, or the test would really sleep.
    qv_Timer_SetClockSource(&kFakeClock);
    Run("qv_Sleep 60000");
    Run("qv_Sleep 0");
    Run("qv_Sleep 250");
    qv_Timer_ResetState();
    EXPECT_EQ(g_sleeps, (std::vector<std::uint32_t>{250}));
}

// A folder listing that records what "qv_Dir" asks of it.
struct Listing {
    // Holds one entry per call in the order made, so a test can check both the arguments and the
    // sequence of restoring and listing.
    static inline std::vector<std::string> calls;
    // Answers 1 for text with a wildcard and 0 for the rest. With 0, "qv_Dir" treats the argument
    // as a folder and lists everything inside it.
    static int FolderQuery(const char* path) { return std::string(path).find('*') != std::string::npos ? 1 : 0; }
    static const char* Startup() { return "/start"; }
    static bool Restore() {
        calls.push_back("restore");
        return true;
    }
    // Reports the same two names whatever the pattern is, and hands the caller's pointer back
    // untouched, as the callback needs it.
    static void List(const char* folder, const char* pattern, void (*found)(const char*, void*), void* user) {
        calls.push_back(std::string(folder) + "|" + pattern);
        found("a.cfg", user);
        found("b.txt", user);
    }
};
const qvConsoleFolderListing kListing = {Listing::FolderQuery, Listing::Startup, Listing::Restore, Listing::List};

// The display's commands ask the graphics libraries through the hooks start-up installs; without them
// they print what they know and change nothing else.
struct DisplayDouble {
    // Stands for whether a display exists. While it is false, Video fails and leaves its output
    // alone, which lets a test check the command's fallback with the hooks still installed.
    static inline bool open = true;
    static inline int shown = 0, hidden = 0;
    static bool Video(qvConsoleVideoInfo* out) {
        if (!open) return false;
        *out = {"Test Adapter", "Hardware", 640, 480, "R8G8B8A8_UNORM"};
        return true;
    }
    // The cell size behind the monitor's expected size: 32 x 7.5 = 240 wide, and 4 x 15 + 2 = 62
    // high.
    static bool FontCell(float* width, float* height) {
        *width = 7.5f;
        *height = 15.0f;
        return true;
    }
    // The comma operator counts the call and then returns 0.
    static int Show() { return ++shown, 0; }
    static void Hide() { ++hidden; }
};
// The last two hooks are left null, so this display offers no panel layout.
const qvConsoleDisplayHooks kDisplay = {DisplayDouble::Video, DisplayDouble::FontCell, DisplayDouble::Show,
                                        DisplayDouble::Hide, nullptr, nullptr};

TEST_F(ConsoleBuiltins, TheDisplayCommandsReachTheDisplay) {
    Run("debug");
    // The monitor's state is not tied to one test; the EXEC test, for one, turns it on. The width
    // of 0 expected below needs a blank start.
    qv_FrameRateMonitor_Set({});
    const std::string unknown = "============VIDEO============\n\0VIDEO HARDWARE:\n\t\n\0DRIVER:\n\t\n\0\n\0"
                                "Window Size:0x0x\n\0Window format:\n\0\n\0"s + kRule + '\0';
    EXPECT_EQ(Run("qv_Video"), unknown) << "nothing installed";
    Run("qv_ShowFPS");
    EXPECT_TRUE(qv_FrameRateMonitor_Get().on);
    EXPECT_EQ(qv_FrameRateMonitor_Get().width, 0) << "no font to size the monitor from";
    // One command switches two things, the frame display and the job timeline. qv_HideFPS must
    // switch both off again, which the check after it confirms by requiring that neither is on.
    EXPECT_TRUE(qv_FrameStats_IsShown() && qv_JobTimeline_IsEnabled()) << "the display and its job timeline";
    Run("qv_HideFPS");
    EXPECT_FALSE(qv_FrameRateMonitor_Get().on);
    EXPECT_FALSE(qv_FrameStats_IsShown() || qv_JobTimeline_IsEnabled());

    qv_Console_SetDisplayHooks(&kDisplay);
    DisplayDouble::shown = DisplayDouble::hidden = 0;
    EXPECT_EQ(Run("qv_Video"), "============VIDEO============\n\0VIDEO HARDWARE:\n\tTest Adapter\n\0"
                               "DRIVER:\n\tHardware\n\0\n\0Window Size:640x480x\n\0"
                               "Window format:R8G8B8A8_UNORM\n\0\n\0"s + kRule + '\0');
    DisplayDouble::open = false;
    // A hook that fails and a hook that is not installed give the same text, with empty names and
    // a size of 0x0.
    EXPECT_EQ(Run("qv_Video"), unknown) << "no display open";
    DisplayDouble::open = true;
    EXPECT_EQ(Run("qv_ShowFPS"), "FPS Monitor Activated\n\0"s);
    EXPECT_EQ(qv_FrameRateMonitor_Get().width, 240) << "32 characters";
    EXPECT_EQ(qv_FrameRateMonitor_Get().height, 62) << "four lines and 2 pixels";
    Run("qv_ShowAR");
    Run("qv_HideAR");
    EXPECT_EQ(DisplayDouble::shown, 1);
    EXPECT_EQ(DisplayDouble::hidden, 1);
    // Null removes the hooks. The command below still prints its message, but the count of shown
    // calls stays at 1.
    qv_Console_SetDisplayHooks(nullptr);
    EXPECT_EQ(Run("qv_ShowAR"), "Action replay & timing diagnostics activated\n\0"s);
    EXPECT_EQ(DisplayDouble::shown, 1);
}

// Without an argument the pattern is "*.*". A wildcard is passed on as typed. A folder name
// becomes "Data\*.*", and only in that case is the start-up folder made current again first.
TEST_F(ConsoleBuiltins, DirListsTheStartupFolderBetweenRules) {
    Run("debug");
    // With no listing installed the two rules are still printed, with nothing between them.
    EXPECT_EQ(Run("qv_Dir"), kRule + '\0' + kRule + '\0');  // no file layer: nothing to list
    qv_Console_SetFolderListing(&kListing);
    Listing::calls.clear();
    EXPECT_EQ(Run("qv_Dir"), kRule + '\0' + "a.cfg\n\0b.txt\n\0"s + kRule + '\0');
    Run("qv_Dir *.cfg");
    Run("qv_Dir Data");  // a folder: its files, from the start-up folder made current again
    // Removed before the calls are compared, so the listing does not stay installed for later
    // tests.
    qv_Console_SetFolderListing(nullptr);
    EXPECT_EQ(Listing::calls,
              (std::vector<std::string>{"/start|*.*", "/start|*.cfg", "restore", "/start|Data\\*.*"}));
}

// One entry per call of the hook, in order. Calls the command rejects leave no entry.
std::vector<bool> g_gpuMonitorCalls;
void RecordGpuMonitor(bool on) { g_gpuMonitorCalls.push_back(on); }

TEST_F(ConsoleBuiltins, GpuMonitorSwitchesThroughTheInstalledHook) {
    g_gpuMonitorCalls.clear();
    Run("qv_GPUMon 1");  // nothing installed: only the argument check
    qv_Console_SetGpuMonitorHook(RecordGpuMonitor);
    Run("qv_GPUMon 1");
    Run("qv_GPUMon 0");
    EXPECT_EQ(Run("qv_GPUMon 1 2"), "@C(1)Incorrect Parameters\0"s);
    qv_Console_SetGpuMonitorHook(nullptr);
    // Four commands were typed but two calls arrived: the first had no hook to go to, and the one
    // with two arguments was refused before reaching it.
    EXPECT_EQ(g_gpuMonitorCalls, (std::vector<bool>{true, false}));
}

// The fields, from the lowest bit: seconds in 6 bits, minutes in 6, hours in 5, day in 5, month in
// 4 counted from 0, and the years since 2000 in the 6 bits left, which reach 2063.
TEST(BuildStamp, PacksTheCompilersDateAndTime) {
    const std::uint32_t stamp = qv_BuildStamp_Pack("Jan 17 2018", "12:57:35");
    EXPECT_EQ(stamp & 0x3F, 35u);
    EXPECT_EQ((stamp >> 6) & 0x3F, 57u);
    EXPECT_EQ((stamp >> 12) & 0x1F, 12u);
    EXPECT_EQ((stamp >> 17) & 0x1F, 17u);
    EXPECT_EQ((stamp >> 22) & 0xF, 0u);
    EXPECT_EQ(stamp >> 26, 18u);
    // The month is read whatever its case, and the day may be padded with a blank, as the
    // compiler's __DATE__ does for days below 10. Dropping 22 bits leaves year and month: 31 x 16
    // + 11.
    EXPECT_EQ(qv_BuildStamp_Pack("DEC  1 2031", "23:59:59") >> 22, (31u << 4) | 11u);
    EXPECT_EQ(qv_BuildStamp_Text(qv_BuildStamp_Pack("Jan 17 2018", "12:59:05"), false),
              "Built on 2018-01-17 at 12:59.05 (RELEASE) - qvInternalBuild");
    EXPECT_EQ(qv_BuildStamp_Text(qv_BuildStamp_Pack("Jan  5 2018", "00:00:00"), true),
              "Built on 2018-01-05 at 00:00.00 (DEBUG) - qvInternalBuild");
    // This text holds the real build time, so only its fixed beginning and end can be checked.
    const std::string text = qv_BuildStampText();
    EXPECT_EQ(text.rfind("Built on 20", 0), 0u) << text;
    EXPECT_NE(text.find(") - qvInternalBuild"), std::string::npos) << text;
}

}  // namespace qv_console_builtins_test

// The console's line editor: typing, history, completion, running lines, Execf and scrolling.
namespace qv_console_editor_test {

using namespace std::string_literals;
using qv_console_test::ConsoleText;
using ConsoleEditor = qv_console_test::ConsoleTest;

struct Ran {
    static inline std::vector<std::string> lines;
};
// Joins the arguments with "|" so the places where the line was split stay visible: "a b" and
// "a|b" are different results. A call without arguments is recorded as an empty string.
int RecordArgs(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i ? "|" : "") + std::string(argv[i]);
    Ran::lines.push_back(line);
    return 0;
}

void Type(const std::string& keys) {
    for (const char key : keys) qv_Console_KeyInput(static_cast<unsigned char>(key));
}

// What a typed line printed.
std::string TypeLine(const std::string& line) {
    // Returns the echo as well as the output, because these tests check the echo itself.
    const std::size_t before = ConsoleText().size();
    Type(line + "\n");
    return ConsoleText().substr(before);
}

TEST_F(ConsoleEditor, EnterAndSemicolonRunTheLine) {
    Ran::lines.clear();
    qv_Console_AddCommand("a", "", kQvConsoleListed, RecordArgs);
    Type("a x");
    EXPECT_TRUE(Ran::lines.empty());
    Type(";");
    // The command's own name is not among its arguments: argv[0] is the first word after it.
    EXPECT_EQ(Ran::lines, (std::vector<std::string>{"x"}));
    EXPECT_STREQ(qv_Console_GetInputLine(), "");
    Type("b");
    EXPECT_STREQ(qv_Console_GetInputLine(), "b");
    EXPECT_EQ(ConsoleText(), "@C(2)a x\n\0"s);  // the echo, in the echo colour
    Type("\r");
    // The first echo takes 10 characters: five of colour code, "a x", the line feed and the '\0'.
    // The second takes 8. The cut leaves out what evaluating "b" printed after its echo.
    EXPECT_EQ(ConsoleText().substr(10, 8), "@C(2)b\n\0"s);
}

// Traces one line through the keys: two steps left put the cursor at 1, the inserted "b" moves it
// to 2, deleting there removes "c", and deleting backwards removes "b" and leaves the cursor at 1.
// Moves and deletions at either end have no effect.
TEST_F(ConsoleEditor, EditingKeysMoveAndChangeTheLine) {
    Type("acd");
    qv_Console_KeyInput(29);  // left
    qv_Console_KeyInput(29);
    Type("b");
    EXPECT_STREQ(qv_Console_GetInputLine(), "abcd");
    EXPECT_EQ(qv_Console_GetCursor(), 2);
    qv_Console_KeyInput(127);  // delete at the cursor
    EXPECT_STREQ(qv_Console_GetInputLine(), "abd");
    qv_Console_KeyInput(8);  // delete before it
    EXPECT_STREQ(qv_Console_GetInputLine(), "ad");
    EXPECT_EQ(qv_Console_GetCursor(), 1);
    qv_Console_KeyInput(11);  // start
    EXPECT_EQ(qv_Console_GetCursor(), 0);
    qv_Console_KeyInput(8);  // nothing before the start
    qv_Console_KeyInput(12);  // end
    EXPECT_EQ(qv_Console_GetCursor(), 2);
    qv_Console_KeyInput(28);  // right, already at the end
    EXPECT_EQ(qv_Console_GetCursor(), 2);
    qv_Console_KeyInput(1);  // not printable
    EXPECT_STREQ(qv_Console_GetInputLine(), "ad");

    // The line keeps 254 characters; further keys are ignored.
    Type(std::string(300, 'z'));
    // The two characters already there count towards the 254, so 252 of the 300 keys were
    // accepted.
    EXPECT_EQ(std::string(qv_Console_GetInputLine()), "ad" + std::string(252, 'z'));
}

// Entry 1 is the newest. Of x1 to x40 the 31 newest remain, x40 down to x10, and asking beyond
// them gives an empty string.
TEST_F(ConsoleEditor, HistoryKeepsThirtyOneTypedLinesNewestFirst) {
    for (int i = 1; i <= 40; ++i) TypeLine("x" + std::to_string(i));
    EXPECT_STREQ(qv_Console_GetHistoryLine(1), "x40");
    EXPECT_STREQ(qv_Console_GetHistoryLine(31), "x10");
    EXPECT_STREQ(qv_Console_GetHistoryLine(32), "");
    TypeLine("");  // an empty line is not kept
    EXPECT_STREQ(qv_Console_GetHistoryLine(1), "x40");

    qv_Console_HistoryPrevious();
    qv_Console_HistoryPrevious();
    EXPECT_STREQ(qv_Console_GetInputLine(), "x39");
    EXPECT_EQ(qv_Console_GetCursor(), 3);
    qv_Console_HistoryNext();
    EXPECT_STREQ(qv_Console_GetInputLine(), "x40");
    // The first step goes past the newest entry to a blank line, and the second has nowhere to go
    // and leaves it blank.
    qv_Console_HistoryNext();
    qv_Console_HistoryNext();
    EXPECT_STREQ(qv_Console_GetInputLine(), "");
    for (int i = 0; i < 40; ++i) qv_Console_HistoryPrevious();
    EXPECT_STREQ(qv_Console_GetInputLine(), "x10");  // the oldest kept
}

// Repeated tabs keep matching what was typed, not the completed name now on the line; otherwise
// the second tab would only find "qv_SafeArea" again. After the last match the cycle returns to
// the first.
TEST_F(ConsoleEditor, TabCyclesThroughListedNamesInCaseBlindOrder) {
    Type("qv_S");
    const std::vector<std::string> before_debug = {"qv_SafeArea", "qv_ShowFPS", "qv_SafeArea"};
    for (const std::string& expected : before_debug) {
        qv_Console_KeyInput(9);
        EXPECT_EQ(qv_Console_GetInputLine(), expected);
    }
    // Only Enter is typed, which runs the completed name still on the line and leaves the line
    // empty for the next cycle.
    TypeLine("");
    qv_Console_ExecuteLine("DEBUG");
    Type("QV_s");
    // Debug mode adds the debug-only names to the same search, so the cycle grows from two names
    // to eight before it wraps.
    const std::vector<std::string> after_debug = {"qv_SafeArea", "qv_SetAmbient", "qv_SetFOV", "qv_SetHither",
                                                  "qv_SetYON",   "qv_ShowAR",     "qv_ShowFPS", "qv_Sleep",
                                                  "qv_SafeArea"};
    for (const std::string& expected : after_debug) {
        qv_Console_KeyInput(9);
        EXPECT_EQ(qv_Console_GetInputLine(), expected);
    }
    // The last word completes behind the words before it; typing starts a new cycle.
    qv_Console_ClearInputLine();
    Type("help VER");
    qv_Console_KeyInput(9);
    EXPECT_STREQ(qv_Console_GetInputLine(), "help Version");
    // The new key makes the whole word, "Versionx", the text to match. Nothing begins with it, and
    // tab then leaves the line as it is.
    Type("x");
    qv_Console_KeyInput(9);
    EXPECT_STREQ(qv_Console_GetInputLine(), "help Versionx");  // no name starts so
}

// A whole result within the int range prints without decimals, any other with six. Errors and a
// blank line return false, and the blank line prints nothing.
TEST_F(ConsoleEditor, LinesNamingNoCommandAreEvaluated) {
    const struct {
        const char* line;
        std::string printed;
        bool result;
    } cases[] = {
        {"1+2", "=3\n\0"s, true},
        {"1/2", "=0.500000\n\0"s, true},
        {"1+", "@C(1)Error:Bad Syntax\n", false},
        {"NOPE(1)", "@C(1)Error:Unknown function\n", false},
        {"nothing*2", "@C(1)Error:Unknown variable/constant\n", false},
        {"3000000000", "=3000000000.000000\n\0"s, true},  // whole, but past the int range
        {"  \t", "", false},
    };
    for (const auto& c : cases) {
        const std::size_t before = ConsoleText().size();
        EXPECT_EQ(qv_Console_ExecuteLine(c.line), c.result) << c.line;
        EXPECT_EQ(ConsoleText().substr(before), c.printed) << c.line;
    }
}

TEST_F(ConsoleEditor, ArgumentsKeepBlanksAndDropTabs) {
    Ran::lines.clear();
    qv_Console_AddCommand("say", "", kQvConsoleListed, RecordArgs);
    // With one argument allowed, the handler receives the rest of the line uncut, so the test can
    // see which characters survived.
    qv_Console_SetMaxArgs("say", 1);
    EXPECT_TRUE(qv_Console_ExecuteLine("  say a\tb  c"));
    // The tab is gone before the line is split, which joins "a" and "b" instead of separating
    // them. The two blanks before "c" are kept.
    EXPECT_EQ(Ran::lines, (std::vector<std::string>{"ab  c"}));
}

TEST_F(ConsoleEditor, SafeAreaIsKeptWithinZeroToFifty) {
    EXPECT_EQ(TypeLine("qv_SafeArea 80"), "@C(2)qv_SafeArea 80\n\0qv_SafeArea = 50\n\0"s);
    EXPECT_EQ(qv_Console_GetSafeArea(), 50);
    // The value is held in two places, the console variable and the display's own percentage. Both
    // must have received the limited value.
    EXPECT_EQ(qv_SafeArea_GetPercent(), 50);
    TypeLine("qv_SafeArea -5");
    EXPECT_EQ(qv_Console_GetSafeArea(), 0);
    EXPECT_EQ(qv_SafeArea_GetPercent(), 0);
}

struct Hooked {
    static inline std::vector<std::string> formats;
};
// The argument list is left unread: the tests only need to know which format arrived.
int Hook(const char* format, va_list) {
    Hooked::formats.emplace_back(format);
    return 0;
}

// Flag 0 treats the text as typed, with echo and history. The silent flag skips both but still
// runs the command.
TEST_F(ConsoleEditor, ExecfRunsTypedOrSilently) {
    Ran::lines.clear();
    qv_Console_AddCommand("go", "", kQvConsoleListed, RecordArgs);
    qv_Console_Execf(0, "go %d", 1);
    EXPECT_EQ(ConsoleText(), "@C(2)go 1\n\0"s);
    EXPECT_STREQ(qv_Console_GetHistoryLine(1), "go 1");
    qv_Console_Execf(kQvConsoleExecSilent, "go %d", 2);
    EXPECT_EQ(ConsoleText(), "@C(2)go 1\n\0"s);  // no echo
    EXPECT_STREQ(qv_Console_GetHistoryLine(1), "go 1");
    EXPECT_EQ(Ran::lines, (std::vector<std::string>{"1", "2"}));

    Hooked::formats.clear();
    qv_Console_SetPrintHook(Hook);
    qv_Console_Execf(0, "go %d", 3);
    qv_Console_SetPrintHook(nullptr);
    // With a print hook in place the format goes to the hook and the command does not run:
    // Ran::lines still has two entries.
    EXPECT_EQ(Hooked::formats, (std::vector<std::string>{"go %d"}));
    EXPECT_EQ(Ran::lines.size(), 2u);
}

TEST_F(ConsoleEditor, ScrollingMovesByWholeLines) {
    qv_Console_Printf("one\ntwo\nthree\n");
    std::size_t first = 0;
    // Copies the text from the first visible character up to the next '\0', holding the lock so
    // that offset and buffer belong together. The offset is left in first for the last check.
    const auto visible = [&] {
        qvLockGuard hold(qv_Console_TextLock());
        first = qv_Console_Text().first_visible;
        return std::string(qv_Console_Text().data + first);
    };
    // Each step moves the offset behind the next line feed: 0 to 4 after "one", then 8 after
    // "two". Scrolling up from the start stays at 0.
    qv_Console_ScrollDown();
    EXPECT_EQ(visible(), "two\nthree\n");
    qv_Console_ScrollDown();
    EXPECT_EQ(visible(), "three\n");
    qv_Console_ScrollUp();
    EXPECT_EQ(visible(), "two\nthree\n");
    qv_Console_ScrollUp();
    qv_Console_ScrollUp();
    EXPECT_EQ(visible(), "one\ntwo\nthree\n");
    EXPECT_EQ(first, 0u);
}

TEST_F(ConsoleEditor, CloseClearsTheOpenFlag) {
    qv_Console_SetOpen(true);
    EXPECT_TRUE(qv_Console_IsOpen());
    TypeLine("close");
    EXPECT_FALSE(qv_Console_IsOpen());
}

}  // namespace qv_console_editor_test

// The console's expression evaluator.
namespace qv_console_expr_test {

// Every test starts with an empty host and a reset evaluator, since host and variables are shared
// state that would otherwise carry over from the test before.
class ConsoleExpr : public ::testing::Test {
protected:
    void SetUp() override {
        qv_ConsoleExpr_SetHost(qvConsoleExprHost{});
        qv_ConsoleExpr_Reset();
    }
    void TearDown() override { qv_ConsoleExpr_ResetState(); }

    static double Eval(const std::string& text, int* error = nullptr) {
        // Starts at -1, so an evaluation that forgot to report its result would not pass for one
        // without an error.
        int kind = -1;
        const double value = qv_ConsoleExpr_Evaluate(text.c_str(), &kind);
        if (error) *error = kind;
        return value;
    }
};

// Covers the language's less expected rules. "@" is a power, blanks inside a number are skipped ("
// 1 2 + 1" is 12 + 1), and a second decimal point starts a new fraction (1.5 + .25 = 1.75). "%"
// keeps the sign of the left side, so -7%3 is -1, while FMOD(-1,3) gives 2.
TEST_F(ConsoleExpr, ArithmeticRelationsLogicAndFunctions) {
    // The logical operators treat their sides differently: 0.5&1 is 1 but 1&0.5 is 0, because the
    // right side is cut to a whole number first. SIN and COS take degrees and ATAN2 returns them,
    // yet ASIN returns radians. An empty text is 0 without an error.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2+3*4", 14},        {"(2+3)*4", 20},       {"2@10", 1024},      {"7%3", 1},
        {"-7%3", -1},         {"10/4", 2.5},         {" 1 2 + 1", 13},    {"1.5.25", 1.75},
        {"1<2", 1},           {"2<=1", 0},           {"3>=3", 1},         {"1==1", 1},
        {"1!=1", 0},          {"1?5:6", 5},          {"0?5:6", 6},        {"0.5&1", 1},
        {"1&0.5", 0},         {"0|0.9", 0},          {"1^0", 1},          {"--3", 3},
        {"SIN(90)", 1},       {"cos(0)", 1},         {"ASIN(1)", 1.5707963},
        {"ATAN2(1,1)", 45},   {"POW(3,POW(2,2))", 81}, {"FMOD(-1,3)", 2}, {"SQR(-4)", 16},
        {"LDEXP(3,2)", 12},   {"FLOOR(-0.5)", -1},   {"PI*2", 6.28318530718}, {"rtod*dtor", 1},
        {"", 0},
    };
    for (const auto& c : cases) {
        int error = -1;
        EXPECT_NEAR(Eval(c.text, &error), c.value, 1e-6) << c.text;
        EXPECT_EQ(error, kQvConsoleExprOk) << c.text;
    }
}

TEST_F(ConsoleExpr, ErrorsAreReportedByKind) {
    // Relations do not chain, "?" needs its ":", and only a name can be assigned to. Exponents
    // such as 1e300 are not number syntax; large values are written 10@300. An unknown function
    // and an unknown variable each have an error kind of their own.
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"1<2<3", kQvConsoleExprSyntax},  {"2+", kQvConsoleExprSyntax},       {"(1", kQvConsoleExprSyntax},
        {"1!2", kQvConsoleExprSyntax},    {"1?2", kQvConsoleExprSyntax},      {"3=4", kQvConsoleExprSyntax},
        {"POW(2)", kQvConsoleExprSyntax}, {"SIN(1,2)", kQvConsoleExprSyntax}, {"1e300%2", kQvConsoleExprSyntax},
        {"FOO(1)", kQvConsoleExprUnknownFunction}, {"Y*2", kQvConsoleExprUnknownVariable},
    };
    for (const auto& c : cases) {
        int error = -1;
        Eval(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_EQ(qv_ConsoleExpr_FindVariable("Y"), 0);  // read but never assigned: not kept
}

// Both sides of "%" become whole numbers, so 0.5 counts as 0. Dividing by zero gives NaN without
// setting an error. Values beyond the int range are held at its ends before the conversion, which
// would otherwise be undefined in C++.
TEST_F(ConsoleExpr, RemaindersAndLogicNeverTrap) {
    int error = -1;
    EXPECT_TRUE(std::isnan(Eval("7%0", &error)));
    EXPECT_EQ(error, kQvConsoleExprOk);
    EXPECT_TRUE(std::isnan(Eval("7%0.5")));
    EXPECT_EQ(Eval("(10@300)%7"), 2147483647 % 7);  // saturated to the int range
    EXPECT_EQ(Eval("1&(10@300)"), 1);
    EXPECT_EQ(Eval("1&(0-10@300)"), 1);
}

// Variables live on between evaluations, and their names ignore case. Each step depends on the
// values left by the ones before it.
TEST_F(ConsoleExpr, AssignedVariablesPersist) {
    int error = -1;
    EXPECT_EQ(Eval("X=5", &error), 5);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Eval("x*2", &error), 10);
    EXPECT_EQ(Eval("X = X + 1"), 6);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable("x"), 6);
    // The first name of the line is the one assigned.
    EXPECT_EQ(Eval("W=X*3"), 18);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable("W"), 18);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable("X"), 6);

    ASSERT_TRUE(qv_ConsoleExpr_SetVariable("speed", 3));
    EXPECT_EQ(Eval("SPEED@2"), 9);
    qv_ConsoleExpr_DeleteVariable("speed");
    Eval("speed", &error);
    EXPECT_EQ(error, kQvConsoleExprUnknownVariable);

    // Names keep 255 characters.
    const std::string long_name(300, 'N');
    EXPECT_EQ(Eval(long_name + "=4", &error), 4);
    EXPECT_EQ(error, 0);
    // All 300 characters were typed, and the variable is found under the first 255, so two names
    // that differ only after that are the same variable.
    EXPECT_EQ(qv_ConsoleExpr_GetVariable(long_name.substr(0, 255).c_str()), 4);
}

TEST_F(ConsoleExpr, FullTableMakesNewNamesUnknown) {
    int created = 0;
    // Creating returns 0 once the table is full, which ends the loop. The 13 constants occupy
    // entries of the same table, hence the difference in the next check.
    for (int i = 0; qv_ConsoleExpr_CreateVariable(("V" + std::to_string(i)).c_str(), i) != 0; ++i) ++created;
    EXPECT_EQ(created, kQvConsoleExprVariables - 13);  // the constants take the rest
    int error = -1;
    Eval("NEWNAME=1", &error);
    EXPECT_EQ(error, kQvConsoleExprUnknownVariable);
    EXPECT_EQ(Eval("V7+PI", &error), 7 + 3.14159265359);
    EXPECT_EQ(error, 0);
    // Clears the constants together with the variables, so even PI is unknown until the evaluator
    // is reset.
    qv_ConsoleExpr_ClearVariables();
    Eval("PI", &error);
    EXPECT_EQ(error, kQvConsoleExprUnknownVariable);
}

// The parser limits its own depth, so long runs of "(" or "-" end in an ordinary error before the
// stack runs out. A hundred levels are still accepted.
TEST_F(ConsoleExpr, DeepNestingIsASyntaxErrorNotACrash) {
    int error = -1;
    Eval(std::string(10000, '(') + "1" + std::string(10000, ')'), &error);
    EXPECT_EQ(error, kQvConsoleExprSyntax);
    Eval(std::string(10000, '-') + "1", &error);
    EXPECT_EQ(error, kQvConsoleExprSyntax);
    EXPECT_EQ(Eval(std::string(100, '(') + "1" + std::string(100, ')'), &error), 1);
    EXPECT_EQ(error, 0);
}

// A host with functions and variables of its own.
double HostFunction(const char* name, int count, const double* arguments) {
    // Starts at -1 for any other name, so a call that arrived under the wrong name would give a
    // wrong total.
    double sum = std::string(name) == "SUM" ? 0 : -1;
    for (int i = 0; i < count; ++i) sum += arguments[i];
    return sum;
}
// Compares with capitals: the name arrives in that form even though the test types "gravity".
double HostVariable(const char* name) { return std::string(name) == "GRAVITY" ? 9.81 : 0; }
struct Reported {
    static inline std::string at;
};
int ReportError(const char* position, int kind, int* error_code) {
    // The position points into the text being evaluated, so the copy holds everything from the
    // faulty character to the end.
    Reported::at = position;
    *error_code = kind;  // this host keeps the last error rather than the first
    return 0;
}

TEST_F(ConsoleExpr, AHostSuppliesFunctionsVariablesAndErrorReports) {
    qvConsoleExprHost host{};
    host.call_function = HostFunction;
    host.lookup_variable = HostVariable;
    host.report_error = ReportError;
    qv_ConsoleExpr_SetHost(host);
    int error = -1;
    // A call with no arguments reaches the host as well, with a count of 0, and adds 0 to the 6.
    EXPECT_EQ(Eval("SUM(1,2,3)+SUM()", &error), 6);
    EXPECT_EQ(error, 0);
    EXPECT_NEAR(Eval("gravity*2", &error), 19.62, 1e-9);  // looked up: auto-create is off
    // The value came from the host for that one evaluation and was not stored in the evaluator's
    // own table.
    EXPECT_EQ(qv_ConsoleExpr_FindVariable("GRAVITY"), 0);
    Eval("1+)", &error);
    EXPECT_EQ(error, kQvConsoleExprSyntax);
    EXPECT_EQ(Reported::at, ")");

    qv_ConsoleExpr_EnableAutoCreate();
    // An assignment creates a variable in the evaluator's table even though a host lookup is
    // installed.
    EXPECT_EQ(Eval("G=3"), 3);
    EXPECT_EQ(qv_ConsoleExpr_GetVariable("g"), 3);
}

}  // namespace qv_console_expr_test

// The console's command registry, argument splitting and running commands by name.
namespace qv_console_registry_test {

using qv_console_test::ConsoleText;
using ConsoleRegistry = qv_console_test::ConsoleTest;

struct Ran {
    static inline int count = 0;
    static inline std::vector<std::string> args;
};
// Copies the arguments, since argv points into a buffer that belongs to the running of the
// command. The unusual result of 42 shows whether it is passed back to the caller.
int Record(int argc, char** argv) {
    ++Ran::count;
    Ran::args.assign(argv, argv + argc);
    return 42;
}
// Returns a different value from Record, so the two handlers of the same name can be told apart.
int Other(int, char**) { return 7; }

TEST_F(ConsoleRegistry, HoldsFiveHundredElevenEntriesFoundCaseBlindFirstFirst) {
    // The console starts with its built-in commands; the rest of the table is free.
    ASSERT_EQ(qv_Console_GetCommandCount(), kQvConsoleBuiltinCount);
    // Fills the table to its last entry. Numbering starts at the built-in count, so the last name,
    // cmd510, matches index 510 of 511 entries.
    for (int i = kQvConsoleBuiltinCount; i < kQvConsoleMaxCommands; ++i) {
        // Names from a temporary buffer: the registry must keep its own copy.
        char name[32];
        std::snprintf(name, sizeof name, "cmd%d", i);
        ASSERT_EQ(qv_Console_AddCommand(name, "usage\nwhat it does", kQvConsoleListed, Record), 0) << i;
        // Overwrites the buffer after each call. A registry that kept the pointer would now find
        // only "x" characters under every name.
        std::memset(name, 'x', sizeof name - 1);
    }
    EXPECT_EQ(qv_Console_AddCommand("one_too_many", "", kQvConsoleListed, Record), kQvConsoleErrorFull);
    EXPECT_EQ(qv_Console_AddCommandWithContext("two_too_many", "", nullptr, nullptr), kQvConsoleErrorFull);
    EXPECT_EQ(qv_Console_GetCommandCount(), kQvConsoleMaxCommands);
    EXPECT_EQ(qv_Console_FindCommand("one_too_many"), nullptr);
    ASSERT_NE(qv_Console_FindCommand("CMD510"), nullptr);
    EXPECT_EQ(qv_Console_FindCommand("CMD510")->help, "usage\nwhat it does");

    // Starting the console again drops the added commands and leaves room for the next ones.
    qv_Console_Init();
    ASSERT_EQ(qv_Console_AddCommand("go", "first", kQvConsoleListed, Record), 0);
    // A second entry with the same name is accepted, but lookups return the first, so it cannot
    // replace the earlier command.
    ASSERT_EQ(qv_Console_AddCommand("GO", "second", kQvConsoleListed, Other), 0);
    EXPECT_EQ(qv_Console_FindCommand("Go")->help, "first");
    EXPECT_EQ(qv_Console_FindCommand("GO"), qv_Console_FindCommand("go"));
    EXPECT_EQ(qv_Console_FindCommand("help"), qv_Console_FindCommand("HELP"));
    EXPECT_EQ(qv_Console_FindCommand(nullptr), nullptr);
}

TEST_F(ConsoleRegistry, CommandWordIsForCommandsOnly) {
    qv_Console_AddCommand("go", "", kQvConsoleListed, Record);
    qv_Console_AddCommand("speed", "", kQvConsoleIntVar, nullptr);
    EXPECT_EQ(qv_Console_SetCommandWord("GO", 99), 0);
    EXPECT_EQ(qv_Console_FindCommand("go")->spare_word.load(), 99);
    // A variable exists under this name but gives the same error as a missing one, because the
    // word belongs to commands only.
    EXPECT_EQ(qv_Console_SetCommandWord("speed", 1), kQvConsoleErrorNotFound);
    EXPECT_EQ(qv_Console_SetCommandWord("nothing", 1), kQvConsoleErrorNotFound);
}

TEST(ConsoleSplit, CutsTokensAndKeepsTheRestWhole) {
    // With a limit, the last argument is the untouched remainder behind a single separator: a
    // limit of 3 cuts "a" and "b" and leaves " c d" with its leading blank. A limit of 0 or one
    // above 16 means the full 16. Runs of separators count as one when splitting goes on, and
    // trailing ones add no empty argument.
    const struct {
        const char* text;
        int max;
        std::vector<std::string> args;
    } cases[] = {
        {"a,b  c d", 3, {"a", "b", " c d"}},
        {"a,b  c d", 1, {"a,b  c d"}},
        {"a,b  c d", 0, {"a", "b", "c", "d"}},
        {"a,b  c d", 17, {"a", "b", "c", "d"}},
        {"  a\t\tb,,c  ", 16, {"a", "b", "c"}},
        {"a b", 2, {"a", "b"}},
        {"a ", 2, {"a"}},
        {"", 3, {}},
        {"   ", 3, {}},
    };
    for (const auto& c : cases) {
        char text[64];
        // The text is cut in place, so a literal cannot be passed directly and each case works on
        // its own copy.
        std::strcpy(text, c.text);
        char* argv[kQvConsoleMaxArgs] = {};
        const int argc = qv_Console_SplitArgs(text, c.max, argv);
        EXPECT_EQ(std::vector<std::string>(argv, argv + argc), c.args) << "\"" << c.text << "\" max " << c.max;
    }
    // Never more than 16 arguments, the 16th holding the rest.
    char many[64] = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18";
    char* argv[kQvConsoleMaxArgs] = {};
    EXPECT_EQ(qv_Console_SplitArgs(many, 0, argv), 16);
    EXPECT_STREQ(argv[15], "16 17 18");
}

TEST_F(ConsoleRegistry, RunningSplitsByTheEntrysMostArguments) {
    Ran::count = 0;
    qv_Console_AddCommand("go", "", kQvConsoleListed, Record);
    qvConsoleCommand* go = qv_Console_FindCommand("go");
    EXPECT_EQ(qv_Console_RunCommand(go, "x y, z"), 42);
    EXPECT_EQ(Ran::args, (std::vector<std::string>{"x", "y", "z"}));
    ASSERT_EQ(qv_Console_SetMaxArgs("go", 2), 0);
    // The limit is read at each run, so the pointer obtained before the change still applies the
    // new one.
    qv_Console_RunCommand(go, "x y, z");
    EXPECT_EQ(Ran::args, (std::vector<std::string>{"x", "y, z"}));

    // A text over 1023 characters is cut there.
    qv_Console_SetMaxArgs("go", 1);
    qv_Console_RunCommand(go, std::string(3000, 'q').c_str());
    ASSERT_EQ(Ran::args.size(), 1u);
    EXPECT_EQ(Ran::args[0].size(), 1023u);

    // Static so that the lambda can reach it without a capture; only a lambda without captures
    // converts to a plain function pointer.
    static int seen_context = 0;
    int marker = 5;
    qv_Console_AddCommandWithContext("ctx", "", [](int argc, char**, void* context) {
        seen_context = *static_cast<int*>(context) + argc;
        return 3;
    }, &marker);
    EXPECT_EQ(qv_Console_FindCommand("ctx")->flags, kQvConsoleListed);
    EXPECT_EQ(qv_Console_RunCommand(qv_Console_FindCommand("ctx"), "a b"), 3);
    // The context's 5 plus two arguments. The handler received the very pointer given at
    // registration, so marker has to outlive the command's last run.
    EXPECT_EQ(seen_context, 7);
    qv_Console_AddCommand("empty", "", kQvConsoleListed, nullptr);
    // A command without a handler is allowed, and running it returns 0.
    EXPECT_EQ(qv_Console_RunCommand(qv_Console_FindCommand("empty"), "a"), 0);
}

TEST_F(ConsoleRegistry, ExecutingByNameHandlesKnownWordsAndCannedReplies) {
    Ran::count = 0;
    qv_Console_AddCommand("go", "", kQvConsoleListed, Record);
    qv_Console_AddCommand("secret", "", kQvConsoleDebugOnly, Record);
    EXPECT_FALSE(qv_Console_ExecuteCommand(nullptr, "x"));
    EXPECT_FALSE(qv_Console_ExecuteCommand("", "x"));
    // Null arguments are treated as none, so the handler is called with a count of 0.
    EXPECT_TRUE(qv_Console_ExecuteCommand("GO", nullptr));
    EXPECT_EQ(Ran::count, 1);
    EXPECT_TRUE(Ran::args.empty());

    // Refused outside debug mode: the call returns false and the handler is not reached.
    EXPECT_FALSE(qv_Console_ExecuteCommand("secret", ""));
    EXPECT_EQ(Ran::count, 1);
    qv_Console_SetDebugMode(true);
    EXPECT_TRUE(qv_Console_ExecuteCommand("secret", ""));
    EXPECT_EQ(Ran::count, 2);

    EXPECT_FALSE(qv_Console_ExecuteCommand("hello", ""));
    ASSERT_TRUE(qv_Console_AddResponseKeyword(1, "hello", true));
    EXPECT_FALSE(qv_Console_ExecuteCommand("hello", ""));  // a keyword without a reply
    ASSERT_TRUE(qv_Console_AddResponse(1, "You said $."));
    // "$" stands for the word as the caller wrote it, so the reply says HELLO although the keyword
    // was added in small letters.
    EXPECT_TRUE(qv_Console_ExecuteCommand("HELLO", ""));
    EXPECT_EQ(ConsoleText(), "You said HELLO.\n");
}

TEST_F(ConsoleRegistry, RepliesFillInALiveKeyword) {
    ASSERT_TRUE(qv_Console_AddResponseKeyword(0, "hi", false));
    ASSERT_TRUE(qv_Console_AddResponseKeyword(0, "greetings", true));
    ASSERT_TRUE(qv_Console_AddResponse(0, "* to you"));
    // A keyword that is not live can still trigger its group. Being live only decides whether it
    // may be put in place of "*".
    EXPECT_TRUE(qv_Console_Respond("Hi"));
    EXPECT_EQ(ConsoleText(), "greetings to you\n");  // "hi" is not live: never chosen

    // Keywords keep 15 characters, templates 63; a group takes 32 of each.
    EXPECT_TRUE(qv_Console_AddResponseKeyword(2, "abcdefghijklmnopqrstuvwxyz", true));
    EXPECT_FALSE(qv_Console_Respond("abcdefghijklmnopqrstuvwxyz"));  // no template in group 2 yet
    EXPECT_TRUE(qv_Console_AddResponse(2, std::string(100, 'r').c_str()));
    // The 15 characters that were kept now match by themselves, whatever their case.
    EXPECT_TRUE(qv_Console_Respond("ABCDEFGHIJKLMNO"));
    // Skips the first reply, "greetings to you" and its line feed, which is 17 characters.
    EXPECT_EQ(ConsoleText().substr(17), std::string(63, 'r') + "\n");
    // Starts at 1 because the group already holds one template. The loop fills the rest, and the
    // next one is refused.
    for (int i = 1; i < kQvConsoleResponseEntries; ++i) ASSERT_TRUE(qv_Console_AddResponse(2, "r"));
    EXPECT_FALSE(qv_Console_AddResponse(2, "one too many"));
    EXPECT_FALSE(qv_Console_AddResponse(3, "no such group"));
}

// An asynchronous command that holds the command thread until the test lets it go.
struct Gate {
    // Guards the fields below, which the test thread and the command thread share. The condition
    // variable announces changes in both directions: started from the command, open from the test.
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool started = false;
    static inline bool open = false;
    static inline std::string seen;
    static inline std::thread::id thread;
};
int HeldCommand(int argc, char** argv) {
    std::unique_lock<std::mutex> hold(Gate::lock);
    Gate::seen = argc > 0 ? argv[0] : "";
    Gate::thread = std::this_thread::get_id();
    Gate::started = true;
    Gate::changed.notify_all();
    // Waiting releases the lock, so the test can get in to open the gate. The condition also
    // covers a gate opened before the command arrived and wake-ups without a cause.
    Gate::changed.wait(hold, [] { return Gate::open; });
    return 0;
}

TEST_F(ConsoleRegistry, AsynchronousCommandsRunOnTheCommandThread) {
    // Set without the lock, which is fine here because no held command is running yet.
    Gate::started = Gate::open = false;
    qv_Console_AddCommand("slow", "", kQvConsoleAsync, HeldCommand);
    std::string arguments = "payload";
    EXPECT_FALSE(qv_Console_IsCommandPending());
    ASSERT_TRUE(qv_Console_ExecuteCommand("slow", arguments.c_str()));
    arguments = "changed";  // the queued command has its own copy
    EXPECT_TRUE(qv_Console_IsCommandPending());
    {
        std::unique_lock<std::mutex> hold(Gate::lock);
        // Limited to 30 seconds so that a command thread that never starts fails the test instead
        // of hanging it.
        ASSERT_TRUE(Gate::changed.wait_for(hold, std::chrono::seconds(30), [] { return Gate::started; }));
        EXPECT_EQ(Gate::seen, "payload");
        EXPECT_NE(Gate::thread, std::this_thread::get_id());
        EXPECT_TRUE(qv_Console_IsCommandPending());
        // Opened while holding the lock, so the command cannot miss the change between testing the
        // condition and going to sleep. The lock is given up at the end of the block, and the
        // command can finish.
        Gate::open = true;
        Gate::changed.notify_all();
    }
    // Pending until the command has finished: wait for that, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (qv_Console_IsCommandPending() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(qv_Console_IsCommandPending());
}

TEST_F(ConsoleRegistry, ShutdownJoinsTheCommandThreadAndALaterCommandStartsItAgain) {
    Gate::started = Gate::open = false;
    qv_Console_AddCommand("slow", "", kQvConsoleAsync, HeldCommand);
    ASSERT_TRUE(qv_Console_ExecuteCommand("slow", "first"));
    {
        std::unique_lock<std::mutex> hold(Gate::lock);
        ASSERT_TRUE(Gate::changed.wait_for(hold, std::chrono::seconds(30), [] { return Gate::started; }));
    }
    // The gate has to be opened from another thread, because qv_Console_Shutdown blocks this one
    // until the command has returned. It does not matter whether it opens before or during the
    // shutdown.
    std::thread opener([] {
        std::lock_guard<std::mutex> hold(Gate::lock);
        Gate::open = true;
        Gate::changed.notify_all();
    });
    qv_Console_Shutdown();  // returns once the running command has finished and the thread has ended
    opener.join();
    EXPECT_FALSE(qv_Console_IsCommandPending());

    qv_Console_Init();
    // Registered again because qv_Console_Init brought the table back to the built-in commands.
    qv_Console_AddCommand("slow", "", kQvConsoleAsync, HeldCommand);
    // Only started is reset. The gate stays open from before, so the second command passes
    // straight through once it has reported.
    Gate::started = false;
    ASSERT_TRUE(qv_Console_ExecuteCommand("slow", "again"));
    std::unique_lock<std::mutex> hold(Gate::lock);
    ASSERT_TRUE(Gate::changed.wait_for(hold, std::chrono::seconds(30), [] { return Gate::started; }));
    EXPECT_EQ(Gate::seen, "again");
}

}  // namespace qv_console_registry_test

// Console variables typed and set, and the print family with its text buffer.
namespace qv_console_vars_print_test {

using namespace std::string_literals;

using qv_console_test::ConsoleText;
using ConsoleVars = qv_console_test::ConsoleTest;
using ConsolePrint = qv_console_test::ConsoleTest;

struct Notified {
    static inline int count = 0;
};
// Variable entries use their handler as a notification: it is called after a change with no
// arguments and a null argv, which is checked on every call.
int Notify(int argc, char** argv) {
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv, nullptr);
    ++Notified::count;
    return 0;
}

// Types a variable line and returns what it printed.
std::string Type(const char* name, const char* arguments) {
    const std::size_t before = ConsoleText().size();
    EXPECT_TRUE(qv_Console_ExecuteCommand(name, arguments));
    return ConsoleText().substr(before);
}

TEST_F(ConsoleVars, TypedValuesAreShownCheckedAndStored) {
    Notified::count = 0;
    qv_Console_AddCommand("flag", "", kQvConsoleBoolVar, Notify);
    qv_Console_AddCommand("count", "", kQvConsoleIntVar, Notify);
    qv_Console_AddCommand("scale", "", kQvConsoleFloatVar, Notify);
    qv_Console_AddCommand("label", "", kQvConsoleStringVar, Notify);
    // The final false stores the value without calling the handler, so it does not add to the
    // count checked at the end.
    qv_Console_SetIntVar("count", 5, false);

    EXPECT_EQ(Type("flag", "yes"), "flag = FALSE\n\0"s);  // not a number: 0
    EXPECT_EQ(Type("flag", "2"), "flag = TRUE\n\0"s);
    // A rejected value prints the error and then the value still in force. The error ends without
    // a '\0', so both lines run together in the expected text.
    EXPECT_EQ(Type("count", "x12"), "@C(1)Error:Expected decimal got character\ncount = 5\n\0"s);
    EXPECT_EQ(Type("count", "-12"), "count = -12\n\0"s);
    // Too large for an int, so the value stops at the largest one instead of wrapping round.
    EXPECT_EQ(Type("count", "99999999999"), "count = 2147483647\n\0"s);
    EXPECT_EQ(Type("scale", ".5"), "scale = 0.500000\n\0"s);
    EXPECT_EQ(Type("scale", "a"), "@C(1)Error:Expected decimal got character\nscale = 0.500000\n\0"s);
    EXPECT_EQ(Type("label", "hello world"), "label = hello\n\0"s);  // the first argument
    EXPECT_EQ(Type("label", ""), "label = hello\n\0"s);  // no argument: shown only
    // Counts the stored values only: two for flag, two for count, one each for scale and label.
    // "yes" is among them, as it stores 0, while rejected or missing text notifies nobody.
    EXPECT_EQ(Notified::count, 6);
    EXPECT_FLOAT_EQ(qv_Console_GetFloatVar("scale"), 0.5f);
    EXPECT_STREQ(qv_Console_GetStringVarText("label"), "hello");
}

TEST_F(ConsoleVars, LockedVariablesKeepTheirValue) {
    Notified::count = 0;
    // Two different flag bits lock a variable, and each of these entries uses one of them.
    qv_Console_AddCommand("locked", "", kQvConsoleBoolVar | 0x10000000, Notify);
    qv_Console_AddCommand("fixed", "", kQvConsoleIntVar | 0x80000000, Notify);
    // "TRUE" still sets a locked boolean, without notifying anyone...
    EXPECT_EQ(Type("locked", "true"), "locked = TRUE\n\0"s);
    EXPECT_TRUE(qv_Console_GetBoolVar("locked"));
    // ...any other text leaves it, and nobody hears of it.
    qv_Console_SetBoolVar("locked", false, false);
    EXPECT_EQ(Type("locked", "1"), "locked = FALSE\n\0"s);
    EXPECT_EQ(Type("fixed", "7"), "fixed = 0\n\0"s);
    EXPECT_EQ(Notified::count, 0);

    // The IfUnlocked setters report success on a locked entry and store nothing when asked to respect it.
    EXPECT_TRUE(qv_Console_SetIntVarIfUnlocked("fixed", 3, true, true));
    EXPECT_EQ(qv_Console_GetIntVar("fixed"), 0);
    // The last argument decides whether the lock is respected. With false the value is stored and
    // the handler called, the only notification in this test.
    EXPECT_TRUE(qv_Console_SetIntVarIfUnlocked("fixed", 3, true, false));
    EXPECT_EQ(qv_Console_GetIntVar("fixed"), 3);
    EXPECT_EQ(Notified::count, 1);
}

TEST_F(ConsoleVars, AccessorsFailForUnknownNamesAndWrongKinds) {
    qv_Console_AddCommand("count", "", kQvConsoleIntVar, nullptr);
    qv_Console_AddCommand("label", "", kQvConsoleStringVar, nullptr);
    EXPECT_FALSE(qv_Console_SetBoolVar("count", true, false));
    // Takes the notify flag before the value, the other way round from the boolean and integer
    // setters.
    EXPECT_EQ(qv_Console_SetFloatVar("count", false, 1.0f), 0);
    EXPECT_FALSE(qv_Console_SetStringVar("nothing", "x", false));
    EXPECT_FALSE(qv_Console_SetStringVar("label", nullptr, false));
    EXPECT_FALSE(qv_Console_SetStringVarIfUnlocked("label", nullptr, false, true));
    // Asking for the wrong kind gives null, 0 or false rather than a converted value, so a caller
    // cannot tell a wrong kind from a variable that holds 0.
    EXPECT_EQ(qv_Console_GetStringVar("count"), nullptr);
    EXPECT_EQ(qv_Console_GetStringVarText("count"), nullptr);
    EXPECT_EQ(qv_Console_GetFloatVar("label"), 0.0f);
    EXPECT_FALSE(qv_Console_GetBoolVar("nothing"));

    // The safe area lives in the built-in integer variable "qv_SafeArea"; this setter does not notify.
    EXPECT_TRUE(qv_Console_SetSafeArea(10));
    EXPECT_EQ(qv_Console_GetSafeArea(), 10);
}

TEST_F(ConsoleVars, StringTextIsNarrowAndPerThread) {
    qv_Console_AddCommand("label", "", kQvConsoleStringVar, nullptr);
    ASSERT_NE(qv_Console_GetStringVar("label"), nullptr);
    *qv_Console_GetStringVar("label") = u"a\u00ffb\u20acc\u00e9";
    // The variable holds 16-bit characters and this text has one byte for each. U+00E9 fits and
    // stays as one byte, while U+20AC and also U+00FF are replaced by blanks.
    EXPECT_STREQ(qv_Console_GetStringVarText("label"), "a b c\xe9");

    // Points at text belonging to this thread, which this thread's next request may replace. Copy
    // it if it has to last longer.
    const char* mine = qv_Console_GetStringVarText("label");
    std::string theirs;
    // Joined at once, so theirs is complete before it is read. The other thread changes the shared
    // variable but gets its text in storage of its own.
    std::thread([&] {
        qv_Console_SetStringVar("label", "other", false);
        theirs = qv_Console_GetStringVarText("label");
    }).join();
    EXPECT_EQ(theirs, "other");
    EXPECT_STREQ(mine, "a b c\xe9");  // this thread's text is untouched until it asks again
}

// ---- Printing ------------------------------------------------------------------------------------

struct Hooked {
    static inline std::vector<std::string> formats;
};
int Hook(const char* format, va_list) {
    Hooked::formats.emplace_back(format);
    // A value the console itself does not return, so a test can see that the hook's result is
    // handed on.
    return 77;
}

TEST_F(ConsolePrint, EachPrintAppendsItsLabelAndEnding) {
    EXPECT_EQ(qv_Console_Printf("a%d", 1), 0);
    qv_Console_PrintLine("b");
    qv_Console_PrintInfo("x");
    qv_Console_PrintWarning("w%s", "!");
    qv_Console_PrintError("e");
    // Only the plain print leaves a '\0' and adds no line feed. The other three end in a line feed
    // alone, which later tests rely on when they split the text into lines.
    EXPECT_EQ(ConsoleText(), "a1\0b\n@C(5)Info: x\n@C(7)Warning:w!\n@C(1)Error:e\n"s);

    // The labels take the console's colours; text over 1023 characters is cut.
    qvConsoleColours colours;
    colours.info = 9;
    qv_Console_SetColours(colours);
    const std::size_t before = ConsoleText().size();
    qv_Console_PrintInfo("%s", std::string(2000, 'i').c_str());
    const std::string info = ConsoleText().substr(before);
    EXPECT_EQ(info.substr(0, 12), "@C(9)Info: i");
    // The label counts towards the 1023 characters and the line feed comes after the cut, so even
    // a shortened message ends its line.
    EXPECT_EQ(info.size(), 1024u);  // 1023 characters and the line feed
    EXPECT_EQ(info.back(), '\n');
}

TEST_F(ConsolePrint, AHookTakesEveryPrintInstead) {
    Hooked::formats.clear();
    qv_Console_SetPrintHook(Hook);
    EXPECT_EQ(qv_Console_Printf("p %d", 1), 77);
    qv_Console_PrintError("bad %%");
    qv_Console_PrintInfo("note");
    // The hook sees the format as the caller wrote it: no label, nothing filled in, and "%%" still
    // doubled.
    EXPECT_EQ(Hooked::formats, (std::vector<std::string>{"p %d", "bad %%", "note"}));
    EXPECT_EQ(ConsoleText(), "");
    qv_Console_SetPrintHook(nullptr);
    qv_Console_Printf("back");
    EXPECT_EQ(ConsoleText(), "back\0"s);
}

// Each thread prints its own letter 40 times behind its number, so a mixture of two messages would
// show up as a wrong length or a wrong letter. Two kinds of print alternate to check that they
// share one lock.
TEST_F(ConsolePrint, MessagesOfManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kPrints = 1000;
    std::vector<std::thread> printers;
    for (int t = 0; t < kThreads; ++t)
        printers.emplace_back([t] {
            const std::string body(40, static_cast<char>('a' + t));
            for (int i = 0; i < kPrints; ++i) {
                if (i % 2)
                    qv_Console_PrintLine("%d:%s", t, body.c_str());
                else
                    qv_Console_PrintWarning("%d:%s", t, body.c_str());
            }
        });
    for (std::thread& printer : printers) printer.join();
    // Splitting on line feeds works because neither print used here leaves a '\0' in the text.
    std::istringstream lines(ConsoleText());
    std::string line;
    int per_thread[kThreads] = {};
    while (std::getline(lines, line)) {
        if (line.rfind("@C(7)Warning:", 0) == 0) line.erase(0, 13);
        // The number, the colon and 40 letters. The number is a single digit, which limits
        // kThreads to 10.
        ASSERT_EQ(line.size(), 42u) << line;
        const int t = line[0] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(line.substr(2), std::string(40, static_cast<char>('a' + t)));
        ++per_thread[t];
    }
    // Also proves that no message was lost. The whole output is about 396,000 bytes, below the
    // size at which old lines are dropped.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(per_thread[t], kPrints);
}

TEST_F(ConsolePrint, TheTextKeepsTheNewestMegabyteInWholeLines) {
    // Five digits, 94 of these characters (the print skips the first five) and the line feed make
    // 100 bytes, so every line starts at a multiple of 100.
    const std::string body(99, 'x');
    // Numbered lines of 100 bytes: well over the cap in all.
    for (int i = 0; i < 20000; ++i) qv_Console_PrintLine("%05d%s", i, body.c_str() + 5);
    {
        // The lock is held only for this block and released before the printing below goes on
        // adding to the same text.
        qvLockGuard hold(qv_Console_TextLock());
        qv_Console_Text().first_visible = qv_Console_Text().length - 300;  // as a display would
    }
    // The offset lies 300 bytes before the end of 20000 lines, which is three lines back, at the
    // one numbered 19997.
    const std::size_t visible_line = 20000 - 3;
    for (int i = 20000; i < 21000; ++i) qv_Console_PrintLine("%05d%s", i, body.c_str() + 5);

    const std::string text = ConsoleText();
    EXPECT_LE(text.size(), kQvConsoleTextCap);
    EXPECT_GE(text.size(), kQvConsoleTextCap / 2);
    // Dropping old text in the middle of a line would leave a remainder here.
    ASSERT_EQ(text.size() % 100, 0u);  // whole lines only
    EXPECT_EQ(text.substr(text.size() - 100, 5), "20999");
    qvLockGuard hold(qv_Console_TextLock());
    // Dropping text from the front moves everything behind it, so the offset must move by the same
    // amount. If its line was itself dropped, it falls back to 0.
    const std::size_t first = qv_Console_Text().first_visible;
    // The first visible offset still points at the line it pointed at, or at the start.
    if (first > 0) {
        EXPECT_EQ(first % 100, 0u);
        EXPECT_EQ(text.substr(first, 5), std::to_string(visible_line));
    }
}

}  // namespace qv_console_vars_print_test
