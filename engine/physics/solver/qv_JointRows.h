// qv_JointRows: a joint's equality constraint rows, one per constrained degree of freedom.
//
// The joint's 16-bit type word gives the rows: its low byte the linear rows (1 to 3), its high byte the
// angular rows (1 to 3); 3 = ball, 515 = hinge, 771 = rigid. A hierarchy's rows are laid out body by
// body, depth first: the parent joint's rows, the secondary joint's, the stored (world) joint's, then the
// children's. Rows of one group (the two or three rows of one kind of one joint) carry the number of
// rows that follow in the group on their first row.
//
// Linear rows hold the anchor relative to each body's centre of mass and the direction in each body's
// axes; angular rows hold only the direction. Kinds 33 and 97 mark the rows of a weak half.
//
// Threads: the physics thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvPhysicsObject;
struct qvPhysicsJoint;
struct qvPhysicsContact;

// The rows one byte of a type word asks for (bytes outside 1 to 3 ask for none).
int qv_PhysForce_RowsOfByte(int byte);
// The joint rows of the body and all its descendants; sets each body's jointed-parent link (carrier:
// the body the body's parent joint attaches to, null for the root; a welded body's children attach to
// its own carrier).
int qv_PhysForce_CountJointRows(qvPhysicsObject* body, qvPhysicsObject* carrier);
// Writes the rows of the body's joints, then depth first of its children's; returns how many. rows must
// hold the count above. *weak is set to 1 when a joint met has a weakness record (whose accumulated
// vectors are zeroed).
int qv_PhysForce_BuildJointRows(qvPhysicsObject* body, qvPhysicsContact* rows, int* weak);
// The rows of one joint between the body and its partner.
int qv_PhysForce_BuildPairJointRows(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                                    qvPhysicsContact* rows);
// One linear row along an axis given in the partner's axes (the partner's point is the one that coincides
// with the body's anchor now).
void qv_PhysForce_SetAxisRow(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                             qvPhysicsContact* row, const qvV3& axis);
// One of the three rows of a point joint (the partner's point is its stored anchor when the partner is
// the body's parent or the joint is secondary).
void qv_PhysForce_SetPointRow(qvPhysicsObject* body, qvPhysicsObject* partner, const qvPhysicsJoint* joint,
                              qvPhysicsContact* row, const qvV3& axis);
