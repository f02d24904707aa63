// The developer commands of a scripted run: how QV_SCRIPTED_CONSOLE reads (frames of the main loop, or
// racing updates into the race), and what does not read, which sets nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/system/diag/qv_Assert.h"
#include "game/debug/automation/ScriptedConsole.h"
#include "tests/support/child_process.h"

namespace {

TEST(ScriptedConsole, ItemsReadAsTextAtAFrameOrAtARacingUpdate) {
    struct Case {
        const char* script;
        bool reads;
        std::vector<ScriptedConsoleItem> items;
    };
    const Case cases[] = {
        {"", true, {}},
        {"qv_GPUMon 1@120", true, {{"qv_GPUMon 1", 120, false}}},
        {" DIAGNOSTICS_NEXT @ race+150 ;qv_GPUMon 0@race+300;", true,
         {{"DIAGNOSTICS_NEXT", 150, true}, {"qv_GPUMon 0", 300, true}}},
        // The script's order stays: each item waits for its own clock.
        {"B@race+5;A@900", true, {{"B", 5, true}, {"A", 900, false}}},
        // The last "@" parts the frame from the text.
        {"say a@b@7", true, {{"say a@b", 7, false}}},
        {"qv_GPUMon 1", false, {}},
        {"@20", false, {}},
        {"X@", false, {}},
        {"X@-3", false, {}},
        {"X@12a", false, {}},
        {"X@race+", false, {}},
        {"X@99999999999", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<ScriptedConsoleItem> items = {{"kept", 1, false}};
        EXPECT_EQ(ScriptedConsole_Parse(c.script, &items), c.reads);
        if (c.reads) {
            EXPECT_EQ(items, c.items);
        } else {
            EXPECT_EQ(items.size(), 1u) << "a script that does not read changes nothing";
        }
    }
    EXPECT_FALSE(ScriptedConsole_Set("nothing due"));
}

TEST(ScriptedConsoleInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a parse with nowhere to write", [] { (void)ScriptedConsole_Parse("quit", nullptr); },
         "the parsed items are written to a list"},
    });
}

}  // namespace
