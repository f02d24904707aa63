// Spline knots and their pool, editing, automatic tangents, arc lengths and evaluation.
#include "engine/maths/curves/qv_Spline.h"

#include <atomic>
#include <cmath>

#include "engine/maths/vector/qv_Angle.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/maths/qv_MathsState.h"

namespace {

constexpr int kQvSplineKnotsPerBunch = 2048;
// Subdivision of an arc-length piece stops this deep; a deeper piece counts 0.
constexpr int kQvSplineArcMaxLevel = 14;
constexpr int kQvSplineNewtonSteps = 10;
// Used for the stored segment lengths and so for total_length; lengths measured on request take
// the caller's tolerance instead.
constexpr float kQvSplineSegmentTolerance = 0.01f;
// The inner Bézier control points of a cubic lie a third of the end derivative away from its ends.
constexpr float kQvSplineThird = 0.33333334f;

// ---- Ring helpers --------------------------------------------------------------------------------

qvSplineKnot* qv_Spline_LastKnot(const QV::Spline* spline) { return spline->first ? spline->first->previous : nullptr; }

// Links knot after at (or as the single knot of an empty spline).
void qv_Spline_LinkAfter(QV::Spline* spline, qvSplineKnot* at, qvSplineKnot* knot) {
    if (!at) {
        knot->next = knot;
        knot->previous = knot;
        spline->first = knot;
        return;
    }
    // at->next still names the old follower until the last of these four assignments, so that one
    // has to stay last. Inserting after the last knot makes the new one last, since first is not
    // touched.
    knot->previous = at;
    knot->next = at->next;
    at->next->previous = knot;
    at->next = knot;
    ++spline->segment_count;
}

// A segment is stored in its starting knot but also depends on the next knot's position and
// in_tangent, so a changed knot affects two segments. A lone knot is its own predecessor and needs
// one update.
void qv_Spline_UpdateKnotAndPredecessor(qvSplineKnot* knot) {
    qv_SplineKnot_Update(knot);
    if (knot->previous != knot) qv_SplineKnot_Update(knot->previous);
}

void qv_Spline_StoreTotal(QV::Spline* spline) { spline->total_length = qv_Spline_ComputeLength(spline); }

// ---- Arc length ------------------------------------------------------------------------------------

struct QvSplineArcEnd {
    float t;
    qvV3 point;
    qvV3 handle;  // P'(t) / 3
};

QvSplineArcEnd qv_Spline_ArcEndAt(const qvSplineKnot* knot, float t) {
    QvSplineArcEnd end;
    end.t = t;
    qv_SplineKnot_Position(&end.point, knot, t);
    qv_SplineKnot_Tangent(&end.handle, knot, t);
    qv_V3_Scale(&end.handle, kQvSplineThird);
    return end;
}

// The piece [a, b] measured against its control polygon; split in two while the polygon is longer
// than the chord by tol or more.
float qv_Spline_ArcPiece(const qvSplineKnot* knot, const QvSplineArcEnd& a, const QvSplineArcEnd& b, float tol,
                         int level) {
    if (level > kQvSplineArcMaxLevel) return 0.0f;
    const float h = b.t - a.t;
    qvV3 span;
    qv_V3_SubTo(&span, b.point, a.point);
    const float chord = qv_V3_Length(span);
    qvV3 handles;
    qv_V3_AddTo(&handles, a.handle, b.handle);
    qv_V3_Scale(&handles, h);
    qv_V3_Sub(&handles, span);
    // The polygon has three legs: h times each end handle, and the span minus both, whose length
    // is taken here from the negated vector. For a forward piece the arc is no shorter than the
    // chord and no longer than this polygon.
    const float polygon = qv_V3_Length(handles) + h * (qv_V3_Length(a.handle) + qv_V3_Length(b.handle));
    // Chord and polygon bracket the arc, so their mean is off by less than half of tol. A chord of
    // 3.000 and a polygon of 3.006 at tol 0.01 give 3.003.
    if (polygon - chord < tol) return (polygon + chord) * 0.5f;
    const QvSplineArcEnd middle = qv_Spline_ArcEndAt(knot, (a.t + b.t) * 0.5f);
    // Both halves get the whole tol, so the tolerance applies to each piece and not to the sum.
    // The middle end is worked out once and shared.
    return qv_Spline_ArcPiece(knot, a, middle, tol, level + 1) + qv_Spline_ArcPiece(knot, middle, b, tol, level + 1);
}

// ---- Automatic tangents -------------------------------------------------------------------------------

// The tangent at end knot `end` of the circular arc through it and its neighbour that touches the
// neighbour's tangent: the tangent mirrored across the chord. The neighbour's tangent is rescaled in
// place to the arc's length. Zero when the chord, the tangent or their cross product vanishes.
qvV3 qv_Spline_EndTangent(const qvSplineKnot* end, const qvSplineKnot* neighbour, qvV3* tangent) {
    qvV3 d;
    qv_V3_SubTo(&d, neighbour->position, end->position);
    const qvV3 cross = qv_V3_CrossOf(*tangent, d);
    const float chord = qv_V3_Length(d);
    const float tangent_length = qv_V3_Length(*tangent);
    const float cross_length = qv_V3_Length(cross);
    // These lengths are divisors below, and a vanishing cross product makes sin(theta) vanish too,
    // as when the tangent lies along the chord. The neighbour's tangent is then left at its old
    // length.
    if (chord < kQvEpsilon || tangent_length < kQvEpsilon || cross_length < kQvEpsilon) return kQvV3Zero;

    float cosine = qv_V3_Dot(*tangent, d) / (tangent_length * chord);
    // Rounding can put the cosine slightly outside [-1, 1], where the arc cosine is undefined.
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    const float theta = qv_ACos(cosine) * kQvRadToDeg * kQvDegToRad;
    // A tangent at angle theta to the chord belongs to an arc of angle 2 theta and radius chord /
    // (2 sin theta). At theta = π/2 and chord 2 that is a half circle of length π.
    const float arc = chord * theta / std::sin(theta);
    qv_V3_Scale(tangent, arc / tangent_length);

    // Rodrigues' rotation of the rescaled tangent by 2θ about the unit axis tangent × chord.
    qvV3 axis;
    qv_V3_ScaleTo(&axis, cross, 1.0f / cross_length);
    // Turning by theta brings the tangent onto the chord's direction and by theta again to its
    // mirror image, hence the doubled angle.
    const float c = std::cos(2.0f * theta);
    const float s = std::sin(2.0f * theta);
    const qvV3 v = *tangent;
    const qvV3 k_cross_v = qv_V3_CrossOf(axis, v);
    const float k_dot_v = qv_V3_Dot(axis, v);
    return {v.x * c + k_cross_v.x * s + axis.x * k_dot_v * (1.0f - c),
            v.y * c + k_cross_v.y * s + axis.y * k_dot_v * (1.0f - c),
            v.z * c + k_cross_v.z * s + axis.z * k_dot_v * (1.0f - c)};
}

// Fills the zero tangents of one interior knot; true when anything changed.
bool qv_Spline_FillInteriorTangents(qvSplineKnot* knot) {
    const bool in_zero = qv_V3_IsZero(knot->in_tangent);
    const bool out_zero = qv_V3_IsZero(knot->out_tangent);
    // With neither side given, the tangent is half the step from the previous knot to the next:
    // neighbours at x = 0 and x = 6 give 3. With one side given it is copied to the other, so the
    // direction does not break at the knot.
    if (in_zero && out_zero) {
        qv_V3_SubTo(&knot->in_tangent, knot->next->position, knot->previous->position);
        qv_V3_Scale(&knot->in_tangent, 0.5f);
        knot->out_tangent = knot->in_tangent;
    } else if (in_zero) {
        knot->in_tangent = knot->out_tangent;
    } else if (out_zero) {
        knot->out_tangent = knot->in_tangent;
    } else {
        return false;
    }
    return true;
}

// Evaluates through a global parameter: the segment index and local t of u.
void qv_Spline_SplitParameter(const QV::Spline* spline, float u, int* index, float* t) {
    // The whole part selects the segment and the fraction is its local t: four segments at u =
    // 0.625 give x = 2.5, so index 2 and t 0.5. At u = 1 the index is 4 with t 0, which is the
    // last knot of an open spline and the first of a closed one.
    const float x = static_cast<float>(spline->segment_count) * u;
    // A parameter that is not a number (a distance lookup on a curve with non-finite lengths gives one)
    // or lies beyond the index range evaluates at the start: converting it to an index is undefined, and
    // the knot walk would run for billions of steps.
    if (!(x > -2147483648.0f && x < 2147483648.0f)) {
        *index = 0;
        *t = 0.0f;
        return;
    }
    *index = static_cast<int>(x);
    *t = x - static_cast<float>(*index);
}

}  // namespace

