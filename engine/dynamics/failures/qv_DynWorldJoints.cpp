/*
 * Sets up three kinds of world joint on a lump's body and stops the sliding one at its plane. Each
 * setter locks or frees the joint's axes, then attaches a failure handler found by name; the
 * sliding and spinning ones also queue a velocity. A slide stores its plane by lump and queues
 * SlideStop, which tests the position on its runs until the plane is reached and then locks the
 * joint. A lump without a body is left alone.
 */
#include "engine/dynamics/failures/qv_DynWorldJoints.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/failures/qv_DynFailureState.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/dynamics/failures/qv_JointFailures.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTurn = 6.2831855f;
constexpr int kWorldJointPostSolveList = 2;
constexpr int kWorldJointFunctionClass = 4;
constexpr std::int32_t kTiltLimitKind = 1;

qvV3 PositionOf(const QV::Lump* lump) {
    // The translation sits in the matrix's fourth row.
    const qvM34& m = lump->physicsObject->worldMatrix;
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

void ReleaseWorldJointPending(QV::Lump* lump) { qv_DynCallback_ReleaseAllForTarget(qv_Physics_HolderOf(lump)); }

// The handler's half, set only when its threshold is given (a half set to null frees the record when
// the other half has no handler either).
void SetHalves(QV::Lump* lump, qvIDynWeaknessConstraints* handler, float force, float torque, bool only_given) {
    // A threshold of 0 counts as not given. With only_given false both halves are set even at 0,
    // as the no-twist joint asks.
    if (!only_given || torque != 0.0f) qv_JointWeakness_SetTorque(lump, nullptr, torque, handler);
    if (!only_given || force != 0.0f) qv_JointWeakness_SetForce(lump, nullptr, force, handler);
}

}  // namespace

void qv_Physics_SetNoTwistWorldJoint(QV::Lump* lump, const qvV3& anchor, float force_threshold, float torque_threshold,
                                     float largest_tilt_degrees) {
    if (!lump || !lump->physicsObject) return;
    qv_Physics_SetJointAnchorsIfBody(lump, nullptr, &anchor, nullptr);
    qv_Physics_LockJointLinear(lump, nullptr);
    qv_Physics_LockJointOrientation(lump, nullptr);
    SetHalves(lump, qv_InstanceLibrary_WeaknessOf("ConstraintTorqueWeaknessNoTwistCallBack"), force_threshold,
              torque_threshold, false);
    qvPhysicsJoint* joint = lump->physicsObject->storedJoint;
    // Without a stored joint, or when no limit can be appended, the body stays held but has no
    // tilt limit.
    qvPhysicsJointLimit* limit = joint ? qv_Joint_AppendLimit(joint) : nullptr;
    if (!limit) return;
    limit->kind = kTiltLimitKind;
    limit->u = {0.0f, 1.0f, 0.0f};
    limit->w = {0.0f, 1.0f, 0.0f};
    // The limit is kept as a cosine, so a wider angle gives a smaller value: 60 degrees is stored
    // as 0.5 and 90 degrees as about 0.
    limit->value1 = std::cos(largest_tilt_degrees * kDegreesToRadians);
    limit->weakness = BreakJoint;
    limit->weaknessThreshold = 0.0f;
}

