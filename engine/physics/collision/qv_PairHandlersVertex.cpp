// Pair handlers of the swept pass between two vertex forms: the vertices of each form against the faces of
// the other, then the edges of one against the edges of the other, oriented like the first vertex contact.
#include "engine/physics/collision/qv_PairHandlers.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_EdgeSweep.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <algorithm>
#include <cmath>

namespace {

// A fraction above every contact: the edge sweep's bound before the first hit.
constexpr float kQvVertexNoBound = 2.0f;
// A vertex that only ends the step touching a face: behind every contact within the step.
constexpr float kQvVertexRestingFraction = 1.05f;

const qvM34& qvVertexEndPose(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

bool qvVertexTouchCode(int kind, int code) {
    return kind == QV_FORM_SPHERE ? code == kQvSegmentSphereTouch : (code & kQvSegmentTouch) != 0;
}

qvV3 qvVertexSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// An edge of the static form: its start and vector in that form's frame, and its number in the form's list.
struct qvVertexCandidate {
    qvV3 start;
    qvV3 vector;
    std::uint16_t edge;
    qvV3 lo, hi;  // the edge's box
};

// An edge's points over the step are blends of its four corners (its ends at the start and the end pose)
// with weights that sum to one, so they stay in the corners' box; an edge that touches another, or ends
// within the resting skin of it (0.01), comes within that of the other's box. Edge pairs whose boxes lie
// farther apart (most of a box's 144 pairs) need no sweep.
constexpr float kQvVertexEdgeBoxReach = 0.02f;

void qvVertexBox(const qvV3* points, int count, qvV3* lo, qvV3* hi) {
    *lo = *hi = points[0];
    for (int i = 1; i < count; ++i) {
        lo->x = std::min(lo->x, points[i].x);
        lo->y = std::min(lo->y, points[i].y);
        lo->z = std::min(lo->z, points[i].z);
        hi->x = std::max(hi->x, points[i].x);
        hi->y = std::max(hi->y, points[i].y);
        hi->z = std::max(hi->z, points[i].z);
    }
}

bool qvVertexBoxesApart(const qvV3& lo_a, const qvV3& hi_a, const qvV3& lo_b, const qvV3& hi_b) {
    const float r = kQvVertexEdgeBoxReach;
    // Without branches (the answers are data): every comparison is made and their bits joined.
    const auto beyond = [](float a, float b) { return static_cast<unsigned>(a > b); };
    return (beyond(lo_a.x, hi_b.x + r) | beyond(lo_b.x, hi_a.x + r) | beyond(lo_a.y, hi_b.y + r) |
            beyond(lo_b.y, hi_a.y + r) | beyond(lo_a.z, hi_b.z + r) | beyond(lo_b.z, hi_a.z + r)) != 0;
}

// A vertex path's centre: the centre of its form's points at the start (or the end) of the step, in the
// other form's frame.
qvV3 qvVertexCentre(const qvVertexPath* records, int count, bool end) {
    qvV3 sum{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) qv_V3_Add(&sum, end ? records[i].end : records[i].start);
    if (count > 0) qv_V3_Scale(&sum, 1.0f / static_cast<float>(count));
    return sum;
}

// A face must face the other form this squarely (the cosine) to be taken for a point on several faces: a box
// set half a box aside on another (a pyramid's) still has the lower's top face towards it (0.89).
constexpr float kQvVertexSquareFace = 0.7f;

// A point on an edge or a corner of a box lies on several faces. Two boxes stacked face to face meet
// corner on corner, and the corner belongs to the face that faces the other form: the contact pushes
// along the stack, never sideways. The face is taken only when it faces the other form squarely (a box
// leaning on an edge keeps the normal that leans on both faces); into is the inward normal.
void qvVertexFaceTowards(const qvForm& box_form, const qvV3& point, const qvV3& towards, qvV3* into) {
    if (box_form.type != QV_FORM_ALIGNED_CUBOID && box_form.type != QV_FORM_CRUSHABLE_CUBOID) return;
    const qvBox& box = box_form.poly.bounds;
    const qvV3 centre{0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y), 0.5f * (box.min.z + box.max.z)};
    qvV3 dir{towards.x - centre.x, towards.y - centre.y, towards.z - centre.z};
    const float length = qv_V3_Length(dir);
    if (!(length > 0.0f)) return;
    qv_V3_Scale(&dir, 1.0f / length);
    const float p[3] = {point.x, point.y, point.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    int faces = 0, best_axis = -1;
    float best = kQvVertexSquareFace, best_sign = 0.0f;
    for (int a = 0; a < 3; ++a) {
        for (const float sign : {-1.0f, 1.0f}) {
            if (!(std::fabs(p[a] - (sign > 0.0f ? hi[a] : lo[a])) <= kQvTouchRounding)) continue;
            ++faces;
            if (sign * d[a] > best) {
                best = sign * d[a];
                best_axis = a;
                best_sign = sign;
            }
        }
    }
    if (faces < 2 || best_axis < 0) return;
    *into = {0.0f, 0.0f, 0.0f};
    qv_V3_ComponentRef(*into, best_axis) = -best_sign;
}

// The world centre of a vertex form (the middle of its bounds) at a body's start pose.
qvV3 qvVertexFormCentre(const qvForm& form, const qvPhysicsObject* body) {
    const qvBox& box = form.poly.bounds;
    const qvV3 middle{0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y), 0.5f * (box.min.z + box.max.z)};
    qvV3 world;
    qv_V3_MulM34To(&world, middle, body->worldMatrix);
    return world;
}

bool qvVertexEdgeLive(const std::uint8_t* codes, int i, int j) {
    return codes[i] != kQvOutcodeInside && codes[j] != kQvOutcodeInside && !(codes[i] & codes[j]);
}

}  // namespace

