// The race's start grid and placements with the sample car: the grid slots with and without clearance, the
// racers on the grid through the every-time set-up's main-thread step, the ground found under or over a
// vehicle, the level's cops (their models changed by the difficulty's rules) and trailers, spawn placements
// on the route graph, and the AI's step in the dynamics pre-step.
#include "game/audio/CGameAudio.h"
#include "game/race/CGameRace.h"

#include <gtest/gtest.h>

#include <sstream>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/ambient/qv_AmbientAudioManager.h"
#include "engine/audio/reverb/qv_AudioReverbManager.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/route/AILevelRoutes.h"
#include "game/core/IAutomatedTasks.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/ai/manager/CAIVehicleManager.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/mounts/CBaseCameraMount.h"
#include "game/cameras/grip/IntroCameras.h"
#include "game/cameras/mounts/ICameraMount.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/levels/CGameTrack.h"
#include "game/players/CGamePlayerManager.h"
#include "game/players/PlayerDrivers.h"
#include "game/race/CGameRaceCommand.h"
#include "game/race/RacePedVehicleFinder.h"
#include "game/race/driver/CGraphicalVehicleDriver.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "game/rules/balancing/CGameBalancingManager.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/sample_car_TestSupport.h"
#include "game/core/network_link_double.h"
#include "race_TestSupport.h"
#include "race_sample_car_fixture.h"
#include "rules_TestSupport.h"
#include "engine/startup/qv_StartupScripting.h"
#include "game/core/content/CContent.h"
#include "support/content/scene_fixtures.h"
#include "support/system/log_capture.h"

