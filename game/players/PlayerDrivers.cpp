#include "game/players/PlayerDrivers.h"

#include <atomic>

namespace {

std::atomic<PlayerDriverFactory> g_driverFactory{nullptr};

}  // namespace

void Players_SetDriverFactory(PlayerDriverFactory factory) { g_driverFactory.store(factory, std::memory_order_release); }
PlayerDriverFactory Players_GetDriverFactory() { return g_driverFactory.load(std::memory_order_acquire); }
