// Rotation builders and the families that combine a rotation with an existing matrix.
#include "engine/maths/vector/qv_Rotation.h"

#include <cmath>

#include "engine/maths/vector/qv_Angle.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The values are only selectors for the switch in qv_Rotation_Principal, whose default branch
// handles Z. A new axis value without its own case would therefore be built as a turn about Z.
enum QvRotationAxis { kQvRotateAboutX = 0, kQvRotateAboutY = 1, kQvRotateAboutZ = 2 };

using QvSinCosFn = void (*)(float, float*, float*);

// Fills three rows with the turn about one coordinate axis, in the row-vector form p' = p·R, so
// row i is where unit axis i ends up. A positive angle takes Y towards Z, Z towards X and X
// towards Y. At 90 degrees about Z (s = 1, c = 0) row 0 is (0, 1, 0): X lands on Y. Taking a
// pointer to rows of three floats lets a qvM33, the rotation rows of a qvM34 and a local array
// share this code; a fourth row is not touched.
void qv_Rotation_Principal(float (*r)[3], int axis, float s, float c) {
    switch (axis) {
    case kQvRotateAboutX:
        r[0][0] = 1.0f, r[0][1] = 0.0f, r[0][2] = 0.0f;
        r[1][0] = 0.0f, r[1][1] = c, r[1][2] = s;
        r[2][0] = 0.0f, r[2][1] = -s, r[2][2] = c;
        break;
    case kQvRotateAboutY:
        r[0][0] = c, r[0][1] = 0.0f, r[0][2] = -s;
        r[1][0] = 0.0f, r[1][1] = 1.0f, r[1][2] = 0.0f;
        r[2][0] = s, r[2][1] = 0.0f, r[2][2] = c;
        break;
    default:
        r[0][0] = c, r[0][1] = s, r[0][2] = 0.0f;
        r[1][0] = -s, r[1][1] = c, r[1][2] = 0.0f;
        r[2][0] = 0.0f, r[2][1] = 0.0f, r[2][2] = 1.0f;
        break;
    }
}

// Axis-angle matrix in the same row-vector form and with the same sense of turn as the principal
// axes. The axis may have any non-zero length, unlike in qv_Quat_FromAxisAngle, because it is
// normalised here. With axis (0, 0, 2), inv is 0.5 and z is 1, and the rows reduce to the
// principal Z matrix: r[0][1] = s, r[1][0] = -s, r[2][2] = k + c = 1.
void qv_Rotation_AboutAxis(float (*r)[3], const qvV3& axis, float s, float c) {
    // A zero axis makes inv infinite, and 0 times infinity is NaN, which then spreads to all nine
    // elements. Callers must keep such an axis out, as qv_M34_PreRotateAxisAngleAboutPoint does
    // with its smallest-turn test.
    const float inv = 1.0f / std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float x = axis.x * inv, y = axis.y * inv, z = axis.z * inv;
    const float k = 1.0f - c;
    // Each pair of mirrored elements shares the symmetric term (such as x·y·k) and differs only in
    // the sign of the sine term. Swapping those signs would give the transpose, which is the turn
    // by the opposite angle.
    r[0][0] = x * x * k + c, r[0][1] = x * y * k + z * s, r[0][2] = x * z * k - y * s;
    r[1][0] = x * y * k - z * s, r[1][1] = y * y * k + c, r[1][2] = y * z * k + x * s;
    r[2][0] = x * z * k + y * s, r[2][1] = y * z * k - x * s, r[2][2] = z * z * k + c;
}

// The rotation fillers write rows 0 to 2 only, so a freshly declared qvM34 would keep an
// indeterminate row 3 without this step.
void qv_Rotation_ZeroTranslation(qvM34* m) {
    m->m[3][0] = 0.0f;
    m->m[3][1] = 0.0f;
    m->m[3][2] = 0.0f;
}

// The sine and cosine routine is passed in, so a plain builder and its Exact twin share one body
// and differ only in how s and c are computed.
void qv_Rotation_BuildM34(qvM34* m, int axis, float degrees, QvSinCosFn sincos) {
    float s, c;
    sincos(degrees, &s, &c);
    qv_Rotation_Principal(m->m, axis, s, c);
    qv_Rotation_ZeroTranslation(m);
}

void qv_Rotation_BuildM33(qvM33* m, int axis, float degrees, QvSinCosFn sincos) {
    float s, c;
    sincos(degrees, &s, &c);
    qv_Rotation_Principal(m->m, axis, s, c);
}

