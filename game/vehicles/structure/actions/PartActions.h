// game/vehicles/structure/actions: what the damage code does to parts, and how parts leave the car and come
// back. The part actions (detaching, hanging, re-attaching, repairs), the whole-vehicle operations over the
// part lists, the wheel slots, jointing and putting back, a loose part's own body, shape and collision
// shape, the blast's push, and the record of each change for the replay and the network log.
//
// Part actions: the operations through which the damage code changes a part, and the state queries it
// asks first: whether a part hangs on a joint, tearing a part off, repairs paid for by the player and their
// network record.
//
// "Live play" below is Damage_IsReplaySafe(): no replay playing back, no damage rewind, no re-simulation.
//
// Threads: the game-update thread (the detach and repair passes run once per frame); the queries are
// also read by damage jobs, which change nothing here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CComplicatedWheel;
class CVehiclePart;
class CWeld;
struct PartDetachImpulse;
struct VehicleCollisionRecord;
namespace QV {
class Lump;
}

// The repair time of an immediate repair (no mechanics time can be this).
inline constexpr std::int32_t kPartImmediateRepairTime = -100000;
// The repair record of the network log: (time, flap spin, flap axis) before, then after.
inline constexpr std::size_t kPartRepairStateSize = 20;
inline constexpr std::size_t kPartRepairRecordSize = 2 * kPartRepairStateSize;

// One side of the repair record, little-endian: repair time, flap spin, flap axis.
struct PartRepairState {
    std::int32_t time = 0;
    float spin = 0.0f;
    qvV3 axis{};
};
void PartRepairState_Write(const PartRepairState& state, std::uint8_t* out);
PartRepairState PartRepairState_Read(const std::uint8_t* in);

// ---- Jointed state ----
// Walks up from the part: at the first jointed part, the part's jointed-lineage byte becomes 1 (never
// cleared here).
void VehiclePart_ComputeJointedLineage(CVehiclePart* part);
// From the part (only the part with only_self) up: the first jointed part goes to out (when given); true
// when it has an active joint and is not always-jointed (unless include_always). False at once for an
// always-jointed part unless include_always.
bool VehiclePart_FindActiveJointHolder(CVehiclePart* part, bool include_always, bool only_self, CVehiclePart** out);
// The detachable byte of the first detachable part from the part up, or the root's.
std::uint8_t VehiclePart_IsDetachableLineage(CVehiclePart* part);
// A chain top without a physics role whose lump has moved more than 0.001 from its rest translation,
// and which neither left the car nor hangs on an active joint.
bool VehiclePart_IsDisplaced(CVehiclePart* part);

// ---- Detaching ----
// Records a detach request for a detachable part (not while a replay plays back); the impulse is copied.
void VehiclePart_RequestDetach(CVehiclePart* part, float severity, const PartDetachImpulse* impulse);
// Every other part of the structure (not a child of this one, not detached) that is welded onto this part
// is asked to let go of all its welds. The tree walk skips the subtree of a part that was asked.
void VehiclePart_FreePartners(CVehiclePart* part);
void VehiclePart_RequestDetachAndFreePartners(CVehiclePart* part, float severity, const PartDetachImpulse* impulse);
// The weld failure code tells the part that it lost welds: with none intact the part asks to come off;
// left on one idle jointed weld it starts hanging on it, unless the car already has as many hanging
// parts as it may (then it comes off too). Nothing for a part without a crumple model.
void VehiclePart_OnWeldsLost(CVehiclePart* part, float severity);
// A jointed part with a crumple model stops flapping and its welds take one step (onto the next joint).
void VehiclePart_StartHanging(CVehiclePart* part);
// The part's pending weld failures are applied (once per frame, after the damage jobs).
void VehiclePart_ApplyPendingWeldFailures(CVehiclePart* part);
// Called once per frame by the damage code: tries the pending request; false when none is pending or the
// part stays.
bool VehiclePart_ProcessDetachRequest(CVehiclePart* part, bool test_hang, std::int32_t level);
// The throw of a part blown off the car (the explosion record of its detach request): random spins and a
// random push away from the car and upwards, times the record's strength, added to its body's angular
// and linear velocity. Nothing for a part without a body.
void VehiclePart_ApplyExplosionImpulse(CVehiclePart* part, const PartDetachImpulse& record);
// Turns the part loose; false when it cannot leave (its parent is gone or hangs on an active joint: in live
// play its welds are restored) or the body code refuses.
bool VehiclePart_Detach(CVehiclePart* part, const qvV3* position, const qvV3* velocity, bool reuse_shape,
                        std::int32_t mode, float severity);

