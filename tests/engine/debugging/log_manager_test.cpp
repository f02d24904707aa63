// The log manager and its outputs: filter, farewell line, folder, line format, names and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_pattern.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/debugging/qv_LogManager.h"
#include "engine/system/console/qv_ConsolePrint.h"

namespace fs = std::filesystem;

namespace log_manager_test {

using qv_test::ReadAll;
using qv_test::TempFolder;

// 7 March 2018, 09:05:02 local time.
bool FixedClock(std::tm* local_now) {
    *local_now = std::tm{};
    // std::tm counts years from 1900 and months from 0, so tm_mon 2 is the 03 in the expected
    // stamps.
    local_now->tm_year = 2018 - 1900;
    local_now->tm_mon = 2;
    local_now->tm_mday = 7;
    local_now->tm_hour = 9;
    local_now->tm_min = 5;
    local_now->tm_sec = 2;
    return true;
}

// The hour and minute that HourClock lays over FixedClock's time; the date and the 2 seconds stay
// as they are. A test sets both before it asks for a stamp.
int g_clockHour = 0;
int g_clockMinute = 0;
bool HourClock(std::tm* local_now) {
    FixedClock(local_now);
    local_now->tm_hour = g_clockHour;
    local_now->tm_min = g_clockMinute;
    return true;
}

// Reports that no local time could be had and leaves the std::tm untouched, which leads to the
// all-zero stamp.
bool BrokenClock(std::tm*) { return false; }

// Gives each test a new manager that already points at a folder of its own.
class LogManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager.SetLogFolder(folder.path.string()); }
    // The clock is set through a free function, not on the manager, so a test's clock would carry
    // over into later tests if it were not taken out here.
    void TearDown() override { qv_DebugLog_SetClock(nullptr); }

    // An output's name is the stem of its file: "io" is written to io.txt.
    fs::path FileOf(const std::string& name) const { return folder.path / (name + ".txt"); }

    // Declared before the manager so that it is destroyed after it: the folder outlives the
    // outputs the manager still holds.
    TempFolder folder;
    LogManager manager;
};

// SetUp has only set the folder, so the other values checked here come from construction.
TEST_F(LogManagerTest, ConstructionRecordsTheInstanceWithItsDefaults) {
    EXPECT_EQ(LogManager::GetInstance(), &manager);
    EXPECT_EQ(manager.GetState(), 0u);
    EXPECT_EQ(manager.GetThreshold(), 2);
    EXPECT_EQ(manager.GetDefaultLevel(), 2);
    EXPECT_EQ(manager.GetDebugLog("SystemLog"), nullptr);
}

// Uses no fixture, because the manager has to die inside the test body for the cleared instance to
// be seen.
TEST(LogManagerLifetime, DestructionClearsTheInstance) {
    {
        LogManager manager;
        EXPECT_EQ(LogManager::GetInstance(), &manager);
    }
    EXPECT_EQ(LogManager::GetInstance(), nullptr);
}

// A message is written when the threshold is not 0, the output's level reaches the threshold and
// the message's level reaches the output's. IsLevelEnabled knows nothing of the output: for {2, 4,
// 3} it says true, since 3 >= 2, yet nothing is written, since 3 < 4.
TEST_F(LogManagerTest, FilterFollowsThresholdOutputLevelAndMessageLevel) {
    struct Case {
        int threshold, output_level, message_level;
        bool written;
    } const cases[] = {
        {0, 2, 9, false}, {0, 0, 0, false},  // threshold 0: nothing anywhere
        {2, 2, 2, true},  {2, 2, 9, true},  {2, 2, 1, false},
        {3, 2, 9, false}, {3, 2, 3, false},  // the output's level is below the threshold
        {2, 4, 3, false}, {2, 4, 4, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        // Each case needs a new name: a registered one would give back the earlier output, and its
        // file would hold the earlier case's text.
        const std::string name = "filter" + std::to_string(index++);
        manager.SetThreshold(c.threshold);
        QV::IDebugLog* log = manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, name, c.output_level);
        ASSERT_NE(log, nullptr);
        log->Write("message", c.message_level);
        // The file is read while its output is still open, so a line must have reached it by the
        // time Write returns. Without the prepended stamp and level the line still starts with a
        // tab.
        EXPECT_EQ(ReadAll(FileOf(name)), c.written ? "\tmessage\n" : "");
        EXPECT_EQ(manager.IsLevelEnabled(c.message_level), c.threshold != 0 && c.message_level >= c.threshold);
    }
}

// The farewell passes the filter like a level 3 message: both outputs lie above the default
// threshold of 2, but 3 does not reach the level of "four".
TEST_F(LogManagerTest, FarewellLineReachesLevelThreeOutputsOnly) {
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "three", 3);
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "four", 4);
    manager.CloseAllLogs();
    EXPECT_EQ(ReadAll(FileOf("three")), "\tLogging system closing down\n");
    EXPECT_EQ(ReadAll(FileOf("four")), "");
    EXPECT_EQ(manager.GetDebugLog("three"), nullptr);
    EXPECT_EQ(manager.GetDebugLog("four"), nullptr);
    EXPECT_EQ(manager.GetLogFolder(), "");
}

