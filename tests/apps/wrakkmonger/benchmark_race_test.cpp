// What the benchmark race on the sample level does with what is not a car, and what its report says, read
// from its session log and its CSV report: its loose bodies (run-down pedestrians, their limbs and gibs,
// anything thrown) fall as thrown things do and end where the race was, beside the track; no driver
// leaves a car that was neither wrecked nor stopped hard enough to throw them out; and the report's times
// are the wall times the run took, its rows the racing frames, its cars named once each.
#include "main_job_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qv_main_job_test {
namespace {

// The cars of the benchmark's line-up.
constexpr int kBenchmarkCars = 6;
// A body thrown up under gravity climbs for as long as its upward speed lasts: a second is 10 m/s up (a
// driver's head is launched at that), more than a car's hit gives anything.
constexpr int kLongestFreeClimbMs = 1000;
// Where the bodies that moved may lie at the end: near the road the cars drove (a verge, a pavement),
// not in the air above it.
constexpr double kFarthestAcrossMetres = 50.0;
constexpr double kHighestAboveMetres = 2.5;
// The forward loss of a step that throws a seated driver out, and the sideways change that keeps them in
// (the game parameters' defaults), with a margin for the step's gravity and turn.
constexpr double kEjectingForwardLoss = 48.0;
constexpr double kKeepingSidewaysChange = 8.5;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator)) fields.push_back(field);
    return fields;
}

const BenchmarkRaceRun& Raced() {
    const BenchmarkRaceRun& run = SharedBenchmarkRace().run;
    EXPECT_TRUE(run.ended.exited && run.ended.code == 0)
        << "the run did not end by itself with 0 (signal 14 is the time limit): " << run.ended.code << "\n"
        << run.ended.err;
    return run;
}

TEST(BenchmarkRaceBodies, NoLooseBodyClimbsWithoutAPushAndTheOnesThatMovedEndBesideTheTrack) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    const BenchmarkRaceRun& run = Raced();
    static const std::regex climbs(
        R"(Race result: loose bodies (\d+) moved, the longest rise without a push (\d+) ms \((\S+)\))");
    static const std::regex lies(
        R"(Race result: loose bodies at the end at most ([\d.]+) m across from the cars' path \((\S+)\), at most (-?[\d.]+) m above it \((\S+)\))");
    int moved = -1;
    int longestRiseMs = -1;
    double across = -1.0;
    double above = -1.0;
    std::smatch m;
    for (const std::string& line : Lines(run.log)) {
        if (std::regex_search(line, m, climbs)) {
            moved = std::stoi(m[1]);
            longestRiseMs = std::stoi(m[2]);
            EXPECT_LE(longestRiseMs, kLongestFreeClimbMs) << "a body rose with nothing pushing it: " << m[3];
        } else if (std::regex_search(line, m, lies)) {
            across = std::stod(m[1]);
            above = std::stod(m[3]);
            EXPECT_LE(across, kFarthestAcrossMetres) << "a body ended far from the track: " << m[2];
            EXPECT_LE(above, kHighestAboveMetres) << "a body ended above the track: " << m[4];
        }
    }
    ASSERT_GE(longestRiseMs, 0) << "no loose-body line in the results";
    ASSERT_GE(across, 0.0) << "no end-position line in the results";
    // The race runs pedestrians down: there are thrown bodies to watch.
    EXPECT_GT(moved, 0);
}

TEST(BenchmarkRaceBodies, NoDriverLeavesACarThatWasNeitherWreckedNorStoppedHardEnough) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    const BenchmarkRaceRun& run = Raced();
    ASSERT_NE(run.log.find("Race result:"), std::string::npos) << "no results block";
    static const std::regex thrown(
        R"(Race progress: player (\d+) \((\S+)\) driver (\d+) thrown out at (\d+) ms: (wrecked|crash), forward speed (-?[\d.]+) to (-?[\d.]+) m/s, sideways change (-?[\d.]+) m/s)");
    std::smatch m;
    for (const std::string& line : Lines(run.log)) {
        if (!std::regex_search(line, m, thrown)) {
            EXPECT_EQ(line.find("thrown out"), std::string::npos) << "a line the check does not read: " << line;
            continue;
        }
        SCOPED_TRACE(line);
        if (m[5] == "wrecked") continue;
        EXPECT_GE(std::stod(m[6]) - std::stod(m[7]), kEjectingForwardLoss) << "the car lost too little speed";
        EXPECT_LT(std::fabs(std::stod(m[8])), kKeepingSidewaysChange) << "the car was jolted sideways";
    }
}

