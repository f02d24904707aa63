// Contact friction, bumpiness and conveyors.
#include "engine/physics/solver/qv_Friction.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/solver/qv_Impacts.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The first kQvFrictionRows rows: step buffer A while a tick runs, a buffer of the thread otherwise (a
// pass run outside a tick).
qvPhysicsContact* qvFrictionList() {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    static_assert(sizeof(qvPhysicsContact) * kQvFrictionRows <= sizeof(qvPhysicsContact) * kQvPhysStepBufferAContacts);
    if (scratch.bufferA) return reinterpret_cast<qvPhysicsContact*>(scratch.bufferA);
    static thread_local qvPhysicsContact own[kQvFrictionRows];
    return own;
}

// Rows beyond the first kQvFrictionRows of a step: a large island's contacts all get their friction. The
// block keeps its size between steps, so only a step larger than every earlier one allocates.
std::vector<qvPhysicsContact>& qvFrictionOverflow() {
    static thread_local std::vector<qvPhysicsContact> rows;
    return rows;
}

qvPhysicsContact& qvFrictionRow(int i) {
    QV_ASSERT_MSG(i >= 0 && i < qv_Physics_State().session.solver.frictionCount,
                  "a friction row is one listed this step");
    return i < kQvFrictionRows ? qvFrictionList()[i] : qvFrictionOverflow()[static_cast<std::size_t>(i - kQvFrictionRows)];
}

