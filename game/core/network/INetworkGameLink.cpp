#include "game/core/network/INetworkGameLink.h"

#include <atomic>

namespace {
std::atomic<INetworkGameLink*> g_link{nullptr};
}  // namespace

INetworkGameLink* NetworkGameLink_Get() { return g_link.load(std::memory_order_acquire); }

void NetworkGameLink_Install(INetworkGameLink* link) { g_link.store(link, std::memory_order_release); }

void NetworkGameLink_Remove(INetworkGameLink* link) {
    INetworkGameLink* expected = link;
    g_link.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}
