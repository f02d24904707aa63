// A computer player's driver: the game's driver factory by kind, the player's AI driver hearing of its
// vehicle's collisions and crashes, and the driver putting the player's vehicle back on the route.
#include <gtest/gtest.h>

#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/route/AILevelRoutes.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/players/CGamePlayer.h"
#include "game/players/PlayerDrivers.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/network/CVehicleNetworkHumanInput.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/recovery/RecoveryRecord.h"
#include "players_TestSupport.h"

namespace {

class PlayerAIDriver : public qv_players_test::PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        Players_SetDriverFactory(&Players_MakeDriver);
        qv_Time_SetMechanicsMs(1000);
        WriteCar("van");
    }
    void TearDown() override {
        AI_SetLevelRoutes(nullptr);
        AINodeGraph_Destroy(&graph);
        qv_Time_ResetMechanicsState();
        PlayersTest::TearDown();
    }
    AINodeGraph graph;
};

TEST_F(PlayerAIDriver, TheGamesFactoryGivesComputerKindsTheAIDriver) {
    struct Case {
        int kind;
        bool automated;
        bool town;
        bool ai;
    };
    const Case cases[] = {{kVehiclePlayer_Computer, false, true, true}, {kVehiclePlayer_Police, false, false, true},
                          {kVehiclePlayer_LocalHuman, true, false, true}, {kVehiclePlayer_LocalHuman, false, false, false},
                          {kVehiclePlayer_RemoteHuman, false, false, false}, {kVehiclePlayer_Passive, false, false, false},
                          {7, false, false, true}};
    for (const Case& c : cases) {
        PlayerDriverRequest request;
        request.kind = c.kind;
        request.automated = c.automated;
        request.town = c.town;
        std::unique_ptr<IVehicleDriver> driver = Players_MakeDriver(request);
        auto* computer = dynamic_cast<CAIVehicleDriver*>(driver.get());
        EXPECT_EQ(computer != nullptr, c.ai) << c.kind << (c.automated ? " automated" : "");
        if (computer) {
            EXPECT_EQ(computer->IsInTown(), c.town) << c.kind;
        }
    }
}

TEST_F(PlayerAIDriver, TheComputerDriverHearsOfItsVehiclesCollisionsAndCrashes) {
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 1, "van"));
    CGamePlayer rival(Slot(kVehiclePlayer_Computer, u"Ro", 2, "van"));
    ASSERT_TRUE(computer.LoadVehicle());
    ASSERT_TRUE(rival.LoadVehicle());
    CAIVehicleDriver* driver = computer.GetAIDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver, computer.GetVehicleDriver());
    computer.NoteAICollision(&rival, -0.75f);
    ASSERT_EQ(driver->GetContacts().Size(), 1u);
    EXPECT_EQ(driver->GetContacts().Newest().other, static_cast<IGameRulesPlayer*>(&rival));
    EXPECT_FLOAT_EQ(driver->GetContacts().Newest().value, -0.75f);
    EXPECT_GT(driver->GetContactRate(&rival, 3000), 0.0f);
    computer.ConcussDriver(0.5f);
    EXPECT_EQ(driver->GetStunUntil(), 1000 + 6000) << "2 + (10 - 2) x 0.5 seconds";
    // Through the vehicle's script method's face the same driver is reached.
    EXPECT_EQ(dynamic_cast<CAIVehicleDriver*>(computer.GetVehicle()->ComputerDriver()), driver);
}

// A square route of four nodes, 100 apart, raced from (50, 0, 0) along x.
void LoadSquareRoute(AINodeGraph* graph) {
    const char* routes =
        "[RACES]\r\nlaps\r\n"
        "[AINODE]\r\n<index>\r\n0\r\n<pos>\r\n0, 0, 0\r\n[AINODE]\r\n<index>\r\n1\r\n<pos>\r\n100, 0, 0\r\n"
        "[AINODE]\r\n<index>\r\n2\r\n<pos>\r\n100, 0, 100\r\n[AINODE]\r\n<index>\r\n3\r\n<pos>\r\n0, 0, 100\r\n"
        "[AILINK]\r\n<nodes>\r\n0, 1\r\n<type>\r\n1\r\n[AILINK]\r\n<nodes>\r\n1, 2\r\n<type>\r\n1\r\n"
        "[AILINK]\r\n<nodes>\r\n2, 3\r\n<type>\r\n1\r\n[AILINK]\r\n<nodes>\r\n3, 0\r\n<type>\r\n1\r\n";
    qvScript* script = qv_Scripting_FromText(routes);
    ASSERT_TRUE(AINodeGraph_LoadScript(graph, script, "routes"));
    qv_Scripting_Close(script);
    const qvV3 start = {50, 0, 0};
    const qvV3 along = {1, 0, 0};
    ASSERT_TRUE(AINodeGraph_ComputeLapDistances(graph, &start, &along));
    AI_SetLevelRoutes(graph);
}

