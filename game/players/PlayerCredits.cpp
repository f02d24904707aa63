/*
 * Stateless arithmetic and lookups for credits and bonuses, with the random draw and the profile's
 * state passed in by the caller. The table form of the bonus test resolves the text to a chance
 * and leaves the decision to the pointer form, and kill credits pass through the truncation here
 * to become whole.
 */
#include "game/players/PlayerCredits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kRoundingStep = 50;
constexpr std::int64_t kRoundingHalfStep = 25;
// The chance test: allowed when p x 32768 > draw x 100, draw 0 to 32767 and p in per cent: exactly p per
// cent of the draws (100 allows every draw, 0 none).
constexpr float kDrawRange = 32768.0f;
constexpr float kPercent = 100.0f;

}  // namespace

std::int32_t PlayerCredits_Truncate(double value) {
    // NaN differs from itself. It would fail both range tests below and reach the cast, which is
    // undefined for it.
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t PlayerCredits_Round(std::int64_t amount) {
    // Integer division drops the remainder: 74 gives 99 / 50 = 1 and so 50, while 75 gives 100 /
    // 50 = 2 and so 100.
    std::int64_t rounded = (amount + kRoundingHalfStep) / kRoundingStep * kRoundingStep;
    if (rounded == 0) rounded = kRoundingStep;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(rounded, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

CostAnnouncement PlayerCredits_CostAnnouncement(int costKind) {
    switch (costKind) {
        case kCostRecovery: return {"UI_IG_ANNOUNCE_CREDITS_RECOVER_COST", 4};
        case kCostRepair: return {"UI_IG_ANNOUNCE_CREDITS_REPAIR_COST", 3};
        case kCostJumpStart: return {"UI_IG_ANNOUNCE_CREDITS_JUMP_START_COST", 5};
        case kCostPowerup: return {"UI_IG_ANNOUNCE_CREDITS_POWERUP_COST", 5};
        default: return {"UI_IG_ANNOUNCE_CREDITS_GENERIC_COST", 5};
    }
}

bool PlayerCredits_BonusAllowed(const std::unordered_map<std::u16string, float>* chances, const std::u16string& text,
                                const bool* tracked, int draw, bool* track) {
    if (!chances) {
        if (track) *track = false;
        return true;
    }
    const auto listed = chances->find(text);
    return PlayerCredits_BonusAllowed(listed == chances->end() ? nullptr : &listed->second, tracked, draw, track);
}

bool PlayerCredits_BonusAllowed(const float* chance, const bool* tracked, int draw, bool* track) {
    if (track) *track = false;
    // An unlisted text leaves *track false, so the profile is not asked to track it.
    if (!chance || !tracked) return true;
    if (!*tracked) {
        if (track) *track = true;
        return true;
    }
    // For a chance of 25 the left side is 819200, so draws 0 to 8191 pass and 8192 fails: a
    // quarter of the 32768 draws.
    return *chance * kDrawRange > static_cast<float>(draw) * kPercent;
}

float PlayerCredits_MultiplierProduct(const std::unordered_map<std::u16string, float>* multipliers,
                                      const std::vector<std::u16string>& texts, float defaultMultiplier, float maximum) {
    float product = 1.0f;
    for (const std::u16string& text : texts) {
        float value = defaultMultiplier;
        if (multipliers) {
            const auto listed = multipliers->find(text);
            if (listed != multipliers->end()) value = listed->second;
        }
        product *= value;
    }
    // The cap applies to the finished product, not to the factors: 2 x 1.5 = 3 under a maximum of
    // 2.5 gives 2.5. With no texts the product is 1.
    return std::min(product, maximum);
}

std::int32_t PlayerCredits_KillCredits(float typeValue, float multiplier, float pedKilled, float defaultPedKilled,
                                       bool* divideByZero) {
    if (divideByZero) *divideByZero = defaultPedKilled == 0.0f;
    if (defaultPedKilled == 0.0f) return 0;
    // With V 100, m 1.5, P 300 and D 200 this is 45000 / 200 = 225.
    return PlayerCredits_Truncate(static_cast<double>(typeValue * multiplier * pedKilled / defaultPedKilled));
}
