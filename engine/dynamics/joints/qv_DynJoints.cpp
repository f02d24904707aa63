// Joints: anchors, states and axes, the joint kinds built from them, release and copies.
#include "engine/dynamics/joints/qv_DynJoints.h"

#include <atomic>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Degrees to radians as the joint set-ups have always converted them.
constexpr float kQvDegreesToRadians = 0.017453292f;

qvPhysicsObject* JointBodyOf(const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }

// 231 when A has no body or B is given without one.
int JointCheckBodies(const QV::Lump* a, const QV::Lump* b) {
    // A null B is accepted as the world, but a null A is not.
    if (!JointBodyOf(a) || (b && !JointBodyOf(b))) return kQvPhysErrNoBody;
    return 0;
}

// A direction of space `from` carried into space `to` through the world.
// The unit cross product; a zero-length one (parallel or zero inputs) would make NaN axes that the solver
// spreads through the island, so it falls back to a unit perpendicular of the first input (logged once).
qvV3 JointUnitCross(const qvV3& a, const qvV3& b) {
    qvV3 c = qv_V3_CrossOf(a, b);
    const float length = qv_V3_Length(c);
    // The finite test also turns away an overflowed length, which would scale the vector to zero.
    if (length > 0.0f && std::isfinite(length)) {
        qv_V3_ScaleTo(&c, c, 1.0f / length);
        return c;
    }
    static std::atomic<bool> reported{false};
    // The exchange lets one caller through even when several threads arrive together, so a bad
    // joint evaluated again and again can't flood the log.
    if (!reported.exchange(true)) qv_Log("Dynamics: a joint axis from parallel directions; a perpendicular is used");
    qv_V3_Perpendicular(&c, a);
    const float l = qv_V3_Length(c);
    // If even the perpendicular has no length, it is returned unscaled instead of being divided by
    // zero.
    if (l > 0.0f) qv_V3_ScaleTo(&c, c, 1.0f / l);
    return c;
}

qvV3 JointUnit(const qvV3& v) {
    const float length = qv_V3_Length(v);
    // Written as a negated comparison so that a NaN length is caught along with 0. The input then
    // comes back unchanged, so the result is not certain to be of unit length.
    if (!(length > 0.0f)) return v;
    qvV3 out;
    qv_V3_ScaleTo(&out, v, 1.0f / length);
    return out;
}

// The joint B selects (made for the secondary and world slots), or null.
qvPhysicsJoint* JointJointFor(QV::Lump* a, QV::Lump* b) {
    qvPhysicsJoint* joint = nullptr;
    qv_Physics_GetOrCreateJoint(a, b, &joint);
    return joint;
}

// The slot's ownership bits: [0] joint borrowed, [1] limits borrowed, [2] weakness borrowed.
struct qvJointSlotBits {
    std::uint32_t joint, limits, weakness;
};
// The child slot belongs to the parent lump, the stored slot to a null B and the secondary slot to
// another lump. The body must not be null, and callers test it first. B is checked before the
// comparison so that a body without a parent does not take a null B for its parent.
qvJointSlotBits JointSlotBits(const qvPhysicsObject* body, const QV::Lump* b) {
    if (b && b == body->parentLump) return {kQvPhysBorrowedJoint, kQvPhysBorrowedJointLimits, kQvPhysBorrowedJointWeakness};
    if (!b) {
        return {kQvPhysBorrowedStoredJoint, kQvPhysBorrowedStoredJointLimits, kQvPhysBorrowedStoredJointWeakness};
    }
    return {kQvPhysBorrowedSecondaryJoint, kQvPhysBorrowedSecondaryJointLimits, kQvPhysBorrowedSecondaryJointWeakness};
}

// Rodrigues rotation of v about a unit axis by an angle in degrees.
qvV3 JointTurnAbout(const qvV3& v, const qvV3& axis, float degrees) {
    // The axis must be of unit length, or the result is stretched. Turning (1, 0, 0) about (0, 0,
    // 1) by 90 degrees gives cosine 0 and sine 1, the cross product is (0, 1, 0) and the part
    // along the axis is 0, so the result is (0, 1, 0).
    const float angle = degrees * kQvDegreesToRadians;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const qvV3 cross = qv_V3_CrossOf(axis, v);
    const float along = qv_V3_Dot(axis, v) * t;
    return {v.x * c + cross.x * s + axis.x * along, v.y * c + cross.y * s + axis.y * along,
            v.z * c + cross.z * s + axis.z * along};
}

