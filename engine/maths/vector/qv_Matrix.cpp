// Matrix construction, conversion, products, transposes, determinants, tests and orthonormalisation.
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// dst[i][j] = Σ_k a[i][k]·b[k][j] for row-major arrays; dst must not overlap a or b.
template <int Rows, int Inner, int Cols>
void qv_Matrix_Product(float (*dst)[Cols], const float (*a)[Inner], const float (*b)[Cols]) {
    for (int i = 0; i < Rows; ++i) {
        for (int j = 0; j < Cols; ++j) {
            // The sum starts from the first product and adds the others in rising k. The four-lane
            // version adds in this order too; changing it here would let the two round
            // differently.
            float sum = a[i][0] * b[0][j];
            for (int k = 1; k < Inner; ++k) {
                sum += a[i][k] * b[k][j];
            }
            // Stored at once, while the rest of row i of a and later columns of b are still to be
            // read. That is why callers working in place go through a temporary.
            dst[i][j] = sum;
        }
    }
}

// The 4x4 product: row i of dst is a[i][0]·B0 + a[i][1]·B1 + a[i][2]·B2 + a[i][3]·B3, four lanes at a time;
// each lane sums in qv_Matrix_Product's order, so the results are the same. Both operands are in
// registers before the first store, so dst may be a or b.
void qv_Matrix_Product44(float (*dst)[4], const float (*a)[4], const float (*b)[4]) {
#if defined(__SSE2__)
    // Unaligned loads, because the matrix types are plain float arrays with no 16-byte alignment
    // promised.
    const __m128 b0 = _mm_loadu_ps(b[0]);
    const __m128 b1 = _mm_loadu_ps(b[1]);
    const __m128 b2 = _mm_loadu_ps(b[2]);
    const __m128 b3 = _mm_loadu_ps(b[3]);
    __m128 rows[4];
    for (int i = 0; i < 4; ++i) {
        const __m128 row = _mm_loadu_ps(a[i]);
        // Each shuffle copies one element of a's row into all four lanes, so that it scales a
        // whole row of b.
        const __m128 sum01 = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(0, 0, 0, 0)), b0),
                                        _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(1, 1, 1, 1)), b1));
        const __m128 sum012 = _mm_add_ps(sum01, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(2, 2, 2, 2)), b2));
        rows[i] = _mm_add_ps(sum012, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(3, 3, 3, 3)), b3));
    }
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(dst[i], rows[i]);
    }
#else
    // The scalar product may not write over its operands, so a local result gives this branch the
    // same freedom for dst as the branch above.
    float out[4][4];
    qv_Matrix_Product<4, 4, 4>(out, a, b);
    std::memcpy(dst, out, sizeof(out));
#endif
}

// An exponent field of all ones marks both infinities and NaNs. 1.0f is 0x3F800000 and fails the
// comparison; infinity is 0x7F800000 and passes, whatever its sign, since the mask drops the sign
// bit.
bool qv_Matrix_FloatIsNonFinite(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x7F800000u) == 0x7F800000u;
}

// Walks a matrix as one flat run of N floats starting at its first element. This relies on the
// rows lying next to each other without padding, so N must be exactly rows times columns.
template <int N>
bool qv_Matrix_AnyNonFinite(const float* elements) {
    for (int i = 0; i < N; ++i) {
        if (qv_Matrix_FloatIsNonFinite(elements[i])) {
            return true;
        }
    }
    return false;
}

// The six triple products of a 3x3 part totalled apart by sign.
float qv_Matrix_SignedSum(const float (*r)[3], float* magnitudes) {
    // The determinant written out as three products along the falling diagonals and three along
    // the rising ones, the latter already negated so that the loop below only has to add.
    const float products[6] = {
        r[0][0] * r[1][1] * r[2][2],  r[0][1] * r[1][2] * r[2][0],  r[0][2] * r[1][0] * r[2][1],
        -r[0][2] * r[1][1] * r[2][0], -r[0][1] * r[1][0] * r[2][2], -r[0][0] * r[1][2] * r[2][1],
    };
    float positive = 0.0f;
    float negative = 0.0f;
    // A product that is zero or NaN passes neither test and joins neither total.
    for (float p : products) {
        if (p > 0.0f) {
            positive += p;
        } else if (p < 0.0f) {
            negative += p;
        }
    }
    // negative is at most zero, so the subtraction adds up absolute values. Rows (1, 2, 0), (2, 4,
    // 0), (0, 0, 1) have the products 4 and -4: the determinant is 0 and the magnitudes are 8,
    // which tells a caller that the zero came from cancellation and not from small elements.
    if (magnitudes != nullptr) {
        *magnitudes = positive - negative;
    }
    return negative + positive;
}

