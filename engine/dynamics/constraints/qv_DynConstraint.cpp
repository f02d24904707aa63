// Soft constraints: the record pool and list, the creators and the per-step evaluation.
#include "engine/dynamics/constraints/qv_DynConstraint.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/joints/qv_DynJoints.h"
#include "engine/dynamics/constraints/qv_DynConstraintState.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

constexpr int kQvConstraintsPerBunch = 8;
// Below this a length counts as zero (the single-precision epsilon).
constexpr float kQvConstraintTinyLength = 1.1920929e-7f;
// An alignment further out than this (|axis A x axis B|) marks the constraint as working.
constexpr float kQvMisalignedSine = 0.02f;
// A frozen body stays frozen under an alignment push smaller than this (squared angular speed).
constexpr float kQvAlignmentWakeSpeedSquared = 0.001f;
// |cosine| at most this share of |sine|: the twist angle is a right angle.
constexpr float kQvRightAngleRatio = 1.4210855e-14f;
constexpr float kQvConstraintPi = 3.14159265f;
constexpr float kQvConstraintHalfPi = 1.57079633f;

qvDynConstraintState& ConstraintState() { return qv_Dynamics_ConstraintState(); }

// A null lump stands for the world, and a lump may also have no physics object. Both give null,
// which callers treat as something that does not move.
qvPhysicsObject* ConstraintBodyOf(const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }

qvV3 ConstraintUnit(const qvV3& v) {
    const float length = qv_V3_Length(v);
    // Written as a negated test so that a length that is not a number also ends up here. The zero
    // vector it returns is not a unit vector; callers either accept it as "no direction" or avoid
    // the case beforehand.
    if (!(length > kQvConstraintTinyLength)) return {0.0f, 0.0f, 0.0f};
    qvV3 out;
    qv_V3_ScaleTo(&out, v, 1.0f / length);
    return out;
}

