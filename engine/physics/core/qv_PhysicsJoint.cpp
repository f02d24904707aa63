// Joints: records, look-up and creation between lumps, limits, copies and anchors.
#include "engine/physics/core/qv_PhysicsJoint.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps the joint records that tie a body to its parent, to a second partner or to the world,
// along with their limit lists and breakage names. The setters find or make the joint through
// qv_Physics_GetOrCreateJoint, then express each point or direction in both bodies' frames using
// their start poses. A missing lump or body counts as the identity frame, so world-attached joints
// run through the same code. Limits and weakness records own their name strings, so copying
// duplicates these and freeing releases them before the record.
char* CopyName(const char* name) {
    if (!name) return nullptr;
    const std::size_t n = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(qv_Mem_Alloc(n, 0));
    if (copy) std::memcpy(copy, name, n);
    return copy;
}

// Does not unlink the record, so the caller must first take it off its joint's list.
void FreeLimit(qvPhysicsJointLimit* limit) {
    qv_Mem_Free(limit->name);
    qv_JointLimit_Free(limit);
}

void FreeWeakness(qvJointWeakness* weakness) {
    if (!weakness) return;
    qv_Mem_Free(weakness->linear.name);
    qv_Mem_Free(weakness->angular.name);
    qv_JointWeakness_Free(weakness);
}

// The new record goes at the tail, so limits keep the order they were added in. Walking the
// address of each link lets an empty list and a filled one share the same store, and the zeroed
// allocation supplies the null that ends the list.
qvPhysicsJointLimit* AppendLimit(qvPhysicsJoint* joint) {
    qvPhysicsJointLimit* limit = qv_JointLimit_Alloc();
    if (!limit) return nullptr;
    limit->joint = joint;
    qvPhysicsJointLimit** at = &joint->limits;
    while (*at) at = &(*at)->next;
    *at = limit;
    return limit;
}

}  // namespace

// Returns a reference to the body's own start pose, not a copy and not the proposed end pose, so
// it follows later changes to that matrix.
const qvM34& qv_Physics_PlacementOf(const QV::Lump* lump) {
    if (lump && lump->physicsObject) return lump->physicsObject->worldMatrix;
    return *qv_M34_Identity();
}

// Goes from a's frame to world, then into b's by subtracting b's translation and applying the
// transposed rotation, which is the inverse only while b's rotation is orthonormal. With no
// rotation, a at x = 5 and b at x = 2, the point (1,0,0) becomes (6,0,0) in world and (4,0,0) in
// b.
void qv_Physics_PointBetween(qvV3* out, const qvV3& p, const qvM34& a, const qvM34& b) {
    qvV3 world;
    qv_V3_MulM34To(&world, p, a);
    qv_V3_SubTo(&world, world, qvV3{b.m[3][0], b.m[3][1], b.m[3][2]});
    qv_V3_MulM34RotationTransposedTo(out, world, b);
}

// Translation is left out, so two frames with equal rotation give the direction back unchanged
// however far apart they are.
void qv_Physics_DirectionBetween(qvV3* out, const qvV3& d, const qvM34& a, const qvM34& b) {
    qvV3 world;
    qv_V3_MulM34RotationTo(&world, d, a);
    qv_V3_MulM34RotationTransposedTo(out, world, b);
}

qvPhysicsJointLimit* qv_Joint_AppendLimit(qvPhysicsJoint* joint) { return AppendLimit(joint); }
qvPhysicsJointLimit* qv_JointLimit_Alloc() {
    return static_cast<qvPhysicsJointLimit*>(qv_Mem_Alloc(sizeof(qvPhysicsJointLimit), QV_MEM_ZERO));
}
// Releases the record alone; qv_Joint_FreeLimit also releases the name it owns.
void qv_JointLimit_Free(qvPhysicsJointLimit* limit) { qv_Mem_Free(limit); }
qvJointWeakness* qv_JointWeakness_Alloc() { return static_cast<qvJointWeakness*>(qv_Mem_Alloc(sizeof(qvJointWeakness), QV_MEM_ZERO)); }
void qv_JointWeakness_Free(qvJointWeakness* weakness) { qv_Mem_Free(weakness); }
void qv_Joint_FreeLimit(qvPhysicsJointLimit* limit) { FreeLimit(limit); }
void qv_Joint_FreeWeakness(qvJointWeakness* weakness) { FreeWeakness(weakness); }

