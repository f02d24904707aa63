/*
 * Keeps one process-wide maker; the release store pairs with the acquire load, so a reader sees
 * whatever was written before installation.
 */
#include "game/levels/ILevelSetup.h"

#include <atomic>

namespace {
std::atomic<LevelSetupMaker> g_levelSetupMaker{nullptr};
}

void LevelSetup_SetMaker(LevelSetupMaker maker) { g_levelSetupMaker.store(maker, std::memory_order_release); }
LevelSetupMaker LevelSetup_GetMaker() { return g_levelSetupMaker.load(std::memory_order_acquire); }
