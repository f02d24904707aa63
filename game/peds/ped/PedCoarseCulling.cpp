/*
 * Answers the culling count and distance from the race's cache, falling back to the game
 * parameters' table for the current level and storing the result. Without a race there is no
 * cache, so each call looks the value up afresh and PedCull_SetDistance does nothing.
 */
#include "game/peds/ped/PedCoarseCulling.h"

#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"
#include "game/tuning/CGameParameters.h"

namespace {

RacePedCullValues* Cache() {
    ICurrentRace* race = ICurrentRace::Get();
    return race ? race->GetPedCullCache() : nullptr;
}

// The table's value under the level; a missing level is added with 0 (a budget of nothing), said once.
template <class Table>
auto LookUp(Table& table, std::int32_t level) {
    // The key is unsigned, so a negative level becomes a very large key instead of matching level
    // 0.
    const auto [at, added] = table.try_emplace(static_cast<qvU32>(level), typename Table::mapped_type{});
    if (added) qv_Log("PEDS: coarse culling level %d is missing from the game parameters' tables", level);
    return at->second;
}

}  // namespace

std::int32_t PedCull_GetLevel() {
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    return config ? config->GetPedCoarseCull() : 0;
}

std::int32_t PedCull_GetCount() {
    RacePedCullValues* cache = Cache();
    // A negative count marks an unfilled value; 0 is a real budget and is returned as it stands.
    if (cache && cache->count >= 0) return cache->count;
    CGameParameters* parameters = GameParameters_Current();
    const std::int32_t count = parameters ? LookUp(parameters->CoarseCulling_CountTable, PedCull_GetLevel()) : 0;
    if (cache) cache->count = count;
    return count;
}

float PedCull_GetDistance() {
    RacePedCullValues* cache = Cache();
    if (cache && cache->distance >= 0.0f) return cache->distance;
    CGameParameters* parameters = GameParameters_Current();
    const float distance = parameters ? LookUp(parameters->CoarseCulling_DistanceTable, PedCull_GetLevel()) : 0.0f;
    if (cache) cache->distance = distance;
    return distance;
}

void PedCull_SetDistance(float distance) {
    // Storing a negative distance makes the next PedCull_GetDistance look the value up again.
    if (RacePedCullValues* cache = Cache()) cache->distance = distance;
}