namespace {

qvV3 Row(const qvM34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void ExpectNear(const qvV3& actual, const qvV3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The grid of the tests: its forward axis along world +x, its X axis along world -z.
qvM34 TurnedGrid(const qvV3& origin) {
    qvM34 grid{};
    grid.m[0][2] = -1.0f;
    grid.m[1][1] = 1.0f;
    grid.m[2][0] = 1.0f;
    grid.m[3][0] = origin.x;
    grid.m[3][1] = origin.y;
    grid.m[3][2] = origin.z;
    return grid;
}

// This machine's player and another machine's, as a session's network game lists them, both racing the car.
struct SessionPlayers {
    explicit SessionPlayers(race_test_support::FakeNetwork& network, const char* car) {
        own.id = 0;
        own.flags = kQvPlayerLocal;
        other.id = 1;
        network.racePlayers = {{&own, 0, true, "alpha", car, "", "", ""}, {&other, 1, false, "beta", car, "", "", ""}};
    }
    QV::NetworkPlayer own;
    QV::NetworkPlayer other;
};

class RacePlacement : public race_test_support::SampleCarRace {
protected:
    static qvV3 Position(CGamePlayer* player) { return Row(player->GetVehicle()->GetBody()->worldMatrix, 3); }
    // Feeds the race on until its sync, the driver without a route graph all the way there; the state the
    // race stops in (the sync waits only for a session's start).
    int RunToTheSync(const CAIVehicleDriver* driver) {
        while (race->GetRaceState() != RaceState_NetworkSync && race->GetRaceState() != RaceState_InProgress) {
            EXPECT_EQ(driver->GetRouteGraph(), nullptr) << "state " << race->GetRaceState();
            if (!race->FeedEvent(RaceEvent_Next)) break;
        }
        return race->GetRaceState();
    }
    void AddSpawn(const char* key, const char* type, const char* name, const qvV3& at) {
        auto placement = std::make_shared<CAccessoryPlacement>();
        placement->Name = name;
        placement->TypeName = type;
        placement->Enabled = true;
        placement->Placement.m[3][0] = at.x;
        placement->Placement.m[3][1] = at.y;
        placement->Placement.m[3][2] = at.z;
        track->GetPlacements()[key] = placement;
    }

    // The game's rules with cops ("cops_enabled"), read by the race as its set-up reads them.
    void RulesWithCops() {
        modules.Add("game_rules.cops", rules_test_support::LoggingModule("cops", {}, "game_rules_definition(rules)\n"
                                                                         "rules.game_race_options = { cops_enabled = true }\n"));
        application.setup.gameType = "cops";
        race->MakeRules();
        race->ReadRaceOptions();
    }

    rules_test_support::ModuleCache modules;
    QV::Lump gridLump{"StartingGrid"};
};

TEST_F(RacePlacement, GridSlotsLieAlongTheGridWithTheDefaultPitches) {
    // Without a starting grid the matrix keeps its origin and Z axis, made orthonormal.
    qvM34 free{};
    free.m[2][2] = 2.0f;
    free.m[3][0] = 5.0f;
    race->GetGridSlotMatrix(3, &free);
    ExpectNear(Row(free, 3), {5, 0, 0}, 1e-6f, "origin kept");
    ExpectNear(Row(free, 2), {0, 0, 1}, 1e-6f, "Z normalised");
    ExpectNear(Row(free, 0), {1, 0, 0}, 1e-6f, "X from Z and up");
    ExpectNear(Row(free, 1), {0, 1, 0}, 1e-6f, "Y");
    qvM34 degenerate{};
    race->GetGridSlotMatrix(0, &degenerate);
    ExpectNear(Row(degenerate, 2), {1, 0, 0}, 1e-6f, "a Z of no length");

    gridLump.localMatrix = TurnedGrid({10, 0, 20});
    track->SetStartingGridLump(&gridLump);
    struct Case {
        std::int32_t slot;
        float x, z;  // along the grid's X and Z axes
    };
    const Case cases[] = {{0, 2.0f, 1.0f}, {1, -2.0f, -7.5f}, {2, 2.0f, -16.0f}, {3, -2.0f, -24.5f}};
    for (const Case& c : cases) {
        const qvM34 m = race->GetGridSlotMatrix(c.slot);
        // The grid's X is world -z and its Z world +x.
        ExpectNear(Row(m, 3), {10.0f + c.z, 0.0f, 20.0f - c.x}, 1e-5f, std::to_string(c.slot).c_str());
        ExpectNear(Row(m, 2), {1, 0, 0}, 1e-6f, "the grid's forward axis");
    }
}

TEST_F(RacePlacement, AWideVehicleIsPushedOutByTheMissingClearanceAndLaterSlotsFollow) {
    gridLump.localMatrix = TurnedGrid({0, 0, 0});
    track->SetStartingGridLump(&gridLump);
    const CGameRace::GridExtents narrow{{-1, 0, -2}, {1, 1, 2}};
    const CGameRace::GridExtents wide{{-2.5f, 0, -2}, {2.5f, 1, 2}};
    float shift[2] = {0, 0};
    float longitudinal = 0;
    qvV3 at[4]{};
    qvV3 forward{};
    ASSERT_TRUE(race->ComputeGridSlot(0, &at[0], &forward, &shift[0], &longitudinal, nullptr, nullptr, &narrow, nullptr, nullptr));
    // Slot 1 beside slot 0: its gap would be (-1 + 2) - (2.5 - 2) = 0.5, half a unit short.
    ASSERT_TRUE(race->ComputeGridSlot(1, &at[1], &forward, &shift[1], &longitudinal, nullptr, &at[0], &wide, nullptr, &narrow));
    EXPECT_FLOAT_EQ(shift[1], -0.5f);
    EXPECT_NEAR(-at[1].z, -2.5f, 1e-6f) << "pushed out to -2.5 along the grid's X";
    EXPECT_FLOAT_EQ(shift[0], 0.0f) << "the other side keeps its own";
    // Slot 3 on the same side starts from the shift, though its neighbours leave room.
    ASSERT_TRUE(race->ComputeGridSlot(3, &at[3], &forward, &shift[1], &longitudinal, nullptr, nullptr, &narrow, nullptr, nullptr));
    EXPECT_NEAR(-at[3].z, -2.5f, 1e-6f);
    // Long vehicles two slots apart: 1 unit apart where 3 are asked for, so slot 2 moves back by 2.
    const CGameRace::GridExtents longer{{-1, 0, -8}, {1, 1, 8}};
    ASSERT_TRUE(race->ComputeGridSlot(2, &at[2], &forward, &shift[0], &longitudinal, &at[0], nullptr, &longer, &longer, nullptr));
    EXPECT_FLOAT_EQ(longitudinal, 2.0f);
    EXPECT_NEAR(at[2].x, -18.0f, 1e-5f);
    // Without a starting grid nothing is computed.
    track->SetStartingGridLump(nullptr);
    EXPECT_FALSE(race->ComputeGridSlot(0, &at[0], &forward, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RacePlacement, TheRacersTakeTheFirstFreeSlotFromTheirSlotPropertyAndStandOnTheGround) {
    Floor(0.0f);
    gridLump.localMatrix = TurnedGrid({0, 0, 0});
    track->SetStartingGridLump(&gridLump);
    // In the manager's order 2, 3, 1, 4.
    Players({Slot(kVehiclePlayer_Computer, 2), Slot(kVehiclePlayer_Computer, 3), Slot(kVehiclePlayer_LocalHuman, 1),
             Slot(kVehiclePlayer_Computer, 4)});
    ASSERT_EQ(race->GetPlayerManager()->GetRacers().size(), 4u) << "the sample car loads for every racer";
    const std::uint32_t slotKey = RecordedProperties_Key("slot");
    RecordedProperties_SetS32(Player(2)->GetProperties(), slotKey, 1);
    RecordedProperties_SetS32(Player(3)->GetProperties(), slotKey, 1);
    RecordedProperties_SetS32(Player(4)->GetProperties(), slotKey, 257);
    Player(4)->GetVehicle()->PlaceAt(50.0f, 5.0f, 50.0f, 0.0f);
    const qvV3 unplaced = Position(Player(4));
    ASSERT_TRUE(race->SetupETMainThread());
    // Players 2 and 3 asked for slot 1 (0 from 1): 2 takes slot 0, 3 slot 1; player 1 (no property) the
    // first free slot from 0: slot 2. Each stands 1 above the ground at its slot.
    const qvV3 slot0 = Row(race->GetGridSlotMatrix(0), 3);
    ExpectNear(Position(Player(2)), {slot0.x, 1.0f, slot0.z}, 1e-3f, "slot 0");
    qvV3 heading{};
    qvV3 start{};
    Player(2)->GetVehicleDriver()->GetStartPlacement(&start, &heading);
    ExpectNear(start, slot0, 1e-4f, "the driver keeps its start placement");
    ExpectNear(heading, {1, 0, 0}, 1e-6f, "facing along the grid");
    ExpectNear(Row(Player(2)->GetVehicle()->GetBody()->worldMatrix, 2), {1, 0, 0}, 1e-5f, "the vehicle too");
    // The other side: at least the clearance across from slot 0, and slot 2 behind slot 0.
    const float across = Position(Player(3)).z - Position(Player(2)).z;
    EXPECT_GT(across, 3.9f) << "at least twice the pitch across";
    EXPECT_LT(Position(Player(3)).x, slot0.x - 8.0f) << "a pitch behind";
    EXPECT_NEAR(Position(Player(1)).z, slot0.z, 1e-3f) << "slot 2, on slot 0's side";
    EXPECT_LT(Position(Player(1)).x, slot0.x - 16.0f);
    EXPECT_NEAR(Position(Player(1)).y, 1.0f, 1e-3f);
    // Player 4's slot would be 256: it is not placed.
    ExpectNear(Position(Player(4)), unplaced, 1e-5f, "not placed");
    Player(4)->GetVehicleDriver()->GetStartPlacement(&start, &heading);
    ExpectNear(start, {0, 0, 0}, 0.0f, "no start placement");
    // The vehicles hang under the track's root, at rest; the first grip follows the local player's car.
    EXPECT_TRUE(QV::Lump::IsDescendantOf(Player(2)->GetVehicle()->GetVehicleLump(), track->GetTrackRoot()));
    ExpectNear(Player(2)->GetVehicle()->GetBody()->velocity, {0, 0, 0}, 0.0f, "at rest");
    ASSERT_NE(race->GetCameraGrip(0), nullptr);
    EXPECT_EQ(race->GetCameraGrip(0)->GetTarget(), static_cast<ICameraTarget*>(Player(1)->GetVehicle()));
    // A respawn without a placement puts a player on the grid's first slot.
    Player(4)->Respawn(nullptr, 0.5f, false);
    ExpectNear(Position(Player(4)), {slot0.x, 0.5f, slot0.z}, 1e-4f, "the first slot, raised");
    // The free list unlinks the vehicles before the track's tree goes (the players delete them later).
    ASSERT_TRUE(race->AsyncDTOR1());
    EXPECT_FALSE(QV::Lump::IsDescendantOf(Player(2)->GetVehicle()->GetVehicleLump(), track->GetTrackRoot()));
    EXPECT_EQ(race->GetCameraGrip(0)->GetTarget(), nullptr) << "the grip lets go of the car before it goes";
}

// A car that fell through the level is put back on the track by its own per-step update. It hangs under
// the track's root with the level, so the falling check's ray has the car itself to look past.
TEST_F(RacePlacement, ACarDroppedBelowTheLevelIsRecoveredOntoTheTrack) {
    const CRecoveryParameters recovery;  // the sample's recovery script
    ASSERT_GT(recovery.AutoRecoveryTime, 0.0f);
    Floor(0.0f);
    gridLump.localMatrix = TurnedGrid({0, 0, 0});
    track->SetStartingGridLump(&gridLump);
    Players({Slot(kVehiclePlayer_LocalHuman, 1), Slot(kVehiclePlayer_Computer, 2)});
    ASSERT_TRUE(race->SetupETMainThread());
    CVehicle* car = Player(1)->GetVehicle();
    ASSERT_TRUE(QV::Lump::IsDescendantOf(car->GetVehicleLump(), track->GetTrackRoot()));
    const qvV3 grid = Position(Player(1));
    qvDynRigControl* wheels = car->GetControlSlot(kVehicleControl_NumWheelsOnGround);
    // Standing on the grid, then far below the level with nothing under its wheels.
    // Each step 40 ms of the clocks on, the mechanics time (which the car's step goes by) with them.
    const auto step = [car] {
        Frame(40);
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 40);
        car->PreStep();
    };
    wheels->SetInt(4);
    step();
    car->PlaceAt(grid.x, -500.0f, grid.z, 0.0f);
    const std::int32_t fell = qv_Time_GetMechanicsMs();
    std::int32_t back = -1;
    for (int frame = 0; frame < 500 && back < 0; ++frame) {
        wheels->SetInt(0);
        step();
        if (Position(Player(1)).y > -1.0f) back = qv_Time_GetMechanicsMs();
    }
    ASSERT_GE(back, 0) << "never recovered";
    EXPECT_GE(back - fell, static_cast<std::int32_t>(recovery.AutoRecoveryTime * 1000.0f)) << "after the recovery time";
    ExpectNear(Position(Player(1)), {grid.x, Position(Player(1)).y, grid.z}, 1e-3f, "on the grid it left");
    EXPECT_GT(Position(Player(1)).y, 0.0f) << "above the floor";
    EXPECT_EQ(car->GetRecoveryController().GetRecord().automatic, 1);
}

// Every start of a run starts the local players' cameras: the first start feeds the grip's first event (its
// chase camera comes up), a restart puts back the camera the player had chosen.
TEST_F(RacePlacement, EveryRunStartsTheGripsCameraAndARestartKeepsThePlayersChoice) {
    Floor(0.0f);
    gridLump.localMatrix = TurnedGrid({0, 0, 0});
    track->SetStartingGridLump(&gridLump);
    Players({Slot(kVehiclePlayer_LocalHuman, 1)});
    CGameCameraGrip* grip = race->GetCameraGrip(0);
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->GetCurrentMount(), nullptr) << "no camera before the first run";
    ASSERT_TRUE(race->SetupETMainThread());
    ASSERT_NE(grip->GetCurrentMount(), nullptr) << "the first run's start fed the grip's first event";
    const int first = grip->GetCameraType();
    EXPECT_EQ(first, grip->GetPlayerCameraType());
    EXPECT_EQ(grip->GetTarget(), static_cast<ICameraTarget*>(Player(1)->GetVehicle()));
    // The player picks the next camera; a restart's start brings that one back, not the first.
    grip->SetCameraType(kCameraTypeBumper);
    const int chosen = grip->GetPlayerCameraType();
    ASSERT_EQ(chosen, kCameraTypeBumper);
    // The run's start took the grip's first event: a later start re-enters the chosen camera rather than
    // moving on to the next one.
    grip->Start();
    EXPECT_EQ(grip->GetCameraType(), chosen);
    ASSERT_TRUE(race->SetupETMainThread());
    EXPECT_EQ(grip->GetPlayerCameraType(), chosen);
    EXPECT_EQ(grip->GetCameraType(), chosen);
}

// The menus' wrecks gallery puts every racing vehicle at full detail, whatever the ranking gave it.
TEST_F(RacePlacement, TheWrecksGalleryPutsEveryRacingVehicleAtFullDetail) {
    Floor(0.0f);
    Players({Slot(kVehiclePlayer_LocalHuman, 1), Slot(kVehiclePlayer_Computer, 2)});
    for (int number : {1, 2}) Player(number)->GetVehicle()->structure.detailLevel = 1;
    CGameUI ui;
    ui.Start();
    CGameRaceCommand::SetGlobal(*ui.GetLuaContext(), "Race", race->GetCommandObject());
    ASSERT_EQ(core_test::MenusRun(ui, "Race:SetupCarsForWrecksGallery()"), "");
    for (int number : {1, 2}) EXPECT_EQ(Player(number)->GetVehicle()->structure.detailLevel, 3) << number;
}

TEST_F(RacePlacement, TheGroundIsFoundUnderOrOverTheVehicle) {
    Floor(0.0f);
    Players({Slot(kVehiclePlayer_Computer, 1)});
    CVehicle* car = Player(1)->GetVehicle();
    struct Case {
        const char* what;
        qvV3 at;
        float y;  // where it stands
        bool lost;
    };
    const Case cases[] = {
        {"above the ground: only the ray down meets it", {0, 2.0f, 0}, 1.0f, false},
        {"less than 1 above: the ray up meets it first, the point stays", {0, 0.5f, 0}, 1.5f, false},
        {"just under the ground: the ray down from above meets it first", {0, -0.5f, 0}, 1.0f, false},
        {"deep under: only the ray up", {0, -3.0f, 0}, 1.0f, false},
        {"far above: nothing", {0, 30.0f, 0}, 31.0f, true},
        {"off the level: nothing", {500, 0.5f, 0}, 1.5f, true},
    };
    for (const Case& c : cases) {
        qv_test::LogCapture capture;
        race->DropVehicleToGround(car, c.at, {0, 0, 1}, false);
        ExpectNear(Position(Player(1)), {c.at.x, c.y, c.at.z}, 1e-4f, c.what);
        EXPECT_EQ(qv_test::LogCapture::Count("Car Ironclad couldn't find ground at"), c.lost ? 1 : 0) << c.what;
    }
    {
        qv_test::LogCapture capture;
        race->DropVehicleToGround(car, {0, 30.0f, 0}, {0, 0, 1}, false);
        EXPECT_EQ(qv_test::LogCapture::Count("Car Ironclad couldn't find ground at 0.000,30.000,0.000"), 1);
    }
    // A ceiling 0.7 up: from 0.6 the ray down meets the ceiling, farther along its ray than the ray up
    // meets the floor: the vehicle stays where it was put.
    Floor(0.7f, 200.0f, true);
    race->DropVehicleToGround(car, {0, 0.6f, 0}, {0, 0, 1}, false);
    EXPECT_NEAR(Position(Player(1)).y, 1.6f, 1e-4f);
    // Kept: no ground search.
    race->DropVehicleToGround(car, {3, 7, 3}, {1, 0, 0}, true);
    ExpectNear(Position(Player(1)), {3, 7, 3}, 1e-5f, "kept");
}

class RaceCops : public RacePlacement {
protected:
    void SetUp() override {
        RacePlacement::SetUp();
        balancing = std::make_unique<CGameBalancingManager>();
        balancing->SetDifficulty(3);  // "hard"
        // The scripts of this test come from its own folder.
        qv_luacontext::ScriptRoot() = temp.Path();
        for (const char* key : {"cop1", "cop2", "cop3"}) AddSpawn(key, "_cop_spawn", "squad_car", {1, 2, 3});
    }
    void TearDown() override {
        balancing.reset();
        RacePlacement::TearDown();
    }
    void Rules(const std::string& actions) {
        std::filesystem::create_directories(temp.Path() + "/scripts");
        std::ofstream(temp.Path() + "/scripts/cop_spawn_modifiers.lua")
            << "difficulty_map = { { name = 'easy', action = 'none' }, { name = 'hard', action = 'more' } }\n"
            << "actions = { more = { " << actions << " } }\n";
    }
    std::vector<std::string> CopNames() {
        std::vector<std::string> names;
        for (const CopRequest& request : race->GetPlayerManager()->GetCopRequests()) names.push_back(request.vehicleName);
        return names;
    }
    std::unique_ptr<CGameBalancingManager> balancing;
};

TEST_F(RaceCops, TheDifficultysRulesChangeTheCopsModelsAlikeEveryTime) {
    struct Case {
        const char* rules;
        std::vector<std::string> names;
    };
    const std::string squad = "squad_car";
    const std::string enforcer = "enforcer";
    const Case cases[] = {
        // The generator's draws 38 and 7719 pick the first of three, then the first of two.
        {"{ from = 'squad_car', to = 'enforcer', count = 2 }", {enforcer, enforcer, squad}},
        {"{ from = 'SQUAD_CAR', to = 'enforcer', count = true }", {enforcer, squad, squad}},
        {"{ from = 'squad_car', to = 'enforcer', count = false }", {squad, squad, squad}},
        {"{ from = 'squad_car', to = 'enforcer', count = -2 }", {squad, squad, squad}},
        {"{ from = 'squad_car', to = 'enforcer', count = 7 }", {enforcer, enforcer, enforcer}},
        {"{ from = 'van', to = 'enforcer', count = 2 }", {squad, squad, squad}},
        {"{ from = 'squad_car', to = 'tank', count = 1 }, { from = 'squad_car', to = 'enforcer', count = 1 }",
         {"tank", enforcer, squad}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        Rules(c.rules);
        for (int run = 0; run < 2; ++run) {
            race->SpawnCops();
            EXPECT_EQ(CopNames(), c.names);
            race->GetPlayerManager()->CreatePlayers();  // takes the requests
        }
    }
}

TEST_F(RaceCops, TheCopsAreLoggedAndSpawnWithoutTheScriptOrItsEntry) {
    application.lines.clear();
    race->SpawnCops();
    EXPECT_EQ(CopNames(), (std::vector<std::string>(3, "squad_car"))) << "no script";
    ASSERT_FALSE(application.lines.empty());
    EXPECT_EQ(application.lines.back(),
              "\r\n cop: squad_car at 1.000000,2.000000,3.000000\r\n cop: squad_car at 1.000000,2.000000,3.000000\r\n"
              " cop: squad_car at 1.000000,2.000000,3.000000\r\n\r\n");
    race->GetPlayerManager()->CreatePlayers();
    Rules("{ from = 'squad_car', to = 'enforcer', count = 2 }");
    balancing->SetDifficulty(4);  // "nightmare": no entry
    race->SpawnCops();
    EXPECT_EQ(CopNames(), (std::vector<std::string>(3, "squad_car")));
    // The set-up step spawns them only when the menus allow cops; the trailers always.
    race->GetPlayerManager()->CreatePlayers();
    AddSpawn("trailer", "_trailer_spawn", "flatbed", {4, 5, 6});
    application.lines.clear();
    application.setup.raceOptions.cops = false;
    ASSERT_TRUE(race->SetupOncePopulateCopsAndTrailers());
    EXPECT_TRUE(CopNames().empty());
    ASSERT_EQ(race->GetPlayerManager()->GetPassiveRequests().size(), 1u);
    EXPECT_EQ(race->GetPlayerManager()->GetPassiveRequests()[0].name, "flatbed");
    EXPECT_FLOAT_EQ(race->GetPlayerManager()->GetPassiveRequests()[0].placement.m[3][2], 6.0f);
    ASSERT_EQ(application.lines.size(), 1u);
    EXPECT_EQ(application.lines[0], "\r\n spawned_trailer: flatbed at 4.000000,5.000000,6.000000\r\n\r\n");
    // Both must allow them: the game's rules (none here yet: no cops) and the menus.
    const struct {
        bool rules, menus;
        std::size_t cops;
    } cases[] = {{false, true, 0u}, {true, false, 0u}, {true, true, 3u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rules ? "rules" : "no rules") + (c.menus ? ", menus" : ", no menus"));
        race->GetPlayerManager()->CreatePlayers();
        if (c.rules) RulesWithCops();
        application.setup.raceOptions.cops = c.menus;
        ASSERT_TRUE(race->SetupOncePopulateCopsAndTrailers());
        EXPECT_EQ(CopNames().size(), c.cops);
    }
}

TEST_F(RacePlacement, TheCopsStartWhereTheSpawnerPutThem) {
    Floor(0.0f);
    AddSpawn("cop1", "_cop_spawn", "Ironclad", {30, 4, 40});
    RulesWithCops();
    application.setup.raceOptions.cops = true;
    ASSERT_TRUE(race->SetupOncePopulateCopsAndTrailers());
    Players({Slot(kVehiclePlayer_Computer, 1)});
    ASSERT_EQ(race->GetPlayerManager()->GetCops().size(), 1u);
    race->PlaceVehiclesOnGrid();
    ExpectNear(Position(race->GetPlayerManager()->GetCops()[0]), {30, 1, 40}, 1e-3f, "dropped at its spawn");
}

TEST_F(RacePlacement, SpawnPlacementsOnTheRouteGraphStandOnFlatGroundFacingTheNextNode) {
    qvM34 out{};
    EXPECT_FALSE(race->FindRouteSpawnMatrixFlat({0, 0, 0}, &out)) << "no route graph";
    // A square loop of race links 100 on a side, written as the level's "routes" in a folder of its own.
    std::filesystem::create_directories(temp.Path() + "/level");
    std::ofstream(temp.Path() + "/level/routes.txt")
        << "[RACES]\r\nlaps\r\n"
           "[AINODE]\r\n<index>\r\n0\r\n<pos>\r\n0, 0, 0\r\n[AINODE]\r\n<index>\r\n1\r\n<pos>\r\n100, 0, 0\r\n"
           "[AINODE]\r\n<index>\r\n2\r\n<pos>\r\n100, 0, 100\r\n[AINODE]\r\n<index>\r\n3\r\n<pos>\r\n0, 0, 100\r\n"
           "[AILINK]\r\n<nodes>\r\n0, 1\r\n<type>\r\n1\r\n[AILINK]\r\n<nodes>\r\n1, 2\r\n<type>\r\n1\r\n"
           "[AILINK]\r\n<nodes>\r\n2, 3\r\n<type>\r\n1\r\n[AILINK]\r\n<nodes>\r\n3, 0\r\n<type>\r\n1\r\n";
    track->SetLevelPath((temp.Path() + "/level/").c_str());
    track->LoadRoutes();
    ASSERT_NE(track->GetRouteGraph(), nullptr);
    ASSERT_EQ(track->GetRouteGraph()->nodes.size(), 4u);
    EXPECT_FALSE(race->FindRouteSpawnMatrixFlat({50, 0, 1}, &out)) << "20 steps without flat ground under a node";
    // A floor under the whole square.
    Floor(0.0f);
    ASSERT_TRUE(race->FindRouteSpawnMatrixAny({50, 0, 1}, &out));
    ExpectNear(Row(out, 3), {0, 0, 0}, 1e-5f, "the nearest link's from node");
    ExpectNear(Row(out, 2), {1, 0, 0}, 1e-5f, "facing the next node");
    ExpectNear(Row(out, 1), {0, 1, 0}, 1e-5f, "upright");
    ExpectNear(Row(out, 0), {0, 0, -1}, 1e-5f, "X = Y x Z");
    // An excluded node is stepped over.
    track->GetRouteGraph()->nodes[0].excluded = 1;
    ASSERT_TRUE(race->FindRouteSpawnMatrixFlat({50, 0, 1}, &out));
    ExpectNear(Row(out, 3), {100, 0, 0}, 1e-5f, "the next link's from node");
}

TEST_F(RacePlacement, TheRacesDynamicsPreStepRunsTheAIManagersStep) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1), Slot(kVehiclePlayer_Computer, 2)});
    race->GetPlayerManager()->SetupPlayersForRace();
    CAIVehicleManager* ai = race->GetPlayerManager()->GetAIManager();
    ASSERT_EQ(ai->GetRecords().size(), 2u);
    qv_Time_SetMechanicsMs(1040);
    race->OnDynamicsPreStep();
    EXPECT_EQ(ai->GetLastUpdate(), 1040);
    EXPECT_EQ(Player(2)->GetAIDriver()->GetState().time, 1040) << "the AI driver refreshed from its vehicle";
    EXPECT_EQ(Player(2)->GetAIRecord().state->state, kAIState_Idle);
}