// m = m·b for the first three rows of b (the rotation rows of a qvM33 or a qvM34).
void qv_Matrix_PostMulRotation(qvM33* m, const float (*b)[3]) {
    // The product cannot be written over its operands, so it is built aside and copied; b may
    // therefore even be m's own rows.
    qvM33 tmp;
    qv_Matrix_Product<3, 3, 3>(tmp.m, m->m, b);
    *m = tmp;
}

// Algorithm: keep X's direction, Z = X × Y, Y = Z × X, then unit Y and Z.
void qv_Matrix_Orthonormalise3(float (*dst)[3], const float (*src)[3]) {
    // No length is tested here: the X row must be non-zero and the Y row must not be parallel to
    // it, or a reciprocal below divides by zero.
    const float inv_x = 1.0f / std::sqrt(src[0][0] * src[0][0] + src[0][1] * src[0][1] + src[0][2] * src[0][2]);
    const float x[3] = {src[0][0] * inv_x, src[0][1] * inv_x, src[0][2] * inv_x};
    const float y_in[3] = {src[1][0], src[1][1], src[1][2]};
    // The Z row of src is never read. Z is rebuilt from X and Y, so the result has determinant +1
    // up to rounding, and a mirrored input comes out without its mirroring.
    float z[3] = {x[1] * y_in[2] - x[2] * y_in[1], x[2] * y_in[0] - x[0] * y_in[2], x[0] * y_in[1] - x[1] * y_in[0]};
    // z is not yet unit length, which does no harm: it is perpendicular to x, only the direction
    // of the cross product matters, and both rows are scaled when stored. For X = (2, 0, 0) and Y
    // = (1, 3, 0), z is (0, 0, 3) and y is (0, 3, 0), so the skewed Y row straightens to (0, 1,
    // 0).
    float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const float inv_y = 1.0f / std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    const float inv_z = 1.0f / std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (int j = 0; j < 3; ++j) {
        dst[0][j] = x[j];
        dst[1][j] = y[j] * inv_y;
        dst[2][j] = z[j] * inv_z;
    }
}

// Has no fallback for a short row, so src must have a non-zero length. The reciprocal is taken
// before the first write, so dst may be src.
void qv_Matrix_NormaliseRow(float* dst, const float* src) {
    const float inv = 1.0f / std::sqrt(src[0] * src[0] + src[1] * src[1] + src[2] * src[2]);
    dst[0] = src[0] * inv;
    dst[1] = src[1] * inv;
    dst[2] = src[2] * inv;
}

bool qv_Matrix_Is3x3Identity(const float (*r)[3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float expected = i == j ? 1.0f : 0.0f;
            // Written as a negated less-than so that a NaN element fails the test. The bound is
            // strict: 1 + 2^-23, the next float above 1, is already rejected, while 1 - 2^-24 is
            // accepted.
            if (!(std::fabs(r[i][j] - expected) < kQvEpsilon)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// ---- The 3D affine product ---------------------------------------------------------------------

void qv_M34_Mul(qvM34* dst, const qvM34& a, const qvM34& b) {
    QV_ASSERT_MSG(dst, "qv_M34_Mul needs its dst");
#if defined(__SSE2__)
    // Row i of the product is a[i][0]·B0 + a[i][1]·B1 + a[i][2]·B2 (+ B3 for the last row), four lanes at a
    // time: each lane is the scalar expression below, in the same order, so the results are the same.
    // Rows 0 to 2 of b are loaded four floats wide (the fourth lane, the next row's first element, is
    // never stored); everything is in registers before the first store, so dst may be a or b.
    const __m128 b0 = _mm_loadu_ps(&b.m[0][0]);
    const __m128 b1 = _mm_loadu_ps(&b.m[1][0]);
    const __m128 b2 = _mm_loadu_ps(&b.m[2][0]);
    // Built from single elements because a four-wide load of the last row would read one float
    // past the end of the matrix.
    const __m128 b3 = _mm_setr_ps(b.m[3][0], b.m[3][1], b.m[3][2], 0.0f);
    __m128 rows[4];
    // All four rows of a, its translation included, are first multiplied by the 3x3 part of b
    // alone.
    for (int i = 0; i < 4; ++i) {
        rows[i] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a.m[i][0]), b0), _mm_mul_ps(_mm_set1_ps(a.m[i][1]), b1)),
                             _mm_mul_ps(_mm_set1_ps(a.m[i][2]), b2));
    }
    // Only the translation row has a 1 in its implied last column, so only it picks up b's
    // translation. With an unrotated b that moves by (10, 0, 0), a translation of (1, 2, 3) in a
    // becomes (11, 2, 3).
    rows[3] = _mm_add_ps(rows[3], b3);
    // Rows 0 to 2 stored four wide in order (each spill is overwritten by the next row), row 3 exactly.
    _mm_storeu_ps(&dst->m[0][0], rows[0]);
    _mm_storeu_ps(&dst->m[1][0], rows[1]);
    _mm_storeu_ps(&dst->m[2][0], rows[2]);
    // Writes just the first two floats of the row; a four-wide store here would run past the end
    // of dst.
    _mm_storel_pi(reinterpret_cast<__m64*>(&dst->m[3][0]), rows[3]);
    // movehl brings the third lane down to the lowest one, the only lane store_ss writes.
    _mm_store_ss(&dst->m[3][2], _mm_movehl_ps(rows[3], rows[3]));
