// Projected Gauss-Seidel over an island's rows.
#include "engine/physics/solver/qv_RowIterations.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// A diagonal at or below this is a row that moves nothing: it gets no impulse.
constexpr float kQvIterationEmptyDiagonal = 1e-9f;

// One side of a row: its body (an index into the island's bodies), the row's direction in that body's
// velocities (J), and what a unit impulse does to them (M^-1 J, signed).
struct qvIterSide {
    int body;
    qvV3 jLinear, jAngular;
    qvV3 moveLinear, moveAngular;
};

struct qvIterRow {
    qvIterSide sides[2];
    int count;
    float inverseDiagonal;
    float least;  // the lowest impulse the row may take: 0, or minus infinity on a row free in sign
};

// What the impulses found so far do to one body's velocities (in its body axes).
struct qvIterBody {
    qvV3 linear, angular;
};

bool qvIterAngular(const qvPhysicsContact& row) { return (row.kind & kQvContactAngularBit) != 0; }
bool qvIterHasB(const qvPhysicsContact& row) { return row.bodyB && row.kind != kQvContactOneSided; }
bool qvIterYields(const qvPhysicsObject* body) { return (body->stateFlags2 & kQvState2Yields) != 0; }

// The side of a body with the direction d at the point p (angular rows: no point) and sign s; writes
// the scaled arm the row keeps.
qvIterSide qvIterMakeSide(const qvPhysicsObject* body, const qvV3& d, const qvV3& p, bool angular, float s, qvV3* arm) {
    qvIterSide side{};
    qvV3 linear{};
    if (angular) {
        qv_PhysForce_AngularTerms(&linear, arm, d, body);
        side.jAngular = d;
    } else {
        qv_PhysForce_LinearTerms(&linear, arm, p, d, body);
        side.jLinear = d;
        qv_V3_CrossTo(&side.jAngular, p, d);
    }
    qv_V3_ScaleTo(&side.moveLinear, linear, s);
    qv_V3_ScaleTo(&side.moveAngular, *arm, s);
    qv_V3_Scale(&side.jLinear, s);
    qv_V3_Scale(&side.jAngular, s);
    return side;
}

float qvIterSideSpeed(const qvIterSide& side, const qvIterBody& body) {
    return qv_V3_Dot(side.jLinear, body.linear) + qv_V3_Dot(side.jAngular, body.angular);
}

float qvIterSideDiagonal(const qvIterSide& side) {
    return qv_V3_Dot(side.jLinear, side.moveLinear) + qv_V3_Dot(side.jAngular, side.moveAngular);
}

// The body's place among the solve's bodies, numbering it when the solve meets it first: each solve has a
// stamp of its own, so that no body's number needs clearing afterwards (sorting the bodies to find their
// places cost a pile's solve a tenth of its time).
int qvIterBodyIndex(int* body_count, std::uint32_t stamp, qvPhysicsObject* body) {
    if (body->solveStamp != stamp) {
        body->solveStamp = stamp;
        body->solveIndex = (*body_count)++;
    }
    return body->solveIndex;
}

// The rows' sides, with the one-way rule: of a linear row between a yielding body and one that does not
// yield, only the yielding side takes part. Returns the number of bodies the rows move.
int qvIterPrepare(qvPhysicsContact* const* rows, int count, int d, std::vector<qvIterRow>& out) {
    static thread_local std::uint32_t t_stamp = 0;
    // 0 is the stamp of a body no solve has met.
    if (++t_stamp == 0) ++t_stamp;
    const std::uint32_t stamp = t_stamp;
    int body_count = 0;
    out.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        qvPhysicsContact& row = *rows[i];
        qvIterRow& it = out[static_cast<std::size_t>(i)];
        it.least = i < d ? -std::numeric_limits<float>::infinity() : 0.0f;
        it.count = 0;
        const bool angular = qvIterAngular(row);
        bool use_a = true, use_b = qvIterHasB(row);
        if (use_b && !angular && qvIterYields(row.bodyA) != qvIterYields(row.bodyB)) {
            use_a = qvIterYields(row.bodyA);
            use_b = !use_a;
        }
        qvIterSide a = qvIterMakeSide(row.bodyA, row.normalA, row.pointA, angular, 1.0f, &row.scaledArmA);
        if (use_a) {
            a.body = qvIterBodyIndex(&body_count, stamp, row.bodyA);
            it.sides[it.count++] = a;
        } else {
            row.scaledArmA = {0.0f, 0.0f, 0.0f};
        }
        if (qvIterHasB(row)) {
            qvIterSide b = qvIterMakeSide(row.bodyB, row.normalB, row.pointB, angular, -1.0f, &row.scaledArmB);
            if (use_b) {
                b.body = qvIterBodyIndex(&body_count, stamp, row.bodyB);
                it.sides[it.count++] = b;
            } else {
                row.scaledArmB = {0.0f, 0.0f, 0.0f};
            }
        }
        float diagonal = 0.0f;
        for (int s = 0; s < it.count; ++s) diagonal += qvIterSideDiagonal(it.sides[s]);
        it.inverseDiagonal = diagonal > kQvIterationEmptyDiagonal ? 1.0f / diagonal : 0.0f;
    }
    return body_count;
}

