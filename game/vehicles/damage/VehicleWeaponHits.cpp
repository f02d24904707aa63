// The hook through which a vehicle's offensive items reach their weapons (VehicleWeaponHits.h).
#include "game/vehicles/damage/VehicleWeaponHits.h"

#include <atomic>

namespace {

// Installed once by the race's set-up before any vehicle collides; read by the collision attribution.
std::atomic<VehicleWeaponHitHook> g_hook{nullptr};

}  // namespace

void VehicleWeaponHits_SetHook(VehicleWeaponHitHook hook) { g_hook.store(hook, std::memory_order_release); }

float VehicleWeaponHits_Run(void* item, CVehicle* attacker, CVehicle* target, const qvV3& location) {
    const VehicleWeaponHitHook hook = g_hook.load(std::memory_order_acquire);
    return hook && item ? hook(item, attacker, target, location) : 1.0f;
}
