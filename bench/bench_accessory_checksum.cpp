// The world checksum a networked race records after every fixed step: CNetAccessoryChecksum::Record over
// a world of 2000 moving level objects (XXH32, seed 0, over each object's world matrix, then the value over
// the digests and the race's two inputs) against XXH3 (libxxhash) over the same matrices walked the same
// way, to size the per-step cost and what a faster hash of the same library would save. Each side checks
// its digest against the one it took before its timed loop (the world does not move in between).
#include <benchmark/benchmark.h>

#include <xxhash.h>

#include <cstdint>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/race/network/CNetChecksumRecords.h"

namespace {

constexpr int kObjects = 2000;
constexpr std::uint32_t kAccessoryCode = 0x11;
constexpr std::int32_t kStepMs = 40;

struct World {
    World() {
        qv_Time_SetMechanicsStep(0.04f);
        qv_Physics_Init();  // first: the controller's set-up registers the body attributes through it
        qv_DynController_Setup();
        qv_DynCallback_CreatePools();
        qv_DynCallbackRegistry_Create();
        qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        qvShape* shape = qv_Shape_CreateFromForm(box);
        box->Release();
        shape->UpdateBounds(false);
        for (int i = 0; i < kObjects; ++i) {
            auto* lump = new QV::Lump("accessory");
            lump->SetPosition({static_cast<float>(i % 50) * 3.0f, 0.5f, static_cast<float>(i / 50) * 3.0f});
            lump->ownerType = kAccessoryCode;
            qv_Lump_CreatePhysicsForShape(lump, shape);
            lump->physicsObject->mass = 1.0f;
            qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), lump, nullptr, nullptr, kQvPhysDynamic);
            lumps.push_back(lump);
        }
        shape->Release();
    }
    ~World() {
        for (QV::Lump* lump : lumps) {
            qv_Physics_RemoveFromWorld(lump, ~0u);
            qv_Lump_DestroyPhysics(lump, true);
            delete lump;
        }
        qv_DynCallbackRegistry_Destroy();
        qv_DynCallback_DestroyPools();
        qv_DynController_Shutdown();
        qv_Physics_Shutdown();
    }
    std::vector<QV::Lump*> lumps;
};

// The peer: the same walk of the world's objects, XXH3 over each matrix.
int g_visited = 0;
std::uint64_t Xxh3World(XXH3_state_t* state) {
    g_visited = 0;
    XXH3_64bits_reset(state);
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    const auto bodyOf = [](const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; };
    for (const qvPhysicsObject* object = bodyOf(world ? world->bodies : nullptr); object; object = bodyOf(object->nextLump)) {
        if (object->frozen || !object->lump || (object->lump->ownerType & 0xFFu) != kAccessoryCode) continue;
        qvM34 matrix{};
        object->lump->GetWorldMatrix(&matrix);
        XXH3_64bits_update(state, &matrix, sizeof matrix);
        ++g_visited;
    }
    return XXH3_64bits_digest(state);
}

void BM_WorldChecksum_Engine(benchmark::State& state) {
    World world;
    CNetAccessoryChecksum record;
    record.Record(kStepMs, 1, 2, {});
    const std::uint32_t expected = record.GetCheckValue(kStepMs);
    std::int32_t time = kStepMs;
    for (auto _ : state) {
        time += kStepMs;
        record.Record(time, 1, 2, {});
        benchmark::DoNotOptimize(record.GetCheckValue(time));
    }
    QV_BENCH_CHECK_EQ(record.GetCheckValue(time), expected, "the world value of an unmoved world");
    state.counters["objects"] = kObjects;
}
BENCHMARK(BM_WorldChecksum_Engine)->Unit(benchmark::kMicrosecond);

void BM_WorldChecksum_XXH3(benchmark::State& state) {
    World world;
    XXH3_state_t* hash = XXH3_createState();
    const std::uint64_t expected = Xxh3World(hash);
    std::uint64_t digest = 0;
    for (auto _ : state) {
        digest = Xxh3World(hash);
        benchmark::DoNotOptimize(digest);
    }
    XXH3_freeState(hash);
    QV_BENCH_CHECK_EQ(digest, expected, "the XXH3 digest of an unmoved world");
    QV_BENCH_CHECK_EQ(g_visited, kObjects, "every object of the world hashed");
    state.counters["objects"] = kObjects;
}
BENCHMARK(BM_WorldChecksum_XXH3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
