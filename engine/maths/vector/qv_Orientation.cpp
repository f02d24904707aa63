// Orientations from directions and hints, look-at frames, two-vector turns, bases, pitch and blends.
#include "engine/maths/vector/qv_Orientation.h"

#include <cmath>

#include "engine/maths/vector/qv_Angle.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// A look-at target closer than 0.01 is ignored.
constexpr float kQvLookAtMinDistanceSquared = 1e-4f;

// v turned a quarter turn (float π/2, so the cosine is not exactly 0) about principal axis 0, 1 or 2.
qvV3 qv_Orientation_QuarterTurn(const qvV3& v, int axis) {
    // With (0, 0, 1) and axis 0 the result is (0, -1, c), c being the tiny leftover cosine.
    const float c = std::cos(kQvHalfPi);
    const float s = std::sin(kQvHalfPi);
    switch (axis) {
    case 0:
        return {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
    case 1:
        return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
    default:
        return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
    }
}

// The unit direction, or the X axis for a zero one.
qvV3 qv_Orientation_UnitOrX(const qvV3& d) {
    const float length_squared = qv_V3_Dot(d, d);
    // Testing the squared length first keeps the reciprocal square root below from dividing by
    // zero.
    if (length_squared <= kQvEpsilonSquared) return kQvV3XAxis;
    qvV3 out;
    qv_V3_ScaleTo(&out, d, 1.0f / std::sqrt(length_squared));
    return out;
}

// The part of hint orthogonal to the unit p, normalised. A hint parallel to p is replaced by p turned
// about axis `turn_axis`; should that be parallel too (p along that axis), p turned about the next axis.
qvV3 qv_Orientation_Secondary(const qvV3& p, const qvV3& hint, int turn_axis) {
    qvV3 s;
    // Removing the component along p relies on p being unit length.
    qv_V3_RemoveComponent(&s, hint, p);
    // The loop stops as soon as enough of the vector is left. With p = (1, 0, 0), a parallel hint
    // and turn_axis 0, the first turn leaves p where it was, so the second, about axis 1, runs and
    // gives (0, 0, -1).
    for (int attempt = 0; attempt < 2 && std::fabs(qv_V3_Dot(s, s)) < kQvEpsilon; ++attempt) {
        const qvV3 v = qv_Orientation_QuarterTurn(p, (turn_axis + attempt) % 3);
        qv_V3_RemoveComponent(&s, v, p);
    }
    // A unit p cannot lie along two different axes, so after at most two substitutes there is a
    // usable length to divide by.
    qv_V3_Scale(&s, 1.0f / qv_V3_Length(s));
    return s;
}

// Y is made orthogonal to Z before the cross product, so X comes out unit length without another
// normalisation. Direction (0, 0, 2) with up (0, 1, 0) gives the identity rows; direction (0, 1,
// 0) with the same up falls back to Y = (0, 0, 1) and X = (-1, 0, 0).
void qv_Orientation_FromDirUpRows(float (*m)[3], const qvV3& direction, const qvV3& up) {
    const qvV3 z = qv_Orientation_UnitOrX(direction);
    const qvV3 y = qv_Orientation_Secondary(z, up, 0);
    const qvV3 x = qv_V3_CrossOf(y, z);
    m[0][0] = x.x, m[0][1] = x.y, m[0][2] = x.z;
    m[1][0] = y.x, m[1][1] = y.y, m[1][2] = y.z;
    m[2][0] = z.x, m[2][1] = z.y, m[2][2] = z.z;
}

// The square root is the horizontal length of the Z row and is never negative, which confines the
// angle to -90 to +90. Only the ratio matters, so a scaled row gives the same pitch: zx = 0, zy =
// 1, zz = 1 is 45 degrees.
float qv_Orientation_Pitch(const float (*m)[3]) {
    const float zx = m[2][0], zy = m[2][1], zz = m[2][2];
    return qv_ATan2(zy, std::sqrt(zx * zx + zz * zz)) * kQvRadToDeg;
}

// Touches three rows only, so a qvM34 passed as dst keeps its translation row.
void qv_Orientation_CopyRows(float (*dst)[3], const float (*src)[3]) {
    for (int i = 0; i < 3; ++i) {
        dst[i][0] = src[i][0];
        dst[i][1] = src[i][1];
        dst[i][2] = src[i][2];
    }
}

// Both inputs are copied and turned into quaternions before dst is written, so dst may share
// storage with a or b.
void qv_Orientation_BlendSlerpRows(qvM33* dst, const float (*a)[3], const float (*b)[3], float t, std::int16_t spin) {
    qvM33 ma, mb;
    qv_Orientation_CopyRows(ma.m, a);
    qv_Orientation_CopyRows(mb.m, b);
    qvQuat qa, qb, q;
    qv_Quat_FromMatrix(&qa, ma);
    qv_Quat_FromMatrix(&qb, mb);
    qv_Quat_Slerp(&q, qa, qb, t, spin);
    qv_M33_FromQuat(dst, q);
}

}  // namespace

