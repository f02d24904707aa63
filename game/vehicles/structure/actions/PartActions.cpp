/*
 * Takes a vehicle part through coming loose, hanging on a joint, and being repaired and put back.
 * Lost welds lead to a hang or to a detach request; the request only marks the part, and
 * VehiclePart_ProcessDetachRequest later consumes the mark and does the detaching. Repairs run on
 * repairTime: 0 for none, a fixed value for an immediate repair, otherwise the mechanics time at
 * which it began. VehiclePart_Repair and VehiclePart_ClearRepair report the change to the damage
 * log before they write the field, and VehiclePart_ApplyRepairState plays such a record forward or
 * back.
 */
#include "game/vehicles/structure/actions/PartActions.h"

#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartDetach.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/actions/PartJointing.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/structure/welds/WeldFailure.h"
#include "game/vehicles/structure/welds/WeldSetUp.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// How far a chain top's lump may sit from its rest translation before it counts as displaced.
constexpr float kDisplacedDistance = 0.001f;
// A child lump hidden: both of the lump's hidden bits.
constexpr std::uint32_t kChildLumpHidden = 0x30000000u;
// The part's own lump is hidden.
constexpr std::uint32_t kLumpHidden = 0x10000000u;
// The repair price is in hundredths of the mass reference.
constexpr float kRepairPriceScale = 100.0f;

std::int32_t NowMs() { return qv_Time_GetMechanicsMs(); }

bool IsHumanPlayer(int kind) { return kind == kVehiclePlayer_LocalHuman || kind == kVehiclePlayer_RemoteHuman; }

// The part or an ancestor has an active joint it hangs on (the jointed part found from it).
bool HangsOnActiveJoint(CVehiclePart* part) {
    CVehiclePart* holder = VehiclePart_FindJointedAncestor(part);
    // A holder with AlwaysJointed does not count even while its joint is active, so neither it nor
    // a part found to hang on it is treated as hanging here.
    return holder && PartWelds_HasActiveJoint(holder) && !holder->parameters.AlwaysJointed;
}

}  // namespace

// ---- Repair record --------------------------------------------------------------------------------------

void PartRepairState_Write(const PartRepairState& state, std::uint8_t* out) {
    // The unsigned copy keeps the shifts well defined for negative times, whose bit pattern goes
    // out unchanged. A time of 300 (0x12C) is written as 2C 01 00 00. With the spin and the three
    // axis floats behind it, one state takes 20 bytes.
    const auto time = static_cast<std::uint32_t>(state.time);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(time >> (8 * i));
    QV::LittleEndian::WriteF32(out + 4, state.spin);
    QV::LittleEndian::WriteF32(out + 8, state.axis.x);
    QV::LittleEndian::WriteF32(out + 12, state.axis.y);
    QV::LittleEndian::WriteF32(out + 16, state.axis.z);
}

PartRepairState PartRepairState_Read(const std::uint8_t* in) {
    PartRepairState state;
    std::uint32_t time = 0;
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    for (int i = 0; i < 4; ++i) time |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    state.time = static_cast<std::int32_t>(time);
    state.spin = QV::LittleEndian::ReadF32(in + 4);
    state.axis = {QV::LittleEndian::ReadF32(in + 8), QV::LittleEndian::ReadF32(in + 12),
                  QV::LittleEndian::ReadF32(in + 16)};
    return state;
}

// ---- Jointed state --------------------------------------------------------------------------------------

void VehiclePart_ComputeJointedLineage(CVehiclePart* part) {
    // The part itself is looked at first, then its ancestors. The field is written only when a
    // jointed part is found, so it must already be 0 for the answer "no" to come out.
    for (CVehiclePart* walk = part; walk; walk = walk->parent) {
        if (VehiclePart_IsJointed(walk)) {
            part->jointedLineage = 1;
            return;
        }
    }
}

