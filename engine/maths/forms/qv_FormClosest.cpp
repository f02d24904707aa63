// Closest points of the collision forms.
#include "engine/maths/forms/qv_FormClosest.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>

namespace {

// Segments and capsules shorter than this (squared) are taken as their first end.
constexpr float kDegenerate = 1.1920929e-7f;

// The innermost live scope of this thread, null when there is none. Each scope restores the value
// it replaced, so nested scopes must end in the reverse of the order they began.
thread_local qvFormClosestPointScope* t_scope = nullptr;

// Dereferences the context unchecked, so the per-kind functions may run only while a scope with a
// non-null form is alive on the calling thread.
const qvForm& Form() { return *t_scope->Form(); }

qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void ClosestOnSegment(qvV3* out, const qvV3& p, const qvV3& a, const qvV3& b) {
    const qvV3 ab = Sub(b, a);
    const float length = qv_V3_Dot(ab, ab);
    if (length < kDegenerate) {
        *out = a;
        return;
    }
    // The parameter of p's projection, held to the segment: with a = (0,0,0), b = (4,0,0) and p =
    // (6,1,0), 24 / 16 = 1.5 becomes 1 and the result is b.
    const float t = std::clamp(qv_V3_Dot(Sub(p, a), ab) / length, 0.0f, 1.0f);
    qv_V3_AddScaledTo(out, a, ab, t);
}

// The point itself within radius r of an end, else the sphere's point towards it.
void TowardsEnd(qvV3* out, const qvV3& p, const qvV3& end, float r) {
    const qvV3 d = Sub(p, end);
    const float distance = qv_V3_Length(d);
    if (distance < r) {
        *out = p;
        return;
    }
    // At distance == r the factor is 1 and p comes back. The zero test matters when r is 0 and p
    // lies on the end, which would otherwise divide 0 by 0.
    qv_V3_AddScaledTo(out, end, d, distance > 0.0f ? r / distance : 0.0f);
}

// The face of the block with the largest positive distance of p, or -1 when p is inside every face.
int FarthestFace(const qvPolyhedron& hull, const qvV3& p, float* distance) {
    int face = -1;
    float best = 0.0f;
    for (int i = 0; i < hull.num_planes; ++i) {
        const float g = qv_V3_Dot(hull.planes[i].n, p) - hull.planes[i].d;
        // Strict, starting from 0: a point exactly on a face counts as inside it, and the lowest
        // index wins a tie.
        if (g > best) {
            best = g;
            face = i;
        }
    }
    *distance = best;
    return face;
}

// Edge e of face h, when q lies outside the edge's other face: its squared distance from q's line.
bool EdgeCandidate(const qvPolyhedron& hull, const qvHullEdgePlanes& faces, int h, int e, const qvV3& q, float* lineDistance) {
    int other = -1;
    if (faces.plane[0] == h) other = faces.plane[1];
    else if (faces.plane[1] == h) other = faces.plane[0];
    else return false;
    if (other == kQvHullPlaneUnset || other >= hull.num_planes) return false;
    // An edge matters only if q has left the face across it. A q on the neighbouring plane still
    // counts as within.
    if (!(qv_V3_Dot(hull.planes[other].n, q) - hull.planes[other].d > 0.0f)) return false;
    const qvV3& v0 = hull.points[hull.edges[e].a];
    const qvV3 edge = Sub(hull.points[hull.edges[e].b], v0);
    const qvV3 w = Sub(q, v0);
    const float length = qv_V3_Dot(edge, edge);
    // Pythagoras on w: its squared length less the squared part along the edge leaves the squared
    // distance from the line. An edge too short to give a direction falls back to the distance
    // from v0.
    const float along = length > kDegenerate ? qv_V3_Dot(w, edge) : 0.0f;
    *lineDistance = qv_V3_Dot(w, w) - (length > kDegenerate ? along * along / length : 0.0f);
    return true;
}

// Drops p onto the plane of its farthest face, then, if that foot q lies past one of the face's
// edges, moves to the edge whose line is farthest from q. For the unit cube and p = (3, 1.5, 0.5),
// the x = 1 face wins with g = 2, q is (1, 1.5, 0.5), and the edge shared with the y = 1 face
// gives (1, 1, 0.5).
void HullPoint(qvV3* out, const qvV3& p) {
    const qvForm& form = Form();
    const qvPolyhedron& hull = form.poly;
    float g = 0.0f;
    const int h = FarthestFace(hull, p, &g);
    if (h < 0) {
        *out = p;
        return;
    }
    qvV3 q;
    qv_V3_SubScaledTo(&q, p, hull.planes[h].n, g);
    const qvHullEdgePlanes* table = t_scope->EdgeFaces();
    const qvHullFaceEdges* lists = t_scope->FaceEdges();
    int best = -1;
    float farthest = -1.0f;
    const auto consider = [&](int e) {
        if (e < 0 || e >= hull.num_edges) return;
        float d = 0.0f;
        if (EdgeCandidate(hull, table[e], h, e, q, &d) && d > farthest) {
            farthest = d;
            best = e;
        }
    };
    // Without an edge table no edge can be considered, and q is the answer.
    if (table) {
        if (lists) {
            // Reads first[h + 1], so the list needs one more entry than there are faces. It only
            // narrows the search; without it EdgeCandidate rejects the edges of other faces
            // itself.
            for (int k = lists->first[h]; k < lists->first[h + 1]; ++k) consider(lists->edges[k]);
        } else {
            for (int e = 0; e < hull.num_edges; ++e) consider(e);
        }
    }
    if (best < 0) {
        *out = q;
        return;
    }
    const qvV3& v0 = hull.points[hull.edges[best].a];
    const qvV3& v1 = hull.points[hull.edges[best].b];
    const qvV3 edge = Sub(v1, v0);
    const float length = qv_V3_Dot(edge, edge);
    // The parameter is not clamped here; the branches below return the vertex itself beyond either
    // end.
    const float t = length > kDegenerate ? qv_V3_Dot(Sub(q, v0), edge) / length : 0.0f;
    if (t < 0.0f) *out = v0;
    else if (t > 1.0f) *out = v1;
    else *out = {v0.x * (1.0f - t) + v1.x * t, v0.y * (1.0f - t) + v1.y * t, v0.z * (1.0f - t) + v1.z * t};
}

}  // namespace

