// The benchmark race on the sample level, run twice by the game program itself (headless, on the virtual
// clock, with the recording render device): each run races to the human's finish by itself, writes its
// report with a row for every racing update and quits cleanly; every car passes the gates in the order the
// lap rules count them, the finishers every gate of every lap, and a car that did not finish had its race
// ended (the rules' time limit or end, or the quit at the human's finish), as its result says; the
// computer drivers keep up with the human's car (which the benchmark has a computer driver drive) gate by
// gate, and that car laps the sample's loop at racing speed; and the two runs step the same world (the
// same state hashes) to the same finish order and times.
#include "main_job_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qv_main_job_test {
namespace {

// The laps of the benchmark's race (its game settings).
constexpr int kBenchmarkLaps = 1;
// The human's car in the benchmark's line-up.
constexpr const char* kHumanCar = "Vanguard_R";
// The sample's loop is 1,023 m: a lap at racing speed (about 29 m/s on the straights, no stops) takes
// some 35 s; a driver that brakes and backs up at its gates, or stands stunned after its crashes, takes
// nearer a minute.
constexpr int kRacingLapMs = 45000;
// Gate by gate, a computer driver passes each gate no later than this share of the human's time to it,
// plus a margin for a later place on the grid.
constexpr double kKeepUpShare = 1.2;
constexpr int kKeepUpMarginMs = 3000;

struct Car {
    std::string name;
    std::vector<int> gates;      // every crossing up to the finish, in order
    std::vector<int> gateTimes;  // the race time of each of them
    bool finished = false;
    int finishMs = -1;
    int laps = -1;     // from the results block
    std::string end;   // how the car's race ended, from the results block
};

// What a run's session log says the race did.
struct RaceRecord {
    int cars = 0;
    int gates = 0;
    long long racingUpdates = -1;
    std::map<int, Car> cars_by_id;
    std::vector<std::string> states;    // "step S vehicles H bodies H"
    std::vector<std::string> progress;  // every progress line, times included
    std::vector<std::string> results;
    std::vector<std::string> activity;  // "Race activity: <what> N", in the order logged
};

RaceRecord ReadRace(const std::string& log) {
    RaceRecord race;
    static const std::regex started(R"(Race progress: started with (\d+) cars, (\d+) checkpoints)");
    static const std::regex crossing(R"(Race progress: player (\d+) \((\S+)\) checkpoint (\d+) at (\d+) ms)");
    static const std::regex finish(R"(Race progress: player (\d+) \((\S+)\) finished at (\d+) ms)");
    static const std::regex state(R"(Race state: (.*))");
    static const std::regex result(R"(Race result: player (\d+) \((\S+)\) laps (\d+), finished (yes|no), end ([a-z ]+), )");
    static const std::regex updates(R"(Race result: (\d+) racing updates)");
    static const std::regex activity(R"(Race activity: .*)");
    std::istringstream lines(log);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (std::regex_search(line, m, started)) {
            race.cars = std::stoi(m[1]);
            race.gates = std::stoi(m[2]);
        } else if (std::regex_search(line, m, crossing)) {
            Car& car = race.cars_by_id[std::stoi(m[1])];
            car.name = m[2];
            if (!car.finished) {
                car.gates.push_back(std::stoi(m[3]));
                car.gateTimes.push_back(std::stoi(m[4]));
            }
        } else if (std::regex_search(line, m, finish)) {
            Car& car = race.cars_by_id[std::stoi(m[1])];
            car.finished = true;
            car.finishMs = std::stoi(m[3]);
        } else if (std::regex_search(line, m, state)) {
            race.states.push_back(m[1]);
            continue;
        } else if (std::regex_search(line, m, result)) {
            Car& car = race.cars_by_id[std::stoi(m[1])];
            car.name = m[2];
            car.laps = std::stoi(m[3]);
            car.end = m[5];
            EXPECT_EQ(m[4] == "yes", car.end == "finish") << line;
            race.results.push_back(line.substr(line.find("Race result:")));
            continue;
        } else if (std::regex_search(line, m, updates)) {
            race.racingUpdates = std::stoll(m[1]);
            continue;
        } else if (std::regex_search(line, m, activity)) {
            race.activity.push_back(m[0]);
            continue;
        } else {
            continue;
        }
        race.progress.push_back(line.substr(line.find("Race progress:")));
    }
    return race;
}

