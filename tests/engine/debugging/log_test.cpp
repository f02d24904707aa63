// The diagnostics log, its targets and the log manager with its outputs.
#include "engine/debugging/qv_LogManager.h"
#include "engine/debugging/qv_LogTarget.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_UniqueFileName.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/time/qv_DateTime.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_pattern.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

// The diagnostics log (qv_Log) and log targets.
namespace fs = std::filesystem;

namespace log_diagnostics_test {

using qv_test::ReadAll;
using qv_test::TempFolder;

// Each test gets the log in a known state, with its file in the test's own folder.
class DiagnosticsLogTest : public ::testing::Test {
protected:
    // The name goes in after the reset and before the first message, because a name only counts
    // the next time the file is opened.
    void SetUp() override {
        qv_Log_ResetState();
        qv_Log_SetFileName(logFile().c_str());
    }
    // Tests that install their own file layer never take it out themselves. The resets here and in
    // SetUp are all that stands between them and the next test.
    void TearDown() override { qv_Log_ResetState(); }
    std::string logFile() const { return (folder.path / "SCRIPT_LOG.TXT").string(); }
    // Opens the file separately while the log may still hold it open, so a test sees only text
    // that has already been flushed.
    std::string logText() const { return ReadAll(logFile()); }

    // gtest builds a new fixture object for each test, so no two tests share a folder. As a member
    // it outlives TearDown, and the log is reset before the folder object goes.
    TempFolder folder;
};

TEST_F(DiagnosticsLogTest, EachCallWritesOneFlushedLine) {
    qv_Log("first %d", 1);
    EXPECT_EQ(logText(), "first 1\n");  // on disk before qv_Log returned
    // The log adds its line feed without looking at the last character, so text that brings its
    // own ends up followed by an empty line.
    qv_Log("ends in a line feed\n");
    qv_Log("%s", "third");
    EXPECT_EQ(logText(), "first 1\nends in a line feed\n\nthird\n");
}

TEST_F(DiagnosticsLogTest, LongTextIsCutAtTheFormatLengthPlus1023) {
    const std::string big(5000, 'x');
    qv_Log("%s", big.c_str());
    // The limit follows the length of the format, not of the arguments: "%s" has 2 characters, so
    // 2 + 1023 = 1025 of the 5000 are kept. The closing line feed is not counted in the limit.
    EXPECT_EQ(logText(), std::string(2 + 1023, 'x') + "\n");
}

TEST_F(DiagnosticsLogTest, OffSwitchDropsEverythingAndCreatesNoFile) {
    qv_Log_Disable();
    EXPECT_FALSE(qv_Log_IsEnabled());
    // With the channel's bit on, only the off switch is left to drop the channel message below.
    qv_LogChannel_Enable(kQvLogChannelMaterials);
    qv_Log("dropped");
    qv_LogChannel(kQvLogChannelMaterials, "dropped too");
    // The file is opened by the first message that gets through, so a missing file shows that
    // neither call got as far as opening it.
    EXPECT_FALSE(fs::exists(logFile()));
    EXPECT_EQ(qv_Log_GetFile(), nullptr);

    // A target still writes its own file while the log is off.
    const std::string report = (folder.path / "report.txt").string();
    bool is_file = false;
    void* handle = nullptr;
    ASSERT_TRUE(qv_Log_OpenTarget(report.c_str(), &is_file, &handle));
    EXPECT_TRUE(is_file);
    qv_Log_PrintLineTarget(handle, "value %d", 7);
    // is_file has to go back in with the handle: it tells a file opened for this target from the
    // log's own file, which must stay open.
    qv_Log_CloseTarget(is_file, handle);
    EXPECT_EQ(ReadAll(report), "value 7\n");

    qv_Log_Enable();
    qv_Log("back");
    // Messages dropped while the log was off are not kept for later; the file starts with the
    // first one after the switch.
    EXPECT_EQ(logText(), "back\n");
}

TEST_F(DiagnosticsLogTest, ChannelMessagesNeedAnEnabledBit) {
    qv_LogChannel(0x20, "materials off");
    EXPECT_EQ(qv_LogChannel_IsReplayEnabled(), 0);
    qv_LogChannel_Enable(0x20);
    qv_LogChannel(0x20, "materials %s", "on");
    // One shared bit is enough: 0x60 is 0x20 | 0x40, and only 0x20 is on at this point. The next
    // message carries 0x40 alone and is dropped.
    qv_LogChannel(0x60, "either bit");
    qv_LogChannel(0x40, "replay off");
    qv_LogChannel_Enable(0x40);
    EXPECT_EQ(qv_LogChannel_IsReplayEnabled(), 1);
    // Enabling adds to the mask and replaces nothing: 0x20 | 0x40 = 0x60. Disabling 0x20
    // afterwards silences that channel again.
    EXPECT_EQ(qv_LogChannel_GetMask(), 0x60u);
    qv_LogChannel_Disable(0x20);
    qv_LogChannel(0x20, "materials off again");
    EXPECT_EQ(logText(), "materials on\neither bit\n");
}

TEST_F(DiagnosticsLogTest, FileNameCountsOnlyBeforeTheFileOpens) {
    qv_Log("one");
    const std::string later = (folder.path / "LATER.TXT").string();
    // The file is already open under the first name, so this name is only stored. "two" still goes
    // to the old file, and the new one does not appear until a close and another message.
    qv_Log_SetFileName(later.c_str());
    qv_Log("two");
    EXPECT_EQ(logText(), "one\ntwo\n");
    EXPECT_FALSE(fs::exists(later));
    qv_Log_SetFileName(nullptr);  // changes nothing

    // Closed at shut-down: the next message opens the file under the name now set, created afresh
    // on its first open in the run...
    qv_Log_CloseFile();
    EXPECT_EQ(qv_Log_GetFile(), nullptr);
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the log opens the file and has to replace it.
    std::ofstream(later) << "stale run\n";
    qv_Log("three");
    EXPECT_EQ(ReadAll(later), "three\n");
    // ...and appended to after a later close: a message after shut-down keeps the run's lines.
    qv_Log_CloseFile();
    qv_Log("four");
    EXPECT_EQ(ReadAll(later), "three\nfour\n");

    // A name longer than the 511 characters the log keeps is cut, not refused.
    qv_Log_CloseFile();
    const std::string too_long = (folder.path / std::string(600, 'n')).string();
    qv_Log_SetFileName(too_long.c_str());
    // The cut counts from the start of the whole path, folder included. No message follows, so
    // only the stored name is tested and no file is opened under it.
    EXPECT_EQ(std::string(qv_Log_GetFileName()), too_long.substr(0, 511));
}

TEST_F(DiagnosticsLogTest, RenderStateRecordWritesTwoLinesEachWithAnEmptyLine) {
    // Each text is followed by two line feeds, the same picture as a message that ends in a line
    // feed of its own.
    qv_Log_RenderStateRecord();
    EXPECT_EQ(logText(),
              "RECORD OF RENDERSTATE_CHANGES DURING A SINGLE RENDERED FRAME:\n\n"
              "Not supported in non-debug build\n\n");
}

TEST_F(DiagnosticsLogTest, LinesOfManyThreadsNeverInterleave) {
    // Half the threads write channel messages, which take the same lock.
    constexpr int kThreads = 8;
    // Makes 8 x 10000 = 80000 lines, enough for the threads to overlap many times.
    constexpr int kLines = 10000;
    qv_LogChannel_Enable(kQvLogChannelReplay);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            // Every thread writes a letter of its own ('a' for 0, 'h' for 7), so a line mixed from
            // two threads shows up as a wrong letter or a wrong length.
            const std::string body(30, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                // Even threads use the plain call and odd ones the channel call, four of each, so
                // the two paths compete with each other as well as with themselves.
                if (t % 2 == 0)
                    qv_Log("%d:%s", t, body.c_str());
                else
                    qv_LogChannel(kQvLogChannelReplay, "%d:%s", t, body.c_str());
            }
        });
    // All writers must have ended before the file is read, or the counts below would depend on
    // timing.
    for (std::thread& writer : writers) writer.join();
    std::istringstream in(logText());
    std::string line;
    int per_thread[kThreads] = {};
    while (std::getline(in, line)) {
        // One digit, a colon and 30 letters make 32 characters. The thread number has to stay a
        // single digit for this and for the line[0] lookup, so kThreads cannot go above 10.
        ASSERT_EQ(line.size(), 32u) << line;
        const int t = line[0] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_EQ(line.substr(2), std::string(30, static_cast<char>('a' + t))) << line;
        ++per_thread[t];
    }
    // The checks in the loop only prove that the lines present are whole; the counts prove that
    // none was lost or written twice.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(per_thread[t], kLines) << "thread " << t;
}

