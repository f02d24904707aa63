// Matrix inverses: checked 3D inverses with their fatal reports, unchecked and rigid inverses, 2D
// inverses and relative transforms.
#include "engine/maths/vector/qv_MatrixInvert.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/maths/vector/qv_Matrix.h"

namespace {

// Limits of the inverses into a destination (1e-14) and of the in-place inverses (2^-23).
constexpr float kQvInvertLimit = 1e-14f;
constexpr float kQvInvertInPlaceLimit = kQvEpsilon;

void qv_Invert_Report(int line, const char* title, const char* message) {
    qv_SetErrorLocation(kQvMatrixSourceFile, line);
    qv_FatalError(title, "%s", message);
}

// dst = adjugate(src)·r for a 3x3 given as rows; dst may alias src.
void qv_Invert_Adjugate3(float (*dst)[3], const float (*s)[3], float r) {
    const float m00 = s[0][0], m01 = s[0][1], m02 = s[0][2];
    const float m10 = s[1][0], m11 = s[1][1], m12 = s[1][2];
    const float m20 = s[2][0], m21 = s[2][1], m22 = s[2][2];
    dst[0][0] = (m11 * m22 - m12 * m21) * r;
    dst[0][1] = -(m01 * m22 - m02 * m21) * r;
    dst[0][2] = (m01 * m12 - m02 * m11) * r;
    dst[1][0] = -(m10 * m22 - m12 * m20) * r;
    dst[1][1] = (m00 * m22 - m02 * m20) * r;
    dst[1][2] = -(m00 * m12 - m02 * m10) * r;
    dst[2][0] = (m10 * m21 - m11 * m20) * r;
    dst[2][1] = -(m00 * m21 - m01 * m20) * r;
    dst[2][2] = (m00 * m11 - m01 * m10) * r;
}

// T' = −(T·R'), R' the rows of the new 3x3 part.
void qv_Invert_RowTranslation(qvM34* m, const float t[3]) {
    for (int j = 0; j < 3; ++j) {
        m->m[3][j] = -(t[0] * m->m[0][j] + t[1] * m->m[1][j] + t[2] * m->m[2][j]);
    }
}

// The 3x3 part of the column form as rows: A[i][j] = m[i][j].
void qv_Invert_ColumnsPart(float (*a)[3], const qvM34Columns& m) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            a[i][j] = m.m[i][j];
        }
    }
}

#if !defined(__SSE2__)
// The 2x2 determinants of two rows a, b over the six column pairs, x < y: a[x]·b[y] − a[y]·b[x].
struct qvInvertPairs {
    float c01, c02, c03, c12, c13, c23;
};

qvInvertPairs qv_Invert_Pairs(const float* a, const float* b) {
    return {a[0] * b[1] - a[1] * b[0], a[0] * b[2] - a[2] * b[0], a[0] * b[3] - a[3] * b[0],
            a[1] * b[2] - a[2] * b[1], a[1] * b[3] - a[3] * b[1], a[2] * b[3] - a[3] * b[2]};
}

// The four 3x3 minors of row i (unsigned): top is the first of the three rows left when row i goes, d the
// 2x2 determinants of the other two; the minor of column j is expanded along top.
void qv_Invert_RowMinors(float* out, const float* top, const qvInvertPairs& d) {
    out[0] = top[1] * d.c23 - top[2] * d.c13 + top[3] * d.c12;
    out[1] = top[0] * d.c23 - top[2] * d.c03 + top[3] * d.c02;
    out[2] = top[0] * d.c13 - top[1] * d.c03 + top[3] * d.c01;
    out[3] = top[0] * d.c12 - top[1] * d.c02 + top[2] * d.c01;
}