// A negative state means that half is left as it is, which is how the functions below change only
// translation or only rotation. States run from 0, free, through 1 and 2 blocked directions to 3,
// fully locked. No joint counts as success here, unlike in the functions that must write axes.
int JointSetState(QV::Lump* a, QV::Lump* b, int linear, int angular) {
    if (const int code = JointCheckBodies(a, b)) return code;
    qvPhysicsJoint* joint = JointJointFor(a, b);
    if (!joint) return 0;
    if (linear >= 0) qv_Joint_SetLinearState(joint, linear);
    if (angular >= 0) qv_Joint_SetAngularState(joint, angular);
    return 0;
}

}  // namespace

void qv_Joint_ReleaseReference(qvPhysicsJoint* joint) { qv_PhysicsJoint_Release(joint); }

// ---- Anchors and states -------------------------------------------------------------------------------

int qv_Physics_SetJointAnchorsIfBody(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor) {
    if (!JointBodyOf(a)) return kQvPhysErrNoBody;
    return qv_Physics_SetJointAnchors(a, b, child_anchor, partner_anchor);
}

int qv_Physics_ReanchorJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor) {
    if (const int code = JointCheckBodies(a, b)) return code;
    qvPhysicsObject* body = JointBodyOf(a);
    // The flag is set before the joint is looked up and is not taken back here, so it stays on the
    // body even when no joint is found.
    body->jointFlags |= kQvBodyJointKeepPosition;
    qvPhysicsJoint* joint = JointJointFor(a, b);
    if (!joint) return kQvPhysErrNoBody;
    const qvV3 child = child_anchor ? *child_anchor : joint->anchorA;
    // For a world joint the partner point is kept in the body's worldAnchor, so that is what an
    // omitted partner anchor keeps. Both points are copied to locals, and the call below gets no
    // pointers into the joint it works on.
    const qvV3 partner = partner_anchor ? *partner_anchor : (b ? joint->anchorB : body->worldAnchor);
    return qv_Physics_SetJointAnchors(a, b, &child, &partner);
}

int qv_Physics_SetBallJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor) {
    if (JointBodyOf(a)) {
        if (const int code = qv_Physics_SetJointAnchors(a, b, child_anchor, partner_anchor)) return code;
    }
    // The angular state is not touched, so a joint that was a hinge before keeps its hinge. A body
    // missing from A is reported from here, since the anchor step was skipped.
    return JointSetState(a, b, 3, -1);
}

int qv_Physics_LockJointLinear(QV::Lump* a, QV::Lump* b) { return JointSetState(a, b, 3, -1); }

QV::Lump* qv_Physics_GetParentLump(QV::Lump* a) {
    const qvPhysicsObject* body = JointBodyOf(a);
    return body ? body->parentLump : nullptr;
}

int qv_Physics_GetJointAnchors(QV::Lump* a, QV::Lump* b, qvV3* child_anchor, qvV3* partner_anchor) {
    if (const int code = JointCheckBodies(a, b)) return code;
    // This lookup can make the joint, so for a world or secondary slot even reading the anchors
    // may leave a new joint on the body.
    qvPhysicsJoint* joint = JointJointFor(a, b);
    if (!joint) return kQvPhysErrNoBody;
    if (child_anchor) *child_anchor = joint->anchorA;
    if (partner_anchor) *partner_anchor = joint->anchorB;
    return 0;
}

int qv_Physics_GetJointLinearState(QV::Lump* a, QV::Lump* b) {
    if (const int code = JointCheckBodies(a, b)) return code;
    qvPhysicsJoint* joint = nullptr;
    // Only an existing joint is read, and none gives 0, the same as a free one. The error code
    // shares the return value with the states, so a caller must tell 231 from 0 to 3.
    return qv_Physics_GetJoint(a, b, &joint) ? qv_Joint_LinearState(*joint) : 0;
}

