// The island solve.
#include "engine/physics/step/qv_IslandSolve.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/solver/qv_BodyContactList.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/solver/qv_Lcp.h"
#include "engine/physics/solver/qv_LimitWeakness.h"
#include "engine/physics/solver/qv_RowIterations.h"
#include "engine/physics/solver/qv_RowQueries.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/solver/qv_RowTargets.h"
#include "engine/physics/solver/qv_Welds.h"
#include "engine/physics/step/qv_IslandGather.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kQvIslandPi = 3.14159265f;
constexpr int kQvIslandRows = kQvPhysContactRows;

// The island's row stores: every contact of an island is gathered into one; a pass beyond the dense
// solve's rows keeps its rows there, and the next pass reads them from it. They keep their size between
// passes and steps, so only an island larger than every earlier one allocates.
std::vector<qvPhysicsContact>& qvIslandStore(int which) {
    // Two stores take turns: the mask keeps the index at 0 or 1, and `state.store ^ 1` names the
    // other one, so a pass can gather into one while it still reads the last pass's rows from the
    // other. A resize moves a store's rows, so pointers from data() are taken only after the last
    // resize.
    static thread_local std::vector<qvPhysicsContact> stores[2];
    return stores[which & 1];
}

// The solve's per-row arrays (targets, impulses, row pointers), as large as the largest island so far.
struct qvIslandArrays {
    std::vector<float> targets, impulses;
    std::vector<qvPhysicsContact*> pointers;
    void Reserve(int rows) {
        // The size of one array stands for all three, because they only grow together. Growing
        // keeps the values but may move them, so a pointer from data() taken before a call must be
        // read again after it, as qv_Physics_SolveIsland does with its targets.
        if (static_cast<int>(targets.size()) >= rows) return;
        targets.resize(static_cast<std::size_t>(rows));
        impulses.resize(static_cast<std::size_t>(rows));
        pointers.resize(static_cast<std::size_t>(rows));
    }
};
qvIslandArrays& qvIslandWork() {
    static thread_local qvIslandArrays arrays;
    return arrays;
}

// Multiplies component by component. The inverse moments are stored as a vector in the body's own
// axes, so this applies them to an angular vector of the same axes.
qvV3 qvIslandMul(const qvV3& a, const qvV3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

template <typename Fn>
void qvIslandTree(qvPhysicsObject* body, Fn&& fn) {
    // A body is visited before its children, and a child's activeNext is read only after its whole
    // subtree was visited, so the visitor must leave these links intact. The one functor is passed
    // down by reference, which lets callers add up mass or energy in captured variables.
    fn(body);
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) qvIslandTree(child, fn);
}

template <typename Fn>
void qvIslandRing(qvPhysicsObject* root, Fn&& fn) {
    qv_Physics_ForEachInRing(root, fn);
}

template <typename Fn>
void qvIslandRingTrees(qvPhysicsObject* root, Fn&& fn) {
    qvIslandRing(root, [&](qvPhysicsObject* member) { qvIslandTree(member, fn); });
}

float* qvIslandMatrixBuffer() {
    qvScratchState& scratch = qv_Physics_State().own.scratch;
    // The step's scratch buffer is used when there is one. Otherwise each thread keeps a buffer of
    // the same byte size, so the capacity check in qvIslandMatrixBase holds for both.
    if (scratch.bufferC) return reinterpret_cast<float*>(scratch.bufferC);
    static thread_local std::vector<float> own(kQvPhysStepBufferC / sizeof(float));
    return own.data();
}

// The packed system of d joint rows and m rows behind them: only rows d.. are assembled, so the buffer
// holds the triangle from row d on, and the returned base is where row 0 would start.
float* qvIslandMatrixBase(int d, int m) {
    const auto packed = [](std::ptrdiff_t rows) { return rows * (rows + 1) / 2; };
    // Row i of a packed triangle has i + 1 entries. With d = 6 and m = 2, rows 6 and 7 need 7 + 8
    // = 15 floats, which is packed(8) - packed(6) = 36 - 21. The joint rows take no room here;
    // their matrices reach the solve through the records' blocks.
    QV_ASSERT_MSG(d >= 0 && m >= 0 &&
                      packed(d + m) - packed(d) <= static_cast<std::ptrdiff_t>(kQvPhysStepBufferC / sizeof(float)),
                  "the island's packed rows fit the step's matrix buffer");
    return qvIslandMatrixBuffer() - packed(d);
}

void qvIslandMarkRow(const qvPhysicsContact& row) {
    qv_Physics_MarkForRegather(row.bodyA);
    if (row.bodyB) qv_Physics_MarkForRegather(row.bodyB);
}

void qvIslandStartPose(qvPhysicsObject* tree) {
    qvIslandTree(tree, [](qvPhysicsObject* body) {
        // Runs before the hierarchy is solved with a time step, so the target matrix of each body
        // in the tree holds the pose from before the move. The lump's matrix is marked dirty
        // because that move makes it stale.
        if (body->targetMatrix) *body->targetMatrix = body->worldMatrix;
        if (body->matrixLump) body->matrixLump->MarkMatrixDirty();
    });
}

qvPhysicsContact& qvIslandSpinRow(qvPhysicsContact* rows, int used, qvPhysicsObject* body, const qvV3& normal) {
    // The slot may still hold a row of an earlier pass, so it is cleared first. bodyB stays null:
    // the row brakes one body alone. The caller writes the target and advances its count, and the
    // normal must point against the spin, since a row only pushes with a positive impulse.
    qvPhysicsContact& row = rows[used];
    row = {};
    row.kind = kQvContactSpin;
    row.bodyA = body;
    row.normalA = normal;
    body->contactBits |= kQvContactSpinLimit;
    return row;
}

qvPhysicsObject* qvIslandTop(qvPhysicsObject* body) {
    while (body && body->activeParent) body = body->activeParent;
    return body;
}

float qvIslandTreeMass(qvPhysicsObject* body) {
    float mass = 0.0f;
    qvIslandTree(body, [&](qvPhysicsObject* b) { mass += b->mass; });
    return mass;
}

// The mask keeps 32 rows to a word: row 37 is bit 5 of word 1.
bool qvIslandMaskBit(const qvLcpMask* mask, int i) { return (mask->bits[i >> 5] >> (i & 31)) & 1u; }

// The joint a singular equality row belongs to, when its weak linear half may be blamed: its call-back
// is told (its answer does not matter), the hierarchy is marked broken and projected again.
bool qvIslandBlameJoint(const qvPhysicsContact& row, qvPhysicsContact* const* one_sided, int m) {
    // A row without a second body belongs to the stored joint; a row against the jointed parent
    // belongs to the body's joint, unless the lump's world matrix is dirty. Any other pairing
    // finds no joint, and the caller then goes on with the solve's result.
    qvPhysicsObject* a = row.bodyA;
    qvPhysicsJoint* joint = nullptr;
    if (!row.bodyB) {
        joint = a->storedJoint;
    } else if (row.bodyB == a->jointedParent && !(a->lump && (a->lump->flags & QV::Lump::WORLD_DIRTY))) {
        joint = a->joint;
    }
    if (!joint || !joint->weakness || joint->weakness->linear.disabled != 0 || !joint->weakness->linear.weaknessObject) {
        return false;
    }
    qvJointWeaknessHalf& half = joint->weakness->linear;
    const qvHierarchyRowDescription description{one_sided, 0, m};
    // Limits are kept squared, so the call-back gets the root.
    static_cast<qvIDynWeaknessConstraints*>(half.weaknessObject)
        ->OnLimit(a, row.bodyB, false, std::sqrt(half.limit), &description);
    qvPhysicsObject* top = qvIslandTop(row.bodyB ? row.bodyB : a);
    // The mark comes first, so the hierarchy is solved again as a broken one. The -1 stands where
    // the advance passes the step's time.
    qv_Physics_MarkHierarchyBroken(top);
    qv_Physics_SolveHierarchy(top, -1.0f);
    return true;
}