#else
    // Both operands are read whole before anything is written, so the compiler keeps them in registers
    // instead of reloading them after every store (dst might otherwise overlap them).
    const qvM34 x = a, y = b;
    qvM34 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.m[i][j] = x.m[i][0] * y.m[0][j] + x.m[i][1] * y.m[1][j] + x.m[i][2] * y.m[2][j];
        }
    }
    // As in the branch above, b's translation goes to the last row only.
    for (int j = 0; j < 3; ++j) {
        out.m[3][j] += y.m[3][j];
    }
    *dst = out;
#endif
}

// m becomes a·m: with row vectors a now acts before what m already did.
void qv_M34_PreMul(qvM34* m, const qvM34& a) {
    QV_ASSERT_MSG(m, "qv_M34_PreMul needs its matrix");
    qvM34 tmp;
    qv_M34_Mul(&tmp, a, *m);
    *m = tmp;
}

// m becomes m·b: b now acts after what m already did, so a translation held in m is also turned
// and scaled by b.
void qv_M34_PostMul(qvM34* m, const qvM34& b) {
    QV_ASSERT_MSG(m, "qv_M34_PostMul needs its matrix");
    qvM34 tmp;
    qv_M34_Mul(&tmp, *m, b);
    *m = tmp;
}

void qv_M34_SetIdentity(qvM34* m) {
    QV_ASSERT_MSG(m, "qv_M34_SetIdentity needs its matrix");
    *m = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
}

// ---- Construction and copying -------------------------------------------------------------------

void qv_M34_SetZero(qvM34* m) { *m = {}; }
void qv_M33_SetZero(qvM33* m) { *m = {}; }
void qv_M44_SetZero(qvM44* m) { *m = {}; }
void qv_M44_SetIdentity(qvM44* m) {
    QV_ASSERT_MSG(m, "qv_M44_SetIdentity needs its matrix");
    *m = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
}
void qv_M22_SetIdentity(qvM22* m) { *m = {{{1.0f, 0.0f}, {0.0f, 1.0f}}}; }
void qv_Affine2D_SetIdentity(qvM23* m) { *m = {{{1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}}}; }
void qv_M34Columns_SetIdentity(qvM34Columns* m) {
    QV_ASSERT_MSG(m, "qv_M34Columns_SetIdentity needs its m34 columns");
    *m = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};
}
void qv_M34_Copy(qvM34* dst, const qvM34& src) { *dst = src; }
void qv_M33_Copy(qvM33* dst, const qvM33& src) { *dst = src; }
void qv_M44_Copy(qvM44* dst, const qvM44& src) { *dst = src; }
void qv_Affine2D_Copy(qvM23* dst, const qvM23& src) { *dst = src; }

void qv_M34_Set(qvM34* m, float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                float m22, float m30, float m31, float m32) {
    QV_ASSERT_MSG(m, "qv_M34_Set needs its matrix");
    *m = {{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}, {m30, m31, m32}}};
}
void qv_M33_Set(qvM33* m, float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                float m22) {
    QV_ASSERT_MSG(m, "qv_M33_Set needs its matrix");
    *m = {{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}}};
}
void qv_M44_Set(qvM44* m, float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33) {
    QV_ASSERT_MSG(m, "qv_M44_Set needs its matrix");
    *m = {{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}};
}
// w = 1 makes a later qv_V4_MulM44 add the matrix's fourth row, its translation; with w = 0 the
// translation would drop out.
void qv_V4_FromPoint(qvV4* dst, const qvV3& src) { *dst = {src.x, src.y, src.z, 1.0f}; }

