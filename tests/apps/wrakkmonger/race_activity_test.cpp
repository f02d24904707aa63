// What the benchmark race on the sample level shows a player, read from the activity counts its results
// block logs ("Race activity: <what> N"): the drivers posed in their seats every frame, collisions that
// make hit effects, scrape sparks off the cars, crumple them and sound, skid marks, pedestrians that
// walk, take fright and die and bleed, the race camera following the car, and the HUD's position, laps,
// speed, damage, race order and announcements.
#include "main_job_support.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace qv_main_job_test {
namespace {

// Every "Race activity:" count of the log by its name, and the racing updates.
struct Activity {
    std::map<std::string, long long> counts;
    long long racingUpdates = -1;
};

Activity ReadActivity(const std::string& log) {
    Activity activity;
    static const std::regex count(R"(Race activity: (.*) (\d+)\r?$)");
    static const std::regex updates(R"(Race result: (\d+) racing updates)");
    std::istringstream lines(log);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, count)) {
            activity.counts[m[1]] = std::stoll(m[2]);
        } else if (std::regex_search(line, m, updates)) {
            activity.racingUpdates = std::stoll(m[1]);
        }
    }
    return activity;
}

TEST(RaceActivity, TheBenchmarkRaceShowsItsDriversCollisionsPedestriansCameraAndHud) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    const BenchmarkRaceRun run = RunBenchmarkRace();
    ASSERT_TRUE(run.ended.exited && run.ended.code == 0)
        << "the run did not end by itself with 0 (signal 14 is the time limit): " << run.ended.code << "\n"
        << run.ended.err;
    const Activity activity = ReadActivity(run.log);
    ASSERT_GT(activity.racingUpdates, 0) << "no results block";
    const auto count = [&](const char* what) {
        const auto found = activity.counts.find(what);
        return found == activity.counts.end() ? -1 : found->second;
    };

    // Six cars, each with a figure in its seat: every racing frame poses at least one of them (the
    // figures of the cars that are not hidden, each frame of the count-down and the race).
    EXPECT_GE(count("driver poses"), activity.racingUpdates) << "the drivers' figures are not posed every frame";
    // The race camera follows the human's car every racing frame.
    EXPECT_GE(count("camera follow frames"), activity.racingUpdates / 2);

    // What each check needs at least once in the race.
    const char* const seen[] = {
        "hit effects",           // the cars hit the level and each other
        "scrape sparks",         // and the hits scrape sparks off them (the sample cars' collision effect)
        "crumples",              // and their parts give way
        "crash sounds",
        "skid marking frames",   // the human's car lays skid marks (the balanced profile's level 3)
        "ped walk targets",      // the sample's pedestrians walk about
        "peds scared",           // take fright at the cars
        "peds killed",           // and die under them
        "blood splats",          // bleeding where they are hit
        "hud position changes",  // the HUD shows the human's place
        "hud laps changes",
        "hud speed changes",
        "hud damage changes",
        "hud race order changes",
        "hud announcements",
    };
    for (const char* what : seen) EXPECT_GT(count(what), 0) << what;
}

}  // namespace
}  // namespace qv_main_job_test
