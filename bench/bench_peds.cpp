// Pedestrians: the per-step cost of 700 animated peds, and filling the population from the placed spawn
// spawn specs.
//   step     700 peds on the generated level of bench/qv_BenchNavLevel.h (each on open ground, away from
//            the buildings), stepped through the engine's animated-instance pass (the body instances in
//            16 buckets run as jobs on 2 workers, then the frame's pose pass) for 250 mechanics steps.
//            Components that are not built (the animation, the brain) are left out, so this measures the
//            body instance and the update spine. Checked: every ped counted, each body's proximity box
//            filed at its body's placement.
//   Detour   the peer of the navigation part: 700 agents on the navmesh Recast builds from the same level,
//            each moved 0.05 along its own heading per step (moveAlongSurface) for 250 steps. Checked: every
//            agent still on the navmesh. The two sides do the same number of agent steps; the comparison
//            becomes meaningful once the peds walk on their navigation data.
//   spawn    the placed spawn spec filling a 200 x 200 map (a "RECTANGLE" filler of count 0 over the
//            map, given the counter's room of 700): ped creation dominates. Checked: 700 peds made, all
//            within the rectangle. No peer.
//   density  the race start's crowd by density over a generated 1 km x 1 km level of 49,928 triangles, up
//            to 700 peds; budget 100 ms on one core. No peer.
//   crowd    the per-step cost of the crowd's behaviour on one core: 700 peds on the flat 200 x 200 map,
//            walking and standing by their modes, with 8 vehicles of the race's player list driving
//            across it and a horn sounding at one of them every step, each ped stepped once per step
//            (its low-level animation and its brain: the reactions while an animation plays, the walk's
//            planning when it ends) for 100 steps. No peer library implements this crowd logic; the
//            budget is 1 ms per step. Checked: every ped alive and awake, and some startled.
//   frozen   the same crowd with the focus point and every vehicle 1000 units away: every ped freezes,
//            and the step shows what the freeze saves. Checked: every ped frozen.
//   snapshot the network snapshots of the crowd: after 50 steps of walking, each of the 700 peds takes a
//            snapshot (copies of its queue, brain, animation manager and low-level animation, its fields and
//            cursor) and is given it back, once per iteration: the work of one 2000 ms window, where every
//            ped replaces its snapshot at least once. No peer. Checked: every ped back where its snapshot
//            was taken.
#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchNavLevel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/system/time/qv_Time.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/PedEvents.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedSnapshot.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/tuning/PropertyClassRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace qv_bench_nav;

constexpr int kPeds = 700;
constexpr int kSteps = 250;
constexpr int kWorkers = 2;
constexpr float kSpacing = 8.0f;
constexpr float kClearOfBuildings = 5.0f;
constexpr float kStepLength = 0.05f;

// The points the peds (and the Detour agents) start at: a grid of open ground, clear of every building.
std::vector<qvV3> StartPoints() {
    std::vector<qvV3> points;
    for (float x = 20.3f; x < kSize - 20.0f && static_cast<int>(points.size()) < kPeds; x += kSpacing) {
        for (float z = 20.3f; z < kSize - 20.0f && static_cast<int>(points.size()) < kPeds; z += kSpacing) {
            bool clear = true;
            for (int b = 0; b < kBuildings && clear; ++b) {
                const qvBox box = Building(b);
                clear = x < box.min.x - kClearOfBuildings || x > box.max.x + kClearOfBuildings ||
                        z < box.min.z - kClearOfBuildings || z > box.max.z + kClearOfBuildings;
            }
            if (clear) points.push_back({x, Ground(x, z), z});
        }
    }
    QV_BENCH_CHECK_EQ(static_cast<int>(points.size()), kPeds, "start points on open ground");
    return points;
}

