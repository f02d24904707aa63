// QV::LuaWrapRecord: the states in which one native object has Lua values (cells), kept in the object so
// that its destructor can stop them all (qv_LuaHosts.h). A header of its own, without the Lua headers, so
// that any object of the engine can carry one.
//
// Threads: Note and ReleaseAll may run on any thread (atomics; the extra states sit in the host list,
// under its lock).
#pragma once

#include <atomic>

struct lua_State;

namespace QV {

// The states in which one object has cells. Copies start empty: a copy is another object.
class LuaWrapRecord {
public:
    LuaWrapRecord() = default;
    LuaWrapRecord(const LuaWrapRecord&) {}
    LuaWrapRecord& operator=(const LuaWrapRecord&) { return *this; }

    // Notes that the object (key) has a cell in the state whose main thread is main.
    void Note(lua_State* main, const void* key);
    // Releases the object (key) in every state noted (qv_Lua_ReleaseObject), and forgets them.
    void ReleaseAll(const void* key);
    // Notes the first state of an object no other thread knows yet (one just made): Note without its
    // locked exchange.
    void NoteFirstOfNew(lua_State* main, const void* key) {
        if (m_first.load(std::memory_order_relaxed) == nullptr) {
            m_first.store(main, std::memory_order_release);
        } else {
            Note(main, key);
        }
    }
    // Forgets the state whose main thread is main when it is the first noted: the caller, which holds that
    // state's lock and the object's only reference (its cell's finalizer), has released the object there
    // itself, and no other thread may note or release it meanwhile.
    void ForgetFirst(lua_State* main) {
        if (m_first.load(std::memory_order_relaxed) == main) m_first.store(nullptr, std::memory_order_relaxed);
    }
    // The first state noted (null before any).
    lua_State* First() const { return m_first.load(std::memory_order_acquire); }

private:
    std::atomic<lua_State*> m_first{nullptr};
    std::atomic<bool> m_more{false};  // states beyond the first are in the host list's table
};

}  // namespace QV
