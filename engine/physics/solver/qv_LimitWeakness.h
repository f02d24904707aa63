// qv_LimitWeakness: the check of weak joint limits after an island's rows are solved.
//
// A weak limit holds up to its threshold; when a solved row of its joint carries more, the limit's
// call-back decides: 9 hold, 10 yield (every solved magnitude of the system scaled by threshold / force),
// 11 break (as 10, and the hierarchy record of the joint's hierarchy marked broken). Any other answer is
// the fatal error "Limit weakness call back" / "Invalid return value" (then as 9 when errors continue).
//
// Threads: the physics thread (the weak-rows flag is process-wide).
#pragma once

struct qvPhysicsObject;
struct qvPhysicsJoint;
struct qvPhysicsContact;

// What a weakness call-back gets as its context.
struct qvLimitWeaknessContext {
    void* reserved;  // 0
    qvPhysicsContact* rows;
    int count;
};

// Set by the limit pass when it makes a row for a weak limit (and by the check when it meets one); the
// island solve runs the check only while it is set.
bool& qv_PhysForce_WeakRowsFlag();
// Runs the check over rows[0 .. count-1], whose solved magnitudes are magnitudes[offset + i]; true when
// any magnitude was scaled.
bool qv_PhysForce_LimitWeakness(float* magnitudes, qvPhysicsContact* rows, int count, int offset);
// The joint whose limits the row belongs to: bodyA's stored joint for a world row, its parent joint when
// bodyB is its jointed parent, its secondary joint otherwise.
qvPhysicsJoint* qv_PhysForce_RowJoint(const qvPhysicsContact& row);
// The top body above the body (through the active parents).
qvPhysicsObject* qv_Physics_GetRoot(qvPhysicsObject* body);
