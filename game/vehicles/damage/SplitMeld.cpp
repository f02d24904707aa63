// The split meld (the twin pulled back onto the car over a few seconds), the rejoin (the car takes back
// the geometry and parts the twin held) and the un-split (the twin out of the world, every part whole).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_ValueIO.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/actions/PartJointing.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A twin this far from the car, or this fast (squared speed), is not pulled back: it rejoins at once.
constexpr float kMeldGiveUpDistance = 500.0f;
constexpr float kMeldGiveUpSpeedSquared = 5625.0f;
constexpr float kMeldFinalFraction = 0.9999f;
constexpr float kMeldSoundIntensity = 1000.0f;
constexpr int kMeldMoveSoundCategory = 12;
constexpr int kMeldMoveSoundSubType = -1;
constexpr int kMeldCloseSoundCategory = 22;
constexpr int kMeldCloseSoundSubType = 1;
constexpr int kMeldRepairChargeReason = 1;
// The return level of a part put back from free: with its crumple, unless a rewind or re-simulation runs.
constexpr std::int32_t kReturnKeepCrumple = 1;
constexpr std::int32_t kReturnPlain = 0;

qvDynSimpleObject* BodyOf(CVehicle* vehicle) { return vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr; }
QV::Lump* BodyLumpOf(CVehicle* vehicle) {
    qvDynSimpleObject* body = BodyOf(vehicle);
    return body ? body->lump : nullptr;
}

// The body and every body below it in the physics hierarchy.
template <class Visit>
void ForEachBody(qvPhysicsObject* body, Visit visit) {
    if (!body) return;
    visit(body);
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject ? child->physicsObject->nextLump : nullptr) {
        if (!child->physicsObject) break;
        ForEachBody(child->physicsObject, visit);
    }
}

void SetMeldBits(CVehicle* vehicle, bool on) {
    ForEachBody(BodyOf(vehicle), [on](qvPhysicsObject* body) { VehicleSplit_SetMeldCollisionBit(body, on); });
}

std::int32_t ReturnLevel() {
    return Damage_IsRewindRunning() || Damage_IsResimulating() ? kReturnPlain : kReturnKeepCrumple;
}

// Hangs on a joint for the rejoin: an intact jointed weld with an active joint, and not always jointed.
bool HangsForRejoin(const CVehiclePart* part) {
    return PartWelds_HasIntactJointedWeld(part) && PartWelds_HasActiveJoint(part) && !part->parameters.AlwaysJointed;
}

void PutBack(CVehiclePart* part) {
    VehiclePart_Repair(part, true);
    std::uint32_t flags = 0;
    VehiclePart_Reattach(part, &flags);
}

void PutBackFromFree(CVehiclePart* part, std::int32_t level) {
    VehiclePart_Repair(part, true);
    std::uint32_t flags = 0;
    VehiclePart_ReattachFromFree(part, &flags, level);
}

// The car's part takes back what the split took from it, by what its counterpart on the twin held.
void PartSplit_Rejoin(CVehiclePart* part) {
    const CVehiclePart* counterpart = part->split.twin;
    if (!counterpart) return;
    const std::int32_t theirs = counterpart->split.state;
    if (theirs == kPartSplitState_KeptSolid || theirs == kPartSplitState_KeptCrushable) {
        if (HangsForRejoin(part)) {
            PutBack(part);
        } else if (counterpart->detached) {
            if (part->detached) PutBackFromFree(part, ReturnLevel());
        } else if (part->split.state == kPartSplitState_TornOff && part->detached) {
            CVehiclePart* ancestor = nullptr;
            if (!part->parent || !VehiclePart_FindDetachedAncestor(part->parent, &ancestor)) {
                PutBackFromFree(part, kReturnKeepCrumple);
            }
        }
    } else if (part->split.state == kPartSplitState_Cut) {
        if (part->detached) {
            PutBackFromFree(part, ReturnLevel());
        } else if (HangsForRejoin(part)) {
            PutBack(part);
        }
    }
}

bool TookPartInSplit(const CVehiclePart* part) {
    return part->IsCrushable() || VehiclePart_IsChainTop(part) || VehiclePart_IsChainMember(part);
}

