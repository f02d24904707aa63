// Row system assembly and impulse application.
#include "engine/physics/solver/qv_RowSystem.h"

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_Lcp.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Turns gathered rows into the packed matrix of the dense solve and applies the solved impulses to
// the bodies. Rows are first merged into one array, and those with a fragile body are made
// one-sided. Assembly then writes every formed row's scaled arms into the row itself as it
// computes the matrix entries. The apply functions turn the bodies by those stored arms, so they
// must run after the arms are written, and they stamp the bodies they change for the current pass.
constexpr int kQvRowSystemRows = 256;
// As the cosine between two unit normals this means more than about 174 degrees apart.
constexpr float kQvRowOpposite = -0.995f;
constexpr float kQvGripBudgetEpsilon = kQvEpsilon;

bool qvRowAngular(const qvPhysicsContact& row) { return (row.kind & kQvContactAngularBit) != 0; }
// A one-sided row keeps its bodyB pointer, so testing the pointer alone would bring back a side
// that must not take part in the solve.
bool qvRowHasB(const qvPhysicsContact& row) { return row.bodyB && row.kind != kQvContactOneSided; }
bool qvRowYields(const qvPhysicsObject* body) { return (body->stateFlags2 & kQvState2Yields) != 0; }

qvV3 qvRowMul(const qvV3& a, const qvV3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// One side of a row: its body, sign, direction, point and (for the row being formed) its terms.
struct qvRowSide {
    const qvPhysicsObject* body = nullptr;
    float sign = 0.0f;
    qvV3 d{}, p{}, lin{}, arm{};
};

// Copies the scaled arms as they stand in the row, and leaves lin at zero for qvRowTerms to fill.
int qvRowSides(const qvPhysicsContact& row, qvRowSide* sides) {
    sides[0] = {row.bodyA, 1.0f, row.normalA, row.pointA, {}, row.scaledArmA};
    if (!qvRowHasB(row)) return 1;
    sides[1] = {row.bodyB, -1.0f, row.normalB, row.pointB, {}, row.scaledArmB};
    return 2;
}

// Writes the row's scaled arms (with the one-way rule) and returns its sides with their terms.
int qvRowTerms(qvPhysicsContact& row, qvRowSide* sides) {
    const bool angular = qvRowAngular(row);
    qvV3 lin_a{}, lin_b{};
    if (angular) {
        qv_PhysForce_AngularTerms(&lin_a, &row.scaledArmA, row.normalA, row.bodyA);
    } else {
        qv_PhysForce_LinearTerms(&lin_a, &row.scaledArmA, row.pointA, row.normalA, row.bodyA);
    }
    if (qvRowHasB(row)) {
        if (angular) {
            qv_PhysForce_AngularTerms(&lin_b, &row.scaledArmB, row.normalB, row.bodyB);
        } else {
            qv_PhysForce_LinearTerms(&lin_b, &row.scaledArmB, row.pointB, row.normalB, row.bodyB);
        }
        // Angular rows are exempt, and when both or neither body yields, both sides keep their
        // terms. Zeroing the arm in the row as well as the local term keeps the later impulse from
        // turning the immovable body.
        if (!angular && qvRowYields(row.bodyA) != qvRowYields(row.bodyB)) {
            // The body without the yield bit is immovable for this row.
            if (qvRowYields(row.bodyA)) {
                row.scaledArmB = lin_b = {0.0f, 0.0f, 0.0f};
            } else {
                row.scaledArmA = lin_a = {0.0f, 0.0f, 0.0f};
            }
        }
    }
    // Must follow the writes above, since the sides take their arms from the row.
    const int n = qvRowSides(row, sides);
    sides[0].lin = lin_a;
    if (n == 2) sides[1].lin = lin_b;
    return n;
}

void qvRowSetWorldVelocity(qvPhysicsObject* body) {
    qv_V3_MulM34RotationTo(&body->velocity, body->bodyVelocity, body->worldMatrix);
}

// The counter is narrowed to 16 bits to match the stored stamp; comparing it unnarrowed would fail
// once it outgrew that range. A null body is accepted.
void qvRowStampIfNeeded(qvPhysicsObject* body) {
    if (body && body->passStamp != static_cast<std::int16_t>(qv_Physics_GetStepContext().passCounter)) {
        qv_PhysForce_StampChanged(body);
    }
}

// A match needs the same kind and the same bodies in the same A and B order. It is the opposing
// direction that counts: nearly opposite normals normally, any negative dot product for world
// spin. Two rows with equal normals are therefore both kept.
bool qvRowDuplicate(const qvPhysicsContact* dst, int used, const qvPhysicsContact& row, bool world_spin) {
    for (int k = 0; k < used; ++k) {
        const qvPhysicsContact& other = dst[k];
        if (other.kind != row.kind || other.bodyA != row.bodyA || other.bodyB != row.bodyB) continue;
        const float dot = qv_V3_Dot(row.normalA, other.normalA);
        if (world_spin ? dot < 0.0f : dot < kQvRowOpposite) return true;
    }
    return false;
}

}  // namespace

