/*
 * Hangs parts on weld joints and brings loose or swinging parts back to their place on the car.
 * Joint_AttachPart prepares the part's body, lets Joint_Activate build the dynamics joint to the
 * partner, then frees the lump into the world and gives it a starting motion. Repairs advance one
 * step per call through Part_UpdateJointed and Part_Reattach, which return true while the part is
 * still on its way and set bit 0 of the caller's flags when the step ends without further
 * movement. Finished returns go through Part_PutBack, which works under the structure body lock.
 * The sign of repairTime steers both paths: negative means an immediate repair.
 */
#include "game/vehicles/structure/actions/PartJointing.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartBody.h"
#include "game/vehicles/structure/actions/PartBodyShape.h"
#include "game/vehicles/structure/shape/PartCrumple.h"
#include "game/vehicles/structure/actions/PartDetach.h"
#include "game/vehicles/structure/actions/PartEvents.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/welds/PartWelds.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A ball joint's twist is free until a twist range limits it: a cone of half a turn holds nothing.
constexpr float kFreeTwistCone = 180.0f;

qvPhysicsObject* JointingBodyOf(QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }

// A body that exists but has no world, such as one only prepared, does not count as live.
bool IsLiveBody(const qvPhysicsObject* body) { return body && body->world; }

qvV3 PlaceOf(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }


// The part's rest place in the world: its rest local matrix under its parent's rest place.
qvM34 PartRestPlace(CVehiclePart* part) {
    // A part without a parent has no frame to be carried by, so its own rest world matrix is the
    // answer.
    if (!part->parent) return Part_GetRestWorldMatrix(part);
    const qvM34 parent = Part_GetRestWorldMatrix(part->parent);
    qvM34 place;
    qv_M34_Mul(&place, part->restLocalMatrix, parent);
    return place;
}

void PlayReturnSound(CVehiclePart* part, int category, float volume, float pitch) {
    if (part->structure) CrashSounds_Play(&part->structure->crashSounds, category, -1, part, part->bodyMass, volume, pitch);
}

// The end of a return: the repair cleared and the part put back (repaired when the repair was immediate),
// with the arrival's sound.
void EndReturn(CVehiclePart* part, bool keep_crumple, int sound_category) {
    // The sign is read before VehiclePart_ClearRepair, because the put-back that follows still
    // needs to know whether the repair was immediate.
    const bool immediate = part->repairTime < 0;
    VehiclePart_ClearRepair(part);
    Part_PutBack(part, immediate, keep_crumple);
    PlayReturnSound(part, sound_category, 1.0f, 1.0f);
}

// A repairTime of 0 means no running repair and gives 0. Started at 12000 with the clock at 14500,
// the result is 2500.
std::int32_t RepairElapsedMs(const CVehiclePart* part) {
    return part->repairTime != 0 ? qv_Time_GetMechanicsMs() - part->repairTime : 0;
}

// The body's ground contact this step (its touch of the level).
bool TouchesGround(const qvPhysicsObject* body) { return body && (body->contactBits & kQvContactLevel) != 0; }

// Places body 1 so that its own anchor lies on the pivot; its rotation is kept.
void PlaceBodyOne(CWeldJoint* joint) {
    // The pivot goes through body 2's whole matrix, the own anchor through body 1's rotation only,
    // and their difference is body 1's new position. With the pivot at (10, 1, 5) and a turned
    // anchor of (0.5, 0, 0), the body lands at (9.5, 1, 5). Nothing moves unless both bodies
    // exist.
    qvPhysicsObject* one = JointingBodyOf(joint->body1Lump);
    const qvPhysicsObject* two = JointingBodyOf(joint->body2Lump);
    if (!one || !two) return;
    qvV3 pivot;
    qv_V3_MulM34To(&pivot, Joint_GetPivot(joint), two->worldMatrix);
    qvV3 own;
    qv_V3_MulM34RotationTo(&own, joint->ownAnchor, one->worldMatrix);
    one->worldMatrix.m[3][0] = pivot.x - own.x;
    one->worldMatrix.m[3][1] = pivot.y - own.y;
    one->worldMatrix.m[3][2] = pivot.z - own.z;
}

