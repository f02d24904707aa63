// Console variables typed and set, and the print family with its text buffer.
#include "console_TestSupport.h"

#include "engine/system/console/qv_ConsoleVars.h"
#include "engine/system/jobs/qv_Mutex.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv_console_vars_print_test {

using namespace std::string_literals;

using qv_console_test::ConsoleText;
using ConsoleVars = qv_console_test::ConsoleTest;
using ConsolePrint = qv_console_test::ConsoleTest;

struct Notified {
    static inline int count = 0;
};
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
    qv_Console_SetIntVar("count", 5, false);

    EXPECT_EQ(Type("flag", "yes"), "flag = FALSE\n\0"s);  // not a number: 0
    EXPECT_EQ(Type("flag", "2"), "flag = TRUE\n\0"s);
    EXPECT_EQ(Type("count", "x12"), "@C(1)Error:Expected decimal got character\ncount = 5\n\0"s);
    EXPECT_EQ(Type("count", "-12"), "count = -12\n\0"s);
    EXPECT_EQ(Type("count", "99999999999"), "count = 2147483647\n\0"s);
    EXPECT_EQ(Type("scale", ".5"), "scale = 0.500000\n\0"s);
    EXPECT_EQ(Type("scale", "a"), "@C(1)Error:Expected decimal got character\nscale = 0.500000\n\0"s);
    EXPECT_EQ(Type("label", "hello world"), "label = hello\n\0"s);  // the first argument
    EXPECT_EQ(Type("label", ""), "label = hello\n\0"s);  // no argument: shown only
    EXPECT_EQ(Notified::count, 6);
    EXPECT_FLOAT_EQ(qv_Console_GetFloatVar("scale"), 0.5f);
    EXPECT_STREQ(qv_Console_GetStringVarText("label"), "hello");
}

TEST_F(ConsoleVars, LockedVariablesKeepTheirValue) {
    Notified::count = 0;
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
    EXPECT_TRUE(qv_Console_SetIntVarIfUnlocked("fixed", 3, true, false));
    EXPECT_EQ(qv_Console_GetIntVar("fixed"), 3);
    EXPECT_EQ(Notified::count, 1);
}

TEST_F(ConsoleVars, AccessorsFailForUnknownNamesAndWrongKinds) {
    qv_Console_AddCommand("count", "", kQvConsoleIntVar, nullptr);
    qv_Console_AddCommand("label", "", kQvConsoleStringVar, nullptr);
    EXPECT_FALSE(qv_Console_SetBoolVar("count", true, false));
    EXPECT_EQ(qv_Console_SetFloatVar("count", false, 1.0f), 0);
    EXPECT_FALSE(qv_Console_SetStringVar("nothing", "x", false));
    EXPECT_FALSE(qv_Console_SetStringVar("label", nullptr, false));
    EXPECT_FALSE(qv_Console_SetStringVarIfUnlocked("label", nullptr, false, true));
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
    EXPECT_STREQ(qv_Console_GetStringVarText("label"), "a b c\xe9");

    const char* mine = qv_Console_GetStringVarText("label");
    std::string theirs;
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
    return 77;
}

TEST_F(ConsolePrint, EachPrintAppendsItsLabelAndEnding) {
    EXPECT_EQ(qv_Console_Printf("a%d", 1), 0);
    qv_Console_PrintLine("b");
    qv_Console_PrintInfo("x");
    qv_Console_PrintWarning("w%s", "!");
    qv_Console_PrintError("e");
    EXPECT_EQ(ConsoleText(), "a1\0b\n@C(5)Info: x\n@C(7)Warning:w!\n@C(1)Error:e\n"s);

    // The labels take the console's colours; text over 1023 characters is cut.
    qvConsoleColours colours;
    colours.info = 9;
    qv_Console_SetColours(colours);
    const std::size_t before = ConsoleText().size();
    qv_Console_PrintInfo("%s", std::string(2000, 'i').c_str());
    const std::string info = ConsoleText().substr(before);
    EXPECT_EQ(info.substr(0, 12), "@C(9)Info: i");
    EXPECT_EQ(info.size(), 1024u);  // 1023 characters and the line feed
    EXPECT_EQ(info.back(), '\n');
}

TEST_F(ConsolePrint, AHookTakesEveryPrintInstead) {
    Hooked::formats.clear();
    qv_Console_SetPrintHook(Hook);
    EXPECT_EQ(qv_Console_Printf("p %d", 1), 77);
    qv_Console_PrintError("bad %%");
    qv_Console_PrintInfo("note");
    EXPECT_EQ(Hooked::formats, (std::vector<std::string>{"p %d", "bad %%", "note"}));
    EXPECT_EQ(ConsoleText(), "");
    qv_Console_SetPrintHook(nullptr);
    qv_Console_Printf("back");
    EXPECT_EQ(ConsoleText(), "back\0"s);
}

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
    std::istringstream lines(ConsoleText());
    std::string line;
    int per_thread[kThreads] = {};
    while (std::getline(lines, line)) {
        if (line.rfind("@C(7)Warning:", 0) == 0) line.erase(0, 13);
        ASSERT_EQ(line.size(), 42u) << line;
        const int t = line[0] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(line.substr(2), std::string(40, static_cast<char>('a' + t)));
        ++per_thread[t];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(per_thread[t], kPrints);
}

TEST_F(ConsolePrint, TheTextKeepsTheNewestMegabyteInWholeLines) {
    const std::string body(99, 'x');
    // Numbered lines of 100 bytes: well over the cap in all.
    for (int i = 0; i < 20000; ++i) qv_Console_PrintLine("%05d%s", i, body.c_str() + 5);
    {
        qvLockGuard hold(qv_Console_TextLock());
        qv_Console_Text().first_visible = qv_Console_Text().length - 300;  // as a display would
    }
    const std::size_t visible_line = 20000 - 3;
    for (int i = 20000; i < 21000; ++i) qv_Console_PrintLine("%05d%s", i, body.c_str() + 5);

    const std::string text = ConsoleText();
    EXPECT_LE(text.size(), kQvConsoleTextCap);
    EXPECT_GE(text.size(), kQvConsoleTextCap / 2);
    ASSERT_EQ(text.size() % 100, 0u);  // whole lines only
    EXPECT_EQ(text.substr(text.size() - 100, 5), "20999");
    qvLockGuard hold(qv_Console_TextLock());
    const std::size_t first = qv_Console_Text().first_visible;
    // The first visible offset still points at the line it pointed at, or at the start.
    if (first > 0) {
        EXPECT_EQ(first % 100, 0u);
        EXPECT_EQ(text.substr(first, 5), std::to_string(visible_line));
    }
}

}  // namespace qv_console_vars_print_test
