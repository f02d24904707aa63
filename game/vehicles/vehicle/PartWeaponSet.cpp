// A part's weapons against pedestrian limbs (PartWeaponSet.h).
#include "game/vehicles/vehicle/PartWeaponSet.h"

#include <algorithm>
#include <cmath>

#include "game/vehicles/structure/CCarStructure.h"
#include "game/vehicles/structure/CVehiclePart.h"

float PartWeapon_ClampValue(const PartWeaponEntry& entry, float vehicleValue) {
    const float value = entry.part ? std::fabs(vehicleValue * entry.factor) : 0.0f;
    return std::min(entry.maximum, std::max(value, entry.minimum));
}

bool PartWeaponSet::ApplyToLimb(const PartWeaponLimbHit& hit, QV::CLuaTable& table) const {
    bool armed = false;
    for (const PartWeaponEntry& entry : entries) {
        if (!entry.weapon) continue;
        armed = true;
        // left out(game/vehicles): the part's vehicle value of the entry's kind over all wheels (the
        // structure's vehicle value query is not built); the value is taken as 0 until then.
        const float value = PartWeapon_ClampValue(entry, 0.0f);
        if (!entry.part) continue;
        CVehicle* vehicle = entry.part->structure ? entry.part->structure->GetVehicle() : nullptr;
        entry.weapon->OnLimbHit(vehicle, entry, hit.pedestrian, hit.contact, value, table);
    }
    return armed;
}