bool BuildKind(CWeldJoint* joint) {
    QV::Lump* a = joint->body1Lump;
    QV::Lump* b = joint->body2Lump;
    // The dynamics calls report success as 0, or as a non-null limit for AddJointLimit, and both
    // are turned into true here. An unknown kind gives false, which makes Joint_AttachPart hand
    // the lump back.
    switch (joint->kind) {
        case kWeldJoint_Hinge:
            return qv_Physics_SetLimitedJoint(a, b, &joint->ownAnchor, &joint->partnerAnchor, &joint->axis2, &joint->axis1,
                                              &joint->second1, &joint->second2, joint->halfRange) == 0;
        case kWeldJoint_BallNoTwist:
        case kWeldJoint_BallTwist: {
            const qvRangedBallAxes axes{&joint->axis1, &joint->second1, &joint->axis2, &joint->second2};
            const qvRangedBallAngles angles{kFreeTwistCone, joint->angle1Min, joint->angle1Max, joint->angle2Min,
                                            joint->angle2Max};
            if (qv_Physics_SetRangedBallJoint(a, b, &joint->ownAnchor, &joint->partnerAnchor, axes, angles) != 0) return false;
            if (joint->kind == kWeldJoint_BallNoTwist) return true;
            // The twist kind is the ranged ball joint plus one more limit, so the ball joint has
            // to be set before this call.
            return qv_Physics_AddJointLimit(a, b, &joint->axis1, &joint->second1, &joint->axis2, &joint->second2,
                                            joint->twistRange) != nullptr;
        }
        case kWeldJoint_Universal:
            // Nothing is added for this kind: the ball joint that Joint_Activate made when
            // attaching the child stays as it is.
            return true;
        case kWeldJoint_Slide:
            return qv_Physics_SetSliderJoint(a, b, joint->upperTravel, joint->axis2, joint->lowerTravel) == 0;
        default:
            return false;
    }
}

// The joint's breaking limits, scaled by the partner's structure: a limit exceeded calls the joint back.
void SetWeakness(CWeldJoint* joint, CVehiclePart* part) {
    const CWeldJointParameters& p = joint->parameters;
    // A Weakness of 0 means no breaking limit at all; TorqueWeakness is then not looked at either.
    if (p.Weakness == 0.0f) return;
    qvPhysicsJoint* dynamics = nullptr;
    if (!qv_Physics_GetJoint(part->lump, joint->body2Lump, &dynamics) || !dynamics) return;
    // A record that cannot be made leaves the joint without a breaking limit.
    if (!qv_JointWeakness_GetOrCreate(dynamics)) return;
    // The scales come from the partner part's structure, or from the joint's own structure when
    // there is no partner part. With neither, null is passed as the multiplier.
    CCarStructure* partner = joint->partnerPart ? joint->partnerPart->structure : joint->structure;
    // The force limit is the square of the parameter, so a Weakness of 30 sets 900, while the
    // torque limit below uses its parameter as it stands.
    qv_JointWeakness_SetForce(part->lump, joint->body2Lump, p.Weakness * p.Weakness, joint);
    qv_JointWeakness_SetForceMultiplier(part->lump, joint->body2Lump, partner ? &partner->forceScale : nullptr);
    if (p.TorqueWeakness != 0.0f) {
        qv_JointWeakness_SetTorque(part->lump, joint->body2Lump, p.TorqueWeakness, joint);
        qv_JointWeakness_SetTorqueMultiplierSource(part->lump, joint->body2Lump,
                                                   partner ? &partner->shapeTracker.torqueScale : nullptr);
    }
}

}  // namespace

// ---- Joints -------------------------------------------------------------------------------------------

bool Joint_WeaknessBefore(float a, float b) {
    // Zero stands for unbreakable and sorts last, so 0, 5, 2 becomes 2, 5, 0. Two zeros give false
    // both ways round, which a sort needs from its comparison.
    if (a == 0.0f) return false;
    if (b == 0.0f) return true;
    return a < b;
}

