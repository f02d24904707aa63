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

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// A diagonal at or below this is a row that moves nothing: it gets no impulse.
constexpr float kQvIterationEmptyDiagonal = 1e-9f;

// One side of a row: its body (an index into the island's bodies), the row's direction in that body's
// velocities (J), and what a unit impulse does to them (M^-1 J, signed).
struct qvIterSide {
    int body;
    qvV3 jLinear, jAngular;
    qvV3 moveLinear, moveAngular;
    // moveLinear is jLinear times this, to the bit (the sign of a side commutes with the product): the
    // body's inverse mass on a linear row, 0 on an angular one (whose jLinear and moveLinear are zeros).
    float inverseMass;
};

struct qvIterRow {
    qvIterSide sides[2];
    int count;
    float inverseDiagonal;
    float least;  // the lowest impulse the row may take: 0, or minus infinity on a row free in sign
};

// What the impulses found so far do to one body's velocities (in its body axes), in 32 bytes: the sweeps
// read and write it as two runs of four floats (linear x y z and angular x, then angular y z and two spare
// floats that nothing reads).
struct qvIterBody {
    qvV3 linear, angular;
    float spare[2];
};
static_assert(sizeof(qvIterBody) == 8 * sizeof(float), "a body's velocity changes are two runs of four floats");