// ---- Orientations from a direction -------------------------------------------------------------------

void qv_M33_FromDirUp(qvM33* dst, const qvV3& direction, const qvV3& up) {
    qv_Orientation_FromDirUpRows(dst->m, direction, up);
}

void qv_M33_FromDirUp(qvM34* dst, const qvV3& direction, const qvV3& up) {
    qv_Orientation_FromDirUpRows(dst->m, direction, up);
}

void qv_M34_SetViewRotation(qvM34* dst, const qvV3& direction, const qvV3& up) {
    QV_ASSERT_MSG(dst, "qv_M34_SetViewRotation needs its dst");
    qvV3 y;
    qv_V3_RemoveComponent(&y, up, direction);
    // Any non-zero remainder, however small, goes to the other branch and is normalised as it
    // stands.
    if (qv_V3_Dot(y, y) == 0.0f) {
        // Only an exactly parallel hint is replaced here: the caller's direction is trusted.
        y = qv_Orientation_Secondary(direction, up, 0);
    } else {
        qv_V3_Scale(&y, 1.0f / qv_V3_Length(y));
    }
    const qvV3 x = qv_V3_CrossOf(y, direction);
    // Storing the axes as columns makes a row vector times this matrix yield its dot products with
    // X, Y and the direction, so the direction itself maps to (0, 0, 1).
    const qvV3 columns[3] = {x, y, direction};
    for (int c = 0; c < 3; ++c) {
        dst->m[0][c] = columns[c].x;
        dst->m[1][c] = columns[c].y;
        dst->m[2][c] = columns[c].z;
    }
    dst->m[3][0] = 0.0f;
    dst->m[3][1] = 0.0f;
    dst->m[3][2] = 0.0f;
}

void qv_M34_SetLookFromTo(qvM34* dst, const qvV3& eye, const qvV3& target, bool set_translation) {
    QV_ASSERT_MSG(dst, "qv_M34_SetLookFromTo needs its dst");
    qvV3 d;
    qv_V3_SubTo(&d, target, eye);
    // When eye equals target, d is zero and the frame looks along the X axis.
    qv_Orientation_FromDirUpRows(dst->m, d, kQvV3YAxis);
    if (set_translation) {
        dst->m[3][0] = eye.x;
        dst->m[3][1] = eye.y;
        dst->m[3][2] = eye.z;
    }
}

void qv_M34_SetLookFromToRoll(qvM34* dst, const qvV3& eye, const qvV3& target, float roll, bool set_translation) {
    QV_ASSERT_MSG(dst, "qv_M34_SetLookFromToRoll needs its dst");
    qvV3 d;
    qv_V3_SubTo(&d, target, eye);
    // The roll works on a qvM33, so the frame is built in a scratch matrix and only its rows are
    // copied to dst.
    qvM33 rows;
    qv_Orientation_FromDirUpRows(rows.m, d, kQvV3YAxis);
    // Rolling before the frame's rows are applied is what makes the turn go about the frame's own
    // Z axis; a zero roll skips the multiplication and leaves the rows exactly as built.
    if (roll != 0.0f) qv_M33_PreRotateZExact(&rows, roll);
    qv_Orientation_CopyRows(dst->m, rows.m);
    if (set_translation) {
        dst->m[3][0] = eye.x;
        dst->m[3][1] = eye.y;
        dst->m[3][2] = eye.z;
    }
}