// ---- Re-attaching ----
// One step of putting a repaired part back: true (try again next step) while a jointed part still swings
// shut; otherwise its joints are released, its welds restored, the structure refreshed and the part is on
// the car again (event 2). Bit 0 of the flags is set when the return step ended.
bool VehiclePart_Reattach(CVehiclePart* part, std::uint32_t* flags);
// The same for a part that may be loose: a detached part first flies back (true, and bit 0 of the flags,
// while it still moves); the event is 8. The level is the detached return's keep-crumple mode.
bool VehiclePart_ReattachFromFree(CVehiclePart* part, std::uint32_t* flags, std::int32_t level);
// An immediate repair first: the part is put back in its first step.
bool VehiclePart_RepairAndReattach(CVehiclePart* part);
bool VehiclePart_RepairAndReattachFromFree(CVehiclePart* part, std::int32_t level);
// Makes the part hang like its counterpart: its repair cleared; unless it already hangs on an active
// joint, all its welds but one jointed weld fail quietly; then a given flap request goes to the joints
// in use.
struct WeldFlapRequest;
void VehiclePart_HangOnJoint(CVehiclePart* part, const WeldFlapRequest* request, std::int32_t level);

// ---- Repairs ----
// Immediate: time -100000, free. Otherwise a repair starting now, charged to a human player without free
// repairs; false when the charge is refused (nothing changes).
bool VehiclePart_Repair(CVehiclePart* part, bool immediate);
void VehiclePart_SetRepairTime(CVehiclePart* part, std::int32_t time_ms);
void VehiclePart_ClearRepair(CVehiclePart* part);
// The price of repairing the part for the vehicle's player.
std::int32_t VehiclePart_RepairPrice(CVehiclePart* part);
// Files the 40-byte repair record (before, then the new time and zeros) in the vehicle's network log, in
// live play in a networked race.
void VehiclePart_SendRepairState(CVehiclePart* part, std::int32_t new_time);
// Puts one side of a repair record back: forwards the second half, backwards the first.
void VehiclePart_ApplyRepairState(CVehiclePart* part, const std::uint8_t* record, bool forward);
// Bit 0 of the body's collision flag word (the body stops colliding with group 0): the part is being
// repaired. Nothing without a body.
bool VehiclePart_GetRepairCollisionBit(CVehiclePart* part);
void VehiclePart_SetRepairCollisionBit(CVehiclePart* part, bool on);
// Bit 0 of the body's collision exclusion word (its complement is the body's collision parameter 2): set
// while a part returns and on the twin's bodies while a split meld runs, so that they pass through group 0.
void Lump_SetCollisionExclusionBit0(QV::Lump* lump, bool on);

// ---- The weld chain's push ----
// A solid part with welds that a collision reaches passes it on: its welded solid root, when that is a
// chain top with a first weld link, queues the crush force (over the root's Resiliance, 1 when 0) along
// the contact normal for the link's partner point; outside a repair mode the part's first weld is tested
// for the load (over the part's Resiliance) and the chain's length plus that; the part moved (event 16, 0).
void VehiclePart_PushWeldChain(CVehiclePart* part, const VehicleCollisionRecord& record);

// ---- Joints in use ----
// On the first weld that has joints, makes joint `index` current when the set has more than `index` joints.
void VehiclePart_SelectJoint(CVehiclePart* part, std::int32_t index);
// Hands the anchors of every weld's joint in use to the dynamics.
void VehiclePart_UpdateJointAnchors(CVehiclePart* part);