// The nearest jointed part on the way up decides alone; ancestors above it are not asked, even if
// its joint is inactive and one of theirs is active. The holder is written as soon as it is found,
// so it can be set although the result is false. With only_self the walk ends after the part.
bool VehiclePart_FindActiveJointHolder(CVehiclePart* part, bool include_always, bool only_self, CVehiclePart** out) {
    QV_ASSERT_MSG(part, "VehiclePart_FindActiveJointHolder needs its part");
    if (part->parameters.AlwaysJointed && !include_always) return false;
    for (CVehiclePart* walk = part; walk; walk = only_self ? nullptr : walk->parent) {
        if (!VehiclePart_IsJointed(walk)) continue;
        if (out) *out = walk;
        return PartWelds_HasActiveJoint(walk) && (!walk->parameters.AlwaysJointed || include_always);
    }
    return false;
}

// Gives the first non-zero detachable value from the part upwards, or the root's own value if
// there is none below it.
std::uint8_t VehiclePart_IsDetachableLineage(CVehiclePart* part) {
    CVehiclePart* walk = part;
    for (; walk->parent; walk = walk->parent) {
        if (walk->detachable) return walk->detachable;
    }
    return walk->detachable;
}

// Only a chain top that is on the car, has a parent and a lump, and plays no wheel role can be
// displaced. A part that hangs on an active joint is away from its rest place by design and does
// not count.
bool VehiclePart_IsDisplaced(CVehiclePart* part) {
    if (VehiclePart_IsDetachedLineage(part)) return false;
    if (!part->parameters.AlwaysJointed && HangsOnActiveJoint(part)) return false;
    if (!part->parent || !VehiclePart_IsChainTop(part) || part->parameters.HasWheelRole || !part->lump) return false;
    const float* now = part->lump->localMatrix.m[3];
    const float* rest = part->restLocalMatrix.m[3];
    const float dx = now[0] - rest[0];
    const float dy = now[1] - rest[1];
    const float dz = now[2] - rest[2];
    // Squares are compared, which saves the root: a shift of 0.002 along one axis gives 0.000004
    // against a threshold of 0.000001. Only the translation takes part, so a lump turned in place
    // is not displaced.
    return dx * dx + dy * dy + dz * dz > kDisplacedDistance * kDisplacedDistance;
}

// ---- Detaching ------------------------------------------------------------------------------------------

void VehiclePart_RequestDetach(CVehiclePart* part, float severity, const PartDetachImpulse* impulse) {
    // Nothing is detached here; the part is marked and the call that processes requests does the
    // rest. A second request before then replaces the severity and the impulse of the first.
    // During playback requests are dropped.
    if (!part->detachable || qv_AR_IsPlayingBack()) return;
    part->detachRequested = 1;
    part->detachImpulse.severity = severity;
    if (impulse) {
        part->detachImpulse.words = impulse->words;
        part->detachImpulse.hasImpulse = 1;
    } else {
        // Clears the flag of an earlier request, so that its impulse is not applied to this one.
        part->detachImpulse.hasImpulse = 0;
    }
}

bool VehiclePart_ProcessDetachRequest(CVehiclePart* part, bool test_hang, std::int32_t level) {
    if (!part->detachRequested) return false;
    // Cleared before the attempt, so a refused detach is not tried again until someone asks anew.
    part->detachRequested = 0;
    // Has to be read before VehiclePart_Detach, which releases the joints the answer depends on.
    // Without test_hang the part is taken as hanging: its welds are then not restored after a
    // refusal, and the event carries 1.
    const bool hang = test_hang ? (VehiclePart_IsJointed(part) && HangsOnActiveJoint(part)) : true;
    if (!VehiclePart_Detach(part, nullptr, nullptr, false, level, part->detachImpulse.severity)) {
        // A part that stays keeps its welds, unless it hangs (its welds already took their step).
        if (!hang && !part->detached) PartWelds_RestoreAll(part);
        return false;
    }
    if (part->detachImpulse.hasImpulse) VehiclePart_ApplyExplosionImpulse(part, part->detachImpulse);
    PartWelds_TriggerFailureEmitters(part, part->detachImpulse.severity);
    if (Damage_RunsStep()) {
        if (CVehicle* vehicle = part->structure->vehicle) {
            if (CSystemsDamage* systems = Vehicle_Car(vehicle)->GetSystemsDamage()) systems->evaluated = 0;
        }
    }
    VehiclePart_PostEvent(part, kPartEvent_Detached, hang ? 1 : 0);
    return true;
}