namespace QV {

// The lump is not used. The four-byte tag goes out first, then the record that
// qv_Spline_WriteRecord builds in memory.
void Spline::Serialise(Lump* /*lump*/, LumpWriter& out) {
    std::vector<std::uint8_t> record;
    qv_Spline_WriteRecord(this, &record);
    out.Write("SPLN", 4);
    out.Write(record.data(), record.size());
}

Spline::~Spline() {
    qv_Spline_Clear(this);
    qv_Spline_DeleteDisplay(this);
}

}  // namespace QV

// ---- The knot pool -------------------------------------------------------------------------------------

qvSplineKnot* qv_SplineKnot_Alloc() {
    qvSplineKnotPoolState& knots = qv_Maths_State().splineKnots;
    // The pool is made on first use. This acquire load pairs with the release store below, so a
    // thread that sees the handle also sees the finished pool; the second test under the lock
    // keeps two threads from creating one each.
    int pool = knots.pool.load(std::memory_order_acquire);
    if (pool == 0) {
        qvLockGuard guard(knots.lock);
        pool = knots.pool.load(std::memory_order_relaxed);
        if (pool == 0) {
            pool = qv_MemPool_Create(sizeof(qvSplineKnot), kQvSplineKnotsPerBunch, 1);
            knots.pool.store(pool, std::memory_order_release);
        }
    }
    // Blocks are asked for zeroed, so a new knot has null links until it joins a ring. When the
    // pool could not be created its handle stays 0, and the next call tries again.
    void* block = pool != 0 ? qv_MemPool_Alloc(pool, QV_MEM_ZERO) : nullptr;
    if (!block) {
        qv_Error_Set(QV_ERR_MEM_BUNCH_FAILED);
        return nullptr;
    }
    return static_cast<qvSplineKnot*>(block);
}