// The identity accessors return the address of a function-local static: it stays valid until the
// program ends and is the same on each call, so callers may keep it and must not free it.
const qvM34* qv_M34_Identity() {
    static const qvM34 identity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
    return &identity;
}
const qvM33* qv_M33_Identity() {
    static const qvM33 identity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    return &identity;
}
const qvM23* qv_Affine2D_Identity() {
    static const qvM23 identity = {{{1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}}};
    return &identity;
}
const qvM22* qv_M22_Identity() {
    static const qvM22 identity = {{{1.0f, 0.0f}, {0.0f, 1.0f}}};
    return &identity;
}

// ---- Conversions --------------------------------------------------------------------------------

void qv_M34_ToM44(qvM44* dst, const qvM34& src) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = src.m[i][j];
        }
        // Spells out the last column (0, 0, 0, 1) that a qvM34 leaves implied.
        dst->m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

void qv_M33_ToM44(qvM44* dst, const qvM33& src) {
    QV_ASSERT_MSG(dst, "qv_M33_ToM44 needs its dst");
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = src.m[i][j];
        }
        dst->m[i][3] = 0.0f;
    }
    dst->m[3][0] = 0.0f;
    dst->m[3][1] = 0.0f;
    dst->m[3][2] = 0.0f;
    dst->m[3][3] = 1.0f;
}

// The 2D translation moves from row 2 to row 3, and row 2 becomes a plain Z axis, so points
// transformed by the result keep their z.
void qv_Affine2D_ToM44(qvM44* dst, const qvM23& src) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_ToM44 needs its dst");
    *dst = {{{src.m[0][0], src.m[0][1], 0.0f, 0.0f},
             {src.m[1][0], src.m[1][1], 0.0f, 0.0f},
             {0.0f, 0.0f, 1.0f, 0.0f},
             {src.m[2][0], src.m[2][1], 0.0f, 1.0f}}};
}

// Drops the fourth column. Nothing is lost when that column is (0, 0, 0, 1); the projective part
// of any other matrix is gone.
void qv_M44_ToM34(qvM34* dst, const qvM44& src) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = src.m[i][j];
        }
    }
}

// Keeps the column-vector layout, with the translation in the last column. The result is thus the
// transpose of what qv_M34_ToM44 gives for the same transform and must not be mixed with
// row-vector matrices.
void qv_M34Columns_ToM44(qvM44* dst, const qvM34Columns& src) {
    QV_ASSERT_MSG(dst, "qv_M34Columns_ToM44 needs its dst");
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            dst->m[i][j] = src.m[i][j];
        }
    }
    dst->m[3][0] = 0.0f;
    dst->m[3][1] = 0.0f;
    dst->m[3][2] = 0.0f;
    dst->m[3][3] = 1.0f;
}

// Transposes back to the row-vector layout: the translation held in column 3 of src becomes row 3
// of dst.
void qv_M34Columns_ToM34(qvM34* dst, const qvM34Columns& src) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = src.m[j][i];
        }
    }
}

// The inverse of the conversion above: src row 3, the translation, ends up as the fourth element
// of each row, and no value is computed or lost.
void qv_M34_ToM34Columns(qvM34Columns* dst, const qvM34& src) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            dst->m[i][j] = src.m[j][i];
        }
    }
}

// ---- Products -----------------------------------------------------------------------------------

void qv_M33_Mul(qvM33* dst, const qvM33& a, const qvM33& b) { qv_Matrix_Product<3, 3, 3>(dst->m, a.m, b.m); }

// Computes a·transpose(b) by taking dot products of rows of a with rows of b. When b is
// orthonormal its transpose is its inverse, which is how qv_M33_Decompose uses it. Elements are
// stored as they are found, so dst must be neither a nor b.
void qv_M33_MulTransposed(qvM33* dst, const qvM33& a, const qvM33& b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = a.m[i][0] * b.m[j][0] + a.m[i][1] * b.m[j][1] + a.m[i][2] * b.m[j][2];
        }
    }
}

void qv_M33_PostMul(qvM33* m, const qvM33& b) { qv_Matrix_PostMulRotation(m, b.m); }
// Uses only the three axis rows of b; its translation has no effect.
void qv_M33_PostMul(qvM33* m, const qvM34& b) { qv_Matrix_PostMulRotation(m, b.m); }