// A file layer that logs while it opens the log file: that nested message is dropped.
namespace nested {
int g_opens = 0;
void* OpenAndLog(const char* name, const char* mode) {
    // Counted before the nested message, so a message that opened the file a second time would
    // show up as a count above 1.
    ++g_opens;
    qv_Log("nested %s", name);
    std::string path(name);
    return std::fopen(path.c_str(), mode);
}
std::size_t Write(const void* data, std::size_t size, void* file) {
    // With an element size of 1, fwrite returns the number of bytes written rather than 0 or 1.
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(file));
}
void Flush(void* file) { std::fflush(static_cast<std::FILE*>(file)); }
long Tell(void* file) { return std::ftell(static_cast<std::FILE*>(file)); }
void Close(void* file) { std::fclose(static_cast<std::FILE*>(file)); }
// The handle passed to the other functions is the FILE pointer OpenAndLog returned, which is why
// they can cast it back.
const qvLogFileIO kIO = {OpenAndLog, Write, Flush, Tell, Close, nullptr};
}  // namespace nested

TEST_F(DiagnosticsLogTest, MessageLoggedWhileOpeningTheFileIsDropped) {
    nested::g_opens = 0;
    // Has to be in place before the first message, since that message opens the file and so
    // triggers the nested one.
    qv_Log_SetFileIO(&nested::kIO);
    qv_Log("outer");
    EXPECT_EQ(nested::g_opens, 1);
    EXPECT_EQ(logText(), "outer\n");

    // A channel message that opens the file runs into the same file layer logging: one open, one line.
    qv_Log_CloseFile();
    // The counter is global and still holds the first open, so it starts again for the reopening.
    nested::g_opens = 0;
    qv_LogChannel_Enable(0x20);
    qv_LogChannel(0x20, "channel");
    EXPECT_EQ(nested::g_opens, 1);
    EXPECT_EQ(logText(), "outer\nchannel\n");  // reopened for appending
}

