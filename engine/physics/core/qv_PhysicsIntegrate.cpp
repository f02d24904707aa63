// Mass properties, the kinematic pass and the hierarchy advance.
#include "engine/physics/core/qv_PhysicsIntegrate.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cmath>

namespace {

// These bits are ORed into the body's changedMask, so the move and the turn of one pass add up
// there instead of replacing each other.
constexpr std::uint32_t kIntegrateChangedPlacement = 1, kIntegrateChangedVelocity = 2, kIntegrateChangedOmega = 4;
// Bounds the work of a very fast spin: when a step is cut into more pieces than this, the loops
// stop after 400 and the remaining pieces are not turned.
constexpr int kMaxSubSteps = 400;
constexpr int kWakeList = 18, kRestList = 19;

// Twice the spin energy, since the usual half is left out. It is only compared with itself and
// used as a ratio, where the factor cancels.
float Energy(const qvV3& w, const qvV3& i) { return i.x * w.x * w.x + i.y * w.y * w.y + i.z * w.z * w.z; }

// The turn T(p) = (p - com) R + com as a matrix.
void TurnAbout(qvM34* t, const qvM34& r, const qvV3& com) {
    *t = r;
    qvV3 turned;
    // Points are row vectors, so (p - com) R + com equals p R + (com - com R). The bracket is the
    // translation row, and it leaves the centre of mass where it was.
    qv_V3_MulM34RotationTo(&turned, com, r);
    t->m[3][0] = com.x - turned.x;
    t->m[3][1] = com.y - turned.y;
    t->m[3][2] = com.z - turned.z;
}

// Carries L through the turn's rows and divides by the moments: w_k = (row k of R . L) * inv_k.
void CarryMomentum(qvV3* w, const qvM34& r, const qvV3& l, const qvV3& inverse) {
    // The momentum l is in the body's old axes. The rows of r are the new axes expressed in the
    // old ones, so each dot product is the momentum along a new axis. The momentum stays fixed in
    // the world while omega changes whenever the moments differ.
    w->x = (r.m[0][0] * l.x + r.m[0][1] * l.y + r.m[0][2] * l.z) * inverse.x;
    w->y = (r.m[1][0] * l.x + r.m[1][1] * l.y + r.m[1][2] * l.z) * inverse.y;
    w->z = (r.m[2][0] * l.x + r.m[2][1] * l.y + r.m[2][2] * l.z) * inverse.z;
}

// No component is tested, so each moment must be nonzero before the momentum-keeping kinematic
// turns use this.
qvV3 Reciprocal(const qvV3& v) { return {1.0f / v.x, 1.0f / v.y, 1.0f / v.z}; }

// The sine of x from its series, as the integrator uses it (no trigonometric call in the inner step).
float SineSeries(float x) {
    // Nested form of x - x^3/6 + x^5/120 - x^7/5040. It suits small angles only, which the callers
    // get by cutting a fast turn into pieces.
    const float x2 = x * x;
    return x * (1.0f - x2 / 6.0f * (1.0f - x2 / 20.0f * (1.0f - x2 / 42.0f)));
}

// Goes with writes made through LumpMatrix, so the lump that owns the matrix learns of the change.
// A body without a matrixLump is passed over.
void MarkLump(qvPhysicsObject* body) {
    if (body->matrixLump) body->matrixLump->MarkMatrixDirty();
}

// The matrix the step moves: targetMatrix when the body has one, otherwise its own worldMatrix.
// With a targetMatrix set, code that reads worldMatrix directly is looking at a different matrix
// from the one written here.
qvM34& LumpMatrix(qvPhysicsObject* body) { return body->targetMatrix ? *body->targetMatrix : body->worldMatrix; }

// Applies the turn about the centre of mass to the lump matrix (in body space).
void TurnLump(qvPhysicsObject* body, const qvM34& r) {
    qvM34 t;
    // The centre of mass is in body space, so the turn is multiplied in front of the matrix. The
    // centre's world position therefore stays put, and a translation may be applied before or
    // after with the same result.
    TurnAbout(&t, r, body->centreOfMass);
    MarkLump(body);
    qv_M34_PreMul(&LumpMatrix(body), t);
}

void SingleStep(qvPhysicsObject* body, float dt) {
    qvV3& w = body->omega;
    const float length = qv_V3_Length(w);
    const float x = length * dt;
    // Turns below about 0.0001 radian are dropped. The test also catches a zero omega before the
    // division by its length.
    if (x * x < 9.999999e-9f) return;
    const qvV3 u{w.x / length, w.y / length, w.z / length};
    const float s = SineSeries(x);
    // The positive root is right only for angles under 90 degrees. qv_Physics_StepRotation comes
    // here with at most about 0.09 radian, from its limit of 0.008 on the squared angle.
    const float c = std::sqrt(std::max(0.0f, 1.0f - s * s));
    qvM34 r;
    qv_Physics_RotationFromAxis(&r, u, c, s);
    TurnLump(body, r);
    const float h = body->impulseScale;
    // Momentum in body axes, scaled by impulseScale. CarryMomentum multiplies by inverseInertia
    // afterwards, so a very small turn gives back the same omega only where inertia * impulseScale
    // * inverseInertia is 1 on each axis.
    const qvV3 l{body->inertia.x * w.x * h, body->inertia.y * w.y * h, body->inertia.z * w.z * h};
    CarryMomentum(&w, r, l, body->inverseInertia);
}

void MidpointStep(qvPhysicsObject* body, float dt) {
    qvV3& w = body->omega;
    const float length = qv_V3_Length(w);
    const float x = length * dt;
    if (x * x < 9.999999e-9f) return;
    const qvV3 u{w.x / length, w.y / length, w.z / length};
    const float h = body->impulseScale;
    const qvV3 l{body->inertia.x * w.x * h, body->inertia.y * w.y * h, body->inertia.z * w.z * h};
    const float x2 = x * x;
    // The sine of half the angle, from the same series as SineSeries with x / 2 put in: (x/2)^2 /
    // 6 becomes x^2 / 24, and the 20 and 42 become 80 and 168.
    float t = (x / 2.0f) * (1.0f - x2 / 24.0f * (1.0f - x2 / 80.0f * (1.0f - x2 / 168.0f)));
    // Keeps 1 - t * t from going negative under the root below.
    t = std::min(t, 1.0f);
    qvM34 half;
    qv_Physics_RotationFromAxis(&half, u, std::sqrt(1.0f - t * t), t);
    qvV3 mid;
    // The first half turn is only a trial. It yields the omega expected at the middle of the
    // piece, and the real turn below starts again from the untouched matrix using that omega.
    CarryMomentum(&mid, half, l, body->inverseInertia);
    const float mid_length = qv_V3_Length(mid);
    if (mid_length * dt * mid_length * dt < 9.999999e-9f) return;
    const qvV3 axis{mid.x / mid_length, mid.y / mid_length, mid.z / mid_length};
    const float s = std::clamp(SineSeries(mid_length * dt), 0.0f, 1.0f);
    qvM34 r;
    qv_Physics_RotationFromAxis(&r, axis, std::sqrt(1.0f - s * s), s);
    TurnLump(body, r);
    // Carries the momentum from the start of the piece, not the midpoint one, through the whole
    // turn, so the trial half turn leaves no trace in omega.
    CarryMomentum(&w, r, l, body->inverseInertia);
}

// Kinematic single step: the exact sine and cosine, optionally keeping the angular momentum.
void KinematicTurn(qvPhysicsObject* body, bool keep, float dt) {
    const float w = qv_V3_Length(body->omega);
    const float angle = w * dt;
    // Also covers a zero omega, which would otherwise be divided by just below.
    if (angle < 0.0001f) return;
    qvV3 axis{body->omega.x / w, body->omega.y / w, body->omega.z / w};
    qv_V3_NormaliseTo(&axis, axis);
    qvM34 r, t;
    qv_Physics_RotationFromAxis(&r, axis, std::cos(angle), std::sin(angle));
    TurnAbout(&t, r, body->centreOfMass);
    qv_M34_PreMul(&body->worldMatrix, t);
    body->changedMask |= kIntegrateChangedPlacement;
    // With keep unset, omega holds its value in body axes. With keep set, the momentum is held in
    // the world instead, and omega is worked out again in the turned axes.
    if (keep) {
        const qvV3 l{body->inertia.x * body->omega.x, body->inertia.y * body->omega.y, body->inertia.z * body->omega.z};
        CarryMomentum(&body->omega, r, l, Reciprocal(body->inertia));
        body->changedMask |= kIntegrateChangedOmega;
    }
}

void KinematicMidpoint(qvPhysicsObject* body, float dt) {
    const qvV3 l{body->inertia.x * body->omega.x, body->inertia.y * body->omega.y, body->inertia.z * body->omega.z};
    // The length is divided by without a test. qv_Physics_IntegrateRotation calls this only after
    // finding a clearly nonzero squared angle, and later pieces start from a turned, still nonzero
    // momentum.
    const float w = qv_V3_Length(body->omega);
    const float half = w * dt / 2.0f;
    qvV3 axis{body->omega.x / w, body->omega.y / w, body->omega.z / w};
    qv_V3_NormaliseTo(&axis, axis);
    qvM34 rh;
    qv_Physics_RotationFromAxis(&rh, axis, std::cos(half), std::sin(half));
    const qvV3 inverse = Reciprocal(body->inertia);
    qvV3 mid;
    CarryMomentum(&mid, rh, l, inverse);
    const float mid_length = qv_V3_Length(mid);
    // Without a midpoint spin there is no axis to turn about, so the body and its omega stay as
    // they were.
    if (mid_length == 0.0f) return;
    const float angle = mid_length * dt;
    const qvV3 mid_axis{mid.x / mid_length, mid.y / mid_length, mid.z / mid_length};
    qvM34 r, t;
    qv_Physics_RotationFromAxis(&r, mid_axis, std::cos(angle), std::sin(angle));
    TurnAbout(&t, r, body->centreOfMass);
    qv_M34_PreMul(&body->worldMatrix, t);
    CarryMomentum(&body->omega, r, l, inverse);
    body->changedMask |= kIntegrateChangedPlacement | kIntegrateChangedOmega;
}

void RunBodyList(qvPhysicsObject* body, int list) {
    // The call-backs are looked up by the lump's holder, so a body without a lump, or a list with
    // nothing in it, runs none.
    if (body->lump && qv_DynCallbackRegistry_List(list))
        qv_DynCallback_RunForTarget(qv_Physics_HolderOf(body->lump), qv_DynCallbackRegistry_List(list));
}

qvV3 Translation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
void Translate(qvM34* m, const qvV3& d) {
    m->m[3][0] += d.x;
    m->m[3][1] += d.y;
    m->m[3][2] += d.z;
}

// parent anchor in world minus child anchor in world, through the lump matrices.
qvV3 AnchorGap(qvPhysicsObject* child, qvPhysicsObject* parent, const qvPhysicsJoint* joint) {
    // anchorB is in the parent's space and anchorA in the child's. Adding the result to the
    // child's translation puts its anchor exactly on the parent's.
    qvV3 p, c;
    qv_V3_MulM34To(&p, joint->anchorB, LumpMatrix(parent));
    qv_V3_MulM34To(&c, joint->anchorA, LumpMatrix(child));
    return {p.x - c.x, p.y - c.y, p.z - c.z};
}

// Moves the child's lump along the joint's free linear directions so its anchor meets the parent's.
bool CloseLinearGap(qvPhysicsObject* child, qvPhysicsObject* parent, const qvPhysicsJoint* joint, bool report) {
    qvV3 x = AnchorGap(child, parent, joint);
    qvM34& m = LumpMatrix(child);
    qvV3 a, b;
    // The linear axes are stored in the parent's space, so they are turned with its current
    // matrix, and the parent must already be in place.
    qv_V3_MulM34RotationTo(&a, joint->linearAxis1, LumpMatrix(parent));
    qv_V3_MulM34RotationTo(&b, joint->linearAxis2, LumpMatrix(parent));
    // The low byte is how many linear directions the joint holds: 0 leaves the child alone, 3
    // closes the whole gap. With type 1, a gap of (3, 4, 5) and a = (1, 0, 0), the child moves by
    // (3, 0, 0) and keeps its freedom along y and z.
    switch (joint->type & 0xFF) {
    case 0: return true;
    case 1: {
        qvV3 d;
        qv_V3_ScaleTo(&d, a, qv_V3_Dot(x, a));
        Translate(&m, d);
        return true;
    }
    case 2: {
        qvV3 d;
        const float along_b = qv_V3_Dot(x, b);
        qv_V3_ScaleTo(&d, b, along_b);
        Translate(&m, d);
        qv_V3_AddScaledTo(&x, x, b, along_b);
        qv_V3_ScaleTo(&d, a, qv_V3_Dot(x, a));
        Translate(&m, d);
        return true;
    }
    case 3:
        Translate(&m, x);
        return true;
    default:
        if (report) qv_Physics_Error(kQvPhysErrJointKind, "Linear joint unknown");
        return false;
    }
}

// Turns the lump so that its hinge axis lines up with the target axis (world).
void AlignHinge(qvPhysicsObject* body, const qvV3& axis_in_body, const qvV3& target_world) {
    qvV3 current;
    qv_V3_MulM34RotationTo(&current, axis_in_body, LumpMatrix(body));
    qvV3 cross;
    qv_V3_CrossTo(&cross, current, target_world);
    const float length = qv_V3_Length(cross);
    // With nearly parallel axes the cross product gives no axis to turn about, so the body is left
    // as it stands. Exactly opposed axes end here too.
    if (length <= kQvEpsilon) return;
    const qvV3 turn{cross.x / length, cross.y / length, cross.z / length};
    float angle = qv_ASin(std::clamp(qv_V3_Dot(cross, turn), -1.0f, 1.0f));
    // The arc sine only reaches 90 degrees, so the dot product tells the two cases apart. Axes 120
    // degrees apart give a sine of 0.866 and an arc sine of 60 degrees; the negative dot product
    // turns that into 180 - 60 = 120.
    if (qv_V3_Dot(current, target_world) < 0.0f) angle = 3.14159265f - angle;
    qvM34 r;
    qv_Physics_RotationFromAxis(&r, turn, std::cos(angle), std::sin(angle));
    qvM34& m = LumpMatrix(body);
    // The turn is in world axes, so it is multiplied behind the matrix and would swing the
    // translation round the world origin as well. Saving and restoring it makes the lump turn in
    // place. The joint anchor still shifts, so callers close the linear gap afterwards.
    const qvV3 keep = Translation(m);
    qv_M34_PostMul(&m, r);
    m.m[3][0] = keep.x;
    m.m[3][1] = keep.y;
    m.m[3][2] = keep.z;
    MarkLump(body);
}

// The angular part of a jointed body by the high byte of its joint type.
void AdvanceAngular(qvPhysicsObject* body, qvPhysicsJoint* joint, const qvM34* hinge_target_matrix, bool free_rotation,
                    bool stored, float dt) {
    // The high byte is the angular kind: 2 is a hinge, 3 holds the rotation, and lower values spin
    // freely. Type 0x0203 is a hinge whose anchor is held in all three linear directions.
    const int angular = (joint->type >> 8) & 0xFF;
    // 1023 is 0x3FF, so this rejects a high byte above 3. The cast looks at the low 16 bits only,
    // and a negative type such as -1 becomes 65535 and is rejected too.
    if (static_cast<std::uint16_t>(joint->type) > 1023) {
        qv_Physics_Error(kQvPhysErrJointType, nullptr);
        return;
    }
    if (free_rotation || (angular != 2 && angular != 3)) {
        qv_Physics_StepRotation(body, dt);
        return;
    }
    if (angular == 2) {
        qv_Physics_StepRotation(body, dt);
        // The hinge (free) axis, not the held axes: thirdAxisA in the body's axes, thirdAxisB in the partner's.
        qvV3 target;
        if (hinge_target_matrix) {
            qv_V3_MulM34RotationTo(&target, joint->thirdAxisB, *hinge_target_matrix);
        } else {
            // Without a partner matrix the axis is taken as already in world space.
            target = joint->thirdAxisB;
        }
        AlignHinge(body, joint->thirdAxisA, target);
        return;
    }
    if (stored) body->omegaBefore = {0.0f, 0.0f, 0.0f};
}

}  // namespace

