// The race's developer read-outs: paging round the three pages, the tenth-update printing with the lines
// each page uses, and the shadow-map pool listing's layout; the diagnostics and coarse-culling commands
// acting on the running race; the scene inspector's records, chunks and highlight marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_World.h"
#include "engine/graphics/render/occlusion/qv_OcclusionState.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeState.h"
#include "engine/system/time/time_FakeClock.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "game/ai/navigation/CLevelNavMap.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/CameraTypes.h"
#include "game/graphics/CGraphics.h"
#include "game/levels/CGameTrack.h"
#include "game/peds/ped/PedCoarseCulling.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/debug/cheats/CCheatManager.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceCheats.h"
#include "game/race/states/RaceStates.h"
#include "game/race/debug/CPrimStats.h"
#include "game/race/debug/CRaceDebugPages.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"
#include "race_test_fixture.h"

namespace race_debug_pages_test {

using race_test_support::RaceFixture;

// The printed lines by number.
using Lines = std::map<int, std::string>;
void Keep(int line, const char* text, void* user) { (*static_cast<Lines*>(user))[line] = text; }

TEST(RaceDebugPages, PagesGoRoundAndPrintEveryTenthUpdate) {
    CRaceDebugPages pages;
    Lines lines;
    pages.SetSink(&Keep, &lines);
    for (int i = 0; i < 20; ++i) pages.Update(nullptr);
    EXPECT_TRUE(lines.empty()) << "page 0 prints nothing";

    struct Step {
        bool forward;
        int page;
    };
    for (const Step& step : {Step{true, 1}, Step{true, 2}, Step{true, 0}, Step{false, 2}, Step{false, 1}, Step{false, 0}}) {
        if (step.forward) {
            pages.NextPage();
        } else {
            pages.PreviousPage();
        }
        EXPECT_EQ(pages.GetPage(), step.page);
    }

    pages.NextPage();
    for (int i = 0; i < 9; ++i) pages.Update(nullptr);
    EXPECT_TRUE(lines.empty());
    pages.Update(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.at(31), "SOUNDS:\t");
    EXPECT_EQ(pages.GetExtraLines(), 20);
    // The pool page without a pool prints nothing and ends where it starts.
    pages.NextPage();
    lines.clear();
    for (int i = 0; i < 10; ++i) pages.Update(nullptr);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(pages.GetExtraLines(), 2);
}

// The log sink gets a page's first print after the page was entered, and no later one of the same visit.
std::vector<std::string> g_logged;
void KeepLogged(int page, int line, const char* text) {
    g_logged.push_back(std::to_string(page) + ":" + std::to_string(line) + ":" + text);
}

TEST(RaceDebugPages, EachPageEnteredLogsItsFirstPrintOnce) {
    CRaceDebugPages pages;
    Lines lines;
    pages.SetSink(&Keep, &lines);
    pages.SetLogSink(&KeepLogged);
    g_logged.clear();
    pages.NextPage();
    for (int i = 0; i < 30; ++i) pages.Update(nullptr);
    EXPECT_EQ(g_logged, std::vector<std::string>{"1:31:SOUNDS:\t"}) << "three prints, one logged";
    EXPECT_EQ(lines.at(31), "SOUNDS:\t") << "the page still prints to its own sink";
    // Left and entered again (round through the others): logged again.
    pages.NextPage();
    pages.NextPage();
    pages.NextPage();
    for (int i = 0; i < 10; ++i) pages.Update(nullptr);
    EXPECT_EQ(g_logged.size(), 2u);
    pages.SetLogSink(nullptr);
    pages.PreviousPage();
    pages.NextPage();
    for (int i = 0; i < 10; ++i) pages.Update(nullptr);
    EXPECT_EQ(g_logged.size(), 2u) << "no log sink, nothing logged";
}

TEST(RaceDebugPages, AnEmptyPoolListsThePolicyAndTheRequestsOnly) {
    QV::Graphics::ShadowMapPool pool;
    pool.SetAllowSmaller(true);
    static const char lamp[] = "lamp";
    QV::Graphics::ShadowMapSet* lent = nullptr;
    EXPECT_FALSE(pool.Acquire(256, 256, &lent, lamp, 1.0f));
    EXPECT_FALSE(pool.Acquire(256, 256, &lent, lamp, 1.0f));
    Lines lines;
    int line = 14;
    qv_DebugPage_PoolReport(&pool, &line, &Keep, &lines);
    const Lines expected = {
        {14, "ALLOCATION POLICY : Best available"},
        // No pool table: one blank line where it would be, three after it.
        {22, "REQUESTS :    RESOLUTION  COUNT  ALLOCATED  EXACT  NEXT BEST  FAILED  % ALLOCATED  % EXACT  % NEXT BEST"
             "  % FAILED"},
        {23, "               256 x 256      2          0      0          0       2          0 %      0 %          0 %"
             "     100 %"},
        {24, "                        lamp : 2"},
        {26, "                 Overall      2          0      0          0       2          0 %      0 %          0 %"
             "     100 %"},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(line, 27);

    // With the pool's visualisation on, everything after the policy is one line further down.
    Lines visualised;
    line = 14;
    qv_DebugPage_PoolReport(&pool, &line, &Keep, &visualised, true);
    Lines lower;
    for (const auto& [number, text] : expected) lower[number == 14 ? number : number + 1] = text;
    EXPECT_EQ(visualised, lower);
    EXPECT_EQ(line, 28);

    // Nothing requested: the policy, then blank lines only.
    QV::Graphics::ShadowMapPool idle;
    lines.clear();
    line = 0;
    qv_DebugPage_PoolReport(&idle, &line, &Keep, &lines);
    EXPECT_EQ(lines, (Lines{{0, "ALLOCATION POLICY : Exact match only"}}));
    EXPECT_EQ(line, 9);
}

TEST(CheatSteps, PaintJobsFiltersAndCoarseCullingStepAsTheCommandsDo) {
    // Paint jobs run over -1 (the vehicle's own paint) .. count - 1 and wrap at both ends.
    EXPECT_EQ(Cheat_StepPaintJob(2, 3, 1), -1);
    EXPECT_EQ(Cheat_StepPaintJob(-1, 3, -1), 2);
    EXPECT_EQ(Cheat_StepPaintJob(-1, 3, 1), 0);
    EXPECT_EQ(Cheat_StepPaintJob(-1, 0, 1), -1) << "a vehicle without jobs keeps its own paint";
    for (const auto& [kind, next] : {std::pair{2, 3}, std::pair{3, 4}, std::pair{4, 2}, std::pair{0, 2}})
        EXPECT_EQ(Cheat_NextShadowFilter(kind), next) << kind;
    struct Cull {
        int count;
        bool more;
        int result;
    };
    for (const Cull& c : {Cull{4, true, 6}, Cull{4, false, 2}, Cull{0, true, 1}, Cull{1, true, 2}, Cull{1, false, 0},
                          Cull{2, false, 1}, Cull{-3, false, 0}, Cull{9, false, 6}})
        EXPECT_EQ(Cheat_CoarseCullCount(c.count, c.more), c.result) << c.count << (c.more ? " more" : " less");
}

class RaceDebugCommands : public RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        Race_SetCheatsMaker(&Cheats_MakeRaceManager);
    }
    void TearDown() override {
        Race_SetCheatsMaker(nullptr);
        RaceFixture::TearDown();
    }
};