// Builds the 3x3 part aside and lets qv_M33_ToM44 widen it, so the layout of the extra row and
// column is decided in that one function.
void qv_Rotation_BuildM44(qvM44* m, int axis, float degrees) {
    float s, c;
    qv_Angle_SinCos(degrees, &s, &c);
    float r[3][3];
    qv_Rotation_Principal(r, axis, s, c);
    qv_M33_ToM44(m, qvM33{{{r[0][0], r[0][1], r[0][2]}, {r[1][0], r[1][1], r[1][2]}, {r[2][0], r[2][1], r[2][2]}}});
}

// Goes through the qvM33 builder with qv_Angle_SinCosExact, so the 3x3 part has the same elements
// as the one from the Exact qvM33 builder.
void qv_Rotation_BuildM44Exact(qvM44* m, int axis, float degrees) {
    qvM33 r;
    qv_Rotation_BuildM33(&r, axis, degrees, qv_Angle_SinCosExact);
    qv_M33_ToM44(m, r);
}

// dst = R·src for a qvM34: the 3x3 parts multiplied, the translation kept.
void qv_Rotation_M34Pre(qvM34* dst, const qvM34& src, const qvM34& r) {
    // The copy lets dst be src, which is how the in-place forms call this: each output row needs
    // all three source rows, and row 0 is overwritten first. r has no such copy, so dst must not
    // be r; the callers in this file build r in a local.
    const qvM34 s = src;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = r.m[i][0] * s.m[0][j] + r.m[i][1] * s.m[1][j] + r.m[i][2] * s.m[2][j];
        }
    }
    // With row vectors R acts before src, so a point goes to (p·R)·S + T and T stays as it was.
    // Row 3 of r is not read, so this suits only rotations without a translation; one moved about
    // a pivot needs the full product.
    dst->m[3][0] = s.m[3][0];
    dst->m[3][1] = s.m[3][1];
    dst->m[3][2] = s.m[3][2];
}

// dst = src·R for a qvM34 (translation turned too); dst may be src.
void qv_Rotation_M34Post(qvM34* dst, const qvM34& src, const qvM34& r) {
    // The product is formed in a temporary, so neither input is overwritten while qv_M34_Mul still
    // reads it.
    qvM34 tmp;
    qv_M34_Mul(&tmp, src, r);
    *dst = tmp;
}

// src acts first and R second. The temporary permits the in-place call where dst and src are the
// same matrix.
void qv_Rotation_M33Post(qvM33* dst, const qvM33& src, const qvM33& r) {
    qvM33 tmp;
    qv_M33_Mul(&tmp, src, r);
    *dst = tmp;
}

// The operands are swapped compared with the Post form: R acts first, then src.
void qv_Rotation_M33Pre(qvM33* dst, const qvM33& src, const qvM33& r) {
    qvM33 tmp;
    qv_M33_Mul(&tmp, r, src);
    *dst = tmp;
}

// The full 4x4 product, so row 3 of src is turned along with the other rows.
void qv_Rotation_M44Post(qvM44* dst, const qvM44& src, const qvM44& r) {
    qvM44 tmp;
    qv_M44_Mul(&tmp, src, r);
    *dst = tmp;
}

// R on the left: it acts on the point before src does.
void qv_Rotation_M44Pre(qvM44* dst, const qvM44& src, const qvM44& r) {
    qvM44 tmp;
    qv_M44_Mul(&tmp, r, src);
    *dst = tmp;
}

// Same convention as the upper-left 2x2 block of the Z rotation: at 90 degrees row 0 is (0, 1), so
// X turns onto Y.
void qv_Rotation_M22Build(qvM22* m, float s, float c) { *m = {{{c, s}, {-s, c}}}; }

// Takes the angle and the sine routine, not a ready matrix, so the plain and Exact public forms
// below are single calls.
void qv_Rotation_M22Post(qvM22* dst, const qvM22& src, float degrees, QvSinCosFn sincos) {
    float s, c;
    sincos(degrees, &s, &c);
    qvM22 r;
    qv_Rotation_M22Build(&r, s, c);
    qvM22 tmp;
    qv_M22_Mul(&tmp, src, r);
    *dst = tmp;
}

// Same steps as the Post form with the factors exchanged, so R acts before src.
void qv_Rotation_M22Pre(qvM22* dst, const qvM22& src, float degrees, QvSinCosFn sincos) {
    float s, c;
    sincos(degrees, &s, &c);
    qvM22 r;
    qv_Rotation_M22Build(&r, s, c);
    qvM22 tmp;
    qv_M22_Mul(&tmp, r, src);
    *dst = tmp;
}