bool CounterpartHeldGeometry(CVehiclePart* part, void* user) {
    (void)user;
    const CVehiclePart* counterpart = part->split.twin;
    return part->IsCrushable() && part->crumpleModel && counterpart && counterpart->crumpleModel &&
           (counterpart->split.state == kPartSplitState_KeptCrushable ||
            counterpart->split.state == kPartSplitState_Cut);
}

void BeginRejoinCrumple(CVehiclePart* part, std::int32_t slice, void* user) {
    (void)slice;
    (void)user;
    VehiclePart_BeginCrumple(part, false, 1.0f);
}

// The car's points come back from the counterpart, zone by zone: a counterpart kept whole gives every
// position; a cut one gives the points hidden on this side, which show again.
void PartSplit_RestoreGeometry(CVehiclePart* part, std::int32_t slice, void* user) {
    (void)user;
    CCrumpleModel* model = part->crumpleModel.get();
    const CCrumpleModel* other = part->split.twin->crumpleModel.get();
    const bool all = part->split.twin->split.state == kPartSplitState_KeptCrushable;
    std::int32_t first = 0;
    std::int32_t end = std::min(model->GetPointCount(), other->GetPointCount());
    if (slice >= 0 && slice < model->GetZoneCount()) {
        first = model->zones[static_cast<std::size_t>(slice)].first;
        end = std::min(model->zones[static_cast<std::size_t>(slice)].end, end);
    }
    for (std::int32_t i = first; i < end; ++i) {
        CCrumplePoint* p = model->points[static_cast<std::size_t>(i)];
        const CCrumplePoint* source = other->points[static_cast<std::size_t>(i)];
        const bool hidden = (p->refBits & kCrumplePointHidden) != 0;
        if (!all && !hidden) continue;
        p->position = source->position;
        p->refBits = static_cast<std::uint8_t>(p->refBits & ~kCrumplePointHidden);
        p->state = kCrumplePoint_Moved;
    }
    model->changed.store(true, std::memory_order_relaxed);
}

// Pulls the twin's body (and the bodies jointed below it) the share f of the way onto the car's pose.
void MoveTwinTowards(qvDynSimpleObject* twin, const qvM34& target, float f) {
    const qvM34 before = twin->worldMatrix;
    qvM34 after{};
    qv_M34_Blend(&after, before, target, f);
    qvM34 inverse{};
    qv_M34_InvertOrthonormal(&inverse, before);
    for (QV::Lump* child = twin->firstChildLump; child && child->physicsObject; child = child->physicsObject->nextLump) {
        qvPhysicsObject* body = child->physicsObject;
        if (!body->joint) continue;
        qvM34 relative{};
        qvM34 moved{};
        qv_M34_Mul(&relative, body->worldMatrix, inverse);
        qv_M34_Mul(&moved, relative, after);
        Part_MoveReturningBody(child, body, moved);
    }
    Part_MoveReturningBody(twin->lump, twin, after);
}

void PlayCloseSound(CVehicleSplit* car) {
    if (car->meldSoundPlayed) return;
    CVehicle* twin = car->partner;
    CrashSounds_PlayAtLump(&Vehicle_Car(twin)->GetStructure().crashSounds, kMeldSoundIntensity, kMeldCloseSoundCategory,
                           kMeldCloseSoundSubType, BodyLumpOf(twin), 1.0f, 1.0f);
    car->meldSoundPlayed = 1;
}

}  // namespace

bool VehicleSplit_BeginMeld(CVehicleSplit* split) {
    CVehicleSplit* car = VehicleSplit_CarRecord(split);
    if (!car || !car->vehicle) return false;
    if (car->meldStart != 0) return true;
    if (Damage_IsReplaySafe()) {
        IVehicleOwner* owner = Vehicle_Car(car->vehicle)->GetOwner();
        const int kind = owner ? owner->GetPlayerKind() : 0;
        if ((kind == kVehiclePlayer_LocalHuman || kind == kVehiclePlayer_RemoteHuman) && !owner->HasFreeRepairs()) {
            const IVehicleRace* race = Vehicles_GetRace();
            const int price = race ? static_cast<int>(race->GetRepairPrice()) : 0;
            if (!owner->ChargeForRepair(price, kMeldRepairChargeReason)) return false;
        }
    }
    const std::int32_t now = qv_Time_GetMechanicsMs();
    VehicleSplit_SendMeld(car->vehicle, now);
    car->meldStart = now;
    car->meldSoundPlayed = 0;
    if (car->partner) VehicleSplit_SetMeldCollisions(car->partner);
    return true;
}

