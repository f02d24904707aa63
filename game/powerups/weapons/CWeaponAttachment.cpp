/*
 * Turns tuning weapon lists into attachments grouped in sets, and routes hits from vehicles, limbs
 * and accessories to the weapons' calls. Building a set enters it in a map by lump; a touch later
 * climbs the lump's parents to find it, while a part keeps direct pointers to its set in its
 * weapon slots. Each attachment works out its factor from the structure's driver value at the
 * moment of the hit. The free WeaponHit functions bypass the sets and take the factor from the
 * caller. The install functions at the end connect all this to the accessory, part and vehicle
 * code.
 */
#include "game/powerups/weapons/CWeaponAttachment.h"
#include "game/powerups/targets/PowerupPedHooks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <strings.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Log.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/powerups/targets/CAccessoryTargetInstance.h"
#include "game/powerups/weapons/CWeaponManager.h"
#include "game/tuning/structure/CDamageParameters.h"
#include "game/tuning/wheels/CComplicatedWheelParameters.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/VehicleWeaponHits.h"
#include "game/vehicles/structure/animation/PartAnimation.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

// The blame a weapon's hit is registered with.
constexpr float kQvWeaponHitBlame = -1.0f;
// The vehicle name of an attachment without a vehicle.
constexpr const char* kQvNoCar = "(No-car)";

// The sets by the lump they were built for.
std::map<const QV::Lump*, CWeaponAttachmentSet*>& SetsByLump() {
    // Built on first use, so it exists whenever the first set registers. The pointers are not
    // owned: each set enters itself in its constructor and leaves in its destructor.
    static std::map<const QV::Lump*, CWeaponAttachmentSet*> sets;
    return sets;
}

bool IsComputerPlayer(const CVehicle* vehicle) {
    const int kind = vehicle ? vehicle->GetPlayerKind() : 0;
    return kind == kVehiclePlayer_Computer || kind == kVehiclePlayer_Police;
}

}  // namespace

// Returns the first match, so 0 can mean either the first driver name or a name that was not
// found; callers cannot tell the two apart.
int CWeaponAttachment::DriverIndexOf(const std::string& name) {
    // The weapons' drivers are the part animations' drivers, named in any case.
    for (int i = 0; i < kAnimationDriverNames.count; ++i) {
        if (strcasecmp(kAnimationDriverNames.names[i], name.c_str()) == 0) return i;
    }
    return 0;
}

CWeaponAttachment::CWeaponAttachment(CCarStructure* structure, QV::Lump* lump, const WeaponEntry& entry)
    : m_structure(structure),
      m_lump(lump),
      m_driver(DriverIndexOf(entry.driver)),
      m_multiplier(entry.values[0]),
      m_minimum(entry.values[1]),
      m_maximum(entry.values[2]) {
    // Must run after the members are set: a failed lookup reads m_structure to name the vehicle in
    // the log and overwrites the multiplier taken from the entry.
    FindWeapon(entry.weapon);
}

// Minimum and maximum stay 0, so GetFactor would give 0 here; HitVehicle returns the multiplier
// before it asks for a factor.
CWeaponAttachment::CWeaponAttachment(CCarStructure* structure, QV::Lump* lump, float value)
    : m_structure(structure), m_lump(lump), m_multiplier(value) {}

std::unique_ptr<CWeaponAttachment> CWeaponAttachment::MakeDefault(const std::string& weapon) {
    // The default constructor is private, which std::make_unique could not reach. With minimum and
    // maximum both 0, FactorOf gives 0 for ordinary driver values, even if a failed lookup sets
    // the multiplier to 1.
    std::unique_ptr<CWeaponAttachment> attachment(new CWeaponAttachment());
    attachment->FindWeapon(weapon);
    return attachment;
}

void CWeaponAttachment::FindWeapon(const std::string& name) {
    const CWeaponManager* weapons = CWeaponManager::GetCurrent();
    // Having no current weapon manager is handled like an unknown name: logged, and no weapon
    // kept.
    m_weapon = weapons ? weapons->Find(name) : nullptr;
    if (m_weapon) return;
    const CVehicle* vehicle = GetVehicle();
    qv_Log("%s: Unable to find weapon called %s", vehicle ? vehicle->GetVehicleName().c_str() : kQvNoCar, name.c_str());
    // 1.0 is neutral in the set's product, so a misspelt vehicle weapon leaves the damage
    // multiplier unchanged.
    m_multiplier = 1.0f;
}