int qv_PhysForce_MergeRows(qvPhysicsContact* dst, int used, const qvPhysicsContact* src, int n) {
    return qv_PhysForce_MergeRowsUpTo(dst, used, src, n, kQvRowSystemRows);
}

// Appends in source order and returns the new count; rows beyond the limit are dropped silently.
// The duplicate test also sees rows appended earlier in the same call, so the order of src decides
// which of two opposing rows survives.
int qv_PhysForce_MergeRowsUpTo(qvPhysicsContact* dst, int used, const qvPhysicsContact* src, int n, int limit) {
    for (int i = 0; i < n && used < limit; ++i) {
        const qvPhysicsContact& row = src[i];
        if (row.kind & kQvContactDroppedBit) continue;
        // Written as a negated comparison so that a NaN budget is dropped too.
        if (row.kind == kQvContactGrip && !(row.budget > kQvGripBudgetEpsilon)) continue;
        if ((row.kind == kQvContactLinearRow || row.kind == kQvContactAngularRow) && qvRowDuplicate(dst, used, row, false)) {
            continue;
        }
        dst[used++] = row;
    }
    return used;
}

// Takes just the angular rows without a second body, under the coarser test: with axis (1, 0, 0)
// present, a new axis (-0.1, 0.995, 0) has dot -0.1 and is dropped, where the ordinary merge would
// keep it.
int qv_PhysForce_MergeWorldSpinRows(qvPhysicsContact* dst, int used, const qvPhysicsContact* src, int n) {
    for (int i = 0; i < n && used < kQvRowSystemRows; ++i) {
        const qvPhysicsContact& row = src[i];
        if (row.kind != kQvContactAngularRow || row.bodyB) continue;
        if (qvRowDuplicate(dst, used, row, true)) continue;
        dst[used++] = row;
    }
    return used;
}

void qv_PhysForce_MakeFragileRows(qvPhysicsContact* rows, int n) {
    for (int i = 0; i < n; ++i) {
        qvPhysicsContact& row = rows[i];
        if (!row.bodyB) continue;
        const bool b_fragile = (row.bodyB->stateFlags & kQvStateFragile) != 0;
        const bool a_fragile = (row.bodyA->stateFlags & kQvStateFragile) != 0;
        if (!b_fragile && !a_fragile) continue;
        // Afterwards the fragile body is B and feels nothing from the row. If both are fragile
        // there is no swap, and A still takes the impulse.
        if (!b_fragile) {
            std::swap(row.bodyA, row.bodyB);
            std::swap(row.pointA, row.pointB);
            const qvV3 old_a = row.normalA;
            // The B side is applied with a minus sign, so moving it to A needs the negated normal
            // to push the same body the same way. The A arm is not swapped, as assembly computes
            // it afresh; this must therefore run before assembly.
            row.normalA = {-row.normalB.x, -row.normalB.y, -row.normalB.z};
            row.normalB = {-old_a.x, -old_a.y, -old_a.z};
        }
        row.kind = kQvContactOneSided;
        row.normalB = row.scaledArmB = {0.0f, 0.0f, 0.0f};
    }
}

// Gives the velocity change per unit impulse. With inverse mass 0.5, point (1, 0, 0) and normal
// (0, 1, 0), linear is (0, 0.5, 0) and the arm is (0, 0, 1) times the inverse inertia, component
// by component.
void qv_PhysForce_LinearTerms(qvV3* linear, qvV3* scaled_arm, const qvV3& point, const qvV3& normal,
                              const qvPhysicsObject* body) {
    QV_ASSERT_MSG(linear && scaled_arm && body, "qv_PhysForce_LinearTerms needs its linear and scaled arm and body");
    *linear = {normal.x * body->inverseMass, normal.y * body->inverseMass, normal.z * body->inverseMass};
    qvV3 arm;
    qv_V3_CrossTo(&arm, point, normal);
    *scaled_arm = qvRowMul(body->inverseInertia, arm);
}

