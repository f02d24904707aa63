#include "game/race/RaceVfxAnchors.h"

#include <atomic>

namespace {

std::atomic<RaceVfxAnchorsMaker> g_maker{nullptr};

}  // namespace

void Race_SetVfxAnchorsMaker(RaceVfxAnchorsMaker maker) { g_maker.store(maker, std::memory_order_release); }

std::unique_ptr<IRaceVfxAnchors> Race_MakeVfxAnchors() {
    const RaceVfxAnchorsMaker maker = g_maker.load(std::memory_order_acquire);
    return maker ? maker() : nullptr;
}
