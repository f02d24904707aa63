/*
 * Gives scripts a table that holds nothing itself: every read and write falls through to C
 * functions that work on a C++ map. Both functions share one userdata box holding the map's
 * address, and the registry holds that box too. Publishing builds the box and table and registers
 * the module; withdrawing nulls the box, so tables still held by scripts go quiet instead of
 * reaching a map that may be gone.
 */
#include "game/frontend/RulesParametersModule.h"

#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/ui/properties/qv_ZorvProperty.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr const char* kQvRulesModule = "game_rules_parameters";

// The map a table reads and writes, kept in a userdata the table's functions share; null once withdrawn.
RulesParameterMap* MapOf(lua_State* L) {
    auto** box = static_cast<RulesParameterMap**>(lua_touserdata(L, lua_upvalueindex(1)));
    return box ? *box : nullptr;
}

// Pushes exactly one value whatever the type, as the caller reports one result. The 64-bit types
// go through lua_Number, a double in stock Lua, so whole numbers beyond 2^53 may be rounded.
void PushValue(lua_State* L, const CZorvProperty& property) {
    switch (property.getType()) {
        case kQvPropertyType_U64: lua_pushnumber(L, static_cast<lua_Number>(property.getU64())); break;
        case kQvPropertyType_S64: lua_pushnumber(L, static_cast<lua_Number>(property.getS64())); break;
        case kQvPropertyType_U32: lua_pushnumber(L, property.getU32()); break;
        case kQvPropertyType_S32: lua_pushnumber(L, property.getS32()); break;
        case kQvPropertyType_Float: lua_pushnumber(L, property.getFloat()); break;
        case kQvPropertyType_Text: lua_pushstring(L, property.getText()); break;
        case kQvPropertyType_Bool: lua_pushboolean(L, property.getBool()); break;
        default: lua_pushnil(L); break;
    }
}

// __index(table, name)
int ReadParameter(lua_State* L) {
    RulesParameterMap* map = MapOf(L);
    // The type is tested first because lua_tostring would also accept a number; a numeric key
    // reads nil here.
    const char* name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const auto found = map && name ? map->find(name) : RulesParameterMap::iterator();
    // The map and name tests must come first: without them the iterator is only a placeholder and
    // must not be compared.
    if (!map || !name || found == map->end() || !found->second) {
        lua_pushnil(L);
        return 1;
    }
    PushValue(L, *found->second);
    return 1;
}

// A U32 property given 7 stays U32; given -1 it becomes S32, and given 2.5 a float. Infinity
// passes the whole-number test but fails both ranges, so it ends as a float, as NaN does.
void StoreNumber(CZorvProperty& property, lua_Number value) {
    const bool whole = std::floor(value) == value;
    if (property.getType() == kQvPropertyType_U32 && whole && value >= 0 && value <= UINT32_MAX)
        property.setU32(static_cast<std::uint32_t>(value));
    else if (whole && value >= INT32_MIN && value <= INT32_MAX)
        property.setS32(static_cast<std::int32_t>(value));
    else
        property.setFloat(static_cast<float>(value));
}

// __newindex(table, name, value)
int WriteParameter(lua_State* L) {
    RulesParameterMap* map = MapOf(L);
    if (!map || lua_type(L, 2) != LUA_TSTRING) return 0;
    const std::string name = lua_tostring(L, 2);
    if (lua_isnil(L, 3)) {
        map->erase(name);
        return 0;
    }
    // The lookup makes an empty entry for a new name, which the next line must fill before the
    // value is stored.
    std::unique_ptr<CZorvProperty>& property = (*map)[name];
    if (!property) property = std::make_unique<CZorvProperty>();
    switch (lua_type(L, 3)) {
        case LUA_TNUMBER: StoreNumber(*property, lua_tonumber(L, 3)); break;
        case LUA_TSTRING: property->setString(lua_tostring(L, 3)); break;
        case LUA_TBOOLEAN: property->setBool(lua_toboolean(L, 3) != 0); break;
        default: return luaL_error(L, "%s.%s: a number, text or bool is expected", kQvRulesModule, name.c_str());
    }
    return 0;
}

// The value on top (the module's table, or nil) becomes the loaded module and, as Lua's own modules are,
// the global of its name: the automated runs' game settings are written through that global's path.
void SetLoadedModule(lua_State* L) {
    // The copy is needed because lua_setglobal pops its value, while the original is still wanted
    // for package.loaded. There it lies at -3, below "package" and "loaded".
    lua_pushvalue(L, -1);
    lua_setglobal(L, kQvRulesModule);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaded");
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -3);
            lua_setfield(L, -2, kQvRulesModule);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
}

}  // namespace

int RulesParameters_Publish(lua_State* L, RulesParameterMap* map) {
    if (!L) return LUA_NOREF;
    auto** box = static_cast<RulesParameterMap**>(lua_newuserdata(L, sizeof(RulesParameterMap*)));
    *box = map;
    // This table must stay empty, since Lua calls __index and __newindex only for keys the table
    // lacks.
    lua_newtable(L);  // the module
    lua_newtable(L);  // its metatable
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, qv_LuaGuard<ReadParameter>, 1);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, qv_LuaGuard<WriteParameter>, 1);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    SetLoadedModule(L);
    // The registry keeps the box, so that withdrawing finds it even when scripts dropped the module.
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void RulesParameters_Withdraw(lua_State* L, int handle) {
    if (!L || handle == LUA_NOREF || handle == LUA_REFNIL) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, handle);
    // The functions hold the same box as their upvalue, so clearing it once cuts off both, even
    // after the registry lets go of it.
    if (auto** box = static_cast<RulesParameterMap**>(lua_touserdata(L, -1))) *box = nullptr;
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, handle);
    // Nil in the module's place clears the global and the package.loaded entry.
    lua_pushnil(L);
    SetLoadedModule(L);
}
