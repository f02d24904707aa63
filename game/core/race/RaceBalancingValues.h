// RaceBalancingValues: the damage multipliers, repair prices, AI aggression settings and TRIAD limits that
// a race reads from the game balancing at every start and restart, kept in plain fields so that the
// damage, repair, AI and powerup code can read them every frame without a look-up. The race owns them
// (it fills them in its every-time set-up); other libraries read them through the race.
//
// A value whose balancing key or field is missing is 0 (the four career-node factors are 1 outside the
// first node of a single-player career).
#pragma once

#include <cstdint>

struct RaceBalancingValues {
    // ---- From the career-node family of keys ("node1_..." on the first node of a career) ----
    float repairFactor = 1.0f;
    float recoveryFactor = 1.0f;
    float humanToAIDamageFactor = 1.0f;
    float aiToHumanDamageFactor = 1.0f;
    float aiAttackersTimerMs = 0.0f;  // whole milliseconds
    std::int32_t aiAttackersCount = 0;
    float aiOpportunisticTimerMs = 0.0f;  // whole milliseconds
    float aiSpeedFactor = 0.0f;
    float aiSpeedCap = 0.0f;
    // ---- Read in every case ----
    float damageMasterFactor = 0.0f;
    float damageHumanBaseFactor = 0.0f;
    float damageAIBaseFactor = 0.0f;
    float damageHumanToWorldSP = 0.0f;
    float damageHumanToWorldMP = 0.0f;
    float damageAIToWorld = 0.0f;
    float damageHumanToAccessory = 0.0f;
    float damageAIToAccessory = 0.0f;
    float damageHumanToAI = 0.0f;  // times the human-to-AI damage factor
    float damageAIToHuman = 0.0f;  // times the AI-to-human damage factor
    float damageAIToAI = 0.0f;
    float damageHumanToHuman = 0.0f;
    float mpMinArmour = 0.0f;
    float mpMaxOffensive = 0.0f;
    float aiArmour = 0.0f;
    float aiOffensive = 0.0f;
    // The repair and price values, each times the repair factor.
    float crumplingRepairPerUnit = 0.0f;
    float reattachRepair = 0.0f;
    float splitMeldRepair = 0.0f;
    float missingWheelRepair = 0.0f;
    float bentAxleWheelRepair = 0.0f;
    float missingTyreRepair = 0.0f;
    float derimmedTyreRepair = 0.0f;
    float puncturedTyreRepair = 0.0f;
    float carRespawningPrice = 0.0f;
    float carUnwastingPrice = 0.0f;
    float spPowerupRespawnFactor = 0.0f;
};