CVehicle* CWeaponAttachment::GetVehicle() const { return m_structure ? m_structure->GetVehicle() : nullptr; }

float CWeaponAttachment::FactorOf(float driverValue) const {
    // The sign is dropped before the range is applied, so driving backwards counts like forwards.
    // With multiplier 2 and range 0.5 to 3, a driver value of -1 gives 2, -4 gives 8 cut to 3, and
    // 0 gives 0.5. The maximum is applied last and wins if the range is reversed.
    const float v = std::fabs(driverValue * m_multiplier);
    return std::min(std::max(v, m_minimum), m_maximum);
}

float CWeaponAttachment::GetFactor() const {
    const float value = m_structure ? PartAnimationSource_Evaluate(m_structure, m_driver, -1) : 0.0f;
    return FactorOf(value);
}

float CWeaponAttachment::HitVehicle(CVehicle* attacker, const WeaponHitRecord& hit,
                                    const QV::CDataObject* parameters) const {
    // Covers both a simple weapon, whose multiplier is its tuned value, and a failed lookup, whose
    // multiplier is 1.0. Neither registers an impact.
    if (!m_weapon) return m_multiplier;
    const float factor = GetFactor();
    if (m_structure && hit.target) {
        // Registered before the weapon is called, so the target's impact details already name the
        // attacker when the weapon runs. Without a specific lump the hit goes to the target's
        // vehicle lump. An attachment without a structure skips this step but still calls its
        // weapon.
        ImpactDetails_RegisterHit(hit.target->GetImpactDetails(), hit.targetLump ? hit.targetLump : hit.target->GetVehicleLump(),
                                  attacker, nullptr, nullptr, 0.0f, nullptr, kQvWeaponHitBlame, 0, 0);
    }
    return m_weapon->CallOnVehicle(attacker, m_lump, hit.target, hit.location, factor, parameters);
}

bool CWeaponAttachment::HitAccessory(CVehicle* attacker, QV::Lump* accessory, const WeaponHitRecord& hit,
                                     const QV::CDataObject* parameters) const {
    if (!m_weapon || !accessory || (accessory->poolFlags & kQvLumpOutOfWorld) != 0) return false;
    // Lives on the stack for this one call, so the weapon must not keep the pointer after it
    // returns.
    CAccessoryTargetInstance target(accessory);
    m_weapon->CallOnAccessory(attacker, m_lump, &target, hit.location, GetFactor(), parameters);
    return true;
}

bool CWeaponAttachment::HitPedestrian(CVehicle* attacker, CPowerupVfxTarget* pedestrian, const WeaponHitRecord& hit,
                                      const QV::CDataObject* parameters) const {
    if (!m_weapon) return false;
    m_weapon->CallOnPedestrian(attacker, m_lump, pedestrian, hit.location, GetFactor(), parameters);
    return true;
}

// The entry, value and table handed in are not used. The void pointer must have been made from a
// CPowerupVfxTarget pointer, since the cast back adjusts nothing and checks nothing.
void CWeaponAttachment::OnLimbHit(CVehicle* vehicle, const PartWeaponEntry&, void* pedestrian, const qvV3& contact,
                                  float, QV::CLuaTable&) {
    // The factor is worked out again from the same driver and range, so the set's value and ours agree.
    WeaponHitRecord hit;
    // Only the location is filled in, because HitPedestrian reads nothing else from the record.
    hit.location = contact;
    const QV::CDataObject parameters;
    HitPedestrian(vehicle, static_cast<CPowerupVfxTarget*>(pedestrian), hit, &parameters);
}

// ---- Sets --------------------------------------------------------------------------------------------------