qvV3 ConstraintSum(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Rodrigues rotation of v about a unit axis by the angle of this cosine and sine.
qvV3 ConstraintRotate(const qvV3& v, const qvV3& axis, float cosine, float sine) {
    // The axis must have unit length. Turning (1, 0, 0) about z with cosine 0 and sine 1 leaves
    // just the cross term, (0, 1, 0).
    const qvV3 cross = qv_V3_CrossOf(axis, v);
    // The part of v along the axis must not change; this restores what the multiplication by the
    // cosine takes from it.
    const float along = qv_V3_Dot(axis, v) * (1.0f - cosine);
    return {v.x * cosine + cross.x * sine + axis.x * along, v.y * cosine + cross.y * sine + axis.y * along,
            v.z * cosine + cross.z * sine + axis.z * along};
}

// A moment of zero or less gives an inverse of 0, so the body cannot be turned about that axis,
// instead of dividing by zero.
float ConstraintReciprocal(float v) { return v > 0.0f ? 1.0f / v : 0.0f; }

qvV3 ConstraintInverseInertia(const qvPhysicsObject* body) {
    return {ConstraintReciprocal(body->inertia.x), ConstraintReciprocal(body->inertia.y), ConstraintReciprocal(body->inertia.z)};
}

// The effective inverse inertia of a body about a unit axis of its own frame.
float ConstraintAboutAxis(const qvPhysicsObject* body, const qvV3& axis) {
    const qvV3 inv = ConstraintInverseInertia(body);
    // For the axis (0.6, 0.8, 0) and moments 2 and 4 this is 0.36 x 0.5 + 0.64 x 0.25 = 0.34: the
    // change of spin about the axis for one unit of angular impulse.
    return axis.x * axis.x * inv.x + axis.y * axis.y * inv.y + axis.z * axis.z * inv.z;
}

// omega += inverse inertia x (impulse about the axis), in the body's frame.
void ConstraintAddAngularImpulse(qvPhysicsObject* body, const qvV3& impulse) {
    const qvV3 inv = ConstraintInverseInertia(body);
    body->omega.x += impulse.x * inv.x;
    body->omega.y += impulse.y * inv.y;
    body->omega.z += impulse.z * inv.z;
    // Goes with each direct write to omega in these steps; a new step kind that writes omega has
    // to set it as well.
    body->changedMask |= qv_Physics_AttributeBit(kQvAttrOmega);
}

// A lump takes part in the step when its controller element is there and enabled.
bool ConstraintTakesPart(const QV::Lump* lump) {
    // A lump that fails this test receives no impulse, but its placement and velocity are still
    // read, so it can serve as an anchor for the other side.
    return lump && lump->physicsObject && lump->dynElement && !(lump->dynElement->flags & kQvDynElementDisabled);
}

// The two points of a point pair, one given side carried to the other.
void ConstraintPlacePoints(qvDynConstraint* c, const qvV3* point_a, const qvV3* point_b) {
    // Each point is stored in its own body's space, so it moves with the body and the step can
    // rebuild both world positions from the current placements.
    const qvM34& ma = qv_Physics_PlacementOf(c->a);
    const qvM34& mb = qv_Physics_PlacementOf(c->b);
    if (point_a && point_b) {
        // With both points given they are taken as they are and need not coincide. In the other
        // cases the two start at the same place in the world.
        c->pointA = *point_a;
        c->pointB = *point_b;
    } else if (point_a) {
        c->pointA = *point_a;
        c->pointB = qv_Physics_PointInto(*point_a, ma, mb);
    } else if (point_b) {
        c->pointB = *point_b;
        c->pointA = qv_Physics_PointInto(*point_b, mb, ma);
    } else {
        // With neither point given, the pair sits at the origin of A's space.
        c->pointA = {0.0f, 0.0f, 0.0f};
        c->pointB = qv_Physics_PointInto(c->pointA, ma, mb);
    }
}

void ConstraintPlaceAxis(qvDynConstraint* c, const qvV3& axis) {
    c->axisB = axis;
    if (c->kind == kQvConstraintAxisBrake) {
        if (c->b) qv_V3_MulM34RotationTo(&c->axisA, axis, qv_Physics_PlacementOf(c->b));
    } else {
        // The same direction is stored in the space of each body, so the two agree at creation.
        // The alignment step later takes any difference between them as the error to correct.
        c->axisA = qv_Physics_DirectionInto(axis, qv_Physics_PlacementOf(c->b), qv_Physics_PlacementOf(c->a));
    }
}

qvDynConstraint* ConstraintMake(QV::Lump* a, QV::Lump* b, qvDynConstraintKind kind) {
    // The record is linked into the list here, before the creator has filled it in. Its memory is
    // zeroed, so fields a creator does not set, such as weakness, turns and previousAngle, start
    // at zero.
    qvDynConstraint* c = qv_DynConstraint_Alloc(a);
    if (!c) return nullptr;
    c->kind = kind;
    c->b = b;
    return c;
}

bool ConstraintIsListed(const qvDynConstraint* record) {
    // Compares addresses and never reads through the argument, so it can be asked about a pointer
    // whose record has already gone back to the pool.
    for (const qvDynConstraint* c = ConstraintState().first; c; c = c->next) {
        if (c == record) return true;
    }
    return false;
}

void ConstraintUnlink(qvDynConstraint* record) {
    // The record must be in the list, since it is freed at the end whether or not the walk found
    // it.
    qvDynConstraintState& s = ConstraintState();
    qvDynConstraint* previous = nullptr;
    // The list is singly linked, so previous trails one behind; the continue below still runs this
    // update.
    for (qvDynConstraint* c = s.first; c; previous = c, c = c->next) {
        if (c != record) continue;
        (previous ? previous->next : s.first) = c->next;
        // Keeps last valid for the next append. Taking C out of A, B, C moves last to B; taking
        // out the sole record makes both first and last null.
        if (s.last == c) s.last = previous;
        break;
    }
    qv_MemPool_Free(s.pool, record);
}

void ConstraintSweepRemoved() {
    qvDynConstraintState& s = ConstraintState();
    qvDynConstraint* c = s.first;
    while (c) {
        // Read before the unlink, which gives c back to the pool.
        qvDynConstraint* next = c->next;
        if (c->removed) ConstraintUnlink(c);
        c = next;
    }
    s.removedWhileStepping = false;
}

// ---- Evaluation -------------------------------------------------------------------------------------------

struct qvConstraintSides {
    qvPhysicsObject* a;   // null: A does not take part
    qvPhysicsObject* b;   // null: B does not take part (or is the world)
    // Both placements are set even when a side does not take part, because directions and points
    // are still carried through them.
    const qvM34* ma;
    const qvM34* mb;
    float dt;
};

// The world point velocity of a point given in the body's space.
qvV3 ConstraintVelocityAt(const QV::Lump* lump, const qvM34& m, const qvV3& point) {
    // The world, or a lump without a physics object, counts as standing still.
    const qvPhysicsObject* body = ConstraintBodyOf(lump);
    if (!body) return {0.0f, 0.0f, 0.0f};
    qvV3 lever;
    // The spin turns the body about its centre of mass, so the lever is measured from there and
    // not from the body's origin.
    qv_V3_SubTo(&lever, point, body->centreOfMass);
    qvV3 v;
    qv_Physics_PointVelocity(&m, lump, lever, &v);
    return v;
}

// Damper (kind 6) and brake (kind 3): the relative rotation about the shared axis.
void ConstraintStepAxisDamper(qvDynConstraint* c, const qvConstraintSides& s, bool brake) {
    // The sum of the two stored axes, both in A's space, gives the direction midway between them
    // when the bodies have drifted apart. Exactly opposite axes sum to zero, which makes the
    // inverse inertia zero, and the step then ends below.
    const qvV3 axis = ConstraintUnit(ConstraintSum(c->axisA, qv_Physics_DirectionInto(c->axisB, *s.mb, *s.ma)));
    // Spin is stored in each body's own frame, so B needs the axis in its own space.
    const qvV3 axis_b = qv_Physics_DirectionInto(axis, *s.ma, *s.mb);
    const qvPhysicsObject* a_body = ConstraintBodyOf(c->a);
    const qvPhysicsObject* b_body = ConstraintBodyOf(c->b);
    float inverse = a_body ? ConstraintAboutAxis(a_body, axis) : 0.0f;
    // A B that does not take part adds nothing here, which makes it immovable, yet its spin still
    // counts in the relative speed below.
    if (s.b) inverse += ConstraintAboutAxis(b_body, axis_b);
    // Neither side can turn: nothing to damp, and no division by zero.
    if (!(inverse > 0.0f)) return;
    float speed = a_body ? qv_V3_Dot(a_body->omega, axis) : 0.0f;
    if (b_body) speed -= qv_V3_Dot(b_body->omega, axis_b);
    // The impulse that would bring the relative spin exactly to zero. A speed of 6 and an inverse
    // inertia of 0.5 give -12, and -12 x 0.5 takes off the whole 6.
    const float stop = -(speed / inverse);
    float g;
    if (brake) {
        // The brake applies the stopping impulse, up to what its torque can deliver in one step.
        // With a limit of 100 and a step of 0.02 that is 2, so the speed of 6 above falls to 5; a
        // nearly stopped pair is held at zero instead of being driven back and forth.
        const float most = c->torqueLimit * s.dt;
        g = std::fabs(stop) > most ? std::copysign(most, stop) : stop;
    } else {
        g = -(c->rate * speed * s.dt);
        // A high rate or a long step could ask for more than the stopping impulse and reverse the
        // spin, so the damper is held to it.
        if (std::fabs(stop) < std::fabs(g)) g = stop;
        // The callback is asked when the torque is above the threshold; both sides of the
        // comparison are scaled by the step. A stop answer drops this step's impulse and leaves
        // the record in the list.
        if (c->weakness && std::fabs(g) > c->threshold * s.dt &&
            c->weakness(c->a, c->b, c, c->threshold) == kQvConstraintStopDamper) {
            return;
        }
    }
    qvV3 impulse;
    // Equal and opposite impulses, each in its own body's frame. A side that does not take part is
    // skipped and its share is dropped.
    if (s.a) {
        qv_V3_ScaleTo(&impulse, axis, g);
        ConstraintAddAngularImpulse(s.a, impulse);
    }
    if (s.b) {
        qv_V3_ScaleTo(&impulse, axis_b, -g);
        ConstraintAddAngularImpulse(s.b, impulse);
    }
}

void ConstraintStepAxisAlignment(qvDynConstraint* c, const qvConstraintSides& s) {
    const qvV3 target = qv_Physics_DirectionInto(c->axisB, *s.mb, *s.ma);
    // The cross product gives the axis to turn A about so that its axis moves towards B's. This
    // kind turns A alone, and B receives no counter-push.
    const qvV3 e = qv_V3_CrossOf(c->axisA, target);
    const float sine = qv_V3_Length(e);
    // Set before the early return, so the flag is refreshed even when A does not take part.
    // qv_Physics_HasActiveDynConstraint reads it. A sine of 0.02 is a little over one degree.
    c->misaligned = sine > kQvMisalignedSine ? 1 : 0;
    if (sine <= kQvConstraintTinyLength || !s.a) return;
    const float angle = qv_ATan2(sine, qv_V3_Dot(c->axisA, target));
    // e has the length of the sine, so dividing by the sine leaves a push in proportion to the
    // angle. With a sine of 0.5 (30 degrees, 0.524 rad), a stiffness of 100 and a step of 0.02, k
    // is 2.09 and the impulse 1.05. The return above keeps the sine from being zero here.
    const float k = angle * c->stiffness * s.dt / sine;
    const qvV3 inv = ConstraintInverseInertia(s.a);
    // Worked out on a copy, because a frozen body is woken just when the resulting spin is large
    // enough.
    qvV3 omega = s.a->omega;
    omega.x += inv.x * e.x * k;
    omega.y += inv.y * e.y * k;
    omega.z += inv.z * e.z * k;
    if (s.a->frozen) {
        if (qv_V3_LengthSquared(omega) > kQvAlignmentWakeSpeedSquared) {
            s.a->omega = omega;
            qv_Physics_Unfreeze(c->a);
        } else {
            // Too small a push to wake a frozen body for.
            s.a->omega = {0.0f, 0.0f, 0.0f};
        }
    } else {
        s.a->omega = omega;
    }
    s.a->changedMask |= qv_Physics_AttributeBit(kQvAttrOmega);
}

// The signed angle, about the axis, from `from` to `to`.
float ConstraintTwistAngle(const qvV3& from, const qvV3& to, const qvV3& axis) {
    // The sine is signed by the axis, so the result covers a full turn, from minus pi to pi. Both
    // directions are expected to lie across the axis.
    const float sine = qv_V3_Dot(qv_V3_CrossOf(from, to), axis);
    const float cosine = qv_V3_Dot(from, to);
    // Handled first because the division below would be by zero, or nearly so.
    if (std::fabs(cosine) <= std::fabs(sine) * kQvRightAngleRatio) return sine < 0.0f ? -kQvConstraintHalfPi : kQvConstraintHalfPi;
    float angle = std::atan(sine / cosine);
    // atan covers just the half circle around zero; a negative cosine means the other half. A sine
    // of 0.5 with a cosine of -0.866 gives -0.524 from atan, and adding pi makes it 2.618, which
    // is 150 degrees.
    if (cosine < 0.0f) angle += sine < 0.0f ? -kQvConstraintPi : kQvConstraintPi;
    return angle;
}

void ConstraintStepTwistSpring(qvDynConstraint* c, const qvConstraintSides& s) {
    // Done in each step that A takes part in, whatever the twist, so this spring keeps A from
    // staying frozen.
    if (s.a) qv_Physics_Unfreeze(c->a);
    const qvV3 axis_a = c->axisA;
    // The whole measurement is made in A's space, so B's axis and reference are carried there
    // first.
    const qvV3 axis_b = qv_Physics_DirectionInto(c->axisB, *s.mb, *s.ma);
    const qvV3 reference_b = qv_Physics_DirectionInto(c->referenceB, *s.mb, *s.ma);
    // Take out the swing: the shortest rotation that maps axis B onto axis A carries B's reference into
    // A's frame; what is left between the references is the twist. Nearly opposite axes turn half a turn
    // about any axis across them.
    const float m = qv_V3_Dot(axis_b, axis_a);
    qvV3 about_swing = qv_V3_CrossOf(axis_b, axis_a);
    float sine = qv_V3_Length(about_swing);
    if (sine > kQvConstraintTinyLength) {
        qv_V3_ScaleTo(&about_swing, about_swing, 1.0f / sine);
    } else if (m < 0.0f) {
        qv_V3_Perpendicular(&about_swing, axis_a);
        about_swing = ConstraintUnit(about_swing);
        sine = 0.0f;
    }
    // Axes that already agree need no turn, and about_swing then has no usable direction, so the
    // reference is used as it is.
    const qvV3 turned = sine > kQvConstraintTinyLength || m < 0.0f ? ConstraintRotate(reference_b, about_swing, m, sine) : reference_b;
    // Measured from B's reference to A's, so that the torque below turns A back to where it started.
    const float angle = ConstraintTwistAngle(turned, c->referenceA, axis_a);
    // The angle jumps between pi and minus pi when the twist passes half a turn, and this counts
    // the jump. Going from 170 to -175 degrees adds one turn, so the total is 360 - 175 = 185.
    // Testing against a quarter turn keeps an ordinary pass through zero from being counted.
    if (angle < -kQvConstraintHalfPi && c->previousAngle >= kQvConstraintHalfPi) c->turns += 1.0f;
    if (angle >= kQvConstraintHalfPi && c->previousAngle < -kQvConstraintHalfPi) c->turns -= 1.0f;
    // Stored before the weakness check can return, so the turn count stays right through steps in
    // which the spring is told not to act.
    c->previousAngle = angle;
    // The total twist includes whole turns, so the torque keeps growing as the bodies are wound up
    // further.
    const float v = (c->turns * 2.0f * kQvConstraintPi + angle) * c->stiffness;
    if (c->weakness && v > c->threshold && c->weakness(c->a, c->b, c, c->threshold) == kQvConstraintStopSpring) return;
    // The torque acts about the direction midway between the two axes. Nearly opposite axes have
    // almost no sum, and A's own axis is used instead.
    const qvV3 about = qv_V3_LengthSquared(ConstraintSum(axis_a, axis_b)) > kQvConstraintTinyLength ? ConstraintUnit(ConstraintSum(axis_a, axis_b)) : axis_a;
    qvV3 impulse;
    if (s.b) {
        qv_V3_ScaleTo(&impulse, qv_Physics_DirectionInto(about, *s.ma, *s.mb), v * s.dt);
        ConstraintAddAngularImpulse(s.b, impulse);
    }
    if (s.a) {
        qv_V3_ScaleTo(&impulse, about, -v * s.dt);
        ConstraintAddAngularImpulse(s.a, impulse);
    }
}

// An impulse along the world direction: A gets it at its point, B the opposite at its point.
void ConstraintPushPoints(qvDynConstraint* c, const qvConstraintSides& s, const qvV3& impulse) {
    // The pair shares one impulse, but a side that does not take part is left alone and acts as a
    // fixed anchor.
    if (s.a) {
        qv_Physics_Unfreeze(c->a);
        qv_Physics_ApplyImpulseAtPoint(c->a, impulse, 1.0f, c->pointA);
    }
    if (s.b) {
        qv_Physics_Unfreeze(c->a);
        qv_Physics_ApplyImpulseAtPoint(c->b, impulse, -1.0f, c->pointB);
    }
}

void ConstraintStepPointPair(qvDynConstraint* c, const qvConstraintSides& s) {
    qvV3 world_a, world_b, d;
    qv_V3_MulM34To(&world_a, c->pointA, *s.ma);
    qv_V3_MulM34To(&world_b, c->pointB, *s.mb);
    // Points from A to B, so a positive impulse along it pulls the two together, since B receives
    // the opposite one.
    qv_V3_SubTo(&d, world_b, world_a);
    const float g = qv_V3_Length(d);
    qvV3 u{0.0f, 0.0f, 0.0f};
    // Points that coincide have no line between them; u stays zero and so does the impulse.
    if (g > kQvConstraintTinyLength) qv_V3_ScaleTo(&u, d, 1.0f / g);
    qvV3 impulse{0.0f, 0.0f, 0.0f};
    switch (c->kind) {
    case kQvConstraintDistanceSpring: {
        qvV3 force{0.0f, 0.0f, 0.0f};
        // Positive when stretched and negative when squeezed. A distance of 3 with a rest length
        // of 2 and a stiffness of 50 gives a force of 50, and a step of 0.02 makes it an impulse
        // of 1.
        if (g > kQvConstraintTinyLength) qv_V3_ScaleTo(&force, u, (g - c->restLength) * c->stiffness);
        // Comparing squares avoids a square root and treats stretch and squeeze alike.
        if (c->weakness && qv_V3_LengthSquared(force) > c->threshold * c->threshold &&
            c->weakness(c->a, c->b, c, c->threshold) == kQvConstraintStopSpring) {
            return;
        }
        qv_V3_ScaleTo(&impulse, force, s.dt);
        break;
    }
    case kQvConstraintLineFriction: {
        qvV3 relative;
        qv_V3_SubTo(&relative, ConstraintVelocityAt(c->b, *s.mb, c->pointB), ConstraintVelocityAt(c->a, *s.ma, c->pointA));
        // The relative velocity is B's minus A's, so a positive part along u means the points are
        // moving apart, and a pull together opposes that. The size is the fixed push whatever the
        // speed; a speed of exactly zero counts as moving apart.
        const float sign = qv_V3_Dot(relative, u) >= 0.0f ? 1.0f : -1.0f;
        qv_V3_ScaleTo(&impulse, u, sign * c->push * s.dt);
        break;
    }
    default: {  // the line damper
        qvV3 relative;
        qv_V3_SubTo(&relative, ConstraintVelocityAt(c->b, *s.mb, c->pointB), ConstraintVelocityAt(c->a, *s.ma, c->pointA));
        const float load = qv_V3_Dot(relative, u) * s.dt * c->rate;
        if (c->weakness && load > c->threshold &&
            c->weakness(c->a, c->b, c, c->threshold) == kQvConstraintStopDamper) {
            return;
        }
        qv_V3_ScaleTo(&impulse, u, load * s.dt);
        break;
    }
    }
    ConstraintPushPoints(c, s, impulse);
}

void ConstraintEvaluate(qvDynConstraint* c, float dt) {
    const bool a_on = ConstraintTakesPart(c->a);
    const bool b_on = ConstraintTakesPart(c->b);
    // One side is enough to go on. With neither taking part the record keeps its last state,
    // including the misaligned flag.
    if (!a_on && !b_on) return;
    const qvConstraintSides s{a_on ? ConstraintBodyOf(c->a) : nullptr, b_on ? ConstraintBodyOf(c->b) : nullptr, &qv_Physics_PlacementOf(c->a),
                        &qv_Physics_PlacementOf(c->b), dt};
    switch (c->kind) {
    case kQvConstraintAxisDamper: ConstraintStepAxisDamper(c, s, false); break;
    case kQvConstraintAxisBrake: ConstraintStepAxisDamper(c, s, true); break;
    case kQvConstraintAxisAlignment: ConstraintStepAxisAlignment(c, s); break;
    case kQvConstraintTwistSpring: ConstraintStepTwistSpring(c, s); break;
    case kQvConstraintDistanceSpring:
    case kQvConstraintLineFriction:
    case kQvConstraintLineDamper: ConstraintStepPointPair(c, s); break;
    case kQvConstraintAngularDamping:
        if (s.a) {
            // For this kind referenceA is not a direction: it holds one decay factor per body
            // axis, worked out in qv_DynConstraint_AddAngularDamping.
            s.a->omega = {s.a->omega.x * c->referenceA.x, s.a->omega.y * c->referenceA.y, s.a->omega.z * c->referenceA.z};
            s.a->changedMask |= qv_Physics_AttributeBit(kQvAttrOmega);
        }
        break;
    default: break;
    }
}

}  // namespace