// Returns true once the part is off. It can refuse in two ways: the parent has itself gone, in
// which case the welds are restored, or Part_Detach declines. By the second refusal a running
// repair has been cleared and the joints have been released.
bool VehiclePart_Detach(CVehiclePart* part, const qvV3* position, const qvV3* velocity, bool reuse_shape,
                        std::int32_t mode, float severity) {
    QV_ASSERT_MSG(part, "VehiclePart_Detach needs its part");
    CVehiclePart* parent = part->parent;
    const bool parentGone = parent && (VehiclePart_IsDetachedLineage(parent) || HangsOnActiveJoint(parent));
    if (parentGone && Damage_IsReplaySafe()) {
        // A part cannot leave a parent that has itself left or swings on a joint: it is welded back on.
        PartWelds_RestoreAll(part);
        return false;
    }
    if (part->repairTime != 0) VehiclePart_ClearRepair(part);
    PartWelds_ReleaseJoints(part);
    if (!Part_Detach(part, position, velocity, severity, reuse_shape, mode)) return false;
    // The welds are failed and the part is marked detached only after Part_Detach has agreed, so a
    // refusal leaves both untouched.
    PartWelds_FailAll(part, true);
    part->detached = 1;
    if (CComplicatedWheel* wheel = part->wheelIndex >= 0 ? VehiclePart_GetWheel(part) : nullptr) wheel->DetachWheel();
    part->detachRequested = 0;
    return true;
}

void VehiclePart_FreePartners(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_FreePartners needs its part");
    CVehiclePart* root = part->structure ? part->structure->GetRootPart() : nullptr;
    if (!root) return;
    VehiclePart_ForEach(
        root,
        [](CVehiclePart* other, void* user) -> std::int32_t {
            auto* own = static_cast<CVehiclePart*>(user);
            // The part's own children are left out, as they hang below it in the tree; the search
            // is for parts elsewhere that are welded to it. Returning 1 keeps the walk out of the
            // subtree of a part whose welds were just asked to break.
            if (other == own || other->parent == own || other->detached) return 0;
            if (!PartWelds_HasPartner(other, own)) return 0;
            PartWelds_RequestBreakAll(other);
            return 1;
        },
        part);
}

// The partners are freed while the part still only carries its request. A part that cannot be
// detached, or is already off, leaves its partners alone.
void VehiclePart_RequestDetachAndFreePartners(CVehiclePart* part, float severity, const PartDetachImpulse* impulse) {
    VehiclePart_RequestDetach(part, severity, impulse);
    if (part->detachable && !part->detached) VehiclePart_FreePartners(part);
}

namespace {

// Counts the parts that hang on an active joint; a hanging part's subtree is one hanging piece.
std::int32_t CountHangingStep(CVehiclePart* part, void* user) {
    if (part->detached || !PartWelds_HasActiveJoint(part)) return 0;
    ++*static_cast<std::int32_t*>(user);
    return 1;
}

}  // namespace

// Decides what becomes of a part after welds have failed. With no weld left it asks to detach; on
// one last joint it hangs if the vehicle has room for another hanging part, and otherwise asks to
// detach as well. A part without a crumple model is ignored.
void VehiclePart_OnWeldsLost(CVehiclePart* part, float severity) {
    if (!part->crumpleModel) return;
    switch (PartWelds_AttachmentState(part, false)) {
        case kPartAttachment_Free:
            VehiclePart_RequestDetach(part, severity, nullptr);
            break;
        case kPartAttachment_OnOneJoint: {
            std::int32_t hanging = 0;
            if (CVehiclePart* root = part->structure ? part->structure->GetRootPart() : nullptr) {
                VehiclePart_ForEach(root, CountHangingStep, &hanging);
            }
            // With a limit of 2, a part may start to hang while 0 or 1 parts are counted; at 2 it
            // is sent off instead. A part without a structure has no limit to test and also takes
            // the second branch.
            if (part->structure && hanging < part->structure->jointedPartLimit) {
                VehiclePart_StartHanging(part);
            } else {
                VehiclePart_RequestDetach(part, severity, nullptr);
            }
            break;
        }
        default:
            break;
    }
}