// The share of the last step's impulse a contact starts from: from below, so that a pass that runs out of
// sweeps leaves a pile a little short of what holds it (the next pass adds it) rather than pushing it up.
constexpr float kQvWarmStartShare = 0.85f;

// A contact row whose impulse a contact keeps from step to step (not a joint, angular, limit or grip row).
bool qvIterKeeps(const qvPhysicsContact& row) {
    return !(row.kind & kQvContactAngularBit) && row.kind != kQvContactLinearRow && row.kind != kQvContactLimitDepth &&
           row.kind != kQvContactGrip;
}

qvWarmContact* qvIterMatch(std::vector<qvWarmContact>& contacts, const qvPhysicsContact& row) {
    qvWarmContact* best = nullptr;
    float nearest = kQvWarmStartReach * kQvWarmStartReach;
    for (qvWarmContact& c : contacts) {
        const float d2 = qv_V3_DistanceSquared(c.point, row.pointA);
        if (d2 <= nearest && qv_V3_Dot(c.normal, row.normalA) > kQvWarmStartTurn) {
            nearest = d2;
            best = &c;
        }
    }
    return best;
}

// A pair's kept contacts, found once for the rows of the pair that follow one another (a pair's rows are
// gathered together): the table's entries stay where they are while others are added.
struct qvIterPairLookup {
    const qvPhysicsObject* a = nullptr;
    const qvPhysicsObject* b = nullptr;
    std::vector<qvWarmContact>* contacts = nullptr;
    bool Holds(const qvPhysicsContact& row) const { return contacts && a == row.bodyA && b == row.bodyB; }
    void Hold(const qvPhysicsContact& row, std::vector<qvWarmContact>* found) {
        a = row.bodyA;
        b = row.bodyB;
        contacts = found;
    }
};

// What the row's contact took in the last step (0 when it is new).
float qvIterWarmImpulse(const qvPhysicsContact& row, qvIterPairLookup& lookup) {
    if (!lookup.Holds(row)) {
        qvWarmStartTable& warmStart = qv_Physics_State().session.solver.warmStart;
        const auto at = warmStart.last.find({row.bodyA, row.bodyB});
        if (at == warmStart.last.end()) return 0.0f;
        lookup.Hold(row, &at->second);
    }
    const qvWarmContact* c = qvIterMatch(*lookup.contacts, row);
    return c ? c->impulse : 0.0f;
}

void qvIterKeep(const qvPhysicsContact& row, float impulse, qvIterPairLookup& lookup) {
    if (!lookup.Holds(row)) lookup.Hold(row, &qv_Physics_State().session.solver.warmStart.current[{row.bodyA, row.bodyB}]);
    std::vector<qvWarmContact>& contacts = *lookup.contacts;
    if (qvWarmContact* c = qvIterMatch(contacts, row)) {
        c->impulse += impulse;
    } else {
        contacts.push_back({row.pointA, row.normalA, impulse});
    }
}

// The order the sweeps visit the rows in. A row reads and writes only its own bodies' velocity changes,
// so rows that share no body may be visited in either order with the very same results, to the bit; rows
// that share one keep their order. The rows are put in waves: a row's wave follows the waves of the rows
// before it on each of its bodies, so that the rows of one wave move different bodies. Swept wave by wave
// (each in the rows' own order), a row's sums need not wait for the row before to write its bodies back, as
// the rows of one pair, given one after another, each had to.
struct qvIterSweepOrder {
    std::vector<int> order;       // the sweep's k-th row is rows[order[k]]
    std::vector<int> wave;        // each row's wave
    std::vector<int> waveStart;   // where each wave starts in the order
    std::vector<int> bodyWave;    // the wave of the last row met on each body
    std::vector<qvIterRow> rows;  // the rows, targets and impulses in sweep order
    std::vector<float> targets, impulses;
};

