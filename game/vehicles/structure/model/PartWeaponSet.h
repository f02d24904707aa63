// PartWeaponSet: the weapons a vehicle part carries against pedestrians it touches (blades on a wheel whose
// strength follows the wheel's spin, for example). When a pedestrian's limb hits the part, the pedestrian
// code hands the part's set the collision, its own data and a fresh Lua table; each entry with a weapon
// works out its value from the vehicle and hands the hit to the weapon's limb-hit handler.
//
// The weapons are the powerups' scripted weapons, reached through the small face below (the powerups sit
// above the vehicles); the handler runs the weapon's Lua function under the Lua state's lock itself.
//
// Threads: the thread that handles the pedestrian's limb collision.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CCarStructure;
class CVehicle;
class CVehiclePart;
struct PartWeaponEntry;
namespace QV {
class CLuaTable;
}

// A weapon as a part's weapon entry holds it.
class IPartWeapon {
public:
    virtual ~IPartWeapon() = default;
    // The limb of the pedestrian (the pedestrian code's data) was hit at the contact point with the value.
    virtual void OnLimbHit(CVehicle* vehicle, const PartWeaponEntry& entry, void* pedestrian, const qvV3& contact,
                           float value, QV::CLuaTable& table) = 0;
};

struct PartWeaponEntry {
    CVehiclePart* part = nullptr;  // may be null: the entry then calls nothing
    std::uint32_t unused[3] = {};
    std::int32_t valueKind = 0;  // which vehicle value drives the weapon (a PartAnimationSource)
    float factor = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    IPartWeapon* weapon = nullptr;  // not owned; may be null
};

// The limb collision as the weapons see it.
struct PartWeaponLimbHit {
    void* pedestrian = nullptr;  // the pedestrian code's data, handed on (the ped's CPowerupVfxTarget)
    qvV3 contact{};              // the collision's contact point
};

class PartWeaponSet {
public:
    std::vector<PartWeaponEntry> entries;
    // Whatever owns the entries' weapons (the set-up's own record); released with the set.
    std::shared_ptr<void> keeper;

    // Hands the hit to every entry's weapon with its value, |vehicle value x factor| kept within
    // [minimum, maximum] (the maximum wins when the two cross). True when any entry has a weapon.
    bool ApplyToLimb(const PartWeaponLimbHit& hit, QV::CLuaTable& table) const;
};

// The value an entry hands its weapon from the part's vehicle value of the entry's kind.
float PartWeapon_ClampValue(const PartWeaponEntry& entry, float vehicleValue);

// The weapon set-up. The weapons live above the vehicles, so the powerups install the hook that fills a
// part's set from its weapon lists; without it no part carries any.
using PartWeaponsSetUpHook = void (*)(CVehiclePart* part);
void PartWeapons_SetSetUpHook(PartWeaponsSetUpHook hook);
// Runs the hook for a part being set up.
void PartWeapons_SetUp(CVehiclePart* part);
// The weapon set of the structure's part whose bounds lie nearest the contact point (world), or null when
// that part carries no weapons against pedestrians (or the structure has no parts or no vehicle).
const PartWeaponSet* PartWeapons_FindForContact(CCarStructure* structure, const qvV3& contact);
