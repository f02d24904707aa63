// The console's command registry, argument splitting and running commands by name.
#include "console_TestSupport.h"

#include "engine/system/console/qv_ConsoleCommands.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qv_console_registry_test {

using qv_console_test::ConsoleText;
using ConsoleRegistry = qv_console_test::ConsoleTest;

// Shared by the tests of this file and not reset between them, so tests that check the count set
// it to zero first.
struct Ran {
    static inline int count = 0;
    static inline std::vector<std::string> args;
};
// Copies the arguments into strings, so checks made after the call do not depend on the argv
// pointers. The result 42 lets a test see that the handler's own return value is passed on.
int Record(int argc, char** argv) {
    ++Ran::count;
    Ran::args.assign(argv, argv + argc);
    return 42;
}
int Other(int, char**) { return 7; }

TEST_F(ConsoleRegistry, HoldsFiveHundredElevenEntriesFoundCaseBlindFirstFirst) {
    // The console starts with its built-in commands; the rest of the table is free.
    ASSERT_EQ(qv_Console_GetCommandCount(), kQvConsoleBuiltinCount);
    // Starting at the number of built-in commands makes each name's number its slot in the table,
    // so the last one added is cmd510.
    for (int i = kQvConsoleBuiltinCount; i < kQvConsoleMaxCommands; ++i) {
        // Names from a temporary buffer: the registry must keep its own copy.
        char name[32];
        std::snprintf(name, sizeof name, "cmd%d", i);
        ASSERT_EQ(qv_Console_AddCommand(name, "usage\nwhat it does", kQvConsoleListed, Record), 0) << i;
        std::memset(name, 'x', sizeof name - 1);
    }
    EXPECT_EQ(qv_Console_AddCommand("one_too_many", "", kQvConsoleListed, Record), kQvConsoleErrorFull);
    // Commands with a context take their slots from the same table, so they meet the same limit.
    EXPECT_EQ(qv_Console_AddCommandWithContext("two_too_many", "", nullptr, nullptr), kQvConsoleErrorFull);
    EXPECT_EQ(qv_Console_GetCommandCount(), kQvConsoleMaxCommands);
    // A refused command leaves nothing behind: the count is unchanged and the name is not found.
    EXPECT_EQ(qv_Console_FindCommand("one_too_many"), nullptr);
    ASSERT_NE(qv_Console_FindCommand("CMD510"), nullptr);
    EXPECT_EQ(qv_Console_FindCommand("CMD510")->help, "usage\nwhat it does");

    // Init empties the full table back to the built-in commands, which makes room for the entries
    // below.
    qv_Console_Init();
    ASSERT_EQ(qv_Console_AddCommand("go", "first", kQvConsoleListed, Record), 0);
    // A second entry whose name differs only in case is accepted, but a search returns the one
    // added first.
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
    // An entry that is a variable is refused with the same code as a name that does not exist.
    EXPECT_EQ(qv_Console_SetCommandWord("speed", 1), kQvConsoleErrorNotFound);
    EXPECT_EQ(qv_Console_SetCommandWord("nothing", 1), kQvConsoleErrorNotFound);
}