// ---- Pool and list ------------------------------------------------------------------------------------------

int qv_DynConstraint_CreatePool() {
    qvDynConstraintState& s = ConstraintState();
    // Safe to repeat: an existing pool is kept. The allocator also calls this when no pool exists
    // yet, so creating it up front is optional.
    if (s.pool) return 0;
    s.pool = qv_MemPool_Create(sizeof(qvDynConstraint), kQvConstraintsPerBunch, 1);
    return s.pool ? 0 : kQvConstraintErrNoMemory;
}

void qv_DynConstraint_DestroyPool() {
    qvDynConstraintState& s = ConstraintState();
    // The listed records go back one by one before the pool: a pool whose slots come from the system
    // heap (the sanitizer builds) cannot free the slots still in use when it is destroyed.
    for (qvDynConstraint* c = s.first; c;) {
        // Read before the record is freed. This must not run during a step, whose walk would go on
        // through freed records.
        qvDynConstraint* next = c->next;
        qv_MemPool_Free(s.pool, c);
        c = next;
    }
    if (s.pool) qv_MemPool_Destroy(s.pool);
    // Resets the list ends together with the pool pointer, so a later allocation starts with a new
    // pool and an empty list.
    s = qvDynConstraintState{};
}

qvDynConstraint* qv_DynConstraint_Alloc(QV::Lump* a) {
    qvDynConstraintState& s = ConstraintState();
    // The pool is made on first use, and each record comes zeroed, which the creators rely on.
    auto* c = static_cast<qvDynConstraint*>((s.pool || qv_DynConstraint_CreatePool() == 0)
                                                ? qv_MemPool_Alloc(s.pool, QV_MEM_ZERO)
                                                : nullptr);
    if (!c) {
        qv_Error_Set(kQvConstraintErrNoMemory);
        return nullptr;
    }
    c->a = a;
    (s.last ? s.last->next : s.first) = c;
    // New records go to the end, so the step evaluates them in the order of creation. An empty
    // list must have a null last, or the append would miss first.
    s.last = c;
    return c;
}

