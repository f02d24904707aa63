#include "engine/scripting/stack/qv_LuaError.h"

#include <cstdio>
#include <cstring>

#include "engine/scripting/stack/qv_LuaListing.h"
#include "engine/scripting/stack/qv_LuaProtected.h"
#include "engine/system/diag/qv_Log.h"

namespace QV {

CLuaPanic::CLuaPanic(const char* text) noexcept {
    std::snprintf(m_text, sizeof m_text, "%s", text ? text : "");
}

}  // namespace QV

void qv_LuaRaiseErrorV(lua_State* L, const char* format, va_list args) {
    char text[512] = {};
    std::vsnprintf(text, sizeof text, format, args);
    lua_settop(L, 0);
    luaL_where(L, 1);
    lua_pushfstring(L, "\n%s\n\n", text);
    lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}

void qv_LuaRaiseErrorF(lua_State* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    qv_LuaRaiseErrorV(L, format, args);
}

void qv_LuaRaiseError(lua_State* L, const char* message) { qv_LuaRaiseErrorF(L, "%s", message ? message : ""); }

namespace {

// (text or nil): calls the global "print" with it, when print is a function.
int qvLuaCallPrint(lua_State* L) {
    lua_getglobal(L, "print");
    if (!lua_isfunction(L, -1)) return 0;
    lua_insert(L, 1);
    lua_call(L, 1, 0);
    return 0;
}

}  // namespace

void qv_LuaPrint(lua_State* L, const char* text) {
    // The look-up runs script code too (an "__index" on the globals), so it is protected with the call;
    // a failure is dropped here, as reporting it would print again.
    if (text) {
        lua_pushstring(L, text);
    } else {
        lua_pushnil(L);
    }
    if (qv_LuaProtectedCall(L, qvLuaCallPrint, 1, 0) != 0) lua_pop(L, 1);
    qv_Log("[lua] %s", text ? text : "nil");
}

void qv_LuaReportError(lua_State* L) {
    if (lua_gettop(L) == 0 || lua_isnil(L, -1)) return;
    const int kind = lua_type(L, -1);
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
        // Print from a copy of the text: printing may run scripts that collect the error value.
        lua_pushvalue(L, -1);
        const char* text = lua_tostring(L, -1);
        qv_LuaPrint(L, text);
        lua_pop(L, 1);
    } else {
        qv_LuaDumpStack(L);
        qv_LuaPrint(L, "(error object is not a string)");
    }
    lua_pop(L, 1);
}

int qv_LuaPanic(lua_State* L) {
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
    throw QV::CLuaPanic(text);
}
