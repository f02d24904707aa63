// Diagnostics of the core: the engine asserts, fatal errors, the platform-services log and the per-thread
// activity text.
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "engine/system/diag/qv_ThreadDiagContext.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

using qv_test::RaisedText;

// Each broken assert runs in a child: the first fatal error of a process is the only one reported. The test
// builds define NDEBUG, so these run only because the engine's own switch is on.
TEST(EngineAssert, ABrokenInvariantIsReportedWithItsExpressionReasonAndPlace) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    struct Case {
        const char* name;
        void (*body)(int);
        const char* expected;
    };
    const Case cases[] = {
        {"plain", [](int x) { QV_ASSERT(x > 0); }, "^\"x > 0\"\n\nLine [0-9]+ in\n\n.*DIAG_TEST.CPP\n"},
        {"with a reason", [](int x) { QV_ASSERT_MSG(x > 0, "counts are positive"); },
         "^\"x > 0 \\(counts are positive\\)\"\n\nLine [0-9]+ in\n\n.*DIAG_TEST.CPP\n"},
        {"with a reason made at run time",
         [](int x) {
             const std::string why = "x was " + std::to_string(x);
             QV_ASSERT_TEXT(x > 0, why.c_str());
         },
         "^\"x > 0 \\(x was 0\\)\"\n\nLine [0-9]+ in\n\n.*DIAG_TEST.CPP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QV_EXPECT_FATAL_ERROR(c.body(0), c.expected);
    }
}

TEST(EngineAssert, AHeldInvariantCostsNothingButItsCondition) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    QV_RUN_IN_CHILD({
        int evaluated = 0;
        QV_ASSERT(++evaluated == 1);
        QV_ASSERT_MSG(++evaluated == 2, "once per check");
        QV_CHILD_CHECK(evaluated == 2) << "each condition runs exactly once";
        // Nothing was reported, so a later error is still the first of the process.
        QV_CHILD_CHECK(RaisedText([] { qv_FatalError("CRITICAL ERROR", "later"); }) == "later");
    });
}

}  // namespace

namespace {

// Each scenario runs in a child: the first fatal error of a process is the only one reported.
using qv_test::RaisedText;

TEST(DebugFatalError, RaisesTheFormattedTextWithoutLocation) {
    QV_RUN_IN_CHILD({
        EXPECT_EQ(RaisedText([] {
                      qv_FatalError("CRITICAL ERROR", "Missing file '%s' (%d)", "Data_Misc/config/misc_maps.lua", 7);
                  }),
                  "Missing file 'Data_Misc/config/misc_maps.lua' (7)");
    });
}

TEST(DebugFatalError, AppendsTheStoredLocation) {
    QV_RUN_IN_CHILD({
        EXPECT_EQ(qv_SetErrorLocation("SOURCE\\COMMON\\MATHS\\qv_Matrix", 151), 0);
        EXPECT_EQ(RaisedText([] { qv_FatalError("qv_M34_Invert", "matrix has no inverse(1)"); }),
                  "matrix has no inverse(1)\nSOURCE\\COMMON\\MATHS\\qv_Matrix 151");
    });
}

TEST(DebugFatalError, CutsLongTextAt1023Characters) {
    QV_RUN_IN_CHILD({
        const std::string long_text(3000, 'x');
        qv_SetErrorLocation("FILE", 1);
        // The location has no room left: the message is the first 1023 characters.
        EXPECT_EQ(RaisedText([&] { qv_FatalError("CRITICAL ERROR", "%s", long_text.c_str()); }),
                  std::string(1023, 'x'));
    });
}

TEST(DebugFatalError, OnlyTheFirstErrorOfAProcessIsReported) {
    QV_RUN_IN_CHILD({
        EXPECT_EQ(RaisedText([] { qv_FatalError("CRITICAL ERROR", "first"); }), "first");
        // On this thread and on another, later reports return 0 at once.
        EXPECT_EQ(qv_FatalError("CRITICAL ERROR", "second"), 0);
        int other = -1;
        std::thread([&] { other = qv_FatalError("CRITICAL ERROR", "third"); }).join();
        EXPECT_EQ(other, 0);
    });
}

TEST(DebugFatalError, ContinueFlagReturnsEveryTime) {
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(qv_FatalError("BANG!!!", "The application has just exploded (%s)", "Heap limit exceeded"), 0) << i;
        }
        // Clearing the flag makes the next report raise: the guard was released each time.
        qv_SetContinueAfterError(false);
        EXPECT_EQ(RaisedText([] { qv_FatalError("BANG!!!", "raised"); }), "raised");
    });
}

TEST(DebugFatalError, ExpectHelperSeesTheText) {
    QV_EXPECT_FATAL_ERROR(qv_FatalError("CRITICAL ERROR", "Unknown shape %d", 9), "^Unknown shape 9$");
}

TEST(DebugFatalError, AssertionReportsUpperCasedFileWithItsOwnLocation) {
    QV_EXPECT_FATAL_ERROR(qv_AssertFailed("x > 0", "src/thing.cpp", 12),
                          "^\"x > 0\"\n\nLine 12 in\n\nSRC/THING.CPP\nSOURCE.COMMON.DEBUGGING.qv_Debug 1312$");
}