void VehiclePart_StartHanging(CVehiclePart* part) {
    if (!VehiclePart_IsJointed(part) || !part->crumpleModel) return;
    // The spin is reset before the weld step, so the part does not begin to hang with the turn
    // left from an earlier swing.
    part->flapSpin = 0.0f;
    PartWelds_BreakOneStep(part);
}

void VehiclePart_ApplyPendingWeldFailures(CVehiclePart* part) {
    PartWelds_ApplyPendingFailures(part);
    // A part that is leaving or has left must not be put on its joint, so the request set by the
    // failures just applied is tested first.
    if (!part->detachRequested && !part->detached) part->animation.StartJointed();
}

void CPartIKController::StartJointed() {
    CVehiclePart* part = m_part;
    if (!part || !part->parameters.AlwaysJointed) return;
    // Asked before the lineage is computed, and the lineage walk relies on the same jointed state.
    // The lineage itself is worked out once and kept until jointedLineageKnown is cleared.
    const bool jointed = VehiclePart_IsJointed(part);  // the cache is recomputed when not known
    if (!part->jointedLineageKnown) {
        VehiclePart_ComputeJointedLineage(part);
        part->jointedLineageKnown = 1;
    }
    // The part already hangs as it should; going on would reset its spin and take another weld
    // step.
    if (jointed && part->jointedLineage && PartWelds_HasActiveJoint(part)) return;
    const CVehicle* vehicle = part->structure ? part->structure->vehicle : nullptr;
    if (vehicle && Vehicle_Car(vehicle)->GetDamageObject().isHalf) return;
    VehiclePart_StartHanging(part);
}

// ---- Re-attaching ---------------------------------------------------------------------------------------

namespace {

// The part is on the car again: joints released, welds restored, the structure refreshed, the event.
void FinishReattach(CVehiclePart* part, std::int32_t event) {
    // Ends both ways of putting a part back. repairTime is not cleared here and must still hold
    // its value, because its sign tells the wheel update below whether the repair was immediate.
    PartWelds_ReleaseJoints(part);
    PartWelds_RestoreAll(part);
    if (part->structure) CarStructure_Refresh(part->structure, nullptr);
    part->detached = 0;
    part->detachRequested = 0;
    // The wheels the part carries are back on, at once after an immediate repair.
    PartList_SetWheelStates(part->jointingList, 1.0f, part->repairTime < 0);
    VehiclePart_PostEvent(part, event, 0);
}

}  // namespace

// Meant to be called repeatedly: true means the part is still swinging shut, false means it is
// back on and the event has been posted.
bool VehiclePart_Reattach(CVehiclePart* part, std::uint32_t* flags) {
    if (Part_UpdateJointed(part, flags)) return true;
    FinishReattach(part, kPartEvent_Reattached);
    return false;
}

// Two stages run in order: while the part is detached Part_Reattach brings it back, which sets bit
// 0 of the flags, and then any joint swings shut. When the first stage ends, the same call goes
// straight on to the second. False means the part is back on the car.
bool VehiclePart_ReattachFromFree(CVehiclePart* part, std::uint32_t* flags, std::int32_t level) {
    QV_ASSERT_MSG(part, "VehiclePart_ReattachFromFree needs its part");
    if (part->detached && Part_Reattach(part, nullptr, level)) {
        if (flags) *flags |= 1u;
        return true;
    }
    // A part that hangs on a joint swings shut first, as on the car.
    if (Part_UpdateJointed(part, flags)) return true;
    FinishReattach(part, kPartEvent_ReattachedAfterFree);
    return false;
}