TEST(ConsoleSplit, CutsTokensAndKeepsTheRestWhole) {
    // Commas, blanks and tabs separate, and a run of them counts as one. Once one argument is
    // left, a single separator is skipped and the rest is taken as it stands: with at most 3, "a,b
    // c d" gives "a", "b" and " c d", with one of the two blanks kept. An empty rest is no
    // argument, so "a " gives one even when two are allowed. Limits of 0 and 17 both mean the full
    // 16.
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
        // Splitting writes terminators into the text and returns pointers into it, so it needs a
        // writable copy that outlives the checks.
        std::strcpy(text, c.text);
        char* argv[kQvConsoleMaxArgs] = {};
        const int argc = qv_Console_SplitArgs(text, c.max, argv);
        EXPECT_EQ(std::vector<std::string>(argv, argv + argc), c.args) << "\"" << c.text << "\" max " << c.max;
    }
    // Never more than 16 arguments, the 16th holding the rest.
    char many[64] = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18";
    char* argv[kQvConsoleMaxArgs] = {};
    // Fifteen numbers are split off one by one, and the last slot takes the remaining three
    // together.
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
    // The entry found earlier is still the one in the table, so the new limit applies through the
    // same pointer: "x" is split off and "y, z" stays whole.
    qv_Console_RunCommand(go, "x y, z");
    EXPECT_EQ(Ran::args, (std::vector<std::string>{"x", "y, z"}));

    // A text over 1023 characters is cut there.
    qv_Console_SetMaxArgs("go", 1);
    qv_Console_RunCommand(go, std::string(3000, 'q').c_str());
    ASSERT_EQ(Ran::args.size(), 1u);
    EXPECT_EQ(Ran::args[0].size(), 1023u);

    // Static because the handler must convert to a plain function pointer, which a lambda with
    // captures cannot do.
    static int seen_context = 0;
    int marker = 5;
    // The context pointer is handed back on each run, so marker has to outlive the runs. Its 5
    // plus two arguments gives the 7 checked below.
    qv_Console_AddCommandWithContext("ctx", "", [](int argc, char**, void* context) {
        seen_context = *static_cast<int*>(context) + argc;
        return 3;
    }, &marker);
    EXPECT_EQ(qv_Console_FindCommand("ctx")->flags, kQvConsoleListed);
    EXPECT_EQ(qv_Console_RunCommand(qv_Console_FindCommand("ctx"), "a b"), 3);
    EXPECT_EQ(seen_context, 7);
    qv_Console_AddCommand("empty", "", kQvConsoleListed, nullptr);
    // An entry without a handler can be run; it does nothing and returns 0.
    EXPECT_EQ(qv_Console_RunCommand(qv_Console_FindCommand("empty"), "a"), 0);
}

TEST_F(ConsoleRegistry, ExecutingByNameHandlesKnownWordsAndCannedReplies) {
    Ran::count = 0;
    qv_Console_AddCommand("go", "", kQvConsoleListed, Record);
    qv_Console_AddCommand("secret", "", kQvConsoleDebugOnly, Record);
    EXPECT_FALSE(qv_Console_ExecuteCommand(nullptr, "x"));
    EXPECT_FALSE(qv_Console_ExecuteCommand("", "x"));
    // Null arguments count as none: the handler still runs, with an empty list.
    EXPECT_TRUE(qv_Console_ExecuteCommand("GO", nullptr));
    EXPECT_EQ(Ran::count, 1);
    EXPECT_TRUE(Ran::args.empty());

    // While debug mode is off a debug-only command is refused as if unknown, and its handler is
    // not called.
    EXPECT_FALSE(qv_Console_ExecuteCommand("secret", ""));
    EXPECT_EQ(Ran::count, 1);
    qv_Console_SetDebugMode(true);
    EXPECT_TRUE(qv_Console_ExecuteCommand("secret", ""));
    EXPECT_EQ(Ran::count, 2);

    EXPECT_FALSE(qv_Console_ExecuteCommand("hello", ""));
    ASSERT_TRUE(qv_Console_AddResponseKeyword(1, "hello", true));
    EXPECT_FALSE(qv_Console_ExecuteCommand("hello", ""));  // a keyword without a reply
    // The "$" stands for the word as it was entered, so the reply below says HELLO although the
    // keyword was stored as "hello".
    ASSERT_TRUE(qv_Console_AddResponse(1, "You said $."));
    EXPECT_TRUE(qv_Console_ExecuteCommand("HELLO", ""));
    EXPECT_EQ(ConsoleText(), "You said HELLO.\n");
}

TEST_F(ConsoleRegistry, RepliesFillInALiveKeyword) {
    // A keyword that is not live still triggers a reply; it is just not used to fill in the "*".
    // That leaves "greetings" as the only choice, which makes the result predictable.
    ASSERT_TRUE(qv_Console_AddResponseKeyword(0, "hi", false));
    ASSERT_TRUE(qv_Console_AddResponseKeyword(0, "greetings", true));
    ASSERT_TRUE(qv_Console_AddResponse(0, "* to you"));
    EXPECT_TRUE(qv_Console_Respond("Hi"));
    EXPECT_EQ(ConsoleText(), "greetings to you\n");  // "hi" is not live: never chosen

    // Keywords keep 15 characters, templates 63; a group takes 32 of each.
    EXPECT_TRUE(qv_Console_AddResponseKeyword(2, "abcdefghijklmnopqrstuvwxyz", true));
    EXPECT_FALSE(qv_Console_Respond("abcdefghijklmnopqrstuvwxyz"));  // no template in group 2 yet
    EXPECT_TRUE(qv_Console_AddResponse(2, std::string(100, 'r').c_str()));
    // The stored keyword ends at "o", the 15th letter, so exactly these letters match it, in any
    // case.
    EXPECT_TRUE(qv_Console_Respond("ABCDEFGHIJKLMNO"));
    // The first reply, "greetings to you" with its newline, takes 17 characters, so the new one
    // starts there.
    EXPECT_EQ(ConsoleText().substr(17), std::string(63, 'r') + "\n");
    // Starts at 1 because the long template already fills one of the 32 places. The next template
    // must then be refused, as must a group past the last one, 2.
    for (int i = 1; i < kQvConsoleResponseEntries; ++i) ASSERT_TRUE(qv_Console_AddResponse(2, "r"));
    EXPECT_FALSE(qv_Console_AddResponse(2, "one too many"));
    EXPECT_FALSE(qv_Console_AddResponse(3, "no such group"));
}

