// qv_DynConstraint: soft constraints between a lump's body A and an optional partner lump B (null: the
// world): springs, dampers, brakes and alignment forces, evaluated once per physics step outside the joint
// solver by changing velocities and giving impulses directly.
//
// Records come from a fixed-size pool (8 per bunch) made at dynamics start-up, and sit in one global list
// in creation order; A's constraints are the records naming A, met in the same order. A record may carry a
// weakness call-back, told when the constraint's load passes its threshold; a call-back may remove
// constraints (its own or others): removals during the pass are marked and unlinked after it.
//
// Step quantities: angular velocities are in the body's own axes, the inverse inertia is per axis, dt is
// the physics step in seconds, MA and MB the lumps' world placements (identity for the world).
//
// Codes: 101 the pool is exhausted (no record), 215 a record that is not listed.
// Threads: the thread that runs the mechanics step.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct qvDynConstraint;

enum qvDynConstraintKind : std::int32_t {
    kQvConstraintTwistSpring = 0,     // keeps the twist about an axis at its starting value
    kQvConstraintAxisAlignment = 1,   // turns A so that its axis points along B's
    kQvConstraintDistanceSpring = 2,  // keeps two points at their starting distance
    kQvConstraintAxisBrake = 3,       // stops the relative rotation about an axis, with a torque limit
    kQvConstraintLineFriction = 4,    // a force of fixed size opposing the points' motion along their line
    kQvConstraintAngularDamping = 5,  // damps A's angular velocity
    kQvConstraintAxisDamper = 6,      // damps the relative rotation about an axis
    kQvConstraintLineDamper = 7,      // damps the points' relative motion along their line
};

inline constexpr int kQvConstraintErrNoMemory = 101;
inline constexpr int kQvConstraintErrNotListed = 215;
// Call-back answers that end the constraint's evaluation for this step.
inline constexpr int kQvConstraintStopSpring = 12;
inline constexpr int kQvConstraintStopDamper = 13;

// (A, B, the record, its threshold): told when the constraint's load passes the threshold.
using qvDynConstraintCallBack = int (*)(QV::Lump* a, QV::Lump* b, qvDynConstraint* record, float threshold);

struct qvDynConstraint {
    qvDynConstraint* next;        // the global list
    std::int32_t kind;            // qvDynConstraintKind
    QV::Lump* a;
    QV::Lump* b;                  // null: the world
    float stiffness;              // kinds 0, 1, 2
    float torqueLimit;            // kind 3
    float push;                   // kind 4
    float rate;                   // kinds 5, 6, 7
    qvV3 pointA;                  // kinds 2, 4, 7: in A's space
    qvV3 axisA;                   // kinds 0, 1, 3, 6: the axis carried into A's frame at creation
    qvV3 pointB;                  // in B's space (world space without B)
    qvV3 axisB;                   // as given (B's space, world space without B)
    qvV3 referenceA;              // kind 0: the reference direction in A's frame; kind 5: decay factors
    qvV3 referenceB;              // kind 0: perpendicular to axis B
    float restLength;             // kind 2
    float previousAngle;          // kind 0, radians
    float threshold;
    qvDynConstraintCallBack weakness;
    float turns;                  // kind 0: whole turns counted
    std::uint8_t misaligned;      // kind 1: set while |axis A x axis B| > 0.02
    std::uint8_t removed;         // removed during the step; unlinked after it
};

// The pool and the list: made by dynamics start-up (the pool is also made on first use), emptied by its
// shut-down. Create returns 0 or 101.
int qv_DynConstraint_CreatePool();
void qv_DynConstraint_DestroyPool();

// A zeroed record for lump A appended to the global list; null (error 101) when the pool is exhausted.
qvDynConstraint* qv_DynConstraint_Alloc(QV::Lump* a);
// Unlinks the record and returns it to the pool: 0, or 215 when it is not listed.
int qv_DynConstraint_Remove(qvDynConstraint* record);
// Removes every constraint naming the lump as A or B.
void qv_DynConstraint_RemoveAllFor(QV::Lump* lump);
// For each of the template's constraints, one for the new lump with the same kind and fields; a partner
// becomes the new body's parent lump.
void qv_DynConstraint_CopyFor(QV::Lump* lump, QV::Lump* template_lump);
// Whether one of the lump's axis alignments is out of line.
bool qv_Physics_HasActiveDynConstraint(QV::Lump* lump);
// The first record of the global list (creation order), for walks and tests.
qvDynConstraint* qv_DynConstraint_First();

// ---- Creators (null when there is no record) ------------------------------------------------------------

qvDynConstraint* qv_DynConstraint_AddTwistSpring(QV::Lump* a, QV::Lump* b, float stiffness, const qvV3& axis);
qvDynConstraint* qv_DynConstraint_AddAxisAlignment(QV::Lump* a, QV::Lump* b, float stiffness, const qvV3& axis_b);
// Points given for one side only are carried to the other; with neither, A's origin.
qvDynConstraint* qv_DynConstraint_AddDistanceSpring(QV::Lump* a, QV::Lump* b, const qvV3* point_a,
                                                    const qvV3* point_b, float stiffness);
qvDynConstraint* qv_DynConstraint_AddAxisBrake(QV::Lump* a, QV::Lump* b, float torque_limit, const qvV3& axis);
qvDynConstraint* qv_DynConstraint_AddLineFriction(QV::Lump* a, QV::Lump* b, const qvV3* point_a, const qvV3* point_b,
                                                  float push);
qvDynConstraint* qv_DynConstraint_AddAngularDamping(QV::Lump* a, float rate);
qvDynConstraint* qv_DynConstraint_AddAxisDamper(QV::Lump* a, QV::Lump* b, float rate, const qvV3& axis);
qvDynConstraint* qv_DynConstraint_AddLineDamper(QV::Lump* a, QV::Lump* b, const qvV3* point_a, const qvV3* point_b,
                                                float rate);
// An axis damper, an axis alignment and an axis brake about one axis (the last record made, or null).
qvDynConstraint* qv_DynConstraint_AddAxisSet(QV::Lump* a, QV::Lump* b, float rate, float stiffness,
                                             float torque_limit, const qvV3& axis);
// A line damper, a distance spring and a line friction between one pair of points.
qvDynConstraint* qv_DynConstraint_AddLineSet(QV::Lump* a, QV::Lump* b, const qvV3* point_a, const qvV3* point_b,
                                             float rate, float stiffness, float push);

// ---- The step ------------------------------------------------------------------------------------------

// The world velocity of a point of the lump's body (lever arm from the centre of mass, in body axes),
// carried by the matrix; zero without the lump or the matrix.
void qv_Physics_PointVelocity(const qvM34* matrix, const QV::Lump* lump, const qvV3& lever_arm, qvV3* out);
// Evaluates every constraint in creation order (the dynamics' joint pass of each mechanics step).
void qv_DynConstraints_Step();
