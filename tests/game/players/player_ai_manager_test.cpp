// The players as the AI sees them: a game player's AI face (its record, its driver, the rules' behaviour
// commands and race position from its property set), and the player manager's AI manager, set up with the
// race set-up of the players, cleared with their clean-up, and forgetting a player deleted in the race.
#include <gtest/gtest.h>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/manager/CAIVehicleManager.h"
#include "game/players/CGamePlayerManager.h"
#include "game/players/PlayerDrivers.h"
#include "players_TestSupport.h"

namespace {

class PlayerAIManager : public qv_players_test::PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        Players_SetDriverFactory(&Players_MakeDriver);
        qv_Time_SetMechanicsMs(1000);
        WriteCar("van");
    }
    void TearDown() override {
        manager.reset();
        qv_Time_ResetMechanicsState();
        PlayersTest::TearDown();
    }
    CGamePlayer* Player(int number) {
        for (CGamePlayer* player : manager->GetAllPlayers()) {
            if (player->GetId() == number) return player;
        }
        return nullptr;
    }
    std::unique_ptr<CGamePlayerManager> manager;
};

TEST_F(PlayerAIManager, APlayersBehaviourCommandsAndPositionComeFromItsProperties) {
    CGamePlayer computer(Slot(kVehiclePlayer_Computer, u"Cy", 4, "van"));
    ASSERT_TRUE(computer.LoadVehicle());
    IAIPlayer& ai = computer;
    EXPECT_EQ(ai.GetPlayerKind(), kVehiclePlayer_Computer);
    EXPECT_EQ(ai.GetId(), 4);
    EXPECT_EQ(ai.GetVehicle(), computer.GetVehicle());
    ASSERT_NE(ai.GetAIDriver(), nullptr);
    EXPECT_EQ(ai.GetAIRecord().player, &ai);
    EXPECT_EQ(ai.GetAIRecord().driver, ai.GetAIDriver()) << "the record takes the driver the vehicle got";
    EXPECT_EQ(ai.GetAITarget(), static_cast<IAITarget*>(&computer));
    // Nothing set: no command, no position.
    const AIBehaviourCommand none = ai.GetAIBehaviour(1);
    EXPECT_EQ(none.type, kAIBehaviour_Null);
    EXPECT_EQ(none.playerId, -1);
    EXPECT_FLOAT_EQ(none.position.x + none.position.y + none.position.z, 0.0f);
    EXPECT_EQ(ai.GetRacePosition(), -1);
    RecordedPropertySet& properties = computer.GetProperties();
    const auto set = [&](const char* name, std::int32_t value) {
        RecordedProperties_SetS32(properties, RecordedProperties_Key(name), value);
    };
    set("ai_behaviour2_type", kAIBehaviour_GoTarget);
    set("ai_behaviour2_position_x", 12);
    set("ai_behaviour2_position_z", -3);
    set("ai_behaviour2_player_id", 7);
    set("ai_behaviour1_type", kAIBehaviour_Race);
    set("position", 2);
    const AIBehaviourCommand second = ai.GetAIBehaviour(2);
    EXPECT_EQ(second.type, kAIBehaviour_GoTarget);
    EXPECT_FLOAT_EQ(second.position.x, 12.0f);
    EXPECT_FLOAT_EQ(second.position.y, 0.0f) << "a missing component is 0";
    EXPECT_FLOAT_EQ(second.position.z, -3.0f);
    EXPECT_EQ(second.playerId, 7);
    EXPECT_EQ(ai.GetAIBehaviour(1).type, kAIBehaviour_Race);
    EXPECT_EQ(ai.GetAIBehaviour(1).playerId, -1);
    EXPECT_EQ(ai.GetRacePosition(), 2);
    // A driver taken out of the player leaves the record too.
    computer.ReleaseDriver().reset();
    EXPECT_EQ(ai.GetAIRecord().driver, nullptr);
}

TEST_F(PlayerAIManager, TheRacesPlayersAreTheAIsFromTheirSetUpToTheirCleanUp) {
    application.setup.participants = {Slot(kVehiclePlayer_Computer, u"Bo", 2, "van"), Slot(kVehiclePlayer_LocalHuman, u"Ann", 1, "van"),
                                      Slot(kVehiclePlayer_Computer, u"Cy", 3, "van")};
    manager = std::make_unique<CGamePlayerManager>();
    CAIVehicleManager* ai = manager->GetAIManager();
    ASSERT_NE(ai, nullptr) << "made with the manager";
    manager->QueueCop("van", {0, 0, 0}, {0, 0, 1});
    manager->CreatePlayers();
    manager->LoadVehicles();
    ASSERT_EQ(manager->GetSplitHalves().size(), 3u) << "passive halves, which the AI leaves out";
    EXPECT_TRUE(ai->GetRecords().empty());
    manager->SetupPlayersForRace();
    // Every player but the passive ones, in id order; the human first is the first local player.
    ASSERT_EQ(ai->GetRecords().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ai->GetRecords()[i]->player->GetId(), static_cast<int>(i) + 1);
    EXPECT_EQ(ai->GetRecordList().front()->player, Player(2)) << "the set-up order is the players'";
    EXPECT_EQ(manager->GetFirstLocalPlayer(), static_cast<IAIPlayer*>(Player(1)));
    EXPECT_EQ(manager->GetAIConditions(), manager.get());
    EXPECT_EQ(Player(3)->GetAIRecord().manager, ai);
    EXPECT_NE(Player(3)->GetAIRecord().driver, nullptr);
    EXPECT_EQ(Player(1)->GetAIRecord().driver, nullptr) << "no AI drives the human";
    EXPECT_NE(Player(4)->GetAIRecord().driver, nullptr) << "the cop's computer driver";
    // A step of the AI runs over them (an AI driver refreshed from its vehicle).
    qv_Time_SetMechanicsMs(1040);
    ai->Update();
    EXPECT_EQ(Player(3)->GetAIDriver()->GetState().time, 1040);
    // The last computer racer deleted in the race is forgotten; so are the target pointers that named it.
    ai->Attack(Player(2)->GetAIRecord(), Player(3), kAIAttack_Approach, kAIPriority_Command);
    manager->PostCommand({std::string(), -1, PlayerCommand::kDeleteLastRacer});
    manager->ProcessCommands();
    EXPECT_EQ(Player(3), nullptr);
    EXPECT_EQ(ai->GetRecords().size(), 3u);
    EXPECT_EQ(Player(2)->GetAIRecord().state->target, nullptr);
    // The clean-up clears the AI; the next set-up makes it again.
    manager->ResetPlayersForCleanup();
    EXPECT_TRUE(ai->GetRecords().empty());
    manager->SetupPlayersForRace();
    EXPECT_EQ(ai->GetRecords().size(), 3u);
    manager->DeleteAllPlayers();
    EXPECT_TRUE(ai->GetRecords().empty());
}

}  // namespace
