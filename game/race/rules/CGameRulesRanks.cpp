// The players' "position" and "rank" as the rules write them (CGameRules.h, GameRulesRanking.h).
#include <vector>

#include <lua.hpp>

#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "game/core/rules/IGameRules.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/race/rules/CGameRules.h"
#include "game/race/rules/GameRulesRanking.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/rules/properties/GameRulesPlayerRef.h"
#include "game/rules/properties/RecordedProperties.h"

namespace {

const std::uint32_t& PositionKey() {
    static const std::uint32_t key = RecordedProperties_Key("position");
    return key;
}

const std::uint32_t& RankKey() {
    static const std::uint32_t key = RecordedProperties_Key("rank");
    return key;
}

}  // namespace

// The score comes from the module's own "get_sort_score", called with the player, or with nil for
// a missing one. UpdatePlayerRanks relies on getting a number in any case, so no result or an
// unreadable one gives 0.
double CGameRules::SortScore(CGameRulesPlayerState* player) {
    QV::CStack stack(*m_lua);
    lua_State* L = stack.getState();
    stack.clear();
    GameRulesPlayer_PushOrNil(L, player);
    const int results = stack.callModuleFunction(m_module.c_str(), "get_sort_score");
    double score = 0.0;
    // The results lie on top of the stack, so -results is the first of them: with 3 results it is
    // index -3.
    if (results > 0 && !qv_LuaReadNumber(L, -results, &score)) score = 0.0;
    stack.clear();
    return score;
}

// With forced 0 the script's scores decide the ranking; another value skips the script and goes to
// GameRules_ForceRanks. The old positions are gathered before anything is written.
void CGameRules::UpdatePlayerRanks(std::int32_t forced) {
    if (!m_race) return;
    std::vector<CGameRulesPlayerState*> states;
    std::vector<RankedPlayer> players;
    const std::int32_t count = m_race->GetListedPlayerCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CGameRulesPlayerState* state = m_race->GetListedPlayerProperties(i);
        RankedPlayer ranked;
        // A missing player takes part with an id no player has; it has no properties to write.
        ranked.id = state ? state->GetPlayerId() : kGameRulesNoPlayer;
        ranked.previousPosition = state ? state->GetProperties().GetS32(PositionKey(), 0) : 0;
        ranked.localHuman = state && state->GetPlayer() && state->GetPlayer()->IsLocalHuman();
        if (forced == 0) ranked.score = SortScore(state);
        states.push_back(state);
        players.push_back(ranked);
    }
    if (forced == 0) {
        GameRules_RankByScore(players);
    } else {
        GameRules_ForceRanks(players, forced);
    }
    for (const RankedPlayer& ranked : players) {
        // A position still 0 after the ranking writes nothing, so that player keeps the "position"
        // and "rank" it had.
        if (ranked.id == kGameRulesNoPlayer || ranked.position == 0) continue;
        for (CGameRulesPlayerState* state : states) {
            // The state is found again by id, not by index, so the writing does not depend on the
            // order the ranking leaves the players in.
            if (!state || state->GetPlayerId() != ranked.id) continue;
            RecordedProperties_SetS32(state->GetProperties(), PositionKey(), ranked.position);
            RecordedProperties_SetS32(state->GetProperties(), RankKey(), ranked.rank);
            break;
        }
    }
}

// A kind whose forced place is 0 gets the normal ranking by score.
void CGameRules::FinaliseRanks(std::int32_t kind) { UpdatePlayerRanks(GameRules_ForcedPlaceOfKind(kind)); }