// The largest change of speed that the one-sided rows' impulses made to one of their bodies.
float qvIslandLargestChange(const qvPhysicsContact* rows, const float* impulses, int m) {
    float most = 0.0f;
    for (int i = 0; i < m; ++i) {
        // Both inverse masses are added, so for a pair this is the change of their relative speed
        // along the normal: an impulse of 2 between masses 1 and 2 gives 2 * (1 + 0.5) = 3. Rows
        // are judged one by one, spin is left out, and negative impulses cannot raise the result
        // above its start of 0.
        const float inverse = rows[i].bodyA->inverseMass + (rows[i].bodyB ? rows[i].bodyB->inverseMass : 0.0f);
        most = std::max(most, impulses[i] * inverse);
    }
    return most;
}

// Follows the joints' parent links, whereas qvIslandTop follows the active hierarchy. The two can
// end at different bodies, so they are not interchangeable.
qvPhysicsObject* qvIslandJointedTop(qvPhysicsObject* body) {
    while (body && body->jointedParent) body = body->jointedParent;
    return body;
}

}  // namespace

// ---- Spin limits ----------------------------------------------------------------------------------------------

int qv_Physics_GatherBodySpinRows(qvPhysicsObject* body, qvPhysicsContact* rows, int used, float* targets,
                                  int* previous_count) {
    const float dt = qv_Time_GetMechanicsStep();
    // The spin that turns a body by 45 degrees in one step. With dt = 0.01 this is about 78.5
    // radians per second.
    const float c = kQvIslandPi / (4.0f * dt);
    // The bodies are listed before any is handled, because the loop may solve the hierarchy again
    // halfway, and it must not depend on the links while that happens.
    std::vector<qvPhysicsObject*> tree;
    qvIslandTree(body, [&](qvPhysicsObject* b) { tree.push_back(b); });
    for (qvPhysicsObject* b : tree) {
        if (used >= kQvIslandRows) break;
        if ((b->stateFlags & kQvStatePlacedByLocal) || b->placementState == 2) continue;
        const bool doubled = (b->stateFlags & kQvStateDoubleSpinLimit) != 0;
        // The spin is cut to below the value that triggers the row, so a body just braked does not
        // trigger again at once. With dt = 0.01 a row starts above 78.5 and leaves 62.8; a doubled
        // limit starts above 157 and leaves 125.7.
        const float keep = doubled ? 1.6f * c : 0.8f * c;
        const qvV3 s = b->omegaBefore;
        const qvPhysicsJoint* joint = b->joint;
        if (joint && ((joint->type >> 8) & 0xFF) == 2) {
            // A hinge: only the spin about its free axis is limited.
            const float a = qv_V3_Dot(s, joint->thirdAxisA);
            if (std::fabs(a) > c && (!doubled || std::fabs(a) > 2.0f * c)) {
                qvV3 n = joint->thirdAxisA;
                // The axis is turned against the spin, so that a positive impulse slows the body
                // whichever way it turns.
                if (a > 0.0f) n = {-n.x, -n.y, -n.z};
                qvIslandSpinRow(rows, used, b, n);
                targets[used++] = std::fabs(a) - keep;
            }
            // Taken with or without a row: a hinged body never reaches the test of its whole spin
            // below.
            continue;
        }
        const float s2 = qv_V3_LengthSquared(s);
        // Written as a negated comparison, so a spin that is not a number is skipped too.
        if (!(s2 > c * c)) continue;
        const float len = std::sqrt(s2);
        if (b->stateFlags2 & kQvState2ScaleSpin) {
            // The body is slowed instead: its spin and inverse moments scale and its hierarchy is solved again.
            const float f = 0.5f * c / len;
            qv_V3_Scale(&b->omegaBefore, f);
            qv_V3_Scale(&b->inverseInertia, f);
            b->impulseScale /= f;
            // Rows of the previous pass were solved for the old spin and moments, so none of them
            // may be merged into this pass.
            if (previous_count) *previous_count = 0;
            qvPhysicsObject* top = qvIslandTop(b);
            // The current spins are set back from omegaBefore, the top first and then its
            // children, before the hierarchy is solved; otherwise it would still run on the spins
            // from before the scaling. No row is added for this body.
            top->omega = top->omegaBefore;
            qv_Physics_RestoreOmegaTree(top->activeFirstChild);
            qvIslandStartPose(top);
            qv_Physics_MarkForRegather(top);
            qv_Physics_SolveHierarchy(top, dt);
            continue;
        }
        if (doubled && !(s2 > 4.0f * c * c)) continue;
        qvIslandSpinRow(rows, used, b, {-s.x / len, -s.y / len, -s.z / len});
        // The target is the spin to take away: at dt = 0.01 a spin of 90 gives 90 - 62.8 = 27.2.
        targets[used++] = len - keep;
    }
    return used;
}

int qv_Physics_GatherSpinRows(qvPhysicsObject* root, qvPhysicsContact* rows, float* targets, int* previous_count) {
    int used = 0;
    qvIslandRing(root, [&](qvPhysicsObject* member) {
        // The ring walk cannot be left early, so once the buffer is full the remaining members are
        // passed over and get no spin row in this pass.
        if (used < kQvIslandRows) used = qv_Physics_GatherBodySpinRows(member, rows, used, targets, previous_count);
    });
    return used;
}