// A ped manager with one ped type "WALKER" without a body form.
struct PedScene {
    std::unique_ptr<CPedManager> manager = std::make_unique<CPedManager>(nullptr, "");
    PedScene() {
        manager->GetDefaults().SpawnYRange = 2.0f;
        auto definition = std::make_unique<CPedTypeDefinition>(manager->GetDefaults());
        definition->Name = "walker";
        CPedTypeDefinition& d = *PedTypeCache_AddDefinition(manager->GetTypeCache(), std::move(definition));
        auto* type = new CPedType(*manager);
        type->SetDefinition(d);
        PedTypeCache_Insert(manager->GetTypeCache(), "WALKER", type);
    }
};

qvNavMap* BuildMap(QV::Lump* root) {
    const qvNavBuildParams params = kQvNavGameBuildParams;
    qv_Nav_RefreshWorldMatrices(root);
    qvNavMap* map = qv_Nav_Build(root, qv_Nav_SeedAny, qv_Nav_ProbePrecipice, &params);
    qv_Nav_Finalise(map);
    return map;
}

void BM_PedStep_Engine(benchmark::State& state) {
    qv_Substance_Init();
    qv_Nav_StartUp();
    qv_Jobs_Init(kWorkers, 0);
    qv_AnimatedAccessories_Startup();
    qv_AnimatedAccessories_SetBucketCount(kQvAnimatedAccessoryMaxBuckets);
    {
        EngineLevel level;
        MakeEngineLevel(&level);
        qvNavMap* map = BuildMap(level.root);
        PedScene scene;
        // A ped whose brain has no state starts dormant (out of the count, its body out of the scene): the
        // walkers start idle.
        PedAnimType_RegisterBuiltIns();
        const std::string idle = "idle";
        for (const qvV3& p : StartPoints()) {
            const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {p.x, p.y, p.z}}};
            scene.manager->CreatePed("walker", at, scene.manager->GetPedRoot(), map, nullptr, &scene.manager->GetCounter(), 0,
                                     &idle);
        }
        QV_BENCH_CHECK_EQ(scene.manager->GetCounted(), kPeds, "peds on the map");
        std::int32_t now = 0;
        for (auto _ : state) {
            for (int s = 0; s < kSteps; ++s) {
                now += qv_Time_GetMechanicsStepMs();
                qv_Time_SetMechanicsMs(now);
                qv_AnimatedAccessories_ProcessDynamics();
                qv_AnimatedAccessories_Update();
            }
        }
        int filed = 0;
        for (const auto& ped : scene.manager->GetPeds()) {
            const qvM34& placed = ped->GetDynamics()->GetProximityPlacement();
            const qvM34& body = ped->GetLump()->localMatrix;
            if (std::fabs(placed.m[3][0] - body.m[3][0]) < 1e-3f && std::fabs(placed.m[3][2] - body.m[3][2]) < 1e-3f) ++filed;
        }
        QV_BENCH_CHECK_EQ(filed, kPeds, "proximity boxes at their bodies");
        state.SetItemsProcessed(state.iterations() * kSteps * kPeds);
        scene.manager->RemoveAllPeds();
        qv_Nav_Destroy(map);
    }
    qv_AnimatedAccessories_Shutdown();
    qv_Jobs_Shutdown();
    qv_Nav_ShutDown();
    qv_Substance_Shutdown();
}
BENCHMARK(BM_PedStep_Engine)->Iterations(3)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_RECAST) && defined(QV_HAVE_DETOUR)
void BM_PedStep_Detour(benchmark::State& state) {
    const DetourMap map;
    const dtQueryFilter filter;
    constexpr int kMaxVisited = 16;
    const std::vector<qvV3> starts = StartPoints();
    struct Agent {
        float p[3];
        dtPolyRef ref;
        float dx, dz;
    };
    std::vector<Agent> agents;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        Agent a{{starts[i].x, starts[i].y, starts[i].z}, 0, 0.0f, 0.0f};
        const float extents[3] = {1.0f, 2.0f, 1.0f};
        float nearest[3];
        QV_BENCH_CHECK(dtStatusSucceed(map.query->findNearestPoly(a.p, extents, &filter, &a.ref, nearest)) && a.ref != 0,
                       "the agent starts on the navmesh");
        const float heading = static_cast<float>(i) * 2.399963f;  // the golden angle: headings spread evenly
        a.dx = kStepLength * std::sin(heading);
        a.dz = kStepLength * std::cos(heading);
        agents.push_back(a);
    }
    for (auto _ : state) {
        for (int s = 0; s < kSteps; ++s) {
            for (Agent& a : agents) {
                const float end[3] = {a.p[0] + a.dx, a.p[1], a.p[2] + a.dz};
                float reached[3];
                dtPolyRef visited[kMaxVisited];
                int count = 0;
                map.query->moveAlongSurface(a.ref, a.p, end, &filter, reached, visited, &count, kMaxVisited);
                if (count > 0) {
                    a.p[0] = reached[0];
                    a.p[2] = reached[2];
                    a.ref = visited[count - 1];
                }
            }
        }
    }
    int onMesh = 0;
    for (const Agent& a : agents) onMesh += map.mesh->isValidPolyRef(a.ref) ? 1 : 0;
    QV_BENCH_CHECK_EQ(onMesh, kPeds, "agents on the navmesh");
    state.SetItemsProcessed(state.iterations() * kSteps * kPeds);
}
BENCHMARK(BM_PedStep_Detour)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

