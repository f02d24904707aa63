// The enumeration tables of "game_rules_definition" and its front-end version (GameRulesDefinition.h).
#include "game/race/rules/GameRulesDefinition.h"
#include "game/core/race/IInteractiveTutorial.h"

#include <lua.hpp>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/state/qv_LuaState.h"

namespace {

// Builds Lua tables out of constant name and number arrays, and supplies the front end's simpler
// answer to the same global call. GameRulesDefinition_AddTables walks kGameRulesEnumTables and,
// for each row, its entry array; both walks end at a null name, so the terminating rows are the
// only lengths there are. The front-end function touches none of the arrays and only sets a field
// on the table it is given. GameRulesDefinition_RegisterFrontEnd puts that function under the
// global name.
constexpr const char* kQvFrontEndField = "frontend";

// The last row ends the array. Readers stop at its null name and not at its 0, because 0 is a real
// value in other tables here ("none", "generic", "off").
constexpr GameRulesEnumEntry kQvEvents[] = {
    {"checkpoint", 1},  {"players_touch", 2},       {"player_wasted", 3}, {"do_damage", 4},
    {"get_damaged", 5}, {"ped_kill", 6},            {"count_down_finished", 7}, {"jump_start", 8},
    {"recover", 9},     {"recover_fail", 10},       {"award_time", 11},   {nullptr, 0},
};

constexpr GameRulesEnumEntry kQvEndGameMessages[] = {
    {"none", 0},     {"lose", 1},      {"lose_time", 2},        {"win_wrecks", 3},
    {"win_peds", 4}, {"win_laps", 5},  {"win_checkpoints", 6}, {"win_foxtime", 7}, {nullptr, 0},
};

constexpr GameRulesEnumEntry kQvGameScoreIds[] = {
    {"wrecks", 1}, {"kills", 2}, {"laps", 3}, {"checkpoints", 4}, {"fox_time", 5}, {nullptr, 0},
};

// 1, 23 and 26 are not used.
constexpr GameRulesEnumEntry kQvAnnouncementTypes[] = {
    {"generic", 0},
    {"credits_award", 2},
    {"repair_cost", 3},
    {"recover_cost", 4},
    {"generico_cost", 5},
    {"time_award", 6},
    {"bonus", 7},
    {"bonus_crash", 8},
    {"bonus_stunt", 9},
    {"bonus_style", 10},
    {"bonus_ped", 11},
    {"combo", 12},
    {"major_wasted", 13},
    {"major_checkpoint", 14},
    {"major_car_unlocked", 15},
    {"major_wrong_checkpoint", 16},
    {"major_lap", 17},
    {"major_you_win", 18},
    {"major_you_lose", 19},
    {"major_fox", 20},
    {"major_out_of_time", 21},
    {"major_ped_splatted", 22},
    {"count_down", 24},
    {"recover_count_down", 25},
    {"jump_start", 27},
    {"minor", 28},
    {"time_loss", 29},
    {"powerup_gifting", 30},
    {"collectible_found", 31},
    {"upgrade_token_found", 32},
    {"wasted_multiplayer", 33},
    {"major_multiplayer", 34},
    {"major_fox_multiplayer", 35},
    {"major_ped_splatted_multiplayer", 36},
    {"major_checkpoint_multiplayer", 37},
    {"challenge_completed", 38},
    {"challenge_completed_with_unlock", 39},
    {"major_hitch_good", 40},
    {"major_hitch_bad", 41},
    {"major_dehitch", 42},
    {nullptr, 0},
};

constexpr GameRulesEnumEntry kQvCheckpointStates[] = {{"off", 0}, {"current", 1}, {"next", 2}, {nullptr, 0}};

constexpr GameRulesEnumEntry kQvStatusPaneAnimations[] = {{"fox_gained", 1}, {"fox_loss", 2}, {nullptr, 0}};

// Lua field names are case-sensitive, so a script has to write these keys in capitals. The key
// "NULL" is an ordinary text and does not end the array.
constexpr GameRulesEnumEntry kQvAIBehaviours[] = {
    {"NULL", 0}, {"RACE", 1}, {"ATTACK", 2}, {"GO_TARGET", 3}, {"AVOID_ALL_CARS", 4}, {nullptr, 0},
};

}  // namespace

// A new table needs its row above the null one, or the walk ends before reaching it.
const GameRulesEnumTable kGameRulesEnumTables[] = {
    {"events", kQvEvents},
    {"end_game_message", kQvEndGameMessages},
    {"game_score_ids", kQvGameScoreIds},
    {"announcement_types", kQvAnnouncementTypes},
    {"checkpointstate", kQvCheckpointStates},
    {"status_pane_animations", kQvStatusPaneAnimations},
    {"AI_BEHAVIOURS", kQvAIBehaviours},
    {nullptr, nullptr},
};

void GameRulesDefinition_AddTables(lua_State* L, int index) {
    // A relative index would shift once a new table is pushed, so it is made absolute first: with
    // 3 values on the stack, -1 becomes 3 - 1 + 1 = 3. Pseudo-indices such as the registry do not
    // move and stay as they are.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    for (const GameRulesEnumTable* row = kGameRulesEnumTables; row->name; ++row) {
        lua_newtable(L);
        for (const GameRulesEnumEntry* entry = row->entries; entry->name; ++entry) {
            lua_pushinteger(L, entry->value);
            // The number is on top and the new table just below it, at -2; the call pops the
            // number, leaving the table on top for the next entry.
            lua_setfield(L, -2, entry->name);
        }
        // Pops the finished table, so each round leaves the stack as high as it found it.
        lua_setfield(L, table, row->name);
    }
    // The interactive tutorial's own tables (also the menus' globals with the race's main HUD).
    InteractiveTutorial_SetEnumTables(L, table);
}

int GameRulesDefinition_FrontEnd(lua_State* L) {
    // A call without arguments ends up here too, since a missing value is no table.
    if (!lua_istable(L, 1)) QV::CLuaStack(L).error("expected table");
    lua_pushboolean(L, 1);
    lua_setfield(L, 1, kQvFrontEndField);
    // The caller's table keeps the new field, as Lua passes tables by reference; only the stack is
    // emptied.
    lua_settop(L, 0);
    return 0;
}

void GameRulesDefinition_RegisterFrontEnd(QV::ILuaStateProvider& host) {
    QV::CStack stack(host);
    lua_State* L = stack.getState();
    lua_pushcfunction(L, qv_LuaGuard<GameRulesDefinition_FrontEnd>);
    lua_setglobal(L, kQvRulesDefinitionGlobal);
}
