#include "engine/physics/collision/qv_SegmentCast.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

namespace {

constexpr float kQvCastEpsilon = kQvEpsilon;
// The walk of the sphere overlap activates a face again only after the push moved; this many activations
// without settling means the faces disagree, and the sphere is taken not to overlap.
constexpr int kQvCastMostActivations = 4096;

float qvCastAxis(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

qvV3 qvCastAxisNormal(int code) {
    const float sign = (code & 4) ? 1.0f : -1.0f;
    const int axis = (code - 1) & 3;
    qvV3 n{0.0f, 0.0f, 0.0f};
    if (axis == 0) n.x = sign;
    else if (axis == 1) n.y = sign;
    else n.z = sign;
    return n;
}

// Where the segment crosses a face plane: num/q with num and q made so that q > 0; 100 when the crossing
// lies beyond the segment's end, -100 when behind its start.
float qvCastFaceParameter(float num, float q) {
    if (num > q) return 100.0f;
    if (num < 0.0f) return -100.0f;
    return num / q;
}

// The face with the smallest depth d - n·p (the first on ties).
int qvCastShallowestFace(const qvPolyhedron& hull, const qvV3& p) {
    int best = 0;
    float best_depth = 0.0f;
    for (int i = 0; i < hull.num_planes; ++i) {
        const float depth = hull.planes[i].d - qv_V3_Dot(hull.planes[i].n, p);
        if (i == 0 || depth < best_depth) {
            best = i;
            best_depth = depth;
        }
    }
    return best;
}

void qvCastNegatedFaceNormal(qvV3* out, const qvPolyhedron& hull, int face) {
    if (face >= 0 && face < hull.num_planes) {
        qv_V3_NegateTo(out, hull.planes[face].n);
    } else {
        *out = {1.0f, 0.0f, 0.0f};
    }
}

// The sphere part of the sphere and capsule casts.
int qvCastSphereAt(const qvV3& s, const qvV3& e, const qvV3& centre, float radius_squared, qvV3* out_point,
                   qvV3* out_normal, float* out_fraction) {
    const qvV3 w{centre.x - s.x, centre.y - s.y, centre.z - s.z};
    const float ww = qv_V3_Dot(w, w);
    if (radius_squared > ww) return -1;
    const qvV3 d{e.x - s.x, e.y - s.y, e.z - s.z};
    const float g = qv_V3_Dot(d, d);
    if (g < kQvCastEpsilon) return 0;
    const float p = qv_V3_Dot(w, d) / g;
    const float m = ww - p * p * g;
    if (radius_squared < m) return 0;
    const float t = p - std::sqrt((radius_squared - m) / g);
    *out_fraction = t;
    if (t < 0.0f || t > 1.0f) return 0;
    qv_V3_AddScaledTo(out_point, s, d, t);
    if (out_normal) {
        qv_V3_SubTo(out_normal, centre, *out_point);
        out_normal->Normalise();
    }
    return 1;
}

bool qvCastIsBox(int kind) { return kind == QV_FORM_ALIGNED_CUBOID || kind == QV_FORM_CRUSHABLE_CUBOID; }
bool qvCastIsHull(int kind) { return kind == QV_FORM_POLYHEDRON || kind == QV_FORM_POLYGON; }

int qvCastUnhandled() {
    qv_Physics_Error(kQvPhysErrFormKind, "");
    return 0;
}

}  // namespace

// ---- Casts ---------------------------------------------------------------------------------------------

int qv_Segment_CastAlignedCuboid(const qvV3& s, const qvV3& e, const qvBox& box, qvV3* out_point, float* out_fraction) {
    QV_ASSERT_MSG(out_point && out_fraction, "qv_Segment_CastAlignedCuboid needs its out point and out fraction");
    const qvV3 d{e.x - s.x, e.y - s.y, e.z - s.z};
    int side[3];
    float candidate[3];
    // Per axis: the start lies between the box's faces, or on one of them (it touches that face).
    bool within[3];
    bool on_face[3];
    float depth[3];  // within an axis: how far inside the nearer face
    for (int a = 0; a < 3; ++a) {
        const float sa = qvCastAxis(s, a);
        const float lo = qvCastAxis(box.min, a);
        const float hi = qvCastAxis(box.max, a);
        within[a] = false;
        on_face[a] = false;
        side[a] = 0;
        candidate[a] = 0.0f;
        depth[a] = 0.0f;
        if (sa < lo) {
            side[a] = 1;
            candidate[a] = lo;
        } else if (sa > hi) {
            candidate[a] = hi;
        } else {
            within[a] = true;
            const bool lower = sa - lo <= hi - sa;
            if (lower) side[a] = 1;
            candidate[a] = lower ? lo : hi;
            depth[a] = lower ? sa - lo : hi - sa;
        }
    }
    // A start on the surface touches the box. Within rounding every face the start lies on counts (an edge or
    // a corner lies on several); a start inside the box within the touch tolerance of its nearest face lies on
    // that face alone (and those as near, within rounding). Only a start deeper inside is inside.
    if (within[0] && within[1] && within[2]) {
        int k = 0;
        if (depth[1] < depth[k]) k = 1;
        if (depth[2] < depth[k]) k = 2;
        if (depth[k] > kQvTouchTolerance) {
            *out_point = s;
            return -1;
        }
        for (int a = 0; a < 3; ++a) on_face[a] = depth[a] <= depth[k] + kQvTouchRounding;
    } else {
        for (int a = 0; a < 3; ++a) on_face[a] = within[a] && depth[a] <= kQvTouchRounding;
    }
    for (int a = 0; a < 3; ++a) {
        if (on_face[a]) within[a] = false;
    }
    float parameter[3];
    for (int a = 0; a < 3; ++a) {
        if (within[a]) {
            parameter[a] = -1.0f;
            continue;
        }
        float q = qvCastAxis(d, a);
        if (on_face[a]) {
            // Into the face: it enters there at once; along it: that face neither admits nor bars it;
            // out of it: it leaves.
            const float inward = side[a] == 1 ? q : -q;
            parameter[a] = inward > 0.0f ? 0.0f : (inward == 0.0f ? -1.0f : -100.0f);
            continue;
        }
        float gap = candidate[a] - qvCastAxis(s, a);
        if (q < 0.0f) {
            q = -q;
            gap = -gap;
        }
        if (gap < 0.0f) {
            parameter[a] = -100.0f;
        } else if (q >= gap) {
            parameter[a] = gap / q;
        } else {
            return 0;  // the plane lies beyond the segment's end
        }
    }
    int k = 0;
    if (parameter[1] > parameter[k]) k = 1;
    if (parameter[2] > parameter[k]) k = 2;
    const float t = parameter[k];
    if (t < 0.0f || t > 1.0f) return 0;
    if (t == 0.0f) {
        // A start on an edge or a corner lies on several faces. A path that leaves through one of them at
        // once never enters (it runs along the box's outside); otherwise it enters through the face it
        // moves into fastest (a box resting on a box's corner is pushed up, not sideways).
        for (int a = 0; a < 3; ++a) {
            if (on_face[a] && parameter[a] == -100.0f) return 0;
        }
        for (int a = 0; a < 3; ++a) {
            if (on_face[a] && parameter[a] == 0.0f && std::fabs(qvCastAxis(d, a)) > std::fabs(qvCastAxis(d, k))) k = a;
        }
    }
    qvV3 point;
    for (int a = 0; a < 3; ++a) {
        float value;
        if (a == k) {
            value = candidate[a];
        } else {
            value = qvCastAxis(s, a) + qvCastAxis(d, a) * t;
            if (value < qvCastAxis(box.min, a) || value > qvCastAxis(box.max, a)) return 0;
        }
        qv_V3_ComponentRef(point, a) = value;
    }
    *out_point = point;
    *out_fraction = t;
    return 1 + k + 4 * side[k];
}

int qv_Segment_CastPolyhedron(const qvV3& s, const qvV3& e, const qvForm& hull, qvV3* out_point, float inflation,
                              float* out_fraction) {
    QV_ASSERT_MSG(out_fraction, "qv_Segment_CastPolyhedron needs its out fraction");
    const qvPolyhedron& poly = hull.poly;
    const qvV3 d{e.x - s.x, e.y - s.y, e.z - s.z};
    *out_fraction = 2.0f;
    float t_in = 0.0f;
    int entering = -1;
    bool inside = true;
    // A start on a plane touches the hull there: within rounding every plane it lies on counts; inside the
    // hull within the touch tolerance of its nearest plane, it lies on that plane alone (and those as near).
    float nearest = 3.4028235e38f;
    bool outside = false;
    for (int i = 0; i < poly.num_planes; ++i) {
        const float depth = poly.planes[i].d + inflation - qv_V3_Dot(poly.planes[i].n, s);
        if (depth < 0.0f) outside = true;
        nearest = std::fmin(nearest, depth);
    }
    const float on_plane = outside ? kQvTouchRounding : (nearest <= kQvTouchTolerance ? nearest + kQvTouchRounding : 0.0f);
    for (int i = 0; i < poly.num_planes; ++i) {
        const qvPlane& plane = poly.planes[i];
        const float den = -qv_V3_Dot(plane.n, d);  // positive when the segment runs inward
        float depth = plane.d + inflation - qv_V3_Dot(plane.n, s);
        // On the plane: not inside, and it enters (at fraction 0) only when it moves inward.
        if (depth > 0.0f && depth <= on_plane) depth = 0.0f;
        if (depth <= 0.0f) {
            inside = false;
            if (den == 0.0f) return 0;  // outside this plane (or on it) and parallel to it
        }
        if (den > 0.0f) {
            const float parameter = qvCastFaceParameter(-depth, den);
            if (parameter >= t_in) {
                if (parameter > 1.0f) return 0;  // the segment reaches this plane only after its end
                t_in = parameter;
                entering = i;
            }
        }
    }
    if (inside) {
        *out_fraction = 0.0f;
        *out_point = s;
        return -1;
    }
    if (entering < 0) return 0;
    // The segment must not leave any half-space before it has entered the last one. Values are computed
    // again rather than kept, so that no table limits the face count.
    for (int i = 0; i < poly.num_planes; ++i) {
        const qvPlane& plane = poly.planes[i];
        const float den = -qv_V3_Dot(plane.n, d);
        if (!(den < 0.0f)) continue;
        const float depth = plane.d + inflation - qv_V3_Dot(plane.n, s);
        // Outside this plane (or on it) and moving out: the segment never gets in.
        if (depth <= on_plane || t_in > qvCastFaceParameter(depth, -den)) return 0;
    }
    qv_V3_AddScaledTo(out_point, s, d, t_in);
    *out_fraction = t_in;
    return entering + 1;
}

int qv_Segment_CastSphere(const qvV3& s, const qvV3& e, const qvForm& sphere, qvV3* out_point, qvV3* out_normal,
                          float* out_fraction) {
    return qvCastSphereAt(s, e, sphere.sphere.centre, sphere.sphere.radius_squared, out_point, out_normal, out_fraction);
}

int qv_Segment_CastTicTac(const qvV3& s, const qvV3& e, const qvForm& capsule, qvV3* out_point, qvV3* out_normal,
                          float* out_fraction) {
    const qvV3& a0 = capsule.tictac.end0;
    const qvV3& a1 = capsule.tictac.end1;
    const float r = capsule.tictac.radius;
    const qvV3 axis{a1.x - a0.x, a1.y - a0.y, a1.z - a0.z};
    const qvV3 d{e.x - s.x, e.y - s.y, e.z - s.z};
    const float aa = qv_V3_Dot(axis, axis);
    const qvV3 c = qv_V3_CrossOf(d, axis);
    const float cc = qv_V3_Dot(c, c);
    if (cc < kQvCastEpsilon) {
        // Parallel to the axis: inside the infinite cylinder counts as starting inside.
        return qv_V3_LineDistanceSquared(s, a0, axis) > r * r ? 0 : -1;
    }
    const qvV3 w{a0.x - s.x, a0.y - s.y, a0.z - s.z};
    const float wc = qv_V3_Dot(w, c);
    if (wc * wc / cc > r * r) return 0;
    // |(S - A + t·D) x a|² = r²·|a|²: the entry into the infinite cylinder is the smaller root.
    const qvV3 ea = qv_V3_CrossOf(qvV3{-w.x, -w.y, -w.z}, axis);
    const float half_b = qv_V3_Dot(ea, c);
    const float constant = qv_V3_Dot(ea, ea) - r * r * aa;
    const float disc = half_b * half_b - cc * constant;
    if (disc < 0.0f) return 0;
    const float t = (-half_b - std::sqrt(disc)) / cc;
    if (t > 1.0f || t < 0.0f) return 0;
    qvV3 hit;
    qv_V3_AddScaledTo(&hit, s, d, t);
    const float u = qv_V3_Dot(qvV3{hit.x - a0.x, hit.y - a0.y, hit.z - a0.z}, axis) / aa;
    if (u >= 0.0f && u <= 1.0f) {
        *out_fraction = t;
        *out_point = hit;
        return 1;
    }
    return qvCastSphereAt(s, e, u > 1.0f ? a1 : a0, r * r, out_point, out_normal, out_fraction);
}

int qv_Segment_CastForm(const qvV3& s, const qvV3& e, const qvForm& form, qvV3* out_point, float* out_fraction,
                        qvV3* out_normal) {
    const int kind = form.type;
    if (qvCastIsBox(kind)) {
        const int code = qv_Segment_CastAlignedCuboid(s, e, form.poly.bounds, out_point, out_fraction);
        if (out_normal && code > 0) *out_normal = qvCastAxisNormal(code);
        return code;
    }
    if (qvCastIsHull(kind)) {
        const int code = qv_Segment_CastPolyhedron(s, e, form, out_point, 0.0f, out_fraction);
        if (out_normal && code > 0) qvCastNegatedFaceNormal(out_normal, form.poly, (code & 511) - 1);
        return code;
    }
    if (kind == QV_FORM_WIREFRAME) return 0;
    if (kind == QV_FORM_SPHERE) return qv_Segment_CastSphere(s, e, form, out_point, out_normal, out_fraction);
    if (kind == QV_FORM_ROUNDED_POLYHEDRON) {
        const qvRay ray{s, qvV3{e.x - s.x, e.y - s.y, e.z - s.z}, false};
        return qv_Form_RayIntersect(form, ray, out_fraction, out_point, out_normal);
    }
    return qvCastUnhandled();
}

// ---- Casts with touch ----------------------------------------------------------------------------------

int qv_Segment_CastAlignedCuboidOrTouch(const qvV3& s, const qvV3& e, const qvBox& box, qvV3* out_point,
                                        qvV3* out_normal, float* out_fraction) {
    QV_ASSERT_MSG(out_point && out_normal && out_fraction, "qv_Segment_CastAlignedCuboidOrTouch needs its out point and out normal and out fraction");
    const int code = qv_Segment_CastAlignedCuboid(s, e, box, out_point, out_fraction);
    if (code != 0) {
        *out_normal = qvCastAxisNormal(code);
        return code;
    }
    qvV3 q;
    for (int a = 0; a < 3; ++a) {
        const float v = qvCastAxis(e, a);
        const float lo = qvCastAxis(box.min, a);
        const float hi = qvCastAxis(box.max, a);
        qv_V3_ComponentRef(q, a) = v <= lo ? lo : (v >= hi ? hi : v);
    }
    if (qv_V3_DistanceSquared(e, q) > 1e-4f) return 0;
    *out_point = q;
    *out_fraction = 1.0f;
    qvV3 n;
    for (int a = 0; a < 3; ++a) {
        const float v = qvCastAxis(q, a);
        qv_V3_ComponentRef(n, a) = v == qvCastAxis(box.max, a) ? -1.0f : (v == qvCastAxis(box.min, a) ? 1.0f : 0.0f);
    }
    n.Normalise();
    *out_normal = n;
    return kQvSegmentTouch;
}

int qv_Segment_CastPolyhedronOrTouch(const qvV3& s, const qvV3& e, const qvForm& hull, qvV3* out_point,
                                     qvV3* out_normal, float* out_fraction) {
    QV_ASSERT_MSG(out_fraction, "qv_Segment_CastPolyhedronOrTouch needs its out fraction");
    const int code = qv_Segment_CastPolyhedron(s, e, hull, out_point, 0.0f, out_fraction);
    if (code == -1) {
        *out_normal = {1.0f, 0.0f, 0.0f};
        return -1;
    }
    if (code > 0) {
        qvCastNegatedFaceNormal(out_normal, hull.poly, code - 1);
        return code;
    }
    if (qv_Point_InPolyhedron(hull, e, out_point, out_normal) != kQvSegmentTouch) return 0;
    *out_fraction = 1.0f;
    return kQvSegmentTouch;
}

int qv_Segment_CastSphereOrTouch(const qvV3& s, const qvV3& e, const qvForm& sphere, qvV3* out_point,
                                 qvV3* out_normal, float* out_fraction) {
    QV_ASSERT_MSG(out_fraction, "qv_Segment_CastSphereOrTouch needs its out fraction");
    const int code = qv_Segment_CastSphere(s, e, sphere, out_point, out_normal, out_fraction);
    if (code != 0) return code;
    const float r = sphere.sphere.radius;
    const float rr = sphere.sphere.radius_squared;
    const qvV3& c = sphere.sphere.centre;
    const qvV3 w{c.x - e.x, c.y - e.y, c.z - e.z};
    const float ww = qv_V3_Dot(w, w);
    // The end must lie just outside the surface, within about 0.01 of it.
    if (ww > 2.0f * r * 0.01f + rr || rr > ww) return 0;
    qv_V3_ScaleTo(out_normal, w, 1.0f / std::sqrt(ww));
    qv_V3_SubScaledTo(out_point, c, *out_normal, r);
    *out_fraction = 1.0f;
    return kQvSegmentSphereTouch;
}

int qv_Segment_CastFormOrTouch(const qvV3& s, const qvV3& e, const qvForm& form, qvV3* out_point, qvV3* out_normal,
                               float* out_fraction) {
    const int kind = form.type;
    if (qvCastIsBox(kind)) {
        return qv_Segment_CastAlignedCuboidOrTouch(s, e, form.poly.bounds, out_point, out_normal, out_fraction);
    }
    if (qvCastIsHull(kind)) return qv_Segment_CastPolyhedronOrTouch(s, e, form, out_point, out_normal, out_fraction);
    if (kind == QV_FORM_WIREFRAME) return 0;
    if (kind == QV_FORM_SPHERE) return qv_Segment_CastSphereOrTouch(s, e, form, out_point, out_normal, out_fraction);
    return qvCastUnhandled();
}

// ---- Containment ---------------------------------------------------------------------------------------

int qv_Point_InPolyhedron(const qvForm& hull, const qvV3& p, qvV3* out_point, qvV3* out_normal) {
    QV_ASSERT_MSG(out_point, "qv_Point_InPolyhedron needs its out point");
    const qvPolyhedron& poly = hull.poly;
    qvV3 sum{0.0f, 0.0f, 0.0f};
    int outside = 0;
    for (int i = 0; i < poly.num_planes; ++i) {
        const float depth = poly.planes[i].d - qv_V3_Dot(poly.planes[i].n, p);
        if (depth < -0.01f) return 0;
        if (depth < 0.0f) {
            qv_V3_Add(&sum, poly.planes[i].n);
            ++outside;
        }
    }
    if (outside > 0) {
        qv_V3_NegateTo(out_normal, sum);
        if (outside > 1) out_normal->Normalise();
    } else {
        qvCastNegatedFaceNormal(out_normal, poly, poly.num_planes > 0 ? qvCastShallowestFace(poly, p) : -1);
    }
    *out_point = p;
    return kQvSegmentTouch;
}

int qv_Sphere_OverlapPolyhedron(const qvForm& hull, const qvV3& centre, float radius, qvV3* out_point,
                                qvV3* out_normal) {
    QV_ASSERT_MSG(out_point && out_normal, "qv_Sphere_OverlapPolyhedron needs its out point and out normal");
    const qvPolyhedron& poly = hull.poly;
    for (int i = 0; i < poly.num_planes; ++i) {
        if (poly.planes[i].d - qv_V3_Dot(poly.planes[i].n, centre) < -radius) return 0;
    }
    qvV3 normal{0.0f, 0.0f, 0.0f};
    qvV3 push{0.0f, 0.0f, 0.0f};
    // Only the count and the two most recently activated faces matter to the walk.
    int activations = 0;
    int last = -1;
    int before_last = -1;
    bool activated = true;
    while (activated) {
        activated = false;
        for (int j = 0; j < poly.num_planes; ++j) {
            const qvPlane& face = poly.planes[j];
            const float depth = face.d - qv_V3_Dot(face.n, centre);
            const float u = depth - qv_V3_Dot(face.n, push);
            if (!(u < 0.0f)) continue;
            if (activations == 0) {
                qv_V3_ScaleTo(&push, face.n, depth - 1e-4f);
            } else {
                qvV3 w;
                if (activations == 1) {
                    const qvV3& na = poly.planes[last].n;
                    qv_V3_ScaleTo(&w, na, qv_V3_Dot(na, face.n));
                    qv_V3_Sub(&w, face.n);
                } else {
                    const qvV3 c = qv_V3_CrossOf(poly.planes[before_last].n, poly.planes[last].n);
                    const float cc = qv_V3_Dot(c, c);
                    if (cc < 9.99999905e-9f) return 0;
                    qv_V3_ScaleTo(&w, c, -qv_V3_Dot(face.n, c) / cc);
                }
                const float m = -qv_V3_Dot(face.n, w);
                if (m < 1e-4f) {
                    *out_point = centre;
                    *out_normal = {1.0f, 0.0f, 0.0f};
                    return kQvSegmentTouch;
                }
                qv_V3_AddScaled(&push, w, (1e-4f - u) / m);
                if (qv_V3_Dot(push, push) > radius * radius) return 0;
            }
            before_last = last;
            last = j;
            if (++activations > kQvCastMostActivations) return 0;
            qv_V3_Sub(&normal, face.n);
            activated = true;
        }
    }
    if (activations > 1) {
        normal.Normalise();
    } else if (activations == 0) {
        qvCastNegatedFaceNormal(&normal, poly, poly.num_planes > 0 ? qvCastShallowestFace(poly, centre) : -1);
    }
    *out_normal = normal;
    *out_point = centre;
    return kQvSegmentTouch;
}

bool qv_Sphere_OverlapAlignedCuboid(const qvV3& p, const qvBox& box, float limit, qvV3* out_closest) {
    QV_ASSERT_MSG(out_closest, "qv_Sphere_OverlapAlignedCuboid needs its out closest");
    qvV3 q;
    for (int a = 0; a < 3; ++a) {
        const float v = qvCastAxis(p, a);
        const float lo = qvCastAxis(box.min, a);
        const float hi = qvCastAxis(box.max, a);
        qv_V3_ComponentRef(q, a) = v < lo ? lo : (v > hi ? hi : v);
    }
    *out_closest = q;
    return limit >= qv_V3_DistanceSquared(p, q);
}

bool qv_Point_NearSegment(const qvV3& p, const qvV3& a, const qvV3& b, float r) {
    const qvV3 ab{b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 ap{p.x - a.x, p.y - a.y, p.z - a.z};
    const float ll = qv_V3_Dot(ab, ab);
    const float t = qv_V3_Dot(ap, ab) / ll;
    return qv_V3_Dot(ap, ap) - t * t * ll <= r * r && t >= 0.0f && t <= 1.0f;
}
