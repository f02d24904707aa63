// The multiplayer rating update: the pair deltas with their K factors, and the counters.
#include <gtest/gtest.h>

#include "game/core/RatingUpdate.h"

namespace {

RatingRecord Player(std::int32_t id, std::int32_t rating, std::int32_t rank, std::int32_t position = 100,
                    std::int32_t matches = 0) {
    RatingRecord record;
    record.playerId = id;
    record.eloScore = rating;
    record.overallEloScore = rating;
    record.rank = rank;
    record.position = position;
    record.overallPosition = position;
    record.matchCount = matches;
    record.overallMatchCount = matches + 7;
    record.wins = 3;
    record.losses = 4;
    record.overallWins = 5;
    record.overallLosses = 6;
    return record;
}

TEST(RatingUpdate, TwoNewPlayersOfEqualRatingMoveFifteen) {
    const std::vector<RatingRecord> race = {Player(1, 1500, 1), Player(2, 1500, 2)};
    const RatingRecord winner = ComputeMatchResult(race, 1, 2);
    EXPECT_EQ(winner.eloScore, 1515);
    EXPECT_EQ(winner.overallEloScore, 1515);
    EXPECT_EQ(winner.wins, 4);
    EXPECT_EQ(winner.losses, 4);
    EXPECT_EQ(winner.overallWins, 6);
    EXPECT_EQ(winner.overallLosses, 6);
    EXPECT_EQ(winner.matchCount, 1);
    EXPECT_EQ(winner.overallMatchCount, 8);
    EXPECT_EQ(winner.position, 100);
    EXPECT_EQ(winner.overallPosition, 100);

    const RatingRecord loser = ComputeMatchResult(race, 2, 2);
    EXPECT_EQ(loser.eloScore, 1485);
    EXPECT_EQ(loser.wins, 3);
    EXPECT_EQ(loser.losses, 5);
    EXPECT_EQ(loser.overallLosses, 7);
}

// Which side's K factor a pairing uses (own player first; position 5 gives K 10, a new player K 30).
TEST(RatingUpdate, ThePairingPicksItsKFactor) {
    const struct {
        const char* name;
        RatingRecord own;
        RatingRecord other;
        std::int32_t expected;
    } rows[] = {
        // 10 x (1 - 0.5): a top-ten position keeps K 10 whatever the matches and rating.
        {"top ten player wins", Player(1, 1500, 1, 5), Player(2, 1500, 2), 1505},
        // E = 0.36 against +100: the win over the higher rating takes the larger K (30), 19.2.
        {"win over a higher rating", Player(1, 1500, 1, 5), Player(2, 1600, 2), 1519},
        // The loss to a higher rating takes the other's K (10): -3.6 rounds to -4.
        {"loss to a higher rating", Player(1, 1500, 2), Player(2, 1600, 1, 5), 1496},
        // The loss to a lower rating takes the larger K (30): -19.2.
        {"loss to a lower rating", Player(1, 1600, 2, 5), Player(2, 1500, 1), 1581},
        // A draw keeps the own K (10): 10 x (0.5 - 0.36) = 1.4.
        {"draw", Player(1, 1500, 3, 5), Player(2, 1600, 3), 1501},
        // Position 20 or less gives K 15; more than ten matches or a rating above 1700 gives K 20.
        {"top twenty", Player(1, 1500, 1, 20), Player(2, 1500, 2, 100), 1508},
        {"experienced", Player(1, 1500, 1, 100, 10), Player(2, 1500, 2), 1510},
        {"high rating", Player(1, 1701, 1), Player(2, 1701, 2), 1711},
        // A missing rank (-1) loses to every rank.
        {"no rank", Player(1, 1500, -1), Player(2, 1500, 7), 1485},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RatingRecord result = ComputeMatchResult({row.own, row.other}, 1, 2);
        EXPECT_EQ(result.eloScore, row.expected);
    }
    EXPECT_EQ(EloKFactor(1500, 5, 50), 10);
    EXPECT_EQ(EloKFactor(1800, 15, 0), 15);
    EXPECT_EQ(EloKFactor(1500, 21, 9), 30);
}

TEST(RatingUpdate, UnratedPlayersAreLeftOut) {
    // An unrated player gets the start record back.
    const RatingRecord start = ComputeMatchResult({Player(1, kQvUnrated, 1), Player(2, 1500, 2)}, 1, 2);
    EXPECT_EQ(start.eloScore, kQvUnrated);
    EXPECT_EQ(start.overallEloScore, kQvUnrated);
    EXPECT_EQ(start.wins, 0);
    EXPECT_EQ(start.losses, 0);
    EXPECT_EQ(start.matchCount, 0);
    EXPECT_EQ(start.overallMatchCount, 0);
    EXPECT_EQ(start.position, 100);
    EXPECT_EQ(start.overallPosition, 100);
    EXPECT_EQ(start.playerId, 1);
    EXPECT_EQ(start.rank, 1);
    EXPECT_EQ(ComputeMatchResult({}, 1, 2).eloScore, kQvUnrated);

    // An unrated third player is neither an opponent nor counted: the same as a race of two.
    const std::vector<RatingRecord> race = {Player(1, 1500, 2), Player(3, kQvUnrated, 1), Player(2, 1500, 3)};
    EXPECT_EQ(ComputeMatchResult(race, 1, 3).eloScore, 1515);
}

// A player count that disagrees with the records never divides by zero or turns a win into a loss.
TEST(RatingUpdate, APlayerCountBelowTheRatedOpponentsAveragesOverOne) {
    const std::vector<RatingRecord> race = {Player(1, 1500, 1), Player(2, 1500, 2)};
    for (const std::int32_t count : {1, 0, -3}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(ComputeMatchResult(race, 1, count).eloScore, 1515);
    }
    // Three rated players in a race of three: each pairing is averaged over two opponents.
    const std::vector<RatingRecord> three = {Player(1, 1500, 1), Player(2, 1500, 2), Player(3, 1500, 3)};
    EXPECT_EQ(ComputeMatchResult(three, 1, 3).eloScore, 1515);
    EXPECT_EQ(ComputeMatchResult(three, 2, 3).eloScore, 1500);
}

}  // namespace