void qv_PhysForce_AngularTerms(qvV3* linear, qvV3* scaled_arm, const qvV3& axis, const qvPhysicsObject* body) {
    QV_ASSERT_MSG(linear && scaled_arm && body, "qv_PhysForce_AngularTerms needs its linear and scaled arm and body");
    *linear = {0.0f, 0.0f, 0.0f};
    *scaled_arm = qvRowMul(body->inverseInertia, axis);
}

namespace {
// What an entry needs of the other row: its bodies, directions and points, taken once per assembly and only
// for rows that share a body with a row being formed (a row meets most other rows of an island in no body,
// and reading the whole record for each entry dominated).
struct qvRowOther {
    const qvPhysicsObject* bodies[2];
    qvV3 d[2], p[2];
    int sides;
    bool angular;
};

bool qvRowTouches(const qvPhysicsContact& row, const qvPhysicsObject* body) {
    return row.bodyA == body || (qvRowHasB(row) && row.bodyB == body);
}
}  // namespace

// Writes the lower triangle for rows from first on. Entries and scaled arms of earlier rows are
// left untouched, so those must already be in place from a previous assembly of the same leading
// rows.
void qv_PhysForce_AssembleSystem(float* matrix, qvPhysicsContact* const* rows, int count, int first) {
    static thread_local std::vector<qvRowOther> others;
    static thread_local std::vector<std::uint8_t> taken;
    if (others.size() < static_cast<std::size_t>(count)) others.resize(static_cast<std::size_t>(count));
    // Cleared on every call, because the cached records belong to the rows of this call alone.
    taken.assign(static_cast<std::size_t>(count), 0);
    for (int i = first; i < count; ++i) {
        qvRowSide mine[2];
        const int n_mine = qvRowTerms(*rows[i], mine);
        // Row i starts after the i(i+1)/2 entries before it: row 3 starts at 6 and fills 6 to 9,
        // its diagonal last.
        float* entries = matrix + static_cast<std::ptrdiff_t>(i) * (i + 1) / 2;
        for (int j = 0; j <= i; ++j) {
            const qvPhysicsContact& row = *rows[j];
            if (!qvRowTouches(row, mine[0].body) && (n_mine < 2 || !qvRowTouches(row, mine[1].body))) {
                entries[j] = 0.0f;
                continue;
            }
            qvRowOther& theirs = others[static_cast<std::size_t>(j)];
            // The copy stays valid for the whole call: forming further rows changes their scaled
            // arms, which it does not hold.
            if (!taken[static_cast<std::size_t>(j)]) {
                taken[static_cast<std::size_t>(j)] = 1;
                qvRowSide sides[2];
                theirs.sides = qvRowSides(row, sides);
                theirs.angular = qvRowAngular(row);
                for (int b = 0; b < theirs.sides; ++b) {
                    theirs.bodies[b] = sides[b].body;
                    theirs.d[b] = sides[b].d;
                    theirs.p[b] = sides[b].p;
                }
            }
            float sum = 0.0f;
            for (int a = 0; a < n_mine; ++a) {
                for (int b = 0; b < theirs.sides; ++b) {
                    if (mine[a].body != theirs.bodies[b]) continue;
                    float term;
                    if (theirs.angular) {
                        term = qv_V3_Dot(theirs.d[b], mine[a].arm);
                    } else {
                        // The velocity change at the other row's point is the linear part plus the
                        // spin change crossed with that point.
                        qvV3 turn, total;
                        qv_V3_CrossTo(&turn, mine[a].arm, theirs.p[b]);
                        qv_V3_AddTo(&total, mine[a].lin, turn);
                        term = qv_V3_Dot(theirs.d[b], total);
                    }
                    // Signs multiply: a body that is B in one row and A in the other, with inverse
                    // mass 0.5, equal normals and no arm, adds -0.5. On the diagonal two such
                    // bodies give 0.5 + 0.5 = 1.
                    sum += mine[a].sign * (b == 0 ? 1.0f : -1.0f) * term;
                }
            }
            entries[j] = sum;
        }
    }
}

void qv_PhysForce_AssembleAll(float* matrix, qvPhysicsContact* const* rows, int count) {
    qv_PhysForce_AssembleSystem(matrix, rows, count, 0);
}

// The caller provides count pointers and count(count+1)/2 floats, 10 for 4 rows. The matrix is
// factorised afterwards, so packed must not be read as the coupling matrix.
void qv_Contacts_BuildCouplingMatrix(qvPhysicsContact* rows, int count, qvPhysicsContact** pointers, float* packed) {
    for (int i = 0; i < count; ++i) pointers[i] = &rows[i];
    qv_PhysForce_AssembleAll(packed, pointers, count);
    qv_Lcp_PackedCholesky(packed, count);
}