void Joint_SetParts(CWeldJoint* joint, CVehiclePart* own, CVehiclePart* partner, const qvV3& partner_location,
                    const qvV3& location) {
    QV_ASSERT_MSG(joint, "Joint_SetParts needs its joint");
    joint->ownPart = own;
    joint->partnerPart = partner;
    joint->hasPartnerLocation = 1;
    joint->partnerLocation = partner_location;
    joint->parameters.JointLocation = location;
}

qvV3 Joint_GetPivot(const CWeldJoint* joint) {
    QV_ASSERT_MSG(joint, "Joint_GetPivot needs its joint");
    // A slide joint's stored anchors are not kept up to date by Joint_UpdatePhysicsAnchors, so its
    // pivot is the origin of the partner's frame.
    return joint->kind == kWeldJoint_Slide ? qvV3{} : joint->partnerAnchor;
}

bool Joint_RemoveLimits(CWeldJoint* joint) {
    QV_ASSERT_MSG(joint, "Joint_RemoveLimits needs its joint");
    return joint->body1Lump && qv_Physics_RemoveJointLimits(joint->body1Lump) == 0;
}

// The stored anchors are refreshed in either case. With move set, a change is also passed on to
// the dynamics joint; Joint_Activate passes false because it builds the joint from the stored
// anchors right afterwards.
void Joint_UpdatePhysicsAnchors(CWeldJoint* joint, bool move) {
    QV_ASSERT_MSG(joint, "Joint_UpdatePhysicsAnchors needs its joint");
    if (joint->kind == kWeldJoint_Slide) return;
    const bool moved = Joint_UpdateAnchors(joint, &joint->partnerAnchor, &joint->ownAnchor);
    if (!move || !moved || !JointingBodyOf(joint->body1Lump)) return;
    qv_Physics_SetJointAnchors(joint->body1Lump, joint->body2Lump, &joint->ownAnchor, &joint->partnerAnchor);
}

// Attaches the part's body to the partner as a child with a plain ball joint, then lets BuildKind
// shape that joint to its kind. It needs a body already prepared by the caller, and returns false
// without one or without a partner lump.
bool Joint_Activate(CWeldJoint* joint, CVehiclePart* part) {
    QV_ASSERT_MSG(part, "Joint_Activate needs its part");
    QV::Lump* lump = part->lump;
    qvPhysicsObject* body = JointingBodyOf(lump);
    if (!body || !joint->body2Lump) return false;
    const IVehicleRace* race = Vehicles_GetRace();
    const std::uint32_t flags = race && race->IsNetworked() ? kLoosePartMaskNetworked : kLoosePartMaskLocal;
    // The link to a former parent goes first, so that the body is free to become the child of body
    // 2.
    if (body->parentLump) qv_Physics_DetachChild(lump);
    if (qv_Physics_AttachChild(joint->body2Lump, lump, nullptr, nullptr, flags, kQvJointTypeBall) != 0) return false;
    // A re-run step hangs the part on anchors that follow the car as the step's first run did.
    if (!Damage_IsRewindRunning()) Joint_UpdatePhysicsAnchors(joint, false);
    const bool built = BuildKind(joint);
    if (built && joint->kind != kWeldJoint_Slide) PlaceBodyOne(joint);
    // The limits come after the joint is attached, because SetWeakness looks the joint up by its
    // two lumps and does nothing when it finds none.
    SetWeakness(joint, part);
    return built;
}