int qv_Collide_VerticesOnFaces(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                               const qvForm& form_b, const qvVertexPath* records_a, int count,
                               std::uint8_t* codes_a) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    const qvFormPoints own(form_a);
    for (int i = 0; i < count; ++i) {
        if (codes_a[i] != 0) continue;
        qvV3 point{}, into{};
        float t = kQvVertexNoBound;
        const int code = qv_Segment_CastFormOrTouch(records_a[i].start, records_a[i].end, form_b, &point, &into, &t);
        if (code == 0) continue;
        if (code < 0) {
            pair.startedInside = 1;
            codes_a[i] = kQvOutcodeInside;
            continue;
        }
        const bool touch = qvVertexTouchCode(form_b.type, code);
        if (touch || t == 0.0f) qvVertexFaceTowards(form_b, point, qvVertexCentre(records_a, count, touch), &into);
        // The contact normal points out of B, towards A: the face normal into B, negated.
        qvV3 n;
        if (touch) {
            t = kQvVertexRestingFraction;
            qv_V3_MulM34RotationTo(&n, into, qvVertexEndPose(body_b));
        } else {
            qvV3 at_start, at_end;
            qv_V3_MulM34RotationTo(&at_start, into, body_b->worldMatrix);
            qv_V3_MulM34RotationTo(&at_end, into, qvVertexEndPose(body_b));
            qv_V3_Lerp(&n, at_start, at_end, t);
            n.Normalise();
        }
        qv_V3_Negate(&n);
        pair.count = qv_Contact_Insert(pair.list, pair.count, own.data[i], t, point, n, body_a, body_b,
                                       kQvContactVertexFace);
    }
    return pair.count;
}