namespace {
// The pre-pass of one body: up to 5 rounds of its spin rows, solved on their own.
void qvIslandLimitBodySpins(qvPhysicsObject* body, qvPhysicsContact* rows) {
    qvPhysicsStepContext& ctx = qv_Physics_GetStepContext();
    float spin_targets[kQvIslandRows];
    float b[kQvIslandMaxRows];
    float impulses[kQvIslandMaxRows];
    qvPhysicsContact* pointers[kQvIslandMaxRows];
    qvHierarchyRecord* records[kQvIslandRows];
    qvLcpBlock blocks[kQvIslandRows];
    std::uint8_t candidates[kQvIslandMaxRows];
    int kept = 0;
    for (int iteration = 0; iteration < 5; ++iteration) {
        // New rows are added behind the ones kept from the last round. An unchanged count means no
        // body in the tree is over its limit any more, which ends the rounds early.
        const int m = qv_Physics_GatherBodySpinRows(body, rows, kept, spin_targets, nullptr);
        if (m == kept) break;
        // The joint rows of the body's island ring come first, the spin rows behind them.
        int record_count = 0;
        const int d = qv_PhysForce_CollectHierarchyRows(pointers, body, records, &record_count);
        for (int i = 0; i < m; ++i) {
            pointers[d + i] = &rows[i];
            // A kept row has already reached its limit. With a target of 0 it asks for nothing
            // more, but it stays in the system so that the new rows and the joints cannot give the
            // spin back.
            b[d + i] = i < kept ? 0.0f : spin_targets[i];
        }
        qv_Physics_RestoreOmega(body);
        for (int k = 0; k < record_count; ++k) {
            qv_PhysForce_JointRowSpeeds(b + records[k]->firstRow, pointers[records[k]->firstRow], records[k]->count);
            blocks[k] = {records[k]->count, records[k]->matrix};
        }
        float* base = qvIslandMatrixBase(d, m);
        // Only the spin rows are assembled here. The joint rows enter the solve through the
        // blocks, which point at matrices the records already hold, so the blocks must be in the
        // order of the joint rows.
        qv_PhysForce_AssembleSystem(base, pointers, d + m, d);
        int candidate_count = 0;
        if (qv_Lcp_Solve(base, b, impulses, d + m, candidates, &candidate_count, d, blocks, record_count, nullptr) != 0) {
            // A failed solve is counted, yet its impulses are still used. The count also matters
            // later: qv_Physics_SolveIsland marks more rows for regathering once it is above 0.
            ++ctx.failedSolves;
        }
        // The joints' limits are judged on the solved impulses before these are applied. The
        // hierarchies of joints that gave way are solved again afterwards, on the new velocities.
        const bool weak = qv_Physics_CheckConstraintWeakness(impulses, pointers, m, d, records, record_count, body);
        qv_PhysForce_ApplyGroups(pointers, impulses, d);
        qv_PhysForce_ApplyContactImpulses(rows, impulses + d, m);
        if (weak) {
            for (int k = 0; k < record_count; ++k) {
                // A negative state marks a hierarchy whose joint gave way. The first joint row may
                // sit on a child, so the climb looks for the body that carries the record and
                // stops at the top if none does.
                if (records[k]->state >= 0) continue;
                qvPhysicsObject* owner = pointers[records[k]->firstRow]->bodyA;
                while (owner->activeParent && owner->hierarchyRecord != records[k]) owner = owner->activeParent;
                qv_Physics_SolveHierarchy(owner, -1.0f);
            }
        }
        qv_Physics_AdvanceIsland(body);
        // The rows were solved together with joints that no longer hold, so the next round starts
        // from none.
        if (weak) {
            kept = 0;  // every row is dropped
            continue;
        }
        // Rows that pushed stay (at the front, target 0) for the next round.
        kept = 0;
        // Packs the rows in place. `kept` never runs ahead of i, so a copy only overwrites a row
        // that was already read. Rows without a positive impulse are forgotten; a body that spins
        // too fast again gets a new one.
        for (int i = 0; i < m; ++i) {
            if (!(impulses[d + i] > 0.0f)) continue;
            qvPhysicsContact row = rows[i];
            row.kind &= ~kQvContactDroppedBit;
            rows[kept++] = row;
        }
    }
}
}  // namespace

void qv_Physics_LimitSpins(qvPhysicsObject* first, qvPhysicsContact* rows) {
    for (qvPhysicsObject* body = first; body; body = body->activeNext) qvIslandLimitBodySpins(body, rows);
}

// ---- Energy ---------------------------------------------------------------------------------------------------

float qv_Physics_IslandEnergy(qvPhysicsObject* root) {
    float energy = 0.0f, mass = 0.0f;
    qvIslandRingTrees(root, [&](qvPhysicsObject* b) {
        // A body placed by its local matrix adds its mass but no motion. The result is twice the
        // kinetic energy per unit of mass, without the factor one half: a mass of 2 moving at 3
        // without spin gives 18 / 2 = 9. An island without mass gives 0.
        mass += b->mass;
        if (b->stateFlags & kQvStatePlacedByLocal) return;
        const qvV3& w = b->omega;
        energy += b->mass * qv_V3_LengthSquared(b->velocity) + b->inertia.x * w.x * w.x + b->inertia.y * w.y * w.y +
                  b->inertia.z * w.z * w.z;
    });
    return mass > 0.0f ? energy / mass : 0.0f;
}

void qv_Physics_ScaleIslandVelocities(qvPhysicsObject* root, float factor) {
    qvIslandRingTrees(root, [&](qvPhysicsObject* b) {
        // The world velocity and the body-axes velocity describe one motion, so both take the same
        // factor. The energy changes with its square, which is why the energy clamp passes a root.
        qv_V3_Scale(&b->velocity, factor);
        qv_V3_Scale(&b->bodyVelocity, factor);
        qv_V3_Scale(&b->omega, factor);
        qv_Physics_MarkForRegather(b);
    });
}

// ---- Failed solves, overloads and breakables ---------------------------------------------------------------

bool qv_Physics_ResolveUnsolvable(qvPhysicsContact* const* rows, int d, int m, qvLcpMask* mask, const float* targets) {
    QV_ASSERT_MSG(mask, "qv_Physics_ResolveUnsolvable needs its mask");
    bool changed = false;
    for (int i = 0; i < d; ++i) {
        // Only joint rows named by the mask are asked. The joint is the stored one for a row
        // against the world, the secondary one for the secondary partner, and the body's own joint
        // otherwise.
        if (!qvIslandMaskBit(mask, i)) continue;
        const qvPhysicsContact& row = *rows[i];
        qvPhysicsObject* a = row.bodyA;
        qvPhysicsJoint* joint = !row.bodyB ? a->storedJoint
                                           : (row.bodyB == a->secondaryPartner ? a->secondaryJoint : a->joint);
        if (!joint || !joint->weakness || joint->type == 0) continue;
        const qvHierarchyRowDescription description{rows + d, 0, m};
        int answer = kQvConstraintKeep;
        const qvJointWeaknessHalf& angular = joint->weakness->angular;
        const qvJointWeaknessHalf& linear = joint->weakness->linear;
        if (angular.limit > 0.0f && angular.weaknessObject) {
            answer = static_cast<qvIDynWeaknessConstraints*>(angular.weaknessObject)
                         ->OnLimit(a, row.bodyB, true, std::sqrt(angular.limit), &description);
        }
        if (linear.limit > 0.0f && linear.weaknessObject) {
            answer = static_cast<qvIDynWeaknessConstraints*>(linear.weaknessObject)
                         ->OnLimit(a, row.bodyB, false, std::sqrt(linear.limit), &description);
        }
        if (answer == kQvConstraintKeep) continue;
        qvPhysicsObject* top = qvIslandJointedTop(row.bodyB ? row.bodyB : a);
        if (top && top->hierarchyRecord) {
            qv_Physics_MarkHierarchyBroken(top);
            qv_Physics_SolveHierarchy(top, -1.0f);
        }
        // Set even when the top has no hierarchy record: an answer other than keep is enough to
        // have the pass gathered again.
        changed = true;
    }
    for (int i = 0; i < m; ++i) {
        qvPhysicsContact& row = *rows[d + i];
        const bool angular = (row.kind & kQvContactAngularBit) != 0;
        // Tested before the mask, so a contact with the level that asks for a huge push back holds
        // its body even if the solve did not blame that row. Angular and linear joint rows are
        // exempt.
        if (targets[d + i] < -10000.0f && !row.bodyB && !angular && row.kind != kQvContactLinearRow) {
            row.bodyA->stateFlags |= kQvStateHeld;
        }
        if (!qvIslandMaskBit(mask, d + i)) continue;
        int answer = kQvAnswerAccept;
        if (row.bodyA->overloadCallBack) answer = row.bodyA->overloadCallBack(row.bodyA->lump, 1000.0f, -1.0f);
        if (row.bodyB && row.bodyB->overloadCallBack) answer |= row.bodyB->overloadCallBack(row.bodyB->lump, 1000.0f, -1.0f);
        // A refusal by either body counts as a change and skips the yielding test below.
        if (answer != kQvAnswerAccept) {
            changed = true;
            continue;
        }
        if (!row.bodyB) continue;
        const bool a_yields = (row.bodyA->stateFlags2 & kQvState2Yields) != 0;
        const bool b_yields = (row.bodyB->stateFlags2 & kQvState2Yields) != 0;
        // Only when exactly one of the two yields does that one leave the collisions. Two yielding
        // bodies, or two firm ones, stay as they are.
        if (a_yields != b_yields) {
            (a_yields ? row.bodyA : row.bodyB)->stateFlags |= kQvStateNoCollide;
            changed = true;
        }
    }
    *mask = {};
    // The state of the rows depends on the answer. On false they are still expressed on their
    // welded bodies and the caller carries on; on true they are put back on their own bodies
    // first, so that the marks reach those.
    if (!changed) return false;
    qv_PhysForce_RestoreWeldedRows(rows + d, m);
    for (int i = 0; i < m; ++i) qv_Physics_MarkForRegather(rows[d + i]->bodyA);
    return true;
}

