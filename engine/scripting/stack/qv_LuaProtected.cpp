/*
 * Runs Lua operations that can raise inside lua_pcall, so that a failure comes back as a status
 * code. The work sits in small steps with the lua_CFunction signature; the call helpers slide a
 * step under its arguments and run it. The global and collection helpers build on this and pass a
 * failure to qv_LuaReportError.
 */
#include "engine/scripting/stack/qv_LuaProtected.h"

#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGuard.h"

namespace {

struct QvLuaStep {
    qvLuaStepBody body;
    void* user;
};

int qvLuaRunBody(lua_State* L) {
    // The step arrives as an upvalue, so the body finds nothing but its own arguments on the
    // stack.
    auto* step = static_cast<QvLuaStep*>(lua_touserdata(L, lua_upvalueindex(1)));
    return qv_LuaGuarded(L, [L, step] { return step->body(L, step->user); });
}

int qvLuaGetGlobalStep(lua_State* L) {
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
}

int qvLuaSetGlobalStep(lua_State* L) {
    // (value, name)
    lua_insert(L, 1);
    // lua_settable takes the value from the top and the key from below it, hence the swap before
    // it.
    lua_settable(L, LUA_GLOBALSINDEX);
    return 0;
}

int qvLuaCollectStep(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

}  // namespace

int qv_LuaCallGlobalStep(lua_State* L) {
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_GLOBALSINDEX);
    // The function takes over the name's slot: (name, a, b) becomes (function, a, b), and the call
    // passes 3 - 1 = 2 arguments.
    lua_replace(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
    return 0;
}

int qv_LuaProtectedCall(lua_State* L, lua_CFunction step, int nargs, int nresults) {
    lua_pushcfunction(L, step);
    // With two arguments the step goes to -3, below both, where lua_pcall expects the function.
    lua_insert(L, -(nargs + 1));
    return lua_pcall(L, nargs, nresults, 0);
}

int qv_LuaProtectedBody(lua_State* L, int nargs, int nresults, qvLuaStepBody body, void* user) {
    // A local is enough here, because lua_pcall has finished with the pointer before this frame
    // ends.
    QvLuaStep step{body, user};
    lua_pushlightuserdata(L, &step);
    lua_pushcclosure(L, qvLuaRunBody, 1);
    lua_insert(L, -(nargs + 1));
    return lua_pcall(L, nargs, nresults, 0);
}

void qv_LuaProtectedGetGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    if (qv_LuaProtectedCall(L, qvLuaGetGlobalStep, 1, 1) != 0) {
        qv_LuaReportError(L);
        lua_pushnil(L);
    }
}

bool qv_LuaProtectedSetGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    if (qv_LuaProtectedCall(L, qvLuaSetGlobalStep, 2, 0) == 0) return true;
    qv_LuaReportError(L);
    return false;
}

bool qv_LuaProtectedCollect(lua_State* L) {
    if (qv_LuaProtectedCall(L, qvLuaCollectStep, 0, 0) == 0) return true;
    qv_LuaReportError(L);
    return false;
}

bool qv_LuaRawField(lua_State* L, int index, const char* name) {
    index = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    if (!lua_istable(L, index)) {
        lua_pushnil(L);
        return false;
    }
    lua_pushstring(L, name);
    lua_rawget(L, index);
    return !lua_isnil(L, -1);
}
