// The front end's race on the sample, run by the game program itself the way a player starts it (through
// the menus with the keyboard): the player's car against five computer cars, damage on, two laps of the
// lap rules. The player holds the accelerator for the first stretch of the race only, so its car runs up
// the start straight into the first corner's barrier and stays there; the computer drivers must still race
// both laps to the finish, whatever they met on the way (crashes, stuns, recoveries, the attacks on the
// player's car). Held all race long, the accelerator takes the player's car round the loop along its outer
// barriers, and with its rivals held up by their attacks on it, it finished first: the race stops ten
// seconds after the local human's finish, and the cars still on their second lap never finished.
//
// The run is on the virtual clock with the recording render device, so that a racing update is a 40 ms
// mechanics step however slow the machine; the test watches the session log and closes the window (as a
// player would) once every computer car has finished, once the player's car has finished (the race stops
// soon after), or when the racing time allowed for two laps is up.
#include "main_job_support.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace qv_main_job_test {
namespace menus_race {
namespace {

constexpr int kComputerCars = 5;
constexpr int kLaps = 2;
// The human's car in the front end's line-up.
constexpr const char* kHumanCar = "vanguard_r";
// The keys: through the menus into the race, then the accelerator (the main loop's frames 70 to 400) for the
// count-down and the race's first fifteen seconds or so.
constexpr const char* kKeys = "RETURN@10 RETURN@20 RETURN@30 UP@70-400";
// Once the player's car has finished, the race runs on for ten seconds of racing and stops; the window is
// closed this long (of the test's own clock) after the finish was logged.
constexpr auto kAfterHumansFinish = std::chrono::seconds(30);
// Two laps of the sample's 1,023 m loop take some 70 s at racing speed; a driver that crashed, was
// stunned and put back on the road now and then needs up to twice that. 180 s of racing is ample for
// every one of them; a driver that is lost, circling or waiting at a stranded car takes far longer.
constexpr int kRacingMsAllowed = 180000;
// One racing update of the virtual clock's run is one 40 ms step; the window closes by itself a little
// past the time allowed, should the test's own close not come.
constexpr const char* kFrameStepMs = "40";
constexpr int kStepMs = 40;
constexpr int kRacingUpdatesLimit = kRacingMsAllowed / kStepMs + 250;
// Far above the run's minute (several under the sanitizers): a run that hangs fails.
constexpr unsigned kRunTimeLimitSeconds = 900;

struct Result {
    int laps = -1;
    bool finished = false;
    std::string end;
    int timeMs = -1;
};

struct RaceLog {
    int cars = 0;
    std::map<std::string, int> finishMs;   // the computer cars' finishes, by car
    std::map<std::string, Result> results;  // every car's result line, by car
    bool resultsWritten = false;            // the updates line closes the results block
    bool humanFinished = false;
};

// The progress lines of one car (its gates, laps and finish), to show where a car that did not finish went.
std::string ProgressOf(const std::string& log, const std::string& car) {
    const std::string tag = "(" + car + ")";
    std::istringstream lines(log);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("Race progress: ");
        if (at != std::string::npos && line.find(tag) != std::string::npos) found += line.substr(at) + "\n";
    }
    return found;
}

RaceLog ReadRaceLog(const std::string& log) {
    static const std::regex started(R"(Race progress: started with (\d+) cars)");
    static const std::regex finish(R"(Race progress: player \d+ \((\S+)\) finished at (\d+) ms)");
    static const std::regex result(
        R"(Race result: player \d+ \((\S+)\) laps (\d+), finished (yes|no), end ([a-z ]+), time (\d+) ms)");
    static const std::regex updates(R"(Race result: \d+ racing updates)");
    RaceLog race;
    std::istringstream lines(log);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, started)) {
            race.cars = std::stoi(m[1]);
        } else if (std::regex_search(line, m, finish)) {
            if (m[1] != kHumanCar) {
                race.finishMs[m[1]] = std::stoi(m[2]);
            } else {
                race.humanFinished = true;
            }
        } else if (std::regex_search(line, m, result)) {
            race.results[m[1]] = {std::stoi(m[2]), m[3] == "yes", m[4], std::stoi(m[5])};
        } else if (std::regex_search(line, m, updates)) {
            race.resultsWritten = true;
        }
    }
    return race;
}

