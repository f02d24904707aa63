// Matrices and rotations: core operations, inversion, printing, quaternions, rotation matrices and
// orientations.
#include "engine/maths/geometry/qv_Projection.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_MatrixPrint.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/system/diag/qv_Debug.h"
#include "platform/win32/qvWin_Clipboard.h"
#include "tests/support/child_process.h"

#include "maths_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

// Matrix core operations: conversions, products, tests and thresholds, orthonormalisation.
namespace {

// A rotation about three axes plus a translation in row 3, so that swapped rows, columns or signs
// change the results.
qvM34 MatrixSample() {
    qvM34 m;
    qv_M34_SetEuler(&m, 15.0f, -40.0f, 70.0f);
    m.m[3][0] = 1.5f;
    m.m[3][1] = -2.0f;
    m.m[3][2] = 7.25f;
    return m;
}

// The fourth column is (1, 0, 1, 1) instead of (0, 0, 0, 1), so code that wrongly assumes an
// affine matrix gives different numbers.
qvM44 MatrixSample44() {
    qvM44 m;
    qv_M44_Set(&m, 1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 4, -1, 2, 1);
    return m;
}

}  // namespace

// Changing the layout only moves elements, so the round trip must return the same bits, and a
// point transformed through either layout must come out identical.
TEST(Matrix, ColumnFormRoundTripIsBitExact) {
    const qvM34 m = MatrixSample();
    qvM34Columns columns;
    qv_M34_ToM34Columns(&columns, m);
    qvM34 back;
    qv_M34Columns_ToM34(&back, columns);
    EXPECT_TRUE(QvMatrixBitEqual(back, m));

    const qvV3 p = {3.0f, -1.0f, 0.5f};
    // Seeded with p because the column form below reads and writes the same vector.
    qvV3 by_rows, by_columns = p;
    qv_V3_MulM34To(&by_rows, p, m);
    qv_M34Columns_TransformPoint(&by_columns, by_columns, columns);
    EXPECT_V3_EXACT(by_columns, by_rows);
}

// Computes a·b once in the 3x4 row form and holds the other product functions against it. Points
// are row vectors, so a·b applies a first and then b.
TEST(Matrix, ProductsAgreeAcrossLayouts) {
    const qvM34 a = MatrixSample();
    qvM34 b;
    qv_M34_SetRotateAxis(&b, {1, 1, 0}, 33.0f);
    // Gives b a translation too, so the product has to carry a's translation through b and add b's
    // own.
    b.m[3][1] = 4.0f;
    qvM34 ab;
    qv_M34_Mul(&ab, a, b);

    qvM44 a44, b44, ab44, widened;
    qv_M34_ToM44(&a44, a);
    qv_M34_ToM44(&b44, b);
    qv_M44_Mul(&ab44, a44, b44);
    qv_M34_ToM44(&widened, ab);
    // The 4x4 product sums an extra term per element, so rounding may differ from the 3x4 one.
    EXPECT_MATRIX_NEAR(ab44, widened, 1e-5f);

    // Row-wise product may write over a.
    qvM44 rowwise = a44;
    qv_M44_MulRowwise(&rowwise, rowwise, b44);
    EXPECT_TRUE(QvMatrixBitEqual(rowwise, ab44));
    EXPECT_TRUE(QvMatrixBitEqual(a44 * b44, ab44));

    qvM44 reversed, transposed, expected_t;
    // Takes its operands in swapped order: passing (b, a) gives a·b.
    qv_M44_MulReversed(&reversed, b44, a44);
    EXPECT_TRUE(QvMatrixBitEqual(reversed, ab44));
    // Yields the transpose of a·b, not the product of the two transposes in the same order.
    qv_M44_MulTransposed(&transposed, a44, b44);
    qv_M44_TransposeTo(&expected_t, ab44);
    EXPECT_TRUE(QvMatrixBitEqual(transposed, expected_t));

    qvM44 mixed;
    // The next two calls mix a 3x4 with a 4x4 operand, once on each side, and must match the
    // unmixed products.
    qv_M34_MulM44(&mixed, a, b44);
    EXPECT_MATRIX_NEAR(mixed, ab44, 1e-5f);
    qvM34 narrow;
    qv_M44_MulM34(&narrow, a44, b);
    EXPECT_MATRIX_NEAR(narrow, ab, 1e-5f);

    // The column form composes the other way round.
    qvM34Columns ca, cb, cab;
    qv_M34_ToM34Columns(&ca, a);
    qv_M34_ToM34Columns(&cb, b);
    // The column forms hold the transposes, and (a·b)ᵀ = bᵀ·aᵀ. Passing (ca, cb) therefore has to
    // multiply cb by ca to end up with a followed by b.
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
    // The mixed column product puts its 4x4 operand on the left, so the expected matrix is
    // b44·ca44.
    qv_M44_Mul(&expected_cm, b44, ca44);
    EXPECT_TRUE(QvMatrixBitEqual(cm, expected_cm));
}

// Here a is a quarter turn with translation (1, 2) and b a scale (2, 3) with translation (10, 20).
// The product's translation is (1·2 + 10, 2·3 + 20) = (12, 26).
TEST(Matrix, TwoDimensionalProducts) {
    const qvM23 a = {{{0, 1}, {-1, 0}, {1, 2}}};
    const qvM23 b = {{{2, 0}, {0, 3}, {10, 20}}};
    qvM23 ab;
    qv_Affine2D_Mul(&ab, a, b);
    const qvM23 expected = {{{0, 3}, {-2, 0}, {12, 26}}};
    EXPECT_TRUE(QvMatrixBitEqual(ab, expected));
    // Each copy starts as a different operand: post is a multiplied by b on the right, pre is b
    // multiplied by a on the left. Both must reach a·b.
    qvM23 post = a, pre = b;
    qv_Affine2D_PostMul(&post, b);
    qv_Affine2D_PreMul(&pre, a);
    EXPECT_TRUE(QvMatrixBitEqual(post, expected));
    EXPECT_TRUE(QvMatrixBitEqual(pre, expected));
    qvM44 wide;
    // Widening moves the 2D translation from row 2 to row 3 and puts ones on the two new diagonal
    // places.
    qv_Affine2D_ToM44(&wide, ab);
    EXPECT_EQ(wide.m[3][0], 12.0f);
    EXPECT_EQ(wide.m[3][1], 26.0f);
    EXPECT_EQ(wide.m[2][2], 1.0f);
    EXPECT_EQ(wide.m[3][3], 1.0f);
}

// For (1, 2, 3) the fourth column would give w = 1 + 0 + 3 + 1 = 5. The point comes out as (11, 3,
// 11), neither divided by w nor otherwise touched by it.
TEST(Matrix, TransformPointIgnoresTheFourthColumn) {
    qvM44 projection = MatrixSample44();
    qvV3 p = {1, 2, 3};
    qv_M44_TransformPointInPlace(&p, projection);
    EXPECT_V3_EXACT(p, (qvV3{1 + 0 + 6 + 4, 2 + 2 + 0 - 1, 0 + 6 + 3 + 2}));
    qvV4 row, column;
    // A unit row vector picks out row 0, whose last element is 1.
    qv_V4_MulM44(&row, {1, 0, 0, 0}, projection);
    EXPECT_EQ(row.w, 1.0f);
    // A unit column vector picks out column 3 instead, so x is m[0][3]. This separates M·v from
    // v·M.
    qv_M44_MulV4(&column, {0, 0, 0, 1}, projection);
    EXPECT_EQ(column.x, 1.0f);
    EXPECT_EQ(column.w, 1.0f);
}

TEST(Matrix, Determinants) {
    const qvM44 m = MatrixSample44();
    qvM33 minor;
    // The upper-left 3x3 part of the 4x4 sample: 1·(1 − 0) − 2·(0 − 6) + 0 = 13.
    qv_M33_Set(&minor, 1, 2, 0, 0, 1, 3, 2, 0, 1);
    EXPECT_FLOAT_EQ(qv_M33_Determinant(minor), 13.0f);
    EXPECT_FLOAT_EQ(qv_Det3(1, 2, 0, 0, 1, 3, 2, 0, 1), 13.0f);
    EXPECT_FLOAT_EQ(qv_Det2(1, 2, 3, 4), -2.0f);
    // Expanding along the fourth column gives 6 − 29 + 13 = −10.
    EXPECT_FLOAT_EQ(qv_M44_Determinant(m), -10.0f);
    qvM44 scaled;
    // Only zeros lie above the diagonal, so the determinant is the diagonal product 2·3·4·1 = 24
    // whatever the bottom row holds.
    qv_M44_Set(&scaled, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1);
    EXPECT_FLOAT_EQ(qv_M44_Determinant(scaled), 24.0f);
    const qvM22 m22 = {{{1, 2}, {3, 4}}};
    EXPECT_FLOAT_EQ(qv_M22_Determinant(m22), -2.0f);
    float magnitudes = 0.0f;
    EXPECT_FLOAT_EQ(qv_M33_SignedSumDeterminant(minor, &magnitudes), 13.0f);
    EXPECT_FLOAT_EQ(magnitudes, 13.0f);  // 1 + 12 + 0 − 0 − 0 − 0
}

// Equality compares values, not bits: a NaN makes a matrix unequal even to itself, while 0 and −0
// count as equal.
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
    // One infinity in the very last element must be enough, so the scan has to reach the end.
    inf.m[3][3] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(qv_M44_IsNonFinite(inf));
}

TEST(Matrix, IdentityAndUnitDeterminantThresholds) {
    struct Case {
        int row, col;
        float value;
        bool identity;
    };
    // A deviation of 1e-7 passes and one of 1.1920929e-7 fails, so the bound sits between them or
    // at the latter. Floats are spaced half as wide below 1 as above it, which is why the next
    // float below still passes.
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
    // The translation row is held to the same bound as the rotation part.
    t.m[3][2] = 1.2e-7f;
    EXPECT_FALSE(qv_M34_IsIdentity(t));

    struct DetCase {
        float scale;
        bool unit;
    };
    // The determinant equals the scale in the first element. An error of 0.0005 is accepted and
    // one of 0.001 is not, while −1 shows that the sign counts and a mirror is refused.
    const DetCase det_cases[] = {{0.999f, false}, {1.001f, false}, {0.9995f, true}, {1.0f, true}, {-1.0f, false}};
    for (const DetCase& c : det_cases) {
        qvM33 m;
        qv_M33_Set(&m, c.scale, 0, 0, 0, 1, 0, 0, 0, 1);
        EXPECT_EQ(qv_M33_HasUnitDeterminant(m), c.unit) << c.scale;
    }
}

