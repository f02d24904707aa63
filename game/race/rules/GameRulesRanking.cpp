// The ranking of the race players (GameRulesRanking.h).
#include "game/race/rules/GameRulesRanking.h"

#include <algorithm>
#include <cmath>

namespace {

// The race-end kinds that force the local human's place, and the place of the first of them.
constexpr std::int32_t kQvFirstForcingKind = 6;
constexpr std::int32_t kQvLastForcingKind = 10;
constexpr std::int32_t kQvFirstForcedPlace = 2;

// Whether a scores higher than b; a NaN is lower than every number and equal to another NaN, which keeps
// the order strict and weak.
bool RankScoresHigher(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

bool RankSameScore(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

void GameRules_RankByScore(std::vector<RankedPlayer>& players) {
    std::stable_sort(players.begin(), players.end(), [](const RankedPlayer& a, const RankedPlayer& b) {
        if (RankScoresHigher(a.score, b.score)) return true;
        if (RankScoresHigher(b.score, a.score)) return false;
        return a.previousPosition < b.previousPosition;
    });
    const auto count = static_cast<std::int32_t>(players.size());
    const bool nobodyScored =
        std::all_of(players.begin(), players.end(), [](const RankedPlayer& player) { return player.score == 0.0; });
    for (std::int32_t i = 0; i < count; ++i) {
        RankedPlayer& player = players[i];
        player.position = i + 1;
        if (nobodyScored) {
            player.rank = count;
        } else if (i == 0 || !RankSameScore(player.score, players[i - 1].score)) {
            player.rank = player.position;
        } else {
            player.rank = players[i - 1].rank;
        }
    }
}

void GameRules_ForceRanks(std::vector<RankedPlayer>& players, std::int32_t forced) {
    const auto human = std::find_if(players.begin(), players.end(), [](const RankedPlayer& p) { return p.localHuman; });
    if (human != players.end()) human->position = human->rank = forced;
    std::int32_t next = 1;
    for (RankedPlayer& player : players) {
        if (player.localHuman) continue;
        if (next == forced) ++next;
        player.position = player.rank = next++;
    }
}

std::int32_t GameRules_ForcedPlaceOfKind(std::int32_t kind) {
    if (kind < kQvFirstForcingKind || kind > kQvLastForcingKind) return 0;
    return kind - kQvFirstForcingKind + kQvFirstForcedPlace;
}
