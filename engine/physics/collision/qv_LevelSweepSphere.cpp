// Swept spheres against hulls, boxes, points, level edges and level faces.
#include "engine/physics/collision/qv_LevelSweepSphere.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_LevelSweepMaths.h"
#include "engine/system/diag/qv_Assert.h"

#include <cfloat>
#include <cmath>

using namespace qv_lsm;

namespace {

// Sweeps a sphere, point or bundle of points over one step and reports the fraction of first
// touch, with a normal and often a point. Most tests grow the target by the sphere's radius and
// follow the centre as a moving point, so a sphere cast becomes a ray against pushed planes,
// rounded edges or spheres. Where no crossing is found, many routines try a resting test at the
// end pose, which accepts a gap of up to kQvSweepSkin at fraction 1. Face tests accept only a
// touch within the face, which leaves edges and corners to their own routines. Casts preset the
// fraction to a no-hit value, while helpers such as qv_Sphere_TouchPoint write only on a hit and
// rely on that preset.
constexpr float kQvLssNearZero = kQvEpsilon;
constexpr float kQvLssBundleNearZero = 2.3841858e-7f;
// Slightly below 1 so that the contact built from the full reach stays a hair outside the entered
// face instead of rounding to either side of it.
constexpr float kQvLssContactInset = 0.99999f;

bool qvLssTwoSided(const qvFace& face) { return (face.flags & kQvFace_DoubleSided) != 0; }

// The two axes left when the one of the normal's largest component is dropped (x before y on ties, z
// only when strictly largest).
void qvLssFaceAxes(const qvV3& n, int* i, int* j) {
    // Dropping the largest normal component keeps the projected triangle as large as possible, so
    // the denominators built from these axes stay well away from zero for a sound face.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (az > ax && az > ay) {
        *i = 0;
        *j = 1;
    } else if (ax >= ay) {
        *i = 1;
        *j = 2;
    } else {
        *i = 0;
        *j = 2;
    }
}

// The triangle weights of q = F − V0 against e1 = V1 − V0 and e2 = V2 − V0 in the plane axes i, j, as
// numerators over the denominator den1 (weight of e2) and den2 = −den1 (weight of e1).
struct qvLssWeights {
    float num1, den1, num2, den2;
};

// Both weights are ratios of 2D cross products. With V0 (0,0), V1 (4,0), V2 (0,2) and f (1,1),
// den1 is 8 and num1 is 4, so e2 weighs 0.5; den2 is −8 and num2 is −2, so e1 weighs 0.25.
qvLssWeights qvLssFaceWeights(const qvFace& face, const qvV3& f) {
    int i, j;
    qvLssFaceAxes(face.normal, &i, &j);
    const qvV3 e1 = Sub(face.vertices[1], face.vertices[0]);
    const qvV3 e2 = Sub(face.vertices[2], face.vertices[0]);
    const qvV3 q = Sub(f, face.vertices[0]);
    qvLssWeights w;
    w.den1 = Comp(e2, j) * Comp(e1, i) - Comp(e2, i) * Comp(e1, j);
    w.num1 = Comp(q, j) * Comp(e1, i) - Comp(q, i) * Comp(e1, j);
    w.den2 = Comp(e2, i) * Comp(e1, j) - Comp(e2, j) * Comp(e1, i);
    w.num2 = Comp(q, j) * Comp(e2, i) - Comp(q, i) * Comp(e2, j);
    return w;
}

// The point test of the point casts: the weights scaled by the positive denominator.
bool qvLssPointInsideScaled(const qvFace& face, const qvV3& f) {
    // No division is done here: the limits are scaled by the denominator instead. As den2 is
    // −den1, negating num2 puts both weights over den1.
    const qvLssWeights w = qvLssFaceWeights(face, f);
    float den = w.den1, a = w.num1, b = -w.num2;
    if (den == 0.0f) return false;
    // The sign of the denominator depends on the winding as seen in the chosen axes. Flipping all
    // three values keeps the ratios and lets the comparisons below assume a positive denominator.
    if (den < 0.0f) {
        den = -den;
        a = -a;
        b = -b;
    }
    // The small margin on each side lets a point on an edge shared by two triangles be accepted by
    // both rather than slip between them.
    const float low = den * -1e-4f, high = den * 1.0001f;
    return a >= low && b >= low && a <= high && b <= high && a + b <= high;
}

}  // namespace