void qv_SplineKnot_Free(qvSplineKnot* knot) { qv_Mem_Free(knot); }

void qv_SplineKnot_DestroyPool() {
    qvSplineKnotPoolState& knots = qv_Maths_State().splineKnots;
    qvLockGuard guard(knots.lock);
    // Swapping in 0 lets a later allocation create a fresh pool and makes a second destroy do
    // nothing.
    const int pool = knots.pool.exchange(0, std::memory_order_acq_rel);
    if (pool != 0) qv_MemPool_Destroy(pool);
}

// ---- Knot segments ----------------------------------------------------------------------------------

void qv_SplineKnot_UpdateCoefficients(qvSplineKnot* knot) {
    QV_ASSERT_MSG(knot, "qv_SplineKnot_UpdateCoefficients needs its knot");
    const qvV3& p0 = knot->position;
    const qvV3& t0 = knot->out_tangent;
    const qvV3& p1 = knot->next->position;
    const qvV3& t1 = knot->next->in_tangent;
    knot->a = {2.0f * p0.x - 2.0f * p1.x + t0.x + t1.x, 2.0f * p0.y - 2.0f * p1.y + t0.y + t1.y,
               2.0f * p0.z - 2.0f * p1.z + t0.z + t1.z};
    knot->b = {-3.0f * p0.x + 3.0f * p1.x - 2.0f * t0.x - t1.x, -3.0f * p0.y + 3.0f * p1.y - 2.0f * t0.y - t1.y,
               -3.0f * p0.z + 3.0f * p1.z - 2.0f * t0.z - t1.z};
    knot->c = t0;
    knot->d = p0;
}

// The order matters, because the length is measured on the coefficients. The spline's total_length
// is not touched, so callers refresh it themselves.
void qv_SplineKnot_Update(qvSplineKnot* knot) {
    QV_ASSERT_MSG(knot, "qv_SplineKnot_Update needs its knot");
    qv_SplineKnot_UpdateCoefficients(knot);
    knot->segment_length = qv_SplineKnot_ArcLength(knot, 0.0f, 1.0f, kQvSplineSegmentTolerance);
}

