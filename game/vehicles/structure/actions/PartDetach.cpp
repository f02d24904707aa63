#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/structure/actions/PartDetach.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartBody.h"
#include "game/vehicles/structure/actions/PartBodyShape.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr int kDetachSoundCategory = 5;
constexpr int kDetachSoundSubType = -1;
// Dynamics flags of a freed body.
constexpr std::uint32_t kFreedBodyFlags =
    kQvPhysMarkController | kQvPhysGameBit40 | kQvPhysGameBit400 | kQvPhysGameBit10;
static_assert(kFreedBodyFlags == 0x40450);

// The car's body rides on the structure's model root (the vehicle's root lump).
qvPhysicsObject* VehicleBody(const CCarStructure* structure) {
    QV::Lump* root = structure ? structure->modelRoot : nullptr;
    return root ? root->physicsObject : nullptr;
}

// The velocity and angular velocity the part leaves with: the given ones, else the car's.
void Launch(qvPhysicsObject* body, const qvPhysicsObject* car, const qvV3* velocity, float restitution) {
    qvV3 spin{};
    if (car) qv_Physics_GetWorldAngularVelocity(car, &spin);
    qv_Physics_SetWorldAngularVelocity(body, spin);
    const qvV3 given = velocity ? *velocity : (car ? car->velocity : qvV3{});
    body->velocity = Part_LaunchVelocity(given, restitution);
    body->velocityBefore = body->velocity;
    body->omegaBefore = body->omega;
}

// A debris detach takes one unit of the vehicle's loose-piece budget; none left (or no vehicle to keep a
// budget) makes the piece short-lived. Runs under the structure body lock, which every detach holds.
bool TakeLoosePiece(const CCarStructure* structure) {
    CVehicle* vehicle = structure ? structure->GetVehicle() : nullptr;
    if (!vehicle || Vehicle_Car(vehicle)->GetLoosePieceBudget() <= 0) return false;
    --Vehicle_Car(vehicle)->GetLoosePieceBudget();
    return true;
}

// The loose part starts a fresh impact record charged to the car it came off, so what it hits soon
// after counts as the car's doing.
void RestartImpactDetails(CVehiclePart* part) {
    CVehicle* vehicle = part->structure ? part->structure->GetVehicle() : nullptr;
    // Acquired first, as every change of the record is: a rewind puts back what it held.
    CImpactDetails* details = VehiclePart_GetImpactDetails(part);
    if (!details) return;
    ImpactDetails_Clear(details);
    const CGameParameters* game = GameParameters_Current();
    const std::int32_t gap = game ? game->Damage_InheritedWorldCollisionGap : 0;
    ImpactDetails_RegisterHit(details, part->lump, vehicle, nullptr, nullptr, 0.0f, nullptr, -1.0f, 0, gap);
}

}  // namespace

void Part_MakeLumpFree(CCarStructure* structure, QV::Lump* lump, const qvM34& matrix) {
    QV_ASSERT_MSG(lump, "Part_MakeLumpFree needs its lump");
    (void)structure;
    qvPhysicsObject* body = lump->physicsObject;
    if (body) {
        body->flags |= kFreedBodyFlags;
        // Loose, the part's spin is held back by the solver's rows like any free body's, never scaled.
        body->stateFlags2 &= ~kQvState2ScaleSpin;
    }
    // left out(physics): the body's settle byte, contact tolerance 0.04 and held-contact byte, given only by
    // name with their meaning left to the physics, which describes none of them; and Body_InheritGroundPlane,
    // since no physics text sets or reads a body's ground-contact plane, so the vehicle body never has one to
    // hand on.
    lump->MakeWorldAbsolute();
    lump->SetMatrix(matrix);
    if (body) body->worldMatrix = matrix;
}

void Part_ReturnLumpToVehicle(CVehiclePart* part, const qvM34* matrix, bool keep_shape) {
    QV_ASSERT_MSG(part, "Part_ReturnLumpToVehicle needs its part");
    QV::Lump* lump = part->lump;
    if (!lump) return;
    if (part->attachmentLump) part->attachmentLump->AttachChild(lump);
    qvPhysicsObject* body = lump->physicsObject;
    if (body && body->world) {
        qv_Physics_RemoveFromWorld(lump, kReturnedBodyKeptFlags);
        // left out(physics): the vehicle's root body's contact word cleared: a body's contact word is named only
        // in a collision report, and no physics text says which word of the body it is or what reads it.
        if (CVehicle* vehicle = part->structure ? part->structure->GetVehicle() : nullptr)
            Vehicle_Car(vehicle)->SetStructureChangePending(true);
        if (!keep_shape) qv_Physics_SetShape(body, nullptr);
    }
    lump->MakeParentRelative();
    if (!matrix) return;
    if (part->wheelIndex >= 0) {
        qvM34 placed;
        qv_M34_SetIdentity(&placed);
        placed.m[3][0] = matrix->m[3][0];
        placed.m[3][1] = matrix->m[3][1];
        placed.m[3][2] = matrix->m[3][2];
        lump->SetMatrix(placed);
    } else {
        lump->SetMatrix(*matrix);
    }
}

