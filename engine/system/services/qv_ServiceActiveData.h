// qv_ServiceActiveData: the active-data service, the engine service that owns the engine's shared
// active data: the main script state (a QV::CLua, the shared root context) behind a lock.
//
// Each use bracket of the service holds the active data's lock for its length, so one thread at a time
// works on the shared state. The lock is recursive per thread: a thread that already holds it (a use
// nested inside another use) opens a further bracket without blocking, and the outermost bracket's end
// releases it; other threads wait. Brackets close on the thread that opened them.
//
// The script state is made by the scripting library, which sits above this one: it installs its hooks
// (make, destroy, lock, unlock) before the service is made. With a script state the bracket's lock is
// that state's own lock, so a bracket and any other user of the state exclude each other; without one the
// service's own mutex serves. The service makes the script state when it is made (left unlocked) and
// destroys it when it is destroyed.
#pragma once

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/services/qv_Service.h"

#include <atomic>
#include <thread>

// What the scripting library supplies for the shared script state.
struct qvActiveDataScriptHooks {
    void* (*create)();             // makes the shared script state (unlocked); null when it cannot
    void (*destroy)(void* state);  // deletes it
    void (*lock)(void* state);     // takes its lock (recursive)
    void (*unlock)(void* state);   // leaves it
};

// Installs the hooks (null removes them); the table must stay valid while installed.
void qv_ActiveData_SetScriptHooks(const qvActiveDataScriptHooks* hooks);
// No hooks installed.
void qv_ActiveData_ResetState();

namespace QV {

// The data the service guards, with its lock.
class ActiveData {
public:
    ActiveData() = default;
    ActiveData(const ActiveData&) = delete;
    ActiveData& operator=(const ActiveData&) = delete;

    // Takes the lock (recursively per thread) and marks the calling thread as its holder.
    void Enter();
    // Lets go of one level of the lock; the last level releases it.
    void Leave();
    // Whether the calling thread holds the lock.
    bool IsHeldByCurrentThread() const;
    // Levels of the lock the holder has taken (0 while nobody holds it); read by the holder.
    int GetDepth() const { return m_depth; }

    // The shared script state (null before it is made or after it is destroyed).
    void* GetScriptState() const { return m_script.load(std::memory_order_acquire); }
    // Makes the script state through the hooks when there is none; true (also without hooks).
    bool CreateScriptState();
    // Destroys the script state when there is one and forgets it; true. A second call does nothing.
    bool DestroyScriptState();

private:
    qvRecursiveMutex m_lock;
    std::atomic<std::thread::id> m_holder{};
    int m_depth = 0;                         // written by the holder only
    void* m_locked_script = nullptr;         // the script state whose lock the holder took (else m_lock)
    std::atomic<void*> m_script{nullptr};    // made at the service's creation, destroyed at its end
    const qvActiveDataScriptHooks* m_script_hooks = nullptr;  // the hooks that made m_script
};

class ActiveDataService : public Service<ActiveDataService> {
public:
    // Makes the shared script state (through the installed hooks) and leaves it unlocked.
    ActiveDataService();
    ~ActiveDataService() override;

    ActiveData& GetActiveData() { return m_data; }

    // The use bracket's lock (also taken by every bracket through BeginUse/EndUse).
    void Lock() { m_data.Enter(); }
    void Unlock() { m_data.Leave(); }

    bool CreateScriptState() { return m_data.CreateScriptState(); }
    // The shared script state (a QV::CLua made by the scripting library), or null.
    void* GetScriptState() const { return m_data.GetScriptState(); }
    bool DestroyScriptState() { return m_data.DestroyScriptState(); }

    void BeginUse() override;
    void EndUse() override;

private:
    ActiveData m_data;
};

}  // namespace QV

// Makes the active-data service (when it does not exist) and enters it in the service table; returns it.
QV::ActiveDataService* qv_Service_CreateActiveData();
// Deletes the active-data service with what it owns, removes it from the service table and forgets it.
void qv_Service_DeleteActiveData();