// Evaluates the cubic in nested form from the stored coefficients, so edits to a position or
// tangent show only after an update. A t outside 0 to 1 extends the cubic beyond its knots.
void qv_SplineKnot_Position(qvV3* out, const qvSplineKnot* knot, float t) {
    QV_ASSERT_MSG(out && knot, "qv_SplineKnot_Position needs its vector and knot");
    const qvV3 &a = knot->a, &b = knot->b, &c = knot->c, &d = knot->d;
    *out = {((a.x * t + b.x) * t + c.x) * t + d.x, ((a.y * t + b.y) * t + c.y) * t + d.y,
            ((a.z * t + b.z) * t + c.z) * t + d.z};
}

// The derivative 3a·t² + 2b·t + c with respect to t. It is not normalised: its length is the speed
// that the Newton step divides by.
void qv_SplineKnot_Tangent(qvV3* out, const qvSplineKnot* knot, float t) {
    QV_ASSERT_MSG(out && knot, "qv_SplineKnot_Tangent needs its vector and knot");
    const qvV3 &a = knot->a, &b = knot->b, &c = knot->c;
    *out = {(3.0f * a.x * t + 2.0f * b.x) * t + c.x, (3.0f * a.y * t + 2.0f * b.y) * t + c.y,
            (3.0f * a.z * t + 2.0f * b.z) * t + c.z};
}

float qv_SplineKnot_ArcLength(const qvSplineKnot* knot, float t0, float t1, float tol) {
    return qv_Spline_ArcPiece(knot, qv_Spline_ArcEndAt(knot, t0), qv_Spline_ArcEndAt(knot, t1), tol, 1);
}

float qv_SplineKnot_ParamAtDistance(const qvSplineKnot* knot, float s, float tol) {
    QV_ASSERT_MSG(knot, "qv_SplineKnot_ParamAtDistance needs its knot");
    // The first guess assumes constant speed. On a straight, evenly paced segment of length 4 with
    // s = 1 it is 0.25, and the first test ends the loop.
    float t = s / knot->segment_length;
    const float half_tol = tol * 0.5f;
    for (int step = 0; step < kQvSplineNewtonSteps; ++step) {
        const float diff = qv_SplineKnot_ArcLength(knot, 0.0f, t, half_tol) - s;
        if (std::fabs(diff) < half_tol) break;
        qvV3 tangent;
        qv_SplineKnot_Tangent(&tangent, knot, t);
        const float speed = qv_V3_Length(tangent);
        // A vanishing derivative would send the step to infinity: keep the last t instead.
        if (speed < kQvEpsilon) break;
        t -= diff / speed;
        // The negated comparison also catches a t that is not a number, which becomes 0. Clamping
        // keeps the search inside this segment.
        if (!(t > 0.0f)) {
            t = 0.0f;
        } else if (!(t < 1.0f)) {
            t = 1.0f;
        }
    }
    return t;
}

// Tangents are directions and so skip the translation. The coefficients are left stale, because
// they also need the next knot in its new place; qv_Spline_Transform rebuilds them once all knots
// have moved.
void qv_SplineKnot_Transform(qvSplineKnot* knot, const qvM34& m) {
    QV_ASSERT_MSG(knot, "qv_SplineKnot_Transform needs its knot");
    qv_V3_MulM34(&knot->position, m);
    qv_V3_MulM34RotationTo(&knot->in_tangent, knot->in_tangent, m);
    qv_V3_MulM34RotationTo(&knot->out_tangent, knot->out_tangent, m);
}

// ---- Creation and editing ------------------------------------------------------------------------------

QV::Spline* qv_Spline_Create() { return new QV::Spline(); }