qvPhysicsJoint::~qvPhysicsJoint() {
    FreeWeakness(weakness);
    weakness = nullptr;
    while (qvPhysicsJointLimit* limit = limits) {
        // The head moves on before the record is freed, because its next link can't be read
        // afterwards.
        limits = limit->next;
        FreeLimit(limit);
    }
}

qvPhysicsJoint* qv_PhysicsJoint_New() { return new qvPhysicsJoint(); }

void qv_PhysicsJoint_Release(qvPhysicsJoint* joint) {
    if (joint) joint->Release();
}

// Looks up without creating: the parent's lump selects the main joint, the secondary partner's
// body the secondary one, and a null other the stored joint to the world. An unrelated lump gives
// false and a null out.
bool qv_Physics_GetJoint(QV::Lump* lump, QV::Lump* other, qvPhysicsJoint** out) {
    *out = nullptr;
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return false;
    if (other) {
        if (other == body->parentLump) {
            *out = body->joint;
        } else if (other->physicsObject && other->physicsObject == body->secondaryPartner) {
            *out = body->secondaryJoint;
        }
    } else {
        *out = body->storedJoint;
    }
    return *out != nullptr;
}

// Returns which slot was used: 1 parent, 2 secondary, 3 stored, or 0 without a body. The parent
// slot is handed out as it is and not created here, so out can be null even when the result is 1;
// callers test the pointer.
int qv_Physics_GetOrCreateJoint(QV::Lump* lump, QV::Lump* other, qvPhysicsJoint** out) {
    *out = nullptr;
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return 0;
    if (other && other == body->parentLump) {
        *out = body->joint;
        return 1;
    }
    if (other) {
        if (!body->secondaryJoint) {
            body->secondaryJoint = qv_PhysicsJoint_New();
            body->secondaryPartner = other->physicsObject;
        }
        *out = body->secondaryJoint;
        return 2;
    }
    if (!body->storedJoint) {
        body->storedJoint = qv_PhysicsJoint_New();
        // Set only on creation, as the body's start position; qv_Physics_SetJointAnchors later
        // replaces it with the chosen anchor.
        body->worldAnchor = {body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    }
    *out = body->storedJoint;
    return 3;
}

// The limit's u is a point in lump's frame and w one in other's; the point argument is in other's
// frame. Unless both at_origin and a point are given, one end is derived from the other, so the
// two coincide in the start pose.
qvPhysicsJointLimit* qv_Physics_AddDistanceLimit(QV::Lump* lump, QV::Lump* other, bool at_origin, const qvV3* point,
                                                 float distance) {
    qvPhysicsJoint* joint = nullptr;
    qv_Physics_GetOrCreateJoint(lump, other, &joint);
    if (!joint) return nullptr;
    qvPhysicsJointLimit* limit = AppendLimit(joint);
    if (!limit) return nullptr;
    const qvM34& ma = qv_Physics_PlacementOf(lump);
    const qvM34& mb = qv_Physics_PlacementOf(other);
    limit->kind = kQvLimitDistance;
    limit->value1 = distance;
    // The square is stored beside the distance: 3 gives value1 = 3 and value2 = 9.
    limit->value2 = distance * distance;
    if (at_origin || !point) {
        limit->u = {0.0f, 0.0f, 0.0f};
    } else {
        qv_Physics_PointBetween(&limit->u, *point, mb, ma);
    }
    if (point) {
        limit->w = *point;
    } else {
        qv_Physics_PointBetween(&limit->w, limit->u, ma, mb);
    }
    return limit;
}

qvPhysicsJointLimit* qv_Physics_AddJointLimit(QV::Lump* lump, QV::Lump* other, const qvV3* axis_a, const qvV3* ref_a,
                                              const qvV3* axis_b, const qvV3* ref_b, float degrees) {
    // Tested before the look-up, so a call without an axis creates no joint.
    if (!axis_a && !axis_b) return nullptr;
    qvPhysicsJoint* joint = nullptr;
    qv_Physics_GetOrCreateJoint(lump, other, &joint);
    if (!joint) return nullptr;
    qvPhysicsJointLimit* limit = AppendLimit(joint);
    if (!limit) return nullptr;
    const qvM34& ma = qv_Physics_PlacementOf(lump);
    const qvM34& mb = qv_Physics_PlacementOf(other);
    limit->kind = kQvLimitAngle;
    qvV3 ua, wb;
    if (axis_a) {
        ua = *axis_a;
        if (axis_b) {
            wb = *axis_b;
        } else {
            // A missing side is derived through the start poses, which makes the current relative
            // orientation the one where both axes agree.
            qv_Physics_DirectionBetween(&wb, ua, ma, mb);
        }
    } else {
        wb = *axis_b;
        qv_Physics_DirectionBetween(&ua, wb, mb, ma);
    }
    qvV3 xa, xb;
    if (ref_a) {
        xa = *ref_a;
        if (ref_b) {
            xb = *ref_b;
        } else {
            qv_Physics_DirectionBetween(&xb, xa, ma, mb);
        }
    } else if (ref_b) {
        xb = *ref_b;
        qv_Physics_DirectionBetween(&xa, xb, mb, ma);
    } else {
        // With no reference given, a direction perpendicular to the axis is picked in lump's frame
        // and carried over to the other, so the two references also agree at the start.
        qv_V3_Perpendicular(&xa, ua);
        qv_Physics_DirectionBetween(&xb, xa, ma, mb);
    }
    limit->u = ua;
    limit->w = wb;
    limit->x1 = xa;
    limit->x2 = xb;
    // The limit is kept as a cosine, which falls as the angle widens: 60 degrees gives about 0.5,
    // 90 about 0.
    limit->value1 = std::cos(degrees * 0.017453292f);
    return limit;
}

// A source without weakness leaves the destination's own record in place.
void qv_Joint_CopyWeakness(qvPhysicsJoint* destination, const qvPhysicsJoint* source) {
    QV_ASSERT_MSG(destination, "qv_Joint_CopyWeakness needs its destination");
    if (!source->weakness) return;
    auto* copy = static_cast<qvJointWeakness*>(qv_Mem_Alloc(sizeof(qvJointWeakness), 0));
    if (!copy) return;
    *copy = *source->weakness;
    // The struct copy above brought over the source's name pointers; each is replaced by a
    // duplicate so both records can be freed independently.
    copy->linear.name = CopyName(source->weakness->linear.name);
    copy->angular.name = CopyName(source->weakness->angular.name);
    // The old record goes only once the new one is complete, so a failed record allocation leaves
    // the destination as it was.
    FreeWeakness(destination->weakness);
    destination->weakness = copy;
}

// Adds to the limits the destination already has. The two joints must differ, or the walk would
// keep meeting the records it appends. A failed allocation ends the limit copying early, but the
// weakness is still copied.
void qv_Joint_CopyLimits(qvPhysicsJoint* destination, const qvPhysicsJoint* source) {
    QV_ASSERT_MSG(source, "qv_Joint_CopyLimits needs its source");
    for (const qvPhysicsJointLimit* limit = source->limits; limit; limit = limit->next) {
        qvPhysicsJointLimit* copy = AppendLimit(destination);
        if (!copy) break;
        // The copy gets its own links and its own name; sharing them would free the name twice.
        qvPhysicsJointLimit* keep_next = copy->next;
        *copy = *limit;
        copy->joint = destination;
        copy->next = keep_next;
        copy->name = CopyName(limit->name);
    }
    qv_Joint_CopyWeakness(destination, source);
}

// The scalar and vector fields are copied directly, while limits and weakness are duplicated, so
// the result shares no owned memory with its source.
qvPhysicsJoint* qv_Dyn_CopyJoint(const qvPhysicsJoint* source) {
    if (!source) return nullptr;
    qvPhysicsJoint* joint = qv_PhysicsJoint_New();
    if (!joint) return nullptr;
    joint->type = source->type;
    joint->jointFlags = source->jointFlags;
    joint->jointValue = source->jointValue;
    joint->anchorA = source->anchorA;
    joint->anchorB = source->anchorB;
    joint->linearAxis1 = source->linearAxis1;
    joint->linearAxis2 = source->linearAxis2;
    joint->angularAxis1 = source->angularAxis1;
    joint->angularAxis2 = source->angularAxis2;
    joint->thirdAxisA = source->thirdAxisA;
    joint->thirdAxisB = source->thirdAxisB;
    joint->thirdAxisRest = source->thirdAxisRest;
    joint->linearAxis3 = source->linearAxis3;
    qv_Joint_CopyLimits(joint, source);
    return joint;
}

// Anchor A is in the child's frame and B in the partner's, or in world space without a partner.
// With one anchor given, the other is the same world point seen from the other frame; with none,
// the child's origin serves as that point.
int qv_Physics_SetJointAnchors(QV::Lump* child, QV::Lump* partner, const qvV3* child_anchor,
                               const qvV3* partner_anchor) {
    qvPhysicsObject* body = child ? child->physicsObject : nullptr;
    if (!body) return kQvPhysErrNoBody;
    qvPhysicsJoint* joint = nullptr;
    qv_Physics_GetOrCreateJoint(child, partner, &joint);
    if (!joint) return kQvPhysErrNoBody;
    const qvM34& mc = qv_Physics_PlacementOf(child);
    const qvM34& mp = qv_Physics_PlacementOf(partner);
    if (child_anchor && partner_anchor) {
        joint->anchorA = *child_anchor;
        joint->anchorB = *partner_anchor;
        // Only two explicit anchors can disagree, so only this case may need a move. It is skipped
        // when the body's flag keeps its position and during playback.
        if (qv_Joint_LinearState(*joint) == 3 && !(body->jointFlags & kQvBodyJointKeepPosition) && !qv_AR_IsPlayingBack()) {
            // A ball joint holds its anchors together: move the child (its rotation kept) so that they meet.
            qvV3 at_child, at_partner;
            qv_V3_MulM34To(&at_child, joint->anchorA, mc);
            qv_V3_MulM34To(&at_partner, joint->anchorB, mp);
            // Worked on as a copy, since mc refers to the body's live matrix. If the child's
            // anchor lies at (1,0,0) in world and the partner's at (1,2,0), the translation gains
            // (0,2,0).
            qvM34 moved = mc;
            moved.m[3][0] += at_partner.x - at_child.x;
            moved.m[3][1] += at_partner.y - at_child.y;
            moved.m[3][2] += at_partner.z - at_child.z;
            if (auto place = qv_Physics_GetDynamicsServices().placeHierarchy) place(child, moved);
        }
    } else if (partner_anchor) {
        joint->anchorB = *partner_anchor;
        qv_Physics_PointBetween(&joint->anchorA, joint->anchorB, mp, mc);
    } else if (child_anchor) {
        joint->anchorA = *child_anchor;
        qv_Physics_PointBetween(&joint->anchorB, joint->anchorA, mc, mp);
    } else {
        joint->anchorA = {0.0f, 0.0f, 0.0f};
        qv_Physics_PointBetween(&joint->anchorB, joint->anchorA, mc, mp);
    }
    // Without a partner the B frame is the identity, so anchorB is already a world position.
    if (!partner) body->worldAnchor = joint->anchorB;
    return 0;
}