int qv_DynConstraint_Remove(qvDynConstraint* record) {
    // Listed first: a record that was removed may already be back in the pool.
    if (!record || !ConstraintIsListed(record) || record->removed) return kQvConstraintErrNotListed;
    qvDynConstraintState& s = ConstraintState();
    if (s.stepping) {
        // The step is walking the list: the record stays linked (and is skipped) until the walk ends.
        record->removed = 1;
        // Tells the step that a sweep is needed once the walk is over. A weakness callback runs
        // inside the walk, so it may remove records, even its own.
        s.removedWhileStepping = true;
        return 0;
    }
    ConstraintUnlink(record);
    return 0;
}

void qv_DynConstraint_RemoveAllFor(QV::Lump* lump) {
    if (!lump) return;
    qvDynConstraint* c = ConstraintState().first;
    while (c) {
        // Outside a step the removal frees c at once, so the next record is read first.
        qvDynConstraint* next = c->next;
        // Matches the lump on either side. Records hold plain lump pointers, so this has to be
        // called before a lump goes away.
        if ((c->a == lump || c->b == lump) && !c->removed) qv_DynConstraint_Remove(c);
        c = next;
    }
}

void qv_DynConstraint_CopyFor(QV::Lump* lump, QV::Lump* template_lump) {
    if (!lump || !template_lump || lump == template_lump) return;
    // Only the records that exist now: the copies are appended behind them.
    qvDynConstraint* end = ConstraintState().last;
    // Copies records in which the template is A; those that name it just as B are left out.
    for (qvDynConstraint* c = ConstraintState().first; c; c = c->next) {
        if (c->a == template_lump && !c->removed) {
            qvDynConstraint* copy = qv_DynConstraint_Alloc(lump);
            // Copies made before a failed allocation stay in the list.
            if (!copy) return;
            // The assignment copies the template's next as well, which would link the list back
            // into itself, so the copy's own link is saved and put back.
            qvDynConstraint* keep_next = copy->next;
            *copy = *c;
            copy->next = keep_next;
            copy->a = lump;
            // A copy that was tied to another lump is tied to the new lump's parent. A null B, the
            // world, stays null.
            if (copy->b) copy->b = qv_Physics_GetParentLump(lump);
        }
        if (c == end) break;
    }
}

