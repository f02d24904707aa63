// The front end's leaderboard pieces: the random test score's details by board kind, the script's
// developer method reaching the submission, board names read into figures, and the rating step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/maths/random/qv_Random.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/frontend/LeaderboardSupport.h"
#include "game/profile/CLuaLeaderboard.h"

namespace {

// Checks four separate pieces: the random details behind a test score, the script call that asks
// for one, the reading of board names, and the rating change after a match. The random tests set
// the state of the shared generator themselves, so their draws repeat from run to run. The
// submission test goes through the menus' script state with its own handler in place, while the
// other tests call the functions directly and compare against tables of cases.
TEST(LeaderboardSupport, TestScoreDetailsFollowTheBoardKindAndStayInTheirRanges) {
    const struct {
        const char* gameType;
        const char* raceKind;
        // Expected number of details; a pair that matches no board kind, such as the capitalised
        // "Career", gives an empty list.
        std::size_t count;
    } kinds[] = {{"career", "classic", 9}, {"career", "death_race", 8}, {"career", "race_lap", 7},
                 {"multiplayer", "classic", 3}, {"Career", "classic", 0}, {"", "", 0}};
    // Each value's inclusive range, by index.
    const std::int32_t low[] = {1, 1, 1, 1, 0, 0, 0, 0, 1};
    // One pair of range tables serves each kind, so a shorter list must be a prefix of the
    // nine-value career classic one.
    const std::int32_t high[] = {26, 6, 6, 6, 2000, 10, 500, 5, 3};
    for (const auto& kind : kinds) {
        // 57 seeds, from 1 to 393.
        for (std::uint32_t seed = 1; seed < 400; seed += 7) {
            qv_Random_Current->state = seed;
            const std::vector<std::int32_t> details = Leaderboard_TestScoreDetails(kind.gameType, kind.raceKind);
            // Fatal on purpose: the loop below indexes nine-entry range tables by the size
            // returned.
            ASSERT_EQ(details.size(), kind.count) << kind.gameType << " " << kind.raceKind;
            for (std::size_t i = 0; i < details.size(); ++i) {
                EXPECT_GE(details[i], low[i]) << i;
                EXPECT_LE(details[i], high[i]) << i;
            }
        }
    }
    // The first value is 1 + r × 26 ÷ 32768 of the generator's next draw.
    qv_Random_Current->state = 12345;
    // A private copy of the seed repeats the draw without moving the shared generator, whichever
    // of the two runs first.
    std::uint32_t state = 12345;
    // The division truncates before 1 is added: a draw of 16384 gives 1 + 13 = 14.
    const std::int32_t first = 1 + static_cast<std::int32_t>(qv_Random_Step(&state) * 26 / 32768);
    EXPECT_EQ(Leaderboard_TestScoreDetails("multiplayer", "").front(), first);
}

TEST(LeaderboardSupport, WithoutALeaderboardServiceTheScriptsTestSubmissionDrawsNothing) {
    CGameUI ui;
    core_test::TestApplication application;
    core_test::StartMenus(ui, application);
    CLuaLeaderboard board;
    board.Register(&application);
    // Static, so that the lambda below can use it without a capture.
    static std::vector<std::string> heard;
    CLuaLeaderboard::SetTestScoreHandler([](const std::string& type, const std::string& kind) {
        heard.push_back(type + "/" + kind);
        SubmitTestLeaderboardScore(type, kind);
    });
    // Set after the menus have started, so any draw made during start-up cannot disturb the check
    // for 99.
    qv_Random_Current->state = 99;
    EXPECT_EQ(core_test::MenusRun(ui, "leaderboard:test_submit_random_score_to_leaderboard('career', 'classic')"), "");
    // The handler belongs to the class, not to this board, so it has to be taken out before other
    // tests run.
    CLuaLeaderboard::SetTestScoreHandler(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"career/classic"}));
    EXPECT_EQ(qv_Random_Current->state, 99u) << "no service: nothing drawn, nothing submitted";
}

TEST(LeaderboardSupport, BoardNamesDecodeIntoCareerOrModeFigures) {
    const struct {
        const char* name;
        // 0 for a career name, which fills three figures, and 1 for a mode name, which leaves the
        // last two at their starting -1.
        int result;
        std::int32_t a, b, c;
    } cases[] = {
        {"CAREERx12x3xNORMAL", 0, 12, 3, 2},
        {"CAREERxx7x1xEASY", 0, 7, 1, 1},  // empty tokens are skipped
        {"CAREERx1x2xEasy", 0, 1, 2, 3},   // exact comparison: case counts
        {"MPxDEATH", 1, 3, -1, -1},
        {"MPxRACE", 1, 1, -1, -1},
        {"MPxFOX", 1, 2, -1, -1},
        {"MPxCHECKPOINT", 1, 5, -1, -1},
        {"MPxCAR", 1, 4, -1, -1},
        {"", 1, 1, -1, -1},
    };
    for (const auto& c : cases) {
        // Starting at -1 shows which figures the decoder leaves alone.
        std::int32_t out[3] = {-1, -1, -1};
        EXPECT_EQ(DecodeLeaderboardName(c.name, out), c.result) << c.name;
        EXPECT_EQ(out[0], c.a) << c.name;
        EXPECT_EQ(out[1], c.b) << c.name;
        EXPECT_EQ(out[2], c.c) << c.name;
    }
}

TEST(LeaderboardSupport, TheRatingStepIsLargerInSmallMatches) {
    const struct {
        std::int32_t a, b, players, newA, newB;
    } cases[] = {{1500, 1500, 2, 1508, 1492}, {1500, 1500, 3, 1504, 1496}, {1900, 1500, 2, 1914, 1498}};
    for (const auto& c : cases) {
        // Copies, because the function changes both ratings in place. Two players at 1500 move by
        // 8 in a match of two and by 4 in a match of three.
        std::int32_t a = c.a;
        std::int32_t b = c.b;
        RateMatchResult(&a, &b, c.players);
        EXPECT_EQ(a, c.newA) << c.a << " " << c.b << " " << c.players;
        EXPECT_EQ(b, c.newB) << c.a << " " << c.b << " " << c.players;
    }
}

}  // namespace