// ---- Mass properties ---------------------------------------------------------------------------------

int qv_Physics_SetMass(QV::Lump* lump, std::int32_t substance, float mass, float density, const qvV3* centre,
                       const qvV3* inertia, bool keep_shape_bounds) {
    // The order matters: the density needs the mass, and the default centre and moments read the
    // bounds that the density branch may have just refreshed.
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return kQvPhysErrNoBody;
    void* holder = qv_Physics_HolderOf(lump);
    qvShape* shape = body->shape;
    qv_DynController_SetAttribute(holder, kQvAttrMass, &mass, 0, 0, nullptr);

    // A density of zero asks for one worked out from the shape. The bounds are refreshed on this
    // path only; with a density given, the centre and moments below use the bounds as they stand.
    if (density == 0.0f) {
        if (shape) {
            if (!keep_shape_bounds) shape->UpdateBounds(false);
            float volume = 0.0f;
            for (const qvForm* form = shape->forms; form; form = form->next) volume += qv_Form_Volume(*form);
            const qvBox& b = shape->bounds;
            const float box = (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z);
            // Overlapping forms are counted once each, so their sum can exceed the space they
            // fill, and the bounding box caps it. Forms adding up to 3 in a 2 by 1 by 1 box count
            // as 2, and a mass of 10 then gives a density of 5. Without any volume the density is
            // 1.
            if (box <= volume) volume = box;
            density = volume > 0.0f ? mass / volume : 1.0f;
        } else {
            density = 1.0f;
        }
    }
    qv_DynController_SetAttribute(holder, kQvAttrDensity, &density, 0, 0, nullptr);

    qvV3 com{0.0f, 0.0f, 0.0f};
    if (centre) {
        com = *centre;
    } else if (shape) {
        com = {(shape->bounds.min.x + shape->bounds.max.x) * 0.5f, (shape->bounds.min.y + shape->bounds.max.y) * 0.5f,
               (shape->bounds.min.z + shape->bounds.max.z) * 0.5f};
    }
    qv_DynController_SetAttribute(holder, kQvAttrCentreOfMass, &com, 0, 0, nullptr);

    qvV3 moments;
    if (inertia) {
        moments = *inertia;
    } else {
        // A shape without forms, or no shape at all, is treated as a unit cube, so a positive mass
        // never gets zero moments by default.
        qvV3 e{1.0f, 1.0f, 1.0f};
        if (shape && shape->forms) {
            e = {shape->bounds.max.x - shape->bounds.min.x, shape->bounds.max.y - shape->bounds.min.y,
                 shape->bounds.max.z - shape->bounds.min.z};
        }
        // The moments of a solid box are mass / 12 times the sums of its squared sides. Mass 12
        // and sides 1, 2, 3 give (13, 10, 5). They are taken about the middle of the box, even
        // when the caller passes another centre.
        const float k = mass * 0.083333336f;
        moments = {k * (e.y * e.y + e.z * e.z), k * (e.x * e.x + e.z * e.z), k * (e.x * e.x + e.y * e.y)};
    }
    qv_DynController_SetAttribute(holder, kQvAttrInertia, &moments, 0, 0, nullptr);
    qv_DynController_SetAttribute(holder, kQvAttrSubstance, &substance, 0, 0, nullptr);
    // Setting the mass also stops the body, so a caller that wants it moving must give the
    // velocity and omega afterwards.
    const qvV3 zero{0.0f, 0.0f, 0.0f};
    qv_DynController_SetAttribute(holder, kQvAttrVelocity, &zero, 0, 0, nullptr);
    qv_DynController_SetAttribute(holder, kQvAttrOmega, &zero, 0, 0, nullptr);
    // A new mass ends the body's rest; a lump parked out of the world comes back into it, and only then is
    // there a change of its pool flag for the replay to record.
    body->frozen = 0;
    body->atRest = 0;
    if (lump->poolFlags & kQvLumpOutOfWorld) {
        lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvLumpOutOfWorld);
        const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
        if (services.recordOutOfWorld) services.recordOutOfWorld(lump);
    }
    body->massTime = qv_Time_GetMechanicsMs();
    return 0;
}

