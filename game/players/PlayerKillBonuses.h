// The style rules of pedestrian kills: the combo and strike run of a player's kills, and the piledriver
// check over the motion codes of the killed pedestrian's impact record. Pure functions over the facts the
// pedestrian and impact code gather; the player carries out what they answer (texts, statistics, graph
// events).
//
// Times are the engine's millisecond clocks; gaps are taken as signed 32-bit differences, so a clock that
// wraps never breaks a run.
//
// Threads: the race thread.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/damage/MotionCode.h"

// What the piledriver check reads of a killed pedestrian's impact record.
struct PedImpactFacts {
    bool hasRecord = false;
    bool attackerIsVehicle = false;
    MotionCode attacker = 0;  // A
    MotionCode victim = 0;    // B
    qvV3 hitDirection{};     // unpacked
    std::int32_t hitTimeMs = 0;
    std::uint8_t k0 = 0;
    std::uint8_t k1 = 0;
};

// The bonus text of a piledriver, tail-ram piledriver or smear, or null.
const char* PlayerBonus_Piledriver(const PedImpactFacts& facts);

// The parameters of the combo and strike run (from the game parameters).
struct ComboParameters {
    float maxComboTimeGap = 0.0f;   // seconds
    std::int32_t maxComboMultiplier = 0;
    float maxStrikeTimeGap = 0.0f;  // seconds
    std::int32_t strikeCountRequired = 0;
    float strikePedDistance = 0.0f;
};

// A player's run of kills.
struct ComboState {
    static constexpr float kNoStrikeHeight = 100000.0f;

    bool hasPrevious = false;
    std::int32_t previousMs = 0;
    std::int32_t comboCount = 0;
    std::int32_t comboStartMs = 0;
    std::int32_t strikeCount = 0;
    bool strikeStarted = false;
    qvV3 strikeCentre{0.0f, kNoStrikeHeight, 0.0f};
};

// One kill's place in the run.
struct ComboOutcome {
    bool continued = false;      // inside the gap of the previous kill
    bool strike = false;         // "UI_IG_BONUS_STRIKE_UCASE", the sound and graph event 2
    bool comboText = false;      // the combo count is announced
    std::int32_t comboCount = 0;
    bool recordTimesTen = false;  // "number_of_x_10_combos"
};

// The kill at timeMs of a pedestrian at position (detached: lifted off the ground, never part of a
// strike); byVehicle: a vehicle struck it; k0: the record's K0 byte is set.
ComboOutcome PlayerBonus_Combo(ComboState& state, const ComboParameters& parameters, std::int32_t timeMs,
                               bool byVehicle, const qvV3& position, bool detached, bool k0);

inline constexpr const char* kBonusStrike = "UI_IG_BONUS_STRIKE_UCASE";
inline constexpr const char* kStatTimesTenCombos = "number_of_x_10_combos";
inline constexpr int kGraphEventStrike = 2;
