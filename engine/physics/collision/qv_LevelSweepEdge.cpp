// Continuous contacts of points and spheres with moving edges and capsule axes.
#include "engine/physics/collision/qv_LevelSweepEdge.h"

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_LevelSweepMaths.h"
#include "engine/physics/collision/qv_LevelSweepSphere.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_UnitRoots.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

using namespace qv_lsm;

namespace {

// Both tolerances are compared with squared lengths, so they bound the square of a length or of a
// cross product and not the length itself.
constexpr float kQvLseNearZero = kQvEpsilon;
constexpr float kQvLseParallel = kQvEpsilonSquared;
// Fractions above 1 mark contacts found only by testing the end pose. They compare greater than
// the fraction of a contact found inside the step, which lies between 0 and 1.
constexpr float kQvLseVertexEndRest = 1.05f;
constexpr float kQvLseAxisRest = 1.01f;
constexpr int kQvLseKindVertexFace = 5;
constexpr int kQvLseWorldKindFaceVertex = 2;
constexpr int kQvLseWorldKindFaceEdge = 4;

// Start pose of the step. Points and directions converted through it belong to the body as it
// stood before moving.
const qvM34& qvLseStart(const qvPhysicsObject* body) { return body->worldMatrix; }
// A null targetMatrix means the body has no separate end pose, so the start pose serves for both
// and the body counts as still during the step.
const qvM34& qvLseEnd(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

// A direction of the body's frame as a world unit vector at fraction t of the step.
qvV3 qvLseBlendToWorld(const qvV3& n, const qvPhysicsObject* body, float t) {
    // Normalised again after the blend, because a mix of two differently turned unit vectors is
    // shorter than 1.
    return Unit(qv_Body_BlendToWorld(n, body, t));
}
// A world direction in the body's frame at fraction t of the step.
qvV3 qvLseBlendToFrame(const qvV3& n, const qvPhysicsObject* body, float t) {
    // The direction is taken into the frame at both poses and the two results are mixed linearly.
    // At t = 0 only the start pose counts, at t = 1 only the end pose.
    return Unit(Add(Scale(DirToFrame(n, qvLseStart(body)), 1.0f - t), Scale(DirToFrame(n, qvLseEnd(body)), t)));
}
// A point of one body's frame in another's, through both start poses (or both end poses).
qvV3 qvLseCarry(const qvV3& p, const qvPhysicsObject* from, const qvPhysicsObject* to) {
    return ToFrame(ToWorld(p, qvLseStart(from)), qvLseStart(to));
}
qvV3 qvLseCarryAtEnd(const qvV3& p, const qvPhysicsObject* from, const qvPhysicsObject* to) {
    return ToFrame(ToWorld(p, qvLseEnd(from)), qvLseEnd(to));
}

// Adds a contact to the world pass list and returns the new count. The face comes from the shared
// world state, so the caller's current face must be set there before a sweep that can end here.
int qvLseWorldInsert(const qvV3& point, float fraction, const qvV3& normal, qvPhysicsObject* body, int kind,
                     int count) {
    qvWorldCollisionState& world = qv_World_GetState();
    return qv_WorldContact_Insert(world.list, count, point, fraction, normal, body, kind, world.face, nullptr);
}

void qvLseClear(qvPhysicsContact* record) { *record = qvPhysicsContact{}; }

// The quartic of a vertex against a moving edge, growing the reach by the skin over the step.
float qvLseVertexQuartic(float c[5], const qvV3& p, const qvV3& s0, const qvV3& e0, const qvV3& vs, const qvV3& de,
                         float r) {
    const qvV3 w = Sub(p, s0);
    // The reach is r + 0.01·t, whose square is r² + 0.02·r·t + 1e-4·t². The last two terms are
    // taken off the linear and quadratic coefficients here and two lines below. With r = 0.5 the
    // squared reach grows from 0.25 to 0.2601, which is 0.51², at the end of the step.
    const float f = -2.0f * Dot(w, vs) - 0.02f * r;
    const float g = Len2(w) - r * r;
    const float b = Len2(vs) - 1e-4f;
    // The three k terms expand (w − vs·t)·(e0 + de·t), the projection of the vertex offset on the
    // moving edge. The constant one is returned, so the caller can find where along the edge the
    // vertex starts without computing it again.
    const float cc = -Dot(vs, de);
    const float d = 2.0f * Dot(e0, de);
    const float u = Dot(w, de) - Dot(vs, e0);
    const float k = Dot(w, e0);
    qv_Quartic_FromProducts(c, g, f, b, Len2(e0), d, Len2(de), k, u, cc);
    return k;
}

}  // namespace

// Expands (g0 + g1·t + g2·t²)(e0 + e1·t + e2·t²) − (k0 + k1·t + k2·t²)², highest power first. With
// g the squared offset less the squared reach, e the squared edge length and k their dot product,
// the value is (line distance² − reach²)·edge length². Hence out[4] below zero means the start is
// already within reach of the infinite line.
void qv_Quartic_FromProducts(float out[5], float g0, float g1, float g2, float e0, float e1, float e2, float k0,
                             float k1, float k2) {
    out[0] = g2 * e2 - k2 * k2;
    out[1] = g2 * e1 + g1 * e2 - 2.0f * k2 * k1;
    out[2] = g2 * e0 + g0 * e2 + g1 * e1 - (2.0f * k2 * k0 + k1 * k1);
    out[3] = g1 * e0 + g0 * e1 - 2.0f * k1 * k0;
    out[4] = g0 * e0 - k0 * k0;
}

// ---- Spheres and moving points ------------------------------------------------------------------------

void qv_Contact_FillSpherePoint(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3& c,
                                qvPhysicsContact* record, float r, bool keep_point) {
    // The record is input as well as output: pointA must hold the touched point, and with a body_a
    // the fraction must be set too, since the normal is blended at that fraction.
    QV_ASSERT_MSG(record, "qv_Contact_FillSpherePoint needs its record");
    const qvV3 q = record->pointA;
    const qvV3 u = Unit(Sub(c, q));
    // Without body_a the centre and point are world positions, and the results go into body_b's
    // frame at its start pose. pointB is left untouched in this case.
    if (!body_a) {
        record->normalA = DirToFrame(Neg(u), qvLseStart(body_b));
        record->pointA = ToFrame(keep_point ? q : AddScaled(q, u, -r), qvLseStart(body_b));
        return;
    }
    // With body_a the centre and point are in body_a's frame. pointA stays in that frame, the
    // normal becomes a world direction, and pointB is the same place seen from body_b at the start
    // poses.
    const qvV3 point = keep_point ? q : AddScaled(q, u, r);
    record->normalA = qvLseBlendToWorld(u, body_a, record->fraction);
    record->pointA = point;
    record->pointB = qvLseCarry(point, body_a, body_b);
}

// Resting test for the last position of the point. It accepts only the thin shell from the sphere
// surface out to the skin; a point that ends deeper inside gives no contact here.
int qv_Sphere_TouchMovingPointAtEnd(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3& c, const qvV3& q0,
                                    const qvV3& v, qvPhysicsContact* record, float r, bool keep_point) {
    QV_ASSERT_MSG(record, "qv_Sphere_TouchMovingPointAtEnd needs its record");
    const qvV3 q1 = Add(q0, v);
    const float d2 = Len2(Sub(q1, c));
    if (d2 < r * r || d2 > r * r + kQvSweepSkin * r) return 0;
    record->fraction = kQvLseVertexEndRest;
    record->pointA = q1;
    qv_Contact_FillSpherePoint(body_a, body_b, c, record, r, keep_point);
    return 1;
}

// The sphere stands still at c while the point runs from q0 to q0 + v. Returns 1 with the record
// filled at the first touch, or 0. A path that gives no crossing inside the step still gets the
// resting test at its end.
int qv_Sphere_SweepMovingPoint(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3& c, const qvV3& q0,
                               const qvV3& v, qvPhysicsContact* record, float r, bool keep_point) {
    const float band = r * r + kQvSweepSkin * r;
    const qvV3 cq = Sub(c, q0);
    const float m = Len2(cq);
    const float l = Dot(v, cq);
    if (m < band) {
        // The point starts inside the skin. If it moves away, or is already below the surface,
        // there is no new contact; otherwise it touches at fraction 0.
        if (l < 0.0f || m < r * r) return 0;
        record->fraction = 0.0f;
        record->pointA = q0;
        qv_Contact_FillSpherePoint(body_a, body_b, c, record, r, keep_point);
        return 1;
    }
    const float vv = Len2(v);
    // m − l is the end offset projected on the start offset, times the start distance. While that
    // projection stays above r the path cannot reach the sphere, so no root is needed. With
    // distance 10, r = 1 and a straight motion of 5: m = 100, l = 50, and 50² > 1·100 holds.
    const bool ends_before = (m - l) > 0.0f && (m - l) * (m - l) > r * r * m;
    if (l >= 0.0f && !ends_before && vv > 0.0f) {
        // p is the fraction of closest approach and closest the squared distance there. For
        // distance 10, r = 1 and a straight motion of 9.5, p = 1.0526, closest = 0 and t = 1.0526
        // − 1/9.5 = 0.947, where the point has covered 9 units.
        const float p = l / vv;
        const float closest = m - p * p * vv;
        if (closest > band) return 0;
        // A path that passes through the skin but misses the surface has closest above r².
        // Clamping s to 0 keeps the square root real and places the contact at the closest
        // approach.
        const float s = std::fmax(0.0f, r * r - closest);
        if (p * p * vv >= s) {
            const float t = p - std::sqrt(s / vv);
            if (t >= 0.0f && t <= 1.0f) {
                record->fraction = t;
                record->pointA = AddScaled(q0, v, t);
                qv_Contact_FillSpherePoint(body_a, body_b, c, record, r, keep_point);
                return 1;
            }
        }
    }
    return qv_Sphere_TouchMovingPointAtEnd(body_a, body_b, c, q0, v, record, r, keep_point);
}

// With a body_a the record goes to that body's contacts against body_b. Without one it becomes a
// world contact of kind 4 on body_b. Both ways return the updated count.
int qv_Contact_RecordCandidate(const qvPhysicsContact& record, qvPhysicsObject* body_a, qvPhysicsObject* body_b,
                               int count) {
    if (body_a) return qv_Contact_InsertRecord(body_a, record, body_b, count);
    return qvLseWorldInsert(record.pointA, record.fraction, record.normalA, body_b, kQvLseWorldKindFaceEdge, count);
}

// ---- Vertices against a moving edge -----------------------------------------------------------------------

namespace {

// The vertex against the edge end at the start (parameter ≤ 0) or at the far end.
int qvLseVertexAgainstEnd(bool start_end, const qvV3& p, const qvV3& s0, const qvV3& e0, const qvV3& vs,
                          const qvV3& de, float r, qvPhysicsObject* vertex_body, qvPhysicsObject* edge_body,
                          int count) {
    qvPhysicsContact record;
    // The sweep does not fill every field in the world case, so the record is cleared to keep
    // stack contents out of it.
    qvLseClear(&record);
    const qvV3 end = start_end ? s0 : Add(s0, e0);
    // The far end moves by the start's motion plus the change of the edge vector, so vs + de is
    // its full displacement.
    const qvV3 motion = start_end ? vs : Add(vs, de);
    // The vertex takes the part of the fixed sphere with radius r and the edge end is the moving
    // point. keep_point makes pointA the end itself, not a point shifted by r.
    if (!qv_Sphere_SweepMovingPoint(vertex_body, edge_body, p, end, motion, &record, r, true)) return count;
    return qv_Contact_RecordCandidate(record, vertex_body, edge_body, count);
}

}  // namespace

// Sweeps the edge s0 + e0, whose start moves by vs and whose vector changes by de, past each
// vertex not marked in skip. With a vertex_body all inputs are in that body's frame and contacts
// go to the pair list; with null they are world positions and contacts go to the world list.
// Returns the running count.
int qv_Vertices_SweepMovingEdge(const qvV3* vertices, int count, const std::uint8_t* skip, const qvV3& s0,
                                const qvV3& e0, const qvV3& vs, const qvV3& de, float r, qvPhysicsObject* vertex_body,
                                qvPhysicsObject* edge_body, int contact_count) {
    const float ee = Len2(e0);
    // An edge without length has no direction, and its squared length is a divisor below.
    if (ee == 0.0f || count < 1) return contact_count;
    int n = contact_count;
    for (int i = 0; i < count; ++i) {
        if (skip && skip[i]) continue;
        const qvV3& p = vertices[i];
        float c[5], roots[4];
        const float k = qvLseVertexQuartic(c, p, s0, e0, vs, de, r);
        const int found = qv_Quartic_RootsInUnit(roots, c[0], c[1], c[2], c[3], c[4]);
        int first = 0, last = found;
        if (c[4] < 0.0f) {
            // Within reach of the edge's line at the start: only a later re-entry counts, or an end.
            if (found < 2) {
                // k / ee is the start position of the vertex along the edge, in edge lengths. For
                // an edge of length 4 and k = −2 it is −0.125, so the start end is swept; values
                // above 0 choose the far end.
                n = qvLseVertexAgainstEnd(k / ee <= 0.0f, p, s0, e0, vs, de, r, vertex_body, edge_body, n);
                continue;
            }
            // Starting within reach, roots[0] is where the vertex leaves and roots[1] where it
            // comes back, so only index 1 is tried. This relies on the roots being in ascending
            // order.
            first = 1;
            last = 2;
        }
        // Starting out of reach, entering and leaving roots alternate, so a step of 2 visits the
        // entering ones.
        for (int j = first; j < last; j += 2) {
            const float t = roots[j];
            const qvV3 dir = AddScaled(e0, de, t);
            const float vv = Len2(dir);
            if (vv < kQvLseNearZero) return n;
            const qvV3 st = AddScaled(s0, vs, t);
            const float x = Dot(Sub(p, st), dir) / vv;
            // The quartic knows only the infinite line. When the touch falls beyond the segment,
            // the end on that side is swept over the whole step instead.
            if (x < 0.0f || x > 1.0f) {
                n = qvLseVertexAgainstEnd(x < 0.0f, p, s0, e0, vs, de, r, vertex_body, edge_body, n);
                continue;
            }
            const qvV3 d = Sub(Sub(p, st), Scale(dir, x));  // from the edge to the vertex
            // The edge point is taken on the edge at its start position, not at fraction t.
            // Carrying it through the start poses therefore gives a fixed point of the edge's
            // body.
            const qvV3 edge_point = AddScaled(s0, e0, x);
            if (vertex_body) {
                const qvV3 normal = qvLseBlendToWorld(d, vertex_body, t);
                // The world normal is turned back into the edge body's frame so that the edge
                // point can be moved by r towards the vertex, onto the rounded surface.
                const qvV3 in_edge = qvLseBlendToFrame(normal, edge_body, t);
                const qvV3 point_b = AddScaled(qvLseCarry(edge_point, vertex_body, edge_body), in_edge, r);
                qvCollisionPair& pair = qv_Collide_GetPair();
                n = qv_Contact_Insert(pair.list, n, p, t, point_b, normal, vertex_body, edge_body,
                                     kQvLseKindVertexFace);
            } else {
                // In the world case d points from the body's edge to the level vertex. The point
                // moves along it by r, while the stored normal is its negative and so points away
                // from the level.
                const qvV3 nn = Unit(DirToFrame(d, qvLseStart(edge_body)));
                const qvV3 point = AddScaled(ToFrame(edge_point, qvLseStart(edge_body)), nn, r);
                n = qvLseWorldInsert(point, t, Neg(nn), edge_body, kQvLseWorldKindFaceVertex, n);
            }
        }
    }
    return n;
}

// Single vertex form: it fills one record for the caller and adds nothing to a list. Returns 1 on
// contact and 0 otherwise.
int qv_Vertex_SweepMovingEdge(const qvV3& vertex, const qvV3& s0, const qvV3& e0, const qvV3& vs, const qvV3& de,
                              float r, qvPhysicsContact* record, qvPhysicsObject* edge_body,
                              qvPhysicsObject* vertex_body) {
    QV_ASSERT_MSG(record, "qv_Vertex_SweepMovingEdge needs its record");
    const float ee = Len2(e0);
    if (ee == 0.0f) return 0;
    float c[5], roots[4];
    const float k = qvLseVertexQuartic(c, vertex, s0, e0, vs, de, r);
    auto against_end = [&](bool start_end) {
        const qvV3 end = start_end ? s0 : Add(s0, e0);
        const qvV3 motion = start_end ? vs : Add(vs, de);
        return qv_Sphere_SweepMovingPoint(vertex_body, edge_body, vertex, end, motion, record, r, false);
    };
    // A vertex that starts within reach of the line and beside the segment is already touching and
    // gives no new contact. Beyond an end, x0 below 0 or above 1, only that end can still be met.
    if (c[4] < 0.0f) {
        const float x0 = k / ee;
        if (x0 >= 0.0f && x0 <= 1.0f) return 0;
        return against_end(x0 < 0.0f);
    }
    if (qv_Quartic_RootsInUnit(roots, c[0], c[1], c[2], c[3], c[4]) == 0) return 0;
    const float t = roots[0];
    const qvV3 dir = AddScaled(e0, de, t);
    const float vv = Len2(dir);
    // The edge may shrink to nearly nothing by t, and the division for x needs a usable length.
    if (vv < kQvLseNearZero) return 0;
    const qvV3 st = AddScaled(s0, vs, t);
    const float x = Dot(Sub(vertex, st), dir) / vv;
    if (x < 0.0f || x > 1.0f) return against_end(x < 0.0f);
    const qvV3 point = AddScaled(st, dir, x);
    record->fraction = t;
    record->pointA = point;
    record->normalA = Unit(DirToWorld(Unit(Sub(vertex, point)), qvLseStart(edge_body)));
    record->pointB = qvLseCarry(point, edge_body, vertex_body);
    return 1;
}

// ---- Capsule axes -------------------------------------------------------------------------------------------

int qv_Sphere_SweepAxis(qvPhysicsObject* body_a, qvPhysicsObject* body_b, float radius_a, float radius_b,
                        const qvV3& a0, const qvV3& a, const qvV3& g0, const qvV3& g1, qvPhysicsContact* record,
                        const qvV3& centre_in_b) {
    QV_ASSERT_MSG(record, "qv_Sphere_SweepAxis needs its record");
    const qvV3 m = Sub(g1, g0);
    const qvV3 w0 = Sub(g0, a0);
    const float aa = Len2(a);
    const qvV3 cross = Cross(m, a);
    const float cross2 = Len2(cross);
    const float w = radius_a + radius_b;
    // Motion along the axis, or no motion, never crosses its side, so just the end facing the
    // start of the path is named.
    if (cross2 < kQvLseParallel) return Dot(w0, a) > 0.0f ? -2 : -1;
    const float across = Dot(w0, cross);
    // across² / cross2 is the squared distance between the path's line and the axis line. If it
    // exceeds the reach plus skin, no point of the path can touch.
    if (across * across / cross2 > (w + kQvSweepSkin) * (w + kQvSweepSkin)) return 0;
    const float wa = Dot(w0, a), ma = Dot(m, a);
    const float d = Len2(w0) - wa * wa / aa - w * w;
    // The centre starts within reach of the axis line, so there is no entry to find; the end
    // nearer to it is named instead.
    if (d < 0.0f) return wa > aa * 0.5f ? -2 : -1;
    // With d and h this gives e·s² + h·s + d, the squared distance from the axis line less w². A
    // centre falling from height 5 to 0 above the axis with w = 2 gives d = 21, e = 25, h = −50
    // and a first root of 0.6, where the height is 2.
    const float e = Len2(m) - ma * ma / aa;
    const float h = 2.0f * Dot(m, w0) - 2.0f * wa * ma / aa;

    int result = 0;
    float s = 0.0f, along = 0.0f;
    float roots[4];
    if (qv_Quadratic_RootsInUnit(roots, e, h, d) > 0) {
        s = roots[0];
        along = Dot(AddScaled(w0, m, s), a) / aa;
        result = along < 0.0f ? -1 : (along > 1.0f ? -2 : 1);
    }
    if (result != 1) {
        // The sum of the coefficients is the quadratic at s = 1. A centre that ends just outside
        // the reach, beside the segment, counts as a contact at the end; 2·w·skin approximates the
        // growth of w² when w grows by the skin.
        const float at_end = e + h + d;
        const float end_along = Dot(Sub(g1, a0), a) / aa;
        if (at_end < 0.0f || at_end > 2.0f * w * kQvSweepSkin || end_along < 0.0f || end_along > 1.0f) return result;
        s = 1.0f;
        along = end_along;
    }
    const qvV3 x = AddScaled(a0, a, along);
    const qvV3 dir = Sub(x, AddScaled(g0, m, s));
    const qvV3 normal = qvLseBlendToWorld(dir, body_a, s);
    record->fraction = s;
    record->normalA = normal;
    record->pointA = AddScaled(x, dir, -radius_a);
    record->pointB = AddScaled(centre_in_b, DirToFrame(normal, qvLseStart(body_b)), radius_b);
    return 1;
}

// Here the point is fixed and the axis moves and turns, which needs the quartic, this time without
// a growing reach. Return codes are 1 for contact, 0 for none, −1 for beyond the start end and −2
// for beyond the far end.
int qv_Point_SweepMovingAxis(qvPhysicsObject* body_a, qvPhysicsObject* body_b, float radius_a, float radius_b,
                             const qvV3& p, const qvV3& s0, const qvV3& vs, const qvV3& e0, const qvV3& de,
                             qvPhysicsContact* record) {
    QV_ASSERT_MSG(record, "qv_Point_SweepMovingAxis needs its record");
    const float big_r = radius_a + radius_b;
    const qvV3 w = Sub(s0, p);
    float c[5];
    qv_Quartic_FromProducts(c, Len2(w) - big_r * big_r, 2.0f * Dot(w, vs), Len2(vs), Len2(e0), 2.0f * Dot(e0, de),
                            Len2(de), Dot(w, e0), Dot(w, de) + Dot(vs, e0), Dot(vs, de));
    float roots[4];
    const int found = qv_Quartic_RootsInUnit(roots, c[0], c[1], c[2], c[3], c[4]);
    auto along_at = [&](float t) {
        const qvV3 dir = AddScaled(e0, de, t);
        return Dot(Sub(p, AddScaled(s0, vs, t)), dir) / Len2(dir);
    };

    int result = 0;
    int first = 0;
    bool contact = false;
    float t = 0.0f, l = 0.0f;
    if (c[4] < 0.0f && found <= 1) {
        const float v = Dot(Sub(p, s0), e0) / Len2(e0);
        result = v > 1.0f ? -2 : (v < 0.0f ? -1 : 0);
        first = found;  // no entering root: straight to the resting test
    } else if (c[4] < 0.0f) {
        // Already within reach and with at least two roots: the first is the exit, so the search
        // begins at the re-entry.
        first = 1;
    }
    // Tries the entering roots until one falls on the segment. A root beyond an end only stores
    // that end's code, which a later root may replace.
    for (int j = first; j < found && !contact; j += 2) {
        l = along_at(roots[j]);
        if (l < 0.0f) {
            result = -1;
        } else if (l > 1.0f) {
            result = -2;
        } else {
            t = roots[j];
            contact = true;
        }
    }
    float fraction = t;
    if (!contact) {
        const float at_end = c[0] + c[1] + c[2] + c[3] + c[4];
        const float end_along = along_at(1.0f);
        // The quartic carries the squared axis length as a factor, so the skin tolerance is
        // multiplied by it as well.
        if (at_end < 0.0f || at_end > big_r * 2.0f * Len2(e0) * kQvSweepSkin || end_along < 0.0f || end_along > 1.0f)
            return result;
        t = 1.0f;
        l = end_along;
        // The reported fraction is 1.01, but t stays 1 so that the position and the pose blends
        // below use the real end of the step.
        fraction = kQvLseAxisRest;
    }
    const qvV3 x = AddScaled(AddScaled(s0, vs, t), AddScaled(e0, de, t), l);
    const qvV3 u = Unit(Sub(x, p));
    const qvV3 point_a_in_b = AddScaled(p, u, -radius_a);
    record->fraction = fraction;
    record->pointB = AddScaled(p, u, radius_b);
    record->normalA = qvLseBlendToWorld(u, body_b, t);
    // The point is carried into body_a's frame through the start poses and through the end poses,
    // and the two results are mixed by t.
    record->pointA = Add(Scale(qvLseCarry(point_a_in_b, body_b, body_a), 1.0f - t),
                         Scale(qvLseCarryAtEnd(point_a_in_b, body_b, body_a), t));
    return 1;
}

// ---- Spheres against fixed edges ------------------------------------------------------------------------------

int qv_Sphere_SweepEdge(const qvV3& s0, const qvV3& e, float r, const qvV3& p0, const qvV3& v,
                        qvPhysicsContact* record, qvPhysicsObject* edge_body, qvPhysicsObject* point_body) {
    QV_ASSERT_MSG(record, "qv_Sphere_SweepEdge needs its record");
    const qvV3 cross = Cross(e, v);
    const float cross2 = Len2(cross);
    // The cross product vanishes for a zero-length edge, for no motion and for motion along the
    // edge, and it divides the line distance below.
    if (cross2 < kQvLseNearZero) return 0;
    const qvV3 d = Sub(p0, s0);
    const float across = Dot(d, cross);
    if (across * across / cross2 > (r + kQvSweepSkin) * (r + kQvSweepSkin)) return 0;
    const float ee = Len2(e);
    // Removing the parts along the edge reduces the problem to a point moving towards a circle.
    // The quadratic below uses the same reach of r + 0.01·t as the vertex quartic.
    const qvV3 d_perp = Perp(d, e, ee), v_perp = Perp(v, e, ee);
    const float c = Len2(d_perp) - r * r;
    float roots[4];
    const int found = qv_Quadratic_RootsInUnit(roots, Len2(v_perp) - 1e-4f, 2.0f * Dot(d_perp, v_perp) - 0.02f * r, c);
    float t;
    if (c < 0.0f) {
        // A centre that starts within reach needs two roots, one to leave and one to come back;
        // the second is the contact.
        if (found < 2) return 0;
        t = roots[1];
    } else {
        if (found < 1) return 0;
        t = roots[0];
    }
    const qvV3 centre = AddScaled(p0, v, t);
    const float along = Dot(Sub(centre, s0), e) / ee;
    if (along < 0.0f || along > 1.0f) return 0;
    const qvV3 point_a = AddScaled(s0, e, along);
    const qvV3 normal = qvLseBlendToWorld(Sub(point_a, centre), edge_body, t);
    record->fraction = t;
    record->pointA = point_a;
    record->normalA = normal;
    record->pointB = ToFrame(AddScaled(ToWorld(point_a, qvLseStart(edge_body)), normal, r), qvLseStart(point_body));
    return 1;
}

namespace {

// The crossing of a sphere path g0 + t·v (world) with the reach of a fixed edge: 1 and the fraction and
// unit direction from the centre towards the edge, 0 when the path is taken by the resting test (−1 when
// nothing can touch).
int qvLseEdgeCrossing(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v, float least_motion,
                      float* out_t, qvV3* out_dir) {
    const float ee = Len2(e);
    const qvV3 v_perp = Perp(v, e, ee);
    const float vv = Len2(v_perp);
    // With almost no motion across the edge the division by vv would be unstable, so the case is
    // left to the resting test.
    if (vv < least_motion) return 0;
    const qvV3 w_perp = Perp(Sub(g0, s0), e, ee);
    // k is the fraction of closest approach to the edge line and m the squared distance there. For
    // a centre falling from height 5 to 0 with r = 1, k = 1 and m = 0, so t = 1 − √(1/25) = 0.8,
    // where the height is 1.
    const float k = -Dot(w_perp, v_perp) / vv;
    const float m = Len2(w_perp) - k * k * vv;
    // A miss by more than the skin rules out a resting contact too and gives −1. A miss within it
    // gives 0, so the end position is still tested.
    if (m > r * r) return m > r * kQvSweepSkin * 2.0f + r * r ? -1 : 0;
    const float t = k - std::sqrt((r * r - m) / vv);
    // A negative t also covers a centre that starts within reach of the line. It is not reported
    // as a crossing and passes to the resting test.
    if (t < 0.0f || t > 1.0f) return 0;
    const qvV3 centre = AddScaled(g0, v, t);
    const float along = Dot(Sub(centre, s0), e) / ee;
    if (along >= 0.0f && along <= 1.0f) {
        *out_t = t;
        *out_dir = Unit(Sub(AddScaled(s0, e, along), centre));
        return 1;
    }
    // Beyond an end: the end's sphere, over the whole path.
    qvV3 normal;
    float f;
    qv_Sphere_CastPoint(along < 0.0f ? s0 : Add(s0, e), g0, r, Add(g0, v), &normal, &f);
    if (f > 1.0f) return 0;
    *out_t = f;
    *out_dir = normal;
    return 1;
}

// The edge point nearest the end of the path, within [r², band] of it; false otherwise.
bool qvLseEdgeAtEnd(const qvV3& s0, const qvV3& e, float r, const qvV3& g1, float band, bool band_inclusive,
                    qvV3* out_x) {
    const float ee = Len2(e);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(ee > 0.0f)) return false;
    const float h = Dot(Sub(g1, s0), e) / ee;
    if (h < 0.0f || h > 1.0f) return false;
    const qvV3 x = AddScaled(s0, e, h);
    const float d2 = Len2(Sub(x, g1));
    // Overlap deeper than the surface is refused, so only the shell between r² and band counts.
    // The flag decides whether a distance exactly at band belongs to it.
    if (d2 < r * r || (band_inclusive ? d2 > band : d2 >= band)) return false;
    *out_x = x;
    return true;
}

}  // namespace

