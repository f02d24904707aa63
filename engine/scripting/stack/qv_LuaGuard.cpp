/*
 * Carries a C++ exception's text into a Lua error and keeps a per-thread copy with a flag, so
 * native code can pick the failure up afterwards.
 */
#include "engine/scripting/stack/qv_LuaGuard.h"

#include <cstdio>

namespace {
thread_local char t_qvLuaNativeText[512];
thread_local bool t_qvLuaNativeFailed = false;
}  // namespace

void qv_LuaCaptureNative(const std::exception& failure, char* text, std::size_t size) {
    const char* what = failure.what();
    std::snprintf(text, size, "%s", what ? what : "");
    std::snprintf(t_qvLuaNativeText, sizeof t_qvLuaNativeText, "%s", what ? what : "");
    t_qvLuaNativeFailed = true;
}

void qv_LuaRaiseNative(lua_State* L, const char* text) {
    // Lua makes its own copy of the text, so the caller's local buffer may vanish while the error
    // unwinds.
    lua_pushstring(L, text);
    lua_error(L);
    __builtin_unreachable();
}

bool qv_LuaTakeNativeFailure(char* text, std::size_t size) {
    if (!t_qvLuaNativeFailed) return false;
    t_qvLuaNativeFailed = false;
    if (text && size) std::snprintf(text, size, "%s", t_qvLuaNativeText);
    return true;
}

void qv_LuaClearNativeFailure() { t_qvLuaNativeFailed = false; }