// All sixteen minors of a 4x4 from the 18 distinct 2x2 determinants (three row pairs, six column pairs),
// each one the same expression in the same order as when it was worked out per element. Reads every
// element before the caller writes anything, so a destination may be the source.
void qv_Invert_Minors4(float (*minors)[4], const float (*s)[4]) {
    const qvInvertPairs rows23 = qv_Invert_Pairs(s[2], s[3]);
    const qvInvertPairs rows13 = qv_Invert_Pairs(s[1], s[3]);
    const qvInvertPairs rows12 = qv_Invert_Pairs(s[1], s[2]);
    qv_Invert_RowMinors(minors[0], s[1], rows23);
    qv_Invert_RowMinors(minors[1], s[0], rows23);
    qv_Invert_RowMinors(minors[2], s[0], rows13);
    qv_Invert_RowMinors(minors[3], s[0], rows12);
}
#else
// The same minors four lanes at a time. Every lane works out the scalar expressions of the build
// without SSE in the same order, so the results are bit for bit the same. Lane j of a row of minors is
//   top[p1]·d1 − top[p2]·d2 + top[p3]·d3
// where (p1, p2, p3) are the three columns other than j and d1..d3 the 2x2 determinants of the two lower
// rows over the column pairs left when p1, p2 or p3 goes. Across the lanes the columns are the shuffles
// (1,0,0,0), (2,2,1,1) and (3,3,3,2) of a row, and the pairs are made from the same three shuffles.
struct qvInvertSpread {
    __m128 c1000, c2211, c3332;
};

qvInvertSpread qv_Invert_Spread(__m128 row) {
    return {_mm_shuffle_ps(row, row, _MM_SHUFFLE(0, 0, 0, 1)), _mm_shuffle_ps(row, row, _MM_SHUFFLE(1, 1, 2, 2)),
            _mm_shuffle_ps(row, row, _MM_SHUFFLE(2, 3, 3, 3))};
}

// The 2x2 determinants of rows a and b that the three terms of a row of minors take: (c23, c23, c13, c12),
// (c13, c03, c03, c02) and (c12, c02, c01, c01), each c_xy = a[x]·b[y] − a[y]·b[x].
struct qvInvertPairsWide {
    __m128 d1, d2, d3;
};

qvInvertPairsWide qv_Invert_PairsWide(const qvInvertSpread& a, const qvInvertSpread& b) {
    return {_mm_sub_ps(_mm_mul_ps(a.c2211, b.c3332), _mm_mul_ps(a.c3332, b.c2211)),
            _mm_sub_ps(_mm_mul_ps(a.c1000, b.c3332), _mm_mul_ps(a.c3332, b.c1000)),
            _mm_sub_ps(_mm_mul_ps(a.c1000, b.c2211), _mm_mul_ps(a.c2211, b.c1000))};
}

__m128 qv_Invert_RowMinorsWide(const qvInvertSpread& top, const qvInvertPairsWide& d) {
    return _mm_add_ps(_mm_sub_ps(_mm_mul_ps(top.c1000, d.d1), _mm_mul_ps(top.c2211, d.d2)),
                      _mm_mul_ps(top.c3332, d.d3));
}

void qv_Invert_Minors4Wide(__m128* minors, const qvM44& src) {
    const qvInvertSpread s0 = qv_Invert_Spread(_mm_loadu_ps(src.m[0]));
    const qvInvertSpread s1 = qv_Invert_Spread(_mm_loadu_ps(src.m[1]));
    const qvInvertSpread s2 = qv_Invert_Spread(_mm_loadu_ps(src.m[2]));
    const qvInvertSpread s3 = qv_Invert_Spread(_mm_loadu_ps(src.m[3]));
    const qvInvertPairsWide rows23 = qv_Invert_PairsWide(s2, s3);
    minors[0] = qv_Invert_RowMinorsWide(s1, rows23);
    minors[1] = qv_Invert_RowMinorsWide(s0, rows23);
    minors[2] = qv_Invert_RowMinorsWide(s0, qv_Invert_PairsWide(s1, s3));
    minors[3] = qv_Invert_RowMinorsWide(s0, qv_Invert_PairsWide(s1, s2));
}