void VehicleSplit_UpdateMeld(CVehicleSplit* split) {
    CVehicleSplit* car = VehicleSplit_CarRecord(split);
    if (!car || car->meldStart == 0 || !car->vehicle || !car->partner) return;
    const CGameParameters* game = GameParameters_Current();
    qvDynSimpleObject* car_body = BodyOf(car->vehicle);
    qvDynSimpleObject* twin_body = BodyOf(car->partner);
    if (!game || !car_body || !twin_body) return;
    Vehicle_Car(car->vehicle)->NoteInteraction();
    const float left = game->MaxSplitMeldTime - static_cast<float>(qv_Time_GetMechanicsMs() - car->meldStart) * 0.001f;
    bool finished = left <= 0.0f;
    float f = 0.0f;
    if (!finished) {
        const qvM34& target = car_body->worldMatrix;
        const qvM34& current = twin_body->worldMatrix;
        const qvV3 a{current.m[3][0], current.m[3][1], current.m[3][2]};
        const qvV3 b{target.m[3][0], target.m[3][1], target.m[3][2]};
        const float dist = qv_V3_Distance(a, b);
        const float quat = Part_QuatDistance(current, target);
        const bool near = dist < game->Damage_RealignmentNearEnoughDistance &&
                          quat * 0.5f < game->Damage_RealignmentNearEnoughQuatDistance;
        finished = dist > kMeldGiveUpDistance || qv_V3_LengthSquared(twin_body->velocity) > kMeldGiveUpSpeedSquared || near;
        if (!finished) f = Part_ReturnFraction(*game, dist, quat, left);
    }
    if (finished || f >= kMeldFinalFraction) {
        VehicleSplit_EndMeld(car);
        VehicleSplit_Rejoin(car);
        // The meld's end cleared the sound byte: the closing sound marks the rejoin.
        if (car->partner) PlayCloseSound(car);
        return;
    }
    MoveTwinTowards(twin_body, car_body->worldMatrix, f);
    const float start = game->CrashSounds_InitialPartReturnVolume;
    CrashSounds_PlayAtLump(&Vehicle_Car(car->partner)->GetStructure().crashSounds, kMeldSoundIntensity,
                           kMeldMoveSoundCategory, kMeldMoveSoundSubType, twin_body->lump, (1.0f - start) * f + start,
                           (f - 0.5f) * game->CrashSounds_PartReturnPitchVariation * 2.0f + 1.0f);
    if (left <= game->SplitMeldTime_SoundStart) PlayCloseSound(car);
}

void VehicleSplit_EndMeld(CVehicleSplit* split) {
    CVehicleSplit* car = VehicleSplit_CarRecord(split);
    if (!car || !car->vehicle) return;
    VehicleSplit_SendMeld(car->vehicle, 0);
    car->meldStart = 0;
    car->meldSoundPlayed = 0;
    if (car->partner) VehicleSplit_ClearMeldCollisions(car->partner);
    if (qvDynSimpleObject* body = BodyOf(car->vehicle)) qv_Physics_Wake(body, body);
}