// The order matters: the lump returns to the car, the rest place is read, the body is prepared,
// the joint is built, and only then is the lump freed into the world. False means the part does
// not hang on this joint.
bool Joint_AttachPart(CWeldJoint* joint, CVehiclePart* part, const qvV3* velocity, const qvV3* angular_velocity) {
    QV_ASSERT_MSG(part, "Joint_AttachPart needs its part");
    QV::Lump* lump = part->lump;
    if (!lump) return false;
    qvLockGuard<qvMutex> hold(Vehicles_GetShared().structureBodyLock);
    // Read before the lump goes back, since the return takes the body out of the world;
    // Part_PrepareBody still needs to know that it was live.
    const bool live = IsLiveBody(JointingBodyOf(joint->body1Lump));
    // The partner's lump is brought to where its body is now, so that matrices worked out from the
    // lump do not use an older place.
    if (const qvPhysicsObject* two = JointingBodyOf(joint->body2Lump)) joint->body2Lump->SetMatrix(two->worldMatrix);
    if (live) {
        Part_ReturnLumpToVehicle(part, nullptr, false);
    } else {
        VehiclePart_UpdateCarSpaceMatrix(part);
    }
    const qvM34 rest = Part_GetRestWorldMatrix(part);
    if (!Part_PrepareBody(part, kJointedPartCategory, nullptr, live, false, false)) return false;
    if (!Joint_Activate(joint, part)) {
        // The body has already been prepared here, so a failed joint has to hand the lump back
        // before leaving.
        Part_ReturnLumpToVehicle(part, nullptr, false);
        return false;
    }
    Part_MakeLumpFree(part->structure, lump, rest);
    if (part->structure) {
        // The rebuild request is set before the refresh so that this very refresh sees it.
        part->structure->rebuildRequest = 1;
        CarStructure_Refresh(part->structure, nullptr);
    }
    qvPhysicsObject* body = JointingBodyOf(lump);
    if (angular_velocity) qv_Physics_SetWorldAngularVelocity(body, *angular_velocity);
    if (velocity) {
        body->velocity = *velocity;
    } else {
        // Without a given velocity the part takes the partner's velocity at its own centre of
        // mass, which includes what the partner's spin adds at that point. If the lookup fails,
        // the body keeps the velocity it has.
        qvV3 centre;
        qv_V3_MulM34To(&centre, body->centreOfMass, part->restLocalMatrix);
        qvV3 carried{};
        if (qv_Physics_GetPointVelocity(&carried, joint->body2Lump, centre) == 0) body->velocity = carried;
    }
    // Both velocities start equal, so the starting speed does not show up as a change between
    // them.
    body->velocityBefore = body->velocity;
    PlayReturnSound(part, kJointingSoundCategory, 1.0f, 1.0f);
    VehiclePart_PostEvent(part, kPartEvent_JointChange, 0);
    // A body made while the split halves meld passes through the other half like the rest of it.
    if (CVehicle* vehicle = part->structure ? part->structure->vehicle : nullptr) {
        if (VehicleSplit_IsMelding(&Vehicle_Car(vehicle)->GetDamageObject()))
            VehicleSplit_SetMeldCollisionBit(body, true);
    }
    return true;
}

// ---- Putting back -------------------------------------------------------------------------------------

void Part_PutBack(CVehiclePart* part, bool repaired, bool keep_crumple) {
    qvLockGuard<qvMutex> hold(Vehicles_GetShared().structureBodyLock);
    // left out(graphics/data): a repaired part's body position and hierarchy radius posted to the graphics
    // area service, which no graphics text describes beyond taking them.
    const bool live = Damage_IsReplaySafe();
    // Recording comes first because the item stores whether the body was at rest, and the steps
    // below take that body out of the world. A part that was not detached leaves no item.
    if (live && part->detached) PartEvents_RecordPutBack(part);
    // Rewind and re-simulation leave the crumple state alone, just as keep_crumple does.
    if (!Damage_IsRewindRunning() && !Damage_IsResimulating() && !keep_crumple) VehiclePart_ResetCrumpleState(part);
    const qvM34 welded = Part_WeldedMatrix(part);
    VehiclePart_MarkMoved(part);
    Part_ReturnLumpToVehicle(part, &welded, false);
    PartList_SetWheelStates(part->jointingList, repaired ? 1.0f : 0.0f, true);
    Part_ReleaseSubstance(part);
    CVehicle* vehicle = part->structure ? part->structure->GetVehicle() : nullptr;
    // The car's change time is only stamped when replay-safe, so replayed put-backs do not move
    // it.
    if (vehicle && Damage_IsReplaySafe()) Vehicle_Car(vehicle)->MarkStructureChangedAt(qv_Time_GetMechanicsMs());
    if (part->structure) {
        part->structure->rebuildRequest = 1;
        CarStructure_Refresh(part->structure, nullptr);
    }
    // The holder is rebuilt last, when the part is back in the lump tree and can be counted in the
    // holder's shape.
    if (part->parent) Part_RebuildJointedHolderShape(part->parent);
}