// Climbs until it meets an ancestor already stamped in this pass, and clears contactStamp on the
// topmost body it newly stamped. A second call for the same body in a pass does nothing.
void qv_PhysForce_StampChanged(qvPhysicsObject* body) {
    const auto pass = static_cast<std::int16_t>(qv_Physics_GetStepContext().passCounter);
    qvPhysicsObject* last = nullptr;
    for (qvPhysicsObject* at = body; at && at->passStamp != pass; at = at->activeParent) {
        at->passStamp = pass;
        last = at;
    }
    if (last) last->contactStamp = 0;
}

// The group's rows must lie next to each other in memory with their magnitudes in the same order,
// and share the first row's bodies, which are read once for all of them. A groupSize of 0 or less
// means a single row.
int qv_PhysForce_ApplyGroup(qvPhysicsContact* row, const float* magnitudes) {
    QV_ASSERT_MSG(row, "qv_PhysForce_ApplyGroup needs its row");
    const int n = 1 + (row->groupSize > 0 ? row->groupSize : 0);
    qvPhysicsObject* a = row->bodyA;
    qvPhysicsObject* b = qvRowHasB(*row) ? row->bodyB : nullptr;
    float total = 0.0f;
    bool linear_a = false, linear_b = false;
    for (int q = 0; q < n; ++q) {
        qvPhysicsContact& r = row[q];
        const float l = magnitudes[q];
        total += std::fabs(l);
        qv_V3_AddScaledTo(&a->omega, a->omega, r.scaledArmA, l);
        if (!qvRowAngular(r)) {
            qv_V3_AddScaledTo(&a->bodyVelocity, a->bodyVelocity, r.normalA, l * a->inverseMass);
            linear_a = true;
        }
        if (b) {
            qv_V3_SubScaledTo(&b->omega, b->omega, r.scaledArmB, l);
            if (!qvRowAngular(r)) {
                qv_V3_SubScaledTo(&b->bodyVelocity, b->bodyVelocity, r.normalB, l * b->inverseMass);
                linear_b = true;
            }
        }
    }
    if (linear_a) qvRowSetWorldVelocity(a);
    if (linear_b) qvRowSetWorldVelocity(b);
    // The sum is of absolute values, so impulses of 3 and -3 still count as a change; a group of
    // zeros leaves the stamps alone.
    if (total != 0.0f) {
        qvRowStampIfNeeded(a);
        qvRowStampIfNeeded(b);
    }
    return n;
}

// A first row with groupSize 2 uses magnitudes 0 to 2, and the next group starts at 3. The last
// group must end within count, or magnitudes past it would be read.
int qv_PhysForce_ApplyGroups(qvPhysicsContact* const* rows, const float* magnitudes, int count) {
    int i = 0;
    while (i < count) i += qv_PhysForce_ApplyGroup(rows[i], magnitudes + i);
    return i;
}

// Applies one row whatever its groupSize, and stamps its bodies even for a magnitude of 0.
void qv_PhysForce_ApplyRow(qvPhysicsContact* row, float magnitude) {
    QV_ASSERT_MSG(row, "qv_PhysForce_ApplyRow needs its row");
    qvPhysicsObject* a = row->bodyA;
    qvPhysicsObject* b = qvRowHasB(*row) ? row->bodyB : nullptr;
    qvRowStampIfNeeded(a);
    qvRowStampIfNeeded(row->bodyB);
    if (qvRowAngular(*row)) {
        qv_V3_AddScaledTo(&a->omega, a->omega, row->scaledArmA, magnitude);
        if (row->bodyB) qv_V3_SubScaledTo(&row->bodyB->omega, row->bodyB->omega, row->scaledArmB, magnitude);
        return;
    }
    bool move_a = true, move_b = b != nullptr;
    // If exactly one body yields, it alone moves, matching the side whose arm assembly kept.
    if (b && qvRowYields(a) != qvRowYields(b)) {
        move_a = qvRowYields(a);
        move_b = qvRowYields(b);
    }
    if (move_a) {
        qv_V3_AddScaledTo(&a->bodyVelocity, a->bodyVelocity, row->normalA, magnitude * a->inverseMass);
        qvRowSetWorldVelocity(a);
        qv_V3_AddScaledTo(&a->omega, a->omega, row->scaledArmA, magnitude);
    }
    if (move_b) {
        qv_V3_SubScaledTo(&b->bodyVelocity, b->bodyVelocity, row->normalB, magnitude * b->inverseMass);
        qvRowSetWorldVelocity(b);
        qv_V3_SubScaledTo(&b->omega, b->omega, row->scaledArmB, magnitude);
    }
}
