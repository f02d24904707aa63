/*
 * Solves the joints of a tree of bodies as one set of rows: row speeds go through a packed
 * symmetric matrix to give impulses, which are applied before the bodies are moved. The root keeps
 * its matrix, rows and optional bias in a record, so a later solve in the same tick can reuse them
 * until the record's state turns negative. Rows of weak joints are first checked against an
 * impulse limit, and a break sends the solve round again with newly built rows. Outside a step the
 * same work runs on heap memory, and the root's pointers are cleared before that memory goes.
 */
#include "engine/physics/step/qv_PhysicsHierarchy.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/solver/qv_JointRows.h"
#include "engine/physics/solver/qv_Lcp.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/solver/qv_RowTargets.h"
#include "engine/physics/solver/qv_Welds.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A zero mass or inertia gives a zero inverse rather than a division by zero, so it acts as
// immovable in the solve.
float qvHierInverse(float value) { return value != 0.0f ? 1.0f / value : 0.0f; }

}  // namespace

namespace {

// The root stores its row count in one byte, and the solve's local arrays hold 256 entries, so a
// larger limit would need both changed.
constexpr int kQvHierMaxRows = 255;

// Size of one triangle of a symmetric n by n matrix with its diagonal: 3 rows need 6 floats, 255
// rows need 32640.
std::size_t qvHierPacked(int n) { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2; }

// Scratch of the tick, or of the heap outside one (the solve then keeps no record: see below).
void* qvHierTake(std::size_t size) {
    void* at = qv_PhysScratch_Reserve(size);
    qv_PhysScratch_Advance(size);
    return at;
}

void qvHierAdvance(qvPhysicsObject* root, float dt, const qvHierarchyRecord* record) {
    // A zero or negative dt leaves the bodies where they are. The last argument tells the advance
    // whether the record carries a bias.
    if (dt > 0.0f) qv_Physics_Advance(root, dt, record && record->bias);
}

// Solves the stored factor for the current constraint velocities (less the bias) and applies the impulses.
void qvHierProject(qvPhysicsObject* root, const qvHierarchyRecord& record) {
    // The matrix and the root's rows must still be the pair built together, since the count is
    // taken from the record and the rows from the root.
    const int n = record.count;
    float b[256], x[256];
    qvPhysicsContact* pointers[256];
    qv_PhysForce_JointRowSpeeds(b, root->jointRows, n);
    if (record.bias) {
        // Only the change since the bias was taken is solved away: a row now at 0.5 with a bias of
        // 0.2 enters the solve as 0.3.
        for (int i = 0; i < n; ++i) b[i] -= record.bias[i];
    }
    qv_Lcp_PackedSolve(record.matrix, n, b, x);
    for (int i = 0; i < n; ++i) pointers[i] = &root->jointRows[i];
    qv_PhysForce_ApplyGroups(pointers, x, n);
}

// The row count of the hierarchy, refused (physics error 5, no rows) when a byte cannot hold it.
int qvHierCount(qvPhysicsObject* root) {
    const int n = qv_PhysForce_CountJointRows(root, nullptr);
    if (n <= kQvHierMaxRows) return n;
    qv_Physics_Error(kQvPhysErrJointType, "too many joint rows in one hierarchy");
    // Zero makes both callers take their path for a hierarchy without rows, so a refused hierarchy
    // is handled as if it had no joints to solve.
    return 0;
}

}  // namespace

// One block holds the header and, straight after it, the packed matrix, whose values are left
// unset for the caller to fill. The rows and the bias are separate takes, and nothing here
// attaches the record to a root.
qvHierarchyRecord* qv_Physics_AllocHierarchyRecord(int n) {
    auto* record = static_cast<qvHierarchyRecord*>(qvHierTake(sizeof(qvHierarchyRecord) + qvHierPacked(n) * sizeof(float)));
    record->count = n;
    record->matrix = reinterpret_cast<float*>(record + 1);
    record->state = 0;
    record->firstRow = 0;
    record->bias = nullptr;
    return record;
}