// Four rows of one wave side by side, lane k the k-th, all with Sides sides: each field of a side is one
// run of four floats, so that a sweep takes the four rows' sums in the vector unit at once, each lane with
// the very operations of its row alone. A lane of no row (a wave's last packets may be short) has the spare
// body (the one after the solve's bodies) and zero directions: what the spare collects is never read.
// Rows of one side and of two are packed apart, and what an impulse does to a body's linear velocity is
// taken from the direction and the inverse mass: a pile's rows are swept forty times a pass, and at 120
// bytes a row they no longer stayed in the core's cache from one sweep to the next.
template <int Sides>
struct qvIterPacket {
    float jLinear[Sides][3][4];
    float jAngular[Sides][3][4];
    float moveAngular[Sides][3][4];
    float inverseMass[Sides][4];
    float target[4];
    float inverseDiagonal[4];
    float least[4];
    std::int32_t body[Sides][4];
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
    side.inverseMass = angular ? 0.0f : body->inverseMass;
    qv_V3_Scale(&side.jLinear, s);
    qv_V3_Scale(&side.jAngular, s);
    return side;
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
float qvIterWarmImpulse(qvWarmContacts& last, const qvPhysicsContact& row, qvIterPairLookup& lookup) {
    if (!lookup.Holds(row)) {
        const auto at = last.find({row.bodyA, row.bodyB});
        if (at == last.end()) return 0.0f;
        lookup.Hold(row, &at->second);
    }
    const qvWarmContact* c = qvIterMatch(*lookup.contacts, row);
    return c ? c->impulse : 0.0f;
}

void qvIterKeep(qvWarmContacts& current, const qvPhysicsContact& row, float impulse, qvIterPairLookup& lookup) {
    if (!lookup.Holds(row)) lookup.Hold(row, &current[{row.bodyA, row.bodyB}]);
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
    std::vector<int> wave;        // each row's bucket: 2 w for wave w's rows of two sides, 2 w + 1 for those of
                                  // one (-1: a row that moves nothing)
    std::vector<int> waveStart;   // where each bucket starts among the rows sorted by bucket
    std::vector<int> sorted;      // the rows that move something, by bucket, each in the rows' own order
    std::vector<int> bodyWave;    // the wave of the last row met on each body
    // The packets of the rows of two sides and of one, and where each wave's start in each (the packets of
    // wave w are [waveTwo[w], waveTwo[w + 1]) and [waveOne[w], waveOne[w + 1])).
    std::vector<qvIterPacket<2>> two;
    std::vector<qvIterPacket<1>> one;
    std::vector<int> waveTwo, waveOne;
    // Lane k of packet p: its row (-1: none) and impulse, at 4 p + k.
    std::vector<int> orderTwo, orderOne;
    std::vector<float> impulsesTwo, impulsesOne;
    float still = 0.0f;           // the largest impulse of the rows that move nothing (they keep theirs)
};

// Lane k of the packet becomes the row (one of Sides sides), or with no row an empty lane.
template <int Sides>
void qvIterFillLane(qvIterPacket<Sides>& packet, int k, const qvIterRow* row, float target, int spare) {
    for (int s = 0; s < Sides; ++s) {
        const qvIterSide zero{};
        const qvIterSide& side = row ? row->sides[s] : zero;
        packet.body[s][k] = row ? side.body : spare;
        const float* fields[3][3] = {{&side.jLinear.x, &side.jLinear.y, &side.jLinear.z},
                                     {&side.jAngular.x, &side.jAngular.y, &side.jAngular.z},
                                     {&side.moveAngular.x, &side.moveAngular.y, &side.moveAngular.z}};
        for (int c = 0; c < 3; ++c) {
            packet.jLinear[s][c][k] = *fields[0][c];
            packet.jAngular[s][c][k] = *fields[1][c];
            packet.moveAngular[s][c][k] = *fields[2][c];
        }
        packet.inverseMass[s][k] = side.inverseMass;
    }
    packet.target[k] = row ? target : 0.0f;
    packet.inverseDiagonal[k] = row ? row->inverseDiagonal : 0.0f;
    packet.least[k] = row ? row->least : 0.0f;
}

// The rows sorted[first .. last) (all of Sides sides) into packets appended to the list.
template <int Sides>
void qvIterPack(const std::vector<qvIterRow>& prepared, const float* b, const float* impulses, const int* sorted,
                int first, int last, int body_count, std::vector<qvIterPacket<Sides>>& packets, std::vector<int>& order,
                std::vector<float>& lanes) {
    for (int at = first; at < last; at += 4) {
        qvIterPacket<Sides>& packet = packets.emplace_back();
        for (int k = 0; k < 4; ++k) {
            if (at + k < last) {
                const int i = sorted[at + k];
                qvIterFillLane(packet, k, &prepared[static_cast<std::size_t>(i)], b[i], body_count);
                order.push_back(i);
                lanes.push_back(impulses[i]);
            } else {
                qvIterFillLane<Sides>(packet, k, nullptr, 0.0f, body_count);
                order.push_back(-1);
                lanes.push_back(0.0f);
            }
        }
    }
}

void qvIterOrderSweep(const std::vector<qvIterRow>& prepared, int body_count, const float* b, const float* impulses,
                      qvIterSweepOrder& o) {
    const int count = static_cast<int>(prepared.size());
    const auto size = static_cast<std::size_t>(count);
    o.bodyWave.assign(static_cast<std::size_t>(body_count), 0);
    o.wave.resize(size);
    o.still = 0.0f;
    int waves = 1;
    for (int i = 0; i < count; ++i) {
        const qvIterRow& row = prepared[static_cast<std::size_t>(i)];
        // A row that moves nothing keeps its impulse: the sweeps pass it by, and only its size counts.
        if (row.inverseDiagonal == 0.0f) {
            o.wave[static_cast<std::size_t>(i)] = -1;
            o.still = std::max(o.still, std::fabs(impulses[i]));
            continue;
        }
        int wave = 0;
        for (int s = 0; s < row.count; ++s) wave = std::max(wave, o.bodyWave[static_cast<std::size_t>(row.sides[s].body)] + 1);
        for (int s = 0; s < row.count; ++s) o.bodyWave[static_cast<std::size_t>(row.sides[s].body)] = wave;
        // Each wave's rows of two sides (bucket 2 w), then of one (2 w + 1).
        o.wave[static_cast<std::size_t>(i)] = 2 * wave + (row.count == 1 ? 1 : 0);
        waves = std::max(waves, wave + 1);
    }
    // A counting sort by bucket, stable so that each keeps the rows' own order.
    const int buckets = 2 * waves;
    o.waveStart.assign(static_cast<std::size_t>(buckets) + 1, 0);
    for (int i = 0; i < count; ++i) {
        const int bucket = o.wave[static_cast<std::size_t>(i)];
        if (bucket >= 0) ++o.waveStart[static_cast<std::size_t>(bucket) + 1];
    }
    for (int w = 0; w < buckets; ++w) o.waveStart[static_cast<std::size_t>(w) + 1] += o.waveStart[static_cast<std::size_t>(w)];
    o.sorted.resize(static_cast<std::size_t>(o.waveStart[static_cast<std::size_t>(buckets)]));
    std::vector<int>& next = o.bodyWave;  // no longer needed: each bucket's next place
    next.assign(o.waveStart.begin(), o.waveStart.end() - 1);
    for (int i = 0; i < count; ++i) {
        const int bucket = o.wave[static_cast<std::size_t>(i)];
        if (bucket >= 0) o.sorted[static_cast<std::size_t>(next[static_cast<std::size_t>(bucket)]++)] = i;
    }
    // Each wave in packets of four rows of two sides and of one; the last of each may be short.
    o.two.clear();
    o.one.clear();
    o.orderTwo.clear();
    o.orderOne.clear();
    o.impulsesTwo.clear();
    o.impulsesOne.clear();
    o.waveTwo.assign(1, 0);
    o.waveOne.assign(1, 0);
    const int* sorted = o.sorted.data();
    for (int w = 0; w < waves; ++w) {
        const auto two = static_cast<std::size_t>(2 * w);
        qvIterPack<2>(prepared, b, impulses, sorted, o.waveStart[two], o.waveStart[two + 1], body_count, o.two, o.orderTwo,
                      o.impulsesTwo);
        qvIterPack<1>(prepared, b, impulses, sorted, o.waveStart[two + 1], o.waveStart[two + 2], body_count, o.one,
                      o.orderOne, o.impulsesOne);
        o.waveTwo.push_back(static_cast<int>(o.two.size()));
        o.waveOne.push_back(static_cast<int>(o.one.size()));
    }
}

#if defined(__SSE2__)
// The speed of side s of the packet's four rows against their bodies' velocity changes: per lane the row's
// own sum, (jl.x vl.x + jl.y vl.y) + jl.z vl.z plus the same of the angular terms.
template <int Sides>
inline __m128 qvIterPacketSpeed(const qvIterPacket<Sides>& packet, int s, const float* bodies) {
    __m128 l0 = _mm_loadu_ps(bodies + 8 * packet.body[s][0]), h0 = _mm_loadu_ps(bodies + 8 * packet.body[s][0] + 4);
    __m128 l1 = _mm_loadu_ps(bodies + 8 * packet.body[s][1]), h1 = _mm_loadu_ps(bodies + 8 * packet.body[s][1] + 4);
    __m128 l2 = _mm_loadu_ps(bodies + 8 * packet.body[s][2]), h2 = _mm_loadu_ps(bodies + 8 * packet.body[s][2] + 4);
    __m128 l3 = _mm_loadu_ps(bodies + 8 * packet.body[s][3]), h3 = _mm_loadu_ps(bodies + 8 * packet.body[s][3] + 4);
    _MM_TRANSPOSE4_PS(l0, l1, l2, l3);  // linear x, y, z, angular x
    _MM_TRANSPOSE4_PS(h0, h1, h2, h3);  // angular y, z
    const __m128 linear = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(packet.jLinear[s][0]), l0),
                                                _mm_mul_ps(_mm_loadu_ps(packet.jLinear[s][1]), l1)),
                                     _mm_mul_ps(_mm_loadu_ps(packet.jLinear[s][2]), l2));
    const __m128 angular = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(packet.jAngular[s][0]), l3),
                                                 _mm_mul_ps(_mm_loadu_ps(packet.jAngular[s][1]), h0)),
                                      _mm_mul_ps(_mm_loadu_ps(packet.jAngular[s][2]), h1));
    return _mm_add_ps(linear, angular);
}