int qv_Physics_GetJointAngularState(QV::Lump* a, QV::Lump* b) {
    if (const int code = JointCheckBodies(a, b)) return code;
    qvPhysicsJoint* joint = nullptr;
    return qv_Physics_GetJoint(a, b, &joint) ? qv_Joint_AngularState(*joint) : 0;
}

int qv_Physics_FreeJoint(QV::Lump* a, QV::Lump* b) { return JointSetState(a, b, 0, 0); }
int qv_Physics_FreeJointLinear(QV::Lump* a, QV::Lump* b) { return JointSetState(a, b, 0, -1); }
int qv_Physics_FreeJointAngular(QV::Lump* a, QV::Lump* b) { return JointSetState(a, b, -1, 0); }

// ---- Axes -----------------------------------------------------------------------------------------------

int qv_Physics_AddJointLinearAxis(QV::Lump* a, QV::Lump* b, const qvV3& direction) {
    if (const int code = JointCheckBodies(a, b)) return code;
    qvPhysicsJoint* joint = JointJointFor(a, b);
    if (!joint) return kQvPhysErrNoBody;
    // The state doubles as the number of directions blocked so far, so each call fills the next
    // axis and raises it by one. A caller that wants a fresh set must put the state back to 0
    // first, as qv_Physics_SetJointSlideAxis does.
    switch (qv_Joint_LinearState(*joint)) {
    case 0:
        joint->linearAxis1 = direction;
        qv_Joint_SetLinearState(joint, 1);
        break;
    case 1:
        joint->linearAxis2 = direction;
        // With two directions blocked, the third axis is the line along which movement remains.
        joint->linearAxis3 = JointUnitCross(joint->linearAxis1, joint->linearAxis2);
        qv_Joint_SetLinearState(joint, 2);
        break;
    case 2:
        // Two blocked directions and a third: every translation is blocked, no direction to keep.
        qv_Joint_SetLinearState(joint, 3);
        break;
    default:
        break;
    }
    return 0;
}

int qv_Physics_AddJointAngularAxis(QV::Lump* a, QV::Lump* b, const qvV3& direction) {
    if (const int code = JointCheckBodies(a, b)) return code;
    qvPhysicsJoint* joint = JointJointFor(a, b);
    if (!joint) return kQvPhysErrNoBody;
    switch (qv_Joint_AngularState(*joint)) {
    case 0:
        joint->angularAxis1 = direction;
        qv_Joint_SetAngularState(joint, 1);
        break;
    case 1:
        joint->angularAxis2 = direction;
        joint->thirdAxisA = JointUnitCross(joint->angularAxis1, joint->angularAxis2);
        // The remaining turning axis is kept in both spaces, A's and B's, so the two copies
        // coincide in the world at this moment and can be compared once the bodies have turned.
        joint->thirdAxisB = JointUnit(qv_Physics_DirectionInto(joint->thirdAxisA, qv_Physics_PlacementOf(a), qv_Physics_PlacementOf(b)));
        qv_Joint_SetAngularState(joint, 2);
        break;
    case 2:
        // A third blocked direction leaves no turning at all. The full lock is used instead of
        // setting state 3 directly, because with a partner it also stores the relative placement.
        return qv_Physics_LockJointOrientation(a, b);
    default:
        break;
    }
    return 0;
}

int qv_Physics_SetJointHingeAxis(QV::Lump* a, QV::Lump* b, const qvV3* axis_a, const qvV3* axis_b) {
    if (const int code = JointCheckBodies(a, b)) return code;
    if (!axis_a && !axis_b) return 0;
    qvPhysicsJoint* joint = JointJointFor(a, b);
    if (!joint) return kQvPhysErrNoBody;
    const qvM34& ma = qv_Physics_PlacementOf(a);
    const qvM34& mb = qv_Physics_PlacementOf(b);
    // Either axis may be missing and is then derived from the other through the current
    // placements, so the hinge starts out aligned. If both are given they are taken as they are,
    // even when they differ in the world.
    const qvV3 in_a = axis_a ? *axis_a : qv_Physics_DirectionInto(*axis_b, mb, ma);
    const qvV3 in_b = axis_b ? *axis_b : qv_Physics_DirectionInto(*axis_a, ma, mb);
    qvV3 perpendicular;
    qv_V3_Perpendicular(&perpendicular, in_a);
    // The two blocked turning axes are perpendicular to the hinge and to each other, which leaves
    // the hinge as the only free one. For a hinge along z they lie in the xy plane. The axes are
    // written directly, not through qv_Physics_AddJointAngularAxis, so the earlier angular state
    // doesn't matter.
    joint->angularAxis1 = perpendicular;
    joint->angularAxis2 = JointUnitCross(joint->angularAxis1, in_a);
    joint->thirdAxisA = in_a;
    joint->thirdAxisB = in_b;
    qv_Joint_SetAngularState(joint, 2);
    return 0;
}