// Each pass either reuses a live record and returns, or builds one, solves and leaves the loop;
// only a joint breaking under the impulses starts another pass. After 64 passes that all end in a
// break, the loop stops without advancing the bodies.
void qv_Physics_SolveHierarchy(qvPhysicsObject* root, float dt) {
    if (!root) return;
    // Records live in the tick's scratch; a solve outside a step keeps none (it would outlive the scratch).
    const bool keep = qv_Physics_IsStepRunning();
    // Backs the record, rows and bias when no step is running; it is freed on return, so the root
    // must not keep pointers into it.
    std::vector<std::uint8_t> own;
    for (int rebuild = 0; rebuild < 64; ++rebuild) {
        auto* record = static_cast<qvHierarchyRecord*>(root->hierarchyRecord);
        // State is 0 without weak joints and 1 with them; a negative state marks the rows as out
        // of date, so the code below builds them again.
        if (record && record->state >= 0) {
            if (root->needsProjection) {
                // Cleared once served, so a second solve in the tick does not project again unless
                // the flag is set anew.
                root->needsProjection = 0;
                qvHierProject(root, *record);
                qv_PhysForce_UpdateWeldedVelocities(root);
            } else if ((root->stateFlags2 & kQvState2FreeOfStoredJoint) && !record->bias) {
                // The present row speeds become the bias, so a later projection restores these
                // speeds instead of driving them to zero.
                record->bias = static_cast<float*>(qvHierTake(static_cast<std::size_t>(record->count) * sizeof(float)));
                qv_PhysForce_JointRowSpeeds(record->bias, root->jointRows, record->count);
            }
            qvHierAdvance(root, dt, record);
            return;
        }

        const int n = qvHierCount(root);
        // With no rows there is nothing to reuse, so the old record is dropped before the advance,
        // which is then told there is no bias.
        if (n == 0) {
            root->hierarchyRecord = nullptr;
            root->jointRows = nullptr;
            root->jointRowCount = 0;
            root->needsProjection = 0;
            if (root->activeFirstChild) {
                // Placing the children on their joints needs no time; a projection alone must not move them.
                qv_Physics_Advance(root, dt > 0.0f ? dt : 0.0f, false);
            } else if (dt > 0.0f) {
                qv_Physics_Advance(root, dt, false);
            }
            return;
        }

        // Room for the header, the matrix, the slack for aligning the rows, the rows and a bias,
        // in that order.
        const std::size_t bytes = sizeof(qvHierarchyRecord) + qvHierPacked(n) * sizeof(float) + alignof(qvPhysicsContact) +
                                  static_cast<std::size_t>(n) * sizeof(qvPhysicsContact) + static_cast<std::size_t>(n) * sizeof(float);
        qvPhysicsContact* rows;
        if (keep) {
            record = qv_Physics_AllocHierarchyRecord(n);
            rows = static_cast<qvPhysicsContact*>(qvHierTake(static_cast<std::size_t>(n) * sizeof(qvPhysicsContact)));
        } else {
            own.assign(bytes + alignof(qvPhysicsContact), 0);
            std::uint8_t* at = own.data();
            record = reinterpret_cast<qvHierarchyRecord*>(at);
            *record = {n, reinterpret_cast<float*>(record + 1), 0, 0, nullptr};
            std::uintptr_t p = reinterpret_cast<std::uintptr_t>(record->matrix + qvHierPacked(n));
            // Rounds the address up to the rows' alignment, since the matrix may end between two
            // boundaries: with an alignment of 8, 44 becomes 51 and is masked to 48.
            p = (p + alignof(qvPhysicsContact) - 1) & ~(std::uintptr_t{alignof(qvPhysicsContact)} - 1);
            rows = reinterpret_cast<qvPhysicsContact*>(p);
        }
        int weak = 0;
        qv_PhysForce_BuildJointRows(root, rows, &weak);
        record->state = weak ? 1 : 0;
        root->hierarchyRecord = record;
        root->jointRows = rows;
        root->jointRowCount = static_cast<std::uint8_t>(n);
        qvPhysicsContact* pointers[256];
        qv_Contacts_BuildCouplingMatrix(rows, n, pointers, record->matrix);

        // No impulses are solved for such a root here: its current row speeds are stored as the
        // bias and the bodies advance with them.
        if (root->stateFlags2 & kQvState2FreeOfStoredJoint) {
            record->bias = keep ? static_cast<float*>(qvHierTake(static_cast<std::size_t>(n) * sizeof(float)))
                                : reinterpret_cast<float*>(reinterpret_cast<std::uint8_t*>(rows) + n * sizeof(qvPhysicsContact));
            qv_PhysForce_JointRowSpeeds(record->bias, rows, n);
            qvHierAdvance(root, dt, record);
        } else {
            float b[256], x[256];
            qv_PhysForce_JointRowSpeeds(b, rows, n);
            qv_Lcp_PackedSolve(record->matrix, n, b, x);
            // A zero dt stops at the built record and applies nothing; a negative one applies the
            // impulses but skips the weakness check and the advance; a positive one does all
            // three.
            if (dt != 0.0f) {
                // Runs before the impulses are applied because it may scale x down to what the
                // weakest joint can bear.
                if (record->state != 0 && dt > 0.0f) qv_Physics_CheckConstraintWeakness(x, pointers, 0, n, &record, 1, nullptr);
                qv_PhysForce_ApplyGroups(pointers, x, n);
                root->needsProjection = 0;
                // The scaled impulses are already in the velocities by now, so the rebuilt rows
                // measure only the speed that is left.
                if (record->state < 0) continue;  // a joint broke: its rows are built again
                if (root->stateFlags & kQvStateLoadCorrection) qv_Physics_LoadCorrection(root, pointers, x, n);
                qvHierAdvance(root, dt, record);
            }
        }
        break;
    }
    if (!keep) {
        root->hierarchyRecord = nullptr;
        root->jointRows = nullptr;
        root->jointRowCount = 0;
    }
}