void qv_M33_SetLookFromTo(qvM33* dst, const qvV3& eye, const qvV3& target) {
    QV_ASSERT_MSG(dst, "qv_M33_SetLookFromTo needs its dst");
    qvV3 d;
    qv_V3_SubTo(&d, target, eye);
    qv_Orientation_FromDirUpRows(dst->m, d, kQvV3YAxis);
}

void qv_M33_SetLookFromToRoll(qvM33* dst, const qvV3& eye, const qvV3& target, float roll) {
    qv_M33_SetLookFromTo(dst, eye, target);
    // dst is already a qvM33, so the roll is applied in place.
    if (roll != 0.0f) qv_M33_PreRotateZExact(dst, roll);
}

void qv_M34_LookAt(qvM34* m, const qvV3& target, float tilt, const qvV3* up) {
    QV_ASSERT_MSG(m, "qv_M34_LookAt needs its matrix");
    const qvV3 hint = up ? *up : kQvV3YAxis;
    // Taken from m itself: the matrix's own position is the eye point.
    const qvV3 translation = {m->m[3][0], m->m[3][1], m->m[3][2]};
    qvV3 d;
    qv_V3_SubTo(&d, target, translation);
    const float length_squared = qv_V3_Dot(d, d);
    // Returns before anything is written, so up and tilt have no effect either. A distance of
    // 0.005 squares to 2.5e-5, below the limit of 1e-4.
    if (length_squared <= kQvLookAtMinDistanceSquared) return;
    qv_V3_Scale(&d, 1.0f / std::sqrt(length_squared));
    qvM33 rows;
    qv_Orientation_FromDirUpRows(rows.m, d, hint);
    // The tilt follows the aiming, so with a non-zero tilt the final Z row no longer points
    // straight at the target.
    if (tilt != 0.0f) qv_M33_PreRotateX(&rows, tilt);
    qv_Orientation_CopyRows(m->m, rows.m);
}

// ---- Turning one direction onto another ----------------------------------------------------------------

void qv_M33_FromTwoVectors(qvM33* dst, const qvV3& a, const qvV3& b, bool unit) {
    qvV3 axis = qv_V3_CrossOf(a, b);
    // For unit inputs t is the sine and u the cosine of the angle between a and b. X onto Y gives
    // axis (0, 0, 1), t = 1, u = 0 and so 90 degrees.
    float t = qv_V3_Length(axis);
    float u = qv_V3_Dot(a, b);
    // The cross product has no usable direction here. The sign of u then settles the angle, close
    // to 0 or to 180 degrees about Y.
    if (t < kQvEpsilon) {
        axis = kQvV3YAxis;
    } else {
        qv_V3_Scale(&axis, 1.0f / t);
    }
    // Both values carry the factor |a||b|: for (2, 0, 0) and (0, 3, 0) t is 6 and becomes 1 after
    // division by 2·3.
    if (!unit) {
        const float lengths = qv_V3_Length(a) * qv_V3_Length(b);
        t /= lengths;
        u /= lengths;
    }
    const float degrees = qv_ATan2(t, u) * kQvRadToDeg;
    qv_M33_SetRotateAxis(dst, axis, degrees);
}

void qv_M34_SetFromTwoVectors(qvM34* dst, const qvV3& a, const qvV3& b, bool clear_translation) {
    QV_ASSERT_MSG(dst, "qv_M34_SetFromTwoVectors needs its dst");
    qvM33 rows;
    // Passing false for unit is what lets a and b have any length.
    qv_M33_FromTwoVectors(&rows, a, b, false);
    qv_Orientation_CopyRows(dst->m, rows.m);
    if (clear_translation) {
        dst->m[3][0] = 0.0f;
        dst->m[3][1] = 0.0f;
        dst->m[3][2] = 0.0f;
    }
}

// ---- Bases --------------------------------------------------------------------------------------------

