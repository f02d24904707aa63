// PlayerCredits: the rules of credits, costs and bonuses as pure functions over plain facts, so that they
// can be checked row by row without a race; the game player gathers the facts and carries out the result.
//
//   rounding        every award and cost is rounded to whole fifties, never below 50:
//                   ((amount + 25) / 50) x 50 in 64-bit arithmetic, 0 becoming 50, clamped to int32
//   cost kinds      1 recovery, 2 repair, 3 jump start, 4 powerup, any other a generic cost: each with its
//                   announcement text and kind, all tagged "credits_spent"
//   bonus chance    a bonus text listed with a chance p is shown the first time a profile meets it and
//                   then with p per cent (p x 32768 > draw x 100 of a 15-bit draw); an unlisted text, and
//                   any text without a profile, always
//   multipliers     the product of the listed multipliers of a queue's texts (an unlisted text counts the
//                   default multiplier), at most the maximum
//   kill credits    (int)(V x m x P / D) of the pedestrian type's value V, the multiplier product m and the
//                   balancing's "ped_killed" P and "default_ped_killed" D credits; 0 when D is 0
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Cost kinds.
inline constexpr int kCostRecovery = 1;
inline constexpr int kCostRepair = 2;
inline constexpr int kCostJumpStart = 3;
inline constexpr int kCostPowerup = 4;
inline constexpr int kCostGeneric = 7;

inline constexpr const char* kCreditsAwardText = "UI_IG_ANNOUNCE_CREDITS_AWARD";
inline constexpr int kCreditsAwardKind = 2;
inline constexpr const char* kCreditsEarnedTag = "credits_earned";
inline constexpr const char* kCreditsSpentTag = "credits_spent";

struct CostAnnouncement {
    const char* text;
    int kind;
};

// A value made whole credits or milliseconds: truncated toward zero, clamped to int32, NaN as 0.
std::int32_t PlayerCredits_Truncate(double value);
// The amount rounded to whole fifties (see above).
std::int32_t PlayerCredits_Round(std::int64_t amount);
// The announcement of a cost kind.
CostAnnouncement PlayerCredits_CostAnnouncement(int costKind);

// Whether a bonus text may be shown. chances: the game parameters' table (null: none); tracked: whether the
// profile's active slot tracks the text already (null: no profile); draw: a 15-bit random draw. *track is
// set when the slot must start tracking the text now.
bool PlayerCredits_BonusAllowed(const std::unordered_map<std::u16string, float>* chances, const std::u16string& text,
                                const bool* tracked, int draw, bool* track);
// The same with the text's entry already looked up (CGameParameters::TryGetPercentageChance): chance null
// when the table lists no such text.
bool PlayerCredits_BonusAllowed(const float* chance, const bool* tracked, int draw, bool* track);

// The multiplier product of the texts.
float PlayerCredits_MultiplierProduct(const std::unordered_map<std::u16string, float>* multipliers,
                                      const std::vector<std::u16string>& texts, float defaultMultiplier, float maximum);

// The credits of a kill event; *divideByZero set when D was 0 (the result is then 0).
std::int32_t PlayerCredits_KillCredits(float typeValue, float multiplier, float pedKilled, float defaultPedKilled,
                                       bool* divideByZero);