// dst = src·R for a qvM23: every row, the translation included, turned by the 2x2 rotation.
void qv_Rotation_Affine2DPost(qvM23* dst, const qvM23& src, float degrees, QvSinCosFn sincos) {
    float s, c;
    sincos(degrees, &s, &c);
    // dst may be src. The rows are independent here, but the copy keeps the inputs intact whatever
    // the order of the writes.
    const qvM23 in = src;
    for (int i = 0; i < 3; ++i) {
        // Row 2 is included because R acts after the whole transform: (p·L + t)·R = p·(L·R) + t·R.
        // At 90 degrees a translation (1, 0) becomes (0, 1).
        const float x = in.m[i][0], y = in.m[i][1];
        dst->m[i][0] = x * c - y * s;
        dst->m[i][1] = x * s + y * c;
    }
}

// dst = R·src for a qvM23: the 2x2 part turned, the translation copied.
void qv_Rotation_Affine2DPre(qvM23* dst, const qvM23& src, float degrees, QvSinCosFn sincos) {
    float s, c;
    sincos(degrees, &s, &c);
    // Needed for the in-place case: dst row 0 is written before row 1 is computed from the old row
    // 0.
    const qvM23 in = src;
    for (int j = 0; j < 2; ++j) {
        dst->m[0][j] = c * in.m[0][j] + s * in.m[1][j];
        dst->m[1][j] = -s * in.m[0][j] + c * in.m[1][j];
    }
    // R acts before src, so the translation added by src afterwards is unaffected.
    dst->m[2][0] = in.m[2][0];
    dst->m[2][1] = in.m[2][1];
}

// The axis counterpart of qv_Rotation_BuildM34: its length does not matter, only its direction,
// and the translation is cleared.
void qv_Rotation_AxisM34(qvM34* m, const qvV3& axis, float degrees, QvSinCosFn sincos) {
    float s, c;
    sincos(degrees, &s, &c);
    qv_Rotation_AboutAxis(m->m, axis, s, c);
    qv_Rotation_ZeroTranslation(m);
}

// As for the qvM34, without a translation row to clear.
void qv_Rotation_AxisM33(qvM33* m, const qvV3& axis, float degrees, QvSinCosFn sincos) {
    float s, c;
    sincos(degrees, &s, &c);
    qv_Rotation_AboutAxis(m->m, axis, s, c);
}

// T becomes T + p − p·R.
void qv_Rotation_AboutPoint3(qvM34* m, const qvV3& p) {
    // Moves the centre of the turn to p: p now maps to p·R + T + p − p·R = p + T, so p stays fixed
    // when T was zero. For 90 degrees about Z and p = (1, 0, 0), turned is (0, 1, 0) and row 3
    // becomes (1, -1, 0); p then maps to (0, 1, 0) + (1, -1, 0) = (1, 0, 0). Only rows 0 to 2 feed
    // the sum and only row 3 is written, so working in place is sound.
    for (int j = 0; j < 3; ++j) {
        const float turned = p.x * m->m[0][j] + p.y * m->m[1][j] + p.z * m->m[2][j];
        // Adds to the existing translation, so a second call shifts it again. The indexing depends
        // on x, y and z lying one after another in qvV3.
        m->m[3][j] = m->m[3][j] + (&p.x)[j] - turned;
    }
}

// The 2D version of the step above. The 2x2 part must already be set, as p is turned by it, and
// the offset is added to whatever translation is present.
void qv_Rotation_AboutPoint2(qvM23* m, float px, float py) {
    const float tx = px * m->m[0][0] + py * m->m[1][0];
    const float ty = px * m->m[0][1] + py * m->m[1][1];
    m->m[2][0] = m->m[2][0] + px - tx;
    m->m[2][1] = m->m[2][1] + py - ty;
}


}  // namespace

// ---- Principal-axis and 2D builders ----------------------------------------------------------------

