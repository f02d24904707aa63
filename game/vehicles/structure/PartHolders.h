// The per-part holders whose behaviour belongs to the damage, animation, splitting and body code: each
// part (and the car structure record) carries one of each from construction. Here they are the records
// only, empty as a new part has them; the code that fills them grows each record.
//
// Threads: touched under the same rules as the part that holds them (Part frames: the part's lock).
#pragma once

#include <cstdint>
#include <vector>

#include "game/vehicles/damage/CSmashData.h"
#include "game/vehicles/structure/CCollisionShapeTracker.h"

namespace QV {
class Lump;
}
class CCarStructure;
class CVehiclePart;


// The part's animated lumps and inverse-kinematics entries; both lists empty until the animation set-up.
class CPartIKController {
public:
    CPartIKController(CCarStructure* structure, CVehiclePart* part) : m_structure(structure), m_part(part) {}
    CPartIKController(const CPartIKController&) = delete;
    CPartIKController& operator=(const CPartIKController&) = delete;

    // The lump the animation moves in place of the part's own, or null (none before the set-up).
    QV::Lump* FindAnimatedLump() const { return animatedLumps.empty() ? nullptr : animatedLumps.front(); }
    // An always-jointed part starts out hanging on its first joint: unless it already hangs on a joint in
    // use, or its vehicle is the split half of a pair (the half takes its joints from the car), its welds
    // take one break step (PartActions.cpp).
    void StartJointed();

    std::vector<QV::Lump*> animatedLumps;
    std::vector<void*> ikEntries;

private:
    CCarStructure* m_structure;
    CVehiclePart* m_part;
};

// The link of a part to its twin (the part of the same name in the other vehicle of a split pair) and
// the part's split state, recorded for the replay and the network.
struct CPartSplitLink {
    CVehiclePart* twin = nullptr;
    CVehiclePart* part = nullptr;
    std::int32_t state = 0;
};
inline constexpr std::int32_t kPartSplitState_Whole = 0;          // no split, or rejoined
inline constexpr std::int32_t kPartSplitState_KeptCrushable = 1;  // crushable, kept whole by this vehicle
inline constexpr std::int32_t kPartSplitState_Cut = 2;            // cut: this vehicle keeps its negative side
inline constexpr std::int32_t kPartSplitState_KeptSolid = 3;      // solid, kept by this vehicle
inline constexpr std::int32_t kPartSplitState_TornOff = 5;        // torn off at the split
inline constexpr std::int32_t kPartSplitState_OtherVehicle = 6;   // the other vehicle's: gone, as if detached

// The body and joint state of a part, the two words cleared at construction (the body code fills them).
struct PartJointState {
    void* body = nullptr;
    void* joint = nullptr;
};
void PartJointState_Init(PartJointState* state);
void PartJointState_Release(PartJointState* state);
