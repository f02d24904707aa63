// "game_rules_definition": the global function a rules module calls with its own module table to declare
// itself.
//
//     module("game_rules.classic", package.seeall)
//     game_rules_definition(_M)
//
// In a race the call turns the table into the script's window on the race: the enumeration tables the
// script compares against (GameRulesDefinition_AddTables), the native functions bound to the race's game
// rules and the field "game_event". The same modules are also loaded in the front end (the menus' Lua
// state), where the call only marks the table: its field "frontend" becomes true.
//
// The enumeration tables, in the order they are added:
//   "events"                 the race event types, "checkpoint" 1 ... "award_time" 11
//   "end_game_message"       what the result screen says, "none" 0 ... "win_foxtime" 7
//   "game_score_ids"         "wrecks" 1 ... "fox_time" 5
//   "announcement_types"     "generic" 0 ... "major_dehitch" 42 (1, 23 and 26 are not used)
//   "checkpointstate"        "off" 0, "current" 1, "next" 2
//   "status_pane_animations" "fox_gained" 1, "fox_loss" 2
//   "AI_BEHAVIOURS"          "NULL" 0, "RACE" 1, "ATTACK" 2, "GO_TARGET" 3, "AVOID_ALL_CARS" 4
//
// Threads: under the Lua state's lock of the caller.
#pragma once

#include <cstdint>

#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {
class ILuaStateProvider;
}  // namespace QV

// The global the rules script reads its definition's tables from.
inline constexpr const char* kQvRulesDefinitionGlobal = "game_rules_definition";

// One entry of an enumeration table.
struct GameRulesEnumEntry {
    const char* name;
    std::int32_t value;
};
// One enumeration table: its name and its entries (ended by a null name).
struct GameRulesEnumTable {
    const char* name;
    const GameRulesEnumEntry* entries;
};
// The seven tables in the order they are added, ended by a null name.
extern const GameRulesEnumTable kGameRulesEnumTables[];

// Adds the enumeration tables to the table at index, in order (a table already there under a name is
// replaced).
void GameRulesDefinition_AddTables(lua_State* L, int index);

// The front end's "game_rules_definition"(table): sets the table's field "frontend" to true and returns
// nothing; a first argument that is no table raises "expected table".
int GameRulesDefinition_FrontEnd(lua_State* L);
// Sets the global "game_rules_definition" of the host to the front end's version, under the host's lock.
void GameRulesDefinition_RegisterFrontEnd(QV::ILuaStateProvider& host);
