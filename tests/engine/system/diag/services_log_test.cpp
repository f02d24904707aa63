// The platform-services log: its hook, the verbosity and the silent trace print.
#include "engine/system/diag/qv_ServicesLog.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace qv_services_log_test {

// Checks where a services log message ends up: in the hook, in the trace sink, in both or in
// neither. Hook and Sink are plain functions, so they record through the static lists of Seen. The
// fixture empties those lists and installs Sink before each test, then resets the log's own state
// afterwards, so the tests don't depend on their order.
struct Seen {
    static inline std::vector<std::string> hooked;
    static inline std::vector<int> levels;
    static inline std::vector<std::string> traced;
};
void Hook(int level, int category, const char* text) {
    // Packs both numbers into one value: level 2 with category 1 is stored as 21.
    Seen::levels.push_back(level * 10 + category);
    Seen::hooked.emplace_back(text);
}
void Sink(const char* line) { Seen::traced.emplace_back(line); }

class ServicesLog : public ::testing::Test {
protected:
    void SetUp() override {
        Seen::hooked.clear();
        Seen::levels.clear();
        Seen::traced.clear();
        qv_Services_SetTraceSink(Sink);
    }
    // Hook, verbosity and sink outlive a test, and the first test expects to start at verbosity 0.
    void TearDown() override { qv_Services_ResetState(); }
};

TEST_F(ServicesLog, HookGetsEveryMessageAndTheTraceOnlyUpToTheVerbosity) {
    EXPECT_EQ(qv_Services_GetVerbosity(), 0);
    qv_Services_Log(2, 1, "request %d done", 7);  // no hook, verbosity 0: goes nowhere
    EXPECT_TRUE(Seen::traced.empty());

    qv_Services_SetLogHook(Hook);
    EXPECT_EQ(qv_Services_GetLogHook(), &Hook);
    qv_Services_Log(2, 1, "request %d done", 8);
    ASSERT_EQ(Seen::hooked.size(), 1u);
    EXPECT_EQ(Seen::hooked[0], "request 8 done");
    EXPECT_EQ(Seen::levels[0], 21);
    EXPECT_TRUE(Seen::traced.empty());

    qv_Services_SetVerbosity(3);
    qv_Services_Log(3, 1, "%s", "detail");
    qv_Services_Log(1, 1, "error %Lu", 0x0100000000000001ULL);  // the engine formatter's 64-bit form
    ASSERT_EQ(Seen::traced.size(), 2u);
    // Trace lines carry the calling thread's id in brackets; the hooked text has no such prefix.
    const std::string thread = "[" + std::to_string(gettid()) + "] ";
    EXPECT_EQ(Seen::traced[0], thread + "detail");
    // 0x0100000000000001 is 2^56 + 1, so losing the upper half would print 1.
    EXPECT_EQ(Seen::traced[1], thread + "error 72057594037927937");

    qv_Services_SetVerbosity(2);
    qv_Services_Log(3, 1, "too detailed");
    EXPECT_EQ(Seen::traced.size(), 2u);
    // Four hooked texts: request 8, detail, error and the one just kept from the trace. Request 7
    // came before the hook was set.
    EXPECT_EQ(Seen::hooked.size(), 4u);
}

TEST_F(ServicesLog, TracePrintWithoutASinkPrintsNothing) {
    qv_Services_SetTraceSink(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    qv_Services_SetVerbosity(3);
    qv_Services_Log(1, 1, "silent");
    qv_Services_TracePrint("***STD EXCEPTION: %s\n", "bad");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    qv_Services_SetTraceSink(Sink);
    qv_Services_TracePrint("***GOG EXCEPTION(%d): %s - %s\n", 3, "name", "message");
    ASSERT_EQ(Seen::traced.size(), 1u);
    EXPECT_EQ(Seen::traced[0], "***GOG EXCEPTION(3): name - message\n");
}

}  // namespace qv_services_log_test