bool VehiclePart_RepairAndReattach(CVehiclePart* part) {
    VehiclePart_Repair(part, true);
    return VehiclePart_Reattach(part, nullptr);
}

bool VehiclePart_RepairAndReattachFromFree(CVehiclePart* part, std::int32_t level) {
    VehiclePart_Repair(part, true);
    return VehiclePart_ReattachFromFree(part, nullptr, level);
}

void VehiclePart_HangOnJoint(CVehiclePart* part, const WeldFlapRequest* request, std::int32_t level) {
    VehiclePart_ClearRepair(part);
    // A part that already hangs keeps its welds as they are. One with AlwaysJointed is never taken
    // as hanging here, so its welds are failed down to one joint in each call.
    const bool hangs = !part->parameters.AlwaysJointed && HangsOnActiveJoint(part);
    if (!hangs) PartWelds_FailAllButOneJointed(part, true, nullptr);
    if (request) PartWelds_ApplyToActiveJoints(part, *request, level);
}

// ---- Repairs --------------------------------------------------------------------------------------------

std::int32_t VehiclePart_RepairPrice(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_RepairPrice needs its part");
    const CCarStructure* structure = part->structure;
    const CGameParameters* game = GameParameters_Current();
    const float reference = game ? game->Cost_RepairPerReattachMassReference : 0.0f;
    const IVehicleRace* race = Vehicles_GetRace();
    const float factor = race ? race->GetRepairFactor(part->wheelIndex >= 0) : 1.0f;
    // A zero reference or vehicle mass would make the price infinite: such a repair costs nothing.
    if (!(reference > 0.0f) || !(structure->vehicleMass > 0.0f)) return 0;
    // The part's share of the vehicle's mass, scaled by the race's factor and divided by the
    // reference. A body of 64 in a vehicle of 1024 with factor 1 and reference 0.5 gives 0.0625 /
    // 0.5 * 100 = 12.5, and the cast cuts it to 12.
    const float price = part->bodyMass * factor / structure->vehicleMass / reference * kRepairPriceScale;
    return std::isfinite(price) ? static_cast<std::int32_t>(price) : 0;
}

bool VehiclePart_Repair(CVehiclePart* part, bool immediate) {
    if (immediate) {
        // Sent first, because the record takes its "before" half from the part's present fields.
        VehiclePart_SendRepairState(part, kPartImmediateRepairTime);
        part->repairTime = kPartImmediateRepairTime;
        part->detachRequested = 0;
        VehiclePart_SetRepairCollisionBit(part, true);
        return true;
    }
    // A repair already under way counts as success and is not charged again.
    if (part->repairTime != 0) return true;
    CVehicle* vehicle = part->structure->vehicle;
    const CGameParameters* game = GameParameters_Current();
    // A part that merely hangs at the controlled joint level is put back for free.
    const bool hangs = game && !part->detached &&
                       PartWelds_CanHangAtLevel(part, game->Damage_StandardJointLevelControlled, false);
    if (Damage_IsReplaySafe() && vehicle && game && !hangs) {
        IVehicleOwner* owner = Vehicle_Car(vehicle)->GetOwner();
        if (owner && IsHumanPlayer(owner->GetPlayerKind()) && !owner->HasFreeRepairs()) {
            // Payment is settled before any field changes, so an owner who cannot pay gets false
            // and the part stays as it was. Only human players without free repairs are charged,
            // and immediate repairs never come this far.
            if (!owner->ChargeForRepair(VehiclePart_RepairPrice(part), 1)) return false;
        }
    }
    if (vehicle) Vehicle_Car(vehicle)->NoteInteraction();
    const std::int32_t now = NowMs();
    VehiclePart_SendRepairState(part, now);
    VehiclePart_SetRepairTime(part, now);
    part->detachRequested = 0;
    return true;
}

