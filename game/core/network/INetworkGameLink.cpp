/*
 * Holds the installed network link in one atomic pointer, without owning it, and works out from it
 * whether a race has other people in it.
 */
#include "game/core/network/INetworkGameLink.h"

#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"

#include <atomic>

namespace {
std::atomic<INetworkGameLink*> g_link{nullptr};
}  // namespace

INetworkGameLink* NetworkGameLink_Get() { return g_link.load(std::memory_order_acquire); }

void NetworkGameLink_Install(INetworkGameLink* link) { g_link.store(link, std::memory_order_release); }

void NetworkGameLink_Remove(INetworkGameLink* link) {
    INetworkGameLink* expected = link;
    // Leaves the slot alone if another link has been installed since.
    g_link.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

bool NetGame_HasOtherPlayers() {
    const INetworkGameLink* network = NetworkGameLink_Get();
    if (!network || network->CountCountedPlayers() <= 1) return false;
    IGameApplication* application = IGameApplication::GetInstance();
    const CContent* content = application ? application->GetContent() : nullptr;
    // Without an application or its content, mod mode counts as off.
    return !(content && content->IsModMode());
}
