// What the rules' tests share: players of the race as the rules see them (one that answers nothing, one
// with an id, the rules' state that a game player holds and the interactions its vehicle was told of), and
// the current game rules as the libraries below the race see them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/core/rules/ICurrentGameRules.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/rules/properties/CGameRulesPlayerState.h"

namespace rules_test {

// A player of the race as the rules see it that answers every question as a player with nothing: no
// vehicle, not local, not AI, no credits. Tests' players override what they need.
class NullPlayer : public IGameRulesPlayer {
public:
    // ---- IGameRulesProperties ----
    std::int32_t GetListedPlayerCount() override { return 0; }
    CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t) override { return nullptr; }
    CPed* GetPed(std::int32_t) override { return nullptr; }
    void OnPropertyChanged(std::int32_t, const std::uint32_t*) override {}
    // ---- IGameRulesPlayer ----
    CVehicle* GetVehicle() override { return nullptr; }
    void SetEndGameMessage(std::int32_t) override {}
    void HudMessageWithValue(const char*, std::int32_t, std::int32_t, const char*) override {}
    void HudMessageLocalised(const char16_t*, std::int32_t) override {}
    void HudMessage(const char*, std::int32_t) override {}
    void HudAwardTime(float) override {}
    std::int32_t AwardCredits(std::int32_t) override { return 0; }
    void Respawn(const qvM34*, float, bool) override {}
    bool IsPositionClear(const qvM34&, float) override { return true; }
    void InstantRepair() override {}
    std::int32_t GetId() const override { return 0; }
    bool IsAI(bool) const override { return false; }
    bool IsCop() const override { return false; }
    bool IsPassive() const override { return false; }
    bool IsLocalHuman() const override { return false; }
    bool HasSetupFlag() const override { return false; }
    const std::u16string& GetPlayerName() const override { return m_noName; }
    const std::u16string& GetShortPlayerName() const override { return m_noName; }
    void ForceEndCountDown(std::int32_t) override {}
    void AnnouncerSay(const char*, std::int32_t) override {}
    void AnnouncerForce(const char*, std::int32_t) override {}
    void SetCheckpointState(std::int32_t, std::int32_t) override {}
    bool IsRaceCompleted() const override { return false; }
    void DropAllPowerups(bool) override {}
    void SetStatusPanePendingAnimation(const char*, const char*) override {}
    void NoteVehicleInteraction() override {}
    bool IsBoy() const override { return true; }

private:
    std::u16string m_noName;
};

// A player with an id, a name, the rules' state a game player holds and a count of the interactions its
// vehicle was told of; its credits award gives back what it was asked for.
class TestPlayer : public NullPlayer {
public:
    explicit TestPlayer(std::int32_t id) : id(id), state(id, this) {}
    std::int32_t AwardCredits(std::int32_t credits) override { return credits; }
    std::int32_t GetId() const override { return id; }
    const std::u16string& GetPlayerName() const override { return name; }
    const std::u16string& GetShortPlayerName() const override { return name; }
    bool IsRaceCompleted() const override { return state.IsRaceCompleted(); }
    void NoteVehicleInteraction() override { ++interactions; }

    std::int32_t id;
    std::u16string name = u"Test";
    int interactions = 0;
    CGameRulesPlayerState state;
};

// The current game rules as the libraries below the race see them: the race's players, found by id; the
// "no rules" answers for everything else. It installs itself for its life.
class TestRules : public ICurrentGameRules {
public:
    TestRules() { ICurrentGameRules::Set(this); }
    ~TestRules() override {
        if (ICurrentGameRules::Get() == this) ICurrentGameRules::Set(nullptr);
    }
    TestRules(const TestRules&) = delete;
    TestRules& operator=(const TestRules&) = delete;
    void SetUpPlayer(CGameRulesPlayerState*) override {}
    CGameRulesPlayerState* FindPlayer(std::int32_t playerId) override {
        for (CGameRulesPlayerState* state : players)
            if (state->GetPlayerId() == playerId) return state;
        return nullptr;
    }
    std::int32_t GetTimerMs() override { return -1; }
    void SetTimerMs(std::int32_t) override {}
    void SetTimerActive(bool) override {}
    void GetGameRaceOption(const char*, QV::CDataObject*) override {}
    bool GetRespawnPowerups() override { return false; }
    bool CanGoNegativeToRepair() override { return true; }
    void RemoveSpecialObject(QV::Lump*) override {}

    std::vector<CGameRulesPlayerState*> players;
};

}  // namespace rules_test