TEST_F(RaceDebugCommands, TheDiagnosticsAndCullingCommandsActOnTheRunningRace) {
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    auto* cheats = dynamic_cast<CCheatManager*>(race.GetCheats());
    ASSERT_NE(cheats, nullptr);
    // Leaving page 0, either way, starts the frame figures afresh; stepping between the other pages
    // keeps them counting.
    qvFrameStatsState& frames = qv_Time_State().frameStats;
    frames.fpsTotalFrames = 77;
    cheats->RunCheat("DIAGNOSTICS_PREV");
    EXPECT_EQ(race.GetDebugPages().GetPage(), 2);
    EXPECT_EQ(frames.fpsTotalFrames, 0u);
    frames.fpsTotalFrames = 77;
    cheats->RunCheat("DIAGNOSTICS_NEXT");
    cheats->RunCheat("DIAGNOSTICS_NEXT");
    EXPECT_EQ(race.GetDebugPages().GetPage(), 1);
    EXPECT_EQ(frames.fpsTotalFrames, 0u) << "page 2 -> 0 keeps them, page 0 -> 1 restarts them";
    frames.fpsTotalFrames = 77;
    cheats->RunCheat("DIAGNOSTICS_PREV");
    EXPECT_EQ(race.GetDebugPages().GetPage(), 0);
    EXPECT_EQ(frames.fpsTotalFrames, 77u);
    cheats->RunCheat("DIAGNOSTICS_NEXT");
    // The race's frames keep the page printing, and the position report with it (nothing to see: the
    // trace print is silent, and this race has no car to report on).
    cheats->RunCheat("POSITION");
    RaceFrame(race);
    RaceFrame(race);

    race.SetPedCullValues({40.0f, 4});
    cheats->RunCheat("COARSE_CULLING_LEVEL_MORE");
    EXPECT_EQ(race.GetPedCullValues().count, 6);
    EXPECT_FLOAT_EQ(race.GetPedCullValues().distance, 60.0f);
    race.SetPedCullValues({40.0f, 4});
    cheats->RunCheat("COARSE_CULLING_LEVEL_LESS");
    EXPECT_EQ(race.GetPedCullValues().count, 2);
    EXPECT_FLOAT_EQ(race.GetPedCullValues().distance, 40.0f * 2.0f * 0.33333334f);
    // Values not looked up yet (negative) are looked up under the configured level before the step.
    race.SetPedCullValues({-1.0f, -1});
    const std::int32_t count = PedCull_GetCount();
    const float distance = PedCull_GetDistance();
    ASSERT_GE(count, 0);
    ASSERT_GE(distance, 0.0f);
    race.SetPedCullValues({-1.0f, -1});
    cheats->RunCheat("COARSE_CULLING_LEVEL_MORE");
    EXPECT_EQ(race.GetPedCullValues().count, Cheat_CoarseCullCount(count, true));
    EXPECT_FLOAT_EQ(race.GetPedCullValues().distance, distance * 1.5f);
}