// The sum passed in already includes the impulse. The result is the share of the impulse that
// brings the earlier sum, accumulated minus impulse, exactly to the limit: 0 when that sum was
// already over it, 1 when the impulse is negligible.
float qv_Physics_ImpulseFraction(const qvV3& accumulated, const qvV3& impulse, float limit_squared, int dimension) {
    const float a[3] = {accumulated.x, accumulated.y, accumulated.z};
    const float d[3] = {impulse.x, impulse.y, impulse.z};
    if (dimension == 1) {
        if (std::fabs(d[0]) < kQvEpsilon) return 1.0f;
        const float before = a[0] - d[0];
        if (before * before > limit_squared) return 0.0f;
        // For a sum of 12 with an impulse of 4 and a limit of 10, the earlier sum is 8, the edge
        // is 14 and the share is (14 - 12) / 4 = 0.5.
        const float edge = d[0] + std::copysign(std::sqrt(limit_squared), d[0]);
        return (edge - a[0]) / d[0];
    }
    if (dimension != 2 && dimension != 3) return 0.0f;
    float e2 = 0.0f, d2 = 0.0f, ed = 0.0f;
    for (int k = 0; k < dimension; ++k) {
        const float e = a[k] - d[k];
        e2 += e * e;
        d2 += d[k] * d[k];
        ed += d[k] * e;
    }
    // Solves |e + s d| = limit as a quadratic in s and takes the larger root. With e = (3, 0), d =
    // (0, 8) and a squared limit of 25, q is -16, the discriminant 4096 and s = 64 / 128 = 0.5,
    // which lands on (3, 4).
    const float q = e2 - limit_squared;
    if (q > 0.0f) return 0.0f;
    if (d2 < kQvEpsilonSquared) return 1.0f;
    const float c = 2.0f * ed;
    const float disc = c * c - 4.0f * d2 * q;
    if (disc < 0.0f) return -c / (2.0f * d2);
    return (std::sqrt(disc) - c) / (2.0f * d2);
}

namespace {
// The joint a group's first row belongs to.
qvPhysicsJoint* qvHierRowJoint(const qvPhysicsContact& row) {
    qvPhysicsObject* a = row.bodyA;
    // The order matters: a row without a second body is the stored joint's, then the secondary
    // partner is tested, and whatever remains belongs to the main joint.
    if (!row.bodyB) return a->storedJoint;
    if (row.bodyB == a->secondaryPartner) return a->secondaryJoint;
    return a->joint;
}

qvPhysicsObject* qvHierJointedTop(qvPhysicsObject* body) {
    while (body && body->jointedParent) body = body->jointedParent;
    return body;
}

struct qvHierWeakGroup {
    qvJointWeaknessHalf* half;
    // Index of the group's first row in the impulse and row arrays, and how many rows (1 to 3)
    // follow from there.
    int first, dimension;
};
}  // namespace

