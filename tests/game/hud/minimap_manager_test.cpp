// The levels' minimap descriptions as a level module writes them through "minimap_definition" in a real
// Lua state, and as the map elements read them back.
#include <gtest/gtest.h>

#include "engine/scripting/state/qv_Lua.h"
#include "game/hud/map/CMinimapManager.h"

#include <string>

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own Lua state and
// manager, and no level record carries over.
class MinimapManager : public ::testing::Test {
protected:
    // Has to come before any module text runs: until then minimap_definition is not a global of
    // this state, and calling it would raise.
    void SetUp() override { manager.RegisterLuaFunction(&lua); }
    // Gives back an empty string on success, or Lua's message whether the text failed to compile
    // or to run.
    std::string Run(const std::string& text) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        // The message is copied into error while it is still on the stack; the lua_settop below
        // drops it, after which Lua may free the text.
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }
    // A level module's text: the definition call first, then the assignments.
    static std::string Module(const std::string& name, const std::string& body) {
        // M is local to its chunk, so the global last is what lets a later Run reach the same
        // table.
        return "local M = {_NAME = '" + name + "'} minimap_definition(M) " + body + " last = M";
    }

    // Declared before the manager, so it is destroyed after it.
    QV::CLua lua;
    CMinimapManager manager;
};

TEST_F(MinimapManager, AModulesAssignmentsLandInItsLevelsRecord) {
    // Both bodies describe one level. The second changes the keys' letter case and gives the
    // minimum bound a third number, 7, which must reach no field.
    const char* bodies[] = {
        "M.bounds = {min_bound = {-500, -400}, max_bound = {500, 600}} M.minimap_area = 150 M.max_minimap_area = 300 "
        "M.speed_for_max_minimap_area = 120",
        "M.BOUNDS = {MIN_BOUND = {-500, -400, 7}, max_bound = {500, 600}} M.MINIMAP_AREA = 150 M.Max_Minimap_Area = 300 "
        "M.speed_for_max_minimap_area = 120",
    };
    for (const char* body : bodies) {
        ASSERT_EQ(Run(Module("levels.dockyard.minimap_definition", body)), "") << body;
        const CLuaMinimapScalingData& r = manager.GetScalingData("dockyard");
        EXPECT_EQ(r.minBoundX, -500.0f);
        EXPECT_EQ(r.minBoundZ, -400.0f);
        EXPECT_EQ(r.maxBoundX, 500.0f);
        EXPECT_EQ(r.maxBoundZ, 600.0f);
        EXPECT_EQ(r.minimapArea, 150.0f);
        EXPECT_EQ(r.maxMinimapArea, 300.0f);
        EXPECT_EQ(r.speedForMaxMinimapArea, 120.0f);
    }
    EXPECT_EQ(&manager.GetScalingData("dockyard"), &manager.GetScalingData("dockyard")) << "one record for the level";
    // The values are not stored in the table; they read back through it, a bound as one pair.
    EXPECT_EQ(Run("assert(rawget(last, 'minimap_area') == nil) assert(last.minimap_area == 150) "
                  "assert(last.max_bound[1] == 500 and last.max_bound[2] == 600) assert(last.anything == nil)"),
              "");
    // Level names match by exact case, and an unknown or empty name still yields a readable
    // record, with 0 here.
    for (const char* other : {"Dockyard", "harbour", ""}) EXPECT_EQ(manager.GetScalingData(other).maxBoundX, 0.0f) << other;
}

TEST_F(MinimapManager, BadValuesRaiseAndChangeNothing) {
    ASSERT_EQ(Run(Module("levels.pier.minimap_definition", "M.minimap_area = 10 M.bounds = {min_bound = {1, 2}}")), "");
    struct Case {
        const char* body;
        const char* error;
    } cases[] = {
        {"M.bounds = 5", "expected table"},
        {"M.bounds = {min_bound = {9, 9}, max_bound = 3}", "expected table"},
        {"M.minimap_area = 'wide'", "mismatch"},
    };
    for (const Case& c : cases) {
        // Each case defines pier again, so the 10 and 1 set above must also survive a repeated
        // definition call.
        const std::string error = Run(Module("levels.pier.minimap_definition", c.body));
        EXPECT_NE(error.find(c.error), std::string::npos) << c.body << ": " << error;
    }
    const CLuaMinimapScalingData& r = manager.GetScalingData("pier");
    EXPECT_EQ(r.minimapArea, 10.0f);
    EXPECT_EQ(r.minBoundX, 1.0f) << "the half-read bounds were not written";
}

TEST_F(MinimapManager, TheLevelNameComesFromTheModuleName) {
    EXPECT_EQ(CMinimapManager::LevelNameOf("levels.dockyard.minimap_definition"), "dockyard");
    // Only the outer parts are cut; dots inside the level's name stay.
    EXPECT_EQ(CMinimapManager::LevelNameOf("levels.a.b.minimap_definition"), "a.b");
    EXPECT_EQ(CMinimapManager::LevelNameOf("dockyard"), "dockyard");
    // A module table that outlives the manager writes into a record nobody reads.
    ASSERT_EQ(Run(Module("levels.gone.minimap_definition", "")), "");
    {
        CMinimapManager replaced;
        replaced.RegisterLuaFunction(&lua);
    }
    EXPECT_EQ(Run("last.minimap_area = 3 collectgarbage()"), "");
}

}  // namespace