CWeaponAttachmentSet::CWeaponAttachmentSet(CCarStructure* structure, QV::Lump* lump) : m_structure(structure), m_lump(lump) {
    // A second set for the same lump takes over the entry, so FindForLump returns the newest one.
    // A set without a lump is never entered and cannot be found this way.
    if (m_lump) SetsByLump()[m_lump] = this;
}

CWeaponAttachmentSet::~CWeaponAttachmentSet() {
    auto& sets = SetsByLump();
    const auto found = sets.find(m_lump);
    // Erases the entry only if it is still this set's own. When set B has replaced set A on a
    // lump, destroying A must leave B findable.
    if (found != sets.end() && found->second == this) sets.erase(found);
}

std::unique_ptr<CWeaponAttachmentSet> CWeaponAttachmentSet::Build(CCarStructure* structure, QV::Lump* lump,
                                                                  const QvParamList_Weapon& pedestrian,
                                                                  const QvParamList_Float& simpleVehicle,
                                                                  const QvParamList_Weapon& vehicle,
                                                                  const QvParamList_Weapon& accessory) {
    // Attachments are held by unique_ptr, so their addresses stay fixed while the vectors grow;
    // SetUpPartWeapons hands out raw pointers to them. Simple weapons come before named ones in
    // the vehicle list, which is also the order HitVehicle goes through.
    auto set = std::make_unique<CWeaponAttachmentSet>(structure, lump);
    for (const WeaponEntry& entry : pedestrian) set->m_pedestrian.push_back(std::make_unique<CWeaponAttachment>(structure, lump, entry));
    for (const float value : simpleVehicle) set->m_vehicle.push_back(std::make_unique<CWeaponAttachment>(structure, lump, value));
    for (const WeaponEntry& entry : vehicle) set->m_vehicle.push_back(std::make_unique<CWeaponAttachment>(structure, lump, entry));
    for (const WeaponEntry& entry : accessory) set->m_accessory.push_back(std::make_unique<CWeaponAttachment>(structure, lump, entry));
    return set;
}

std::unique_ptr<CWeaponAttachmentSet> CWeaponAttachmentSet::BuildFromWheel(CCarStructure* structure, QV::Lump* wheelLump,
                                                                           const CComplicatedWheelParameters& p) {
    return Build(structure, wheelLump, p.PedWeapon, p.VehicleSimpleWeapon, p.VehicleWeapon, p.AccessoryWeapon);
}

std::unique_ptr<CWeaponAttachmentSet> CWeaponAttachmentSet::BuildFromUnit(CCarStructure* structure, QV::Lump* unitLump,
                                                                          const CDamageParameters& p) {
    return Build(structure, unitLump, p.PedWeapon, p.VehicleSimpleWeapon, p.VehicleWeapon, p.AccessoryWeapon);
}

CWeaponAttachmentSet* CWeaponAttachmentSet::FindForLump(const QV::Lump* lump) {
    const auto& sets = SetsByLump();
    // Starts at the lump itself, so its own set wins over one on a parent. For example, a hit on a
    // child of a wheel lump finds the wheel's set unless the child has one. A null lump gives
    // null.
    for (const QV::Lump* at = lump; at; at = at->parent) {
        const auto found = sets.find(at);
        if (found != sets.end()) return found->second;
    }
    return nullptr;
}

float CWeaponAttachmentSet::HitVehicle(CVehicle* attacker, const WeaponHitRecord& hit,
                                       const QV::CDataObject* parameters) const {
    // Computer players and cops do not hurt one another with weapons.
    if (IsComputerPlayer(attacker) && IsComputerPlayer(hit.target)) return 1.0f;
    // Starting at 1 makes an empty list neutral. Two attachments giving 1.5 and 0.5 yield 0.75. A
    // result of 0 does not end the loop, so the remaining weapons are still called.
    float product = 1.0f;
    for (const auto& attachment : m_vehicle) product *= attachment->HitVehicle(attacker, hit, parameters);
    return product;
}

