// The race's cached balancing values (RaceBalancingValues), read from the game balancing at every start
// and restart of a race.
#pragma once

#include <cstdint>

struct RaceBalancingValues;

// Fills the values from the installed balancing manager: the "node1_" family of AI keys and the four career
// factors on the first node of a single-player career (never in a network session), the normal AI keys
// and factors of 1 otherwise; then every damage, TRIAD, repair and respawn value, the repair prices times
// the repair factor.
void RaceBalancing_Cache(RaceBalancingValues* out, bool networkSession, std::int32_t careerNode);
// The number under the field of the key's balancing entry (a bool as 1 or 0, an integer or a double as its
// value); 0 when the key or the field is missing or holds no number.
float RaceBalancing_ReadField(const char* key, const char* field);
// The cached value under its balancing key ("damage_master_factor", "crumpling_repair_per_unit", ...);
// false for a key that is not cached.
bool RaceBalancing_FindCached(const RaceBalancingValues& values, const char* key, float* out);