// A flat map of quads x quads cells of cell metres at height 0 (by default 200 x 200 of 2 m quads).
void MakeFlatLevel(EngineLevel* e, int quads = 100, float cell = 2.0f) {
    e->ground = new QV::Material("ground");
    e->ground->mSurfaceFlags = 0x1;
    e->root = new QV::Lump("level");
    e->root->ownerType = kLevelOwner;
    const int faces = quads * quads * 2;
    QV::Model* model = qv_Model_Create(faces * 3, faces, nullptr, "flat", 0);
    int v = 0;
    const auto corner = [&](float x, float z) { model->appData->vertices[static_cast<std::size_t>(v++)].position = {x, 0.0f, z}; };
    for (int i = 0; i < quads; ++i) {
        for (int k = 0; k < quads; ++k) {
            const float x0 = static_cast<float>(i) * cell, z0 = static_cast<float>(k) * cell;
            const float x1 = x0 + cell, z1 = z0 + cell;
            corner(x0, z0), corner(x0, z1), corner(x1, z0);
            corner(x1, z0), corner(x0, z1), corner(x1, z1);
        }
    }
    for (int f = 0; f < faces; ++f) {
        QV::ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
        for (int c = 0; c < 3; ++c) face.vertices[c] = f * 3 + c;
        face.smoothing = 1;
        face.material = e->ground;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    auto* lump = new QV::Lump("flat");
    lump->SetObject(model);
    model->Release();
    lump->ownerType = kLevelOwner;
    e->root->AppendChild(lump);
}

void BM_PedSpawnPlaced(benchmark::State& state) {
    qv_Substance_Init();
    qv_Nav_StartUp();
    {
        QV::CLua lua;
        PropertyClassRegistry_Reset();
        QV::CXMLScriptContext context(&lua);
        qv_Lua_SetGameScriptContext(&context);
        EngineLevel level;
        MakeFlatLevel(&level);
        qvNavMap* map = BuildMap(level.root);
        PedScene scene;
        CPedSpawnSpec filler;
        filler.Type = kPedSpawnRectangle;
        filler.Count = 0;
        filler.GroupOrType = "walker";
        filler.Location_0 = {0.5f, 0.0f, 0.5f};
        filler.Location_1 = {199.5f, 0.0f, 199.5f};
        filler.Refresh();
        scene.manager->GetSpawnSpecs().Add(filler);
        scene.manager->GetRandom().SetSeed(2024);
        int inside = 0;
        for (auto _ : state) {
            state.PauseTiming();
            scene.manager->RemoveAllPeds();
            state.ResumeTiming();
            scene.manager->SpawnPlacedSpecs(scene.manager->GetPedRoot(), map, nullptr, scene.manager->GetCounter());
        }
        QV_BENCH_CHECK_EQ(static_cast<int>(scene.manager->GetPeds().size()), kPeds, "peds made");
        for (const auto& ped : scene.manager->GetPeds()) {
            qvV3 at;
            ped->GetPosition(&at);
            if (at.x >= 0.5f && at.x <= 199.5f && at.z >= 0.5f && at.z <= 199.5f && std::fabs(at.y) < 1e-3f) ++inside;
        }
        QV_BENCH_CHECK_EQ(inside, kPeds, "peds on the rectangle's ground");
        state.SetItemsProcessed(state.iterations() * kPeds);
        scene.manager->RemoveAllPeds();
        qv_Nav_Destroy(map);
        qv_Lua_SetGameScriptContext(nullptr);
    }
    qv_Nav_ShutDown();
    qv_Substance_Shutdown();
}
BENCHMARK(BM_PedSpawnPlaced)->Iterations(5)->Unit(benchmark::kMillisecond);

// The race start's crowd by density: a flat 1 km x 1 km level of 158 x 158 quads (49,928 triangles of the
// spawning material), a material spec whose density asks for more than the 700 the counter takes. The pass
// walks every triangle until the counter is full. Checked: 700 peds, all on the level's ground, at the same
// points in every iteration (the grid seeds the draws).
void BM_PedSpawnByDensity(benchmark::State& state) {
    constexpr int kDensityQuads = 158;
    constexpr float kDensityCell = 1000.0f / kDensityQuads;
    qv_Substance_Init();
    qv_Nav_StartUp();
    {
        QV::CLua lua;
        PropertyClassRegistry_Reset();
        QV::CXMLScriptContext context(&lua);
        qv_Lua_SetGameScriptContext(&context);
        EngineLevel level;
        MakeFlatLevel(&level, kDensityQuads, kDensityCell);
        qvNavMap* map = BuildMap(level.root);
        PedScene scene;
        CPedSpawnSpec crowd;
        crowd.Type = kPedSpawnMaterial;
        crowd.MaterialName = "ground";
        crowd.Density = 8.0f;  // 800 over the square kilometre
        crowd.GroupOrType = "walker";
        crowd.Refresh();
        scene.manager->GetSpawnSpecs().Add(crowd);
        PedDensityLevel grid;
        grid.hasGrid = true;
        grid.grid = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {500.0f, 0.0f, 500.0f}}};
        qvV3 first{};
        bool same = true;
        int runs = 0;
        for (auto _ : state) {
            state.PauseTiming();
            scene.manager->RemoveAllPeds();
            state.ResumeTiming();
            scene.manager->SpawnByDensity(map, nullptr, grid);
            state.PauseTiming();
            qvV3 at{};
            if (!scene.manager->GetPeds().empty()) scene.manager->GetPeds().front()->GetPosition(&at);
            if (runs++ == 0) first = at;
            same = same && at.x == first.x && at.z == first.z;
            state.ResumeTiming();
        }
        QV_BENCH_CHECK_EQ(static_cast<int>(scene.manager->GetPeds().size()), kPeds, "peds made");
        QV_BENCH_CHECK_EQ(same, true, "the same crowd in every iteration");
        int inside = 0;
        for (const auto& ped : scene.manager->GetPeds()) {
            qvV3 at;
            ped->GetPosition(&at);
            if (at.x >= 0.0f && at.x <= 1000.0f && at.z >= 0.0f && at.z <= 1000.0f && std::fabs(at.y) < 1e-3f) ++inside;
        }
        QV_BENCH_CHECK_EQ(inside, kPeds, "peds on the level's ground");
        state.SetItemsProcessed(state.iterations() * kPeds);
        scene.manager->RemoveAllPeds();
        qv_Nav_Destroy(map);
        qv_Lua_SetGameScriptContext(nullptr);
    }
    qv_Nav_ShutDown();
    qv_Substance_Shutdown();
}
BENCHMARK(BM_PedSpawnByDensity)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- The crowd's behaviour -------------------------------------------------------------------------------