// ---- Kinematic motion ----------------------------------------------------------------------------------

void qv_Physics_MoveByVelocity(qvPhysicsObject* body, float dt) {
    // A body at rest returns before frozen is cleared, and that is how qv_Physics_KinematicPass
    // learns that nothing moved.
    if (body->velocity.x == 0.0f && body->velocity.y == 0.0f && body->velocity.z == 0.0f) return;
    Translate(&body->worldMatrix, qvV3{body->velocity.x * dt, body->velocity.y * dt, body->velocity.z * dt});
    body->changedMask |= kIntegrateChangedPlacement;
    body->frozen = 0;
}

// Records omega first, so omegaBefore is fresh even when the turn is too small to make. Only a
// turn that passes the size test clears frozen.
void qv_Physics_IntegrateRotation(qvPhysicsObject* body, bool keep, float dt) {
    QV_ASSERT_MSG(body, "qv_Physics_IntegrateRotation needs its body");
    body->omegaBefore = body->omega;
    if (body->omega.x == 0.0f && body->omega.y == 0.0f && body->omega.z == 0.0f) return;
    const float a2 = qv_V3_LengthSquared(body->omega) * dt * dt;
    if (a2 < 1.0e-7f) return;
    // The limit is a turn of about 0.087 radian, or 5 degrees. Smaller turns, and turns that do
    // not keep the momentum, are made in one piece.
    if (keep && a2 > 0.0076154354f) {
        // One piece for each started 10 degrees or so. A turn of 25 degrees has a2 = 0.190, the
        // root comes to 2.5, and n is 3.
        const int n = static_cast<int>(std::sqrt(a2 * 32.828064f)) + 1;
        const float piece = dt / static_cast<float>(n);
        for (int i = 0; i < n && i < kMaxSubSteps; ++i) KinematicMidpoint(body, piece);
    } else {
        KinematicTurn(body, keep, dt);
    }
    body->frozen = 0;
}

