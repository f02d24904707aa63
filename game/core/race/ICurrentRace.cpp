/*
 * Holds one race pointer, null at first; writes made before Set are visible to a Get that reads
 * it.
 */
#include "game/core/race/ICurrentRace.h"

#include <atomic>

namespace {

std::atomic<ICurrentRace*> g_currentRace{nullptr};

}  // namespace

ICurrentRace* ICurrentRace::Get() { return g_currentRace.load(std::memory_order_acquire); }

void ICurrentRace::Set(ICurrentRace* race) { g_currentRace.store(race, std::memory_order_release); }
