#include "engine/system/diag/qv_Debug.h"

#include "engine/system/diag/debug_ExpectFatal.h"
#include "engine/system/diag/qv_Log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Each scenario runs in a child: the first fatal error of a process is the only one reported.
template <typename Body>
void RunInChild(Body body) {
    EXPECT_EXIT(
        {
            body();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DebugFatalError, RaisesTheFormattedTextWithoutLocation) {
    RunInChild([] {
        try {
            qv_FatalError("CRITICAL ERROR", "Missing file '%s' (%d)", "Data_Misc/config/misc_maps.lua", 7);
        } catch (const QV::FatalErrorException& e) {
            if (std::string(e.what()) == "Missing file 'Data_Misc/config/misc_maps.lua' (7)") std::_Exit(0);
        }
        std::_Exit(1);
    });
}

TEST(DebugFatalError, AppendsTheStoredLocation) {
    RunInChild([] {
        EXPECT_EQ(qv_SetErrorLocation("SOURCE\\COMMON\\MATHS\\qv_Matrix", 151), 0);
        try {
            qv_FatalError("qv_M34_Invert", "matrix has no inverse(1)");
        } catch (const QV::FatalErrorException& e) {
            if (std::string(e.what()) == "matrix has no inverse(1)\nSOURCE\\COMMON\\MATHS\\qv_Matrix 151") std::_Exit(0);
        }
        std::_Exit(1);
    });
}

TEST(DebugFatalError, CutsLongTextAt1023Characters) {
    RunInChild([] {
        const std::string long_text(3000, 'x');
        qv_SetErrorLocation("FILE", 1);
        try {
            qv_FatalError("CRITICAL ERROR", "%s", long_text.c_str());
        } catch (const QV::FatalErrorException& e) {
            // The location has no room left: the message is the first 1023 characters.
            if (std::string(e.what()) == std::string(1023, 'x')) std::_Exit(0);
        }
        std::_Exit(1);
    });
}

TEST(DebugFatalError, OnlyTheFirstErrorOfAProcessIsReported) {
    RunInChild([] {
        try {
            qv_FatalError("CRITICAL ERROR", "first");
        } catch (const QV::FatalErrorException&) {
        }
        // On this thread and on another, later reports return 0 at once.
        if (qv_FatalError("CRITICAL ERROR", "second") != 0) std::_Exit(1);
        int other = -1;
        std::thread([&] { other = qv_FatalError("CRITICAL ERROR", "third"); }).join();
        std::_Exit(other == 0 ? 0 : 1);
    });
}

TEST(DebugFatalError, ContinueFlagReturnsEveryTime) {
    RunInChild([] {
        qv_SetContinueAfterError(true);
        for (int i = 0; i < 3; ++i)
            if (qv_FatalError("BANG!!!", "The application has just exploded (%s)", "Heap limit exceeded") != 0)
                std::_Exit(1);
        // Clearing the flag makes the next report raise: the guard was released each time.
        qv_SetContinueAfterError(false);
        try {
            qv_FatalError("BANG!!!", "raised");
        } catch (const QV::FatalErrorException& e) {
            std::_Exit(std::string(e.what()) == "raised" ? 0 : 1);
        }
        std::_Exit(1);
    });
}

TEST(DebugFatalError, ExpectHelperSeesTheText) {
    QV_EXPECT_FATAL_ERROR(qv_FatalError("CRITICAL ERROR", "Unknown shape %d", 9), "FATAL\\[Unknown shape 9\\]");
}

TEST(DebugFatalError, AssertionReportsUpperCasedFileWithItsOwnLocation) {
    QV_EXPECT_FATAL_ERROR(qv_AssertFailed("x > 0", "src/thing.cpp", 12),
                          "FATAL\\[\"x > 0\"\n\nLine 12 in\n\nSRC/THING.CPP\nSOURCE.COMMON.DEBUGGING.qv_Debug 1312\\]");
}

TEST(DebugFatalError, AssertionWithContinueFlagReturns) {
    RunInChild([] {
        qv_SetContinueAfterError(true);
        qv_AssertFailed("x", "f.cpp", 1);
        // Nothing was reported, so a later error is still raised.
        qv_SetContinueAfterError(false);
        try {
            qv_FatalError("CRITICAL ERROR", "later");
        } catch (const QV::FatalErrorException&) {
            std::_Exit(0);
        }
        std::_Exit(1);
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
    RunInChild([&] {
        qv_Log_SetFileName(log.c_str());
        qv_SetWarningLocation("C:\\src\\game\\a_rather_long_source_file_name_here.cpp", 42);
        if (qv_Warning("bad value %d", 5)) std::_Exit(1);
        qv_Log_CloseFile();
        std::_Exit(0);
    });
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    // The file name keeps at most 31 characters.
    EXPECT_EQ(line, "! a_rather_long_source_file_name_ (42): bad value 5");
    std::remove(log.c_str());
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