// Torque comes before force here, the reverse of the other two setters. Both are floats, so
// swapped arguments compile without complaint.
void qv_Physics_SetSlidingWorldJoint(QV::Lump* lump, const qvV3& direction, float speed, const qvV4& stop_plane,
                                     float torque_threshold, float force_threshold) {
    if (!lump || !lump->physicsObject) return;
    // Must come before the queueing at the end: the stop call-back is filed under this same holder
    // and would be released with the rest.
    ReleaseWorldJointPending(lump);
    qv_Physics_FreeRequests(lump);
    qv_Physics_LockJointOrientation(lump, nullptr);
    qv_Physics_SetJointSlideAxis(lump, nullptr, direction);
    SetHalves(lump, qv_InstanceLibrary_WeaknessOf("ConstraintWeaknessSlideFailure"), force_threshold, torque_threshold,
              true);
    // Stored before the call-back is queued, because SlideStop finishes at once when it finds no
    // plane. A new slide replaces the lump's earlier plane.
    qv_Dynamics_FailureState().slidePlanes[lump] = stop_plane;
    // A lump that starts on or beyond the plane is locked where it is, with no velocity and no
    // call-back.
    if (qv_Joint_IsPastPlane(lump, stop_plane)) {
        qv_Physics_LockJointLinear(lump, nullptr);
        return;
    }
    // The speed is exact only for a unit direction: (0, 0, 1) at 3 gives (0, 0, 3), while (0, 0,
    // 2) would give 6.
    qv_Physics_QueueSetVelocity(lump, {direction.x * speed, direction.y * speed, direction.z * speed}, false);
    if (lump->physicsObject->flags & (kQvPhysWakeOnForce | kQvPhysDynamic)) qv_Physics_SetFrozen(lump, false);
    // Both the list and the function class must be registered; otherwise the slide runs without a
    // stop call-back.
    if (qv_DynCallbackRegistry_List(kWorldJointPostSolveList) &&
        qv_DynCallbackRegistry_StageClass(kWorldJointFunctionClass)) {
        qv_DynCallback_Queue(qv_Physics_HolderOf(lump), qv_DynCallbackRegistry_List(kWorldJointPostSolveList),
                             qv_DynCallbackRegistry_StageClass(kWorldJointFunctionClass), true,
                             reinterpret_cast<const void*>(std::uintptr_t{1}),
                             reinterpret_cast<const void*>(&qv_Joint_SlideStop));
    }
}

void qv_Physics_SetSpinningWorldJoint(QV::Lump* lump, const qvV3& axis, float revolutions_per_second,
                                      float force_threshold, float torque_threshold) {
    if (!lump || !lump->physicsObject) return;
    qv_Physics_LockJointLinear(lump, nullptr);
    qv_Physics_SetJointHingeAxis(lump, nullptr, &axis, &axis);
    SetHalves(lump, qv_InstanceLibrary_WeaknessOf("ConstraintWeaknessSpinFailure"), force_threshold, torque_threshold,
              true);
    // Half a revolution per second becomes about 3.14 radians per second. The axis should be unit
    // length, as its length scales the rate.
    const float rate = revolutions_per_second * kTurn;
    qvV3 local;
    // The axis is given in world space, while the queued spin is in the body's frame, so the
    // transposed rotation turns it back.
    qv_V3_MulM34RotationTransposedTo(&local, {axis.x * rate, axis.y * rate, axis.z * rate},
                                     lump->physicsObject->worldMatrix);
    qv_Physics_QueueSetOmega(lump, local, false);
}

bool qv_Joint_IsPastPlane(const QV::Lump* lump, const qvV4& plane) {
    if (!lump || !lump->physicsObject) return false;
    const qvV3 p = PositionOf(lump);
    // For plane (1, 0, 0) at distance 5, x = 4 gives -1 and is not past; x = 5 gives 0 and counts
    // as past.
    return plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w >= 0.0f;
}

bool qv_Joint_SlideStop(void* target, qvDynPendingList*) {
    QV::Lump* lump = qv_Physics_LumpOfHolder(target);
    qvV4 plane;
    // True ends the call-back: with the body or the plane gone there is nothing left to wait for.
    if (!lump || !lump->physicsObject || !qv_Joint_GetSlidePlane(lump, &plane)) return true;
    if (!qv_Joint_IsPastPlane(lump, plane)) return false;
    qv_Physics_Halt(lump, false);
    // Drops requests still queued for the body, so that none sets it moving again after the halt.
    qv_Physics_FreeRequests(lump);
    // The lump's other pending call-backs are left queued: finishing them from inside a run of the list
    // would free records the run still holds (its own, and the next one it took).
    qv_Physics_LockJointLinear(lump, nullptr);
    return true;
}

bool qv_Joint_GetSlidePlane(const QV::Lump* lump, qvV4* plane) {
    QV_ASSERT_MSG(plane, "qv_Joint_GetSlidePlane needs its plane");
    const auto& planes = qv_Dynamics_FailureState().slidePlanes;
    const auto it = planes.find(const_cast<QV::Lump*>(lump));
    // The caller's plane is left unwritten when the lump has none.
    if (it == planes.end()) return false;
    *plane = it->second;
    return true;
}

// The map is keyed by address, so an entry left after the lump's death could be found by a new
// lump at the same address. A lump without a plane is no error.
void qv_Joint_ForgetSlidePlane(const QV::Lump* lump) {
    qv_Dynamics_FailureState().slidePlanes.erase(const_cast<QV::Lump*>(lump));
}