bool CWeaponAttachmentSet::HitAccessory(CVehicle* attacker, QV::Lump* accessory, const WeaponHitRecord& hit,
                                        const QV::CDataObject* parameters) const {
    bool hitAny = false;
    // The call stands left of the ||, so every attachment gets its hit even after one has
    // succeeded. Swapping the operands would stop at the first success.
    for (const auto& attachment : m_accessory) hitAny = attachment->HitAccessory(attacker, accessory, hit, parameters) || hitAny;
    return hitAny;
}

// ---- Accessory-carried forms -------------------------------------------------------------------------------

qvV3 Weapon_LocalImpactPoint(const QV::Lump* target, const qvV3* point) {
    if (!point || !target) return qvV3{0.0f, 0.0f, 0.0f};
    qvM34 world;
    target->GetWorldMatrix(&world);
    // Row 3 of the matrix holds the target's position; the subtraction leaves the offset in world
    // axes.
    const qvV3 d{point->x - world.m[3][0], point->y - world.m[3][1], point->z - world.m[3][2]};
    const auto dot = [&d](const float* axis) { return d.x * axis[0] + d.y * axis[1] + d.z * axis[2]; };
    // Projecting on the rows undoes the rotation. With rows X = (0, 0, -1), Y = (0, 1, 0) and Z =
    // (1, 0, 0), a target at (10, 0, 5) and a point at (12, 0, 5), d is (2, 0, 0) and the result
    // is (0, 0, 2). The rows are not normalised, so a row of length 2 doubles its component.
    return qvV3{dot(world.m[0]), dot(world.m[1]), dot(world.m[2])};
}

// Unlike CWeaponAttachment::HitVehicle, this registers no impact and drops the weapon's result, so
// it contributes no damage multiplier. A null target puts the impact point at the origin.
void WeaponHit_Vehicle(const CWeaponAttachment& attachment, float factor, CVehicle* attacker, CVehicle* target,
                       const qvV3* point, const QV::CDataObject* parameters) {
    const CWeaponDefinition* weapon = attachment.GetWeapon();
    if (!weapon) return;
    const qvV3 local = Weapon_LocalImpactPoint(target ? target->GetVehicleLump() : nullptr, point);
    weapon->CallOnVehicle(attacker, attachment.GetLump(), target, local, factor, parameters);
}

bool WeaponHit_Lump(const CWeaponAttachment& attachment, float factor, CVehicle* attacker, QV::Lump* target,
                    const qvV3* point, const QV::CDataObject* parameters) {
    const CWeaponDefinition* weapon = attachment.GetWeapon();
    if (!weapon) return false;
    weapon->CallOnLump(attacker, attachment.GetLump(), target, Weapon_LocalImpactPoint(target, point), factor, parameters);
    return true;
}

// True means that the weapon was called, not that the target was affected; the out-of-world flag
// tested by CWeaponAttachment::HitAccessory is not looked at here.
bool WeaponHit_AccessoryInstance(const CWeaponAttachment& attachment, float factor, CVehicle* attacker,
                                 QV::Lump* target, const qvV3* point, const QV::CDataObject* parameters) {
    const CWeaponDefinition* weapon = attachment.GetWeapon();
    if (!weapon) return false;
    CAccessoryTargetInstance instance(target);
    weapon->CallOnAccessory(attacker, attachment.GetLump(), &instance, Weapon_LocalImpactPoint(target, point), factor,
                            parameters);
    return true;
}
bool WeaponHit_Pedestrian(const CWeaponAttachment& attachment, float factor, CVehicle* attacker, CPowerupVfxTarget* target,
                          const qvV3* point, const QV::CDataObject* parameters) {
    const CWeaponDefinition* weapon = attachment.GetWeapon();
    if (!weapon) return false;
    // PowerupPeds_Lump gives null for a ped that is gone, and the impact point then becomes (0, 0,
    // 0).
    const qvV3 local = Weapon_LocalImpactPoint(PowerupPeds_Lump(target), point);
    // Comes before the weapon call, so the ped's impact details name the attacker by the time the
    // weapon acts.
    PowerupPeds_RegisterHit(target, attacker);
    weapon->CallOnPedestrian(attacker, attachment.GetLump(), target, local, factor, parameters);
    return true;
}

// ---- The standard accessories' hook ------------------------------------------------------------------------

