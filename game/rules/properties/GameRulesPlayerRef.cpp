// "game_rules_player" values by id (GameRulesPlayerRef.h).
#include "game/rules/properties/GameRulesPlayerRef.h"

#include <lua.hpp>

#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "game/core/rules/ICurrentGameRules.h"
#include "game/rules/properties/CGameRulesPlayerState.h"

CGameRulesPlayerState* GameRulesPlayer_Find(std::int32_t playerId) {
    // The id -1 is answered here, so the rules are not asked for it.
    if (playerId == kGameRulesNoPlayer) return nullptr;
    ICurrentGameRules* rules = ICurrentGameRules::Get();
    return rules ? rules->FindPlayer(playerId) : nullptr;
}

void GameRulesPlayer_PushId(lua_State* L, std::int32_t playerId) {
    qvLuaCell* cell = qv_LuaPushCellWithBox(L, sizeof(GameRulesPlayerBox), kGameRulesPlayerClassName);
    static_cast<GameRulesPlayerBox*>(cell->box)->playerId = playerId;
}

void GameRulesPlayer_Push(lua_State* L, std::int32_t playerId) {
    // The check holds for this moment only: the player may go later, so each use of the value must
    // find it again.
    if (GameRulesPlayer_Find(playerId)) {
        GameRulesPlayer_PushId(L, playerId);
    } else {
        lua_pushnil(L);
    }
}

void GameRulesPlayer_PushOrNil(lua_State* L, const CGameRulesPlayerState* state) {
    if (state) {
        // Reads the id from the state without asking the race, so the state must still be alive.
        GameRulesPlayer_PushId(L, state->GetPlayerId());
    } else {
        lua_pushnil(L);
    }
}

bool GameRulesPlayer_ReadId(lua_State* L, int index, std::int32_t* playerId) {
    const qvLuaCell* cell = qv_LuaToCellOf(L, index, kGameRulesPlayerClassName);
    if (!cell || !cell->box) return false;
    // The id is not looked up: it may be -1 or name a player that has gone. A null playerId makes
    // this a plain type test.
    if (playerId) *playerId = static_cast<const GameRulesPlayerBox*>(cell->box)->playerId;
    return true;
}
