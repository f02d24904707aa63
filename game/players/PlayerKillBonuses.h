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
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/peds/ped/PedKillFacts.h"
#include "game/vehicles/damage/MotionCode.h"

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

// ---- Texts of a kill or an impact --------------------------------------------------------------------------

// One text a rule gives: shown now (a kill) or queued (an impact) with its kind, or a delayed bonus that
// waits for its condition (mode 0: still turning; 1: still as fast as the threshold; 2: still falling).
struct BonusAward {
    const char* tag = nullptr;
    int kind = 0;
    bool delayed = false;
    int mode = 0;
    float threshold = 0.0f;
    bool forVictim = false;  // an impact's delayed bonus about the victim vehicle (else about the attacker)
};

inline constexpr int kBonusKindPed = 11;
inline constexpr int kBonusKindVehicleAttacker = 9;
inline constexpr int kBonusKindVehicleVictim = 10;
inline constexpr int kDelayedModeRotation = 0;
inline constexpr int kDelayedModeSpeed = 1;
inline constexpr int kDelayedModeFalling = 2;
inline constexpr const char* kStatCollateral = "suck_parts_collateral_damage_bonus";

// The game parameters the kill's style rules read (speeds in mph, the chase in seconds, the share in percent).
struct PedKillParameters {
    float cleanShotSpeed = 0.0f;
    float longLaunchBeforeSpeed = 0.0f;
    float longLaunchAfterSpeed = 0.0f;
    float fallToDeathDistance = 0.0f;
    float hideNSeekPercent = 0.0f;
    float runRabbitDuration = 0.0f;
};

// What the style rules give after the combo, in the order they are shown.
struct PedKillStyle {
    std::vector<BonusAward> awards;
    bool collateral = false;  // a vehicle's part struck: "suck_parts_collateral_damage_bonus" is recorded
    bool piledriver = false;  // impaled just before: the piledriver check runs instead of tail ram / splatter
};

// The rules of a kill after its combo step: spin, the attacker's kind and style, the head and aerial hits,
// launches, tail ram or splatter, the fall, the ped's state and fire. comboCount: the run's count with this
// kill; splatter: the kill's credit flag.
PedKillStyle PlayerBonus_PedKillStyle(const PedKillFacts& facts, const PedKillParameters& parameters, int comboCount,
                                      bool splatter);

// What the impact rules read of a hit between two vehicles. Directions are world unit vectors; velocities
// in metres per second. The hit direction runs from the attacker's centre to the victim's.
struct VehicleImpactFacts {
    bool victimProtected = false;
    MotionCode attacker = 0;  // A
    MotionCode victim = 0;    // B
    qvV3 hitDirection{};
    qvV3 attackerForward{};
    qvV3 victimForward{};
    qvV3 attackerVelocity{};
    qvV3 victimVelocity{};
};

// The game parameters the impact rules read (speeds in mph; the two cosines kept beside the angles).
struct VehicleImpactParameters {
    float midAirBeforeSpeed = 0.0f;
    float sideSwipeBeforeSpeed = 0.0f;
    float sideSwipeAfterSpeed = 0.0f;
    float headbangerCulpritSpeed = 0.0f;
    float headbangerVictimSpeed = 0.0f;
    float headOnSpeed = 0.0f;
    float headOnCos = 1.0f;
    float tailRamCulpritSpeed = 0.0f;
    float tailRamVictimMinSpeed = 0.0f;
    float tailRamSpeedDifferential = 0.0f;
    float tailRamCos = 1.0f;
};

// The texts of one hit, in order; empty for a protected victim. The delayed ones carry their mode; their
// credits are the caller's (the pending queue's multiplier product times the impact's value).
std::vector<BonusAward> PlayerBonus_VehicleImpact(const VehicleImpactFacts& facts, const VehicleImpactParameters& parameters);

