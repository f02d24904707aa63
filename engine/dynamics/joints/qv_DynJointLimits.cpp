// Joint limits and the joint weakness record.
#include "engine/dynamics/joints/qv_DynJointLimits.h"

#include <limits>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// The joint B selects, made for the secondary and world slots; null without a body or child joint.
qvPhysicsJoint* LimitJointFor(QV::Lump* a, QV::Lump* b) {
    // A null B passes this test because it selects the world slot, while a B that is given must
    // have a body before a joint is made for it.
    if (b && !b->physicsObject) return nullptr;
    qvPhysicsJoint* joint = nullptr;
    qv_Physics_GetOrCreateJoint(a, b, &joint);
    return joint;
}

// The existing joint only.
qvPhysicsJoint* LimitExistingJoint(QV::Lump* a, QV::Lump* b) {
    // The setters, getters and removers below look up joints here, so asking about a pair that has
    // none yields null and leaves no new joint behind.
    qvPhysicsJoint* joint = nullptr;
    qv_Physics_GetJoint(a, b, &joint);
    return joint;
}

qvPhysicsJointLimit* LimitAppendTo(QV::Lump* a, QV::Lump* b) {
    qvPhysicsJoint* joint = LimitJointFor(a, b);
    return joint ? qv_Joint_AppendLimit(joint) : nullptr;
}

// B picks the bit: the parent lump reads the child joint's, null the stored joint's, and another
// lump the secondary joint's. The parent test checks B for null first, since a body without a
// parent would otherwise match a null B and read the wrong slot.
bool LimitLimitsBorrowed(const QV::Lump* a, const QV::Lump* b) {
    const qvPhysicsObject* body = a ? a->physicsObject : nullptr;
    if (!body) return false;
    if (b && b == body->parentLump) return body->ownership & kQvPhysBorrowedJointLimits;
    if (!b) return body->ownership & kQvPhysBorrowedStoredJointLimits;
    return body->ownership & kQvPhysBorrowedSecondaryJointLimits;
}

// Frees the weakness record once neither half has a handler left.
void LimitFreeWhenUnused(qvPhysicsJoint* joint) {
    qvJointWeakness* weakness = joint->weakness;
    if (weakness && !weakness->linear.weaknessObject && !weakness->angular.weaknessObject) {
        // The joint lets go of the record before it is freed, so it is not left holding a dead
        // pointer.
        joint->weakness = nullptr;
        qv_Joint_FreeWeakness(weakness);
    }
}

void LimitSetHalf(QV::Lump* a, QV::Lump* b, bool torque, float threshold, qvIDynWeaknessConstraints* handler) {
    qvPhysicsJoint* joint = LimitExistingJoint(a, b);
    if (!joint) return;
    qvJointWeakness* weakness = qv_JointWeakness_GetOrCreate(joint);
    if (!weakness) return;
    qvJointWeaknessHalf& half = torque ? weakness->angular : weakness->linear;
    half.limit = threshold;
    half.weaknessObject = handler;
    // When neither half has a handler the record goes here, and the threshold just written goes
    // with it, as do the multipliers and the disabled mark. For example, a force of 50 with a null
    // handler on a joint without a record makes one, writes 50 and frees it again.
    LimitFreeWhenUnused(joint);
}

bool LimitGetHalf(QV::Lump* a, QV::Lump* b, bool torque, float* threshold, qvIDynWeaknessConstraints** handler) {
    // The outs are cleared before the lookup, so both failure returns below leave 0 and null in
    // them.
    if (threshold) *threshold = 0.0f;
    if (handler) *handler = nullptr;
    qvPhysicsJoint* joint = LimitExistingJoint(a, b);
    if (!joint) return false;
    qvJointWeakness* weakness = qv_JointWeakness_GetOrCreate(joint);
    if (!weakness) return false;
    const qvJointWeaknessHalf& half = torque ? weakness->angular : weakness->linear;
    if (threshold) *threshold = half.limit;
    if (handler) *handler = static_cast<qvIDynWeaknessConstraints*>(half.weaknessObject);
    return true;
}

// The weakness record of an existing joint, made when missing.
qvJointWeakness* LimitWeaknessOf(QV::Lump* a, QV::Lump* b) {
    qvPhysicsJoint* joint = LimitExistingJoint(a, b);
    return joint ? qv_JointWeakness_GetOrCreate(joint) : nullptr;
}

}  // namespace

// ---- Limits ----------------------------------------------------------------------------------------------

