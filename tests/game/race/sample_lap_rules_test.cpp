// The sample's lap rules ("classic.lua") on a bare Lua state with a small race of four gates in a row: the
// gate a computer driver is told to race towards as the crossings come, in order and out of it, and after
// its finish.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

namespace {

// The race the rules see: four gates whose centres lie 10 m apart on x, one player, and a queue of
// crossing events that the next frame reads.
constexpr const char* kRace = R"(
    function module(name, seeall) end
    function game_rules_definition(m) end
    AI_BEHAVIOURS = {NULL = 0, RACE = 1}
    game_event = {laps = 1}
    local queue = {}
    player = {id = 1}
    function player:get_id() return self.id end
    function player:set_count_down_timer(s) end
    function player:set_end_game_message(m) self.end_message = m end
    gr = {
        events = {checkpoint = 1, count_down_finished = 2},
        end_game_message = {win_laps = 1, lose = 2, lose_time = 3},
        get_players = function() return player end,
        get_checkpoint_count = function() return 4 end,
        get_checkpoint_position = function(i) return {nil, nil, nil, {x = 10 * i, y = 0, z = 0}} end,
        get_event = function() return table.remove(queue, 1) end,
        set_event_laps = function() end, set_event_checkpoints = function() end,
        sort_players = function() end, on_race_started = function() end, end_the_game = function() end,
        complete_race = function() end, all_players_have_completed = function() return true end,
        dprint = function() end,
    }
    function cross(index)
        queue[#queue + 1] = {type = gr.events.checkpoint, player = player, index = index}
        process_frame(1000)
    end
)";

class SampleLapRules : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        ASSERT_EQ(luaL_dostring(L, kRace), 0) << lua_tostring(L, -1);
        const std::string rules = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/SCRIPTS/game_rules/classic.lua";
        ASSERT_EQ(luaL_dofile(L, rules.c_str()), 0) << lua_tostring(L, -1);
        ASSERT_EQ(luaL_dostring(L, "set_up()"), 0) << lua_tostring(L, -1);
    }
    void TearDown() override { lua_close(L); }

    // A number read from Lua.
    double Read(const char* expression) {
        const std::string chunk = std::string("return ") + expression;
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            return -1;
        }
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    void Cross(int gate) {
        const std::string chunk = "cross(" + std::to_string(gate) + ")";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    }

    lua_State* L = nullptr;
};

// The driver races towards the gate after the one it must pass next; a car that passes that gate first has
// gone round the one it must pass, and is sent back for it; any other gate out of turn changes nothing.
TEST_F(SampleLapRules, TheDriverAimsPastItsNextGateAndGoesBackForAMissedOne) {
    EXPECT_EQ(Read("player.ai_behaviour1_position_x"), 20) << "from the grid: gate 1 next, gate 2 aimed at";
    const struct {
        int crossed;
        int next;
        double aimX;
        const char* what;
    } rows[] = {
        {1, 2, 30, "in turn: gate 2 next, gate 3 aimed at"},
        {4, 2, 30, "a gate two ahead is no sign of a miss"},
        {3, 2, 20, "the aimed gate before the next one: back to gate 2"},
        {3, 2, 20, "crossing it again keeps the car going back"},
        {2, 3, 40, "the missed gate passed: on to gate 4"},
    };
    for (const auto& row : rows) {
        Cross(row.crossed);
        EXPECT_EQ(Read("player.next_checkpoint"), row.next) << row.what;
        EXPECT_EQ(Read("player.ai_behaviour1_position_x"), row.aimX) << row.what;
        EXPECT_EQ(Read("player.ai_behaviour1_type"), 1) << row.what;
    }
}

// A finished computer car drives on round the loop, aimed past its next gate as before, while the others
// still race: stopped on the line past the finish it would stand in their way. Its laps and its place stay.
TEST_F(SampleLapRules, AFinishedDriverDrivesOnAndKeepsItsLapsAndPlace) {
    ASSERT_EQ(luaL_dostring(L, "gr.all_players_have_completed = function() return false end"), 0) << lua_tostring(L, -1);
    for (int gate = 1; gate <= 4; ++gate) Cross(gate);
    ASSERT_EQ(Read("player.race_completed and 1 or 0"), 1);
    const struct {
        int crossed;  // 0: none, the finish itself
        int next;
        double aimX;
        const char* what;
    } rows[] = {
        {0, 1, 20, "past the finish: gate 1 next, gate 2 aimed at"},
        {1, 2, 30, "on round the loop"},
        {3, 2, 20, "a missed gate is gone back for, as in the race"},
        {2, 3, 40, "and on again"},
    };
    for (const auto& row : rows) {
        if (row.crossed) Cross(row.crossed);
        EXPECT_EQ(Read("player.ai_behaviour1_type"), 1) << row.what;
        EXPECT_EQ(Read("player.next_checkpoint"), row.next) << row.what;
        EXPECT_EQ(Read("player.ai_behaviour1_position_x"), row.aimX) << row.what;
        EXPECT_EQ(Read("player.laps"), 1) << row.what;
        EXPECT_EQ(Read("player.finish_order"), 1) << row.what;
    }
}

}  // namespace