void qv_Basis_FromDirHint(qvV3 axes[3], int primary, const qvV3& direction, int secondary, const qvV3& hint) {
    // Finds the index that is neither primary nor secondary. Primary 2 and secondary 1 first give
    // 2, which clashes with primary, so the second line takes (2 + 1) % 3 = 0.
    int third = (secondary + 1) % 3;
    if (third == primary) third = (primary + 1) % 3;
    const qvV3 p = qv_Orientation_UnitOrX(direction);
    // The remaining axis serves as the turn axis, so a direction along its own principal axis with
    // a parallel hint gets a substitute along the secondary axis or its opposite: (0, 0, 1) with
    // third = 0 gives (0, -1, 0).
    const qvV3 s = qv_Orientation_Secondary(p, hint, third);
    // p and s are complete before any element is written, so direction and hint may refer to
    // elements of axes.
    axes[primary] = p;
    axes[secondary] = s;
    // Whichever order keeps axes[0] × axes[1] = axes[2].
    axes[third] = secondary == (primary + 1) % 3 ? qv_V3_CrossOf(p, s) : qv_V3_CrossOf(s, p);
}

// ---- Measures -----------------------------------------------------------------------------------------

float qv_M33_GetPitch(const qvM33& m) { return qv_Orientation_Pitch(m.m); }

float qv_M33_GetPitch(const qvM34& m) { return qv_Orientation_Pitch(m.m); }

// ---- Blends ---------------------------------------------------------------------------------------------

void qv_M33_BlendSlerp(qvM33* dst, const qvM33& a, const qvM33& b, float t, std::int16_t spin) {
    qv_Orientation_BlendSlerpRows(dst, a.m, b.m, t, spin);
}

void qv_M33_BlendSlerp(qvM33* dst, const qvM34& a, const qvM34& b, float t, std::int16_t spin) {
    qv_Orientation_BlendSlerpRows(dst, a.m, b.m, t, spin);
}

void qv_M34_Blend(qvM34* dst, const qvM34& a, const qvM34& b, float t) {
    QV_ASSERT_MSG(dst, "qv_M34_Blend needs its dst");
    qvQuat qa, qb;
    qv_Quat_FromMatrix(&qa, a);
    qv_Quat_FromMatrix(&qb, b);
    const float dot = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    const float s0 = 1.0f - t;
    // q and -q are the same rotation, so a negative dot product is answered by negating b's
    // weight, which takes the shorter arc.
    const float s1 = dot < 0.0f ? -t : t;
    qvQuat q = {qa.x * s0 + qb.x * s1, qa.y * s0 + qb.y * s1, qa.z * s0 + qb.z * s1, qa.w * s0 + qb.w * s1};
    // A linear blend falls short of unit length between the ends. For unit inputs and t from 0 to
    // 1 it stays at least about 0.707 long, so there is always something to normalise. The angle
    // does not advance evenly: a quarter of the way to a 90 degree turn gives about 21.6 degrees,
    // not 22.5.
    qv_Quat_NormaliseInPlace(&q);
    // Both translations are saved before dst is written, because dst may be a or b.
    const qvV3 ta = {a.m[3][0], a.m[3][1], a.m[3][2]};
    const qvV3 tb = {b.m[3][0], b.m[3][1], b.m[3][2]};
    qv_M34_FromQuat(dst, q, false);
    // Uses t rather than s1: the sign flip concerns the quaternions only.
    dst->m[3][0] = ta.x * s0 + tb.x * t;
    dst->m[3][1] = ta.y * s0 + tb.y * t;
    dst->m[3][2] = ta.z * s0 + tb.z * t;
}

void qv_M34_BlendDelta(qvM34* dst, const qvM34& a, const qvM34& b, float t) {
    QV_ASSERT_MSG(dst, "qv_M34_BlendDelta needs its dst");
    // Read before the blend call, which overwrites the translation of a or b when dst is one of
    // them.
    const qvV3 ta = {a.m[3][0], a.m[3][1], a.m[3][2]};
    const qvV3 tb = {b.m[3][0], b.m[3][1], b.m[3][2]};
    qv_M34_Blend(dst, a, b, t);
    // When both translations are equal this form returns them exactly for any finite t, where the
    // weighted sum can round. The weighted sum in turn hits b's translation exactly at t = 1,
    // which this one may miss by rounding.
    dst->m[3][0] = ta.x + (tb.x - ta.x) * t;
    dst->m[3][1] = ta.y + (tb.y - ta.y) * t;
    dst->m[3][2] = ta.z + (tb.z - ta.z) * t;
}
