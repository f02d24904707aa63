// The console's built-in commands.
#include "console_TestSupport.h"

#include "engine/system/console/qv_ConsoleCommands.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "tests/support/temp_folder.h"
#include "engine/system/diag/qv_BuildStamp.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qv_console_builtins_test {

using namespace std::string_literals;
using qv_console_test::ConsoleText;
using qv_test::ReadAll;
using qv_test::TempFolder;

// Drives a live console by typing command lines into it and comparing the text that comes back,
// plus the settings the commands change. The fixture gives the console tests a fresh console and a
// temporary working folder, and Run turns one typed line into the text printed after its echo.
// Pieces of console text usually end in a zero byte, so expected strings spell those bytes out and
// need the s suffix to keep them. Many commands answer only after "debug" has been typed, so order
// within a test matters. The fake clock and the recording folder listing stand in for sleeping and
// for disk searches, and are uninstalled before their test ends.
const std::string kRule = "============================\n";

// Each test runs in a folder of its own: command files are named relative to the working folder.
class ConsoleBuiltins : public qv_console_test::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.path);
    }
    // Leaves the temporary folder before m_folder is destroyed, as the fixture's members outlive
    // TearDown; the process is then never left standing in a folder that is going away.
    void TearDown() override {
        std::filesystem::current_path(m_previous);
        ConsoleTest::TearDown();
    }
    // Binary mode keeps "\r\n" and "\n" as written on every platform. The temporary stream closes
    // at the end of the statement, so the file is complete before a command opens it.
    void Write(const char* name, const std::string& bytes) { std::ofstream(m_folder.path / name, std::ios::binary) << bytes; }

    // What one typed line printed after its echo.
    static std::string Run(const std::string& line) {
        // Works as a mark into the console's whole text: what lies beyond it after typing belongs
        // to this line. This relies on the text only growing while the line runs.
        const std::size_t before = ConsoleText().size();
        // The added newline is what submits the line. The cast keeps characters above 127 from
        // arriving as negative key codes.
        for (const char key : line + "\n") qv_Console_KeyInput(static_cast<unsigned char>(key));
        const std::string printed = ConsoleText().substr(before);
        // The echo ends at the first zero byte, so output starts one past it. With no zero byte,
        // npos + 1 wraps to 0 and the whole text is returned.
        const std::size_t echo = printed.find('\0');
        return printed.substr(echo + 1);
    }

    TempFolder m_folder;
    std::filesystem::path m_previous;
};

TEST_F(ConsoleBuiltins, TheBuiltinsAreRegisteredInTheirOrder) {
    const char* names[kQvConsoleBuiltinCount] = {
        "Close", "Help", "Debug", "Pipe", "List", "Exec", "Build", "TexDump", "qv_Dir", "qv_ClampFPS", "qv_Video",
        "qv_SetFOV", "qv_SetYON", "qv_SetHither", "qv_ShowFPS", "qv_HideFPS", "qv_ShowAR", "qv_HideAR",
        "qv_Wireframe", "qv_DrawPoint", "qv_NoTriStrip", "qv_NoTriList", "qv_ModelDebug", "qv_NoAlpha",
        "qv_MungeFiles", "qv_SetAmbient", "Version", "qv_DeactivateWindow", "qv_FogColour", "qv_Sleep",
        "PP_Enable", "qv_GPUMon", "qv_TexDensity", "qv_SafeArea", "salad"};
    // Asserted rather than expected, so a wrong count ends the test before the loop dereferences
    // entries by index.
    ASSERT_EQ(qv_Console_GetCommandCount(), kQvConsoleBuiltinCount);
    int listed = 0;
    int debug_only = 0;
    for (int i = 0; i < kQvConsoleBuiltinCount; ++i) {
        const qvConsoleCommand* entry = qv_Console_GetCommand(i);
        EXPECT_EQ(entry->name, names[i]);
        listed += (entry->flags & kQvConsoleListed) ? 1 : 0;
        debug_only += (entry->flags & kQvConsoleDebugOnly) ? 1 : 0;
    }
    // 16 listed and 18 debug-only come to 34 of the 35 names; Debug, checked below, carries a flag
    // of its own that keeps it out of HELP in either mode.
    EXPECT_EQ(listed, 16);
    EXPECT_EQ(debug_only, 18);
    EXPECT_EQ(qv_Console_FindCommand("Debug")->flags, kQvConsoleNeverListed);
    EXPECT_EQ(qv_Console_FindCommand("qv_SafeArea")->flags, 0x2000001u);
    EXPECT_EQ(qv_Console_FindCommand("Pipe")->help,
              "PIPE <filename>\nSubsequent commands saved to filename.CFG\nPIPE <nothing> will close the file.\n");
    EXPECT_EQ(qv_Console_FindCommand("salad")->max_args.load(), 3);
}