void qvIterOrderSweep(const std::vector<qvIterRow>& prepared, int body_count, const float* b, const float* impulses,
                      qvIterSweepOrder& o) {
    const int count = static_cast<int>(prepared.size());
    const auto size = static_cast<std::size_t>(count);
    o.bodyWave.assign(static_cast<std::size_t>(body_count), 0);
    o.wave.resize(size);
    int waves = 1;
    for (int i = 0; i < count; ++i) {
        const qvIterRow& row = prepared[static_cast<std::size_t>(i)];
        int wave = 0;
        for (int s = 0; s < row.count; ++s) wave = std::max(wave, o.bodyWave[static_cast<std::size_t>(row.sides[s].body)] + 1);
        for (int s = 0; s < row.count; ++s) o.bodyWave[static_cast<std::size_t>(row.sides[s].body)] = wave;
        o.wave[static_cast<std::size_t>(i)] = wave;
        waves = std::max(waves, wave + 1);
    }
    // A counting sort by wave, stable so that each wave keeps the rows' own order.
    o.waveStart.assign(static_cast<std::size_t>(waves) + 1, 0);
    for (int i = 0; i < count; ++i) ++o.waveStart[static_cast<std::size_t>(o.wave[static_cast<std::size_t>(i)]) + 1];
    for (int w = 0; w < waves; ++w) o.waveStart[static_cast<std::size_t>(w) + 1] += o.waveStart[static_cast<std::size_t>(w)];
    o.order.resize(size);
    o.rows.resize(size);
    o.targets.resize(size);
    o.impulses.resize(size);
    for (int i = 0; i < count; ++i) {
        const int k = o.waveStart[static_cast<std::size_t>(o.wave[static_cast<std::size_t>(i)])]++;
        const auto at = static_cast<std::size_t>(k);
        o.order[at] = i;
        o.rows[at] = prepared[static_cast<std::size_t>(i)];
        o.targets[at] = b[i];
        o.impulses[at] = impulses[i];
    }
}

// The sweeps over rows in sweep order; returns how many ran.
int qvIterSweep(const std::vector<qvIterRow>& rows, const std::vector<float>& b, std::vector<float>& impulses,
                std::vector<qvIterBody>& moved, int count) {
    int sweep = 0;
    while (sweep < kQvRowIterationSweeps) {
        ++sweep;
        float largest = 0.0f, change = 0.0f;
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const qvIterRow& row = rows[at];
            largest = std::max(largest, std::fabs(impulses[at]));
            if (row.inverseDiagonal == 0.0f) continue;
            float w = -b[at];
            for (int s = 0; s < row.count; ++s) w += qvIterSideSpeed(row.sides[s], moved[static_cast<std::size_t>(row.sides[s].body)]);
            float x = impulses[at] - w * row.inverseDiagonal;
            // Without branches: whether a row is held at its least, and whether it changed, follow no
            // pattern a branch could learn. A change of 0 adds nothing but the sign of a zero to its bodies,
            // which no row's impulse can tell.
            x = x < row.least ? row.least : x;
            const float delta = x - impulses[at];
            impulses[at] = x;
            for (int s = 0; s < row.count; ++s) {
                const qvIterSide& side = row.sides[s];
                qvIterBody& body = moved[static_cast<std::size_t>(side.body)];
                qv_V3_AddScaled(&body.linear, side.moveLinear, delta);
                qv_V3_AddScaled(&body.angular, side.moveAngular, delta);
            }
            change = std::max(change, std::fabs(delta));
        }
        // The largest impulse and change are the same whatever order the rows were visited in.
        if (change <= kQvRowIterationSettled * largest) break;
    }
    return sweep;
}

}  // namespace

void qv_PhysForce_WarmStartNextStep() {
    qvWarmStartTable& warmStart = qv_Physics_State().session.solver.warmStart;
    warmStart.last.swap(warmStart.current);
    warmStart.current.clear();
}

