// A part's weapons against pedestrian limbs (PartWeaponSet.h).
#include "game/vehicles/vehicle/fittings/PartWeaponSet.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/animation/PartAnimation.h"

// An entry without a part counts as 0 before the limits apply, so it yields its minimum. The sign
// is dropped first: a vehicle value of 3 with factor -2 and limits 0 to 5 gives 6, then 5. The
// maximum is applied last and wins if the two limits cross.
float PartWeapon_ClampValue(const PartWeaponEntry& entry, float vehicleValue) {
    const float value = entry.part ? std::fabs(vehicleValue * entry.factor) : 0.0f;
    return std::min(entry.maximum, std::max(value, entry.minimum));
}

// The result says whether an entry has a weapon, not whether a weapon was called: an entry with a
// weapon but no part still makes it true. The vehicle handed to OnLimbHit is null when the part
// has no structure.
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

namespace {

PartWeaponsSetUpHook g_setUpHook = nullptr;

struct NearestArmedPart {
    qvV3 contact{};
    const PartWeaponSet* best = nullptr;
    // Squared distance, meaningful once best is set.
    float bestDistance = 0.0f;
};

// Keeps the nearest part so far in the search and returns 0 on every path. The comparison is
// strict, so of two equally distant parts the first one visited stays.
std::int32_t VisitArmedPart(CVehiclePart* part, void* user) {
    auto* search = static_cast<NearestArmedPart*>(user);
    if (!part->lump || !part->pedWeapons || part->pedWeapons->entries.empty()) return 0;
    qvM34 world{};
    part->lump->GetWorldMatrix(&world);
    const float dx = world.m[3][0] - search->contact.x;
    const float dy = world.m[3][1] - search->contact.y;
    const float dz = world.m[3][2] - search->contact.z;
    const float distance = dx * dx + dy * dy + dz * dz;
    if (!search->best || distance < search->bestDistance) {
        search->best = part->pedWeapons.get();
        search->bestDistance = distance;
    }
    return 0;
}

}  // namespace

void PartWeapons_SetSetUpHook(PartWeaponsSetUpHook hook) { g_setUpHook = hook; }

// The old set goes before the hook runs, so without a hook the part ends up with no weapons.
void PartWeapons_SetUp(CVehiclePart* part) {
    part->pedWeapons.reset();
    if (g_setUpHook) g_setUpHook(part);
}

// The result is borrowed from the part that holds it, so don't keep it across PartWeapons_SetUp
// for that part. It is null without a root part or an armed one.
const PartWeaponSet* PartWeapons_FindForContact(CCarStructure* structure, const qvV3& contact) {
    CVehiclePart* root = structure ? structure->GetRootPart() : nullptr;
    if (!root) return nullptr;
    NearestArmedPart search;
    search.contact = contact;
    VehiclePart_ForEach(root, &VisitArmedPart, &search);
    return search.best;
}
