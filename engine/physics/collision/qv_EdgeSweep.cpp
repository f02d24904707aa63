/*
 * Finds when a moving edge meets a fixed one by writing the geometry as a polynomial in the step
 * fraction t and testing its roots. Bare edges give a quadratic that is zero when the lines are
 * coplanar; capsule axes give a quartic that is zero when the lines are exactly the summed radii
 * apart. A root counts only if the meeting point lies within both segments, and the first that
 * passes is written to the contact. The bare sweep stores its end normal and offset in the pair
 * before the end-of-step test reads them. Without a frame body, the input is in world coordinates.
 */
#include "engine/physics/collision/qv_EdgeSweep.h"

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_UnitRoots.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

namespace {

constexpr float kQvEdgeEpsilon = kQvEpsilon;

qvV3 qvEdgeAdd(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 qvEdgeSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 qvEdgeMad(const qvV3& a, const qvV3& b, float s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }
qvV3 qvEdgeNeg(const qvV3& a) { return {-a.x, -a.y, -a.z}; }
// Divides by the length without a zero test, so callers must first rule out a vanishing vector.
qvV3 qvEdgeUnit(const qvV3& v) {
    const float l = std::sqrt(qv_V3_Dot(v, v));
    return {v.x / l, v.y / l, v.z / l};
}

// num/den lies in [0, 1], tested without dividing.
bool qvEdgeInUnit(float num, float den) {
    // A zero denominator is rejected even for a zero numerator. Otherwise magnitudes and then
    // signs are compared: -3 over -4 passes (0.75), 3 over -4 fails on sign, 5 over 4 on size.
    if (den == 0.0f || std::fabs(num) > std::fabs(den)) return false;
    return num == 0.0f || (num > 0.0f) == (den > 0.0f);
}

// Leaves 0.001 of slack at both ends, so that rounding in a quartic root does not lose a touch
// right at the end of an axis. The accepted value is used as it is, not clamped.
bool qvEdgeInWide(float value) { return value >= -0.001f && value <= 1.001f; }

// Mixing two rotated unit vectors shortens them (halfway between two that are 90 degrees apart the
// length is about 0.71), hence the renormalising.
qvV3 qvEdgeBlendToWorld(const qvV3& n, const qvPhysicsObject* body, float t) {
    return qvEdgeUnit(qv_Body_BlendToWorld(n, body, t));
}

qvV3 qvEdgeDirToWorld(const qvV3& n, const qvPhysicsObject* body) {
    qvV3 out;
    qv_V3_MulM34RotationTo(&out, n, body->worldMatrix);
    return out;
}

// The transposed rotation undoes the rotation only while the world matrix carries no scale.
qvV3 qvEdgeDirToBody(const qvV3& n, const qvPhysicsObject* body) {
    qvV3 out;
    qv_V3_MulM34RotationTransposedTo(&out, n, body->worldMatrix);
    return out;
}

// A world point in the body's frame at its start pose.
qvV3 qvEdgePointToBody(const qvV3& p, const qvPhysicsObject* body) {
    // Row 3 of the matrix is the translation; it has to come off before the rotation is undone.
    const float* t = body->worldMatrix.m[3];
    return qvEdgeDirToBody({p.x - t[0], p.y - t[1], p.z - t[2]}, body);
}

// A point of one body's frame carried into another's through their start poses.
qvV3 qvEdgeCarry(const qvV3& p, const qvPhysicsObject* from, const qvPhysicsObject* to) {
    qvV3 world;
    qv_V3_MulM34To(&world, p, from->worldMatrix);
    return qvEdgePointToBody(world, to);
}

// Writes the contact of an edge crossing at fraction t: u on edge B (at its start), s on edge A.
void qvEdgeWriteCrossing(qvEdgePair* pair, const qvV3& n, float t, float s, float u) {
    qvPhysicsContact& c = *pair->contact;
    const qvV3& a0 = *pair->edgeAStart;
    const qvV3& b0 = *pair->edgeBStart;
    // The parameter u was solved at time t but marks the same point of the edge all through the
    // step, so applying it to the start geometry gives a point fixed in the moving body.
    const qvV3 on_b = qvEdgeMad(b0, pair->edgeBDir, u);
    c.fraction = t;
    c.pointB = qvEdgeMad(a0, *pair->edgeADir, s);
    // The point on edge B always ends in the frame of edge B's own body. The normal differs: with
    // a frame body it is a world vector blended to time t, while against the level it is stored in
    // the moving body's start frame, with the world normal in normalB.
    if (pair->bodyOfA) {
        c.normalA = qvEdgeBlendToWorld(n, pair->bodyOfA, t);
        c.pointA = qvEdgeCarry(on_b, pair->bodyOfA, pair->bodyOfB);
    } else {
        c.normalA = qvEdgeDirToBody(n, pair->bodyOfB);
        c.normalB = n;
        c.pointA = qvEdgePointToBody(on_b, pair->bodyOfB);
    }
}

// The contact of capsule axes at fraction t (interpolated at blend_t), g on axis B, m on axis A.
void qvAxisWrite(const qvV3& a0, const qvV3& da, float radius_a, float radius_b, const qvV3& b0, const qvV3& db,
                 const qvV3& b_t, const qvV3& db_t, const qvV3& n_t, float g, float m, float fraction, float blend_t,
                 qvPhysicsContact* record, qvPhysicsObject* frame_body, qvPhysicsObject* moving_body) {
    // The length is not zero here: the root walk skips tiny normals, and the resting test needs a
    // non-zero denominator built from the same normal.
    qvV3 n = qvEdgeUnit(n_t);
    // From edge B towards edge A.
    if (qv_V3_Dot(qvEdgeSub(qvEdgeMad(b_t, db_t, g), a0), n) > 0.0f) n = qvEdgeNeg(n);
    const qvV3 on_b = qvEdgeMad(b0, db, g);
    record->fraction = fraction;
    // With a frame body, pointA lies on the surface of capsule A and pointB on that of capsule B,
    // each moved from its axis towards the other. Against the level, pointA is instead the moving
    // body's surface point, normalA points from the level edge towards that body, and pointB and
    // normalB stay untouched.
    if (frame_body) {
        record->normalA = qvEdgeBlendToWorld(n, frame_body, blend_t);
        record->pointA = qvEdgeMad(qvEdgeMad(a0, da, m), n, -radius_a);
        const qvV3 in_moving = qvEdgeDirToBody(record->normalA, moving_body);
        record->pointB = qvEdgeMad(qvEdgeCarry(on_b, frame_body, moving_body), in_moving, radius_b);
    } else {
        const qvV3 in_moving = qvEdgeDirToBody(n, moving_body);
        record->pointA = qvEdgeMad(qvEdgePointToBody(on_b, moving_body), in_moving, radius_b);
        record->normalA = qvEdgeNeg(in_moving);
    }
}

// The root walk of the capsule axes: 1 with a contact written, else -1.
int qvAxisRoots(const qvV3& a0, const qvV3& da, float radius_a, float radius_b, const qvV3& b0, const qvV3& db,
                const qvV3& vb, const qvV3& ddb, const qvV3& n_start, const qvV3& n_change, const float* roots,
                int count, qvPhysicsContact* record, qvPhysicsObject* frame_body, qvPhysicsObject* moving_body) {
    // Roots alternate between entering and leaving the reach: the entries are 0, 2, 4 ...
    for (int i = 0; i < count; i += 2) {
        const float t = roots[i];
        const qvV3 n = qvEdgeMad(n_start, n_change, t);
        // The axes are parallel at this moment, so there is no unique pair of closest points to
        // solve for.
        if (qv_V3_Dot(n, n) < kQvEdgeEpsilon) continue;
        const qvV3 b_t = qvEdgeMad(b0, vb, t);
        const qvV3 db_t = qvEdgeMad(db, ddb, t);
        const qvV3 to_a = qvEdgeSub(a0, b_t);
        // This vector is perpendicular to both the normal and axis A, so a dot product with it
        // removes A's parameter and leaves one equation for g. The vector dbn does the same for
        // axis B and leaves m.
        const qvV3 nda = qv_V3_CrossOf(n, da);
        const float g = qv_V3_Dot(to_a, nda) / qv_V3_Dot(db_t, nda);
        const qvV3 dbn = qv_V3_CrossOf(db_t, n);
        const float m = -(qv_V3_Dot(dbn, to_a) / qv_V3_Dot(dbn, da));
        if (!qvEdgeInWide(g) || !qvEdgeInWide(m)) continue;
        qvAxisWrite(a0, da, radius_a, radius_b, b0, db, b_t, db_t, n, g, m, t, t, record, frame_body, moving_body);
        return 1;
    }
    return -1;
}

// The quartic of the line distance; skin adds the growing reach.
int qvQuarticAxis(const qvV3& b0, const qvV3& vb, float reach, const qvV3& a0, const qvV3& ns, const qvV3& nd,
                  float* roots, float* end_value, bool skin) {
    const float ss = qv_V3_Dot(ns, ns);
    const float dd = qv_V3_Dot(nd, nd);
    // Both parts of the normal vanish, so the axes are parallel for the whole step. The -1
    // returned equals the complement of 0, so callers decode it as started within reach with no
    // roots.
    if (ss < kQvEdgeEpsilon && dd < kQvEdgeEpsilon) return -1;
    const qvV3 w = qvEdgeSub(b0, a0);
    // The offset dotted with the normal is k0 + k1·t + k2·t². Squaring it and subtracting R² times
    // the squared normal compares distances without a division or a square root.
    const float k0 = qv_V3_Dot(w, ns);
    const float k1 = qv_V3_Dot(vb, ns) + qv_V3_Dot(w, nd);
    const float k2 = qv_V3_Dot(vb, nd);
    const float sd = qv_V3_Dot(ns, nd);
    const float rr = reach * reach;
    float q4 = k2 * k2;
    float q3 = 2.0f * k2 * k1;
    float q2 = k1 * k1 + 2.0f * k2 * k0 - rr * dd;
    float q1 = 2.0f * k1 * k0 - 2.0f * rr * sd;
    const float q0 = k0 * k0 - rr * ss;
    if (skin) {
        // (R² + 0.02·R·t + 1e-4·t²)·(ss + 2·sd·t + dd·t²), multiplied out beyond the plain terms.
        const float r1 = 0.02f * reach;
        const float r2 = 1e-4f;
        // The constant term stays as it is because the skin is zero at t = 0, so the sign test for
        // starting within reach is the same with and without it.
        q1 -= r1 * ss;
        q2 -= r1 * 2.0f * sd + r2 * ss;
        q3 -= r1 * dd + r2 * 2.0f * sd;
        q4 -= r2 * dd;
    }
    const int count = qv_Quartic_RootsInUnit(roots, q4, q3, q2, q1, q0);
    *end_value = q4 + q3 + q2 + q1 + q0;
    // A negative constant term means the lines start closer than the reach. The complement keeps
    // the count readable: two roots come back as -3, and ~(-3) is 2.
    return q0 < 0.0f ? ~count : count;
}

}  // namespace

// ---- Bare edges ----------------------------------------------------------------------------------------

void qv_Edge_SweepMovingEdge(qvEdgePair* pair) {
    QV_ASSERT_MSG(pair, "qv_Edge_SweepMovingEdge needs its pair");
    const qvV3& a0 = *pair->edgeAStart;
    const qvV3& da = *pair->edgeADir;
    const qvV3& b0 = *pair->edgeBStart;
    const qvV3 ddb_da = qv_V3_CrossOf(pair->edgeBDirChange, da);
    const qvV3 ns = qv_V3_CrossOf(pair->edgeBDir, da);
    pair->normalAtStart = ns;
    pair->normalAtEnd = qvEdgeAdd(ns, ddb_da);
    const qvV3 w = qvEdgeSub(b0, a0);
    pair->offsetAtEnd = qvEdgeAdd(w, pair->edgeBMotion);
    // f(t) = (B(t) - A0)·(dB(t) x dA) = a·t² + b·t + c.
    float c = qv_V3_Dot(w, ns);
    float a = qv_V3_Dot(pair->edgeBMotion, ddb_da);
    const float f1 = qv_V3_Dot(pair->offsetAtEnd, pair->normalAtEnd);
    // Follows from f(1) = a + b + c, which spares the two dot products of the direct formula.
    float b = f1 - a - c;
    const bool started_below = c < 0.0f;

    int crossing;
    // Opposite signs at start and end, or a zero at either, mean the lines change side: case 1.
    if (c * f1 <= 0.0f) {
        crossing = 1;
    } else {
        // With equal signs the curve can still dip through zero and come back (case 2). This needs
        // its extremum, at -b/(2a), to lie in the step and its value there to have the other sign.
        // For a = 4, b = -4, c = 0.5, low/big is 4/8 = 0.5 and the value is -0.5, so both roots
        // lie inside. With a = 0 the test fails, so case 2 implies a non-zero a.
        const float two_a = 2.0f * a;
        const float big = std::fabs(two_a);
        const float low = two_a < 0.0f ? b : -b;
        if (low >= 0.0f && low <= big && (((low / big) * a + b) * (low / big) + c) * c <= 0.0f) {
            crossing = 2;
        } else {
            qv_Edge_TouchMovingEdgeAtEnd(pair, 0, f1);
            return;
        }
    }
    // Negating all three coefficients keeps the roots and makes a positive, so r1 is the smaller
    // root and the early exits below hold. The side at the start was noted before this, since c
    // may change sign here.
    if (a < 0.0f) {
        a = -a;
        b = -b;
        c = -c;
    }
    float kept[2];
    int count = 0;
    // The strict comparison also sends a = 0 to the linear branch, so the divisions by 2a are
    // sound.
    if (b * b < 4096.0f * std::fabs(a * c)) {
        const float disc = b * b - 4.0f * a * c;
        if (disc < 0.0f) {
            qv_Edge_TouchMovingEdgeAtEnd(pair, crossing, f1);
            return;
        }
        const float root = std::sqrt(disc);
        const float r1 = (-b - root) / (2.0f * a);
        if (r1 > 1.0f) {
            qv_Edge_TouchMovingEdgeAtEnd(pair, crossing, f1);
            return;
        }
        if (r1 >= 0.0f) kept[count++] = r1;
        const float r2 = (root - b) / (2.0f * a);
        if (r2 < 0.0f) {
            qv_Edge_TouchMovingEdgeAtEnd(pair, crossing, f1);
            return;
        }
        if (r2 <= 1.0f) kept[count++] = r2;
    } else {
        // Nearly linear.
        if (std::fabs(b) <= kQvEdgeEpsilon) {
            qv_Edge_TouchMovingEdgeAtEnd(pair, crossing, f1);
            return;
        }
        // The first two terms of the series for the small root, which avoid subtracting nearly
        // equal numbers. For a = 1, b = -100, c = 1 it gives 1.0001 / 100 = 0.010001. The other
        // root follows from the sum of the roots, -b/a.
        const float r = (-c - (c * a / (b * b)) * c) / b;
        if (r >= 0.0f && r <= 1.0f) kept[count++] = r;
        if (crossing == 2) {
            const float r2 = -b / a - r;
            if (r2 >= 0.0f && r2 <= 1.0f) kept[count++] = r2;
        }
    }
    // Leaves without the resting test when the record already holds a contact no later than the
    // first root.
    if (!(pair->contact->fraction > (count > 0 ? kept[0] : 0.0f))) return;

    // The largest component of edge A's direction is the best-conditioned divisor for s.
    const int axis = [&da] {
        int k = 0;
        if (std::fabs(da.y) > std::fabs(da.x)) k = 1;
        if (std::fabs(da.z) > std::fabs(qv_V3_Component(da, k))) k = 2;
        return k;
    }();
    for (int i = 0; i < count; ++i) {
        const float t = kept[i];
        qvV3 n = qvEdgeMad(ns, ddb_da, t);
        if (qv_V3_Dot(n, n) < kQvEdgeEpsilon) continue;
        n = qvEdgeUnit(n);
        const qvV3 b_t = qvEdgeMad(b0, pair->edgeBMotion, t);
        const qvV3 db_t = qvEdgeMad(pair->edgeBDir, pair->edgeBDirChange, t);
        qvV3 q;
        // q lies in the plane of both directions and is perpendicular to edge A, so setting the
        // offset's part along q to zero gives u on edge B alone.
        qv_V3_ScaleTo(&q, da, qv_V3_Dot(db_t, da));
        qv_V3_SubScaled(&q, db_t, qv_V3_Dot(da, da));
        const float u_num = qv_V3_Dot(qvEdgeSub(a0, b_t), q);
        const float u_den = qv_V3_Dot(db_t, q);
        if (!qvEdgeInUnit(u_num, u_den)) continue;
        const float u = u_num / u_den;
        const float s_num = qv_V3_Component(b_t, axis) + u * qv_V3_Component(db_t, axis) - qv_V3_Component(a0, axis);
        const float s_den = qv_V3_Component(da, axis);
        if (!qvEdgeInUnit(s_num, s_den)) continue;
        // n points from edge A towards the side where edge B was before the crossing.
        if (started_below != (i == 1)) n = qvEdgeNeg(n);
        qvEdgeWriteCrossing(pair, n, t, s_num / s_den, u);
        return;
    }
    qv_Edge_TouchMovingEdgeAtEnd(pair, crossing, f1);
}

int qv_Edge_TouchMovingEdgeAtEnd(qvEdgePair* pair, int crossing, float end_value) {
    QV_ASSERT_MSG(pair, "qv_Edge_TouchMovingEdgeAtEnd needs its pair");
    const qvV3& n1 = pair->normalAtEnd;
    // The lines end within 0.01 of each other, and nothing was found earlier.
    if (!(1e-4f * qv_V3_Dot(n1, n1) > end_value * end_value)) return 0;
    if (!(pair->contact->fraction > 1.0f)) return 0;
    const qvV3& a0 = *pair->edgeAStart;
    const qvV3& da = *pair->edgeADir;
    const qvV3& b0 = *pair->edgeBStart;
    qvV3 n = qvEdgeUnit(n1);
    const qvV3 db1 = qvEdgeAdd(pair->edgeBDir, pair->edgeBDirChange);
    const qvV3 side = qv_V3_CrossOf(da, n);
    const float den = qv_V3_Dot(db1, side);
    if (!(std::fabs(den) > kQvEdgeEpsilon)) return 0;
    // Solves for the point of B nearest line A at the end pose; w then projects that point onto A.
    // Both must lie within [0, 1], with no slack.
    const float v = -qv_V3_Dot(pair->offsetAtEnd, side) / den;
    if (!(v >= 0.0f && v <= 1.0f)) return 0;
    const float w = qv_V3_Dot(qvEdgeMad(pair->offsetAtEnd, db1, v), da) / qv_V3_Dot(da, da);
    if (!(w >= 0.0f && w <= 1.0f)) return 0;

    qvPhysicsContact& c = *pair->contact;
    c.fraction = 1.0f;
    const qvV3 start_offset = qvEdgeSub(b0, a0);
    const float f = qv_V3_Dot(pair->normalAtStart, start_offset);
    const float along = qv_V3_Dot(start_offset, n);
    bool reverse;
    if (f != 0.0f) {
        // Turns the normal to the side where B ends the step. Case 1 means the lines changed side,
        // so a positive start then ends negative and is reversed; in the other cases the starting
        // side still holds. A start value of exactly zero has no side, so the offset along the
        // normal decides.
        reverse = (f < 0.0f && crossing != 1) || (f > 0.0f && crossing == 1);
    } else {
        reverse = along < 0.0f;
    }
    if (reverse) n = qvEdgeNeg(n);
    const qvV3 on_b = qvEdgeMad(b0, pair->edgeBDir, v);
    if (pair->bodyOfA) {
        c.pointA = qvEdgeCarry(on_b, pair->bodyOfA, pair->bodyOfB);
        c.normalA = qvEdgeDirToWorld(n, pair->bodyOfA);
    } else {
        // Against the level, edges that started nearly coplanar were already resting: ranked after others.
        if (std::fabs(f != 0.0f ? f : along) < 0.001f) c.fraction = 1.1f;
        c.pointA = qvEdgePointToBody(on_b, pair->bodyOfB);
        c.normalA = qvEdgeDirToBody(n, pair->bodyOfB);
        c.normalB = n;
    }
    c.pointB = qvEdgeMad(a0, da, w);
    return 1;
}

// ---- Capsule axes --------------------------------------------------------------------------------------

int qv_Quartic_AxisDistance(const qvV3& b0, const qvV3& vb, float reach, const qvV3& a0, const qvV3& n_start,
                            const qvV3& n_change, float* roots, float* end_value) {
    return qvQuarticAxis(b0, vb, reach, a0, n_start, n_change, roots, end_value, false);
}

int qv_Quartic_AxisDistanceSkin(const qvV3& b0, const qvV3& vb, float reach, const qvV3& a0, const qvV3& n_start,
                                const qvV3& n_change, float* roots, float* end_value) {
    return qvQuarticAxis(b0, vb, reach, a0, n_start, n_change, roots, end_value, true);
}

int qv_Axis_SweepMovingAxis(const qvV3& a0, const qvV3& da, float radius_a, float radius_b, const qvV3& b0,
                            const qvV3& db, const qvV3& vb, const qvV3& ddb, qvPhysicsContact* record,
                            qvPhysicsObject* frame_body, qvPhysicsObject* moving_body) {
    // The record is overwritten whatever fraction it already holds, so choosing the earliest
    // contact is left to the caller.
    const float reach = radius_a + radius_b;
    const qvV3 ns = qv_V3_CrossOf(db, da);
    const qvV3 nd = qv_V3_CrossOf(ddb, da);
    float roots[4];
    float end_value = -1.0f;  // parallel axes leave it unwritten: the resting test then fails
    const int c = qv_Quartic_AxisDistance(b0, vb, reach, a0, ns, nd, roots, &end_value);
    int result = 0;
    if (c > 0) {
        result = qvAxisRoots(a0, da, radius_a, radius_b, b0, db, vb, ddb, ns, nd, roots, c, record, frame_body,
                             moving_body);
    } else if (c < 0) {
        result = -1;
        const int count = ~c;
        // Started within reach: the first root leaves it, the second enters again.
        if (count >= 2) {
            // Skips the leaving root and hands over just the entering one, as the walk would
            // otherwise take the leaving root for a touch.
            result = qvAxisRoots(a0, da, radius_a, radius_b, b0, db, vb, ddb, ns, nd, roots + 1, 1, record,
                                 frame_body, moving_body);
        }
    }
    if (result == 1) return 1;

    // Resting: the lines end the step within the skin, their closest points inside both axes.
    const qvV3 n1 = qvEdgeAdd(ns, nd);
    const float nn = qv_V3_Dot(n1, n1);
    // Divided by nn, the end value is d² - R², so this accepts up to 0.02·R, close to a gap of
    // 0.01. For R = 0.5 the limit is d² = 0.26, or d of about 0.51.
    if (!(end_value >= 0.0f && end_value <= nn * 2.0f * reach * 0.01f)) return result;
    const qvV3 b1 = qvEdgeAdd(b0, vb);
    const qvV3 db1 = qvEdgeAdd(db, ddb);
    const qvV3 side = qv_V3_CrossOf(n1, da);
    const float den = qv_V3_Dot(side, db1);
    if (!(std::fabs(den) > kQvEdgeEpsilon)) return result;
    const qvV3 b1a = qvEdgeSub(b1, a0);
    const float g = -qv_V3_Dot(side, b1a) / den;
    const float m = qv_V3_Dot(qvEdgeMad(b1a, db1, g), da) / qv_V3_Dot(da, da);
    if (!(g >= 0.0f && g <= 1.0f && m >= 0.0f && m <= 1.0f)) return result;
    // The fraction 1.05 marks a resting touch, while the normal is blended at 1.0, the real end
    // pose.
    qvAxisWrite(a0, da, radius_a, radius_b, b0, db, b1, db1, n1, g, m, 1.05f, 1.0f, record, frame_body, moving_body);
    return 1;
}

int qv_Axis_SweepMovingAxisSkin(const qvV3& a0, const qvV3& da, float radius_a, float radius_b, const qvV3& b0,
                                const qvV3& db, const qvV3& vb, const qvV3& ddb, qvPhysicsContact* record,
                                qvPhysicsObject* frame_body, qvPhysicsObject* moving_body) {
    const qvV3 ns = qv_V3_CrossOf(db, da);
    const qvV3 nd = qv_V3_CrossOf(ddb, da);
    float roots[4];
    float end_value = 0.0f;
    const int c = qv_Quartic_AxisDistanceSkin(b0, vb, radius_a + radius_b, a0, ns, nd, roots, &end_value);
    if (c == 0) return 0;
    // Only the sign and the roots matter here; the end value is not read, since this variant has
    // no resting test.
    const int count = c < 0 ? ~c : c;
    const float* from = roots;
    int walk = count;
    if (c < 0) {
        // Started within reach and never entered again, or parallel throughout: no entering root
        // exists to test.
        if (count < 2) return -1;
        from = roots + 1;
        walk = 1;
    }
    return qvAxisRoots(a0, da, radius_a, radius_b, b0, db, vb, ddb, ns, nd, from, walk, record, frame_body,
                       moving_body);
}
