// The global pedestrian lock: one exclusive, re-entrant lock that the pedestrian code holds for the whole
// of an operation that turns a ped into a rag doll, kills it, blows it apart or makes it drop its props,
// and that the physics guards take around the same bodies. It is owned by the pedestrian simulation
// (game/peds) but sits here, beside the lock it is made of, because the physics below the game takes it.
//
// Acquisition goes into a scoped guard; the guard's end (or PedLock_Release) undoes one acquisition.
// The owning thread may acquire again: each acquisition needs its own release, and the last one lets
// other threads in. A release by a thread that does not hold the lock is a programming error and raises
// the fatal error instead of unlocking someone else's lock.
//
// Threads: any thread.
#pragma once

#include "engine/system/jobs/qv_RWSpinLock.h"

// Holds one acquisition of the pedestrian lock until it is released or destroyed.
class PedLockGuard {
public:
    PedLockGuard() = default;
    PedLockGuard(const PedLockGuard&) = delete;
    PedLockGuard& operator=(const PedLockGuard&) = delete;
    ~PedLockGuard();

    bool IsHeld() const { return m_held; }

private:
    friend PedLockGuard& PedLock_Acquire(PedLockGuard& guard);
    friend void PedLock_Release(PedLockGuard& guard);
    bool m_held = false;
};

// Takes the lock (waiting while another thread holds it) into the guard, which must be empty; returns it.
PedLockGuard& PedLock_Acquire(PedLockGuard& guard);
// Undoes the guard's acquisition; nothing for an empty guard. Fatal when the calling thread does not hold
// the lock.
void PedLock_Release(PedLockGuard& guard);
// The lock itself (tests and diagnostics read its words).
qvRWSpinLock& PedLock_Get();