namespace {

void OnAccessoryTouched(QV::Lump* accessory, QV::Lump* vehicleLump, const qvDynCollisionReport& report) {
    const CWeaponAttachmentSet* set = CWeaponAttachmentSet::FindForLump(vehicleLump);
    if (!set || set->GetAccessoryAttachments().empty()) return;
    // Any attachment would do, since Build gives them all the same structure; the emptiness test
    // above is what makes front() valid.
    CVehicle* attacker = set->GetAccessoryAttachments().front()->GetVehicle();
    WeaponHitRecord hit;
    hit.targetLump = accessory;
    // Passed on as the collision reported it, without the conversion to the target's axes that the
    // WeaponHit functions make.
    hit.location = report.point;
    // A fresh parameter table for this hit, gone with it.
    const QV::CDataObject parameters;
    set->HitAccessory(attacker, accessory, hit, &parameters);
}

}  // namespace

void Weapons_InstallAccessoryHook() { StandardAccessory_SetWeaponHitHook(&OnAccessoryTouched); }

namespace {

void SetUpPartWeapons(CVehiclePart* part) {
    const CDamageParameters& p = part->parameters;
    // A part without a lump or weapon lists returns here with its weapon fields untouched.
    if (!part->lump || (p.PedWeapon.empty() && p.VehicleSimpleWeapon.empty() && p.VehicleWeapon.empty() &&
                        p.AccessoryWeapon.empty())) {
        return;
    }
    std::shared_ptr<CWeaponAttachmentSet> set = CWeaponAttachmentSet::BuildFromUnit(part->structure, part->lump, p);
    auto weapons = std::make_shared<PartWeaponSet>();
    for (const auto& attachment : set->GetPedestrianAttachments()) {
        PartWeaponEntry entry;
        entry.part = part;
        entry.valueKind = attachment->GetDriver();
        // The range is copied into the entry, so the part code can work out a factor without
        // knowing CWeaponAttachment; changes to the attachment afterwards would not reach it.
        entry.factor = attachment->GetMultiplier();
        entry.minimum = attachment->GetMinimum();
        entry.maximum = attachment->GetMaximum();
        entry.weapon = attachment->GetWeapon() ? attachment.get() : nullptr;  // an unknown weapon arms nothing
        weapons->entries.push_back(entry);
    }
    // The set also answers for the part as its offensive item in each slot whose list it carries.
    part->weapons.assign(kPartWeaponSlots, nullptr);
    if (!set->GetPedestrianAttachments().empty()) part->weapons[kPartWeaponSlot_Pedestrian] = set.get();
    if (!set->GetVehicleAttachments().empty()) part->weapons[kPartWeaponSlot_Vehicle] = set.get();
    if (!set->GetAccessoryAttachments().empty()) part->weapons[kPartWeaponSlot_Accessory] = set.get();
    // The slots and entries hold raw pointers into the set, and this keeper is what keeps it
    // alive, so they are valid only as long as the PartWeaponSet is. The move must follow the
    // set.get() calls, because the local pointer is null afterwards.
    weapons->keeper = std::move(set);
    part->pedWeapons = std::move(weapons);
}

// A vehicle's offensive item (a part's set) hit another vehicle: its vehicle weapons give the multiplier.
float HitWithOffensiveItem(void* item, CVehicle* attacker, CVehicle* target, const qvV3& location) {
    WeaponHitRecord hit;
    hit.target = target;
    hit.targetLump = target ? target->GetVehicleLump() : nullptr;
    hit.location = location;
    // A fresh parameter table for this hit, gone with it.
    const QV::CDataObject parameters;
    // The cast is unchecked: the item must be a set pointer such as SetUpPartWeapons stores in the
    // part's slots. Anything else stored there would be read as a set.
    return static_cast<const CWeaponAttachmentSet*>(item)->HitVehicle(attacker, hit, &parameters);
}

}  // namespace

void Weapons_InstallPartSetUpHook() { PartWeapons_SetSetUpHook(&SetUpPartWeapons); }

void Weapons_InstallVehicleHitHook() { VehicleWeaponHits_SetHook(&HitWithOffensiveItem); }
