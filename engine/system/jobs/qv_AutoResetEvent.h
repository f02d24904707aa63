// QV::CAutoResetEvent: an event that lets waiters through once it is set and clears itself as a waiter
// passes.
//
// Set raises the flag and wakes every waiter; the first waiter to see the flag clears it, so the others
// wait on. A Set with nobody waiting stays raised until the next Wait. Users that share one event
// between several waiters re-check their own condition after waking.
//
// Errors of the mutex and condition-variable calls surface as std::system_error.
//
// Threads: any thread may Set and Wait.
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <condition_variable>

namespace QV {

class CAutoResetEvent {
public:
    CAutoResetEvent() = default;
    CAutoResetEvent(const CAutoResetEvent&) = delete;
    CAutoResetEvent& operator=(const CAutoResetEvent&) = delete;

    // Raises the flag and wakes all waiters.
    void Set();
    // Waits until the flag is raised, then clears it.
    void Wait();
    // Whether the flag is raised now.
    bool IsSet() const;

private:
    mutable qvMutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;  // guarded by m_mutex
};

}  // namespace QV
