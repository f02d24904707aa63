/*
 * Turns an overload reported by the solver into a change of the joint. The handlers and limit
 * call-backs lead into a few shared helpers: Break ends a joint and normally files it in the undo
 * history, Bend and BendNoTwist free its rotation, and the spin and slide failures add a damper or
 * let the body go. A bend is finished later by a re-lock queued on the post-solve list. The two
 * stages share no record of their own: the re-lock reads the lump's pool flags, since a joint bent
 * in a solve may also have broken before that solve ended.
 */
#include "engine/dynamics/failures/qv_JointFailures.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/solver/qv_LimitWeakness.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/objects/qv_CallbackRegistry.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cstdint>
#include <memory>

namespace {

// The pending list the re-lock and detach call-backs go on: the deferred calls that run right after the
// world's step (its solve), with the class that runs a plain function.
constexpr int kPostSolveList = 2;
constexpr int kFunctionClass = 4;
// The collision parameter that a broken world joint sets (the world-contact byte): the body touches the
// world from now on.
constexpr int kWorldContactParameter = 11;
// The rate of the dampers that spin and slide failures leave behind.
constexpr float kFailureDamperRate = 1.0f;

// A null body gives a null lump, which is how a world joint travels through the code below: its
// partner is null.
QV::Lump* LumpOf(const qvPhysicsObject* body) { return body ? body->lump : nullptr; }

// The flag counts only with a non-zero pool index; at index 0 the joint is taken as unbroken
// whatever the flags hold.
bool FreeJointRecordedBroken(const QV::Lump* a) {
    return a->poolIndex != 0 && (a->poolFlags & kQvLumpFreeJointBroken);
}

qvPhysicsJoint* JointOf(QV::Lump* a, QV::Lump* b) {
    qvPhysicsJoint* joint = nullptr;
    return qv_Physics_GetJoint(a, b, &joint) ? joint : nullptr;
}

// Queues a function on the lump's post-solve list (nothing outside dynamics start-up).
void QueuePostSolve(QV::Lump* a, bool (*call)(void*, qvDynPendingList*)) {
    // The list and the class must both exist; otherwise the call is dropped and nothing runs
    // later.
    if (!qv_DynCallbackRegistry_List(kPostSolveList) || !qv_DynCallbackRegistry_StageClass(kFunctionClass)) return;
    qv_DynCallback_Queue(qv_Physics_HolderOf(a), qv_DynCallbackRegistry_List(kPostSolveList),
                         qv_DynCallbackRegistry_StageClass(kFunctionClass), true,
                         reinterpret_cast<const void*>(std::uintptr_t{1}), reinterpret_cast<const void*>(call));
}

// Every pending dynamics call-back of the lump finished.
void ReleasePending(QV::Lump* a) { qv_DynCallback_ReleaseAllForTarget(qv_Physics_HolderOf(a)); }

// The body that loaded A: the other body of the first row that involves A.
QV::Lump* LoaderIn(const qvPhysicsContact* rows, int count, const qvPhysicsObject* a) {
    // The first row that names the body decides, even when its other side has no lump and the
    // answer is null. With rows C-D, A-B and E-A the loader of A is B, and the third row is not
    // looked at.
    for (int i = 0; rows && i < count; ++i) {
        const qvPhysicsContact& row = rows[i];
        if (row.bodyA == a) return LumpOf(row.bodyB);
        if (row.bodyB == a) return LumpOf(row.bodyA);
    }
    return nullptr;
}
// The same search over rows held by pointer, where a null slot is skipped.
QV::Lump* LoaderOf(const qvHierarchyRowDescription* rows, const qvPhysicsObject* a) {
    if (!rows || !rows->rows) return nullptr;
    for (int i = 0; i < rows->count; ++i) {
        const qvPhysicsContact* row = rows->rows[i];
        if (!row) continue;
        if (row->bodyA == a) return LumpOf(row->bodyB);
        if (row->bodyB == a) return LumpOf(row->bodyA);
    }
    return nullptr;
}

int Break(QV::Lump* a, QV::Lump* b, QV::Lump* loader) {
    qvPhysicsObject* body = a ? a->physicsObject : nullptr;
    // Without a body there is nothing to break, yet the answer is still 11.
    if (!body) return kQvFailureChanged;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (b) {
        qvPhysicsJoint* joint = JointOf(a, b);
        // The type word is read before the joint is undone, because the history record needs it to
        // restore the joint on a rewind. It is 0 when no joint is found.
        const std::uint16_t state = joint ? static_cast<std::uint16_t>(joint->type) : 0;
        qv_Physics_Unjoin(a);
        qv_DynPool_MarkBrokenFree(a, loader);
        qv_DynHistory_AddJointBreak(a, b, state, now);
        return kQvFailureChanged;
    }
    qvPhysicsJoint* joint = body->storedJoint;
    const std::uint16_t state = joint ? static_cast<std::uint16_t>(joint->type) : 0;
    if (joint && (body->ownership & kQvPhysBorrowedStoredJoint)) {
        // The template's joint: this body only lets go of its view of it.
        body->storedJoint = nullptr;
        // The borrow bits go together with the pointer, so the body no longer claims a view of the
        // template's joint, limits or weakness. This path files no history record and sets no pool
        // flag, as the joint itself is left unchanged.
        body->ownership &= ~(kQvPhysBorrowedStoredJoint | kQvPhysBorrowedStoredJointLimits |
                             kQvPhysBorrowedStoredJointWeakness);
        return kQvFailureChanged;
    }
    if (joint) {
        // The joint object stays in place with its type cleared and its limits off, so a rewind
        // can bring it back by writing the type word and clearing the limits bit.
        joint->type = 0;
        joint->jointFlags |= kQvJointLimitsOff;
    }
    body->stateFlags |= kQvStateGhostNext;
    SetCollisionParameter(kWorldContactParameter, a, 1);
    qv_DynPool_MarkFreeJointBroken(a, loader);
    // The null parent marks this as a world joint's record; the undo and the re-lock both tell the
    // two kinds apart by it.
    qv_DynHistory_AddJointBreak(a, nullptr, state, now);
    return kQvFailureChanged;
}

int Bend(QV::Lump* a, QV::Lump* b) {
    if (FreeJointRecordedBroken(a)) return kQvFailureNone;
    // A partner that is given must have a body too. The re-lock is queued in either case and
    // checks the body again when it runs.
    if (a->physicsObject && (!b || b->physicsObject)) qv_Physics_FreeJointAngular(a, b);
    QueuePostSolve(a, b ? qv_Joint_RelockToParent : qv_Joint_RelockToWorld);
    return kQvFailureChanged;
}

enum class NoTwist { Plain, Frame, TwistSnap };

// Frees the rotation but keeps one axis, and uses the angular state to see whether that has
// already happened. With TwistSnap, a first overload finds a state other than 1, leaves the one
// axis and returns 11; a second one in the same solve finds state 1 and goes to Break. Plain and
// Frame answer 9 at that second call. The lump must have a body, which is read here unchecked.
int BendNoTwist(QV::Lump* a, QV::Lump* b, NoTwist kind, QV::Lump* loader) {
    if (FreeJointRecordedBroken(a)) return kQvFailureNone;
    if (qv_Physics_GetJointAngularState(a, b) == 1) {
        // Already down to its twist: the twist itself gives way, or the failure is ignored.
        return kind == NoTwist::TwistSnap ? Break(a, b, loader) : kQvFailureNone;
    }
    // This test comes before any change to the joint, so a late call leaves it as it was.
    if (kind == NoTwist::Frame && qv_Physics_IsAfterWorldStep()) return kQvFailureNone;
    qv_Physics_FreeJointAngular(a, b);
    const qvM34& m = a->physicsObject->worldMatrix;
    // Row 1 of the world matrix is the body's Y axis in world space; an unrotated body gives {0,
    // 1, 0}. The axis is added after the joint is freed, since freeing it afterwards would take
    // this constraint away as well.
    qv_Physics_AddJointAngularAxis(a, b, {m.m[1][0], m.m[1][1], m.m[1][2]});
    // TwistSnap keeps the torque half working with its own multiplier, because a further torque
    // overload is what snaps the twist. The other kinds switch the torque half off until the
    // re-lock turns it on again.
    if (kind == NoTwist::TwistSnap) qv_JointWeakness_UseOwnTorqueMultiplier(a, b);
    else qv_JointWeakness_DisableTorque(a, b);
    QueuePostSolve(a, b ? qv_Joint_RelockToParent : qv_Joint_RelockToWorld);
    return kQvFailureChanged;
}

// Released into the world: the joint holds nothing any more, and the body joins the default medium volume
// tree in air, its forces carried down its jointed children, under gravity and drag.
void ReleaseIntoWorld(QV::Lump* a, QV::Lump* b) {
    qv_Physics_FreeJoint(a, b);
    qv_DynMedium_SetMode(a, kQvMediumGravity | kQvMediumDrag, 1, false);
}

// The other lump of a handler call (null for a world joint).
QV::Lump* PartnerOf(const qvPhysicsObject* other) { return LumpOf(other); }

// The torque multiplier pointer cleared when the joint's own multiplier is in use.
void EnableTorqueAgain(QV::Lump* a, QV::Lump* b) {
    // One restore serves each kind of bend: it ends the switched-off torque of Plain and Frame as
    // well as the own multiplier of TwistSnap.
    qv_JointWeakness_EnableTorque(a, b);
    if (qvPhysicsJoint* joint = JointOf(a, b)) qv_JointWeakness_ClearTorqueMultiplier(joint);
}

bool DetachNow(void* target, qvDynPendingList*) {
    QV::Lump* lump = qv_Physics_LumpOfHolder(target);
    // Body and parent are looked up when the call runs, not when it was queued. If the body has
    // lost its parent in between, nothing is undone and no ghost flag is set.
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (body && body->parentLump) {
        qv_Physics_Unjoin(lump);
        body->stateFlags |= kQvStateGhost;
    }
    return true;
}

}  // namespace

