// The scripts' leaderboards, "leaderboard", and presence, "rich_presence": the constants, the defaults
// without a service, the row tables and the score submission, over a recording leaderboard service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scripting/lua_test_support.h"
#include "engine/services/qv_LeaderboardService.h"
#include "game/core/content/CContent.h"
#include "game/profile/CLuaLeaderboard.h"
#include "game/profile/CRichPresence.h"
#include "game_stats_support.h"

namespace qv_profile_test {
namespace leaderboard_lua_tests {
namespace {

using namespace QV::PlatformDependentServices;

// Keeps what scripts asked of it; its entries and statuses are set by the test.
class RecordingBoards final : public LeaderboardService {
public:
    using LeaderboardService::LeaderboardService;
    // The arguments are joined into one text so that a test can compare a whole call at once,
    // including the sort and display values that the script did not give.
    void AddOrCreateBoard(const std::string& name, int id, int sort, int display) override {
        boards.push_back(name + " " + std::to_string(id) + " " + std::to_string(sort) + " " + std::to_string(display));
    }
    // The method is reduced to forced or unforced, and the details follow in order. With a count
    // of 0 the pointer is not read. What a refused submission looks like is simply no new text in
    // the list.
    int SubmitScore(int method, std::int64_t score, const std::int32_t* details, int count) override {
        std::string text = std::to_string(score) + (method == kScoreUploadForceUpdate ? " forced" : " unforced");
        for (int i = 0; i < count; ++i) text += " " + std::to_string(details[i]);
        submitted.push_back(text);
        return 0;
    }
    // A reference to the test's own list, so entries set after the provider was made are seen by
    // the next script call.
    const std::vector<LeaderboardEntry>& GetEntries() override { return entries; }
    int GetPlayerInfoStatus() override { return playerInfo; }

    std::vector<std::string> boards;
    std::vector<std::string> submitted;
    std::vector<LeaderboardEntry> entries;
    int playerInfo = kLeaderboardEmpty;
};

class Provider final : public core_test::TestServicesProvider {
public:
    Provider() : TestServicesProvider(true, "english") {
        // The provider takes ownership of what this returns, so the plain pointer is noted before
        // the object is handed over. It stays valid as long as the provider does. The member's
        // nullptr initializer runs before the constructor body and so does not wipe it.
        BuildSlot<LeaderboardService>(0, "leaderboard_service", [this](ServicesProvider* provider, const QV::CDataObject& node) {
            auto made = std::make_unique<RecordingBoards>(provider, node);
            boards = made.get();
            return made;
        });
    }
    RecordingBoards* boards = nullptr;
};

// A fixture used as a plain member. GoogleTest leaves TestBody pure virtual, so it needs an empty
// body before an object can be made, and the using lines open the inherited helpers to the tests
// outside the class.
struct Menus : qv_luatest::LuaTest {
    void TestBody() override {}
    using LuaTest::Eval;
    using LuaTest::Run;
    using LuaTest::state;
};

class LeaderboardLua : public ::testing::Test {
protected:
    void SetUp() override {
        // The content is in place before the scripts' object is registered; the mod mode set on it
        // later decides whether scores are sent.
        application.content = &content;
        leaderboard.Register(&application, lua.state);
    }
    // Declared first and therefore destroyed last: the Lua state outlives the leaderboard object
    // registered in it.
    Menus lua;
    CContent content;
    qv_stats_test::StatsApplication application;
    CLuaLeaderboard leaderboard;
};

TEST_F(LeaderboardLua, TheConstantTables) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"leaderboard_filters.me", "0"},          {"leaderboard_filters.all", "1"},
        {"leaderboard_filters.friends", "2"},     {"leaderboard_status.continue", "-2"},
        {"leaderboard_status.stable", "6"},       {"leaderboard_status.billy_no_mates", "7"},
        {"leaderboard_status.canceling", "9"},    {"score_upload_method.preserve_best", "1"},
        {"score_upload_method.force_update", "2"}};
    // Eval gives the result as text, so numbers and booleans are compared by their spelling.
    for (const auto& [expression, value] : cases) EXPECT_EQ(lua.Eval(expression), value) << expression;
}

TEST_F(LeaderboardLua, WithoutAServiceEveryGetterHasItsDefault) {
    // The defaults are only tested if no provider is alive. A provider left over from another test
    // would answer in their place, so the test stops here in that case.
    ASSERT_EQ(ServicesProvider::GetInstance(), nullptr);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"leaderboard:get_current_filter()", "-1"},     {"leaderboard:get_board_status()", "-1"},
        {"leaderboard:get_player_info_status()", "-1"}, {"leaderboard:get_friends_only_status()", "-1"},
        {"leaderboard:get_friends_only_error_code()", "1"}, {"leaderboard:get_my_rank()", "0"},
        {"leaderboard:get_my_name()", ""},              {"#leaderboard:get_all_rows()", "0"},
        {"leaderboard:get_is_busy()", "false"},         {"leaderboard:get_have_we_got_my_rank()", "false"},
        {"leaderboard:get_rank(1)", "-1"},              {"leaderboard:get_score(1)", "-1"}};
    for (const auto& [expression, value] : cases) EXPECT_EQ(lua.Eval(expression), value) << expression;
    // Run returns the error's text, so an empty one means the calls passed quietly: without a
    // service, submitting a score and choosing a board do nothing and raise no error.
    EXPECT_EQ(lua.Run("leaderboard:submit_score(1, 2, {}) leaderboard:set_active_board(1, 0)"), "");
}

