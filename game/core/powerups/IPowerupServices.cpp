/*
 * A release store publishes the pointer and an acquire load reads it, with no lock and no
 * ownership.
 */
#include "game/core/powerups/IPowerupServices.h"

#include <atomic>

namespace {

std::atomic<IPowerupServices*> g_powerupServices{nullptr};

}  // namespace

IPowerupServices* IPowerupServices::Get() { return g_powerupServices.load(std::memory_order_acquire); }

void IPowerupServices::Set(IPowerupServices* services) { g_powerupServices.store(services, std::memory_order_release); }