#define QV_ROTATION_BUILDERS(AXIS, INDEX)                                                                      \
    void qv_M34_SetRotate##AXIS(qvM34* m, float degrees) {                                                     \
        qv_Rotation_BuildM34(m, INDEX, degrees, qv_Angle_SinCos);                                              \
    }                                                                                                          \
    void qv_M34_SetRotate##AXIS##Exact(qvM34* m, float degrees) {                                              \
        qv_Rotation_BuildM34(m, INDEX, degrees, qv_Angle_SinCosExact360);                                      \
    }                                                                                                          \
    void qv_M33_SetRotate##AXIS(qvM33* m, float degrees) {                                                     \
        qv_Rotation_BuildM33(m, INDEX, degrees, qv_Angle_SinCos);                                              \
    }                                                                                                          \
    void qv_M33_SetRotate##AXIS##Exact(qvM33* m, float degrees) {                                              \
        qv_Rotation_BuildM33(m, INDEX, degrees, qv_Angle_SinCosExact);                                         \
    }                                                                                                          \
    void qv_M44_SetRotate##AXIS(qvM44* m, float degrees) { qv_Rotation_BuildM44(m, INDEX, degrees); }          \
    void qv_M44_SetRotate##AXIS##Exact(qvM44* m, float degrees) { qv_Rotation_BuildM44Exact(m, INDEX, degrees); }

// Each line defines six functions for its axis: plain and Exact forms for qvM34, qvM33 and qvM44.
// The Exact qvM34 form uses qv_Angle_SinCosExact360, while the Exact qvM33 and qvM44 forms use
// qv_Angle_SinCosExact, so a change to one routine does not reach all Exact builders.
QV_ROTATION_BUILDERS(X, kQvRotateAboutX)
QV_ROTATION_BUILDERS(Y, kQvRotateAboutY)
QV_ROTATION_BUILDERS(Z, kQvRotateAboutZ)
#undef QV_ROTATION_BUILDERS

void qv_M22_SetRotate(qvM22* m, float degrees) {
    float s, c;
    qv_Angle_SinCos(degrees, &s, &c);
    qv_Rotation_M22Build(m, s, c);
}
void qv_M22_SetRotateExact(qvM22* m, float degrees) {
    float s, c;
    qv_Angle_SinCosExact(degrees, &s, &c);
    qv_Rotation_M22Build(m, s, c);
}
// Rows 0 and 1 are the 2x2 rotation and row 2 is the translation, set to zero, so the whole matrix
// is overwritten and its old content does not matter.
void qv_Affine2D_SetRotate(qvM23* m, float degrees) {
    QV_ASSERT_MSG(m, "qv_Affine2D_SetRotate needs its m23");
    float s, c;
    qv_Angle_SinCos(degrees, &s, &c);
    *m = {{{c, s}, {-s, c}, {0.0f, 0.0f}}};
}
// Differs from the plain form only in the sine and cosine routine.
void qv_Affine2D_SetRotateExact(qvM23* m, float degrees) {
    QV_ASSERT_MSG(m, "qv_Affine2D_SetRotateExact needs its m23");
    float s, c;
    qv_Angle_SinCosExact(degrees, &s, &c);
    *m = {{{c, s}, {-s, c}, {0.0f, 0.0f}}};
}

// ---- Applying a principal-axis or 2D rotation ------------------------------------------------------

// The four forms for one matrix type, axis and kind, each building R with its builder.
#define QV_ROTATION_FAMILY(TYPE, PREFIX, NAME, BUILDER, POST, PRE)                                              \
    void qv_##PREFIX##_PostRotate##NAME(TYPE* m, float degrees) {                                              \
        TYPE r;                                                                                                \
        BUILDER(&r, degrees);                                                                                  \
        POST(m, *m, r);                                                                                        \
    }                                                                                                          \
    void qv_##PREFIX##_PreRotate##NAME(TYPE* m, float degrees) {                                               \
        TYPE r;                                                                                                \
        BUILDER(&r, degrees);                                                                                  \
        PRE(m, *m, r);                                                                                         \
    }                                                                                                          \
    void qv_##PREFIX##_PostRotate##NAME##To(TYPE* dst, const TYPE& src, float degrees) {                       \
        TYPE r;                                                                                                \
        BUILDER(&r, degrees);                                                                                  \
        POST(dst, src, r);                                                                                     \
    }                                                                                                          \
    void qv_##PREFIX##_PreRotate##NAME##To(TYPE* dst, const TYPE& src, float degrees) {                        \
        TYPE r;                                                                                                \
        BUILDER(&r, degrees);                                                                                  \
        PRE(dst, src, r);                                                                                      \
    }

