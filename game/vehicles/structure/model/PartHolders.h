// The per-part holders whose behaviour belongs to the damage, animation, splitting and body code: each
// part (and the car structure record) carries one of each from construction. Here they are the records
// only, empty as a new part has them; the code that fills them grows each record.
//
// Threads: touched under the same rules as the part that holds them (Part frames: the part's lock).
#pragma once

#include <cstdint>
#include <vector>

#include "game/vehicles/damage/CSmashData.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/animation/PartIK.h"

namespace QV {
class Lump;
}
class CCarStructure;
class CVehiclePart;


// The part's animated lumps and animation entries; both lists empty until the animation set-up (Build).
// The IK entries and the suspension binding are PartIK.cpp's.
class CPartIKController {
public:
    CPartIKController(CCarStructure* structure, CVehiclePart* part) : m_structure(structure), m_part(part) {}
    CPartIKController(const CPartIKController&) = delete;
    CPartIKController& operator=(const CPartIKController&) = delete;
    // Releases the entries' cloned materials.
    ~CPartIKController();

    // The lump the animation moves in place of the part's own: the first entry's lump that is not the
    // part's lump (the PreIK list first), or null (none before the set-up).
    QV::Lump* FindAnimatedLump() const;
    bool IsAnimatedLump(const QV::Lump* lump) const;
    bool HasPreIK() const { return !preIK.empty(); }
    bool HasPostIK() const { return !postIK.empty(); }
    // At structure set-up, after the part's children: the part's entries from its parameters, each list
    // sorted in pass order, then StartJointed.
    void Build(CCarStructure* structure);
    // At structure set-up, before Build: the part's suspension roles go to the complicated wheels.
    void BindSuspension(CCarStructure* structure);
    // Appends the entry on the lump; the first entry on the part's own lump puts the part's IK null lump
    // above it, and later ones animate the model lump below that.
    void AddEntry(CPartAnimation entry, QV::Lump* lump, std::vector<CPartAnimation>* list);
    // Appends a ScrollMaterial entry on the lump: a found material is cloned, the clone overrides the
    // materials of the lump's hierarchy and takes the entry's UV transform (PartAnimation.cpp).
    void AddMaterialEntry(CPartAnimation entry, QV::Lump* lump, QV::Material* material, std::vector<CPartAnimation>* list);
    // One pass over a list; nothing for a part torn off or swinging on a weld joint.
    void RunPreIK() { RunList(preIK); }
    void RunPostIK() { RunList(postIK); }
    // An always-jointed part starts out hanging on its first joint: unless it already hangs on a joint in
    // use, or its vehicle is the split half of a pair (the half takes its joints from the car), its welds
    // take one break step (PartActions.cpp).
    void StartJointed();
    CCarStructure* GetStructure() const { return m_structure; }
    CVehiclePart* GetPart() const { return m_part; }

    std::vector<QV::Lump*> animatedLumps;  // the lumps below the part's own that entries move, each once
    std::vector<CPartAnimation> preIK;
    std::vector<CPartAnimation> postIK;
    std::uint8_t ikDriven = 0;  // another part's IK or the suspension poses the part
    std::uint8_t pendingMaterial = 0;  // a clone was installed; the first ScrollMaterial update clears its slots
    // The rotate-vibrate entries' jitter draws: a generator of the controller's own, as the passes run on
    // the render workers (one vehicle per job) and must not step the shared or the damage generators.
    std::uint32_t jitterState = 0;

private:
    void RunList(std::vector<CPartAnimation>& list);
    // Empties both lists, releasing the entries' cloned materials.
    void ClearEntries();
    // One entry of a pass; true when it posed its lump (IK and RotateVibrate), which becomes the last
    // posed lump of the pass.
    bool UpdateEntry(CPartAnimation& entry, const QV::Lump* last_posed);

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