TEST_F(DiagnosticsLogTest, FailedOpenDropsTheMessageAndRetriesNextTime) {
    const std::string missing = (folder.path / "no_such_folder" / "LOG.TXT").string();
    qv_Log_SetFileName(missing.c_str());
    // The folder does not exist, so the open fails and no handle is kept. That empty handle is
    // what lets the next message try the same name again.
    qv_Log("lost");
    EXPECT_EQ(qv_Log_GetFile(), nullptr);
    fs::create_directory(folder.path / "no_such_folder");
    qv_Log("kept");
    // The message whose open failed is not held back and written later: only the second one is in
    // the file.
    EXPECT_EQ(ReadAll(missing), "kept\n");
}

TEST_F(DiagnosticsLogTest, TargetsByName) {
    // No name: the diagnostics log itself.
    bool is_file = true;
    void* handle = nullptr;
    ASSERT_TRUE(qv_Log_OpenTarget(nullptr, &is_file, &handle));
    EXPECT_FALSE(is_file);
    // The target shares the log's own handle, and is_file set to false is what keeps CloseTarget
    // from closing it.
    EXPECT_EQ(handle, qv_Log_GetFile());
    qv_Log_PrintTarget(handle, "chunk %d", 1);
    // PrintTarget adds no line feed, unlike PrintLineTarget, so a line can be built from several
    // chunks and is ended here.
    qv_Log_NewLineTarget(handle);
    qv_Log_CloseTarget(is_file, handle);
    EXPECT_NE(qv_Log_GetFile(), nullptr);  // never closed through a target
    EXPECT_EQ(logText(), "chunk 1\n");

    // "debugger" in any case: writes vanish.
    is_file = true;
    // Starts as a non-null address, so the null found below must have been written by the call.
    handle = &is_file;
    ASSERT_TRUE(qv_Log_OpenTarget("debugger", &is_file, &handle));
    EXPECT_FALSE(is_file);
    EXPECT_EQ(handle, nullptr);
    qv_Log_PrintLineTarget(handle, "gone");
    qv_Log_CloseTarget(is_file, handle);
    // A null handle swallows the text; it does not fall back to the diagnostics log.
    EXPECT_EQ(logText(), "chunk 1\n");
}