TEST_F(RacePlacement, EachPreStepOpensTheNextEntryOfTheVehiclesHitHistoryAtTheStepsTime) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1), Slot(kVehiclePlayer_Computer, 2)});
    race->GetPlayerManager()->SetupPlayersForRace();
    ASSERT_GE(race->GetVehicleCount(), 2);
    VehicleHitHistory& history = race->GetVehicle(1)->GetHitHistory();
    history.count = VehicleHitHistory::kEntries - 1;
    history.entries[0].hits = {7, 8};
    const std::int32_t before = qv_Time_GetMechanicsMs();
    qv_Time_SetMechanicsMs(1500);  // the step's time
    race->OnDynamicsPreStep();
    EXPECT_EQ(history.count, 0) << "after the 60th entry, the first";
    EXPECT_EQ(history.time, 1500);
    EXPECT_EQ(history.entries[0].time, 1500);
    EXPECT_TRUE(history.entries[0].hits.empty()) << "the new entry starts empty";
    race->OnDynamicsPreStep();
    EXPECT_EQ(history.count, 1);
    EXPECT_EQ(race->GetVehicle(0)->GetHitHistory().count, 2) << "every racing vehicle's ring moves";
    qv_Time_SetMechanicsMs(before);
}

TEST_F(RacePlacement, ThePedsSeeThePlayersVehiclesInListOrderAndTheNearestRacers) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1), Slot(kVehiclePlayer_Computer, 2)});
    Player(1)->GetVehicle()->GetRig().SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}});
    Player(2)->GetVehicle()->GetRig().SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 50}}});
    RacePedVehicleFinder finder;
    std::vector<PedListedVehicle> listed;
    finder.ListPlayerVehicles(&listed);
    EXPECT_TRUE(listed.empty()) << "no player manager: nothing to see";
    EXPECT_EQ(finder.FindNearestPlayerVehicle({0, 0, 0}), nullptr);

    finder.SetPlayerManager(race->GetPlayerManager());
    finder.ListPlayerVehicles(&listed);
    // Every player whose vehicle is in the world, in the all-players list's order (the sample car tows a
    // trailer); the split halves wait out of the world, unseen.
    std::vector<CVehicle*> expected;
    for (CGamePlayer* player : race->GetPlayerManager()->GetAllPlayers()) {
        if (player->GetVehicle() && player->GetVehicle()->GetBody()->world) expected.push_back(player->GetVehicle());
    }
    ASSERT_FALSE(race->GetPlayerManager()->GetSplitHalves().empty());
    for (CGamePlayer* half : race->GetPlayerManager()->GetSplitHalves()) {
        const auto seen = [half](const PedListedVehicle& v) { return v.vehicle == half->GetVehicle(); };
        EXPECT_TRUE(std::none_of(listed.begin(), listed.end(), seen)) << "the peds see a split half out of the world";
    }
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t n = 0; n < listed.size(); ++n) EXPECT_EQ(listed[n].vehicle, expected[n]) << n;
    const auto second = std::find_if(listed.begin(), listed.end(),
                                     [this](const PedListedVehicle& v) { return v.vehicle == Player(2)->GetVehicle(); });
    ASSERT_NE(second, listed.end());
    EXPECT_NEAR(second->position.z, 50.0f, 1e-4f);
    EXPECT_EQ(finder.FindNearestPlayerVehicle({0, 0, 40}), Player(2)->GetVehicle());
    PedNearVehicle near;
    ASSERT_TRUE(finder.FindNearestVehicle({0, 0, 0}, &near));
    EXPECT_EQ(near.vehicle, Player(1)->GetVehicle());
    EXPECT_NEAR(near.distance, 10.0f, 1e-3f);
}

