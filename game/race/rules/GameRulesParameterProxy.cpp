// The rule parameters' proxy table (GameRulesParameterProxy.h).
#include "game/race/rules/GameRulesParameterProxy.h"

#include <string>

#include <lua.hpp>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/GameSetupData.h"

namespace {

// Routes the fields of a Lua table to the rule parameters without storing anything in the table
// itself, so that later reads and writes keep reaching the metamethods. Both closures carry the
// parameters' address as their first upvalue, and this function fetches it; a null address comes
// back as null, which each caller tests.
GameSetupData* ParametersOf(lua_State* L) { return static_cast<GameSetupData*>(lua_touserdata(L, lua_upvalueindex(1))); }

// __index(table, name)
int ReadParameter(lua_State* L) {
    GameSetupData* parameters = ParametersOf(L);
    const CZorvProperty* parameter =
        parameters && lua_type(L, 2) == LUA_TSTRING ? parameters->FindRulesParameter(lua_tostring(L, 2), false) : nullptr;
    lua_settop(L, 0);
    QV::CLuaStack stack(L);
    // A property that pushes nothing still has to give one result, so nil takes its place.
    if (!parameter || qv_Lua_PushZorvProperty(stack, *parameter) == 0) lua_pushnil(L);
    return 1;
}

// __newindex(table, name, value)
int WriteParameter(lua_State* L) {
    GameSetupData* parameters = ParametersOf(L);
    // The type is tested before lua_tostring, which would turn a number key into text in place.
    if (!parameters || ICurrentRace::Get() || lua_type(L, 2) != LUA_TSTRING) return 0;
    const std::string name = lua_tostring(L, 2);
    CZorvProperty* parameter = parameters->FindRulesParameter(name.c_str(), true);
    if (!parameter) return 0;
    // Takes off the table and then the name, which has moved down to index 1; the value is left
    // alone at index 1 for the conversion.
    lua_remove(L, 1);
    lua_remove(L, 1);
    QV::CLuaStack stack(L);
    qv_Lua_GetZorvProperty(stack, *parameter);
    return 0;
}

// Expects the module's table on top of the stack and leaves it there. With the entry in place,
// require(name) returns the table without looking for a file.
void StoreAsLoadedModule(lua_State* L, const char* name) {
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaded");
        if (lua_istable(L, -1)) {
            // From the top down: "loaded", "package", the module's table, hence -3.
            lua_pushvalue(L, -3);
            lua_setfield(L, -2, name);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace

void qv_Lua_PublishPropertyProxy(QV::CLua& lua, const char* name, GameSetupData* parameters) {
    if (!name) return;
    QV::CStack stack(lua);
    lua_State* L = stack.getState();
    lua_newtable(L);
    lua_newtable(L);
    lua_pushlightuserdata(L, parameters);
    lua_pushcclosure(L, qv_LuaGuard<ReadParameter>, 1);
    lua_setfield(L, -2, "__index");
    // lua_pushcclosure pops its upvalue, so the address is pushed again for the second closure.
    lua_pushlightuserdata(L, parameters);
    lua_pushcclosure(L, qv_LuaGuard<WriteParameter>, 1);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    StoreAsLoadedModule(L, name);
    // Pops the table, so this comes after the module entry, which needs it on top.
    lua_setglobal(L, name);
}
