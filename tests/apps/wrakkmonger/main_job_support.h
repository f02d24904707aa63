// What the tests of the game program share: a fresh working folder holding a copy of the sample data,
// and the game run in it as a child process the way a player starts it (headless, closing its window after
// a few front-end frames), with what it wrote and how it ended.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/private_documents.h"
#include "support/sample_copy.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qv_main_job_test {

namespace fs = std::filesystem;

// A fresh working folder holding a copy of the sample data, removed with everything in it.
class WorkFolder {
public:
    WorkFolder() {
        char pattern[] = "/tmp/qv_main_job_XXXXXX";
        if (mkdtemp(pattern)) m_path = pattern;
        // What an earlier run of the game left in the sample folder is not sample data: every copy
        // starts as a fresh install would.
        const std::error_code failed = qv_test::CopySampleData(QV_SAMPLE_DATA, m_path);
        EXPECT_FALSE(failed) << failed.message();
    }
    ~WorkFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The session log's line of each start-up step, in the order the steps run.
inline const std::vector<std::string> kStartupSteps = {
    "-> Version info", "-> Load user config.", "Physical RAM : ", "-> ...", "-> Fetch player profile.",
    "-> Create game setup info.", "-> Load audio.", "-> Initialise input.", "-> Startup UI.", "-> Game:Load.",
    "-> Game:Load left.", "-> Game:Startup left."};

// The first step whose line is missing from the log or out of order; empty when all are there in order.
inline std::string MissingStartupStep(const std::string& log) {
    std::size_t from = 0;
    for (const std::string& line : kStartupSteps) {
        const std::size_t at = log.find(line, from);
        if (at == std::string::npos) return line;
        from = at;
    }
    return std::string();
}

struct Ended {
    bool exited = false;  // false: killed by a signal
    int code = -1;        // the exit code, or the signal
    std::string err;      // what it wrote to standard error
    std::string out;      // what it wrote to standard output
};

// Runs the game in the folder, with the address space limited to `limit` bytes (0: no limit) and the
// runtime folder (where the single-instance lock lives) given. Without one, the run gets a private runtime
// folder of its own: these tests run at once under ctest, and a shared lock would make one of them the
// "second copy". The window closes after closeAfterFrames frames of whatever state runs ("0": never); a
// time limit (seconds, 0: none) ends a run that does not end by itself with SIGALRM.
// StartGame starts that run and returns the child's id (or -1) at once, for a test that watches the run
// as it goes; WaitForGame waits for the child's end and reads what it wrote.
inline pid_t StartGame(const std::string& folder, rlim_t limit, const std::string& runtime = std::string(),
                       const std::vector<std::string>& options = {}, const char* closeAfterFrames = "3",
                       unsigned timeLimitSeconds = 0) {
    const std::string err_path = folder + "/stderr.txt";
    const std::string out_path = folder + "/stdout.txt";
    const std::string own_runtime = folder + "/.runtime";
    const pid_t child = fork();
    if (child == 0) {
        if (!runtime.empty()) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        } else if (mkdir(own_runtime.c_str(), 0700) == 0 || errno == EEXIST) {
            setenv("XDG_RUNTIME_DIR", own_runtime.c_str(), 1);
        }
        // No player closes the headless window: the run ends after a few front-end frames. Headless even
        // on a desktop, so a run never opens a window there.
        setenv("QV_CLOSE_AFTER_FRAMES", closeAfterFrames, 1);
        setenv("QV_HEADLESS", "1", 1);
        // The run's save games and the platform's cloud copies go to the work folder, never to the user's.
        setenv("XDG_DOCUMENTS_DIR", (folder + "/Documents").c_str(), 1);
        setenv("QV_GALAXY_HOME", (folder + "/galaxy").c_str(), 1);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) _exit(120);
        if (limit) {
            const rlimit space = {limit, limit};
            if (setrlimit(RLIMIT_AS, &space) != 0) _exit(121);
        }
        // The alarm outlives the exec: the game is ended by it, as by a signal it does not catch.
        if (timeLimitSeconds) alarm(timeLimitSeconds);
        std::vector<char*> argv = {const_cast<char*>(QV_WRAKKMONGER_PATH)};
        for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
        argv.push_back(nullptr);
        execv(QV_WRAKKMONGER_PATH, argv.data());
        _exit(122);
    }
    return child;
}

inline Ended WaitForGame(const std::string& folder, pid_t child) {
    Ended ended;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return ended;
    ended.exited = WIFEXITED(status);
    ended.code = ended.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    ended.err = ReadAll(folder + "/stderr.txt");
    ended.out = ReadAll(folder + "/stdout.txt");
    return ended;
}