// Side s of the packet's four rows moves its bodies by the rows' changes: each component its own
// v + move delta, as a row alone adds it (the linear move being jLinear times the inverse mass).
template <int Sides>
inline void qvIterPacketMove(const qvIterPacket<Sides>& packet, int s, __m128 delta, float* bodies) {
    const __m128 mass = _mm_loadu_ps(packet.inverseMass[s]);
    __m128 l0 = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(packet.jLinear[s][0]), mass), delta);
    __m128 l1 = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(packet.jLinear[s][1]), mass), delta);
    __m128 l2 = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(packet.jLinear[s][2]), mass), delta);
    __m128 l3 = _mm_mul_ps(_mm_loadu_ps(packet.moveAngular[s][0]), delta);
    __m128 h0 = _mm_mul_ps(_mm_loadu_ps(packet.moveAngular[s][1]), delta);
    __m128 h1 = _mm_mul_ps(_mm_loadu_ps(packet.moveAngular[s][2]), delta);
    __m128 h2 = _mm_setzero_ps(), h3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
    _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
    const __m128 low[4] = {l0, l1, l2, l3}, high[4] = {h0, h1, h2, h3};
    for (int k = 0; k < 4; ++k) {
        float* body = bodies + 8 * packet.body[s][k];
        _mm_storeu_ps(body, _mm_add_ps(_mm_loadu_ps(body), low[k]));
        _mm_storeu_ps(body + 4, _mm_add_ps(_mm_loadu_ps(body + 4), high[k]));
    }
}