bool qv_Physics_CheckOverload(qvPhysicsObject* root, const float* impulses, qvPhysicsContact* const* rows, int m) {
    bool refused = false;
    qvIslandRing(root, [&](qvPhysicsObject* body) {
        if (refused || !body->overloadCallBack) return;
        float sum = 0.0f;
        qvV3 net{0.0f, 0.0f, 0.0f};
        for (int i = 0; i < m; ++i) {
            const qvPhysicsContact& row = *rows[i];
            qvV3 n;
            // Each row counts once per ring member, for the top of the tree its body belongs to.
            // The normals are turned into world axes because the rows of one tree can sit on
            // differently turned bodies. The second body gets the opposite push, hence the minus
            // sign.
            if (qvIslandTop(row.bodyA) == body) {
                qv_V3_MulM34RotationTo(&n, row.normalA, row.bodyA->worldMatrix);
                sum += impulses[i];
                qv_V3_AddScaled(&net, n, impulses[i]);
            } else if (row.bodyB && qvIslandTop(row.bodyB) == body) {
                qv_V3_MulM34RotationTo(&n, row.normalB, row.bodyB->worldMatrix);
                sum += impulses[i];
                qv_V3_AddScaled(&net, n, -impulses[i]);
            }
        }
        const float mass = qvIslandTreeMass(body);
        if (!(mass > 0.0f)) return;
        // The first figure is squeezing, the second the total push, both per mass. On a mass of 2,
        // two opposed impulses of 5 cancel in `net` and give 5 and 5; the same two in one
        // direction give 0 and 5.
        const int answer = body->overloadCallBack(body->lump, (sum - qv_V3_Length(net)) / mass, sum / mass);
        if (answer == kQvAnswerAccept) return;
        // One refusal stops the questions to other bodies and marks both ends of every row. The
        // caller then returns before any impulse has been written or applied.
        for (int i = 0; i < m; ++i) qvIslandMarkRow(*rows[i]);
        refused = true;
    });
    return refused;
}

void qv_Physics_CheckBreakables(qvPhysicsObject* root, qvPhysicsContact* const* rows, int m, const float* targets) {
    qvImpulseLimits& limits = qv_Physics_State().session.islandSolve.limits;
    float least = 100.0f;
    qvIslandRingTrees(root, [&](qvPhysicsObject* body) {
        if (!body->breakable) return;
        float sum = 0.0f;
        for (int i = 0; i < m; ++i) {
            const qvPhysicsContact& row = *rows[i];
            if (row.bodyA != body && row.bodyB != body) continue;
            // A contact with an extremely negative target makes its body the limiting one at scale
            // 1 without asking the breakable. A later body can still take over with a smaller
            // scale.
            if (targets[i] < -100000.0f && least >= 1.0f) {
                least = 1.0f;
                limits.limitingBody = body;
                limits.limitingScale = 1.0f;
                return;
            }
            // Reads the impulses stored in the rows, so the caller must have written them back
            // before this runs.
            sum += row.impulse;
        }
        if (sum == 0.0f) return;
        float scale = 1.0f;
        if (!body->breakable->ShouldBreak(body->lump, sum, const_cast<qvPhysicsContact**>(rows), m, &scale)) return;
        // The smallest scale wins, because the weakest body breaks first and the others then take
        // less. Answers of 0.6 and then 0.3 leave 0.3 and the second body; in the other order, 0.6
        // changes nothing.
        if (!(scale < least)) return;
        least = scale;
        if (!limits.scaleSet || limits.scale > scale) {
            limits.scale = scale;
            limits.scaleSet = true;
            limits.limitingBody = body;
            limits.limitingScale = scale;
        }
    });
}

// ---- Grip rows -------------------------------------------------------------------------------------------------

namespace {
bool qvIslandSkipsGrip(const qvPhysicsContact& row) {
    const std::int32_t kind = row.kind;
    if (kind == kQvContactGrip || kind == kQvContactLimitDepth || kind == kQvContactLinearRow ||
        kind == kQvContactWeakLinearRow || kind == kQvContactWeakAngularRow) {
        return true;
    }
    // The cast reads the top bit of the kind's low byte as a sign: a low byte of 0x80 becomes
    // -128, and the row is skipped.
    return (kind & kQvContactAngularBit) || static_cast<std::int8_t>(kind & 0xFF) < 0;
}

}  // namespace

