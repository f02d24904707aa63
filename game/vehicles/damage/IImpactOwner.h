// The faces through which the impact code reaches owners above the vehicles library.
//
// IImpactOwner: a pedestrian (a lump of owner kind 48 has one as its owner word). Its body object holds a
// record slot, which the ped must give back (ImpactDetails_Release) when the body goes.
// IDamageAttribution: a level accessory's collision delegate; a set exclusion flag keeps hits on it out of
// the attribution.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

struct CImpactDetails;
namespace QV {
class Lump;
}

class IImpactOwner {
public:
    virtual ~IImpactOwner() = default;
    // The ped's lump (the attacker lump of a kind-3 hit).
    virtual QV::Lump* GetImpactLump() = 0;
    // The slot of the ped's body object; null while the ped has no body object.
    virtual CImpactDetails** GetImpactSlot() = 0;
};

class IDamageAttribution {
public:
    virtual ~IDamageAttribution() = default;
    virtual bool IsExcludedFromAttribution() const = 0;
    // The accessory's damage multipliers for a vehicle that hits it: general, per direction of the normal
    // in the accessory's frame (0 for none), by the accessory's speed, and its flags (bit 0: a hit unhitches
    // the vehicle's trailer). Not pure: an accessory that does not say multiplies nothing.
    virtual float GetGeneralDamageMultiplier() const { return 1.0f; }
    virtual qvV3 GetDirectionalDamageMultipliers() const { return qvV3{0.0f, 0.0f, 0.0f}; }
    virtual float GetSpeedDamageMagnifier() const { return 0.0f; }
    virtual std::uint32_t GetDamageFlags() const { return 0; }
};

inline constexpr std::uint32_t kDamageAttribution_UnhitchesTrailer = 0x1;
