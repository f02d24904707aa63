// CPowerupVfxInputRegistry: the powerup VFX targets whose VFX inputs the powerup manager refreshes once
// a frame. A target joins the first time a visual effect asks for its inputs and leaves when it is
// destroyed (the CPowerupVfxTarget destructor), so the list never names a target that has gone.
//
// One registry serves the process. Its lock is made with it on first use (a function-local static), so
// targets made and destroyed at any time, by any game code, find it ready.
//
// Threads: targets are created and destroyed by game code that may run while the main thread refreshes
// the list; every operation takes the registry's lock, and the refresh holds it for the whole walk.
#pragma once

#include <vector>

#include "engine/system/locks/qv_Mutex.h"

class CPowerupVfxTarget;

class CPowerupVfxInputRegistry {
public:
    // The process's registry.
    static CPowerupVfxInputRegistry& Get();

    // Appends the target unless it is registered already.
    void Add(CPowerupVfxTarget* target);
    // Removes its first entry; the others keep their order.
    void Remove(CPowerupVfxTarget* target);
    // Every registered target, in order, sets its VFX inputs from its motion values.
    void RefreshAll();
    bool Contains(const CPowerupVfxTarget* target);
    int GetCount();
    // Empties the list (the targets stay as they are).
    void Clear();

private:
    CPowerupVfxInputRegistry() = default;

    qvMutex m_lock;
    std::vector<CPowerupVfxTarget*> m_targets QV_GUARDED_BY(m_lock);
};
