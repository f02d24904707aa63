// qv_RowTargets: the right-hand sides of the island solve's rows.
//
// Joint rows get the relative speed the impulses must cancel (with a capped drift correction for
// secondary joints). A contact whose two points' distance at the start of the step is known (every contact
// the collision routines make between two bodies or against a level face) gets the change of closing speed
// that lets the pair close by what lies beyond the resting gap over the step and no more, or, nearer than
// the resting gap, eases it apart: a resting body's contacts take exactly what the pull adds, every pass.
// Other contact and limit rows get a target separation speed mixed from the closing speed, the motion over
// the step, the moment of first touch and a small bias that keeps resting contacts apart (a contact met
// within the step that already parts gets only what it lacks of that bias). A pair left in contact with no
// active row, whose distance its contacts do not know, gets an escalating target on its earliest contact
// (0.25 remembered, then 0.5, 1, 2, 2, ...).
//
// Speeds use the body velocities before the solve, in body axes, and the mechanics step length.
// The escalation lives within one step: the step's set-up clears it, so nothing of one step's (or one
// scene's) stuck pair reaches the next.
//
// Threads: the physics thread (the escalation state is one process-wide pair and value).
#pragma once

struct qvPhysicsContact;
struct qvPhysicsObject;

// Closing speeds of joint rows (the rows after a group's first share its relative point velocity).
void qv_PhysForce_JointRowSpeeds(float* speeds, const qvPhysicsContact* rows, int count);
// targets[used .. count-1] = 0, targets[0 .. n-1] the rows' targets, then the stuck-pair escalation.
// 0 when one of the n rows is active, else 1.
int qv_PhysForce_ContactTargets(float* targets, qvPhysicsContact* rows, int count, int n, int used);
// The target of a linear contact or limit row; true when the row is active.
bool qv_PhysForce_LinearTarget(const qvPhysicsContact& row, float* target);
// The target of an angular limit row; always active.
bool qv_PhysForce_AngularTarget(const qvPhysicsContact& row, float* target);
// Forgets the escalating pair: at the start of every step, at physics shut-down, and in tests.
void qv_PhysForce_ResetEscalation();
// Forgets the escalating pair when the body is one of its two (the body is going: a new body at its
// address must not inherit its escalation).
void qv_PhysForce_ForgetEscalation(const qvPhysicsObject* body);