bool Part_Detach(CVehiclePart* part, const qvV3* position, const qvV3* velocity, float severity, bool reuse_shape,
                 std::int32_t mode) {
    (void)position;
    // A re-run of a rewound step detaches, launches and logs the part as the step's first run did; only a
    // replay playing back and the rewind pass put a part where their records say.
    const bool live = Damage_RunsStep();
    if (VehiclePart_IsDetachedLineage(part) && live) return false;
    QV::Lump* lump = part->lump;
    if (!lump || !lump->physicsObject) return false;
    const IVehicleRace* race = Vehicles_GetRace();
    const std::uint32_t mask = race && race->IsNetworked() ? kLoosePartMaskNetworked : kLoosePartMaskLocal;

    qvLockGuard<qvMutex> hold(Vehicles_GetShared().structureBodyLock);
    const bool wasLive = lump->physicsObject->world != nullptr;
    if (wasLive) {
        Part_ReturnLumpToVehicle(part, part->parameters.AlwaysJointed ? nullptr : &part->restLocalMatrix, reuse_shape);
    } else {
        VehiclePart_UpdateCarSpaceMatrix(part);
    }
    const qvM34 rest = Part_GetRestWorldMatrix(part);
    const bool tookPiece = live && mode == kDetachMode_Debris && TakeLoosePiece(part->structure);
    const bool shortLived = mode == kDetachMode_ShortLived ||
                            (live && ((mode == kDetachMode_Debris && !tookPiece) ||
                                      part->split.state == kPartSplitState_TornOff));
    float restitution = 0.0f;
    if (!Part_PrepareBody(part, kLoosePartCategory, &restitution, wasLive, reuse_shape, shortLived)) {
        // Nothing came off: the budget keeps its unit.
        if (tookPiece) ++Vehicle_Car(part->structure->GetVehicle())->GetLoosePieceBudget();
        return false;
    }

    qvPhysicsObject* body = lump->physicsObject;
    Part_MakeLumpFree(part->structure, lump, rest);
    qvPhysicsObject* car = VehicleBody(part->structure);
    if (car && car->world) {
        // The loose part hangs in the world's lump tree beside the car.
        if (QV::Lump* worldLump = part->structure->modelRoot->parent) worldLump->AttachChild(lump);
        qv_Physics_AddToWorld(car->world, lump, nullptr, nullptr, mask);
    }
    // left out(physics): bit 2 set in the flag word of the lump's object before the word goes to the body: the
    // lump objects here keep no flag word, and no physics text says what that bit of the collision word does.
    qvCollisionValue ignore = 0;
    GetCollisionParameter(kQvCollisionParameter_IgnoreMask, lump, &ignore);
    SetCollisionParameter(kQvCollisionParameter_IgnoreMask, lump, ~(~ignore & ~qvCollisionValue{1}));

    if (body->world && !shortLived) {
        // left out(dynamics): qv_Lump_QueueNewBody and the body's state word 3, counter 1 and frame stamp: no
        // dynamics text says what reads the list of bodies started in a frame, and no physics text gives a
        // body a state word, counter or stamp; the part is added to the world as a dynamic body already.
        const CGameParameters* game = GameParameters_Current();
        if (restitution != 0.0f && game && part->parameters.Restitution == 0.0f) {
            restitution = Part_AttenuateRestitution(restitution, game->Damage_RestitutionAttenuator);
        }
        if (live) Launch(body, car, velocity, restitution);
        if (restitution != 0.0f) {
            Part_ApplyRestitution(part, restitution);
        } else if (qv_AR_IsPlayingBack()) {
            body->velocity = velocity ? *velocity : (car ? car->velocity : qvV3{});
            body->velocityBefore = body->velocity;
        }
    }
    // The wheels the part's body carries (its jointing list) came off with it.
    PartList_FlagWheelsDamaged(part->jointingList);
    // The vehicle's collision shape leaves the part's form out from its next update.
    if (part->structure) {
        part->structure->rebuildRequest = 1;
        CarStructure_Refresh(part->structure, nullptr);
    }
    // left out(game/vehicles): in live play a changed flag of the vehicle's systems record is cleared: the
    // systems damage's own text gives it no changed flag, and nothing sets or reads one.
    SmashData_SpawnEmitters(&part->smash, severity);
    if (shortLived) Part_FreezeBody(part);
    if (live) {
        PartEvents_RecordDetach(part);
        RestartImpactDetails(part);
    }
    if (part->structure) {
        CrashSounds_Play(&part->structure->crashSounds, kDetachSoundCategory, kDetachSoundSubType, part,
                         part->massFigure, 1.0f, 1.0f);
    }
    if (part->parent) Part_RebuildJointedHolderShape(part->parent);
    return true;
}

void Part_RebuildJointedHolderShape(CVehiclePart* parent) {
    if (!parent->jointedLineageKnown) VehiclePart_ComputeJointedLineage(parent);
    CVehiclePart* holder = nullptr;
    if (parent->jointedLineage && VehiclePart_FindActiveJointHolder(parent, true, false, &holder) && holder) {
        if (qvShape* rebuilt = Part_BuildBodyShape(holder, nullptr, nullptr, nullptr)) rebuilt->Release();
    }
}