// One sweep over packets [first, last): each lane's row met against what its bodies' changes are now.
template <int Sides>
inline void qvIterSweepPackets(const std::vector<qvIterPacket<Sides>>& packets, int first, int last, float* impulses,
                               float* bodies, __m128& largest, __m128& change) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int p = first; p < last; ++p) {
        const qvIterPacket<Sides>& packet = packets[static_cast<std::size_t>(p)];
        float* const x_at = impulses + 4 * p;
        const __m128 x0 = _mm_loadu_ps(x_at);
        // max(v, m) is v > m ? v : m, as the rows' own running maxima: a NaN is passed over.
        largest = _mm_max_ps(_mm_andnot_ps(sign, x0), largest);
        __m128 w = _mm_add_ps(_mm_xor_ps(_mm_loadu_ps(packet.target), sign), qvIterPacketSpeed(packet, 0, bodies));
        if (Sides > 1) w = _mm_add_ps(w, qvIterPacketSpeed(packet, 1, bodies));
        __m128 x = _mm_sub_ps(x0, _mm_mul_ps(w, _mm_loadu_ps(packet.inverseDiagonal)));
        const __m128 least = _mm_loadu_ps(packet.least);
        const __m128 below = _mm_cmplt_ps(x, least);
        x = _mm_or_ps(_mm_and_ps(below, least), _mm_andnot_ps(below, x));
        const __m128 delta = _mm_sub_ps(x, x0);
        _mm_storeu_ps(x_at, x);
        for (int s = 0; s < Sides; ++s) qvIterPacketMove(packet, s, delta, bodies);
        change = _mm_max_ps(_mm_andnot_ps(sign, delta), change);
    }
}
#else
template <int Sides>
void qvIterSweepPackets(const std::vector<qvIterPacket<Sides>>& packets, int first, int last, float* impulses,
                        float* bodies, float& largest, float& change) {
    for (int p = first; p < last; ++p) {
        const qvIterPacket<Sides>& packet = packets[static_cast<std::size_t>(p)];
        for (int k = 0; k < 4; ++k) {
            float& impulse = impulses[4 * p + k];
            largest = std::max(largest, std::fabs(impulse));
            float w = -packet.target[k];
            for (int s = 0; s < Sides; ++s) {
                const float* v = bodies + 8 * packet.body[s][k];
                w += (packet.jLinear[s][0][k] * v[0] + packet.jLinear[s][1][k] * v[1] + packet.jLinear[s][2][k] * v[2]) +
                     (packet.jAngular[s][0][k] * v[3] + packet.jAngular[s][1][k] * v[4] + packet.jAngular[s][2][k] * v[5]);
            }
            float x = impulse - w * packet.inverseDiagonal[k];
            x = x < packet.least[k] ? packet.least[k] : x;
            const float delta = x - impulse;
            impulse = x;
            for (int s = 0; s < Sides; ++s) {
                float* v = bodies + 8 * packet.body[s][k];
                for (int c = 0; c < 3; ++c) {
                    v[c] += packet.jLinear[s][c][k] * packet.inverseMass[s][k] * delta;
                    v[3 + c] += packet.moveAngular[s][c][k] * delta;
                }
            }
            change = std::max(change, std::fabs(delta));
        }
    }
}
#endif