constexpr int kCrowdSteps = 100;
constexpr int kCrowdVehicles = 8;
constexpr std::int32_t kCrowdStepMs = 40;

// The race's player vehicles as the brain reads them: 8 cars driving round the map's centre (their
// pointers stand for the vehicles and are only compared).
class CrowdVehicles : public IPedVehicleFinder {
public:
    explicit CrowdVehicles(float offset) : m_offset(offset) { Drive(0.0f); }
    void Drive(float seconds) {
        m_listed.clear();
        for (int v = 0; v < kCrowdVehicles; ++v) {
            const float angle = seconds * 0.2f + static_cast<float>(v) * 0.785f;
            PedListedVehicle listed;
            listed.vehicle = reinterpret_cast<CVehicle*>(&m_tokens[static_cast<std::size_t>(v)]);
            listed.position = {100.0f + m_offset + 60.0f * std::cos(angle), 0.0f, 100.0f + 60.0f * std::sin(angle)};
            listed.velocity = {-12.0f * std::sin(angle), 0.0f, 12.0f * std::cos(angle)};
            listed.revs = 2000.0f;
            m_listed.push_back(listed);
        }
    }
    bool FindNearestVehicle(const qvV3& position, PedNearVehicle* out) override {
        const PedListedVehicle* best = Nearest(position);
        out->vehicle = best->vehicle;
        out->distance = std::sqrt(Squared(best->position, position));
        out->speed = 12.0f;
        return true;
    }
    void ListPlayerVehicles(std::vector<PedListedVehicle>* out) override { *out = m_listed; }
    CVehicle* FindNearestPlayerVehicle(const qvV3& position) override { return Nearest(position)->vehicle; }
    const std::vector<PedListedVehicle>& Listed() const { return m_listed; }

private:
    static float Squared(const qvV3& a, const qvV3& b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
    }
    const PedListedVehicle* Nearest(const qvV3& position) const {
        const PedListedVehicle* best = &m_listed.front();
        for (const PedListedVehicle& v : m_listed) {
            if (Squared(v.position, position) < Squared(best->position, position)) best = &v;
        }
        return best;
    }
    float m_offset;
    std::array<int, kCrowdVehicles> m_tokens{};
    std::vector<PedListedVehicle> m_listed;
};

