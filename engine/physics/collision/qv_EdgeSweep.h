// qv_EdgeSweep: the first fraction t of the step (0 start pose, 1 end pose) at which an edge moving
// relative to another edge touches it. Bare edges touch when they become coplanar with their crossing
// point inside both; capsule axes when the distance between their lines reaches the sum of the radii.
// When nothing crosses within the step but the two end it lying within a skin of 0.01, a resting contact
// is written with a fraction above 1.
//
// Geometry is given in the frame of the body in which edge A is fixed (A0 + s·dA, s in [0, 1]); edge B
// moves: B(t) = B0 + t·vB, dB(t) = dB + t·ddB. Results go into a qvPhysicsContact that the caller then
// records; its fraction holds the earliest contact found so far (above 1 when none). Interpolating a
// normal over a body's poses means (1 - t)·(R0·n) + t·(R1·n) renormalised (R0 the start rotation, R1
// the end pose's).
//
// Threads: the physics thread; no state.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvPhysicsContact;
struct qvPhysicsObject;

// The input of the moving-edge sweep; the three vectors after edgeBDirChange are written by it.
struct qvEdgePair {
    const qvV3* edgeAStart;      // A0
    const qvV3* edgeADir;        // dA
    const qvV3* edgeBStart;      // B0
    qvV3 edgeBDir;               // dB at the start of the step
    qvV3 edgeBMotion;            // vB: how far B's start moves over the step
    qvV3 edgeBDirChange;         // ddB: how B's direction changes over the step
    qvV3 normalAtEnd;            // nS + ddB x dA
    qvV3 normalAtStart;          // nS = dB x dA
    qvV3 offsetAtEnd;            // B(1) - A0
    qvPhysicsContact* contact;
    qvPhysicsObject* bodyOfB;    // owner of edge B: the record's body A
    qvPhysicsObject* bodyOfA;    // owner of edge A (the frame body): the record's body B; null for a level edge
};

// Whether two edge directions lie within about 6 degrees of parallel (the sine of their angle below 0.1).
// Such edges meet along a line that faces and vertices already hold (two boxes stacked face to face); the
// plane through them is ill-defined, and a contact on it pushes the pair sideways.
inline bool qv_Edge_NearlyParallel(const qvV3& a, const qvV3& b) {
    const qvV3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const float aa = a.x * a.x + a.y * a.y + a.z * a.z, bb = b.x * b.x + b.y * b.y + b.z * b.z;
    return c.x * c.x + c.y * c.y + c.z * c.z < 0.01f * aa * bb;
}

// Fills the record's contact when the edges cross earlier than its fraction; otherwise tries the
// resting test.
void qv_Edge_SweepMovingEdge(qvEdgePair* pair);
// The resting test with the crossing case (0, 1 or 2) and the coplanarity value at the end of the
// step; 1 when it wrote a resting contact.
int qv_Edge_TouchMovingEdgeAtEnd(qvEdgePair* pair, int crossing, float end_value);

// Capsule axes: 1 a contact written; -1 the lines reach each other but not within both segments (the
// caller then tests the end spheres); 0 nothing can touch. frame_body null: edge A is a level edge.
int qv_Axis_SweepMovingAxis(const qvV3& a0, const qvV3& da, float radius_a, float radius_b, const qvV3& b0,
                            const qvV3& db, const qvV3& vb, const qvV3& ddb, qvPhysicsContact* record,
                            qvPhysicsObject* frame_body, qvPhysicsObject* moving_body);
// The variant whose reach grows by a skin of 0.01 over the step; no resting test.
int qv_Axis_SweepMovingAxisSkin(const qvV3& a0, const qvV3& da, float radius_a, float radius_b, const qvV3& b0,
                                const qvV3& db, const qvV3& vb, const qvV3& ddb, qvPhysicsContact* record,
                                qvPhysicsObject* frame_body, qvPhysicsObject* moving_body);

// The roots in [0, 1] of ((B(t) - A0)·n(t))² - R²·|n(t)|² with n(t) = nS + t·nD; the value at t = 1 goes to
// end_value. Returns the root count, or its bitwise complement when the lines start within R; -1 for
// axes parallel throughout (end_value unwritten).
int qv_Quartic_AxisDistance(const qvV3& b0, const qvV3& vb, float reach, const qvV3& a0, const qvV3& n_start,
                            const qvV3& n_change, float* roots, float* end_value);
// The same with the reach growing from R to R + 0.01 over the step.
int qv_Quartic_AxisDistanceSkin(const qvV3& b0, const qvV3& vb, float reach, const qvV3& a0, const qvV3& n_start,
                                const qvV3& n_change, float* roots, float* end_value);
