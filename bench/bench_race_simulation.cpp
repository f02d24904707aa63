// The benchmark's own race on the sample level ("-bench sample:race_lap": six cars, the level's
// pedestrians, the human's car driven by the AI), frame by frame without drawing (qv_BenchRaceSimulation.h).
// bench_race_crowd runs the same race with sixteen cars and a hundred pedestrians.
//
// There is no peer: no other program runs this race.
#include "qv_BenchRaceSimulation.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RaceSimulation_Engine(benchmark::State& state) {
    qv_bench::RunRaceFrames(state, "-dumplogs LOGS -renderer record -bench sample:race_lap", nullptr, false);
}
// One session: 600 frames, ten seconds of racing, well inside the lap.
BENCHMARK(BM_RaceSimulation_Engine)->Unit(benchmark::kMillisecond)->Iterations(600)->Repetitions(1);

}  // namespace

BENCHMARK_MAIN();