// An unknown name is ignored. Unlike CloseAllLogs, closing one output keeps the log folder.
TEST_F(LogManagerTest, CloseDebugLogSaysFarewellAndForgetsOnlyThatOutput) {
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "one", 3);
    QV::IDebugLog* other = manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "two", 3);
    manager.CloseDebugLog("not registered");
    manager.CloseDebugLog("one");
    EXPECT_EQ(manager.GetDebugLog("one"), nullptr);
    EXPECT_EQ(manager.GetDebugLog("two"), other);
    EXPECT_EQ(ReadAll(FileOf("one")), "\tLogging system closing down\n");
    EXPECT_EQ(manager.GetLogFolder(), folder.path.string());
}

// The name alone decides: asking for another kind and level under "io" still yields the first file
// output.
TEST_F(LogManagerTest, CreatingARegisteredNameReturnsTheExistingOutput) {
    QV::IDebugLog* first = manager.CreateDebugLog(LogManager::LOG_FILE, "io", 3);
    EXPECT_EQ(manager.CreateDebugLog(LogManager::LOG_CONSOLE, "io", 2), first);
    EXPECT_EQ(manager.GetDebugLog("io"), first);
}

TEST_F(LogManagerTest, CloseAllLogsOnAnEmptyMapClearsFolderAndState) {
    manager.CloseAllLogs();
    EXPECT_EQ(manager.GetLogFolder(), "");
    EXPECT_EQ(manager.GetState(), 0u);
}

// 5 and 7 differ from the defaults of 2, so the restored values show. The folder is emptied too,
// so it must be set again before new file outputs are to land in it.
TEST_F(LogManagerTest, ResetRestoresThresholdDefaultLevelAndForgetsOutputs) {
    manager.SetThreshold(5);
    manager.SetDefaultLevel(7);
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "kept", 2);
    manager.Reset();
    EXPECT_EQ(manager.GetThreshold(), 2);
    EXPECT_EQ(manager.GetDefaultLevel(), 2);
    EXPECT_EQ(manager.GetState(), 0u);
    EXPECT_EQ(manager.GetLogFolder(), "");
    EXPECT_EQ(manager.GetDebugLog("kept"), nullptr);
    // No farewell line on a reset.
    EXPECT_EQ(ReadAll(FileOf("kept")), "");
}

TEST_F(LogManagerTest, OutputFileLiesInTheLogFolder) {
    QV::IDebugLog* log = manager.CreateDebugLog(LogManager::LOG_FILE, "SystemLog", 2);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(fs::exists(folder.path / "SystemLog.txt"));

    // A folder named Windows-style.
    fs::create_directory(folder.path / "DIAGNOSTICS");
    // The backslash must be taken as a separator, or io.txt would not end up inside DIAGNOSTICS.
    // The new folder applies to the output created after it.
    manager.SetLogFolder(folder.path.string() + "\\DIAGNOSTICS");
    manager.CreateDebugLog(LogManager::LOG_FILE, "io", 3);
    EXPECT_TRUE(fs::exists(folder.path / "DIAGNOSTICS" / "io.txt"));
}

TEST_F(LogManagerTest, EmptyFolderOpensTheNameInTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    // The working folder belongs to the whole process, so it is put back as soon as the line is
    // written.
    fs::current_path(folder.path);
    manager.SetLogFolder("");
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "SystemLog", 2)->Write("here", 2);
    fs::current_path(previous);
    EXPECT_EQ(ReadAll(folder.path / "SystemLog.txt"), "\there\n");
}

