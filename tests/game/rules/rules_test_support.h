// What the rules' tests share: a player of the race as the rules see it (an id, and the interactions its
// vehicle was told of), with the rules' state that a game player holds.
#pragma once

#include <cstdint>

#include "game/core/rules/IGameRulesPlayer.h"
#include "game/rules/properties/CGameRulesPlayerState.h"

namespace rules_test {

class TestPlayer : public IGameRulesPlayer {
public:
    explicit TestPlayer(std::int32_t id) : id(id), state(id, this) {}
    std::int32_t GetListedPlayerCount() override { return 0; }
    CGameRulesPlayerState* GetListedPlayerProperties(std::int32_t) override { return nullptr; }
    CPed* GetPed(std::int32_t) override { return nullptr; }
    void OnPropertyChanged(std::int32_t, const std::uint32_t*) override {}
    std::int32_t GetId() override { return id; }
    void NoteVehicleInteraction() override { ++interactions; }

    std::int32_t id;
    int interactions = 0;
    CGameRulesPlayerState state;
};

}  // namespace rules_test