// dst = transpose of the minors with the cofactor signs, times r (1 for the adjugate). The signs are
// applied before the product, as the scalar form negates the minor and then scales it.
void qv_Invert_StoreCofactorsWide(qvM44* dst, __m128* minors, float r) {
    const __m128 even = _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, INT32_MIN));
    const __m128 odd = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 scale = _mm_set1_ps(r);
    __m128 r0 = _mm_mul_ps(_mm_xor_ps(minors[0], even), scale);
    __m128 r1 = _mm_mul_ps(_mm_xor_ps(minors[1], odd), scale);
    __m128 r2 = _mm_mul_ps(_mm_xor_ps(minors[2], even), scale);
    __m128 r3 = _mm_mul_ps(_mm_xor_ps(minors[3], odd), scale);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(dst->m[0], r0);
    _mm_storeu_ps(dst->m[1], r1);
    _mm_storeu_ps(dst->m[2], r2);
    _mm_storeu_ps(dst->m[3], r3);
}
#endif

}  // namespace

// ---- Checked 3D inverses ---------------------------------------------------------------------------

float qv_M34_Determinant(const qvM34& m, bool* singular) {
    float magnitudes = 0.0f;
    const float det = qv_M33_SignedSumDeterminant(m, &magnitudes);
    if (singular != nullptr) {
        *singular = std::fabs(det) <= kQvInvertLimit || std::fabs(det) < kQvInvertLimit * magnitudes;
    }
    return det;
}

float qv_M34Columns_Determinant(const qvM34Columns& m, bool* singular) {
    qvM33 a;
    qv_Invert_ColumnsPart(a.m, m);
    float magnitudes = 0.0f;
    const float det = qv_M33_SignedSumDeterminant(a, &magnitudes);
    if (singular != nullptr) {
        *singular = std::fabs(det) <= kQvInvertLimit || std::fabs(det / magnitudes) < kQvInvertLimit;
    }
    return det;
}

void qv_M34_Invert(qvM34* dst, const qvM34& src) {
    bool singular = false;
    const float det = qv_M34_Determinant(src, &singular);
    if (singular) {
        qv_Invert_Report(__LINE__, "qv_M34_Invert", "matrix has no inverse(1)");
    }
    const float r = 1.0f / det;
    const float t[3] = {src.m[3][0], src.m[3][1], src.m[3][2]};
    qv_Invert_Adjugate3(dst->m, src.m, r);
    qv_Invert_RowTranslation(dst, t);
}

void qv_M34_Invert(qvM34Columns* dst, const qvM34Columns& src) {
    bool singular = false;
    const float det = qv_M34Columns_Determinant(src, &singular);
    if (singular) {
        qv_Invert_Report(__LINE__, "qv_M34_Invert", "matrix has no inverse(1)");
    }
    float a[3][3];
    qv_Invert_ColumnsPart(a, src);
    const float t[3] = {src.m[0][3], src.m[1][3], src.m[2][3]};
    float inv[3][3];
    qv_Invert_Adjugate3(inv, a, 1.0f / det);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = inv[i][j];
        }
        dst->m[i][3] = -(inv[i][0] * t[0] + inv[i][1] * t[1] + inv[i][2] * t[2]);
    }
}

int qv_Matrix_InPlaceSingularReports(float determinant, float magnitudes) {
    int reports = 0;
    if (std::fabs(determinant) <= kQvInvertInPlaceLimit) {
        reports |= 1;
    }
    if (std::fabs(determinant / magnitudes) < kQvInvertInPlaceLimit) {
        reports |= 2;
    }
    return reports;
}

