// Scale, translation and mirror matrices.
#include "engine/maths/vector/qv_ScaleTranslation.h"

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Column j of the first `rows` rows times s[j].
template <int Stride>
void qv_Scale_Columns(float (*dst)[Stride], const float (*src)[Stride], int rows, const float* s, int columns) {
    // Points are row vectors in these matrices, with the translation in the last row, so scaling
    // columns acts on the result of the transform. Each element depends only on the same element
    // of src, so dst and src may be the same matrix. Columns from `columns` on are not written;
    // the callers here pass the full width.
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            dst[i][j] = src[i][j] * s[j];
        }
    }
}

// Row i (of the first `rows`) times s[i]; rows beyond are copied.
template <int Stride>
void qv_Scale_Rows(float (*dst)[Stride], const float (*src)[Stride], int rows, int total_rows, const float* s) {
    for (int i = 0; i < total_rows; ++i) {
        // s holds only `rows` entries, so the test must come before the read: the 4x4 caller
        // passes three factors for four rows.
        const float f = i < rows ? s[i] : 1.0f;
        for (int j = 0; j < Stride; ++j) {
            dst[i][j] = i < rows ? src[i][j] * f : src[i][j];
        }
    }
}

// Builds I - 2 n nᵀ, which needs (nx, ny) of unit length. For (1, 0) it gives rows (-1, 0) and (0,
// 1), which flips x and keeps y.
void qv_Reflect_M22(qvM22* m, float nx, float ny) {
    *m = {{{1.0f - 2.0f * nx * nx, -2.0f * nx * ny}, {-2.0f * ny * nx, 1.0f - 2.0f * ny * ny}}};
}

// Mirrors in the line n·p + d = 0: a point p goes to p - 2 (n·p + d) n, and the constant part -2 d
// n is the last row. For n = (1, 0) and d = -3 the line is x = 3, and x = 1 goes to -1 + 6 = 5.
void qv_Reflect_Affine2D(qvM23* m, float nx, float ny, float d) {
    *m = {{{1.0f - 2.0f * nx * nx, -2.0f * nx * ny}, {-2.0f * ny * nx, 1.0f - 2.0f * ny * ny}, {-2.0f * d * nx, -2.0f * d * ny}}};
}

}  // namespace

// ---- Scales -------------------------------------------------------------------------------------

void qv_M33_SetScale(qvM33* m, float sx, float sy, float sz) { *m = {{{sx, 0.0f, 0.0f}, {0.0f, sy, 0.0f}, {0.0f, 0.0f, sz}}}; }
void qv_M33_PostScaleTo(qvM33* dst, const qvM33& src, float sx, float sy, float sz) {
    QV_ASSERT_MSG(dst, "qv_M33_PostScaleTo needs its dst");
    const float s[3] = {sx, sy, sz};
    qv_Scale_Columns<3>(dst->m, src.m, 3, s, 3);
}
// Passing m as both destination and source works because the scaling helpers go element by
// element.
void qv_M33_PostScale(qvM33* m, float sx, float sy, float sz) { qv_M33_PostScaleTo(m, *m, sx, sy, sz); }
void qv_M33_PreScaleTo(qvM33* dst, const qvM33& src, float sx, float sy, float sz) {
    QV_ASSERT_MSG(dst, "qv_M33_PreScaleTo needs its dst");
    const float s[3] = {sx, sy, sz};
    qv_Scale_Rows<3>(dst->m, src.m, 3, 3, s);
}
void qv_M33_PreScale(qvM33* m, float sx, float sy, float sz) { qv_M33_PreScaleTo(m, *m, sx, sy, sz); }

void qv_M34_SetScale(qvM34* m, float sx, float sy, float sz) {
    QV_ASSERT_MSG(m, "qv_M34_SetScale needs its matrix");
    *m = {{{sx, 0.0f, 0.0f}, {0.0f, sy, 0.0f}, {0.0f, 0.0f, sz}, {0.0f, 0.0f, 0.0f}}};
}
void qv_M34_PostScaleTo(qvM34* dst, const qvM34& src, float sx, float sy, float sz) {
    QV_ASSERT_MSG(dst, "qv_M34_PostScaleTo needs its dst");
    const float s[3] = {sx, sy, sz};
    // All four rows are scaled, so the translation is scaled too: a translation of (10, 0, 0) with
    // sx = 2 becomes (20, 0, 0).
    qv_Scale_Columns<3>(dst->m, src.m, 4, s, 3);
}
void qv_M34_PostScale(qvM34* m, float sx, float sy, float sz) { qv_M34_PostScaleTo(m, *m, sx, sy, sz); }
void qv_M34_PreScaleTo(qvM34* dst, const qvM34& src, float sx, float sy, float sz) {
    QV_ASSERT_MSG(dst, "qv_M34_PreScaleTo needs its dst");
    const float s[3] = {sx, sy, sz};
    // Only the three axis rows are scaled and the translation row is copied, so the scale acts
    // about the matrix's own origin: a translation of (10, 0, 0) stays (10, 0, 0) whatever the
    // factors.
    qv_Scale_Rows<3>(dst->m, src.m, 3, 4, s);
}

