// Per-part damage jobs: the part list's parallel walk (one job per crumple zone of every part, on the
// structure's task group over worker queue 1, then a wait that helps run what is still queued) against
// oneTBB over the same (part, zone) work items, with the same number of threads: its parallel_for, and
// its task_group with one task per item submitted from one thread as the walk submits them.
//
// 200 parts with 1 to 32 zones each (3,204 items); every item does 2 microseconds of processor work and
// adds its own key to a sum, which both sides check against the expected total.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>

#ifdef QV_HAVE_TBB
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#endif

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"

namespace {

constexpr int kBenchParts = 200;
constexpr int kBenchMaxZones = 32;
constexpr auto kBenchWork = std::chrono::microseconds(2);

void BusyWork() {
    const auto until = std::chrono::steady_clock::now() + kBenchWork;
    while (std::chrono::steady_clock::now() < until) {}
}

std::int64_t Key(std::int32_t part, std::int32_t zone) { return static_cast<std::int64_t>(part) * 64 + zone; }

std::atomic<std::int64_t> g_sum{0};

// The scripted part records need the game's script context.
struct ScriptHost {
    ScriptHost() {
        qv_File_Init();
        PropertyClassRegistry_Reset();
        context = std::make_unique<QV::CXMLScriptContext>(&lua);
        qv_Lua_SetGameScriptContext(context.get());
    }
    QV::CLua lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
};

// A root and 200 parts under it, part i with (i mod 32) + 1 crumple zones.
struct Car {
    Car() : structure(nullptr) {
        model = std::make_unique<QV::Lump>("car");
        structure.modelRoot = model.get();
        for (int i = 0; i < kBenchParts; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%03d", i);
            model->AppendChild(new QV::Lump(name));
        }
        structure.SetRootPart(nullptr, std::make_unique<CVehiclePart>("car", nullptr, &structure));
        CVehiclePart* root = structure.GetRootPart();
        for (QV::Lump* lump = model->firstChild; lump; lump = lump->nextSibling) {
            auto part = std::make_unique<CVehiclePart>(lump->GetName(), root, &structure);
            const int zones = static_cast<int>(parts.size()) % kBenchMaxZones + 1;
            part->crumpleModel = std::make_unique<CCrumpleModel>(lump, part.get());
            part->crumpleModel->zones.assign(static_cast<std::size_t>(zones), CrumpleZone{0, 0});
            parts.push_back(part.get());
            VehiclePart_AddChild(root, std::move(part));
        }
        CarStructure_BuildAllPartLists(&structure);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const int zones = parts[i]->crumpleModel->GetZoneCount();
            for (int zone = 0; zone < zones; ++zone) {
                items.push_back({parts[i]->index, zone});
                expected += Key(parts[i]->index, zone);
            }
        }
    }
    ~Car() { structure.ClearParts(); }

    struct Item {
        std::int32_t part;
        std::int32_t zone;
    };
    ScriptHost host;
    std::unique_ptr<QV::Lump> model;
    CCarStructure structure;
    std::vector<CVehiclePart*> parts;
    std::vector<Item> items;
    std::int64_t expected = 0;
};

Car& SharedCar() {
    static Car car;
    return car;
}

bool OnlyListedParts(CVehiclePart* part, void*) { return part->crumpleModel != nullptr; }

void ZoneStep(CVehiclePart* part, std::int32_t zone, void*) {
    BusyWork();
    g_sum.fetch_add(Key(part->index, zone), std::memory_order_relaxed);
}

void BM_PartZoneJobs_Engine(benchmark::State& state) {
    Car& car = SharedCar();
    Damage_SetMultiThreaded(true);
    const PartList& list = car.structure.partLists[kCarStructureList_PreOrder];
    std::int64_t runs = 0;
    g_sum.store(0);
    for (auto _ : state) {
        list.ForEachParallel(ZoneStep, OnlyListedParts, &car, false);
        ++runs;
    }
    QV_BENCH_CHECK_EQ(g_sum.load(), car.expected * runs, "keys of every zone job");
    state.SetItemsProcessed(runs * static_cast<std::int64_t>(car.items.size()));
}
BENCHMARK(BM_PartZoneJobs_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef QV_HAVE_TBB
void BM_PartZoneJobs_Tbb(benchmark::State& state) {
    Car& car = SharedCar();
    std::int64_t runs = 0;
    g_sum.store(0);
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, car.items.size(), 1),
                          [&car](const tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                  const Car::Item item = car.items[i];
                                  BusyWork();
                                  g_sum.fetch_add(Key(item.part, item.zone), std::memory_order_relaxed);
                              }
                          });
        ++runs;
    }
    QV_BENCH_CHECK_EQ(g_sum.load(), car.expected * runs, "keys of every zone job");
    state.SetItemsProcessed(runs * static_cast<std::int64_t>(car.items.size()));
}
BENCHMARK(BM_PartZoneJobs_Tbb)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same items as one tbb::task_group task each, run from this thread in part order and waited for:
// the submission pattern of the part list's walk.
void BM_PartZoneJobs_TbbTaskGroup(benchmark::State& state) {
    Car& car = SharedCar();
    std::int64_t runs = 0;
    g_sum.store(0);
    for (auto _ : state) {
        tbb::task_group group;
        for (const Car::Item& item : car.items) {
            group.run([item] {
                BusyWork();
                g_sum.fetch_add(Key(item.part, item.zone), std::memory_order_relaxed);
            });
        }
        group.wait();
        ++runs;
    }
    QV_BENCH_CHECK_EQ(g_sum.load(), car.expected * runs, "keys of every zone job");
    state.SetItemsProcessed(runs * static_cast<std::int64_t>(car.items.size()));
}
BENCHMARK(BM_PartZoneJobs_TbbTaskGroup)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? static_cast<int>(processors) : 1;
}

}  // namespace

// The job system sized as the game sizes it (one worker per usable processor but one; the caller helps),
// oneTBB with as many threads in all.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int processors = UsableProcessors();
    qv_Jobs_Init(processors > 1 ? processors - 1 : 1, 2048);
    Vehicles_Startup();
#ifdef QV_HAVE_TBB
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                static_cast<std::size_t>(processors > 1 ? processors : 2));
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Vehicles_Shutdown();
    qv_Jobs_Shutdown();
    return 0;
}