bool qv_Physics_HasActiveDynConstraint(QV::Lump* lump) {
    for (const qvDynConstraint* c = ConstraintState().first; c; c = c->next) {
        // Relies on the flag from the most recent alignment step, so a new record counts as
        // inactive until it has been evaluated.
        if (c->a == lump && !c->removed && c->misaligned) return true;
    }
    return false;
}

qvDynConstraint* qv_DynConstraint_First() { return ConstraintState().first; }

// ---- Creators -----------------------------------------------------------------------------------------------

qvDynConstraint* qv_DynConstraint_AddTwistSpring(QV::Lump* a, QV::Lump* b, float stiffness, const qvV3& axis) {
    qvDynConstraint* c = ConstraintMake(a, b, kQvConstraintTwistSpring);
    if (!c) return nullptr;
    c->stiffness = stiffness;
    ConstraintPlaceAxis(c, axis);
    // Any direction across the axis will do as the reference, since just the change of angle
    // between the two bodies matters.
    qv_V3_Perpendicular(&c->referenceB, c->axisB);
    c->referenceB = ConstraintUnit(c->referenceB);
    // The same direction as B's reference, seen from A, so the twist is zero for the placement at
    // creation.
    c->referenceA = qv_Physics_DirectionInto(c->referenceB, qv_Physics_PlacementOf(b), qv_Physics_PlacementOf(a));
    return c;
}