// ---- Handlers ---------------------------------------------------------------------------------------------

int qvJointFailure::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float,
                            const qvHierarchyRowDescription* rows) {
    // The angular flag tells which half was overloaded. A bend needs no loader, so the rows are
    // searched for a break alone.
    if (angular) return Bend(body->lump, PartnerOf(other));
    return Break(body->lump, PartnerOf(other), LoaderOf(rows, body));
}

int qvJointFailureNoTwist::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float,
                                   const qvHierarchyRowDescription* rows) {
    if (angular) return BendNoTwist(body->lump, PartnerOf(other), NoTwist::Plain, nullptr);
    return Break(body->lump, PartnerOf(other), LoaderOf(rows, body));
}

int qvRemoveAngularConstraintsForAFrame::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool, float,
                                                 const qvHierarchyRowDescription*) {
    QV_ASSERT_MSG(body, "OnLimit needs its body");
    // The angular flag is ignored, so a force overload frees the rotation too and leaves the
    // joint's position constraint alone.
    return Bend(body->lump, PartnerOf(other));
}

int qvRemoveAngularConstraintsForAFrameNoTwist::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool, float,
                                                        const qvHierarchyRowDescription*) {
    QV_ASSERT_MSG(body, "OnLimit needs its body");
    return BendNoTwist(body->lump, PartnerOf(other), NoTwist::Frame, nullptr);
}

