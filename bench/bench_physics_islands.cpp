// Candidate search and island formation for 2,000 boxes scattered over a 200 m square, against Bullet's
// broad phases (btDbvtBroadphase and btAxisSweep3, calculateOverlappingPairs, then btUnionFind over the
// pairs). Every iteration moves each box by a small step (alternately forwards and back, as bodies do
// between steps), then each side finds the pairs whose boxes overlap and joins them into islands: the
// engine as its step does (the step's index of its sorted list, then union-find over the index's pairs);
// the row [EngineCandidateWalk] walks each body's candidates and merges island rings pair by pair, as the
// step's islands grew before they were formed up front. Both sides check their pair and island counts
// against a brute-force count made once per pose.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/physics/step/qv_IslandGather.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "qv_BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btUnionFind.h>
#endif

namespace {

constexpr int kIslandBodies = 2000;
constexpr float kIslandSquare = 200.0f;
constexpr float kIslandHalf = 1.5f;   // boxes of 3 m: about 2,000 touching pairs
constexpr float kIslandNudge = 0.05f;

struct IslandScene {
    std::vector<qvV3> base;

    IslandScene() {
        std::uint32_t seed = 12345u;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        };
        for (int i = 0; i < kIslandBodies; ++i) base.push_back({next() * kIslandSquare, next() * 4.0f, next() * kIslandSquare});
    }
    // The pose of iteration parity p: every box nudged along x (and z for odd bodies).
    qvV3 At(int i, int parity) const {
        const float d = parity ? kIslandNudge : 0.0f;
        return {base[i].x + d, base[i].y, base[i].z + ((i & 1) ? d : 0.0f)};
    }
};

const IslandScene& Scene() {
    static const IslandScene scene;
    return scene;
}

bool IslandBoxesMeet(const qvV3& a, const qvV3& b) {
    return std::fabs(a.x - b.x) <= 2 * kIslandHalf && std::fabs(a.y - b.y) <= 2 * kIslandHalf &&
           std::fabs(a.z - b.z) <= 2 * kIslandHalf;
}

struct IslandCounts {
    int pairs = 0;
    int islands = 0;
};