// An asynchronous command that holds the command thread until the test lets it go.
struct Gate {
    // Guards the fields below while a held command is running. The one condition variable serves
    // both directions: the command announces its start, and the test announces that the gate is
    // open.
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool started = false;
    static inline bool open = false;
    static inline std::string seen;
    static inline std::thread::id thread;
};
// Records what it was given and which thread it runs on, announces its start, then waits for the
// gate. The fields are set before the announcement and under the lock, so a test that sees started
// can rely on the others.
int HeldCommand(int argc, char** argv) {
    std::unique_lock<std::mutex> hold(Gate::lock);
    Gate::seen = argc > 0 ? argv[0] : "";
    Gate::thread = std::this_thread::get_id();
    Gate::started = true;
    Gate::changed.notify_all();
    // Waiting releases the lock, which lets the test look at the fields and open the gate. The
    // condition also covers stray wake-ups and a gate that was opened before the wait began.
    Gate::changed.wait(hold, [] { return Gate::open; });
    return 0;
}

TEST_F(ConsoleRegistry, AsynchronousCommandsRunOnTheCommandThread) {
    // The gate is static and may still be open from another test. It is closed before the command
    // is queued, so no other thread is using it yet.
    Gate::started = Gate::open = false;
    qv_Console_AddCommand("slow", "", kQvConsoleAsync, HeldCommand);
    std::string arguments = "payload";
    EXPECT_FALSE(qv_Console_IsCommandPending());
    ASSERT_TRUE(qv_Console_ExecuteCommand("slow", arguments.c_str()));
    arguments = "changed";  // the queued command has its own copy
    EXPECT_TRUE(qv_Console_IsCommandPending());
    {
        // The lock is confined to this block. The command needs it back to leave its wait, so
        // holding it during the polling below would keep the command pending until the deadline.
        std::unique_lock<std::mutex> hold(Gate::lock);
        // The time limit makes a command that does not start fail the test instead of hanging it.
        ASSERT_TRUE(Gate::changed.wait_for(hold, std::chrono::seconds(30), [] { return Gate::started; }));
        EXPECT_EQ(Gate::seen, "payload");
        EXPECT_NE(Gate::thread, std::this_thread::get_id());
        // A command that has left the queue still counts as pending while it runs.
        EXPECT_TRUE(qv_Console_IsCommandPending());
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
    // Shutdown blocks this thread until the held command finishes, so the gate has to be opened
    // from another one.
    std::thread opener([] {
        std::lock_guard<std::mutex> hold(Gate::lock);
        Gate::open = true;
        Gate::changed.notify_all();
    });
    qv_Console_Shutdown();  // returns once the running command has finished and the thread has ended
    opener.join();
    EXPECT_FALSE(qv_Console_IsCommandPending());

    // Init brings the table back to the built-in commands, so "slow" has to be added again.
    qv_Console_Init();
    qv_Console_AddCommand("slow", "", kQvConsoleAsync, HeldCommand);
    // Only the start flag is cleared. The gate stays open, so this run passes its wait without
    // help, and seeing the flag set again proves that a command thread is running once more.
    Gate::started = false;
    ASSERT_TRUE(qv_Console_ExecuteCommand("slow", "again"));
    std::unique_lock<std::mutex> hold(Gate::lock);
    ASSERT_TRUE(Gate::changed.wait_for(hold, std::chrono::seconds(30), [] { return Gate::started; }));
    EXPECT_EQ(Gate::seen, "again");
}

}  // namespace qv_console_registry_test