int qv_Collide_EdgesOnEdges(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                            const qvForm& form_b, const qvVertexPath* records_a, const qvVertexPath* records_b,
                            const std::uint8_t* codes_a, const std::uint8_t* codes_b) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    std::int32_t count_b = 0;
    const qvHullEdge* edges_b = qv_Collide_FormEdges(form_b, &count_b);
    std::int32_t count_a = 0;
    const qvHullEdge* edges_a = qv_Collide_FormEdges(form_a, &count_a);

    // B's edges that can reach A, in B's own frame; as many as B has edges, with full edge numbers.
    const qvFormPoints points_b(form_b);
    qvPairScratch<qvVertexCandidate, 256> candidates(count_b);
    int live = 0;
    for (int e = 0; e < count_b; ++e) {
        const int i = edges_b[e].a;
        const int j = edges_b[e].b;
        if (!qvVertexEdgeLive(codes_b, i, j)) continue;
        qvVertexCandidate& candidate = candidates.data[live++];
        candidate = {points_b.data[i], qvVertexSub(points_b.data[j], points_b.data[i]), static_cast<std::uint16_t>(e),
                     {}, {}};
        const qvV3 ends[2] = {points_b.data[i], points_b.data[j]};
        qvVertexBox(ends, 2, &candidate.lo, &candidate.hi);
    }
    if (live == 0) return pair.count;

    qvPhysicsContact record{};
    for (int e = 0; e < count_a; ++e) {
        const int k = edges_a[e].a;
        const int l = edges_a[e].b;
        if (!qvVertexEdgeLive(codes_a, k, l)) continue;
        // A's edge moving in B's frame.
        const qvV3 start = records_a[k].start;
        qvEdgePair sweep{};
        sweep.edgeBStart = &start;
        sweep.edgeBDir = qvVertexSub(records_a[l].start, start);
        sweep.edgeBMotion = qvVertexSub(records_a[k].end, start);
        sweep.edgeBDirChange = qvVertexSub(qvVertexSub(records_a[l].end, records_a[k].end), sweep.edgeBDir);
        sweep.contact = &record;
        sweep.bodyOfB = body_a;
        sweep.bodyOfA = body_b;
        bool a_cuts_checked = false;
        bool a_cuts = false;
        record.fraction = kQvVertexNoBound;
        const qvV3 corners[4] = {records_a[k].start, records_a[l].start, records_a[k].end, records_a[l].end};
        qvV3 lo, hi;
        qvVertexBox(corners, 4, &lo, &hi);
        for (int c = 0; c < live; ++c) {
            const qvVertexCandidate& candidate = candidates.data[c];
            if (qvVertexBoxesApart(lo, hi, candidate.lo, candidate.hi)) continue;
            if (qv_Edge_NearlyParallel(sweep.edgeBDir, candidate.vector)) continue;
            sweep.edgeAStart = &candidate.start;
            sweep.edgeADir = &candidate.vector;
            const float bound = record.fraction;
            qv_Edge_SweepMovingEdge(&sweep);
            if (!(record.fraction < bound)) continue;
            // A hit counts only when neither edge already cuts the other form at the start pose; one that
            // does not count still narrows the bound for the later candidates.
            qvV3 point{};
            float along = 0.0f;
            if (!a_cuts_checked) {
                a_cuts = qv_Segment_CastForm(start, records_a[l].start, form_b, &point, &along, nullptr) != 0;
                a_cuts_checked = true;
            }
            if (a_cuts) continue;
            const qvHullEdge& edge = edges_b[candidate.edge];
            if (qv_Segment_CastForm(records_b[edge.a].start, records_b[edge.b].start, form_a, &point, &along,
                                    nullptr) != 0) {
                continue;
            }
            // Two convex forms lie on either side of the plane where their edges meet, so the normal (from
            // B towards A) faces from B's form towards A's. Edges that meet nearly in line can give the
            // plane either way round; turned the wrong way, the contact would pull the pair together and
            // fight the pair's other contacts.
            qvV3 apart;
            qv_V3_SubTo(&apart, qvVertexFormCentre(form_a, body_a), qvVertexFormCentre(form_b, body_b));
            if (qv_V3_Dot(record.normalA, apart) < 0.0f) qv_V3_Negate(&record.normalA);
            pair.count = qv_Contact_Insert(pair.list, pair.count, record.pointA, record.fraction, record.pointB,
                                           record.normalA, body_a, body_b, kQvContactEdgeEdge);
            record.fraction = kQvVertexNoBound;
        }
    }
    return pair.count;
}

