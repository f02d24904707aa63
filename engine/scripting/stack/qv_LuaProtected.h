// qv_LuaProtected: host-side steps that may run script code, run under a protected call.
//
// Looking up a global, indexing a script's table, assigning a field or collecting garbage can all run
// script code: an "__index" or "__newindex" a script installed, or a finalizer. An error raised there with
// no protected call waiting would reach the panic handler and leave the engine's API as an exception (or,
// from a destructor, end the process). Engine entry points therefore run every such step through one of
// these, and report a failure through the normal error path (qv_LuaReportError) instead.
//
// The step runs in a fresh Lua frame whose stack holds only its arguments; what it returns replaces them.
// Engine and standard exceptions thrown by a C++ step become Lua errors (qv_LuaGuard.h).
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"

// Calls step with the nargs values on the top as its arguments (like lua_pcall). Returns 0 with its
// nresults results in their place, or the Lua error code with the error value there instead.
int qv_LuaProtectedCall(lua_State* L, lua_CFunction step, int nargs, int nresults);

// The same for a C++ callable taking the lua_State and returning its result count.
using qvLuaStepBody = int (*)(lua_State* L, void* user);
int qv_LuaProtectedBody(lua_State* L, int nargs, int nresults, qvLuaStepBody body, void* user);
template <class Body>
int qv_LuaProtected(lua_State* L, int nargs, int nresults, Body&& body) {
    return qv_LuaProtectedBody(
        L, nargs, nresults, [](lua_State* state, void* user) { return (*static_cast<Body*>(user))(state); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

// A step for qv_LuaProtectedCall: (name, arguments...) calls the global name with the arguments and
// returns nothing; the look-up is part of the protected call.
int qv_LuaCallGlobalStep(lua_State* L);

// Pushes the global name as the running thread sees it. A lookup that raised is reported and gives nil.
void qv_LuaProtectedGetGlobal(lua_State* L, const char* name);
// Assigns the value on the top to the global name and removes it; false when the assignment raised
// (reported).
bool qv_LuaProtectedSetGlobal(lua_State* L, const char* name);
// A full garbage collection; false when a finalizer raised (reported). The collection goes on at the
// next step.
bool qv_LuaProtectedCollect(lua_State* L);

// Pushes the raw field name of the table at index (no metamethod runs); true when it is not nil.
bool qv_LuaRawField(lua_State* L, int index, const char* name);