// Each line defines four functions: Post and Pre, in place and into a destination. Post turns
// after the matrix and Pre before it. For a pure translation by (1, 0, 0) and 90 degrees about Z,
// the Post form gives the translation (0, 1, 0), while the Pre form leaves (1, 0, 0) and changes
// only the rotation rows. R is a local, so the destination may be the source.
QV_ROTATION_FAMILY(qvM34, M34, X, qv_M34_SetRotateX, qv_Rotation_M34Post, qv_Rotation_M34Pre)
QV_ROTATION_FAMILY(qvM34, M34, Y, qv_M34_SetRotateY, qv_Rotation_M34Post, qv_Rotation_M34Pre)
QV_ROTATION_FAMILY(qvM34, M34, Z, qv_M34_SetRotateZ, qv_Rotation_M34Post, qv_Rotation_M34Pre)
QV_ROTATION_FAMILY(qvM34, M34, XExact, qv_M34_SetRotateXExact, qv_Rotation_M34Post, qv_Rotation_M34Pre)
QV_ROTATION_FAMILY(qvM34, M34, YExact, qv_M34_SetRotateYExact, qv_Rotation_M34Post, qv_Rotation_M34Pre)
QV_ROTATION_FAMILY(qvM34, M34, ZExact, qv_M34_SetRotateZExact, qv_Rotation_M34Post, qv_Rotation_M34Pre)
QV_ROTATION_FAMILY(qvM33, M33, X, qv_M33_SetRotateX, qv_Rotation_M33Post, qv_Rotation_M33Pre)
QV_ROTATION_FAMILY(qvM33, M33, Y, qv_M33_SetRotateY, qv_Rotation_M33Post, qv_Rotation_M33Pre)
QV_ROTATION_FAMILY(qvM33, M33, Z, qv_M33_SetRotateZ, qv_Rotation_M33Post, qv_Rotation_M33Pre)
QV_ROTATION_FAMILY(qvM33, M33, XExact, qv_M33_SetRotateXExact, qv_Rotation_M33Post, qv_Rotation_M33Pre)
QV_ROTATION_FAMILY(qvM33, M33, YExact, qv_M33_SetRotateYExact, qv_Rotation_M33Post, qv_Rotation_M33Pre)
QV_ROTATION_FAMILY(qvM33, M33, ZExact, qv_M33_SetRotateZExact, qv_Rotation_M33Post, qv_Rotation_M33Pre)
#undef QV_ROTATION_FAMILY

#define QV_ROTATION_M44_FAMILY(AXIS)                                                                           \
    void qv_M44_PostRotate##AXIS##To(qvM44* dst, const qvM44& src, float degrees) {                            \
        qvM44 r;                                                                                               \
        qv_M44_SetRotate##AXIS(&r, degrees);                                                                   \
        qv_Rotation_M44Post(dst, src, r);                                                                      \
    }                                                                                                          \
    void qv_M44_PreRotate##AXIS##To(qvM44* dst, const qvM44& src, float degrees) {                             \
        qvM44 r;                                                                                               \
        qv_M44_SetRotate##AXIS(&r, degrees);                                                                   \
        qv_Rotation_M44Pre(dst, src, r);                                                                       \
    }

QV_ROTATION_M44_FAMILY(X)
QV_ROTATION_M44_FAMILY(Y)
QV_ROTATION_M44_FAMILY(Z)
#undef QV_ROTATION_M44_FAMILY

void qv_M22_PostRotate(qvM22* m, float degrees) { qv_Rotation_M22Post(m, *m, degrees, qv_Angle_SinCos); }
// Two plane rotations commute, but the matrix may hold a scale, so Pre and Post differ. For the
// scale (2, 1) and 90 degrees, Post gives rows (0, 2), (-1, 0) and Pre gives (0, 1), (-2, 0).
void qv_M22_PreRotate(qvM22* m, float degrees) { qv_Rotation_M22Pre(m, *m, degrees, qv_Angle_SinCos); }
void qv_M22_PostRotateTo(qvM22* dst, const qvM22& src, float degrees) {
    qv_Rotation_M22Post(dst, src, degrees, qv_Angle_SinCos);
}
void qv_M22_PreRotateTo(qvM22* dst, const qvM22& src, float degrees) {
    qv_Rotation_M22Pre(dst, src, degrees, qv_Angle_SinCos);
}
void qv_M22_PostRotateExact(qvM22* m, float degrees) { qv_Rotation_M22Post(m, *m, degrees, qv_Angle_SinCosExact); }
void qv_M22_PreRotateExact(qvM22* m, float degrees) { qv_Rotation_M22Pre(m, *m, degrees, qv_Angle_SinCosExact); }
void qv_M22_PostRotateExactTo(qvM22* dst, const qvM22& src, float degrees) {
    qv_Rotation_M22Post(dst, src, degrees, qv_Angle_SinCosExact);
}
void qv_M22_PreRotateExactTo(qvM22* dst, const qvM22& src, float degrees) {
    qv_Rotation_M22Pre(dst, src, degrees, qv_Angle_SinCosExact);
}