// Adds each weak group's impulses to its running sum and finds the group that can take the
// smallest share of this solve. Returns true only when the impulses were scaled; joint rows must
// come first in the arrays, contact rows after them, and the records' rows in record order.
bool qv_Physics_CheckConstraintWeakness(float* impulses, qvPhysicsContact* const* rows, int contact_count, int joint_count,
                                        qvHierarchyRecord* const* records, int record_count, qvPhysicsObject* first) {
    const float dt = qv_Time_GetMechanicsStep();
    std::vector<qvHierWeakGroup> groups;
    float best = 1.0f;
    int best_group = -1;
    int row = 0;
    for (int k = 0; k < record_count; ++k) {
        const qvHierarchyRecord* record = records[k];
        const int end = row + record->count;
        if (record->state > 0) {
            for (int i = row; i < end && i < joint_count;) {
                const qvPhysicsContact& lead = *rows[i];
                // The lead row carries the number of rows that follow it, so a groupSize of 2
                // means 3 rows; the loop then steps over the whole group.
                const int dimension = std::min(1 + std::max(lead.groupSize, 0), 3);
                const bool angular = lead.kind == kQvContactWeakAngularRow;
                qvPhysicsJoint* joint = (lead.kind == kQvContactWeakLinearRow || angular) ? qvHierRowJoint(lead) : nullptr;
                qvJointWeaknessHalf* half = nullptr;
                if (joint && joint->weakness) half = angular ? &joint->weakness->angular : &joint->weakness->linear;
                if (half && half->disabled == 0) {
                    float* acc = &half->accumulated.x;
                    qvV3 d{0.0f, 0.0f, 0.0f};
                    float* dv = &d.x;
                    for (int q = 0; q < dimension; ++q) {
                        acc[q] += impulses[i + q];
                        dv[q] = impulses[i + q];
                    }
                    float limit = half->limit;
                    if (half->multiplier) limit *= *half->multiplier;
                    // The limit is turned into an impulse for one step and squared to match the
                    // squared length: a step of 0.04 s and a limit of 500 give 20, squared 400.
                    const float limit_squared = (dt * limit) * (dt * limit);
                    groups.push_back({half, i, dimension});
                    if (qv_V3_LengthSquared(half->accumulated) > limit_squared) {
                        const float s = qv_Physics_ImpulseFraction(half->accumulated, d, limit_squared, dimension);
                        // Starting from 1, only a group that must be cut can win, and on a tie the
                        // earlier one stays.
                        if (s < best) {
                            best = s;
                            best_group = static_cast<int>(groups.size()) - 1;
                        }
                    }
                }
                i += dimension;
            }
        }
        row = end;
    }
    if (best_group < 0) return false;
    const float s = std::max(best, 0.0f);
    if (groups.size() > 1) {
        qv_Physics_GetStepContext().passMark = qv_Physics_GetStepContext().passCounter;
        for (const qvHierWeakGroup& g : groups) {
            float* acc = &g.half->accumulated.x;
            if (acc[0] < 0.0f) continue;
            // Takes back the share 1 - s of this solve's impulse: a sum of 12 that includes 8
            // becomes 6 at s = 0.25.
            for (int q = 0; q < g.dimension; ++q) acc[q] += (s - 1.0f) * impulses[g.first + q];
        }
    }
    const qvHierWeakGroup& offender = groups[static_cast<std::size_t>(best_group)];
    const qvPhysicsContact& lead = *rows[offender.first];
    qvPhysicsObject* other = lead.bodyB;
    if (other && other == lead.bodyA->jointedParent) other = lead.bodyA->activeParent;
    const bool angular = lead.kind == kQvContactWeakAngularRow;
    qvHierarchyRowDescription description{rows + joint_count, 0, contact_count};
    auto* weakness = static_cast<qvIDynWeaknessConstraints*>(offender.half->weaknessObject);
    // Without a call-back object the answer is to keep the joint, and the impulses go back
    // unscaled.
    const int answer = weakness ? weakness->OnLimit(lead.bodyA, other, angular, std::sqrt(offender.half->limit), &description)
                                : kQvConstraintKeep;
    if (answer == kQvConstraintKeep) return false;
    // Every row is scaled by the same share, contacts included, so the impulses keep their
    // proportions to each other.
    for (int i = 0; i < joint_count + contact_count; ++i) impulses[i] *= s;
    if (answer == kQvConstraintBreak) {
        qvPhysicsObject* top = qvHierJointedTop(lead.bodyB ? lead.bodyB : lead.bodyA);
        if (top) {
            qv_Physics_MarkHierarchyBroken(top);
            // A frozen hierarchy is woken only if the caller named a first body; the hierarchy
            // solve above passes null and so never wakes one here.
            if (top->frozen && first) qv_Physics_Wake(first, top);
        }
    } else {
        qv_SetErrorLocation("qv_PhysCore", 4611);
        qv_FatalError("constraint weakness call back", "Invalid return value");
    }
    return true;
}

