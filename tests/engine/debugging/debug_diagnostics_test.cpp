/*
 * Writes lines to the numbered diagnostics sources, dumps them to files and compares the bytes.
 * The lines live in process-wide state, so the fixture resets it before and after each test and
 * gives the test a temporary folder of its own. Most tests go through Dumped, which writes one
 * source to a file there and returns the content; the test of the dated file names calls the full
 * dump instead and has to swap the working directory, clock and country while it runs.
 */
#include "engine/debugging/qv_DebugDiagnostics.h"

#include "engine/system/locale/qv_Locale.h"
#include "engine/system/time/qv_DateTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the "\r\n" line ends as they were written, since the tests compare them.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DebugDiagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Diagnostics_ResetState();
        dir_ = fs::temp_directory_path() / ("qv_diag_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        qv_Diagnostics_ResetState();
        fs::remove_all(dir_);
    }
    // The marker text tells a source that produced no file from one that produced an empty file.
    std::string Dumped(int source) {
        const fs::path file = dir_ / ("source" + std::to_string(source) + ".txt");
        qv_Diagnostics_WriteFile(source, file.c_str());
        return fs::exists(file) ? ReadAll(file) : std::string("<no file>");
    }
    fs::path dir_;
};

TEST_F(DebugDiagnostics, OneLineDumpsWithPrefixAndLineEnd) {
    qv_Diagnostics_WriteLine(0, "%s %s", "laps", "3");
    EXPECT_EQ(Dumped(0), "   laps 3\r\n");
    EXPECT_EQ(qv_Diagnostics_LineCount(0), 1u);
}

TEST_F(DebugDiagnostics, UnwrittenSourceWritesNoFile) {
    EXPECT_EQ(Dumped(2), "<no file>");
}

TEST_F(DebugDiagnostics, OnlySourcesZeroToThreeAreWritable) {
    qv_Diagnostics_WriteLine(4, "no");
    qv_Diagnostics_WriteLine(-1, "no");
    EXPECT_EQ(qv_Diagnostics_LineCount(4), 0u);
    EXPECT_EQ(Dumped(4), "<no file>");
    qv_Diagnostics_WriteLine(3, "yes");
    EXPECT_EQ(Dumped(3), "   yes\r\n");
}

TEST_F(DebugDiagnostics, OpenLineThenWriteLineMakeOneLineOnOneThread) {
    // The result is the length of "a=1"; the three blanks put before it in the dump are not
    // counted.
    EXPECT_EQ(qv_Diagnostics_OpenLine(1, "a=%d", 1), 3);
    qv_Diagnostics_OpenLine(1, " b=%d", 2);
    qv_Diagnostics_WriteLine(1, " c");
    qv_Diagnostics_WriteLine(1, "next");
    EXPECT_EQ(Dumped(1), "   a=1 b=2 c\r\n   next\r\n");
}

TEST_F(DebugDiagnostics, OpenLineIsPerThread) {
    qv_Diagnostics_OpenLine(0, "main");
    // The worker's line is finished first but is dumped second: an open line keeps the place it
    // took when it was opened. The join makes this order certain.
    std::thread([] { qv_Diagnostics_WriteLine(0, "worker"); }).join();
    qv_Diagnostics_WriteLine(0, "+end");
    EXPECT_EQ(Dumped(0), "   main+end\r\n   worker\r\n");
}

TEST_F(DebugDiagnostics, LinesAreCutAt511Characters) {
    const std::string long_text(600, 'y');
    qv_Diagnostics_WriteLine(0, "%s", long_text.c_str());
    qv_Diagnostics_OpenLine(0, "%s", std::string(500, 'a').c_str());
    qv_Diagnostics_WriteLine(0, "%s", std::string(100, 'b').c_str());
    // The limit of 511 includes the prefix but not the line end: 3 + 508 for the first line, 3 +
    // 500 + 8 for the one built from two calls.
    EXPECT_EQ(Dumped(0), "   " + std::string(508, 'y') + "\r\n   " + std::string(500, 'a') + std::string(8, 'b') + "\r\n");
}