TEST_F(DiagnosticsLogTest, PercentInATargetNameTakesTheFirstFreeNumber) {
    const std::string pattern = (folder.path / "Report%.csv").string();
    // The percent sign becomes six digits. The first pass leaves its file in the folder, so the
    // second finds 000000 taken and gets 000001.
    for (const char* expected : {"Report000000.csv", "Report000001.csv"}) {
        bool is_file = false;
        void* handle = nullptr;
        ASSERT_TRUE(qv_Log_OpenTarget(pattern.c_str(), &is_file, &handle));
        EXPECT_TRUE(is_file);
        // Each file holds its own expected name, so a second pass that wrote into the first file
        // would be noticed.
        qv_Log_WriteTarget(handle, expected);
        qv_Log_CloseTarget(is_file, handle);
        EXPECT_EQ(ReadAll(folder.path / expected), expected);
    }
}

TEST_F(DiagnosticsLogTest, BadTargetNamesAreRefused) {
    bool is_file = false;
    // The address of is_file serves as a marker: if it is still there after a refusal, the call
    // wrote nothing to the handle.
    void* handle = &is_file;
    const std::string too_long(251, 'n');
    EXPECT_FALSE(qv_Log_OpenTarget(too_long.c_str(), &is_file, &handle));
    EXPECT_EQ(handle, &is_file);  // untouched

    const std::string unwritable = (folder.path / "missing" / "r.txt").string();
    // This refusal comes later than the one for length: the name is accepted as a file and the
    // open fails, so both outputs have been written. Callers must go by the return value, as the
    // outputs differ between the two kinds of refusal.
    EXPECT_FALSE(qv_Log_OpenTarget(unwritable.c_str(), &is_file, &handle));
    EXPECT_TRUE(is_file);
    EXPECT_EQ(handle, nullptr);

    // Seven characters and the terminator fill the 8 bytes. Six digits in place of the percent
    // sign would need 7 - 1 + 6 + 1 = 13, so the call refuses and leaves the text whole.
    char small[8] = "ab%cdef";
    EXPECT_FALSE(qv_MakeNumberedFileName(small, sizeof small));
    EXPECT_STREQ(small, "ab%cdef");
    char plain[16] = "plain.txt";
    // Without a percent sign there is nothing to number, which counts as success and not as an
    // error.
    EXPECT_TRUE(qv_MakeNumberedFileName(plain, sizeof plain));
    EXPECT_STREQ(plain, "plain.txt");
}

// A file layer in which every file exists, and which counts what it is asked.
namespace crowded {
int g_opens = 0;
int g_creates = 0;
// Only its address matters: a non-null handle that tells the search the file exists.
char g_file = 0;
void* Open(const char*, const char* mode) {
    ++g_opens;
    // Read modes are the search asking whether a name is taken, and the answer is yes each time.
    // Any other mode would create a file, so it is counted and refused.
    if (mode[0] != 'r') {
        ++g_creates;
        return nullptr;
    }
    return &g_file;
}
std::size_t Write(const void*, std::size_t size, void*) { return size; }
void Flush(void*) {}
long Tell(void*) { return 0; }
void Close(void*) {}
const qvLogFileIO kIO = {Open, Write, Flush, Tell, Close, nullptr};
}  // namespace crowded

TEST_F(DiagnosticsLogTest, TargetWithEveryNumberTakenIsRefusedUntouched) {
    qv_Log_SetFileIO(&crowded::kIO);
    // Both counters are global, so they are cleared before the search.
    crowded::g_opens = crowded::g_creates = 0;
    bool is_file = false;
    void* handle = &is_file;
    EXPECT_FALSE(qv_Log_OpenTarget("Report%.csv", &is_file, &handle));
    EXPECT_FALSE(is_file);
    EXPECT_EQ(handle, &is_file);
    // Six digits give 000000 to 999999. The search ends there, with no wider number tried and no
    // existing file reused.
    EXPECT_EQ(crowded::g_opens, 1000000);  // each of the million names once, none created
    EXPECT_EQ(crowded::g_creates, 0);
}