void qv_InverseM34Into(qvM34* m) {
    QV_ASSERT_MSG(m, "qv_InverseM34Into needs its matrix");
    float magnitudes = 0.0f;
    const float det = qv_M33_SignedSumDeterminant(*m, &magnitudes);
    const int reports = qv_Matrix_InPlaceSingularReports(det, magnitudes);
    if ((reports & 1) != 0) {
        qv_Invert_Report(__LINE__, "qv_InverseM34Into", "matrix has no inverse(1)");
    }
    if ((reports & 2) != 0) {
        qv_Invert_Report(__LINE__, "qv_InverseM34Into", "matrix has no inverse(2)");
    }
    const float t[3] = {m->m[3][0], m->m[3][1], m->m[3][2]};
    qv_Invert_Adjugate3(m->m, m->m, 1.0f / det);
    qv_Invert_RowTranslation(m, t);
}

void qv_InverseM33Into(qvM33* m) {
    QV_ASSERT_MSG(m, "qv_InverseM33Into needs its matrix");
    float magnitudes = 0.0f;
    const float det = qv_M33_SignedSumDeterminant(*m, &magnitudes);
    const int reports = qv_Matrix_InPlaceSingularReports(det, magnitudes);
    if ((reports & 1) != 0) {
        qv_Invert_Report(__LINE__, "qv_InverseM33Into", "matrix has no inverse(1)");
    }
    if ((reports & 2) != 0) {
        qv_Invert_Report(__LINE__, "qv_InverseM33Into", "matrix has no inverse(2)");
    }
    qv_Invert_Adjugate3(m->m, m->m, 1.0f / det);
}

// ---- Unchecked inverses ---------------------------------------------------------------------------

void qv_M33_InvertUnchecked(qvM33* dst, const qvM33& src) {
    const float det = qv_M33_SignedSumDeterminant(src, nullptr);
    qv_Invert_Adjugate3(dst->m, src.m, 1.0f / det);
}

void qv_M33_InvertUnchecked(qvM33* dst, const qvM34& src) {
    const float det = qv_M33_SignedSumDeterminant(src, nullptr);
    qv_Invert_Adjugate3(dst->m, src.m, 1.0f / det);
}

void qv_M33_InvertViaM44(qvM33* dst, const qvM33& src) {
    qvM44 wide, inverse;
    qv_M33_ToM44(&wide, src);
    qv_M44_Invert(&inverse, wide);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = inverse.m[i][j];
        }
    }
}

void qv_M34_InvertOrthonormal(qvM34* dst, const qvM34& src) {
    const qvM34 s = src;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = s.m[j][i];
        }
        dst->m[3][i] = -(s.m[3][0] * s.m[i][0] + s.m[3][1] * s.m[i][1] + s.m[3][2] * s.m[i][2]);
    }
}

void qv_M34_InvertOrthonormalInPlace(qvM34* m) { qv_M34_InvertOrthonormal(m, *m); }

void qv_M44_Adjugate(qvM44* dst, const qvM44& src) {
#if defined(__SSE2__)
    __m128 minors[4];
    qv_Invert_Minors4Wide(minors, src);
    // Multiplying by one changes nothing, so the adjugate shares the inverse's store.
    qv_Invert_StoreCofactorsWide(dst, minors, 1.0f);
#else
    float minors[4][4];
    qv_Invert_Minors4(minors, src.m);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            dst->m[j][i] = ((i + j) & 1) == 0 ? minors[i][j] : -minors[i][j];
        }
    }
#endif
}

void qv_M44_Invert(qvM44* dst, const qvM44& src) {
    const float (*s)[4] = src.m;
#if defined(__SSE2__)
    __m128 minors[4];
    qv_Invert_Minors4Wide(minors, src);
    // The determinant expanded along row 0, as qv_M44_Determinant works it out, term by term in order.
    float row0[4];
    _mm_storeu_ps(row0, minors[0]);
    const float det = s[0][0] * row0[0] - s[0][1] * row0[1] + s[0][2] * row0[2] - s[0][3] * row0[3];
    qv_Invert_StoreCofactorsWide(dst, minors, 1.0f / det);
#else
    float minors[4][4];
    qv_Invert_Minors4(minors, s);
    // The determinant expanded along row 0, as qv_M44_Determinant works it out.
    const float det = s[0][0] * minors[0][0] - s[0][1] * minors[0][1] + s[0][2] * minors[0][2] - s[0][3] * minors[0][3];
    const float r = 1.0f / det;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            dst->m[j][i] = (((i + j) & 1) == 0 ? minors[i][j] : -minors[i][j]) * r;
        }
    }