// Each entry takes three places in the list: its table, the word "name" and the name itself. Two
// entries therefore give 6, and entry n starts at 3n - 2, which puts the second one's table at 4.
TEST_F(LeaderboardLua, RowsAndTheirNames) {
    Provider provider;
    provider.boards->entries = {{1, u"ann", 300, 1, {{0, 7}}, 42}, {2, u"bob", 200, 1, {}, 43}};
    EXPECT_EQ(lua.Run("rows = leaderboard:get_all_rows()"), "");
    EXPECT_EQ(lua.Eval("#rows"), "6");
    EXPECT_EQ(lua.Eval("rows[2] .. ' ' .. rows[3] .. ' ' .. rows[6]"), "name ann bob");
    EXPECT_EQ(lua.Eval("rows[1].rank .. ' ' .. rows[1].score .. ' ' .. rows[1].uid .. ' ' .. rows[1].details[1]"), "1 300 42 7");
    EXPECT_EQ(lua.Eval("#rows[4].details"), "0");
    EXPECT_EQ(lua.Eval("leaderboard:get_score(1)"), "-1") << "answers for an empty row even with rows";
    EXPECT_EQ(lua.Eval("next(leaderboard:get_row(1))"), "nil");
    EXPECT_EQ(lua.Eval("leaderboard:get_friends_only_status()"), "2");
    EXPECT_EQ(lua.Eval("leaderboard:get_friends_only_error_code()"), "3");
    // Pairs of a service status and the error code scripts see for it. Status 6, the stable one,
    // gives 0; the empty status 2 and 7 share code 3. The status is changed between calls, so the
    // getter must ask the service each time and not keep an answer.
    const std::vector<std::pair<int, std::string>> codes = {{0, "1"}, {1, "1"}, {2, "3"}, {7, "3"}, {-1, "2"}, {6, "0"}};
    for (const auto& [status, code] : codes) {
        provider.boards->playerInfo = status;
        EXPECT_EQ(lua.Eval("leaderboard:get_player_info_error_code()"), code) << status;
    }
    // The script passes an id and a name; the sort order 2 and the display type 1 in the recorded
    // call are filled in on the way.
    EXPECT_EQ(lua.Run("leaderboard:add_or_create_leaderboard(1, 'race1')"), "");
    EXPECT_EQ(provider.boards->boards, std::vector<std::string>{"race1 1 2 1"});
}

TEST_F(LeaderboardLua, ScoresAreSubmittedUnlessTheDataIsModified) {
    Provider provider;
    // Method 2 forces the score and method 1 keeps the best, as in the score_upload_method table.
    // An empty details table is valid and sends none.
    EXPECT_EQ(lua.Run("leaderboard:submit_score(100, 2, {}) leaderboard:submit_score(100, 1, {7, 9})"), "");
    EXPECT_EQ(provider.boards->submitted, (std::vector<std::string>{"100 forced", "100 unforced 7 9"}));
    EXPECT_NE(lua.Run("leaderboard:submit_score(5, 1, {1, 'x'})"), "") << "a detail that is no integer";
    std::string many = "{";
    // 65 numbers, one over the limit. The comma left after the last one is legal in a Lua table.
    for (int i = 0; i < 65; ++i) many += std::to_string(i) + ",";
    EXPECT_NE(lua.Run("leaderboard:submit_score(5, 1, " + many + "})"), "") << "more than the platform's 64";
    // Unlike the two bad calls above, a submission in mod mode raises no error; it is dropped
    // without a word to the script.
    content.SetModMode(true);
    EXPECT_EQ(lua.Run("leaderboard:submit_score(6, 1, {})"), "");
    EXPECT_EQ(provider.boards->submitted.size(), 2u) << "nothing sent: the errors and the mod mode";
}

TEST(RichPresenceLua, TheNumberIsReadAndDropped) {
    Menus lua;
    {
        CPDRichPresence presence;
        presence.Register(lua.state);
        // select('#', ...) counts results, which tells a call that returns nothing from one that
        // returns nil: the latter would give 1. Leaving out the argument is no error either.
        EXPECT_EQ(lua.Eval("select('#', rich_presence:set_next_presence(3))"), "0");
        EXPECT_EQ(lua.Eval("select('#', rich_presence:set_next_presence())"), "0");
        // Stop takes the global away while the object still exists. After the block the name must
        // be nil, or scripts could reach an object that is gone.
        presence.Stop();
    }
    EXPECT_EQ(lua.Eval("rich_presence"), "nil");
}

}  // namespace
}  // namespace leaderboard_lua_tests
}  // namespace qv_profile_test
