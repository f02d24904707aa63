// qv_LuaHosts: the live Lua states (scripting hosts), and how a native object that dies on any thread
// stops every Lua value that reaches it.
//
// Every owning CLuaState enters its main thread and its lock here when it is made and leaves before it
// closes. A bound object's Lua values are its cells (qv_LuaValueBox.h): each state keeps the cell of each
// object it made one for in a table keyed by the object (registry slot 4, weak values; the cell of an
// object a script made, from its first native use: qv_LuaClass.h), and the object
// keeps a record of the states it has cells in (LuaWrapRecord). When it dies, its destructor releases it
// in each of them: the cell stops reaching the object, wherever a script keeps the cell (the cell itself,
// not the wrapper table a script may have emptied), so a later use reports an invalid or null object
// instead of touching freed memory.
//
// Threads: the host list is guarded by its own lock; a release takes the host's lock with try-lock,
// retried, so that it never waits on a host while holding the list. Any thread may release objects.
#pragma once

#include <vector>

#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/scripting/state/qv_LuaWrapRecord.h"

namespace QV {
class CLuaLock;
}  // namespace QV

void qv_Lua_RegisterHost(lua_State* main, QV::CLuaLock* lock);
void qv_Lua_UnregisterHost(lua_State* main);
void qv_Lua_SetHostShuttingDown(lua_State* main, bool shutting_down);
// Releases the object (key) in the state whose main thread is main (nothing for null arguments or when
// no live host has that state).
void qv_Lua_ReleaseObject(lua_State* main, const void* object);
// The memory in use of one live state: the collector's count in bytes.
struct qvLuaHostMemory {
    lua_State* main;
    int bytes;
};
// Every live host's memory in use, each read under its host's lock (a host that closes meanwhile is left
// out), in registration order. For diagnostics.
std::vector<qvLuaHostMemory> qv_Lua_HostMemoryUse();
// The release on a state the caller holds the lock of: the object's cell stops reaching it, and its
// cell and wrapper entries go.
void qv_Lua_ForgetObject(lua_State* L, const void* object);

// With an object's cell (a userdata of the layer) on the top: records it as the object's cell in the
// state and notes the state in wraps. The cell stays on the top.
void qv_Lua_TrackCell(lua_State* L, const void* key, QV::LuaWrapRecord& wraps);
// Pushes the cell recorded for key when it carries tag and still has its box; false (nothing pushed)
// otherwise.
bool qv_Lua_PushTrackedCell(lua_State* L, const void* key, const void* tag);