// Each run's set-up listens for the level's reverb zones and ambient sounds at the first player's vehicle,
// and the run's clean-up lets both go before the level's volumes do.
TEST_F(RacePlacement, EachRunListensForTheLevelsReverbsAndAmbienceAtTheFirstPlayersVehicle) {
    qv_StaticVolumes_Clear();
    QV::CStaticVolumeGroupImpl* reverbs = qv_StaticVolumes_CreateGroup("REVERBS");
    QV::CSphereVolume* cave = qv_StaticVolumes_NewSphere();
    cave->SetName("cave");
    cave->SetUserData("Cave");
    cave->SetRadius(10.0f);
    ASSERT_TRUE(reverbs->AddVolume(cave));
    ASSERT_TRUE(QV::qv_AmbientAudio_SetDefaultName("wind"));

    // The managers are the game audio's; the race makes and releases them.
    CGameAudio audio;
    // No player: nothing to listen at.
    EXPECT_TRUE(race->SetupETFinal());
    EXPECT_EQ(race->GetReverbZones(), nullptr);
    EXPECT_EQ(race->GetAmbientAudio(), nullptr);

    Players({Slot(kVehiclePlayer_Computer, 1), Slot(kVehiclePlayer_Computer, 2)});
    CVehicle* first = race->GetFirstPlayer()->GetVehicle();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(race->SetupETFinal());
    QV::qvAudioReverbManager* zones = race->GetReverbZones();
    ASSERT_NE(zones, nullptr);
    ASSERT_NE(race->GetAmbientAudio(), nullptr);
    EXPECT_TRUE(zones->IsRegistered());
    EXPECT_TRUE(race->GetAmbientAudio()->IsRegistered()) << "the default sound needs the ambient group";
    ASSERT_NE(qv_StaticVolumes_FindGroup("AMBIENT", false), nullptr);
    EXPECT_EQ(reverbs->Entries().size(), 1u);
    ASSERT_NE(first->GetVehicleLump(), nullptr);
    first->GetVehicleLump()->SetPosition(qvV3{3.0f, 4.0f, 5.0f});
    const qvV3* heard = zones->GetPosition();
    EXPECT_EQ(heard->x, 3.0f);
    EXPECT_EQ(heard->z, 5.0f);

    // A second set-up replaces the managers; the group still hears one listener of each.
    EXPECT_TRUE(race->SetupETFinal());
    EXPECT_EQ(reverbs->Entries().size(), 1u);

    EXPECT_TRUE(race->AsyncCleanupRestart());
    EXPECT_EQ(race->GetReverbZones(), nullptr);
    EXPECT_EQ(race->GetAmbientAudio(), nullptr);
    EXPECT_EQ(audio.GetReverbManager(), nullptr);
    EXPECT_TRUE(reverbs->Entries().empty());
    EXPECT_TRUE(qv_StaticVolumes_FindGroup("AMBIENT", false)->Entries().empty());
    EXPECT_STREQ(QV::qv_AmbientAudio_GetDefaultName(), "") << "the clean-up forgets the default sound";
    qv_StaticVolumes_Clear();
}