int qv_Physics_AddPairGripRow(const qvPhysicsContact& previous, qvPhysicsContact* rows, int used, float* targets,
                              const qvPhysicsContact* earlier, int earlier_count) {
    qvPhysicsObject* a = previous.bodyA;
    qvPhysicsObject* b = previous.bodyB;
    const float dt = qv_Time_GetMechanicsStep();
    // A contact that took less than the lighter mass times the step is too faint to grip. For
    // masses 2 and 50 with dt = 0.01 the bound is 0.02.
    if (previous.impulse < std::min(a->mass, b->mass) * dt) return used;
    // Relative velocity at the points, in world axes, without its normal part.
    qvV3 va, vb, wa, wb, rel, n;
    // Each velocity is formed in its own body's axes, where the points and spins are given. The
    // two can be subtracted only after both are turned into world axes.
    qv_V3_AddTo(&va, a->bodyVelocity, qv_V3_CrossOf(a->omega, previous.pointA));
    qv_V3_AddTo(&vb, b->bodyVelocity, qv_V3_CrossOf(b->omega, previous.pointB));
    qv_V3_MulM34RotationTo(&wa, va, a->worldMatrix);
    qv_V3_MulM34RotationTo(&wb, vb, b->worldMatrix);
    qv_V3_SubTo(&rel, wa, wb);
    qv_V3_MulM34RotationTo(&n, previous.normalA, a->worldMatrix);
    qv_V3_AddScaled(&rel, n, -qv_V3_Dot(rel, n));
    const float u = qv_V3_Length(rel);
    // The sliding direction comes from dividing by this speed, so nearly still contacts stop here.
    if (u < 0.001f) return used;
    qvV3 tw, ta, tb;
    qv_V3_ScaleTo(&tw, rel, -1.0f / u);
    qv_V3_MulM34RotationTransposedTo(&ta, tw, a->worldMatrix);
    qv_V3_MulM34RotationTransposedTo(&tb, tw, b->worldMatrix);
    const qvV3 ra = qvIslandMul(a->inverseInertia, qv_V3_CrossOf(previous.pointA, ta));
    const qvV3 rb = qvIslandMul(b->inverseInertia, qv_V3_CrossOf(previous.pointB, tb));
    // The change of sliding speed per unit of impulse at the two points, from spin and from mass.
    // It is close to 0 when neither body can respond; the next test leaves then, before the
    // division.
    const float k = qv_V3_Dot(ta, qv_V3_CrossOf(ra, previous.pointA)) + qv_V3_Dot(tb, qv_V3_CrossOf(rb, previous.pointB)) +
                    a->inverseMass + b->inverseMass;
    if (std::fabs(k) < 0.0001f) return used;
    const float budget = qv_Substance_GetDynamicFriction(qv_PhysForce_ContactSubstance(a, previous.formA),
                                                         qv_PhysForce_ContactSubstance(b, previous.formB)) *
                         previous.impulse;
    const float needed = u / k;
    // The pair gets a row only if friction can stop the sliding completely. With u = 0.5 and k = 2
    // it needs 0.25: for a contact impulse of 1, a friction of 0.3 allows that and 0.2 does not.
    if (needed > previous.impulse || needed > budget) return used;
    for (int i = 0; i < earlier_count; ++i) {
        qvPhysicsContact& old = const_cast<qvPhysicsContact&>(earlier[i]);
        if (old.kind != kQvContactGrip || old.bodyA != a || old.bodyB != b) continue;
        // The points are compared exactly, since a grip row copies them unchanged from its
        // contact. An old row along nearly the same line, either way round, is marked dropped so
        // that it does not act beside the new one; 0.7 is about 45 degrees.
        if (qv_V3_DistanceSquared(old.pointA, previous.pointA) != 0.0f || qv_V3_DistanceSquared(old.pointB, previous.pointB) != 0.0f) {
            continue;
        }
        if (std::fabs(qv_V3_Dot(old.normalA, ta)) > 0.7f) old.kind |= kQvContactDroppedBit;
    }
    qvPhysicsContact& row = rows[used];
    row = {};
    row.kind = kQvContactGrip;
    row.fraction = 1.0f;
    row.bodyA = a;
    row.bodyB = b;
    row.formA = previous.formA;
    row.formB = previous.formB;
    row.pointA = previous.pointA;
    row.pointB = previous.pointB;
    row.normalA = ta;
    // Both normals are the same world direction, each in its own body's axes. The row is solved
    // with that convention, and the second body takes the impulse with the opposite sign.
    row.normalB = tb;
    row.budget = budget;
    targets[used] = u;
    return used + 1;
}

int qv_Physics_GatherGripRows(qvPhysicsObject* root, qvPhysicsContact* rows, int used, float* targets,
                              const qvPhysicsContact* previous, int previous_count) {
    const std::int32_t setting = qv_Physics_GripSetting();
    if (setting <= 0) return used;
    qvPhysicsStepContext& ctx = qv_Physics_GetStepContext();
    qvGripCount& count = qv_Physics_State().session.islandSolve.grip;
    // The count belongs to one island in one step and restarts when either changes. It goes up
    // before the rows are looked at, so a pass that adds no grip row uses up one of the allowed
    // passes as well.
    if (count.step != ctx.stepCounter || count.island != root->islandNumber) count = {ctx.stepCounter, root->islandNumber, 0};
    if (count.passes >= setting) return used;
    ++count.passes;
    for (int i = 0; i < previous_count && used < kQvIslandRows; ++i) {
        const qvPhysicsContact& old = previous[i];
        if (qvIslandSkipsGrip(old) || !old.bodyA) continue;
        if (old.bodyB) {
            used = qv_Physics_AddPairGripRow(old, rows, used, targets, previous, previous_count);
            continue;
        }
        qvPhysicsObject* a = old.bodyA;
        if (a->lastSpeedSquared > 1.0f) continue;
        qvV3 g;
        qv_V3_AddTo(&g, a->bodyVelocity, qv_V3_CrossOf(a->omega, old.pointA));
        qv_V3_AddScaled(&g, old.normalA, -qv_V3_Dot(g, old.normalA));
        const float u = qv_V3_Length(g);
        if (!(u > 0.0f)) continue;
        qvV3 t;
        qv_V3_ScaleTo(&t, g, -1.0f / u);
        const int s_a = qv_PhysForce_ContactSubstance(a, old.formA);
        const int s_w = qv_Contact_LevelSubstance(old);
        // There is no second body here, and pointB is read as a vector: if its part along the
        // sliding direction exceeds 0.125, the dynamic friction applies, otherwise the static one.
        const float mu = std::fabs(qv_V3_Dot(t, old.pointB)) > 0.125f ? qv_Substance_GetDynamicFriction(s_a, s_w)
                                                                      : qv_Substance_GetStaticFriction(s_a, s_w);
        const qvV3 response = qvIslandMul(a->inverseInertia, qv_V3_CrossOf(old.pointA, t));
        const float k = qv_V3_Dot(t, qv_V3_CrossOf(response, old.pointA)) + a->inverseMass;
        // Against the level it is enough that friction can take half of the sliding speed, whereas
        // a pair must be able to stop all of it. With k = 2, an impulse of 0.5 and a friction of
        // 0.4, speeds below 0.8 get a row.
        if (!(k * old.impulse * mu > u / 2.0f)) continue;
        qvPhysicsContact& row = rows[used];
        row = {};
        row.kind = kQvContactGrip;
        row.fraction = 1.0f;
        row.bodyA = a;
        row.worldItem = old.worldItem;
        row.formA = old.formA;
        row.pointA = old.pointA;
        row.normalA = t;
        row.budget = old.impulse * mu;
        targets[used++] = u;
    }
    return used;
}

void qv_Physics_ClampGripBudgets(qvPhysicsContact* const* rows, float* impulses, int d, int m) {
    float least = 1.0f;
    int least_row = -1;
    for (int i = 0; i < m; ++i) {
        qvPhysicsContact& row = *rows[d + i];
        if (row.kind != kQvContactGrip) continue;
        const float x = impulses[d + i];
        if (x > row.budget) {
            // Finds the row that exceeds its budget by the largest factor; its ratio becomes the
            // scale of the whole solution. Scaling one row alone would break the balance that the
            // joints and the other contacts were solved for.
            const float ratio = row.budget / x;
            if (least_row < 0 || ratio < least) {
                least = ratio;
                least_row = i;
            }
        }
        row.budget -= x;
    }
    if (least_row < 0 || !(least < 1.0f)) return;
    for (int i = 0; i < m; ++i) {
        qvPhysicsContact& row = *rows[d + i];
        // Each budget was charged with the full impulse above, so the part that is not applied is
        // given back. A budget of 1 with an impulse of 4 gives a ratio of 0.25: 1 - 4 + 0.75 * 4 =
        // 0. A neighbour with budget 2 and impulse 2 keeps 1.5.
        if (row.kind == kQvContactGrip) row.budget += (1.0f - least) * impulses[d + i];
    }
    for (int i = 0; i < d + m; ++i) impulses[i] *= least;
    // Set outright, so that rounding leaves no small remainder either way.
    rows[d + least_row]->budget = 0.0f;
}

// ---- Hook entry 0 ------------------------------------------------------------------------------------------------