// Knots are placed in the xz plane with zero tangents for qv_Spline_AutoTangents to fill. A count
// or radius of 0 takes the default of 8 or 1, and a colour of 0 keeps the new spline's own.
QV::Spline* qv_Spline_CreateCircle(int knot_count, float radius, std::uint32_t colour) {
    if (knot_count == 0) knot_count = 8;
    if (radius == 0.0f) radius = 1.0f;
    QV::Spline* spline = qv_Spline_Create();
    const float step = 360.0f / static_cast<float>(knot_count);
    float angle = 0.0f;
    for (int k = 0; k < knot_count; ++k) {
        float s, c;
        qv_Angle_SinCos(angle, &s, &c);
        if (!qv_Spline_AppendKnot(spline, {c * radius, 0.0f, s * radius}, kQvV3Zero, kQvV3Zero)) {
            spline->Release();
            return nullptr;
        }
        angle += step;
    }
    // Closing comes first so that every knot has its tangent taken from two neighbours. With four
    // knots and radius 1, the knot at (1, 0, 0) gets half of (0, 0, 1) minus (0, 0, -1), which is
    // (0, 0, 1).
    qv_Spline_Close(spline);
    qv_Spline_AutoTangents(spline);
    if (colour != 0) spline->colour = colour;
    return spline;
}

qvSplineKnot* qv_Spline_AddKnot(QV::Spline* spline, const qvV3& position) {
    qvSplineKnot* knot = qv_Spline_InsertKnot(spline, -1, &position, nullptr, nullptr);
    if (!knot) return nullptr;
    // Needed on its own because qv_Spline_AutoTangents returns without updating when there are
    // fewer than two segments or it has nothing to fill.
    qv_Spline_StoreTotal(spline);
    qv_Spline_AutoTangents(spline);
    return knot;
}

qvSplineKnot* qv_Spline_AddKnotFirst(QV::Spline* spline, const qvV3& position) {
    QV_ASSERT_MSG(spline, "qv_Spline_AddKnotFirst needs its spline");
    qvSplineKnot* knot = qv_Spline_InsertKnot(spline, -1, &position, nullptr, nullptr);
    if (!knot) return nullptr;
    // The insertion put the new knot between last and first in the ring, so moving first is all it
    // takes to make it the start.
    spline->first = knot;
    qv_Spline_StoreTotal(spline);
    qv_Spline_AutoTangents(spline);
    return knot;
}

qvSplineKnot* qv_Spline_InsertKnot(QV::Spline* spline, int index, const qvV3* position, const qvV3* in,
                                   const qvV3* out) {
    QV_ASSERT_MSG(spline, "a spline to insert the knot into");
    qvSplineKnot* knot = qv_SplineKnot_Alloc();
    if (!knot) return nullptr;
    knot->position = position ? *position : kQvV3Zero;
    // A tangent given for one side serves both. With neither, both are zero, which marks them for
    // qv_Spline_AutoTangents to fill.
    const qvV3* in_tangent = in ? in : out;
    const qvV3* out_tangent = out ? out : in;
    knot->in_tangent = in_tangent ? *in_tangent : kQvV3Zero;
    knot->out_tangent = out_tangent ? *out_tangent : kQvV3Zero;
    // Index 0 inserts after the first knot and -1 after the last. Two segments are refreshed here,
    // but total_length is left to the callers.
    qv_Spline_LinkAfter(spline, qv_Spline_GetKnot(spline, index), knot);
    qv_Spline_UpdateKnotAndPredecessor(knot);
    return knot;
}

qvSplineKnot* qv_Spline_AppendKnot(QV::Spline* spline, const qvV3& position, const qvV3& in, const qvV3& out) {
    qvSplineKnot* knot = qv_Spline_InsertKnot(spline, -1, &position, &in, &out);
    if (knot) qv_Spline_StoreTotal(spline);
    return knot;
}

void qv_Spline_SetKnot(QV::Spline* spline, int index, const qvV3* position, const qvV3* in, const qvV3* out) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    qvSplineKnot* knot = qv_Spline_GetKnot(spline, index);
    if (!knot) return;
    if (position) knot->position = *position;
    if (in) knot->in_tangent = *in;
    if (out) knot->out_tangent = *out;
    qv_Spline_UpdateKnotAndPredecessor(knot);
    qv_Spline_StoreTotal(spline);
}

void qv_Spline_RemoveKnot(QV::Spline* spline, int index) {
    qvSplineKnot* knot = qv_Spline_GetKnot(spline, index);
    if (!knot) return;
    // The knots are a ring linked both ways; unlinking from a broken ring would free a knot still linked.
    QV_ASSERT_MSG(knot->next->previous == knot && knot->previous->next == knot, "a knot's neighbours link back to it");
    if (knot->next == knot) {
        spline->first = nullptr;
    } else {
        knot->previous->next = knot->next;
        knot->next->previous = knot->previous;
        if (spline->first == knot) spline->first = knot->next;
        // The previous knot's segment now ends at the removed knot's follower. This has to run
        // before the free, while knot->previous can still be read.
        qv_SplineKnot_Update(knot->previous);
    }
    qv_SplineKnot_Free(knot);
    if (spline->segment_count > 0) --spline->segment_count;
    qv_Spline_StoreTotal(spline);
}