qvPhysicsJointLimit* qv_JointLimit_AddDirectionPair(QV::Lump* a, QV::Lump* b, const qvV3* direction_a,
                                                    const qvV3* direction_b, float value1) {
    // This is tested before the append, since a record appended first would stay in the joint's
    // list with nothing to fill it.
    if (!direction_a && !direction_b) return nullptr;
    qvPhysicsJointLimit* limit = LimitAppendTo(a, b);
    if (!limit) return nullptr;
    const qvM34& ma = qv_Physics_PlacementOf(a);
    const qvM34& mb = qv_Physics_PlacementOf(b);
    limit->kind = kQvLimitDirectionPair;
    limit->value1 = value1;
    // A missing direction is derived from the placements of this moment, so the two directions
    // coincide in the world when the limit is made and later turning is measured from there. With
    // value1 0.5, A and B may then turn 60 degrees apart.
    limit->u = direction_a ? *direction_a : qv_Physics_DirectionInto(*direction_b, mb, ma);
    limit->w = direction_b ? *direction_b : qv_Physics_DirectionInto(*direction_a, ma, mb);
    return limit;
}

qvPhysicsJointLimit* qv_JointLimit_AddEmpty(QV::Lump* a, QV::Lump* b) { return LimitAppendTo(a, b); }

int qv_JointLimit_SetSlideRange(qvPhysicsJointLimit* limit, const qvV3* axis, float smallest, float largest) {
    QV_ASSERT_MSG(limit, "qv_JointLimit_SetSlideRange needs its limit");
    limit->kind = kQvLimitSlideRange;
    // The values are stored in the reverse of the argument order, the upper end in value1. A null
    // axis leaves the record's w as it was.
    limit->value1 = largest;
    limit->value2 = smallest;
    if (axis) limit->w = *axis;
    return 0;
}

qvPhysicsJointLimit* qv_JointLimit_AddSlideRange(QV::Lump* a, QV::Lump* b, float smallest, const qvV3* axis,
                                                 float largest) {
    qvPhysicsJointLimit* limit = LimitAppendTo(a, b);
    if (limit) qv_JointLimit_SetSlideRange(limit, axis, smallest, largest);
    return limit;
}

qvPhysicsJointLimit* qv_JointLimit_AddPlaneLimit(QV::Lump* a, QV::Lump* b, const qvV4& plane) {
    const qvV3 normal{plane.x, plane.y, plane.z};
    // A plane (0, 1, 0, 2) gives the range from 2 upwards along (0, 1, 0). The upper end is a
    // finite number, so the record needs no special form for a one-sided range.
    return qv_JointLimit_AddSlideRange(a, b, plane.w, &normal, std::numeric_limits<float>::max());
}

qvPhysicsJointLimit* qv_JointLimit_AddCentredRange(QV::Lump* a, QV::Lump* b, const qvV3& axis, float centre,
                                                   float half_width) {
    // Centre 5 and half width 2 give 3 to 7. The half width must not be negative, or the ends come
    // out swapped.
    return qv_JointLimit_AddSlideRange(a, b, centre - half_width, &axis, centre + half_width);
}

int qv_JointLimit_Remove(qvPhysicsJointLimit* limit) {
    qvPhysicsJoint* joint = limit ? limit->joint : nullptr;
    // The walk holds the address of the link rather than the record, so the head of the list is
    // unlinked in the same way as a later one. A null limit or one without a joint leaves this
    // null and takes the error path.
    qvPhysicsJointLimit** at = joint ? &joint->limits : nullptr;
    while (at && *at && *at != limit) at = &(*at)->next;
    if (!at || !*at) {
        qv_SetErrorLocation("SOURCE\\COMMON\\DYNAMICS\\qv_DynJointsEtc", __LINE__);
        qv_FatalError("dynamics Limits", "Unable to remove limit");
        return 0;
    }
    *at = limit->next;
    limit->kind = kQvLimitRemoved;
    limit->next = nullptr;
    qv_Joint_FreeLimit(limit);
    return 0;
}

int qv_Joint_RemoveAllLimits(qvPhysicsJoint* joint) {
    // The head is removed until the list is empty. This ends only if each record's joint field
    // points back to this joint, because the removal finds the list through that field.
    while (joint && joint->limits) {
        if (const int code = qv_JointLimit_Remove(joint->limits)) return code;
    }
    return 0;
}

int qv_Physics_RemoveAllJointLimits(QV::Lump* a, QV::Lump* b) { return qv_Joint_RemoveAllLimits(LimitExistingJoint(a, b)); }