qvDynConstraint* qv_DynConstraint_AddAxisAlignment(QV::Lump* a, QV::Lump* b, float stiffness, const qvV3& axis_b) {
    qvDynConstraint* c = ConstraintMake(a, b, kQvConstraintAxisAlignment);
    if (!c) return nullptr;
    c->stiffness = stiffness;
    ConstraintPlaceAxis(c, axis_b);
    return c;
}

qvDynConstraint* qv_DynConstraint_AddDistanceSpring(QV::Lump* a, QV::Lump* b, const qvV3* point_a,
                                                    const qvV3* point_b, float stiffness) {
    qvDynConstraint* c = ConstraintMake(a, b, kQvConstraintDistanceSpring);
    if (!c) return nullptr;
    c->stiffness = stiffness;
    ConstraintPlacePoints(c, point_a, point_b);
    qvV3 world_a, world_b;
    qv_V3_MulM34To(&world_a, c->pointA, qv_Physics_PlacementOf(a));
    qv_V3_MulM34To(&world_b, c->pointB, qv_Physics_PlacementOf(b));
    // The distance at creation becomes the rest length, so the spring pulls or pushes once the
    // points have moved from there.
    c->restLength = qv_V3_Distance(world_a, world_b);
    return c;
}

qvDynConstraint* qv_DynConstraint_AddAxisBrake(QV::Lump* a, QV::Lump* b, float torque_limit, const qvV3& axis) {
    qvDynConstraint* c = ConstraintMake(a, b, kQvConstraintAxisBrake);
    if (!c) return nullptr;
    c->torqueLimit = torque_limit;
    ConstraintPlaceAxis(c, axis);
    return c;
}

