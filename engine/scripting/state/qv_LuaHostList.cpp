/*
 * Keeps the registered Lua states with their locks, and a multimap from object keys to further
 * states, behind one mutex. A release drains an object's notes with TakeExtra, then gets each
 * state's lock through TryLockHost, so the list is unlocked again while Lua runs.
 */
#include "engine/scripting/state/qv_LuaHostList.h"

#include <algorithm>
#include <iterator>

#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV {

void LuaHostList::Add(lua_State* main, CLuaLock* lock) {
    qvLockGuard<qvMutex> guard(m_lock);
    m_hosts.push_back({main, lock, false});
}

void LuaHostList::Remove(lua_State* main) {
    qvLockGuard<qvMutex> guard(m_lock);
    m_hosts.erase(std::remove_if(m_hosts.begin(), m_hosts.end(), [main](const Host& h) { return h.main == main; }),
                  m_hosts.end());
    // Notes are filed by object, not by state, so the whole map is walked; erase returns the next
    // valid iterator.
    for (auto it = m_extra.begin(); it != m_extra.end();) {
        it = it->second == main ? m_extra.erase(it) : std::next(it);
    }
}

void LuaHostList::SetShuttingDown(lua_State* main, bool shutting_down) {
    qvLockGuard<qvMutex> guard(m_lock);
    for (Host& host : m_hosts) {
        if (host.main == main) host.shutting_down = shutting_down;
    }
}

CLuaLock* LuaHostList::TryLockHost(lua_State* main, bool* busy) {
    QV_ASSERT_MSG(busy, "TryLockHost needs its busy");
    qvLockGuard<qvMutex> guard(m_lock);
    *busy = false;
    for (const Host& host : m_hosts) {
        if (host.main != main || host.shutting_down) continue;
        // Only tried, never waited for: the thread holding the host's lock may itself be waiting
        // for m_lock, and blocking here would deadlock. On success the caller must unlock it.
        if (host.lock->TryLock()) return host.lock;
        *busy = true;
        return nullptr;
    }
    return nullptr;
}

void LuaHostList::NoteExtra(const void* key, lua_State* main) {
    qvLockGuard<qvMutex> guard(m_lock);
    const auto range = m_extra.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        // Keeps each pair of key and state unique, so TakeExtra names a state once.
        if (it->second == main) return;
    }
    m_extra.emplace(key, main);
}

std::vector<lua_State*> LuaHostList::TakeExtra(const void* key) {
    qvLockGuard<qvMutex> guard(m_lock);
    std::vector<lua_State*> states;
    const auto range = m_extra.equal_range(key);
    // Copied out before the erase, which invalidates these iterators.
    for (auto it = range.first; it != range.second; ++it) states.push_back(it->second);
    m_extra.erase(range.first, range.second);
    return states;
}

bool LuaHostList::Empty() {
    qvLockGuard<qvMutex> guard(m_lock);
    return m_hosts.empty();
}

std::vector<lua_State*> LuaHostList::LiveStates() {
    qvLockGuard<qvMutex> guard(m_lock);
    std::vector<lua_State*> states;
    for (const Host& host : m_hosts) {
        if (!host.shutting_down) states.push_back(host.main);
    }
    return states;
}

void LuaHostList::Reset() {
    qvLockGuard<qvMutex> guard(m_lock);
    m_hosts.clear();
    m_extra.clear();
}

}  // namespace QV