void qv_M44_SetScale(qvM44* m, float sx, float sy, float sz) {
    QV_ASSERT_MSG(m, "qv_M44_SetScale needs its matrix");
    *m = {{{sx, 0.0f, 0.0f, 0.0f}, {0.0f, sy, 0.0f, 0.0f}, {0.0f, 0.0f, sz, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}
void qv_M44_PostScaleTo(qvM44* dst, const qvM44& src, float sx, float sy, float sz) {
    QV_ASSERT_MSG(dst, "qv_M44_PostScaleTo needs its dst");
    // The fourth factor of 1 carries the last column over unchanged while still writing it to dst.
    const float s[4] = {sx, sy, sz, 1.0f};
    qv_Scale_Columns<4>(dst->m, src.m, 4, s, 4);
}
void qv_M44_PreScaleTo(qvM44* dst, const qvM44& src, float sx, float sy, float sz) {
    QV_ASSERT_MSG(dst, "qv_M44_PreScaleTo needs its dst");
    const float s[3] = {sx, sy, sz};
    // Row 3 is copied whole, including its last element, so both the translation and the
    // homogeneous entry survive.
    qv_Scale_Rows<4>(dst->m, src.m, 3, 4, s);
}

void qv_M22_SetScale(qvM22* m, float sx, float sy) { *m = {{{sx, 0.0f}, {0.0f, sy}}}; }
void qv_M22_PostScaleTo(qvM22* dst, const qvM22& src, float sx, float sy) {
    QV_ASSERT_MSG(dst, "qv_M22_PostScaleTo needs its dst");
    const float s[2] = {sx, sy};
    qv_Scale_Columns<2>(dst->m, src.m, 2, s, 2);
}
void qv_M22_PostScale(qvM22* m, float sx, float sy) { qv_M22_PostScaleTo(m, *m, sx, sy); }
void qv_M22_PreScaleTo(qvM22* dst, const qvM22& src, float sx, float sy) {
    QV_ASSERT_MSG(dst, "qv_M22_PreScaleTo needs its dst");
    const float s[2] = {sx, sy};
    qv_Scale_Rows<2>(dst->m, src.m, 2, 2, s);
}
void qv_M22_PreScale(qvM22* m, float sx, float sy) { qv_M22_PreScaleTo(m, *m, sx, sy); }

void qv_Affine2D_SetScale(qvM23* m, float sx, float sy) { *m = {{{sx, 0.0f}, {0.0f, sy}, {0.0f, 0.0f}}}; }
void qv_Affine2D_PostScaleTo(qvM23* dst, const qvM23& src, float sx, float sy) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_PostScaleTo needs its dst");
    const float s[2] = {sx, sy};
    // Three rows are scaled, the third being the translation, so positions scale about the outer
    // origin. qv_Affine2D_PreScaleTo stops at two rows and leaves the translation alone.
    qv_Scale_Columns<2>(dst->m, src.m, 3, s, 2);
}
void qv_Affine2D_PostScale(qvM23* m, float sx, float sy) { qv_Affine2D_PostScaleTo(m, *m, sx, sy); }
void qv_Affine2D_PreScaleTo(qvM23* dst, const qvM23& src, float sx, float sy) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_PreScaleTo needs its dst");
    const float s[2] = {sx, sy};
    qv_Scale_Rows<2>(dst->m, src.m, 2, 3, s);
}
void qv_Affine2D_PreScale(qvM23* m, float sx, float sy) { qv_Affine2D_PreScaleTo(m, *m, sx, sy); }

// ---- Translations -------------------------------------------------------------------------------

void qv_M34_Translate(qvM34* m, float x, float y, float z) {
    QV_ASSERT_MSG(m, "qv_M34_Translate needs its matrix");
    // Adds in the outer space, whatever the rotation or scale in rows 0 to 2. For an offset along
    // the matrix's own axes use qv_M34_TranslateLocal.
    m->m[3][0] += x;
    m->m[3][1] += y;
    m->m[3][2] += z;
}
void qv_M34_SetTranslation(qvM34* m, float x, float y, float z) {
    QV_ASSERT_MSG(m, "qv_M34_SetTranslation needs its matrix");
    m->m[3][0] = x;
    m->m[3][1] = y;
    m->m[3][2] = z;
}
void qv_M34_TranslateTo(qvM34* dst, const qvM34& src, float x, float y, float z) {
    QV_ASSERT_MSG(dst, "qv_M34_TranslateTo needs its dst");
    *dst = src;
    qv_M34_Translate(dst, x, y, z);
}
void qv_M34_TranslateLocalTo(qvM34* dst, const qvM34& src, float x, float y, float z) {
    QV_ASSERT_MSG(dst, "qv_M34_TranslateLocalTo needs its dst");
    // Working from a copy lets src and dst be the same matrix, which is how qv_M34_TranslateLocal
    // calls this.
    const qvM34 s = src;
    *dst = s;
    for (int j = 0; j < 3; ++j) {
        // The offset is first carried through the axis rows, so it follows the matrix's rotation
        // and scale. If row 0 is (0, 1, 0), an offset of x = 5 adds (0, 5, 0) to the translation.
        dst->m[3][j] = s.m[3][j] + (x * s.m[0][j] + y * s.m[1][j] + z * s.m[2][j]);
    }
}
void qv_M34_TranslateLocal(qvM34* m, float x, float y, float z) { qv_M34_TranslateLocalTo(m, *m, x, y, z); }
void qv_M34_SetTranslationMatrix(qvM34* m, float x, float y, float z) {
    // The identity has to come first: qv_M34_SetTranslation writes only row 3 and relies on the
    // other rows being set already.
    qv_M34_SetIdentity(m);
    qv_M34_SetTranslation(m, x, y, z);
}
void qv_M34_SetTranslationMatrixFromPoint(qvM34* m, const qvV3& p) { qv_M34_SetTranslationMatrix(m, p.x, p.y, p.z); }

void qv_M44_Translate(qvM44* m, float x, float y, float z) {
    QV_ASSERT_MSG(m, "qv_M44_Translate needs its matrix");
    // This equals multiplying by a translation afterwards only while the last column is (0, 0, 0,
    // 1), because that column is not consulted. A projection matrix does not meet this condition.
    m->m[3][0] += x;
    m->m[3][1] += y;
    m->m[3][2] += z;
}
void qv_M44_SetTranslation(qvM44* m, float x, float y, float z) {
    QV_ASSERT_MSG(m, "qv_M44_SetTranslation needs its matrix");
    m->m[3][0] = x;
    m->m[3][1] = y;
    m->m[3][2] = z;
}
void qv_M44_SetTranslationMatrix(qvM44* m, float x, float y, float z) {
    QV_ASSERT_MSG(m, "qv_M44_SetTranslationMatrix needs its matrix");
    *m = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {x, y, z, 1.0f}}};
}
void qv_M44_TranslateTo(qvM44* dst, const qvM44& src, float x, float y, float z) {
    QV_ASSERT_MSG(dst, "qv_M44_TranslateTo needs its dst");
    dst->m[3][0] = src.m[3][0] + x;
    dst->m[3][1] = src.m[3][1] + y;
    dst->m[3][2] = src.m[3][2] + z;
}
void qv_M44_PreTranslateTo(qvM44* dst, const qvM44& src, float x, float y, float z) {
    QV_ASSERT_MSG(dst, "qv_M44_PreTranslateTo needs its dst");
    const qvM44 s = src;
    *dst = s;
    for (int j = 0; j < 4; ++j) {
        // All four columns are summed, the last one included, so the result is the full product of
        // a translation and src even when src is a projection.
        dst->m[3][j] = x * s.m[0][j] + y * s.m[1][j] + z * s.m[2][j] + s.m[3][j];
    }
}

