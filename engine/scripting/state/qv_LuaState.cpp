/*
 * Creates, shares and closes Lua states, and gives native code a stack that holds the state's
 * lock. An owning state prepares its registry, lock and working thread before it enters the host
 * list, and leaves that list before it closes. A borrowing state adds only an anchored thread to
 * the provider's state and later removes the anchor.
 */
#include "engine/scripting/state/qv_LuaState.h"

#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/state/qv_LuaHosts.h"
#include "engine/system/memory/qv_Memory.h"

void* qv_LuaAlloc(void*, void* block, std::size_t old_size, std::size_t new_size) {
    if (new_size == 0) {
        qv_Mem_Free(block);
        return nullptr;
    }
    if (block && old_size > 0) return qv_Mem_Realloc(block, new_size, 0);
    return qv_Mem_Alloc(new_size, 0);
}

namespace QV {

CLuaState::CLuaState() {
    lua_State* state = lua_newstate(qv_LuaAlloc, nullptr);
    // On failure the fields stay null and nothing is registered, so the destructor finds nothing
    // to close.
    if (!state) return;
    lua_atpanic(state, qv_LuaPanic);
    static constexpr int kSlots[] = {kLuaRegObjectCache,     kLuaRegThreadAnchors, kLuaRegClassMetatables,
                                     kLuaRegObjectCells,     kLuaRegReferences,    kLuaRegReferenceCounts,
                                     kLuaRegTables};
    for (int slot : kSlots) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, slot);
        const bool empty = lua_isnil(state, -1);
        lua_pop(state, 1);
        if (empty) {
            lua_newtable(state);
            lua_rawseti(state, LUA_REGISTRYINDEX, slot);
        }
    }
    // The slots made on first use are held until then, so that no registry reference can take them.
    for (int slot = kLuaRegFirstLazySlot; slot <= kLuaRegLastSlot; ++slot) {
        // The value is false and not nil because a nil slot counts as free when Lua hands out
        // registry references.
        lua_pushboolean(state, 0);
        lua_rawseti(state, LUA_REGISTRYINDEX, slot);
    }
    // A cell lives as long as the values holding it: the table of cells must not keep it.
    qv_LuaPushRegistrySlot(state, kLuaRegObjectCells);
    lua_createtable(state, 0, 1);
    lua_pushliteral(state, "v");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    lua_pop(state, 1);
    qv_LuaRememberMainThread(state);
    m_main = state;
    m_ownedLock = std::make_unique<CLuaLock>();
    m_lock = m_ownedLock.get();
    AnchorWorkingThread(state);
    // Comes last: from here other threads can reach the state through the list, so its tables and
    // lock must be ready.
    qv_Lua_RegisterHost(state, m_lock);
}

CLuaState::CLuaState(ILuaStateProvider& provider) {
    CLuaLock* lock = provider.GetLuaLock();
    lua_State* state = provider.GetLuaState();
    if (!lock || !state) return;
    // Making the thread allocates in a state that other threads may be using, so the lock must be
    // held first.
    std::lock_guard<CLuaLock> hold(*lock);
    m_lock = lock;
    AnchorWorkingThread(state);
}

void CLuaState::AnchorWorkingThread(lua_State* state) {
    qv_LuaPushRegistrySlot(state, kLuaRegThreadAnchors);
    lua_pushlightuserdata(state, this);
    // The call returns the thread and also pushes it; the pushed value is what lua_settable stores
    // under this.
    m_L = lua_newthread(state);
    lua_settable(state, -3);
    lua_pop(state, 1);
}

CLuaState::~CLuaState() {
    if (m_ownedLock) {
        Close();
        return;
    }
    if (!m_lock || !m_L) return;
    std::lock_guard<CLuaLock> hold(*m_lock);
    qv_LuaPushRegistrySlot(m_L, kLuaRegThreadAnchors);
    if (lua_istable(m_L, -1)) {
        lua_pushlightuserdata(m_L, this);
        lua_rawget(m_L, -2);
        const bool anchored = lua_isthread(m_L, -1);
        lua_pop(m_L, 1);
        if (anchored) {
            // Once the entry is nil, nothing here keeps the thread alive, so only a pop, which
            // cannot start a collection, may still run on it.
            lua_pushlightuserdata(m_L, this);
            lua_pushnil(m_L);
            lua_rawset(m_L, -3);
        }
    }
    lua_pop(m_L, 1);
    m_L = nullptr;
}

void CLuaState::Close() {
    lua_State* main = m_main;
    if (main) {
        // Leave the host list first; a release under way holds the lock, which closing waits for.
        qv_Lua_UnregisterHost(main);
        std::lock_guard<CLuaLock> hold(*m_lock);
        // Cleared before lua_close, which runs finalizers: code they call sees null state fields
        // instead of a state being closed.
        m_L = nullptr;
        m_main = nullptr;
        lua_close(main);
    }
    m_L = nullptr;
    // The guard above has ended with its block, so the mutex is unlocked before it is destroyed.
    m_ownedLock.reset();
    m_lock = nullptr;
}

CStack::CStack(ILuaStateProvider& provider) {
    m_lock = provider.GetLuaLock();
    if (m_lock) m_lock->Lock();
    // Read only after the lock is taken, so another thread holding the lock cannot change the
    // provider's state in between.
    m_L = provider.GetLuaState();
}

CStack::CStack(ILuaStateProvider& provider, bool try_lock) {
    CLuaLock* lock = provider.GetLuaLock();
    if (!lock) return;
    // The comma expression makes the blocking path yield true. When the try fails m_lock stays
    // null, so the destructor does not unlock a lock it never took.
    if (try_lock ? lock->TryLock() : (lock->Lock(), true)) {
        m_lock = lock;
        m_L = provider.GetLuaState();
    }
}

CStack::~CStack() {
    if (m_lock) m_lock->Unlock();
}

}  // namespace QV
