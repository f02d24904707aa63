/*
 * Finds the first contact between two forms in relative straight-line motion, as a fraction of the
 * displacement. qv_Shape_Sweep resets the fraction and walks over the form pairs; qv_Form_Sweep
 * filters and orders a pair, and SwPair picks the feature tests for its two classes. Those tests
 * set points against faces, edges against edges and, for round forms, spheres against corners,
 * edges and faces. They share one running fraction, passed by pointer: it is the upper limit for a
 * new contact and the place where an earlier one is stored, so it must be set before the first
 * test. Where a test needs the other side to move, the displacement is negated, which leaves the
 * fraction the same.
 */
#include "engine/physics/collision/qv_FormSweep.h"

#include <algorithm>
#include <cmath>

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"

namespace {


// ---- Vector helpers ----------------------------------------------------------------------------------------------

qvV3 SwAdd(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 SwSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 SwScale(const qvV3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
qvV3 SwNeg(const qvV3& a) { return {-a.x, -a.y, -a.z}; }
float SwDot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvV3 SwCross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float SwAt(const qvV3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// A point and a direction carried into the frame of a placement (rows X, Y, Z, origin).
qvV3 SwToFramePoint(const qvM34& m, const qvV3& p) {
    // Subtracting the origin and projecting on the rows inverts the placement only while X, Y and
    // Z are unit length and perpendicular to each other. Lengths and fractions are then equal in
    // both frames, so a t found in the local frame needs no conversion.
    const qvV3 d{p.x - m.m[3][0], p.y - m.m[3][1], p.z - m.m[3][2]};
    return {d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2], d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
            d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2]};
}
// A direction is turned but not shifted, so the origin row stays out of it.
qvV3 SwToFrameVector(const qvM34& m, const qvV3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[0][1] + v.z * m.m[0][2], v.x * m.m[1][0] + v.y * m.m[1][1] + v.z * m.m[1][2],
            v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2]};
}

// The smaller root of a·t² + b·t + c = 0 (the linear root when |a| < ε); false when there is none.
bool SwSmallerRoot(float a, float b, float c, float* t) {
    if (std::fabs(a) < kQvEpsilon) {
        // With a and b both near zero the distance does not change over time, so there is no
        // moment of contact to report.
        if (std::fabs(b) < kQvEpsilon) return false;
        *t = -c / b;
        return true;
    }
    // The callers pass a >= 0 (|v|², or |v|²·|E|² − (v·E)²), which is why subtracting the square
    // root gives the earlier time. With a negative a the same expression would give the later one.
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return false;
    *t = (-b - std::sqrt(disc)) / (2.0f * a);
    return true;
}

// The side of a cylinder: |Δ + t·v|²·|E|² − ((Δ + t·v)·E)² = r²·|E|², Δ the moving point's offset from
// the axis start. Returns the smaller root; false when there is none or the equation is degenerate.
bool SwCylinderRoot(const qvV3& delta, const qvV3& v, const qvV3& e, float r, float* t) {
    const float ee = SwDot(e, e), ve = SwDot(v, e), de = SwDot(delta, e);
    // a is the squared length of v × E and drops to zero when the motion runs along the axis. b
    // vanishes with it, so the root search fails and a contact can then come only from the end
    // points. Keeping the factor |E|² on all terms avoids a division by the edge length.
    const float a = SwDot(v, v) * ee - ve * ve;
    const float b = 2.0f * (SwDot(delta, v) * ee - de * ve);
    const float c = SwDot(delta, delta) * ee - de * de - r * r * ee;
    return SwSmallerRoot(a, b, c, t);
}

// The line parameters s (line 1) and u (line 2) of the closest points, w = start1 − start2.
bool SwClosestParameters(const qvV3& e1, const qvV3& e2, const qvV3& w, float* s, float* u) {
    const float a = SwDot(e1, e1), b = SwDot(e2, e2), c = SwDot(e1, e2);
    // This is the squared length of e1 × e2, so near-parallel lines are refused instead of being
    // divided by almost zero. The parameters are not clamped: 0 to 1 lies on the segment, and a
    // value outside tells which end was passed.
    const float d = a * b - c * c;
    if (std::fabs(d) < kQvEpsilon) return false;
    const float we1 = SwDot(e1, w), we2 = SwDot(e2, w);
    *u = (we2 * a - c * we1) / d;
    *s = (-we1 * b + c * we2) / d;
    return true;
}

// ---- Form access ---------------------------------------------------------------------------------------------------

struct SwHull {
    // The pointers are borrowed from the form's polyhedron data; the view owns nothing and must
    // not outlive it.
    const qvV3* points = nullptr;
    int numPoints = 0;
    const qvHullEdge* edges = nullptr;
    int numEdges = 0;
    const qvPlane* planes = nullptr;
    int numPlanes = 0;
    qvBox bounds{};
};

