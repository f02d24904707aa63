// Matrix core operations: conversions, products, tests and thresholds, orthonormalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "maths_test_util.h"

namespace {

qvM34 MatrixSample() {
    qvM34 m;
    qv_M34_SetEuler(&m, 15.0f, -40.0f, 70.0f);
    m.m[3][0] = 1.5f;
    m.m[3][1] = -2.0f;
    m.m[3][2] = 7.25f;
    return m;
}

qvM44 MatrixSample44() {
    qvM44 m;
    qv_M44_Set(&m, 1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 4, -1, 2, 1);
    return m;
}

}  // namespace

TEST(Matrix, ColumnFormRoundTripIsBitExact) {
    const qvM34 m = MatrixSample();
    qvM34Columns columns;
    qv_M34_ToM34Columns(&columns, m);
    qvM34 back;
    qv_M34Columns_ToM34(&back, columns);
    EXPECT_TRUE(QvMatrixBitEqual(back, m));

    const qvV3 p = {3.0f, -1.0f, 0.5f};
    qvV3 by_rows, by_columns = p;
    qv_V3_MulM34To(&by_rows, p, m);
    qv_M34Columns_TransformPoint(&by_columns, by_columns, columns);
    EXPECT_V3_EXACT(by_columns, by_rows);
}

TEST(Matrix, ProductsAgreeAcrossLayouts) {
    const qvM34 a = MatrixSample();
    qvM34 b;
    qv_M34_SetRotateAxis(&b, {1, 1, 0}, 33.0f);
    b.m[3][1] = 4.0f;
    qvM34 ab;
    qv_M34_Mul(&ab, a, b);

    qvM44 a44, b44, ab44, widened;
    qv_M34_ToM44(&a44, a);
    qv_M34_ToM44(&b44, b);
    qv_M44_Mul(&ab44, a44, b44);
    qv_M34_ToM44(&widened, ab);
    EXPECT_MATRIX_NEAR(ab44, widened, 1e-5f);

    // Row-wise product may write over a.
    qvM44 rowwise = a44;
    qv_M44_MulRowwise(&rowwise, rowwise, b44);
    EXPECT_TRUE(QvMatrixBitEqual(rowwise, ab44));
    EXPECT_TRUE(QvMatrixBitEqual(a44 * b44, ab44));

    qvM44 reversed, transposed, expected_t;
    qv_M44_MulReversed(&reversed, b44, a44);
    EXPECT_TRUE(QvMatrixBitEqual(reversed, ab44));
    qv_M44_MulTransposed(&transposed, a44, b44);
    qv_M44_TransposeTo(&expected_t, ab44);
    EXPECT_TRUE(QvMatrixBitEqual(transposed, expected_t));

    qvM44 mixed;
    qv_M34_MulM44(&mixed, a, b44);
    EXPECT_MATRIX_NEAR(mixed, ab44, 1e-5f);
    qvM34 narrow;
    qv_M44_MulM34(&narrow, a44, b);
    EXPECT_MATRIX_NEAR(narrow, ab, 1e-5f);

    // The column form composes the other way round.
    qvM34Columns ca, cb, cab;
    qv_M34_ToM34Columns(&ca, a);
    qv_M34_ToM34Columns(&cb, b);
    qv_M34Columns_Mul(&cab, ca, cb);
    qvM34 from_columns;
    qv_M34Columns_ToM34(&from_columns, cab);
    EXPECT_MATRIX_NEAR(from_columns, ab, 1e-5f);
    qvM44 cm;
    qv_M34Columns_MulM44(&cm, ca, b44);
    qvM44 ab44_t;
    qv_M44_TransposeTo(&ab44_t, ab44);
    qvM44 b44_t;
    qv_M44_TransposeTo(&b44_t, b44);
    qvM44 expected_cm;
    qvM44 ca44;
    qv_M34Columns_ToM44(&ca44, ca);
    qv_M44_Mul(&expected_cm, b44, ca44);
    EXPECT_TRUE(QvMatrixBitEqual(cm, expected_cm));
}

