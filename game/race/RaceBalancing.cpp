#include "game/race/RaceBalancing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/race/RaceBalancingValues.h"
#include "game/rules/balancing/CGameBalancingManager.h"

namespace {

// The career node whose keys carry the "node1_" prefix.
constexpr std::int32_t kQvFirstCareerNode = 1;
// Seconds to whole milliseconds: truncated after a small nudge, so 1.5 gives 1500.
constexpr double kQvMsNudge = 0.0001;

// A node's number as it is stored: a bool as 1 or 0, an integer or a double as its value; 0 for any other
// kind of node.
double NodeNumber(const QV::CDataObject& node) {
    switch (node.GetType()) {
    case QV::CDataObject::kBool:
        return node.GetBool() ? 1.0 : 0.0;
    case QV::CDataObject::kInt:
        return node.GetInt();
    case QV::CDataObject::kDouble:
        return node.GetDouble();
    default:
        return 0.0;
    }
}

// The number in the field of the key's balancing entry; 0 when the key or the field is missing.
double ReadNumber(const char* key, const char* field) {
    QV::CDataObject entry;
    if (!field || !GameBalancing_GetValue(key, &entry)) return 0.0;
    const QV::CDataObject* value = entry.FindPath(field);
    return value ? NodeNumber(*value) : 0.0;
}

float ReadFloat(const char* key, const char* field) { return static_cast<float>(ReadNumber(key, field)); }

// Truncated towards zero into 32 bits; a number beyond the range (a script's) saturates.
std::int32_t Saturate(double value) {
    if (std::isnan(value)) return 0;
    const double low = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    const double high = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), low, high));
}

// A timer's seconds as whole milliseconds, kept as a float.
float ReadTimerMs(const char* key) { return static_cast<float>(Saturate(ReadNumber(key, "time") * 1000.0 + kQvMsNudge)); }

// The keys of one family of AI values.
struct AIKeys {
    const char* attackersTimer;
    const char* attackersCount;
    const char* opportunisticTimer;
    const char* speedFactor;
    const char* speedCap;
};
constexpr AIKeys kQvNormalKeys = {"AI_attackers_timer", "AI_attackers_count", "AI_opportunistic_timer", "AI_speed_factor",
                                  "AI_speed_cap"};
constexpr AIKeys kQvFirstNodeKeys = {"node1_AI_attackers_timer", "node1_AI_attackers_count", "node1_AI_opportunistic_timer",
                                     "node1_AI_speed_factor", "node1_AI_speed_cap"};

// The values read in every case, in the order of their keys: (key, field, member).
struct CachedRow {
    const char* key;
    const char* field;
    float RaceBalancingValues::*value;
};
constexpr CachedRow kQvCachedRows[] = {
    {"damage_master_factor", "factor", &RaceBalancingValues::damageMasterFactor},
    {"damage_human_base_factor", "factor", &RaceBalancingValues::damageHumanBaseFactor},
    {"damage_AI_base_factor", "factor", &RaceBalancingValues::damageAIBaseFactor},
    {"damage_human_to_world_SP", "factor", &RaceBalancingValues::damageHumanToWorldSP},
    {"damage_human_to_world_MP", "factor", &RaceBalancingValues::damageHumanToWorldMP},
    {"damage_AI_to_world", "factor", &RaceBalancingValues::damageAIToWorld},
    {"damage_human_to_accessory", "factor", &RaceBalancingValues::damageHumanToAccessory},
    {"damage_AI_to_accessory", "factor", &RaceBalancingValues::damageAIToAccessory},
    {"damage_human_to_AI", "factor", &RaceBalancingValues::damageHumanToAI},
    {"damage_AI_to_human", "factor", &RaceBalancingValues::damageAIToHuman},
    {"damage_AI_to_AI", "factor", &RaceBalancingValues::damageAIToAI},
    {"damage_human_to_human", "factor", &RaceBalancingValues::damageHumanToHuman},
    {"MP_TRIAD_limits", "min_armour", &RaceBalancingValues::mpMinArmour},
    {"MP_TRIAD_limits", "max_offensive", &RaceBalancingValues::mpMaxOffensive},
    {"AI_TRIAD", "armour", &RaceBalancingValues::aiArmour},
    {"AI_TRIAD", "offensive", &RaceBalancingValues::aiOffensive},
    {"crumpling_repair_per_unit", "credits", &RaceBalancingValues::crumplingRepairPerUnit},
    {"reattach_repair", "credits", &RaceBalancingValues::reattachRepair},
    {"split_meld_repair", "factor", &RaceBalancingValues::splitMeldRepair},
    {"missing_wheel_repair", "credits", &RaceBalancingValues::missingWheelRepair},
    {"bent_axle_wheel_repair", "credits", &RaceBalancingValues::bentAxleWheelRepair},
    {"missing_tyre_repair", "credits", &RaceBalancingValues::missingTyreRepair},
    {"derimmed_tyre_repair", "credits", &RaceBalancingValues::derimmedTyreRepair},
    {"punctured_tyre_repair", "credits", &RaceBalancingValues::puncturedTyreRepair},
    {"car_respawning", "credits", &RaceBalancingValues::carRespawningPrice},
    {"car_unwasting", "credits", &RaceBalancingValues::carUnwastingPrice},
};
// The repair and price rows (from "crumpling_repair_per_unit" to "car_unwasting") take the repair factor.
constexpr std::size_t kQvFirstPriceRow = 16;
constexpr std::size_t kQvPriceRows = 10;
static_assert(kQvFirstPriceRow + kQvPriceRows == std::size(kQvCachedRows), "the price rows end the table");

}  // namespace