TEST_F(ConsoleBuiltins, HelpListsWhatDebugModeAllows) {
    const std::string before = Run("HELP");
    EXPECT_EQ(before.substr(0, kRule.size()), kRule);
    EXPECT_NE(before.find("@C(2)Close\n"), std::string::npos);
    EXPECT_NE(before.find("@C(2)qv_SafeArea\n"), std::string::npos);
    EXPECT_EQ(before.find("qv_Dir"), std::string::npos);
    EXPECT_EQ(before.find("@C(2)Debug\n"), std::string::npos);
    EXPECT_LT(before.find("@C(2)Build\n"), before.find("@C(2)Close\n"));  // case-blind order
    // Outside debug mode, asking for help on a debug-only command prints nothing at all, not even
    // an error. The same question is answered further down, once DEBUG has run.
    EXPECT_EQ(Run("HELP qv_Dir"), "");
    EXPECT_EQ(Run("HELP a b"), "@C(1)Supply one command as an argument\0"s);

    EXPECT_EQ(Run("DEBUG"), kRule + '\0' + "DEBUG COMMANDS AVAILABLE\n\0"s + kRule + '\0');
    const std::string after = Run("help");
    EXPECT_NE(after.find("@C(2)qv_Dir\n"), std::string::npos);
    EXPECT_EQ(after.find("@C(2)Debug\n"), std::string::npos);
    EXPECT_EQ(Run("help QV_DIR"),
              kRule + '\0' + "@C(2)qv_DIR [wildcard]\nPerform relative directory listing\n\0"s + kRule + '\0');
}

TEST_F(ConsoleBuiltins, ExecRunsEachLineOfACommandFileOnce) {
    // EXEC turns its argument into upper case and swaps the extension for .CFG, so "startup.txt"
    // opens this file. The carriage returns must not reach the commands.
    Write("STARTUP.CFG", "qv_SafeArea 7\r\nqv_ShowFPS\r\n");
    const std::string printed = Run("exec startup.txt");
    EXPECT_NE(printed.find("Executing 'STARTUP.CFG'\n"), std::string::npos);
    EXPECT_NE(printed.find("@C(2)qv_SafeArea 7\n"), std::string::npos);  // echoed
    EXPECT_NE(printed.find("qv_SafeArea = 7\n"), std::string::npos);
    // Searches again from one past the first match; finding nothing proves the line ran once and
    // was not also replayed.
    EXPECT_EQ(printed.find("qv_SafeArea = 7\n", printed.find("qv_SafeArea = 7\n") + 1), std::string::npos);
    EXPECT_TRUE(qv_FrameRateMonitor_Get().on);
    // Only the EXEC line itself is kept in the history.
    EXPECT_STREQ(qv_Console_GetHistoryLine(1), "exec startup.txt");
    EXPECT_STREQ(qv_Console_GetHistoryLine(2), "");

    EXPECT_EQ(Run("EXEC missing"), "@C(1)file 'MISSING.CFG' does not exist.\n\0"s);
    EXPECT_EQ(Run("EXEC a b"), "@C(1)Supply one filename argument only.\n\0"s);
}

