/*
 * Moves values between the Lua stack and the map elements' plain C++ types: two functions read a
 * script's arguments, and two push a result and return how many values they pushed.
 */
#include "game/hud/map/MapHudItems.h"

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"

bool MapHudLua_ReadRoutesOnly(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    const bool routesOnly = lua_gettop(L) >= 1 && lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    return routesOnly;
}

int MapHudLua_PushTokens(IStack& stack, const std::vector<std::int32_t>& tokens) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_createtable(L, static_cast<int>(tokens.size()), 0);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Passing through an unsigned type makes a negative token reach Lua as a large positive
        // number.
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::uint32_t>(tokens[i])));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int MapHudLua_PushSectorNodes(IStack& stack, const MapHudRouteTables& tables) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    qvU32 token = 501;
    // Without an argument the token stays 501, the second route token, which belongs to leg 1.
    if (lua_gettop(L) >= 1) stack.get_qvU32(token);
    return tables.Push(L, static_cast<std::int32_t>(token)) ? 1 : 0;
}

bool MapHudLua_ReadObjectTypeActive(IStack& stack, std::int32_t& type, bool& active, bool clearOnMismatch) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    if (lua_gettop(L) != 2) {
        // On this path type and active keep the caller's values.
        if (clearOnMismatch) lua_settop(L, 0);
        return false;
    }
    qvS32 value = 0;
    bool on = false;
    stack.get_qvS32(value);
    stack.get_qvBool(on);
    type = value;
    active = on;
    return true;
}
