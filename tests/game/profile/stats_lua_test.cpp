// The statistics as the menus' Lua object "stats": its rows, recording from scripts, the call checks, and
// the challenge views with their level rows, values and rewards.
#include "game_stats_support.h"

#include "engine/scripting/stack/qv_LuaWideString.h"
#include "game/profile/GameStatsProfile.h"

namespace qv_stats_test {
namespace {

class StatsLuaTest : public StatsTest {
protected:
    // The patterns with %0 are the source of the ticker messages, where %0 becomes the target
    // ahead. They are in the string table before Build() is called.
    StatsLuaTest() {
        strings.SetString(u"Kill %0 peds", u"FE_CHALLENGE_SLAUGHTERHOUSE_INFO");
        strings.SetString(u"Drive %0 miles", u"FE_CHALLENGE_AROUND_THE_WORLD_INFO");
        strings.SetString(u"CAREER", u"UI_FE_CAREER_UCASE");
        strings.SetString(u"Vehicular bingo", u"FE_CHALLENGE_VEHICULAR_BINGO_NAME");
        Build();
    }
    lua_State* L() { return ui.GetLuaContext()->GetLuaState(); }
    // The expression's value as tostring shows it, in the menus' state under its lock.
    std::string Eval(const std::string& expression) {
        std::lock_guard<QV::CLuaLock> lock(*ui.GetLuaContext()->GetLuaLock());
        return qv_luatest::EvalIn(L(), expression);
    }
    // Takes no lock itself, unlike Eval() and Wide(), which work on the Lua state directly.
    std::string Run(const std::string& chunk) { return core_test::MenusRun(ui, chunk); }
    // A wide text the chunk left in the global "w", narrowed.
    std::string Wide(const std::string& expression) {
        std::lock_guard<QV::CLuaLock> lock(*ui.GetLuaContext()->GetLuaLock());
        // The value goes through a global because RunIn() hands back only an error text. A chunk
        // that fails gives "error", which none of the expected texts equals.
        if (!qv_luatest::RunIn(L(), "w = " + expression).empty()) return "error";
        lua_getglobal(L(), "w");
        const std::u16string* text = qv_LuaToWideString(L(), -1);
        const std::string result = text ? Narrow(*text) : "not wide";
        // Popped only after the text has been copied into the result, since the pointer was taken
        // from the value on the stack.
        lua_pop(L(), 1);
        return result;
    }
};

TEST_F(StatsLuaTest, RowsListTheFirstFortyStatisticsAndANameFindsTheListedOne) {
    EXPECT_EQ(Eval("#stats:get_stats()"), "40");
    EXPECT_EQ(Run("stats:add_favourite_stat('favourite_vehicle', 'hatchet')"), "");
    // Id 69 shares the name but is not listed: its row would be a count in group 6.
    EXPECT_EQ(Eval("#stats:get_stat('favourite_vehicle')"), "1");
    // The row found is the listed statistic in group 0, not the other one of the same name.
    EXPECT_EQ(Eval("stats:get_stat('favourite_vehicle')[1].stat_group"), "0");
    EXPECT_EQ(Wide("stats:get_stat('favourite_vehicle')[1].value"), "HATCHET");
    // Counting with select tells no result at all from a single nil. A statistic outside the list
    // is treated like a name that does not exist.
    EXPECT_EQ(Eval("select('#', stats:get_stat('won_mp'))"), "0");
    EXPECT_EQ(Eval("select('#', stats:get_stat('no_such_stat'))"), "0");
}

TEST_F(StatsLuaTest, RecordingFromScripts) {
    // A missing amount does not count as 1: the call is accepted and the value stays 0.
    EXPECT_EQ(Run("stats:add_stat('peds_killed')"), "");
    EXPECT_EQ(Value("peds_killed"), 0);
    EXPECT_EQ(Run("stats:add_stat('peds_killed', 2)"), "");
    EXPECT_EQ(Value("peds_killed"), 2);
    EXPECT_EQ(Run("stats:add_stat('peds_killed', 'many')"), "") << "a text is no amount";
    EXPECT_EQ(Value("peds_killed"), 2);
    // Without a player the call is dropped silently, so the total stays at 2.
    EXPECT_EQ(Run("stats:add_stat_for_player(nil, 'peds_killed', 5)"), "");
    EXPECT_EQ(Value("peds_killed"), 2);

    // The third argument raises an error, yet the first two have already been recorded. A script
    // that catches the error must not simply repeat the call.
    const std::string extra = Run("stats:add_favourite_stat('favourite_vehicle', 'dozer', 'c')");
    EXPECT_NE(extra.find("call parameter mismatch - too many or too few a parameter count declared, method "
                         "add_favourite_stat in class CGameStats"),
              std::string::npos)
        << extra;
    const std::vector<StatListEntry> favourites = GameStats_ReadStatList("favourite_vehicle");
    ASSERT_EQ(favourites.size(), 1u) << "stored before the count is checked";
    EXPECT_EQ(favourites[0].name, "dozer");
}

// Errors raised by the binding, both for a missing object and for wrong types. The counters at the
// end show that no faulty call got through to the service or the statistics.
TEST_F(StatsLuaTest, CallsWithoutTheObjectOrWithBadArgumentsRaiseAndChangeNothing) {
    const std::string dot = Run("stats.get_stats()");
    EXPECT_NE(dot.find("Attempt to call null object (did you type '.' instead of ':') method get_stats in class "
                       "CGameStats?"),
              std::string::npos)
        << dot;
    const struct {
        const char* chunk;
        const char* expected;
    } bad[] = {
        {"stats:get_challenge()", "expected"},
        {"stats:clear_stats_from_server({})", "expected qvBool"},
        {"stats:check_achievement({})", "expected"},
        {"stats:add_stat({}, 3)", "expected"},
    };
    // Each row needs only a part of its message to match, so the exact wording of the binding may
    // vary around it.
    for (const auto& row : bad) {
        const std::string error = Run(row.chunk);
        EXPECT_NE(error.find(row.expected), std::string::npos) << row.chunk << ": " << error;
    }
    EXPECT_EQ(services.service->clears, 0);
    EXPECT_EQ(Value("peds_killed"), 0);
}

TEST_F(StatsLuaTest, ClearingThePlatformsAchievementsAndCheckingOne) {
    // The flag has to be true for the service to be called; false is a valid argument that does
    // nothing.
    EXPECT_EQ(Run("stats:clear_stats_from_server(false)"), "");
    EXPECT_EQ(services.service->clears, 0);
    EXPECT_EQ(Run("stats:clear_stats_from_server(true)"), "");
    EXPECT_EQ(services.service->clears, 1);

    Store("cars_wrecked", 3);
    // Emptied after the value is stored, so that whatever is in the list later comes from
    // check_achievement() alone.
    Unlocks().clear();
    EXPECT_EQ(Run("stats:check_achievement('')"), "");
    EXPECT_TRUE(Unlocks().empty());
    EXPECT_EQ(Run("stats:check_achievement('cars_wrecked')"), "");
    EXPECT_EQ(Unlocks(), std::vector<int>{2});
    EXPECT_EQ(Run("stats:dump_all_ticker_text()"), "");
}

TEST_F(StatsLuaTest, TheChallengeListGroupsByCategory) {
    // Turns the list into a text with H for a heading and C for a challenge. The expected shape
    // has five headings over 3, 6, 3, 2 and 3 challenges, 22 rows together.
    EXPECT_EQ(Run("local s = '' for _, row in ipairs(stats:get_challenges()) do s = s .. (row.group and 'H' or 'C') "
                  "end shape = s"),
              "");
    EXPECT_EQ(Eval("shape"), "HCCCHCCCCCCHCCCHCCHCCC");
    EXPECT_EQ(Eval("stats:get_challenges()[1].group"), "true");
    EXPECT_EQ(Wide("stats:get_challenges()[1].text"), "CAREER");
    // Row 22 is the last one, so this also pins the order at the end of the list.
    EXPECT_EQ(Wide("stats:get_challenges()[22].text"), "Vehicular bingo");
}

TEST_F(StatsLuaTest, ALevelInProgressShowsItsFractionAndTheTargetAhead) {
    Store("peds_killed", 999);
    Build();
    EXPECT_EQ(Run("c = stats:get_challenge('SLAUGHTERHOUSE') states = '' for i, row in ipairs(c) do "
                  "states = states .. row.state end"),
              "");
    // State 0 is a level reached, 1 the level in progress and 2 a level still ahead. A value of
    // 999 has passed two targets and is one short of the third.
    EXPECT_EQ(Eval("states"), "00122");
    // Progress counts from the previous target, not from zero: (999 - 250) / (1000 - 250) = 749 /
    // 750, about 0.9987.
    const float expected = (999.0f - 250.0f) / (1000.0f - 250.0f);
    {
        // Read as a number and not through Eval(), because tostring shortens the digits and the
        // comparison here is exact.
        std::lock_guard<QV::CLuaLock> lock(*ui.GetLuaContext()->GetLuaLock());
        ASSERT_TRUE(qv_luatest::RunIn(L(), "p = c[3].progress").empty());
        lua_getglobal(L(), "p");
        EXPECT_EQ(static_cast<float>(lua_tonumber(L(), -1)), expected);
        lua_pop(L(), 1);
    }
    // Only the level in progress carries a fraction; a level already reached has none.
    EXPECT_EQ(Eval("c[1].progress"), "nil");
    EXPECT_EQ(Eval("c.value"), "999 / 1000");
    EXPECT_EQ(Eval("c.type"), "0");
    EXPECT_EQ(Wide("c.ticker_message"), "Kill 1000 peds");
    EXPECT_EQ(Wide("c[2].text"), "Level 2");
    EXPECT_EQ(Wide("c.text"), "Slaughterhouse");
    // The challenge's name must match in case, and an unknown name gives nil.
    EXPECT_EQ(Eval("stats:get_challenge('slaughterhouse')"), "nil");
}

TEST_F(StatsLuaTest, TheLastTargetBoundsTheShownAndTheStoredProgress) {
    // The last target is 2000. The distance 2500 is cut to it both in the text and in the stored
    // progress, while 0 leaves the first level, with target 100, in progress.
    const struct {
        std::int32_t distance;
        const char* states;
        const char* value;
        std::int32_t stored;
    } cases[] = {
        {2000, "00000", "2000 / 2000", 2000},
        {2500, "00000", "2000 / 2000", 2000},
        {0, "12222", "0 / 100", 0},
    };
    for (const auto& row : cases) {
        Store("travelled_distance", row.distance);
        Build();
        EXPECT_EQ(Run("c = stats:get_challenge('AROUND_THE_WORLD') states = '' for i, row in ipairs(c) do "
                      "states = states .. row.state end"),
                  "");
        EXPECT_EQ(Eval("states"), row.states) << row.distance;
        EXPECT_EQ(Eval("c.value"), row.value) << row.distance;
        EXPECT_EQ(stats->FindChallenge(27)->GetProgress(), row.stored) << row.distance;
    }
    // "c" still holds the view of the last case, distance 0. The level in progress has a fraction
    // of 0 there, which is not the same as the nil of a level reached.
    EXPECT_EQ(Eval("c[1].progress"), "0");
}

TEST_F(StatsLuaTest, TheRewardedSkinOrRimNamesItsChallenge) {
    EXPECT_EQ(Eval("stats:get_challenge_using_skin('kamiro', 'paint_08')"), "SLAUGHTERHOUSE");
    // No match gives an empty text and not nil, so a script has to compare with '' here.
    EXPECT_EQ(Eval("stats:get_challenge_using_skin('kamiro', 'paint_01')"), "");
    EXPECT_EQ(Eval("stats:get_challenge_using_rim('decimator', 'set_01')"), "SLAUGHTERHOUSE");
    EXPECT_EQ(Eval("stats:get_challenge_using_rim('nobody', 'set_01')"), "");
}

TEST(StatsMethodTable, TwelveRowsInTheirFixedOrder) {
    const char* const expected[] = {"add_favourite_stat",       "add_stat",
                                    "add_stat_for_player",      "get_stats",
                                    "get_stat",                 "get_challenges",
                                    "get_challenge",            "get_challenge_using_skin",
                                    "get_challenge_using_rim",  "clear_stats_from_server",
                                    "dump_all_ticker_text",     "check_achievement"};
    int row = 0;
    for (; CGameStats::kLuaMethods[row].name; ++row) {
        // Stops the test before expected[] is read past its end, should the table gain a row. The
        // loop itself ends at the row without a name.
        ASSERT_LT(row, 12);
        EXPECT_STREQ(CGameStats::kLuaMethods[row].name, expected[row]);
    }
    EXPECT_EQ(row, 12);
    EXPECT_EQ(CGameStats::kLuaMethods[row].method, nullptr);
}

// Calls the view builder directly, without Lua or stored statistics. The targets are in rising
// order, and the second case shows the cut at the last one: 2500 becomes 2000.
TEST(ChallengeView, RowsFollowTheTargets) {
    const ChallengeView view = Challenge_BuildView({25, 250, 1000, 4000, 6000}, 999);
    ASSERT_EQ(view.rows.size(), 5u);
    EXPECT_EQ(view.rows[2].state, kChallengeRowInProgress);
    EXPECT_EQ(view.rows[2].progress, (999.0f - 250.0f) / 750.0f);
    EXPECT_EQ(view.currentTarget, 1000);
    const ChallengeView beyond = Challenge_BuildView({100, 2000}, 2500);
    EXPECT_EQ(beyond.currentTarget, 2000);
    EXPECT_EQ(beyond.progress, 2000);
}

}  // namespace
}  // namespace qv_stats_test
