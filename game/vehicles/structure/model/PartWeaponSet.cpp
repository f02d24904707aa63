// A part's weapons against pedestrian limbs (PartWeaponSet.h).
#include "game/vehicles/structure/model/PartWeaponSet.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/animation/PartAnimation.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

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

namespace {

PartWeaponsSetUpHook g_setUpHook = nullptr;

// The part whose bounds lie nearest the contact, in the vehicle body's frame (where the parts' bounds are
// kept). Every part takes part, armed or not: a ped struck by the bumper meets the bumper, not the spike
// on the far side of the car.
struct NearestPart {
    qvV3 contact{};
    const PartWeaponSet* weapons = nullptr;
    float bestDistance = 0.0f;
    bool found = false;
};

float AxisGap(float value, float lo, float hi) { return value < lo ? lo - value : value > hi ? value - hi : 0.0f; }

std::int32_t VisitPart(CVehiclePart* part, void* user) {
    auto* search = static_cast<NearestPart*>(user);
    if (!part->lump) return 0;
    const qvBox& box = VehiclePart_GetCarBounds(part);
    const float dx = AxisGap(search->contact.x, box.min.x, box.max.x);
    const float dy = AxisGap(search->contact.y, box.min.y, box.max.y);
    const float dz = AxisGap(search->contact.z, box.min.z, box.max.z);
    const float distance = dx * dx + dy * dy + dz * dz;
    // The first of equally near parts keeps the contact (the tree is walked parents first).
    if (!search->found || distance < search->bestDistance) {
        const bool armed = part->pedWeapons && !part->pedWeapons->entries.empty();
        search->weapons = armed ? part->pedWeapons.get() : nullptr;
        search->bestDistance = distance;
        search->found = true;
    }
    return 0;
}

// A world point in the frame of the lump's world matrix (its rows orthonormal).
qvV3 InFrameOf(const QV::Lump& lump, const qvV3& point) {
    qvM34 world{};
    lump.GetWorldMatrix(&world);
    const qvV3 d{point.x - world.m[3][0], point.y - world.m[3][1], point.z - world.m[3][2]};
    const auto dot = [&d](const float* axis) { return d.x * axis[0] + d.y * axis[1] + d.z * axis[2]; };
    return {dot(world.m[0]), dot(world.m[1]), dot(world.m[2])};
}

}  // namespace

void PartWeapons_SetSetUpHook(PartWeaponsSetUpHook hook) { g_setUpHook = hook; }

void PartWeapons_SetUp(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "PartWeapons_SetUp needs its part");
    part->pedWeapons.reset();
    if (g_setUpHook) g_setUpHook(part);
}

const PartWeaponSet* PartWeapons_FindForContact(CCarStructure* structure, const qvV3& contact) {
    CVehiclePart* root = structure ? structure->GetRootPart() : nullptr;
    CVehicle* vehicle = structure ? structure->GetVehicle() : nullptr;
    QV::Lump* vehicleLump = vehicle ? Vehicle_Car(vehicle)->GetVehicleLump() : nullptr;
    if (!root || !vehicleLump) return nullptr;
    NearestPart search;
    search.contact = InFrameOf(*vehicleLump, contact);
    VehiclePart_ForEach(root, &VisitPart, &search);
    return search.weapons;
}