// A recovery's vehicle states: the race finds a vehicle by its network id (its lump's slot), writes its
// state of now and reads it back into the vehicle; a state above 1100 bytes or bytes that are no record
// change nothing. A recovery's state takes the vehicle's checkpoint mark where it puts it.
TEST_F(RacePlacement, AVehicleStateReadBackPutsTheVehicleWhereItWasWritten) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1), Slot(kVehiclePlayer_Computer, 2)});
    race->GetPlayerManager()->SetupPlayersForRace();
    ASSERT_GE(race->GetVehicleCount(), 2);
    CVehicle* vehicle = race->GetVehicle(1);
    ASSERT_NE(vehicle->GetVehicleLump(), nullptr);
    vehicle->GetVehicleLump()->networkSlot = 3;
    EXPECT_EQ(race->FindVehicleByNetworkId(3), vehicle);
    EXPECT_EQ(race->FindVehicleByNetworkId(0), nullptr) << "0 is no network id";
    EXPECT_EQ(race->FindVehicleByNetworkId(4), nullptr);
    qv_Physics_EnsureRecordedDynamicObject(vehicle->GetBody());

    std::vector<std::uint8_t> state(CGameRace::kVehicleStateLimit + 1, 0);
    const int size = CGameRace::WriteVehicleState(vehicle, state.data(), static_cast<int>(CGameRace::kVehicleStateLimit));
    ASSERT_GT(size, 0);
    const qvV3 written = Row(vehicle->GetBody()->worldMatrix, 3);
    vehicle->GetBody()->worldMatrix.m[3][1] += 5.0f;
    qv_Time_SetMechanicsMs(1040);  // the state is read at the time it arrives
    EXPECT_TRUE(race->ReadVehicleState(vehicle, state.data(), static_cast<std::uint32_t>(size)));
    ExpectNear(Row(vehicle->GetBody()->worldMatrix, 3), written, 1e-3f, "read back");

    vehicle->GetBody()->worldMatrix.m[3][1] += 5.0f;
    const qvV3 moved = Row(vehicle->GetBody()->worldMatrix, 3);
    EXPECT_FALSE(race->ReadVehicleState(vehicle, state.data(), CGameRace::kVehicleStateLimit + 1)) << "too long";
    EXPECT_FALSE(race->ReadVehicleState(nullptr, state.data(), static_cast<std::uint32_t>(size)));
    EXPECT_FALSE(race->ReadVehicleState(vehicle, state.data(), 1)) << "cut short";
    ExpectNear(Row(vehicle->GetBody()->worldMatrix, 3), moved, 1e-3f, "refused states move nothing");

    // A recovery's state goes to the vehicle of its network id, and its checkpoint mark is taken where the
    // state put it: the move there crosses no gate.
    CheckpointProgress& progress = vehicle->GetCheckpointProgress();
    progress = {moved, 2, true};
    race->ApplyVehicleState(3, state.data(), static_cast<std::uint32_t>(size));
    ExpectNear(Row(vehicle->GetBody()->worldMatrix, 3), written, 1e-3f, "a recovery's state");
    ExpectNear(progress.lastPosition, written, 1e-3f, "the checkpoint mark");
    EXPECT_TRUE(progress.hasPosition);
}