// Gives an empty view when Polyhedron() is null, and a zero count wherever an array is null, so
// loops over points, edges or planes need no pointer checks of their own.
SwHull SwHullOf(const qvForm* form) {
    SwHull h;
    if (const qvPolyhedron* p = form->Polyhedron()) {
        h.points = p->points;
        h.numPoints = p->points ? p->num_points : 0;
        h.edges = p->edges;
        h.numEdges = p->edges ? p->num_edges : 0;
        h.planes = p->planes;
        h.numPlanes = p->planes ? p->num_planes : 0;
        h.bounds = p->bounds;
    }
    return h;
}

qvV3 SwEdgeStart(const SwHull& h, int i) { return h.points[h.edges[i].a]; }
qvV3 SwEdgeVector(const SwHull& h, int i) { return SwSub(h.points[h.edges[i].b], h.points[h.edges[i].a]); }

// The plane of a half-space form (kind 8: the signed unit axis and the offset).
qvPlane SwPlaneOf(const qvForm* form) {
    if (form->type == QV_FORM_HALF_SPACE) return form->half.plane;
    qvV3 n{0.0f, 0.0f, 0.0f};
    // Bit 0 of axis holds the sign and the bits above it the coordinate: axis 3 is odd and 3 >> 1
    // is 1, which gives the normal (0, -1, 0).
    const int axis = form->aligned.axis;
    const float sign = (axis & 1) ? -1.0f : 1.0f;
    if ((axis >> 1) == 0) n.x = sign;
    else if ((axis >> 1) == 1) n.y = sign;
    else n.z = sign;
    return {n, form->aligned.offset};
}

qvV3 SwCapsuleAxis(const qvForm* capsule) { return SwSub(capsule->tictac.end1, capsule->tictac.end0); }

}  // namespace

// ---- Elementary tests ------------------------------------------------------------------------------------------------

void qv_FormSweep_PointBox(const qvV3& point, const qvV3& direction, const qvV3& boxMin, const qvV3& boxMax, float* t) {
    // Intersects the time spans in which the point lies between the two faces of each axis. A
    // point at x = -2 moving by 4 towards a box from 0 to 1 enters at 0.5 and leaves at 0.75. exit
    // starts at the running limit, so an entry at or after it is rejected; entry starts at -1, so
    // a point without motion gives no contact.
    float entry = -1.0f, exit = *t;
    for (int i = 0; i < 3; ++i) {
        const float d = SwAt(direction, i), p = SwAt(point, i), lo = SwAt(boxMin, i), hi = SwAt(boxMax, i);
        // Moving in the negative direction swaps the faces: the high one is crossed first and the
        // low one last.
        if (d < -kQvEpsilon) {
            exit = std::min(exit, (lo - p) / d);
            entry = std::max(entry, (hi - p) / d);
        } else if (d > kQvEpsilon) {
            entry = std::max(entry, (lo - p) / d);
            exit = std::min(exit, (hi - p) / d);
        } else if (p < lo || p > hi) {
            // Without motion on this axis the point stays beside the box, whatever the other axes
            // do.
            return;
        }
    }
    // A negative entry means that the point began inside. The strict comparison with exit drops a
    // path that merely grazes a corner, where both are equal.
    if (entry >= 0.0f && entry < exit) *t = entry;
}

// Clips the path against one plane after another and relies on normals that point outwards. The
// point is inside between the last plane it enters and the first plane it leaves.
void qv_FormSweep_PointFaces(const qvPlane* faces, int faceCount, const qvV3& point, const qvV3& direction, float* t) {
    const float limit = *t;
    float entry = -1.0f, exit = *t;
    for (int k = 0; k < faceCount; ++k) {
        const float m = SwDot(faces[k].n, direction);
        const float h = SwDot(faces[k].n, point) - faces[k].d;
        const float r = std::fabs(m) < kQvEpsilon ? 0.0f : -h / m;
        // The crossing falls outside the allowed time, so the side held at the start holds
        // throughout: h > 0 keeps the point out of the hull for good, while h <= 0 puts no bound
        // on the span.
        if (std::fabs(m) < kQvEpsilon || r < 0.0f || r > limit) {
            if (h > 0.0f) return;
            continue;
        }
        if (m > 0.0f) exit = std::min(exit, r);
        else entry = std::max(entry, r);
    }
    if (entry >= 0.0f && entry < exit) *t = entry;
}

// Finds when the two infinite lines come into one plane, then checks that they cross inside both
// segments. Their separation is measured along the common normal n, and v closes it at the rate
// v·n.
void qv_FormSweep_EdgeEdge(const qvV3& start1, const qvV3& vector1, const qvV3& start2, const qvV3& vector2,
                           const qvV3& v, float* t) {
    const qvV3 n = SwCross(vector2, vector1);
    const float dv = SwDot(v, n);
    // Near zero covers parallel edges, where n vanishes, as well as motion that leaves the
    // separation unchanged. Neither has a single crossing time.
    if (std::fabs(dv) < kQvEpsilon) return;
    const float candidate = SwDot(SwSub(start1, start2), n) / dv;
    if (candidate < 0.0f || candidate > *t) return;
    // w is the offset of the starts at the candidate time. The lines meet at that moment, so s and
    // u give the place of the crossing on each edge.
    const qvV3 w = SwSub(SwSub(start1, start2), SwScale(v, candidate));
    float s, u;
    if (!SwClosestParameters(vector1, vector2, w, &s, &u)) return;
    if (s >= 0.0f && s <= 1.0f && u >= 0.0f && u <= 1.0f) *t = candidate;
}