void qv_Physics_KinematicPass(QV::Lump* lump, bool move, float dt, bool turn, bool keep) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    const bool was_frozen = body->frozen != 0;
    // The body is presumed at rest, and the two calls below clear the flag if they move or turn
    // it. The wake and rest lists then run only on a change of state, not on each pass. With both
    // move and turn unset, the body ends up frozen.
    body->frozen = 1;
    if (move) qv_Physics_MoveByVelocity(body, dt);
    if (turn) qv_Physics_IntegrateRotation(body, keep, dt);
    if (was_frozen && !body->frozen) RunBodyList(body, kWakeList);
    if (!was_frozen && body->frozen) RunBodyList(body, kRestList);
}

// ---- The step's integration ---------------------------------------------------------------------------------

void qv_Physics_RotationFromAxis(qvM34* out, const qvV3& u, float c, float s) {
    QV_ASSERT_MSG(out, "qv_Physics_RotationFromAxis needs its matrix");
    // u must have length 1, and c and s must belong to the same angle. Rows are the images of the
    // axes: a quarter turn about z (c = 0, s = 1) makes the first row (0, 1, 0), so x goes to y.
    const float k = 1.0f - c;
    out->m[0][0] = c + k * u.x * u.x;
    out->m[0][1] = k * u.x * u.y + s * u.z;
    out->m[0][2] = k * u.x * u.z - s * u.y;
    out->m[1][0] = k * u.x * u.y - s * u.z;
    out->m[1][1] = c + k * u.y * u.y;
    out->m[1][2] = k * u.y * u.z + s * u.x;
    out->m[2][0] = k * u.x * u.z + s * u.y;
    out->m[2][1] = k * u.y * u.z - s * u.x;
    out->m[2][2] = c + k * u.z * u.z;
    out->m[3][0] = out->m[3][1] = out->m[3][2] = 0.0f;
}

