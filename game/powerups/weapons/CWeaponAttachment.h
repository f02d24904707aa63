// CWeaponAttachment and CWeaponAttachmentSet: the weapons a wheel or a structure unit of a vehicle (or a
// custom-behaviour accessory) carries, and their hits.
//
// An attachment names a weapon of the race's CWeaponManager, a driver (one of the structure's animation
// drivers, "NONE" for an unknown name) and a factor range: factor = min(max(|driver value x multiplier|,
// minimum), maximum), the driver value being the structure's current value (0 without a structure). A
// named weapon that is not found is logged ("%s: Unable to find weapon called %s", with the vehicle's name or
// "(No-car)") and leaves an attachment without weapon and with multiplier 1.0. A simple vehicle weapon is an
// attachment without weapon whose multiplier is its value.
//
// A set holds three lists: pedestrian attachments (PedWeapon), vehicle attachments (VehicleSimpleWeapon, then
// VehicleWeapon) and accessory attachments (AccessoryWeapon).
//   vehicle hit    -> the damage multiplier: 1.0 when both players are AI opponents or cops; otherwise the
//                     product over the vehicle attachments (a simple one its multiplier, one without weapon
//                     1.0, one with a weapon the weapon's result, after the hit is registered on the
//                     target's impact details with strength -1)
//   accessory hit  -> whether any accessory attachment with a weapon hit a lump that is still in the world
//                     (pool flag 0x200 clear); the weapon sees a temporary accessory target of the lump
//
// A set built for a lump is found again by that lump (or a descendant of it) while it lives, so that a
// standard accessory touched by the lump's vehicle hands the hit to it.
//
// The accessory-carried forms (WeaponHit_*) take the caller's factor and express the impact point in the
// target's own axes: d = point - target position, local = (d . X, d . Y, d . Z) with X, Y, Z the rows of the
// target lump's world matrix.
//
// Ownership: a set owns its attachments; attachments point at weapons they do not own (the weapon manager
// keeps every definition, replaced ones too, until it is destroyed).
//
// Threads: the collision and damage processing of the game update.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/PropertyContainers.h"
#include "game/tuning/structure/AnimationDriver.h"
#include "game/tuning/wheels/WeaponEntry.h"
#include "game/vehicles/structure/model/PartWeaponSet.h"

class CCarStructure;
class CComplicatedWheelParameters;
class CDamageParameters;
class CVehicle;
class CWeaponDefinition;
namespace QV {
class CDataObject;
class Lump;
}  // namespace QV

// What the damage code knows of a hit: the target and where it was hit.
struct WeaponHitRecord {
    CVehicle* target = nullptr;
    QV::Lump* targetLump = nullptr;
    qvV3 location{};
};

class CPowerupVfxTarget;

class CWeaponAttachment : public IPartWeapon {
public:
    // The drivers are the part animations' (AnimationDriver), by index.
    static constexpr int kDriverCount = kQvAnimationDriverCount;

    // An attachment of the entry's weapon on the lump of a part of the structure (null: an accessory's).
    CWeaponAttachment(CCarStructure* structure, QV::Lump* lump, const WeaponEntry& entry);
    // A simple vehicle weapon: no weapon, the value as its multiplier.
    CWeaponAttachment(CCarStructure* structure, QV::Lump* lump, float value);
    // The weapon of the name with driver "NONE", multiplier, minimum and maximum 0 and no structure.
    static std::unique_ptr<CWeaponAttachment> MakeDefault(const std::string& weapon);
    // The driver's index of a name (without regard to case), 0 ("NONE") for an unknown one.
    static int DriverIndexOf(const std::string& name);

    // The factor of the structure's current driver value.
    float GetFactor() const;
    // The factor of a driver value.
    float FactorOf(float driverValue) const;

    float HitVehicle(CVehicle* attacker, const WeaponHitRecord& hit, const QV::CDataObject* parameters) const;
    bool HitAccessory(CVehicle* attacker, QV::Lump* accessory, const WeaponHitRecord& hit,
                      const QV::CDataObject* parameters) const;
    // False without a weapon; otherwise the weapon is called with the pedestrian, the factor and the hit's
    // location unchanged.
    bool HitPedestrian(CVehicle* attacker, CPowerupVfxTarget* pedestrian, const WeaponHitRecord& hit,
                       const QV::CDataObject* parameters) const;
    // A part's set hands a pedestrian's limb hit here (the pedestrian is the ped's CPowerupVfxTarget); the
    // script sees a fresh, empty table of additional parameters.
    void OnLimbHit(CVehicle* vehicle, const PartWeaponEntry& entry, void* pedestrian, const qvV3& contact, float value,
                   QV::CLuaTable& table) override;