TEST(Matrix, TwoDimensionalProducts) {
    const qvM23 a = {{{0, 1}, {-1, 0}, {1, 2}}};
    const qvM23 b = {{{2, 0}, {0, 3}, {10, 20}}};
    qvM23 ab;
    qv_Affine2D_Mul(&ab, a, b);
    const qvM23 expected = {{{0, 3}, {-2, 0}, {12, 26}}};
    EXPECT_TRUE(QvMatrixBitEqual(ab, expected));
    qvM23 post = a, pre = b;
    qv_Affine2D_PostMul(&post, b);
    qv_Affine2D_PreMul(&pre, a);
    EXPECT_TRUE(QvMatrixBitEqual(post, expected));
    EXPECT_TRUE(QvMatrixBitEqual(pre, expected));
    qvM44 wide;
    qv_Affine2D_ToM44(&wide, ab);
    EXPECT_EQ(wide.m[3][0], 12.0f);
    EXPECT_EQ(wide.m[3][1], 26.0f);
    EXPECT_EQ(wide.m[2][2], 1.0f);
    EXPECT_EQ(wide.m[3][3], 1.0f);
}

TEST(Matrix, TransformPointIgnoresTheFourthColumn) {
    qvM44 projection = MatrixSample44();
    qvV3 p = {1, 2, 3};
    qv_M44_TransformPointInPlace(&p, projection);
    EXPECT_V3_EXACT(p, (qvV3{1 + 0 + 6 + 4, 2 + 2 + 0 - 1, 0 + 6 + 3 + 2}));
    qvV4 row, column;
    qv_V4_MulM44(&row, {1, 0, 0, 0}, projection);
    EXPECT_EQ(row.w, 1.0f);
    qv_M44_MulV4(&column, {0, 0, 0, 1}, projection);
    EXPECT_EQ(column.x, 1.0f);
    EXPECT_EQ(column.w, 1.0f);
}

TEST(Matrix, Determinants) {
    const qvM44 m = MatrixSample44();
    qvM33 minor;
    qv_M33_Set(&minor, 1, 2, 0, 0, 1, 3, 2, 0, 1);
    EXPECT_FLOAT_EQ(qv_M33_Determinant(minor), 13.0f);
    EXPECT_FLOAT_EQ(qv_Det3(1, 2, 0, 0, 1, 3, 2, 0, 1), 13.0f);
    EXPECT_FLOAT_EQ(qv_Det2(1, 2, 3, 4), -2.0f);
    EXPECT_FLOAT_EQ(qv_M44_Determinant(m), -10.0f);
    qvM44 scaled;
    qv_M44_Set(&scaled, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1);
    EXPECT_FLOAT_EQ(qv_M44_Determinant(scaled), 24.0f);
    const qvM22 m22 = {{{1, 2}, {3, 4}}};
    EXPECT_FLOAT_EQ(qv_M22_Determinant(m22), -2.0f);
    float magnitudes = 0.0f;
    EXPECT_FLOAT_EQ(qv_M33_SignedSumDeterminant(minor, &magnitudes), 13.0f);
    EXPECT_FLOAT_EQ(magnitudes, 13.0f);  // 1 + 12 + 0 − 0 − 0 − 0
}

TEST(Matrix, EqualityAndNonFiniteTests) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    qvM34 a = MatrixSample();
    EXPECT_TRUE(qv_M34_Equal(a, a));
    qvM34 with_nan = a;
    with_nan.m[1][2] = nan;
    EXPECT_FALSE(qv_M34_Equal(with_nan, with_nan));
    EXPECT_TRUE(qv_M34_IsNonFinite(with_nan));
    EXPECT_FALSE(qv_M34_IsNonFinite(a));
    qvM34 zero, negative_zero;
    qv_M34_SetZero(&zero);
    qv_M34_SetZero(&negative_zero);
    negative_zero.m[0][0] = -0.0f;
    EXPECT_TRUE(qv_M34_Equal(zero, negative_zero));
    qvM44 inf;
    qv_M44_SetZero(&inf);
    inf.m[3][3] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(qv_M44_IsNonFinite(inf));
}

