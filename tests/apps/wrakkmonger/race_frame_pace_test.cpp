// The benchmark race on the sample level run three times at once by the game program on the real clock (no
// virtual clock), its frames paced far apart: every 10 ms at the least (four frames to a step of 40 ms),
// every 25 ms (one or two frames to a step) and every 70 ms (two steps in some frames, one in others). A
// step is computed from that step's inputs and state alone, whatever the frames between: the runs step the
// same world, the state hash of every step the runs logged agrees, and so do the crossings and finishes up
// to the human's finish. (Two machines of a network race never draw their frames alike.)
#include "main_job_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qv_race_frame_pace_test {
namespace {

using qv_main_job_test::Ended;
using qv_main_job_test::NoLeakCheckInChildren;
using qv_main_job_test::ReadAll;
using qv_main_job_test::StartGame;
using qv_main_job_test::WaitForGame;
using qv_main_job_test::WorkFolder;

// The paces: the least time from one frame to the next, in ms. The first run is the one the others are
// compared with.
constexpr const char* kFramePacesMs[] = {"10", "25", "70"};
constexpr std::size_t kPaces = sizeof kFramePacesMs / sizeof kFramePacesMs[0];
// The human's car of the benchmark's line-up, whose finish the run quits after.
constexpr const char* kHumanCar = "Vanguard_R";
// The benchmark's mechanics step, ms.
constexpr int kStepMs = 40;
// A real-clock run races as long as the race takes, some 40 s; loaded, or under the sanitizers, far longer.
constexpr unsigned kPacedRunTimeLimitSeconds = 900;

struct PacedRun {
    WorkFolder folder;
    pid_t pid = -1;
    Ended ended;
    std::string log;
};

// Starts the benchmark race in the run's folder with every frame at least `frameMs` after the one before
// and a state hash logged at every step.
void Start(PacedRun& run, const char* frameMs) {
    // The child takes the environment as it stands when it is forked.
    setenv("QV_FRAME_INTERVAL_MS", frameMs, 1);
    setenv("QV_STATE_HASH_STEPS", "1", 1);
    run.pid = StartGame(run.folder.Path(), 0, std::string(),
                        {"-dumplogs", "RUNLOGS", "-renderer", "record", "-bench", "sample:race_lap"}, "0",
                        kPacedRunTimeLimitSeconds);
    unsetenv("QV_FRAME_INTERVAL_MS");
    unsetenv("QV_STATE_HASH_STEPS");
}

void Finish(PacedRun& run) {
    run.ended = WaitForGame(run.folder.Path(), run.pid);
    run.log = ReadAll(run.folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
}

// The log's lines after their time stamp, each holding `key`.
std::vector<std::string> Lines(const std::string& log, const char* key) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(key);
        if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
}

// The state hashes by step ("vehicles H bodies H").
std::map<int, std::string> StepHashes(const std::string& log) {
    std::map<int, std::string> hashes;
    for (const std::string& line : Lines(log, "Race state: step ")) {
        int step = -1;
        int used = 0;
        if (std::sscanf(line.c_str(), "Race state: step %d %n", &step, &used) == 1 && used > 0) hashes[step] = line.substr(used);
    }
    return hashes;
}

// The progress lines (crossings, laps, finishes, their race times) up to the human's finish.
std::vector<std::string> ProgressToHumansFinish(const std::string& log) {
    std::vector<std::string> progress;
    for (const std::string& line : Lines(log, "Race progress: player ")) {
        progress.push_back(line);
        if (line.find(std::string("(") + kHumanCar + ") finished at") != std::string::npos) break;
    }
    return progress;
}

TEST(RaceFramePace, TheBenchmarkRaceStepsTheSameWorldAtEveryStepWhateverTheFramePace) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "three whole races of the game program take too long under ThreadSanitizer";
#endif
    PacedRun runs[kPaces];
    {
        const NoLeakCheckInChildren noLeakCheck;
        for (std::size_t i = 0; i < kPaces; ++i) Start(runs[i], kFramePacesMs[i]);
    }
    for (PacedRun& run : runs) Finish(run);
    for (std::size_t i = 0; i < kPaces; ++i) {
        ASSERT_TRUE(runs[i].ended.exited && runs[i].ended.code == 0)
            << "the run of frames every " << kFramePacesMs[i] << " ms did not end by itself with 0 (signal 14 is the "
            << "time limit): " << runs[i].ended.code << "\n" << runs[i].ended.err;
    }

    // Every step the runs logged, from the race's start to past the human's finish, has one state.
    const std::map<int, std::string> first = StepHashes(runs[0].log);
    const std::vector<std::string> progress = ProgressToHumansFinish(runs[0].log);
    ASSERT_FALSE(progress.empty());
    int humanFinishMs = -1;
    std::sscanf(progress.back().c_str(), "Race progress: player %*d (%*[^)]) finished at %d ms", &humanFinishMs);
    ASSERT_GT(humanFinishMs, 0) << "the human's car did not finish: " << progress.back();
    for (std::size_t i = 1; i < kPaces; ++i) {
        SCOPED_TRACE(std::string("frames every ") + kFramePacesMs[i] + " ms against every " + kFramePacesMs[0] + " ms");
        const std::map<int, std::string> other = StepHashes(runs[i].log);
        int compared = 0;
        int equal = 0;
        int firstDiffering = -1;
        for (const auto& [step, hash] : first) {
            const auto at = other.find(step);
            if (at == other.end()) continue;
            ++compared;
            if (at->second == hash) ++equal;
            else if (firstDiffering < 0) firstDiffering = step;
        }
        std::printf("frames every %s ms against every %s ms: %d of %d steps equal (%zu and %zu logged)\n",
                    kFramePacesMs[i], kFramePacesMs[0], equal, compared, other.size(), first.size());
        EXPECT_GE(compared, humanFinishMs / kStepMs) << "the runs logged too few steps in common";
        EXPECT_EQ(firstDiffering, -1) << "the runs part at step " << firstDiffering << ": "
                                      << (firstDiffering >= 0 ? first.at(firstDiffering) + " against " + other.at(firstDiffering) : "");
        EXPECT_EQ(ProgressToHumansFinish(runs[i].log), progress) << "the crossings, laps or finishes differ";
    }
}

}  // namespace
}  // namespace qv_race_frame_pace_test
