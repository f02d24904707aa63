// The joint rows of an island's hierarchies, and the load pass that adds spin rows where a large impulse
// runs along a child's joint.
#include "engine/physics/step/qv_PhysicsHierarchy.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/solver/qv_Lcp.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <cmath>
#include <vector>

// Lines up the joint rows of an island's hierarchies in one pointer array and, once those rows
// have magnitudes, looks for joints whose impulse is large enough to need extra spin rows.
// Collecting notes in a hierarchy's record where its block starts, and leaves a hierarchy out
// whole if its rows would pass kQvPhysContactRows. The load pass works on such an array: it sums a
// joint's impulse, tests the load and the lever, and builds one-sided angular rows. It then solves
// the joint rows and the new ones together and applies the resulting impulses itself.
int qv_PhysForce_CollectHierarchyRows(qvPhysicsContact** rows, qvPhysicsObject* first, qvHierarchyRecord** records,
                                      int* record_count) {
    int count = 0;
    qv_Physics_ForEachInRing(first, [&](qvPhysicsObject* body) {
        auto* record = static_cast<qvHierarchyRecord*>(body->hierarchyRecord);
        if (record && body->jointRows) {
            const int n = body->jointRowCount;
            if (count + n > kQvPhysContactRows) return false;
            records[(*record_count)++] = record;
            record->firstRow = count;
            for (int i = 0; i < n; ++i) rows[count++] = &body->jointRows[i];
        }
        return true;
    });
    return count;
}

namespace {
// Turns a direction from one body's axes into another's by way of world axes; the translations
// play no part.
qvV3 qvLoadCarry(const qvV3& v, const qvPhysicsObject* from, const qvPhysicsObject* to) {
    qvV3 world, out;
    qv_V3_MulM34RotationTo(&world, v, from->worldMatrix);
    qv_V3_MulM34RotationTransposedTo(&out, world, to->worldMatrix);
    return out;
}
}  // namespace