qvV3 qvFrictionMul(const qvV3& a, const qvV3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

const qvM34& qvFrictionEndPose(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

// Adds a velocity change given in the body's end-pose axes to its world velocity.
void qvFrictionAddWorldVelocity(qvPhysicsObject* body, const qvV3& change) {
    qvV3 world;
    qv_V3_MulM34RotationTo(&world, change, qvFrictionEndPose(body));
    qv_V3_Add(&body->velocity, world);
}

bool qvFrictionYields(const qvPhysicsObject* body) { return (body->stateFlags2 & kQvState2Yields) != 0; }

// A body turning slower than this (squared, rad/s) that touches only the level is stopped by its friction
// without a turn of the lever.
constexpr float kQvFrictionHardlyTurning = 1e-4f;
// A level contact held at its friction limit whose point still slides faster than this (m/s) after the
// pass leaves its body sliding.
constexpr float kQvFrictionStillSliding = 0.01f;

// The share of the pull that must lie along a surface for a body on it to slide down it.
constexpr float kQvFrictionSlopePull = 0.05f;

// Per listed row of the pass in progress: whether its friction ended at its limit (the point slid).
std::vector<std::uint8_t>& qvFrictionSaturated() {
    static thread_local std::vector<std::uint8_t> saturated;
    return saturated;
}
// The entry of the row the pass is working on; null outside the pass (a row applied alone).
thread_local std::uint8_t* t_qvFrictionSaturated = nullptr;

bool qvFrictionLevelRow(const qvPhysicsContact& row) { return row.bodyA && !(row.bodyB && row.kind != kQvContactOneSided); }

// How fast a level contact's point slides now down the surface, the way the step's pull draws it along
// (0 where the pull draws nothing along it: a pile on a flat floor jitters, it does not slide).
float qvFrictionSlidingSpeed(const qvPhysicsContact& row) {
    const qvPhysicsObject* a = row.bodyA;
    qvV3 v = a->bodyVelocity;
    if (!(qv_V3_LengthSquared(a->omega) < kQvFrictionHardlyTurning)) qv_V3_Add(&v, qv_V3_CrossOf(a->omega, row.pointA));
    qvV3 n, v_world, pull = a->velocityChange;
    qv_V3_MulM34RotationTo(&n, row.normalA, a->worldMatrix);
    qv_V3_MulM34RotationTo(&v_world, v, a->worldMatrix);
    qv_V3_AddScaled(&pull, n, -qv_V3_Dot(pull, n));
    const float along = qv_V3_Length(pull);
    if (!(along > kQvFrictionSlopePull * qv_V3_Length(a->velocityChange))) return 0.0f;
    return qv_V3_Dot(v_world, pull) / along;
}

}  // namespace

std::int32_t& qv_Physics_GripSetting() { return qv_Physics_State().session.solver.gripSetting; }

std::int32_t qv_Contact_LevelSubstance(const qvPhysicsContact& row) { return static_cast<std::int32_t>(row.worldSurface); }
bool qv_Contact_OnConveyor(const qvPhysicsContact& row) { return row.worldItem && (row.worldItemWord & kQvFaceConveyor); }

int qv_PhysForce_ContactSubstance(const qvPhysicsObject* body, const qvForm* form) {
    if (form && form->substance != 0) return form->substance;
    return body ? body->substance : 0;
}

void qv_PhysForce_SetConveyorCallBack(qvIConveyorCallBack* callback) {
    qv_Physics_State().installed.conveyor = callback;
}
qvIConveyorCallBack* qv_PhysForce_GetConveyorCallBack() { return qv_Physics_State().installed.conveyor; }

int qv_PhysForce_FrictionCount() { return qv_Physics_State().session.solver.frictionCount; }
const qvPhysicsContact& qv_PhysForce_FrictionRow(int i) { return qvFrictionRow(i); }
void qv_PhysForce_ClearFriction() { qv_Physics_State().session.solver.frictionCount = 0; }

int qv_PhysForce_ApplyContactImpulses(qvPhysicsContact* rows, const float* magnitudes, int count) {
    qvSolverState& solver = qv_Physics_State().session.solver;
    // A pair's rows are offered for its impact record while the last recording took (and always when the
    // pair changes).
    const qvPhysicsContact* last = nullptr;
    bool recorded = false;
    for (int i = 0; i < count; ++i) {
        qvPhysicsContact& row = rows[i];
        const float magnitude = magnitudes[i];
        if (magnitude == 0.0f || (row.kind & kQvContactDroppedBit)) {
            row.kind |= kQvContactDroppedBit;
            continue;
        }
        qv_PhysForce_ApplyRow(&row, magnitude);
        if ((row.kind & kQvContactAngularBit) || row.kind == kQvContactLimitDepth) continue;
        if (!last || recorded || last->bodyA != row.bodyA || last->bodyB != row.bodyB) {
            recorded = qv_PhysForce_RecordImpulse(row.bodyA, row.bodyB, magnitude, row);
        }
        last = &row;
        if (solver.frictionCount >= kQvFrictionRows) {
            std::vector<qvPhysicsContact>& overflow = qvFrictionOverflow();
            const auto at = static_cast<std::size_t>(solver.frictionCount - kQvFrictionRows);
            if (overflow.size() <= at) overflow.resize(at + 1);
        }
        qvPhysicsContact& copy = qvFrictionRow(solver.frictionCount++);
        copy = row;
        copy.fraction = magnitude;
    }
    return 0;
}

int qv_PhysForce_FrictionPass() {
    qvSolverState& solver = qv_Physics_State().session.solver;
    const int n = solver.frictionCount;
    std::vector<std::uint8_t>& saturated = qvFrictionSaturated();
    saturated.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        t_qvFrictionSaturated = &saturated[static_cast<std::size_t>(i)];
        qv_PhysForce_ApplyFriction(&qvFrictionRow(i));
    }
    t_qvFrictionSaturated = nullptr;
    // A body on the level alone slides where its friction was held at its limit and the contact's point still moves
    // along the surface once every contact of the pass had its friction (a later contact may have stopped
    // what an earlier one could not).
    for (int i = 0; i < n; ++i) {
        const qvPhysicsContact& row = qvFrictionRow(i);
        if (!qvFrictionLevelRow(row) || !saturated[static_cast<std::size_t>(i)]) continue;
        // A body among others is judged by its island (a pile's bodies jitter against one another).
        if (row.bodyA->contactBits & kQvContactBody) continue;
        if (qvFrictionSlidingSpeed(row) > kQvFrictionStillSliding) row.bodyA->slides = 1;
    }
    solver.frictionCount = 0;
    return n;
}