TEST_F(RaceDebugCommands, TheCarCullingAndDamageCommandsActOnTheRace) {
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    auto* cheats = dynamic_cast<CCheatManager*>(race.GetCheats());
    CarCullingManager* culling = race.GetCarCulling();
    ASSERT_NE(cheats, nullptr);
    ASSERT_NE(culling, nullptr);
    const float distance = culling->GetLevel2Distance();
    // Outside the explicit mode the level commands change nothing (not even the distances).
    cheats->RunCheat("CAR_CULLING_LEVEL_MORE");
    EXPECT_FLOAT_EQ(culling->GetLevel2Distance(), distance);
    cheats->RunCheat("TOGGLE_CAR_CULLING_TEST_MODE");
    cheats->RunCheat("TOGGLE_CAR_CULLING_TEST_MODE");
    ASSERT_EQ(culling->GetMode(), CarCullingManager::kMode_Explicit);
    struct Step {
        const char* command;
        int level;
    };
    for (const Step& step : {Step{"CAR_CULLING_LEVEL_LESS", 3}, Step{"CAR_CULLING_LEVEL_MORE", 2},
                             Step{"CAR_CULLING_LEVEL_MORE", 1}, Step{"CAR_CULLING_LEVEL_MORE", 1},
                             Step{"CAR_CULLING_LEVEL_LESS", 2}}) {
        cheats->RunCheat(step.command);
        EXPECT_EQ(culling->GetTestLevel(), step.level) << step.command;
    }
    const int high = culling->GetHighDetailCount();
    const int medium = culling->GetMediumDetailCount();
    cheats->RunCheat("CAR_CULLING_LEVEL_MORE2");
    EXPECT_EQ(culling->GetMediumDetailCount(), medium < 8 ? medium + 1 : medium);
    cheats->RunCheat("CAR_CULLING_LEVEL_LESS2");
    EXPECT_EQ(culling->GetHighDetailCount(), high);
    EXPECT_EQ(culling->GetMediumDetailCount(), medium);
    // The race's frames run the ranking in the mode the commands chose.
    RaceFrame(race);
    cheats->RunCheat("TOGGLE_CAR_CULLING_TEST_MODE");
    cheats->RunCheat("TOGGLE_CAR_CULLING_TEST_MODE");
    EXPECT_EQ(culling->GetMode(), CarCullingManager::kMode_Off);
    RaceFrame(race);

    // The damage switch: off, then on again with multi-threaded damage.
    ASSERT_FALSE(Damage_IsDisabled());
    cheats->RunCheat("VISUALDAMAGE");
    EXPECT_TRUE(Damage_IsDisabled());
    Damage_SetMultiThreaded(false);
    cheats->RunCheat("VISUALDAMAGE");
    EXPECT_FALSE(Damage_IsDisabled());
    EXPECT_TRUE(Damage_IsMultiThreaded());
}

