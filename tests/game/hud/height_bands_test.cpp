// The maps' height bands as level modules write them through "map_height_indicator_setup" (a real Lua
// state), and the band lookups the map elements make.
#include <gtest/gtest.h>

#include "engine/scripting/state/qv_Lua.h"
#include "game/hud/map/CLuaMapHeightIndicator.h"

#include <limits>
#include <string>

namespace {

// Each test starts with a fresh Lua state and a manager registered in it, so bands set by one test
// can't reach another.
class HeightBands : public ::testing::Test {
protected:
    // Returns the error message, or an empty string on success. A failed compile and a failed call
    // both leave their message on top of the stack; it is copied before lua_settop drops it.
    std::string Run(const std::string& text) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }
    // The setup call comes before the assignment to M.levels, so that the assignment reaches the
    // manager's list. The global "last" keeps the table within reach of later scripts.
    static std::string Module(const std::string& name, const std::string& levels) {
        return "local M = {_NAME = '" + name + "'} map_height_indicator_setup(M) M.levels = " + levels + " last = M";
    }

    QV::CLua lua;
    // Declared after the Lua state it points to, so it is destroyed first.
    CLuaMapHeightIndicatorDataManager manager{&lua};
};

TEST_F(HeightBands, WithoutTheDefaultModuleInitialiseFailsAndNothingIsFound) {
    EXPECT_EQ(manager.Initialise(), 20);
    EXPECT_EQ(manager.Find("x.map_height_indicator_setup"), nullptr);
    // Without a setup the elements use band count 2 and zero band 2.
    EXPECT_EQ(CLuaMapHeightIndicator::BandCountOf(nullptr, 7.0f), 2);
    EXPECT_EQ(CLuaMapHeightIndicator::ZeroBandOf(nullptr), 2);
}

TEST_F(HeightBands, ThreeBandsPlaceDifferencesAndTheZeroBand) {
    manager.Initialise();
    ASSERT_EQ(Run(Module("levels.default_map_height_indicator_setup", "{{'-INF', -5}, {-5, 5}, {5, '+INF'}}")), "");
    const auto bands = manager.Find("dockyard.map_height_indicator_setup");
    ASSERT_NE(bands, nullptr) << "a level without its own list gets the default";
    struct Case {
        float difference;
        std::int32_t count;
    } cases[] = {{5.0f, 3}, {-5.0f, 2}, {0.0f, 2}, {1e9f, 3}, {-1e30f, 1}};
    // A value on a shared edge belongs to the upper band: 5 gives 3 and -5 gives 2. A band
    // therefore holds its low end but not its high end.
    for (const Case& c : cases) EXPECT_EQ(bands->BandCount(c.difference), c.count) << c.difference;
    EXPECT_EQ(bands->ZeroBand(), 2);
    ASSERT_EQ(bands->bands.size(), 3u);
    // '-INF' is stored as the lowest finite float, not as an infinity.
    EXPECT_EQ(bands->bands[0]->low, -std::numeric_limits<float>::max());
    EXPECT_FALSE(bands->bands[0]->containsZero);
    EXPECT_TRUE(bands->bands[1]->containsZero);
    EXPECT_FALSE(bands->bands[2]->containsZero);
    // The list reads back through the module table.
    EXPECT_EQ(Run("assert(last[2][1] == -5 and last[2][2] == 5) assert(last[4] == nil)"), "");
    // A '-' at the start of a Lua pattern has nothing to repeat, so this finds the literal text
    // "-5".
    EXPECT_EQ(Run("assert(tostring(last):find('-5'))"), "");
}

TEST_F(HeightBands, BandFormsAndNames) {
    manager.Initialise();
    ASSERT_EQ(Run(Module("a.b.c", "{{'+inf', '-INF'}, {1, 2, 3}, {'x', 4}}")), "");
    const auto bands = manager.Find("b.c");
    ASSERT_NE(bands, nullptr) << "the name drops its first part";
    ASSERT_EQ(bands->bands.size(), 3u);
    EXPECT_EQ(bands->bands[0]->low, std::numeric_limits<float>::max());
    EXPECT_EQ(bands->bands[0]->high, -std::numeric_limits<float>::max());
    EXPECT_EQ(bands->BandCount(0.0f), 3) << "the reversed band holds nothing; (0, 4) holds 0";
    EXPECT_EQ(bands->bands[1]->high, 2.0f) << "a third value is ignored";
    EXPECT_EQ(bands->bands[2]->low, 0.0f) << "a value that is neither a number nor an infinity counts as 0";
    // A bad "levels" value raises in the module; the bands before it stay.
    EXPECT_NE(Run("last.levels = 3").find("expected table"), std::string::npos);
    EXPECT_NE(Run("last.levels = {{6, 7}, 8}").find("expected table"), std::string::npos);
    // Assigning levels appends to the list: the three earlier bands stay, the plain 3 added none,
    // and {6, 7} went in before the 8 raised.
    EXPECT_EQ(bands->bands.size(), 4u);
}

TEST_F(HeightBands, RemoveFallsBackToTheDefaultAndHeldListsStayValid) {
    manager.Initialise();
    ASSERT_EQ(Run(Module("levels.default_map_height_indicator_setup", "{{-1, 1}}")), "");
    ASSERT_EQ(Run(Module("levels.pier.map_height_indicator_setup", "{{0, 10}, {10, 20}}")), "");
    const auto own = manager.Find("pier.map_height_indicator_setup");
    ASSERT_EQ(own->bands.size(), 2u);
    manager.Remove("pier.map_height_indicator_setup");
    EXPECT_EQ(manager.Find("pier.map_height_indicator_setup")->bands.size(), 1u) << "the default";
    // 15 lies in {10, 20}, the second band of the removed list; the default's {-1, 1} does not
    // reach it.
    EXPECT_EQ(own->BandCount(15.0f), 2) << "a list an element holds outlives its removal";
}

}  // namespace