// The lap rules take a car's crossings in order: each one is the gate it must pass next (it moves on), or
// the gate it passed last (crossed again, ignored); any other gate is one it skipped. Returns the gates
// passed in order, or -1 at the first skip; `passTimes` gets the race time of each pass.
int GatesPassedInOrder(const Car& car, int gates, std::vector<int>* passTimes = nullptr) {
    int passed = 0;
    for (std::size_t k = 0; k < car.gates.size(); ++k) {
        const int gate = car.gates[k];
        const int next = passed % gates + 1;
        const int last = passed == 0 ? 0 : (passed - 1) % gates + 1;
        if (gate == next) {
            ++passed;
            if (passTimes) passTimes->push_back(car.gateTimes[k]);
        } else if (gate != last) {
            return -1;
        }
    }
    return passed;
}

// The data rows of the benchmark's CSV: the lines after its column heads.
long long CsvFrameRows(const std::string& csv) {
    std::istringstream lines(csv);
    std::string line;
    long long rows = -1;
    while (std::getline(lines, line)) {
        if (rows >= 0 && !line.empty()) ++rows;
        if (line.rfind("Period (ms)", 0) == 0) rows = 0;
    }
    return rows;
}

struct BenchmarkRun {
    Ended ended;
    RaceRecord race;
    std::string csv;
    std::string workbook;
};

BenchmarkRun RunBenchmark() {
    BenchmarkRaceRun raced = RunBenchmarkRace();
    BenchmarkRun run;
    run.ended = std::move(raced.ended);
    run.race = ReadRace(raced.log);
    run.csv = std::move(raced.csv);
    run.workbook = std::move(raced.workbook);
    return run;
}