// Sets the local state and sends no record; VehiclePart_Repair sends its own before calling this.
// The collision bit follows the time: on for any value but 0.
void VehiclePart_SetRepairTime(CVehiclePart* part, std::int32_t time_ms) {
    QV_ASSERT_MSG(part, "VehiclePart_SetRepairTime needs its part");
    part->repairTime = time_ms;
    part->detachRequested = 0;
    VehiclePart_SetRepairCollisionBit(part, time_ms != 0);
}

void VehiclePart_ClearRepair(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_ClearRepair needs its part");
    // Sent while repairTime, spin and axis still hold the old state, which the record needs for
    // going back.
    VehiclePart_SendRepairState(part, 0);
    part->repairTime = 0;
    part->detachRequested = 0;
    // left out(physics): one of the body's state words cleared and its entry list reset: no physics text says
    // which state word or what a body's entry list holds.
    // A split car's root and its hanging parts keep passing through the other half.
    CVehicle* vehicle = part->structure ? part->structure->vehicle : nullptr;
    const bool keeps =
        vehicle && Vehicle_Car(vehicle)->GetDamageObject().split && (!part->parent || PartWelds_HasActiveJoint(part));
    if (!keeps) VehiclePart_SetRepairCollisionBit(part, false);
}

namespace {
// The mechanics' re-simulation mode while they roll back for the network's re-synchronisation.
constexpr int kPartsRollingBack = 2;
}  // namespace

void VehiclePart_SendRepairState(CVehiclePart* part, std::int32_t new_time) {
    QV_ASSERT_MSG(part, "VehiclePart_SendRepairState needs its part");
    CVehicle* vehicle = part->structure->vehicle;
    const IVehicleRace* race = Vehicles_GetRace();
    // While the mechanics roll back (state 2) the network holds every damage record, as it holds the
    // vehicles' interactions.
    if (!vehicle || !Vehicle_Car(vehicle)->GetDamageObject().damageLog || !race || !race->IsNetworked() ||
        !Damage_IsReplaySafe() || qv_Physics_GetResimulationMode() == kPartsRollingBack)
        return;
    std::uint8_t record[kPartRepairRecordSize] = {};
    PartRepairState_Write(PartRepairState{part->repairTime, part->flapSpin, part->flapAxis}, record);
    // The second half is the state after the change, with spin and axis at zero. Playing the
    // record back restores the old swing from the first half, while playing it forward starts
    // without one.
    PartRepairState_Write(PartRepairState{new_time, 0.0f, {}}, record + kPartRepairStateSize);
    Vehicle_Car(vehicle)->GetDamageObject().damageLog->Add(kDamageLogKind_Repair, part, record, kPartRepairRecordSize);
}

void VehiclePart_ApplyRepairState(CVehiclePart* part, const std::uint8_t* record, bool forward) {
    const PartRepairState state = PartRepairState_Read(forward ? record + kPartRepairStateSize : record);
    if (state.time == 0) {
        VehiclePart_ClearRepair(part);
        // VehiclePart_ClearRepair may keep the bit on for a split car; when going forward it is
        // switched off regardless.
        if (forward) VehiclePart_SetRepairCollisionBit(part, false);
        return;
    }
    if (state.time == kPartImmediateRepairTime) {
        VehiclePart_Repair(part, true);
    } else {
        VehiclePart_SetRepairTime(part, state.time);
    }
    VehiclePart_SetRepairCollisionBit(part, true);
    part->flapSpin = state.spin;
    part->flapAxis = state.axis;
}

void VehiclePart_SetRepairCollisionBit(CVehiclePart* part, bool on) { Lump_SetCollisionExclusionBit0(part->lump, on); }