// A file layer in which the numbered name appears between the search and the create.
namespace racing {
// The folder is kept in a global because the file layer's plain functions have no argument through
// which a test could pass it.
std::string g_folder;
void* Open(const char* name, const char* mode) {
    // Another writer takes number 000000 just after the search found it free.
    if (std::strcmp(mode, "wbx") == 0 && std::string(name) == g_folder + "/Report000000.csv")
        std::ofstream(name) << "other writer";
    // The x in "wbx" makes fopen fail if the file exists. With the other writer's file now in
    // place the create returns null, and the target has to move on to 000001 instead of emptying
    // it.
    return std::fopen(name, mode);
}
std::size_t Write(const void* data, std::size_t size, void* file) {
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(file));
}
void Flush(void* file) { std::fflush(static_cast<std::FILE*>(file)); }
long Tell(void* file) { return std::ftell(static_cast<std::FILE*>(file)); }
void Close(void* file) { std::fclose(static_cast<std::FILE*>(file)); }
const qvLogFileIO kIO = {Open, Write, Flush, Tell, Close, nullptr};
}  // namespace racing

TEST_F(DiagnosticsLogTest, TargetNeverEmptiesAFileCreatedDuringTheSearch) {
    racing::g_folder = folder.path.string();
    qv_Log_SetFileIO(&racing::kIO);
    bool is_file = false;
    void* handle = nullptr;
    ASSERT_TRUE(qv_Log_OpenTarget((folder.path / "Report%.csv").c_str(), &is_file, &handle));
    qv_Log_WriteTarget(handle, "mine");
    qv_Log_CloseTarget(is_file, handle);
    // Both files are checked: the other writer's text must survive, and the target's text must
    // land under the next number.
    EXPECT_EQ(ReadAll(folder.path / "Report000000.csv"), "other writer");
    EXPECT_EQ(ReadAll(folder.path / "Report000001.csv"), "mine");
}

// 14:05:09.250 on Friday 3 July 2015.
bool FixedClock(QV::DateTime& now) {
    // Months count from 1 here, so 7 is July; the std::tm clock further down counts them from 0.
    now.Set(2015, 7, 3, 14, 5, 9, 250);
    now.day_of_year = 0;  // a clock does not fill it
    return true;
}

TEST(DiagnosticsLogDeathTest, DefaultNameCarriesLocalDateAndTime) {
    // The time separator of the country (":" in Britain, "." in Italy) never reaches the name.
    for (const int country : {1, 7}) {
        SCOPED_TRACE(country);
        TempFolder folder;
        // The working folder, clock and country belong to the whole process, so they are changed
        // in a child and end with it. An empty name makes the log build its own: 3 July 2015,
        // 14:05:09 becomes 15-07-03_14-05, without the seconds. That name has no folder, so the
        // file lands in the working folder.
        QV_RUN_IN_CHILD({
            fs::current_path(folder.path);
            qv_DateTime_SetLocalClock(FixedClock);
            qv_Locale_SetCountry(country);
            qv_Log_CloseFile();
            qv_Log_SetFileName("");
            qv_Log("first");
            const std::string name = qv_Log_GetFileName();
            EXPECT_EQ(name, "DIAGNOSTICS_15-07-03_14-05_SCRIPT_LOG.TXT");
            EXPECT_EQ(ReadAll(folder.path / name), "first\n");
        });
    }
}

}  // namespace log_diagnostics_test

// The log manager and its outputs: filter, farewell line, folder, line format, names and threads.
namespace fs = std::filesystem;