void qv_Physics_RowsToPublic(qvPhysicsContact* const* rows, int m) {
    for (int i = 0; i < m; ++i) {
        qvPhysicsContact& row = *rows[i];
        // The point moves from the centre of mass to the body's origin, and this must come first:
        // the next line replaces the body pointer by its lump. Until qv_Physics_RowsFromPublic has
        // run, bodyA and bodyB must not be used as physics objects.
        qv_V3_Add(&row.pointA, row.bodyA->centreOfMass);
        row.bodyA = reinterpret_cast<qvPhysicsObject*>(row.bodyA->lump);
        if (row.bodyB) {
            qv_V3_Add(&row.pointB, row.bodyB->centreOfMass);
            row.bodyB = reinterpret_cast<qvPhysicsObject*>(row.bodyB->lump);
        }
        row.normalB = {-row.normalB.x, -row.normalB.y, -row.normalB.z};
    }
}

void qv_Physics_RowsFromPublic(qvPhysicsContact* const* rows, int m) {
    for (int i = 0; i < m; ++i) {
        qvPhysicsContact& row = *rows[i];
        // The reverse order of qv_Physics_RowsToPublic: the body is found again from its lump
        // before its centre of mass can be subtracted. Turning normalB a second time restores its
        // sign.
        row.bodyA = reinterpret_cast<QV::Lump*>(row.bodyA)->physicsObject;
        qv_V3_Sub(&row.pointA, row.bodyA->centreOfMass);
        if (row.bodyB) {
            row.bodyB = reinterpret_cast<QV::Lump*>(row.bodyB)->physicsObject;
            qv_V3_Sub(&row.pointB, row.bodyB->centreOfMass);
        }
        row.normalB = {-row.normalB.x, -row.normalB.y, -row.normalB.z};
    }
}

bool qv_Physics_CapRowImpulses(const int* row_indices, int count, float maximum) {
    qvImpulseLimits& limits = qv_Physics_State().session.islandSolve.limits;
    // The impulses are there only while hook entry 0 runs; at any other time the call changes
    // nothing. The indices count the one-sided rows from 0, without the joint rows ahead of them.
    if (!limits.impulses) return false;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) sum += limits.impulses[row_indices[i]];
    if (!(sum > maximum)) return false;
    // The scale applies to the island's whole solution, not just to the rows named. Impulses of 3
    // and 5 with a maximum of 4 give 0.5.
    limits.scale = maximum / sum;
    limits.scaleSet = true;
    return true;
}

float qv_Physics_GetImpulseScale() { return qv_Physics_State().session.islandSolve.limits.scale; }

qvPhysicsObject* qv_Physics_GetBreakingPartner(const qvPhysicsObject* body) {
    const qvImpulseLimits& limits = qv_Physics_State().session.islandSolve.limits;
    // Answers only while the breakable's Break call runs, since the pair is set just before it and
    // cleared just after.
    return body && body == limits.breaking ? limits.breakPartner : nullptr;
}

// ---- Advance ------------------------------------------------------------------------------------------------------

int qv_Physics_AdvanceIsland(qvPhysicsObject* root) {
    const float dt = qv_Time_GetMechanicsStep();
    float speed = 0.0f, speed_squared = 0.0f, mass_bound = 0.0f;
    qv_Physics_GetLightBodySpeedLimit(&speed, &speed_squared, &mass_bound);
    int result = 0;
    qvIslandRing(root, [&](qvPhysicsObject* body) {
        if (body->frozen) return;
        qvIslandStartPose(body);
        if (speed != 0.0f && body->mass <= mass_bound && (body->contactBits & kQvContactBody) &&
            qv_V3_LengthSquared(body->velocity) > speed_squared) {
            // A light body thrown by a heavy one: capped, and out of collisions for the rest of the step.
            const float f = speed / qv_V3_Length(body->velocity);
            qv_V3_Scale(&body->velocity, f);
            qv_V3_Scale(&body->bodyVelocity, f);
            const float w2 = qv_V3_LengthSquared(body->omega);
            // The spin is capped at 15, compared as squares: a spin of 30 is halved.
            if (w2 > 225.0f) qv_V3_Scale(&body->omega, 15.0f / std::sqrt(w2));
            qv_Physics_CollisionsOffForStep(body);
            // A result other than 0 tells the pass that something besides the impulses changed the
            // motion, so its rows are not carried over.
            result = 1;
        }
        // The order matters: the start pose is saved and the velocity capped before the hierarchy
        // moves the body, and the bounds follow from the new pose. The call-back comes last and
        // sees the finished body.
        qv_Physics_SolveHierarchy(body, dt);
        qv_Physics_UpdateBounds(body, body, body->activeParent ? &body->activeParent->hierarchyBounds : nullptr);
        if (body->postAdvanceCallBack) result |= body->postAdvanceCallBack(body);
    });
    return result;
}

// ---- The pass -----------------------------------------------------------------------------------------------------