// A clip of a second at 25 frames with the root moving forwards at speed (m/s).
qvAnimation* CrowdClip(float speed) {
    constexpr int kFrames = 26;
    qvAnimation* clip = qv_Animation_Create(1);
    clip->framesPerSecond = 25;
    clip->frameCount = kFrames;
    clip->duration = 1.0f;
    clip->rootTranslations.assign(kFrames, qvV3{0, 0, 0});
    clip->rotations.assign(kFrames, qvQuat{0, 0, 0, 1});
    for (int i = 0; i < kFrames; ++i) {
        clip->rootMotionPositions.push_back({0, 0, speed * static_cast<float>(i) / 25.0f});
        clip->rootMotionRotations.push_back(qvQuat{0, 0, 0, 1});
    }
    return clip;
}

// The walker's modes: walking in steps of up to half a metre, now and then standing, running from a seen
// car or a horn.
void GiveCrowdModes(CPedTypeDefinition& d, qvAnimation* walk, qvAnimation* idle, qvAnimation* run) {
    PedAnimType_RegisterBuiltIns();
    CLuaPedModeItem walkItem, idleItem, runItem;
    walkItem.Mode = kPedStateWalk;
    idleItem.Mode = kPedStateIdle;
    runItem.Mode = kPedStateRun;
    d.Modes.Spawn.Items = {walkItem};
    d.Modes.CalmDown.Items = {walkItem};
    CLuaPedMode& w = d.Modes.Modes[kPedStateWalk];
    w.Range = qvV2{0.2f, 0.5f};
    w.Periodic.Between = qvV2{2.0f, 6.0f};
    w.Periodic.NextModes.Items = {walkItem, idleItem};
    w.Triggers[kPedTriggerCarSeen].Items = {runItem};
    w.Triggers[kPedTriggerCarHorn].Items = {runItem};
    CLuaPedMode& i = d.Modes.Modes[kPedStateIdle];
    i.Periodic.Between = qvV2{1.0f, 3.0f};
    i.Periodic.NextModes.Items = {walkItem};
    i.Triggers = w.Triggers;
    CLuaPedMode& r = d.Modes.Modes[kPedStateRun];
    r.Range = qvV2{0.4f, 0.5f};
    r.Scared = true;
    d.Modes.Modes[kPedStateGetUp];
    d.Scared_CarSeenRange = 15.0f;
    d.Scared_CarSeenRangeScalerFromBehind = 0.5f;
    d.Scared_IdleSpeed = 5.0f;
    d.Scared_Duration = 3.0f;
    const auto add = [&d](const char* name, qvAnimation* clip) {
        CLuaPedAnimationEntry entry;
        entry.anim = name;
        entry.Animation = clip;
        d.Animations.GetOrCreate(name).Entries.push_back(entry);
    };
    add("walk", walk);
    add("idle", idle);
    add("run", run);
}