TEST_F(PlayerAIDriver, ALostComputerVehicleIsPutBackOnTheRouteByItsPlayer) {
    LoadSquareRoute(&graph);
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 1, "van"));
    ASSERT_TRUE(computer.LoadVehicle());
    CAIVehicleDriver* driver = computer.GetAIDriver();
    ASSERT_NE(driver, nullptr);
    driver->Start();
    computer.GetVehicle()->PlaceAt(60.0f, 5.0f, 103.0f, 0.0f);
    driver->RecoverToRoute();
    // Beside link 2 (node 2 at lap 200 to node 3): placed on node 2, one unit up, facing node 3.
    qvM34 world{};
    computer.GetVehicle()->GetMatrix(&world);
    EXPECT_NEAR(world.m[3][0], 100.0f, 1e-3f);
    EXPECT_NEAR(world.m[3][1], 1.0f, 1e-3f);
    EXPECT_NEAR(world.m[3][2], 100.0f, 1e-3f);
    EXPECT_NEAR(world.m[2][0], -1.0f, 1e-4f);
    EXPECT_FALSE(computer.GetVehicle()->GetRecoveryController().IsRequested());
}

// The recovery request queued with the car's controls for the step a request made now travels to (the
// controls lag plus one ahead); null unless it is the one event there.
const qvTimedEvent* RequestQueuedWithControls(CVehicleNetworkHumanInput* input) {
    const std::int32_t due = qv_Time_GetMechanicsMs() + (qv_Net_GetControlsLag() + 1) * qv_Time_GetMechanicsStepMs();
    const std::vector<qvTimedEvent*> events = input->GetEventQueue().EventsAt(due);
    return events.size() == 1 && events[0]->type == kVehicleEventRecoveryRequest ? events[0] : nullptr;
}

// In a networked race only this machine drives the car: placed here alone, it stayed where it was on the
// other machines. The placement travels as a recovery request with the car's controls, for every machine
// to carry out at the same step.
TEST_F(PlayerAIDriver, InANetworkedRaceTheRoutePlacementTravelsWithTheCarsControls) {
    LoadSquareRoute(&graph);
    race.networked = true;
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 1, "van"));
    ASSERT_TRUE(computer.LoadVehicle());
    CVehicle* car = computer.GetVehicle();
    car->SetNetworkOwner(0);
    CVehicleNetworkHumanInput* input = car->GetNetworkInput();
    ASSERT_NE(input, nullptr);
    CAIVehicleDriver* driver = computer.GetAIDriver();
    ASSERT_NE(driver, nullptr);
    driver->Start();
    car->PlaceAt(60.0f, 5.0f, 103.0f, 0.0f);
    driver->RecoverToRoute();
    qvM34 world{};
    car->GetMatrix(&world);
    EXPECT_NEAR(world.m[3][0], 60.0f, 1e-3f) << "not moved on this machine alone";
    const qvTimedEvent* event = RequestQueuedWithControls(input);
    ASSERT_NE(event, nullptr);
    RecoveryRecord record;
    ASSERT_TRUE(RecoveryRecord_Read(event->data.data(), static_cast<int>(event->data.size()), &record));
    EXPECT_NEAR(record.position.x, 100.0f, 1e-3f) << "node 2";
    EXPECT_NEAR(record.position.z, 100.0f, 1e-3f);
    EXPECT_EQ(record.delay, 0);
    race.networked = false;
}

// The same for a recovery the car's own controller starts on the machine that drives it (here the host):
// carried out here alone, the car stayed where it was on the other machines.
TEST_F(PlayerAIDriver, InANetworkedRaceTheHostsOwnRecoveryTravelsWithTheCarsControls) {
    race.networked = true;
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 1, "van"));
    ASSERT_TRUE(computer.LoadVehicle());
    CVehicle* car = computer.GetVehicle();
    car->SetNetworkOwner(0);
    CVehicleNetworkHumanInput* input = car->GetNetworkInput();
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(car->HasPhysicsFlag26()) << "the car is not driven on this machine";
    car->PlaceAt(60.0f, 5.0f, 103.0f, 0.0f);
    car->GetRecoveryController().ForceRecovery(false);
    car->GetRecoveryController().Step(0, false);
    qvM34 world{};
    car->GetMatrix(&world);
    EXPECT_NEAR(world.m[3][0], 60.0f, 1e-3f) << "not recovered on this machine alone";
    const qvTimedEvent* event = RequestQueuedWithControls(input);
    ASSERT_NE(event, nullptr);
    race.networked = false;
}

}  // namespace
