/*
 * Connects the game to the leaderboard service and holds the score arithmetic around it. Defining
 * a board and submitting a test score both fetch the service first and do nothing without it.
 * Decoding a board name, making up test details and rating a match need no service and work on
 * their arguments alone, apart from the random draws.
 */
#include "game/frontend/LeaderboardSupport.h"

#include <cmath>
#include <cstdlib>

#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/services/qv_LeaderboardService.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

using QV::PlatformDependentServices::LeaderboardService;
using QV::PlatformDependentServices::ServicesProvider;

constexpr int kForcedUpdate = 2;
constexpr int kDefinedSortMethod = 2;
constexpr int kDefinedDisplayType = 1;

// Asked for on each use and not cached, so a provider that appears or goes later is noticed. Null
// means no provider or no service.
LeaderboardService* Service() {
    ServicesProvider* provider = ServicesProvider::GetInstance();
    LeaderboardService* service = nullptr;
    return provider && provider->GetLeaderboardService(&service) ? service : nullptr;
}

// A fresh draw scaled to [0, span): span × r ÷ 32768.
std::int32_t Scaled(std::int32_t span) { return static_cast<std::int32_t>((static_cast<std::int64_t>(span) * qv_RandomRaw()) / 32768); }

std::vector<std::string> Tokens(const std::string& name) {
    std::vector<std::string> tokens;
    std::size_t from = 0;
    // Splits at the lower-case x only, so "FOX" stays whole, and empty pieces are dropped.
    // "CAREERx2x5xEASY" gives CAREER, 2, 5 and EASY. A trailing x puts from at the size, which the
    // condition still allows.
    while (from <= name.size()) {
        const std::size_t at = name.find('x', from);
        const std::string token = name.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (!token.empty()) tokens.push_back(token);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return tokens;
}

}  // namespace

std::vector<std::int32_t> Leaderboard_TestScoreDetails(const std::string& gameType, const std::string& raceKind) {
    std::size_t count = 0;
    if (gameType == "career") {
        // The count decides how far the list below runs; any other game type keeps 0 and gets an
        // empty list.
        count = raceKind == "classic" ? 9 : raceKind == "death_race" ? 8 : 7;
    } else if (gameType == "multiplayer") {
        count = 3;
    }
    std::vector<std::int32_t> details;
    for (std::size_t i = 0; i < count; ++i) {
        // The position alone selects the range. For position 0 a draw of 16384 gives 1 + 26 ×
        // 16384 ÷ 32768 = 14.
        switch (i) {
            case 0: details.push_back(1 + Scaled(26)); break;
            case 1:
            case 2:
            case 3: details.push_back(1 + Scaled(6)); break;
            case 4: details.push_back(Scaled(2001)); break;
            case 5: details.push_back(Scaled(11)); break;
            case 6: details.push_back(qv_RandomInt(0, 500)); break;
            case 7: details.push_back(qv_RandomInt(0, 5)); break;
            default: details.push_back(qv_RandomInt(1, 3)); break;
        }
    }
    return details;
}

void SubmitTestLeaderboardScore(const std::string& gameType, const std::string& raceKind) {
    LeaderboardService* service = Service();
    if (!service) return;
    const std::vector<std::int32_t> details = Leaderboard_TestScoreDetails(gameType, raceKind);
    // The score is a draw of its own and does not follow from the details.
    const std::int64_t score = qv_RandomRaw();
    service->SubmitScore(kForcedUpdate, score, details.data(), static_cast<int>(details.size()));
}

int DecodeLeaderboardName(const std::string& name, std::int32_t out[3]) {
    const std::vector<std::string> tokens = Tokens(name);
    // A missing token reads as empty text, so a short name decodes without an index check: absent
    // numbers become 0 and an absent difficulty 3.
    const auto token = [&tokens](std::size_t i) { return i < tokens.size() ? tokens[i] : std::string(); };
    if (token(0) == "CAREER") {
        out[0] = static_cast<std::int32_t>(std::strtol(token(1).c_str(), nullptr, 10));
        out[1] = static_cast<std::int32_t>(std::strtol(token(2).c_str(), nullptr, 10));
        const std::string difficulty = token(3);
        out[2] = difficulty == "EASY" ? 1 : difficulty == "NORMAL" ? 2 : 3;
        return 0;
    }
    const std::string mode = token(1);
    // Only out[0] is written for these names, and an unknown mode gives 1. The return value 1
    // tells the caller that the other two elements were not set.
    out[0] = mode == "FOX" ? 2 : mode == "DEATH" ? 3 : mode == "CAR" ? 4 : mode == "CHECKPOINT" ? 5 : 1;
    return 1;
}

void RateMatchResult(std::int32_t* ratingA, std::int32_t* ratingB, std::int32_t players) {
    QV_ASSERT_MSG(ratingA && ratingB, "RateMatchResult needs its rating a and rating b");
    const double a = *ratingA;
    const double b = *ratingB;
    // The factor 0.0025 is 1/400: equal ratings give 0.5 each, and a lead of 400 gives 10/11,
    // about 0.91. Both values use the ratings copied above, before either is overwritten.
    const double expectedA = 1.0 / (1.0 + std::pow(10.0, (b - a) * 0.0025));
    const double expectedB = 1.0 / (1.0 + std::pow(10.0, (a - b) * 0.0025));
    const double k = players < 3 ? 16.0 : 8.0;
    *ratingA = static_cast<std::int32_t>(a + k * expectedA);
    *ratingB = static_cast<std::int32_t>(b - k * expectedB);
}

void DefineLeaderboard(std::int32_t number, const std::string& name) {
    if (LeaderboardService* service = Service()) service->AddOrCreateBoard(name, number, kDefinedSortMethod, kDefinedDisplayType);
}
