// The console's line editor: typing, history, completion, running lines, Execf and scrolling.
#include "console_TestSupport.h"

#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsoleVars.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"

#include <cstdarg>
#include <string>
#include <vector>

namespace qv_console_editor_test {

using namespace std::string_literals;
using qv_console_test::ConsoleText;
using ConsoleEditor = qv_console_test::ConsoleTest;

// Command handlers are plain function pointers with no context, so they leave their results in
// static storage. It outlives a test, so each test that reads it clears it first.
struct Ran {
    static inline std::vector<std::string> lines;
};
// Joins the arguments with "|" so that their boundaries show: "x" and "y z" are recorded as "x|y
// z". The command's own name is not among the arguments, so "a x" records just "x", and a call
// without arguments records an empty string.
int RecordArgs(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i ? "|" : "") + std::string(argv[i]);
    Ran::lines.push_back(line);
    return 0;
}

// Feeds the console one key at a time, as a keyboard would. The cast keeps characters above 127
// from reaching the key handler as negative numbers.
void Type(const std::string& keys) {
    for (const char key : keys) qv_Console_KeyInput(static_cast<unsigned char>(key));
}

// What a typed line printed.
std::string TypeLine(const std::string& line) {
    // The console text accumulates over the test, so the length beforehand marks where this line's
    // output starts. The result includes the echo of the line itself.
    const std::size_t before = ConsoleText().size();
    Type(line + "\n");
    return ConsoleText().substr(before);
}

TEST_F(ConsoleEditor, EnterAndSemicolonRunTheLine) {
    Ran::lines.clear();
    qv_Console_AddCommand("a", "", kQvConsoleListed, RecordArgs);
    Type("a x");
    // Typing alone runs nothing; the line waits for a semicolon, "\n" or "\r". The semicolon that
    // ends it goes neither into the arguments nor into the next line.
    EXPECT_TRUE(Ran::lines.empty());
    Type(";");
    EXPECT_EQ(Ran::lines, (std::vector<std::string>{"x"}));
    EXPECT_STREQ(qv_Console_GetInputLine(), "");
    Type("b");
    EXPECT_STREQ(qv_Console_GetInputLine(), "b");
    // The s suffix keeps the zero character that follows the newline in the echo. A plain literal
    // would end before it and the comparison would fail.
    EXPECT_EQ(ConsoleText(), "@C(2)a x\n\0"s);  // the echo, in the echo colour
    Type("\r");
    // The first echo takes 10 characters: 5 for "@C(2)", 3 for "a x", the newline and the zero.
    // The second starts at 10 and takes 8, which leaves out whatever running "b" prints after it.
    EXPECT_EQ(ConsoleText().substr(10, 8), "@C(2)b\n\0"s);
}

TEST_F(ConsoleEditor, EditingKeysMoveAndChangeTheLine) {
    Type("acd");
    // Two steps left from the end of "acd" put the cursor at 1, so "b" is inserted there and the
    // cursor moves on to 2.
    qv_Console_KeyInput(29);  // left
    qv_Console_KeyInput(29);
    Type("b");
    EXPECT_STREQ(qv_Console_GetInputLine(), "abcd");
    EXPECT_EQ(qv_Console_GetCursor(), 2);
    // The cursor stays at 2 while "c" is removed from under it. The next key then removes "b" and
    // moves the cursor back to 1.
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
    // The cursor stood at the end, behind "ad", so 252 of the 300 keys fit before the line reaches
    // 254.
    EXPECT_EQ(std::string(qv_Console_GetInputLine()), "ad" + std::string(252, 'z'));
}