void qv_M44_Mul(qvM44* dst, const qvM44& a, const qvM44& b) { qv_Matrix_Product44(dst->m, a.m, b.m); }

// Each row of a is copied before the same row of dst is written, so dst may be a. It must not be
// b, whose four rows are needed again for each row of the result.
void qv_M44_MulRowwise(qvM44* dst, const qvM44& a, const qvM44& b) {
    for (int i = 0; i < 4; ++i) {
        const float row[1][4] = {{a.m[i][0], a.m[i][1], a.m[i][2], a.m[i][3]}};
        float out[1][4];
        qv_Matrix_Product<1, 4, 4>(out, row, b.m);
        for (int j = 0; j < 4; ++j) {
            dst->m[i][j] = out[0][j];
        }
    }
}

// dst = b·a, so with row vectors b acts first.
void qv_M44_MulReversed(qvM44* dst, const qvM44& a, const qvM44& b) { qv_Matrix_Product44(dst->m, b.m, a.m); }

// The result is transpose(a·b). The product needs its own storage because qv_M44_TransposeTo
// cannot work in place; this also leaves dst free to be a or b.
void qv_M44_MulTransposed(qvM44* dst, const qvM44& a, const qvM44& b) {
    qvM44 product;
    qv_Matrix_Product44(product.m, a.m, b.m);
    qv_M44_TransposeTo(dst, product);
}

void qv_M44_PostMul(qvM44* m, const qvM44& b) {
    QV_ASSERT_MSG(m, "qv_M44_PostMul needs its matrix");
    // m is both destination and left operand, which qv_Matrix_Product44 permits in both of its
    // branches.
    qv_Matrix_Product44(m->m, m->m, b.m);
}

qvM44 qvM44::operator*(const qvM44& rhs) const {
    qvM44 result;
    qv_Matrix_Product44(result.m, m, rhs.m);
    return result;
}

// The fourth element of each row of a weights b's translation row, so a's last column does count.
// The result's own fourth column is not computed. dst is written during the product and must not
// be b.
void qv_M44_MulM34(qvM34* dst, const qvM44& a, const qvM34& b) { qv_Matrix_Product<4, 4, 3>(dst->m, a.m, b.m); }

// a is widened into a local first, so the full 4x4 product applies and dst may be b.
void qv_M34_MulM44(qvM44* dst, const qvM34& a, const qvM44& b) {
    QV_ASSERT_MSG(dst, "qv_M34_MulM44 needs its dst");
    qvM44 wide;
    qv_M34_ToM44(&wide, a);
    qv_Matrix_Product44(dst->m, wide.m, b.m);
}

void qv_M34_MulM44Transposed(qvM44* dst, const qvM34& a, const qvM44& b) {
    qvM44 product;
    qv_M34_MulM44(&product, a, b);
    qv_M44_TransposeTo(dst, product);
}

// The operands are swapped in the product on purpose of the layout: for column vectors b·a applies
// a first, matching the "a, then b" reading of the arguments.
void qv_M34Columns_MulM44(qvM44* dst, const qvM34Columns& a, const qvM44& b) {
    QV_ASSERT_MSG(dst, "qv_M34Columns_MulM44 needs its dst");
    qvM44 wide;
    qv_M34Columns_ToM44(&wide, a);
    qv_Matrix_Product44(dst->m, b.m, wide.m);
}

// Also multiplies as b·a, so that a acts first on a column vector. Elements of a and b are still
// read after the first store, so dst must be neither of them.
void qv_M34Columns_Mul(qvM34Columns* dst, const qvM34Columns& a, const qvM34Columns& b) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
            // The implied fourth row of a is (0, 0, 0, 1), so b's translation enters the fourth
            // column alone. If a moves by (1, 0, 0) and b doubles and then moves by (5, 0, 0), the
            // combined translation is 2·1 + 5 = 7 along X.
            if (j == 3) {
                sum += b.m[i][3];
            }
            dst->m[i][j] = sum;
        }
    }
}

void qv_Affine2D_Mul(qvM23* dst, const qvM23& a, const qvM23& b) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_Mul needs its dst");
    // Row 2 is the translation: the loop turns and scales it by the 2x2 part of b, and the two
    // additions afterwards append b's own translation. dst is written along the way and must be
    // neither a nor b.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 2; ++j) {
            dst->m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j];
        }
    }
    dst->m[2][0] += b.m[2][0];
    dst->m[2][1] += b.m[2][1];
}