// Takes the foot already projected onto the face's plane, because the weights ignore the dropped
// axis and cannot notice a point off the plane.
bool qv_Face_FootInside(const qvFace& face, const qvV3& f) {
    const qvLssWeights w = qvLssFaceWeights(face, f);
    // Bounding the numerator before dividing rejects far points early and keeps a tiny denominator
    // from producing a huge quotient. The exact limits follow on the quotients themselves.
    if (w.den1 == 0.0f || std::fabs(w.num1) > 1.001f * std::fabs(w.den1)) return false;
    const float s = w.num1 / w.den1;
    if (s < -1e-4f) return false;
    if (w.den2 == 0.0f || std::fabs(w.num2) > 1.001f * std::fabs(w.den2)) return false;
    const float u = w.num2 / w.den2;
    // The upper bound on the sum also caps each weight, since both are already known to be no less
    // than −1e-4.
    return u >= -1e-4f && u + s <= 1.0001f;
}

// ---- Rounded hull --------------------------------------------------------------------------------------

namespace {

// Treats each hull edge as a capsule of the combined radius and casts the centre path against it.
// On a miss the outputs stay untouched and the caller's fallback is returned.
int qvLssRoundedEdges(const qvV3& s, const qvV3& d, float big_r, float rs, const qvPolyhedron& hull,
                      const std::uint8_t* codes, qvV3* out_point, qvV3* out_normal, float* out_fraction, int fallback) {
    for (int k = 0; k < hull.num_edges; ++k) {
        const qvHullEdge& edge = hull.edges[k];
        // An edge is left out when its two ends share a code bit: codes 1 and 3 share bit 1 and
        // skip the edge, codes 1 and 2 share none and it is tested. Null codes test every edge.
        if (codes && (codes[edge.a] & codes[edge.b])) continue;
        qvV3 point, normal;
        float t;
        // The hit is on the capsule of radius rh + rs, so stepping back by rs along the normal
        // removes the sphere's share and leaves the hull's own rounding.
        if (qv_Ray_IntersectCapsule(s, d, hull.points[edge.a], hull.points[edge.b], big_r, &point, &normal, &t) > 0) {
            *out_point = AddScaled(point, normal, -rs);
            *out_normal = normal;
            *out_fraction = t;
            return -2;
        }
    }
    return fallback;
}

}  // namespace