// A network race's players are the session's: this machine's own as local humans, the others as remote
// ones, with the cars they published; each vehicle's input stream is owned by its player's network object
// under the player's id, and a car name that could leave the vehicles folder is refused.
TEST_F(RacePlacement, ANetworkRacesPlayersAreTheSessionsAndOwnTheirVehiclesInput) {
    race.reset();
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    race_test_support::FakeNetwork network;
    NetworkGameLink_Install(&network);
    const SessionPlayers players(network, "Ironclad");
    QV::NetworkPlayer bad;
    bad.id = 2;
    network.racePlayers.push_back({&bad, 2, false, "gamma", "..\\..\\evil", "", "", ""});
    race = std::make_unique<CGameRace>(false);
    race->GetPlayerManager()->CreatePlayers();
    race->GetPlayerManager()->LoadVehicles();
    const std::vector<CGamePlayer*>& racers = race->GetPlayerManager()->GetRacers();
    ASSERT_EQ(racers.size(), 2u) << "the player with a refused car is not made";
    EXPECT_EQ(racers[0]->GetKind(), kVehiclePlayer_LocalHuman);
    EXPECT_EQ(racers[1]->GetKind(), kVehiclePlayer_RemoteHuman);
    EXPECT_EQ(racers[0]->GetSetup().narrowName, "alpha");
    const qvNetInputSync* sync = qv_NetInputSync_Get();
    for (std::size_t k = 0; k < racers.size(); ++k) {
        const auto* record = static_cast<QV::NetworkPlayer*>(racers[k]->GetNetworkPlayer());
        ASSERT_NE(record, nullptr);
        ASSERT_NE(racers[k]->GetVehicle(), nullptr);
        EXPECT_EQ(race->FindVehicleByNetworkId(record->id + 1), racers[k]->GetVehicle());
        const auto entry = sync->entries.find(record->id);
        ASSERT_NE(entry, sync->entries.end()) << k;
        EXPECT_EQ(entry->second.owner, record) << k;
    }
    race.reset();
    NetworkGameLink_Remove(&network);
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
}


TEST_F(RacePlacement, TheLevelsIntroMovesGoToEveryLocalPlayersGripForTheTracksRaceOnly) {
    // Two local players: each grip gets its own copy of every move of the track's race. Level modules are
    // found under the content folder, as the application's content paths say.
    qv_Content_AddSectionEntry("#LUASCRIPT", "Data_Core\\Content", "content");
    qv_Startup_InstallScriptHooks();
    race.reset();
    application.setup.participants = {Slot(kQvSlotHuman, 1), Slot(kQvSlotHuman, 2)};
    race = std::make_unique<CGameRace>(false);
    track = race->GetTrack();
    ASSERT_NE(race->GetCameraGrip(1), nullptr);
    struct Case {
        const char* level;
        const char* raceName;
        std::size_t moves;
    };
    const Case cases[] = {
        {"sample", "RACE_LAP", 1},      // the race's name in any case
        {"sample", "another_race", 0},  // no entry of that race
        {"nowhere", "race_lap", 0},     // a level without an intro module
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) race->GetCameraGrip(i)->ClearIntroCameras();
        track->SetLevelName(c.level);
        track->SetRaceName(c.raceName);
        race->LoadIntroCamScript();
        for (int i = 0; i < 2; ++i) EXPECT_EQ(race->GetCameraGrip(i)->GetIntroCount(), c.moves) << c.level << " " << c.raceName << " " << i;
    }
    // Running from the archives a new set-up keeps the moves; from loose files it reads them again, and
    // replaces them rather than doubling them.
    track->SetLevelName("sample");
    track->SetRaceName("race_lap");
    race->ResetIntroCameras();
    EXPECT_EQ(race->GetCameraGrip(0)->GetIntroCount(), 0u);
    CContent content;
    content.SetUseArchives(false);
    application.content = &content;
    race->ResetIntroCameras();
    race->ResetIntroCameras();
    EXPECT_EQ(race->GetCameraGrip(0)->GetIntroCount(), 1u);
    EXPECT_EQ(race->GetCameraGrip(1)->GetIntroCount(), 1u);
    application.content = nullptr;
    qv_Startup_RemoveScriptHooks();
}

