// What the benchmark race on the sample level shows a player, read from the activity counts its results
// block logs ("Race activity: <what> N"): the drivers posed in their seats every frame, collisions that
// scrape sparks off the cars, skid marks, pedestrians that walk, take fright and die and bleed, the race
// camera following the car, the HUD's position, laps, speed, damage, race order and announcements, and
// the level's power-up pick-ups collected and every power-up type used; and the driver posed in the
// scripted run's race through the menus. The benchmark races with damage off: the hits that make hit
// effects, crumple the cars and sound are checked in the menus' race to the finish, which has damage on
// (race_finish_test.cpp). The arena's derby, a benchmark run with damage on, shows the cars wrecked, split
// and blown up, dirt and soot on them, a splash in its pool, its crates broken and every power-up type used.
#include "main_job_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// Every power-up type of the sample: each one's actions are counted by its name.
const char* const kPowerupTypes[] = {"NITRO", "REPAIR", "SHIELD",   "SHOCKWAVE", "GRAPPLE",
                                     "MINE",  "BLACKOUT", "CASH", "PANIC",     "DEMOLISH"};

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

TEST(RaceActivity, TheBenchmarkRaceShowsItsDriversCollisionsPedestriansCameraHudAndPowerups) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    const BenchmarkRaceRun& run = SharedBenchmarkRace().run;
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
        "scrape sparks",         // the cars' hits scrape sparks off them (the sample cars' collision effect)
        "skid marking frames",   // the human's car lays skid marks (the balanced profile's level 3)
        "ped walk targets",      // the sample's pedestrians walk about
        "peds scared",           // take fright at the cars
        "peds killed",           // and die under them
        "blood splats",          // bleeding where they are hit
        "blood pools",           // and where their bodies come to rest
        "blood splatters",       // and where the organs of one torn apart land
        "hud position changes",  // the HUD shows the human's place
        "hud laps changes",
        "hud speed changes",
        "hud damage changes",
        "hud race order changes",
        "hud announcements",
        "powerups awarded",      // the cars drive through the level's pick-ups and collect them
        "powerups fired",        // and the computer drivers use them
        "breakables broken",     // the demolition power-up breaks the crates by the road
    };
    for (const char* what : seen) EXPECT_GT(count(what), 0) << what;
    // The types that act as they are collected each do what they do at least once, and so do the held ones
    // the drivers fired when they first used a power-up twenty seconds in: which of them each driver holds
    // then depends on the rows its line went through (today the mine and the nitro; the shock wave and the
    // grapple are seen in the derby).
    for (const char* type : {"REPAIR", "SHIELD", "MINE", "BLACKOUT", "CASH", "PANIC", "DEMOLISH", "NITRO"})
        EXPECT_GT(count(("powerup " + std::string(type) + " actions").c_str()), 0) << type;
}

TEST(RaceActivity, TheArenaDerbyWrecksSplitsAndBlowsUpCarsAndUsesEveryPowerup) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    const BenchmarkRaceRun run = RunBenchmarkRace(std::string(), {}, {}, "arena:race_derby");
    ASSERT_TRUE(run.ended.exited && run.ended.code == 0)
        << "the run did not end by itself with 0 (signal 14 is the time limit): " << run.ended.code << "\n"
        << run.ended.err;
    const Activity activity = ReadActivity(run.log);
    ASSERT_GT(activity.racingUpdates, 0) << "no results block";
    EXPECT_FALSE(run.csv.empty()) << "the derby's report";
    const auto count = [&](const std::string& what) {
        const auto found = activity.counts.find(what);
        return found == activity.counts.end() ? -1 : found->second;
    };
    const char* const seen[] = {
        "vehicles wrecked",    // the derby's cars are wrecked (the bodywork's damage)
        "wreck explosions",    // and blow up
        "vehicles split",      // the shock wave and the mines cut cars in two
        "dirt decals",         // the arena's dirt floor throws dirt on the cars
        "soot decals",         // and the burning wrecks are sooted
        "water splashes",      // a car drives into the pool
        "breakables broken",   // its crates burst
        "crumples",            // damage is on: the hits crumple the cars
    };
    for (const char* what : seen) EXPECT_GT(count(what), 0) << what;
    for (const char* type : kPowerupTypes) EXPECT_GT(count("powerup " + std::string(type) + " actions"), 0) << type;
}

// The scripted run of scripts/run.sh goes through the menus with a fresh profile, whose player has chosen
// no driver: the car seats its own default driver, and the race poses that figure every frame as the
// benchmark race poses its computer drivers' figures.
TEST(RaceActivity, TheMenusRaceOfAFreshProfilePosesTheCarsOwnDriverEveryFrame) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    WorkFolder folder;
    setenv("QV_SCRIPTED_KEYS", "RETURN@10 RETURN@20 RETURN@30 UP@70-30000", 1);
    setenv("QV_CLOSE_AFTER_RACE_FRAMES", "100", 1);
    const Ended ended = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS"}, "30000",
                                kBenchmarkRunTimeLimitSeconds);
    unsetenv("QV_SCRIPTED_KEYS");
    unsetenv("QV_CLOSE_AFTER_RACE_FRAMES");
    ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << "\n" << ended.err;
    const std::string log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    ASSERT_NE(log.find("Race progress: closing the window after 100 racing updates"), std::string::npos) << log;
    const Activity activity = ReadActivity(log);
    ASSERT_EQ(activity.racingUpdates, 100) << log;
    const auto poses = activity.counts.find("driver poses");
    ASSERT_NE(poses, activity.counts.end()) << log;
    EXPECT_GE(poses->second, activity.racingUpdates) << "the human's car has a driver figure without a body";
}

}  // namespace
}  // namespace qv_main_job_test
