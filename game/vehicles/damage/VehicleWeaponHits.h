// VehicleWeaponHits: what an offensive item mounted on one vehicle does when that vehicle hits another.
//
// A part's offensive items sit in its weapon slots (CVehiclePart::weapons, one entry per slot below, null
// for an empty slot); the weapon set-up fills them. The weapons are the powerups' scripted weapons, which
// sit above the vehicles, so the powerups install the hook that runs an item's vehicle weapons and answers
// their damage multiplier. Without the hook an item changes nothing (multiplier 1).
//
// Threads: the collision attribution of the game update.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;

// The weapon slots of a part, in the order of the weapon lists.
inline constexpr int kPartWeaponSlot_Pedestrian = 0;
inline constexpr int kPartWeaponSlot_Vehicle = 1;
inline constexpr int kPartWeaponSlot_Accessory = 2;
inline constexpr int kPartWeaponSlots = 3;

// Runs the item's vehicle weapons: the attacker's item hit the target at the location (world). Answers the
// damage multiplier.
using VehicleWeaponHitHook = float (*)(void* item, CVehicle* attacker, CVehicle* target, const qvV3& location);
void VehicleWeaponHits_SetHook(VehicleWeaponHitHook hook);
// The hook's answer, or 1 without a hook or an item.
float VehicleWeaponHits_Run(void* item, CVehicle* attacker, CVehicle* target, const qvV3& location);