TEST(Matrix, RowNormalisationAndOrthonormalisation) {
    qvM33 m;
    // Row lengths are 5, 0 and 2; the zero row is the edge case.
    qv_M33_Set(&m, 3, 0, 4, 0, 0, 0, 0, 2, 0);
    qvM33 guarded = m, unguarded;
    // The guarded form turns the zero row into one with 1 in the third place instead of dividing
    // by its length.
    qv_M33_NormaliseRows(&guarded);
    EXPECT_EQ(guarded.m[1][2], 1.0f);
    EXPECT_FLOAT_EQ(guarded.m[0][0], 0.6f);
    EXPECT_EQ(guarded.m[2][1], 1.0f);
    // The copying form has no such guard: dividing the zero row by its zero length leaves
    // non-finite elements.
    qv_M33_NormaliseRowsTo(&unguarded, m);
    EXPECT_TRUE(qv_M33_IsNonFinite(unguarded));

    qvM33 rotation;
    qv_M33_SetEuler(&rotation, 20.0f, 30.0f, 40.0f);
    qvM33 ortho;
    qv_M33_OrthonormaliseTo(&ortho, rotation);
    EXPECT_MATRIX_NEAR(ortho, rotation, 1e-6f);

    qvM33 mirror;
    // Determinant −1. Orthonormalising always builds a right-handed frame, so a reflection in the
    // input is lost.
    qv_M33_Set(&mirror, 1, 0, 0, 0, 1, 0, 0, 0, -1);
    qv_M33_Orthonormalise(&mirror);
    EXPECT_TRUE(qv_M33_IsIdentity(mirror));  // the Z row comes out reversed

    qvM33 parallel;
    // Rows 0 and 1 point the same way, so their cross product is zero and no frame can be
    // normalised from them.
    qv_M33_Set(&parallel, 1, 0, 0, 2, 0, 0, 0, 0, 1);
    qv_M33_Orthonormalise(&parallel);
    EXPECT_TRUE(qv_M33_IsNonFinite(parallel));

    qvM33 u, b;
    // Splits the matrix into u·b, with b a rotation and u lower triangular, holding scale and
    // shear. A pure rotation leaves u as the identity.
    qv_M33_Decompose(&u, &b, rotation);
    EXPECT_MATRIX_NEAR(u, *qv_M33_Identity(), 1e-6f);
    EXPECT_MATRIX_NEAR(b, rotation, 1e-6f);

    qvM33 sheared;
    // Lower triangular by design, so that sheared times a rotation has exactly the form the
    // decomposition looks for.
    qv_M33_Set(&sheared, 2, 0, 0, 1, 3, 0, 0.5f, 0.25f, 4);
    qvM33 rotated;
    qv_M33_Mul(&rotated, sheared, rotation);
    qv_M33_Decompose(&u, &b, rotated);
    // The elements above the diagonal of u must vanish; those below it carry the shear.
    EXPECT_NEAR(u.m[0][1], 0.0f, 1e-5f);
    EXPECT_NEAR(u.m[0][2], 0.0f, 1e-5f);
    EXPECT_NEAR(u.m[1][2], 0.0f, 1e-5f);
    qvM33 rebuilt;
    // Order matters: u comes first, then the rotation.
    qv_M33_Mul(&rebuilt, u, b);
    EXPECT_MATRIX_NEAR(rebuilt, rotated, 1e-5f);
}

TEST(Matrix, Transposes) {
    qvM34 m = MatrixSample();
    // The transpose below works in place, so the old elements are kept for comparison.
    const qvM34 original = m;
    qv_M34_TransposeRotation(&m);
    EXPECT_EQ(m.m[0][1], original.m[1][0]);
    EXPECT_EQ(m.m[2][0], original.m[0][2]);
    // Transposing the rotation leaves the translation row where it is, so the result is not the
    // inverse of a matrix that has a translation.
    EXPECT_EQ(m.m[3][1], original.m[3][1]);
    qvM44 a = MatrixSample44(), b;
    qv_M44_TransposeTo(&b, a);
    qv_M44_Transpose(&a);
    EXPECT_TRUE(QvMatrixBitEqual(a, b));
    // Was m[3][0] of the sample: the full 4x4 transpose moves the bottom row into the last column.
    EXPECT_EQ(a.m[0][3], 4.0f);
}

// Matrix inversion: the singularity reports, the unchecked and rigid inverses, 2D inverses and
// relative transforms.
namespace {

// Marks the error location as untouched; paired with line −1, which InvertReported looks for
// afterwards.
constexpr const char* kInvertSentinelFile = "invert-test-sentinel";

// The added translation of 0.002 makes the inverse's translation worth checking: at s = 0.001 it
// is −0.002/0.001 = −2.
qvM34 InvertScale(float s) {
    qvM34 m;
    qv_M34_SetScale(&m, s, s, s);
    m.m[3][0] = 0.002f;
    return m;
}

// A 3x3 part with determinant 1 but whose products reach 2^24: only the relative test trips.
qvM34 InvertCancelling() {
    // 16777215 = 2^24 − 1 is still exact in a float, so the difference from 4096² = 2^24 is
    // exactly 1, against products summing to about 2^25.
    qvM34 m;
    qv_M34_Set(&m, 1, 0, 0, 0, 4096, 16777215, 0, 1, 4096, 0, 0, 0);
    return m;
}

// Two identical rows make the matrix truly singular, with nonzero products 2 and −2 that cancel.
qvM34 InvertEqualRows() {
    qvM34 m;
    qv_M34_Set(&m, 1, 2, 3, 1, 2, 3, 0, 0, 1, 0, 0, 0);
    return m;
}

// Runs a call with errors set to continue and tells whether it recorded a report location.
template <class Fn>
bool InvertReported(Fn&& call) {
    // Both this flag and the error location are global. The flag is restored at the end; the
    // location stays as the call left it.
    const bool saved = qv_GetContinueAfterError();
    qv_SetContinueAfterError(true);
    qv_SetErrorLocation(kInvertSentinelFile, -1);
    call();
    // Only the line number decides; the file name is checked afterwards to make sure that the
    // report came from the matrix source.
    const bool reported = qv_GetErrorLine() != -1;
    if (reported) {
        EXPECT_STREQ(qv_GetErrorFile(), kQvMatrixSourceFile);
    }
    qv_SetContinueAfterError(saved);
    return reported;
}

}  // namespace

// Runs five matrices through the report calculation and through both in-place inverses, so the
// calculation and the functions cannot drift apart unnoticed.
TEST(MatrixInvert, WhichInPlaceReportsAreMade) {
    struct Case {
        const char* name;
        qvM34 m;
        int reports;
    };
    qvM34 zero;
    qv_M34_SetZero(&zero);
    // Scale 0.001 fails the absolute test alone, the cancelling matrix the relative one alone, and
    // equal rows fail both, giving 1 + 2 = 3.
    const Case cases[] = {
        {"scale 0.001", InvertScale(0.001f), 1},
        {"equal rows", InvertEqualRows(), 3},
        {"all zeros", zero, 1},
        {"cancelling", InvertCancelling(), 2},
        {"rotation", *qv_M34_Identity(), 0},
    };
    for (const Case& c : cases) {
        float magnitudes = 0.0f;
        const float det = qv_M33_SignedSumDeterminant(c.m, &magnitudes);
        EXPECT_EQ(qv_Matrix_InPlaceSingularReports(det, magnitudes), c.reports) << c.name;
        // The inverse overwrites its argument, and the case itself is const.
        qvM34 in_place = c.m;
        // The recorded location tells that a report was made, not which one, so this compares
        // against nonzero.
        EXPECT_EQ(InvertReported([&] { qv_InverseM34Into(&in_place); }), c.reports != 0) << c.name;
        qvM33 m33 = {{{c.m.m[0][0], c.m.m[0][1], c.m.m[0][2]},
                      {c.m.m[1][0], c.m.m[1][1], c.m.m[1][2]},
                      {c.m.m[2][0], c.m.m[2][1], c.m.m[2][2]}}};
        EXPECT_EQ(InvertReported([&] { qv_InverseM33Into(&m33); }), c.reports != 0) << c.name;
    }
}

// Contrasts the two policies: qv_M34_Invert weighs the determinant against its products and
// accepts a small scale, while the in-place form also objects to a small determinant as such.
TEST(MatrixInvert, RelativeTestLetsSmallUniformScalesInvert) {
    const qvM34 small = InvertScale(0.001f);
    qvM34 inverse;
    EXPECT_FALSE(InvertReported([&] { qv_M34_Invert(&inverse, small); }));
    EXPECT_FLOAT_EQ(inverse.m[0][0], 1000.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][0], -2.0f);

    // The in-place form reports it but, errors continuing, still writes the inverse.
    qvM34 in_place = small;
    EXPECT_TRUE(InvertReported([&] { qv_InverseM34Into(&in_place); }));
    EXPECT_MATRIX_NEAR(in_place, inverse, 1e-3f);

    bool singular = true;
    qv_M34_Determinant(small, &singular);
    EXPECT_FALSE(singular);
    // The flag is false from the call before, so this one has to set it to true.
    qv_M34_Determinant(InvertEqualRows(), &singular);
    EXPECT_TRUE(singular);
    EXPECT_FLOAT_EQ(qv_M34_Determinant(small, nullptr), 1e-9f);
}

// With errors not set to continue, a report ends in a fatal error whose text carries the report
// number in parentheses.
TEST(MatrixInvert, ReportsRaiseTheEngineError) {
    QV_EXPECT_FATAL_ERROR(
        {
            qvM34 m = InvertScale(0.001f);
            qv_InverseM34Into(&m);
        },
        "^matrix has no inverse\\(1\\)\nSOURCE.COMMON.MATHS.qv_Matrix [0-9]+");
    // Report 2 comes from the relative test, as the determinant itself is 1.
    QV_EXPECT_FATAL_ERROR(
        {
            qvM34 m = InvertCancelling();
            qv_InverseM34Into(&m);
        },
        "^matrix has no inverse\\(2\\)");
    QV_EXPECT_FATAL_ERROR(
        {
            qvM34 dst;
            qv_M34_Invert(&dst, InvertEqualRows());
        },
        "^matrix has no inverse\\(1\\)");
}

// Multiplies a general affine matrix by its inverse, then checks that the column, 4x4 and 3x3
// inverses agree with the row form.
TEST(MatrixInvert, GeneralInversesUndoTheTransform) {
    qvM34 m;
    qv_M34_SetEuler(&m, 10, 20, 30);
    // The scales 2, 3 and 0.5 give a determinant of 3 and rows of unequal length.
    qv_M34_PostScale(&m, 2, 3, 0.5f);
    qv_M34_Translate(&m, 4, -5, 6);
    qvM34 inverse, product;
    qv_M34_Invert(&inverse, m);
    qv_M34_Mul(&product, m, inverse);
    EXPECT_MATRIX_NEAR(product, *qv_M34_Identity(), 1e-5f);

    // Column layout and 4x4 agree with the row form.
    qvM34Columns columns, columns_inverse;
    qv_M34_ToM34Columns(&columns, m);
    qv_M34_Invert(&columns_inverse, columns);
    qvM34 from_columns;
    qv_M34Columns_ToM34(&from_columns, columns_inverse);
    EXPECT_MATRIX_NEAR(from_columns, inverse, 1e-5f);
    qvM44 wide, wide_inverse, expected;
    qv_M34_ToM44(&wide, m);
    qv_M44_Invert(&wide_inverse, wide);
    qv_M34_ToM44(&expected, inverse);
    EXPECT_MATRIX_NEAR(wide_inverse, expected, 1e-5f);
    // The in-place form must reach the very same bits, so it cannot read elements that it has
    // already replaced.
    qv_M44_InvertInPlace(&wide);
    EXPECT_TRUE(QvMatrixBitEqual(wide, wide_inverse));

    qvM33 r33, via44, unchecked;
    qv_M33_SetEuler(&r33, 5, 50, 100);
    // With scales 2, 2 and 4 the determinant is 16, far from the singular limit, so the route
    // through a 4x4 and the unchecked one should differ by rounding alone.
    qv_M33_PostScale(&r33, 2, 2, 4);
    qv_M33_InvertViaM44(&via44, r33);
    qv_M33_InvertUnchecked(&unchecked, r33);
    EXPECT_MATRIX_NEAR(via44, unchecked, 1e-6f);
    qvM33 zero = {}, nonfinite;
    qv_M33_InvertUnchecked(&nonfinite, zero);
    EXPECT_TRUE(qv_M33_IsNonFinite(nonfinite));
}

TEST(MatrixInvert, RigidInverses) {
    qvM34 m;
    qv_M34_SetRotateAxis(&m, {1, 2, 3}, 71.0f);
    qv_M34_SetTranslation(&m, 3, -1, 2);
    qvM34 inverse, product;
    // Needs orthonormal rotation rows. The axis (1, 2, 3) is not unit length, but the builder
    // normalises it.
    qv_M34_InvertOrthonormal(&inverse, m);
    // The inverse stands on the left here, the opposite order to the general test.
    qv_M34_Mul(&product, inverse, m);
    EXPECT_MATRIX_NEAR(product, *qv_M34_Identity(), 1e-6f);
    qvM34 in_place = m;
    qv_M34_InvertOrthonormalInPlace(&in_place);
    EXPECT_TRUE(QvMatrixBitEqual(in_place, inverse));

    qvM34 self;
    qv_M34_RelativeRigid(&self, m, m);
    EXPECT_MATRIX_NEAR(self, *qv_M34_Identity(), 1e-6f);
    qvM34 other;
    qv_M34_SetEuler(&other, 0, 45, 0);
    qv_M34_Translate(&other, 1, 1, 1);
    qvM34 rigid, general, unused;
    qv_M34_RelativeRigid(&rigid, other, m);
    // The general route does not assume rigidity, so agreement with it checks the shortcut. Its
    // second output is not needed.
    qv_M34_RelativeTo(&other, &m, &general, &unused);
    EXPECT_MATRIX_NEAR(rigid, general, 1e-5f);
    qv_M34_RelativeRigidInPlace(&other, m);
    EXPECT_TRUE(QvMatrixBitEqual(other, rigid));
}