qvDynConstraint* qv_DynConstraint_AddLineFriction(QV::Lump* a, QV::Lump* b, const qvV3* point_a, const qvV3* point_b,
                                                  float push) {
    qvDynConstraint* c = ConstraintMake(a, b, kQvConstraintLineFriction);
    if (!c) return nullptr;
    c->push = push;
    ConstraintPlacePoints(c, point_a, point_b);
    return c;
}

qvDynConstraint* qv_DynConstraint_AddAngularDamping(QV::Lump* a, float rate) {
    qvDynConstraint* c = ConstraintMake(a, nullptr, kQvConstraintAngularDamping);
    if (!c) return nullptr;
    c->rate = rate;
    const float dt = qv_Maths_GetPhysicsStep();
    const qvPhysicsObject* body = ConstraintBodyOf(a);
    const qvV3 moments = body ? body->inertia : qvV3{0.0f, 0.0f, 0.0f};
    // A moment of 0 cannot be damped through (the decay would divide by it): that axis is left alone.
    auto decay = [&](float moment) { return moment > 0.0f ? std::exp(-(rate / moment) * dt) : 1.0f; };
    // Worked out once, from the physics step and inertia at creation, so the step itself is three
    // multiplications. A rate of 2, a moment of 4 and a step of 0.02 give exp(-0.01), about 0.99
    // of the spin kept per step.
    c->referenceA = {decay(moments.x), decay(moments.y), decay(moments.z)};
    return c;
}

