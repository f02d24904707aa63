// "game_rules_player": the class of the rules script's player values, registered in the rules' Lua
// context. A value holds a player's id (GameRulesPlayerRef.h); every use finds the player again through
// the race, so a value a script kept after its player was deleted is harmless: its methods return nil and
// do nothing, its fields read nil and its assignments are dropped.
//
// Besides its methods a value works as a table whose other fields are the player's recorded properties:
//   "__index"     a key that is no method name reads the property of that name (nil when absent);
//   "__newindex"  the assignment creates, changes or (nil) erases the property; a "game_rules_player"
//                 value is stored as a reference to its player;
//   "__gc"        nothing (the value owns nothing);
//   "__eq"        the other value is a "game_rules_player" of the same id.
//
// The 37 methods forward to the player (IGameRulesPlayer) and its vehicle; many act only for the local
// human and do nothing for the others (the player decides). A method is called with a colon; it takes
// exactly its arguments (optional ones may be left out or nil) and a missing or mistyped required one
// raises the stack's parameter error. A script may call "game_rules_player"() as a constructor: it makes a
// value of no player.
//
// Threads: the race update, under the rules' Lua context lock.
#pragma once

#include "engine/scripting/binding/qv_LuaValueBinding.h"

extern const QV::LuaValueType kGameRulesPlayerType;

// Registers the class in the state (the caller holds its lock).
void GameRulesPlayer_Register(lua_State* L);