int qv_Physics_SolveIsland(qvPhysicsObject* first, qvPhysicsObject* root, qvPhysicsContact* rows,
                           qvPhysicsContact* previous, int previous_result) {
    // The result steers the next pass: 0 ends the island, a positive m lets the next pass reuse
    // these rows, and a negative one makes it start without them because bodies, joints or motion
    // changed in another way.
    qvIslandSolveState& islandSolve = qv_Physics_State().session.islandSolve;
    qvPhysicsStepContext& ctx = qv_Physics_GetStepContext();
    qvIslandPassState& state = islandSolve.pass;
    // The previous pass's rows: the step's other buffer, or the island's store when that pass was too
    // large for it.
    const qvPhysicsContact* earlier = state.previousInStore ? qvIslandStore(state.store ^ 1).data() : previous;
    // After a negative result the old rows are ignored. The stored count is then cleared, so that
    // an early return leaves no rows to be picked up.
    int previous_count = previous_result < 0 ? 0 : state.rowCount;
    state.rowCount = 0;
    state.previousInStore = false;

    qvIslandArrays& arrays = qvIslandWork();
    arrays.Reserve(kQvIslandMaxRows);
    float* targets = arrays.targets.data();
    std::uint8_t candidates[kQvIslandMaxRows];

    // 1. The rows of this pass: spin rows alone (in the step's buffer), or every contact of the island,
    // gathered into the island's store so that none is left out.
    int gathered = qv_Physics_GatherSpinRows(root, rows, targets, &previous_count);
    const bool spin = gathered > 0;
    int contacts = 0;
    qvPhysicsContact* work = rows;
    int m = 0;
    bool large = false;
    if (spin) {
        ctx.energyCheck = true;
        // 2. Spin rows of the previous pass that still apply.
        m = qv_PhysForce_MergeWorldSpinRows(rows, gathered, earlier, previous_count);
    } else {
        std::vector<qvPhysicsContact>& store = qvIslandStore(state.store);
        bool beyond = false;
        contacts = qv_Physics_GatherIslandRowsInto(first, root, store, &beyond);
        // Leaves space behind the contacts for the grip rows, which are written through a plain
        // pointer and cannot grow the store themselves.
        if (store.size() < static_cast<std::size_t>(contacts + kQvIslandRows)) store.resize(static_cast<std::size_t>(contacts + kQvIslandRows));
        gathered = qv_Physics_GatherGripRows(root, store.data(), contacts, targets, earlier, previous_count);
        if (gathered == 0) return 0;
        // 2. Rows of the previous pass that still apply.
        const std::size_t room = static_cast<std::size_t>(gathered + previous_count);
        // Room for the worst case, in which every previous row still applies. `earlier` stays
        // valid through the resize because it points to the other store or to the step's buffer.
        if (store.size() < room) store.resize(room);
        m = qv_PhysForce_MergeRowsUpTo(store.data(), gathered, earlier, previous_count, static_cast<int>(room));
        // Within the dense solve's rows the pass runs on the step's buffer exactly as it always did;
        // beyond them the island's rows stay in the store and are solved by iterations.
        large = beyond || m > kQvIslandRows;
        if (large) {
            work = store.data();
            state.previousInStore = true;
            // Flipped as soon as the rows are to stay, so the next pass gathers into the other
            // store and finds these through `store ^ 1`.
            state.store ^= 1;
        } else {
            std::copy(store.begin(), store.begin() + m, rows);
        }
    }
    if (gathered == 0) return 0;

    // 3. The joint rows of the island's hierarchies come first; the dense solve holds at most
    // kQvIslandMaxRows rows in all.
    arrays.Reserve(kQvIslandMaxRows + m);
    // Read again because the arrays may just have moved. The targets gathered so far are still in
    // them.
    targets = arrays.targets.data();
    float* impulses = arrays.impulses.data();
    qvPhysicsContact** pointers = arrays.pointers.data();
    qvHierarchyRecord* records[kQvIslandRows];
    int record_count = 0;
    const int d = qv_PhysForce_CollectHierarchyRows(pointers, root, records, &record_count);
    if (!large && d + m > kQvIslandMaxRows) {
        if (spin) {
            // Spin rows are simply cut to the room left; a body still too fast gets its row in a
            // later pass.
            m = kQvIslandMaxRows - d;
        } else {
            // The joint rows leave too little room: the whole island goes to the iterations instead.
            large = true;
            std::vector<qvPhysicsContact>& store = qvIslandStore(state.store);
            // The rows were copied to the step's buffer, not moved, so the store still holds all m
            // of them.
            work = store.data();
            state.previousInStore = true;
            state.store ^= 1;
        }
    }
    state.rowCount = m;

    // 4. Row pointers; spin rows and grip rows keep the targets they were gathered with.
    for (int i = 0; i < m; ++i) pointers[d + i] = &work[i];
    // Makes room for the joint rows' speeds in front. The copy runs from the top down because the
    // ranges can overlap: with d = 6 and m = 8 it starts with 7 to 13 and ends with 0 to 6.
    // Upwards, target 6 would be overwritten before it had moved to 12.
    for (int i = d + m - 1; i >= d && d > 0; --i) targets[i] = targets[i - d];
    qv_Physics_RestoreOmega(root);

    // 5. Targets and (for the dense solve) the matrix.
    float* b = targets;
    if (spin) {
        for (int i = gathered; i < m; ++i) b[d + i] = 0.0f;
    } else {
        qv_PhysForce_ContactTargets(b + d, work, m, contacts, gathered);
    }
    qvLcpBlock blocks[kQvIslandRows];
    for (int k = 0; k < record_count; ++k) {
        qvHierarchyRecord& record = *records[k];
        float* speeds = b + record.firstRow;
        qv_PhysForce_JointRowSpeeds(speeds, pointers[record.firstRow], record.count);
        for (int i = 0; i < record.count; ++i) {
            // The record's bias is taken off the measured speed, and a tiny remainder is set to 0,
            // so that joints which already hold do not cause impulses from rounding.
            if (record.bias) speeds[i] -= record.bias[i];
            if (std::fabs(speeds[i]) < 0.00025f) speeds[i] = 0.0f;
        }
        blocks[k] = {record.count, record.matrix};
    }
    if (ctx.fragile) qv_PhysForce_MakeFragileRows(work, gathered);
    // From here on each way out has to put the rows back on their own bodies: the two early
    // returns after the solve do it themselves or through qv_Physics_ResolveUnsolvable, and the
    // normal path does it after the limits.
    qv_PhysForce_ExpressWeldedRows(pointers + d, m);

    // 6. The solve: the complementarity solve of the whole system, or iterations over an island beyond it.
    qvLcpMask mask{};
    bool failed = false;
    if (large) {
        // The island's first pass of the step starts its contacts from what they took in the last step.
        qv_PhysForce_SolveRowsIteratively(pointers, b, impulses, d, m, previous_result < 0 ? gathered : 0);
    } else {
        float* base = qvIslandMatrixBase(d, m);
        qv_PhysForce_AssembleSystem(base, pointers, d + m, d);
        int candidate_count = 0;
        const int solved = qv_Lcp_Solve(base, b, impulses, d + m, candidates, &candidate_count, d, blocks, record_count, &mask);
        // A result from 1 to d names a joint row, counted from 1. If its joint can be blamed, the
        // pass ends before any impulse is applied and the rows are gathered again against the
        // changed hierarchy.
        if (solved >= 1 && solved <= d && qvIslandBlameJoint(*pointers[solved - 1], pointers + d, m)) {
            qv_PhysForce_RestoreWeldedRows(pointers + d, m);
            for (int i = 0; i < m; ++i) qvIslandMarkRow(work[i]);
            return -m;
        }
        if (solved == kQvLcpDegenerate) {
            if (qv_Physics_ResolveUnsolvable(pointers, d, m, &mask, b)) {
                for (int i = 0; i < m; ++i) qvIslandMarkRow(work[i]);
                return -m;
            }
            // Nothing could be changed, so the pass goes on with the impulses it has and only
            // counts the failure.
            failed = true;
        } else if (solved != 0) {
            failed = true;
        }
    }
    mask = {};
    if (failed) ++ctx.failedSolves;

    // 7.-8. Grip budgets and weak limits.
    bool changed = false;
    // Comes before the weak limits, so that these are judged on the impulses after the grip
    // scaling.
    qv_Physics_ClampGripBudgets(pointers, impulses, d, m);
    if (qv_PhysForce_WeakRowsFlag() && qv_PhysForce_LimitWeakness(impulses, work, m, d)) changed = true;
    if (qv_Physics_CheckConstraintWeakness(impulses, pointers, m, d, records, record_count, first)) changed = true;
    qv_PhysForce_RestoreWeldedRows(pointers + d, m);

    // 9. Overloads.
    if (ctx.hasOverloadCallBack && qv_Physics_CheckOverload(root, impulses + d, pointers + d, m)) return -m;

    // 10. Write-back.
    qvPhysicsObject* anchored = nullptr;
    for (int i = 0; i < m; ++i) {
        qvPhysicsContact& row = work[i];
        const float x = impulses[d + i];
        if (x > 0.0f) {
            row.impulse = x;
            std::uint8_t bits;
            switch (row.kind) {
                case kQvContactLinearRow:
                    bits = kQvContactJoint;
                    // A linear row without a second body ties its body to the world. It counts as
                    // anchored only if it has no angular joint contact noted so far, so the order
                    // of the rows matters; the last such body is kept.
                    if (!row.bodyB && !(row.bodyA->contactBits & kQvContactAngularJoint)) anchored = row.bodyA;
                    break;
                case kQvContactAngularRow: bits = kQvContactAngularJoint; break;
                case kQvContactLimitDepth:
                    row.bodyA->contactBits |= kQvContactLimit;
                    // Leaves the loop's turn at once: a depth limit marks only the first body and
                    // never reaches the shared lines below.
                    continue;
                default:
                    bits = row.bodyB ? kQvContactBody : kQvContactLevel;
                    if (row.bodyB) {
                        qvV3 at_a, at_b;
                        // Points are kept relative to the centre of mass; adding it gives the
                        // point relative to the body's origin.
                        qv_V3_AddTo(&at_a, row.pointA, row.bodyA->centreOfMass);
                        qv_V3_AddTo(&at_b, row.pointB, row.bodyB->centreOfMass);
                        qv_Physics_NoteBodyContact(row.bodyA, at_a, row.bodyB, at_b);
                    }
                    break;
            }
            row.bodyA->contactBits |= bits;
            if (row.bodyB) row.bodyB->contactBits |= bits;
        } else {
            row.impulse = 0.0f;
            // Rows carried over from the last pass are not marked. The failure count covers the
            // whole context, so an earlier failure, even in the spin pre-pass, also causes the
            // marks here.
            if ((x < 0.0f || ctx.failedSolves > 0) && i < gathered) qvIslandMarkRow(row);
        }
    }

    // 11. Impulse limits: breakables and hook entry 0.
    qvImpulseLimits& limits = islandSolve.limits;
    limits = {};
    if (ctx.hasBreakable) qv_Physics_CheckBreakables(root, pointers + d, m, b + d);
    if (ctx.hooks.impulse) {
        qv_Physics_RowsToPublic(pointers + d, m);
        limits.impulses = impulses + d;
        ctx.hooks.impulse(pointers + d, m);
        limits.impulses = nullptr;
        qv_Physics_RowsFromPublic(pointers + d, m);
        if (limits.scaleSet) {
            if (ctx.hasBreakable) {
                qvIslandRing(root, [&](qvPhysicsObject* member) {
                    if (member->breakable) member->breakable->SetImpulseScale(limits.scale);
                });
            }
            // The joint rows are scaled along with the contacts, so that the solution stays in
            // balance.
            for (int i = 0; i < d + m; ++i) impulses[i] *= limits.scale;
            changed = true;
        }
    }

    // 12.-13. Energy before, then the impulses.
    if (ctx.energyCheck && ctx.energy == 0.0f) ctx.energy = qv_Physics_IslandEnergy(root);
    // The impulses were solved for the rows as expressed on the welded bodies, so they must be
    // applied in that form as well.
    qv_PhysForce_ExpressWeldedRows(pointers + d, m);
    qv_PhysForce_ApplyGroups(pointers, impulses, d);
    qv_PhysForce_ApplyContactImpulses(work, impulses + d, m);

    // 14. Break notification.
    if (limits.limitingBody && limits.limitingScale == limits.scale) {
        qvPhysicsObject* body = limits.limitingBody;
        ctx.passMark = ctx.passCounter;
        if (body->breakable) {
            // The breakable's replacement tells the body's delegate who broke it.
            limits.breaking = body;
            limits.breakPartner = qv_Rows_PartnerOfStepBody(work, gathered);
            body->breakable->Break(body->lump, nullptr);
            limits.breaking = nullptr;
            limits.breakPartner = nullptr;
        }
        if (auto* simple = dynamic_cast<qvDynSimpleObject*>(body); simple && simple->extra) {
            simple->extra->OnStepContact(body, qv_Rows_PartnerOfStepBody(work, gathered),
                                         reinterpret_cast<std::uintptr_t>(body->activeParent));
        }
        if (limits.scale == 0.0f) {
            for (int i = 0; i < m; ++i) {
                // At scale 0 no impulse was applied, although the rows still store what the solve
                // gave. These are marked here and the rows with 0 at the end of the pass, so all
                // of them are gathered again.
                if (work[i].impulse != 0.0f) qvIslandMarkRow(work[i]);
            }
        }
        changed = true;
    }

    // 15. Energy clamp: a pass may not pump energy into the island.
    if (ctx.energyCheck) {
        const float energy = qv_Physics_IslandEnergy(root);
        // A quarter more plus a small constant is tolerated, which keeps islands almost at rest
        // from being clamped for rounding. From 4 the bound is 5.03; a result of 9 is scaled by
        // the root of 4 / 9, about 0.67, which brings the energy back to 4.
        if (energy > 1.25f * ctx.energy + 0.03f) {
            qv_Physics_ScaleIslandVelocities(root, std::sqrt(ctx.energy / energy));
            ctx.energy = energy;
        }
    }

    // 16. Rows back on their own bodies; rows carried over against an anchored body are dropped.
    qv_PhysForce_RestoreWeldedRows(pointers + d, m);
    if (anchored) {
        for (int i = gathered; i < m; ++i) {
            if (work[i].bodyB && (work[i].bodyA == anchored || work[i].bodyB == anchored)) work[i].kind |= kQvContactDroppedBit;
        }
    }

    // 17. Hierarchies whose joints broke are projected again on what the call-backs left.
    if (changed) {
        for (int k = 0; k < record_count; ++k) {
            if (records[k]->state >= 0) continue;
            qvPhysicsObject* owner = pointers[records[k]->firstRow]->bodyA;
            while (owner->activeParent && owner->hierarchyRecord != records[k]) owner = owner->activeParent;
            qv_Physics_SolveHierarchy(owner, -1.0f);
        }
    }

    // 18. Advance. A pass whose impulses moved no body by more than kQvIslandSettled ends the island: its
    // contacts hold (every one of them was found again and asked for what it took), and another pass would
    // find them again for less and less.
    const int advanced = qv_Physics_AdvanceIsland(root);
    // Only a pass without any other change may end here. The impulses compared are those after
    // grip and hook scaling, the ones that were really applied.
    if (!advanced && !changed && qvIslandLargestChange(work, impulses + d, m) < kQvIslandSettled) return 0;
    if (!advanced && !changed) return m;
    for (int i = 0; i < m; ++i) {
        // A row without an impulse may be out of date after the change, so its bodies are looked
        // at again.
        if (work[i].impulse == 0.0f) qvIslandMarkRow(work[i]);
    }
    return -m;
}