void Lump_SetCollisionExclusionBit0(QV::Lump* lump, bool on) {
    if (!lump) return;
    qvCollisionValue mask = 0;
    if (GetCollisionParameter(kQvCollisionParameter_IgnoreMask, lump, &mask) != 0) return;
    // The stored mask is the inverse of the exclusion bits, so it is flipped, changed in bit 0 and
    // flipped back. A mask of 0xFFFFFFFF becomes 0, then 1, and is stored as 0xFFFFFFFE. The other
    // 31 bits keep their values, and if the mask cannot be read nothing is written.
    std::uint32_t word = ~static_cast<std::uint32_t>(mask);
    word = on ? (word | 1u) : (word & ~1u);
    SetCollisionParameter(kQvCollisionParameter_IgnoreMask, lump, static_cast<std::uint32_t>(~word));
}

bool VehiclePart_GetRepairCollisionBit(CVehiclePart* part) {
    qvCollisionValue mask = 0;
    if (!part->lump || GetCollisionParameter(kQvCollisionParameter_IgnoreMask, part->lump, &mask) != 0) return false;
    // The same inversion as in the setter: bit 0 clear in the mask means the exclusion is on.
    return (~static_cast<std::uint32_t>(mask) & 1u) != 0;
}

// ---- The weld chain's push ---------------------------------------------------------------------------------

void VehiclePart_PushWeldChain(CVehiclePart* part, const VehicleCollisionRecord& record) {
    CVehiclePart* root = VehiclePart_GetWeldedSolidRoot(part);
    // The test for welds also protects the access to the first weld below, which would be
    // undefined on an empty list.
    if (!root->HasWelds() || !VehiclePart_IsChainTop(root)) return;
    CVehiclePart* partner = nullptr;
    CCrumplePoint* target = Weld_FirstLink(root->welds.front().get(), &partner);
    if (!target || !partner) return;
    // A Resiliance of 0 is taken as 1, so that the force is not divided by zero.
    const float root_resiliance = root->parameters.Resiliance != 0.0f ? root->parameters.Resiliance : 1.0f;
    const float k = CCrumpleModel::GetCrushForce(record, root, 1.0f, 1.0f) / root_resiliance;
    if (CCarStructure* structure = part->structure) {
        structure->QueueImpulse(target, partner,
                                {record.contactNormal.x * k, record.contactNormal.y * k, record.contactNormal.z * k});
        if (structure->repairMode == 0 && part->HasWelds()) {
            const float resiliance = part->parameters.Resiliance != 0.0f ? part->parameters.Resiliance : 1.0f;
            const float load = k / resiliance;
            // The part's own first weld is tested too, by the load and by the chain length plus
            // that load. With k = 3, a Resiliance of 2 and a chain length of 4, the load is 1.5
            // and the second value 5.5.
            Weld_TestStress(part->welds.front().get(), load, VehiclePart_GetChainLength(part) + load, structure);
        }
    }
    VehiclePart_PostEvent(part, kPartEvent_Moved, 0);
}

// ---- Joints in use --------------------------------------------------------------------------------------

void VehiclePart_SelectJoint(CVehiclePart* part, std::int32_t index) {
    QV_ASSERT_MSG(part, "VehiclePart_SelectJoint needs its part");
    for (const auto& weld : part->welds) {
        WeldJointSet* set = weld->jointSet.get();
        if (!set || set->joints.empty()) continue;
        // The index applies to the first weld that has joints, and the search ends there either
        // way. If that weld has two joints, index 2 selects nothing, even if a later weld has
        // three.
        if (index >= 0 && static_cast<std::size_t>(index) < set->joints.size()) JointSet_Select(set, index, false);
        return;
    }
}

void VehiclePart_UpdateJointAnchors(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_UpdateJointAnchors needs its part");
    for (const auto& weld : part->welds) {
        WeldJointSet* set = weld->jointSet.get();
        // A negative current means that no joint of the set is in use, so there are no anchors to
        // apply.
        if (set && set->current >= 0) JointSet_ApplyAnchors(set);
    }
}

// ---- Wheels ---------------------------------------------------------------------------------------------

CComplicatedWheel* VehiclePart_GetWheel(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "VehiclePart_GetWheel needs its part");
    CVehicle* vehicle = part->structure->vehicle;
    CComplicatedWheels* wheels = vehicle ? Vehicle_Car(vehicle)->GetComplicatedWheels() : nullptr;
    if (!wheels || part->wheelIndex < 0) return nullptr;
    return wheels->GetWheel(part->wheelIndex);
}