void qv_Collide_VertexForms(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                            int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    qvPairBytes codes_first(count_first);
    qvPairBytes codes_second(count_second);
    if (!qv_Collide_Outcodes(first, second, count_first, count_second, codes_first.data, codes_second.data, 0.0f,
                             0.0f)) {
        return;
    }
    const qvForm& f1 = *pair.firstForm;
    const qvForm& f2 = *pair.secondForm;
    const int c0 = pair.count;
    if (f2.type != QV_FORM_WIREFRAME) {
        qv_Collide_VerticesOnFaces(pair.first, pair.second, f1, f2, first, count_first, codes_first.data);
    }
    if (f1.type != QV_FORM_WIREFRAME) {
        qv_Collide_VerticesOnFaces(pair.second, pair.first, f2, f1, second, count_second, codes_second.data);
    }
    // Edge contacts take the orientation of the pair's first vertex contact.
    if (pair.count == c0 || pair.list[c0].bodyA == pair.first) {
        qv_Collide_EdgesOnEdges(pair.first, pair.second, f1, f2, first, second, codes_first.data, codes_second.data);
    } else {
        qv_Collide_EdgesOnEdges(pair.second, pair.first, f2, f1, second, first, codes_second.data, codes_first.data);
    }
}

void qv_Collide_VertexFormsEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                 int count_second) {
    qv_Collide_VertexForms(first, second, count_first, count_second);
}

// ---- Rounded forms already overlapping (intersection pass) ------------------------------------------------

void qv_Collide_RoundedIntersection(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                    int count_second, float radius_first, float radius_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    qvForm& f1 = *pair.firstForm;
    qvForm& f2 = *pair.secondForm;
    {
        qvPairBytes codes_first(count_first);
        qvPairBytes codes_second(count_second);
        if (!qv_Collide_Outcodes(first, second, count_first, count_second, codes_first.data, codes_second.data,
                                 radius_first, radius_second)) {
            return;
        }
    }
    // Whether the two rounded forms overlap at the start: the exact form test, not the pre-test of the face
    // planes pushed out by both radii. Past this test the pair is marked as intersecting whatever the edge
    // and vertex tests find, and the pushed-out planes let forms that are apart near their corners through,
    // so bodies that do not touch would be handled as interpenetrating.
    if (!pair.startInverse || !qv_Form_Intersects(f2, f1, *pair.startInverse)) return;
    // The rounded forms are taken as their hulls for the edge and vertex tests.
    const std::int32_t kind1 = f1.type;
    const std::int32_t kind2 = f2.type;
    if (kind1 == QV_FORM_ROUNDED_POLYHEDRON) f1.type = QV_FORM_POLYHEDRON;
    if (kind2 == QV_FORM_ROUNDED_POLYHEDRON) f2.type = QV_FORM_POLYHEDRON;
    pair.intersectionFound = 0;
    qv_Collide_StaticEdgesBothWays(first, second, count_first, count_second);
    if (!pair.intersectionFound) {
        pair.intersectionFound = 1;
        const int c0 = pair.count;
        qv_Collide_VertexForms(first, second, count_first, count_second);
        // Keep the contacts that push the bodies apart along the line between their centres.
        int kept = c0;
        for (int i = c0; i < pair.count; ++i) {
            const qvPhysicsContact& row = pair.list[i];
            const qvV3& centre = row.bodyA == pair.first ? pair.centreDirFirst : pair.centreDirSecond;
            if (qv_V3_Dot(row.normalA, centre) >= 0.1f) {
                if (kept != i) pair.list[kept] = row;
                ++kept;
            }
        }
        pair.count = kept;
    }
    f1.type = kind1;
    f2.type = kind2;
}

void qv_Collide_RoundedIntersectionEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                         int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    pair.edgesFirst = qv_Collide_FormEdges(*pair.firstForm, &pair.edgeCountFirst);
    pair.edgesSecond = qv_Collide_FormEdges(*pair.secondForm, &pair.edgeCountSecond);
    const float r1 = pair.firstForm->type == QV_FORM_ROUNDED_POLYHEDRON ? pair.firstForm->poly.rounding : 0.0f;
    const float r2 = pair.secondForm->type == QV_FORM_ROUNDED_POLYHEDRON ? pair.secondForm->poly.rounding : 0.0f;
    qv_Collide_RoundedIntersection(first, second, count_first, count_second, r1, r2);
}