qvFormClosestPointScope::qvFormClosestPointScope(const qvForm* form, const qvHullEdgePlanes* edgeFaces,
                                                 const qvHullFaceEdges* faceEdges)
    : m_form(form), m_edgeFaces(edgeFaces), m_faceEdges(faceEdges), m_previous(t_scope) {
    // Done after m_previous has taken the old context in the initialiser list, so the destructor
    // can put it back.
    t_scope = this;
}

qvFormClosestPointScope::~qvFormClosestPointScope() { t_scope = m_previous; }

// Whichever table is found is stored in m_edgeFaces, so later calls return at the first test. A
// null result is not stored and is worked out again.
const qvHullEdgePlanes* qvFormClosestPointScope::EdgeFaces() {
    if (m_edgeFaces) return m_edgeFaces;
    if (!m_form) return nullptr;
    const int kind = m_form->type;
    if (kind == QV_FORM_ROUNDED_POLYHEDRON && m_form->poly.edge_data) return m_edgeFaces = m_form->poly.edge_data;
    const qvPolyhedron* hull = m_form->Polyhedron();
    if (!hull || hull->num_edges <= 0) return nullptr;
    // Sized once per scope: after this m_edgeFaces is set, so m_built is not resized again and the
    // pointer into it holds until the scope ends.
    m_built.resize(static_cast<std::size_t>(hull->num_edges));
    qv_Hull_BuildEdgeFaces(*hull, m_built.data());
    return m_edgeFaces = m_built.data();
}

// The position is the kind number, so an entry must move together with its kind.
const qvFormClosestPointFn qv_FormClosestPointTable[kQvFormKinds] = {
    nullptr,
    qv_Form_ClosestPointBox,
    qv_Form_ClosestPointHull,
    nullptr,
    qv_Form_ClosestPointPolygon,
    qv_Form_ClosestPointSphere,
    qv_Form_ClosestPointCapsule,
    qv_Form_ClosestPointOrientedBox,
    qv_Form_ClosestPointAxisPlane,
    qv_Form_ClosestPointPlane,
    qv_Form_ClosestPointRoundedHull,
    nullptr,
};

