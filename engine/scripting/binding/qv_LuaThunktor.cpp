/*
 * Wraps a native callable in a Lua closure and destroys it when the closure is collected. A push
 * stores the thunktor in a tagged userdata, gives that userdata the shared metatable and makes it
 * the closure's single upvalue. Calls read the cell back from the upvalue and collection empties
 * the same cell, so both pass the same tag check first.
 */
#include "engine/scripting/binding/qv_LuaThunktor.h"

#include "engine/scripting/stack/qv_LuaGuard.h"

namespace {

// The payload of a thunktor userdata; the tag tells it apart from any other userdata of the same size.
struct QvLuaThunkCell {
    QV::ILuaThunktor* thunktor;
    const void* tag;
};

char g_qvLuaThunkTag;

QvLuaThunkCell* qvLuaToThunkCell(lua_State* L, int index) {
    // The size is tested before the tag, since a smaller userdata has no tag to read.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(QvLuaThunkCell)) return nullptr;
    auto* cell = static_cast<QvLuaThunkCell*>(lua_touserdata(L, index));
    return cell->tag == &g_qvLuaThunkTag ? cell : nullptr;
}

}  // namespace

void qv_LuaPushThunkMetatable(lua_State* L) {
    qv_LuaPushRegistrySlot(L, QV::kLuaRegThunktorMetatable);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, qv_LuaThunktorGc);
    lua_setfield(L, -2, "__gc");
    // lua_rawseti pops what it stores, so the copy goes to the registry and the table stays on the
    // top for the caller.
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, QV::kLuaRegThunktorMetatable);
}

void qv_LuaPushThunktorClosure(lua_State* L, QV::ILuaThunktor* thunktor) {
    if (!thunktor) {
        lua_pushnil(L);
        return;
    }
    try {
        auto* cell = static_cast<QvLuaThunkCell*>(lua_newuserdata(L, sizeof(QvLuaThunkCell)));
        cell->thunktor = thunktor;
        cell->tag = &g_qvLuaThunkTag;
    } catch (...) {
        delete thunktor;
        throw;
    }
    qv_LuaPushThunkMetatable(L);
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, qv_LuaCallThunktor, 1);
}

int qv_LuaThunktorGc(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        if (QvLuaThunkCell* cell = qvLuaToThunkCell(L, 1)) {
            QV::ILuaThunktor* thunktor = cell->thunktor;
            // Cleared before the delete, so a second run deletes null and a later call raises the
            // null-object error.
            cell->thunktor = nullptr;
            delete thunktor;
        }
        return 0;
    });
}

int qv_LuaCallThunktor(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        QV::CLuaStack stack(L);
        QvLuaThunkCell* cell = qvLuaToThunkCell(L, lua_upvalueindex(1));
        if (!cell || !cell->thunktor) stack.error("Attempt to call null object (did you type '.' instead of ':') ?");
        const int count = cell->thunktor->Call(stack);
        // Leftover arguments count too: a Call that returns 1 but leaves one argument under its
        // result has 2 values on the stack, and raises.
        if (count != lua_gettop(L)) {
            stack.error("call parameter mismatch - too many or too few a parameter count declared in call back");
        }
        return lua_gettop(L);
    });
}
