// Joint constraint rows.
#include "engine/physics/solver/qv_JointRows.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr qvV3 kQvJointAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

bool qvJointWelded(const qvPhysicsObject* body) { return (body->stateFlags & kQvStatePlacedByLocal) != 0; }

// The low byte of type counts the linear rows and the next byte the angular ones: 0x0203 means
// three linear and two angular.
int qvJointLinearRows(const qvPhysicsJoint* joint) { return qv_PhysForce_RowsOfByte(joint->type & 0xFF); }
int qvJointAngularRows(const qvPhysicsJoint* joint) { return qv_PhysForce_RowsOfByte((joint->type >> 8) & 0xFF); }

// Each half of a weakness stands alone: a joint can have weak linear rows and ordinary angular
// ones.
bool qvJointHalfWeak(const qvJointWeaknessHalf& half) { return half.weaknessObject && !half.disabled; }

std::int32_t qvJointLinearKind(const qvPhysicsJoint* joint) {
    return joint->weakness && qvJointHalfWeak(joint->weakness->linear) ? kQvContactWeakLinearRow : kQvContactLinearRow;
}
std::int32_t qvJointAngularKind(const qvPhysicsJoint* joint) {
    return joint->weakness && qvJointHalfWeak(joint->weakness->angular) ? kQvContactWeakAngularRow
                                                                        : kQvContactAngularRow;
}

// Clears the sums of both halves for the new build. weak is set for any joint with a weakness,
// even one whose halves are disabled, and is not reset here, so the caller must start it at 0.
void qvJointZeroAccumulators(const qvPhysicsJoint* joint, int* weak) {
    if (!joint->weakness) return;
    joint->weakness->linear.accumulated = {0.0f, 0.0f, 0.0f};
    joint->weakness->angular.accumulated = {0.0f, 0.0f, 0.0f};
    *weak = 1;
}

// A direction of b's axes in a's axes, through both current world matrices.
qvV3 qvJointCarry(const qvV3& d, const qvPhysicsObject* from, const qvPhysicsObject* to) {
    qvV3 world, out;
    qv_V3_MulM34RotationTo(&world, d, from->worldMatrix);
    qv_V3_MulM34RotationTransposedTo(&out, world, to->worldMatrix);
    return out;
}

// The point of `to` that coincides now with a point of `from` (both in their own axes).
qvV3 qvJointPointIn(const qvV3& p, const qvPhysicsObject* from, const qvPhysicsObject* to) {
    qvV3 world, out;
    qv_V3_MulM34To(&world, p, from->worldMatrix);
    const qvM34& m = to->worldMatrix;
    // Taking off the translation and then applying the transposed rotation inverts the matrix,
    // which holds while its rotation part is orthonormal.
    qv_V3_SubTo(&world, world, qvV3{m.m[3][0], m.m[3][1], m.m[3][2]});
    qv_V3_MulM34RotationTransposedTo(&out, world, m);
    return out;
}

// Fields not set here are zero. In a group the first row carries the number of rows after it (1
// for two rows, 2 for three) and the others carry 0.
qvPhysicsContact qvJointRow(qvPhysicsObject* a, qvPhysicsObject* b, std::int32_t kind, std::int32_t group) {
    qvPhysicsContact row{};
    row.bodyA = a;
    row.bodyB = b;
    row.kind = kind;
    row.groupSize = group;
    return row;
}

// Writes the angular rows between two bodies. With two rows the second axis comes first and heads
// the group; with three, the partner's own axes serve and the joint's axes are not read.
int qvJointAngularPairRows(qvPhysicsObject* a, qvPhysicsObject* b, const qvPhysicsJoint* joint, qvPhysicsContact* rows) {
    const std::int32_t kind = qvJointAngularKind(joint);
    const int n = qvJointAngularRows(joint);
    const qvV3* axes[3] = {};
    std::int32_t groups[3] = {};
    if (n == 1) {
        axes[0] = &joint->angularAxis1;
    } else if (n == 2) {
        axes[0] = &joint->angularAxis2;
        axes[1] = &joint->angularAxis1;
        groups[0] = 1;
    } else if (n == 3) {
        for (int i = 0; i < 3; ++i) axes[i] = &kQvJointAxes[i];
        groups[0] = 2;
    }
    for (int i = 0; i < n; ++i) {
        rows[i] = qvJointRow(a, b, kind, groups[i]);
        // The axis is fixed in b. normalA is the same direction seen from a at the present pose,
        // so it has to be worked out again at each build.
        rows[i].normalB = *axes[i];
        rows[i].normalA = qvJointCarry(*axes[i], b, a);
    }
    return n;
}