void RunCrowd(benchmark::State& state, float away) {
    qv_Substance_Init();
    qv_Nav_StartUp();
    {
        QV::CLua lua;
        PropertyClassRegistry_Reset();
        QV::CXMLScriptContext context(&lua);
        qv_Lua_SetGameScriptContext(&context);
        EngineLevel level;
        MakeFlatLevel(&level);
        qvNavMap* map = BuildMap(level.root);
        PedScene scene;
        qvAnimation* walk = CrowdClip(1.2f);
        qvAnimation* idle = CrowdClip(0.0f);
        qvAnimation* run = CrowdClip(3.0f);
        CPedType* type = nullptr;
        PedTypeCache_Find(scene.manager->GetTypeCache(), "WALKER", type);
        GiveCrowdModes(*type->GetDefinition(), walk, idle, run);
        CrowdVehicles vehicles(away);
        const qvV3 focus{100.0f + away, 0.0f, 100.0f};
        scene.manager->SetFocusPoint(&focus);
        scene.manager->GetRandom().SetSeed(2024);
        for (int n = 0; n < kPeds; ++n) {
            const float x = 3.3f + static_cast<float>(n % 28) * 7.0f, z = 3.3f + static_cast<float>(n / 28) * 7.8f;
            scene.manager->CreatePed("walker", qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0.0f, z}}}, scene.manager->GetPedRoot(),
                                     map, &vehicles, &scene.manager->GetCounter(), 0, nullptr);
        }
        QV_BENCH_CHECK_EQ(static_cast<int>(scene.manager->GetPeds().size()), kPeds, "peds made");
        std::int32_t now = 1000;
        float seconds = 0.0f;
        int startled = 0;
        for (auto _ : state) {
            for (int s = 0; s < kCrowdSteps; ++s) {
                now += kCrowdStepMs;
                seconds += static_cast<float>(kCrowdStepMs) / 1000.0f;
                qv_Time_SetMechanicsMs(now);
                vehicles.Drive(seconds);
                PedEvents& events = scene.manager->GetEvents();
                PedEvents_Expire(events, qv_Time_GetGameTime());
                PedEvents_Add(events, kPedTriggerCarHorn, vehicles.Listed()[static_cast<std::size_t>(s % kCrowdVehicles)].position,
                              0, 2.0f, qv_Time_GetGameTime());
                for (const auto& ped : scene.manager->GetPeds()) ped->Update(kCrowdStepMs);
            }
        }
        int frozen = 0, alive = 0;
        for (const auto& ped : scene.manager->GetPeds()) {
            frozen += ped->IsFrozen() ? 1 : 0;
            alive += ped->IsAliveState() ? 1 : 0;
            startled += ped->GetBrain()->GetState() == kPedStateRun ? 1 : 0;
        }
        QV_BENCH_CHECK_EQ(alive, kPeds, "every ped alive");
        if (away == 0.0f) {
            QV_BENCH_CHECK_EQ(frozen, 0, "every ped awake near the focus");
            QV_BENCH_CHECK(startled > 0, "some peds startled by the vehicles");
        } else {
            QV_BENCH_CHECK_EQ(frozen, kPeds, "every ped frozen far from the focus and the vehicles");
        }
        state.counters["startled"] = static_cast<double>(startled);
        state.SetItemsProcessed(state.iterations() * kCrowdSteps * kPeds);
        scene.manager->SetFocusPoint(nullptr);
        scene.manager->RemoveAllPeds();
        qv_Animation_Destroy(walk);
        qv_Animation_Destroy(idle);
        qv_Animation_Destroy(run);
        qv_Nav_Destroy(map);
        qv_Lua_SetGameScriptContext(nullptr);
    }
    qv_Nav_ShutDown();
    qv_Substance_Shutdown();
}