TEST(RaceFinish, EveryComputerCarOfTheMenusRaceFinishesBothLapsWithDamageOn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    WorkFolder folder;
    // The race leaves its game-wide managers to the end of the process when its window closes mid-race.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    setenv("ASAN_OPTIONS", (kept.empty() ? std::string("detect_leaks=0") : kept + ":detect_leaks=0").c_str(), 1);
    setenv("QV_SCRIPTED_KEYS", kKeys, 1);
    setenv("QV_CLOSE_AFTER_RACE_FRAMES", std::to_string(kRacingUpdatesLimit).c_str(), 1);
    setenv("QV_FIXED_FRAME_MS", kFrameStepMs, 1);
    const pid_t game = StartGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS", "-renderer", "record"},
                                 "100000", kRunTimeLimitSeconds);
    unsetenv("QV_SCRIPTED_KEYS");
    unsetenv("QV_CLOSE_AFTER_RACE_FRAMES");
    unsetenv("QV_FIXED_FRAME_MS");
    if (asan) {
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    ASSERT_GT(game, 0);
    // Once every computer car has finished there is nothing left to see: the window is closed as a player
    // closes it (the game takes the termination signal so), and the race writes its results.
    // A race the player's car finished stops soon after, and its racing updates with it: the window is
    // closed then too, so that the results say which cars had not finished (rather than the run's time
    // limit ending a game that waits on its win screen).
    const std::string logPath = folder.Path() + "/RUNLOGS/SESSION_LOG.TXT";
    std::optional<std::chrono::steady_clock::time_point> humanFinishSeen;
    for (;;) {
        // Ended by itself (the racing updates' limit, or a fault): left to be collected below.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(game), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == game) break;
        const RaceLog sofar = ReadRaceLog(ReadAll(logPath));
        if (sofar.humanFinished && !humanFinishSeen) humanFinishSeen = std::chrono::steady_clock::now();
        if (static_cast<int>(sofar.finishMs.size()) >= kComputerCars ||
            (humanFinishSeen && std::chrono::steady_clock::now() - *humanFinishSeen > kAfterHumansFinish)) {
            kill(game, SIGTERM);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const Ended ended = WaitForGame(folder.Path(), game);
    const std::string log = ReadAll(logPath);
    const RaceLog race = ReadRaceLog(log);
    ASSERT_EQ(race.cars, kComputerCars + 1) << "the front end's race did not start with its six cars";
    ASSERT_TRUE(race.resultsWritten) << "no results block: the run ended " << ended.code << "\n" << ended.err;
    ASSERT_EQ(race.results.size(), static_cast<std::size_t>(kComputerCars + 1));
    EXPECT_FALSE(race.humanFinished) << "the player's car finished, and the race stopped ten seconds later";
    for (const auto& [car, result] : race.results) {
        if (car == kHumanCar) continue;
        SCOPED_TRACE(car);
        EXPECT_TRUE(result.finished) << "laps " << result.laps << ", end " << result.end << "; its progress:\n"
                                     << ProgressOf(log, car);
        EXPECT_EQ(result.end, "finish");
        EXPECT_EQ(result.laps, kLaps);
        EXPECT_LE(result.timeMs, kRacingMsAllowed);
        ASSERT_EQ(race.finishMs.count(car), 1u) << "no finish line in the progress";
        EXPECT_EQ(race.finishMs.at(car), result.timeMs);
    }
    // With damage on (the benchmark races with it off) the cars' hits make hit effects, crumple them and
    // sound: the results block counts each.
    for (const char* what : {"hit effects", "crumples", "crash sounds"}) {
        const std::regex count(std::string("Race activity: ") + what + R"( (\d+))");
        std::smatch found;
        EXPECT_TRUE(std::regex_search(log, found, count) && std::stoll(found[1]) > 0) << what;
    }
}

}  // namespace
}  // namespace menus_race
}  // namespace qv_main_job_test
