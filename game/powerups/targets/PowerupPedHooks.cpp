/*
 * Keeps one process-wide table of pedestrian callbacks and answers the powerups' questions through
 * it. The wrappers that ask about or act on a ped go through PowerupPeds_IsLive first, then check
 * that their own callback is filled, and otherwise give a fallback answer or do nothing.
 */
#include "game/powerups/targets/PowerupPedHooks.h"

#include <lua.hpp>

#include <atomic>

#include "game/core/targets/CPowerupVfxTarget.h"

namespace {

PowerupPedHooks g_hooks;
std::atomic<void (*)()> g_installListener{nullptr};

}  // namespace

void PowerupPeds_SetHooks(const PowerupPedHooks* hooks) {
    g_hooks = hooks ? *hooks : PowerupPedHooks{};
    // The table is stored before the listener runs, so the listener reads the new hooks; it also
    // runs after a null pointer has emptied them.
    if (void (*listener)() = g_installListener.load(std::memory_order_acquire)) listener();
}

void PowerupPeds_SetInstallListener(void (*listener)()) { g_installListener.store(listener, std::memory_order_release); }

const PowerupPedHooks& PowerupPeds_Hooks() { return g_hooks; }

bool PowerupPeds_IsLive(const CPowerupVfxTarget* ped) { return ped && g_hooks.isLive && g_hooks.isLive(ped); }

bool PowerupPeds_IsAliveAndFree(CPowerupVfxTarget* ped) {
    return PowerupPeds_IsLive(ped) && g_hooks.isAliveAndFree && g_hooks.isAliveAndFree(ped);
}

bool PowerupPeds_IsDead(CPowerupVfxTarget* ped) {
    // A live ped counts as dead too when the table has no isDead entry.
    return !PowerupPeds_IsLive(ped) || !g_hooks.isDead || g_hooks.isDead(ped);
}

QV::Lump* PowerupPeds_Lump(CPowerupVfxTarget* ped) { return PowerupPeds_IsLive(ped) ? ped->GetLump() : nullptr; }

CPowerupVfxTarget* PowerupPeds_FromLump(QV::Lump* lump) {
    return lump && g_hooks.fromLump ? g_hooks.fromLump(lump) : nullptr;
}

void PowerupPeds_Push(lua_State* L, CPowerupVfxTarget* ped) {
    if (PowerupPeds_IsLive(ped) && g_hooks.push) {
        g_hooks.push(L, ped);
    } else {
        lua_pushnil(L);
    }
}

void PowerupPeds_RegisterHit(CPowerupVfxTarget* ped, CVehicle* attacker) {
    if (PowerupPeds_IsLive(ped) && g_hooks.registerHit) g_hooks.registerHit(ped, attacker);
}
