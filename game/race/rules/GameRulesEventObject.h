// "game_rules_event": how the rules script sees one race event of the step, the value "get_event" returns.
//
// Fields, read with the key in any letter case; any other key, and a key that is no string, reads nil;
// assignments are ignored:
//   "type"                 the event type (the script's table "events")
//   "index"                the index field (a checkpoint's number)
//   "player", "player1"    the first player, as a "game_rules_player", or nil
//   "culprit", "player2"   the second player, or nil
//   "award_time"           whole seconds
//   "award_credits"        credits
//   "ped"                  the ped's Lua object, or nil
//
// A value is a copy of the event, not a view of the rules' event queue: the queue is emptied after every
// "process_frame", and a script may keep the value longer. Its players are kept by id and found again on
// every read by the pusher the value was made with (players may be deleted during a race: a player that is
// gone reads nil). Its ped is kept by address and pushed through the value's ped pusher, which pushes
// nil for a ped the race no longer has.
//
// Threads: the race update, under the rules' Lua state lock.
#pragma once

#include <cstdint>

#include "engine/scripting/binding/qv_LuaValueBinding.h"

// Pushes the "game_rules_player" of a player id, or nil when there is no such player.
using GameRulesPlayerPusher = void (*)(lua_State* L, std::int32_t playerId);
class CPed;
// Pushes the ped's Lua object, or nil when the race has no such ped.
using GameRulesPedPusher = void (*)(lua_State* L, CPed* ped);

// What a "game_rules_event" holds.
struct GameRulesEventFields {
    static constexpr std::int32_t kNoPlayer = -1;

    std::int32_t type = 0;
    std::int32_t index = 0;
    std::int32_t player = kNoPlayer;
    std::int32_t secondPlayer = kNoPlayer;
    std::int32_t awardTime = 0;
    std::int32_t awardCredits = 0;
    // Finds the players again on each read (null: the player fields read nil).
    GameRulesPlayerPusher pushPlayer = nullptr;
    // The ped of a ped kill (only compared until the pusher finds it in the race); null: none.
    CPed* ped = nullptr;
    GameRulesPedPusher pushPed = nullptr;
};

extern const QV::LuaValueType kGameRulesEventType;
using GameRulesEventBinding = QV::LuaValueBinding<kGameRulesEventType>;

// Registers the class "game_rules_event" (the caller holds the state's lock).
void GameRulesEvent_Register(lua_State* L);
// Pushes a new value holding a copy of the fields.
void GameRulesEvent_Push(lua_State* L, const GameRulesEventFields& fields);
// The fields of a "game_rules_event" value at index, or null.
const GameRulesEventFields* GameRulesEvent_To(lua_State* L, int index);