void qv_Physics_StepRotation(qvPhysicsObject* body, float dt) {
    QV_ASSERT_MSG(body, "qv_Physics_StepRotation needs its body");
    qvV3& w = body->omega;
    // Saved before the early return, because qv_Physics_AdvanceBody and the restore functions read
    // omegaBefore whether or not the body turned.
    body->omegaBefore = w;
    const float g = qv_V3_LengthSquared(w) * dt * dt;
    if (g < 1e-7f) {
        body->stateFlags2 |= kQvState2NotRotating;
        return;
    }
    body->stateFlags2 &= ~kQvState2NotRotating;
    const float e0 = Energy(w, body->inertia);
    // Carrying the momentum in finite pieces can add spin energy. After each piece omega is scaled
    // down if the energy exceeds that at the start of the step; a loss is left alone.
    auto cap = [&] {
        const float e = Energy(w, body->inertia);
        if (e > e0) qv_V3_Scale(&w, e0 / e);
    };
    if (g > 0.008f) {
        // Keeps each piece near 0.17 radian or less. An omega of 10 over 0.02 s is a turn of 0.2,
        // g is 0.04, the root of 1.32 is 1.15, and n is 2.
        const int n = static_cast<int>(std::sqrt(33.0f * g)) + 1;
        const float piece = dt / static_cast<float>(n);
        for (int i = 0; i < n && i < kMaxSubSteps; ++i) {
            MidpointStep(body, piece);
            cap();
        }
    } else {
        SingleStep(body, dt);
        cap();
    }
}