void BM_PedCrowd(benchmark::State& state) { RunCrowd(state, 0.0f); }
BENCHMARK(BM_PedCrowd)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PedCrowdFrozen(benchmark::State& state) { RunCrowd(state, 1000.0f); }
BENCHMARK(BM_PedCrowdFrozen)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- Network snapshots --------------------------------------------------------------------------------------

void BM_PedSnapshotTakeRestore(benchmark::State& state) {
    qv_Substance_Init();
    qv_Nav_StartUp();
    {
        QV::CLua lua;
        PropertyClassRegistry_Reset();
        QV::CXMLScriptContext context(&lua);
        qv_Lua_SetGameScriptContext(&context);
        EngineLevel level;
        MakeFlatLevel(&level);
        qvNavMap* map = BuildMap(level.root);
        PedScene scene;
        qvAnimation* walk = CrowdClip(1.2f);
        qvAnimation* idle = CrowdClip(0.0f);
        qvAnimation* run = CrowdClip(3.0f);
        CPedType* type = nullptr;
        PedTypeCache_Find(scene.manager->GetTypeCache(), "WALKER", type);
        GiveCrowdModes(*type->GetDefinition(), walk, idle, run);
        const qvV3 focus{100.0f, 0.0f, 100.0f};
        scene.manager->SetFocusPoint(&focus);
        scene.manager->GetRandom().SetSeed(2024);
        for (int n = 0; n < kPeds; ++n) {
            const float x = 3.3f + static_cast<float>(n % 28) * 7.0f, z = 3.3f + static_cast<float>(n / 28) * 7.8f;
            scene.manager->CreatePed("walker", qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0.0f, z}}}, scene.manager->GetPedRoot(),
                                     map, nullptr, &scene.manager->GetCounter(), 0, nullptr);
        }
        QV_BENCH_CHECK_EQ(static_cast<int>(scene.manager->GetPeds().size()), kPeds, "peds made");
        std::int32_t now = 1000;
        for (int s = 0; s < 50; ++s) {
            now += kCrowdStepMs;
            qv_Time_SetMechanicsMs(now);
            for (const auto& ped : scene.manager->GetPeds()) ped->Update(kCrowdStepMs);
        }
        int back = 0;
        for (auto _ : state) {
            back = 0;
            for (const auto& ped : scene.manager->GetPeds()) {
                const qvV3 at = *ped->GetNavigationData()->GetPosition();
                CPedSnapshot snapshot(*ped, kPedSnapshotOutOfDate);
                snapshot.RestoreTo(*ped);
                ped->ReplaceAnimationQueue(*snapshot.GetQueue());
                ped->ReplaceBrain(*snapshot.GetBrain());
                ped->ReplaceAnimationManager(*snapshot.GetAnimationManager());
                ped->ReplaceLowLevelAnimation(*snapshot.GetLowLevelAnimation(), snapshot.GetBones());
                const qvV3& placed = *ped->GetNavigationData()->GetPosition();
                back += (placed.x == at.x && placed.z == at.z) ? 1 : 0;
            }
        }
        QV_BENCH_CHECK_EQ(back, kPeds, "every ped back where its snapshot was taken");
        state.SetItemsProcessed(state.iterations() * kPeds);
        scene.manager->SetFocusPoint(nullptr);
        scene.manager->RemoveAllPeds();
        qv_Animation_Destroy(walk);
        qv_Animation_Destroy(idle);
        qv_Animation_Destroy(run);
        qv_Nav_Destroy(map);
        qv_Lua_SetGameScriptContext(nullptr);
    }
    qv_Nav_ShutDown();
    qv_Substance_Shutdown();
}
BENCHMARK(BM_PedSnapshotTakeRestore)->Iterations(20)->Unit(benchmark::kMillisecond);