namespace log_manager_test {

using qv_test::ReadAll;
using qv_test::TempFolder;

// 7 March 2018, 09:05:02 local time.
bool FixedClock(std::tm* local_now) {
    *local_now = std::tm{};
    // std::tm counts years from 1900 and months from 0: 118 stands for 2018, and the 2 below for
    // March.
    local_now->tm_year = 2018 - 1900;
    local_now->tm_mon = 2;
    local_now->tm_mday = 7;
    local_now->tm_hour = 9;
    local_now->tm_min = 5;
    local_now->tm_sec = 2;
    return true;
}

// The clock is a plain function pointer and can carry no state, so the test hands it the time
// through these two globals.
int g_clockHour = 0;
int g_clockMinute = 0;
bool HourClock(std::tm* local_now) {
    // Supplies the date and the 2 seconds; only hour and minute are replaced afterwards.
    FixedClock(local_now);
    local_now->tm_hour = g_clockHour;
    local_now->tm_min = g_clockMinute;
    return true;
}

// Reports failure and leaves the structure unwritten, so the caller must not use what is in it.
bool BrokenClock(std::tm*) { return false; }

class LogManagerTest : public ::testing::Test {
protected:
    void SetUp() override { manager.SetLogFolder(folder.path.string()); }
    // A test that sets a clock through the fixture leaves it in place and relies on this reset to
    // remove it.
    void TearDown() override { qv_DebugLog_ResetState(); }

    fs::path FileOf(const std::string& name) const { return folder.path / (name + ".txt"); }

    // Declared before the manager and so destroyed after it: the manager and its outputs are gone
    // before the folder is.
    TempFolder folder;
    LogManager manager;
};

TEST_F(LogManagerTest, ConstructionRecordsTheInstanceWithItsDefaults) {
    EXPECT_EQ(LogManager::GetInstance(), &manager);
    EXPECT_EQ(manager.GetState(), 0u);
    EXPECT_EQ(manager.GetThreshold(), 2);
    EXPECT_EQ(manager.GetDefaultLevel(), 2);
    EXPECT_EQ(manager.GetDebugLog("SystemLog"), nullptr);
}

// Uses no fixture, because the fixture's own manager would still be alive when the instance is
// expected to be null.
TEST(LogManagerLifetime, DestructionClearsTheInstance) {
    {
        LogManager manager;
        EXPECT_EQ(LogManager::GetInstance(), &manager);
    }
    EXPECT_EQ(LogManager::GetInstance(), nullptr);
}

TEST_F(LogManagerTest, FilterFollowsThresholdOutputLevelAndMessageLevel) {
    // A message is written when the threshold is not 0, the output's level is at least the
    // threshold, and the message's level is at least the output's. With 2, 4, 3 the output passes
    // (4 >= 2) but the message does not (3 < 4); with 3, 2, 9 the output itself fails (2 < 3),
    // however high the message.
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
        // Each case needs a name of its own: a name already registered would return the earlier
        // output, with its old level and its old text.
        const std::string name = "filter" + std::to_string(index++);
        manager.SetThreshold(c.threshold);
        QV::IDebugLog* log = manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, name, c.output_level);
        ASSERT_NE(log, nullptr);
        log->Write("message", c.message_level);
        EXPECT_EQ(ReadAll(FileOf(name)), c.written ? "\tmessage\n" : "");
        // This query knows only the threshold, not the outputs. For 2, 4, 3 it says yes, though
        // the output drops the message.
        EXPECT_EQ(manager.IsLevelEnabled(c.message_level), c.threshold != 0 && c.message_level >= c.threshold);
    }
}

TEST_F(LogManagerTest, FarewellLineReachesLevelThreeOutputsOnly) {
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "three", 3);
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "four", 4);
    // The farewell behaves like a level 3 message under the usual filter: 3 >= 3 reaches the first
    // output, 3 < 4 misses the second.
    manager.CloseAllLogs();
    EXPECT_EQ(ReadAll(FileOf("three")), "\tLogging system closing down\n");
    EXPECT_EQ(ReadAll(FileOf("four")), "");
    EXPECT_EQ(manager.GetDebugLog("three"), nullptr);
    EXPECT_EQ(manager.GetDebugLog("four"), nullptr);
    // The folder is cleared along with the outputs, so it must be set again before new files are
    // to go there.
    EXPECT_EQ(manager.GetLogFolder(), "");
}