// ---- Wheels ----
// The vehicle's wheel record of the part's wheel index (the table grows to it), or null.
CComplicatedWheel* VehiclePart_GetWheel(CVehiclePart* part);
// 1 for a part that is not detachable; 0 for a detachable part without a wheel; otherwise the value is
// applied to the wheel as damage: 2 when that took the wheel off, else 1.
std::int32_t VehiclePart_GetWheelState(CVehiclePart* part, float value);

// The wheel slots (the dynamics wheels 0 to 3) a part carries: its named wheel roles FRONT_LEFT_WHEEL to
// REAR_RIGHT_WHEEL (slots 0 to 3) in out_named, and the slot of its indexed WHEEL role when that is below 4
// in *out_mapped (-1 when none). The number of named slots.
int VehiclePart_WheelSlots(const CVehiclePart* part, std::int32_t out_named[4], std::int32_t* out_mapped);
// Puts a wheel slot back (value 1.0) or only refreshes the structure (any other value); nothing unless the
// vehicle reports the wheel broken or the slot's wheel record is off. With a wheel record the record is
// refitted (the flag: at once, without launching anything); without one the slot's removal mark (+1000 on
// the wheel data's damage value) is taken off.
void VehiclePart_SetWheelSlotState(CVehiclePart* part, float value, std::int32_t wheel, bool flag);
// Marks the slot's wheel removed (+1000 on its damage value when it is below 250); a slot's wheel record
// that is not off yet while the vehicle reports the wheel broken comes off.
void VehiclePart_RemoveWheelSlot(CVehiclePart* part, std::int32_t wheel);
// The part's cached hub point of the wheel: taken from the vehicle's wheel data the first time (while the
// hub-point-dirty flag is set), then kept.
qvV3 Part_WheelHubPoint(CVehiclePart* part, std::int32_t wheel);
// Each wheel slot the part carries (named roles and an indexed WHEEL up to 3) whose wheel is not broken
// gets the part's cached hub point moved by the displacement of the part's welded solid root as the
// wheel data's hub point. Nothing for a detached part.
void VehiclePart_UpdateWheelHubPoints(CVehiclePart* part);

// ---- Lists of parts and their wheels ----
// Every wheel slot every part of the list carries gets VehiclePart_SetWheelSlotState (state, flag).
void PartList_SetWheelStates(const std::vector<CVehiclePart*>& list, float state, bool flag);
// The wheels the parts of the list carry came off: each named slot's damage value below 250 is raised by
// 1000 (the wheel data marked changed), and a part's wheel record whose wheel is gone and not off yet comes
// off; a mapped slot gets VehiclePart_RemoveWheelSlot.
void PartList_FlagWheelsDamaged(const std::vector<CVehiclePart*>& list);
// Whether any part of the list carries a wheel slot: a named wheel role, or an indexed WHEEL below 4.
bool PartList_CarriesWheel(const std::vector<CVehiclePart*>& list);
// Whether the part's own body has left the world upwards: its height (world y) is 5000 or more. False for a
// part without a body.
bool VehiclePart_IsOutOfWorld(const CVehiclePart* part);

// ---- Child lumps and reshaping ----
// Hides (lump flags 0x30000000) each child lump whose listed render level is above the level, whose
// part's lump is hidden (unless the cheat display shows parts hidden by the cheat), or whose crumple point
// was knocked out of the mesh; shows the others.
void VehiclePart_UpdateChildLumpVisibility(CVehiclePart* part, std::int32_t render_level);
// Leaves the lump's entry where it is from now on.
void VehiclePart_ShowChildLump(CVehiclePart* part, const QV::Lump* lump);
// After a crumple commit moved the part's weld partner back to rest: the part moved (event 16, 1), its
// car bounds refreshed. Nothing for a part that left the car or hangs on an active joint.
void VehiclePart_OnReshaped(CVehiclePart* part);
// The part hangs below a jointed ancestor whose joint is active (and not always jointed).
bool VehiclePart_HangsOnActiveJoint(CVehiclePart* part);
// The same when the weld partner's point moved by the displacement (event 16, 0).
void VehiclePart_OnReshapedTestWeld(CVehiclePart* part, CWeld* weld, float displacement);
