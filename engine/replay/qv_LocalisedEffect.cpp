// The localised effect registry: an intrusive doubly linked list under one lock.
#include "engine/replay/qv_LocalisedEffect.h"

#include "engine/replay/qv_ARState.h"

#include <atomic>
#include <mutex>

// Keeps the effects in a list whose links and registered flag live in the nodes themselves, so
// joining and leaving allocate nothing. The accessor struct is the nodes' friend and opens those
// private fields to the free functions here. Register and Unregister take the lock around Push and
// Unlink, and the two passes hold it while they walk from the newest effect to the oldest. The
// suspended flag and the current replay value are atomics, used without that lock.
struct qvLocalisedEffectRegistryAccess {
    static qvLocalisedEffectNode*& Prev(qvLocalisedEffectNode* e) { return e->m_prev; }
    static qvLocalisedEffectNode*& Next(qvLocalisedEffectNode* e) { return e->m_next; }
    static qvLocalisedEffectNode* NextOf(const qvLocalisedEffectNode* e) { return e->m_next; }
    static bool& Registered(qvLocalisedEffectNode* e) { return e->m_registered; }
};

namespace {
using Access = qvLocalisedEffectRegistryAccess;
}  // namespace

void qv_LocalisedEffect_ResetRegistry() { qv_ar_internal::Replay().effects.first = nullptr; }
qvLocalisedEffectNode* qv_LocalisedEffect_First() { return qv_ar_internal::Replay().effects.first; }
qvLocalisedEffectNode* qv_LocalisedEffect_Next(const qvLocalisedEffectNode* effect) { return Access::NextOf(effect); }

// The caller must know that the effect is not registered. Pushing the effect that is already first
// would make its next link point to itself, and a pass over the list would never end.
void qv_LocalisedEffect_Push(qvLocalisedEffectNode* effect) {
    qv_ar_internal::LocalisedEffects& effects = qv_ar_internal::Replay().effects;
    Access::Prev(effect) = nullptr;
    Access::Next(effect) = effects.first;
    if (effects.first) Access::Prev(effects.first) = effect;
    effects.first = effect;
    Access::Registered(effect) = true;
}

void qv_LocalisedEffect_Register(qvLocalisedEffectNode* effect) {
    if (!effect) return;
    std::lock_guard<std::recursive_mutex> guard(qv_ar_internal::Replay().effects.lock);
    if (!effect->IsRegistered()) qv_LocalisedEffect_Push(effect);
}

void qv_LocalisedEffect_Unlink(qvLocalisedEffectNode* effect) {
    qv_ar_internal::LocalisedEffects& effects = qv_ar_internal::Replay().effects;
    if (!effect || !effect->IsRegistered()) return;
    qvLocalisedEffectNode* prev = Access::Prev(effect);
    qvLocalisedEffectNode* next = Access::Next(effect);
    // Closes the gap from both sides: with A, B, C, removing B sets A's next to C and C's prev to
    // A. Without a previous node the head moves only if it is this effect, since after a reset it
    // may be null or another one.
    if (prev) {
        Access::Next(prev) = next;
    } else if (effects.first == effect) {
        effects.first = next;
    }
    if (next) Access::Prev(next) = prev;
    Access::Prev(effect) = Access::Next(effect) = nullptr;
    Access::Registered(effect) = false;
}

void qv_LocalisedEffect_Unregister(qvLocalisedEffectNode* effect) {
    std::lock_guard<std::recursive_mutex> guard(qv_ar_internal::Replay().effects.lock);
    qv_LocalisedEffect_Unlink(effect);
}

// The passes take the next link before calling, so an effect may unregister itself from its own call
// (the lock is recursive for that).
void qv_LocalisedEffect_CallAll() {
    qv_ar_internal::LocalisedEffects& effects = qv_ar_internal::Replay().effects;
    std::lock_guard<std::recursive_mutex> guard(effects.lock);
    for (qvLocalisedEffectNode* e = effects.first; e;) {
        // An effect registered during the pass goes in at the front, behind the walk, so its first
        // call comes with the next pass.
        qvLocalisedEffectNode* next = Access::Next(e);
        e->OnRegistryPass();
        e = next;
    }
}

void qv_LocalisedEffect_StepAll(float time) {
    qv_ar_internal::LocalisedEffects& effects = qv_ar_internal::Replay().effects;
    // Read once, before the lock: a suspension set while a pass runs does not stop that pass,
    // which still steps its remaining effects.
    if (effects.suspended.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::recursive_mutex> guard(effects.lock);
    for (qvLocalisedEffectNode* e = effects.first; e;) {
        qvLocalisedEffectNode* next = Access::Next(e);
        e->StepEffect(time);
        e = next;
    }
}

void qv_LocalisedEffect_SuspendUpdates(bool suspended) {
    qv_ar_internal::Replay().effects.suspended.store(suspended, std::memory_order_relaxed);
}
bool qv_LocalisedEffect_AreUpdatesSuspended() {
    return qv_ar_internal::Replay().effects.suspended.load(std::memory_order_relaxed);
}

void qv_Replay_SetCurrent(std::uintptr_t value) {
    qv_ar_internal::Replay().effects.replayCurrent.store(value, std::memory_order_relaxed);
}
std::uintptr_t qv_Replay_GetCurrent() {
    return qv_ar_internal::Replay().effects.replayCurrent.load(std::memory_order_relaxed);
}
void qv_Replay_ClearCurrent() { qv_ar_internal::Replay().effects.replayCurrent.store(0, std::memory_order_relaxed); }
