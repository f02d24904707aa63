/*
 * Stores the maker with release and loads it with acquire, so the making thread sees what preceded
 * the install.
 */
#include "game/race/RaceCheats.h"

#include <atomic>

namespace {
std::atomic<RaceCheatsMaker> g_cheatsMaker{nullptr};
}  // namespace

void Race_SetCheatsMaker(RaceCheatsMaker maker) { g_cheatsMaker.store(maker, std::memory_order_release); }

std::unique_ptr<IRaceCheats> Race_MakeCheats() {
    const RaceCheatsMaker maker = g_cheatsMaker.load(std::memory_order_acquire);
    return maker ? maker() : nullptr;
}
