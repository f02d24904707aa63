// Shared by the AI manager and module tests: players as the AI sees them (each with a sample car, the
// computer kinds with their AI driver), a player source with the race's conditions, the application's game
// set-up (the game type) and a current race with the balancing values the AI reads; the clock is stepped by
// hand, 40 ms at a time, from a time long after 0 (the zeroed timers count as long ago).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai_TestSupport.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/manager/CAIVehicleManager.h"
#include "game/core/IGameApplication.h"
#include "game/core/current_race_double.h"
#include "game/core/settings/GameSetupData.h"
#include "game/rules/CConditionManager.h"
#include "game/vehicles/sample_car_TestSupport.h"

namespace qv_ai_test {

// The application as the AI manager asks it: the game set-up with its game type.
class AIApplication : public IGameApplication {
public:
    AIApplication() { IGameApplication::SetInstance(this); }
    ~AIApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    GameSetupData* GetGameSetup() override { return &setup; }
    GameSetupData setup;
};

// A race player as the AI manager sees it: its kind and id, its vehicle, its AI driver for the computer
// kinds, the record it keeps for the manager and the two behaviour commands the rules gave it.
class AIPlayer : public qv_vehicle_test::TestOwner, public RulesPlayerStub, public IAITarget, public IAIPlayer {
public:
    AIPlayer(int kind, int id) : TestOwner(kind), m_kind(kind), m_id(id) { record.player = this; }
    int GetPlayerKind() const override { return m_kind; }
    std::int32_t GetId() const override { return m_id; }
    CVehicle* GetVehicle() override { return vehicle; }
    CAIVehicleDriver* GetAIDriver() const override { return aiDriver.get(); }
    AIPlayerRecord& GetAIRecord() override { return record; }
    IAITarget* GetAITarget() override { return this; }
    AIBehaviourCommand GetAIBehaviour(int which) const override { return commands[which == 2 ? 1 : 0]; }
    std::int32_t GetRacePosition() const override { return -1; }
    void GetTargetPosition(qvV3* out) override {
        if (vehicle && vehicle->GetBody()) *out = qv_scene::ScenePosition(vehicle->GetBody());
    }
    bool IsAI(bool includeCops) const override {
        return m_kind == kVehiclePlayer_Computer || (includeCops && m_kind == kVehiclePlayer_Police);
    }
    bool IsCop() const override { return m_kind == kVehiclePlayer_Police; }
    bool IsPassive() const override { return m_kind == kVehiclePlayer_Passive; }
    bool IsLocalHuman() const override { return m_kind == kVehiclePlayer_LocalHuman; }
    std::int32_t AwardCredits(std::int32_t) override { return 0; }

    // A command of the rules: a type with a position, or with a player's id.
    void Command(int which, std::int32_t type, const qvV3& position = {}, std::int32_t playerId = -1) {
        commands[which == 2 ? 1 : 0] = {type, position, playerId};
    }
    AIBehaviourState& State() { return *record.state; }

    CVehicle* vehicle = nullptr;
    std::unique_ptr<CAIVehicleDriver> aiDriver;
    AIPlayerRecord record;
    AIBehaviourCommand commands[2];

private:
    int m_kind;
    std::int32_t m_id;
};

// The race's players in creation order, its first local player and its conditions.
class AIPlayerSource : public IAIPlayerSource {
public:
    std::size_t GetAIPlayerCount() const override { return players.size(); }
    IAIPlayer* GetAIPlayer(std::size_t index) const override { return players[index]; }
    IAIPlayer* GetFirstLocalPlayer() const override { return local; }
    const CConditionManager* GetAIConditions() const override { return &conditions; }
    std::vector<AIPlayer*> players;
    IAIPlayer* local = nullptr;
    CConditionManager conditions;
};

class AIManagerTest : public qv_vehicle_test::SampleCarTest {
protected:
    static constexpr std::int32_t kStart = 100000;
    static constexpr std::int32_t kStep = 40;

    void SetUp() override {
        SampleCarTest::SetUp();
        qv_Time_SetMechanicsMs(kStart);
        // The race's speed factor: the AI takes the bends at the speed its grip holds.
        race.balancing.aiSpeedFactor = 1.0f;
    }
    void TearDown() override {
        ForgetPlayers();
        SampleCarTest::TearDown();
    }
    // The manager, then the cars (their owners still there while they go), then the players.
    void ForgetPlayers() {
        manager.reset();
        source.players.clear();
        source.local = nullptr;
        source.conditions.RemoveAllConditions();
        vehicles.clear();
        players.clear();
    }

    // A player of the kind and id with a sample car at the place, facing along +x turned by the heading
    // (degrees about y, 90 facing +z). The computer kinds get an AI driver; the first human is the local
    // player.
    AIPlayer& AddPlayer(int kind, std::int32_t id, const qvV3& at, float heading = 90.0f, const char* typeName = "Ironclad") {
        players.push_back(std::make_unique<AIPlayer>(kind, id));
        AIPlayer& player = *players.back();
        player.vehicle = LoadSampleCar(at, &player, typeName);
        player.vehicle->PlaceAt(at.x, at.y, at.z, heading);
        if (kind == kVehiclePlayer_Computer || kind == kVehiclePlayer_Police) {
            player.aiDriver = std::make_unique<CAIVehicleDriver>(player.vehicle);
            player.driver = player.aiDriver.get();
            player.aiDriver->Start();
        }
        source.players.push_back(&player);
        if (kind == kVehiclePlayer_LocalHuman && !source.local) source.local = &player;
        return player;
    }
    // The manager of the game type, set up over the players.
    CAIVehicleManager& MakeManager(const char* gameType = "classic") {
        application.setup.gameType = gameType;
        manager = std::make_unique<CAIVehicleManager>(&source);
        manager->SetUp();
        return *manager;
    }
    // One manager step, 40 ms after the last.
    void Step() {
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + kStep);
        manager->Update();
    }
    // Steps until the time has passed (ms from now).
    void StepFor(std::int32_t ms) {
        const std::int32_t until = qv_Time_GetMechanicsMs() + ms;
        while (qv_Time_GetMechanicsMs() < until) Step();
    }
    static void SetVelocity(AIPlayer& player, const qvV3& velocity) { player.vehicle->GetBody()->velocity = velocity; }

    AIApplication application;
    core_test::CurrentRaceDouble race{4, false};
    AIPlayerSource source;
    std::vector<std::unique_ptr<AIPlayer>> players;
    std::unique_ptr<CAIVehicleManager> manager;
};

}  // namespace qv_ai_test