// The occlusion commands: the world's set-up alternates between the level's and the frustum-only one, and
// the debug view steps on. The navigation-map commands need the level's display: without one they do
// nothing, and the print tells which of its three cases holds.
TEST_F(RaceDebugCommands, TheOcclusionAndNavigationMapCommandsReachTheirDisplays) {
    CGraphics graphics(nullptr);
    application.graphics = &graphics;
    GameSetupSlot human;
    human.type = kQvSlotHuman;
    application.setup.participants.push_back(human);
    CGameRace race(true);
    ASSERT_TRUE(RunUntil(race, RaceState_InProgress));
    auto* cheats = dynamic_cast<CCheatManager*>(race.GetCheats());
    ASSERT_NE(cheats, nullptr);

    QV::World* world = qv_World_GetDefault();
    graphics.SetLevelCaptureSetup({QV::CaptureSetup::kOcclusion, "umbra.setup"});
    for (const std::int32_t type : {QV::CaptureSetup::kFrustum, QV::CaptureSetup::kOcclusion}) {
        cheats->RunCheat("UMBRA_ON_OFF");
        EXPECT_EQ(world->GetCaptureSetup().type, type);
    }
    world->SetCaptureSetup({});
    qv_Occlusion_SetDebugFlag(0);
    cheats->RunCheat("UMBRA_DEBUG_VIEW");
    EXPECT_EQ(qv_Occlusion_GetDebugFlag(), 0x1000u);
    EXPECT_STREQ(qv_Occlusion_GetDebugViewName(), "QV Active Lumps");
    qv_Occlusion_SetDebugFlag(0);

    // This race's level has the display and a map; the race has a view but no car to look under.
    CLevelNavMap* display = race.GetTrack() ? race.GetTrack()->GetNavMap() : nullptr;
    ASSERT_NE(display, nullptr);
    ASSERT_NE(display->GetMap(), nullptr);
    CGameCameraGrip* grip = race.GetCameraGrip(0);
    ASSERT_NE(grip, nullptr);
    ASSERT_NE(grip->GetCameraType(), kCameraTypeFloating);
    for (const char* command : {"NAVMAPHUDON", "NAVMAPUPDATESPECIFIC", "NAVMAPSETVISJOINS"}) cheats->RunCheat(command);
    EXPECT_FALSE(Cheat_IsNavMapPrintOn()) << "no car and no floating camera: nothing to look under";
    RaceFrame(race);
    cheats->RunCheat("NAVMAPHUDOFF");
    EXPECT_EQ(qv_Nav_GetShowMode(), 0);

    struct Case {
        const CLevelNavMap* display;
        const char* showMode;
        const char* joinType;
    };
    const CLevelNavMap withoutMap(true, 0);
    for (const Case& c : {Case{nullptr, "SHOW MODE: UNKNOWN", "SHOWING JOIN TYPE: NONE"},
                          Case{&withoutMap, "ERROR: No NavMap data present", "ERROR: No NavMap data present"},
                          Case{display, "SHOW MODE: NONE", "SHOWING JOIN TYPE: NONE"}}) {
        const CheatNavMapTexts texts = Cheat_NavMapTexts(c.display);
        EXPECT_STREQ(texts.showMode, c.showMode);
        EXPECT_STREQ(texts.joinType, c.joinType);
    }
    application.graphics = nullptr;
}

}  // namespace race_debug_pages_test