void Part_RealignNow(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "Part_RealignNow needs its part");
    // The sign of repairTime is used here before the repair is cleared on the next line; swapping
    // the two would lose it.
    Part_PutBack(part, part->repairTime < 0, false);
    VehiclePart_ClearRepair(part);
    PlayReturnSound(part, kReturnedJointedSoundCategory, 1.0f, 1.0f);
}

// Lets a hanging part swing shut under its own spin and returns true while it does. The return
// ends when the time is up or the rotation is near enough to rest. A body outside the world gives
// false at once, with the repair left uncleared here.
bool Part_RealignJointed(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "Part_RealignJointed needs its part");
    qvPhysicsObject* body = JointingBodyOf(part->lump);
    if (!IsLiveBody(body)) return false;
    const CGameParameters* game = GameParameters_Current();
    // Without game parameters the limit is 0, so no time is left and the return ends in this step.
    const float limit = game ? game->MaxJointedRealignTime : 0.0f;
    const float left = limit - static_cast<float>(RepairElapsedMs(part)) * 0.001f;
    if (left > 0.0f) {
        const float near = game ? game->Damage_RealignmentNearEnoughQuatDistance : 0.0f;
        // The distance is halved because two w values can differ by up to 2, which brings it into
        // the range 0 to 1.
        if (!(near > Part_QuatDistance(body->worldMatrix, PartRestPlace(part)) * 0.5f)) {
            // Kept swinging shut: the spin is brought up to the flap spin about the flap axis.
            const qvV3& w = body->omega;
            // Slow means below nine tenths of the flap spin; against means turning more than about
            // 135 degrees away from the flap axis. With a flap spin of 2 and the part turning at 1
            // along the axis, k is 1 and the spin becomes 2. Part_Realign sends parts with a flap
            // spin of 0 elsewhere, so the division by spin holds on that path.
            const float s = qv_V3_Length(w);
            const float spin = part->flapSpin;
            const qvV3& a = part->flapAxis;
            const bool slow = s / spin < 0.9f;
            const bool against = !slow && s > 0.0f && qv_V3_Dot(a, w) / s < -0.707f;
            if (slow || against) {
                const float k = spin - s;
                body->omega = {w.x + a.x * k, w.y + a.y * k, w.z + a.z * k};
            }
            return true;
        }
    }
    EndReturn(part, false, kReturnedJointedSoundCategory);
    return false;
}

bool Part_Realign(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "Part_Realign needs its part");
    // Without a flap spin there is no swing to wait for, so the part goes back in this one step.
    if (part->flapSpin == 0.0f) {
        Part_RealignNow(part);
        return false;
    }
    return Part_RealignJointed(part);
}

// |w(a) - w(b)| of the two rotations' quaternions.
float Part_QuatDistance(const qvM34& a, const qvM34& b) {
    // Only the w parts are compared, so this measures how far the amounts of turn differ. No turn
    // against a quarter turn gives |1 - 0.707|, about 0.293. The callers halve the result.
    qvQuat qa;
    qvQuat qb;
    qv_Quat_FromMatrix(&qa, a);
    qv_Quat_FromMatrix(&qb, b);
    return std::fabs(qa.w - qb.w);
}