#endif
}

void qv_M44_InvertInPlace(qvM44* m) {
    const qvM44 copy = *m;
    qv_M44_Invert(m, copy);
}

// ---- 2D inverses -------------------------------------------------------------------------------------

bool qv_Affine2D_Invert(qvM23* dst, const qvM23& src) {
    QV_ASSERT_MSG(dst, "qv_Affine2D_Invert needs its dst");
    const float a = src.m[0][0], b = src.m[0][1], c = src.m[1][0], d = src.m[1][1];
    const float det = d * a - b * c;
    if (std::fabs(det) < kQvInvertInPlaceLimit) {
        return true;
    }
    const float r = 1.0f / det;
    const float t0 = src.m[2][0], t1 = src.m[2][1];
    dst->m[0][0] = d * r;
    dst->m[0][1] = -b * r;
    dst->m[1][0] = -c * r;
    dst->m[1][1] = a * r;
    dst->m[2][0] = -(t0 * (d * r) + t1 * (-c * r));
    dst->m[2][1] = -(t0 * (-b * r) + t1 * (a * r));
    return false;
}

bool qv_M22_Invert(qvM22* dst, const qvM22& src) {
    QV_ASSERT_MSG(dst, "qv_M22_Invert needs its dst");
    const float a = src.m[0][0], b = src.m[0][1], c = src.m[1][0], d = src.m[1][1];
    const float det = d * a - b * c;
    if (std::fabs(det) < kQvInvertInPlaceLimit) {
        return true;
    }
    const float r = 1.0f / det;
    *dst = {{{d * r, -b * r}, {-c * r, a * r}}};
    return false;
}

// ---- Relative transforms ---------------------------------------------------------------------------

void qv_M34_RelativeTo(const qvM34* a, const qvM34* b, qvM34* out1, qvM34* out2) {
    if (a != nullptr && b != nullptr) {
        const qvM34 a_copy = *a;
        qvM34 inverse_b, relative;
        qv_M34_Invert(&inverse_b, *b);
        qv_M34_Mul(&relative, a_copy, inverse_b);
        *out1 = relative;
        qv_M34_Invert(out2, relative);
    } else if (a != nullptr) {
        const qvM34 a_copy = *a;
        qv_M34_Invert(out2, a_copy);
        *out1 = a_copy;
    } else if (b != nullptr) {
        const qvM34 b_copy = *b;
        qv_M34_Invert(out1, b_copy);
        *out2 = b_copy;
    } else {
        qv_M34_SetIdentity(out1);
        qv_M34_SetIdentity(out2);
    }
}

void qv_M34_RelativeRigid(qvM34* dst, const qvM34& a, const qvM34& b) {
    const qvM34 sa = a, sb = b;
    // v·transpose(R) has component j = v·(row j of R).
    for (int i = 0; i < 4; ++i) {
        float v[3] = {sa.m[i][0], sa.m[i][1], sa.m[i][2]};
        if (i == 3) {
            v[0] -= sb.m[3][0];
            v[1] -= sb.m[3][1];
            v[2] -= sb.m[3][2];
        }
        for (int j = 0; j < 3; ++j) {
            dst->m[i][j] = v[0] * sb.m[j][0] + v[1] * sb.m[j][1] + v[2] * sb.m[j][2];
        }
    }
}

void qv_M34_RelativeRigidInPlace(qvM34* m, const qvM34& b) { qv_M34_RelativeRigid(m, *m, b); }