float RaceBalancing_ReadField(const char* key, const char* field) { return ReadFloat(key, field); }

void RaceBalancing_Cache(RaceBalancingValues* out, bool networkSession, std::int32_t careerNode) {
    RaceBalancingValues& v = *out;
    v.repairFactor = v.recoveryFactor = v.humanToAIDamageFactor = v.aiToHumanDamageFactor = 1.0f;
    const bool firstNode = !networkSession && careerNode == kQvFirstCareerNode;
    if (firstNode) {
        v.repairFactor = ReadFloat("node1_repair_factor", "factor");
        v.recoveryFactor = ReadFloat("node1_recovery_factor", "factor");
        v.humanToAIDamageFactor = ReadFloat("node1_human_to_AI_damage_factor", "factor");
        v.aiToHumanDamageFactor = ReadFloat("node1_AI_to_human_damage_factor", "factor");
    }
    const AIKeys& keys = firstNode ? kQvFirstNodeKeys : kQvNormalKeys;
    v.aiAttackersTimerMs = ReadTimerMs(keys.attackersTimer);
    v.aiAttackersCount = Saturate(ReadNumber(keys.attackersCount, "count"));
    v.aiOpportunisticTimerMs = ReadTimerMs(keys.opportunisticTimer);
    v.aiSpeedFactor = ReadFloat(keys.speedFactor, "factor");
    v.aiSpeedCap = ReadFloat(keys.speedCap, "speed");
    for (const CachedRow& row : kQvCachedRows) v.*row.value = ReadFloat(row.key, row.field);
    for (std::size_t i = kQvFirstPriceRow; i < kQvFirstPriceRow + kQvPriceRows; ++i) v.*kQvCachedRows[i].value *= v.repairFactor;
    v.damageHumanToAI *= v.humanToAIDamageFactor;
    v.damageAIToHuman *= v.aiToHumanDamageFactor;
    v.spPowerupRespawnFactor = ReadFloat("SP_powerup_respawn_factor", "factor");
}

bool RaceBalancing_FindCached(const RaceBalancingValues& values, const char* key, float* out) {
    if (!key) return false;
    for (const CachedRow& row : kQvCachedRows) {
        // Two rows share "MP_TRIAD_limits" and two "AI_TRIAD": those are entries, not single values.
        if (std::strcmp(row.key, key) == 0 && std::strcmp(row.key, "MP_TRIAD_limits") != 0 &&
            std::strcmp(row.key, "AI_TRIAD") != 0) {
            *out = values.*row.value;
            return true;
        }
    }
    if (std::strcmp(key, "SP_powerup_respawn_factor") == 0) {
        *out = values.spPowerupRespawnFactor;
        return true;
    }
    return false;
}
