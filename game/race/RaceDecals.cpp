/*
 * Makes decal managers through an atomic pointer, loaded once so that the null test and the call
 * use one maker.
 */
#include "game/race/RaceDecals.h"

#include <atomic>

namespace {

std::atomic<RaceDecalsMaker> g_decalsMaker{nullptr};

}  // namespace

void Race_SetDecalsMaker(RaceDecalsMaker maker) { g_decalsMaker.store(maker, std::memory_order_release); }

std::unique_ptr<IRaceDecals> Race_MakeDecals() {
    const RaceDecalsMaker maker = g_decalsMaker.load(std::memory_order_acquire);
    return maker ? maker() : nullptr;
}
