// Where the program writes and what it says when it cannot start: the help and a start outside the data
// need no data and write nothing; a run on read-only data writes into its logs folder only.
#include "main_job_support.h"

#include <sched.h>
#include <sys/mount.h>

#include <set>

namespace {

using namespace qv_main_job_test;

// Every file below the folder, with its size and modification time: what a run changed shows as a
// difference.
std::set<std::string> Snapshot(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const auto stamp = fs::last_write_time(entry.path()).time_since_epoch().count();
        files.insert(entry.path().string() + " " + std::to_string(entry.file_size()) + " " + std::to_string(stamp));
    }
    return files;
}

// A fresh empty folder, removed with everything in it.
struct EmptyFolder {
    std::string path;
    EmptyFolder() {
        char pattern[] = "/tmp/qv_where_XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~EmptyFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

struct ProgramRun {
    int code = -1;
    std::string out, err;
};

// Runs the program with the arguments in `folder`, its standard output and error kept in `outputs`, with a
// private runtime folder there too. With readOnly the folder is made read-only for the child alone: a
// read-only bind mount of its own where it may make one (a root that ignores file modes), else the files'
// write permission taken away. False in readOnly when neither can be had.
bool RunProgram(const std::string& folder, const std::string& outputs, const std::vector<std::string>& arguments,
                bool readOnly, ProgramRun* run, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const std::string runtime = outputs + "/.runtime";
    mkdir(runtime.c_str(), 0700);
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        char made = 0;
        if (readOnly) {
            const bool mounted = getuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                                 mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
                                 mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
            if (!mounted && getuid() != 0) {
                for (const auto& entry : fs::recursive_directory_iterator(folder))
                    fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                    fs::perm_options::remove);
                fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
                made = 1;
            }
            made |= mounted;
        } else {
            made = 1;
        }
        if (write(ready[1], &made, 1) != 1 || !made) _exit(123);
        close(ready[1]);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("QV_HEADLESS", "1", 1);
        setenv("XDG_DOCUMENTS_DIR", (outputs + "/Documents").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (outputs + "/config").c_str(), 1);
        setenv("QV_GALAXY_HOME", (outputs + "/galaxy").c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        const int out = open((outputs + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((outputs + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) _exit(120);
        std::vector<char*> argv = {const_cast<char*>(QV_WRAKKMONGER_PATH)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(QV_WRAKKMONGER_PATH, argv.data());
        _exit(122);
    }
    close(ready[1]);
    char made = 0;
    const bool told = read(ready[0], &made, 1) == 1;
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!told || !made) return false;
    run->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run->out = ReadAll(outputs + "/stdout.txt");
    run->err = ReadAll(outputs + "/stderr.txt");
    return true;
}

}  // namespace

TEST(WhereItWrites, HelpAndAStartWithoutDataNeedNoDataAndWriteNothing) {
    EmptyFolder empty, outputs;
    ProgramRun run;
    for (const char* help : {"--help", "-help", "-h"}) {
        ASSERT_TRUE(RunProgram(empty.path, outputs.path, {help}, false, &run));
        EXPECT_EQ(run.code, 0) << help << ": " << run.err;
        EXPECT_NE(run.out.find("-bench LEVEL:RACE"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("QV_FIXED_FRAME_MS=N"), std::string::npos) << run.out;
    }
    ASSERT_TRUE(RunProgram(empty.path, outputs.path, {"-headless"}, false, &run));
    EXPECT_NE(run.code, 0);
    // One line that says what it looked for, where, and where the game starts; no source location.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_NE(run.err.find("Data_Misc/config/misc_maps.lua"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(empty.path + " (the working folder)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("data/sample"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(".cpp"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(empty.path)) << "nothing is written where there is no data";
}

TEST(WhereItWrites, ARunOnReadOnlyDataWritesOnlyIntoItsLogsFolder) {
    WorkFolder work;
    EmptyFolder outputs;
    const std::string logs = outputs.path + "/logs";
    const std::set<std::string> before = Snapshot(work.Path());
    ProgramRun run;
    // A short race through the menus, with an option the game does not know among the real ones.
    const bool readOnly = RunProgram(work.Path(), outputs.path, {"-headless", "-dumplogs", logs, "-frobnicate"}, true,
                                     &run,
                                     {{"QV_FIXED_FRAME_MS", "40"},
                                      {"QV_COMPUTER_DRIVERS", "1"},
                                      {"QV_SCRIPTED_KEYS", "RETURN@10 RETURN@20 RETURN@30"},
                                      {"QV_CLOSE_AFTER_RACE_FRAMES", "40"},
                                      {"QV_CLOSE_AFTER_FRAMES", "30000"}});
    if (!readOnly) GTEST_SKIP() << "the data folder cannot be made read-only here (root without mount namespaces)";
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("unknown option -frobnicate"), std::string::npos) << run.err;
    const std::string session = ReadAll(logs + "/SESSION_LOG.TXT");
    EXPECT_NE(session.find("Race progress: closing the window after 40 racing updates"), std::string::npos);
    EXPECT_TRUE(fs::exists(logs + "/SCRIPT_LOG.TXT"));
    // The data folder is as it was: no configuration, log, navigation map or diagnostics file beside it.
    const std::set<std::string> after = Snapshot(work.Path());
    std::vector<std::string> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
    EXPECT_TRUE(changed.empty()) << changed.front();
    for (const auto& entry : fs::directory_iterator(outputs.path))
        EXPECT_EQ(entry.path().filename().string().rfind("DIAGNOSTICS_", 0), std::string::npos) << entry.path();
}
