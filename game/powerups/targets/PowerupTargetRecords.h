// The records of gathered powerup targets and the seven lists an effect keeps them in.
//
// A record notes when its target came into reach (entered), when it left or was retired (left, 0 while
// inside), the factor the shape test gave (strength), the target's offset from the owner and its distance
// then, a removal mark, the target lump's id (the tie-break of every ordering) and its body's mass.
//
// PowerupTargetLists: current pedestrians, vehicles, accessories and vehicle parts, then the pedestrians,
// vehicles and accessories that left (the history that a step back in time restores from). Copies are
// deep: an accessory record's target instance is copied with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/powerups/targets/CAccessoryTargetInstance.h"

class CPowerupVfxTarget;
class CVehicle;
namespace QV {
class Lump;
}

struct PowerupTargetFields {
    std::int32_t enteredTime = 0;  // ms
    std::int32_t leftTime = 0;     // ms; 0: none
    float strength = 0.0f;
    qvV3 offset{};
    float distance = 0.0f;
    std::uint8_t remove = 0;
    std::uint32_t lumpId = 0;
    float mass = 0.0f;
};

// A vehicle, pedestrian or vehicle-part target.
struct PowerupTargetRecord : PowerupTargetFields {
    void* target = nullptr;  // the CVehicle, the pedestrian, or the vehicle part's lump

    CVehicle* Vehicle() const { return static_cast<CVehicle*>(target); }
    QV::Lump* Part() const { return static_cast<QV::Lump*>(target); }
    CPowerupVfxTarget* Ped() const { return static_cast<CPowerupVfxTarget*>(target); }
    bool SameTarget(const PowerupTargetRecord& other) const { return target == other.target; }
};

// An accessory target: its own target instance, compared by the lump it stands for.
struct PowerupAccessoryTargetRecord : PowerupTargetFields {
    explicit PowerupAccessoryTargetRecord(QV::Lump* lump) : instance(lump) {}
    CAccessoryTargetInstance instance;
    float shapeStrength = 0.0f;  // the strength as the shape test gave it

    QV::Lump* Lump() const { return const_cast<CAccessoryTargetInstance&>(instance).GetLump(); }
    bool SameTarget(const PowerupAccessoryTargetRecord& other) const { return Lump() == other.Lump(); }
};

struct PowerupTargetLists {
    std::vector<PowerupTargetRecord> peds;
    std::vector<PowerupTargetRecord> vehicles;
    std::vector<PowerupAccessoryTargetRecord> accessories;
    std::vector<PowerupTargetRecord> parts;
    std::vector<PowerupTargetRecord> leftPeds;
    std::vector<PowerupTargetRecord> leftVehicles;
    std::vector<PowerupAccessoryTargetRecord> leftAccessories;
};

// The debug texts of a record: "0x%x id=%d %s" (address, lump id, lump name) for vehicles, pedestrians and
// accessories, "0x%x" for vehicle parts.
std::string PowerupTarget_Describe(const void* address, std::uint32_t lumpId, const char* lumpName);
std::string PowerupTarget_DescribePart(const void* address);
