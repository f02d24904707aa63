// qv_LuaHosts: the process-wide list of live Lua states (scripting hosts), through which a native object
// that dies on any thread leaves the object cache of the state that wrapped it.
//
// Every owning CLuaState enters its main thread and its lock here when it is made and leaves before it
// closes. qv_Lua_ReleaseObject finds the first host that is not shutting down whose main thread is the
// given one, takes its lock (try-lock, retried, so that it never waits on a host while holding the list)
// and forgets the object: its cache entry goes, and the wrapper that scripts may still hold loses its
// object address, so a later call through it reports a null object instead of touching freed memory.
//
// Threads: the list is guarded by its own mutex; any thread may release objects.
#pragma once

#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {
class CLuaLock;
}

void qv_Lua_RegisterHost(lua_State* main, QV::CLuaLock* lock);
void qv_Lua_UnregisterHost(lua_State* main);
// A host that is shutting down no longer takes releases (its state is about to close).
void qv_Lua_SetHostShuttingDown(lua_State* main, bool shutting_down);
// Forgets the object's wrapper in the state whose main thread is main (nothing for null arguments or
// when no live host has that state).
void qv_Lua_ReleaseObject(lua_State* main, const void* object);
// The release on a state the caller holds the lock of: the cache entry, and the wrapper's object address.
void qv_Lua_ForgetObject(lua_State* L, const void* object);
