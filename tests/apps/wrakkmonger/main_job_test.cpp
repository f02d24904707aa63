// The game program's main job, run as a child process in a fresh working folder holding the sample data:
// how it ends under any address-space limit, what it leaves behind on a first run, what it does with a
// damaged configuration file or scripts archive, the single-instance guard between copies of the game, and the benchmark
// run's race on the sample level.
#include "main_job_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "game/profile/PlayerProfileKeys.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "platform/win32/qvWin_Mutex.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace qv_main_job_test {

// The frames a run that goes into a race lasts before its window closes: the race's loading runs on jobs
// while the frames go by.
constexpr const char* kRaceRunFrames = "300";

TEST(MainJob, AFirstRunWritesTheSystemLogIntoTheLogFolderItMakes) {
    WorkFolder folder;
    const Ended ended = RunGame(folder.Path(), 0);
    ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << " " << ended.err;
    EXPECT_NE(ReadAll(folder.Path() + "/LOGS/SystemLog.txt").find("Logging system initialised"), std::string::npos);
    // The user configuration is written back at exit, from the sample's "balanced" profile.
    const std::string config = ReadAll(folder.Path() + "/config.lua");
    EXPECT_EQ(config.rfind("config = {\n", 0), 0u) << config;
    EXPECT_NE(config.find("settings_version = "), std::string::npos) << config;
}

// What scripts/run.sh runs: the game on the sample data until the window closes (after a few front-end
// frames), with the session log asked for. Every start-up step's line is there in its order, the front
// end was entered and ran its frames (the run reports how long start-up took to its first one), and the
// engine's log closed on the way out.
TEST(MainJob, TheGameStartsUpIntoTheFrontEndAndEndsCleanly) {
    WorkFolder folder;
    const Ended ended = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS"});
    ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << " " << ended.err;
    const std::string log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    ASSERT_EQ(MissingStartupStep(log), "") << "missing or out of order\n" << log;
    EXPECT_EQ(log.find("PostDeferredMessage"), std::string::npos) << "nothing asked for another state\n" << log;
    const std::size_t reported = ended.out.find("Start-up: ");
    EXPECT_TRUE(reported != std::string::npos &&
                ended.out.find(" ms to the first front-end frame\n", reported) != std::string::npos)
        << ended.out;
    EXPECT_NE(ReadAll(folder.Path() + "/LOGS/SystemLog.txt").find("Logging system closing down"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder.Path() + "/config.lua"));
    // The boot script and every front-end package made their menus: no script failed to load.
    const std::string script = ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT");
    for (const char* miss : {"Could not load", "could not load", "module not found", "rror"})
        EXPECT_EQ(script.find(miss), std::string::npos) << miss << "\n" << script;
}

// A damaged configuration file is never replaced by the defaults at exit with no word: the game starts
// on the defaults, keeps the player's file beside it as config.lua.bad, says so in its log, and writes a
// fresh config.lua at exit.
TEST(MainJob, ADamagedConfigIsKeptAsBadAndNamedInTheLog) {
    WorkFolder folder;
    const std::string damaged = "config = { settings_version = 3, display = { vsync = false, gam";
    { std::ofstream(folder.Path() + "/config.lua", std::ios::binary) << damaged; }
    const Ended ended = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS"});
    ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << " " << ended.err;
    EXPECT_EQ(ReadAll(folder.Path() + "/config.lua.bad"), damaged);
    const std::string config = ReadAll(folder.Path() + "/config.lua");
    EXPECT_EQ(config.rfind("config = {\n", 0), 0u) << config;
    const std::string log = ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT");
    const std::size_t at = log.find("Configuration file config.lua is damaged (config.lua:1:");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("): kept as config.lua.bad, the default settings apply"), std::string::npos) << line;
}

// A scripts archive that is there but does not mount leaves the game nothing to start its menus with: the
// game says so on standard error, naming the archive, and ends with a non-zero exit code.
TEST(MainJob, AScriptsArchiveThatDoesNotMountEndsTheGameSayingSo) {
    WorkFolder folder;
    { std::ofstream(folder.Path() + "/ZAD/scripts.zad", std::ios::binary | std::ios::trunc) << "no archive at all"; }
    const Ended ended = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS"});
    EXPECT_TRUE(ended.exited) << "ended by signal " << ended.code << "\n" << ended.err;
    EXPECT_NE(ended.code, 0);
    EXPECT_NE(ended.err.find("The game's scripts archive ZAD\\scripts.zad could not be mounted"), std::string::npos)
        << ended.err;
}