int qv_Sphere_TouchWorldEdgeAtEnd(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v,
                                  qvPhysicsContact* record, qvPhysicsObject* body) {
    QV_ASSERT_MSG(record, "qv_Sphere_TouchWorldEdgeAtEnd needs its record");
    const qvV3 g1 = Add(g0, v);
    qvV3 x;
    // The band r² + 0.02·r is close to (r + 0.01)². For r = 0.5 it is 0.26, so centres about 0.5
    // to 0.51 from the edge count as resting.
    if (!qvLseEdgeAtEnd(s0, e, r, g1, (r + 0.02f) * r, false, &x)) return 0;
    record->fraction = kQvLseVertexEndRest;
    // The touch exists at the end of the step, so point and normal go through the end pose, unlike
    // the swept contact, which uses the start pose.
    record->pointA = ToFrame(x, qvLseEnd(body));
    record->normalA = DirToFrame(Unit(Sub(g1, x)), qvLseEnd(body));
    return 1;
}

int qv_Sphere_SweepWorldEdge(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v,
                             qvPhysicsContact* record, qvPhysicsObject* body) {
    QV_ASSERT_MSG(record, "qv_Sphere_SweepWorldEdge needs its record");
    if (Len2(e) < kQvLseNearZero) return 0;
    float t;
    qvV3 dir;
    const int crossing = qvLseEdgeCrossing(s0, e, r, g0, v, 1e-6f, &t, &dir);
    if (crossing < 0) return 0;
    // No crossing in the step still allows a sphere that stops just short of the edge; −1 above
    // has already excluded that.
    if (crossing == 0) return qv_Sphere_TouchWorldEdgeAtEnd(s0, e, r, g0, v, record, body);
    record->fraction = t;
    // dir runs from the centre to the level edge, so its negative points away from the level.
    record->normalA = Neg(DirToFrame(dir, qvLseStart(body)));
    // The touching surface point is taken around the start centre g0, because it is stored in the
    // body's frame at the start pose.
    record->pointA = ToFrame(AddScaled(g0, dir, r), qvLseStart(body));
    return 1;
}