void qv_Spline_Clear(QV::Spline* spline) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    qvSplineKnot* first = spline->first;
    if (first) {
        qvSplineKnot* knot = first;
        do {
            // The link is read before the knot is freed. The loop's end compares only the address
            // of first and does not read its memory.
            qvSplineKnot* next = knot->next;
            qv_SplineKnot_Free(knot);
            knot = next;
        } while (knot != first);
    }
    spline->first = nullptr;
    spline->segment_count = 0;
    spline->total_length = 0.0f;
}

qvSplineKnot* qv_Spline_GetKnot(const QV::Spline* spline, int index) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    qvSplineKnot* knot = spline->first;
    if (!knot) return nullptr;
    // The ring makes positive and negative indices wrap: with four knots, 5 gives knot 1 and -1
    // the last. Null comes back only for an empty spline. The walk costs one step per unit of
    // index.
    for (; index > 0; --index) knot = knot->next;
    for (; index < 0; ++index) knot = knot->previous;
    return knot;
}

void qv_Spline_Close(QV::Spline* spline) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    if (spline->closed) return;
    spline->closed = true;
    if (!spline->first) return;
    ++spline->segment_count;
    // The last knot's segment back to the first is kept up to date even while the spline is open,
    // so closing only has to count it in: four knots go from three segments to four.
    spline->total_length += qv_Spline_LastKnot(spline)->segment_length;
}

void qv_Spline_Open(QV::Spline* spline) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    if (!spline->closed) return;
    spline->closed = false;
    if (!spline->first || spline->segment_count == 0) return;
    --spline->segment_count;
    spline->total_length -= qv_Spline_LastKnot(spline)->segment_length;
}

void qv_Spline_Reverse(QV::Spline* spline) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    qvSplineKnot* first = spline->first;
    if (!first) return;
    qvSplineKnot* old_last = first->previous;
    qvSplineKnot* knot = first;
    do {
        qvSplineKnot* next = knot->next;
        qv_V3_Negate(&knot->in_tangent);
        qv_V3_Negate(&knot->out_tangent);
        knot->next = knot->previous;
        knot->previous = next;
        knot = next;
    } while (knot != first);
    // An open spline now starts at its former last knot; a closed one keeps its start. Each
    // segment runs to what was the previous knot, so all coefficients have to be rebuilt.
    if (!spline->closed) spline->first = old_last;
    qv_Spline_UpdateAll(spline);
}

void qv_Spline_RotateStart(QV::Spline* spline) {
    QV_ASSERT_MSG(spline, "qv_Spline_RotateStart needs its spline");
    // Moves the start back one knot without touching segment data, which belongs to the knots. On
    // a closed spline total_length still holds, since it covers the whole ring.
    if (spline->first) spline->first = spline->first->previous;
}

void qv_Spline_SetColour(QV::Spline* spline, std::uint32_t colour) { spline->colour = colour; }

void qv_Spline_Transform(QV::Spline* spline, const qvM34& m) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    qvSplineKnot* first = spline->first;
    if (!first) return;
    qvSplineKnot* knot = first;
    do {
        qv_SplineKnot_Transform(knot, m);
        knot = knot->next;
    } while (knot != first);
    qv_Spline_UpdateAll(spline);
}

