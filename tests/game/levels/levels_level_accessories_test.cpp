// The level accessories: the powerups modules' option function and module tables, the collectibles'
// level map, and who owns the lists when Lua collects a module table or a script keeps a list.
#include "game/levels/CLevelAccessories.h"
#include "game/levels/lua/CLuaAccessory.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include <lua.hpp>

#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/lua_test_support.h"

namespace {

class LevelAccessories : public qv_luacontext::ContextTest {
protected:
    // Registered before any script loads, because the modules name level_powerup_setup in their
    // first line.
    LevelAccessories() { accessories.RegisterLua(&lua); }

    // The powerups module of a level, declared with the option and given its accessories.
    void Module(const std::string& level, const std::string& body) {
        // module() calls the option with the new module table before the body runs, so the body's
        // assignment to accessories already goes through what the option set up. The script is
        // stored under a path, while require asks for it by its dotted name.
        Script("levels\\" + level + "\\powerups.lua", "module('levels." + level + ".powerups', level_powerup_setup)\n" + body);
    }
    void Load(const std::string& level) {
        // Set first, because require runs the whole chunk, option included, before it returns.
        accessories.SetCurrentLevelName(level);
        ASSERT_EQ(lua.require(("levels." + level + ".powerups").c_str()), 0) << Printed();
    }
    // Hands back the result as text, and an error's message the same way, so the tests can search
    // it for the expected complaint. The Lua lock is held until the text has been made.
    std::string Eval(const std::string& expression) {
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        return qv_luatest::EvalIn(lua.GetLuaState(), expression);
    }
    void Collect() {
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        lua_gc(lua.GetLuaState(), LUA_GCCOLLECT, 0);
    }

    CLevelAccessories accessories;
};

TEST_F(LevelAccessories, EachModuleFilesAListUnderItsLevelAndTheFirstLevelOfANumberIsKept) {
    Module("dunes",
           "accessories = { { type = 'COLLECTIBLE_', name = 'collectible_17' }, { type = 'PUP_HEALTH', name = 'h1' },"
           " { type = 'COLLECTIBLE_', name = 'collectible_18' }, { type = 'collectible_', name = 'collectible_19' },"
           " { type = 'COLLECTIBLE_' } }\n");
    // 18 repeats a number of the first module; COLLECTIBLE_20x shows that the name's prefix is
    // matched in either case and that reading the number stops after the digits.
    Module("quarry", "accessories = { { type = 'COLLECTIBLE_', name = 'collectible_18' }, { type = 'COLLECTIBLE_', name = 'COLLECTIBLE_20x' } }\n");
    Load("dunes");
    Load("quarry");
    ASSERT_EQ(accessories.GetModules().size(), 2u);
    const LevelAccessoryList& dunes = *accessories.GetModules()[0].list;
    EXPECT_EQ(accessories.GetModules()[0].level, "dunes");
    EXPECT_EQ(accessories.GetModules()[1].level, "quarry");
    ASSERT_EQ(dunes.count(), 5u);
    EXPECT_EQ(dunes[1].type, "PUP_HEALTH");
    EXPECT_EQ(dunes[1].name, "h1");
    EXPECT_EQ(dunes[4].name, "unnamed") << "an item without a name";

    std::map<std::int32_t, std::string> map;
    accessories.BuildCollectibleLevelMap(map);
    // 19's type differs in case and the unnamed one reads as 0; 18 keeps the first module's level.
    const std::map<std::int32_t, std::string> expected{{0, "dunes"}, {17, "dunes"}, {18, "dunes"}, {20, "quarry"}};
    EXPECT_EQ(map, expected);
    EXPECT_EQ(accessories.GetCollectibleMap(), expected);
}

TEST_F(LevelAccessories, TheLevelsScriptsCanMakePlacementHandles) {
    EXPECT_EQ(Eval("type(CLuaAccessory())"), "userdata");
    EXPECT_EQ(Eval("type(" + std::string(LuaAccessoryCollection::TypeName()) + "())"), "userdata");
}

TEST_F(LevelAccessories, TheModuleTableReadsAndReplacesOnlyItsAccessories) {
    // Under module() the script's assignment to other is a write to the module table. It must be
    // dropped, not merely hidden, which is why rawget is tried too.
    Module("dunes", "accessories = { { type = 'A', name = 'a' } }\nother = 5\n");
    Load("dunes");
    const std::string module = "package.loaded['levels.dunes.powerups']";
    // The key accessories is found in any case, and indices count from 1 as in Lua: accessories[1]
    // is the list's item 0, and [2] of a one-item list is nil.
    const std::pair<std::string, std::string> cases[] = {
        {"tostring(" + module + ")", CLevelAccessories::kToStringText},
        {module + ".other", "nil"},
        {"rawget(" + module + ", 'other')", "nil"},
        {module + ".ACCESSORIES[1].type", "A"},
        {module + ".Accessories[1].name", "a"},
        {module + ".accessories[2]", "nil"},
    };
    for (const auto& [expression, value] : cases) EXPECT_EQ(Eval(expression), value) << expression;

    // An assignment is a statement, so it is wrapped in a function that Eval can call; the 1 comes
    // back only if nothing raised an error.
    ASSERT_EQ(Eval("(function() " + module + ".accessories = { { type = 'B', name = 'b' }, { type = 'C' } } return 1 end)()"), "1");
    const LevelAccessoryList& list = *accessories.GetModules()[0].list;
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list[0].type, "B");
    EXPECT_EQ(list[1].name, "unnamed");
    EXPECT_EQ(Eval("tostring(" + module + ".accessories)"),
              "{ \n{\n\ttype = 'B',\n\tname = 'b',\n}\n{\n\ttype = 'C',\n\tname = 'unnamed',\n}}");
    EXPECT_NE(Eval("level_powerup_setup(5)").find("expected table"), std::string::npos);
}

TEST_F(LevelAccessories, TheListsAreTheLevelAccessoriesOwnWhateverLuaCollects) {
    Module("dunes", "accessories = { { type = 'COLLECTIBLE_', name = 'collectible_3' } }\n");
    Load("dunes");
    // The module goes from Lua: its list stays.
    ASSERT_EQ(Eval("(function() package.loaded['levels.dunes.powerups'] = nil levels = nil return 1 end)()"), "1");
    // module() also made the table reachable through the global levels, so both paths had to be
    // cleared for this collection to take it.
    Collect();
    std::map<std::int32_t, std::string> map;
    accessories.BuildCollectibleLevelMap(map);
    EXPECT_EQ(map.count(3), 1u) << "collecting the module table deleted nothing";

    // A list a script kept after Clear is an invalid reference, not freed memory.
    Module("quarry", "accessories = { { type = 'X', name = 'x' } }\n");
    Load("quarry");
    // kept is a global, so the Lua reference outlives the list that Clear drops next.
    ASSERT_EQ(Eval("(function() kept = package.loaded['levels.quarry.powerups'].accessories return 1 end)()"), "1");
    accessories.Clear();
    EXPECT_TRUE(accessories.GetModules().empty());
    EXPECT_TRUE(accessories.GetCollectibleMap().empty());
    EXPECT_EQ(accessories.GetCurrentLevelName(), "");
    EXPECT_NE(Eval("kept[1]").find("Invalid object reference"), std::string::npos);
    // The module table itself is still loaded after Clear, but its accessories now read as nil,
    // where the kept reference raises an error.
    EXPECT_EQ(Eval("package.loaded['levels.quarry.powerups'].accessories"), "nil");
    Collect();
}

}  // namespace
