#pragma once
// The sample race's frame without drawing, as the race benchmarks run it: the whole game (its own start-up
// on a copy of data/sample) runs a race headless on the recording render device, on the virtual clock at
// 60 frames a second (a 40 ms mechanics step every 2.5 frames). One iteration is one main-loop frame of
// the running race: the rules, the AI, the vehicles, the physics, the peds and the effects' update, with
// the renderer building its passes into the recording device (no pixels are drawn). The counter
// "simulation_ms" is the simulation's share of a frame: the race's own measure of its services' update and
// its game update (the rules, the AI, the vehicles, the physics steps, the peds, the effects), the
// renderer's work apart. The check after the timed loop: the race still runs.
//
// A crowd of a hundred pedestrians: the level places its own (at most 20), and once the race has started
// the benchmark has the race's ped manager place the rest on the walkway beside the first straight, a row
// of onlookers at its back and a row of walkers at its front, as one of the level's placed spawn entries would.
//
// The game starts and shuts down once per process, and a benchmark run of it leaves its managers to the
// process's end: each program runs one session, one benchmark.
#include "qv_BenchCheck.h"

#include "qv_BenchSampleGame.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "game/ai/navigation/CLevelNavMap.h"
#include "game/app/CRustpail.h"
#include "game/levels/CGameTrack.h"
#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/peds/ped/CPedManager.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace qv_bench {

// A 60 Hz frame on the virtual clock.
inline constexpr std::uint32_t kFrameMs = 16;
// Frames run before the timing starts: the cars leave the grid.
inline constexpr std::uint32_t kSettleFrames = 60;

// The crowd of the crowded line-up.
inline constexpr std::int32_t kCrowd = 100;
// The walkway beside the first straight (where peds may stand off the road): from x = -10 to 70, between
// the road's edge at z = -67 and the barrier at -71; a row along its back and one along its front.
inline constexpr float kWalkwayFrom = -9.0f;
inline constexpr float kWalkwayTo = 69.0f;
inline constexpr float kWalkwayBack = -70.0f;
inline constexpr float kWalkwayFront = -68.0f;

// Places peds on the line until the race has `crowd` of them (or the line is full): a placed "LINE" entry
// of the type, evenly spaced, spawned by the race's ped manager on the level's navigation map.
inline void AddPeds(CGameRace& race, const char* type, float z, std::int32_t crowd) {
    CPedManager* peds = race.GetPedManager();
    CLevelNavMap* navigation = race.GetTrack() ? race.GetTrack()->GetNavMap() : nullptr;
    if (!peds || !navigation || !navigation->GetMap()) return;
    CPedCounter& counter = peds->GetCounter();
    const std::int32_t missing = crowd - race.GetPedCount();
    if (missing <= 0) return;
    // The level's file caps its crowd; the benchmark's may be larger.
    if (counter.Capacity() < missing) counter.SetLimit(counter.Limit() + missing - counter.Capacity());
    CPedSpawnSpec spec;
    spec.Type = kPedSpawnLine;
    spec.GroupOrType = type;
    spec.Location_0 = {kWalkwayFrom, 0.0f, z};
    spec.Location_1 = {kWalkwayTo, 0.0f, z};
    spec.Count = missing;
    spec.EvenlySpaced = true;
    spec.Direction = -1.0f;
    spec.Refresh();
    peds->SpawnSpec(spec, peds->GetPedRoot(), navigation->GetMap(), race.GetPedVehicleFinder(), counter, missing);
}

inline void AddCrowd(CGameRace& race) {
    const std::int32_t level = race.GetPedCount();
    AddPeds(race, "sample_onlooker", kWalkwayBack, level + (kCrowd - level) / 2);
    AddPeds(race, "sample_walker", kWalkwayFront, kCrowd);
}

// The race's vehicles that race (its cars), and apart from them the split halves it holds (a car's other
// half, parked idle at the world origin until the car splits).
struct RaceVehicleCounts {
    int cars = 0;
    int splitHalves = 0;
};
inline RaceVehicleCounts CountRaceVehicles(const CGameRace& race) {
    RaceVehicleCounts counts;
    for (int i = 0; i < race.GetVehicleCount(); ++i) {
        const CVehicle* vehicle = race.GetVehicle(i);
        if (!vehicle) continue;
        ++(vehicle->IsSplitHalf() ? counts.splitHalves : counts.cars);
    }
    return counts;
}

// One session of the race the command line names (with the crowd made up to a hundred peds when asked);
// the counters say how many cars raced (and, apart, how many split halves the race held), how many peds it
// ran, and how much of a frame the simulation took.
inline void RunRaceFrames(benchmark::State& state, const char* commandLine, const char* tasks, bool crowd) {
    qv_bench::SampleGameFolder folder("qv_bench_race_simulation");
    if (tasks) std::ofstream(folder.Path() / "race_tasks.lua") << tasks;
    setenv("QV_HEADLESS", "1", 1);
    qv_VirtualClock_Install(kFrameMs);
    qv_File_Init();
    qv_PathResolver_Clear();
    {
        auto application = std::make_unique<CRustpail>(nullptr, commandLine);
        application->StartupStepTable();
        qv_bench::SampleGameLoop loop(*application);
        const auto race = [&] { return dynamic_cast<CGameRace*>(application->GetCurrentState()); };
        QV_BENCH_CHECK_EQ(loop.PassUntil([&] { return race() && race()->IsRacingStarted(); }), true, "the race starts");
        if (crowd) AddCrowd(*race());
        const std::uint32_t start = qv_System_GetFrameCount();
        loop.PassUntil([&] { return qv_System_GetFrameCount() - start >= kSettleFrames; });
        const std::int64_t simulationBefore = race() ? race()->GetSimulationTime().TotalNanoseconds() : 0;
        for (auto _ : state) loop.RunFrame();
        const std::int64_t simulation =
            race() ? race()->GetSimulationTime().TotalNanoseconds() - simulationBefore : 0;
        state.SetItemsProcessed(state.iterations());
        const RaceVehicleCounts vehicles = race() ? CountRaceVehicles(*race()) : RaceVehicleCounts{};
        state.counters["cars"] = vehicles.cars;
        state.counters["split_halves"] = vehicles.splitHalves;
        state.counters["peds"] = race() ? race()->GetPedCount() : 0;
        state.counters["simulation_ms"] =
            state.iterations() ? static_cast<double>(simulation) / 1e6 / static_cast<double>(state.iterations()) : 0.0;
        QV_BENCH_CHECK_EQ(loop.IsRunning() && race() && race()->IsRacingStarted(), true,
                          "the race still runs after the timed frames");
        loop.Quit();
    }
    qv_VirtualClock_Uninstall();
}

}  // namespace qv_bench