// Rows that hold a body without a partner: bodyB stays null. A locked translation or rotation
// leaves out its half, under the same tests as in qv_PhysForce_CountJointRows.
int qvJointStoredRows(qvPhysicsObject* body, const qvPhysicsJoint* joint, qvPhysicsContact* rows) {
    int written = 0;
    if (!(body->stateFlags & kQvStateLockTranslation)) {
        const std::int32_t kind = qvJointLinearKind(joint);
        const int n = qvJointLinearRows(joint);
        qvV3 axes[3] = {};
        std::int32_t groups[3] = {};
        if (n == 3) {
            for (int i = 0; i < 3; ++i) axes[i] = kQvJointAxes[i];
            groups[0] = 2;
        } else if (n == 2) {
            axes[0] = joint->linearAxis2;
            axes[1] = joint->linearAxis1;
            groups[0] = 1;
        } else if (n == 1) {
            axes[0] = joint->linearAxis1;
        }
        // Three perpendicular axes cover every direction in whichever frame they are taken, so the
        // choice between world and body axes matters for one or two rows.
        const bool world_axes = n != 3 && !(joint->jointFlags & kQvJointBodyAxes);
        for (int i = 0; i < n; ++i) {
            qvPhysicsContact& row = rows[written++];
            row = qvJointRow(body, nullptr, kind, groups[i]);
            // Contact points are measured from the centre of mass, not from the body's origin.
            qv_V3_SubTo(&row.pointA, joint->anchorA, body->centreOfMass);
            // World axes stay fixed in the world: carried into the body's axes at every build.
            if (world_axes) {
                qv_V3_MulM34RotationTransposedTo(&row.normalA, axes[i], body->worldMatrix);
            } else {
                row.normalA = axes[i];
            }
        }
    }
    if (!(body->stateFlags & kQvStateLockRotation)) {
        const std::int32_t kind = qvJointAngularKind(joint);
        const int n = qvJointAngularRows(joint);
        const qvV3* axes[3] = {};
        std::int32_t groups[3] = {};
        if (n == 3) {
            for (int i = 0; i < 3; ++i) axes[i] = &kQvJointAxes[i];
            groups[0] = 2;
        } else if (n == 2) {
            axes[0] = &joint->angularAxis2;
            axes[1] = &joint->angularAxis1;
            groups[0] = 1;
        } else if (n == 1) {
            axes[0] = &joint->angularAxis1;
        }
        for (int i = 0; i < n; ++i) {
            qvPhysicsContact& row = rows[written++];
            row = qvJointRow(body, nullptr, kind, groups[i]);
            // Angular axes are used in body axes as stored; the world-axes choice of the linear
            // rows does not reach them.
            row.normalA = *axes[i];
        }
    }
    return written;
}

}  // namespace

// A count outside 1 to 3 gives no rows rather than being clamped: 4 becomes 0.
int qv_PhysForce_RowsOfByte(int byte) { return byte >= 1 && byte <= 3 ? byte : 0; }

// Gives the room needed for the joint rows of a body and its active children. It must run before
// qv_PhysForce_BuildJointRows, because it also stores the jointedParent that the build takes as
// partner. The build may write fewer rows, for instance when a secondary joint has no partner, so
// a change to the tests in either must keep the count at least as large.
int qv_PhysForce_CountJointRows(qvPhysicsObject* body, qvPhysicsObject* carrier) {
    QV_ASSERT_MSG(body, "qv_PhysForce_CountJointRows needs its body");
    body->jointedParent = carrier;
    int sum = 0;
    const bool welded = qvJointWelded(body);
    if (body->joint && carrier && !welded) sum += qvJointLinearRows(body->joint) + qvJointAngularRows(body->joint);
    if (body->secondaryJoint) sum += qvJointLinearRows(body->secondaryJoint) + qvJointAngularRows(body->secondaryJoint);
    if (const qvPhysicsJoint* stored = body->storedJoint) {
        if (!(body->stateFlags & kQvStateLockTranslation)) sum += qvJointLinearRows(stored);
        if (!(body->stateFlags & kQvStateLockRotation)) sum += qvJointAngularRows(stored);
    }
    // A welded body has no rows to its parent, so its children are joined to the body that carries
    // it. In a chain A, W, C with W welded to A, the partner of C is A.
    qvPhysicsObject* child_carrier = welded ? carrier : body;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        sum += qv_PhysForce_CountJointRows(child, child_carrier);
    }
    return sum;
}