void qv_Affine2D_PostMul(qvM23* m, const qvM23& b) {
    QV_ASSERT_MSG(m, "qv_Affine2D_PostMul needs its m23");
    // The temporary is required, since qv_Affine2D_Mul still reads its operands after its first
    // store. The same holds for the other in-place 2D and 2x2 products below.
    qvM23 tmp;
    qv_Affine2D_Mul(&tmp, *m, b);
    *m = tmp;
}

// m becomes b·m, so b acts before the transform m already held.
void qv_Affine2D_PreMul(qvM23* m, const qvM23& b) {
    QV_ASSERT_MSG(m, "qv_Affine2D_PreMul needs its m23");
    qvM23 tmp;
    qv_Affine2D_Mul(&tmp, b, *m);
    *m = tmp;
}

void qv_M22_Mul(qvM22* dst, const qvM22& a, const qvM22& b) { qv_Matrix_Product<2, 2, 2>(dst->m, a.m, b.m); }

void qv_M22_PostMul(qvM22* m, const qvM22& b) {
    QV_ASSERT_MSG(m, "qv_M22_PostMul needs its m22");
    qvM22 tmp;
    qv_M22_Mul(&tmp, *m, b);
    *m = tmp;
}

void qv_M22_PreMul(qvM22* m, const qvM22& b) {
    QV_ASSERT_MSG(m, "qv_M22_PreMul needs its m22");
    qvM22 tmp;
    qv_M22_Mul(&tmp, b, *m);
    *m = tmp;
}

// ---- Transforming points and vectors ---------------------------------------------------------------

void qv_M44_TransformPoint(qvV3* out, const qvV3& p, const qvM44& m) {
    QV_ASSERT_MSG(out, "qv_M44_TransformPoint needs its vector");
    // The coordinates are copied first so that out may be p, which the in-place form below depends
    // on. m's fourth column is ignored: w is taken as 1 and there is no division, so a projection
    // needs qv_V4_MulM44 instead.
    const float x = p.x, y = p.y, z = p.z;
    *out = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
}

void qv_M44_TransformPointInPlace(qvV3* p, const qvM44& m) { qv_M44_TransformPoint(p, *p, m); }

// The column-vector counterpart: each output coordinate is one row of m applied to (x, y, z, 1),
// so the fourth element of the row is added as it stands.
void qv_M34Columns_TransformPoint(qvV3* out, const qvV3& p, const qvM34Columns& m) {
    QV_ASSERT_MSG(out, "qv_M34Columns_TransformPoint needs its vector");
    const float x = p.x, y = p.y, z = p.z;
    *out = {m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3],
            m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3],
            m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3]};
}

// Treats v as a column: each output component is a row of m dotted with v. For a matrix whose
// translation (5, 0, 0) sits in the fourth row, (1, 2, 3, 1) gives (1, 2, 3, 6) here but (6, 2, 3,
// 1) from qv_V4_MulM44, so the two are not interchangeable.
void qv_M44_MulV4(qvV4* out, const qvV4& v, const qvM44& m) {
    QV_ASSERT_MSG(out, "qv_M44_MulV4 needs its vector");
    const float x = v.x, y = v.y, z = v.z, w = v.w;
    *out = {m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3] * w,
            m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3] * w,
            m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3] * w,
            m.m[3][0] * x + m.m[3][1] * y + m.m[3][2] * z + m.m[3][3] * w};
}

// Treats v as a row: each output component is v dotted with a column of m. This is the form that
// suits matrices with the translation in the fourth row.
void qv_V4_MulM44(qvV4* out, const qvV4& v, const qvM44& m) {
    QV_ASSERT_MSG(out, "qv_V4_MulM44 needs its vector");
    const float x = v.x, y = v.y, z = v.z, w = v.w;
    *out = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + w * m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + w * m.m[3][1],
            x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + w * m.m[3][2],
            x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + w * m.m[3][3]};
}

// ---- Transposes -------------------------------------------------------------------------------

namespace {
// Transposes the leading N by N block in place; Stride is the row width of the array and may not
// be smaller than N.
template <int N, int Stride>
void qv_Matrix_TransposeSquare(float (*m)[Stride]) {
    for (int i = 1; i < N; ++i) {
        // Visits only the elements below the diagonal, so each pair is swapped once; running j
        // over the whole row would swap every pair back.
        for (int j = 0; j < i; ++j) {
            const float t = m[i][j];
            m[i][j] = m[j][i];
            m[j][i] = t;
        }
    }
}
}  // namespace

