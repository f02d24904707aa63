#include "engine/scripting/state/qv_LuaHosts.h"

#include <thread>

#include "engine/scripting/binding/qv_LuaClassCore.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/scripting/stack/qv_LuaListing.h"
#include "engine/scripting/state/qv_LuaState.h"

namespace QV {

void LuaWrapRecord::Note(lua_State* main, const void* key) {
    lua_State* first = nullptr;
    if (m_first.compare_exchange_strong(first, main, std::memory_order_acq_rel) || first == main) return;
    qv_Lua_Layer().hosts.NoteExtra(key, main);
    m_more.store(true, std::memory_order_release);
}

void LuaWrapRecord::ReleaseAll(const void* key) {
    if (lua_State* first = m_first.exchange(nullptr, std::memory_order_acq_rel)) qv_Lua_ReleaseObject(first, key);
    // Most objects live in one state: a plain read spares them the second locked exchange. A note made
    // after the read is one made after the exchange would have been.
    if (!m_more.load(std::memory_order_acquire) || !m_more.exchange(false, std::memory_order_acq_rel)) return;
    for (lua_State* main : qv_Lua_Layer().hosts.TakeExtra(key)) qv_Lua_ReleaseObject(main, key);
}

}  // namespace QV

void qv_Lua_RegisterHost(lua_State* main, QV::CLuaLock* lock) {
    if (main && lock) qv_Lua_Layer().hosts.Add(main, lock);
}

void qv_Lua_UnregisterHost(lua_State* main) { qv_Lua_Layer().hosts.Remove(main); }

void qv_Lua_SetHostShuttingDown(lua_State* main, bool shutting_down) {
    qv_Lua_Layer().hosts.SetShuttingDown(main, shutting_down);
}

namespace {

// The cell a release stops: an object box or a tracked handle loses its object (a handle then reads as
// one that holds none), any other cell its box.
void qvLuaStopCell(qvLuaCell* cell) {
    if (!cell) return;
    if (cell->flags & kQvLuaCellObjectBox) {
        if (auto* box = static_cast<qvLuaObjectBox*>(cell->box)) {
            box->object = nullptr;
            box->resolve = nullptr;
            box->objectOf = nullptr;
        }
    } else if (cell->flags & kQvLuaCellHandleBox) {
        if (auto* box = static_cast<qvLuaHandleBox*>(cell->box)) box->object = nullptr;
    } else {
        cell->box = nullptr;
    }
}

// Pushes registry slot 4, making it (weak values: a cell lives as long as its values) when missing.
void qvLuaPushCellTable(lua_State* L) {
    qv_LuaPushRegistrySlot(L, QV::kLuaRegObjectCells);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, QV::kLuaRegObjectCells);
}

}  // namespace

void qv_Lua_ForgetObject(lua_State* L, const void* object) {
    if (!L || !object) return;
    // The release may run inside a finalizer on another thread of the state: room for what it pushes.
    lua_checkstack(L, 4);
    qvLuaPushCellTable(L);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_rawget(L, -2);
    qvLuaStopCell(qv_LuaToCell(L, -1));
    lua_pop(L, 1);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // The wrapper's own cell too, in case it is not the tracked one; then the wrapper's entry goes (the
    // cache is looked up once for both).
    qv_LuaPushObjectCache(L);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, 0);
            qvLuaStopCell(qv_LuaToCell(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

void qv_Lua_ReleaseObject(lua_State* main, const void* object) {
    if (!main || !object) return;
    for (;;) {
        bool busy = false;
        if (QV::CLuaLock* locked = qv_Lua_Layer().hosts.TryLockHost(main, &busy)) {
            // The host cannot close while its lock is held (closing leaves the list, then takes the lock),
            // and the list is free again, so a collector running inside may release objects too.
            qv_Lua_ForgetObject(main, object);
            locked->Unlock();
            return;
        }
        if (!busy) return;
        std::this_thread::yield();
    }
}

std::vector<qvLuaHostMemory> qv_Lua_HostMemoryUse() {
    std::vector<qvLuaHostMemory> figures;
    for (lua_State* main : qv_Lua_Layer().hosts.LiveStates()) {
        // As a release does: the host's lock is taken only while the list still holds the host.
        for (;;) {
            bool busy = false;
            if (QV::CLuaLock* locked = qv_Lua_Layer().hosts.TryLockHost(main, &busy)) {
                figures.push_back({main, qv_LuaMemoryUsed(main)});
                locked->Unlock();
                break;
            }
            if (!busy) break;
            std::this_thread::yield();
        }
    }
    return figures;
}

void qv_Lua_TrackCell(lua_State* L, const void* key, QV::LuaWrapRecord& wraps) {
    if (qvLuaCell* cell = qv_LuaToCell(L, -1)) cell->flags |= kQvLuaCellTracked;
    qvLuaPushCellTable(L);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    wraps.Note(QV::CLuaStack(L).getMainState(), key);
}

bool qv_Lua_PushTrackedCell(lua_State* L, const void* key, const void* tag) {
    qv_LuaPushRegistrySlot(L, QV::kLuaRegObjectCells);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    qvLuaCell* cell = qv_LuaToCellOf(L, -1, tag);
    const bool live = cell && cell->box &&
                      (!(cell->flags & kQvLuaCellObjectBox) || static_cast<qvLuaObjectBox*>(cell->box)->object) &&
                      (!(cell->flags & kQvLuaCellHandleBox) || static_cast<qvLuaHandleBox*>(cell->box)->object);
    if (!live) lua_pop(L, 1);
    return live;
}