TEST(Matrix, IdentityAndUnitDeterminantThresholds) {
    struct Case {
        int row, col;
        float value;
        bool identity;
    };
    const Case cases[] = {
        {0, 1, 1e-7f, true},
        {2, 0, -1e-7f, true},
        {0, 1, 1.2e-7f, false},
        {1, 1, 1.0f + 1.1920929e-7f, false},  // the next float above 1
        {1, 1, 1.0f - 5.9604645e-8f, true},   // the next float below 1
    };
    for (const Case& c : cases) {
        qvM33 m = *qv_M33_Identity();
        m.m[c.row][c.col] = c.value;
        EXPECT_EQ(qv_M33_IsIdentity(m), c.identity) << c.row << "," << c.col << " = " << c.value;
    }
    qvM34 t = *qv_M34_Identity();
    EXPECT_TRUE(qv_M34_IsIdentity(t));
    t.m[3][2] = 1.2e-7f;
    EXPECT_FALSE(qv_M34_IsIdentity(t));

    struct DetCase {
        float scale;
        bool unit;
    };
    const DetCase det_cases[] = {{0.999f, false}, {1.001f, false}, {0.9995f, true}, {1.0f, true}, {-1.0f, false}};
    for (const DetCase& c : det_cases) {
        qvM33 m;
        qv_M33_Set(&m, c.scale, 0, 0, 0, 1, 0, 0, 0, 1);
        EXPECT_EQ(qv_M33_HasUnitDeterminant(m), c.unit) << c.scale;
    }
}

TEST(Matrix, RowNormalisationAndOrthonormalisation) {
    qvM33 m;
    qv_M33_Set(&m, 3, 0, 4, 0, 0, 0, 0, 2, 0);
    qvM33 guarded = m, unguarded;
    qv_M33_NormaliseRows(&guarded);
    EXPECT_EQ(guarded.m[1][2], 1.0f);
    EXPECT_FLOAT_EQ(guarded.m[0][0], 0.6f);
    EXPECT_EQ(guarded.m[2][1], 1.0f);
    qv_M33_NormaliseRowsTo(&unguarded, m);
    EXPECT_TRUE(qv_M33_IsNonFinite(unguarded));

    qvM33 rotation;
    qv_M33_SetEuler(&rotation, 20.0f, 30.0f, 40.0f);
    qvM33 ortho;
    qv_M33_OrthonormaliseTo(&ortho, rotation);
    EXPECT_MATRIX_NEAR(ortho, rotation, 1e-6f);

    qvM33 mirror;
    qv_M33_Set(&mirror, 1, 0, 0, 0, 1, 0, 0, 0, -1);
    qv_M33_Orthonormalise(&mirror);
    EXPECT_TRUE(qv_M33_IsIdentity(mirror));  // the Z row comes out reversed

    qvM33 parallel;
    qv_M33_Set(&parallel, 1, 0, 0, 2, 0, 0, 0, 0, 1);
    qv_M33_Orthonormalise(&parallel);
    EXPECT_TRUE(qv_M33_IsNonFinite(parallel));

    qvM33 u, b;
    qv_M33_Decompose(&u, &b, rotation);
    EXPECT_MATRIX_NEAR(u, *qv_M33_Identity(), 1e-6f);
    EXPECT_MATRIX_NEAR(b, rotation, 1e-6f);

    qvM33 sheared;
    qv_M33_Set(&sheared, 2, 0, 0, 1, 3, 0, 0.5f, 0.25f, 4);
    qvM33 rotated;
    qv_M33_Mul(&rotated, sheared, rotation);
    qv_M33_Decompose(&u, &b, rotated);
    EXPECT_NEAR(u.m[0][1], 0.0f, 1e-5f);
    EXPECT_NEAR(u.m[0][2], 0.0f, 1e-5f);
    EXPECT_NEAR(u.m[1][2], 0.0f, 1e-5f);
    qvM33 rebuilt;
    qv_M33_Mul(&rebuilt, u, b);
    EXPECT_MATRIX_NEAR(rebuilt, rotated, 1e-5f);
}

TEST(Matrix, Transposes) {
    qvM34 m = MatrixSample();
    const qvM34 original = m;
    qv_M34_TransposeRotation(&m);
    EXPECT_EQ(m.m[0][1], original.m[1][0]);
    EXPECT_EQ(m.m[2][0], original.m[0][2]);
    EXPECT_EQ(m.m[3][1], original.m[3][1]);
    qvM44 a = MatrixSample44(), b;
    qv_M44_TransposeTo(&b, a);
    qv_M44_Transpose(&a);
    EXPECT_TRUE(QvMatrixBitEqual(a, b));
    EXPECT_EQ(a.m[0][3], 4.0f);
}