TEST(DebugFatalError, AssertionWithContinueFlagReturns) {
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        qv_AssertFailed("x", "f.cpp", 1);
        // Nothing was reported, so a later error is still raised.
        qv_SetContinueAfterError(false);
        EXPECT_EQ(RaisedText([] { qv_FatalError("CRITICAL ERROR", "later"); }), "later");
    });
}

TEST(DebugPrints, AreSilent) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    qv_DebugPrintf("CONTENT:: WARNING!!!!!!!!!!!!! Non-indexed find");
    qv_DebugPrintfChannel("VT %d", 21, 5);
    qv_DebugPrintf("%z and %s", static_cast<const std::u16string*>(nullptr), "engine conversions");
    qv_TracePrintf("trace %d", 1, 2);
    qv_TraceObject("obj");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DebugWarning, LogsFileNameLineAndText) {
    const std::string log = ::testing::TempDir() + "qv_warning_" + std::to_string(getpid()) + ".txt";
    QV_RUN_IN_CHILD({
        // A log that an earlier test of this process opened stays open under its own name: the name
        // given here is taken at the next open.
        qv_Log_CloseFile();
        qv_Log_SetFileName(log.c_str());
        qv_SetWarningLocation("C:\\src\\game\\a_rather_long_source_file_name_here.cpp", 42);
        EXPECT_FALSE(qv_Warning("bad value %d", 5));
        qv_Log_CloseFile();
    });
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    // The file name keeps at most 31 characters.
    EXPECT_EQ(line, "! a_rather_long_source_file_name_ (42): bad value 5");
    std::remove(log.c_str());
}

TEST(DebugTrace, SendsLocationMessageAndLineEndToTheDebuggerOutput) {
    testing::internal::CaptureStderr();
    qv_DebugTraceAt("qv_Image.cpp", 17, "%s=%d", "width", 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qv_Image.cpp [17] width=4\r\n");

    // A long message is cut at 4095 characters.
    const std::string long_text(5000, 'x');
    testing::internal::CaptureStderr();
    qv_DebugTraceAt("f", 1, "%s", long_text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "f [1] " + std::string(4095, 'x') + "\r\n");

    // No debugger is attached to the test: the break writes its text and execution goes on.
    testing::internal::CaptureStderr();
    qv_DebugBreakWithText("stopping here\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "stopping here\n");

    // A warning goes to the debugger output too, after its log line.
    qv_SetWarningLocation("src/where.cpp", 9);
    testing::internal::CaptureStderr();
    qv_Warning("odd %s", "value");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "where.cpp [9] odd value\r\n");
}

TEST(DebugFormatBits, WritesMostSignificantFirst) {
    char buffer[40];
    EXPECT_EQ(qv_FormatBits8(buffer, 0xA5, '.', '#'), 8);
    EXPECT_STREQ(buffer, "#.#..#.#");
    EXPECT_EQ(qv_FormatBits16(buffer, 0x8001, '0', '1'), 16);
    EXPECT_STREQ(buffer, "1000000000000001");
    EXPECT_EQ(qv_FormatBits32(buffer, sizeof buffer, 0x80000003u, '0', '1'), 32);
    EXPECT_STREQ(buffer, "10000000000000000000000000000011");
    // A buffer too small for 32 characters and the NUL gets nothing written past it.
    EXPECT_EQ(qv_FormatBits32(buffer, 32, 1u, '0', '1'), 0);
    EXPECT_STREQ(buffer, "");
}

}  // namespace

// The platform-services log: its hook, the verbosity and the silent trace print.
namespace qv_services_log_test {

struct Seen {
    static inline std::vector<std::string> hooked;
    static inline std::vector<int> levels;
    static inline std::vector<std::string> traced;
};
void Hook(int level, int category, const char* text) {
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
    const std::string thread = "[" + std::to_string(gettid()) + "] ";
    EXPECT_EQ(Seen::traced[0], thread + "detail");
    EXPECT_EQ(Seen::traced[1], thread + "error 72057594037927937");

    qv_Services_SetVerbosity(2);
    qv_Services_Log(3, 1, "too detailed");
    EXPECT_EQ(Seen::traced.size(), 2u);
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

// The per-thread activity text: each thread sees only its own, and a long text is cut to what the record
// holds.
namespace {

TEST(ThreadDiagContext, EachThreadKeepsItsOwnShortActivityText) {
    qv_ThreadDiag_SetText("main");
    std::string seen_by_other;
    std::thread other([&] {
        seen_by_other = qv_ThreadDiag_GetText();
        qv_ThreadDiag_SetText("worker");
    });
    other.join();
    EXPECT_EQ(seen_by_other, "") << "a new thread starts without a text";
    EXPECT_STREQ(qv_ThreadDiag_GetText(), "main");
    EXPECT_EQ(qv_ThreadDiag_GetText(), qv_ThreadDiag_GetContext().current.text);

    qv_ThreadDiag_SetText("0123456789abcdefXYZ");
    EXPECT_STREQ(qv_ThreadDiag_GetText(), "0123456789abcde");
    qv_ThreadDiag_SetText(nullptr);
    EXPECT_STREQ(qv_ThreadDiag_GetText(), "");
}

}  // namespace