int qvRemoveAngularConstraintsForAFrameWithTwistSnap::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool,
                                                              float, const qvHierarchyRowDescription* rows) {
    QV_ASSERT_MSG(body, "OnLimit needs its body");
    // A snapped twist breaks the joint like any break: its delegate hears the body that loaded it.
    return BendNoTwist(body->lump, PartnerOf(other), NoTwist::TwistSnap, LoaderOf(rows, body));
}

int qvBreakJoint::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool, float,
                          const qvHierarchyRowDescription* rows) {
    QV_ASSERT_MSG(body, "OnLimit needs its body");
    return Break(body->lump, PartnerOf(other), LoaderOf(rows, body));
}

int qvSpinFailure::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float,
                           const qvHierarchyRowDescription*) {
    QV_ASSERT_MSG(body, "OnLimit needs its body");
    QV::Lump* a = body->lump;
    qv_Physics_FreeRequests(a);
    if (angular) {
        // The axis is a copy, so normalising it leaves the body's own spin as it is. The damper
        // gets the direction without the speed: an omega of {0, 6, 8} gives the axis {0, 0.6,
        // 0.8}.
        qvV3 axis = body->omega;
        axis.Normalise();
        qv_DynConstraint_AddAxisDamper(a, PartnerOf(other), kFailureDamperRate, axis);
    } else {
        ReleaseIntoWorld(a, PartnerOf(other));
    }
    return kQvFailureChanged;
}

