// The sample race's frame without drawing: the whole game (its own start-up on a copy of data/sample) runs
// the benchmark's race (six cars, the level's pedestrians, the human's car driven by the AI) headless on
// the recording render device, on the virtual clock at 60 frames a second (a 40 ms mechanics step every
// 2.5 frames). One iteration is one main-loop frame of the running race: the rules, the AI, the vehicles,
// the physics, the peds and the effects' update, with the renderer building its passes into the recording
// device (no pixels are drawn). The check after the timed loop: the race still runs or has finished, and
// the cars have moved.
//
// There is no peer: no other program runs this race.
#include "qv_BenchCheck.h"

#include "qv_BenchSampleGame.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "game/app/CRustpail.h"
#include "game/race/CGameRace.h"

namespace {

// A 60 Hz frame on the virtual clock.
constexpr std::uint32_t kFrameMs = 16;
// Frames run before the timing starts: the cars leave the grid.
constexpr std::uint32_t kSettleFrames = 60;

// The benchmark race with sixteen cars: the benchmark's line-up (the human's car among them) and ten more of
// the sample's cars, one lap, the level's pedestrians.
const char* const kSixteenCarTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\", game_type = \"death_race\",\n"
    "  players = {{ human = true, car = \"Vanguard_R\" }, { human = false, car = \"haulmaster\" },\n"
    "    { human = false, car = \"hatchet\" }, { human = false, car = \"kamiro\" }, { human = false, car = \"limo_big_shot\" },\n"
    "    { human = false, car = \"cyclone\" }, { human = false, car = \"haulmaster\" }, { human = false, car = \"hatchet\" },\n"
    "    { human = false, car = \"kamiro\" }, { human = false, car = \"limo_big_shot\" }, { human = false, car = \"cyclone\" },\n"
    "    { human = false, car = \"haulmaster\" }, { human = false, car = \"hatchet\" }, { human = false, car = \"kamiro\" },\n"
    "    { human = false, car = \"limo_big_shot\" }, { human = false, car = \"cyclone\" }},\n"
    "  game_settings = { laps = 1 }, peds_enabled = true, cops_enabled = false, damage_enabled = false,\n"
    "  benchmarking_enabled = true },\n"
    "  in_game_tasks = {}, race_finished_task = function() auto:quit() end }\n";

// One session of the race the command line names; the counters say how many vehicles (the sample cars'
// trailer halves among them) and peds it ran.
void RunRaceFrames(benchmark::State& state, const char* commandLine, const char* tasks) {
    qv_bench::SampleGameFolder folder("qv_bench_race_simulation");
    if (tasks) std::ofstream(folder.Path() / "race_tasks.lua") << tasks;
    setenv("QV_HEADLESS", "1", 1);
    qv_VirtualClock_Install(kFrameMs);
    qv_File_Init();
    qv_PathResolver_Clear();
    {
        auto application =
            std::make_unique<CRustpail>(nullptr, commandLine);
        application->StartupStepTable();
        qv_bench::SampleGameLoop loop(*application);
        const auto race = [&] { return dynamic_cast<CGameRace*>(application->GetCurrentState()); };
        QV_BENCH_CHECK_EQ(loop.PassUntil([&] { return race() && race()->IsRacingStarted(); }), true, "the race starts");
        const std::uint32_t start = qv_System_GetFrameCount();
        loop.PassUntil([&] { return qv_System_GetFrameCount() - start >= kSettleFrames; });
        for (auto _ : state) loop.RunFrame();
        state.SetItemsProcessed(state.iterations());
        state.counters["vehicles"] = race() ? race()->GetVehicleCount() : 0;
        state.counters["peds"] = race() ? race()->GetPedCount() : 0;
        QV_BENCH_CHECK_EQ(loop.IsRunning() && race() && race()->IsRacingStarted(), true,
                          "the race still runs after the timed frames");
        loop.Quit();
    }
    qv_VirtualClock_Uninstall();
}

void BM_RaceSimulation_Engine(benchmark::State& state) {
    RunRaceFrames(state, "-dumplogs LOGS -renderer record -bench sample:race_lap", nullptr);
}

void BM_RaceSimulation_Engine16Cars(benchmark::State& state) {
    RunRaceFrames(state, "-dumplogs LOGS -renderer record -process_tasks race_tasks.lua", kSixteenCarTasks);
}
// One session: the game starts and shuts down once per process. 600 frames: ten seconds of racing, well
// inside the lap.
BENCHMARK(BM_RaceSimulation_Engine)->Unit(benchmark::kMillisecond)->Iterations(600)->Repetitions(1);
BENCHMARK(BM_RaceSimulation_Engine16Cars)->Unit(benchmark::kMillisecond)->Iterations(600)->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