void qv_Physics_LoadCorrection(qvPhysicsObject* root, qvPhysicsContact* const* rows, const float* impulses, int n) {
    // The load pass adds angular rows where a large impulse runs along a child's joint; each run takes the
    // rows the run before added as its extra rows.
    std::vector<qvV3> accumulated(256, qvV3{0.0f, 0.0f, 0.0f});
    std::vector<qvPhysicsContact> buffers[2] = {std::vector<qvPhysicsContact>(256), std::vector<qvPhysicsContact>(256)};
    // Twice the row limit: the solved impulses come first, with space behind them for the rows
    // added by a run.
    std::vector<float> magnitudes(512, 0.0f);
    std::copy(impulses, impulses + n, magnitudes.begin());
    std::vector<float> targets(512, 0.0f);
    std::vector<qvPhysicsContact*> pointers(512, nullptr);
    std::copy(rows, rows + n, pointers.begin());
    int extra = 0;
    for (int run = 0; run < 60; ++run) {
        // The two buffers swap roles, so a run can read the rows of the run before while writing
        // its own; one buffer would overwrite them.
        qvPhysicsContact* fresh = buffers[run & 1].data();
        qvPhysicsContact* before = buffers[(run + 1) & 1].data();
        extra = qv_PhysForce_AddLoadSpinRows(root, pointers.data(), n, magnitudes.data(), targets.data(), extra, fresh,
                                             before, accumulated.data());
        // A run that adds no rows means the load has settled; otherwise the passes end after 60.
        if (extra == 0) return;
    }
}

// A one-off velocity solve with its own temporary rows and matrix: it neither reads nor changes
// the root's record and moves no body. Bodies with an active parent are skipped, because the rows
// are gathered from the root.
void qv_PhysForce_SolveConstraints(qvPhysicsObject* root) {
    if (!root || root->activeParent) return;
    const int n = qvHierCount(root);
    if (n == 0) return;
    // Must precede the row building, so that the solve works with inverses and body-space
    // velocities that match the current mass, inertia and pose.
    qv_Physics_RefreshDerived(root);
    std::vector<qvPhysicsContact> rows(static_cast<std::size_t>(n));
    std::vector<float> matrix(qvHierPacked(n));
    qvPhysicsContact* pointers[256];
    float b[256], x[256];
    int weak = 0;
    qv_PhysForce_BuildJointRows(root, rows.data(), &weak);
    qv_Contacts_BuildCouplingMatrix(rows.data(), n, pointers, matrix.data());
    qv_PhysForce_JointRowSpeeds(b, rows.data(), n);
    qv_Lcp_PackedSolve(matrix.data(), n, b, x);
    qv_PhysForce_ApplyGroups(pointers, x, n);
}

void qv_Physics_MarkForRegather(qvPhysicsObject* body) {
    const auto pass = static_cast<std::int16_t>(qv_Physics_GetStepContext().passCounter);
    // Stops at the first ancestor already stamped in this pass, as the walk that stamped it went
    // on upwards; calls for several children of one parent so climb the shared part once.
    for (qvPhysicsObject* at = body; at && at->passStamp != pass; at = at->activeParent) {
        at->passStamp = pass;
        at->contactStamp = 0;
    }
}

void qv_Physics_RefreshDerived(qvPhysicsObject* body) {
    if (!body) return;
    // The transposed rotation takes the world velocity into the body's own axes, so the world
    // matrix must be up to date first.
    qv_V3_MulM34RotationTransposedTo(&body->bodyVelocity, body->velocity, body->worldMatrix);
    body->inverseInertia = {qvHierInverse(body->inertia.x), qvHierInverse(body->inertia.y), qvHierInverse(body->inertia.z)};
    body->inverseMass = qvHierInverse(body->mass);
    body->velocityChange = {0.0f, 0.0f, 0.0f};
    // Goes down the whole active subtree, so calling it on the root refreshes each body below it
    // too.
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) qv_Physics_RefreshDerived(child);
}

void qv_Physics_SyncAndSolve(qvPhysicsObject* body) {
    if (!body) return;
    // Copied before the solve, so the target receives the pose from before this step's advance.
    if (body->targetMatrix) *body->targetMatrix = body->worldMatrix;
    if (body->matrixLump) body->matrixLump->MarkMatrixDirty();
    qv_Physics_SolveHierarchy(body, qv_Time_GetMechanicsStep());
}