void VehicleSplit_Rejoin(CVehicleSplit* split) {
    CVehicleSplit* car = VehicleSplit_CarRecord(split);
    if (!car || !car->vehicle || !car->partner || car->busy > 0) return;
    CVehicle* vehicle = car->vehicle;
    CVehicle* twin = car->partner;
    const std::int32_t marker = car->inProgress;
    car->inProgress = 1;
    ++car->busy;
    car->splitting = 0;
    // left out(game/vehicles): a status byte of both vehicles, cleared here as at a split; nothing reads that
    // byte, so the vehicle keeps none.
    VehicleDamage_ResetPartFlags(VehicleDamage_Of(vehicle));
    const PartList& parts = Vehicle_Car(vehicle)->GetStructure().partLists[kCarStructureList_PreOrder];
    parts.ForEachParallel(BeginRejoinCrumple, CounterpartHeldGeometry, nullptr, true);
    parts.ForEachParallel(PartSplit_RestoreGeometry, CounterpartHeldGeometry, nullptr, false);
    // The wheels take back the twin's damage while the part states still say which half kept them.
    if (CComplicatedWheels* wheels = Vehicle_Car(vehicle)->GetComplicatedWheels())
        wheels->CopyDamageFrom(Vehicle_Car(twin)->GetComplicatedWheels(), true);
    for (CVehiclePart* part : parts.parts) {
        if (!TookPartInSplit(part)) continue;
        PartSplit_Rejoin(part);
        PartSplit_ResetPair(part);
    }
    // Settled with the limits kept: the restored points carry no pending moves, so the limits change
    // nothing, while the no-clamp word would force a relaxation pass, which queues moves of the restored
    // points toward the rest lengths the crumple begin above took from the cut shape.
    VehicleDamage_SettleCrumple(VehicleDamage_Of(vehicle), false, false);
    --car->busy;
    VehicleSplit_Unsplit(car);
    car->inProgress = marker;
}

void VehicleSplit_Unsplit(CVehicleSplit* split) {
    if (!split || split->isHalf || !split->split || !split->vehicle || !split->partner || split->busy > 0) return;
    CVehicle* vehicle = split->vehicle;
    CVehicle* twin = split->partner;
    ++split->busy;
    split->splitting = 0;
    // The twin goes back to its undamaged state (with what it tows) before it leaves the world.
    for (CVehicle* walk = twin; walk; walk = Vehicle_Car(walk)->GetTowedVehicle()) {
        VehicleDamage_RepairAll(walk);
        Vehicle_Car(walk)->Repair();
    }
    VehicleDamage_Update(twin, true);
    SplitRecorder_RecordUnsplit(twin);
    VehicleSplit_DeactivateHalf(split);
    for (CVehiclePart* part : Vehicle_Car(vehicle)->GetStructure().partLists[kCarStructureList_PreOrder].parts)
        PartSplit_ResetPair(part);
    VehicleSplit_MarkJoined(split);
    Vehicle_Car(vehicle)->LiftClearOfWorld();
    --split->busy;
}

void VehicleSplit_SendMeld(CVehicle* vehicle, std::int32_t new_stamp) {
    CVehicleSplit* split = VehicleSplit_Of(vehicle);
    if (!split) return;
    std::uint8_t payload[kSplitMeldLogSize];
    std::uint8_t* cursor = payload;
    qv_MemWriteInt32(&cursor, split->meldStart);
    qv_MemWriteInt32(&cursor, new_stamp);
    DamageRecording_Record(nullptr, kDamageLogKind_Meld, vehicle, vehicle, payload, kSplitMeldLogSize);
}

void VehicleSplit_SetMeldCollisions(CVehicle* vehicle) { SetMeldBits(vehicle, true); }
void VehicleSplit_ClearMeldCollisions(CVehicle* vehicle) { SetMeldBits(vehicle, false); }

void VehicleSplit_SetMeldCollisionBit(qvPhysicsObject* body, bool on) {
    if (!body || !body->lump) return;
    Lump_SetCollisionExclusionBit0(body->lump, on);
    // left out(physics): flag 4 of the body's collision data, raised for each changed body: no physics text
    // gives the collision data a flag word or says what reads its flag 4.
}

bool VehicleSplit_IsMelding(CVehicleSplit* split) {
    const CVehicleSplit* car = VehicleSplit_CarRecord(split);
    return car && car->meldStart != 0;
}

void VehicleSplit_UndoMeldEntry(CVehicle* vehicle, const std::uint8_t* payload) {
    CVehicleSplit* split = VehicleSplit_Of(vehicle);
    if (!split || !payload) return;
    const std::uint8_t* cursor = payload;
    std::int32_t stamps[2] = {};
    qv_MemReadInt32s(&cursor, stamps, 2);
    VehicleSplit_SendMeld(vehicle, stamps[0]);
    split->meldStart = stamps[0];
    split->meldSoundPlayed = 0;
    if (!split->partner) return;
    if (stamps[0] != 0) {
        VehicleSplit_SetMeldCollisions(split->partner);
    } else {
        VehicleSplit_ClearMeldCollisions(split->partner);
    }
}