inline Ended RunGame(const std::string& folder, rlim_t limit, const std::string& runtime = std::string(),
                     const std::vector<std::string>& options = {}, const char* closeAfterFrames = "3",
                     unsigned timeLimitSeconds = 0) {
    return WaitForGame(folder, StartGame(folder, limit, runtime, options, closeAfterFrames, timeLimitSeconds));
}

// While it lives, the game programs this process starts skip the leak check at their exit: a benchmark
// run leaves the game-wide managers to the end of the process (it quits right after its report), so a
// leak check of the child would list them.
class NoLeakCheckInChildren {
public:
    NoLeakCheckInChildren() : m_had(std::getenv("ASAN_OPTIONS") != nullptr) {
        if (m_had) m_kept = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (m_kept.empty() ? std::string("detect_leaks=0") : m_kept + ":detect_leaks=0").c_str(), 1);
    }
    ~NoLeakCheckInChildren() {
        if (m_had) setenv("ASAN_OPTIONS", m_kept.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
    }
    NoLeakCheckInChildren(const NoLeakCheckInChildren&) = delete;
    NoLeakCheckInChildren& operator=(const NoLeakCheckInChildren&) = delete;

private:
    bool m_had;
    std::string m_kept;
};

// What a benchmark race on the sample level left: how the program ended, its session log and its
// report (the CSV and the workbook).
struct BenchmarkRaceRun {
    Ended ended;
    std::string log;
    std::string csv;
    std::string workbook;
};

// One virtual frame of a benchmark run is one mechanics step: every run does the same work at the same times.
inline constexpr const char* kBenchmarkFrameStepMs = "40";
// Far above a benchmark run's ten seconds (a minute or two under the sanitizers): a race that never ends
// fails instead of hanging the suite.
inline constexpr unsigned kBenchmarkRunTimeLimitSeconds = 300;

// The benchmark race on the sample level ("-bench sample:race_lap"), or the one `bench` names as level:race
// (the arena's derby: "arena:race_derby"), run by the game program itself in a fresh copy of the sample:
// headless, on the virtual clock, with the recording render device; it races to the human's finish (the
// derby to its end), writes its report and quits. With a task script, the run races what the script names
// instead ("-process_tasks race_tasks.lua", the script written into the copy). `extra` options follow
// ("-bench_replay"), and `environment` is set for the run (NAME=VALUE items).
inline BenchmarkRaceRun RunBenchmarkRace(const std::string& tasks = std::string(),
                                         const std::vector<std::string>& extra = {},
                                         const std::vector<std::pair<std::string, std::string>>& environment = {},
                                         const std::string& bench = "sample:race_lap") {
    WorkFolder folder;
    std::vector<std::string> race = {"-bench", bench};
    if (!tasks.empty()) {
        std::ofstream(folder.Path() + "/race_tasks.lua") << tasks;
        race = {"-process_tasks", "race_tasks.lua"};
    }
    const NoLeakCheckInChildren noLeakCheck;
    setenv("QV_FIXED_FRAME_MS", kBenchmarkFrameStepMs, 1);
    BenchmarkRaceRun run;
    std::vector<std::string> options = {"-dumplogs", "RUNLOGS", "-renderer", "record"};
    options.insert(options.end(), race.begin(), race.end());
    options.insert(options.end(), extra.begin(), extra.end());
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    run.ended = RunGame(folder.Path(), 0, std::string(), options, "0", kBenchmarkRunTimeLimitSeconds);
    for (const auto& entry : environment) unsetenv(entry.first.c_str());
    unsetenv("QV_FIXED_FRAME_MS");
    run.log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    std::string report = "benchmarking_" + bench;
    for (char& c : report)
        if (c == ':') c = '_';
    run.csv = ReadAll(folder.Path() + "/RUNLOGS/" + report + ".csv");
    run.workbook = ReadAll(folder.Path() + "/RUNLOGS/" + report + ".xml");
    return run;
}

// The benchmark race of the sample, run once for all the checks of a test program that only read it (its
// log and report), with the wall seconds the whole run took.
struct SharedBenchmarkRaceRun {
    BenchmarkRaceRun run;
    double wallSeconds = 0.0;
};
inline const SharedBenchmarkRaceRun& SharedBenchmarkRace() {
    static const SharedBenchmarkRaceRun shared = [] {
        SharedBenchmarkRaceRun made;
        const auto began = std::chrono::steady_clock::now();
        // With its replay check: the recording played back after the race must give the race again.
        made.run = RunBenchmarkRace(std::string(), {"-bench_replay"});
        made.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        return made;
    }();
    return shared;
}

}  // namespace qv_main_job_test