int qvSlideFailure::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float,
                            const qvHierarchyRowDescription*) {
    QV_ASSERT_MSG(body, "OnLimit needs its body");
    QV::Lump* a = body->lump;
    qv_Physics_FreeRequests(a);
    if (angular) {
        // Pending call-backs are finished before the release; a re-lock still queued from an
        // earlier bend would otherwise act on a joint that has since been freed.
        ReleasePending(a);
        ReleaseIntoWorld(a, PartnerOf(other));
    } else {
        qv_DynConstraint_AddLineDamper(a, PartnerOf(other), nullptr, nullptr, kFailureDamperRate);
    }
    return kQvFailureChanged;
}

void qv_JointFailures_RegisterHandlers() {
    qv_InstanceLibrary_Register("ConstraintTorqueWeaknessNoTwistCallBack", new qvJointFailureNoTwist());
    qv_InstanceLibrary_Register("ConstraintWeaknessSpinFailure", new qvSpinFailure());
    qv_InstanceLibrary_Register("ConstraintWeaknessSlideFailure", new qvSlideFailure());
    // qvJointFailure is created once for each of its two names. The library deletes every entry by
    // itself, so a shared pointer would be deleted twice, and the look-up from handler to name
    // goes by address, so it needs distinct instances.
    qv_InstanceLibrary_Register("ConstraintForceWeaknessCallBack", new qvJointFailure());
    qv_InstanceLibrary_Register("ConstraintTorqueWeaknessCallBack", new qvJointFailure());
    qv_InstanceLibrary_Register("BreakJoint", new qvBreakJoint());
    qv_InstanceLibrary_Register("RemoveAngularConstraintsForAFrame", new qvRemoveAngularConstraintsForAFrame());
    qv_InstanceLibrary_Register("RemoveAngularConstraintsForAFrameNoTwist",
                                new qvRemoveAngularConstraintsForAFrameNoTwist());
    qv_InstanceLibrary_Register("RemoveAngularConstraintsForAFrameWithTwistSnap",
                                new qvRemoveAngularConstraintsForAFrameWithTwistSnap());
}

// ---- Limit call-backs ---------------------------------------------------------------------------------------

int BreakJoint(QV::Lump* a, QV::Lump* b, qvPhysicsJointLimit*, float, float, void* context) {
    QV::Lump* loader = nullptr;
    // The context is cast without a check, so a caller must pass a qvLimitWeaknessContext or null.
    // With null the joint still breaks, but no loader is reported.
    if (const auto* limits = static_cast<const qvLimitWeaknessContext*>(context); limits && a) {
        loader = LoaderIn(limits->rows, limits->count, a->physicsObject);
    }
    return Break(a, b, loader);
}

void qv_Lump_BreakJoints(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    // The two joints are separate fields of the same body, so one call can break both and file two
    // records. The parent is passed by value before Break undoes the link.
    if (body->parentLump) Break(lump, body->parentLump, nullptr);
    if (body->storedJoint) Break(lump, nullptr, nullptr);
}