void qv_FormSweep_SphereSphere(const qvV3& centre1, const qvV3& centre2, float radius1, float radius2, const qvV3& v,
                               float* t) {
    // Solves |delta + t·v|² = r². With delta (5, 0, 0), v (-10, 0, 0) and both radii 0.5 this is
    // 100t² − 100t + 24 = 0, and the smaller root 0.4 leaves the centres 1 apart.
    const qvV3 delta = SwSub(centre2, centre1);
    const float r = radius1 + radius2;
    float candidate;
    if (!SwSmallerRoot(SwDot(v, v), 2.0f * SwDot(v, delta), SwDot(delta, delta) - r * r, &candidate)) return;
    // Spheres that overlap at the start have a smaller root below zero and are dropped here; their
    // larger root would be the time at which they separate.
    if (candidate > 0.0f && candidate < *t) *t = candidate;
}

void qv_FormSweep_SphereSegment(const qvV3& centre, const qvV3& start, float radius, const qvV3& vector, const qvV3& v,
                                float* t) {
    const qvV3 delta = SwSub(start, centre);
    const float ee = SwDot(vector, vector);
    float candidate;
    // A zero-length segment has no side and would make the division by ee below fail, so it is
    // left to the end spheres.
    if (ee >= kQvEpsilon && SwCylinderRoot(delta, v, vector, radius, &candidate) && candidate > 0.0f &&
        candidate < *t) {
        // s is where the centre projects onto the segment at the candidate time. The minus sign is
        // needed because delta runs from the centre to the segment start.
        const float s = -(candidate * SwDot(v, vector) + SwDot(delta, vector)) / ee;
        if (s > 0.0f && s < 1.0f) *t = candidate;
    }
    // The ends are swept as spheres of radius 0. They run even after a side hit, and replace it
    // only if they are touched earlier.
    qv_FormSweep_SphereSphere(centre, start, radius, 0.0f, v, t);
    qv_FormSweep_SphereSphere(centre, SwAdd(start, vector), radius, 0.0f, v, t);
}

// The edges go first, together with their end points, so the rounded borders are settled and the
// limit is already tighter when the faces are tried. A hull without planes stops after them.
void qv_FormSweep_SphereHull(const qvV3& centre, const qvForm* hull, float radius, const qvV3& v, float* t) {
    const SwHull h = SwHullOf(hull);
    for (int i = 0; i < h.numEdges; ++i) qv_FormSweep_SphereSegment(centre, SwEdgeStart(h, i), radius, SwEdgeVector(h, i), v, t);
    if (h.numPlanes == 0) return;
    float best = -1.0f;
    int chosen = -1;
    for (int k = 0; k < h.numPlanes; ++k) {
        const float a = SwDot(h.planes[k].n, v);
        // u is the height of the centre above the face once the face is pushed out by radius. The
        // hull's motion lowers it by a per unit of t, so they meet at u / a: height 5, radius 1
        // and a = 8 give 4 / 8 = 0.5.
        const float u = SwDot(h.planes[k].n, centre) - h.planes[k].d - radius;
        const float c = std::fabs(a) < kQvEpsilon ? 0.0f : u / a;
        if (std::fabs(a) < kQvEpsilon || c < 0.0f || c > *t) {
            if (u > 0.0f) return;
            continue;
        }
        // Among the faces that approach the centre, the one reached last closes the gap. Leaving
        // times are not tracked; the check of the touch point below takes their place.
        if (a > 0.0f && c > best) {
            best = c;
            chosen = k;
        }
    }
    if (!(best > 0.0f && best < *t)) return;
    // This is the touch point relative to the hull's starting position: the centre is moved back
    // by the hull's travel, then down onto the face by radius.
    const qvV3 touch = SwSub(SwSub(centre, SwScale(v, best)), SwScale(h.planes[chosen].n, radius));
    for (int k = 0; k < h.numPlanes; ++k) {
        // A touch point beyond another plane lies off the chosen face, so the sphere would meet an
        // edge or corner, which the edge loop has already tested. The chosen plane itself is
        // skipped because rounding may leave the point slightly above it.
        if (k != chosen && SwDot(h.planes[k].n, touch) - h.planes[k].d > 0.0f) return;
    }
    *t = best;
}