// The translation is turned as well, so the object swings about the origin. The Pre forms below
// turn it about its own origin and keep its position.
void qv_Affine2D_PostRotate(qvM23* m, float degrees) { qv_Rotation_Affine2DPost(m, *m, degrees, qv_Angle_SinCos); }
void qv_Affine2D_PostRotateTo(qvM23* dst, const qvM23& src, float degrees) {
    qv_Rotation_Affine2DPost(dst, src, degrees, qv_Angle_SinCos);
}
void qv_Affine2D_PreRotateTo(qvM23* dst, const qvM23& src, float degrees) {
    qv_Rotation_Affine2DPre(dst, src, degrees, qv_Angle_SinCos);
}
void qv_Affine2D_PostRotateExactTo(qvM23* dst, const qvM23& src, float degrees) {
    qv_Rotation_Affine2DPost(dst, src, degrees, qv_Angle_SinCosExact);
}
void qv_Affine2D_PreRotateExactTo(qvM23* dst, const qvM23& src, float degrees) {
    qv_Rotation_Affine2DPre(dst, src, degrees, qv_Angle_SinCosExact);
}

// ---- Rotation about an arbitrary axis ---------------------------------------------------------------

void qv_M34_SetRotateAxis(qvM34* m, const qvV3& axis, float degrees) {
    qv_Rotation_AxisM34(m, axis, degrees, qv_Angle_SinCos);
}
// Uses qv_Angle_SinCosExact, not the 360 variant of the principal-axis Exact qvM34 builders, so
// the same turn given as an axis or by its principal builder takes a different sine routine.
void qv_M34_SetRotateAxisExact(qvM34* m, const qvV3& axis, float degrees) {
    qv_Rotation_AxisM34(m, axis, degrees, qv_Angle_SinCosExact);
}
void qv_M33_SetRotateAxis(qvM33* m, const qvV3& axis, float degrees) {
    qv_Rotation_AxisM33(m, axis, degrees, qv_Angle_SinCos);
}
void qv_M33_SetRotateAxisExact(qvM33* m, const qvV3& axis, float degrees) {
    qv_Rotation_AxisM33(m, axis, degrees, qv_Angle_SinCosExact);
}

// Like the principal-axis family, with an axis argument and a separate PRE_IN_PLACE step that
// takes only the matrix and R. KIND is empty or Exact and is pasted into both the function names
// and the builder they call. R comes from SetRotateAxis with a zero translation, so a full product
// adds nothing to the matrix's own translation.
#define QV_ROTATION_AXIS_FAMILY(TYPE, PREFIX, KIND, POST, PRE_IN_PLACE, PRE)                                   \
    void qv_##PREFIX##_PostRotateAxis##KIND(TYPE* m, const qvV3& axis, float degrees) {                        \
        TYPE r;                                                                                                \
        qv_##PREFIX##_SetRotateAxis##KIND(&r, axis, degrees);                                                  \
        POST(m, *m, r);                                                                                        \
    }                                                                                                          \
    void qv_##PREFIX##_PreRotateAxis##KIND(TYPE* m, const qvV3& axis, float degrees) {                         \
        TYPE r;                                                                                                \
        qv_##PREFIX##_SetRotateAxis##KIND(&r, axis, degrees);                                                  \
        PRE_IN_PLACE(m, r);                                                                                    \
    }                                                                                                          \
    void qv_##PREFIX##_PostRotateAxis##KIND##To(TYPE* dst, const TYPE& src, const qvV3& axis, float degrees) { \
        TYPE r;                                                                                                \
        qv_##PREFIX##_SetRotateAxis##KIND(&r, axis, degrees);                                                  \
        POST(dst, src, r);                                                                                     \
    }                                                                                                          \
    void qv_##PREFIX##_PreRotateAxis##KIND##To(TYPE* dst, const TYPE& src, const qvV3& axis, float degrees) {  \
        TYPE r;                                                                                                \
        qv_##PREFIX##_SetRotateAxis##KIND(&r, axis, degrees);                                                  \
        PRE(dst, src, r);                                                                                      \
    }

namespace {
// Gives the qvM33 pre-product the two-argument shape that PRE_IN_PLACE expects; the aliasing is
// covered by the temporary in qv_Rotation_M33Pre.
void qv_Rotation_M33PreInPlace(qvM33* m, const qvM33& r) { qv_Rotation_M33Pre(m, *m, r); }
}  // namespace