void qv_Affine2D_Translate(qvM23* m, float x, float y) {
    QV_ASSERT_MSG(m, "qv_Affine2D_Translate needs its m23");
    m->m[2][0] += x;
    m->m[2][1] += y;
}
void qv_Affine2D_TranslateTo(qvM23* dst, const qvM23& src, float x, float y) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_TranslateTo needs its dst");
    *dst = src;
    qv_Affine2D_Translate(dst, x, y);
}
void qv_Affine2D_TranslateLocalTo(qvM23* dst, const qvM23& src, float x, float y) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_TranslateLocalTo needs its dst");
    const float tx = x * src.m[0][0] + y * src.m[1][0] + src.m[2][0];
    const float ty = x * src.m[0][1] + y * src.m[1][1] + src.m[2][1];
    dst->m[2][0] = tx;
    dst->m[2][1] = ty;
}
// In place, rows 0 and 1 keep their values and only the translation moves, along the matrix's own
// axes: with row 0 = (0, 1), x = 5 adds (0, 5).
void qv_Affine2D_TranslateLocal(qvM23* m, float x, float y) { qv_Affine2D_TranslateLocalTo(m, *m, x, y); }
void qv_Affine2D_SetTranslationMatrix(qvM23* m, float x, float y) { *m = {{{1.0f, 0.0f}, {0.0f, 1.0f}, {x, y}}}; }