TEST_F(LogManagerTest, CloseDebugLogSaysFarewellAndForgetsOnlyThatOutput) {
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "one", 3);
    QV::IDebugLog* other = manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "two", 3);
    // A name that is not registered is ignored, and the other outputs stay as they are.
    manager.CloseDebugLog("not registered");
    manager.CloseDebugLog("one");
    EXPECT_EQ(manager.GetDebugLog("one"), nullptr);
    EXPECT_EQ(manager.GetDebugLog("two"), other);
    EXPECT_EQ(ReadAll(FileOf("one")), "\tLogging system closing down\n");
    // Unlike CloseAllLogs, closing a single output keeps the folder for later ones.
    EXPECT_EQ(manager.GetLogFolder(), folder.path.string());
}

TEST_F(LogManagerTest, CreatingARegisteredNameReturnsTheExistingOutput) {
    QV::IDebugLog* first = manager.CreateDebugLog(LogManager::LOG_FILE, "io", 3);
    // The name alone decides: the console kind and level 2 asked for here are ignored, and the
    // file output made first comes back.
    EXPECT_EQ(manager.CreateDebugLog(LogManager::LOG_CONSOLE, "io", 2), first);
    EXPECT_EQ(manager.GetDebugLog("io"), first);
}

TEST_F(LogManagerTest, CloseAllLogsOnAnEmptyMapClearsFolderAndState) {
    manager.CloseAllLogs();
    EXPECT_EQ(manager.GetLogFolder(), "");
    EXPECT_EQ(manager.GetState(), 0u);
}

TEST_F(LogManagerTest, ResetRestoresThresholdDefaultLevelAndForgetsOutputs) {
    // Both values are moved away from their default of 2, so the checks below can only pass if the
    // reset puts them back.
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
    // On this platform a backslash is an ordinary character in a file name, so the manager has to
    // turn it into a separator to reach the folder made above.
    manager.SetLogFolder(folder.path.string() + "\\DIAGNOSTICS");
    manager.CreateDebugLog(LogManager::LOG_FILE, "io", 3);
    EXPECT_TRUE(fs::exists(folder.path / "DIAGNOSTICS" / "io.txt"));
}

TEST_F(LogManagerTest, EmptyFolderOpensTheNameInTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path);
    manager.SetLogFolder("");
    // The file is opened by the creation under a relative name, so this line must stand between
    // the two changes of the working folder.
    manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "SystemLog", 2)->Write("here", 2);
    // Put back at once, since the working folder is shared by the whole process and the temporary
    // one is about to go.
    fs::current_path(previous);
    EXPECT_EQ(ReadAll(folder.path / "SystemLog.txt"), "\there\n");
}

