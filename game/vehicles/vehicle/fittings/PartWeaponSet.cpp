// A part's weapons against pedestrian limbs (PartWeaponSet.h).
#include "game/vehicles/vehicle/fittings/PartWeaponSet.h"

#include <algorithm>
#include <cmath>

#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/animation/PartAnimation.h"

float PartWeapon_ClampValue(const PartWeaponEntry& entry, float vehicleValue) {
    const float value = entry.part ? std::fabs(vehicleValue * entry.factor) : 0.0f;
    return std::min(entry.maximum, std::max(value, entry.minimum));
}

bool PartWeaponSet::ApplyToLimb(const PartWeaponLimbHit& hit, QV::CLuaTable& table) const {
    bool armed = false;
    for (const PartWeaponEntry& entry : entries) {
        if (!entry.weapon) continue;
        armed = true;
        // The kinds are the structure's driving sources; over all wheels (-1), so a wheel-speed weapon
        // follows the mean spin.
        const float vehicleValue =
            entry.part ? PartAnimationSource_Evaluate(entry.part->structure, entry.valueKind, -1) : 0.0f;
        const float value = PartWeapon_ClampValue(entry, vehicleValue);
        if (!entry.part) continue;
        CVehicle* vehicle = entry.part->structure ? entry.part->structure->GetVehicle() : nullptr;
        entry.weapon->OnLimbHit(vehicle, entry, hit.pedestrian, hit.contact, value, table);
    }
    return armed;
}