TEST_F(ConsoleBuiltins, ACommandFileThatRunsItselfStopsAtTheNestingLimit) {
    Write("LOOP.CFG", "exec loop\n");
    const std::string printed = Run("exec loop");
    std::size_t runs = 0;
    for (std::size_t at = printed.find("Executing 'LOOP.CFG'"); at != std::string::npos;
         at = printed.find("Executing 'LOOP.CFG'", at + 1))
        ++runs;
    // The typed EXEC counts as the first level, so with a limit of 16 the file runs 16 times and
    // the seventeenth attempt gets the refusal. That refusal lacks the word "Executing", so it is
    // not counted here.
    EXPECT_EQ(runs, static_cast<std::size_t>(kQvConsoleExecDepthLimit));
    EXPECT_NE(printed.find("@C(1)EXEC nested more than 16 deep: 'LOOP.CFG' not run.\n"), std::string::npos);
}

// Counts runs of the test's own command. It outlives a single Run, so it is zeroed before each
// measurement.
int g_ticks = 0;
int Tick(int, char**) {
    ++g_ticks;
    return 0;
}

// Nesting alone does not bound the work: a file that runs itself twice would run 2^16 times. One
// top-level EXEC runs a bounded number of commands in all, says so when it stops, and the next one
// starts afresh.
TEST_F(ConsoleBuiltins, OneTopLevelExecRunsABoundedNumberOfCommands) {
    ASSERT_EQ(qv_Console_AddCommand("tick", "", 0, Tick), 0);
    Write("TWICE.CFG", "tick\nexec twice\nexec twice\n");
    g_ticks = 0;
    const std::string printed = Run("exec twice");
    EXPECT_GT(g_ticks, 0);
    // Only a range is checked, because the file mixes tick with exec lines and the ticks are
    // therefore not the number of commands run.
    EXPECT_LE(g_ticks, kQvConsoleExecCommandLimit);
    EXPECT_NE(printed.find("@C(1)EXEC stopped after " + std::to_string(kQvConsoleExecCommandLimit) +
                           " commands: 'TWICE.CFG' and the files it runs\n"),
              std::string::npos);
    std::size_t reports = 0;
    for (std::size_t at = printed.find("EXEC stopped"); at != std::string::npos; at = printed.find("EXEC stopped", at + 1))
        ++reports;
    // Several nested EXECs can be open when the allowance runs out; only one report may appear,
    // not one for each level that unwinds.
    EXPECT_EQ(reports, 1u);
    EXPECT_EQ(std::string(qv_Console_GetInputLine()), "") << "a cut command is not left on the input line";

    Write("ONCE.CFG", "tick\ntick\n");
    g_ticks = 0;
    Run("exec once");
    // Exactly two ticks show that the new top-level EXEC got a full allowance; a spent one carried
    // over would have cut it short.
    EXPECT_EQ(g_ticks, 2);
}

// Recording takes the typed text of a line, not its result, so "2*2" is stored as such. The PIPE
// lines that open and close the recording stay out of the file.
TEST_F(ConsoleBuiltins, PipeRecordsExecutedLines) {
    EXPECT_EQ(Run("PIPE rec.txt"), "Subsequent commands piping to 'REC.CFG'.\n\0"s);
    Run("qv_SafeArea 3");
    Run("1+");           // not executed: not recorded
    Run("say_pipe_x");   // mentions PIPE: not recorded
    Run("2*2");
    EXPECT_EQ(Run("PIPE"), "Piping to 'REC.CFG' complete.\n\0"s);
    EXPECT_EQ(Run("PIPE"), "@C(1)I wasn't piping.\n\0"s);
    EXPECT_EQ(Run("PIPE a b"), "@C(1)Supply nothing, or one command as a filename.\n\0"s);
    // Read only after the bare PIPE has closed the recording, so that nothing is still waiting to
    // be written.
    EXPECT_EQ(ReadAll(m_folder.path / "REC.CFG"), "qv_SafeArea 3\n2*2\n");
    // The name may hold a folder, but the folder is not created: "missing" does not exist in the
    // temporary folder, so opening fails.
    EXPECT_EQ(Run("PIPE missing/x"), "@C(1)Unable to create 'MISSING/X.CFG'.\n\0"s);
}