int qv_Physics_ClearJointLimitsUnlessBorrowed(QV::Lump* a, QV::Lump* b) {
    qvPhysicsJoint* joint = LimitExistingJoint(a, b);
    if (!joint) return 0;
    // The ownership bits of the slot decide, so a caller that also clears those bits, as
    // qv_Physics_ReleaseJoint does, must call this first.
    if (LimitLimitsBorrowed(a, b)) {
        // The list is the template's: this joint only lets go of its view of it.
        joint->limits = nullptr;
        return 0;
    }
    return qv_Joint_RemoveAllLimits(joint);
}

// ---- Weakness ---------------------------------------------------------------------------------------------

qvJointWeakness* qv_JointWeakness_GetOrCreate(qvPhysicsJoint* joint) {
    if (!joint) return nullptr;
    if (!joint->weakness) {
        joint->weakness = qv_JointWeakness_Alloc();
    }
    return joint->weakness;
}

void qv_JointWeakness_SetForce(QV::Lump* a, QV::Lump* b, float threshold, qvIDynWeaknessConstraints* handler) {
    LimitSetHalf(a, b, false, threshold, handler);
}

void qv_JointWeakness_SetTorque(QV::Lump* a, QV::Lump* b, float threshold, qvIDynWeaknessConstraints* handler) {
    LimitSetHalf(a, b, true, threshold, handler);
}

void qv_JointWeakness_SetForceMultiplier(QV::Lump* a, QV::Lump* b, const float* multiplier) {
    // The address is kept, not the number, so the float must live as long as the record uses it,
    // and later changes to it are seen.
    if (qvJointWeakness* weakness = LimitWeaknessOf(a, b)) weakness->linear.multiplier = multiplier;
}

void qv_JointWeakness_SetTorqueMultiplierSource(QV::Lump* a, QV::Lump* b, const float* multiplier) {
    if (qvJointWeakness* weakness = LimitWeaknessOf(a, b)) weakness->angular.multiplier = multiplier;
}

int qv_JointWeakness_SetTorqueMultiplier(QV::Lump* a, QV::Lump* b, float multiplier) {
    qvJointWeakness* weakness = LimitWeaknessOf(a, b);
    if (!weakness) return 0;
    weakness->angular.secondValue = multiplier;
    // The multiplier points into the record itself. A bytewise copy of the record would still
    // point at the first one's value.
    weakness->angular.multiplier = &weakness->angular.secondValue;
    return 1;
}

bool qv_JointWeakness_GetTorqueMultiplier(QV::Lump* a, QV::Lump* b, float* out) {
    qvJointWeakness* weakness = LimitWeaknessOf(a, b);
    if (!weakness) return false;
    // This is the record's own value, which may differ from the multiplier in use. It is 0 with a
    // true result when none was set.
    if (out) *out = weakness->angular.secondValue;
    return true;
}

void qv_JointWeakness_UseOwnTorqueMultiplier(QV::Lump* a, QV::Lump* b) {
    qvJointWeakness* weakness = LimitWeaknessOf(a, b);
    // 0 stands for no own multiplier, so a source set from outside stays in use then.
    if (weakness && weakness->angular.secondValue != 0.0f) weakness->angular.multiplier = &weakness->angular.secondValue;
}

bool qv_JointWeakness_ClearTorqueMultiplier(qvPhysicsJoint* joint) {
    qvJointWeakness* weakness = joint ? joint->weakness : nullptr;
    if (!weakness || weakness->angular.secondValue == 0.0f) return false;
    // Only the pointer is dropped. secondValue stays, which lets
    // qv_JointWeakness_UseOwnTorqueMultiplier put it back later.
    weakness->angular.multiplier = nullptr;
    return true;
}

void qv_JointWeakness_DisableTorque(QV::Lump* a, QV::Lump* b) {
    if (qvJointWeakness* weakness = LimitWeaknessOf(a, b)) weakness->angular.disabled = 1;
}

void qv_JointWeakness_EnableTorque(QV::Lump* a, QV::Lump* b) {
    if (qvJointWeakness* weakness = LimitWeaknessOf(a, b)) weakness->angular.disabled = 0;
}

bool qv_JointWeakness_GetForce(QV::Lump* a, QV::Lump* b, float* threshold, qvIDynWeaknessConstraints** handler) {
    return LimitGetHalf(a, b, false, threshold, handler);
}

bool qv_JointWeakness_GetTorque(QV::Lump* a, QV::Lump* b, float* threshold, qvIDynWeaknessConstraints** handler) {
    return LimitGetHalf(a, b, true, threshold, handler);
}

void qv_JointWeakness_Ensure(QV::Lump* a) {
    qvPhysicsObject* body = a ? a->physicsObject : nullptr;
    if (body && body->storedJoint) qv_JointWeakness_GetOrCreate(body->storedJoint);
}