int qv_Physics_LockJointOrientation(QV::Lump* a, QV::Lump* b) {
    if (const int code = JointCheckBodies(a, b)) return code;
    qvPhysicsJoint* joint = JointJointFor(a, b);
    if (!joint) return kQvPhysErrNoBody;
    qv_Joint_SetAngularState(joint, 3);
    if (b) {
        qvM34 relative;
        qv_M34_RelativeRigid(&relative, qv_Physics_PlacementOf(a), qv_Physics_PlacementOf(b));
        // The relative placement must be stored before the next call, which remembers the body's
        // local-to-parent matrix and files a history event for it. In the other order the old
        // matrix would be remembered.
        qv_DynController_SetAttribute(qv_Physics_HolderOf(a), kQvAttrLocalToParent, &relative, 0, 0, nullptr);
        qv_Lump_RememberLocalMatrix(a);
    }
    return 0;
}

int qv_Physics_LockJoint(QV::Lump* a, QV::Lump* b) {
    if (const int code = qv_Physics_LockJointOrientation(a, b)) return code;
    return JointSetState(a, b, 3, -1);
}

int qv_Physics_WeldJoint(QV::Lump* a, QV::Lump* b) {
    // Freeing first also checks the bodies, and its code is the one that stops the weld. Unlike
    // qv_Physics_LockJoint, this drops the joint's limits at the end, since nothing is left to
    // move within them.
    if (const int code = qv_Physics_FreeJoint(a, b)) return code;
    qv_Physics_LockJointOrientation(a, b);
    JointSetState(a, b, 3, -1);
    return qv_Physics_RemoveAllJointLimits(a, b);
}

int qv_Physics_SetJointSlideAxis(QV::Lump* a, QV::Lump* b, const qvV3& direction) {
    qvV3 p1;
    qv_V3_Perpendicular(&p1, direction);
    // The linear state goes back to 0 so that the two calls below land in its first and second
    // steps. On a joint already at 2, the first of them would lock all translation.
    if (JointBodyOf(a)) JointSetState(a, b, 0, -1);
    const int first = qv_Physics_AddJointLinearAxis(a, b, p1);
    // The second blocked direction is perpendicular to both the first and the slide direction, so
    // only movement along the slide direction remains.
    const int second = qv_Physics_AddJointLinearAxis(a, b, JointUnitCross(p1, direction));
    // Both codes are packed into one number, the first in the low 16 bits and the second above
    // them. Two failures with 231 give 231 + 231 * 65536, so a caller should test for 0, not for a
    // certain code.
    return (first & 0xFFFF) | (second << 16);
}

int qv_Physics_ConstrainJointToPlane(QV::Lump* a, QV::Lump* b, const qvV4& plane) {
    const qvV3 n{plane.x, plane.y, plane.z};
    if (const int code = qv_Physics_AddJointLinearAxis(a, b, n)) return code;
    qvPhysicsJoint* joint = JointJointFor(a, b);
    // The call above returned 0, so A has a body and the joint exists. The point to move is the
    // partner's anchor, which for a world joint is held in the body.
    qvV3* point = b ? &joint->anchorB : &JointBodyOf(a)->worldAnchor;
    // The point is shifted along the normal until its dot product with it equals w. For the normal
    // (0, 1, 0), w 2 and a point at height 5, the step is 2 - 5 = -3 and the point ends at height
    // 2. The normal must be of unit length for this to hold.
    qv_V3_AddScaled(point, n, plane.w - qv_V3_Dot(n, *point));
    return 0;
}