TEST_F(LogManagerTest, NamesThatLeaveTheFolderAreRefused) {
    // One level down, so that "../escape" would land in the test's own folder, where it can be
    // looked for.
    const fs::path inside = folder.path / "inside";
    fs::create_directory(inside);
    manager.SetLogFolder(inside.string());
    // Separators and a leading slash are refused, and so is "a..b", although its two dots do not
    // lead to a parent folder.
    for (const char* name : {"../escape", "..", "sub/name", "/abs", "a..b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(manager.CreateDebugLog(LogManager::LOG_FILE, name, 2), nullptr);
        EXPECT_EQ(manager.GetDebugLog(name), nullptr);
    }
    EXPECT_FALSE(fs::exists(folder.path / "escape.txt"));
    EXPECT_TRUE(fs::is_empty(inside));
    // An output opened directly is refused the same way and stays closed.
    QV::DebugLogFileOutput direct;
    direct.Open("../escape");
    EXPECT_FALSE(direct.IsOpen());
}

TEST_F(LogManagerTest, FileLineCarriesLocalDateTwentyFourHourTimeAndLevel) {
    qv_DebugLog_SetClock(FixedClock);
    manager.CreateDebugLog(LogManager::LOG_FILE, "SystemLog", 3);
    manager.CloseAllLogs();
    EXPECT_EQ(ReadAll(FileOf("SystemLog")), "07/03/2018 09:05:02 (L3)\tLogging system closing down\n");
}

// A twelve-hour clock would show the first two cases as 12:30 and 01:05.
TEST(DebugLogTimeStamp, HoursAreShownOnATwentyFourHourClock) {
    struct Case {
        int hour, minute;
        const char* text;
    } const cases[] = {{0, 30, "07/03/2018 00:30:02"}, {13, 5, "07/03/2018 13:05:02"}, {23, 59, "07/03/2018 23:59:02"}};
    qv_DebugLog_SetClock(HourClock);
    for (const Case& c : cases) {
        g_clockHour = c.hour;
        g_clockMinute = c.minute;
        EXPECT_EQ(qv_DebugLog_TimeStamp(), c.text);
    }
    qv_DebugLog_SetClock(BrokenClock);
    EXPECT_EQ(qv_DebugLog_TimeStamp(), "00/00/00 00:00:00");
    // With no clock installed the time can't be predicted, so just the stamp's shape is checked.
    // This also clears the clock, as no fixture does it here.
    qv_DebugLog_SetClock(nullptr);
    EXPECT_TRUE(qv_test::MatchesPattern(qv_DebugLog_TimeStamp(), "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

TEST_F(LogManagerTest, ClosedFileOutputWritesNothingAndClosesTwiceSafely) {
    QV::IDebugLog* log = manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "closed", 2);
    log->Close();
    // Level 9 would pass the filter, so the empty file shows that closing stopped the write. The
    // pointer stays usable because the manager still holds the output.
    log->Write("lost", 9);
    log->Close();
    EXPECT_EQ(ReadAll(FileOf("closed")), "");
}

TEST(LogManagerLifetime, OutputsWithoutAManagerWriteNothing) {
    TempFolder folder;
    QV::DebugLogFileOutputNoPrepend log;
    {
        LogManager manager;
        manager.SetLogFolder(folder.path.string());
        log.SetLevel(2);
        // Opened while the manager lives, since the folder comes from it; the write below then
        // finds no instance and must leave the file empty.
        log.Open("orphan");
    }
    log.Write("lost", 9);
    log.Close();
    EXPECT_EQ(ReadAll(folder.path / "orphan.txt"), "");
}

TEST_F(LogManagerTest, ConsoleOutputPrintsTheTextAsItIs) {
    // The console text is shared by the process, so it is emptied before the test and again after
    // it.
    qv_Console_FreeText();
    QV::IDebugLog* console = manager.CreateDebugLog(LogManager::LOG_CONSOLE, "console", 2);
    ASSERT_NE(console, nullptr);
    console->Write("100% done %s", 2);  // never read as a format
    std::string text;
    {
        // The text is copied under its lock, so the copy stays valid once the buffer is freed.
        std::lock_guard<std::recursive_mutex> hold(qv_Console_TextLock());
        const qvConsoleText& buffer = qv_Console_Text();
        text.assign(buffer.data ? buffer.data : "", buffer.length);
    }
    qv_Console_FreeText();
    // The buffer's length counts the closing zero: 12 characters and 1 make 13. The explicit
    // length keeps that zero in the expected string.
    EXPECT_EQ(text, std::string("100% done %s\0", 13));
}

TEST_F(LogManagerTest, ConcurrentWritersNeverInterleaveWithinALine) {
    constexpr int kThreads = 8;
    constexpr int kLines = 10000;
    QV::IDebugLog* log = manager.CreateDebugLog(LogManager::LOG_FILE, "threads", 2);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([log, t] {
            // Each thread repeats its own letter, so thread 3 writes "3:" and forty d's, and a
            // line mixed from two threads shows up.
            const std::string payload(40, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log->Write(std::to_string(t) + ":" + payload, 2);
        });
    }
    for (std::thread& writer : writers) writer.join();

    std::ifstream in(FileOf("threads"));
    const std::string line_form = "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\(L2\\)\t([0-9]):([a-h]{40})";
    std::vector<int> counts(kThreads, 0);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::vector<std::string> parts;
        ASSERT_TRUE(qv_test::MatchesPattern(line, line_form, &parts)) << line;
        const int t = std::stoi(parts[0]);
        // Must come before the count: the pattern lets 8 and 9 through, but their letters would be
        // i and j, which it does not match, so this check stops them before they index past the
        // eight counters.
        ASSERT_EQ(parts[1], std::string(40, static_cast<char>('a' + t)));
        ++counts[t];
    }
    EXPECT_EQ(lines, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kLines);
}

TEST(LogManagerDeathTest, UnknownKindIsAFatalError) {
    QV_EXPECT_FATAL_ERROR(
        {
            LogManager manager;
            manager.CreateDebugLog(42, "weird", 2);
        },
        "^Unknown debug log type requested\nSOURCE.COMMON.DEBUGGING.qvLogManager");
}

TEST(LogManagerDeathTest, UnknownKindWithContinueFlagGivesNoOutput) {
    // Runs in a child so that the continue flag does not reach other tests. With it set, the fatal
    // error returns to the caller, which gets null and registers nothing.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        LogManager manager;
        EXPECT_EQ(manager.CreateDebugLog(-1, "weird", 2), nullptr);
        EXPECT_EQ(manager.GetDebugLog("weird"), nullptr);
    });
}

}  // namespace log_manager_test
