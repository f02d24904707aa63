#include "game/vehicles/vehicle/network/StructureChecksum.h"

#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

// A wheel record in this state carries its extra word (the tyre's damage amount).
constexpr std::int32_t kChecksumDamagedTyre = 1;
// A body younger than this (ms since it was brought to life) folds its own state hash.
constexpr std::int32_t kChecksumYoungBodyMs = 5000;
// The vehicle's wheel records folded when it has none.
constexpr int kChecksumDefaultWheels = 4;

thread_local char t_checksumLabel[4] = "   ";

std::uint32_t Bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The weld joint the part hangs on (the first weld's joint in use), or null.
const CWeldJoint* JointInUse(const CVehiclePart* part) {
    for (const auto& weld : part->welds) {
        const WeldJointSet* set = weld->jointSet.get();
        if (set && set->current >= 0 && set->current < static_cast<std::int32_t>(set->joints.size())) {
            return set->joints[static_cast<std::size_t>(set->current)].get();
        }
    }
    return nullptr;
}

void FoldWheels(StateChecksum* sum, CVehicle* vehicle) {
    CComplicatedWheels* wheels = vehicle->GetComplicatedWheels();
    const qvDynVehicle* dyn = vehicle->GetDynamicsVehicle();
    const int count = wheels ? wheels->GetWheelCount() : kChecksumDefaultWheels;
    for (int i = 0; i < count; ++i) {
        // The first four wheels' entries of the wheel data: the wheel point and whether the wheel is gone.
        if (dyn && i < kQvDynVehicleWheels) {
            sum->V3(dyn->wheels[i].position);
            sum->Byte(qv_DynVehicle_IsTyreLost(dyn, i) ? 1 : 0);
        }
        const CComplicatedWheel* wheel = wheels ? wheels->GetWheel(i) : nullptr;
        if (!wheel) continue;
        sum->I32(wheel->axleState);
        sum->I32(wheel->tyreState);
        if (wheel->tyreState == kChecksumDamagedTyre) sum->F32(wheel->tyreDamage);
    }
}

void FoldShape(StateChecksum* sum, const qvShape* shape) {
    if (!shape) return;
    sum->Box(shape->bounds);
    sum->U32(qv_Shape_Checksum(shape, nullptr, kStateChecksumStart));
}

void FoldVehicle(StateChecksum* sum, CCarStructure* structure) {
    CVehicle* vehicle = structure->vehicle;
    FoldWheels(sum, vehicle);
    // Each track's broken byte.
    const CComplicatedWheels* wheels = vehicle->GetComplicatedWheels();
    if (const CCaterpillarTracks* tracks = wheels ? wheels->GetTracks() : nullptr) {
        for (std::int32_t n = 0; n < tracks->GetTrackCount(); ++n) sum->Byte(tracks->GetTrack(n)->broken);
    }
    if (const CSystemsDamage* systems = vehicle->GetSystemsDamage()) {
        sum->F32(systems->wreckLevel);
        sum->F32(systems->overallHealth);
    }
    sum->V3(structure->collisionMin);
    sum->V3(structure->collisionMax);
    const qvPhysicsObject* body = vehicle->GetBody();
    FoldShape(sum, body ? body->shape : nullptr);
    sum->Box(structure->crushLimits);
    const CollisionShapeAdjuster& state = structure->adjuster;
    sum->Box(state.pendingBox);
    for (const std::uint8_t flag : {state.rebuildPending, state.grew, state.rebuildRequested, state.requestKind,
                                    structure->rebuildRequest, structure->physicsSetUp}) {
        sum->Byte(flag);
    }
    if (body) {
        for (const std::uint8_t b : {body->frozen, body->atRest, body->restCount, body->worldContact}) sum->Byte(b);
        sum->V3(body->centreOfMass);
        sum->V3(body->inertia);
    }
}

}  // namespace

void StateChecksum::U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
}

void StateChecksum::F32(float v) { U32(Bits(v)); }

void StateChecksum::V3(const qvV3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
}

