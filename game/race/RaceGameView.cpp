/*
 * Holds the installed maker in an atomic and loads it once per call, so the pointer tested is the
 * pointer called.
 */
#include "game/race/RaceGameView.h"

#include <atomic>

namespace {

std::atomic<RaceGameViewMaker> g_gameViewMaker{nullptr};

}  // namespace

void Race_SetGameViewMaker(RaceGameViewMaker maker) { g_gameViewMaker.store(maker, std::memory_order_release); }

std::unique_ptr<IRaceGameView> Race_MakeGameView(CGameTrackView* environment) {
    const RaceGameViewMaker maker = g_gameViewMaker.load(std::memory_order_acquire);
    return maker ? maker(environment) : nullptr;
}
