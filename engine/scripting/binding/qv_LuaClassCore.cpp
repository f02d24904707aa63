#include "engine/scripting/binding/qv_LuaClassCore.h"

#include <cstring>

namespace {

// For a class without a field reader of its own, the generated "__index" only reads the metatable's raw
// field; a table as "__index" gives the same answers without a native call on every method look-up. The
// table is a copy of the metatable's fields (the generated "__index" among them, so obj.__index still reads
// that function), never the metatable itself, which scripts may not reach. The metatable is complete when
// this runs: nothing adds fields to it afterwards (registering the class again makes a new one).
void qvLuaIndexThroughCopy(lua_State* L) {
    // (metatable)
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, -3) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    lua_setfield(L, -2, "__index");
}

}  // namespace

void qv_LuaNewClassMetatable(lua_State* L, const char* class_name) {
    lua_newtable(L);
    qv_LuaPushRegistrySlot(L, QV::kLuaRegClassMetatables);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, class_name);
        lua_pushvalue(L, -3);
        lua_settable(L, -3);
    }
    lua_pop(L, 1);
    lua_pushstring(L, class_name);
    lua_setfield(L, -2, "___typename");
    // Shared by every context of the state: scripts may not read or replace it through getmetatable,
    // nor give a wrapper another one.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
}

void qv_LuaRegisterMetatable(lua_State* L, const qvLuaMetatableRows& rows) {
    qv_LuaNewClassMetatable(L, rows.class_name);
    bool own_gc = false;
    bool custom_index = false;
    for (int row = 0; rows.count < 0 || row < rows.count; ++row) {
        const char* name = rows.name(rows.table, row);
        if (!name) break;
        if (std::strcmp(name, "__index") == 0) {
            qv_LuaSetCustomIndexSlot(L, row);
            custom_index = true;
            continue;
        }
        if (std::strcmp(name, "__gc") == 0) own_gc = true;
        qv_LuaSetMethodClosure(L, name, row, rows.thunk);
    }
    if (!own_gc) qv_LuaSetFunctionField(L, "__gc", rows.collect);
    qv_LuaSetFunctionField(L, "__index", rows.index);
    if (!custom_index) qvLuaIndexThroughCopy(L);
    lua_pop(L, 1);
}

void qv_LuaPushClassMetatable(lua_State* L, const char* class_name) {
    qv_LuaPushRegistrySlot(L, QV::kLuaRegClassMetatables);
    if (!lua_istable(L, -1) || !class_name) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushstring(L, class_name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void qv_LuaSetMethodClosure(lua_State* L, const char* name, int index, lua_CFunction function) {
    lua_pushnumber(L, index);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, -2, name);
}

void qv_LuaSetFunctionField(lua_State* L, const char* name, lua_CFunction function) {
    if (!name) return;
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
}

void qv_LuaSetCustomIndexSlot(lua_State* L, int index) {
    lua_pushnumber(L, index);
    lua_setfield(L, -2, "__0");
}

void qv_LuaGetCustomIndexSlot(lua_State* L) { qv_LuaGetCustomIndexSlotBelow(L, 1); }

void qv_LuaGetCustomIndexSlotBelow(lua_State* L, int depth) {
    // The key string is kept in the registry: pushing it from its text would hash it and look it up in
    // the state's strings on every field read of every class with its own field reader.
    lua_rawgeti(L, LUA_REGISTRYINDEX, QV::kLuaRegCustomIndexKey);
    if (lua_type(L, -1) != LUA_TSTRING) {
        // A state of the layer holds false there until the first use; any other state keeps its slot.
        const bool unmade = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
        lua_pop(L, 1);
        lua_pushliteral(L, "__0");
        if (unmade) {
            lua_pushvalue(L, -1);
            lua_rawseti(L, LUA_REGISTRYINDEX, QV::kLuaRegCustomIndexKey);
        }
    }
    lua_rawget(L, -1 - depth);
}

void qv_LuaRegisterGlobalFunction(lua_State* L, const char* name, lua_CFunction function) {
    lua_pushcfunction(L, function);
    lua_setglobal(L, name);
}

void qv_LuaSetPointerClosure(lua_State* L, const char* name, void* pointer, lua_CFunction function) {
    if (!name) return;
    lua_pushlightuserdata(L, pointer);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, -2, name);
}

void qv_LuaPushObjectCache(lua_State* L) { qv_LuaPushRegistrySlot(L, QV::kLuaRegObjectCache); }

void qv_Lua_ClearObjectEntry(lua_State* L, const void* object) {
    if (!L || !object) return;
    qv_LuaPushObjectCache(L);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}
