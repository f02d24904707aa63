// "game_rules_definition": the enumeration tables it adds, and its front-end version.
#include "game/race/rules/GameRulesDefinition.h"

#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "engine/scripting/lua_test_support.h"

namespace {

using qv_luatest::LuaTest;

// The tests here work in LuaTest's Lua state: Run gives the error text of a chunk, or "" when it
// ran, and Eval gives an expression's value as text, so the expected numbers are strings.
class RulesDefinition : public LuaTest {};

// The table is pushed twice because lua_setglobal pops one copy; the other stays at index -1 for
// GameRulesDefinition_AddTables to fill. Once the stack is emptied, the global "rules" keeps the
// table alive. In the count below, 0 to 42 is 43 numbers, and the three left out leave 40.
TEST_F(RulesDefinition, TheTablesHoldTheirValuesAndLeaveTheUnusedOnesOut) {
    lua_newtable(L());
    lua_pushvalue(L(), -1);
    lua_setglobal(L(), "rules");
    GameRulesDefinition_AddTables(L(), -1);
    lua_settop(L(), 0);
    struct Case {
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"rules.events.checkpoint", "1"},
        {"rules.events.award_time", "11"},
        {"rules.end_game_message.none", "0"},
        {"rules.end_game_message.win_foxtime", "7"},
        {"rules.game_score_ids.fox_time", "5"},
        {"rules.announcement_types.generic", "0"},
        {"rules.announcement_types.count_down", "24"},
        {"rules.announcement_types.major_dehitch", "42"},
        {"rules.checkpointstate.next", "2"},
        {"rules.status_pane_animations.fox_loss", "2"},
        {"rules.AI_BEHAVIOURS.NULL", "0"},
        {"rules.AI_BEHAVIOURS.AVOID_ALL_CARS", "4"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    // Every announcement value once, and none of 1, 23 and 26.
    EXPECT_EQ(Eval("(function() local seen, n = {}, 0 for k, v in pairs(rules.announcement_types) do "
                   "assert(not seen[v]) seen[v] = true n = n + 1 end "
                   "return tostring(n) .. tostring(seen[1]) .. tostring(seen[23]) .. tostring(seen[26]) end)()"),
              "40nilnilnil");
    // The array ends at a row with a null name, so that row has to stay last.
    int tables = 0;
    for (const GameRulesEnumTable* row = kGameRulesEnumTables; row->name; ++row) ++tables;
    EXPECT_EQ(tables, 7);
}

TEST_F(RulesDefinition, TheFrontEndVersionOnlyMarksTheTable) {
    lua_pushcfunction(L(), qv_LuaGuard<GameRulesDefinition_FrontEnd>);
    lua_setglobal(L(), "game_rules_definition");
    EXPECT_EQ(Run("classic = {} game_rules_definition(classic)"), "");
    EXPECT_EQ(Eval("classic.frontend"), "true");
    EXPECT_EQ(Eval("classic.events"), "nil") << "no tables in the front end";
    // select('#') counts results: 0 means the call returns nothing at all, not a nil.
    EXPECT_EQ(Eval("select('#', game_rules_definition({}))"), "0");
    EXPECT_NE(Run("game_rules_definition('classic')").find("expected table"), std::string::npos);
}

}  // namespace
