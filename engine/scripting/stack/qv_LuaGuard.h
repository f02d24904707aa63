// qv_LuaGuard: the barrier between engine code and Lua frames.
//
// Lua unwinds its own errors as C++ exceptions, but an exception of ours that crossed a Lua frame would
// be swallowed by Lua's protected call as an unknown failure with a meaningless message (or, with no
// protected call, end the process). Every C function the layer hands to Lua therefore runs its body
// through qv_LuaGuarded: an engine or standard exception thrown by the body becomes a Lua error carrying
// the exception's text. Lua's own errors pass through untouched (they are not std::exceptions).
//
// The text of the last exception turned into a Lua error is kept per thread; a context set to rethrow
// native exceptions raises it again in native code once the protected call has returned.
#pragma once

#include <exception>

#include "engine/scripting/stack/qv_LuaTypes.h"

// Records the exception's text as the thread's last native exception and copies it into text.
void qv_LuaCaptureNative(const std::exception& failure, char* text, std::size_t size);
// Raises text as a Lua error (never returns).
[[noreturn]] void qv_LuaRaiseNative(lua_State* L, const char* text);
// Whether a native exception was captured since the last call, and its text; Take clears it.
bool qv_LuaTakeNativeFailure(char* text, std::size_t size);
void qv_LuaClearNativeFailure();

template <class Body>
int qv_LuaGuarded(lua_State* L, Body&& body) {
    char text[512];
    try {
        return body();
    } catch (const std::exception& failure) {
        qv_LuaCaptureNative(failure, text, sizeof text);
    }
    qv_LuaRaiseNative(L, text);
}

// A lua_CFunction whose body runs behind the barrier.
template <lua_CFunction Function>
int qv_LuaGuard(lua_State* L) {
    return qv_LuaGuarded(L, [L] { return Function(L); });
}