void qv_Physics_PositionWorldJointedObject(qvPhysicsObject* body, float dt) {
    qvM34& m = LumpMatrix(body);
    const qvV3 moved{body->velocity.x * dt, body->velocity.y * dt, body->velocity.z * dt};
    // While this flag is set the world joint is ignored, and the body simply follows its velocity.
    if (body->stateFlags2 & kQvState2FreeOfStoredJoint) {
        Translate(&m, moved);
        return;
    }
    const qvPhysicsJoint* joint = body->storedJoint;
    qvV3 anchor;
    qv_V3_MulM34To(&anchor, joint->anchorA, m);
    // The gap from the body's anchor to its fixed point in the world, measured before the velocity
    // is applied. The axes below are used without a turn, because the partner is the world itself.
    qvV3 e{body->worldAnchor.x - anchor.x, body->worldAnchor.y - anchor.y, body->worldAnchor.z - anchor.z};
    const qvV3 a = joint->linearAxis1, b = joint->linearAxis2;
    MarkLump(body);
    switch (joint->type & 0xFF) {
    case 0: Translate(&m, moved); break;
    case 1: {
        Translate(&m, moved);
        qvV3 d;
        qv_V3_ScaleTo(&d, a, qv_V3_Dot(e, a));
        Translate(&m, d);
        break;
    }
    case 2: {
        Translate(&m, moved);
        qvV3 d;
        const float along_b = qv_V3_Dot(e, b);
        qv_V3_ScaleTo(&d, b, along_b);
        Translate(&m, d);
        qv_V3_AddScaledTo(&e, e, b, along_b);
        qv_V3_ScaleTo(&d, a, qv_V3_Dot(e, a));
        Translate(&m, d);
        break;
    }
    // All three directions are held, so the gap alone places the body and the velocity adds
    // nothing.
    case 3: Translate(&m, e); break;
    default: qv_Physics_Error(kQvPhysErrJointKind, "in PositionWorldJointedObject"); break;
    }
}

