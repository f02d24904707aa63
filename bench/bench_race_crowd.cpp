// The benchmark's race on the sample level with sixteen cars and a hundred pedestrians, frame by frame
// without drawing (qv_BenchRaceSimulation.h): the benchmark's line-up (the human's car driven by the AI)
// and ten more of the sample's cars, one lap, the level's pedestrians and the crowd added on the walkway.
//
// There is no peer: no other program runs this race.
#include "qv_BenchRaceSimulation.h"

#include <benchmark/benchmark.h>

namespace {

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

void BM_RaceSimulation_Engine16Cars100Peds(benchmark::State& state) {
    qv_bench::RunRaceFrames(state, "-dumplogs LOGS -renderer record -process_tasks race_tasks.lua", kSixteenCarTasks, true);
}
// One session: 600 frames, ten seconds of racing, well inside the lap.
BENCHMARK(BM_RaceSimulation_Engine16Cars100Peds)->Unit(benchmark::kMillisecond)->Iterations(600)->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