void qv_JointLimit_SetBreakOnLoad(qvPhysicsJointLimit* limit) {
    if (!limit) return;
    // This replaces whatever call-back and threshold the limit had; the old values are not kept.
    limit->weakness = BreakJoint;
    limit->weaknessThreshold = 0.0f;
}

int qv_Joint_BendOnLimit(QV::Lump* a, QV::Lump* b, qvPhysicsJointLimit*, float, float, void*) {
    // Bend reads the lump's pool fields at once, so a null lump is turned away here.
    if (!a) return kQvFailureNone;
    return Bend(a, b);
}

int qv_JointFailures_RegisterCallBacks() {
    // An error code from the first registration is returned at once and the second name is then
    // not added. The casts only store the functions: a caller has to cast back to the limit
    // call-back's signature before calling them.
    if (const int code = qv_CallbackRegistry_Add(reinterpret_cast<qvNamedCallback>(&qv_Joint_BendOnLimit),
                                                 "ConstraintTorqueWeaknessCallBack")) {
        return code;
    }
    return qv_CallbackRegistry_Add(reinterpret_cast<qvNamedCallback>(&BreakJoint), "BreakJoint");
}

// ---- Deferred work --------------------------------------------------------------------------------------------

bool qv_Joint_RelockToParent(void* target, qvDynPendingList*) {
    QV::Lump* lump = qv_Physics_LumpOfHolder(target);
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return true;
    // The parent is read now, after the solve, because a break may have removed it since the bend
    // was queued. With no parent and no broken-free flag there is nothing to re-lock.
    QV::Lump* partner = body->parentLump;
    if (lump->poolFlags & kQvLumpBrokenFree) {
        // It broke free during the same solve: the bend's record of the break is the rigid joint's. The body
        // has no parent any more, so the child joint it kept is reached directly (through the partner it
        // would be the world joint's weakness that came back).
        if (qvPhysicsJoint* joint = body->joint; joint && joint->weakness) {
            joint->weakness->angular.disabled = 0;
            qv_JointWeakness_ClearTorqueMultiplier(joint);
        }
        // Break filed the type word as it was while the joint was bent, so the record is changed
        // to rigid and a rewind does not bring back a half-freed joint. The record is found by
        // exact time, so the mechanics clock must still read what it read at the break.
        qv_DynHistory_MarkJointBreak(lump, qv_Time_GetMechanicsMs(), true);
    } else if (partner) {
        EnableTorqueAgain(lump, partner);
        qv_Physics_LockJointOrientation(lump, partner);
    }
    return true;
}

bool qv_Joint_RelockToWorld(void* target, qvDynPendingList*) {
    QV::Lump* lump = qv_Physics_LumpOfHolder(target);
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return true;
    // This comes first because the torque half that is switched on next lives in the weakness
    // record.
    qv_JointWeakness_Ensure(lump);
    EnableTorqueAgain(lump, nullptr);
    if (lump->poolFlags & kQvLumpFreeJointBroken) {
        qv_DynHistory_MarkJointBreak(lump, qv_Time_GetMechanicsMs(), false);
    } else {
        qv_Physics_LockJointOrientation(lump, nullptr);
        // The lock holds the body at the orientation it has now reached. Its velocities are
        // cleared with it, so the motion gained during the bend does not carry over into the next
        // step.
        body->velocity = {0.0f, 0.0f, 0.0f};
        body->omega = {0.0f, 0.0f, 0.0f};
    }
    return true;
}

int qv_Joint_DetachAfterSolve(QV::Lump* a, QV::Lump* b) {
    // The joint stops holding at once, while the parent link stays until the solve is over. If B
    // is given without a body, nothing is freed here but the detach is still queued.
    if (a && a->physicsObject && (!b || b->physicsObject)) {
        qv_Physics_FreeJoint(a, b);
        qv_Physics_RemoveAllJointLimits(a, b);
    }
    if (a) QueuePostSolve(a, DetachNow);
    return kQvFailureChanged;
}
