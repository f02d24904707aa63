// A "game_rules_player" value: how a rules script holds a race player. It is a Lua userdata that holds the
// player's id, never the address of its rules state: players may be deleted during a race (the player
// manager's "Delete"), and a script keeps its objects as long as it likes. Every use finds the player
// again by id through the current game rules (ICurrentGameRules::FindPlayer, over the race's racers and
// cops), and a player that is gone is nil.
//
// The class itself (its metatable with the player methods, owned by the game rules in the race library)
// is registered in the rules' Lua context; this file is the part the libraries below the race need to
// make and read such values: the recorded properties store a player value as a reference to the id and
// give it back as a value. A value pushed into a state without the class has no metatable.
//
// Two values of one player are two userdata; the class's "__eq" compares their ids.
//
// Threads: under the Lua state's lock of the caller, on the race update.
#pragma once

#include <cstdint>

#include "engine/scripting/stack/qv_LuaTypes.h"

class CGameRulesPlayerState;

// The class name (one address, which is also the values' type tag).
inline constexpr char kGameRulesPlayerClassName[] = "game_rules_player";
// The id of a value that names no player (a script's own constructor call makes one).
inline constexpr std::int32_t kGameRulesNoPlayer = -1;

// What a value holds.
struct GameRulesPlayerBox {
    std::int32_t playerId = kGameRulesNoPlayer;
};

// The player's rules state in the current race, or null (no rules, or no such player any more).
CGameRulesPlayerState* GameRulesPlayer_Find(std::int32_t playerId);
// Pushes a new value for the id, whether or not the player exists now.
void GameRulesPlayer_PushId(lua_State* L, std::int32_t playerId);
// Pushes a new value for the player when the current race has it, else nil.
void GameRulesPlayer_Push(lua_State* L, std::int32_t playerId);
// Pushes a new value for the state's player, or nil for null.
void GameRulesPlayer_PushOrNil(lua_State* L, const CGameRulesPlayerState* state);
// Whether the value at the index is a "game_rules_player"; its id into *playerId when it is.
bool GameRulesPlayer_ReadId(lua_State* L, int index, std::int32_t* playerId);