// The in-place pre-rotations of a qvM34 apply the full product a·m (qv_M34_PreMul).
QV_ROTATION_AXIS_FAMILY(qvM34, M34, , qv_Rotation_M34Post, qv_M34_PreMul, qv_Rotation_M34Pre)
QV_ROTATION_AXIS_FAMILY(qvM34, M34, Exact, qv_Rotation_M34Post, qv_M34_PreMul, qv_Rotation_M34Pre)
QV_ROTATION_AXIS_FAMILY(qvM33, M33, , qv_Rotation_M33Post, qv_Rotation_M33PreInPlace, qv_Rotation_M33Pre)
QV_ROTATION_AXIS_FAMILY(qvM33, M33, Exact, qv_Rotation_M33Post, qv_Rotation_M33PreInPlace, qv_Rotation_M33Pre)
#undef QV_ROTATION_AXIS_FAMILY

// ---- About a point, Euler angles, random rotations ------------------------------------------------

void qv_M34_SetRotateAxisAboutPoint(qvM34* m, const qvV3& axis, float degrees, const qvV3& p) {
    // This order is required: the builder fills the rotation rows that the pivot step reads, and
    // clears row 3, which would otherwise wipe out the pivot offset if it ran second.
    qv_M34_SetRotateAxis(m, axis, degrees);
    qv_Rotation_AboutPoint3(m, p);
}
// Same sequence and the same ordering rule, with the Exact sine routine.
void qv_M34_SetRotateAxisAboutPointExact(qvM34* m, const qvV3& axis, float degrees, const qvV3& p) {
    qv_M34_SetRotateAxisExact(m, axis, degrees);
    qv_Rotation_AboutPoint3(m, p);
}
// For a matrix that already holds its linear part and a valid row 3. The formula does not need a
// pure rotation: any linear part, a scale for instance, is recentred so that p maps to p plus the
// old translation.
void qv_M34_AboutPoint(qvM34* m, const qvV3& p) { qv_Rotation_AboutPoint3(m, p); }

// The length of axis times factor is the angle in degrees, and its direction is the axis of the
// turn: (0, 0, 30) with factor 0.5 turns by 15 degrees about Z. The turn is applied before m, so
// pivot is in the space m maps from. pivot and scale may be null: without a pivot the turn is
// about the origin, and without a scale axis is left unchanged.
void qv_M34_PreRotateAxisAngleAboutPoint(const qvV3* pivot, qvM34* m, const qvV3* scale, qvV3* axis, float factor) {
    QV_ASSERT_MSG(axis, "qv_M34_PreRotateAxisAngleAboutPoint needs its axis");
    // Below this the turn is lost in rounding, and the axis may be too short to normalise.
    constexpr float kQvSmallestTurnDegrees = 0.0001f;
    // Only the angle needs this length here; qv_Rotation_AboutAxis normalises the axis itself, so
    // it is passed on unscaled.
    const float degrees = std::sqrt(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z) * factor;
    // Written as a negated >= so that a NaN angle also returns, which a plain < would let through.
    // Zero and negative products return too, leaving both m and axis untouched.
    if (!(degrees >= kQvSmallestTurnDegrees)) return;
    qvM34 r;
    qv_M34_SetRotateAxis(&r, *axis, degrees);
    // After this r has a non-zero row 3 in general, the offset that keeps the pivot in place.
    if (pivot) qv_Rotation_AboutPoint3(&r, *pivot);
    // It has to be the full product: qv_Rotation_M34Pre ignores row 3 of r and would lose the
    // pivot offset.
    qv_M34_PreMul(m, r);
    if (!scale) return;
    // The axis is scaled, turned by r and then divided by the scale again, so each scale component
    // must be non-zero. A uniform scale leaves the vector parallel to the axis of the turn, and
    // the result is the old axis apart from rounding. Only a non-uniform scale really changes it:
    // with (2, 1, 1), the axis (1, 1, 0) becomes (2, 1, 0), which the turn about (1, 1, 0) does
    // move.
    const qvV3 scaled = {axis->x * scale->x, axis->y * scale->y, axis->z * scale->z};
    qvV3 turned;
    qv_V3_MulM34RotationTo(&turned, scaled, r);
    *axis = {turned.x / scale->x, turned.y / scale->y, turned.z / scale->z};
}