// The sweeps, wave by wave; returns how many ran. The rows' bodies are different within a wave, so a wave's
// packets may be taken in any order, and a packet's four rows at once.
int qvIterSweep(qvIterSweepOrder& o, std::vector<qvIterBody>& moved) {
    float* const bodies = reinterpret_cast<float*>(moved.data());
    const int waves = static_cast<int>(o.waveTwo.size()) - 1;
    int sweep = 0;
    while (sweep < kQvRowIterationSweeps) {
        ++sweep;
        float largest = o.still, change = 0.0f;
#if defined(__SSE2__)
        __m128 largest4 = _mm_setzero_ps(), change4 = _mm_setzero_ps();
#else
        float& largest4 = largest;
        float& change4 = change;
#endif
        for (int w = 0; w < waves; ++w) {
            const auto at = static_cast<std::size_t>(w);
            qvIterSweepPackets(o.two, o.waveTwo[at], o.waveTwo[at + 1], o.impulsesTwo.data(), bodies, largest4, change4);
            qvIterSweepPackets(o.one, o.waveOne[at], o.waveOne[at + 1], o.impulsesOne.data(), bodies, largest4, change4);
        }
#if defined(__SSE2__)
        alignas(16) float lanes[8];
        _mm_store_ps(lanes, largest4);
        _mm_store_ps(lanes + 4, change4);
        for (int k = 0; k < 4; ++k) {
            largest = std::max(largest, lanes[k]);
            change = std::max(change, lanes[4 + k]);
        }
#endif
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
    // One body more: the spare that a packet's missing sides point at.
    moved.assign(static_cast<std::size_t>(body_count) + 1, qvIterBody{});
    for (int i = 0; i < count; ++i) impulses[i] = 0.0f;
    // Contacts met in the last step start from what they took then.
    qvWarmStartTable& warmStart = qv_Physics_State().session.solver.warmStart;
    qvIterPairLookup last;
    for (int i = d; i < d + warm && i < count; ++i) {
        if (!qvIterKeeps(*rows[i])) continue;
        const float x = kQvWarmStartShare * qvIterWarmImpulse(warmStart.last, *rows[i], last);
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
    const int sweeps = qvIterSweep(o, moved);
    for (std::size_t lane = 0; lane < o.orderTwo.size(); ++lane) {
        if (o.orderTwo[lane] >= 0) impulses[o.orderTwo[lane]] = o.impulsesTwo[lane];
    }
    for (std::size_t lane = 0; lane < o.orderOne.size(); ++lane) {
        if (o.orderOne[lane] >= 0) impulses[o.orderOne[lane]] = o.impulsesOne[lane];
    }
    qvIterPairLookup current;
    for (int i = d; i < count; ++i) {
        if (impulses[i] > 0.0f && qvIterKeeps(*rows[i])) qvIterKeep(warmStart.current, *rows[i], impulses[i], current);
    }
    return sweeps;
}
