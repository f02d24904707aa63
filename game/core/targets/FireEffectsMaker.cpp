/*
 * Keeps one process-wide maker pointer in an atomic: the acquire load pairs with the release
 * store, and without a maker nothing is made.
 */
#include "game/core/targets/FireEffectsMaker.h"

#include <atomic>

namespace {

std::atomic<FireEffectsMaker> g_fireEffectsMaker{nullptr};

}  // namespace

void FireEffects_SetMaker(FireEffectsMaker maker) { g_fireEffectsMaker.store(maker, std::memory_order_release); }

qvDynRigAttachment* FireEffects_Make() {
    const FireEffectsMaker maker = g_fireEffectsMaker.load(std::memory_order_acquire);
    return maker ? maker() : nullptr;
}