// Returns 0 for no contact, −1 when the start is inside the unpushed planes, −2 for an edge hit,
// or the entered plane's index plus one. Point and normal are meaningful only for −2 and positive
// results.
int qv_Sphere_CastPolyhedron(const qvV3& s, const qvV3& e, float rh, float rs, const qvForm& hull, qvV3* out_point,
                             qvV3* out_normal, float* out_fraction, bool test_edges, const std::uint8_t* vertex_codes) {
    QV_ASSERT_MSG(out_fraction, "qv_Sphere_CastPolyhedron needs its out fraction");
    *out_fraction = 2.0f;
    const qvPolyhedron& h = hull.poly;
    if (h.num_planes <= 0 || !h.planes) return 0;
    const float big_r = rh + rs;
    const qvV3 d = Sub(e, s);
    // The part of the step inside all the pushed planes is kept as t_in to t_out. Planes met
    // head-on can only raise t_in, and planes being left can only lower t_out.
    float t_in = 0.0f, t_out = 1.0f;
    int enter = -1;
    bool inside_pushed = true, inside_proper = true;

    for (int i = 0; i < h.num_planes; ++i) {
        const qvPlane& p = h.planes[i];
        const float den = Dot(p.n, d);
        const float ns = Dot(p.n, s);
        const float sp = ns - big_r;
        // Negative while the centre is outside the pushed plane. A start 5 above the plane with
        // big_r 1 gives −4, and with den −8 the entry is at 0.5.
        const float dist = p.d - sp;
        if (sp > p.d) {
            inside_pushed = inside_proper = false;
        } else if (ns > p.d) {
            inside_proper = false;
        }
        if (den < 0.0f) {
            // This is dist / den >= t_in without the division; den is negative, so the comparison
            // turns round. The same reading makes den > dist mean an entry beyond 1.
            if (dist <= den * t_in) {
                // Its entry is not before the latest so far; beyond the step it must end within the skin.
                if (den > dist && std::fabs(p.d - (Dot(p.n, e) - big_r)) > kQvSweepSkin) return 0;
                t_in = dist / den;
                enter = i;
            }
        } else if (den > 0.0f) {
            // Here den is positive, so the test reads dist / den <= t_out and keeps the earliest
            // exit.
            if (dist <= den * t_out) {
                if (dist < 0.0f) return 0;  // outside this plane and leaving it
                t_out = dist / den;
            }
        }
    }
    // Entering after leaving is a miss. An entry beyond 1 always exceeds t_out, which starts at 1,
    // so it is exempted here to keep the resting contact within the skin that was let through
    // above.
    if (t_in > t_out && t_in <= 1.0f) return 0;

    int fallback = 0;
    // Being inside every pushed plane does not prove a touch: pushed planes meet in sharp corners
    // that stick out past the rounded hull, so the edges may still be reached later in the step.
    if (inside_pushed) {
        fallback = inside_proper ? -1 : 0;
        if (!test_edges) return fallback;
        return qvLssRoundedEdges(s, d, big_r, rs, h, vertex_codes, out_point, out_normal, out_fraction, fallback);
    }
    // Reached when the start is outside only planes that run parallel to the path, or when there
    // is no movement, so no plane is ever entered.
    if (enter < 0) return 0;

    const qvPlane& face = h.planes[enter];
    // For an entry beyond the step the end centre is projected onto the face; otherwise the centre
    // at t_in is brought back by almost the full reach. Either way the result can be checked
    // against the other planes.
    const qvV3 contact = t_in > 1.0f ? AddScaled(e, face.n, face.d - Dot(face.n, e))
                                     : AddScaled(AddScaled(s, d, t_in), face.n, -kQvLssContactInset * big_r);
    for (int j = 0; j < h.num_planes; ++j) {
        if (j == enter || Dot(h.planes[j].n, contact) <= h.planes[j].d) continue;
        // The pushed face's entry lies beyond the hull's side: an edge or a corner is met first.
        if (!test_edges) return 0;
        const float den = Dot(face.n, d);
        const float t_centre = (face.d - Dot(face.n, s)) / den;
        if (t_centre <= 1.0f && t_centre < t_out) {
            *out_point = AddScaled(s, d, t_in);
            *out_fraction = t_centre;
            *out_normal = face.n;
            return enter + 1;
        }
        return qvLssRoundedEdges(s, d, big_r, rs, h, vertex_codes, out_point, out_normal, out_fraction, 0);
    }
    *out_point = AddScaled(contact, face.n, hull.poly.rounding);
    *out_fraction = t_in;
    *out_normal = face.n;
    // The fraction returned with this may be slightly above 1 when the path stopped within the
    // skin of the face.
    return enter + 1;
}

// ---- Box and hull faces ----------------------------------------------------------------------------------

int qv_Sphere_CastAlignedCuboidFaces(const qvForm& box, const qvV3& s, float radius, const qvV3& e, qvV3* out_point,
                                     qvV3* out_normal, float* out_fraction) {
    QV_ASSERT_MSG(out_fraction, "qv_Sphere_CastAlignedCuboidFaces needs its out fraction");
    *out_fraction = kQvSweepNothing;
    const qvBox& b = box.poly.bounds;
    const float reach = radius + kQvSweepSkin;
    bool outside = false;
    for (int j = 0; j < 3; ++j) {
        const float sj = Comp(s, j), ej = Comp(e, j), hi = Comp(b.max, j) + reach, lo = Comp(b.min, j) - reach;
        // Both ends beyond the same side of one slab means the straight path never enters it, so
        // no face can be reached.
        if ((sj > hi && ej > hi) || (sj < lo && ej < lo)) return 0;
        if (sj > hi || sj < lo) outside = true;
    }
    // The comparisons are strict, so a start lying exactly on a face does not count as inside and
    // can go on to the face tests.
    if (!outside && s.x > b.min.x && s.x < b.max.x && s.y > b.min.y && s.y < b.max.y && s.z > b.min.z &&
        s.z < b.max.z)
        return -1;

    const qvV3 d = Sub(e, s);
    for (int j = 0; j < 3; ++j) {
        const float sj = Comp(s, j), ej = Comp(e, j);
        for (int side = 0; side < 2; ++side) {
            // The face moved outwards by the radius, so the sphere touches the face exactly when
            // its centre crosses this plane.
            const float plane = side == 0 ? Comp(b.min, j) - radius : Comp(b.max, j) + radius;
            const float dir = side == 0 ? 1.0f : -1.0f;  // into the box
            // The start must be strictly outside the pushed plane, and the end must pass it or
            // stop less than the skin short of it.
            const bool approaching = side == 0 ? (sj < plane && ej > plane - kQvSweepSkin)
                                               : (sj > plane && ej < plane + kQvSweepSkin);
            if (!approaching) continue;
            qvV3 point;
            float f;
            if (side == 0 ? ej <= plane : ej >= plane) {
                point = e;  // ends within the skin before the face
                f = 1.0f;
            } else {
                // The divisor cannot be zero, since the start is before the plane and the end
                // beyond it. With min 10 and radius 1 the plane is at 9; moving from 5 to 13 gives
                // 4 / 8 = 0.5, and adding the radius back puts the point at 10.
                f = (plane - sj) / (ej - sj);
                point = AddScaled(s, d, f);
                CompRef(point, j) += dir * radius;
            }
            // The two remaining axes, found by wrapping round: for j = 2 they are 0 and 1.
            const int a1 = (j + 1) % 3, a2 = (j + 2) % 3;
            if (Comp(point, a1) < Comp(b.min, a1) || Comp(point, a1) > Comp(b.max, a1) ||
                Comp(point, a2) < Comp(b.min, a2) || Comp(point, a2) > Comp(b.max, a2))
                continue;
            *out_fraction = f;
            *out_normal = {0.0f, 0.0f, 0.0f};
            CompRef(*out_normal, j) = dir;
            *out_point = point;
            return 1;
        }
    }
    return 0;
}