// ---- Mirrors ------------------------------------------------------------------------------------

void qv_M33_SetReflection(qvM33* m, const qvV3& n) {
    const float v[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // n must be of unit length, or the result also scales: n = (2, 0, 0) would give 1 - 8
            // = -7 instead of -1. The matrix is symmetric and, for a unit n, its own inverse.
            m->m[i][j] = (i == j ? 1.0f : 0.0f) - 2.0f * v[i] * v[j];
        }
    }
}

void qv_M34_SetReflection(qvM34* m, const qvPlane& plane) {
    const float v[3] = {plane.n.x, plane.n.y, plane.n.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m->m[i][j] = (i == j ? 1.0f : 0.0f) - 2.0f * v[i] * v[j];
        }
        // Here the plane is n·p = d, so the sign of d is opposite to that in qv_Reflect_Affine2D.
        // For n = (1, 0, 0) and d = 3, x = 1 goes to -1 + 6 = 5.
        m->m[3][i] = 2.0f * plane.d * v[i];
    }
}

void qv_M22_SetReflection(qvM22* m, float nx, float ny) { qv_Reflect_M22(m, nx, ny); }
void qv_Affine2D_SetReflection(qvM23* m, float nx, float ny, float d) { qv_Reflect_Affine2D(m, nx, ny, d); }

void qv_Affine2D_PostReflectTo(qvM23* dst, const qvM23& src, float nx, float ny, float d) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_PostReflectTo needs its dst");
    qvM23 f, tmp;
    qv_Reflect_Affine2D(&f, nx, ny, d);
    // The mirror is the second factor, so it acts on the output of src. The product is built in
    // tmp because dst may be src, as in qv_Affine2D_PostReflect, and is copied over once complete.
    qv_Affine2D_Mul(&tmp, src, f);
    *dst = tmp;
}
void qv_Affine2D_PreReflectTo(qvM23* dst, const qvM23& src, float nx, float ny, float d) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_PreReflectTo needs its dst");
    qvM23 f, tmp;
    qv_Reflect_Affine2D(&f, nx, ny, d);
    // With the mirror as the first factor, the line is given in the space that src takes its
    // points from.
    qv_Affine2D_Mul(&tmp, f, src);
    *dst = tmp;
}
void qv_Affine2D_PostReflect(qvM23* m, float nx, float ny, float d) { qv_Affine2D_PostReflectTo(m, *m, nx, ny, d); }
void qv_Affine2D_PreReflect(qvM23* m, float nx, float ny, float d) { qv_Affine2D_PreReflectTo(m, *m, nx, ny, d); }

void qv_M22_PostReflectTo(qvM22* dst, const qvM22& src, float nx, float ny) {
    QV_ASSERT_MSG(dst, "qv_M22_PostReflectTo needs its dst");
    qvM22 f, tmp;
    qv_Reflect_M22(&f, nx, ny);
    // The same scheme as the affine version, but the mirror line passes through the origin, as a
    // 2x2 matrix has no translation row to hold an offset.
    qv_M22_Mul(&tmp, src, f);
    *dst = tmp;
}
void qv_M22_PreReflectTo(qvM22* dst, const qvM22& src, float nx, float ny) {
    QV_ASSERT_MSG(dst, "qv_M22_PreReflectTo needs its dst");
    qvM22 f, tmp;
    qv_Reflect_M22(&f, nx, ny);
    // Swapping the factors matters when src rotates or scales unevenly: for n = (1, 0) this
    // negates row 0 of src, while qv_M22_PostReflectTo negates column 0.
    qv_M22_Mul(&tmp, f, src);
    *dst = tmp;
}
void qv_M22_PostReflect(qvM22* m, float nx, float ny) { qv_M22_PostReflectTo(m, *m, nx, ny); }
void qv_M22_PreReflect(qvM22* m, float nx, float ny) { qv_M22_PreReflectTo(m, *m, nx, ny); }