// Fills one linear row along an axis given in the partner's axes. The row is rebuilt from nothing
// except its kind, so kind must be set before the call and groupSize after it.
void qv_PhysForce_SetAxisRow(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                             qvPhysicsContact* row, const qvV3& axis) {
    QV_ASSERT_MSG(partner, "qv_PhysForce_SetAxisRow needs its partner");
    QV_ASSERT_MSG(body && joint && row, "qv_PhysForce_SetAxisRow needs its body and joint and row");
    *row = qvJointRow(body, partner, row->kind, 0);
    qv_V3_SubTo(&row->pointA, joint->anchorA, body->centreOfMass);
    // The partner's point is taken where the body's anchor lies now, so the two points coincide at
    // the build and a drift between the stored anchors does not show in this row.
    qv_V3_SubTo(&row->pointB, qvJointPointIn(joint->anchorA, body, partner), partner->centreOfMass);
    row->normalB = axis;
    row->normalA = qvJointCarry(axis, partner, body);
}

void qv_PhysForce_SetPointRow(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                              qvPhysicsContact* row, const qvV3& axis) {
    // Sets every field first; the cases below replace pointB alone. When neither applies, the
    // coinciding point stays.
    qv_PhysForce_SetAxisRow(body, partner, joint, row, axis);
    if (partner == body->activeParent || body->secondaryJoint == joint) {
        // The stored anchor: a drift of the two anchors apart shows as a position error.
        qv_V3_SubTo(&row->pointB, joint->anchorB, partner->centreOfMass);
    } else if (body->joint) {
        // The partner carries the body's welded parent: its point at the parent joint's anchor now.
        qv_V3_SubTo(&row->pointB, qvJointPointIn(body->joint->anchorA, body, partner), partner->centreOfMass);
    }
}

// Writes the linear rows and then the angular rows of one joint and returns their number. One or
// two linear rows leave the body free to slide along the remaining directions; three hold the
// anchor as a point.
int qv_PhysForce_BuildPairJointRows(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                                    qvPhysicsContact* rows) {
    if (!partner) return 0;
    const std::int32_t kind = qvJointLinearKind(joint);
    int written = 0;
    switch (qvJointLinearRows(joint)) {
    case 1:
        rows[0].kind = kind;
        qv_PhysForce_SetAxisRow(body, partner, joint, &rows[0], joint->linearAxis1);
        written = 1;
        break;
    case 2:
        rows[0].kind = rows[1].kind = kind;
        qv_PhysForce_SetAxisRow(body, partner, joint, &rows[0], joint->linearAxis2);
        // Set after the call, which clears groupSize. The same order holds for the three-row case.
        rows[0].groupSize = 1;
        qv_PhysForce_SetAxisRow(body, partner, joint, &rows[1], joint->linearAxis1);
        written = 2;
        break;
    case 3:
        for (int i = 0; i < 3; ++i) {
            rows[i].kind = kind;
            // Point rows, unlike the axis rows above, can compare the stored anchors, so a joint
            // that has come apart gets a position error to correct.
            qv_PhysForce_SetPointRow(body, partner, joint, &rows[i], kQvJointAxes[i]);
        }
        rows[0].groupSize = 2;
        written = 3;
        break;
    default: break;
    }
    // The angular rows follow straight on, or start at rows[0] when the joint has no linear rows.
    return written + qvJointAngularPairRows(body, partner, joint, rows + written);
}

// Writes the rows of a body and, depth first, of its active children as one unbroken run, and
// returns its length. rows needs the room that qv_PhysForce_CountJointRows reported for the same
// tree, as nothing here checks for the end of the array.
int qv_PhysForce_BuildJointRows(qvPhysicsObject* body, qvPhysicsContact* rows, int* weak) {
    int written = 0;
    if (body->joint && body->joint->type != 0 && body->activeParent && !qvJointWelded(body)) {
        qvJointZeroAccumulators(body->joint, weak);
        // activeParent above tells whether the body hangs on anything; the partner is
        // jointedParent, which differs from it when the parent is welded. A null one gives no
        // rows.
        written += qv_PhysForce_BuildPairJointRows(body, body->jointedParent, body->joint, rows + written);
    }
    if (body->secondaryJoint) {
        qvJointZeroAccumulators(body->secondaryJoint, weak);
        // The secondary joint has a partner of its own and does not depend on the hierarchy, so
        // even a welded body gets these rows.
        written += qv_PhysForce_BuildPairJointRows(body, body->secondaryPartner, body->secondaryJoint, rows + written);
    }
    if (body->storedJoint) {
        qvJointZeroAccumulators(body->storedJoint, weak);
        written += qvJointStoredRows(body, body->storedJoint, rows + written);
    }
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        // weak is shared by the whole walk: one joint with a weakness anywhere in the tree sets
        // it.
        written += qv_PhysForce_BuildJointRows(child, rows + written, weak);
    }
    return written;
}
