// Ped animation: the low-level animation of a walking crowd, the weighted choice of animation entries, and
// the animation manager's requests.
//   step     700 peds, each a skinned lump on a 60-bone skeleton with its own copy of one prototype low-level
//            animation and its own navigation data on a flat 200 x 200 map, playing a looping 1 s walk with
//            root motion (1.4 m/s): per simulation step (40 ms) Step, RefreshPose for half a step and the
//            evaluation of the pose they left pending (as the ped's update does), for 250 steps. Budget: 2 ms per step for 700 peds on one core. No Debian library plays skinned
//            clips, so there is no peer. Checked: every ped still animating and 250 x 40 ms x 1.4 m/s along.
//   choice   the weighted choice among 20 entries with filters (area flags, lost limbs, face down) for 700
//            peds per step, 250 steps. Budget: 0.2 ms per step. No peer. Checked: every choice passes its
//            filter and the same seed gives the same choices.
//   play     the animation manager turning "walk" into requests for 700 peds (the queue cleared after each),
//            250 steps. No peer. Checked: every ped's current animation is the walk.
#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/CNavigationData.h"
#include "game/peds/animation/CAnimationManager.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PM_Random.h"
#include "game/peds/animation/PedAnimationChoice.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPeds = 700;
constexpr int kSteps = 250;
constexpr int kBones = 60;
constexpr int kStepMs = 40;
constexpr float kWalkSpeed = 1.4f;
constexpr int kEntries = 20;
constexpr float kMapSize = 200.0f;

// ---- The walking crowd -------------------------------------------------------------------------------------

// A chain of 60 bones, 5 cm apart, as the mesh's skeleton (identity bind rotations).
QV::Model* MakeSkinnedMesh() {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "bench_body", 0);
    model->boundRadius = 1.0f;
    QV::ModelGeometry* g = qv_Model_NewGeometry(model);
    g->skeleton = std::make_unique<QV::ModelSkeleton>();
    QV::ModelSkeleton& s = *g->skeleton;
    s.bones.resize(kBones);
    for (int i = 0; i < kBones; ++i) {
        QV::ModelSkeletonBone& bone = s.bones[static_cast<std::size_t>(i)];
        bone = QV::ModelSkeletonBone{};
        std::snprintf(bone.name, sizeof(bone.name), "bone%02d", i);
        bone.parent = static_cast<std::int8_t>(i - 1);
        bone.firstChild = static_cast<std::int8_t>(i + 1 < kBones ? i + 1 : -1);
        bone.nextSibling = -1;
        bone.rotation[3] = 1.0f;
        bone.position = {0.0f, 0.05f * static_cast<float>(i), 0.0f};
        bone.offset = {0.0f, i == 0 ? 0.0f : 0.05f, 0.0f};
        bone.attachment = 255;
        bone.inverseBind = qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -bone.position.y, 0}}};
    }
    s.rootBone = 0;
    qv_Skeleton_InternBones(&s);
    return model;
}

// A looping walk of 26 frames (1 s): every bone swings about Z, the root travels kWalkSpeed along Z.
qvAnimation* MakeWalk() {
    qvAnimation* clip = qv_Animation_Create(kBones);
    clip->frameCount = 26;
    clip->duration = 1.0f;
    clip->rootTranslations.assign(26, qvV3{0, 1, 0});
    clip->rotations.clear();
    for (int f = 0; f < 26; ++f) {
        const float half = 0.1f * std::sin(static_cast<float>(f) * 0.25f);
        for (int b = 0; b < kBones; ++b) clip->rotations.push_back({0, 0, std::sin(half), std::cos(half)});
        clip->rootMotionPositions.push_back({0, 0, kWalkSpeed * static_cast<float>(f) / 25.0f});
        clip->rootMotionRotations.push_back({0, 0, 0, 1});
    }
    std::vector<char> names(kBones * 32, 0);
    for (int i = 0; i < kBones; ++i) std::snprintf(names.data() + i * 32, 32, "bone%02d", i);
    clip->boneMapSlot = static_cast<std::uint16_t>(std::max(0, qv_Skeleton_InternBoneMap(names.data(), kBones, 32, nullptr)));
    return clip;
}