// Reports through the fraction alone, which stays at kQvSweepNothing on a miss. The normal is the
// plane's negated, so it points from the sphere into the hull.
void qv_Sphere_CastPolyhedronFaces(const qvForm& hull, const qvV3& s, float radius, const qvV3& e, qvV3* out_point,
                                   qvV3* out_normal, float* out_fraction) {
    QV_ASSERT_MSG(out_fraction, "qv_Sphere_CastPolyhedronFaces needs its out fraction");
    *out_fraction = kQvSweepNothing;
    const qvPolyhedron& h = hull.poly;
    for (int i = 0; i < h.num_planes; ++i) {
        const qvPlane& p = h.planes[i];
        // A single plane that keeps both ends out by more than the skin separates the whole path,
        // because distance to a plane changes linearly along it.
        if (p.d - Dot(p.n, s) + radius < -kQvSweepSkin && p.d - Dot(p.n, e) + radius < -kQvSweepSkin) return;
    }
    for (int j = 0; j < h.num_planes; ++j) {
        const qvPlane& p = h.planes[j];
        const float depth_s = p.d - Dot(p.n, s) + radius, depth_e = p.d - Dot(p.n, e) + radius;
        // Only a plane the centre starts outside of can be the touching face; the end may fall
        // short of it by less than the skin.
        if (!(depth_e > -kQvSweepSkin && depth_s < 0.0f)) continue;
        float f;
        qvV3 centre;
        if (depth_e < 0.0f) {
            f = 1.0f;
            centre = e;
        } else {
            // Depths have opposite signs here, or the end depth is zero, so the divisor is not
            // zero. Depths −3 and 1 give −3 / −4 = 0.75.
            f = depth_s / (depth_s - depth_e);
            centre = Add(Scale(s, 1.0f - f), Scale(e, f));
        }
        const qvV3 point = AddScaled(centre, p.n, -radius);
        bool inside = true;
        for (int k = 0; k < h.num_planes && inside; ++k) {
            // The skin of slack keeps a touch on the hull's border from being lost to rounding.
            // The touched plane itself is skipped.
            if (k != j && h.planes[k].d - Dot(h.planes[k].n, point) < -kQvSweepSkin) inside = false;
        }
        if (inside) {
            *out_fraction = f;
            *out_normal = Neg(p.n);
            *out_point = point;
            return;
        }
    }
}

// ---- Points ----------------------------------------------------------------------------------------------

void qv_Sphere_TouchPoint(const qvV3& p, const qvV3& q, float radius, qvV3* out_normal, float* out_fraction) {
    const qvV3 pq = Sub(q, p);
    const float a = Len2(pq);
    const float band = (radius + kQvSweepSkin) * (radius + kQvSweepSkin);
    // Only the thin shell between the radius and the radius plus the skin counts. A deeper overlap
    // leaves the outputs alone, as does a point farther away.
    if (a < band && a > radius * radius) {
        *out_normal = Unit(pq);
        *out_fraction = 1.0f;
    }
}