void qv_PhysForce_ClampSpin(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_PhysForce_ClampSpin needs its body");
    const float dt = qv_Time_GetMechanicsStep();
    const float w2 = qv_V3_LengthSquared(body->omega);
    if (!(w2 * dt * dt > 2.4649003f)) return;
    const float turn = std::sqrt(w2) * dt;
    qv_V3_Scale(&body->omega, 1.0f / (2.0f * 0.6369426f * turn));
}

void qv_PhysForce_ApplyFriction(qvPhysicsContact* row) {
    QV_ASSERT_MSG(row, "qv_PhysForce_ApplyFriction needs its row");
    qvPhysicsInstalled& installed = qv_Physics_State().installed;
    qvPhysicsObject* a = row->bodyA;
    if (!a) return;
    if (row->bodyB && row->kind != kQvContactOneSided) {
        qv_PhysForce_PairFriction(row);
        qv_PhysForce_ClampSpin(a);
        qv_PhysForce_ClampSpin(row->bodyB);
        return;
    }
    const float dt = qv_Time_GetMechanicsStep();
    float normal_impulse = row->fraction;

    // Contact velocity in A's axes and the normal in A's end-pose axes.
    qvV3 lever = row->pointA;
    if (row->kind == 1) qv_V3_Scale(&lever, 0.995f);
    qvV3 v;
    qv_V3_AddTo(&v, a->bodyVelocity, qv_V3_CrossOf(a->omega, lever));
    qvV3 n_world, n;
    qv_V3_MulM34RotationTo(&n_world, row->normalA, a->worldMatrix);
    qv_V3_MulM34RotationTransposedTo(&n, n_world, qvFrictionEndPose(a));
    qvV3 t;
    qv_V3_AddScaledTo(&t, v, n, -qv_V3_Dot(v, n));

    const int s_a = qv_PhysForce_ContactSubstance(a, row->formA);
    const int s_w = qv_Contact_LevelSubstance(*row);

    qvV3 body_velocity = a->bodyVelocity;
    if (qv_Contact_OnConveyor(*row)) {
        // The face as the contact met it: its corners from the face record while that still holds the
        // same face, else completed from the caches.
        qvConveyorFace face{static_cast<QV::Lump*>(row->worldOwner), row->worldPriority, {}};
        const auto* met = static_cast<const qvFace*>(row->worldItem);
        if (met->owner == face.owner && met->triangle == face.triangle) {
            for (int c = 0; c < 3; ++c) face.corners[c] = met->vertices[c];
        } else if (const qvDynamicsServices& services = qv_Physics_GetDynamicsServices(); services.completeConveyorFace) {
            services.completeConveyorFace(&face);
        }
        qvV3 surface{0.0f, 0.0f, 0.0f};
        if (installed.conveyor) installed.conveyor->GetSurfaceVelocity(&face, &surface);
        a->stateFlags2 |= kQvState2NeverRestsThisStep;
        qvV3 u;
        qv_V3_MulM34RotationTransposedTo(&u, surface, a->worldMatrix);
        qv_V3_Sub(&t, u);
        qv_V3_Sub(&body_velocity, u);
    }

    float s = qv_V3_Length(t);
    if (s < 0.001f) return;

    // Bumpiness: a kick along the normal at a rate set by the surface's wavelength.
    float magnitude = 0.0f, wavelength = 0.0f, irregularity = 0.0f;
    qv_Substance_GetBumpiness(s_a, s_w, &magnitude, &wavelength, &irregularity);
    if (magnitude != 0.0f) {
        const qvM34& end = qvFrictionEndPose(a);
        std::uint32_t bits_x, bits_z;
        std::memcpy(&bits_x, &end.m[3][0], sizeof bits_x);
        std::memcpy(&bits_z, &end.m[3][2], sizeof bits_z);
        const std::uint32_t d = ((bits_z << 8) ^ bits_x) & 0xFFFFu;
        if (s * dt * 65535.0f > static_cast<float>(d) * wavelength && s > magnitude / dt) {
            const float bump = (magnitude / dt) /
                               (qv_V3_Dot(row->normalA, qv_V3_CrossOf(row->scaledArmA, row->pointA)) + a->inverseMass);
            normal_impulse += bump;
            row->fraction = normal_impulse;
            qv_V3_AddScaled(&a->bodyVelocity, row->normalA, bump * a->inverseMass);
            qv_V3_AddScaled(&a->omega, row->scaledArmA, bump);
        }
    }

    // Static friction holds a body frozen at the start of the step as far as it reaches, and any point it
    // can stop; a point it cannot stop slides, held back by the dynamic friction.
    const float static_limit = qv_Substance_GetStaticFriction(s_a, s_w) * normal_impulse;
    const float dynamic_limit = qv_Substance_GetDynamicFriction(s_a, s_w) * normal_impulse;

    qvV3 e;
    qv_V3_ScaleTo(&e, t, -1.0f / s);
    qvV3 response = qvFrictionMul(a->inverseInertia, qv_V3_CrossOf(row->pointA, e));
    const float spin = qv_V3_Dot(row->normalA, a->omega);

    // A slow body spinning slowly about the contact normal comes to a stop rather than creeping; so does
    // one on the level alone that hardly turns (a box set on a slope, held at two of its corners, would
    // otherwise be set tipping about them by their friction and walk down the slope).
    const bool hardly_turning = !(a->contactBits & kQvContactBody) && qv_V3_LengthSquared(a->omega) < kQvFrictionHardlyTurning;
    if (std::fabs(spin) < 0.1f && (qv_V3_Dot(response, a->omega) < 0.0f || hardly_turning) &&
        qv_V3_LengthSquared(body_velocity) < 0.390625f && qv_V3_LengthSquared(a->omega) < 0.01f &&
        qv_Physics_State().session.solver.gripSetting == 0 && a->rollingResistance == 0.0f) {
        response = {0.0f, 0.0f, 0.0f};
        qv_V3_AddScaled(&a->omega, row->normalA, -spin);
        const float speed = qv_V3_Length(body_velocity);
        if (speed < 0.001f) return;
        qv_V3_ScaleTo(&e, body_velocity, -1.0f / speed);
        s = speed;
    }

    const float k = s / (qv_V3_Dot(e, qv_V3_CrossOf(response, row->pointA)) + a->inverseMass);
    if (std::fabs(k) < 1e-4f) return;
    const bool sticks = static_limit >= k;
    const float limit = a->frozenAtPreparation ? static_limit : dynamic_limit;
    const float impulse = sticks ? k : (limit >= k ? k : limit);
    if (t_qvFrictionSaturated) *t_qvFrictionSaturated = impulse < k ? 1 : 0;

    qv_V3_AddScaled(&a->omega, response, impulse);
    qvV3 change;
    qv_V3_ScaleTo(&change, e, impulse * a->inverseMass);
    qv_V3_Add(&a->bodyVelocity, change);
    qvFrictionAddWorldVelocity(a, change);
    qv_PhysForce_ClampSpin(a);

    if (a->contactCallBack) {
        qvV3 point;
        qv_V3_AddTo(&point, a->centreOfMass, row->pointA);
        a->contactCallBack(a->lump, nullptr, row->worldItem, impulse, s, normal_impulse, &e, &point, nullptr);
    }

    if (a->rollingResistance != 0.0f) {
        const float c = normal_impulse * a->rollingResistance * a->inverseInertia.x;
        const float w = qv_V3_Length(a->omega);
        if (c >= w) {
            a->omega = {0.0f, 0.0f, 0.0f};
        } else {
            qv_V3_Scale(&a->omega, (w - c) / w);
        }
    }
}

