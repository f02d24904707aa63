#include "engine/scripting/state/qv_LuaHosts.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"

namespace {

struct QvLuaHost {
    lua_State* main;
    QV::CLuaLock* lock;
    bool shutting_down;
};

std::mutex& qvLuaHostsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<QvLuaHost>& qvLuaHosts() {  // guarded by qvLuaHostsLock
    static std::vector<QvLuaHost> hosts;
    return hosts;
}

}  // namespace

void qv_Lua_RegisterHost(lua_State* main, QV::CLuaLock* lock) {
    if (!main || !lock) return;
    std::lock_guard<std::mutex> guard(qvLuaHostsLock());
    qvLuaHosts().push_back({main, lock, false});
}

void qv_Lua_UnregisterHost(lua_State* main) {
    std::lock_guard<std::mutex> guard(qvLuaHostsLock());
    auto& hosts = qvLuaHosts();
    hosts.erase(std::remove_if(hosts.begin(), hosts.end(), [main](const QvLuaHost& h) { return h.main == main; }),
                hosts.end());
}

void qv_Lua_SetHostShuttingDown(lua_State* main, bool shutting_down) {
    std::lock_guard<std::mutex> guard(qvLuaHostsLock());
    for (QvLuaHost& host : qvLuaHosts()) {
        if (host.main == main) host.shutting_down = shutting_down;
    }
}

void qv_Lua_ForgetObject(lua_State* L, const void* object) {
    if (!L || !object) return;
    qv_LuaPushObjectCache(L);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, 0);
            if (qvLuaCell* cell = qv_LuaToCell(L, -1)) cell->box = nullptr;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    qv_Lua_ClearObjectEntry(L, object);
}

void qv_Lua_ReleaseObject(lua_State* main, const void* object) {
    if (!main || !object) return;
    for (;;) {
        QV::CLuaLock* locked = nullptr;
        {
            std::lock_guard<std::mutex> guard(qvLuaHostsLock());
            const QvLuaHost* found = nullptr;
            for (const QvLuaHost& host : qvLuaHosts()) {
                if (host.main == main && !host.shutting_down) {
                    found = &host;
                    break;
                }
            }
            if (!found) return;
            if (found->lock->TryLock()) locked = found->lock;
        }
        if (locked) {
            // The host cannot close while its lock is held (closing leaves the list, then takes the lock),
            // and the list is free again, so a collector running inside may release objects too.
            qv_Lua_ForgetObject(main, object);
            locked->Unlock();
            return;
        }
        std::this_thread::yield();
    }
}