void qv_PhysForce_ForgetWarmStart(const qvPhysicsObject* body) {
    qvWarmStartTable& warmStart = qv_Physics_State().session.solver.warmStart;
    const auto mentions = [body](const auto& entry) { return entry.first.a == body || entry.first.b == body; };
    if (!warmStart.last.empty()) std::erase_if(warmStart.last, mentions);
    if (!warmStart.current.empty()) std::erase_if(warmStart.current, mentions);
    for (qvWarmStartKept& kept : warmStart.kept) {
        if (kept.valid && !kept.contacts.empty()) std::erase_if(kept.contacts, mentions);
    }
}

void qv_PhysForce_ForgetNextStart(const qvPhysicsObject* body) {
    qvWarmStartTable& warmStart = qv_Physics_State().session.solver.warmStart;
    const auto mentions = [body](const auto& entry) { return entry.first.a == body || entry.first.b == body; };
    if (!warmStart.last.empty()) std::erase_if(warmStart.last, mentions);
    if (!warmStart.current.empty()) std::erase_if(warmStart.current, mentions);
}

void qv_PhysForce_KeepWarmStart(std::int32_t time) {
    qvWarmStartTable& warmStart = qv_Physics_State().session.solver.warmStart;
    // The time's own entry, else the one of the oldest time (an unused one first).
    qvWarmStartKept* kept = &warmStart.kept[0];
    for (qvWarmStartKept& entry : warmStart.kept) {
        if (entry.valid && entry.time == time) {
            kept = &entry;
            break;
        }
        if (kept->valid && (!entry.valid || entry.time - kept->time < 0)) kept = &entry;
    }
    kept->time = time;
    kept->valid = true;
    // The step after the time swaps this step's impulses in as the ones its solves start from.
    kept->contacts = warmStart.current;
}

bool qv_PhysForce_RestoreWarmStart(std::int32_t time) {
    qvWarmStartTable& warmStart = qv_Physics_State().session.solver.warmStart;
    warmStart.last.clear();
    for (const qvWarmStartKept& kept : warmStart.kept) {
        if (!kept.valid || kept.time != time) continue;
        warmStart.current = kept.contacts;
        return true;
    }
    warmStart.current.clear();
    return false;
}

void qv_PhysForce_ClearKeptWarmStart() {
    for (qvWarmStartKept& kept : qv_Physics_State().session.solver.warmStart.kept) {
        kept.valid = false;
        kept.contacts.clear();
    }
}

int qv_PhysForce_SolveRowsIteratively(qvPhysicsContact* const* rows, const float* b, float* impulses, int d, int m,
                                      int warm) {
    static thread_local std::vector<qvIterRow> prepared;
    static thread_local std::vector<qvIterBody> moved;
    static thread_local qvIterSweepOrder sweep_order;
    const int count = d + m;
    const int body_count = qvIterPrepare(rows, count, d, prepared);
    QV_ASSERT(body_count <= 2 * count);
    moved.assign(static_cast<std::size_t>(body_count), qvIterBody{});
    for (int i = 0; i < count; ++i) impulses[i] = 0.0f;
    // Contacts met in the last step start from what they took then.
    qvIterPairLookup last;
    for (int i = d; i < d + warm && i < count; ++i) {
        if (!qvIterKeeps(*rows[i])) continue;
        const float x = kQvWarmStartShare * qvIterWarmImpulse(*rows[i], last);
        if (!(x > 0.0f)) continue;
        impulses[i] = x;
        const qvIterRow& row = prepared[static_cast<std::size_t>(i)];
        for (int s = 0; s < row.count; ++s) {
            const qvIterSide& side = row.sides[s];
            qvIterBody& body = moved[static_cast<std::size_t>(side.body)];
            qv_V3_AddScaled(&body.linear, side.moveLinear, x);
            qv_V3_AddScaled(&body.angular, side.moveAngular, x);
        }
    }

    qvIterSweepOrder& o = sweep_order;
    qvIterOrderSweep(prepared, body_count, b, impulses, o);
    const int sweeps = qvIterSweep(o.rows, o.targets, o.impulses, moved, count);
    for (int k = 0; k < count; ++k) impulses[o.order[static_cast<std::size_t>(k)]] = o.impulses[static_cast<std::size_t>(k)];
    qvIterPairLookup current;
    for (int i = d; i < count; ++i) {
        if (impulses[i] > 0.0f && qvIterKeeps(*rows[i])) qvIterKeep(*rows[i], impulses[i], current);
    }
    return sweeps;
}