TEST_F(LogManagerTest, NamesThatLeaveTheFolderAreRefused) {
    const fs::path inside = folder.path / "inside";
    fs::create_directory(inside);
    manager.SetLogFolder(inside.string());
    // A separator anywhere or two dots in a row is enough for a refusal. "a..b" would not leave
    // the folder, yet it is turned down too.
    for (const char* name : {"../escape", "..", "sub/name", "/abs", "a..b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(manager.CreateDebugLog(LogManager::LOG_FILE, name, 2), nullptr);
        EXPECT_EQ(manager.GetDebugLog(name), nullptr);
    }
    // This is where "../escape" would have landed, one level above the log folder.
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
    // The day comes before the month, so 07/03 is 7 March. Stamp, level and a tab precede the
    // text; the NO_PREPEND kind writes only the tab.
    EXPECT_EQ(ReadAll(FileOf("SystemLog")), "07/03/2018 09:05:02 (L3)\tLogging system closing down\n");
}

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
    // When the clock fails, the stamp is a fixed text of zeros, with two digits for the year
    // instead of four.
    EXPECT_EQ(qv_DebugLog_TimeStamp(), "00/00/00 00:00:00");
    // Null takes the test clock out. The time is then not known in advance, so only the form of
    // the stamp can be checked.
    qv_DebugLog_SetClock(nullptr);
    EXPECT_TRUE(qv_test::MatchesPattern(qv_DebugLog_TimeStamp(), "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

TEST_F(LogManagerTest, ClosedFileOutputWritesNothingAndClosesTwiceSafely) {
    QV::IDebugLog* log = manager.CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, "closed", 2);
    log->Close();
    // Level 9 would pass the filter, so only the closed file can be the reason that nothing is
    // written. The pointer stays usable because closing the output directly does not take it out
    // of the manager.
    log->Write("lost", 9);
    log->Close();
    EXPECT_EQ(ReadAll(FileOf("closed")), "");
}

TEST(LogManagerLifetime, OutputsWithoutAManagerWriteNothing) {
    TempFolder folder;
    // Opened directly and not through the manager, so it outlives the inner block and is still
    // open when the manager is gone.
    QV::DebugLogFileOutputNoPrepend log;
    {
        LogManager manager;
        manager.SetLogFolder(folder.path.string());
        log.SetLevel(2);
        log.Open("orphan");
    }
    // The file is open and the level high enough; what is missing is the manager, and without it
    // the output drops the message.
    log.Write("lost", 9);
    log.Close();
    EXPECT_EQ(ReadAll(folder.path / "orphan.txt"), "");
}

TEST_F(LogManagerTest, ConsoleOutputPrintsTheTextAsItIs) {
    // Empties the console text first, so that the buffer compared below holds this one message.
    qv_Console_FreeText();
    QV::IDebugLog* console = manager.CreateDebugLog(LogManager::LOG_CONSOLE, "console", 2);
    ASSERT_NE(console, nullptr);
    console->Write("100% done %s", 2);  // never read as a format
    std::string text;
    {
        // The lock is held while the buffer is copied, and the inner block gives it up before the
        // text is freed.
        qvLockGuard hold(qv_Console_TextLock());
        const qvConsoleText& buffer = qv_Console_Text();
        // An empty buffer may have a null pointer, which must not be passed to assign.
        text.assign(buffer.data ? buffer.data : "", buffer.length);
    }
    qv_Console_FreeText();
    // The text has 12 characters and the buffer's length also counts the closing zero, hence 13.
    // The explicit length is needed, as a string built from the literal alone would stop before
    // that zero.
    EXPECT_EQ(text, std::string("100% done %s\0", 13));
}

TEST_F(LogManagerTest, ConcurrentWritersNeverInterleaveWithinALine) {
    constexpr int kThreads = 8;
    constexpr int kLines = 10000;
    QV::IDebugLog* log = manager.CreateDebugLog(LogManager::LOG_FILE, "threads", 2);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // All threads share one output, so the stamp, level and text of a line must be written as
        // one unit.
        writers.emplace_back([log, t] {
            const std::string payload(40, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) log->Write(std::to_string(t) + ":" + payload, 2);
        });
    }
    for (std::thread& writer : writers) writer.join();

    std::ifstream in(FileOf("threads"));
    // The two groups capture the thread's digit and its 40 letters, which come back as parts[0]
    // and parts[1].
    const std::string line_form = "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\(L2\\)\t([0-9]):([a-h]{40})";
    std::vector<int> counts(kThreads, 0);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        std::vector<std::string> parts;
        ASSERT_TRUE(qv_test::MatchesPattern(line, line_form, &parts)) << line;
        const int t = std::stoi(parts[0]);
        // The pattern accepts any mix of a to h, so this check is what ties the letters to the
        // thread that wrote them.
        ASSERT_EQ(parts[1], std::string(40, static_cast<char>('a' + t)));
        ++counts[t];
    }
    // 8 x 10000 = 80000 lines in all; the loop after it shows that no thread's loss is hidden by
    // another's surplus.
    EXPECT_EQ(lines, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kLines);
}

TEST(LogManagerDeathTest, UnknownKindIsAFatalError) {
    // A kind outside the known ones ends the process, so it is provoked in a way that leaves the
    // other tests running.
    QV_EXPECT_FATAL_ERROR(
        {
            LogManager manager;
            manager.CreateDebugLog(42, "weird", 2);
        },
        "^Unknown debug log type requested\nSOURCE.COMMON.DEBUGGING.qvLogManager");
}

TEST(LogManagerDeathTest, UnknownKindWithContinueFlagGivesNoOutput) {
    // The continue switch holds for the whole process, so it is set in a child. With it on, the
    // same error returns null and registers nothing, so callers must be ready for a null output.
    QV_RUN_IN_CHILD({
        qv_SetContinueAfterError(true);
        LogManager manager;
        EXPECT_EQ(manager.CreateDebugLog(-1, "weird", 2), nullptr);
        EXPECT_EQ(manager.GetDebugLog("weird"), nullptr);
    });
}

}  // namespace log_manager_test