TEST(BenchmarkReport, ItsTimesAreWallTimesItsRowsRacingFramesAndItsCarsNamedOnce) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    const BenchmarkRaceRun& run = Raced();
    const double wallSeconds = SharedBenchmarkRace().wallSeconds;
    const std::vector<std::string> lines = Lines(run.csv);
    ASSERT_GE(lines.size(), 2u) << run.csv;

    // "Level,<level>:<race>, <load time>": the seconds of wall time the loading took, within the run's.
    const std::vector<std::string> level = Fields(lines[0], ',');
    ASSERT_EQ(level.size(), 3u) << lines[0];
    const double loadSeconds = std::stod(level[2]);
    EXPECT_GT(loadSeconds, 0.0) << lines[0];
    EXPECT_LT(loadSeconds, wallSeconds) << "the load time is not wall time: the whole run took " << wallSeconds << " s";

    // "Vehicles,<a>:<b>:...:": each car of the line-up once.
    ASSERT_EQ(lines[1].rfind("Vehicles,", 0), 0u) << lines[1];
    std::vector<std::string> cars = Fields(lines[1].substr(9), ':');
    const std::set<std::string> distinct(cars.begin(), cars.end());
    EXPECT_EQ(cars.size(), static_cast<std::size_t>(kBenchmarkCars)) << lines[1];
    EXPECT_EQ(distinct.size(), cars.size()) << "a car is named twice: " << lines[1];

    // The frame rows: each a racing frame with a period of wall time and the camera the race placed.
    std::size_t at = 0;
    while (at < lines.size() && lines[at].rfind("Period (ms)", 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << "no column heads";
    long long totalMs = 0;
    int rows = 0;
    for (std::size_t i = at + 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        SCOPED_TRACE("row " + std::to_string(rows + 1) + ": " + lines[i]);
        const std::vector<std::string> f = Fields(lines[i], ',');
        ASSERT_EQ(f.size(), 10u);
        const int period = std::stoi(f[0]);
        EXPECT_GT(period, 0) << "a frame without a period";
        totalMs += period;
        const double x = std::stod(f[3]), y = std::stod(f[4]), z = std::stod(f[5]);
        EXPECT_FALSE(x == 0.0 && y == 0.0 && z == 0.0) << "a camera at the origin";
        const double fx = std::stod(f[7]), fy = std::stod(f[8]), fz = std::stod(f[9]);
        EXPECT_NEAR(fx * fx + fy * fy + fz * fz, 1.0, 1e-3) << "the camera's forward axis";
        ++rows;
    }
    EXPECT_GT(rows, 0);
    // The frames' periods add up to the wall time they took, which is within the run's (the virtual clock's
    // 40 ms a frame came to 38 s, three times what the whole run takes in the suite's quick build).
    EXPECT_LE(static_cast<double>(totalMs), wallSeconds * 1000.0) << "the frame periods are not wall time";
}

// After the race its recording is played back through the action replay (-bench_replay), and the replay
// gives the race again: every state hash, crossing and finish. A recording moved a metre at one step
// (QV_DOCTOR_REPLAY_STEP) is caught at that step, and the run fails.
TEST(BenchmarkReplay, ThePlayedBackRaceIsTheRaceAndADoctoredRecordingFailsTheRun) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    const BenchmarkRaceRun& run = Raced();
    const std::regex compared(R"(Replay check: played back \d+ frames, \d+ racing steps from 0 to \d+; (\d+) state )"
                              R"(hashes, (\d+) crossings and (\d+) finishes compared)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.log, m, compared)) << "no replay check in the session log";
    EXPECT_GT(std::stoi(m[1]), 30) << "a state hash every second of a race of more than half a minute";
    EXPECT_GT(std::stoi(m[2]), 0);
    EXPECT_EQ(std::stoi(m[3]), kBenchmarkCars);
    EXPECT_NE(run.log.find("Replay check: passed"), std::string::npos);

    const BenchmarkRaceRun doctored =
        RunBenchmarkRace(std::string(), {"-bench_replay"}, {{"QV_DOCTOR_REPLAY_STEP", "300"}});
    EXPECT_TRUE(doctored.ended.exited && doctored.ended.code == 1) << doctored.ended.code << "\n" << doctored.ended.err;
    EXPECT_NE(doctored.log.find("was moved a metre"), std::string::npos);
    EXPECT_TRUE(std::regex_search(doctored.log, std::regex(R"(Replay check: step 300: vehicles [0-9a-f]{16}, played back)")))
        << "the doctored step is the one found";
    EXPECT_NE(doctored.log.find("Replay check: failed (1 difference)"), std::string::npos);
    EXPECT_FALSE(doctored.csv.empty()) << "the report was written before the replay";
}

}  // namespace
}  // namespace qv_main_job_test