// Reads 12 edges without a count, so boxEdges must hold that many and their indices must fit
// corners. centre, corners and v share one frame; with a placement, boxMin and boxMax are in its
// local frame, so the face test alone works on converted values.
void qv_FormSweep_SphereBox(const qvV3& centre, const qvV3* corners, float radius, const qvHullEdge* boxEdges,
                            const qvV3& boxMin, const qvV3& boxMax, const qvM34* placement, const qvV3& v, float* t) {
    for (int i = 0; i < 12; ++i) {
        const qvV3& a = corners[boxEdges[i].a];
        qv_FormSweep_SphereSegment(centre, a, radius, SwSub(corners[boxEdges[i].b], a), v, t);
    }
    const qvV3 p = placement ? SwToFramePoint(*placement, centre) : centre;
    const qvV3 w = placement ? SwToFrameVector(*placement, v) : v;
    float best = -1.0f;
    int axis = -1;
    // Looks for the last axis on which the grown box reaches the centre. An axis without motion
    // sets no time but can rule out a face hit: a centre beside the box there can at most touch an
    // edge or corner.
    for (int i = 0; i < 3; ++i) {
        const float vi = SwAt(w, i), pi = SwAt(p, i), lo = SwAt(boxMin, i), hi = SwAt(boxMax, i);
        // Seen from the box the centre travels by −w, so it meets the low face when w is negative
        // and the high face when it is positive. With centre 3, radius 1, high face 1 and w = 4, f
        // = (3 − 1 − 1) / 4 = 0.25.
        float f;
        if (vi < -kQvEpsilon) f = (pi + radius - lo) / vi;
        else if (vi > kQvEpsilon) f = (pi - radius - hi) / vi;
        else if (pi < lo || pi > hi) return;
        else continue;
        if (f > best) {
            best = f;
            axis = i;
        }
    }
    if (!(best > 0.0f && best < *t)) return;
    // The face is hit only if the centre projects inside its rectangle at that time. The modulo
    // steps through the other two axes: for axis 2 they are 0 and 1.
    for (int k = 1; k <= 2; ++k) {
        const int j = (axis + k) % 3;
        const float at = SwAt(p, j) - SwAt(w, j) * best;
        if (at < SwAt(boxMin, j) || at > SwAt(boxMax, j)) return;
    }
    *t = best;
}

// Tries the side of segment 1 against the inside of segment 2, then against the two ends of
// segment 2. The round caps of segment 1 are not covered here; the capsule branches of SwPair add
// sphere tests for them.
void qv_FormSweep_RoundedEdgeEdge(const qvV3& start1, const qvV3& vector1, float radius, const qvV3& start2,
                                  const qvV3& vector2, const qvV3& v, float* t) {
    const qvV3 delta = SwSub(start2, start1);
    const qvV3 n = SwCross(vector1, vector2);
    const float l = std::sqrt(SwDot(n, n));
    const float nv = SwDot(n, v);
    if (l > kQvEpsilon && std::fabs(nv) > kQvEpsilon) {
        const float dn = SwDot(delta, n);
        // The lines are radius apart when (delta + t·v)·n = ±radius·l; the factor l is there
        // because n is not normalized. Taking the smaller time gives the first touch whichever
        // sign nv has.
        const float candidate = std::min((-dn - radius * l) / nv, (-dn + radius * l) / nv);
        float s, u;
        if (candidate > 0.0f && candidate < *t &&
            SwClosestParameters(vector1, vector2, SwSub(start1, SwAdd(start2, SwScale(v, candidate))), &s, &u) &&
            s > 0.0f && s < 1.0f && u > 0.0f && u < 1.0f) {
            *t = candidate;
            // Segments are never closer than the lines that carry them, so the ends of segment 2
            // cannot touch the side any earlier.
            return;
        }
    }
    // Parallel segments also arrive here, since their cross product is zero and the line test
    // above is passed over.
    const float ee = SwDot(vector1, vector1);
    if (ee < kQvEpsilon) return;
    for (const qvV3& d : {delta, SwAdd(delta, vector2)}) {
        float candidate;
        if (!SwCylinderRoot(d, v, vector1, radius, &candidate) || !(candidate > 0.0f && candidate < *t)) continue;
        const float s = (SwDot(d, vector1) + candidate * SwDot(v, vector1)) / ee;
        if (s > 0.0f && s < 1.0f) *t = candidate;
    }
}

