/*
 * Keeps one process-wide maker pointer, stored with release and loaded once with acquire, so
 * Race_MakeVfxAnchors calls exactly the maker it tested for null.
 */
#include "game/race/RaceVfxAnchors.h"

#include <atomic>

namespace {

std::atomic<RaceVfxAnchorsMaker> g_vfxAnchorsMaker{nullptr};

}  // namespace

void Race_SetVfxAnchorsMaker(RaceVfxAnchorsMaker maker) { g_vfxAnchorsMaker.store(maker, std::memory_order_release); }

std::unique_ptr<IRaceVfxAnchors> Race_MakeVfxAnchors() {
    const RaceVfxAnchorsMaker maker = g_vfxAnchorsMaker.load(std::memory_order_acquire);
    return maker ? maker() : nullptr;
}