void qv_Spline_AutoTangents(QV::Spline* spline) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    if (spline->segment_count < 2) return;
    qvSplineKnot* first = spline->first;
    QV_ASSERT_MSG(first, "a spline with segments has knots");
    qvSplineKnot* last = first->previous;
    bool changed = false;
    if (spline->closed) {
        qvSplineKnot* knot = first;
        do {
            changed |= qv_Spline_FillInteriorTangents(knot);
            knot = knot->next;
        } while (knot != first);
    } else {
        // Interior knots go first because the end tangents are derived from their neighbours'
        // tangents.
        for (qvSplineKnot* knot = first->next; knot != last; knot = knot->next) {
            changed |= qv_Spline_FillInteriorTangents(knot);
        }
        if (qv_V3_IsZero(first->out_tangent)) {
            first->out_tangent = qv_Spline_EndTangent(first, first->next, &first->next->out_tangent);
            first->in_tangent = first->out_tangent;
            changed = true;
        }
        if (qv_V3_IsZero(last->in_tangent)) {
            // The arc is measured backwards from the neighbour: its tangent and the result point the
            // other way for the length of the computation.
            qvSplineKnot* neighbour = last->previous;
            qv_V3_Negate(&neighbour->out_tangent);
            last->in_tangent = qv_Spline_EndTangent(last, neighbour, &neighbour->out_tangent);
            qv_V3_Negate(&last->in_tangent);
            qv_V3_Negate(&neighbour->out_tangent);
            last->out_tangent = last->in_tangent;
            qv_Spline_UpdateAll(spline);
            return;
        }
    }
    if (changed) qv_Spline_UpdateAll(spline);
}

void qv_Spline_UpdateAll(QV::Spline* spline) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    qvSplineKnot* first = spline->first;
    if (first) {
        qvSplineKnot* knot = first;
        do {
            qv_SplineKnot_Update(knot);
            knot = knot->next;
        } while (knot != first);
    }
    qv_Spline_StoreTotal(spline);
}

float qv_Spline_ComputeLength(const QV::Spline* spline) {
    QV_ASSERT_MSG(spline, "a spline to work on");
    float total = 0.0f;
    const qvSplineKnot* knot = spline->first;
    // Counting segments instead of knots leaves out the closing piece of an open spline: three
    // knots with lengths 2, 3 and 4 total 5 when open and 9 when closed.
    for (int i = 0; i < spline->segment_count && knot; ++i, knot = knot->next) total += knot->segment_length;
    return total;
}

// ---- Evaluation ------------------------------------------------------------------------------------------

void qv_Spline_Position(qvV3* out, const QV::Spline* spline, float t, int index) {
    QV_ASSERT_MSG(out && spline, "a spline to evaluate and a vector for the answer");
    if (spline->segment_count == 0) {
        *out = spline->first ? spline->first->position : kQvV3Zero;
        return;
    }
    qv_SplineKnot_Position(out, qv_Spline_GetKnot(spline, index), t);
}

void qv_Spline_Tangent(qvV3* out, const QV::Spline* spline, float t, int index) {
    QV_ASSERT_MSG(out && spline, "a spline to evaluate and a vector for the answer");
    if (spline->segment_count == 0) {
        *out = kQvV3Zero;
        return;
    }
    qv_SplineKnot_Tangent(out, qv_Spline_GetKnot(spline, index), t);
}

// Each segment takes an equal share of u whatever its length, so equal steps in u are not equal
// distances along the curve; qv_Spline_PositionAtDistance goes by length.
void qv_Spline_PositionAt(qvV3* out, const QV::Spline* spline, float u) {
    int index;
    float t;
    qv_Spline_SplitParameter(spline, u, &index, &t);
    qv_Spline_Position(out, spline, t, index);
}

void qv_Spline_TangentAt(qvV3* out, const QV::Spline* spline, float u) {
    int index;
    float t;
    qv_Spline_SplitParameter(spline, u, &index, &t);
    qv_Spline_Tangent(out, spline, t, index);
}

void qv_Spline_PositionAndTangentAt(qvV3* position, qvV3* tangent, const QV::Spline* spline, float u) {
    int index;
    float t;
    qv_Spline_SplitParameter(spline, u, &index, &t);
    qv_Spline_Position(position, spline, t, index);
    qv_Spline_Tangent(tangent, spline, t, index);
}

float qv_Spline_SegmentArcLength(const QV::Spline* spline, int index, float t0, float t1, float tol) {
    QV_ASSERT_MSG(spline, "qv_Spline_SegmentArcLength needs its spline");
    if (spline->segment_count == 0) return 0.0f;
    return qv_SplineKnot_ArcLength(qv_Spline_GetKnot(spline, index), t0, t1, tol);
}

