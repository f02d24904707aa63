#include "engine/system/diag/qv_Debug.h"

#include "engine/system/diag/qv_Log.h"
#include "tests/support/child_process.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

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
