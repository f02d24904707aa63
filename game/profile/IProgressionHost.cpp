/*
 * Holds the installed host's pointer without owning it; the acquire load pairs with the release
 * store that published it.
 */
#include "game/profile/IProgressionHost.h"

#include <atomic>

namespace {

std::atomic<IProgressionHost*> g_progressionHost{nullptr};

}  // namespace

IProgressionHost* PlayerProfile_GetProgressionHost() { return g_progressionHost.load(std::memory_order_acquire); }

void PlayerProfile_SetProgressionHost(IProgressionHost* host) { g_progressionHost.store(host, std::memory_order_release); }
