/*
 * Rates one race as a set of one-on-one games between the player and each other rated record.
 * ComputeMatchResult drives it: it finds the player's record, counts the rated players, then calls
 * EloDelta twice per opponent, once with the game-type ratings and once with the overall ones.
 * EloDelta compares the real score with the expected one and asks EloKFactor for the step size of
 * both sides. The changes are summed as fractions and rounded once at the end. No state is kept
 * between calls.
 */
#include "game/core/RatingUpdate.h"

#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cmath>

namespace {

// How far apart two ratings are for one player to be expected to win ten times as often.
constexpr double kQvEloScale = 0.0025;
// K is the most points that one opponent can move a rating, before the averaging over opponents.
constexpr std::int32_t kQvKNewPlayer = 30;
constexpr std::int32_t kQvKEstablished = 20;
constexpr std::int32_t kQvKTopTen = 10;
constexpr std::int32_t kQvKTopTwenty = 15;
// A player is established after this many matches or above this rating.
constexpr std::int32_t kQvEstablishedMatches = 10;
constexpr std::int32_t kQvEstablishedRating = 1700;

}  // namespace

std::int32_t EloKFactor(std::int32_t rating, std::int32_t position, std::int32_t matches) {
    // The match being rated counts too: with 9 earlier matches 10 > 10 is false and K stays 30,
    // with 10 it drops to 20. A rating of exactly 1700 is not yet established.
    std::int32_t k = (matches + 1 > kQvEstablishedMatches || rating > kQvEstablishedRating) ? kQvKEstablished
                                                                                             : kQvKNewPlayer;
    // Position overrides experience: a newcomer at position 5 gets 10, not 30. The record's
    // default of 100 leaves the choice above alone.
    if (position <= 10) {
        k = kQvKTopTen;
    } else if (position <= 20) {
        k = kQvKTopTwenty;
    }
    return k;
}

float EloDelta(std::int32_t a, std::int32_t b, std::int32_t ownRank, std::int32_t otherRank, std::int32_t ownPosition,
               std::int32_t otherPosition, std::int32_t ownMatches, std::int32_t otherMatches, std::int32_t n) {
    // Ranks compare unsigned, so a missing rank (-1) loses to every rank.
    const auto ra = static_cast<std::uint32_t>(ownRank);
    const auto rb = static_cast<std::uint32_t>(otherRank);
    // The lower rank wins; equal ranks, two missing ones included, are a draw.
    const float score = ra < rb ? 1.0f : ra == rb ? 0.5f : 0.0f;
    const float difference = static_cast<float>(b) - static_cast<float>(a);
    // Equal ratings give 0.5. For a = 1500 and b = 1900, 400 * 0.0025 is 1, so the result is 1 /
    // (1 + 10), about 0.09.
    const double expected = 1.0 / (1.0 + std::pow(10.0, static_cast<double>(difference) * kQvEloScale));

    const std::int32_t ka = EloKFactor(a, ownPosition, ownMatches);
    const std::int32_t kb = EloKFactor(b, otherPosition, otherMatches);
    // The own K stands for draws, equal ratings and wins over a lower-rated player. The three
    // conditions below exclude each other, so their order does not matter.
    std::int32_t k = ka;
    if (b < a && score == 0.0f) k = std::max(ka, kb);
    if (b > a && score == 0.0f) k = kb;
    if (b > a && score == 1.0f) k = std::max(ka, kb);

    // The player count and the records can disagree; never divide by zero or flip the sign.
    const std::int32_t opponents = std::max(n - 1, 1);
    // With k = 20, equal ratings, a win and n = 5 this is 20 * 0.5 / 4 = 2.5 points.
    return static_cast<float>(k * (score - expected)) / static_cast<float>(opponents);
}

RatingRecord ComputeMatchResult(const std::vector<RatingRecord>& records, std::int32_t playerId,
                                std::int32_t playerCount) {
    RatingRecord result;  // the start record: unrated, no counters
    const auto own = std::find_if(records.begin(), records.end(), [playerId](const RatingRecord& record) {
        return record.playerId == playerId && record.eloScore != kQvUnrated;
    });
    if (own == records.end()) return result;

    const auto unrated = std::count_if(records.begin(), records.end(),
                                       [](const RatingRecord& record) { return record.eloScore == kQvUnrated; });
    // The race's count is used, not the number of records: 6 players with 2 unrated records give n
    // = 4, so each change is divided by 3.
    const std::int32_t n = playerCount - static_cast<std::int32_t>(unrated);

    float sum = 0.0f;
    float overallSum = 0.0f;
    bool opponents = false;
    for (const RatingRecord& other : records) {
        // Skipping by id leaves out the own record and any duplicate of it.
        if (other.playerId == playerId || other.eloScore == kQvUnrated) continue;
        opponents = true;
        // Both ratings weigh experience by the game type's match counts.
        sum += EloDelta(own->eloScore, other.eloScore, own->rank, other.rank, own->position, other.position,
                        own->matchCount, other.matchCount, n);
        overallSum += EloDelta(own->overallEloScore, other.overallEloScore, own->rank, other.rank,
                               own->overallPosition, other.overallPosition, own->matchCount, other.matchCount, n);
    }
    if (opponents && n < 2)
        qv_Log("Rating update: %d rated players in the race, but rated opponents exist; averaging over one", n);

    // Adding 0.5 before floor rounds halves upwards: 2.5 becomes 3, -2.5 becomes -2.
    result.eloScore = static_cast<std::int32_t>(std::floor(sum + 0.5f) + static_cast<float>(own->eloScore));
    result.overallEloScore =
        static_cast<std::int32_t>(std::floor(overallSum + 0.5f) + static_cast<float>(own->overallEloScore));
    result.wins = own->wins;
    result.losses = own->losses;
    result.overallWins = own->overallWins;
    result.overallLosses = own->overallLosses;
    // Only rank 1 is a win. Second place counts as a loss even if its rating rises, and so does a
    // missing rank.
    if (own->rank == 1) {
        ++result.wins;
        ++result.overallWins;
    } else {
        ++result.losses;
        ++result.overallLosses;
    }
    // The result's position, rank and playerId keep their defaults; only ratings and counters are
    // filled in.
    result.matchCount = own->matchCount + 1;
    result.overallMatchCount = own->overallMatchCount + 1;
    return result;
}
