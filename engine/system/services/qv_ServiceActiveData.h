// qv_ServiceActiveData: the active-data service, the engine service that guards the engine's shared
// active data (the shared script context and what goes with it).
//
// Each use bracket of the service holds the active data's lock for its length, so one thread at a time
// works on the data. The lock is recursive: a thread that already holds it (a use nested inside another
// use) opens a further bracket without blocking. Brackets close on the thread that opened them.
#pragma once

#include "engine/system/services/qv_Service.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace QV {

// The data the service guards, with its lock.
class ActiveData {
public:
    // Takes the lock (recursively) and marks the calling thread as its holder.
    void Enter();
    // Lets go of one level of the lock; the mark is cleared when the last level goes.
    void Leave();
    // Whether the calling thread holds the lock.
    bool IsHeldByCurrentThread() const;
    // Levels of the lock the holder has taken (0 while nobody holds it); read by the holder.
    int GetDepth() const { return m_depth; }

private:
    std::recursive_mutex m_lock;
    std::atomic<std::thread::id> m_holder{};
    int m_depth = 0;  // guarded by m_lock
};

class ActiveDataService : public Service<ActiveDataService> {
public:
    ActiveData& GetActiveData() { return m_data; }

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