TEST_F(ConsoleBuiltins, ListCopiesAFileBetweenRules) {
    Write("X.TXT", "raw\ttext\n");
    // The file's text is copied as it is, tab included, with no zero byte after it, unlike the
    // rules around it. LIST upper-cases the name but keeps its extension, where EXEC would force
    // .CFG.
    EXPECT_EQ(Run("LIST x.txt"), kRule + '\0' + "raw\ttext\n" + kRule + '\0');
    EXPECT_EQ(Run("LIST nothing.txt"), "@C(1)file 'NOTHING.TXT' does not exist.\n\0"s);
    Write("EMPTY.TXT", "");
    // An empty file prints nothing, not even the two rules.
    EXPECT_EQ(Run("LIST empty.txt"), "");
    EXPECT_EQ(Run("LIST"), "@C(1)Supply one filename argument only.\n\0"s);
}

// Records the sleeps the code asks for.
std::vector<std::uint32_t> g_sleeps;
// Time stands still under this clock: the millisecond and counter readings never change, and a
// sleep is noted down instead of waited for.
std::uint32_t FakeMs() { return 1000; }
bool FakeCounter(std::int64_t* value) {
    *value = 1;
    return true;
}
bool FakeFrequency(std::int64_t* value) {
    *value = 1000000000;
    return true;
}
void FakeSleep(std::uint32_t ms) { g_sleeps.push_back(ms); }
const qvClockSource kFakeClock = {FakeMs, FakeCounter, FakeFrequency, FakeSleep};

TEST_F(ConsoleBuiltins, FixedTextsAndSwitches) {
    Run("debug");
    // The rows share one console and run from top to bottom, so some depend on earlier ones:
    // "qv_DeactivateWindow" reads 1, then 0 after the row that sets it. Other rows show arguments
    // being evaluated and limited: 45+15 gives 60.000, a YON of 20000 becomes 10000.000 and a
    // hither of 0 becomes 0.010. The bad-syntax row expects no closing zero byte.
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
    // "on" took effect without printing, while the refused "maybe" left the strip switch off.
    EXPECT_TRUE(qv_Console_GetNoTriList());
    EXPECT_FALSE(qv_Console_GetNoTriStrip());
    // This setting is the inverse of what qv_DeactivateWindow shows: setting 0 there lets the
    // window run in the background. It is put back to false, matching the 1 first reported, so
    // later tests do not inherit it.
    EXPECT_TRUE(qv_Window_GetRunInBackground());
    qv_Window_SetRunInBackground(false);
}

// The argument's sign picks the mode: -1 gives 3 (v-sync), a positive period such as 25 gives 2
// and is stored as the interval, and 0 gives 1 (no clamp). With no argument nothing is printed.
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

TEST_F(ConsoleBuiltins, SleepStaysUnderAMinute) {
    Run("debug");
    g_sleeps.clear();
    qv_Timer_SetClockSource(&kFakeClock);
    Run("qv_Sleep 60000");
    Run("qv_Sleep 0");
    Run("qv_Sleep 250");
    // Uninstalled before the check, so the fake clock does not stay in place for later tests.
    qv_Timer_SetClockSource(nullptr);
    // Both 60000 and 0 are dropped without a sleep, so the upper bound is exclusive; only 250
    // reaches the clock.
    EXPECT_EQ(g_sleeps, (std::vector<std::uint32_t>{250}));
}

