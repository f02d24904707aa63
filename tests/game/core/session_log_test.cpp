// The session log: where it goes, what a line looks like, what setting it up switches, and whole lines
// from many threads. Setting up changes process-wide log switches, so each case runs in a child.
#include "core_test_support.h"

#include "engine/debugging/qv_LogManager.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_DateTime.h"
#include "game/core/CSessionLog.h"
#include "game/core/ContentFolders.h"
#include "game/core/Version.h"
#include "support/child_process.h"

#include <regex>
#include <sstream>
#include <thread>

namespace {

using core_test::ReadFile;

// Installed as the local clock, this fixes the time of day in every stamp at 09:05:03. The 250
// milliseconds don't appear in the log's stamps.
bool At17January2018(QV::DateTime& now) {
    now.Set(2018, 1, 17, 9, 5, 3, 250);
    return true;
}

// The UTC dates of the stamps (their time of day is the local clock's).
void Utc17January2018(int* day, int* month, int* year) {
    *day = 17;
    *month = 1;
    *year = 2018;
}
// One day behind the local clock above, so a stamp that took its date from the wrong clock would
// show the 17th.
void Utc16January2018(int* day, int* month, int* year) {
    *day = 16;
    *month = 1;
    *year = 2018;
}

// The file's lines without their CR LF; a line without CR LF at its end is kept as it is.
std::vector<std::string> Lines(const std::string& text) {
    // "a\r\nb" gives "a" and "b", "a\r\n" gives only "a", and empty text gives no lines. A lone LF
    // doesn't split, so text with LFs inside stays one entry.
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The step of two skips both the CR and the LF.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

class SessionLog : public ::testing::Test {
protected:
    // A member, so that the folder lasts for the whole case, including the children it runs.
    core_test::WorkingFolder folder;
};

TEST_F(SessionLog, LinesGoToTheNamedFolderInTheirFormat) {
    // The two flags of Write add the date stamp and the memory figure, in that order on the line.
    // SetUp itself writes the stamped version block first. That block has bare LFs inside, so it
    // is checked as a prefix and cut off by its length before the rest is split. The later read
    // covers the whole file again, which makes the new line the fourth.
    QV_RUN_IN_CHILD({
        qv_DateTime_SetLocalClock(&At17January2018);
        CSessionLog::SetUtcDateSource(&Utc17January2018);
        CConfig config;
        CSessionLog log;
        log.SetUp(config, true, "RUNLOGS");
        QV_CHILD_CHECK(log.IsOn() && log.IsReady());
        QV_CHILD_CHECK(log.GetFileName() == "RUNLOGS\\SESSION_LOG.TXT") << log.GetFileName();
        QV_CHILD_CHECK(std::string(qv_Log_GetFileName()) == "RUNLOGS\\SCRIPT_LOG.TXT") << qv_Log_GetFileName();
        QV_CHILD_CHECK(qv_Log_IsEnabled());
        log.Write("Game:Load.", true, false);
        log.Write("Plain.", false, false);
        log.Write("With memory.", true, true);

        const std::string text = ReadFile("RUNLOGS/SESSION_LOG.TXT");
        const std::string version = "17/01/2018 09:05:03-> " + GetVersionInfoText() + "\r\n";
        QV_CHILD_CHECK(text.rfind(version, 0) == 0) << text;
        QV_CHILD_CHECK(GetVersionInfoText() ==
                       "Version info\nBuild Number  9902\nBuild ZV\t  \nBuild QV      \nDate          17/01/2018\n");
        const std::vector<std::string> lines = Lines(text.substr(version.size()));
        QV_CHILD_CHECK(lines.size() == 3u) << text;
        QV_CHILD_CHECK(lines[0] == "17/01/2018 09:05:03-> Game:Load.") << lines[0];
        QV_CHILD_CHECK(lines[1] == "Plain.") << lines[1];
        QV_CHILD_CHECK(std::regex_match(lines[2], std::regex(R"(17/01/2018 09:05:03-> \[[0-9]+MB\] With memory\.)")))
            << lines[2];

        // Local 09:05 on the 17th while the UTC date is still the 16th: the date is UTC's, the time local.
        CSessionLog::SetUtcDateSource(&Utc16January2018);
        log.Write("Late.", true, false);
        const std::vector<std::string> later = Lines(ReadFile("RUNLOGS/SESSION_LOG.TXT").substr(version.size()));
        QV_CHILD_CHECK(later.size() == 4u && later[3] == "16/01/2018 09:05:03-> Late.") << later.back();
    });
}

TEST_F(SessionLog, WithoutDumplogsNothingIsWrittenAndTheScriptLogIsOff) {
    // A log that is set up but switched off is ready without being on, and Write may still be
    // called on it. The check on the working folder comes after that call, so it covers both SetUp
    // and Write.
    QV_RUN_IN_CHILD({
        CConfig config;
        CSessionLog log;
        log.SetUp(config, false, "");
        log.Write("Game:Load.", true, true);
        QV_CHILD_CHECK(!log.IsOn() && log.IsReady());
        QV_CHILD_CHECK(!qv_Log_IsEnabled());
        QV_CHILD_CHECK(std::filesystem::is_empty(folder.Path())) << "nothing made, not even the dated folder";
    });
}

// Without a value, or with one too long for the folder field, a dated folder is made up.
TEST_F(SessionLog, ADatedFolderStandsInForAMissingOrOverlongName) {
    // 512 characters is the first length that is too long; the 511 tried below still fits.
    for (const std::string& value : {std::string(), std::string(512, 'x')}) {
        SCOPED_TRACE(value.size());
        // Both children use the same working folder, so the second finds the dated folder already
        // there and must still succeed. The name stops at the minute, with 2018-01-17 09:05 giving
        // _18-01-17_09-05, so set-ups within one minute share a folder. Hyphens stand in the time
        // because Windows allows no colon in a file name.
        QV_RUN_IN_CHILD({
            qv_DateTime_SetLocalClock(&At17January2018);
            CConfig config;
            CSessionLog log;
            log.SetUp(config, true, value);
            const std::string folder_name = log.GetFolder();
            QV_CHILD_CHECK(folder_name == "DIAGNOSTICS\\_18-01-17_09-05") << folder_name;
            QV_CHILD_CHECK(folder_name.find(':') == std::string::npos);
            QV_CHILD_CHECK(std::filesystem::exists("DIAGNOSTICS/_18-01-17_09-05/SESSION_LOG.TXT"));
        });
    }
    // The longest name that is kept unchanged. Logging is off in this child, so no folder with
    // such a long name has to be made on disk.
    std::string longest(511, 'y');
    QV_RUN_IN_CHILD({
        CConfig config;
        CSessionLog log;
        log.SetUp(config, false, longest);
        QV_CHILD_CHECK(log.GetFolder() == longest);
    });
}

// File logging is separate from the session log: every row passes false for the latter, so
// SESSION_LOG.TXT must be missing even where the folder is made. The option or the configuration
// value is enough by itself.
TEST_F(SessionLog, FileLoggingFollowsTheOptionOrTheConfiguration) {
    const struct {
        const char* name;
        const char* options;
        bool configured;
        bool logging;
    } rows[] = {{"log_file_use", "-log_file_use", false, true},
                {"configured", "", true, true},
                {"neither", "", false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one working folder. Without this, the folder left by an earlier row would
        // make the "neither" row fail its check that none exists.
        std::filesystem::remove_all("FILELOGS");
        // The log manager is made before SetUp because SetUp hands it the folder name. Each
        // comparison with row.logging works both ways, so a folder set when logging is off fails
        // as well.
        QV_RUN_IN_CHILD({
            LogManager logs;
            CConfig config;
            config.ParseCommandLine(row.options, true);
            config.WriteBool("debugging.file_logging.enabled", row.configured);
            CSessionLog log;
            log.SetUp(config, false, "FILELOGS");
            QV_CHILD_CHECK(qv_File_IsLogging() == row.logging);
            QV_CHILD_CHECK((logs.GetLogFolder() == "FILELOGS") == row.logging) << logs.GetLogFolder();
            QV_CHILD_CHECK(std::filesystem::exists("FILELOGS") == row.logging);
            QV_CHILD_CHECK(!std::filesystem::exists("FILELOGS/SESSION_LOG.TXT"));
        });
    }
}

TEST_F(SessionLog, ManyThreadsWriteWholeLines) {
    // Eight threads write 1000 lines each, so 8000 lines must match the whole pattern; two writes
    // mixed into one line would match neither. Matching lines are counted instead of all lines
    // because the version block is in the file too. The real clock is in use here, so the pattern
    // accepts any digits in the stamp.
    QV_RUN_IN_CHILD({
        CConfig config;
        CSessionLog log;
        log.SetUp(config, true, "THREADS");
        constexpr int kThreads = 8;
        constexpr int kLines = 1000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop goes on changing t. The log
            // is captured by reference, which holds because the threads are joined before it goes
            // out of scope.
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i) + " end";
                    log.Write(text.c_str(), true, false);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        const std::vector<std::string> lines = Lines(ReadFile("THREADS/SESSION_LOG.TXT"));
        int whole = 0;
        const std::regex shape(R"([0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}-> thread [0-7] line [0-9]+ end)");
        for (const std::string& line : lines) whole += std::regex_match(line, shape) ? 1 : 0;
        QV_CHILD_CHECK(whole == kThreads * kLines) << whole << " of " << lines.size();
    });
}

TEST(ContentFolders, MakesEveryFolderAlongAPath) {
    core_test::WorkingFolder folder;
    // True says that the last part is a file name, so only the folders above it are made. With
    // false, as below, the last part becomes a folder too.
    EXPECT_TRUE(Content_MakeFolders("one/two/file.txt", true));
    EXPECT_TRUE(std::filesystem::is_directory("one/two"));
    EXPECT_FALSE(std::filesystem::exists("one/two/file.txt"));
    // Backslashes separate folders just as slashes do, and the folders that exist already are no
    // failure.
    EXPECT_TRUE(Content_MakeFolders("one\\two\\three", false));
    EXPECT_TRUE(std::filesystem::is_directory("one/two/three"));
    // An overlong path and a null path are both refused with false.
    EXPECT_FALSE(Content_MakeFolders(std::string(300, 'a').c_str(), false));
    EXPECT_FALSE(Content_MakeFolders(nullptr, false));
}

}  // namespace