// The local player's profile, the platform user's, with the cloud off: a first run makes it with the
// defaults and saves it at exit in the save-game folder under the documents folder, named from the user's
// platform id; the next run loads it from there. A damaged profile is refused, kept beside the new one as
// ".bad", and the run still ends cleanly.
TEST(MainJob, TheLocalProfileIsMadeSavedLoadedAndADamagedOneKeptAside) {
    WorkFolder folder;
    setenv("QV_GALAXY_USER", "tester", 1);
    const std::string key =
        PlayerProfile_ProfileKey(static_cast<std::int32_t>(static_cast<std::uint32_t>(qvGalaxy_IdForName("tester"))));
    const std::string saves = folder.Path() + "/Documents/Wrakkmonger Deep Havoc/savegames";
    const std::string file = saves + "/" + key + ".lua";
    const Ended first = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS", "-disable_cloud"});
    ASSERT_TRUE(first.exited && first.code == 0) << first.code << " " << first.err;
    std::string log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    EXPECT_NE(log.find("Profile not found, creating defaults."), std::string::npos) << log;
    const std::string saved = ReadAll(file);
    ASSERT_EQ(saved.rfind("--", 0), 0u) << saved;
    EXPECT_EQ(saved.substr(9, 2), "\r\n");
    EXPECT_NE(saved.find("Players = \r\n{\r\n  " + key + " = "), std::string::npos) << saved;
    std::size_t lineEnds = 0;
    for (std::size_t at = saved.find('\n'); at != std::string::npos; at = saved.find('\n', at + 1)) {
        ++lineEnds;
        ASSERT_EQ(saved[at - 1], '\r') << "every line end is CR LF, not the one at " << at;
    }
    EXPECT_GT(lineEnds, 10u);

    // The session log is appended to from run to run: each run reads its own.
    fs::remove(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    const Ended second = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS", "-disable_cloud"});
    ASSERT_TRUE(second.exited && second.code == 0) << second.code << " " << second.err;
    log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    EXPECT_NE(log.find("Loading player profile (LOCAL): " + saves + "/" + key + ".lua"), std::string::npos) << log;
    EXPECT_EQ(log.find("Profile not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("Save game invalid"), std::string::npos) << log;

    std::string damaged = saved;
    damaged[2] = damaged[2] == '0' ? '1' : '0';  // the digest no longer matches
    { std::ofstream(file, std::ios::binary) << damaged; }
    fs::remove(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    const Ended third = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS", "-disable_cloud"});
    ASSERT_TRUE(third.exited && third.code == 0) << third.code << " " << third.err;
    log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    EXPECT_NE(log.find("Warning: Save game invalid. Using default."), std::string::npos) << log;
    EXPECT_EQ(ReadAll(file + ".bad"), damaged);
    EXPECT_EQ(ReadAll(file).rfind("--", 0), 0u) << "a fresh profile is written in its place";
    EXPECT_NE(third.err.find("could not be read: kept as " + file + ".bad"), std::string::npos) << third.err;
}

// With a user signed in to the platform, the profile is saved in the platform's cloud instead (the local
// client keeps it in the user's cloud folder under its state folder), and the next run loads it from there.
TEST(MainJob, TheProfileGoesToThePlatformsCloud) {
    WorkFolder folder;
    setenv("QV_GALAXY_USER", "tester", 1);
    const std::uint64_t id = qvGalaxy_IdForName("tester");
    const std::string key = PlayerProfile_ProfileKey(static_cast<std::int32_t>(static_cast<std::uint32_t>(id)));
    const std::string cloud = folder.Path() + "/galaxy/users/" + std::to_string(id) + "/cloud/" + key + ".lua";
    const Ended first = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS"});
    ASSERT_TRUE(first.exited && first.code == 0) << first.code << " " << first.err;
    EXPECT_EQ(ReadAll(cloud).rfind("--", 0), 0u) << "the stored form, digest line first";
    EXPECT_FALSE(fs::exists(folder.Path() + "/Documents/Wrakkmonger Deep Havoc/savegames/" + key + ".lua"));
    fs::remove(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    const Ended second = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS"});
    ASSERT_TRUE(second.exited && second.code == 0) << second.code << " " << second.err;
    const std::string log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    EXPECT_NE(log.find("Loading player profile (CLOUD): \\" + key + ".lua"), std::string::npos) << log;
    EXPECT_EQ(log.find("Profile not found"), std::string::npos) << log;
}

// Takes the game's single-instance lock in a process of its own, the way a running copy of the game holds
// it, until Release() (or destruction) ends that process.
class RunningCopy {
public:
    explicit RunningCopy(const std::string& runtime) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(m_release) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(m_release[1]);  // so that the parent's close reaches the read below as its end
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            char answer = qvWin_CreateMutex("Global\\Wrakkmonger: Deep Havoc", true) ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1 || read(m_release[0], &answer, 1) < 0) _exit(1);
            _exit(0);
        }
        char answer = 'n';
        m_held = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
        close(ready[1]);
        close(m_release[0]);
    }
    ~RunningCopy() { Release(); }
    bool Held() const { return m_held; }
    void Release() {
        if (m_pid <= 0) return;
        close(m_release[1]);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_held = false;
};

TEST(MainJob, ASecondCopyWarnsAndEndsWithoutStarting) {
    char pattern[] = "/tmp/qv_main_job_runtime_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string runtime = pattern;
    {
        RunningCopy first(runtime);
        ASSERT_TRUE(first.Held());
        WorkFolder second;
        const Ended ended = RunGame(second.Path(), 0, runtime);
        ASSERT_TRUE(ended.exited) << ended.err;
        EXPECT_EQ(ended.code, 0);
        EXPECT_NE(ended.err.find("[Wrakkmonger: Deep Havoc] Wrakkmonger: Deep Havoc is currently running. "
                                 "Please terminate it."),
                  std::string::npos)
            << ended.err;
        EXPECT_FALSE(fs::exists(second.Path() + "/config.lua")) << "no application was made";
        EXPECT_FALSE(fs::exists(second.Path() + "/LOGS"));

        first.Release();
        WorkFolder third;
        const Ended later = RunGame(third.Path(), 0, runtime);
        ASSERT_TRUE(later.exited && later.code == 0) << later.code << " " << later.err;
        EXPECT_TRUE(fs::exists(third.Path() + "/config.lua"));
    }
    std::error_code ignored;
    fs::remove_all(runtime, ignored);
}

TEST(MainJob, UnderAnyAddressSpaceLimitTheProgramReportsAndEndsCleanly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes need more address space than any limit tried here";
#endif
    // From too little to load the program at all, through failures in static constructors (the
    // memory manager's first start) and in engine start-up, to enough.
    bool failed_before_main = false;
    bool program_ran = false;
    for (rlim_t limit = 4u << 20; limit <= 32u << 20; limit += 512u << 10) {
        SCOPED_TRACE(std::to_string(limit >> 10) + " KB");
        WorkFolder folder;
        const Ended ended = RunGame(folder.Path(), limit);
        // Below what the program's own image needs, the kernel ends the exec with SIGSEGV before any of
        // its code runs (the image grows with the game, so the lowest limits reach this in time).
        if (!program_ran && !ended.exited && ended.code == SIGSEGV && ended.err.empty()) continue;
        program_ran = true;
        // Just above that, the system's GL dispatch library (loaded with the program, before any of its code)
        // may find too little room for its own table and abort in its constructor: the system's failure, not
        // the program's, and only in a window of a few hundred KB whose place moves with the image's size.
        if (!ended.exited && ended.code == SIGABRT && ended.err.find("Could not allocate dispatch index array") != std::string::npos)
            continue;
        ASSERT_TRUE(ended.exited) << "killed by signal " << ended.code << ": " << ended.err;
        // 127: the loader could not map the program's libraries.
        ASSERT_TRUE(ended.code == 0 || ended.code == 1 || ended.code == 127) << ended.code << ": " << ended.err;
        if (ended.code == 1) {
            EXPECT_EQ(ended.err.rfind("[Wrakkmonger: Deep Havoc] ", 0), 0u) << ended.err;
            failed_before_main |= ended.err.find("Cannot allocate child memory pool") != std::string::npos;
        }
    }
    EXPECT_TRUE(failed_before_main) << "no limit made the memory manager's first start fail";
}


// The benchmark run on the sample level: the game leaves the front end for the race, whose set-up finds the
// cars the run's script names, its game type's rules, the level's placements and their accessory types;
// the window closing mid-race ends it cleanly.
TEST(MainJob, TheBenchmarkRunRacesOnTheSampleLevelWithTheCarsAndRulesItNames) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole game program loads its race too slowly under ThreadSanitizer for this run's frame count; "
                    "the boot test's in-process race runs there";
#endif
    WorkFolder folder;
    // A benchmark run leaves the game-wide managers to the end of the process (it quits right after its
    // report), so a leak check of the child would list them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    setenv("ASAN_OPTIONS", (kept.empty() ? std::string("detect_leaks=0") : kept + ":detect_leaks=0").c_str(), 1);
    const Ended ended = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS", "-bench", "sample:race_lap"}, kRaceRunFrames);
    if (asan) {
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << " " << ended.err;
    const std::string session = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    std::size_t at = 0;
    for (const char* line : {"Starting Race Session", "CGameTrack SetLevelPath [LEVELS]\\sample\\", "Exiting SetupEverytime",
                             "Exiting SetupETMainThread", "Destruct Race(exit)"}) {
        at = session.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order\n" << session;
    }
    // The session's block says what the race is made of.
    at = 0;
    for (const char* line : {"Setting up race session (minimal: false)\n", " level:          sample\n", " race:           race_lap\n",
                             "Game rules: ", "Local game\n", " cops enabled: "}) {
        at = session.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " missing or out of order\n" << session;
    }
    const std::string script = ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT");
    for (const char* miss : {"Failed to load vehicle", "game_rules.death_race", "Checkpoint", "Could not load level lump",
                             "levels.sample.level"}) {
        EXPECT_EQ(script.find(miss), std::string::npos) << miss << "\n" << script;
    }
}

// A headless run with scripted key presses goes through the menus as a player would: the select key on the
// legal notice, the start screen and the race set-up starts a race on the sample level; the window closing
// mid-race ends the game cleanly. Down to the garage button, the same key visits the car lot (another
// car, raced), the options (a volume and the resolution, applied) and the profile first. A script of keys
// that does not read ends the game before it starts.
TEST(MainJob, ScriptedKeyPressesTakeTheFrontEndToARace) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole game program loads its race too slowly under ThreadSanitizer for this run's frame count; "
                    "the boot test's in-process race runs there";
#endif
    struct Case {
        const char* keys;
        bool races;
        bool visitsGarage;
    };
    for (const Case& run : {Case{"RETURN@10 RETURN@20 RETURN@30", true, false},
                            Case{"RETURN@10 DOWN@14 DOWN@17 RETURN@20 RETURN@30 RETURN@40 RETURN@50 RETURN@60", true, true},
                            Case{"RETURN@ten", false, false}}) {
        WorkFolder folder;
        setenv("QV_SCRIPTED_KEYS", run.keys, 1);
        const Ended ended = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS"}, kRaceRunFrames);
        unsetenv("QV_SCRIPTED_KEYS");
        if (!run.races) {
            EXPECT_TRUE(ended.exited && ended.code == 1) << ended.code;
            EXPECT_NE(ended.err.find("QV_SCRIPTED_KEYS does not read as KEY@FRAME items: RETURN@ten"), std::string::npos)
                << ended.err;
            EXPECT_FALSE(fs::exists(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT"));
            continue;
        }
        ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << " " << ended.err;
        const std::string session = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
        std::size_t at = 0;
        if (run.visitsGarage) {
            for (const char* line : {"Menu entered: frontend.start_screen\r\n", "Menu entered: frontend.car_lot\r\n",
                                     "Car lot: player 1 chose cyclone\r\n", "Menu entered: frontend.options\r\n",
                                     "Menu entered: frontend.profile\r\n", "Volume: master_volume 80 to 70, heard at once",
                                     "Display mode: asked ", "Menu entered: frontend.race_setup\r\n",
                                     "car:cyclone  paint job: default  type: local human"}) {
                at = session.find(line, at);
                ASSERT_NE(at, std::string::npos) << line << " missing or out of order\n" << session;
            }
            // The display opened the mode asked, which is not the one it had.
            const std::size_t mode = session.find("Display mode: asked ");
            const std::string text = session.substr(mode, session.find('\r', mode) - mode);
            const std::size_t asked = std::strlen("Display mode: asked ");
            const std::string size = text.substr(asked, text.find(' ', asked) - asked);
            EXPECT_NE(text.find(", opened " + size), std::string::npos) << text;
            at = 0;
        }
        for (const char* line : {"Menu entered: frontend.boot\r\n", "Menu entered: frontend.legal\r\n",
                                 "Menu entered: frontend.start_screen\r\n", "Menu entered: frontend.race_setup\r\n",
                                 "AdvanceToGame", "Starting Race Session", "Menu entered: frontend.loading\r\n",
                                 " level:          sample\n", " race:           race_lap\n", "Game rules: death_race\n",
                                 "Exiting SetupETMainThread", "Destruct Race(exit)"}) {
            at = session.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " missing or out of order\n" << session;
        }
    }
}

}  // namespace qv_main_job_test