// The first player's ped-hit flag, raised when its car struck a pedestrian, is taken down by the race's pass
// and its blood colour handed to the first grip's camera for the screen's blood splats.
TEST_F(RacePlacement, TheFirstPlayersPedHitPutsThePedsBloodOnTheFirstGripsCamera) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1)});
    CGameCameraGrip* grip = race->GetCameraGrip(0);
    ASSERT_NE(grip, nullptr);
    grip->SetTarget(Player(1)->GetVehicle());
    grip->Start();
    auto* mount = dynamic_cast<CBaseCameraMount*>(grip->GetCurrentMount());
    ASSERT_NE(mount, nullptr);
    std::uint32_t colour = 0;
    race->ShowFirstPlayersPedHit();
    EXPECT_FALSE(mount->GetPendingBloodSplatColour(&colour)) << "no hit, no blood";
    Player(1)->SetPedHitFlag(0x80FF4020u);
    race->ShowFirstPlayersPedHit();
    ASSERT_TRUE(mount->GetPendingBloodSplatColour(&colour));
    EXPECT_EQ(colour, 0x80FF4020u);
    EXPECT_FALSE(Player(1)->TakePedHit(&colour)) << "the flag was taken down";
}

TEST_F(RacePlacement, EachStartGivesTheLocalPlayersGripOneSwingRoundItsCar) {
    Players({Slot(kQvSlotHuman, 1)});
    CGameCameraGrip* grip = race->GetCameraGrip(0);
    ASSERT_NE(grip, nullptr);
    grip->SetTarget(Player(1)->GetVehicle());
    grip->Start();
    ASSERT_NE(grip->GetCurrentMount(), nullptr);
    race->SetupRotatingIntroCameras();
    ASSERT_EQ(grip->GetIntroCount(), 1u);
    // r runs from the car's look pivot to the chase camera; the swing starts at (-r.x, r.y, -r.z) from it.
    ICameraTarget* target = Player(1)->GetVehicle();
    qvM34 world{};
    target->GetMatrix(&world);
    qvV3 pivot{};
    target->GetLookPivot(&pivot);
    qvV3 focus = Row(world, 3);
    for (int axis = 0; axis < 3; ++axis) {
        const float by = axis == 0 ? pivot.x : axis == 1 ? pivot.y : pivot.z;
        focus = {focus.x + by * world.m[axis][0], focus.y + by * world.m[axis][1], focus.z + by * world.m[axis][2]};
    }
    qvM34 chase{};
    grip->GetCurrentMount()->GetCameraLump()->GetWorldMatrix(&chase);
    const qvV3 r = {chase.m[3][0] - focus.x, chase.m[3][1] - focus.y, chase.m[3][2] - focus.z};
    ASSERT_GT(std::fabs(r.x) + std::fabs(r.z), 1.0f) << "the chase camera stands off the car";
    IIntroCam* swing = grip->GetIntroCamera(0);
    ASSERT_NE(swing, nullptr);
    EXPECT_EQ(swing->GetKind(), kIntroCamKindRotation);
    QV::Lump scratch("swing");
    swing->Update(&scratch, target);
    qvM34 placed{};
    scratch.GetWorldMatrix(&placed);
    ExpectNear(Row(placed, 3), {focus.x - r.x, focus.y + r.y, focus.z - r.z}, 1e-3f, "the swing's start");
    // The grips' frame update adds no second swing while the block is set; a new start's reset clears the
    // block and takes the old swing away.
    race->UpdateCameraGrips();
    EXPECT_EQ(grip->GetIntroCount(), 1u);
    race->ResetIntroCameras();
    grip->ResetIntroCameras();
    EXPECT_EQ(grip->GetIntroCount(), 0u);
}

TEST_F(RacePlacement, AMinimalRacesSessionBlockEndsAfterTheRuleOptions) {
    track->SetLevelName("town");
    track->SetRaceName("race01");
    application.setup.gameType = "classic";
    application.setup.participants = {Slot(kQvSlotHuman, 1), Slot(kQvSlotComputer, 2)};
    const std::string full = race->BuildRaceSessionInfo();
    EXPECT_EQ(full.rfind("Setting up race session (minimal: false)\n level:          town\n race:           race01\n\nGame rules: classic\n\nLocal game\n", 0), 0u) << full;
    EXPECT_NE(full.find(" 0)   name: P1   car:Ironclad  paint job: default  type: local human  driver: \n"), std::string::npos) << full;
    EXPECT_NE(full.find(" 1)   name: P2   car:Ironclad  paint job: default  type: AI  driver: \n"), std::string::npos) << full;
    EXPECT_NE(full.find("\n cops enabled: false\n"), std::string::npos) << full;
    CGameRace minimal(true);
    minimal.GetTrack()->SetLevelName("town");
    minimal.GetTrack()->SetRaceName("race01");
    EXPECT_EQ(minimal.BuildRaceSessionInfo(),
              "Setting up race session (minimal: true)\n level:          town\n race:           race01\n\nGame rules: classic\n\n");
}

// The sample car with a seat: the race's maker gives it a figure, whose network record the body's records
// carry after the vehicle's own; without a driver ped type the figure is inert and every ejection refused.
TEST_F(RacePlacement, ASeatGetsAFigureFromTheRacesMakerWhichTheBodyRecords) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1)});
    CVehicle* car = Player(1)->GetVehicle();
    ASSERT_NE(car, nullptr);
    car->GetRootLump()->AppendChild(new QV::Lump("driver"));
    DriverFigures_SetMaker(nullptr);
    car->CreateDriverFigures(nullptr);
    EXPECT_TRUE(car->GetDriverFigures().empty()) << "no maker, no figures";

    GraphicalDriver_Install();
    car->SetNetworkOwner(-1);
    car->CreateDriverFigures(nullptr);
    ASSERT_EQ(car->GetDriverFigures().size(), 1u);
    IVehicleDriverFigure& figure = *car->GetDriverFigures().front();
    EXPECT_EQ(figure.GetState(), kDriverFigure_Seated);
    EXPECT_EQ(figure.GetFigureLump(), nullptr) << "the sample has no driver ped type";
    QV::IDynRecordedDynamicObject* recorder = qv_Physics_GetRecordedDynamicObject(car->GetBody());
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(recorder->Record(1000));
    std::istringstream words(recorder->DescribeRecord(1000));
    int parts = 0;
    for (std::string word; words >> word;) ++parts;
    EXPECT_EQ(parts, 4) << "the systems damage, the vehicle, the figure, the rest";

    qv_test::LogCapture log;
    car->EjectDriverFigures(1.0f, 2.0f);
    EXPECT_EQ(figure.GetState(), kDriverFigure_Seated);
    EXPECT_FALSE(figure.IsGibbed());
    EXPECT_EQ(qv_test::LogCapture::Count("Driver does not fit in box!"), 0) << "an inert figure has no box to fit";
    GraphicalDriver_Uninstall();
}

// A networked race's figure with a body, over the sample car's seat: the sample's car models carry no
// driver-box vertices, so its seat record never holds the box's nine points.
std::unique_ptr<IVehicleDriverFigure> MakeNetworkedFigureWithABody(const DriverFigureRequest& request) {
    DriverFigureBody body;
    body.lump = new QV::Lump("body");
    return std::make_unique<CGraphicalVehicleDriver>(request, std::move(body), true);
}

