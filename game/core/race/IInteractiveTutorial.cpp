#include "game/core/race/IInteractiveTutorial.h"

#include <atomic>

namespace {

// Installed at the front end's start-up, read when a race is made.
std::atomic<InteractiveTutorialFactory> g_factory{nullptr};

}  // namespace

void InteractiveTutorial_SetFactory(InteractiveTutorialFactory factory) { g_factory.store(factory, std::memory_order_release); }

std::unique_ptr<IInteractiveTutorial> InteractiveTutorial_Create(IInteractiveTutorialRace& race) {
    const InteractiveTutorialFactory factory = g_factory.load(std::memory_order_acquire);
    return factory ? factory(race) : nullptr;
}
