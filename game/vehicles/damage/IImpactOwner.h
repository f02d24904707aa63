// The faces through which the impact code reaches owners above the vehicles library.
//
// IImpactOwner: a pedestrian (a lump of owner kind 48 has one as its owner word). Its body object holds a
// record slot, which the ped must give back (ImpactDetails_Release) when the body goes.
// IDamageAttribution: a level accessory's collision delegate; a set exclusion flag keeps hits on it out of
// the attribution.
#pragma once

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
};
