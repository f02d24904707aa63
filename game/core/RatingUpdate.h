// The multiplayer rating update: after a networked race, the local player's game-type and overall
// ratings move Elo-style by comparing the player's finishing rank with every other rated player's, and
// the win, loss and match counters advance.
//
// The race's results collection fills one RatingRecord per player from the players' networked
// properties, calls ComputeMatchResult for the local player with the race's player count, and writes the
// result back only when both new ratings are not kQvUnrated.
#pragma once

#include <cstdint>
#include <vector>

// A rating of a player who has none yet.
inline constexpr std::int32_t kQvUnrated = -1;

// One player's rating figures, in the order the results collection gathers them.
struct RatingRecord {
    std::int32_t eloScore = kQvUnrated;         // "elo_score", the game type's rating
    std::int32_t wins = 0;                      // "number_of_wins"
    std::int32_t losses = 0;                    // "number_of_losses"
    std::int32_t position = 100;                // "position", read by the K factor
    std::int32_t matchCount = 0;                // "match_count"
    std::int32_t overallEloScore = kQvUnrated;  // "overall_elo_score"
    std::int32_t overallWins = 0;               // "overall_number_of_wins"
    std::int32_t overallLosses = 0;             // "overall_number_of_losses"
    std::int32_t overallPosition = 100;         // "overall_position"
    std::int32_t overallMatchCount = 0;         // "overall_match_count"
    std::int32_t playerId = 1;
    std::int32_t rank = 1;                      // finishing rank, 1 for the winner; -1 when absent
};

// The K factor of a player with that rating, position value and number of matches played.
std::int32_t EloKFactor(std::int32_t rating, std::int32_t position, std::int32_t matches);

// The change of own rating a from one opponent of rating b, given both ranks, positions and match
// counts; n is the number of rated players in the race (the change is averaged over n - 1 opponents).
float EloDelta(std::int32_t a, std::int32_t b, std::int32_t ownRank, std::int32_t otherRank, std::int32_t ownPosition,
               std::int32_t otherPosition, std::int32_t ownMatches, std::int32_t otherMatches, std::int32_t n);

// The player's new record after the race. playerCount is the race's number of players (rated or not).
// A player without a rated record gets the start record back (ratings kQvUnrated, counters 0).
RatingRecord ComputeMatchResult(const std::vector<RatingRecord>& records, std::int32_t playerId,
                                std::int32_t playerCount);
