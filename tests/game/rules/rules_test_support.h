// What the rules' tests share: a player of the race as the rules see it (an id, and the interactions its
// vehicle was told of), with the rules' state that a game player holds; every other question it answers
// as a player with nothing (no vehicle, not local, not AI).
#pragma once

#include <cstdint>
#include <string>

#include "game/core/rules/IGameRulesPlayer.h"
#include "game/rules/properties/CGameRulesPlayerState.h"

namespace rules_test {

class TestPlayer : public IGameRulesPlayer {
public:
    explicit TestPlayer(std::int32_t id) : id(id), state(id, this) {}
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
    std::int32_t AwardCredits(std::int32_t credits) override { return credits; }
    void Respawn(const qvM34*, float, bool) override {}
    bool IsPositionClear(const qvM34&, float) override { return true; }
    void InstantRepair() override {}
    std::int32_t GetId() const override { return id; }
    bool IsAI(bool) const override { return false; }
    bool IsCop() const override { return false; }
    bool IsPassive() const override { return false; }
    bool IsLocalHuman() const override { return false; }
    bool HasSetupFlag() const override { return false; }
    const std::u16string& GetPlayerName() const override { return name; }
    const std::u16string& GetShortPlayerName() const override { return name; }
    void ForceEndCountDown(std::int32_t) override {}
    void AnnouncerSay(const char*, std::int32_t) override {}
    void AnnouncerForce(const char*, std::int32_t) override {}
    void SetCheckpointState(std::int32_t, std::int32_t) override {}
    bool IsRaceCompleted() const override { return state.IsRaceCompleted(); }
    void DropAllPowerups(bool) override {}
    void SetStatusPanePendingAnimation(const char*, const char*) override {}
    void NoteVehicleInteraction() override { ++interactions; }
    bool IsBoy() const override { return true; }

    std::int32_t id;
    std::u16string name = u"Test";
    int interactions = 0;
    CGameRulesPlayerState state;
};

}  // namespace rules_test