void qv_Ball_ClosestPoint(qvV3* out, const qvV3& point, const qvV3& centre, float radius) {
    const qvV3 d = Sub(point, centre);
    const float distance = qv_V3_Length(d);
    if (radius > distance) {
        *out = point;
        return;
    }
    qv_V3_AddScaledTo(out, centre, d, distance > 0.0f ? radius / distance : 0.0f);
}

// std::clamp requires min <= max on each axis; an inverted box breaks that precondition.
void qv_Box_ClosestPoint(const qvV3& point, qvV3* out, const qvBox& box) {
    QV_ASSERT_MSG(out, "qv_Box_ClosestPoint needs its vector");
    *out = {std::clamp(point.x, box.min.x, box.max.x), std::clamp(point.y, box.min.y, box.max.y),
            std::clamp(point.z, box.min.z, box.max.z)};
}

void qv_Segment_ClosestPoint(const qvV3& point, qvV3* out, const qvV3& a, const qvV3& b) { ClosestOnSegment(out, point, a, b); }

void qv_Form_ClosestPointBox(qvV3* out, const qvV3& point) { qv_Box_ClosestPoint(point, out, Form().poly.bounds); }

void qv_Form_ClosestPointHull(qvV3* out, const qvV3& point) { HullPoint(out, point); }

void qv_Form_ClosestPointPolygon(qvV3* out, const qvV3& point) {
    const qvPolyhedron& hull = Form().poly;
    if (hull.num_planes < 1 || hull.num_points < 1) {
        *out = point;
        return;
    }
    const qvPlane& plane = hull.planes[0];
    qvV3 q;
    // Projects the point onto the polygon's plane; q is the answer unless a side plane has it
    // outside.
    qv_V3_SubScaledTo(&q, point, plane.n, qv_V3_Dot(plane.n, point) - plane.d);
    int edge = -1;
    float best = 0.0f;
    // Side plane f + 2 belongs to edge f, so the loop stops at whichever of the edges or side
    // planes runs out first.
    for (int f = 0; f < hull.num_edges && f + 2 < hull.num_planes; ++f) {
        const float g = qv_V3_Dot(hull.planes[f + 2].n, q) - hull.planes[f + 2].d;
        if (g > best) {
            best = g;
            edge = f;
        }
    }
    if (edge < 0) {
        *out = q;
        return;
    }
    // Edge f joins vertices f and f + 1, and the modulo closes the loop: with 4 points, edge 3
    // joins 3 and 0.
    ClosestOnSegment(out, point, hull.points[edge % hull.num_points], hull.points[(edge + 1) % hull.num_points]);
}

void qv_Form_ClosestPointSphere(qvV3* out, const qvV3& point) {
    qv_Ball_ClosestPoint(out, point, Form().sphere.centre, Form().sphere.radius);
}

void qv_Form_ClosestPointCapsule(qvV3* out, const qvV3& point) {
    const qvFormTicTac& capsule = Form().tictac;
    const qvV3& a = capsule.end0;
    const qvV3& b = capsule.end1;
    const float r = capsule.radius;
    const qvV3 ab = Sub(b, a);
    const float length = qv_V3_Dot(ab, ab);
    const float t = length < kDegenerate ? 0.0f : qv_V3_Dot(Sub(point, a), ab) / length;
    // Past an end, or with no usable axis, the capsule is just the ball around that end.
    if (length < kDegenerate || t < 0.0f) return TowardsEnd(out, point, a, r);
    if (t > 1.0f) return TowardsEnd(out, point, b, r);
    qvV3 foot;
    qv_V3_AddScaledTo(&foot, a, ab, t);
    const qvV3 towards = Sub(foot, point);
    const float distance = qv_V3_Length(towards);
    if (distance < r) {
        *out = point;
        return;
    }
    // Goes from the point towards the axis, stopping r short of it. For an axis from (0,0,0) to
    // (4,0,0), r = 1 and point (2,3,0), the factor is 2/3 and the result (2,1,0).
    qv_V3_AddScaledTo(out, point, towards, 1.0f - r / distance);
}