    CCarStructure* GetStructure() const { return m_structure; }
    QV::Lump* GetLump() const { return m_lump; }
    int GetDriver() const { return m_driver; }
    float GetMultiplier() const { return m_multiplier; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    const CWeaponDefinition* GetWeapon() const { return m_weapon; }
    // The attacking vehicle (the structure's), or null.
    CVehicle* GetVehicle() const;

private:
    CWeaponAttachment() = default;
    void FindWeapon(const std::string& name);

    CCarStructure* m_structure = nullptr;
    QV::Lump* m_lump = nullptr;
    int m_driver = 0;
    float m_multiplier = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;
    const CWeaponDefinition* m_weapon = nullptr;
};

class CWeaponAttachmentSet {
public:
    CWeaponAttachmentSet(CCarStructure* structure, QV::Lump* lump);
    CWeaponAttachmentSet(const CWeaponAttachmentSet&) = delete;
    CWeaponAttachmentSet& operator=(const CWeaponAttachmentSet&) = delete;
    ~CWeaponAttachmentSet();

    // The attachments of a wheel's or a unit's weapon lists, on its lump.
    static std::unique_ptr<CWeaponAttachmentSet> BuildFromWheel(CCarStructure* structure, QV::Lump* wheelLump,
                                                                const CComplicatedWheelParameters& parameters);
    static std::unique_ptr<CWeaponAttachmentSet> BuildFromUnit(CCarStructure* structure, QV::Lump* unitLump,
                                                               const CDamageParameters& parameters);
    // The same from the four lists.
    static std::unique_ptr<CWeaponAttachmentSet> Build(CCarStructure* structure, QV::Lump* lump,
                                                       const QvParamList_Weapon& pedestrian,
                                                       const QvParamList_Float& simpleVehicle,
                                                       const QvParamList_Weapon& vehicle,
                                                       const QvParamList_Weapon& accessory);
    // The set built for the lump or its nearest ancestor that has one, or null.
    static CWeaponAttachmentSet* FindForLump(const QV::Lump* lump);

    float HitVehicle(CVehicle* attacker, const WeaponHitRecord& hit, const QV::CDataObject* parameters) const;
    bool HitAccessory(CVehicle* attacker, QV::Lump* accessory, const WeaponHitRecord& hit,
                      const QV::CDataObject* parameters) const;

    const std::vector<std::unique_ptr<CWeaponAttachment>>& GetPedestrianAttachments() const { return m_pedestrian; }
    const std::vector<std::unique_ptr<CWeaponAttachment>>& GetVehicleAttachments() const { return m_vehicle; }
    const std::vector<std::unique_ptr<CWeaponAttachment>>& GetAccessoryAttachments() const { return m_accessory; }

private:
    CCarStructure* m_structure;
    QV::Lump* m_lump;
    std::vector<std::unique_ptr<CWeaponAttachment>> m_pedestrian;
    std::vector<std::unique_ptr<CWeaponAttachment>> m_vehicle;
    std::vector<std::unique_ptr<CWeaponAttachment>> m_accessory;
};

// The impact point in the target lump's own axes ((0, 0, 0) without a point).
qvV3 Weapon_LocalImpactPoint(const QV::Lump* target, const qvV3* point);
// The accessory-carried forms: nothing without a weapon; true when it has one.
void WeaponHit_Vehicle(const CWeaponAttachment& attachment, float factor, CVehicle* attacker, CVehicle* target,
                       const qvV3* point, const QV::CDataObject* parameters);
// The pedestrian form: the hit is also registered on the pedestrian's impact details for the attacker.
bool WeaponHit_Pedestrian(const CWeaponAttachment& attachment, float factor, CVehicle* attacker, CPowerupVfxTarget* target,
                          const qvV3* point, const QV::CDataObject* parameters);
bool WeaponHit_Lump(const CWeaponAttachment& attachment, float factor, CVehicle* attacker, QV::Lump* target,
                    const qvV3* point, const QV::CDataObject* parameters);
bool WeaponHit_AccessoryInstance(const CWeaponAttachment& attachment, float factor, CVehicle* attacker,
                                 QV::Lump* target, const qvV3* point, const QV::CDataObject* parameters);
// Installs the standard accessories' weapon hook: a vehicle lump whose set carries accessory attachments hits
// the accessory it touches.
void Weapons_InstallAccessoryHook();
// Installs the vehicles' weapon set-up: a structure unit with weapon lists gets its attachment set, its
// pedestrian attachments become the part's weapons against pedestrian limbs, and the set is the part's
// offensive item in each weapon slot it has a list for.
void Weapons_InstallPartSetUpHook();
// Installs the vehicles' weapon hits: a vehicle hit by another's offensive item (a part's set) takes the
// set's vehicle hit multiplier.
void Weapons_InstallVehicleHitHook();
