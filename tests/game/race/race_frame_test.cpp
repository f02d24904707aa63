// The race frame: the game update inline or as a job, the phase change of a frame, the deferred scene
// edits, the vehicles' three frame-end batches, the peak body speed and the step lists' first group.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetupOps.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/video/CInGameVideoManager.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceDeferredEdits.h"
#include "game/race/RaceEffects.h"
#include "game/race/RaceFrameEndBatches.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"
#include "game/graphics/graphics_TestSupport.h"
#include "race_test_fixture.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"

namespace race_frame_test {

using race_test_support::RaceFixture;

class RaceFrames : public RaceFixture {};

// The end-of-frame service's first step, which the frame reaches after submitting its game update: it
// holds the main thread until the update has started elsewhere (or a generous deadline passes), so that the
// main thread's wait finds the job taken by a worker rather than claiming it itself.
const CGameRace* g_threadedRace = nullptr;
void WaitForTheUpdateToStartElsewhere() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_threadedRace && g_threadedRace->GetGameUpdateThread() == std::this_thread::get_id() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

TEST_F(RaceFrames, RacingWithGameThreadingRunsTheGameUpdateOnAWorkerAndWaitsForIt) {
    for (const bool threading : {true, false}) {
        SCOPED_TRACE(threading);
        application.gameThreading = threading;
        CGameRace race(true);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        RaceFrame(race);  // settles on the main thread's own update when not threaded
        EXPECT_EQ(race.IsThreadedFrame(), threading);
        // The frame waited for the job before its end: nothing of it is still pending.
        EXPECT_EQ(race.GetPendingStepJobs(), 0);
        // Paused, the game update runs inline again.
        race.PostRaceEvent(RaceEvent_Pause);
        RaceFrame(race);
        EXPECT_FALSE(race.IsThreadedFrame());
        EXPECT_EQ(race.GetGameUpdateThread(), std::this_thread::get_id());
        race.PostRaceEvent(RaceEvent_Resume);
        // Racing again: on a worker when threaded, and finished before the frame's end.
        qvSystemFrameHooks& hooks = qv_System_GetFrameHooks();
        const qvSystemFrameHooks saved = hooks;
        g_threadedRace = &race;
        if (threading) hooks.clearInputNewBits = WaitForTheUpdateToStartElsewhere;
        RaceFrame(race);
        hooks = saved;
        g_threadedRace = nullptr;
        EXPECT_EQ(race.IsThreadedFrame(), threading);
        EXPECT_EQ(race.GetGameUpdateThread() != std::this_thread::get_id(), threading);
        EXPECT_EQ(race.GetPendingStepJobs(), 0);
    }
}

// The render step walks the drawn tree, whose vehicle lumps the game update's dynamics move: a threaded
// frame's game update has finished before the render step starts (and it still ran on a worker).
const CGameRace* g_renderedRace = nullptr;
std::vector<std::int32_t> g_pendingAtRender;
void NotePendingAtRender(float) {
    if (g_renderedRace) g_pendingAtRender.push_back(g_renderedRace->GetPendingStepJobs());
}

TEST_F(RaceFrames, AThreadedFramesGameUpdateIsDoneBeforeTheRenderStep) {
    application.gameThreading = true;
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    const qvGraphicsFrameParticipant participant{&NotePendingAtRender, nullptr};
    qv_Graphics_AddFrameParticipant(&participant);
    g_renderedRace = &race;
    g_pendingAtRender.clear();
    for (int i = 0; i < 3; ++i) RaceFrame(race);
    g_renderedRace = nullptr;
    qv_Graphics_RemoveFrameParticipant(&participant);
    EXPECT_TRUE(race.IsThreadedFrame());
    EXPECT_NE(race.GetGameUpdateThread(), std::this_thread::get_id()) << "the update still runs on a worker";
    ASSERT_FALSE(g_pendingAtRender.empty()) << "the frames reached the render step";
    for (const std::int32_t pending : g_pendingAtRender) EXPECT_EQ(pending, 0);
}

TEST_F(RaceFrames, OfTwoRequestsInOneFrameTheLastStandsAndOneIsAppliedAtTheNextFrame) {
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    race.RequestQuit();
    race.RequestReturnToLobby();
    EXPECT_EQ(race.RequestRestart(), 0xFFFF) << "a restart does not replace a pending change";
    EXPECT_EQ(race.GetRaceState(), RaceState_InProgress) << "nothing is applied before the frame";
    RaceFrame(race);
    // The return to the lobby went on to the free list; the quit was never applied.
    EXPECT_EQ(race.GetRaceState(), RaceState_Free);
    EXPECT_TRUE(Logged("ReturnToLobby"));
    EXPECT_FALSE(Logged("Leave Race"));
    EXPECT_EQ(race.GetPendingPhaseChange(), kRaceNoPendingChange);
}

TEST_F(RaceFrames, ThePauseActionOrALostFocusPausesTheRace) {
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    application.windowActive = false;
    RaceFrame(race);
    EXPECT_EQ(race.GetRaceState(), RaceState_Paused);
    EXPECT_EQ(GameSetup_ReadS32(SettingKeys::pause_screen_from_player()), 1);
    application.windowActive = true;
    race.PostRaceEvent(RaceEvent_Resume);
    application.pauseRequested = true;
    RaceFrame(race);
    EXPECT_EQ(race.GetRaceState(), RaceState_Paused) << "the application's pause request";
}

// A small hierarchy: root -> a -> b, and c under root; every world matrix current.
struct Scene {
    Scene() {
        root.AttachChild(&a);
        a.AttachChild(&b);
        root.AttachChild(&c);
        Settle();
    }
    ~Scene() {
        // The stack lumps must not delete each other: unlink them first.
        b.Detach();
        a.Detach();
        c.Detach();
        loose.Detach();
    }
    void Settle() {
        for (QV::Lump* lump : {&root, &a, &b, &c, &loose}) lump->UpdateWorldMatrix();
        for (QV::Lump* lump : {&root, &a, &b, &c, &loose}) lump->UpdateWorldMatrix();
    }
    static bool Marked(const QV::Lump& lump) { return (lump.flags & QV::Lump::WORLD_DIRTY) != 0; }
    QV::Lump root{"root"}, a{"a"}, b{"b"}, c{"c"}, loose{"loose"};
};

TEST_F(RaceFrames, AReparentPairThatCannotApplyIsSkippedAndLeavesTheLumpUnmarked) {
    qv_test::LogCapture log;
    Scene scene;
    struct Case {
        const char* what;
        QV::Lump* parent;
        QV::Lump* lump;
    };
    const Case cases[] = {
        {"a null lump", &scene.c, nullptr},
        {"a lump in no scene", &scene.c, &scene.loose},
        {"the lump as its own parent", &scene.b, &scene.b},
        {"already the parent's child", &scene.a, &scene.b},
        {"below its own descendant", &scene.b, &scene.a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaceDeferredEdits edits;
        scene.Settle();
        edits.AddReparent(c.parent, c.lump);
        edits.Apply();
        EXPECT_EQ(edits.GetReparentCount(), 0u) << "the list is emptied";
        if (c.lump) {
            EXPECT_FALSE(Scene::Marked(*c.lump));
        }
        EXPECT_EQ(scene.b.parent, &scene.a);
        EXPECT_EQ(scene.a.parent, &scene.root);
    }
    EXPECT_EQ(qv_test::LogCapture::Count("is not moved below its own descendant"), 1);
}

TEST_F(RaceFrames, AppliedEditsRunInOrderAndAReparentedLumpIsTheNewParentsFirstChild) {
    Scene scene;
    CGameRace race(true);
    // The race's edits: b moves under c, then c (with b) under a; the attachment releases nothing.
    race.DeferReparent(&scene.c, &scene.b);
    race.DeferReparent(&scene.a, &scene.c);
    race.DeferSetLumpObject(&scene.loose);
    RaceDeferredEdits& edits = race.GetDeferredEdits();
    EXPECT_EQ(edits.GetReparentCount(), 2u);
    EXPECT_EQ(edits.GetAttachmentCount(), 1u);
    scene.Settle();
    RaceFrame(race);
    EXPECT_EQ(edits.GetReparentCount(), 0u);
    EXPECT_EQ(edits.GetAttachmentCount(), 0u);
    EXPECT_EQ(scene.b.parent, &scene.c);
    EXPECT_EQ(scene.c.parent, &scene.a);
    EXPECT_EQ(scene.a.firstChild, &scene.c) << "inserted first";
    EXPECT_TRUE(Scene::Marked(scene.b));
    EXPECT_TRUE(Scene::Marked(scene.c));
    // Put back for the scene's clean-up.
    scene.root.AttachChild(&scene.c);
    scene.a.AttachChild(&scene.b);
}

TEST_F(RaceFrames, ALumpDeletedBeforeTheFrameEndTakesItsPendingPairsWithIt) {
    Scene scene;
    RaceDeferredEdits edits;
    auto* doomed = new QV::Lump("doomed");
    scene.root.AttachChild(doomed);
    edits.AddReparent(&scene.c, doomed);
    edits.AddReparent(doomed, &scene.b);
    edits.AddObjectAttachment(doomed, nullptr);
    delete doomed;
    scene.Settle();
    edits.Apply();  // nothing names freed memory: the sanitizer build would catch it
    EXPECT_EQ(scene.b.parent, &scene.a);
    EXPECT_FALSE(Scene::Marked(scene.b));
}

// A skin told during the game update to show another model (a ped's body losing a limb) shows it from
// the frame's end; one whose lump let go of it meanwhile is still bound safely, and freed after.
TEST_F(RaceFrames, ASkinnedMeshBindingIsMadeAtTheFrameEnd) {
    CGameRace race(true);
    QV::Model* whole = qv_Model_Create(0, 0, nullptr, "body_whole", 0);
    QV::Model* cut = qv_Model_Create(0, 0, nullptr, "body_cut", 0);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(cut, nullptr);
    QV::Lump body("body");
    auto* skin = new QV::SkinnedModel();
    qv_SkinnedModel_SetMesh(skin, whole);
    body.SetObject(skin);
    skin->Release();  // the lump holds it
    race.DeferBindSkinnedMesh(skin, cut);
    EXPECT_EQ(skin->mesh, whole) << "not while the game update may run";
    RaceFrame(race);
    EXPECT_EQ(race.GetDeferredEdits().GetSkinnedBindingCount(), 0u);
    EXPECT_EQ(skin->mesh, cut);

    auto* loose = new QV::SkinnedModel();
    QV::Lump* doomed = new QV::Lump("doomed");
    doomed->SetObject(loose);
    loose->Release();
    race.DeferBindSkinnedMesh(loose, whole);
    delete doomed;  // the lump and its reference go before the frame ends
    RaceFrame(race);  // the sanitizer build would catch a freed skin being bound
    EXPECT_EQ(race.GetDeferredEdits().GetSkinnedBindingCount(), 0u);
    body.SetObject(nullptr);
    whole->Release();
    cut->Release();
}

// The frame-end batches' items: each job notes its start and end under one lock.
struct BatchItem {
    int batch;
    int id;
};
std::mutex g_eventsMutex;
std::vector<std::pair<int, bool>> g_events;  // (batch, started) in order
int BatchOf(const BatchItem* item) { return item->batch; }
void Process(BatchItem* item) {
    {
        std::lock_guard<std::mutex> hold(g_eventsMutex);
        g_events.emplace_back(item->batch, true);
    }
    std::this_thread::yield();
    std::lock_guard<std::mutex> hold(g_eventsMutex);
    g_events.emplace_back(item->batch, false);
}

TEST_F(RaceFrames, EveryFrameEndJobOfABatchEndsBeforeAnyOfTheNextStarts) {
    std::vector<BatchItem> storage;
    for (int id = 0; id < 24; ++id) storage.push_back({(id * 7) % 3, id});
    std::vector<BatchItem*> items;
    for (BatchItem& item : storage) items.push_back(&item);
    QV::TaskGroup* group = qv_Jobs_GetSharedTaskGroup();
    ASSERT_NE(group, nullptr);
    g_events.clear();
    Race_RunFrameEndBatches(*group, items, BatchOf, Process);
    ASSERT_EQ(g_events.size(), 48u);
    for (std::size_t i = 0; i < g_events.size(); ++i) {
        for (std::size_t j = i + 1; j < g_events.size(); ++j) {
            // No job of a later batch starts before a job of an earlier one ends.
            if (g_events[j].second && g_events[i].first > g_events[j].first) ADD_FAILURE() << i << " " << j;
        }
    }
    EXPECT_EQ(group->PendingCount(), 0);
}

TEST_F(RaceFrames, APeakBodySpeedAboveTenThousandResetsThePeakAndMarksTheActivityWindow) {
    qv_ActivityWindow_Clear();
    EXPECT_FALSE(CGameRace::CheckPeakBodySpeed(9999.0f));
    EXPECT_EQ(qv_ActivityWindow_GetCount(), 0u);
    EXPECT_TRUE(CGameRace::CheckPeakBodySpeed(10000.5f));
    EXPECT_EQ(qv_ActivityWindow_GetCount(), 1u);
    EXPECT_EQ(qv_Physics_GetMaxSpeedSquared(), 0.0f);
    qv_ActivityWindow_Clear();
}

TEST_F(RaceFrames, TheKillStatisticIsSampledOncePerGameSecondWhileRacing) {
    CGameRace race(false);
    EXPECT_FALSE(race.TakeKillSample(1.0f)) << "only while racing";
    CGameRace minimal(true);
    ASSERT_TRUE(RunUntil(minimal, RaceState_InProgress));
    EXPECT_FALSE(minimal.TakeKillSample(1.0f)) << "a minimal race keeps no kill history";
}

TEST_F(RaceFrames, TheOnceListsFirstTwoStepsRunSideBySide) {
    CGameRace race(true);
    const RaceStepGroup& first = race.GetStepList(CGameRace::kStepListOnce)[0];
    ASSERT_EQ(first.size(), 2u);
    // Each of the two waits for the other to have started: they meet only when they run together.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool met[2] = {false, false};
    RaceStepList list(1);
    for (int i = 0; i < 2; ++i) {
        auto step = std::make_unique<RaceSetupStep>();
        step->name = first[static_cast<std::size_t>(i)]->name;
        step->flags = first[static_cast<std::size_t>(i)]->flags;
        step->body = [&, i] {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            changed.notify_all();
            met[i] = changed.wait_for(lock, std::chrono::seconds(30), [&] { return started == 2; });
            return true;
        };
        list[0].push_back(std::move(step));
    }
    EXPECT_STREQ(list[0][0]->name, "SetupOnceFirst");
    EXPECT_STREQ(list[0][1]->name, "PreLoadZadCarEngineAudio");
    RaceStepRunner runner(false);
    runner.Start(&list);
    runner.Tick();
    runner.WaitForJobs();
    EXPECT_TRUE(met[0] && met[1]) << "the two steps did not run at the same time";
}

TEST_F(RaceFrames, ARaceDeletedDuringAListRunsTheQueuedStepsFirst) {
    GameSetup_SetLevel("Quarry");
    {
        CGameRace race(true);
        race.StartStepList(CGameRace::kStepListOnce);
    }
    // The first group's "SetupOnceFirst" ran to its end before the race went.
    EXPECT_TRUE(Logged("CGameTrack SetLevelPath [LEVELS]\\Quarry\\"));
}

}  // namespace race_frame_test

namespace race_frame_test {

// The race steps its managed accessory instances at the dynamics frame's end and drops the ones made in
// rewound steps.
TEST_F(RaceFrames, TheManagedInstancesStepAtTheFramesEndAndARewindDropsTheLaterOnes) {
    CGameRace race(false);
    AccessoryInstanceManager* instances = race.GetManagedInstances();
    ASSERT_NE(instances, nullptr);
    EXPECT_EQ(AccessoryInstanceManager::GetCurrent(), instances);
    qv_Time_SetMechanicsStep(0.01f);
    qv_Time_SetMechanicsMs(5000);
    QV::Lump pickup("pickup");
    pickup.localMatrix.m[3][1] = -99990.0f;
    ManagedInstanceRecord record;
    record.dueTime = 5000;
    record.creationTime = 4000;
    instances->Make<CRespawningAccessory>(record, &pickup);
    record.dueTime = 9000;
    record.creationTime = 4500;
    QV::Lump later("later");
    instances->Make<CRespawningAccessory>(record, &later);

    race.OnDynamicsFrameEnd();
    EXPECT_FLOAT_EQ(pickup.localMatrix.m[3][1], 10.0f) << "due in this step: respawned";
    race.OnRewind(4200);
    EXPECT_EQ(instances->Find(&later), nullptr);
    EXPECT_NE(instances->Find(&pickup), nullptr);
    instances->Clear();
    qv_Time_SetMechanicsMs(0);
}

// A dynamics vehicle's set-up block written during the frame (the handling console's way) is in force when
// the dynamics frame ends, without waiting for the vehicle's next pre-step; an unflagged block is left alone.
TEST_F(RaceFrames, AChangedDynamicsSetupIsAppliedAtTheFramesEnd) {
    qv_Physics_Init();
    {
        CGameRace race(false);
        QV::Lump lump("car");
        qvDynVehicle* car = qv_DynVehicle_Create(&lump);
        ASSERT_NE(car, nullptr);
        qv_DynVehicle_ReapplySetup(car);
        car->setup->slots[kQvVpDragCoefficient].value = 5.0f;  // not flagged
        race.OnDynamicsFrameEnd();
        EXPECT_NE(car->dragCoefficient, 5.0f);
        car->setup->slots[kQvVpDragCoefficient].value = 7.0f;
        qv_DynVehicle_MarkSetupChanged(car);
        race.OnDynamicsFrameEnd();
        EXPECT_EQ(car->dragCoefficient, 7.0f);
        EXPECT_FALSE(car->setup->IsChanged());
        qv_DynVehicle_Destroy(car);
    }
    qv_Physics_Shutdown();
}

// The decals as the race holds them, counting the race's two calls of a frame.
struct CountedEffects final : IRaceEffects {
    static inline int updates = 0;
    static inline int frameEnds = 0;
    void LoadLevelResources() override {}
    void SetLump(QV::Lump*) override {}
    void Update() override { ++updates; }
    void EndFrame() override { ++frameEnds; }
    void Reset() override {}
    IBloodPoolManager* GetPoolQuery() override { return pools; }
    bool AddLevelDecal(QV::Material*, const qvV3&, const qvV3&, float, const qvV2&) override { return false; }
    bool AddOilPool(float, const qvV3&, QV::Lump*, bool) override { return false; }
    IPedBloodManager* GetPedBlood() override { return nullptr; }
    void RegisterRaceClass(std::string_view, IVfxAnchorsManagerUserInterface*) override {}
    static inline IBloodPoolManager* pools = nullptr;
};
std::unique_ptr<IRaceEffects> MakeCountedEffects() { return std::make_unique<CountedEffects>(); }

// One pool at the origin, dark as oil; the reach of the last search is kept.
struct OnePool final : IBloodPoolManager {
    bool FindBloodPool(const qvV3& point, float radius, qvV3* position, float* poolRadius, qvColour* colour) override {
        reach = radius;
        if (qv_V3_Length(point) > radius + 3.0f) return false;
        *position = {};
        *poolRadius = 2.0f;
        *colour = {0.05f, 0.04f, 0.02f, 1.0f};
        return true;
    }
    float reach = 0.0f;
};

// The cars ask the race for the pools under them, and the race asks its decals.
TEST_F(RaceFrames, TheRaceAnswersTheCarsPoolQueriesFromItsDecals) {
    OnePool pools;
    CountedEffects::pools = &pools;
    Race_SetEffectsMaker(&MakeCountedEffects);
    {
        CGameRace race(false);
        Race_SetEffectsMaker(nullptr);
        qvV3 at{};
        float radius = 0.0f;
        qvColour colour{};
        EXPECT_TRUE(race.FindPool({1.0f, 0.0f, 1.0f}, 3.0f, &at, &radius, &colour));
        EXPECT_EQ(pools.reach, 3.0f);
        EXPECT_EQ(radius, 2.0f);
        EXPECT_EQ(colour.r, 0.05f);
        EXPECT_FALSE(race.FindPool({50.0f, 0.0f, 0.0f}, 3.0f, &at, &radius, &colour)) << "too far from the pool";
        CountedEffects::pools = nullptr;
        EXPECT_FALSE(race.FindPool({1.0f, 0.0f, 1.0f}, 3.0f, &at, &radius, &colour)) << "decals without pools";
    }
    CountedEffects::pools = nullptr;
    Race_SetEffectsMaker(nullptr);
    CGameRace bare(false);
    qvV3 at{};
    float radius = 0.0f;
    qvColour colour{};
    EXPECT_FALSE(bare.FindPool({}, 3.0f, &at, &radius, &colour)) << "a race without effects has no pools";
}

// The pools stop growing when the dynamics frame ends (their owners have moved by then), apart from
// their ageing in the simulation pass.
TEST_F(RaceFrames, TheDecalsEndTheirFrameWithTheDynamicsFrame) {
    Race_SetEffectsMaker(&MakeCountedEffects);
    CountedEffects::updates = CountedEffects::frameEnds = 0;
    {
        CGameRace race(false);
        Race_SetEffectsMaker(nullptr);
        race.OnDynamicsFrameEnd();
        EXPECT_EQ(CountedEffects::frameEnds, 1);
        EXPECT_EQ(CountedEffects::updates, 0);
    }
    Race_SetEffectsMaker(nullptr);
}

// The race's views: the default world's lights take their shadows for the cameras the players look
// through, so a race's grips make the world's views the graphics views, one per grip, in place of what the
// world had; the first view shows every race and the second only one that two local players share.
// (A fresh run of the program: the display opens once per process.)
TEST_F(RaceFrames, TheRaceShowsItselfThroughOneGraphicsViewPerLocalPlayer) {
    qv_test::RunInFreshProcess([this] {
        CConfig config;
        const std::unique_ptr<CGraphics> graphics = graphics_test::OpenHeadlessGraphics(config, 640, 360);
        application.graphics = graphics.get();
        QV::World* world = qv_World_GetDefault();
        struct Case {
            const char* what;
            bool minimal;
            int humans;
            bool secondView;
        };
        const Case cases[] = {
            {"a minimal race", true, 2, false},
            {"one local player", false, 1, false},
            {"two local players", false, 2, true},
        };
        for (const Case& c : cases) {
            application.setup.participants.clear();
            for (int i = 0; i < c.humans; ++i) {
                GameSetupSlot slot;
                slot.type = kQvSlotHuman;
                application.setup.participants.push_back(slot);
            }
            world->ClearViewports();
            world->RegisterViewport(graphics->GetView(1));
            graphics->DisableView(0);
            graphics->EnableView(1);
            CGameRace race(c.minimal);
            const std::size_t grips = c.secondView ? 2u : 1u;
            QV_CHILD_CHECK(world->GetViewports().size() == grips) << c.what << ": " << world->GetViewports().size();
            QV_CHILD_CHECK(world->GetViewports().front() == graphics->GetView(0)) << c.what;
            race.SetupRaceViews();
            QV_CHILD_CHECK(graphics->GetView(0)->IsEnabled()) << c.what;
            QV_CHILD_CHECK(graphics->GetView(1)->IsEnabled() == c.secondView) << c.what;
        }
        application.setup.participants.clear();
        // A car drop at the view's camera moves the first grip's camera to where the first view looks from.
        CGameRace race(true);
        QV::Lump elsewhere("elsewhere");
        elsewhere.SetMatrix(qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {12.0f, 3.0f, -7.0f}}});
        graphics->SetViewCamera(0, &elsewhere);
        race.PlaceCameraAtViewCamera();
        graphics->SetViewCamera(0, nullptr);
        QV::Lump* camera = race.GetCameraGrip(0) && race.GetCameraGrip(0)->GetCamera() ? race.GetCameraGrip(0)->GetCamera()->GetLump() : nullptr;
        QV_CHILD_CHECK(camera != nullptr);
        qvM34 placed;
        camera->GetWorldMatrix(&placed);
        QV_CHILD_CHECK(placed.m[3][0] == 12.0f && placed.m[3][1] == 3.0f && placed.m[3][2] == -7.0f);
        application.graphics = nullptr;
    });
}

// A level's in-world movie that counts the frames it is driven.
class FrameCountingMovie : public QV::MovieDecoder::CMovie {
public:
    FrameCountingMovie() : CMovie("screen", 0, nullptr) {}
    std::int32_t Update(qvD3D11DeviceContext*) override {
        ++updates;
        return m_state;
    }
    void Play(std::uint32_t) override { m_state = QV::MovieDecoder::kMovieState_Playing; }
    void Pause() override {}
    void Resume() override {}
    std::int32_t Rewind() override { return 0; }
    int updates = 0;
};

TEST_F(RaceFrames, EveryRaceFrameDrivesTheLevelsInWorldMoviesOnce) {
    CInGameVideoManager* videos = CInGameVideoManager::Create();
    ASSERT_NE(videos, nullptr);
    {
        CGameRace race(true);
        ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
        auto movie = std::make_shared<FrameCountingMovie>();
        movie->Play(QV::MovieDecoder::kMoviePlay_Loop);
        videos->Add(movie);
        for (int frame = 0; frame < 3; ++frame) RaceFrame(race);
        EXPECT_EQ(movie->updates, 3) << "one movie frame per race frame";
        videos->Clear();
    }
    CInGameVideoManager::Destroy();
}

}  // namespace race_frame_test