// The translation row stays as it is. For an orthonormal 3x3 part this inverts the rotation only,
// not the whole transform.
void qv_M34_TransposeRotation(qvM34* m) { qv_Matrix_TransposeSquare<3, 3>(m->m); }
void qv_M33_TransposeInPlace(qvM33* m) { qv_Matrix_TransposeSquare<3, 3>(m->m); }
// dst must not be src: the upper elements would be overwritten before they are read for the lower
// half. qv_M33_TransposeInPlace covers that case.
void qv_M33_Transpose(qvM33* dst, const qvM33& src) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = src.m[j][i];
        }
    }
}
void qv_M44_Transpose(qvM44* m) { qv_Matrix_TransposeSquare<4, 4>(m->m); }
// Same restriction as the 3x3 copy: src and dst must be separate matrices.
void qv_M44_TransposeTo(qvM44* dst, const qvM44& src) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            dst->m[i][j] = src.m[j][i];
        }
    }
}

// ---- Determinants -------------------------------------------------------------------------------

float qv_Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    // Arguments come row by row, (a, b, c) being the first row; the expansion runs down the first
    // column a, d, g with alternating signs.
    return a * (e * i - f * h) - d * (b * i - c * h) + g * (b * f - c * e);
}

float qv_Det2(float a, float b, float c, float d) { return a * d - b * c; }

float qv_M33_Determinant(const qvM33& m) {
    return qv_Det3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]);
}

float qv_M22_Determinant(const qvM22& m) { return m.m[0][0] * m.m[1][1] - m.m[0][1] * m.m[1][0]; }

float qv_M44_Determinant(const qvM44& m) {
    const float (*r)[4] = m.m;
    // 2x2 determinants of rows 2 and 3 over the column pairs.
    const float d23 = r[2][2] * r[3][3] - r[2][3] * r[3][2];
    // The digits in each name are the two columns used, so the six values cover every column pair
    // and are shared by the four minors below.
    const float d13 = r[2][1] * r[3][3] - r[2][3] * r[3][1];
    const float d12 = r[2][1] * r[3][2] - r[2][2] * r[3][1];
    const float d03 = r[2][0] * r[3][3] - r[2][3] * r[3][0];
    const float d02 = r[2][0] * r[3][2] - r[2][2] * r[3][0];
    const float d01 = r[2][0] * r[3][1] - r[2][1] * r[3][0];
    // minorN is the 3x3 determinant of rows 1 to 3 with column N left out, expanded along row 1.
    const float minor0 = r[1][1] * d23 - r[1][2] * d13 + r[1][3] * d12;
    const float minor1 = r[1][0] * d23 - r[1][2] * d03 + r[1][3] * d02;
    const float minor2 = r[1][0] * d13 - r[1][1] * d03 + r[1][3] * d01;
    const float minor3 = r[1][0] * d12 - r[1][1] * d02 + r[1][2] * d01;
    // Expansion along row 0 with alternating signs. For an affine matrix with last column (0, 0,
    // 0, 1) it reduces to the determinant of the 3x3 part.
    return r[0][0] * minor0 - r[0][1] * minor1 + r[0][2] * minor2 - r[0][3] * minor3;
}

float qv_M33_SignedSumDeterminant(const qvM33& m, float* magnitudes) { return qv_Matrix_SignedSum(m.m, magnitudes); }
// Only the three axis rows enter the sum; the translation is ignored.
float qv_M33_SignedSumDeterminant(const qvM34& m, float* magnitudes) { return qv_Matrix_SignedSum(m.m, magnitudes); }

// ---- Tests --------------------------------------------------------------------------------------

bool qv_M34_Equal(const qvM34& a, const qvM34& b) {
    // Starts with the translation row, so two transforms that differ only in position are told
    // apart in the first pass.
    for (int i = 3; i >= 0; --i) {
        for (int j = 0; j < 3; ++j) {
            // A NaN element makes the matrices unequal, even when a and b are the same object; -0
            // and 0 count as equal.
            if (!(a.m[i][j] == b.m[i][j])) {
                return false;
            }
        }
    }
    return true;
}

bool qv_M34_IsNonFinite(const qvM34& m) { return qv_Matrix_AnyNonFinite<12>(&m.m[0][0]); }
bool qv_M33_IsNonFinite(const qvM33& m) { return qv_Matrix_AnyNonFinite<9>(&m.m[0][0]); }
bool qv_M44_IsNonFinite(const qvM44& m) { return qv_Matrix_AnyNonFinite<16>(&m.m[0][0]); }

