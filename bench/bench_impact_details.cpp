// The impact details' hot paths, which the collision handling runs for every hit: 10^6 hits recorded
// (RegisterHit and a plain Update, alternating attackers so both the refresh and the full update run) and
// 10^5 acquisitions through a full pool (each one reuses the record taken longest ago).
//
// No peer library does this work, so each side is measured on its own. Both must not allocate: the
// engine heap's allocation count is read around the timed loop and must not move. Each checks its result:
// the last hit's attacker and the pool's order after the reuses.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleCreateInfo.h"
#include "game/vehicles/car/VehicleShared.h"
#include "qv_BenchCheck.h"
#include "qv_BenchVehicles.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kHits = 1000000;
constexpr int kAcquisitions = 100000;
constexpr int kPoolSize = 200;

// The vehicles' start-up with the game's script context, and a race's game parameters with the pool's size.
struct Module {
    Module() {
        parameters->Damage_ImpactDetailsPoolSize = kPoolSize;
        parameters->Collision_TimeBetweenChainedCollisions = 500;
        GameParameters_PublishForRace(parameters.get());
    }
    ~Module() { GameParameters_PublishForRace(nullptr); }
    BenchVehicleModule vehicles{BenchVehicleScripts::kGameContext};
    std::unique_ptr<CGameParameters> parameters = std::make_unique<CGameParameters>();
};

struct Cars {
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<std::unique_ptr<CVehicle>> cars;
    Cars() {
        for (int i = 0; i < 2; ++i) {
            VehicleCreateInfo info;
            info.name = "Bench";
            cars.push_back(std::make_unique<CVehicle>(info));
            auto lump = std::make_unique<QV::Lump>("car");
            QV::Model* model = qv_Model_CreateBox("car", {{-1, 0, -2}, {1, 1, 2}}, 0, nullptr);
            lump->SetObject(model);
            model->Release();
            cars.back()->GetRig().SetUp(lump.get(), nullptr);
            lump->ownerType = kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8);
            lump->owner = cars.back().get();
            lumps.push_back(std::move(lump));
        }
    }
    ~Cars() {
        cars.clear();
        lumps.clear();
    }
};

std::uint64_t Allocations() {
    qvMemStats stats = {};
    qv_Mem_GetStats(&stats);
    return stats.allocations;
}

void BM_ImpactDetails_RecordHits(benchmark::State& state) {
    Module module;
    Cars cars;
    QV::Lump target("target");
    CImpactDetails record;
    const qvV3 direction{0, 0, 1};
    const qvV3 point{0, 0.5f, 1.9f};
    CVehicle* last = nullptr;
    const std::uint64_t before = Allocations();
    for (auto _ : state) {
        for (int i = 0; i < kHits; i += 2) {
            qv_Time_SetMechanicsMs(i);
            CVehicle* attacker = cars.cars[static_cast<std::size_t>((i / 1000) & 1)].get();
            ImpactDetails_RegisterHit(&record, &target, attacker, nullptr, &point, 1000.0f, &direction, -1.0f, 0, 0);
            ImpactDetails_Update(&record, &target, kImpactKind_Vehicle, attacker->GetVehicleLump(), nullptr, -0.5f,
                                 500.0f, &direction, nullptr, nullptr, 0, 1000);
            last = attacker;
        }
        benchmark::DoNotOptimize(record);
    }
    QV_BENCH_CHECK_EQ(Allocations() - before, std::uint64_t{0}, "allocations while recording hits");
    QV_BENCH_CHECK(record.attackerVehicle == last, "the last hit's attacker");
    qv_Time_SetMechanicsMs(0);
}
BENCHMARK(BM_ImpactDetails_RecordHits)->Unit(benchmark::kMillisecond);

void BM_ImpactDetails_AcquireThroughFullPool(benchmark::State& state) {
    Module module;
    ImpactDetails_InitPool();
    std::vector<CImpactDetails*> slots(kPoolSize + 1, nullptr);
    for (int i = 0; i < kPoolSize; ++i) ImpactDetails_Acquire(&slots[static_cast<std::size_t>(i)], true);
    const std::uint64_t before = Allocations();
    int taken = 0;
    for (auto _ : state) {
        for (int i = 0; i < kAcquisitions; ++i) {
            // Every acquisition takes the oldest owner's record: the slots go round the ring.
            CImpactDetails** slot = &slots[static_cast<std::size_t>((kPoolSize + i) % (kPoolSize + 1))];
            ImpactDetails_Acquire(slot, true);
            ++taken;
        }
    }
    QV_BENCH_CHECK_EQ(Allocations() - before, std::uint64_t{0}, "allocations while acquiring");
    QV_BENCH_CHECK_EQ(ImpactDetails_UsedCount(), kPoolSize, "the pool stays full");
    QV_BENCH_CHECK_EQ(ImpactDetails_FreeCount(), 0, "nothing free");
    int empty = 0;
    for (CImpactDetails* slot : slots) empty += slot == nullptr;
    QV_BENCH_CHECK_EQ(empty, 1, "exactly one owner has lost its record");
    benchmark::DoNotOptimize(taken);
    ImpactDetails_ClearPool();
}
BENCHMARK(BM_ImpactDetails_AcquireThroughFullPool)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