float qv_Spline_SegmentParamAtDistance(const QV::Spline* spline, int index, float s, float tol) {
    QV_ASSERT_MSG(spline, "qv_Spline_SegmentParamAtDistance needs its spline");
    if (spline->segment_count == 0) return 0.0f;
    return qv_SplineKnot_ParamAtDistance(qv_Spline_GetKnot(spline, index), s, tol);
}

float qv_Spline_ParamAtDistance(const QV::Spline* spline, float s, float tol) {
    QV_ASSERT_MSG(spline, "qv_Spline_ParamAtDistance needs its spline");
    const int segments = spline->segment_count;
    if (segments == 0) return 0.0f;
    const float total = spline->total_length;
    if (s > total) {
        if (!spline->closed) return 1.0f;
        // A closed curve drops whole laps: s = 25 on a total of 10 becomes 5. A distance equal to
        // the total is not wrapped and stays at the end.
        s = s - std::floor(s / total) * total;
    }
    // The walk never leaves the curve, even when rounding leaves s a hair above the sum of the lengths.
    const qvSplineKnot* knot = spline->first;
    int whole = 0;
    while (whole < segments - 1 && s > knot->segment_length) {
        s -= knot->segment_length;
        ++whole;
        knot = knot->next;
    }
    const float t = qv_SplineKnot_ParamAtDistance(knot, s, tol);
    // With lengths 2, 3 and 4 and s = 4, the walk leaves 2 in segment 1. At even speed t is 2/3
    // and u is (1 + 2/3) / 3, about 0.556, which qv_Spline_SplitParameter turns back into index 1
    // and t 2/3.
    return (static_cast<float>(whole) + t) / static_cast<float>(segments);
}

void qv_Spline_PositionAtDistance(qvV3* out, const QV::Spline* spline, float s, float tol) {
    qv_Spline_PositionAt(out, spline, qv_Spline_ParamAtDistance(spline, s, tol));
}

void qv_Spline_TangentAtDistance(qvV3* out, const QV::Spline* spline, float s, float tol) {
    qv_Spline_TangentAt(out, spline, qv_Spline_ParamAtDistance(spline, s, tol));
}

// Looks up the parameter once for both answers, with a fixed tolerance of 0.05, and returns it so
// that the caller can evaluate there again.
float qv_Spline_PositionAndTangentAtDistance(qvV3* position, qvV3* tangent, const QV::Spline* spline, float s) {
    const float u = qv_Spline_ParamAtDistance(spline, s, 0.05f);
    qv_Spline_PositionAndTangentAt(position, tangent, spline, u);
    return u;
}

// The search and the evaluation have to use the same index, since the t found is local to that
// segment.
void qv_Spline_PositionAtSegmentDistance(qvV3* out, const QV::Spline* spline, float s, int index, float tol) {
    qv_Spline_Position(out, spline, qv_Spline_SegmentParamAtDistance(spline, index, s, tol), index);
}

void qv_Spline_TangentAtSegmentDistance(qvV3* out, const QV::Spline* spline, float s, int index, float tol) {
    qv_Spline_Tangent(out, spline, qv_Spline_SegmentParamAtDistance(spline, index, s, tol), index);
}

float qv_Spline_ArcLengthBetween(const QV::Spline* spline, float u0, float u1, float tol) {
    QV_ASSERT_MSG(spline, "qv_Spline_ArcLengthBetween needs its spline");
    if (spline->segment_count == 0) return 0.0f;
    int i0, i1;
    float t0, t1;
    qv_Spline_SplitParameter(spline, u0, &i0, &t0);
    qv_Spline_SplitParameter(spline, u1, &i1, &t1);
    const qvSplineKnot* k0 = qv_Spline_GetKnot(spline, i0);
    if (i0 == i1) return qv_SplineKnot_ArcLength(k0, t0, t1, tol);
    float length = qv_SplineKnot_ArcLength(k0, t0, 1.0f, tol);
    const qvSplineKnot* knot = k0->next;
    // Whole segments use their stored lengths, so tol governs only the two partial ends. With four
    // segments, u0 = 0.125 and u1 = 0.625 give segment 0 from t 0.5, all of segment 1 and segment
    // 2 up to t 0.5.
    for (int i = i0 + 1; i < i1; ++i, knot = knot->next) length += knot->segment_length;
    return length + qv_SplineKnot_ArcLength(knot, 0.0f, t1, tol);
}