// Checks signed volume, not orthogonality: a scale of (2, 0.5, 1) passes with determinant 1, while
// a pure reflection fails with -1.
bool qv_M33_HasUnitDeterminant(const qvM33& m) {
    const float det = qv_Matrix_SignedSum(m.m, nullptr);
    return det > 0.999f && det < 1.001f;
}

bool qv_M33_IsIdentity(const qvM33& m) { return qv_Matrix_Is3x3Identity(m.m); }

bool qv_M34_IsIdentity(const qvM34& m) {
    // The less-than comparisons also reject a NaN translation, in line with the test of the 3x3
    // part.
    return qv_Matrix_Is3x3Identity(m.m) && std::fabs(m.m[3][0]) < kQvEpsilon && std::fabs(m.m[3][1]) < kQvEpsilon &&
           std::fabs(m.m[3][2]) < kQvEpsilon;
}

// ---- Orthonormalisation, normalisation, decomposition ---------------------------------------------

void qv_M33_Orthonormalise(qvM33* m) {
    QV_ASSERT_MSG(m, "qv_M33_Orthonormalise needs its matrix");
    const qvM33 src = *m;
    qv_Matrix_Orthonormalise3(m->m, src.m);
}

void qv_M33_OrthonormaliseTo(qvM33* dst, const qvM33& src) {
    QV_ASSERT_MSG(dst, "qv_M33_OrthonormaliseTo needs its dst");
    const qvM33 copy = src;
    qv_Matrix_Orthonormalise3(dst->m, copy.m);
}

void qv_M34_OrthonormaliseTo(qvM34* dst, const qvM34& src) {
    QV_ASSERT_MSG(dst, "qv_M34_OrthonormaliseTo needs its dst");
    const qvM34 copy = src;
    qv_Matrix_Orthonormalise3(dst->m, copy.m);
    // The translation is carried over unscaled; only the axis rows are rebuilt.
    dst->m[3][0] = copy.m[3][0];
    dst->m[3][1] = copy.m[3][1];
    dst->m[3][2] = copy.m[3][2];
}

void qv_M33_NormaliseRows(qvM33* m) {
    for (int i = 0; i < 3; ++i) {
        float* row = m->m[i];
        const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        // Whichever row is too short becomes (0, 0, 1), as in qvV3::Normalise, even if another row
        // already points that way. Rows are scaled independently, so angles between them are kept
        // and a skewed matrix stays skewed.
        if (length < kQvEpsilon) {
            row[0] = 0.0f;
            row[1] = 0.0f;
            row[2] = 1.0f;
        } else {
            const float inv = 1.0f / length;
            row[0] *= inv;
            row[1] *= inv;
            row[2] *= inv;
        }
    }
}

// Unlike the in-place form there is no short-row fallback, so each row of src needs a non-zero
// length. dst may be src.
void qv_M33_NormaliseRowsTo(qvM33* dst, const qvM33& src) {
    for (int i = 0; i < 3; ++i) {
        qv_Matrix_NormaliseRow(dst->m[i], src.m[i]);
    }
}

void qv_M34_NormaliseRowsTo(qvM34* dst, const qvM34& src) {
    QV_ASSERT_MSG(dst, "qv_M34_NormaliseRowsTo needs its dst");
    for (int i = 0; i < 3; ++i) {
        qv_Matrix_NormaliseRow(dst->m[i], src.m[i]);
    }
    dst->m[3][0] = src.m[3][0];
    dst->m[3][1] = src.m[3][1];
    dst->m[3][2] = src.m[3][2];
}

// Splits m into u·b, with b orthonormal. The X and Y rows of m must meet the conditions of
// qv_Matrix_Orthonormalise3.
void qv_M33_Decompose(qvM33* u, qvM33* b, const qvM33& m) {
    QV_ASSERT_MSG(b, "qv_M33_Decompose needs its matrix");
    // Copied so that u or b may be m; the two outputs themselves must be different matrices.
    const qvM33 source = m;
    qvM33 basis;
    qv_M33_OrthonormaliseTo(&basis, source);
    // As transpose(b) inverts b, u = m·transpose(b). b's X follows m's X and b's Y lies in the
    // plane of m's X and Y, so u is lower triangular up to rounding: scales on the diagonal,
    // shears below. Rows (2, 0, 0), (1, 3, 0), (0, 0, 4) give the identity for b and scales 2, 3,
    // 4 with shear 1 in u. A mirrored m shows as a negative u[2][2].
    qv_M33_MulTransposed(u, source, basis);
    *b = basis;
}