int qv_FormSweep_SegmentSegment(const qvV3& start1, const qvV3& vector1, float radius1, const qvV3& start2,
                                const qvV3& vector2, float radius2, const qvV3& v, float* t) {
    const float r = radius1 + radius2;
    const qvV3 raw = SwCross(vector1, vector2);
    const float length = std::sqrt(SwDot(raw, raw));
    if (length < kQvEpsilon) return 0;
    const qvV3 n = SwScale(raw, 1.0f / length);
    const float a = SwDot(n, v), b = SwDot(SwSub(start1, start2), n);
    float candidate;
    if (std::fabs(a) < kQvEpsilon) {
        // The motion leaves the distance between the lines unchanged, so lines that are r or more
        // apart never come into contact.
        if (std::fabs(b) >= r) return 0;
        candidate = 0.0f;
    } else {
        // b − t·a is the signed distance of the lines at time t, and it equals ±r at these two
        // times. With b = 5, r = 1 and a = 8 they are 0.75 and 0.5, and 0.5 is the first touch.
        candidate = std::min((b + r) / a, (b - r) / a);
        if (candidate < 0.0f || candidate > *t) return 0;
    }
    float s, u;
    if (!SwClosestParameters(vector1, vector2, SwSub(SwSub(start1, start2), SwScale(v, candidate)), &s, &u)) return 0;
    // s adds 1 or 2 and u adds 3 or 6, so each combination has its own number: s = 1.2 with u =
    // -0.1 gives 2 + 3 = 5, returned as 6. *t changes only for code 0; SwCapsuleCapsule takes the
    // 1 off again to choose its end tests.
    const int code = (s < 0.0f ? 1 : (s > 1.0f ? 2 : 0)) + (u < 0.0f ? 3 : (u > 1.0f ? 6 : 0));
    if (code == 0) *t = candidate;
    return code + 1;
}

int qv_FormSweep_CapsulePoint(const qvForm* capsule, const qvV3& point, float radius, const qvV3& v, float* t,
                              float* axisParameter) {
    const qvV3 axis = SwCapsuleAxis(capsule);
    const qvV3 delta = SwSub(point, capsule->tictac.end0);
    float candidate;
    if (!SwCylinderRoot(delta, v, axis, capsule->tictac.radius + radius, &candidate)) return 3;
    if (!(candidate > 0.0f && candidate < *t)) return 0;
    const float aa = SwDot(axis, axis);
    const float s = aa < kQvEpsilon ? 0.0f : (candidate * SwDot(v, axis) + SwDot(delta, axis)) / aa;
    // Written before the range check, so that a result of 2 still tells which end was overshot.
    // Results 0 and 3 have returned by then and leave the caller's value as it was.
    if (axisParameter) *axisParameter = s;
    if (s > 0.0f && s < 1.0f) {
        *t = candidate;
        return 1;
    }
    return 2;
}

void qv_FormSweep_PlanePoints(const qvV3& normal, float distance, const qvV3* points, int count, const qvV3& v,
                              float* t) {
    // a is the speed towards the plane, positive when v runs against the normal. A point 3 above
    // the plane with a = 6 arrives at 0.5.
    const float a = -SwDot(normal, v);
    if (a <= kQvEpsilon) return;
    for (int i = 0; i < count; ++i) {
        const float candidate = (SwDot(normal, points[i]) - distance) / a;
        // A point that starts on or behind the plane gives zero or less and is ignored.
        if (candidate > 0.0f && candidate < *t) *t = candidate;
    }
}