// ---- Culling -----------------------------------------------------------------------------------------------

constexpr int kCullBudget = 300;
constexpr float kCullDistance = 400.0f;

// 700 peds spread over the 1 km level, their grace used up; the culling point at the level's centre.
struct CullScene : PedScene {
    const qvV3 point{500.0f, 0.0f, 500.0f};
    CullScene() {
        for (int i = 0; i < kPeds; ++i) {
            // A fixed scatter (the golden angle on a growing radius), so that no two distances are equal.
            const float r = 1.0f + 700.0f * std::sqrt(static_cast<float>(i) / kPeds);
            const float a = static_cast<float>(i) * 2.39996f;
            const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {500.0f + r * std::cos(a), 0.0f, 500.0f + r * std::sin(a)}}};
            CPed* ped = manager->CreatePed("walker", at, manager->GetPedRoot(), nullptr, nullptr, &manager->GetCounter(), 0,
                                           nullptr);
            QV_BENCH_CHECK_EQ(ped != nullptr, true, "a ped made");
            ped->SetPhysicsGrace(0);
        }
    }
    // The keys the pass sorts: squared distances, an active ped's times 0.99.
    std::vector<float> Keys() const {
        std::vector<float> keys;
        for (const auto& ped : manager->GetPeds()) {
            const qvM34& m = ped->GetLump()->localMatrix;
            const float dx = m.m[3][0] - point.x, dy = m.m[3][1] - point.y, dz = m.m[3][2] - point.z;
            keys.push_back((dx * dx + dy * dy + dz * dz) * (ped->IsPhysicing() ? 0.99f : 1.0f));
        }
        return keys;
    }
    // How many peds stay on: the budget's nearest that lie within the distance.
    int ExpectedOn() const {
        std::vector<float> keys = Keys();
        std::sort(keys.begin(), keys.end());
        int on = 0;
        for (int i = 0; i < kCullBudget && i < static_cast<int>(keys.size()); ++i) on += keys[i] <= kCullDistance * kCullDistance;
        return on;
    }
};

// The pass on one worker: the work list filled, sorted farthest first, the budget and distance applied and the
// switches made on the waiting thread.
void BM_PedCulling_Engine(benchmark::State& state) {
    qv_Jobs_Init(1, 0);
    {
        CullScene scene;
        const int expected = scene.ExpectedOn();
        for (auto _ : state) {
            scene.manager->StartCulling(scene.point, kCullBudget, kCullDistance);
            scene.manager->WaitForCulling();
        }
        int on = 0;
        for (const auto& ped : scene.manager->GetPeds()) on += ped->IsPhysicing();
        QV_BENCH_CHECK_EQ(on, expected, "peds left on");
        state.SetItemsProcessed(state.iterations() * kPeds);
        scene.manager->RemoveAllPeds();
    }
    qv_Jobs_Shutdown();
}
BENCHMARK(BM_PedCulling_Engine)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The same keys partitioned at the budget with std::nth_element, then the distance applied to the nearest part.
void BM_PedCulling_NthElement(benchmark::State& state) {
    CullScene scene;
    const int expected = scene.ExpectedOn();
    int on = 0;
    for (auto _ : state) {
        std::vector<float> keys = scene.Keys();
        std::nth_element(keys.begin(), keys.begin() + kCullBudget, keys.end());
        on = 0;
        for (int i = 0; i < kCullBudget; ++i) on += keys[static_cast<std::size_t>(i)] <= kCullDistance * kCullDistance;
        benchmark::DoNotOptimize(on);
    }
    QV_BENCH_CHECK_EQ(on, expected, "peds left on");
    state.SetItemsProcessed(state.iterations() * kPeds);
    scene.manager->RemoveAllPeds();
}
BENCHMARK(BM_PedCulling_NthElement)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