int qv_Physics_SolveIslandPass(qvPhysicsObject* root, qvPhysicsContact* rows, qvPhysicsContact* previous) {
    qvPhysicsStepContext& ctx = qv_Physics_GetStepContext();
    qvIslandPassState& state = qv_Physics_State().session.islandSolve.pass;
    // A pass that does not follow the last one of the same island starts without previous rows.
    if (state.root != root || state.pass + 1 != ctx.passCounter) state.result = -1;
    qvPhysicsObject* first = (root->world && root->world->active) ? root->world->active : root;
    const int result = qv_Physics_SolveIsland(first, root, rows, previous, state.result);
    state.root = root;
    state.pass = ctx.passCounter;
    state.result = result;
    return result;
}

namespace {
void qvIslandSpinPrePass(qvPhysicsObject* body) {
    // Plain working space that each thread keeps. Nothing carries over between calls, because the
    // rounds start with no kept rows and clear a row before filling it.
    static thread_local qvPhysicsContact rows[kQvIslandRows];
    qvIslandLimitBodySpins(body, rows);
}
}  // namespace

void qv_Physics_InstallIslandSolve() {
    // The current set is read first and only two entries are replaced, so whatever else is
    // installed in it stays.
    qvPhysicsIslandPass pass = qv_Physics_GetIslandPass();
    pass.solve = qv_Physics_SolveIslandPass;
    pass.spinPrePass = qvIslandSpinPrePass;
    qv_Physics_SetIslandPass(pass);
}