int qv_Sphere_TouchBodyEdgeAtEnd(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v,
                                 qvPhysicsContact* record, qvPhysicsObject* first, qvPhysicsObject* second) {
    QV_ASSERT_MSG(record, "qv_Sphere_TouchBodyEdgeAtEnd needs its record");
    const qvV3 g1 = Add(g0, v);
    qvV3 x;
    if (!qvLseEdgeAtEnd(s0, e, r, g1, 2.0f * r * kQvSweepSkin + r * r, true, &x)) return 0;
    const qvV3 n = Unit(Sub(g1, x));
    record->fraction = kQvLseVertexEndRest;
    // Between two bodies the normal stays a world direction, from the edge towards the sphere; it
    // is not turned into a body's frame as in the world version.
    record->normalA = n;
    record->pointA = ToFrame(AddScaled(g1, n, -r), qvLseEnd(first));
    record->pointB = ToFrame(x, qvLseEnd(second));
    return 1;
}

int qv_Sphere_SweepBodyEdge(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v,
                            qvPhysicsContact* record, qvPhysicsObject* first, qvPhysicsObject* second) {
    QV_ASSERT_MSG(record, "qv_Sphere_SweepBodyEdge needs its record");
    if (Len2(e) < kQvLseNearZero) return 0;
    float t;
    qvV3 dir;
    const int crossing = qvLseEdgeCrossing(s0, e, r, g0, v, 1e-5f, &t, &dir);
    if (crossing < 0) return 0;
    if (crossing == 0) return qv_Sphere_TouchBodyEdgeAtEnd(s0, e, r, g0, v, record, first, second);
    // The edge does not move in this sweep, so the touch lies on it at the crossing position and
    // goes through second's start pose. The sphere's own point is built from g0 instead and goes
    // through first's.
    const qvV3 touch = AddScaled(AddScaled(g0, v, t), dir, r);
    record->fraction = t;
    record->normalA = Neg(dir);
    record->pointA = ToFrame(AddScaled(g0, dir, r), qvLseStart(first));
    record->pointB = ToFrame(touch, qvLseStart(second));
    return 1;
}