// ---- Joint kinds ----------------------------------------------------------------------------------------

int qv_Physics_SetHingeJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor,
                             const qvV3* hinge_b, const qvV3* hinge_a) {
    if (const int code = qv_Physics_FreeJoint(a, b)) return code;
    qv_Physics_SetJointAnchors(a, b, child_anchor, partner_anchor);
    // This leaves the linear state at 2 with the slide axes filled in. The last call raises it to
    // 3, so the axes stay stored while translation is locked.
    if (hinge_a) qv_Physics_SetJointSlideAxis(a, b, *hinge_a);
    qv_Physics_SetJointHingeAxis(a, b, hinge_a, hinge_b);
    return JointSetState(a, b, 3, -1);
}

int qv_Physics_SetLimitedJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor,
                               const qvV3* hinge_b, const qvV3* hinge_a, const qvV3* limit_a, const qvV3* limit_b,
                               float degrees) {
    if (const int code = qv_Physics_FreeJoint(a, b)) return code;
    qv_Physics_SetJointAnchors(a, b, child_anchor, partner_anchor);
    JointSetState(a, b, 3, -1);
    qv_Physics_SetJointHingeAxis(a, b, hinge_a, hinge_b);
    // The old limits go before the new one is appended, so setting the joint up again replaces its
    // limit instead of adding another.
    if (const int code = qv_Physics_RemoveAllJointLimits(a, b)) return code;
    // The record holds a cosine, so 60 degrees becomes 0.5. When both limit directions are null,
    // nothing is appended and the joint is a plain hinge.
    qv_JointLimit_AddDirectionPair(a, b, limit_a, limit_b, std::cos(degrees * kQvDegreesToRadians));
    return 0;
}

int qv_Physics_SetRangedBallJoint(QV::Lump* a, QV::Lump* b, const qvV3* child_anchor, const qvV3* partner_anchor,
                                  const qvRangedBallAxes& axes, const qvRangedBallAngles& angles) {
    if (const int code = qv_Physics_FreeJoint(a, b)) return code;
    qv_Physics_SetJointAnchors(a, b, child_anchor, partner_anchor);
    JointSetState(a, b, 3, -1);
    if (const int code = qv_Physics_RemoveAllJointLimits(a, b)) return code;
    const qvM34& ma = qv_Physics_PlacementOf(a);
    const qvM34& mb = qv_Physics_PlacementOf(b);
    // Without enough axes the joint is left as a ball joint with free rotation, its former limits
    // already removed, and the call still succeeds.
    if (!axes.axis1A || (!axes.axis2A && !axes.axis2B)) return 0;
    const qvV3 axis2_a = axes.axis2A ? *axes.axis2A : qv_Physics_DirectionInto(*axes.axis2B, mb, ma);
    const qvV3 axis1_a = *axes.axis1A;
    const qvV3 axis2_b = axes.axis2B ? *axes.axis2B : qv_Physics_DirectionInto(axis2_a, ma, mb);
    const qvV3 axis1_b = axes.axis1B ? *axes.axis1B : qv_Physics_DirectionInto(axis1_a, ma, mb);
    const qvV3 n = JointUnitCross(axis2_b, axis1_b);
    const qvV3 about1 = JointUnit(axis1_b);

    // A cosine of 0 lets A's axis 2 lie up to 90 degrees from the turned direction, so each pair
    // cuts off a half space. Two of them enclose a range, which a single pair, symmetric about its
    // direction, could not do for unequal ends.
    auto add_pair = [&](const qvV3& about, float degrees) {
        const qvV3 turned = JointTurnAbout(axis2_b, about, degrees);
        qv_JointLimit_AddDirectionPair(a, b, &axis2_a, &turned, 0.0f);
    };
    // With min1 -30 and max1 45 the directions are turned by 60 and -45 degrees. The first allows
    // -30 to 150, the second -135 to 45, and together they leave -30 to 45.
    add_pair(n, angles.min1 + 90.0f);
    // From 180 degrees on, the upper half space would cut into the range asked for, so it is left
    // out. The negated comparison also counts a NaN range as full.
    const bool full1 = !(angles.max1 - angles.min1 < 180.0f);
    const bool full2 = !(angles.max2 - angles.min2 < 180.0f);
    if (!full1) {
        add_pair(n, angles.max1 - 90.0f);
    } else if (full2 && angles.max1 == 90.0f && angles.max2 == 90.0f) {
        // Both ranges span half a turn or more: the first limit already says all there is.
        qv_Physics_AddJointLimit(a, b, &axis2_a, &axis1_a, &axis2_b, &axis1_b, angles.cone);
        return 0;
    }
    add_pair(about1, angles.min2 + 90.0f);
    if (!full2) add_pair(about1, angles.max2 - 90.0f);
    qv_Physics_AddJointLimit(a, b, &axis2_a, &axis1_a, &axis2_b, &axis1_b, angles.cone);
    return 0;
}

