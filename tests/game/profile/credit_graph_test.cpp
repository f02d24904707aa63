// The race's credit graph: samples at most once a second (unless forced), events on the time line, and the
// tot-up table scaled to the drawing area.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "engine/system/time/time_FakeClock.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/profile/CGameStats.h"

namespace credit_graph_test {

class CreditGraph : public qv_clocks_test::ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        application.settings = &store;
        application.gameSetup = &setup;
        setup.gameType = "classic";
        L = luaL_newstate();
    }
    void TearDown() override {
        lua_close(L);
        ClockTest::TearDown();
    }
    void At(std::int32_t ms) { qv_clocks_test::FakeClock::Advance(ms - now), now = ms; }
    double Number(const char* path) {
        lua_getfield(L, -1, path);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    double Element(const char* list, int n) {
        lua_getfield(L, -1, list);
        lua_rawgeti(L, -1, n);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 2);
        return value;
    }
    int Length(const char* list) {
        lua_getfield(L, -1, list);
        const int length = lua_istable(L, -1) ? static_cast<int>(lua_objlen(L, -1)) : -1;
        lua_pop(L, 1);
        return length;
    }

    core_test::TestApplication application;
    CZorvProperties store;
    GameSetupData setup;
    CGameStats stats{nullptr};
    lua_State* L = nullptr;
    std::int32_t now = 0;
};

TEST_F(CreditGraph, SamplesComeOnceASecondUnlessForcedAndEventsNeedASample) {
    stats.AddGraphEvent(1);
    EXPECT_TRUE(stats.GetGraphEvents().empty()) << "no sample yet";
    EXPECT_FALSE(stats.PushGraphTotup(L, 100, 50, 0));
    EXPECT_EQ(lua_gettop(L), 0);
    At(1000);
    stats.SampleGraph(100, false);
    At(1500);
    stats.SampleGraph(150, false);
    ASSERT_EQ(stats.GetGraphSamples().size(), 1u) << "half a second later";
    stats.SampleGraph(175, true);
    GameSetup_WriteS32(SettingKeys::event_kills(), 3);
    At(2600);
    stats.SampleGraph(200, false);
    ASSERT_EQ(stats.GetGraphSamples().size(), 3u);
    EXPECT_EQ(stats.GetGraphSamples()[2].peds, 3);
    stats.AddGraphEvent(2);
    ASSERT_EQ(stats.GetGraphEvents().size(), 1u);
    EXPECT_EQ(stats.GetGraphEvents()[0].value, 200);
    stats.ResetGraph();
    EXPECT_TRUE(stats.GetGraphSamples().empty());
    EXPECT_TRUE(stats.GetGraphEvents().empty());
}

TEST_F(CreditGraph, TheTotupTableIsScaledToTheDrawingArea) {
    // Credits 0 at the start, 100 at the end, over 10 s; 2 of 4 pedestrians killed at the end.
    At(10000);
    stats.SampleGraph(0, true);
    At(15000);
    stats.AddGraphEvent(7);
    At(20000);
    GameSetup_WriteS32(SettingKeys::event_kills(), 2);
    stats.SampleGraph(100, true);
    ASSERT_TRUE(stats.PushGraphTotup(L, 590, 100, 4));
    EXPECT_EQ(Number("max_credits"), 100);
    EXPECT_EQ(Number("min_credits"), 0);
    EXPECT_EQ(Number("start_credits"), 0);
    EXPECT_EQ(Number("end_credits"), 100);
    EXPECT_EQ(Number("max_peds"), 4);
    EXPECT_EQ(Number("end_peds"), 2);
    lua_getfield(L, -1, "game_type");
    EXPECT_STREQ(lua_tostring(L, -1), "classic");
    lua_pop(L, 1);
    // 60 points: the first at the first sample, every later one at the last (the cursor passes the first
    // at once); x from 0 to the width, y negative.
    EXPECT_EQ(Length("credits"), 120);
    EXPECT_EQ(Element("credits", 1), 0);
    EXPECT_EQ(Element("credits", 2), 0);
    EXPECT_NEAR(Element("credits", 119), 590, 1e-3);
    EXPECT_NEAR(Element("credits", 120), -100, 1e-3);
    EXPECT_NEAR(Element("peds", 120), -50, 1e-3) << "half the pedestrians, from the zero line at the bottom";
    // The event halfway along, at the height of the line there.
    lua_getfield(L, -1, "major_events");
    ASSERT_EQ(lua_objlen(L, -1), 1u);
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(Number("type"), 7);
    EXPECT_NEAR(Number("x"), 295, 1e-3);
    EXPECT_NEAR(Number("y"), -100, 1e-3);
    lua_pop(L, 3);
    // Without pedestrians there is no kills line; a flat line sits at half height.
    stats.ResetGraph();
    stats.SampleGraph(40, true);
    ASSERT_TRUE(stats.PushGraphTotup(L, 100, 80, 0));
    EXPECT_EQ(Length("peds"), -1);
    EXPECT_EQ(Number("max_peds"), 0);
    EXPECT_NEAR(Element("credits", 2), -40, 1e-3);
    lua_pop(L, 1);
}

}  // namespace credit_graph_test