void StateChecksum::Box(const qvBox& box) {
    V3(box.min);
    V3(box.max);
}

const char* StateChecksum_ThreadLabel() { return t_checksumLabel; }

std::int32_t VehiclePart_FoldStateChecksum(CVehiclePart* part, StateChecksum* sum) {
    QV_ASSERT_MSG(sum, "VehiclePart_FoldStateChecksum needs its sum");
    const std::int32_t intact = PartWelds_CountIntact(part);
    sum->I32(part->split.state);
    sum->I32(intact);
    sum->Byte(part->detached);
    if (part->detachable && ((intact == 0 && !part->detached) || (intact > 0 && part->detached))) {
        sum->inconsistent = 1;
    }
    const bool activeJoint = PartWelds_HasActiveJoint(part);
    const bool hangs = VehiclePart_IsJointed(part) && VehiclePart_FindJointedAncestor(part) != nullptr &&
                       activeJoint && !part->parameters.AlwaysJointed;
    sum->Byte(hangs ? 1 : 0);
    if (hangs) {
        const CWeldJoint* joint = JointInUse(part);
        if (joint) {
            sum->V3(joint->ownAnchor);
            sum->V3(joint->partnerAnchor);
        }
        if (!joint || joint->body1Lump != part->lump) sum->inconsistent = 1;
    } else if (activeJoint && !part->parameters.AlwaysJointed) {
        // A joint in use on a part that does not hang (its jointed weld is gone).
        sum->inconsistent = 1;
    }
    if (part->IsCrushable()) {
        sum->F32(part->crushAmount);
    } else if (part->HasWelds()) {
        sum->F32(VehiclePart_GetChainLength(part));
    }
    if (!hangs && !part->detached) sum->Box(VehiclePart_GetCarBounds(part));
    if (const qvPhysicsObject* body = part->lump ? part->lump->physicsObject : nullptr) {
        sum->Byte(body->stateMarker ? 1 : 0);
        sum->Byte(body->formCheck);
        const std::int32_t age = body->activationStamp != 0 ? qv_Time_GetMechanicsMs() - body->activationStamp : 0;
        if (age < kChecksumYoungBodyMs) {
            sum->U32(qv_Physics_GetStateHash(body, kStateChecksumStart));
        }
        sum->Byte(body->world ? 1 : 0);
        // left out(dynamics): the inconsistency tests of the body's world entry against its physics joint
        // handle: no dynamics text gives a world entry such a handle, so there is nothing to test it against.
        sum->U32(body->flags);
        for (const std::uint8_t b : {body->frozen, body->atRest, body->restCount, body->worldContact, body->touched,
                                     body->needsProjection, body->wakeQueued}) {
            sum->Byte(b);
        }
        sum->I32(part->repairTime);
    }
    sum->I32(VehiclePart_GetSmashState(part));
    return 0;
}

std::uint32_t CCarStructure::ComputeStateChecksum(std::int32_t time_ms) {
    if (!Damage_IsNetworkRace() || !vehicle) return 0;
    const IVehicleOwner* owner = vehicle->GetOwner();
    t_checksumLabel[0] = static_cast<char>('0' + (owner ? owner->GetSlotIndex() % 10 : 0));
    t_checksumLabel[1] = '>';
    StateChecksum sum;
    FoldVehicle(&sum, this);
    const PartList& parts = partLists[kCarStructureList_PreOrder];
    if (parts.built) {
        for (CVehiclePart* part : parts.parts) VehiclePart_FoldStateChecksum(part, &sum);
    }
    if (sum.inconsistent && (!checksumDumped || time_ms - lastChecksumDump > kStateChecksumDumpGapMs)) {
        checksumDumped = 1;
        lastChecksumDump = time_ms;
        qv_Diagnostics_Dump();
        // left out(game/network): the peers asked to dump as well (NetworkDiagnostics_RequestDump): the request
        // is named only, and no network text says which message carries it or what a peer does on it.
    }
    lastStateChecksum = sum.value;
    std::memcpy(t_checksumLabel, "   ", 4);
    return sum.value;
}