// The share of the way back a detached part covers in this step; 1 or more ends the return.
float Part_ReturnFraction(const CGameParameters& game, float dist, float quat, float left) {
    const float dt = qv_Time_GetMechanicsStep();
    // The allowed time is the remaining time scaled by the leeway. Take 2 s allowed, a step of
    // 0.02 s, an ideal speed of 5 m/s and a top speed of 8. At 6 m the ideal speed is enough, and
    // the share is 0.1 / 6. At 15 m the part is spread over the time left: 0.02 / 2. At 20 m even
    // top speed is too slow, so it is capped at 0.16 / 20.
    const float within = game.Damage_RealignmentTimeLeeway * left;
    // Only a part some way off moves at a speed; dist is then above 0, whatever the parameter says.
    if (dist > game.Damage_MinDistanceToUseForRealignmentParametric && dist > 0.0f) {
        const float ideal = game.IdealDetachedRealignSpeed * kRealignMetresPerSecondPerMph;
        if (ideal * within > dist) return ideal * dt / dist;
        const float most = game.MaxDetachedRealignSpeed * kRealignMetresPerSecondPerMph;
        if (dist > most * within) return most * dt / dist;
        return within > 0.0f ? dt / within : 1.0f;
    }
    // Close to its place only the rotation counts: a distance of 0.2 gives a share of 0.9, and a
    // part already turned right gets 1.
    return 1.0f - quat * 0.5f;
}

// Moves the body a share of the way: its matrix through the body's controlled attributes, unfrozen.
void Part_MoveReturningBody(QV::Lump* lump, qvPhysicsObject* body, const qvM34& matrix) {
    QV_ASSERT_MSG(body, "Part_MoveReturningBody needs its body");
    const auto place = [&]() {
        // Body and lump get the same matrix so that they agree, and the body is unfrozen only once
        // it stands at its new place.
        qv_DynController_SetAttribute(qv_Physics_HolderOf(lump), kQvAttrWorldMatrix, &matrix, 0, 0, nullptr);
        lump->SetMatrix(matrix);
        qv_Physics_SetFrozen(lump, false);
    };
    if (body->frozen) {
        // A frozen body is read by the vehicle-state holders of other threads.
        VehicleStateLock_Enter();
        place();
        VehicleStateLock_Leave();
    } else {
        place();
    }
    // The returning body's dynamics flag word loses the freed part's bit and takes the structure's.
    body->flags = (body->flags & ~kQvPhysGameBit40) | kQvPhysGameBit400;
}

// Moves a loose part one step towards its rest place and returns true while more steps are needed.
// An immediate repair, a body outside the world, no time left, giving up or a large enough share
// all fall through to EndReturn, which puts the part in place at once.
bool Part_RealignDetached(CVehiclePart* part, bool keep_crumple) {
    QV_ASSERT_MSG(part, "Part_RealignDetached needs its part");
    QV::Lump* lump = part->lump;
    qvPhysicsObject* body = JointingBodyOf(lump);
    // The returning body stops colliding with group 0.
    if (body) VehiclePart_SetRepairCollisionBit(part, true);
    CVehiclePart* parent = part->parent;
    // A part cannot return to a parent that is itself loose or hanging, so it waits and reports
    // that it is still on its way. Nothing here moves repairTime, so the wait counts against the
    // time limit.
    if (parent && (parent->detached || VehiclePart_HangsOnActiveJoint(parent)) && Damage_IsReplaySafe()) return true;
    CCarStructure* structure = part->structure;
    CVehicle* vehicle = structure ? structure->vehicle : nullptr;
    if (vehicle) Vehicle_Car(vehicle)->NoteInteraction();
    const CGameParameters* game = GameParameters_Current();
    if (IsLiveBody(body) && part->repairTime >= 0 && game && lump) {
        const qvM34 rest = PartRestPlace(part);
        const qvM34 current = body->worldMatrix;
        const float left = game->MaxDetachedRealignTime - static_cast<float>(RepairElapsedMs(part)) * 0.001f;
        if (left > 0.0f) {
            const float dist = qv_V3_Distance(PlaceOf(current), PlaceOf(rest));
            const float quat = Part_QuatDistance(current, rest);
            const bool near =
                dist < game->Damage_RealignmentNearEnoughDistance && quat * 0.5f < game->Damage_RealignmentNearEnoughQuatDistance;
            // Without a car body TouchesGround gives false, so a part lying on the ground then
            // ends its return at once.
            const qvPhysicsObject* car = structure && structure->modelRoot ? structure->modelRoot->physicsObject : nullptr;
            const float speed2 = qv_V3_Dot(body->velocity, body->velocity);
            // Giving up means finishing now, not staying loose. Besides too far, too fast or near
            // enough, it also covers the part touching the ground while the car does not, or the
            // reverse. Speed is compared squared, which spares a square root.
            const bool give_up = dist > kRealignGiveUpDistance || speed2 > kRealignGiveUpSpeedSquared ||
                                 TouchesGround(body) != TouchesGround(car) || near;
            if (!give_up) {
                const float f = Part_ReturnFraction(*game, dist, quat, left);
                // A share at or above the final fraction is not blended; the part is put back for
                // good below.
                if (f < kRealignFinalFraction) {
                    qvM34 step;
                    qv_M34_Blend(&step, current, rest, f);
                    Part_MoveReturningBody(lump, body, step);
                    // Volume climbs from the initial value to 1 with the share, and pitch passes 1
                    // at a share of one half. With an initial volume of 0.4, a variation of 0.2
                    // and a share of 0.25, the volume is 0.55 and the pitch 0.9.
                    const float start = game->CrashSounds_InitialPartReturnVolume;
                    PlayReturnSound(part, kReturningSoundCategory, start + (1.0f - start) * f,
                              (f - 0.5f) * game->CrashSounds_PartReturnPitchVariation * 2.0f + 1.0f);
                    return true;
                }
            }
        }
    }
    EndReturn(part, keep_crumple, kReturnedDetachedSoundCategory);
    return false;
}

