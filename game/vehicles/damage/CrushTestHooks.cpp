/*
 * Keeps one atomic pointer to a table of callbacks; each query loads it once and answers false
 * while it is null.
 */
#include "game/vehicles/damage/CrushTestHooks.h"

#include <atomic>

namespace {

std::atomic<const CrushTestDamageHooks*> g_crushTestHooks{nullptr};

// The acquire pairs with the release store in the setter, so a thread that sees the pointer also
// sees the table's contents.
const CrushTestDamageHooks* Hooks() { return g_crushTestHooks.load(std::memory_order_acquire); }

}  // namespace

void Damage_SetCrushTestHooks(const CrushTestDamageHooks* hooks) {
    g_crushTestHooks.store(hooks, std::memory_order_release);
}

bool Damage_CrushTestIsOn(const CrushTestController* controller) {
    const CrushTestDamageHooks* hooks = Hooks();
    return hooks && hooks->isOn(controller);
}

bool Damage_CrushTestIsBall(const CrushTestController* controller, const QV::Lump* lump) {
    const CrushTestDamageHooks* hooks = Hooks();
    return hooks && hooks->isBall(controller, lump);
}

bool Damage_CrushTestOnBallHit(CrushTestController* controller, QV::Lump* lump) {
    const CrushTestDamageHooks* hooks = Hooks();
    return hooks && hooks->onBallHit(controller, lump);
}
