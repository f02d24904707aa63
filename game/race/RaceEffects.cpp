/*
 * Keeps one process-wide maker in an atomic; the release store and acquire load show its caller
 * everything written before the installation.
 */
#include "game/race/RaceEffects.h"

#include <atomic>

namespace {

std::atomic<RaceEffectsMaker> g_effectsMaker{nullptr};

}  // namespace

void Race_SetEffectsMaker(RaceEffectsMaker maker) { g_effectsMaker.store(maker, std::memory_order_release); }

std::unique_ptr<IRaceEffects> Race_MakeEffects() {
    const RaceEffectsMaker maker = g_effectsMaker.load(std::memory_order_acquire);
    return maker ? maker() : nullptr;
}