void qv_PhysForce_PairFriction(qvPhysicsContact* row) {
    QV_ASSERT_MSG(row, "qv_PhysForce_PairFriction needs its row");
    qvPhysicsObject* a = row->bodyA;
    qvPhysicsObject* b = row->bodyB;
    const float normal_impulse = row->fraction;
    const qvM34& end_a = qvFrictionEndPose(a);
    const qvM34& end_b = qvFrictionEndPose(b);

    // Relative sliding velocity at the contact, in A's end-pose axes.
    qvV3 va, vb, vb_world, vb_in_a, rel;
    qv_V3_AddTo(&va, a->bodyVelocity, qv_V3_CrossOf(a->omega, row->pointA));
    qv_V3_AddTo(&vb, b->bodyVelocity, qv_V3_CrossOf(b->omega, row->pointB));
    qv_V3_MulM34RotationTo(&vb_world, vb, end_b);
    qv_V3_MulM34RotationTransposedTo(&vb_in_a, vb_world, end_a);
    qv_V3_SubTo(&rel, va, vb_in_a);
    qvV3 n_world, n;
    qv_V3_MulM34RotationTo(&n_world, row->normalA, a->worldMatrix);
    qv_V3_MulM34RotationTransposedTo(&n, n_world, end_a);
    qvV3 t;
    qv_V3_AddScaledTo(&t, rel, n, -qv_V3_Dot(rel, n));
    const float s = qv_V3_Length(t);
    if (s < 0.001f) return;

    const int s_a = qv_PhysForce_ContactSubstance(a, row->formA);
    const int s_b = qv_PhysForce_ContactSubstance(b, row->formB);
    const float limit = qv_Substance_GetDynamicFriction(s_a, s_b) * normal_impulse;

    qvV3 e, e_world, e_b;
    qv_V3_ScaleTo(&e, t, -1.0f / s);
    qv_V3_MulM34RotationTo(&e_world, e, end_a);
    qv_V3_MulM34RotationTransposedTo(&e_b, e_world, end_b);
    qvV3 resp_a = qvFrictionMul(a->inverseInertia, qv_V3_CrossOf(row->pointA, e));
    qvV3 resp_b = qvFrictionMul(b->inverseInertia, qv_V3_CrossOf(row->pointB, e_b));
    float m_a = a->inverseMass, m_b = b->inverseMass;
    if (qvFrictionYields(a) != qvFrictionYields(b)) {
        if (qvFrictionYields(a)) {
            m_b = 0.0f;
            resp_b = {0.0f, 0.0f, 0.0f};
        } else {
            m_a = 0.0f;
            resp_a = {0.0f, 0.0f, 0.0f};
        }
    }
    const float k = qv_V3_Dot(e, qv_V3_CrossOf(resp_a, row->pointA)) + qv_V3_Dot(e_b, qv_V3_CrossOf(resp_b, row->pointB)) +
                    m_a + m_b;
    if (std::fabs(k) <= 1e-4f) return;
    const float impulse = std::fmin(s / k, limit);

    qv_V3_AddScaled(&a->omega, resp_a, impulse);
    qvV3 change_a, change_b;
    qv_V3_ScaleTo(&change_a, e, impulse * m_a);
    qv_V3_Add(&a->bodyVelocity, change_a);
    qvFrictionAddWorldVelocity(a, change_a);
    qv_V3_AddScaled(&b->omega, resp_b, -impulse);
    qv_V3_ScaleTo(&change_b, e_b, -impulse * m_b);
    qv_V3_Add(&b->bodyVelocity, change_b);
    qvFrictionAddWorldVelocity(b, change_b);

    qvV3 point_a, point_b;
    qv_V3_AddTo(&point_a, a->centreOfMass, row->pointA);
    qv_V3_AddTo(&point_b, b->centreOfMass, row->pointB);
    if (a->contactCallBack) {
        a->contactCallBack(a->lump, b->lump, nullptr, impulse, s, normal_impulse, &e, &point_a, &point_b);
    }
    if (b->contactCallBack && b->contactCallBack != a->contactCallBack) {
        b->contactCallBack(b->lump, a->lump, nullptr, impulse, s, normal_impulse, &e_b, &point_b, &point_a);
    }
}
