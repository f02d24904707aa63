// The localised effect registry: an intrusive doubly linked list under one lock.
#include "engine/replay/qv_LocalisedEffect.h"

#include "engine/replay/qv_ARState.h"

#include <atomic>
#include <mutex>

struct qvLocalisedEffectRegistryAccess {
    static qvLocalisedEffectNode*& Prev(qvLocalisedEffectNode* e) { return e->m_prev; }
    static qvLocalisedEffectNode*& Next(qvLocalisedEffectNode* e) { return e->m_next; }
    static qvLocalisedEffectNode* NextOf(const qvLocalisedEffectNode* e) { return e->m_next; }
    static bool& Registered(qvLocalisedEffectNode* e) { return e->m_registered; }
};

namespace {
using Access = qvLocalisedEffectRegistryAccess;

// The list, guarded by g_lock for the locked operations.
qv_ar_internal::LocalisedEffects& g_effects = qv_ar_internal::Replay().effects;
qvLocalisedEffectNode*& g_first = g_effects.first;
std::recursive_mutex& g_lock = g_effects.lock;
std::atomic<bool>& g_suspended = g_effects.suspended;
std::atomic<std::uintptr_t>& g_replayCurrent = g_effects.replayCurrent;

}  // namespace

void qv_LocalisedEffect_ResetRegistry() { g_first = nullptr; }
qvLocalisedEffectNode* qv_LocalisedEffect_First() { return g_first; }
qvLocalisedEffectNode* qv_LocalisedEffect_Next(const qvLocalisedEffectNode* effect) { return Access::NextOf(effect); }

void qv_LocalisedEffect_Push(qvLocalisedEffectNode* effect) {
    Access::Prev(effect) = nullptr;
    Access::Next(effect) = g_first;
    if (g_first) Access::Prev(g_first) = effect;
    g_first = effect;
    Access::Registered(effect) = true;
}

void qv_LocalisedEffect_Register(qvLocalisedEffectNode* effect) {
    if (!effect) return;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (!effect->IsRegistered()) qv_LocalisedEffect_Push(effect);
}

void qv_LocalisedEffect_Unlink(qvLocalisedEffectNode* effect) {
    if (!effect || !effect->IsRegistered()) return;
    qvLocalisedEffectNode* prev = Access::Prev(effect);
    qvLocalisedEffectNode* next = Access::Next(effect);
    if (prev) {
        Access::Next(prev) = next;
    } else if (g_first == effect) {
        g_first = next;
    }
    if (next) Access::Prev(next) = prev;
    Access::Prev(effect) = Access::Next(effect) = nullptr;
    Access::Registered(effect) = false;
}

void qv_LocalisedEffect_Unregister(qvLocalisedEffectNode* effect) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    qv_LocalisedEffect_Unlink(effect);
}

// The passes take the next link before calling, so an effect may unregister itself from its own call
// (the lock is recursive for that).
void qv_LocalisedEffect_CallAll() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (qvLocalisedEffectNode* e = g_first; e;) {
        qvLocalisedEffectNode* next = Access::Next(e);
        e->OnRegistryPass();
        e = next;
    }
}

void qv_LocalisedEffect_StepAll(float time) {
    if (g_suspended.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (qvLocalisedEffectNode* e = g_first; e;) {
        qvLocalisedEffectNode* next = Access::Next(e);
        e->StepEffect(time);
        e = next;
    }
}

void qv_LocalisedEffect_SuspendUpdates(bool suspended) { g_suspended.store(suspended, std::memory_order_relaxed); }
bool qv_LocalisedEffect_AreUpdatesSuspended() { return g_suspended.load(std::memory_order_relaxed); }

void qv_Replay_SetCurrent(std::uintptr_t value) { g_replayCurrent.store(value, std::memory_order_relaxed); }
std::uintptr_t qv_Replay_GetCurrent() { return g_replayCurrent.load(std::memory_order_relaxed); }
void qv_Replay_ClearCurrent() { g_replayCurrent.store(0, std::memory_order_relaxed); }