qvPhysicsObject* qv_Physics_AdvanceBody(qvPhysicsObject* body, float dt, bool free_rotation) {
    QV_ASSERT_MSG(body, "qv_Physics_AdvanceBody needs its body");
    qvPhysicsObject* last_stored = nullptr;
    // A fatal error raised while the body moves describes it in the diagnostics log.
    qv_SetDebugLump(body->lump);
    // Parents are moved before their children, since a child is placed from its parent's new
    // matrix. The result is the last body in this walk that hangs from the world by a stored
    // joint, or null; qv_Physics_Advance uses it to pull the chain back.
    body->velocityBefore = body->velocity;
    qvPhysicsObject* parent = body->parentLump ? body->parentLump->physicsObject : nullptr;
    qvPhysicsJoint* joint = body->joint;
    qvM34& m = LumpMatrix(body);
    // A joint of type 0 holds nothing, so such a body falls through to the stored joint or to free
    // motion.
    if (joint && joint->type != 0 && parent) {
        if (body->stateFlags & kQvStatePlacedByLocal) {
            MarkLump(body);
            qv_M34_Mul(&m, body->localToParent, LumpMatrix(parent));
            // The parent's change of spin since preparation, carried into this body's axes.
            qvV3 change, world, own;
            // Each omega is in its own body's axes, so the change goes out to the world through
            // the parent's matrix and back through the transpose of the child's before it is
            // added.
            qv_V3_SubTo(&change, parent->omega, parent->omegaAtPreparation);
            qv_V3_MulM34RotationTo(&world, change, parent->worldMatrix);
            qv_V3_MulM34RotationTransposedTo(&own, world, body->worldMatrix);
            qv_V3_AddTo(&body->omega, body->omegaAtPreparation, own);
            body->omegaBefore = body->omega;
            qvV3 arm, spin, part;
            // The child's velocity is built along the chain: the parent's centre, plus the
            // parent's spin carrying the joint anchor, plus the child's own spin carrying its
            // centre round that anchor.
            qv_V3_SubTo(&arm, joint->anchorB, parent->centreOfMass);
            qv_V3_CrossTo(&spin, parent->omegaBefore, arm);
            qv_V3_MulM34RotationTo(&part, spin, parent->worldMatrix);
            qv_V3_AddTo(&body->velocity, parent->velocity, part);
            qv_V3_SubTo(&arm, body->centreOfMass, joint->anchorA);
            qv_V3_CrossTo(&spin, body->omega, arm);
            qv_V3_MulM34RotationTo(&part, spin, body->worldMatrix);
            qv_V3_Add(&body->velocity, part);
        } else {
            // The turn comes first because turning about the centre of mass moves the anchor.
            // CloseLinearGap must run last to bring it back.
            AdvanceAngular(body, joint, &LumpMatrix(parent), free_rotation, false, dt);
            // With all three directions held, CloseLinearGap places the child completely, so a
            // move by its velocity would only be undone.
            if ((joint->type & 0xFF) != 3) {
                Translate(&m, qvV3{body->velocity.x * dt, body->velocity.y * dt, body->velocity.z * dt});
            }
            MarkLump(body);
            CloseLinearGap(body, parent, joint, true);
        }
    } else if (body->storedJoint && body->storedJoint->type != 0) {
        qvPhysicsJoint* stored = body->storedJoint;
        const int angular = (stored->type >> 8) & 0xFF;
        if (static_cast<std::uint16_t>(stored->type) > 1023) {
            qv_Physics_Error(kQvPhysErrJointType, nullptr);
        } else if ((body->stateFlags2 & kQvState2FreeOfStoredJoint) || (angular != 2 && angular != 3)) {
            qv_Physics_StepRotation(body, dt);
        } else if (angular == 2) {
            qv_Physics_StepRotation(body, dt);
            AlignHinge(body, stored->thirdAxisA, stored->thirdAxisB);  // the body's hinge axis onto the world's
        } else {
            // The rotation is held by the world, so the matrix is not turned and the recorded
            // previous omega is zero.
            body->omegaBefore = {0.0f, 0.0f, 0.0f};
        }
        // Runs after the turn, so the anchor is measured with the new rotation.
        qv_Physics_PositionWorldJointedObject(body, dt);
        last_stored = body;
    } else {
        MarkLump(body);
        Translate(&m, qvV3{body->velocity.x * dt, body->velocity.y * dt, body->velocity.z * dt});
        qv_Physics_StepRotation(body, dt);
    }
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (qvPhysicsObject* found = qv_Physics_AdvanceBody(child, dt, free_rotation)) last_stored = found;
    }
    qv_SetDebugLump(nullptr);
    return last_stored;
}

// Changes positions only, leaving velocities and omegas alone. Each child is placed before its own
// children, so a shift of the parent passes down the whole tree.
void qv_Physics_PlaceJointedChildren(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_PlaceJointedChildren needs its body");
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (child->joint) {
            if (child->stateFlags & kQvStatePlacedByLocal) {
                MarkLump(child);
                qv_M34_Mul(&LumpMatrix(child), child->localToParent, LumpMatrix(body));
            } else {
                MarkLump(child);
                CloseLinearGap(child, body, child->joint, true);
            }
        }
        qv_Physics_PlaceJointedChildren(child);
    }
}

void qv_Physics_Advance(qvPhysicsObject* root, float dt, bool free_rotation) {
    qvPhysicsObject* held = qv_Physics_AdvanceBody(root, dt, free_rotation);
    // Without a body held by the world, or with one that has no jointed parent, the first pass
    // already has everything in place.
    if (!held || !held->jointedParent) return;
    // The chain hangs from the body the world holds: move each parent up to the root onto its child.
    for (qvPhysicsObject* child = held; child != root && child->parentLump && child->parentLump->physicsObject;) {
        qvPhysicsObject* parent = child->parentLump->physicsObject;
        if (child->joint) {
            // The child stays and the parent gives way, by the whole gap whatever the joint type.
            // With the parent's anchor at x = 5 and the child's at x = 4, the gap is 1 and the
            // parent moves by -1.
            const qvV3 gap = AnchorGap(child, parent, child->joint);
            MarkLump(parent);
            Translate(&LumpMatrix(parent), qvV3{-gap.x, -gap.y, -gap.z});
        }
        child = parent;
    }
    // The parents on the chain have shifted, so branches off it no longer meet them. Placing
    // everything again from the root brings those along.
    qv_Physics_PlaceJointedChildren(root);
}