// A folder listing that records what "qv_Dir" asks of it.
struct Listing {
    // Shared by the whole process because the listing table takes plain function pointers; a test
    // clears it before counting calls.
    static inline std::vector<std::string> calls;
    // Answers 0 for a folder and 1 for a pattern, judged only by the presence of a star, so "Data"
    // counts as a folder and "*.cfg" does not.
    static int FolderQuery(const char* path) { return std::string(path).find('*') != std::string::npos ? 1 : 0; }
    static const char* Startup() { return "/start"; }
    static bool Restore() {
        calls.push_back("restore");
        return true;
    }
    // Hands back the same two names whatever the pattern, passing user through untouched, so the
    // test sees what was asked and how names are printed, not real matching.
    static void List(const char* folder, const char* pattern, void (*found)(const char*, void*), void* user) {
        calls.push_back(std::string(folder) + "|" + pattern);
        found("a.cfg", user);
        found("b.txt", user);
    }
};
const qvConsoleFolderListing kListing = {Listing::FolderQuery, Listing::Startup, Listing::Restore, Listing::List};

TEST_F(ConsoleBuiltins, DirListsTheStartupFolderBetweenRules) {
    Run("debug");
    EXPECT_EQ(Run("qv_Dir"), kRule + '\0' + kRule + '\0');  // no file layer: nothing to list
    qv_Console_SetFolderListing(&kListing);
    Listing::calls.clear();
    EXPECT_EQ(Run("qv_Dir"), kRule + '\0' + "a.cfg\n\0b.txt\n\0"s + kRule + '\0');
    Run("qv_Dir *.cfg");
    Run("qv_Dir Data");  // a folder: its files, from the start-up folder made current again
    qv_Console_SetFolderListing(nullptr);
    // Three commands make four entries: no argument becomes *.*, a pattern is used as given, and a
    // folder first triggers the restore and is then searched as Data\*.* from the start-up folder.
    EXPECT_EQ(Listing::calls,
              (std::vector<std::string>{"/start|*.*", "/start|*.cfg", "restore", "/start|Data\\*.*"}));
}

TEST(BuildStamp, PacksTheCompilersDateAndTime) {
    const std::uint32_t stamp = qv_BuildStamp_Pack("Jan 17 2018", "12:57:35");
    // Fields are packed from the low end: six bits of seconds, six of minutes, five of hours, five
    // of day, four of month counted from 0, and the rest for years since 2000. January is thus 0
    // and 2018 is 18.
    EXPECT_EQ(stamp & 0x3F, 35u);
    EXPECT_EQ((stamp >> 6) & 0x3F, 57u);
    EXPECT_EQ((stamp >> 12) & 0x1F, 12u);
    EXPECT_EQ((stamp >> 17) & 0x1F, 17u);
    EXPECT_EQ((stamp >> 22) & 0xF, 0u);
    EXPECT_EQ(stamp >> 26, 18u);
    // The highest month and a day padded with a space: 2031 gives 31 and December 11, so the top
    // ten bits are 31 * 16 + 11 = 507.
    EXPECT_EQ(qv_BuildStamp_Pack("DEC  1 2031", "23:59:59") >> 22, (31u << 4) | 11u);
    EXPECT_EQ(qv_BuildStamp_Text(qv_BuildStamp_Pack("Jan 17 2018", "12:59:05"), false),
              "Built on 2018-01-17 at 12:59.05 (RELEASE) - qvInternalBuild");
    EXPECT_EQ(qv_BuildStamp_Text(qv_BuildStamp_Pack("Jan  5 2018", "00:00:00"), true),
              "Built on 2018-01-05 at 00:00.00 (DEBUG) - qvInternalBuild");
    const std::string text = qv_BuildStampText();
    // The running build's own stamp differs from build to build, so only its fixed start and end
    // are checked. Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(text.rfind("Built on 20", 0), 0u) << text;
    EXPECT_NE(text.find(") - qvInternalBuild"), std::string::npos) << text;
}

}  // namespace qv_console_builtins_test
