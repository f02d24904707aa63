// Welded bodies.
#include "engine/physics/solver/qv_Welds.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <cmath>
#include <cstring>

namespace {

// Makes a body ride rigidly on an ancestor. Welding marks the body and folds its mass into the
// carrier, the first ancestor that is not itself welded. For a solve,
// qv_PhysForce_ExpressWeldedRows saves the rows and moves their welded sides onto the jointed
// parent; qv_PhysForce_RestoreWeldedRows must follow with the same rows in the same order, since
// the two share one saved block in solver.welds and match by index. Velocities then run down the
// child lists, either recomputed from each parent or added as a change.
bool qvWelded(const qvPhysicsObject* body) { return (body->stateFlags & kQvStatePlacedByLocal) != 0; }

// A zero vector comes back unchanged instead of being divided by its length.
qvV3 qvWeldUnit(const qvV3& v) {
    const float length = qv_V3_Length(v);
    return length > 0.0f ? qvV3{v.x / length, v.y / length, v.z / length} : v;
}

qvV3 qvWeldRow(const qvM34& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

// A world direction in the frame whose axis rows are x, y, z.
qvV3 qvWeldInAxes(const qvV3& d, const qvV3& x, const qvV3& y, const qvV3& z) {
    return {qv_V3_Dot(d, x), qv_V3_Dot(d, y), qv_V3_Dot(d, z)};
}

void qvWeldSetRow(qvM34* m, int i, const qvV3& v) {
    m->m[i][0] = v.x;
    m->m[i][1] = v.y;
    m->m[i][2] = v.z;
}

qvV3 qvWeldTranslation(const qvM34& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// velocity is in world axes and bodyVelocity is the same vector in body axes, so this must follow
// every write to a welded body's velocity.
void qvWeldSetBodyVelocity(qvPhysicsObject* body) {
    qv_V3_MulM34RotationTransposedTo(&body->bodyVelocity, body->velocity, body->worldMatrix);
}

// Row points are levers from the centre of mass in body axes, so the old centre is added before
// the change of frame and the new one taken off after it. Unrotated, a lever of 0.5 on a body at x
// = 13 with its centre at 0 is world 13.5; for a carrier at 10 with its centre at 1 it becomes
// 2.5. A null side is left alone.
void qvWeldExpressSide(qvPhysicsObject** side_body, qvV3* point, qvV3* normal) {
    qvPhysicsObject* welded = *side_body;
    if (!welded || !qvWelded(welded) || !welded->jointedParent) return;
    qvPhysicsObject* carrier = welded->jointedParent;
    qvV3 p, world;
    qv_V3_AddTo(&p, welded->centreOfMass, *point);
    qv_V3_MulM34To(&world, p, welded->worldMatrix);
    qv_V3_SubTo(&world, world, qvWeldTranslation(carrier->worldMatrix));
    qv_V3_MulM34RotationTransposedTo(point, world, carrier->worldMatrix);
    qv_V3_SubTo(point, *point, carrier->centreOfMass);
    qvV3 n;
    qv_V3_MulM34RotationTo(&n, *normal, welded->worldMatrix);
    qv_V3_MulM34RotationTransposedTo(normal, n, carrier->worldMatrix);
    *side_body = carrier;
}

}  // namespace

// The early return for a body already welded keeps its mass from being merged twice.
void qv_Physics_WeldToParent(qvPhysicsObject* body) {
    qvPhysicsObject* parent = body ? body->activeParent : nullptr;
    if (!parent || qvWelded(body)) return;
    body->stateFlags |= kQvStatePlacedByLocal;
    parent->stateFlags |= kQvStateWeldedChildren;
    // A parent that is itself welded does not take the mass; it goes straight to the body at the
    // top of the welded chain.
    qvPhysicsObject* carrier = parent;
    while (qvWelded(carrier) && carrier->activeParent) carrier = carrier->activeParent;

    // The body's placement in the carrier's axes.
    const qvM34& cw = carrier->worldMatrix;
    qvV3 x, y_b, t;
    qv_V3_MulM34RotationTransposedTo(&x, qvWeldRow(body->worldMatrix, 0), cw);
    x = qvWeldUnit(x);
    qv_V3_MulM34RotationTransposedTo(&y_b, qvWeldRow(body->worldMatrix, 1), cw);
    qvV3 z, y;
    // Rebuilds an orthonormal frame: x keeps its direction, z is square to x and the old y, and y
    // is made again from both, so scale or drift in the world matrix stays out of the merge.
    qv_V3_CrossTo(&z, x, y_b);
    z = qvWeldUnit(z);
    qv_V3_CrossTo(&y, z, x);
    y = qvWeldUnit(y);
    qv_V3_SubTo(&t, qvWeldTranslation(body->worldMatrix), qvWeldTranslation(cw));
    qv_V3_MulM34RotationTransposedTo(&t, t, cw);
    qvM34 place{};
    qvWeldSetRow(&place, 0, x);
    qvWeldSetRow(&place, 1, y);
    qvWeldSetRow(&place, 2, z);
    qvWeldSetRow(&place, 3, t);

    // Mass, centre of mass and inertia merged into the carrier.
    const float mb = body->mass, mc = carrier->mass;
    const float m = mb + mc;
    qvV3 b;
    qv_V3_MulM34To(&b, body->centreOfMass, place);
    const qvV3 c_old = carrier->centreOfMass;
    // With masses 3 at x = 0 and 1 at x = 4 the new centre is x = 1. The shifts are then -1 and 3,
    // which add 3 * 1 + 1 * 9 = 12 to the y and z moments and nothing to x. Two massless bodies
    // keep the old centre, avoiding a division by zero.
    const qvV3 c_new = m != 0.0f ? qvV3{(mc * c_old.x + mb * b.x) / m, (mc * c_old.y + mb * b.y) / m,
                                        (mc * c_old.z + mb * b.z) / m}
                                 : c_old;
    auto parallel = [](float mass, const qvV3& d) {
        return qvV3{mass * (d.y * d.y + d.z * d.z), mass * (d.x * d.x + d.z * d.z), mass * (d.x * d.x + d.y * d.y)};
    };
    qvV3 dc, db;
    qv_V3_SubTo(&dc, c_old, c_new);
    qv_V3_SubTo(&db, b, c_new);
    const qvV3 pc = parallel(mc, dc), pb = parallel(mb, db);
    const qvV3& ib = body->inertia;
    const float xs[3] = {x.x, x.y, x.z}, ys[3] = {y.x, y.y, y.z}, zs[3] = {z.x, z.y, z.z};
    float moments[3] = {carrier->inertia.x + pc.x + pb.x, carrier->inertia.y + pc.y + pb.y,
                        carrier->inertia.z + pc.z + pb.z};
    // Each carrier axis takes the body's moments weighted by how far the body's axes lie along it.
    // A quarter turn about z puts ib.y into the x moment; the absolute value keeps an axis
    // pointing backwards from subtracting.
    for (int i = 0; i < 3; ++i) {
        moments[i] += std::fabs(xs[i]) * ib.x + std::fabs(ys[i]) * ib.y + std::fabs(zs[i]) * ib.z;
    }
    carrier->inertia = {moments[0], moments[1], moments[2]};
    carrier->mass = m;
    carrier->centreOfMass = c_new;

    // The placement kept for the body is relative to its direct parent.
    const qvM34& pw = parent->worldMatrix;
    // The parent may differ from the carrier in a chain of welds, so the axes are built again from
    // its own matrix.
    const qvV3 px = qvWeldUnit(qvWeldRow(pw, 0));
    qvV3 pz, py;
    qv_V3_CrossTo(&pz, px, qvWeldRow(pw, 1));
    pz = qvWeldUnit(pz);
    qv_V3_CrossTo(&py, pz, px);
    qvV3 rel;
    qv_V3_SubTo(&rel, qvWeldTranslation(body->worldMatrix), qvWeldTranslation(pw));
    for (int i = 0; i < 3; ++i) qvWeldSetRow(&body->localToParent, i, qvWeldInAxes(qvWeldRow(body->worldMatrix, i), px, py, pz));
    qvWeldSetRow(&body->localToParent, 3, qvWeldInAxes(rel, px, py, pz));
}

// Copies each row whole before changing it. If the allocation fails the rows stay on their welded
// bodies. A second call before the restore would overwrite solver.welds and lose the first block,
// and the step's welded flag must stay set until then, or the restore returns without freeing.
void qv_PhysForce_ExpressWeldedRows(qvPhysicsContact* const* rows, int count) {
    qvSolverState& solver = qv_Physics_State().session.solver;
    if (!qv_Physics_GetStepContext().welded || count <= 0) return;
    const std::size_t bytes = sizeof(qvPhysicsContact) * static_cast<std::size_t>(count);
    const int temp = qv_MemStack_GetTempIndex();
    void* block = temp ? qv_MemStack_Alloc(temp, bytes, 0) : qv_Mem_Alloc(bytes, 0);
    if (!block) return;
    // The allocator used is remembered because the block has to go back to the same one.
    solver.welds = {static_cast<qvPhysicsContact*>(block), count, temp != 0};
    for (int i = 0; i < count; ++i) {
        solver.welds.rows[i] = *rows[i];
        qvPhysicsContact& row = *rows[i];
        qvWeldExpressSide(&row.bodyA, &row.pointA, &row.normalA);
        qvWeldExpressSide(&row.bodyB, &row.pointB, &row.normalB);
    }
}

void qv_PhysForce_RestoreWeldedRows(qvPhysicsContact* const* rows, int count) {
    qvSolverState& solver = qv_Physics_State().session.solver;
    if (!qv_Physics_GetStepContext().welded || !solver.welds.rows) return;
    const int n = count < solver.welds.count ? count : solver.welds.count;
    for (int i = 0; i < n; ++i) {
        qvPhysicsContact& row = *rows[i];
        // A row dropped since the save keeps its present state; copying the saved kind back would
        // wipe the dropped bit.
        if (row.kind & kQvContactDroppedBit) continue;
        const qvPhysicsContact& saved = solver.welds.rows[i];
        // Only these fields go back; whatever else was written to the row since the save stays.
        row.fraction = saved.fraction;
        row.bodyA = saved.bodyA;
        row.bodyB = saved.bodyB;
        row.worldItem = saved.worldItem;
        row.kind = saved.kind;
        row.impulse = saved.impulse;
        row.formA = saved.formA;
        row.formB = saved.formB;
        row.pointA = saved.pointA;
        row.normalA = saved.normalA;
        row.pointB = saved.pointB;
        row.normalB = saved.normalB;
    }
    if (solver.welds.onTempStack) {
        qv_MemStack_Free(solver.welds.rows);
    } else {
        qv_Mem_Free(solver.welds.rows);
    }
    // Clearing the record makes a repeated restore return at once instead of freeing twice.
    solver.welds = {};
}

// Works from the top down, since each child reads its parent's finished omega and velocity.
// Children that are not welded keep their own velocities but are still walked through, as welded
// bodies may hang below them.
void qv_PhysForce_UpdateWeldedVelocities(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_PhysForce_UpdateWeldedVelocities needs its body");
    for (qvPhysicsObject* d = body->activeFirstChild; d; d = d->activeNext) {
        if (qvWelded(d)) {
            const qvPhysicsObject* q = body;
            qvV3 change, world;
            // Only the parent's change of spin since preparation is passed on. About a shared
            // axis, a parent going from 1 to 3 takes a child prepared at 1.2 to 3.2. The result is
            // set, not accumulated, so repeating the call with the same parent state gives the
            // same answer.
            qv_V3_SubTo(&change, q->omega, q->omegaAtPreparation);
            qv_V3_MulM34RotationTo(&world, change, q->worldMatrix);
            qv_V3_MulM34RotationTransposedTo(&change, world, d->worldMatrix);
            qv_V3_AddTo(&d->omega, d->omegaAtPreparation, change);

            const qvV3 anchor_a = d->joint ? d->joint->anchorA : qvV3{0.0f, 0.0f, 0.0f};
            const qvV3 anchor_b = d->joint ? d->joint->anchorB : qvV3{0.0f, 0.0f, 0.0f};
            qvV3 lever_q, lever_d, spin_q, spin_d, spin_q_world, spin_d_world;
            qv_V3_SubTo(&lever_q, anchor_b, q->centreOfMass);
            qv_V3_CrossTo(&spin_q, q->omega, lever_q);
            qv_V3_MulM34RotationTo(&spin_q_world, spin_q, q->worldMatrix);
            qv_V3_SubTo(&lever_d, d->centreOfMass, anchor_a);
            qv_V3_CrossTo(&spin_d, d->omega, lever_d);
            qv_V3_MulM34RotationTo(&spin_d_world, spin_d, d->worldMatrix);
            // The velocity is carried from the parent's centre of mass to the joint anchor with
            // the parent's spin, then from the anchor to the child's centre with the child's spin,
            // which is why omega is updated first.
            qv_V3_AddTo(&d->velocity, q->velocity, spin_q_world);
            qv_V3_AddTo(&d->velocity, d->velocity, spin_d_world);
            qvWeldSetBodyVelocity(d);
        }
        qv_PhysForce_UpdateWeldedVelocities(d);
    }
}

// dv and dw are the carrier's changes in world axes. They are added on top of the present
// velocities, so each change must be passed down once. The same carrier goes through the recursion
// because every arm is measured from its centre of mass; a child that is not welded ends its
// branch.
void qv_PhysForce_PropagateToWelded(qvPhysicsObject* carrier, qvPhysicsObject* body, const qvV3& dv, const qvV3& dw) {
    QV_ASSERT_MSG(carrier && body, "qv_PhysForce_PropagateToWelded needs its carrier and body");
    qvV3 c;
    qv_V3_MulM34To(&c, carrier->centreOfMass, carrier->worldMatrix);
    for (qvPhysicsObject* d = body->activeFirstChild; d; d = d->activeNext) {
        if (!qvWelded(d)) continue;
        qvV3 dpos, arm, spin_in_d;
        qv_V3_MulM34To(&dpos, d->centreOfMass, d->worldMatrix);
        qv_V3_SubTo(&arm, c, dpos);
        qvV3 turn;
        // The arm points from the child to the carrier, so arm x dw equals dw x (child - carrier).
        // A child 2 along x under a spin change of 1 about z gains 2 along y.
        qv_V3_CrossTo(&turn, arm, dw);
        qv_V3_AddTo(&d->velocity, d->velocity, dv);
        qv_V3_AddTo(&d->velocity, d->velocity, turn);
        qv_V3_MulM34RotationTransposedTo(&spin_in_d, dw, d->worldMatrix);
        qv_V3_AddTo(&d->omega, d->omega, spin_in_d);
        qvWeldSetBodyVelocity(d);
        qv_PhysForce_PropagateToWelded(carrier, d, dv, dw);
    }
}