void qv_Sphere_CastPoint(const qvV3& c, const qvV3& s, float radius, const qvV3& e, qvV3* out_normal,
                         float* out_fraction) {
    QV_ASSERT_MSG(out_fraction, "qv_Sphere_CastPoint needs its out fraction");
    *out_fraction = kQvSweepNothing;
    const qvV3 d = Sub(e, s);
    const float v = Len2(d);
    const float r2 = radius * radius;
    // With almost no movement the divisions by v would be unstable, so only the end pose is
    // tested.
    if (v >= kQvLssNearZero) {
        const qvV3 sc = Sub(s, c);
        // The fraction of closest approach, with m the squared distance there. For s (−5,0,0), e
        // (5,0,0), c (0,0.6,0) and radius 1, p is 0.5 and m 0.36.
        const float p = -Dot(sc, d) / v;
        const float m = Len2(sc) - p * p * v;
        // The path's end is on this line and so cannot be closer than m allows, which means the
        // resting test could not succeed either.
        if (m > (radius + kQvSweepSkin) * (radius + kQvSweepSkin)) return;
        if (m <= r2) {
            // The smaller root is the first touch; in the example above it is 0.5 − sqrt(0.64 /
            // 100) = 0.42. A negative value means that moment lies before the step, and the end
            // pose then decides.
            const float t = p - std::sqrt((r2 - m) / v);
            if (t >= 0.0f && t <= 1.0f) {
                *out_fraction = t;
                *out_normal = Unit(Sub(c, AddScaled(s, d, t)));
                return;
            }
        }
    }
    qv_Sphere_TouchPoint(e, c, radius, out_normal, out_fraction);
}

// ---- Level edges -----------------------------------------------------------------------------------------

void qv_Sphere_CastEdgeEnd(const qvV3& p, const qvV3& s, const qvV3& v, float r, qvV3* out_point, qvV3* out_normal,
                           float* out_fraction) {
    QV_ASSERT_MSG(out_point && out_normal && out_fraction, "qv_Sphere_CastEdgeEnd needs its out point and out normal and out fraction");
    const float vv = Len2(v);
    if (vv <= 0.0f) return;
    const qvV3 ps = Sub(p, s);
    const float pp = Dot(ps, v) / vv;
    const float m = Len2(ps) - pp * pp * vv;
    if (m > r * r) return;
    const float t = pp - std::sqrt((r * r - m) / vv);
    if (t < 0.0f || t > 1.0f) return;
    *out_point = p;
    *out_normal = Unit(Sub(p, AddScaled(s, v, t)));
    *out_fraction = t;
}

void qv_Sphere_TouchEdgeAtEnd(const qvV3& p0, const qvV3& p1, const qvV3& e, float r, qvV3* out_point,
                              qvV3* out_normal, float* out_fraction) {
    const qvV3 a = Sub(p1, p0);
    const float aa = Len2(a);
    // A zero-length edge is treated as the point p0, which avoids dividing by zero. Clamping u
    // afterwards makes the ends act as points too.
    float u = aa > 0.0f ? Dot(Sub(e, p0), a) / aa : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    const qvV3 q = AddScaled(p0, a, u);
    const float dist2 = Len2(Sub(q, e));
    // The upper limit is (r + skin)² without its skin² term, which saves a square root and is
    // marginally tighter.
    if (dist2 > r * r && dist2 < 2.0f * r * kQvSweepSkin + r * r) {
        *out_point = q;
        *out_normal = Unit(Sub(q, e));
        *out_fraction = 1.0f;
    }
}