int CountRoots(std::vector<int>& parent) {
    auto find = [&parent](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::set<int> roots;
    for (int i = 0; i < static_cast<int>(parent.size()); ++i) roots.insert(find(i));
    return static_cast<int>(roots.size());
}

// The brute-force answer of each pose.
const IslandCounts& Expected(int parity) {
    static IslandCounts counts[2];
    static bool made = false;
    if (!made) {
        for (int p = 0; p < 2; ++p) {
            std::vector<int> parent(kIslandBodies);
            for (int i = 0; i < kIslandBodies; ++i) parent[i] = i;
            auto find = [&parent](int i) {
                while (parent[i] != i) i = parent[i];
                return i;
            };
            for (int i = 0; i < kIslandBodies; ++i) {
                for (int j = i + 1; j < kIslandBodies; ++j) {
                    if (!IslandBoxesMeet(Scene().At(i, p), Scene().At(j, p))) continue;
                    ++counts[p].pairs;
                    parent[find(i)] = find(j);
                }
            }
            counts[p].islands = CountRoots(parent);
        }
        made = true;
    }
    return counts[parity];
}

void CheckIslandCounts(const char* side, int line, const IslandCounts& got, int parity) {
    const IslandCounts& want = Expected(parity);
    if (got.pairs != want.pairs || got.islands != want.islands) {
        qv_bench::Mismatch(side, line,
                           "pairs " + std::to_string(got.pairs) + " islands " + std::to_string(got.islands) +
                               ", expected " + std::to_string(want.pairs) + " and " + std::to_string(want.islands));
    }
}

// How the engine's side forms the islands: as the step does (its index of the sorted list, then union-find
// over the index's pairs), or through each body's candidate walk and island merges (how islands grew before).
enum class EngineIslands { Step, CandidateWalk };

void RunEngineIslands(benchmark::State& state, EngineIslands how) {
    Expected(0);
    qv_Physics_Init();
    qv_DynController_Setup();
    qv_DynCallback_CreatePools();
    qv_DynCallbackRegistry_Create();
    qv_Physics_SetCollisionMargin(0.0f);
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    qvForm* box = qv_Form_CreateBoxFromBounds({{-kIslandHalf, -kIslandHalf, -kIslandHalf}, {kIslandHalf, kIslandHalf, kIslandHalf}});
    qvShape* shape = qv_Shape_CreateFromForm(box);
    box->Release();
    shape->UpdateBounds(false);
    for (int i = 0; i < kIslandBodies; ++i) {
        lumps.push_back(std::make_unique<QV::Lump>("bench"));
        QV::Lump* lump = lumps.back().get();
        lump->lumpNumber = static_cast<std::uint32_t>(i + 1);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic);
    }
    shape->Release();
    qvPhysicsStepContext& c = qv_Physics_GetStepContext();

    int parity = 0;
    IslandCounts got;
    for (auto _ : state) {
        parity ^= 1;
        qv_Physics_ResetXExtents();
        for (int i = 0; i < kIslandBodies; ++i) {
            QV::Lump* lump = lumps[i].get();
            qvPhysicsObject* body = lump->physicsObject;
            const qvV3 p = Scene().At(i, parity);
            body->worldMatrix.m[3][0] = lump->localMatrix.m[3][0] = p.x;
            body->worldMatrix.m[3][1] = lump->localMatrix.m[3][1] = p.y;
            body->worldMatrix.m[3][2] = lump->localMatrix.m[3][2] = p.z;
            body->islandNumber = 0;
            body->islandNext = nullptr;
            qv_Physics_UpdateBounds(body, body, nullptr);
        }
        qv_World_SortBodies(&world->active);
        // The step's index of the sorted list, which the candidate walks read as they do in a step.
        qv_Physics_IndexActiveList(world->active);
        c.islandCounter = 1;
        got.pairs = 0;
        if (how == EngineIslands::Step) {
            got.pairs = qv_Physics_FormIslands(&c.islandCounter).pairs;
        } else {
            for (qvPhysicsObject* body = world->active; body; body = body->activeNext) {
                for (qvPhysicsObject* other = qv_Physics_CollectCandidates(body, world->active); other;
                     other = other->candidateNext) {
                    if (!qv_Physics_SortsBefore(body, other)) continue;  // each pair once
                    ++got.pairs;
                    qv_Physics_MergeIslands(body, other);
                }
            }
        }
        got.islands = 0;
        for (qvPhysicsObject* body = world->active; body; body = body->activeNext) {
            if (body->islandNumber == 0) {
                ++got.islands;
            } else if (body->islandNumber != 0xFFFFFFFFu) {
                // Count a ring once: mark its members as they are passed.
                ++got.islands;
                const std::uint32_t number = body->islandNumber;
                for (qvPhysicsObject* m = body; m->islandNumber == number; m = m->islandNext) m->islandNumber = 0xFFFFFFFFu;
            }
        }
        benchmark::DoNotOptimize(got);
        qv_Physics_DropActiveIndex();
        state.PauseTiming();
        CheckIslandCounts(__func__, __LINE__, got, parity);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kIslandBodies);

    for (auto& lump : lumps) {
        qv_Physics_RemoveFromWorld(lump.get(), ~0u);
        qv_Lump_DestroyPhysics(lump.get(), true);
    }
    lumps.clear();
    qv_DynCallbackRegistry_Destroy();
    qv_DynCallback_DestroyPools();
    qv_DynController_Shutdown();
    qv_Physics_Shutdown();
}
void BM_IslandFormation_Engine(benchmark::State& state) { RunEngineIslands(state, EngineIslands::Step); }
void BM_IslandFormation_EngineCandidateWalk(benchmark::State& state) { RunEngineIslands(state, EngineIslands::CandidateWalk); }
BENCHMARK(BM_IslandFormation_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IslandFormation_EngineCandidateWalk)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_BULLET
// Bullet's side: proxies made once; each iteration moves them, finds the pairs and joins the islands.
// Pairs the broad phase reports but whose boxes do not overlap (btAxisSweep3 quantises its bounds) are
// skipped, as a narrow phase would.
template <class Broadphase>
void RunBulletIslands(benchmark::State& state, Broadphase& broadphase) {
    Expected(0);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    std::vector<btBroadphaseProxy*> proxies;
    const btVector3 half(kIslandHalf, kIslandHalf, kIslandHalf);
    for (int i = 0; i < kIslandBodies; ++i) {
        const qvV3 p = Scene().At(i, 0);
        const btVector3 centre(p.x, p.y, p.z);
        proxies.push_back(broadphase.createProxy(centre - half, centre + half, BOX_SHAPE_PROXYTYPE,
                                                 reinterpret_cast<void*>(static_cast<std::intptr_t>(i)), 1, -1,
                                                 &dispatcher));
    }
    btUnionFind islands;
    int parity = 0;
    IslandCounts got;
    for (auto _ : state) {
        parity ^= 1;
        for (int i = 0; i < kIslandBodies; ++i) {
            const qvV3 p = Scene().At(i, parity);
            const btVector3 centre(p.x, p.y, p.z);
            broadphase.setAabb(proxies[i], centre - half, centre + half, &dispatcher);
        }
        broadphase.calculateOverlappingPairs(&dispatcher);
        islands.reset(kIslandBodies);
        btOverlappingPairCache* cache = broadphase.getOverlappingPairCache();
        const int n = cache->getNumOverlappingPairs();
        btBroadphasePair* pairs = cache->getOverlappingPairArrayPtr();
        got.pairs = 0;
        for (int k = 0; k < n; ++k) {
            const int a = static_cast<int>(reinterpret_cast<std::intptr_t>(pairs[k].m_pProxy0->m_clientObject));
            const int b = static_cast<int>(reinterpret_cast<std::intptr_t>(pairs[k].m_pProxy1->m_clientObject));
            if (!IslandBoxesMeet(Scene().At(a, parity), Scene().At(b, parity))) continue;
            ++got.pairs;
            islands.unite(a, b);
        }
        std::set<int> roots;
        for (int i = 0; i < kIslandBodies; ++i) roots.insert(islands.find(i));
        got.islands = static_cast<int>(roots.size());
        benchmark::DoNotOptimize(got);
        qv_Physics_DropActiveIndex();
        state.PauseTiming();
        CheckIslandCounts(__func__, __LINE__, got, parity);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kIslandBodies);
    for (btBroadphaseProxy* proxy : proxies) broadphase.destroyProxy(proxy, &dispatcher);
}

void BM_IslandFormation_BulletDbvt(benchmark::State& state) {
    btDbvtBroadphase broadphase;
    broadphase.m_cupdates = 100;  // look at every pair each time, so that pairs that parted are gone
    RunBulletIslands(state, broadphase);
}
BENCHMARK(BM_IslandFormation_BulletDbvt)->Unit(benchmark::kMicrosecond);

void BM_IslandFormation_BulletAxisSweep(benchmark::State& state) {
    btAxisSweep3 broadphase(btVector3(-10, -10, -10), btVector3(kIslandSquare + 10, 20, kIslandSquare + 10),
                            kIslandBodies + 16);
    RunBulletIslands(state, broadphase);
}
BENCHMARK(BM_IslandFormation_BulletAxisSweep)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
BENCHMARK_MAIN();