qvDynConstraint* qv_DynConstraint_AddAxisDamper(QV::Lump* a, QV::Lump* b, float rate, const qvV3& axis) {
    qvDynConstraint* c = ConstraintMake(a, b, kQvConstraintAxisDamper);
    if (!c) return nullptr;
    c->rate = rate;
    ConstraintPlaceAxis(c, axis);
    return c;
}

qvDynConstraint* qv_DynConstraint_AddLineDamper(QV::Lump* a, QV::Lump* b, const qvV3* point_a, const qvV3* point_b,
                                                float rate) {
    qvDynConstraint* c = ConstraintMake(a, b, kQvConstraintLineDamper);
    if (!c) return nullptr;
    c->rate = rate;
    ConstraintPlacePoints(c, point_a, point_b);
    return c;
}

qvDynConstraint* qv_DynConstraint_AddAxisSet(QV::Lump* a, QV::Lump* b, float rate, float stiffness,
                                             float torque_limit, const qvV3& axis) {
    // Makes three separate records and returns the last, the brake. If a later one fails, the
    // earlier ones stay listed; qv_DynConstraint_RemoveAllFor on either lump takes out the whole
    // set.
    if (!qv_DynConstraint_AddAxisDamper(a, b, rate, axis)) return nullptr;
    if (!qv_DynConstraint_AddAxisAlignment(a, b, stiffness, axis)) return nullptr;
    return qv_DynConstraint_AddAxisBrake(a, b, torque_limit, axis);
}

qvDynConstraint* qv_DynConstraint_AddLineSet(QV::Lump* a, QV::Lump* b, const qvV3* point_a, const qvV3* point_b,
                                             float rate, float stiffness, float push) {
    // Works like the axis set: three records over the same points, with the friction record
    // returned.
    if (!qv_DynConstraint_AddLineDamper(a, b, point_a, point_b, rate)) return nullptr;
    if (!qv_DynConstraint_AddDistanceSpring(a, b, point_a, point_b, stiffness)) return nullptr;
    return qv_DynConstraint_AddLineFriction(a, b, point_a, point_b, push);
}

// ---- The step -----------------------------------------------------------------------------------------------

void qv_Physics_PointVelocity(const qvM34* matrix, const QV::Lump* lump, const qvV3& lever_arm, qvV3* out) {
    const qvPhysicsObject* body = ConstraintBodyOf(lump);
    if (!body || !matrix) {
        *out = {0.0f, 0.0f, 0.0f};
        return;
    }
    qvV3 spin;
    // The spin and the lever are both in the body's frame, so their cross product is turned into
    // world space before the world velocity is added.
    qv_V3_MulM34RotationTo(&spin, qv_V3_CrossOf(body->omega, lever_arm), *matrix);
    qv_V3_AddTo(out, body->velocity, spin);
}

void qv_DynConstraints_Step() {
    qvDynConstraintState& s = ConstraintState();
    if (!s.first) return;
    const float dt = qv_Maths_GetPhysicsStep();
    // The step must not be started from inside itself, for example from a weakness callback: the
    // inner run would clear the flag and free records the outer walk still uses.
    QV_ASSERT(!s.stepping);
    s.stepping = true;
    for (qvDynConstraint* c = s.first; c;) {
        // Taken before the evaluation. A record appended while the last one is being evaluated
        // therefore waits for the next step.
        qvDynConstraint* next = c->next;
        if (!c->removed) ConstraintEvaluate(c, dt);
        c = next;
    }
    s.stepping = false;
    // Records removed during the walk are unlinked and freed here, when no walk holds a pointer to
    // them.
    if (s.removedWhileStepping) ConstraintSweepRemoved();
}