void qv_Sphere_CastEdge(const qvV3& p0, const qvV3& p1, const qvV3& s, const qvV3& e, const qvForm& sphere,
                        qvV3* out_point, qvV3* out_normal, float* out_fraction, std::uint8_t code_p0,
                        std::uint8_t code_p1) {
    QV_ASSERT_MSG(out_fraction, "qv_Sphere_CastEdge needs its out fraction");
    *out_fraction = kQvSweepNothing;
    const float r = sphere.sphere.radius, r2 = sphere.sphere.radius_squared;
    const qvV3 a = Sub(p1, p0);
    const float aa = Len2(a);
    const qvV3 v = Sub(e, s);
    if (aa > 0.0f) {
        // Removing the parts along the edge turns the problem into a point against a circle, as
        // seen looking down the edge.
        const qvV3 v_perp = Perp(v, a, aa);
        const qvV3 w_perp = Perp(Sub(p0, s), a, aa);
        const float vv = Len2(v_perp);
        if (vv >= kQvLssNearZero) {
            const float k = Dot(w_perp, v_perp) / vv;
            const float m = Len2(w_perp) - k * k * vv;
            // This is the same band as in qv_Sphere_TouchEdgeAtEnd. The distance to the endless
            // line is a lower bound for the end pose as well, so nothing remains to test.
            if (m > 2.0f * r * kQvSweepSkin + r2) return;
            if (m <= r2) {
                const float t = k - std::sqrt((r2 - m) / vv);
                const qvV3 centre = AddScaled(s, v, t);
                // Where the touch falls along the edge, 0 at p0 and 1 at p1. It is checked before
                // t because a path meeting the endless line beyond an end can still reach that
                // end's sphere later.
                const float u = Dot(Sub(centre, p0), a) / aa;
                if (u < 0.0f || u > 1.0f) {
                    const bool at_start = u < 0.0f;
                    // Bit 0x80 in an end's code turns off the sphere test for that end; the
                    // resting test below still runs.
                    if (!((at_start ? code_p0 : code_p1) & 0x80)) {
                        qv_Sphere_CastEdgeEnd(at_start ? p0 : p1, s, v, r, out_point, out_normal, out_fraction);
                        // The end test leaves the preset fraction in place on a miss, so the value
                        // itself shows whether a contact was written.
                        if (*out_fraction < 2.0f) return;
                    }
                } else if (t >= 0.0f && t <= 1.0f) {
                    *out_point = AddScaled(p0, a, u);
                    *out_normal = Unit(Sub(*out_point, centre));
                    *out_fraction = t;
                    return;
                }
            }
        }
    }
    // Also handles a degenerate edge, movement along the edge, and a first touch outside the step.
    qv_Sphere_TouchEdgeAtEnd(p0, p1, e, r, out_point, out_normal, out_fraction);
}

// ---- Level faces -----------------------------------------------------------------------------------------

void qv_Sphere_CastFaceAtDistances(const qvFace& face, const qvV3& s, float radius, const qvV3& e, qvV3* out_point,
                                   qvV3* out_normal, float* out_fraction, float dist_s, float dist_e) {
    QV_ASSERT_MSG(out_point && out_normal, "qv_Sphere_CastFaceAtDistances needs its out point and out normal");
    QV_ASSERT_MSG(out_fraction, "qv_Sphere_CastFaceAtDistances needs its out fraction");
    *out_fraction = kQvSweepNothing;
    if (face.flags & kQvFace_Special) return;
    qvV3 n = face.normal;
    if (dist_s < 0.0f) {
        // A start behind the face counts only for a double-sided face and with the sphere clear of
        // the plane. Negating the normal and both distances then lets the rest treat it as a start
        // in front.
        if (dist_s > -radius || !qvLssTwoSided(face)) return;
        n = Neg(n);
        dist_s = -dist_s;
        dist_e = -dist_e;
    } else if (dist_s < radius) {
        return;  // already touching in front: the resting tests deal with it
    }
    if (dist_e > radius + kQvSweepSkin) return;
    // Radius 1 with distances 5 and −3 gives −4 / −8 = 0.5. An end inside the skin gives a value
    // beyond 1 when approaching, which the clamp turns into a contact at the end pose.
    float t = (radius - dist_s) / (dist_e - dist_s);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const qvV3 centre = AddScaled(s, Sub(e, s), t);
    // The centre dropped onto the plane along the normal; a vertex serves as the plane's reference
    // point.
    const qvV3 foot = AddScaled(centre, n, Dot(Sub(face.vertices[0], centre), n));
    if (!qv_Face_FootInside(face, foot)) return;
    *out_fraction = t;
    *out_normal = n;
    *out_point = AddScaled(centre, n, -radius);
}

// The return value tells only which side the path stayed on: 1 in front, −1 behind, 0 for neither.
// A 0 does not mean a hit, so the fraction has to be read.
int qv_Sphere_CastFace(const qvFace& face, const qvV3& s, float radius, const qvV3& e, qvV3* out_point,
                       qvV3* out_normal, float* out_fraction) {
    const float dist_s = Dot(face.normal, s) - face.planeDistance;
    const float dist_e = Dot(face.normal, e) - face.planeDistance;
    const float reach = radius + kQvSweepSkin;
    if (dist_s > reach && dist_e > reach) {
        *out_fraction = kQvSweepNothing;
        return 1;
    }
    if (dist_s < -reach && dist_e < -reach) {
        *out_fraction = kQvSweepNothing;
        return -1;
    }
    qv_Sphere_CastFaceAtDistances(face, s, radius, e, out_point, out_normal, out_fraction, dist_s, dist_e);
    return 0;
}