TEST_F(ConsoleEditor, HistoryKeepsThirtyOneTypedLinesNewestFirst) {
    // Forty lines are entered and 31 kept, so x1 to x9 have dropped out and x10 is the oldest.
    // Index 1 is the newest line, and an index past the oldest gives an empty string.
    for (int i = 1; i <= 40; ++i) TypeLine("x" + std::to_string(i));
    EXPECT_STREQ(qv_Console_GetHistoryLine(1), "x40");
    EXPECT_STREQ(qv_Console_GetHistoryLine(31), "x10");
    EXPECT_STREQ(qv_Console_GetHistoryLine(32), "");
    TypeLine("");  // an empty line is not kept
    EXPECT_STREQ(qv_Console_GetHistoryLine(1), "x40");

    // The first step back shows x40 and the second x39. A recalled line puts the cursor at its
    // end, here 3.
    qv_Console_HistoryPrevious();
    qv_Console_HistoryPrevious();
    EXPECT_STREQ(qv_Console_GetInputLine(), "x39");
    EXPECT_EQ(qv_Console_GetCursor(), 3);
    qv_Console_HistoryNext();
    EXPECT_STREQ(qv_Console_GetInputLine(), "x40");
    // The first of these steps goes past the newest line to an empty input line, and the second
    // has nothing further to reach.
    qv_Console_HistoryNext();
    qv_Console_HistoryNext();
    EXPECT_STREQ(qv_Console_GetInputLine(), "");
    // More steps than there are kept lines: recall stops at the oldest and does not wrap round to
    // the newest.
    for (int i = 0; i < 40; ++i) qv_Console_HistoryPrevious();
    EXPECT_STREQ(qv_Console_GetInputLine(), "x10");  // the oldest kept
}

TEST_F(ConsoleEditor, TabCyclesThroughListedNamesInCaseBlindOrder) {
    Type("qv_S");
    const std::vector<std::string> before_debug = {"qv_SafeArea", "qv_ShowFPS", "qv_SafeArea"};
    // Each Tab replaces the line with the next name, yet matching goes on from the typed "qv_S".
    // If it used the completed text, "qv_SafeArea" would match only itself and the cycle would
    // stick there. After the last name the first one returns.
    for (const std::string& expected : before_debug) {
        qv_Console_KeyInput(9);
        EXPECT_EQ(qv_Console_GetInputLine(), expected);
    }
    // Enter runs the completed name left on the line and empties the input, so that the next
    // prefix starts on a clean line.
    TypeLine("");
    // After DEBUG, six more names with this prefix take part in completion, sorted in among the
    // two that were there before.
    qv_Console_ExecuteLine("DEBUG");
    Type("QV_s");
    const std::vector<std::string> after_debug = {"qv_SafeArea", "qv_SetAmbient", "qv_SetFOV", "qv_SetHither",
                                                  "qv_SetYON",   "qv_ShowAR",     "qv_ShowFPS", "qv_Sleep",
                                                  "qv_SafeArea"};
    for (const std::string& expected : after_debug) {
        qv_Console_KeyInput(9);
        EXPECT_EQ(qv_Console_GetInputLine(), expected);
    }
    // The last word completes behind the words before it; typing starts a new cycle.
    qv_Console_ClearInputLine();
    // Only "VER" is matched and replaced, and it takes on the spelling under which the name is
    // registered.
    Type("help VER");
    qv_Console_KeyInput(9);
    EXPECT_STREQ(qv_Console_GetInputLine(), "help Version");
    Type("x");
    qv_Console_KeyInput(9);
    EXPECT_STREQ(qv_Console_GetInputLine(), "help Versionx");  // no name starts so
}

TEST_F(ConsoleEditor, LinesNamingNoCommandAreEvaluated) {
    // Whole results within the int range print as integers, others with six decimals: 1/2 prints
    // 0.500000, and 3000000000 gets decimals because it exceeds 2147483647. Results end in a zero
    // character, which is why those strings carry the s suffix; the error messages do not. A blank
    // line prints nothing and counts as not run.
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
        // ExecuteLine does not echo, so the expected texts hold just the result or the error.
        EXPECT_EQ(qv_Console_ExecuteLine(c.line), c.result) << c.line;
        EXPECT_EQ(ConsoleText().substr(before), c.printed) << c.line;
    }
}