int qv_PhysForce_AddLoadSpinRows(qvPhysicsObject* /*island*/, qvPhysicsContact** rows, int n, float* magnitudes,
                                 float* targets, int extra_count, qvPhysicsContact* new_rows,
                                 qvPhysicsContact* extra_rows, qvV3* accumulated) {
    const float dt = qv_Time_GetMechanicsStep();
    int made = 0;
    for (int i = 0; i < n;) {
        const qvPhysicsContact& lead = *rows[i];
        // A group is its lead row plus groupSize followers, so a lead with groupSize 2 is handled
        // as three rows and the loop steps by 3. A groupSize of zero or less counts as a lone row.
        const int dimension = 1 + (lead.groupSize > 0 ? lead.groupSize : 0);
        qvPhysicsObject* a = lead.bodyA;
        qvPhysicsObject* p = lead.bodyB;
        if (!(lead.kind & kQvContactAngularBit) && p && p == a->activeParent && a->activeFirstChild && a->joint) {
            // The sum lives in the caller's array under the lead row's index and is added to, so
            // impulses from earlier passes over the same rows count towards the load.
            qvV3& acc = accumulated[i];
            for (int q = 0; q < dimension && i + q < n; ++q) qv_V3_AddScaled(&acc, rows[i + q]->normalA, magnitudes[i + q]);
            const float load = qv_V3_Length(acc);
            // The threshold grows with mass and step: a mass of 2 and a step of 0.01 need an
            // impulse above 0.2.
            if (load > a->mass * 10.0f * dt) {
                const qvPhysicsObject* child = a->activeFirstChild;
                const qvV3 hang = child->joint ? child->joint->anchorB : qvV3{0.0f, 0.0f, 0.0f};
                qvV3 lever, d;
                qv_V3_SubTo(&lever, lead.pointA, hang);
                qv_V3_ScaleTo(&d, acc, 1.0f / load);
                const qvV3 parent_spin = qvLoadCarry(p->omega, p, a);
                qvV3 relative = a->omega;
                if (!p->storedJoint) qv_V3_Sub(&relative, parent_spin);
                const float lever_length = qv_V3_Length(lever);
                // Measures how close the lever comes to pointing along the load after one step of
                // the relative spin; 0 is fully in line. With no spin and a lever of length 1, a
                // projection of 0.998 gives -0.002 and passes, while 0.99 gives -0.01 and does
                // not.
                const float along = qv_V3_Dot(qv_V3_CrossOf(relative, lever), d) * dt + qv_V3_Dot(d, lever) - lever_length;
                qvV3 axis;
                qv_V3_SubTo(&axis, parent_spin, a->omega);
                const float axis_length = qv_V3_Length(axis);
                if (along > -0.005f && n + made < kQvPhysContactRows && axis_length > 0.0f && lever_length > 0.0f) {
                    qvPhysicsContact row{};
                    row.kind = kQvContactAngularRow;
                    row.bodyA = a;
                    row.bodyB = p;
                    qv_V3_ScaleTo(&row.normalA, axis, 1.0f / axis_length);
                    row.pointA = a->joint->anchorA;
                    row.pointB = a->joint->anchorB;
                    row.normalB = qvLoadCarry(row.normalA, a, p);
                    // The first part is the spin difference along the axis, the second the sine of
                    // the angle still open between lever and load, divided by the step. A
                    // difference of 3, a sine of 0.01 and a step of 0.01 give 3 - 1 = 2; a result
                    // of zero or less makes no row.
                    const float target = (qv_V3_Dot(p->omega, row.normalB) - qv_V3_Dot(a->omega, row.normalA)) -
                                         qv_V3_Length(qv_V3_CrossOf(lever, d)) / (lever_length * dt);
                    if (target > 0.0f) {
                        new_rows[made] = row;
                        targets[n + made] = target;
                        ++made;
                    }
                }
            }
        }
        i += dimension;
    }
    // Without a new row the magnitudes and targets stay as the caller had them, and nothing is
    // applied.
    if (made == 0) return 0;
    for (int i = 0; i < n; ++i) targets[i] = 0.0f;
    int total = made;
    for (int j = 0; j < extra_count && n + total < kQvPhysContactRows; ++j) {
        // The solve has not run yet, so magnitudes still holds the caller's results here: extra
        // rows that carried no impulse are dropped, the others go behind the spin rows.
        if (magnitudes[n + j] == 0.0f) continue;
        new_rows[total] = extra_rows[j];
        targets[n + total] = 0.0f;
        ++total;
    }
    for (int k = 0; k < total; ++k) rows[n + k] = &new_rows[k];

    // The joint rows are the equality block (their hierarchy's stored factor); the new rows are one-sided.
    const int len = n + total;
    // One triangle of the symmetric matrix with its diagonal: 5 rows take 15 floats.
    std::vector<float> packed(static_cast<std::size_t>(len) * (len + 1) / 2);
    qv_PhysForce_AssembleSystem(packed.data(), rows, len, n);
    qvPhysicsObject* root = rows[0]->bodyA;
    while (root->activeParent) root = root->activeParent;
    const auto* record = static_cast<const qvHierarchyRecord*>(root->hierarchyRecord);
    std::vector<qvLcpBlock> blocks;
    // The stored matrix fits only if it was made for exactly these n joint rows.
    if (record && record->count == n) blocks.push_back({n, record->matrix});
    std::vector<std::uint8_t> candidates(static_cast<std::size_t>(len));
    int candidate_count = 0;
    qv_Lcp_Solve(packed.data(), targets, magnitudes, len, candidates.data(), &candidate_count, blocks.empty() ? 0 : n,
                 blocks.data(), static_cast<int>(blocks.size()), nullptr);
    qv_PhysForce_ApplyGroups(rows, magnitudes, n);
    qv_PhysForce_ApplyContactImpulses(new_rows, magnitudes + n, total);
    return total;
}