// The order the network race meets: the figure rides through the race's steps and frames, where no seat-box
// test can run on a box without its points, so the box is never found valid; when its car is wasted the
// figure cannot be thrown out (a networked figure is never ejected) and is gibbed instead, which reports
// the seat box once and leaves the figure whole in its seat. A later wreck says nothing more.
TEST_F(RacePlacement, AWastedNetworkedCarsFigureWithoutASeatBoxReportsTheBoxOnceAndStaysSeated) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1)});
    CVehicle* car = Player(1)->GetVehicle();
    ASSERT_NE(car, nullptr);
    QV::Lump* seat = QV::Lump::FindByName(car->GetRootLump(), "driver");
    ASSERT_NE(seat, nullptr) << "the sample car has its driver's seat";
    const DriverFigureMaker before = DriverFigures_GetMaker();
    DriverFigures_SetMaker(&MakeNetworkedFigureWithABody);
    car->CreateDriverFigures(nullptr);
    ASSERT_EQ(car->GetDriverFigures().size(), 1u);
    IVehicleDriverFigure& figure = *car->GetDriverFigures().front();
    ASSERT_NE(figure.GetFigureLump(), nullptr);
    EXPECT_FALSE(car->structure.GetDriverBox(0)->IsComplete()) << "the sample car has no driver box";

    qv_test::LogCapture log;
    for (int step = 0; step < 50; ++step) {
        qv_Time_SetMechanicsMs(1000 + step * 40);
        figure.Update();
        figure.AdvanceAnimation(0.04f);
    }
    EXPECT_EQ(qv_test::LogCapture::Count("Driver does not fit in box!"), 0) << "nothing gibs a seated figure";
    car->ThrowOutDriverFigures();
    EXPECT_EQ(qv_test::LogCapture::Count("Driver does not fit in box! "), 1);
    EXPECT_EQ(figure.GetState(), kDriverFigure_Seated);
    EXPECT_FALSE(figure.IsGibbed());
    EXPECT_EQ(figure.GetFigureLump()->parent, seat);
    car->ThrowOutDriverFigures();
    EXPECT_EQ(qv_test::LogCapture::Count("Driver does not fit in box! "), 1) << "reported once per figure";
    car->ReleaseDriverFigures();
    DriverFigures_SetMaker(before);
    qv_Time_SetMechanicsMs(0);
}

// The in-car viewpoint is the middle of the first driver box's top face moved by the car's in-car camera
// offset: none without a figure or a finished box.
TEST_F(RacePlacement, TheInCarViewpointSitsUnderTheDriverBoxsTop) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1)});
    CVehicle* car = Player(1)->GetVehicle();
    ASSERT_NE(car, nullptr);
    qvV3 viewpoint{};
    CDriverBox* box = car->structure.GetDriverBox(0);
    // The corners as the box's set-up sorts them (top face first), then the top face's centre.
    const qvV3 corners[9] = {{0.3f, 1.2f, 0.4f},  {-0.3f, 1.2f, 0.4f},  {0.3f, 1.2f, -0.2f}, {-0.3f, 1.2f, -0.2f},
                             {0.3f, 0.2f, 0.4f},  {-0.3f, 0.2f, 0.4f},  {0.3f, 0.2f, -0.2f}, {-0.3f, 0.2f, -0.2f},
                             {0.0f, 1.2f, 0.1f}};
    for (const qvV3& corner : corners) {
        box->anchors.emplace_back();
        PartAnchor_Bind(&box->anchors.back(), &car->structure, corner, nullptr);
    }
    ASSERT_TRUE(box->IsComplete());
    EXPECT_FALSE(car->GetInCarPosition(&viewpoint)) << "no driver figure";
    car->GetRootLump()->AppendChild(new QV::Lump("driver"));
    GraphicalDriver_Install();
    car->CreateDriverFigures(nullptr);
    ASSERT_EQ(car->GetDriverFigures().size(), 1u);
    ASSERT_TRUE(car->GetInCarPosition(&viewpoint));
    const qvV3 offset = car->GetInCarCameraOffset();  // the sample's set-up names its own
    EXPECT_NEAR(viewpoint.x, 0.0f + offset.x, 1e-4f);
    EXPECT_NEAR(viewpoint.y, 1.2f + offset.y, 1e-4f);
    EXPECT_NEAR(viewpoint.z, 0.1f + offset.z, 1e-4f);
    box->anchors.pop_back();
    EXPECT_FALSE(car->GetInCarPosition(&viewpoint)) << "an unfinished box";
    GraphicalDriver_Uninstall();
}

// The computer drivers take the level's routes when the run starts: every driver is started afresh at the
// sync, after the set-up made the track (and its route graph), and not before.
TEST_F(RacePlacement, TheSyncStartsEveryDriverSoTheComputerDriversTakeTheLevelsRoutes) {
    Players({Slot(kVehiclePlayer_LocalHuman, 1), Slot(kVehiclePlayer_Computer, 2)});
    CAIVehicleDriver* driver = Player(2)->GetAIDriver();
    ASSERT_NE(driver, nullptr);
    AINodeGraph graph;
    AI_SetLevelRoutes(&graph);
    EXPECT_EQ(RunToTheSync(driver), RaceState_InProgress) << "outside a session the sync goes on at once";
    EXPECT_EQ(driver->GetRouteGraph(), &graph);
    AI_SetLevelRoutes(nullptr);
}

// In a network race too: the sync that waits for the session's start starts this machine's drivers afresh,
// so the computer driver of its human (a run nobody drives) takes the level's routes. Started only when
// made, before the track's set-up, it had no route graph and drove straight at its gates, off the road.
TEST_F(RacePlacement, TheNetworkSyncStartsEveryDriverSoTheComputerDriversTakeTheLevelsRoutes) {
    race.reset();
    GameSetup_WriteBool(SettingKeys::in_network_session(), true);
    AutomatedTasks_SetComputerDrivers(true);
    race_test_support::FakeNetwork network;
    NetworkGameLink_Install(&network);
    const SessionPlayers players(network, "Ironclad");
    race = std::make_unique<CGameRace>(false);
    race->GetPlayerManager()->CreatePlayers();
    race->GetPlayerManager()->LoadVehicles();
    const std::vector<CGamePlayer*>& racers = race->GetPlayerManager()->GetRacers();
    ASSERT_EQ(racers.size(), 2u);
    CAIVehicleDriver* driver = racers[0]->GetAIDriver();
    ASSERT_NE(driver, nullptr) << "this machine's human has a computer driver";
    AINodeGraph graph;
    AI_SetLevelRoutes(&graph);
    EXPECT_EQ(RunToTheSync(driver), RaceState_NetworkSync) << "a session's race waits for its start";
    EXPECT_EQ(driver->GetRouteGraph(), &graph);
    AI_SetLevelRoutes(nullptr);
    race.reset();
    NetworkGameLink_Remove(&network);
    AutomatedTasks_SetComputerDrivers(false);
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
}

// Leaving the replay takes each local viewport's camera back to its own player's car, wherever the replay
// moved it.
TEST_F(RacePlacement, LeavingTheReplayTakesTheLocalCameraBackToItsPlayersCar) {
    Players({Slot(kVehiclePlayer_Computer, 2), Slot(kVehiclePlayer_LocalHuman, 1)});
    CGameCameraGrip* grip = race->GetCameraGrip(0);
    ASSERT_NE(grip, nullptr);
    grip->SetTarget(Player(2)->GetVehicle());
    race->LeaveActionReplayViews();
    EXPECT_EQ(grip->GetTarget(), static_cast<ICameraTarget*>(Player(1)->GetVehicle()))
        << "the local human's car, though a computer player is listed first";
}

}  // namespace