// Both 2D inverses return true when the matrix is singular, the reverse of a success flag.
TEST(MatrixInvert, TwoDimensionalInverses) {
    const qvM23 scale = {{{2, 0}, {0, 2}, {2, 4}}};
    qvM23 dst = {{{9, 9}, {9, 9}, {9, 9}}};
    EXPECT_FALSE(qv_Affine2D_Invert(&dst, scale));
    const qvM23 expected = {{{0.5f, 0}, {0, 0.5f}, {-1, -2}}};
    for (int i = 0; i < 3; ++i) {
        // Compares by value, so a −0 in the result still matches 0.
        EXPECT_EQ(dst.m[i][0], expected.m[i][0]);
        EXPECT_EQ(dst.m[i][1], expected.m[i][1]);
    }
    // A mirror inverts (its own inverse); a singular matrix leaves the destination alone.
    const qvM23 mirror = {{{-1, 0}, {0, 1}, {3, 0}}};
    EXPECT_FALSE(qv_Affine2D_Invert(&dst, mirror));
    EXPECT_EQ(dst.m[0][0], -1.0f);
    EXPECT_EQ(dst.m[2][0], 3.0f);
    const qvM23 flat = {{{1, 2}, {2, 4}, {0, 0}}};
    // Snapshot of the mirror's inverse, which the failed call must leave unchanged.
    const qvM23 before = dst;
    EXPECT_TRUE(qv_Affine2D_Invert(&dst, flat));
    EXPECT_TRUE(QvMatrixBitEqual(dst, before));

    qvM22 m22 = {{{0, 1}, {1, 0}}}, inv22;
    EXPECT_FALSE(qv_M22_Invert(&inv22, m22));
    EXPECT_MATRIX_NEAR(inv22, m22, 0.0f);  // a swap is its own inverse (zeros come out as −0)
    const qvM22 tiny = {{{1e-4f, 0}, {0, 1e-4f}}};
    // The determinant 1e-8 counts as zero although the matrix is a plain uniform scale.
    EXPECT_TRUE(qv_M22_Invert(&inv22, tiny));
}

TEST(MatrixInvert, RelativeToWithAbsentMatrices) {
    qvM34 a;
    qv_M34_SetEuler(&a, 30, 0, 60);
    qv_M34_SetTranslation(&a, 1, 2, 3);
    qvM34 out1, out2, inverse_a;
    // Comes from the general inverse; the bitwise checks below require qv_M34_RelativeTo to give
    // the same bits when one matrix is null.
    qv_M34_Invert(&inverse_a, a);

    qv_M34_RelativeTo(nullptr, nullptr, &out1, &out2);
    EXPECT_TRUE(QvMatrixBitEqual(out1, *qv_M34_Identity()));
    EXPECT_TRUE(QvMatrixBitEqual(out2, *qv_M34_Identity()));
    // With the second matrix null, the outputs are the first matrix itself and its inverse; the
    // next call swaps the roles.
    qv_M34_RelativeTo(&a, nullptr, &out1, &out2);
    EXPECT_TRUE(QvMatrixBitEqual(out1, a));
    EXPECT_TRUE(QvMatrixBitEqual(out2, inverse_a));
    qv_M34_RelativeTo(nullptr, &a, &out1, &out2);
    EXPECT_TRUE(QvMatrixBitEqual(out1, inverse_a));
    EXPECT_TRUE(QvMatrixBitEqual(out2, a));
    qv_M34_RelativeTo(&a, &a, &out1, &out2);
    EXPECT_MATRIX_NEAR(out1, *qv_M34_Identity(), 1e-6f);
    EXPECT_MATRIX_NEAR(out2, *qv_M34_Identity(), 1e-6f);
}

