// The ranking of the race players, as the game rules write it into each player's "position" and "rank".
//
// By score (the script's "sort_players", and the results of most race ends): each player's score is what
// the rules module's "get_sort_score" returns for it. Players are sorted by score, highest first, equal
// scores by their previous position (lowest first); the sort is stable, so players equal in both keep
// the list order, and a score that is no number (NaN) counts as lower than every number. Positions are 1
// to n in that order. Ranks are competition ranks: the first player has 1, a player whose score differs
// from the one before has its position, an equal score keeps the rank before (scores 10, 7, 7, 3 give 1, 2,
// 2, 4). When every score is 0 nobody has scored yet, and every rank is n.
//
// Forced (the race results of a loss): the first local human gets position and rank f; every other player
// that is not a local human, in list order, gets the next of 1, 2, 3 ... that is not f.
//
// Threads: the race update.
#pragma once

#include <cstdint>
#include <vector>

// One player of a ranking: what the ranking reads, and the position and rank it gives.
struct RankedPlayer {
    std::int32_t id = 0;
    std::int32_t previousPosition = 0;  // its "position" property, 0 when absent
    double score = 0.0;
    bool localHuman = false;
    // Set by the ranking; 0 for a player it gives nothing (a second local human when ranks are forced).
    std::int32_t position = 0;
    std::int32_t rank = 0;
};

// Ranks by score: the players come back in ranking order with position and rank set.
void GameRules_RankByScore(std::vector<RankedPlayer>& players);
// Forces the first local human to place forced; the list keeps its order.
void GameRules_ForceRanks(std::vector<RankedPlayer>& players, std::int32_t forced);
// The place a race-end kind forces the local human to: kinds 6 to 10 give 2 to 6; every other kind 0,
// which ranks by score.
std::int32_t GameRules_ForcedPlaceOfKind(std::int32_t kind);
