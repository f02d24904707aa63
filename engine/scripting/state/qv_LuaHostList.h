// QV::LuaHostList: the live Lua states (hosts) with their locks, and the states beyond the first that
// objects have cells in (qv_LuaHosts.h). Part of the Lua layer's record (qv_LuaLayer.h).
//
// Threads: guarded by its own lock.
#pragma once

#include <unordered_map>
#include <vector>

#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {

class CLuaLock;

// The live hosts, and the states beyond the first that objects have cells in.
class LuaHostList {
public:
    void Add(lua_State* main, CLuaLock* lock);
    // Removes the host and every note of it.
    void Remove(lua_State* main);
    // A host that is shutting down no longer takes releases (its state is about to close).
    void SetShuttingDown(lua_State* main, bool shutting_down);
    // The lock of the first live host of main, taken (try-lock); null when there is no such host or its
    // lock is busy (*busy then says which).
    CLuaLock* TryLockHost(lua_State* main, bool* busy);
    void NoteExtra(const void* key, lua_State* main);
    std::vector<lua_State*> TakeExtra(const void* key);
    bool Empty();
    // The main threads of the hosts that are not shutting down, in registration order.
    std::vector<lua_State*> LiveStates();
    // Forgets every host and note (nothing may be live).
    void Reset();

private:
    struct Host {
        lua_State* main;
        CLuaLock* lock;
        bool shutting_down;
    };
    qvMutex m_lock;
    std::vector<Host> m_hosts QV_GUARDED_BY(m_lock);
    std::unordered_multimap<const void*, lua_State*> m_extra QV_GUARDED_BY(m_lock);
};

}  // namespace QV