void qv_Segment_CastFace(const qvV3& s, const qvV3& d, const qvFace& face, qvV3* out_normal, float* out_fraction,
                         qvV3* out_point) {
    QV_ASSERT_MSG(out_normal && out_point, "qv_Segment_CastFace needs its out normal and out point");
    QV_ASSERT_MSG(out_fraction, "qv_Segment_CastFace needs its out fraction");
    *out_fraction = kQvSweepNothing;
    const float nd = Dot(face.normal, d);
    if (nd > 0.0f && !qvLssTwoSided(face)) return;
    float g = Dot(face.normal, s) - face.planeDistance;
    float h = nd;
    // An approach from behind a double-sided face is mirrored, so that g is the distance on the
    // approach side and h is negative.
    if (nd > 0.0f) {
        g = -g;
        h = -nd;
    }
    // Rejects a start already past the plane, an end short of it by more than the skin, and
    // movement parallel to it. As h is negative, kQvSweepSkin − h is the skin plus the distance
    // covered.
    if (g < 0.0f || g > kQvSweepSkin - h || h == 0.0f) return;
    // A distance of 2 with h −8 gives 0.25. Stopping within the skin gives a value above 1, which
    // is cut to 1, and the hit point then lies just off the plane.
    float t = -g / h;
    if (t > 1.0f) t = 1.0f;
    const qvV3 hit = AddScaled(s, d, t);
    if (!qvLssPointInsideScaled(face, hit)) return;
    *out_fraction = t;
    *out_point = hit;
    *out_normal = nd > 0.0f ? Neg(face.normal) : face.normal;
}

// All points share the displacement d, so one normal serves every hit. Returns 1 if at least one
// point hits.
int qv_Points_CastFace(int count, const qvFace& face, const qvV3* points, const qvV3& d, qvV3* out_normal,
                       float* out_fractions) {
    // Entries past the limit are never written, so the caller must not read fractions for them.
    if (count > kQvPointsCastFaceMax) count = kQvPointsCastFaceMax;
    const float nd = Dot(face.normal, d);
    // This return happens before the loop and leaves out_fractions untouched, so the result has to
    // be checked first.
    if ((nd > 0.0f && !qvLssTwoSided(face)) || std::fabs(nd) < kQvLssBundleNearZero) return 0;
    int result = 0;
    for (int k = 0; k < count; ++k) {
        const float o = Dot(face.normal, Sub(points[k], face.vertices[0]));
        float f = kQvSweepNothing;
        if (nd > 0.0f ? o <= 0.0f : o >= 0.0f) {
            // The side test makes f zero or positive, but it is not capped at 1: a point 3 from
            // the plane with nd −2 gets 1.5.
            f = -o / nd;
            if (!qvLssPointInsideScaled(face, AddScaled(points[k], d, f))) f = kQvSweepNothing;
        }
        out_fractions[k] = f;
        if (f != kQvSweepNothing) {
            *out_normal = nd > 0.0f ? Neg(face.normal) : face.normal;
            result = 1;
        }
    }
    return result;
}

// ---- Moving hull and disc --------------------------------------------------------------------------------

