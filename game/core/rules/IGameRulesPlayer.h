// IGameRulesPlayer: a race player as the game rules and the rules' state see it. The game player
// (game/players) implements it, and through it IGameRulesProperties, as the owner of its recorded
// property set.
//
// Only what the rules' state asks of a player is here; operations join as their callers land.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>

#include "game/core/rules/IGameRules.h"

class IGameRulesPlayer : public IGameRulesProperties {
public:
    // The player's id in the race (its recorded property set carries it).
    virtual std::int32_t GetId() = 0;
    // Something happened to the player's vehicle that concerns another player: the vehicle notes the
    // interaction (a wreck soon after is credited to that player).
    virtual void NoteVehicleInteraction() = 0;
};