TEST(RaceMilestone, TheBenchmarkRaceFinishesReportsEveryFrameAndRepeatsItselfExactly) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "two whole races of the game program take too long under ThreadSanitizer";
#endif
    const BenchmarkRun first = RunBenchmark();
    ASSERT_TRUE(first.ended.exited && first.ended.code == 0)
        << "the run did not end by itself with 0 (signal 14 is the time limit): " << first.ended.code << "\n"
        << first.ended.err;
    const RaceRecord& race = first.race;
    ASSERT_EQ(race.cars, 6) << "the benchmark's six cars did not start";
    ASSERT_GT(race.gates, 0);

    // The report: a row for every racing update, and the workbook beside it.
    EXPECT_GT(race.racingUpdates, 0);
    EXPECT_EQ(CsvFrameRows(first.csv), race.racingUpdates) << "the CSV's frame rows are not the racing updates";
    EXPECT_NE(first.workbook.find("Frames\""), std::string::npos) << "no frames sheet in the workbook";

    // The human's car finished (the run ended at its finish) at racing speed, and every finisher passed
    // every gate of every lap in order; the others passed theirs in order as far as they came, and their
    // results say what ended their race.
    const Car* human = nullptr;
    for (const auto& [id, car] : race.cars_by_id) {
        if (car.name == kHumanCar) human = &car;
    }
    ASSERT_NE(human, nullptr) << "the human's car is not in the log";
    ASSERT_TRUE(human->finished) << "the human's car did not finish";
    EXPECT_LT(human->finishMs, kBenchmarkLaps * kRacingLapMs) << "the human's car did not race its lap";
    std::vector<int> humanPasses;
    GatesPassedInOrder(*human, race.gates, &humanPasses);
    for (const auto& [id, car] : race.cars_by_id) {
        SCOPED_TRACE("player " + std::to_string(id) + " (" + car.name + "), end " + car.end);
        std::vector<int> passes;
        const int passed = GatesPassedInOrder(car, race.gates, &passes);
        EXPECT_GE(passed, 0) << "a gate was skipped";
        if (car.finished) {
            EXPECT_EQ(passed, kBenchmarkLaps * race.gates);
            EXPECT_EQ(car.laps, kBenchmarkLaps);
            EXPECT_EQ(car.end, "finish");
        } else {
            // Still racing when its race was ended: by the rules' time limit or end, or by the quit that
            // follows the human's finish.
            EXPECT_TRUE(car.end == "out of time" || car.end == "rules" || car.end == "quit");
            if (passed >= 0) {
                EXPECT_EQ(car.laps, passed / race.gates);
            }
        }
        // Each gate this car passed, it passed in step with the human's car.
        for (std::size_t k = 0; k < passes.size() && k < humanPasses.size(); ++k) {
            EXPECT_LE(passes[k], kKeepUpShare * humanPasses[k] + kKeepUpMarginMs)
                << "fell behind at gate " << k % race.gates + 1 << " of lap " << k / race.gates + 1;
        }
    }
    EXPECT_EQ(race.results.size(), 6u);

    // The second run steps the same world to the same end.
    const BenchmarkRun second = RunBenchmark();
    ASSERT_TRUE(second.ended.exited && second.ended.code == 0) << second.ended.code << "\n" << second.ended.err;
    EXPECT_FALSE(race.states.empty());
    EXPECT_EQ(second.race.states, race.states) << "the state hashes differ";
    EXPECT_EQ(second.race.progress, race.progress) << "the crossings, laps or finishes differ";
    EXPECT_EQ(second.race.results, race.results) << "the results differ";
    EXPECT_EQ(second.race.racingUpdates, race.racingUpdates);
}

// The arena's derby as a benchmark ("-bench arena:race_derby"), with a state hash at every step.
RaceRecord RunDerby(Ended* ended) {
    BenchmarkRaceRun raced = RunBenchmarkRace(std::string(), {}, {{"QV_STATE_HASH_STEPS", "1"}}, "arena:race_derby");
    *ended = std::move(raced.ended);
    return ReadRace(raced.log);
}

// The "Race activity:" lines of the race's own work: every one but the HUD's ("hud ...").
std::vector<std::string> RaceCounts(const RaceRecord& race) {
    std::vector<std::string> kept;
    for (const std::string& line : race.activity) {
        if (line.rfind("Race activity: hud ", 0) != 0) kept.push_back(line);
    }
    return kept;
}

// The "Race activity:" count of `what`, -1 when the log has none.
long long ActivityCount(const RaceRecord& race, const std::string& what) {
    const std::string key = "Race activity: " + what + " ";
    for (const std::string& line : race.activity) {
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
    }
    return -1;
}