int qv_Sphere_CastMovingPolyhedron(const qvV3& p, const qvForm& hull, float radius, const qvMovingPlane* faces,
                                   qvV3* out_normal, float* out_fraction) {
    QV_ASSERT_MSG(out_normal && out_fraction, "qv_Sphere_CastMovingPolyhedron needs its out normal and out fraction");
    const int count = hull.poly.num_planes;
    int best_face = -1;
    float best = 0.0f;
    for (int i = 0; i < count; ++i) {
        const qvMovingPlane& f = faces[i];
        const float gap = Dot(f.start.n, p) - f.start.d;
        // Planes the sphere already overlaps cannot be the one reached last. If this holds for all
        // of them, no face is chosen and 0 is returned.
        if (gap < radius) continue;
        // The change in gap over the step, negative when the plane approaches. With radius 1 and a
        // gap going from 5 to 0, need is −4 and rate −5, so the plane is reached at 0.8.
        const float rate = Dot(p, Sub(f.end.n, f.start.n)) - (f.end.d - f.start.d);
        const float need = f.start.d - Dot(f.start.n, p) + radius;
        // A plane that keeps its distance never reaches the sphere unless it touches already.
        const float at = rate != 0.0f ? need / rate : (need == 0.0f ? 0.0f : FLT_MAX);
        if (at > 1.0f && Dot(f.end.n, p) - f.end.d > radius + kQvSweepSkin) return 0;  // separated by this face
        // Contact needs every plane to have been reached, so the latest one decides the moment and
        // the touching face.
        if (best_face < 0 || at > best) {
            best = at;
            best_face = i;
        }
    }
    // A negative best means the chosen planes are all moving away from the sphere.
    if (best_face < 0 || !(best >= 0.0f)) return 0;
    const float f = best > 1.0f ? 1.0f : best;
    const qvMovingPlane& face = faces[best_face];
    const qvV3 n = AddScaled(face.start.n, Sub(face.end.n, face.start.n), f);
    const qvV3 touch = AddScaled(p, n, -radius);
    // The touching spot must lie behind the other planes as they stand at fraction f, not at the
    // start; otherwise it is beyond the face's border.
    for (int j = 0; j < count; ++j) {
        if (j == best_face) continue;
        const qvMovingPlane& o = faces[j];
        const qvV3 nj = AddScaled(o.start.n, Sub(o.end.n, o.start.n), f);
        const float dj = o.start.d + f * (o.end.d - o.start.d);
        if (Dot(nj, touch) - dj > 0.0f) return 0;
    }
    *out_normal = Unit(n);
    *out_fraction = f;
    return 1;
}

// The axis must have unit length, since its part is subtracted from the normal without dividing.
int qv_Disc_IntersectFace(const qvFace& face, const qvV3& centre, float radius, const qvV3& axis, qvV3* out_point,
                          qvV3* out_normal) {
    QV_ASSERT_MSG(out_point && out_normal, "qv_Disc_IntersectFace needs its out point and out normal");
    const qvV3& n = face.normal;
    const float h = Dot(n, centre) - face.planeDistance;
    if (std::fabs(h) > radius) return 0;
    // The direction within the disc that climbs most steeply away from the face. It vanishes when
    // the disc is parallel to the face, and no contact is given then.
    qvV3 g = AddScaled(n, axis, -Dot(n, axis));
    if (Len2(g) < kQvEpsilonSquared) return 0;
    g = Unit(g);
    // The signed distance along g from the centre to the line where the disc's plane cuts the
    // face's plane. Beyond the radius, that line misses the disc.
    const float c = -h / Dot(n, g);
    if (std::fabs(c) > radius) return 0;

    qvV3 crossing[2], direction[2];
    int found = 0;
    for (int k = 0; k < 3 && found < 2; ++k) {
        const qvV3& a = face.vertices[k];
        const qvV3& b = face.vertices[(k + 1) % 3];
        const float sa = Dot(axis, Sub(a, centre)), sb = Dot(axis, Sub(b, centre));
        // An edge counts only when its ends are strictly on opposite sides of the disc's plane, so
        // the divisor sa − sb is never zero. Values 1 and −3 put the crossing a quarter of the way
        // along.
        if (sa * sb >= 0.0f) continue;
        direction[found] = Sub(b, a);
        crossing[found] = AddScaled(a, direction[found], sa / (sa - sb));
        ++found;
    }
    if (found < 2) return 0;
    // Runs along the line shared by the two planes, so the offsets place both crossings on that
    // line relative to the centre.
    const qvV3 w = Cross(g, axis);
    const float off0 = Dot(w, Sub(crossing[0], centre)), off1 = Dot(w, Sub(crossing[1], centre));
    // Opposite signs mean the line's nearest point to the centre lies between the crossings,
    // inside the triangle.
    if (off0 * off1 < 0.0f) {
        *out_point = AddScaled(centre, g, c);
        *out_normal = n;
        return 1;
    }
    // Otherwise the nearer crossing is the closest spot of the triangle on that line, and it must
    // lie within the disc: c and off are the two legs of its distance.
    const int k = off1 * off1 <= off0 * off0 ? 1 : 0;
    const float off = k ? off1 : off0;
    if (c * c + off * off > radius * radius) return 0;
    qvV3 normal = Unit(Cross(direction[k], w));
    if (Dot(normal, g) < 0.0f) normal = Neg(normal);
    *out_point = crossing[k];
    *out_normal = normal;
    return 1;
}