// Follows activeNext from the body given, so its later siblings and their subtrees are copied as
// well. qv_Physics_RestoreOmegaTree walks the same way in reverse effect.
void qv_Physics_CopyOmegaToPrevious(qvPhysicsObject* body) {
    for (qvPhysicsObject* b = body; b; b = b->activeNext) {
        b->omegaBefore = b->omega;
        if (b->activeFirstChild) qv_Physics_CopyOmegaToPrevious(b->activeFirstChild);
    }
}

void qv_Physics_RestoreOmegaTree(qvPhysicsObject* first) {
    for (qvPhysicsObject* b = first; b; b = b->activeNext) {
        b->omega = b->omegaBefore;
        if (b->activeFirstChild) qv_Physics_RestoreOmegaTree(b->activeFirstChild);
    }
}

void qv_Physics_AlignChildTranslations(qvPhysicsObject* body) {
    if (!body) return;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (const qvPhysicsJoint* joint = child->joint) {
            // Works on worldMatrix alone and closes the whole gap, whatever the joint type holds.
            // The parent is corrected before the recursion, so errors do not add up down the
            // chain.
            qvV3 p, c;
            qv_V3_MulM34To(&p, joint->anchorB, body->worldMatrix);
            qv_V3_MulM34To(&c, joint->anchorA, child->worldMatrix);
            Translate(&child->worldMatrix, qvV3{p.x - c.x, p.y - c.y, p.z - c.z});
        }
        qv_Physics_AlignChildTranslations(child);
    }
}

void qv_Physics_SetTreeVelocity(const qvV3* velocity, qvPhysicsObject* body) {
    if (!body) return;
    // A null velocity stops the tree. Omega is cleared in either case, so the whole tree moves as
    // one without turning.
    body->velocity = velocity ? *velocity : qvV3{0.0f, 0.0f, 0.0f};
    body->omega = {0.0f, 0.0f, 0.0f};
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        qv_Physics_SetTreeVelocity(velocity, child);
    }
}

namespace {

// The kinematic turn of the tree tools; false when none is made. The turn about the omega axis leaves
// omega itself unchanged, but carrying it keeps the rounding of the turned matrix and the vector alike.
bool KinematicTurn(qvPhysicsObject* body, float dt, qvM34* turn) {
    // A frozen body does not turn, yet qv_Physics_MoveNode still moves it by its velocity.
    if (body->frozen) return false;
    const float length = qv_V3_Length(body->omega);
    const float angle = length * dt;
    if (angle < 0.0001f) return false;
    const qvV3 axis{body->omega.x / length, body->omega.y / length, body->omega.z / length};
    qv_Physics_RotationFromAxis(turn, axis, std::cos(angle), std::sin(angle));
    TurnLump(body, *turn);
    return true;
}

}  // namespace

void qv_Physics_MoveNodeRotation(qvPhysicsObject* body, float dt) {
    qvM34 turn;
    if (body) KinematicTurn(body, dt, &turn);
}

void qv_Physics_MoveNode(qvPhysicsObject* body, float dt) {
    if (!body) return;
    MarkLump(body);
    Translate(&LumpMatrix(body), qvV3{body->velocity.x * dt, body->velocity.y * dt, body->velocity.z * dt});
    qv_Physics_MoveNodeRotation(body, dt);
}

void qv_Physics_MoveAndTurnOmega(qvPhysicsObject* body, float dt) {
    if (!body) return;
    MarkLump(body);
    Translate(&LumpMatrix(body), qvV3{body->velocity.x * dt, body->velocity.y * dt, body->velocity.z * dt});
    qvM34 turn;
    if (KinematicTurn(body, dt, &turn)) {
        qvV3 carried;
        qv_V3_MulM34RotationTo(&carried, body->omega, turn);
        body->omega = carried;
    }
}

void qv_Physics_MoveTree(qvPhysicsObject* body, float dt) {
    if (!body) return;
    // Each body moves by its own velocity and omega, and no joint is closed here, so anchors may
    // drift apart unless the velocities agree.
    qv_Physics_MoveNode(body, dt);
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) qv_Physics_MoveTree(child, dt);
}

void qv_Physics_RestoreOmega(qvPhysicsObject* root) {
    // Each body of the ring is restored by itself, then its children through their sibling list.
    // Calling qv_Physics_RestoreOmegaTree on the ring body would follow its activeNext too.
    qv_Physics_ForEachInRing(root, [](qvPhysicsObject* body) {
        body->omega = body->omegaBefore;
        qv_Physics_RestoreOmegaTree(body->activeFirstChild);
    });
}