namespace {

// ---- Capsule routines ------------------------------------------------------------------------------------------------

// A sphere moving by v against a capsule: the side, then the end sphere beyond the axis parameter (both
// ends when the side gave no parameter: they only lower t* on a real contact).
void SwSphereCapsule(const qvForm* capsule, const qvV3& centre, float radius, const qvV3& v, float* t) {
    float s = 0.5f;
    const int code = qv_FormSweep_CapsulePoint(capsule, centre, radius, v, t, &s);
    const float rc = capsule->tictac.radius;
    if (code == 3) {
        qv_FormSweep_SphereSphere(capsule->tictac.end0, centre, rc, radius, v, t);
        qv_FormSweep_SphereSphere(capsule->tictac.end1, centre, rc, radius, v, t);
    } else if (code == 1 || code == 2) {
        if (s < 0.0f) qv_FormSweep_SphereSphere(capsule->tictac.end0, centre, rc, radius, v, t);
        else if (s > 1.0f) qv_FormSweep_SphereSphere(capsule->tictac.end1, centre, rc, radius, v, t);
    }
}

void SwCapsuleCapsule(const qvForm* x, const qvForm* y, const qvV3& v, float* t) {
    const int result = qv_FormSweep_SegmentSegment(x->tictac.end0, SwCapsuleAxis(x), x->tictac.radius, y->tictac.end0,
                                                   SwCapsuleAxis(y), y->tictac.radius, v, t);
    if (result <= 1) return;
    // SwSphereCapsule moves the sphere and holds the capsule. The ends of y move by v already, but
    // x is the fixed side, so its ends must be swept by −v against y. When both axis parameters
    // are outside, the default case tries all four ends.
    const qvV3 nv = SwNeg(v);
    switch (result - 1) {
        case 1: SwSphereCapsule(y, x->tictac.end0, x->tictac.radius, nv, t); break;
        case 2: SwSphereCapsule(y, x->tictac.end1, x->tictac.radius, nv, t); break;
        case 3: SwSphereCapsule(x, y->tictac.end0, y->tictac.radius, v, t); break;
        case 6: SwSphereCapsule(x, y->tictac.end1, y->tictac.radius, v, t); break;
        default:
            SwSphereCapsule(x, y->tictac.end0, y->tictac.radius, v, t);
            SwSphereCapsule(x, y->tictac.end1, y->tictac.radius, v, t);
            SwSphereCapsule(y, x->tictac.end0, x->tictac.radius, nv, t);
            SwSphereCapsule(y, x->tictac.end1, x->tictac.radius, nv, t);
            break;
    }
}

// ---- Shared steps of the pair routines --------------------------------------------------------------------------------

void SwPointsBox(const SwHull& points, const qvBox& box, const qvV3& v, float* t) {
    for (int i = 0; i < points.numPoints; ++i) qv_FormSweep_PointBox(points.points[i], v, box.min, box.max, t);
}

void SwPointsFaces(const SwHull& points, const SwHull& faces, const qvV3& v, float* t) {
    if (faces.numPlanes == 0) return;
    for (int i = 0; i < points.numPoints; ++i) qv_FormSweep_PointFaces(faces.planes, faces.numPlanes, points.points[i], v, t);
}

// Points carried into a Cuboid's frame against its local box.
void SwPointsCuboid(const SwHull& points, const qvForm* cuboid, const qvV3& v, float* t) {
    const qvM34& m = cuboid->cuboid.matrix;
    const qvV3 w = SwToFrameVector(m, v);
    for (int i = 0; i < points.numPoints; ++i)
        qv_FormSweep_PointBox(SwToFramePoint(m, points.points[i]), w, cuboid->cuboid.local_box.min,
                              cuboid->cuboid.local_box.max, t);
}

// Edges of the moving form against edges of the fixed one.
void SwEdges(const SwHull& fixed, const SwHull& moving, const qvV3& v, float* t) {
    for (int j = 0; j < moving.numEdges; ++j) {
        for (int i = 0; i < fixed.numEdges; ++i)
            qv_FormSweep_EdgeEdge(SwEdgeStart(fixed, i), SwEdgeVector(fixed, i), SwEdgeStart(moving, j),
                                  SwEdgeVector(moving, j), v, t);
    }
}

// Every edge of `edges` (moving by v) against a segment grown by radius.
void SwEdgesRounded(const qvV3& start, const qvV3& axis, float radius, const SwHull& edges, const qvV3& v, float* t) {
    for (int j = 0; j < edges.numEdges; ++j)
        qv_FormSweep_RoundedEdgeEdge(start, axis, radius, SwEdgeStart(edges, j), SwEdgeVector(edges, j), v, t);
}

void SwSphereBoxForm(const qvV3& centre, float radius, const qvForm* box, const qvV3& v, float* t) {
    const SwHull h = SwHullOf(box);
    // qv_FormSweep_SphereBox indexes corners and edges unchecked, so a form without them has to be
    // turned away here.
    if (h.numPoints < 8 || !h.edges) return;
    // A Cuboid's corners are in the common frame while its local_box is not, so the matrix goes
    // along with it. In the other branch bounds is already in the common frame and no placement is
    // needed.
    if (box->type == QV_FORM_CUBOID)
        qv_FormSweep_SphereBox(centre, h.points, radius, h.edges, box->cuboid.local_box.min, box->cuboid.local_box.max,
                               &box->cuboid.matrix, v, t);
    else
        qv_FormSweep_SphereBox(centre, h.points, radius, h.edges, h.bounds.min, h.bounds.max, nullptr, v, t);
}

// Raising the plane by grow has the same effect as putting a sphere of that radius around each
// vertex.
void SwPlaneVertices(const qvForm* plane_form, float grow, const SwHull& points, const qvV3& v, float* t) {
    const qvPlane plane = SwPlaneOf(plane_form);
    qv_FormSweep_PlanePoints(plane.n, plane.d + grow, points.points, points.numPoints, v, t);
}

// ---- Pair routines: x fixed (the higher kind), y moving by v ------------------------------------------------------------

enum SwClass { kSwNone, kSwBox, kSwPoly, kSwSphere, kSwCapsule, kSwCuboid, kSwPlane, kSwRounded };

SwClass SwClassOf(int kind) {
    switch (kind) {
        case QV_FORM_ALIGNED_CUBOID: return kSwBox;
        // Wireframes and polygons run through the polyhedron tests. Where such a form has no
        // planes, the tests against its faces drop out and its edges still count.
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON: return kSwPoly;
        case QV_FORM_SPHERE: return kSwSphere;
        case QV_FORM_TICTAC: return kSwCapsule;
        case QV_FORM_CUBOID: return kSwCuboid;
        case QV_FORM_ALIGNED_HALF_SPACE:
        case QV_FORM_HALF_SPACE: return kSwPlane;
        case QV_FORM_ROUNDED_POLYHEDRON: return kSwRounded;
        default: return kSwNone;
    }
}

// Relies on y having the same or a lower kind than x. Branches handle just the classes that this
// order lets through: the box branch never looks at cy, and the capsule branch treats whatever is
// left as a capsule. Swapped arguments would lose tests or read the wrong form data.
void SwPair(const qvForm* x, const qvForm* y, const qvV3& v, float* t) {
    const SwClass cx = SwClassOf(x->type), cy = SwClassOf(y->type);
    if (cx == kSwNone || cy == kSwNone) return;
    const SwHull hx = SwHullOf(x), hy = SwHullOf(y);
    const qvV3 nv = SwNeg(v);
    switch (cx) {
        case kSwBox:  // y is a box too
            // Corners of each box are swept against the other, with −v when x's corners move and y
            // is held. The edge test is still needed, because two boxes can meet edge across edge
            // with no corner touching a face.
            SwPointsBox(hy, hx.bounds, v, t);
            SwPointsBox(hx, hy.bounds, nv, t);
            SwEdges(hx, hy, v, t);
            return;
        case kSwPoly:
            SwPointsFaces(hy, hx, v, t);
            if (cy == kSwBox) SwPointsBox(hx, hy.bounds, nv, t);
            else SwPointsFaces(hx, hy, nv, t);
            SwEdges(hx, hy, v, t);
            return;
        case kSwSphere:
            if (cy == kSwBox) SwSphereBoxForm(x->sphere.centre, x->sphere.radius, y, v, t);
            else if (cy == kSwPoly) qv_FormSweep_SphereHull(x->sphere.centre, y, x->sphere.radius, v, t);
            else qv_FormSweep_SphereSphere(x->sphere.centre, y->sphere.centre, x->sphere.radius, y->sphere.radius, v, t);
            return;
        case kSwCapsule: {
            const float r = x->tictac.radius;
            if (cy == kSwBox || cy == kSwPoly) {
                SwEdgesRounded(x->tictac.end0, SwCapsuleAxis(x), r, hy, v, t);
                for (const qvV3& end : {x->tictac.end0, x->tictac.end1}) {
                    if (cy == kSwBox) SwSphereBoxForm(end, r, y, v, t);
                    else qv_FormSweep_SphereHull(end, y, r, v, t);
                }
            } else if (cy == kSwSphere) {
                SwSphereCapsule(x, y->sphere.centre, y->sphere.radius, v, t);
            } else {
                SwCapsuleCapsule(x, y, v, t);
            }
            return;
        }
        case kSwCuboid:
            if (cy == kSwBox || cy == kSwPoly || cy == kSwCuboid) {
                SwPointsCuboid(hy, x, v, t);
                if (cy == kSwBox) SwPointsBox(hx, hy.bounds, nv, t);
                else if (cy == kSwPoly) SwPointsFaces(hx, hy, nv, t);
                else SwPointsCuboid(hx, y, nv, t);
                SwEdges(hx, hy, v, t);
            } else if (cy == kSwSphere) {
                // The sphere becomes the fixed side here, so the cuboid x moves by −v. The capsule
                // calls below turn the motion round in the same way.
                SwSphereBoxForm(y->sphere.centre, y->sphere.radius, x, nv, t);
            } else {  // capsule
                SwEdgesRounded(y->tictac.end0, SwCapsuleAxis(y), y->tictac.radius, hx, nv, t);
                SwSphereBoxForm(y->tictac.end0, y->tictac.radius, x, nv, t);
                SwSphereBoxForm(y->tictac.end1, y->tictac.radius, x, nv, t);
            }
            return;
        case kSwPlane:
            if (cy == kSwSphere) {
                const qvPlane plane = SwPlaneOf(x);
                qv_FormSweep_PlanePoints(plane.n, plane.d + y->sphere.radius, &y->sphere.centre, 1, v, t);
            } else if (cy == kSwCapsule) {
                const qvPlane plane = SwPlaneOf(x);
                const qvV3 ends[2] = {y->tictac.end0, y->tictac.end1};
                qv_FormSweep_PlanePoints(plane.n, plane.d + y->tictac.radius, ends, 2, v, t);
            } else if (cy != kSwPlane) {
                SwPlaneVertices(x, 0.0f, hy, v, t);
            }
            return;
        case kSwRounded: {
            const float rx = x->poly.rounding;
            switch (cy) {
                case kSwBox:
                    if (hx.numPlanes) {
                        // Growing x by rx against a bare corner of y equals a sphere of radius rx
                        // at that corner against the sharp hull. The corner is held still, so x
                        // moves by −v.
                        for (int i = 0; i < hy.numPoints; ++i) qv_FormSweep_SphereHull(hy.points[i], x, rx, nv, t);
                    }
                    for (int i = 0; i < hx.numPoints; ++i) SwSphereBoxForm(hx.points[i], rx, y, v, t);
                    for (int i = 0; i < hx.numEdges; ++i)
                        SwEdgesRounded(SwEdgeStart(hx, i), SwEdgeVector(hx, i), rx, hy, v, t);
                    return;
                case kSwPoly:
                    if (hx.numPlanes) {
                        for (int i = 0; i < hy.numPoints; ++i) qv_FormSweep_SphereHull(hy.points[i], x, rx, nv, t);
                    }
                    if (hy.numPlanes) {
                        for (int i = 0; i < hx.numPoints; ++i) qv_FormSweep_SphereHull(hx.points[i], y, rx, v, t);
                    }
                    for (int i = 0; i < hx.numEdges; ++i)
                        SwEdgesRounded(SwEdgeStart(hx, i), SwEdgeVector(hx, i), rx, hy, v, t);
                    return;
                case kSwSphere:
                    // The distance between the unrounded shapes at contact is the sum of both
                    // radii, so one grown sphere stands for both.
                    qv_FormSweep_SphereHull(y->sphere.centre, x, rx + y->sphere.radius, nv, t);
                    return;
                case kSwCapsule: {
                    const float r = rx + y->tictac.radius;
                    SwEdgesRounded(y->tictac.end0, SwCapsuleAxis(y), r, hx, nv, t);
                    qv_FormSweep_SphereHull(y->tictac.end0, x, r, nv, t);
                    qv_FormSweep_SphereHull(y->tictac.end1, x, r, nv, t);
                    return;
                }
                case kSwCuboid:
                    for (int i = 0; i < hx.numPoints; ++i) SwSphereBoxForm(hx.points[i], rx, y, v, t);
                    if (hx.numPlanes) {
                        for (int i = 0; i < hy.numPoints; ++i) qv_FormSweep_SphereHull(hy.points[i], x, rx, nv, t);
                    }
                    for (int i = 0; i < hx.numEdges; ++i)
                        SwEdgesRounded(SwEdgeStart(hx, i), SwEdgeVector(hx, i), rx, hy, v, t);
                    return;
                case kSwPlane:
                    // The plane is y in this pair, so the vertices of x move by −v towards it and
                    // rx is added to the plane's offset.
                    SwPlaneVertices(y, rx, hx, nv, t);
                    return;
                default: {  // rounded–rounded
                    const float ry = y->poly.rounding, r = rx + ry;
                    if (hx.numPlanes) {
                        for (int i = 0; i < hy.numPoints; ++i) qv_FormSweep_SphereHull(hy.points[i], x, r, nv, t);
                    }
                    if (hy.numPlanes) {
                        for (int i = 0; i < hx.numPoints; ++i) qv_FormSweep_SphereHull(hx.points[i], y, r, v, t);
                    }
                    for (int j = 0; j < hy.numEdges; ++j) {
                        // The returned region code is dropped, so this loop lowers the fraction
                        // only for hits inside both edges.
                        for (int i = 0; i < hx.numEdges; ++i)
                            qv_FormSweep_SegmentSegment(SwEdgeStart(hx, i), SwEdgeVector(hx, i), rx, SwEdgeStart(hy, j),
                                                        SwEdgeVector(hy, j), ry, v, t);
                    }
                    return;
                }
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace

// ---- Dispatch ------------------------------------------------------------------------------------------------------------

void qv_Form_Sweep(const qvForm* a, const qvForm* b, const qvV3& displacement, float* fraction) {
    QV_ASSERT_MSG(a && b, "qv_Form_Sweep needs its form a and form b");
    const int ka = a->type, kb = b->type;
    if (ka <= QV_FORM_NULL || kb <= QV_FORM_NULL || ka >= QV_FORM_CRUSHABLE_CUBOID || kb >= QV_FORM_CRUSHABLE_CUBOID) return;
    if (qv_Form_IsHalfSpace(ka) && qv_Form_IsHalfSpace(kb)) return;
    // Equal kinds take the second branch. Holding b and moving a by the opposite displacement is
    // the same relative motion: b passing a by (2, 0, 0) equals a passing b by (-2, 0, 0), with
    // the same fraction. The fraction is not reset here, so a direct caller must set the limit
    // first.
    if (kb < ka) SwPair(a, b, displacement, fraction);
    else SwPair(b, a, SwNeg(displacement), fraction);
}

bool qv_Shape_Sweep(const qvShape* shapeA, const qvShape* shapeB, const qvV3& displacement, float* fraction) {
    QV_ASSERT_MSG(fraction, "qv_Shape_Sweep needs its fraction");
    *fraction = 2.0f;
    // The fraction already holds 2.0 at this point, so a null shape still leaves the caller a
    // defined value.
    if (!shapeA || !shapeB) return false;
    for (const qvForm* a = shapeA->forms; a; a = a->next) {
        for (const qvForm* b = shapeB->forms; b; b = b->next) qv_Form_Sweep(a, b, displacement, fraction);
    }
    // Because the limit starts at 2, a contact at 1.4 is stored although it lies beyond the
    // displacement; the result is then false with 1.4 left in *fraction. A contact at exactly 1 is
    // not a hit either.
    return *fraction < 1.0f;
}

// The yes-or-no result is discarded, so the caller has to compare the value with 1: from 1 upwards
// nothing was touched within the displacement.
float qv_Shape_SweepFraction(const qvShape* shapeA, const qvShape* shapeB, const qvV3& displacement) {
    float fraction = 2.0f;
    qv_Shape_Sweep(shapeA, shapeB, displacement, &fraction);
    return fraction;
}