namespace race_prim_stats_test {

// A small scene: "scene" with a vehicle-owned "car" (its "wheel" below) and a level "tree".
struct Scene {
    Scene() {
        root = new QV::Lump("scene");
        car = new QV::Lump("car");
        car->ownerType = 32;
        wheel = new QV::Lump("wheel");
        tree = new QV::Lump("tree");
        root->AppendChild(car);
        car->AppendChild(wheel);
        root->AppendChild(tree);
    }
    ~Scene() { delete root; }
    QV::Lump* root;
    QV::Lump* car;
    QV::Lump* wheel;
    QV::Lump* tree;
};

TEST(PrimStats, RecordsTheSceneDepthFirstAndHandsItOutInChunks) {
    Scene scene;
    CPrimStats stats;
    stats.Sample(scene.root);
    ASSERT_EQ(stats.GetRecordCount(), 4u);
    EXPECT_EQ(stats.GetChunk(),
              "1,0,scene,scene\\,NONE,0,0,0,0,0,0.00*"
              "2,1,car,scene\\car\\,VEHICLE,0,0,0,0,0,0.00*"
              "3,2,wheel,scene\\car\\wheel\\,NONE,0,0,0,0,0,0.00*"
              "4,1,tree,scene\\tree\\,NONE,0,0,0,0,0,0.00*");
    EXPECT_EQ(stats.GetChunk(), "") << "empty once everything was fetched";

    // 1500 more lumps: chunks of 1024 records, then the rest, then nothing until the next sample.
    for (int i = 0; i < 1500; ++i) scene.tree->AppendChild(new QV::Lump(nullptr));
    stats.Sample(scene.root);
    ASSERT_EQ(stats.GetRecordCount(), 1504u);
    const auto count = [](const std::string& text) { return std::count(text.begin(), text.end(), '*'); };
    EXPECT_EQ(count(stats.GetChunk()), 1024);
    const std::string second = stats.GetChunk();
    EXPECT_EQ(count(second), 480);
    EXPECT_NE(second.find("1504,4,,scene\\tree\\NULL\\,NONE,"), std::string::npos) << "a lump without a name";
    EXPECT_EQ(stats.GetChunk(), "");
}

TEST(PrimStats, TheSelectionCarriesTheMarkerAndSurvivesItsLumpGoing) {
    auto scene = std::make_unique<Scene>();
    CPrimStats stats;
    stats.Sample(scene->root);
    stats.Select(2);
    ASSERT_EQ(stats.GetSelected(), scene->car);
    QV::Lump* marker = stats.GetMarker();
    EXPECT_EQ(marker->parent, scene->car);
    EXPECT_EQ(scene->car->firstChild, marker) << "the marker goes first";
    EXPECT_TRUE(marker->flags & QV::Lump::ACTIVE);
    // An identity not sampled clears the selection; the marker stays while highlighting.
    stats.Select(99);
    EXPECT_EQ(stats.GetSelected(), nullptr);
    EXPECT_EQ(marker->parent, scene->car);
    // Highlighting off: hidden and detached.
    stats.SetHighlight(false);
    stats.Select(4);
    EXPECT_EQ(stats.GetSelected(), scene->tree);
    EXPECT_EQ(marker->parent, nullptr);
    EXPECT_FALSE(marker->flags & QV::Lump::ACTIVE);

    // The selected lump goes with the scene: the marker is taken off it first, the records forget it.
    stats.SetHighlight(true);
    stats.Select(2);
    ASSERT_EQ(marker->parent, scene->car);
    scene.reset();
    EXPECT_EQ(stats.GetSelected(), nullptr);
    EXPECT_EQ(stats.GetMarker(), marker);
    EXPECT_EQ(marker->parent, nullptr);
    stats.Select(2);
    EXPECT_EQ(stats.GetSelected(), nullptr);
    EXPECT_EQ(stats.GetRecords()[1].lump, nullptr);
}

// The focus switch turns the first player's camera to the selected lump while it inspects lumps, and
// leaves the inspection when switched off.
TEST(PrimStats, TheFocusSwitchPointsTheInspectionCameraAndLeavesIt) {
    auto scene = std::make_unique<Scene>();
    // Lumps are inspected in an action replay.
    struct Replay : qv_clocks_test::FakeReplay {
        Replay() { qv_Time_SetReplayClock(this); }
        ~Replay() override { qv_Time_SetReplayClock(nullptr); }
    } replay;
    CGameCameraGrip grip(0);
    // Without a race or a profile the grip starts on no camera: its first step reaches the chase camera,
    // from which the inspection cycle steps into the inspection.
    grip.EnterLumpInspection();
    grip.EnterLumpInspection();
    ASSERT_EQ(grip.GetStateMachine().GetState(), kCameraTypeLumpInspection);
    CPrimStats stats;
    stats.SetCameraSource([&grip] { return &grip; });
    stats.Sample(scene->root);
    stats.Select(4);
    EXPECT_EQ(grip.GetLumpInspectionSubject(), scene->tree);
    stats.Select(99);
    EXPECT_EQ(grip.GetLumpInspectionSubject(), scene->tree) << "no selection: the camera stays on its subject";
    stats.SetFocus(false);
    stats.Select(2);
    EXPECT_NE(grip.GetStateMachine().GetState(), kCameraTypeLumpInspection);
    EXPECT_EQ(grip.GetLumpInspectionSubject(), nullptr);
}

}  // namespace race_prim_stats_test