// Two runs of the derby on the virtual clock, started seconds apart (nothing but the clock's steps may
// tell them apart: the effects once drew from a generator seeded with the calendar, and the dirt and soot
// on the cars differed from run to run).
TEST(RaceMilestone, TheArenaDerbyRepeatsItselfExactlyAtEveryStep) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "two whole derbies of the game program take too long under ThreadSanitizer";
#endif
    Ended firstEnded;
    const RaceRecord first = RunDerby(&firstEnded);
    ASSERT_TRUE(firstEnded.exited && firstEnded.code == 0)
        << "the run did not end by itself with 0 (signal 14 is the time limit): " << firstEnded.code << "\n"
        << firstEnded.err;
    ASSERT_GT(first.cars, 1) << "the derby's cars did not start";
    ASSERT_GT(first.racingUpdates, 0) << "no results block";
    // A hash at every step from the race's start on, none skipped.
    ASSERT_FALSE(first.states.empty());
    int expected = -1;
    for (const std::string& state : first.states) {
        int step = -1;
        ASSERT_EQ(std::sscanf(state.c_str(), "step %d ", &step), 1) << state;
        if (expected >= 0) {
            ASSERT_EQ(step, expected) << "a step without its hash";
        }
        expected = step + 1;
    }
    EXPECT_GE(static_cast<long long>(first.states.size()), first.racingUpdates - 1);
    // It ended (its last car running, or its time limit) with every car placed, and cars wrecked and split
    // on the way: the run compared is a derby, not a standstill.
    EXPECT_EQ(first.results.size(), static_cast<std::size_t>(first.cars));
    bool winner = false;
    for (const std::string& result : first.results) winner = winner || result.find(", position 1,") != std::string::npos;
    EXPECT_TRUE(winner) << "no car placed first";
    EXPECT_GT(ActivityCount(first, "vehicles wrecked"), 0);
    EXPECT_GT(ActivityCount(first, "vehicles split"), 0);

    Ended secondEnded;
    const RaceRecord second = RunDerby(&secondEnded);
    ASSERT_TRUE(secondEnded.exited && secondEnded.code == 0) << secondEnded.code << "\n" << secondEnded.err;
    ASSERT_EQ(second.states.size(), first.states.size()) << "the runs raced for different lengths";
    for (std::size_t k = 0; k < first.states.size(); ++k) {
        ASSERT_EQ(second.states[k], first.states[k]) << "the runs part at this step";
    }
    EXPECT_EQ(second.progress, first.progress) << "the crossings, wrecks or finishes differ";
    EXPECT_EQ(second.results, first.results) << "the results (places, distances) differ";
    // The HUD's own counts are left out: they follow the HUD menu script's updates (its race order is read
    // back when the script asks for it), and the menu system times its menus by the real clock, not by the
    // race's steps.
    EXPECT_EQ(RaceCounts(second), RaceCounts(first)) << "the wrecks, splits, effects or power-ups differ";
    EXPECT_EQ(second.racingUpdates, first.racingUpdates);
}

// The benchmark's race with a time limit of 20 s of racing (the rules parameter "game_length"), well
// short of a lap: the rules end the race for every car still racing, and the automated run still writes
// its report at that end and quits.
const char* const kTimeLimitedTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\", game_type = \"death_race\",\n"
    "  players = {{ human = false, car = \"haulmaster\" }, { human = false, car = \"hatchet\" },\n"
    "    { human = true, car = \"Vanguard_R\" }},\n"
    "  game_settings = { laps = 1, game_length = 20 }, peds_enabled = true, cops_enabled = false,\n"
    "  damage_enabled = false, benchmarking_enabled = true },\n"
    "  in_game_tasks = {}, race_finished_task = function() auto:quit() end }\n";
TEST(RaceMilestone, TheRulesTimeLimitEndsTheRaceOfEveryCarStillRacingAndTheRunReportsIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a race of the game program takes too long under ThreadSanitizer";
#endif
    BenchmarkRaceRun raced = RunBenchmarkRace(kTimeLimitedTasks);
    ASSERT_TRUE(raced.ended.exited && raced.ended.code == 0) << raced.ended.code << "\n" << raced.ended.err;
    const RaceRecord race = ReadRace(raced.log);
    ASSERT_EQ(race.cars_by_id.size(), 3u);
    for (const auto& [id, car] : race.cars_by_id) {
        SCOPED_TRACE("player " + std::to_string(id) + " (" + car.name + ")");
        EXPECT_FALSE(car.finished);
        EXPECT_EQ(car.end, "out of time");
        EXPECT_GE(GatesPassedInOrder(car, race.gates), 1) << "the car did not race";
        EXPECT_EQ(car.laps, 0);
    }
    EXPECT_EQ(CsvFrameRows(raced.csv), race.racingUpdates) << "no report at the rules' end";
}

}  // namespace
}  // namespace qv_main_job_test