// A flat 200 x 200 ground of 10 m cells, one model, under root.
qvNavMap* BuildFlatMap(QV::Lump* root, QV::Material* ground) {
    std::vector<qvV3> corners;
    const float cell = 10.0f;
    for (float x = 0; x < kMapSize; x += cell) {
        for (float z = 0; z < kMapSize; z += cell) {
            const qvV3 q[6] = {{x, 0, z}, {x, 0, z + cell}, {x + cell, 0, z}, {x + cell, 0, z}, {x, 0, z + cell}, {x + cell, 0, z + cell}};
            corners.insert(corners.end(), q, q + 6);
        }
    }
    const int faces = static_cast<int>(corners.size() / 3);
    QV::Model* model = qv_Model_Create(faces * 3, faces, nullptr, "ground", 0);
    for (std::size_t v = 0; v < corners.size(); ++v) model->appData->vertices[v].position = corners[v];
    for (int f = 0; f < faces; ++f) {
        QV::ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
        for (int c = 0; c < 3; ++c) face.vertices[c] = f * 3 + c;
        face.smoothing = 1;
        face.material = ground;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    auto* lump = new QV::Lump("ground");
    lump->SetObject(model);
    model->Release();
    lump->ownerType = 16;
    root->AppendChild(lump);
    const qvNavBuildParams params = kQvNavGameBuildParams;
    qv_Nav_RefreshWorldMatrices(root);
    qvNavMap* map = qv_Nav_Build(root, qv_Nav_SeedAny, qv_Nav_ProbePrecipice, &params);
    qv_Nav_Finalise(map);
    return map;
}

// The navigation set up over the flat ground, for one benchmark.
struct FlatWorld {
    QV::Lump* root = nullptr;
    QV::Material* ground = nullptr;
    qvNavMap* map = nullptr;
    FlatWorld() {
        qv_Substance_Init();
        qv_Nav_StartUp();
        root = new QV::Lump("world");
        root->ownerType = 16;
        ground = new QV::Material("ground");
        ground->mSurfaceFlags = 0x1;
        map = BuildFlatMap(root, ground);
    }
    ~FlatWorld() {
        qv_Nav_Destroy(map);
        delete root;
        ground->Release();
        qv_Nav_ShutDown();
        qv_Substance_Shutdown();
    }
    FlatWorld(const FlatWorld&) = delete;
    FlatWorld& operator=(const FlatWorld&) = delete;
};

struct WalkingPed {
    QV::Lump* lump = nullptr;
    std::unique_ptr<CNavigationData> navigation;
    CLowLevelAnimation* animation = nullptr;
    CAnimationQueue queue;
    PedComponents components;
    QV::Spline* curve = nullptr;
    float startZ = 0.0f;
};

void BM_PedAnimationStep_Engine(benchmark::State& state) {
    {
        FlatWorld flat;
        qvNavMap* map = flat.map;
        QV::Model* mesh = MakeSkinnedMesh();
        qvAnimation* walk = MakeWalk();
        std::vector<std::unique_ptr<WalkingPed>> peds;
        std::unique_ptr<CLowLevelAnimation> prototype;
        for (int i = 0; i < kPeds; ++i) {
            auto ped = std::make_unique<WalkingPed>();
            ped->lump = new QV::Lump("ped");
            const float x = 5.3f + static_cast<float>(i % 35) * 5.5f, z = 5.3f + static_cast<float>(i / 35) * 2.0f;
            ped->lump->SetPosition({x, 0, z});
            auto* skin = new QV::SkinnedModel();
            qv_SkinnedModel_SetMesh(skin, mesh);
            ped->lump->SetObject(skin);
            skin->Release();
            ped->navigation = std::make_unique<CNavigationData>(map, ped->lump);
            ped->navigation->SetRadius(0.3f);
            ped->navigation->Place({x, 0, z}, false);
            if (!prototype) prototype = std::make_unique<CLowLevelAnimation>(ped->lump, nullptr);
            ped->animation = prototype->CreateCopy(ped->lump, nullptr);
            ped->curve = CPedCurve_Create();
            ped->animation->SetCurve(ped->curve);
            ped->components.queue = &ped->queue;
            ped->components.navigation = ped->navigation.get();
            ped->components.lowLevel = ped->animation;
            AnimationRequest request;
            request.kind = PED_ANIMATION_TYPE_ANIMATION;
            request.animation = walk;
            request.targetPoint = {x, 0, kMapSize + 100.0f};
            request.direction = {0, 0, 1};
            request.flags = kPedAnimFlagLooping;
            ped->queue.Push(request);
            ped->startZ = z;
            peds.push_back(std::move(ped));
        }
        qv_Time_SetMechanicsMs(1000);
        for (auto _ : state) {
            for (int s = 0; s < kSteps; ++s) {
                for (auto& ped : peds) {
                    std::uint32_t events = 0;
                    ped->animation->Step(&ped->components, kPedLowLevelNormal, 0, 0, kStepMs, &events, false);
                    ped->animation->RefreshPose(kPedLowLevelNormal, &ped->components, 0.5f * kStepMs / 1000.0f);
                    // The ped's update evaluates the pose the step left pending.
                    qv_Animation_ApplyPendingPose(ped->lump, mesh);
                }
            }
        }
        // The first step starts the request; the others move by the root motion.
        const float expected = static_cast<float>(state.iterations() * kSteps) * kStepMs / 1000.0f * kWalkSpeed;
        int walking = 0;
        for (auto& ped : peds) {
            const float travelled = ped->lump->localMatrix.m[3][2] - ped->startZ;
            if (ped->animation->IsAnimating() && std::fabs(travelled - expected) < 0.2f) ++walking;
        }
        QV_BENCH_CHECK_EQ(walking, kPeds, "peds walking at the walk's speed");
        state.SetItemsProcessed(state.iterations() * kSteps * kPeds);
        for (auto& ped : peds) {
            ped->animation->Release();
            ped->curve->Release();
            ped->navigation.reset();
            delete ped->lump;
        }
        prototype.reset();
        qv_Animation_Destroy(walk);
        mesh->Release();
    }
}
// Three runs of 250 steps: 42 m along Z, inside the map for every row.
BENCHMARK(BM_PedAnimationStep_Engine)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- The weighted choice ---------------------------------------------------------------------------------------

// Twenty entries: weights 1 to 20, every third needs walkable ground, every fourth a missing left leg, every
// fifth a ped lying face down.
void FillEntries(CLuaPedAnimations& animations) {
    CLuaPedAnimationArray& list = animations.Lists[2];
    for (int i = 0; i < kEntries; ++i) {
        CLuaPedAnimationEntry entry;
        entry.anim = "walk" + std::to_string(i);
        entry.Weight = static_cast<float>(i + 1);
        if (i % 3 == 0) entry.Filter.NeededAppFlags = kQvPedAreaWalkable;
        if (i % 4 == 0) {
            entry.Filter.BonesSet = true;
            entry.Filter.Bones.MaskBits = 0x1;
            entry.Filter.Bones.LostBits = 0x1;
        }
        if (i % 5 == 0) {
            entry.Filter.FaceDownSet = true;
            entry.Filter.FaceDown = true;
        }
        list.Entries.push_back(entry);
    }
}

// The facts of ped i: on walkable ground for two in three, the left leg lost for one in seven, face down
// for one in eleven.
PedFilterFacts FactsOf(int i) {
    PedFilterFacts facts;
    facts.onMesh = true;
    facts.areaFlags = i % 3 ? kQvPedAreaWalkable : 0;
    facts.presentBones = i % 7 ? ~std::uint64_t{0} : ~std::uint64_t{1};
    facts.faceDown = i % 11 == 0;
    return facts;
}

std::uint64_t RunChoices(PM_Random& random, CLuaPedAnimations& animations, int steps, bool* allPass) {
    std::uint64_t hash = 1469598103934665603ull;
    *allPass = true;
    for (int s = 0; s < steps; ++s) {
        for (int i = 0; i < kPeds; ++i) {
            const PedFilterFacts facts = FactsOf(i);
            const auto passes = [&facts](const CLuaPedAnimationEntry& entry) { return entry.Filter.Test(facts); };
            const CLuaPedAnimationEntry* chosen = PedAnimation_ChooseEntry(random, animations, 2, passes, "BENCH", "walk");
            if (!chosen || !chosen->Filter.Test(facts)) *allPass = false;
            const std::uint64_t index = chosen ? static_cast<std::uint64_t>(chosen - animations.Lists[2].Entries.data()) : 99u;
            hash = (hash ^ index) * 1099511628211ull;
        }
    }
    return hash;
}

void BM_PedAnimationChoice_Engine(benchmark::State& state) {
    PedAnimType_RegisterBuiltIns();
    CLuaPedAnimations animations;
    FillEntries(animations);
    std::uint64_t hash = 0;
    bool allPass = true;
    for (auto _ : state) {
        PM_Random random;
        random.SetSeed(77);
        hash = RunChoices(random, animations, kSteps, &allPass);
        benchmark::DoNotOptimize(hash);
    }
    QV_BENCH_CHECK(allPass, "every choice passes its filter");
    PM_Random again;
    again.SetSeed(77);
    bool ignored = true;
    QV_BENCH_CHECK(RunChoices(again, animations, kSteps, &ignored) == hash, "the same seed gives the same choices");
    state.SetItemsProcessed(state.iterations() * kSteps * kPeds);
}
BENCHMARK(BM_PedAnimationChoice_Engine)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- The animation manager -------------------------------------------------------------------------------------

void BM_PedPlayAnimation_Engine(benchmark::State& state) {
    {
        FlatWorld flat;
        qvNavMap* map = flat.map;
        qvAnimation* walk = MakeWalk();
        PedAnimType_RegisterBuiltIns();
        auto manager = std::make_unique<CPedManager>(nullptr, "");
        manager->GetDefaults().SpawnYRange = 2.0f;
        auto definition = std::make_unique<CPedTypeDefinition>(manager->GetDefaults());
        definition->Name = "walker";
        CLuaPedModeItem mode;
        mode.Mode = 2;
        definition->Modes.Spawn.Items.push_back(mode);
        definition->Modes.Modes[2];
        FillEntries(definition->Animations);
        for (CLuaPedAnimationEntry& entry : definition->Animations.Lists[2].Entries) entry.Animation = walk;
        CPedTypeDefinition& d = *PedTypeCache_AddDefinition(manager->GetTypeCache(), std::move(definition));
        auto* type = new CPedType(*manager);
        type->SetDefinition(d);
        PedTypeCache_Insert(manager->GetTypeCache(), "WALKER", type);
        for (int i = 0; i < kPeds; ++i) {
            const float x = 5.3f + static_cast<float>(i % 35) * 5.5f, z = 5.3f + static_cast<float>(i / 35) * 9.0f;
            const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, 0, z}}};
            manager->CreatePed("walker", at, manager->GetPedRoot(), map, nullptr, &manager->GetCounter(), 0, nullptr);
        }
        QV_BENCH_CHECK_EQ(static_cast<int>(manager->GetPeds().size()), kPeds, "peds made");
        for (auto _ : state) {
            for (int s = 0; s < kSteps; ++s) {
                for (const auto& ped : manager->GetPeds()) {
                    qvV3 at{};
                    ped->GetPosition(&at);
                    ped->GetAnimationManager()->PlayAnimation(0, 2, {at.x, at.y, at.z + 10.0f}, {0, 0, 1}, false, false, nullptr);
                    ped->GetAnimationQueue()->Clear();
                }
            }
        }
        int playing = 0;
        for (const auto& ped : manager->GetPeds()) playing += ped->GetAnimationManager()->GetCurrentAnimation() == walk ? 1 : 0;
        QV_BENCH_CHECK_EQ(playing, kPeds, "every ped plays the walk");
        state.SetItemsProcessed(state.iterations() * kSteps * kPeds);
        manager->RemoveAllPeds();
        manager.reset();
        qv_Animation_Destroy(walk);
    }
}
BENCHMARK(BM_PedPlayAnimation_Engine)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