TEST_F(DebugDiagnostics, IndentationSetsThePrefixPerDepth) {
    qv_Debug_Indent();
    qv_Debug_SetIndentNumber(7);
    qv_Diagnostics_WriteLine(0, "deep");
    qv_Debug_Indent();
    qv_Diagnostics_WriteLine(0, "deeper");  // a depth whose prefix was never set writes none
    // Gives the current depth, 2, the three-blank prefix that depth 0 has from the start.
    qv_Debug_SetIndentBlank();
    qv_Diagnostics_WriteLine(0, "blank");
    // Outdenting stops at 0 and indenting at 32, so surplus calls are not remembered: after 40
    // indents, 32 outdents are enough to get back to the top.
    for (int i = 0; i < 40; ++i) qv_Debug_Outdent();
    EXPECT_EQ(qv_Debug_GetIndent(), 0);
    qv_Diagnostics_WriteLine(0, "top");
    for (int i = 0; i < 40; ++i) qv_Debug_Indent();
    EXPECT_EQ(qv_Debug_GetIndent(), 32);
    for (int i = 0; i < 32; ++i) qv_Debug_Outdent();
    EXPECT_EQ(Dumped(0), "7> deep\r\ndeeper\r\n   blank\r\n   top\r\n");
}

TEST_F(DebugDiagnostics, RingKeepsTheNewestLinesOldestFirst) {
    // A small ring wraps the way the full-size one does.
    constexpr std::uint32_t kLines = 1000;
    struct Case {
        std::uint32_t written;
        std::string first, last;
    };
    // The last case writes 3007 lines, numbered 0 to 3006, so the newest 1000 begin at 2007.
    const Case cases[] = {
        {kLines, "   0", "   999"},       // exactly full: nothing dropped
        {kLines + 1, "   1", "   1000"},  // one more: the first line ever written is the one dropped
        {3 * kLines + 7, "   2007", "   3006"},
    };
    for (const Case& c : cases) {
        qv_Diagnostics_SetRingLinesForTesting(kLines);
        for (std::uint32_t i = 0; i < c.written; ++i) qv_Diagnostics_WriteLine(0, "%u", i);
        std::istringstream lines(Dumped(0));
        std::vector<std::string> kept;
        // getline removes the "\n"; the shortened substr drops the "\r" that stays behind.
        for (std::string line; std::getline(lines, line);) kept.push_back(line.substr(0, line.size() - 1));
        ASSERT_EQ(kept.size(), kLines) << c.written;
        EXPECT_EQ(kept.front(), c.first) << c.written;
        EXPECT_EQ(kept.back(), c.last) << c.written;
        // Consecutive numbers show that no line is lost, repeated or out of order where the ring
        // wraps; substr(3) skips the prefix.
        for (std::uint32_t i = 1; i < kLines; ++i) {
            ASSERT_EQ(std::stoul(kept[i].substr(3)), std::stoul(kept[i - 1].substr(3)) + 1) << c.written << " " << i;
        }
    }
}

// 14:05 on 3 July 2015.
bool DumpClock(QV::DateTime& now) {
    now.Set(2015, 7, 3, 14, 5, 30, 0);
    return true;
}

TEST_F(DebugDiagnostics, DumpNamesFilesByDateTimeAndSource) {
    const fs::path old_cwd = fs::current_path();
    // qv_Diagnostics_Dump takes no path and writes to the working directory, so the test moves
    // into its empty folder.
    fs::current_path(dir_);
    qv_DateTime_SetLocalClock(DumpClock);
    const int country = qv_Locale_GetCountry();
    qv_Locale_SetCountry(7);  // Italy writes "09.05": the separator must not reach the name
    qv_Diagnostics_Dump();  // nothing written: no file
    EXPECT_TRUE(fs::is_empty(dir_));
    qv_Diagnostics_WriteLine(1, "collision");
    qv_Diagnostics_Dump();
    // Directory, clock and country belong to the whole process. They are put back before the
    // checks, and TearDown then does not remove the folder the process is standing in.
    fs::current_path(old_cwd);
    qv_DateTime_ResetState();
    qv_Locale_SetCountry(country);

    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        ++files;
        // The name holds day, month, year, hour, minute and then the source number; the clock's 30
        // seconds do not appear.
        EXPECT_EQ(entry.path().filename().string(), "Diagnostic_Dump_03-07-15_14-05_1");
        EXPECT_EQ(ReadAll(entry.path()), "   collision\r\n");
    }
    EXPECT_EQ(files, 1);
}

// A failed open must not use up the lines: the dump that follows still finds them.
TEST_F(DebugDiagnostics, UnopenableFileLeavesTheRingIntact) {
    qv_Diagnostics_WriteLine(0, "kept");
    qv_Diagnostics_WriteFile(0, (dir_ / "no_such_folder" / "x.txt").c_str());
    EXPECT_EQ(Dumped(0), "   kept\r\n");
}

}  // namespace
