/*
 * Keeps Lua functions alive for native owners through two registry tables, one from number to
 * function and one from number to owner count. Creation stores the function and raises its count
 * to 1; later owners go through qv_LuaAddRefCount, and the drop that reaches 0 clears both
 * entries. The tables must change together, since a count left behind would be added to by the
 * next function given that number.
 */
#include "engine/scripting/stack/qv_LuaReference.h"

#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/system/diag/qv_Assert.h"

int qv_LuaCreateRef(lua_State* L) {
    QV_ASSERT_MSG(L && lua_gettop(L) >= 1, "a value on the stack to make a reference to");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    qv_LuaPushRegistrySlot(L, QV::kLuaRegReferences);
    // luaL_ref stores and pops the top value into the table at the given index, so the table goes
    // under the function.
    lua_insert(L, -2);
    const int reference = luaL_ref(L, -2);
    lua_pop(L, 1);
    qv_LuaAddRefCount(L, reference, 1);
    return reference;
}

void qv_LuaPushRef(lua_State* L, int reference) {
    QV_ASSERT_MSG(L, "a Lua state");
    qv_LuaPushRegistrySlot(L, QV::kLuaRegReferences);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, reference);
        lua_remove(L, -2);
    } else {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

int qv_LuaAddRefCount(lua_State* L, int reference, int delta) {
    QV_ASSERT_MSG(L, "a Lua state");
    qv_LuaPushRegistrySlot(L, QV::kLuaRegReferenceCounts);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_rawgeti(L, -1, reference);
    std::int32_t count = 0;
    if (!qv_LuaReadS32(L, -1, &count)) count = 0;
    lua_pop(L, 1);
    // A number without owners stops here, so a surplus drop never stores -1.
    if (count == 0 && delta < 0) {
        lua_pop(L, 1);
        return 0;
    }
    count += delta;
    lua_pushinteger(L, count);
    lua_rawseti(L, -2, reference);
    lua_pop(L, 1);
    return count;
}

void qv_LuaAddRef(lua_State* L, int reference) { qv_LuaAddRefCount(L, reference, 1); }

void qv_LuaDropRef(lua_State* L, int reference) {
    // This also holds when the count was already 0; qv_LuaReleaseRef checks for itself that the
    // slot still holds a function.
    if (qv_LuaAddRefCount(L, reference, -1) == 0) qv_LuaReleaseRef(L, reference);
}

void qv_LuaReleaseRef(lua_State* L, int reference) {
    QV_ASSERT_MSG(L, "a Lua state");
    // Number 0 is the free-list head itself; a free entry holds a number (the next free one).
    if (reference <= 0) return;
    qv_LuaPushRegistrySlot(L, QV::kLuaRegReferences);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, reference);
        const bool live = lua_isfunction(L, -1);
        lua_pop(L, 1);
        if (live) luaL_unref(L, -1, reference);
    }
    lua_pop(L, 1);
    qv_LuaPushRegistrySlot(L, QV::kLuaRegReferenceCounts);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_rawseti(L, -2, reference);
    }
    lua_pop(L, 1);
}