// The rotation must be set first, since the pivot step reads its 2x2 part and adds to the
// translation it has just cleared.
void qv_Affine2D_SetRotateAboutPoint(qvM23* m, float px, float py, float degrees) {
    qv_Affine2D_SetRotate(m, degrees);
    qv_Rotation_AboutPoint2(m, px, py);
}
void qv_Affine2D_SetRotateAboutPointExact(qvM23* m, float px, float py, float degrees) {
    qv_Affine2D_SetRotateExact(m, degrees);
    qv_Rotation_AboutPoint2(m, px, py);
}
// Recentres an existing matrix, so its 2x2 part and translation must both be set; repeated calls
// accumulate.
void qv_Affine2D_AboutPoint(qvM23* m, float px, float py) { qv_Rotation_AboutPoint2(m, px, py); }

// Builds Rx·Ry·Rz by multiplying on the right, so a point turns about X first, then Y, then Z,
// each time about the fixed axes. The order matters: with x = z = 90 the Y axis goes to Z and
// stays there, whereas Z first would send it to -X. The translation starts at zero and stays zero
// through the turns.
void qv_M34_SetEuler(qvM34* m, float x_degrees, float y_degrees, float z_degrees) {
    qv_M34_SetRotateX(m, x_degrees);
    qv_M34_PostRotateY(m, y_degrees);
    qv_M34_PostRotateZ(m, z_degrees);
}
// Same order with the Exact builders; all three steps must be changed together to keep the
// precision uniform.
void qv_M34_SetEulerExact(qvM34* m, float x_degrees, float y_degrees, float z_degrees) {
    qv_M34_SetRotateXExact(m, x_degrees);
    qv_M34_PostRotateYExact(m, y_degrees);
    qv_M34_PostRotateZExact(m, z_degrees);
}
// The same Rx·Ry·Rz product as the qvM34 form, without a translation.
void qv_M33_SetEuler(qvM33* m, float x_degrees, float y_degrees, float z_degrees) {
    qv_M33_SetRotateX(m, x_degrees);
    qv_M33_PostRotateY(m, y_degrees);
    qv_M33_PostRotateZ(m, z_degrees);
}
void qv_M33_SetEulerExact(qvM33* m, float x_degrees, float y_degrees, float z_degrees) {
    qv_M33_SetRotateXExact(m, x_degrees);
    qv_M33_PostRotateYExact(m, y_degrees);
    qv_M33_PostRotateZExact(m, z_degrees);
}

// Recovers the degrees that qv_M34_SetEuler would take, as out = (x, y, z). Any other order
// returns false with out unwritten, so the result must be checked before out is used. The rotation
// rows must be free of scale, since single elements are read as sines and cosines; row 3 is not
// read.
bool qv_M34_ToEulerAngles(float out[3], const qvM34& m, int order) {
    if (order != kQvEulerOrderXYZ) return false;
    // m = Rx·Ry·Rz: row 0 is (cy·cz, cy·sz, −sy) and column 2 is (−sy, sx·cy, cx·cy).
    constexpr float kDegrees = 57.29578f;
    // Rounding can push this element slightly beyond 1 in size, and asin would then return NaN;
    // the clamp turns such a value into exactly 90 or -90 degrees.
    float sy = -m.m[0][2];
    if (sy > 1.0f) sy = 1.0f;
    if (sy < -1.0f) sy = -1.0f;
    // asin yields only -90 to 90 degrees, so other inputs come back as an equivalent triple:
    // angles 0, 120, 0 return y = 60 with half turns in x and z. The rotation is the same, though
    // the numbers are not.
    const float y = std::asin(sy);
    const float cy = std::cos(y);
    constexpr float kGimbal = 1e-6f;
    // Both atan2 calls rely on cy being positive: it is a common factor of their two arguments and
    // cancels without flipping a sign. Near zero all four elements shrink to rounding noise and
    // the angles would be arbitrary, hence the other branch.
    if (cy > kGimbal) {
        out[0] = std::atan2(m.m[1][2], m.m[2][2]) * kDegrees;
        out[2] = std::atan2(m.m[0][1], m.m[0][0]) * kDegrees;
    } else {
        // Straight up or down: x and z turn about one axis; all of it is x.
        out[0] = std::atan2(-m.m[2][1], m.m[1][1]) * kDegrees;
        // With z fixed at zero, the elements used for x hold sin and cos of x − z when y is 90,
        // and of x + z when y is -90. Angles 50, 90, 20 therefore come back as 30, 90, 0, which
        // describes the same rotation.
        out[2] = 0.0f;
    }
    out[1] = y * kDegrees;
    return true;
}

