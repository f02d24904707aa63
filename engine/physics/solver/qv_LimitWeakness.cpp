// Weak joint limits after the solve.
#include "engine/physics/solver/qv_LimitWeakness.h"

#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Debug.h"

namespace {

// Holds the solved rows of weak limits against their thresholds and lets the limits' call-backs
// decide what gives. A row is traced back to its joint, whose weak limits are then tested in list
// order. Scaling writes into the shared magnitudes, so it affects the rows and limits tested
// afterwards. The weak-rows flag is cleared at the start and raised again when a weak limit is
// met.
constexpr int kQvWeaknessHold = 9;
constexpr int kQvWeaknessYield = 10;
constexpr int kQvWeaknessBreak = 11;

}  // namespace

bool& qv_PhysForce_WeakRowsFlag() { return qv_Physics_State().session.solver.weakRows; }

qvPhysicsObject* qv_Physics_GetRoot(qvPhysicsObject* body) {
    while (body && body->activeParent) body = body->activeParent;
    return body;
}

qvPhysicsJoint* qv_PhysForce_RowJoint(const qvPhysicsContact& row) {
    const qvPhysicsObject* a = row.bodyA;
    if (!a) return nullptr;
    if (!row.bodyB) return a->storedJoint;
    if (row.bodyB == a->jointedParent) return a->joint;
    return a->secondaryJoint;
}

bool qv_PhysForce_LimitWeakness(float* magnitudes, qvPhysicsContact* rows, int count, int offset) {
    qvSolverState& solver = qv_Physics_State().session.solver;
    solver.weakRows = false;
    bool scaled = false;
    for (int i = 0; i < count; ++i) {
        qvPhysicsContact& row = rows[i];
        if (row.kind != kQvContactWeakLinearRow && row.kind != kQvContactWeakAngularRow) continue;
        const qvPhysicsJoint* joint = qv_PhysForce_RowJoint(row);
        if (!joint || !joint->limits) continue;
        // The row is matched to a joint and not to one limit, so its force is tested against each
        // weak limit in the list.
        for (qvPhysicsJointLimit* limit = joint->limits; limit; limit = limit->next) {
            if (!limit->weakness) continue;
            solver.weakRows = true;
            // Read anew for each limit, since an earlier yield may have brought it below this
            // threshold.
            const float force = magnitudes[offset + i];
            if (!(force > limit->weaknessThreshold)) continue;
            qvLimitWeaknessContext context{nullptr, rows, count};
            QV::Lump* lump_b = row.bodyB ? row.bodyB->lump : nullptr;
            const int answer = limit->weakness(row.bodyA->lump, lump_b, limit, limit->weaknessThreshold, force, &context);
            if (answer == kQvWeaknessYield || answer == kQvWeaknessBreak) {
                if (answer == kQvWeaknessBreak) {
                    // The call-back changed the joints: the hierarchy's rows must be built again.
                    qv_Physics_MarkHierarchyBroken(qv_Physics_GetRoot(row.bodyB ? row.bodyB : row.bodyA));
                }
                // With threshold 50 and force 200, g is 0.25 and this row comes down to 50. The
                // loop starts at 0, not at offset, so the magnitudes ahead of these rows shrink in
                // the same proportion.
                const float g = limit->weaknessThreshold / magnitudes[offset + i];
                for (int k = 0; k < offset + count; ++k) magnitudes[k] *= g;
                scaled = true;
            } else if (answer != kQvWeaknessHold) {
                qv_SetErrorLocation("qv_PhysForce", 5162);
                qv_FatalError("Limit weakness call back", "Invalid return value");
            }
        }
    }
    return scaled;
}