TEST_F(ConsoleEditor, ArgumentsKeepBlanksAndDropTabs) {
    Ran::lines.clear();
    qv_Console_AddCommand("say", "", kQvConsoleListed, RecordArgs);
    // With at most one argument the rest of the line arrives whole. Dropping the tab joins "a" and
    // "b", while the two blanks before "c" stay.
    qv_Console_SetMaxArgs("say", 1);
    EXPECT_TRUE(qv_Console_ExecuteLine("  say a\tb  c"));
    EXPECT_EQ(Ran::lines, (std::vector<std::string>{"ab  c"}));
}

TEST_F(ConsoleEditor, SafeAreaIsKeptWithinZeroToFifty) {
    // The value is limited before it is reported: 80 is echoed as typed, but the reply says 50.
    EXPECT_EQ(TypeLine("qv_SafeArea 80"), "@C(2)qv_SafeArea 80\n\0qv_SafeArea = 50\n\0"s);
    EXPECT_EQ(qv_Console_GetSafeArea(), 50);
    // The console's value and the display's own percentage are read through separate calls, and
    // both must show the limited value.
    EXPECT_EQ(qv_SafeArea_GetPercent(), 50);
    TypeLine("qv_SafeArea -5");
    EXPECT_EQ(qv_Console_GetSafeArea(), 0);
    EXPECT_EQ(qv_SafeArea_GetPercent(), 0);
}

struct Hooked {
    static inline std::vector<std::string> formats;
};
// Records the format as it arrives, before any values are filled in, and leaves the argument list
// unread.
int Hook(const char* format, va_list) {
    Hooked::formats.emplace_back(format);
    return 0;
}

TEST_F(ConsoleEditor, ExecfRunsTypedOrSilently) {
    Ran::lines.clear();
    qv_Console_AddCommand("go", "", kQvConsoleListed, RecordArgs);
    // With no flags the line behaves as if typed: it is echoed, goes into the history and runs.
    // The silent flag drops the echo and the history entry but still runs the command.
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
    // The hook receives "go %d", not "go 3". While it is installed the line is not run either, so
    // the recorded runs stay at two.
    EXPECT_EQ(Hooked::formats, (std::vector<std::string>{"go %d"}));
    EXPECT_EQ(Ran::lines.size(), 2u);
}

TEST_F(ConsoleEditor, ScrollingMovesByWholeLines) {
    qv_Console_Printf("one\ntwo\nthree\n");
    std::size_t first = 0;
    // The offset and the text are read under one hold of the text lock, so that they belong
    // together, and the text is copied out before the lock is released.
    const auto visible = [&] {
        qvLockGuard hold(qv_Console_TextLock());
        first = qv_Console_Text().first_visible;
        return std::string(qv_Console_Text().data + first);
    };
    // Each step moves the first visible offset to the start of a neighbouring line: 0, 4 and 8 for
    // these three lines.
    qv_Console_ScrollDown();
    EXPECT_EQ(visible(), "two\nthree\n");
    qv_Console_ScrollDown();
    EXPECT_EQ(visible(), "three\n");
    qv_Console_ScrollUp();
    EXPECT_EQ(visible(), "two\nthree\n");
    qv_Console_ScrollUp();
    // One step more than there are lines above: the view stays at offset 0.
    qv_Console_ScrollUp();
    EXPECT_EQ(visible(), "one\ntwo\nthree\n");
    EXPECT_EQ(first, 0u);
}

TEST_F(ConsoleEditor, CloseClearsTheOpenFlag) {
    qv_Console_SetOpen(true);
    EXPECT_TRUE(qv_Console_IsOpen());
    // Goes through the key input, so it covers the typed command as well as the flag.
    TypeLine("close");
    EXPECT_FALSE(qv_Console_IsOpen());
}

}  // namespace qv_console_editor_test
