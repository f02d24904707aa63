/*
 * Two process-wide atomic slots, one for the HUD factory function and one for the ticker. Neither
 * owns what it points to. The release store pairs with the acquire load, so a thread that reads a
 * pointer also sees what was written before its install.
 */
#include "game/core/hud/IInGameHud.h"
#include "game/core/hud/ITickerMessages.h"

#include <atomic>

namespace {

std::atomic<InGameHudFactory> g_factory{nullptr};

}  // namespace

void InGameHud_SetFactory(InGameHudFactory factory) { g_factory.store(factory, std::memory_order_release); }

std::unique_ptr<IInGameHud> InGameHud_Create(CGamePlayerManager* players) {
    const InGameHudFactory factory = g_factory.load(std::memory_order_acquire);
    return factory ? factory(players) : nullptr;
}

namespace {
std::atomic<ITickerMessages*> g_ticker{nullptr};
}  // namespace

ITickerMessages* ITickerMessages::Get() { return g_ticker.load(std::memory_order_acquire); }
void ITickerMessages::Set(ITickerMessages* ticker) { g_ticker.store(ticker, std::memory_order_release); }