// Not a plain query: for a detachable wheel part the value is passed on to DamageWheel, whose
// answer picks 2 or 1. A part that cannot come off gives 1 before its wheel index is looked at, a
// detachable part without a wheel index gives 0, and a missing wheel object gives 1.
std::int32_t VehiclePart_GetWheelState(CVehiclePart* part, float value) {
    if (!part->detachable) return 1;
    if (part->wheelIndex < 0) return 0;
    CComplicatedWheel* wheel = VehiclePart_GetWheel(part);
    if (!wheel) return 1;
    return wheel->DamageWheel(value) ? 2 : 1;
}

// ---- Child lumps and reshaping --------------------------------------------------------------------------

void VehiclePart_UpdateChildLumpVisibility(CVehiclePart* part, std::int32_t render_level) {
    QV_ASSERT_MSG(part, "VehiclePart_UpdateChildLumpVisibility needs its part");
    // Child lumps share the hiding of the part's own lump, except where the cheat display is on
    // and the part is one it hides; then they stay visible.
    const bool partHidden = part->lump && (part->lump->flags & kLumpHidden) != 0 &&
                            (!part->structure->cheatDisplay || !part->parameters.HiddenByCheat);
    for (PartChildLump& entry : part->childLumps) {
        if (!entry.lump) continue;
        // A listed level is the lowest at which the lump is shown: with renderLevel 2 it is hidden
        // at 1 and visible at 2. An entry whose crumple point is hidden goes with that point.
        const bool hide = (entry.renderLevelListed && render_level < entry.renderLevel) || partHidden ||
                          (entry.point && entry.point->IsHidden());
        if (hide) {
            entry.lump->flags |= kChildLumpHidden;
        } else {
            // Both bits are cleared whenever no reason to hide is left, so a hidden state set
            // elsewhere in these bits does not outlast this call.
            entry.lump->flags &= ~kChildLumpHidden;
        }
    }
}

void VehiclePart_ShowChildLump(CVehiclePart* part, const QV::Lump* lump) {
    QV_ASSERT_MSG(part, "VehiclePart_ShowChildLump needs its part");
    for (PartChildLump& entry : part->childLumps) {
        if (entry.lump == lump) entry.skip = 1;
    }
}

namespace {

// The part follows its weld partner's crumple; false for a part that left the car or hangs on a joint.
bool FollowReshape(CVehiclePart* part) {
    if (VehiclePart_IsDetachedLineage(part) || HangsOnActiveJoint(part)) return false;
    VehiclePart_MarkMoved(part);
    return true;
}

void RefreshReshapedBounds(CVehiclePart* part) {
    if (part->carMatrixDirty || part->boundsDirty) {
        // The returned bounds are not used here. Only boundsDirty is reset in this function,
        // though either flag leads to the call.
        VehiclePart_GetCarBounds(part);
        part->boundsDirty = 0;
    }
}

}  // namespace

bool VehiclePart_HangsOnActiveJoint(CVehiclePart* part) { return HangsOnActiveJoint(part); }

// Here the Moved event carries 1, while the variant that tests a weld posts it with 0.
void VehiclePart_OnReshaped(CVehiclePart* part) {
    if (!FollowReshape(part)) return;
    RefreshReshapedBounds(part);
    VehiclePart_PostEvent(part, kPartEvent_Moved, 1);
}

void VehiclePart_OnReshapedTestWeld(CVehiclePart* part, CWeld* weld, float displacement) {
    if (!FollowReshape(part)) return;
    // The load is 0, so the displacement is the only strain passed on. The test runs before the
    // bounds are refreshed and the event is posted, and both follow whatever its outcome.
    Weld_TestStress(weld, 0.0f, displacement, part->structure);
    RefreshReshapedBounds(part);
    VehiclePart_PostEvent(part, kPartEvent_Moved, 0);
}
