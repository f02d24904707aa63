#include "game/players/PlayerAnnouncer.h"

#include <atomic>

namespace {

// The race's HUD controller installs itself here while it lives.
std::atomic<IPlayerAnnouncer*> g_announcer{nullptr};

}  // namespace

IPlayerAnnouncer* Players_GetAnnouncer() { return g_announcer.load(std::memory_order_acquire); }

void Players_SetAnnouncer(IPlayerAnnouncer* announcer) { g_announcer.store(announcer, std::memory_order_release); }
