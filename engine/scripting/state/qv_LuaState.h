// QV::CLuaState: a Lua state with its lock, and QV::CStack, the stack native code works through while
// it holds that lock.
//
// One lock per Lua state, shared by every context, coroutine and stack of that state: a recursive mutex
// made with the state. The thread that holds it may use the state; other threads take it with TryLock and
// retry (the retry policy is the caller's).
//
// An owning CLuaState makes the state (engine-heap allocator, qv_LuaPanic as panic handler, registry slots
// 1 to 7 as empty tables, slot 4 with weak values) and the lock, and closes both when it goes. A borrowing CLuaState
// works on the state of a provider (a context or a coroutine) and shares its lock. Either way the stack
// does not work on the main thread itself but on a Lua thread of it, anchored in registry slot 2 under
// the CLuaState's address so that it is not collected; a borrowing state removes its anchor when it goes.
// A CLuaState must not move while it exists (its address is the anchor's key).
//
// Ownership: the provider of a borrowing state outlives it; every CLuaTable, CStack and borrowing state of
// a state is gone before the owning state closes.
#pragma once

#include <memory>
#include <mutex>

#include "engine/scripting/stack/qv_LuaStack.h"

// The allocator given to Lua: the engine heap (flags 0). Size 0 frees and returns null.
void* qv_LuaAlloc(void* user, void* block, std::size_t old_size, std::size_t new_size);

namespace QV {

// The lock of one Lua state.
class CLuaLock {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    // The standard lock interface, for std::lock_guard and std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex m_mutex;
};

// Whatever owns a Lua state that others may work on: a context, a coroutine, a state.
class ILuaStateProvider {
public:
    virtual ~ILuaStateProvider() = default;
    // The thread to work on.
    virtual lua_State* GetLuaState() = 0;
    // The state's lock.
    virtual CLuaLock* GetLuaLock() = 0;
};

class CLuaState : public CLuaStack, public ILuaStateProvider {
public:
    // Makes and owns a new state. No Lua library is opened here (the context does that).
    CLuaState();
    // Works on the provider's state under its lock.
    explicit CLuaState(ILuaStateProvider& provider);
    CLuaState(const CLuaState&) = delete;
    CLuaState& operator=(const CLuaState&) = delete;
    ~CLuaState() override;

    // The owner's half of the destructor: clears both state fields, closes the state, deletes the lock.
    // A second call does nothing.
    void Close();

    bool TryLock() { return m_lock && m_lock->TryLock(); }
    void Lock() { m_lock->Lock(); }
    void Unlock() { m_lock->Unlock(); }

    // The owned main state (null when borrowed or closed).
    lua_State* GetOwnedState() const { return m_main; }
    bool IsOwner() const { return m_ownedLock != nullptr; }

    lua_State* GetLuaState() override { return m_L; }
    CLuaLock* GetLuaLock() override { return m_lock; }

private:
    void AnchorWorkingThread(lua_State* state);

    lua_State* m_main = nullptr;
    std::unique_ptr<CLuaLock> m_ownedLock;
    CLuaLock* m_lock = nullptr;
};

// The stack native code uses on a provider's state: holds the state's lock for its whole life.
class CStack : public CLuaStack {
public:
    explicit CStack(ILuaStateProvider& provider);
    // Takes the lock only when it is free at once; the stack is bound (and holds the lock) only then.
    CStack(ILuaStateProvider& provider, bool try_lock);
    CStack(const CStack&) = delete;
    CStack& operator=(const CStack&) = delete;
    ~CStack() override;

    bool HasLock() const { return m_lock != nullptr; }

private:
    CLuaLock* m_lock = nullptr;
};

}  // namespace QV