void qv_Form_ClosestPointOrientedBox(qvV3* out, const qvV3& point) {
    const qvFormCuboid& box = Form().cuboid;
    const qvM34& m = box.matrix;
    const qvV3 rel = {point.x - m.m[3][0], point.y - m.m[3][1], point.z - m.m[3][2]};
    float local[3];
    const float lo[3] = {box.local_box.min.x, box.local_box.min.y, box.local_box.min.z};
    const float hi[3] = {box.local_box.max.x, box.local_box.max.y, box.local_box.max.z};
    for (int i = 0; i < 3; ++i) {
        // Dotting with the rows undoes the placement only if they are orthonormal, as the
        // transpose then serves as the inverse.
        local[i] = std::clamp(m.m[i][0] * rel.x + m.m[i][1] * rel.y + m.m[i][2] * rel.z, lo[i], hi[i]);
    }
    for (int j = 0; j < 3; ++j) {
        qv_V3_ComponentRef(*out, j) = local[0] * m.m[0][j] + local[1] * m.m[1][j] + local[2] * m.m[2][j] + m.m[3][j];
    }
}

void qv_Form_ClosestPointAxisPlane(qvV3* out, const qvV3& point) {
    QV_ASSERT_MSG(out, "qv_Form_ClosestPointAxisPlane needs its vector");
    const qvFormAlignedHalfSpace& half = Form().aligned;
    *out = point;
    // A selector outside 0..5 names no coordinate, and the point is returned unchanged.
    if (half.axis < 0 || half.axis > 5) return;
    float& c = qv_V3_ComponentRef(*out, half.axis / 2);
    c = (half.axis & 1) ? std::max(c, half.offset) : std::min(c, half.offset);
}

void qv_Form_ClosestPointPlane(qvV3* out, const qvV3& point) {
    QV_ASSERT_MSG(out, "qv_Form_ClosestPointPlane needs its vector");
    const qvPlane& plane = Form().half.plane;
    const float s = qv_V3_Dot(plane.n, point) - plane.d;
    *out = point;
    if (s > 0.0f) qv_V3_SubScaled(out, plane.n, s);
}

void qv_Form_ClosestPointRoundedHull(qvV3* out, const qvV3& point) {
    qvV3 h;
    HullPoint(&h, point);
    // A point inside the hull gives h equal to point, which TowardsEnd hands back. Otherwise the
    // result lies up to the rounding radius from h, towards the point.
    TowardsEnd(out, point, h, Form().poly.rounding);
}

// Not in the table, and reads two vertices without checking the count, so the caller must know
// they exist.
void qv_Form_ClosestPointSegment(qvV3* out, const qvV3& point) {
    const qvPolyhedron& hull = Form().poly;
    ClosestOnSegment(out, point, hull.points[0], hull.points[1]);
}

void qv_Form_ClosestPointVertex(qvV3* out, const qvV3& /*point*/) { *out = Form().poly.points[0]; }

// out must not be the same object as point, because point is read again for later forms after out
// has been written.
bool qv_Shape_ClosestPoint(qvV3* out, const qvV3& point, const qvShape& shape) {
    float best = 3.4028235e38f;
    bool found = false;
    for (const qvForm* form = shape.forms; form; form = form->next) {
        if (form->type < 0 || form->type >= kQvFormKinds) continue;
        const qvFormClosestPointFn fn = qv_FormClosestPointTable[form->type];
        if (!fn) continue;
        // One scope per form and per pass: an edge table built on demand is dropped before the
        // next form.
        qvFormClosestPointScope scope(form);
        qvV3 candidate;
        fn(&candidate, point);
        const float d = qv_V3_DistanceSquared(candidate, point);
        // Strict, so the earlier form in the list keeps a tie, and a NaN distance never wins.
        if (d < best) {
            best = d;
            *out = candidate;
            found = true;
        }
    }
    return found;
}