void Part_ReleaseJointAndReattach(CVehiclePart* part) {
    // The joints are released before the put-back, so the part does not go back into the car while
    // still held by one.
    PartWelds_ReleaseJoints(part);
    Part_PutBack(part, true, true);
}

// ---- Repair steps ---------------------------------------------------------------------------------------

bool Part_UpdateJointed(CVehiclePart* part, std::uint32_t* flags) {
    if (!VehiclePart_IsJointed(part)) return false;
    if (!part->jointedLineageKnown) VehiclePart_ComputeJointedLineage(part);
    // A part that is always jointed belongs on its joint, so there is no return to carry out for
    // it.
    if (!part->jointedLineage || part->parameters.AlwaysJointed) return false;
    if (!VehiclePart_IsJointed(part) || !PartWelds_HasActiveJoint(part)) return false;
    const bool moving = Part_Realign(part);
    // The bit tells the caller that the part's return stopped in this step; a part turned away by
    // the checks above returns false without it.
    if (!moving && flags) *flags |= 1u;
    return moving;
}

bool Part_Reattach(CVehiclePart* part, std::uint32_t* flags, std::int32_t mode) {
    if (!part->detached) return false;
    // A mode other than 0 keeps the crumple when the return ends.
    const bool moving = Part_RealignDetached(part, mode != 0);
    if (!moving && flags) *flags |= 1u;
    return moving;
}

qvM34 Part_WeldedMatrix(CVehiclePart* part) {
    QV_ASSERT_MSG(part, "Part_WeldedMatrix needs its part");
    qvM34 out = part->localMatrix;
    CVehiclePart* parent = part->parent;
    // The stored local matrix is the answer when there is no parent, the part is not solid or not
    // the top of its chain, or no weld link is found. Only the remaining parts are moved onto
    // their weld.
    if (!parent || !part->IsSolid() || !VehiclePart_IsChainTop(part)) return out;
    qvV3 link[2];
    if (!VehiclePart_FirstWeldLink(part, nullptr, link)) return out;
    // In car space the part sits on its weld's point; then back into the parent's frame.
    qvM34 placed;
    qv_M34_Mul(&placed, out, VehiclePart_GetWorldMatrix(parent));
    VehiclePart_PlaceOnWeld(part, &placed, link, true);
    // Multiplying by the parent's inverse undoes the step into car space, so the caller gets a
    // matrix relative to the parent, like localMatrix.
    qv_M34_Mul(&out, placed, VehiclePart_GetInverseWorldMatrix(parent));
    return out;
}