int qv_Physics_SetSliderJoint(QV::Lump* a, QV::Lump* b, float forward, const qvV3& direction, float backward) {
    if (const int code = qv_Physics_FreeJoint(a, b)) return code;
    qv_Physics_SetJointSlideAxis(a, b, direction);
    // The orientation is locked without a partner placement to keep: no local-to-parent transform.
    JointSetState(a, b, -1, 3);
    if (const int code = qv_Physics_RemoveAllJointLimits(a, b)) return code;
    // Forward 2 and backward 3 give the range -3 to 2, so backward is passed as a positive
    // distance.
    qv_JointLimit_AddSlideRange(a, b, -backward, nullptr, forward);
    return 0;
}

int qv_Physics_ReleaseJoint(QV::Lump* a, QV::Lump* b) {
    qvPhysicsJoint* joint = nullptr;
    if (!qv_Physics_GetJoint(a, b, &joint)) return 0;
    qvPhysicsObject* body = JointBodyOf(a);
    qv_Joint_SetLinearState(joint, 0);
    qv_Joint_SetAngularState(joint, 0);
    // This runs while the slot's ownership bits still stand, because they tell whether the list is
    // borrowed and must not be freed.
    if (const int code = qv_Physics_ClearJointLimitsUnlessBorrowed(a, b)) return code;
    const qvJointSlotBits bits = JointSlotBits(body, b);
    // The secondary and stored slots are emptied and their bits cleared with them, so a joint made
    // there later doesn't count as borrowed. A joint in the child slot stays in place, freed and
    // without limits, and keeps its bits.
    if (joint == body->secondaryJoint) {
        qv_Joint_ReleaseReference(joint);
        body->secondaryJoint = nullptr;
        body->secondaryPartner = nullptr;
        body->ownership &= ~(bits.joint | bits.limits | bits.weakness);
    } else if (joint == body->storedJoint) {
        qv_Joint_ReleaseReference(joint);
        body->storedJoint = nullptr;
        body->ownership &= ~(bits.joint | bits.limits | bits.weakness);
    }
    return 0;
}

int qv_Physics_RemoveJointLimits(QV::Lump* a) {
    qvPhysicsObject* body = JointBodyOf(a);
    if (!body) return kQvPhysErrNoBody;
    // Despite the name, the joints themselves go as well. The first pass deals with the limits of
    // the three slots, and the second releases the joints and empties the slots. A failing removal
    // returns between the two, with the slots still filled and the ownership bits intact.
    struct {
        qvPhysicsJoint** slot;
        std::uint32_t limits;
    } slots[] = {{&body->storedJoint, kQvPhysBorrowedStoredJointLimits},
                 {&body->joint, kQvPhysBorrowedJointLimits},
                 {&body->secondaryJoint, kQvPhysBorrowedSecondaryJointLimits}};
    for (auto& slot : slots) {
        qvPhysicsJoint* joint = *slot.slot;
        if (!joint) continue;
        if (body->ownership & slot.limits) {
            // A borrowed list is only let go of, since its records belong to someone else.
            joint->limits = nullptr;
        } else if (const int code = qv_Joint_RemoveAllLimits(joint)) {
            return code;
        }
    }
    for (auto& slot : slots) {
        qv_Joint_ReleaseReference(*slot.slot);
        *slot.slot = nullptr;
    }
    body->secondaryPartner = nullptr;
    // The bits describe what the slots held, so they are cleared once the slots are empty. Left
    // set, they would make a later joint of this body look borrowed, and its own limits would then
    // not be freed.
    body->ownership &= ~(kQvPhysBorrowedJoint | kQvPhysBorrowedStoredJoint | kQvPhysBorrowedSecondaryJoint |
                         kQvPhysBorrowedJointLimits | kQvPhysBorrowedStoredJointLimits |
                         kQvPhysBorrowedSecondaryJointLimits | kQvPhysBorrowedJointWeakness |
                         kQvPhysBorrowedStoredJointWeakness | kQvPhysBorrowedSecondaryJointWeakness);
    return 0;
}