// Matrix printing, row formatting and the clipboard export.
namespace {

// Zero-initialised first, so the elements off the diagonal print as +0.000 and not as leftovers.
qvM34 Identity34() {
    qvM34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

TEST(MatrixPrint, RowsGoToStandardOutputWithSigns) {
    qvM34 m = Identity34();
    // An explicit minus sign next to the plus signs of the other elements shows that both are
    // printed.
    m.m[3][1] = -2.5f;
    testing::internal::CaptureStdout();
    qv_M34_Print(m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "matrix.row[0]  +1.000\t+0.000\t+0.000\n"
              "matrix.row[1]  +0.000\t+1.000\t+0.000\n"
              "matrix.row[2]  +0.000\t+0.000\t+1.000\n"
              "matrix.row[3]  +0.000\t-2.500\t+0.000\n");
    qvM33 r{};
    r.m[2][0] = 12.25f;
    testing::internal::CaptureStdout();
    qv_M33_Print(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "matrix.row[0]  +0.000\t+0.000\t+0.000\n"
              "matrix.row[1]  +0.000\t+0.000\t+0.000\n"
              "matrix.row[2]  +12.250\t+0.000\t+0.000\n");
}

// The row formatter adds its row count to the number passed in, 10 + 4 and 0 + 3, and writes
// nothing to standard output.
TEST(MatrixPrint, FormattingRowsOnlyCountsLines) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(qv_M34_FormatRows(Identity34(), 10), 14);
    EXPECT_EQ(qv_M33_FormatRows(qvM33{}, 0), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Exports one assignment per element, 4 rows of 3, as text ending in a line feed. The same text
// must survive a failed copy.
TEST(MatrixPrint, TheClipboardGetsTwelveSourceLines) {
    ASSERT_NE(qv_M34_CopyToClipboard(Identity34()), 0);
    const std::string text = qvWin_GetClipboardText();
    // A reverse search limited to position 0 can match at the start alone.
    EXPECT_EQ(text.rfind("matrix.row[0].v[0] = 1.000000f;\nmatrix.row[0].v[1] = 0.000000f;\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 32), "matrix.row[3].v[2] = 0.000000f;\n");
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 12u);

    qvWin_SetClipboardAvailable(false);
    EXPECT_EQ(qv_M34_CopyToClipboard(Identity34()), 0);
    // Restored before the text is read, and also so that the copies that follow can succeed.
    qvWin_SetClipboardAvailable(true);
    EXPECT_EQ(qvWin_GetClipboardText(), text);

    // The widest element keeps its line whole: all of its digits, then "f;" and the line feed.
    qvM34 huge = Identity34();
    // Near the float limit, the integer part has 39 digits. With the sign, six decimals and the
    // assignment text the line comes to 71 characters, against 32 for a zero.
    huge.m[3][2] = -3.0e38f;
    ASSERT_NE(qv_M34_CopyToClipboard(huge), 0);
    const std::string wide = qvWin_GetClipboardText();
    EXPECT_EQ(wide.substr(wide.size() - 3), "f;\n");
    // Starts at the last mention of row 3, which is the final line, and compares it whole. The
    // digits are the exact value of the float nearest to −3e38.
    EXPECT_EQ(wide.substr(wide.rfind("matrix.row[3]")),
              "matrix.row[3].v[2] = -300000000549775575777803994281145270272.000000f;\n");
}

}  // namespace

// Rotation quaternions and rigid transforms.
namespace {

::testing::AssertionResult QuatNear(const qvQuat& a, const qvQuat& e, float tol) {
    // Compares component by component, so q and −q differ here. A NaN fails each comparison and
    // therefore the match.
    if (std::fabs(a.x - e.x) <= tol && std::fabs(a.y - e.y) <= tol && std::fabs(a.z - e.z) <= tol &&
        std::fabs(a.w - e.w) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << e.x << ", " << e.y << ", " << e.z << ", " << e.w << ")";
}

// The same rotation: q or −q.
::testing::AssertionResult QuatSameRotation(const qvQuat& a, const qvQuat& e, float tol) {
    // Negating all four components leaves the rotation unchanged, and conversions may return
    // either sign.
    if (QuatNear(a, e, tol)) return ::testing::AssertionSuccess();
    return QuatNear(a, {-e.x, -e.y, -e.z, -e.w}, tol);
}

// The unit quaternion of a turn about a unit axis.
qvQuat QuatAxis(const qvV3& axis, float degrees) {
    // Quaternions use half the angle: 90 degrees about Y gives (0, sin 45°, 0, cos 45°). The axis
    // must already be unit length, as it is not normalised here.
    const float h = degrees * 0.5f * kQvDegToRad;
    const float s = std::sin(h);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

// Reaches the same turn through the matrix builder, which gives the quaternion tests an
// independent reference.
qvM33 QuatAxisMatrix(const qvV3& axis, float degrees) {
    qvM33 m;
    qv_M33_SetRotateAxis(&m, axis, degrees);
    return m;
}

// 0.2304 + 0.36 + 0.4096 = 1, with three different components so that a mixed-up axis shows.
const qvV3 kQuatTilted = {0.48f, 0.6f, 0.64f};  // unit length

}  // namespace

// Covers the paths of the matrix conversion: a positive trace, and a negative trace where the
// largest diagonal element decides. A half turn has trace −1 and w = 0, so w cannot be the divisor
// there.
TEST(Quat, FromMatrixBranches) {
    struct Case {
        const char* name;
        qvM33 m;
        qvQuat expected;
    };
    const float h = 0.70710677f;
    const Case cases[] = {
        {"identity: trace branch", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0, 1}},
        {"half turn about X: largest element 0", {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {1, 0, 0, 0}},
        {"half turn about Z: largest element 2", {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, {0, 0, 1, 0}},
        // Half turn about (1, −1, 0)/√2: m00 = m11 = 0, the tie keeps index 0, so x comes out positive.
        {"tie keeps index 0", {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}}, {h, -h, 0, 0}},
    };
    for (const Case& c : cases) {
        qvQuat q;
        qv_Quat_FromMatrix(&q, c.m);
        EXPECT_TRUE(QuatNear(q, c.expected, 1e-6f)) << c.name;
    }
}

TEST(Quat, MatrixFormRoundTripsAndMatchesRotation) {
    const qvV3 p = {1.5f, -2.0f, 0.25f};
    // Angles beyond 180 degrees give QuatAxis a negative w, while the conversion may settle on the
    // opposite sign; that is why the check below accepts both.
    const float angles[] = {10.0f, 95.0f, 179.0f, 200.0f, 300.0f};
    const qvV3 axes[] = {kQvV3XAxis, kQvV3YAxis, kQvV3ZAxis, kQuatTilted};
    for (const qvV3& axis : axes) {
        for (float degrees : angles) {
            // Builds 20 combinations of axis and angle, each taken from matrix to quaternion and
            // back.
            const qvM33 m = QuatAxisMatrix(axis, degrees);
            qvQuat q;
            qv_Quat_FromMatrix(&q, m);
            EXPECT_TRUE(QuatSameRotation(q, QuatAxis(axis, degrees), 1e-5f)) << degrees;
            qvM33 back;
            qv_M33_FromQuat(&back, q);
            EXPECT_MATRIX_NEAR(back, m, 1e-5f);
            // q·p·q* equals p·M, and the inverse rotation gives p back.
            qvV3 by_matrix, by_quat, undone;
            qv_V3_MulM33To(&by_matrix, p, m);
            qv_Quat_Rotate(&by_quat, p, q);
            EXPECT_V3_NEAR(by_quat, by_matrix, 1e-5f);
            // Starts from the rotated point, so it must land on p again.
            qv_Quat_InvRotate(&undone, by_quat, q);
            EXPECT_V3_NEAR(undone, p, 1e-5f);
        }
    }
    // The qvM34 forms read the rotation rows and write (or keep) the translation.
    qvM34 m34;
    qv_M34_SetRotateAxis(&m34, kQuatTilted, 40.0f);
    // Must be ignored by the conversion to a quaternion, which reads just the rotation rows.
    m34.m[3][0] = 7.0f;
    qvQuat q;
    qv_Quat_FromM34(&q, m34);
    qvM34 out;
    qv_M34_SetZero(&out);
    // A marker for the translation: false keeps it, true clears the translation.
    out.m[3][1] = 5.0f;
    qv_M34_FromQuat(&out, q, false);
    EXPECT_EQ(out.m[3][1], 5.0f);
    qv_M34_FromQuat(&out, q, true);
    // The expected matrix now needs a zero translation as well, since the call above wrote one.
    m34.m[3][0] = 0.0f;
    EXPECT_MATRIX_NEAR(out, m34, 1e-5f);
}

// Fixes the multiplication order. Matrices act on row vectors, so M(b)·M(a) turns by b first, and
// qv_Quat_Mul(a, b) must mean the same.
TEST(Quat, ProductOrder) {
    const qvQuat a = QuatAxis(kQvV3XAxis, 30.0f);
    const qvQuat b = QuatAxis(kQuatTilted, 70.0f);
    qvQuat ab, ba, rev;
    qv_Quat_Mul(&ab, a, b);
    qv_Quat_Mul(&ba, b, a);
    qv_Quat_MulReversed(&rev, a, b);
    EXPECT_TRUE(qv_Quat_Equal(rev, ba));
    // M(ab) = M(b)·M(a): the product turns by b first.
    qvM33 mab, ma, mb, product;
    qv_M33_FromQuat(&mab, ab);
    qv_M33_FromQuat(&ma, a);
    qv_M33_FromQuat(&mb, b);
    // The factors stand in the opposite order to the quaternion product.
    qv_M33_Mul(&product, mb, ma);
    EXPECT_MATRIX_NEAR(mab, product, 1e-6f);

    qvQuat pre = a, post = a;
    // Pre-multiplying by b gives b·a, post-multiplying gives a·b; each must equal the
    // corresponding copying form exactly.
    qv_Quat_PreMulInPlace(&pre, b);
    qv_Quat_PostMulInPlace(&post, b);
    EXPECT_TRUE(qv_Quat_Equal(pre, ba));
    EXPECT_TRUE(qv_Quat_Equal(post, ab));
    // Outputs may alias inputs.
    qvQuat alias = a;
    // The first input is also the output, so the result must not be written before the inputs are
    // fully read.
    qv_Quat_Mul(&alias, alias, b);
    EXPECT_TRUE(qv_Quat_Equal(alias, ab));
}

TEST(Quat, ConjugateEqualityAndLength) {
    qvQuat id;
    qv_Quat_SetIdentity(&id);
    qvQuat c = id;
    qv_Quat_ConjugateInPlace(&c);
    // Negating zero gives −0, which only the sign bit reveals.
    EXPECT_TRUE(std::signbit(c.x) && std::signbit(c.y) && std::signbit(c.z));
    EXPECT_TRUE(qv_Quat_Equal(c, id));  // −0 equals 0
    const qvQuat nan = {0, 0, 0, std::nanf("")};
    EXPECT_FALSE(qv_Quat_Equal(nan, nan));

    float length;
    // √(1 + 4 + 4 + 16) = 5.
    qv_Quat_Length(&length, {1, 2, 2, 4});
    EXPECT_FLOAT_EQ(length, 5.0f);
    qvQuat n;
    qv_Quat_Normalise(&n, {1, 2, 2, 4});
    EXPECT_TRUE(QuatNear(n, {0.2f, 0.4f, 0.4f, 0.8f}, 1e-7f));
    n = {0, 0, -3, 0};
    qv_Quat_NormaliseInPlace(&n);
    // Normalising keeps the sign; it does not switch to the equivalent positive quaternion.
    EXPECT_TRUE(QuatNear(n, {0, 0, -1, 0}, 0.0f));
}

// Equal inputs give the identity and opposite ones a fixed half turn about Y, both exactly. Other
// pairs are checked by turning the first vector and comparing it with the second.
TEST(Quat, FromToDirections) {
    struct Case {
        const char* name;
        qvV3 a, b;
        qvQuat expected;
    };
    const Case cases[] = {
        {"equal", kQuatTilted, kQuatTilted, {0, 0, 0, 1}},
        {"opposite X", kQvV3XAxis, {-1, 0, 0}, {0, 1, 0, 0}},
        {"opposite Y (still about Y)", kQvV3YAxis, {0, -1, 0}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        qvQuat q;
        qv_Quat_FromTo(&q, c.a, c.b);
        EXPECT_TRUE(QuatNear(q, c.expected, 0.0f)) << c.name;
    }
    // A general pair: the result takes a onto b.
    const qvV3 pairs[][2] = {{kQvV3XAxis, kQvV3ZAxis}, {kQuatTilted, {0, 0, -1}}, {{0.6f, 0.8f, 0}, {-0.6f, -0.79f, 0.1f}}};
    for (const auto& pair : pairs) {
        qvV3 b = pair[1];
        // The function is given unit vectors; the last target is slightly short as written.
        b.Normalise();
        qvQuat q;
        qv_Quat_FromTo(&q, pair[0], b);
        qvV3 turned;
        qv_Quat_Rotate(&turned, pair[0], q);
        EXPECT_V3_NEAR(turned, b, 1e-5f);
    }
}

// Reads axis and angle from a quaternion. With a zero vector part there is no axis, so X and 0
// degrees are returned, for w = −1 as well.
TEST(Quat, AxisAngleAndQuarterTurn) {
    struct Case {
        const char* name;
        qvQuat q;
        qvV3 axis;
        float degrees;
    };
    // In the negated case w is −cos 60° = −0.5, so the angle is 2·acos(−0.5) = 240 degrees about
    // the reversed axis: the same rotation described the long way round.
    const Case cases[] = {
        {"identity", {0, 0, 0, 1}, kQvV3XAxis, 0.0f},
        {"negative identity", {0, 0, 0, -1}, kQvV3XAxis, 0.0f},
        {"half turn about X", {1, 0, 0, 0}, kQvV3XAxis, 180.0f},
        {"120 about tilted", QuatAxis(kQuatTilted, 120.0f), kQuatTilted, 120.0f},
        // Not folded to the shorter side: the negated 120 turn reads as 240.
        {"negated", {-QuatAxis(kQuatTilted, 120.0f).x, -QuatAxis(kQuatTilted, 120.0f).y,
                     -QuatAxis(kQuatTilted, 120.0f).z, -QuatAxis(kQuatTilted, 120.0f).w},
         {-0.48f, -0.6f, -0.64f}, 240.0f},
    };
    for (const Case& c : cases) {
        qvV3 axis;
        float degrees;
        qv_Quat_ToAxisAngle(&axis, &degrees, c.q);
        EXPECT_V3_NEAR(axis, c.axis, 1e-5f) << c.name;
        EXPECT_NEAR(degrees, c.degrees, 2e-3f) << c.name;
    }
    qvQuat quarter;
    // The shortcut for 90 degrees takes a unit axis and must match the half-angle formula.
    qv_Quat_QuarterTurn(&quarter, kQuatTilted);
    EXPECT_TRUE(QuatNear(quarter, QuatAxis(kQuatTilted, 90.0f), 1e-6f));
}

TEST(Quat, SlerpPathsAndSpin) {
    const qvQuat q = QuatAxis(kQuatTilted, 50.0f);
    const qvQuat neg = {-q.x, -q.y, -q.z, -q.w};
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        qvQuat out;
        // The ends q and −q are the same rotation, so the blend has nowhere to go and stays at q
        // for each t, instead of passing through zero.
        qv_Quat_Slerp(&out, q, neg, t, 0);
        EXPECT_TRUE(QuatNear(out, q, 1e-6f)) << t;
        qv_Quat_Slerp(&out, q, q, t, 3);  // nearly equal: the spin is ignored
        EXPECT_TRUE(QuatNear(out, q, 1e-6f)) << t;
    }
    const qvQuat a = QuatAxis(kQvV3YAxis, 10.0f);
    const qvQuat b = QuatAxis(kQvV3YAxis, 100.0f);
    qvQuat out;
    qv_Quat_Slerp(&out, a, b, 0.0f, 0);
    EXPECT_TRUE(QuatNear(out, a, 1e-6f));
    qv_Quat_Slerp(&out, a, b, 1.0f, 0);
    EXPECT_TRUE(QuatNear(out, b, 1e-6f));
    // Both ends turn about Y, so the middle is the mean angle, (10 + 100)/2 = 55.
    qv_Quat_Slerp(&out, a, b, 0.5f, 0);
    EXPECT_TRUE(QuatNear(out, QuatAxis(kQvV3YAxis, 55.0f), 1e-5f));
    // The shorter arc: 350 degrees reads as −10.
    qv_Quat_Slerp(&out, QuatAxis(kQvV3YAxis, 0.0f), QuatAxis(kQvV3YAxis, 350.0f), 0.5f, 0);
    EXPECT_TRUE(QuatSameRotation(out, QuatAxis(kQvV3YAxis, -5.0f), 1e-5f));
    // One spin adds a whole revolution of the object: halfway from 0 to 90 about Z is 225.
    qvQuat id;
    qv_Quat_SetIdentity(&id);
    // The arc becomes 90 + 360 = 450 degrees, and half of that is 225.
    qv_Quat_Slerp(&out, id, QuatAxis(kQvV3ZAxis, 90.0f), 0.5f, 1);
    EXPECT_TRUE(QuatSameRotation(out, QuatAxis(kQvV3ZAxis, 225.0f), 1e-5f));
}

// Checks scaling a rotation by a fraction, the normalised linear blend and the blend over three
// quaternions.
TEST(Quat, PowerNlerpAndTriangle) {
    const qvQuat q = QuatAxis(kQvV3YAxis, 90.0f);
    qvQuat out;
    qv_Quat_ScaleRotation(&out, q, 0.5f, 0);
    EXPECT_TRUE(QuatNear(out, QuatAxis(kQvV3YAxis, 45.0f), 1e-5f));
    // A negative w is taken as the same rotation the short way.
    qv_Quat_ScaleRotation(&out, {-q.x, -q.y, -q.z, -q.w}, 0.5f, 0);
    EXPECT_TRUE(QuatNear(out, QuatAxis(kQvV3YAxis, 45.0f), 1e-5f));
    qvQuat id;
    qv_Quat_SetIdentity(&id);
    // The identity has no axis to spin about, so even two extra spins leave it exactly as it is.
    qv_Quat_ScaleRotation(&out, id, 0.3f, 2);
    EXPECT_TRUE(QuatNear(out, id, 0.0f));

    const qvQuat a = QuatAxis(kQvV3XAxis, 20.0f);
    const qvQuat b = QuatAxis(kQvV3XAxis, 80.0f);
    // The second end is negated to make the blend pick the nearer sign. At t = 0.5 the linear
    // blend is symmetric, so normalising it gives exactly the mean angle, 50 degrees.
    qv_Quat_Nlerp(&out, a, {-b.x, -b.y, -b.z, -b.w}, 0.5f);
    EXPECT_TRUE(QuatNear(out, QuatAxis(kQvV3XAxis, 50.0f), 1e-6f));
    float length;
    qv_Quat_Length(&length, out);
    EXPECT_NEAR(length, 1.0f, 1e-6f);

    const qvQuat c = QuatAxis(kQvV3ZAxis, 60.0f);
    qvQuat expected;
    // With the second weight at 0 the triangle reduces to a plain slerp along its first edge.
    qv_Quat_SlerpTriangle(&out, a, b, c, 0.25f, 0.0f);
    qv_Quat_Slerp(&expected, a, b, 0.25f, 0);
    EXPECT_TRUE(QuatNear(out, expected, 1e-6f));
    // The first weight 0 and the second 1 lead to the third quaternion.
    qv_Quat_SlerpTriangle(&out, a, b, c, 0.0f, 1.0f);
    EXPECT_TRUE(QuatSameRotation(out, c, 1e-5f));
    // From q1 the offset q0 → q2 is carried over: the far corner is q1·q0*·q2.
    qv_Quat_SlerpTriangle(&out, a, b, c, 1.0f, 1.0f);
    qvQuat corner, a_conj;
    qv_Quat_Conjugate(&a_conj, a);
    // Built as (b·a*)·c; the quaternion product does not commute, so the order has to be kept.
    qv_Quat_Mul(&corner, b, a_conj);
    qv_Quat_PostMulInPlace(&corner, c);
    EXPECT_TRUE(QuatSameRotation(out, corner, 1e-5f));
}

// The function reports itself as obsolete on use. The product is formed only when errors are set
// to continue; otherwise the error is raised first.
TEST(Quat, MulIntoIsReportedAndOnlyMultipliesWhenErrorsContinue) {
    const qvQuat r = QuatAxis(kQvV3ZAxis, 40.0f);
    const bool saved = qv_GetContinueAfterError();
    qv_SetContinueAfterError(true);
    qv_SetErrorLocation("sentinel", -1);
    qvQuat q = QuatAxis(kQvV3XAxis, 30.0f);
    qvQuat expected;
    // Computed before the call under test, which overwrites q.
    qv_Quat_Mul(&expected, q, r);
    qv_Quat_MulInto(&q, r);
    EXPECT_STREQ(qv_GetErrorFile(), "SOURCE\\COMMON\\MATHS\\qv_Quat");
    EXPECT_TRUE(qv_Quat_Equal(q, expected));
    // Back to the old setting before the second half, which relies on errors being raised.
    qv_SetContinueAfterError(saved);

    // With errors raised, the product is reported and q is left alone.
    QV_RUN_IN_CHILD({
        qvQuat untouched = {0, 0, 0, 1};
        EXPECT_THAT(qv_test::RaisedText([&] { qv_Quat_MulInto(&untouched, r); }),
                    ::testing::ContainsRegex("^qv_Quat_MulInto is obsolete\nSOURCE.*qv_Quat [0-9]+$"));
        EXPECT_EQ(untouched.w, 1.0f);
    });
}

// Applies the transforms one after the other and compares with the composed one.
// qv_QuatTransform_Mul(a, b) applies a first and then b, unlike qv_Quat_Mul, whose product turns
// by b first.
TEST(QuatTransform, ApplyComposeAndInvert) {
    qvQuatTransform a, b;
    a.rotation = QuatAxis(kQuatTilted, 75.0f);
    a.translation = {1, 2, 3};
    b.rotation = QuatAxis(kQvV3YAxis, -30.0f);
    b.translation = {-4, 0.5f, 2};
    const qvV3 p = {0.3f, -1.2f, 2.5f};

    qvV3 pa, pab, direct, back;
    qv_QuatTransform_ApplyPoint(&pa, p, a);
    qv_QuatTransform_ApplyPoint(&pab, pa, b);
    qvQuatTransform ab;
    qv_QuatTransform_Mul(&ab, a, b);
    qv_QuatTransform_ApplyPoint(&direct, p, ab);
    EXPECT_V3_NEAR(direct, pab, 1e-5f);
    // Has to undo the translation before the rotation, the reverse of applying.
    qv_QuatTransform_InvApplyPoint(&back, pa, a);
    EXPECT_V3_NEAR(back, p, 1e-5f);
    qvV3 in_place = p;
    qv_QuatTransform_ApplyPointInPlace(&in_place, a);
    EXPECT_V3_EXACT(in_place, pa);

    // The inverse, composed in either order, is the identity up to rounding.
    qvQuatTransform inv, both, identity;
    // The inverse translation is the negated translation turned back by the inverse rotation, so a
    // mistake there shows in both.translation.
    qv_QuatTransform_Invert(&inv, a);
    qv_QuatTransform_SetIdentity(&identity);
    for (int order = 0; order < 2; ++order) {
        // Tries a·inv and then inv·a; a one-sided mistake could cancel in one order but not in the
        // other.
        qv_QuatTransform_Mul(&both, order == 0 ? a : inv, order == 0 ? inv : a);
        // The product may come out as −1 in w, which is still the identity rotation.
        EXPECT_TRUE(QuatSameRotation(both.rotation, identity.rotation, 1e-6f)) << order;
        EXPECT_V3_NEAR(both.translation, kQvV3Zero, 1e-5f) << order;
    }

    qvQuatTransform copy;
    qv_QuatTransform_Copy(&copy, a);
    EXPECT_TRUE(qv_QuatTransform_Equal(copy, a));
    // Was 3; changing one translation component must be enough to break equality.
    copy.translation.z = 3.5f;
    EXPECT_FALSE(qv_QuatTransform_Equal(copy, a));
}

// Converts one transform to the 3x4, 4x4 and column layouts, takes the 3x4 matrix as reference,
// and reads the transform back from it.
TEST(QuatTransform, MatrixLayouts) {
    qvQuatTransform t;
    t.rotation = QuatAxis(kQuatTilted, 130.0f);
    t.translation = {5, -6, 7};
    qvM34 m34;
    qv_QuatTransform_ToM34(&m34, t);
    qvM33 r;
    qv_M33_FromQuat(&r, t.rotation);
    for (int i = 0; i < 3; ++i) {
        // Exact comparison: the rotation rows must match what qv_M33_FromQuat gives.
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m34.m[i][j], r.m[i][j]);
    }
    EXPECT_EQ(m34.m[3][0], 5.0f);
    EXPECT_EQ(m34.m[3][2], 7.0f);

    // The matrix transforms a point as the record does.
    const qvV3 p = {1, 2, 3};
    qvV3 by_record, by_matrix;
    qv_QuatTransform_ApplyPoint(&by_record, p, t);
    qv_V3_MulM34To(&by_matrix, p, m34);
    EXPECT_V3_NEAR(by_matrix, by_record, 1e-5f);

    qvM44 m44, expected44;
    qv_QuatTransform_ToM44(&m44, t);
    qv_M34_ToM44(&expected44, m34);
    EXPECT_TRUE(QvMatrixBitEqual(m44, expected44));

    qvM34Columns columns, expected_columns;
    qv_QuatTransform_ToM34Columns(&columns, t);
    qv_M34_ToM34Columns(&expected_columns, m34);
    EXPECT_TRUE(QvMatrixBitEqual(columns, expected_columns));

    qvQuatTransform back;
    qv_QuatTransform_FromM34(&back, m34);
    EXPECT_TRUE(QuatSameRotation(back.rotation, t.rotation, 1e-5f));
    // The translation is copied both ways without arithmetic, so it returns exactly, whereas the
    // rotation returns up to rounding and sign.
    EXPECT_V3_EXACT(back.translation, t.translation);
}

// Rotation, scale, translation and mirror matrices.
namespace {

// Transforms p as a row vector, translation included.
qvV3 RotationPoint(const qvM34& m, const qvV3& p) {
    qvV3 out;
    qv_V3_MulM34To(&out, p, m);
    return out;
}

// Makes a local generator record current for the length of a test.
struct RotationScriptedGenerator {
    qvRandomState state = {0u, 0u, 0u, nullptr};
    // Member initialisers run before the constructor body, so this holds the previous generator
    // and not the local one.
    qvRandomState* saved = qv_Random_Current;
    RotationScriptedGenerator() { qv_Random_Current = &state; }
    // Restores the previous generator when the scope ends, also when an assertion returns early,
    // so the global never points at a dead local.
    ~RotationScriptedGenerator() { qv_Random_Current = saved; }
};

}  // namespace

// The exact builders give true zeros and ones at quarter turns. The plain ones keep the rounding
// of π: cos 90° comes out as about −4.37e-8.
TEST(Rotation, ExactAndPlainQuarterTurns) {
    qvM34 exact, plain;
    qv_M34_SetRotateZExact(&exact, 90.0f);
    qvM34 expected;
    qv_M34_Set(&expected, 0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0);
    EXPECT_TRUE(QvMatrixBitEqual(exact, expected));
    qv_M34_SetRotateZ(&plain, 90.0f);
    EXPECT_NEAR(plain.m[0][0], -4.37e-8f, 1e-9f);
    EXPECT_NEAR(plain.m[1][1], -4.37e-8f, 1e-9f);

    qv_M34_SetRotateZExact(&exact, 360.0f);
    EXPECT_TRUE(qv_M34_Equal(exact, *qv_M34_Identity()));  // exact zeros (the sine row holds −0)
    qvM33 m33;
    qv_M33_SetRotateZExact(&m33, 360.0f);
    // The 3x3 builder computes 360 degrees instead of treating it as exact: the float nearest to
    // 2π lies slightly above it, which leaves a sine of 1.75e-7.
    EXPECT_NEAR(m33.m[0][1], 1.75e-7f, 1e-8f);
    qvM44 m44;
    qv_M44_SetRotateZExact(&m44, 180.0f);
    EXPECT_EQ(m44.m[0][0], -1.0f);
    EXPECT_EQ(m44.m[0][1], 0.0f);
    EXPECT_EQ(m44.m[3][3], 1.0f);
    // Negative and beyond-a-turn angles are computed by every builder.
    qv_M34_SetRotateZExact(&exact, -90.0f);
    // The cosine keeps its rounding error, which shows that −90 is not mapped to an exact quarter
    // turn; 450 below behaves the same.
    EXPECT_NE(exact.m[0][0], 0.0f);
    qv_M34_SetRotateZExact(&exact, 450.0f);
    EXPECT_NE(exact.m[0][0], 0.0f);
}

// Positive turns take X to Y about Z, Y to Z about X, and Z to X about Y.
TEST(Rotation, RotationSenseOfEachAxis) {
    qvM34 m;
    qv_M34_SetRotateZ(&m, 90.0f);
    EXPECT_V3_NEAR(RotationPoint(m, {1, 0, 0}), (qvV3{0, 1, 0}), 1e-6f);
    qv_M34_SetRotateX(&m, 90.0f);
    EXPECT_V3_NEAR(RotationPoint(m, {0, 1, 0}), (qvV3{0, 0, 1}), 1e-6f);
    qv_M34_SetRotateY(&m, 90.0f);
    EXPECT_V3_NEAR(RotationPoint(m, {0, 0, 1}), (qvV3{1, 0, 0}), 1e-6f);
    // The x turn comes first, taking Y to Z, and the y turn then takes Z to X. The reverse order
    // would not end on X.
    qv_M34_SetEuler(&m, 90.0f, 90.0f, 0.0f);
    EXPECT_V3_NEAR(RotationPoint(m, {0, 1, 0}), (qvV3{1, 0, 0}), 1e-6f);
    qv_M34_SetEulerExact(&m, 90.0f, 90.0f, 0.0f);
    EXPECT_V3_EXACT(RotationPoint(m, {0, 1, 0}), (qvV3{1, 0, 0}));
}

// Post-multiplying applies the new turn after the matrix, so it swings the translation (1, 0, 0)
// round to (0, 1, 0). Pre-multiplying applies it before, so the translation stays.
TEST(Rotation, PostTurnsTheTranslationAndPreKeepsIt) {
    qvM34 m;
    qv_M34_SetTranslationMatrix(&m, 1, 0, 0);
    qvM34 post = m, pre = m;
    qv_M34_PostRotateZ(&post, 90.0f);
    qv_M34_PreRotateZ(&pre, 90.0f);
    EXPECT_V3_NEAR((qvV3{post.m[3][0], post.m[3][1], post.m[3][2]}), (qvV3{0, 1, 0}), 1e-6f);
    EXPECT_V3_EXACT((qvV3{pre.m[3][0], pre.m[3][1], pre.m[3][2]}), (qvV3{1, 0, 0}));

    // Every family equals the product with its builder's matrix.
    qvM34 base;
    qv_M34_SetEuler(&base, 10, 20, 30);
    base.m[3][2] = 3.0f;
    qvM34 r, expected, got;
    qv_M34_SetRotateYExact(&r, 270.0f);
    qv_M34_Mul(&expected, base, r);
    qv_M34_PostRotateYExactTo(&got, base, 270.0f);
    EXPECT_TRUE(QvMatrixBitEqual(got, expected));
    qv_M34_SetRotateAxis(&r, {0, 1, 1}, 40.0f);
    // The new rotation is on the left for the pre form; the check before had it on the right.
    qv_M34_Mul(&expected, r, base);
    got = base;
    qv_M34_PreRotateAxis(&got, {0, 1, 1}, 40.0f);
    EXPECT_TRUE(QvMatrixBitEqual(got, expected));

    qvM44 m44, r44, e44, g44;
    qv_M34_ToM44(&m44, base);
    qv_M44_SetRotateX(&r44, 25.0f);
    qv_M44_Mul(&e44, m44, r44);
    qv_M44_PostRotateXTo(&g44, m44, 25.0f);
    EXPECT_TRUE(QvMatrixBitEqual(g44, e44));
    qv_M44_PreRotateXTo(&g44, m44, 25.0f);
    // Spot check that the 4x4 pre form also leaves the translation alone.
    EXPECT_EQ(g44.m[3][0], m44.m[3][0]);
}

TEST(Rotation, AxisNormalisationAndZeroAxis) {
    qvM34 unit, scaled, zero;
    qv_M34_SetRotateAxis(&unit, {0, 0, 1}, 30.0f);
    // Axis (0, 0, 2) must turn like (0, 0, 1): the builder divides by the length instead of
    // letting it scale the matrix.
    qv_M34_SetRotateAxis(&scaled, {0, 0, 2}, 30.0f);
    EXPECT_MATRIX_NEAR(unit, scaled, 1e-7f);
    qvM34 z;
    qv_M34_SetRotateZ(&z, 30.0f);
    EXPECT_MATRIX_NEAR(unit, z, 1e-6f);
    // A zero axis has no direction, so normalising it gives NaN, which spreads through the matrix.
    qv_M34_SetRotateAxis(&zero, {0, 0, 0}, 30.0f);
    EXPECT_TRUE(std::isnan(zero.m[0][0]));
}

TEST(Rotation, AboutAPoint) {
    qvM34 m;
    const qvV3 p = {2, 3, 0};
    qv_M34_SetRotateAxisAboutPointExact(&m, {0, 0, 1}, 90.0f, p);
    // The centre of rotation is its own image.
    EXPECT_V3_EXACT(RotationPoint(m, p), p);
    // Relative to the centre the point is (1, 0, 0); a quarter turn makes that (0, 1, 0), and
    // adding (2, 3, 0) back gives (2, 4, 0).
    EXPECT_V3_EXACT(RotationPoint(m, {3, 3, 0}), (qvV3{2, 4, 0}));
    qvM23 m2;
    qv_Affine2D_SetRotateAboutPointExact(&m2, 1, 1, 180.0f);
    qvV2 q;
    // The offset (1, 0) from the centre (1, 1) is reversed by the half turn, giving (0, 1).
    qv_V2_MulM23To(&q, {2, 1}, m2);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 1.0f);
}

// A spin vector turned over a step: the angle is the vector's length times the factor, the turn pre-multiplies
// (the matrix's own transform comes after it), a pivot stays put, and a tiny or negative angle does nothing.
TEST(Rotation, AxisAngleAboutAPointPreMultiplies) {
    const qvM34 sample = MatrixSample();
    qvV3 spin = {0, 0, 2};
    qvM34 m = sample;
    // The vector's length 2 times the factor 45 gives the 90 degrees. The null arguments are the
    // pivot and the scale, so the turn is about the origin.
    qv_M34_PreRotateAxisAngleAboutPoint(nullptr, &m, nullptr, &spin, 45.0f);  // 90 degrees about Z
    qvM34 r, expected;
    qv_M34_SetRotateZ(&r, 90.0f);
    // The new turn is on the left, so it acts before the sample's own rotation and translation.
    qv_M34_Mul(&expected, r, sample);
    EXPECT_MATRIX_NEAR(m, expected, 1e-6f);
    EXPECT_V3_EXACT(spin, (qvV3{0, 0, 2})) << "without a scale the axis is left alone";

    const qvV3 pivot = {2, 3, 0};
    qvM34 about;
    qv_M34_SetIdentity(&about);
    qv_M34_PreRotateAxisAngleAboutPoint(&pivot, &about, nullptr, &spin, 45.0f);
    EXPECT_V3_NEAR(RotationPoint(about, pivot), pivot, 1e-6f);
    EXPECT_V3_NEAR(RotationPoint(about, {3, 3, 0}), (qvV3{2, 4, 0}), 1e-6f);

    // None of these may change the matrix or the axis. The NaN factor matters because each ordered
    // comparison with it is false, so the check has to be one that NaN fails.
    const struct {
        qvV3 axis;
        float factor;
    } still[] = {
        {{0, 0, 1e-5f}, 1.0f},   // 0.00001 degrees
        {{0, 0, 0}, 10.0f},      // no spin: nothing to normalise
        {{0, 0, 1}, -30.0f},     // a negative step
        {{0, 0, 1}, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const auto& c : still) {
        qvV3 axis = c.axis;
        qvM34 kept = sample;
        // The pivot also serves as the scale. Its z is 0, so dividing by it would spoil the axis;
        // the unchanged axis shows that the call returns before that step.
        qv_M34_PreRotateAxisAngleAboutPoint(&pivot, &kept, &pivot, &axis, c.factor);
        EXPECT_TRUE(QvMatrixBitEqual(kept, sample)) << c.axis.z << " x " << c.factor;
        EXPECT_V3_EXACT(axis, c.axis);
    }
}

// With a scale the axis is carried by the turn in the scaled space: (1, 1, 0) under the scale (1, 3, 1) is
// (1, 3, 0), half a turn about (1, 1, 0) takes it to (3, 1, 0), and unscaled that is (3, 1/3, 0).
TEST(Rotation, AxisAngleCarriesTheAxisInTheScaledSpace) {
    qvV3 axis = {1, 1, 0};
    const qvV3 scale = {1, 3, 1};
    qvM34 m;
    qv_M34_SetIdentity(&m);
    // The axis has length √2, so this factor makes exactly half a turn.
    qv_M34_PreRotateAxisAngleAboutPoint(nullptr, &m, &scale, &axis, 180.0f / std::sqrt(2.0f));
    EXPECT_V3_NEAR(axis, (qvV3{3, 1.0f / 3.0f, 0}), 1e-5f);
    EXPECT_V3_NEAR(RotationPoint(m, {1, 0, 0}), (qvV3{0, 1, 0}), 1e-6f) << "half a turn about (1, 1, 0)";

    qvV3 uniform = {0.5f, -2, 1};
    const qvV3 twice = {2, 2, 2};
    // Half the numbers here do not matter: m still holds the turn from above and only the axis is
    // checked. Scaling evenly keeps the axis parallel to itself, so turning about it changes
    // nothing.
    qv_M34_PreRotateAxisAngleAboutPoint(nullptr, &m, &twice, &uniform, 20.0f);
    EXPECT_V3_NEAR(uniform, (qvV3{0.5f, -2, 1}), 1e-5f) << "a uniform scale leaves the axis on itself";
}

// The 2D forms follow the 3D rule: a pre-rotation keeps the translation (1, 0), a post-rotation
// turns it to (0, 1).
TEST(Rotation, TwoDimensionalFamilies) {
    const qvM23 src = {{{1, 0}, {0, 1}, {1, 0}}};
    qvM23 pre, post;
    qv_Affine2D_PreRotateTo(&pre, src, 90.0f);
    EXPECT_EQ(pre.m[2][0], 1.0f);
    EXPECT_EQ(pre.m[2][1], 0.0f);
    qv_Affine2D_PostRotateExactTo(&post, src, 90.0f);
    EXPECT_EQ(post.m[2][0], 0.0f);
    EXPECT_EQ(post.m[2][1], 1.0f);
    qvM22 m22, r;
    qv_M22_SetRotateExact(&r, 90.0f);
    qv_M22_SetIdentity(&m22);
    qv_M22_PostRotateExact(&m22, 90.0f);
    EXPECT_TRUE(QvMatrixBitEqual(m22, r));
}

// A random rotation takes three draws from the current generator: longitude, height and angle. The
// test checks the number of draws, then rebuilds the matrix from the same outputs.
TEST(Rotation, RandomRotationDrawsThreeTimes) {
    RotationScriptedGenerator scripted;
    scripted.state.state = 1234u;
    // A separate copy is stepped three times; equal states afterwards prove that no draw was added
    // or left out.
    qvRandomState copy = scripted.state;
    qvM34 m;
    qv_M34_SetRandomRotation(&m);
    for (int i = 0; i < 3; ++i) {
        qv_Random_Step(&copy.state);
    }
    EXPECT_EQ(scripted.state.state, copy.state);
    // The determinant check needs a 3x3, so the rotation rows are copied out.
    EXPECT_TRUE(qv_M33_HasUnitDeterminant(qvM33{{{m.m[0][0], m.m[0][1], m.m[0][2]},
                                                 {m.m[1][0], m.m[1][1], m.m[1][2]},
                                                 {m.m[2][0], m.m[2][1], m.m[2][2]}}}));
    EXPECT_EQ(m.m[3][0], 0.0f);

    // The third draw picks the angle: outputs 0, 8192, 16384, 24576 give exact quarter turns.
    const std::uint32_t quarter_outputs[] = {0u, 8192u, 16384u, 24576u};
    const float expected_cos[] = {1.0f, 0.0f, -1.0f, 0.0f};
    for (int q = 0; q < 4; ++q) {
        // Find a state whose third step yields the output wanted.
        std::uint32_t start = 0;
        // Tries starting states in turn, stepping a copy three times, until the third output is
        // the wanted one. The loop has no upper bound of its own.
        for (std::uint32_t s = 0;; ++s) {
            std::uint32_t probe = s;
            qv_Random_Step(&probe);
            qv_Random_Step(&probe);
            if (qv_Random_Step(&probe) == quarter_outputs[q]) {
                start = s;
                break;
            }
        }
        scripted.state.state = start;
        qv_M34_SetRandomRotationExact(&m);
        // Rebuild the axis from the first two draws and compare with the exact builder at q quarter turns.
        std::uint32_t probe = start;
        // The first draw gives the longitude. Draws must be taken in this order, with the same
        // arithmetic, as the result is compared bit by bit.
        const float longitude = static_cast<float>(qv_Random_Step(&probe)) * 3.0518509e-5f * 360.0f;
        // The second draw gives z evenly between 1 and −1, which spreads axes evenly over the
        // sphere.
        const float z = 1.0f - 2.0f * static_cast<float>(qv_Random_Step(&probe)) * 3.0518509e-5f;
        // Radius of the circle at height z, so that the axis (ring·cos, ring·sin, z) has unit
        // length.
        const float ring = std::sqrt(1.0f - z * z);
        const qvV3 axis = {std::cos(longitude * kQvDegToRad) * ring, std::sin(longitude * kQvDegToRad) * ring, z};
        qvM34 expected;
        qv_M34_SetRotateAxisExact(&expected, axis, 90.0f * static_cast<float>(q));
        EXPECT_TRUE(QvMatrixBitEqual(m, expected)) << q;
        // The diagonal of an exact turn is x²(1 − c) + c with c exact.
        const float inv = 1.0f / std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        const float ax = axis.x * inv;
        // For a quarter turn c = 0 leaves x², for a half turn c = −1 gives 2x² − 1, and for no
        // turn the result is 1.
        EXPECT_EQ(m.m[0][0], ax * ax * (1.0f - expected_cos[q]) + expected_cos[q]) << q;
    }
}

TEST(Rotation, ScalesAndTranslations) {
    qvM44 s;
    qv_M44_SetScale(&s, 2, 3, 4);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The scales fill the first three diagonal places; the fourth stays 1 so that w is
            // kept.
            const float expected = i != j ? 0.0f : (i == 0 ? 2.0f : i == 1 ? 3.0f : i == 2 ? 4.0f : 1.0f);
            EXPECT_EQ(s.m[i][j], expected);
        }
    }
    qvM34 m;
    qv_M34_SetTranslationMatrix(&m, 1, 2, 3);
    qvM34 post, pre;
    // Scaling after the translation doubles it, from 3 to 6 in z. Scaling before, as in the next
    // call, leaves it at 3.
    qv_M34_PostScaleTo(&post, m, 2, 2, 2);
    qv_M34_PreScaleTo(&pre, m, 2, 2, 2);
    EXPECT_EQ(post.m[3][2], 6.0f);
    EXPECT_EQ(pre.m[3][2], 3.0f);
    EXPECT_EQ(pre.m[2][2], 2.0f);

    qvM34 local;
    qv_M34_SetRotateZExact(&local, 90.0f);
    // The step is taken along the matrix's own X axis, which after the quarter turn points along
    // world Y.
    qv_M34_TranslateLocal(&local, 1, 0, 0);
    EXPECT_V3_EXACT((qvV3{local.m[3][0], local.m[3][1], local.m[3][2]}), (qvV3{0, 1, 0}));

    qvM44 dst, src;
    qv_M44_SetZero(&dst);
    dst.m[0][0] = 9.0f;
    qv_M44_SetTranslationMatrix(&src, 1, 2, 3);
    // The result's translation is 3 + 1 = 4 in z. The rest of dst keeps its old contents, so a
    // caller who wants a full matrix has to fill those rows beforehand.
    qv_M44_TranslateTo(&dst, src, 1, 1, 1);
    EXPECT_EQ(dst.m[0][0], 9.0f);  // only the translation is written
    EXPECT_EQ(dst.m[1][1], 0.0f);
    EXPECT_EQ(dst.m[3][2], 4.0f);
    qvM44 pre_t;
    qv_M44_SetScale(&src, 2, 3, 4);
    // The offset passes through the scale, so (1, 1, 1) becomes (2, 3, 4). Here the whole matrix
    // is written.
    qv_M44_PreTranslateTo(&pre_t, src, 1, 1, 1);
    EXPECT_EQ(pre_t.m[3][0], 2.0f);
    EXPECT_EQ(pre_t.m[3][2], 4.0f);
    EXPECT_EQ(pre_t.m[3][3], 1.0f);

    qvM23 a2;
    qv_Affine2D_SetRotateExact(&a2, 90.0f);
    // The sevens must survive, because just the translation row is written.
    qvM23 only_t = {{{7, 7}, {7, 7}, {0, 0}}};
    qv_Affine2D_TranslateLocalTo(&only_t, a2, 1, 0);
    EXPECT_EQ(only_t.m[0][0], 7.0f);
    EXPECT_EQ(only_t.m[2][0], 0.0f);
    EXPECT_EQ(only_t.m[2][1], 1.0f);
}

TEST(Rotation, Mirrors) {
    qvM34 m;
    // The plane is the set of points with n·p = 2, so the origin goes to twice that distance, (0,
    // 4, 0), and points with y = 2 stay put.
    qv_M34_SetReflection(&m, qvPlane{{0, 1, 0}, 2});
    EXPECT_V3_EXACT(RotationPoint(m, {0, 0, 0}), (qvV3{0, 4, 0}));
    EXPECT_V3_EXACT(RotationPoint(m, {1, 2, 3}), (qvV3{1, 2, 3}));
    qvM23 m2;
    // The 2D form uses the opposite sign, n·p + 2 = 0: its line is y = −2, so the origin lands on
    // (0, −4).
    qv_Affine2D_SetReflection(&m2, 0, 1, 2);
    qvV2 q;
    qv_V2_MulM23To(&q, {0, 0}, m2);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, -4.0f);
    qvM23 twice = m2;
    // Reflecting twice in the same line cancels out.
    qv_Affine2D_PostReflect(&twice, 0, 1, 2);
    EXPECT_TRUE(QvMatrixBitEqual(twice, *qv_Affine2D_Identity()));
    qvM33 r;
    qv_M33_SetReflection(&r, {1, 0, 0});
    EXPECT_EQ(qv_M33_Determinant(r), -1.0f);
}

TEST(Rotation, EulerAnglesReadBackWhatSetEulerBuilt) {
    struct Case {
        float x, y, z;
    };
    // Inside the ranges the angles come back; straight up the z turn is folded into x.
    for (const Case& c : {Case{20, 30, 40}, Case{-170, -60, 120}, Case{0, 0, 0}, Case{45, 89, -10}}) {
        qvM34 m;
        qv_M34_SetEuler(&m, c.x, c.y, c.z);
        float angles[3];
        ASSERT_TRUE(qv_M34_ToEulerAngles(angles, m, kQvEulerOrderXYZ));
        qvM34 again;
        qv_M34_SetEuler(&again, angles[0], angles[1], angles[2]);
        for (int r = 0; r < 3; ++r) {
            // Compares the rebuilt matrix, because different angle triples can describe the same
            // rotation.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(again.m[r][k], m.m[r][k], 2e-3f) << c.x << " " << c.y << " " << c.z;
        }
        // Near 90 degrees small rounding errors move the single angles a lot, so they are compared
        // only well away from there.
        if (c.y < 80.0f) {
            EXPECT_NEAR(angles[0], c.x, 1e-3f);
            EXPECT_NEAR(angles[1], c.y, 1e-3f);
            EXPECT_NEAR(angles[2], c.z, 1e-3f);
        }
    }
    qvM34 up;
    qv_M34_SetEuler(&up, 30, 90, 15);
    // Sevens show that the angles are really written, in particular the zero expected for z.
    float angles[3] = {7, 7, 7};
    ASSERT_TRUE(qv_M34_ToEulerAngles(angles, up, kQvEulerOrderXYZ));
    EXPECT_NEAR(angles[1], 90.0f, 1e-2f);
    EXPECT_EQ(angles[2], 0.0f);
    // Another order is refused and writes nothing.
    float untouched[3] = {1, 2, 3};
    // False is returned for an unsupported order, leaving the caller's array as it was.
    EXPECT_FALSE(qv_M34_ToEulerAngles(untouched, up, 5));
    EXPECT_EQ(untouched[0], 1.0f);
}

// Orientation, look-at, two-vector, basis, pitch, blend and projection matrices.
namespace {

// One row of the matrix as a vector: 0 to 2 are the X, Y and Z axes of the frame, and row 3 of a
// qvM34 is its translation.
qvV3 OrientRow(const qvM33& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
qvV3 OrientRow(const qvM34& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

// Rows unit length and orthogonal, with X × Y = Z.
::testing::AssertionResult OrientProper(const qvM33& m) {
    // The element (i, j) of m·mᵀ is the dot product of rows i and j, so the identity means unit
    // length and right angles.
    qvM33 mt, product;
    qv_M33_Transpose(&mt, m);
    qv_M33_Mul(&product, m, mt);
    qvM33 identity;
    qv_M33_Set(&identity, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    if (!QvMatrixNear(product, identity, 1e-5f)) return ::testing::AssertionFailure() << "not orthonormal";
    // A mirrored frame also passes the product test; only the determinant, +1 against −1, tells
    // them apart.
    const float det = qv_M33_Determinant(m);
    if (std::fabs(det - 1.0f) > 1e-5f) return ::testing::AssertionFailure() << "determinant " << det;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Orientation, FromDirUpCases) {
    struct Case {
        const char* name;
        qvV3 direction, up;
        qvV3 x, y, z;
    };
    // Z follows the direction, Y leans towards the hint, and X = Y × Z. For a zero direction Z
    // becomes (1, 0, 0), so X is (0, 1, 0) × (1, 0, 0) = (0, 0, −1). Lengths do not matter: (0, 0,
    // 10) acts like Z.
    const Case cases[] = {
        {"forward", kQvV3ZAxis, kQvV3YAxis, kQvV3XAxis, kQvV3YAxis, kQvV3ZAxis},
        {"zero direction takes X", kQvV3Zero, kQvV3YAxis, {0, 0, -1}, kQvV3YAxis, kQvV3XAxis},
        {"up parallel: substitute", kQvV3YAxis, kQvV3YAxis, {-1, 0, 0}, kQvV3ZAxis, kQvV3YAxis},
        {"long direction", {0, 0, 10}, {0, 5, 3}, kQvV3XAxis, kQvV3YAxis, kQvV3ZAxis},
    };
    for (const Case& c : cases) {
        qvM33 m;
        qv_M33_FromDirUp(&m, c.direction, c.up);
        EXPECT_V3_NEAR(OrientRow(m, 0), c.x, 1e-6f) << c.name;
        EXPECT_V3_NEAR(OrientRow(m, 1), c.y, 1e-6f) << c.name;
        EXPECT_V3_NEAR(OrientRow(m, 2), c.z, 1e-6f) << c.name;
    }
    // A slanted direction with the hint along it; and the direction along X with a parallel hint
    // (the first substitute is parallel too): both still come out as proper rotations.
    const qvV3 slanted[][2] = {{{0, 0.6f, 0.8f}, {0, 0.6f, 0.8f}}, {kQvV3XAxis, {-2, 0, 0}}, {{1, 2, 3}, {0, 1, 0}}};
    for (const auto& pair : slanted) {
        qvM33 m;
        qv_M33_FromDirUp(&m, pair[0], pair[1]);
        EXPECT_TRUE(OrientProper(m));
        qvV3 unit = pair[0];
        unit.Normalise();
        EXPECT_V3_NEAR(OrientRow(m, 2), unit, 1e-6f);
    }
    // The qvM34 form keeps the translation.
    qvM34 m34;
    qv_M34_SetZero(&m34);
    m34.m[3][1] = 9.0f;
    qv_M33_FromDirUp(&m34, {1, 0, 1}, kQvV3YAxis);
    EXPECT_EQ(m34.m[3][1], 9.0f);
}

TEST(Orientation, ViewRotationIsTheTransposedOrientation) {
    qvV3 d = {0.3f, -0.4f, 0.8f};
    d.Normalise();
    const qvV3 up = {0.1f, 1.0f, 0.2f};
    qvM33 orientation;
    qv_M33_FromDirUp(&orientation, d, up);
    qvM34 view;
    qv_M34_SetIdentity(&view);
    // A marker that the call must clear: unlike the orientation builder, the view rotation resets
    // the translation.
    view.m[3][0] = 4.0f;
    qv_M34_SetViewRotation(&view, d, up);
    for (int i = 0; i < 3; ++i) {
        // A view matrix takes world directions into the frame, the inverse of the orientation, and
        // for a rotation that is the transpose.
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(view.m[i][j], orientation.m[j][i], 1e-6f);
    }
    EXPECT_V3_EXACT(OrientRow(view, 3), kQvV3Zero);
    // The world direction maps onto the frame's Z axis.
    qvV3 local;
    qv_V3_MulM34To(&local, d, view);
    EXPECT_V3_NEAR(local, kQvV3ZAxis, 1e-6f);
}

TEST(Orientation, LookFromToAndRoll) {
    const qvV3 eye = {1, 2, 3};
    const qvV3 target = {4, 2, 7};
    qvM34 m;
    qv_M34_SetZero(&m);
    m.m[3][0] = -1.0f;
    // The line of sight is (3, 0, 4) with length 5, hence the Z row (0.6, 0, 0.8). With false the
    // translation keeps its marker.
    qv_M34_SetLookFromTo(&m, eye, target, false);
    EXPECT_EQ(m.m[3][0], -1.0f);
    EXPECT_V3_NEAR(OrientRow(m, 2), (qvV3{0.6f, 0, 0.8f}), 1e-6f);
    // With true the eye position becomes the translation.
    qv_M34_SetLookFromTo(&m, eye, target, true);
    EXPECT_V3_EXACT(OrientRow(m, 3), eye);

    // A roll of 90 turns X onto the old Y about the viewing axis.
    qvM34 rolled;
    // The roll happens in the frame's own XY plane, so X becomes the old Y, Y becomes −X, and Z
    // and the eye stay unchanged.
    qv_M34_SetLookFromToRoll(&rolled, eye, target, 90.0f, true);
    EXPECT_V3_NEAR(OrientRow(rolled, 0), OrientRow(m, 1), 1e-6f);
    EXPECT_V3_NEAR(OrientRow(rolled, 1), (qvV3{-m.m[0][0], -m.m[0][1], -m.m[0][2]}), 1e-6f);
    EXPECT_V3_NEAR(OrientRow(rolled, 2), OrientRow(m, 2), 1e-6f);
    EXPECT_V3_EXACT(OrientRow(rolled, 3), eye);

    qvM33 m33, rolled33;
    qv_M33_SetLookFromTo(&m33, eye, target);
    qv_M33_SetLookFromToRoll(&rolled33, eye, target, 0.0f);
    // A roll of 0 must not add even a rounding error.
    EXPECT_TRUE(QvMatrixBitEqual(m33, rolled33));
    qv_M33_SetLookFromToRoll(&rolled33, eye, target, 90.0f);
    EXPECT_V3_NEAR(OrientRow(rolled33, 0), OrientRow(m33, 1), 1e-6f);
}

// The matrix supplies its own viewing position through its translation, which has to stay
// unchanged. A target too near to that position gives no usable direction and is ignored.
TEST(Orientation, LookAtTurnsInPlaceAndKeepsTranslation) {
    qvM34 m;
    qv_M34_SetRotateY(&m, 30.0f);
    m.m[3][0] = 1.0f, m.m[3][1] = 1.0f, m.m[3][2] = 1.0f;
    const qvM34 before = m;
    qv_M34_LookAt(&m, {1.005f, 1.0f, 1.0f}, 0.0f, nullptr);  // 0.005 away: nothing happens
    EXPECT_TRUE(QvMatrixBitEqual(m, before));

    const qvV3 target = {1.0f, 1.0f, 5.0f};
    qv_M34_LookAt(&m, target, 0.0f, nullptr);
    qvM33 expected;
    // The target lies straight ahead along Z, and a null hint stands for Y up.
    qv_M33_FromDirUp(&expected, kQvV3ZAxis, kQvV3YAxis);
    for (int i = 0; i < 3; ++i) EXPECT_V3_EXACT(OrientRow(m, i), OrientRow(expected, i));
    EXPECT_V3_EXACT(OrientRow(m, 3), OrientRow(before, 3));

    // A positive tilt lowers the view towards −Y; a given up hint is used.
    qv_M34_LookAt(&m, target, 30.0f, nullptr);
    // The Z row becomes (0, −sin 30°, cos 30°).
    EXPECT_NEAR(m.m[2][1], -0.5f, 1e-6f);
    EXPECT_NEAR(m.m[2][2], 0.8660254f, 1e-6f);
    EXPECT_V3_EXACT(OrientRow(m, 3), OrientRow(before, 3));
    const qvV3 up_x = kQvV3XAxis;
    qv_M34_LookAt(&m, target, 0.0f, &up_x);
    EXPECT_V3_NEAR(OrientRow(m, 1), kQvV3XAxis, 1e-6f);
}

TEST(Orientation, FromTwoVectors) {
    struct Case {
        const char* name;
        qvV3 a, b;
        bool unit;
        qvM33 expected;
    };
    // The flag tells whether the vectors are already unit length. For opposite vectors the axis is
    // not determined, so a half turn about Y is expected.
    const Case cases[] = {
        {"equal", kQvV3XAxis, kQvV3XAxis, true, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"opposite: half turn about Y", kQvV3XAxis, {-1, 0, 0}, true, {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}},
        {"X onto Y: 90 about Z", kQvV3XAxis, kQvV3YAxis, true, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}},
        {"lengths divided out", {3, 0, 0}, {0, 0.5f, 0}, false, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}},
    };
    for (const Case& c : cases) {
        qvM33 m;
        qv_M33_FromTwoVectors(&m, c.a, c.b, c.unit);
        EXPECT_MATRIX_NEAR(m, c.expected, 1e-6f) << c.name;
    }
    const qvV3 a = {1, 2, -1};
    const qvV3 b = {-3, 0.5f, 2};
    qvM34 m34;
    qv_M34_SetZero(&m34);
    m34.m[3][2] = 8.0f;
    // For this form the last argument decides about the translation: false keeps the 8, true
    // clears it.
    qv_M34_SetFromTwoVectors(&m34, a, b, false);
    EXPECT_EQ(m34.m[3][2], 8.0f);
    qv_M34_SetFromTwoVectors(&m34, a, b, true);
    EXPECT_EQ(m34.m[3][2], 0.0f);
    qvV3 turned, ua = a, ub = b;
    // The matrix is built from the raw vectors, but a rotation keeps lengths, so the check needs
    // unit ones.
    ua.Normalise();
    ub.Normalise();
    qv_V3_MulM34RotationTo(&turned, ua, m34);
    EXPECT_V3_NEAR(turned, ub, 1e-5f);
}

// Places the direction on one chosen axis and the hint near a second, then derives the third. Six
// axis pairs with two hints each must give a right-handed frame, which depends on the sign chosen
// for the third axis.
TEST(Orientation, BasisFromDirHintIsProperForEveryPair) {
    const qvV3 direction = {0.2f, -1.0f, 0.4f};
    const qvV3 hint = {1.0f, 0.3f, 0.0f};
    for (int primary = 0; primary < 3; ++primary) {
        for (int secondary = 0; secondary < 3; ++secondary) {
            if (secondary == primary) continue;
            for (const qvV3& h : {hint, direction}) {  // a general hint, and one parallel to the direction
                qvV3 axes[3];
                qv_Basis_FromDirHint(axes, primary, direction, secondary, h);
                const qvM33 m = {{{axes[0].x, axes[0].y, axes[0].z},
                                  {axes[1].x, axes[1].y, axes[1].z},
                                  {axes[2].x, axes[2].y, axes[2].z}}};
                EXPECT_TRUE(OrientProper(m)) << primary << " " << secondary;
                qvV3 unit = direction;
                unit.Normalise();
                // The direction has priority and is met exactly; the hint merely guides the
                // remaining turn.
                EXPECT_V3_NEAR(axes[primary], unit, 1e-6f);
            }
        }
    }
    qvV3 axes[3];
    // X on axis 0 and Z on axis 2 leave Z × X = Y for axis 1.
    qv_Basis_FromDirHint(axes, 0, kQvV3XAxis, 2, kQvV3ZAxis);
    EXPECT_V3_NEAR(axes[1], kQvV3YAxis, 1e-6f);
    qv_Basis_FromDirHint(axes, 1, kQvV3Zero, 0, kQvV3YAxis);  // zero direction: X; hint parallel to it
    EXPECT_V3_EXACT(axes[1], kQvV3XAxis);
    // The secondary axis has to come out at right angles to the substituted primary one.
    EXPECT_NEAR(qv_V3_Dot(axes[0], axes[1]), 0.0f, 1e-6f);
}

TEST(Orientation, Pitch) {
    struct Case {
        qvV3 z;
        float degrees;
    };
    // The pitch is the angle of the Z row above the horizontal plane: y = 0.5 gives asin 0.5 = 30
    // degrees.
    const Case cases[] = {{kQvV3ZAxis, 0.0f}, {kQvV3YAxis, 90.0f}, {{0, -1, 0}, -90.0f}, {{0, 0.5f, 0.8660254f}, 30.0f}};
    for (const Case& c : cases) {
        qvM34 m;
        qv_M34_SetIdentity(&m);
        // Replaces the Z row alone, so the other rows do not fit it; the pitch must depend on Z
        // only.
        m.m[2][0] = c.z.x, m.m[2][1] = c.z.y, m.m[2][2] = c.z.z;
        EXPECT_NEAR(qv_M33_GetPitch(m), c.degrees, 1e-3f);
        qvM33 m33;
        qv_M33_FromDirUp(&m33, c.z, kQvV3XAxis);
        EXPECT_NEAR(qv_M33_GetPitch(m33), c.degrees, 1e-3f);
    }
}

// Blends rotation and translation between two matrices. Weights 0 and 1 return the ends, and the
// rotation takes the shorter arc.
TEST(Orientation, Blends) {
    qvM34 a, b;
    qv_M34_SetRotateY(&a, 20.0f);
    qv_M34_SetRotateAxis(&b, {0.48f, 0.6f, 0.64f}, 120.0f);
    a.m[3][0] = 1, a.m[3][1] = 2, a.m[3][2] = 3;
    b.m[3][0] = -3, b.m[3][1] = 6, b.m[3][2] = 0;
    qvM34 out;
    qv_M34_Blend(&out, a, b, 0.0f);
    EXPECT_MATRIX_NEAR(out, a, 1e-6f);
    qv_M34_Blend(&out, a, b, 1.0f);
    EXPECT_MATRIX_NEAR(out, b, 1e-6f);
    qv_M34_Blend(&out, a, b, 0.25f);
    // The translation blends linearly: 1 + 0.25·(−3 − 1) = 0, 2 + 0.25·4 = 3 and 3 − 0.25·3 =
    // 2.25.
    EXPECT_V3_NEAR(OrientRow(out, 3), (qvV3{0, 3, 2.25f}), 1e-6f);
    qv_M34_BlendDelta(&out, a, b, 0.25f);
    EXPECT_V3_NEAR(OrientRow(out, 3), (qvV3{0, 3, 2.25f}), 1e-6f);
    // Takes the rotation rows of the delta blend to check that blending leaves them orthonormal.
    qvM33 rows;
    qv_M33_Copy(&rows, {{{out.m[0][0], out.m[0][1], out.m[0][2]},
                         {out.m[1][0], out.m[1][1], out.m[1][2]},
                         {out.m[2][0], out.m[2][1], out.m[2][2]}}});
    EXPECT_TRUE(OrientProper(rows));

    // Shorter arc: 0 and 300 degrees about Y meet halfway at −30, not 150.
    qvM34 from, to;
    qv_M34_SetRotateY(&from, 0.0f);
    qv_M34_SetRotateY(&to, 300.0f);
    qv_M34_Blend(&out, from, to, 0.5f);
    qvM34 expected;
    qv_M34_SetRotateY(&expected, -30.0f);
    EXPECT_MATRIX_NEAR(out, expected, 1e-5f);
    qvM33 slerped, expected33;
    qv_M33_BlendSlerp(&slerped, from, to, 0.5f, 0);
    qv_M33_SetRotateY(&expected33, -30.0f);
    EXPECT_MATRIX_NEAR(slerped, expected33, 1e-5f);
    // With the blend aliased onto its first input.
    qvM34 alias = a;
    // At weight 1 the result is b even though the output overwrites the first input.
    qv_M34_Blend(&alias, alias, b, 1.0f);
    EXPECT_MATRIX_NEAR(alias, b, 1e-6f);
}

TEST(Projection, PerspectiveAndOrtho) {
    qvM44 m;
    // The angle runs from the axis to the edge of the view: cot 45° = 1 for x, times the aspect 2
    // for y. Depth uses 101/(101 − 1) = 1.01, and the offset is −1 times that.
    qv_M44_SetPerspective(&m, false, 45.0f, 1.0f, 101.0f, 2.0f);
    EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 2.0f, 2e-6f);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.01f);
    EXPECT_EQ(m.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], -1.01f);
    EXPECT_EQ(m.m[3][3], 0.0f);
    // With the flag set the angle applies to the vertical, so y gets 1 and x gets 1/2.
    qv_M44_SetPerspective(&m, true, 45.0f, 1.0f, 101.0f, 2.0f);
    EXPECT_NEAR(m.m[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    // Depth: near plane 0, far plane 1 after the division by w = z.
    const float depths[][2] = {{1.0f, 0.0f}, {101.0f, 1.0f}};
    for (const auto& d : depths) {
        qvV4 clip;
        // At depth 1 the numerator is 1.01 − 1.01 = 0; at 101 it is 102.01 − 1.01 = 101, and
        // dividing by w = 101 gives 1.
        qv_V4_MulM44(&clip, {0, 0, d[0], 1}, m);
        EXPECT_NEAR(clip.z / clip.w, d[1], 1e-6f);
        EXPECT_EQ(clip.w, d[0]);
    }

    qvM44 identity;
    qv_M44_Set(&identity, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    // This box already is the target range, x and y from −1 to 1 and z from 0 to 1, so nothing
    // changes.
    qv_M44_SetOrthoOffCentre(&m, -1, 1, -1, 1, 0, 1);
    EXPECT_MATRIX_NEAR(m, identity, 0.0f);  // −0 compares equal
    // Bottom is 480 and top is 0, so y runs downwards as on a screen. The corner (640, 0) at the
    // far plane 3 therefore maps to (1, 1, 1).
    qv_M44_SetOrthoOffCentre(&m, 0, 640, 480, 0, 1, 3);
    qvV4 corner;
    qv_V4_MulM44(&corner, {640, 0, 3, 1}, m);
    EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.z, 1.0f, 1e-6f);
    // Width 4, height 2, near 2 and far 6, centred on the axis: x = 2 and y = −1 lie on the edges,
    // and z = 2 lies on the near plane.
    qv_M44_SetOrtho(&m, 4, 2, 2, 6);
    qvV4 p;
    qv_V4_MulM44(&p, {2, -1, 2, 1}, m);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, -1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    EXPECT_EQ(p.w, 1.0f);
}