// ---- Slots and copies -----------------------------------------------------------------------------------

bool qv_Physics_HasChildJoint(QV::Lump* a) { return JointBodyOf(a) && JointBodyOf(a)->joint; }
bool qv_Physics_HasWorldJoint(QV::Lump* a) { return JointBodyOf(a) && JointBodyOf(a)->storedJoint; }
bool qv_Physics_HasSecondaryJoint(QV::Lump* a) { return JointBodyOf(a) && JointBodyOf(a)->secondaryJoint; }

bool qv_Physics_IsJointBorrowed(QV::Lump* a, QV::Lump* b) {
    const qvPhysicsObject* body = JointBodyOf(a);
    // The body is tested first because JointSlotBits reads its parent lump.
    return body && (body->ownership & JointSlotBits(body, b).joint);
}

bool qv_Physics_AreJointLimitsBorrowed(QV::Lump* a, QV::Lump* b) {
    const qvPhysicsObject* body = JointBodyOf(a);
    return body && (body->ownership & JointSlotBits(body, b).limits);
}

bool qv_Physics_IsJointWeaknessBorrowed(QV::Lump* a, QV::Lump* b) {
    const qvPhysicsObject* body = JointBodyOf(a);
    return body && (body->ownership & JointSlotBits(body, b).weakness);
}

void qv_Physics_CopyJoints(qvPhysicsObject* body, const qvPhysicsObject* source) {
    if (!body || !source) return;
    // Each copy starts with one holder: copying the template's count along with the record would make it
    // outlive its last holder or die under another.
    qvPhysicsJoint* world = qv_Dyn_CopyJoint(source->storedJoint);
    // Both copies are made before the old joints are released, so a source that shares a joint
    // with this body is still intact when it is read.
    qvPhysicsJoint* child = qv_Dyn_CopyJoint(source->joint);
    // A joint of the body's own may carry a borrowed list. It is detached before the release, so
    // that the owner's records can't go with the joint. When the joint itself is borrowed, it is
    // left alone, since clearing its list would take the limits from its owner too.
    if (body->storedJoint && (body->ownership & kQvPhysBorrowedStoredJointLimits) &&
        !(body->ownership & kQvPhysBorrowedStoredJoint)) {
        body->storedJoint->limits = nullptr;
    }
    if (body->storedJoint && (body->ownership & kQvPhysBorrowedStoredJointWeakness) &&
        !(body->ownership & kQvPhysBorrowedStoredJoint)) {
        body->storedJoint->weakness = nullptr;
    }
    if (body->joint && (body->ownership & kQvPhysBorrowedJointLimits) && !(body->ownership & kQvPhysBorrowedJoint)) {
        body->joint->limits = nullptr;
    }
    if (body->joint && (body->ownership & kQvPhysBorrowedJointWeakness) && !(body->ownership & kQvPhysBorrowedJoint)) {
        body->joint->weakness = nullptr;
    }
    qv_Joint_ReleaseReference(body->storedJoint);
    qv_Joint_ReleaseReference(body->joint);
    body->storedJoint = world;
    body->joint = child;
    // The copies are the body's own, so the bits of these two slots are cleared. The secondary
    // joint is neither copied nor released here, and its bits stay.
    body->ownership &= ~(kQvPhysBorrowedJoint | kQvPhysBorrowedStoredJoint | kQvPhysBorrowedJointLimits |
                         kQvPhysBorrowedStoredJointLimits | kQvPhysBorrowedJointWeakness |
                         kQvPhysBorrowedStoredJointWeakness);
}
