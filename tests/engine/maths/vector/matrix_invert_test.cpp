// Matrix inversion: the singularity reports, the unchecked and rigid inverses, 2D inverses and
// relative transforms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/system/diag/qv_Debug.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "maths_test_util.h"
#include "tests/support/child_process.h"

namespace {

// Planted with line −1 before a call, so that a report shows up as a changed location.
constexpr const char* kInvertSentinelFile = "invert-test-sentinel";

// Uniform scale s with an x translation of 0.002. For s = 0.001 the determinant is s³ = 1e-9,
// while the rows stay perfectly independent.
qvM34 InvertScale(float s) {
    qvM34 m;
    qv_M34_SetScale(&m, s, s, s);
    m.m[3][0] = 0.002f;
    return m;
}

// A 3x3 part with determinant 1 but whose products reach 2^24: only the relative test trips.
qvM34 InvertCancelling() {
    // The lower 2x2 block gives 4096·4096 − 16777215·1 = 16777216 − 16777215 = 1, a tiny remainder
    // of two huge terms.
    qvM34 m;
    qv_M34_Set(&m, 1, 0, 0, 0, 4096, 16777215, 0, 1, 4096, 0, 0, 0);
    return m;
}

// Rows 0 and 1 are both (1, 2, 3), so the products 2 and −2 cancel to a determinant of 0 while
// their magnitudes do not vanish.
qvM34 InvertEqualRows() {
    qvM34 m;
    qv_M34_Set(&m, 1, 2, 3, 1, 2, 3, 0, 0, 1, 0, 0, 0);
    return m;
}

// Runs a call with errors set to continue and tells whether it recorded a report location.
template <class Fn>
bool InvertReported(Fn&& call) {
    const bool saved = qv_GetContinueAfterError();
    // While errors continue, a report stores its location and returns; otherwise it would raise
    // the fatal error that ReportsRaiseTheEngineError expects.
    qv_SetContinueAfterError(true);
    // Must come right before the call: a location left by an earlier report would otherwise count
    // as this one's.
    qv_SetErrorLocation(kInvertSentinelFile, -1);
    call();
    const bool reported = qv_GetErrorLine() != -1;
    if (reported) {
        EXPECT_STREQ(qv_GetErrorFile(), kQvMatrixSourceFile);
    }
    // The flag is global, so it goes back to its old value for the tests that follow.
    qv_SetContinueAfterError(saved);
    return reported;
}

}  // namespace

// Computes the report value from the determinant and the magnitudes, then checks that the in-place
// 3x4 and 3x3 inverses report exactly when that value is nonzero.
TEST(MatrixInvert, WhichInPlaceReportsAreMade) {
    struct Case {
        const char* name;
        qvM34 m;
        int reports;
    };
    qvM34 zero;
    qv_M34_SetZero(&zero);
    // The expected values combine two tests: 1 for a small determinant, 2 for one small against
    // its products, 3 for both. All zeros scores just 1, since there are no products to compare
    // with.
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
        qvM34 in_place = c.m;
        EXPECT_EQ(InvertReported([&] { qv_InverseM34Into(&in_place); }), c.reports != 0) << c.name;
        // Holds the same 3x3 part without the translation, which must make no difference to the
        // outcome.
        qvM33 m33 = {{{c.m.m[0][0], c.m.m[0][1], c.m.m[0][2]},
                      {c.m.m[1][0], c.m.m[1][1], c.m.m[1][2]},
                      {c.m.m[2][0], c.m.m[2][1], c.m.m[2][2]}}};
        EXPECT_EQ(InvertReported([&] { qv_InverseM33Into(&m33); }), c.reports != 0) << c.name;
    }
}

// At scale 0.001 the determinant and its products are both about 1e-9, so their ratio is near 1
// and the relative test passes. The inverse scale is 1000 and the translation −0.002·1000 = −2.
TEST(MatrixInvert, RelativeTestLetsSmallUniformScalesInvert) {
    const qvM34 small = InvertScale(0.001f);
    qvM34 inverse;
    EXPECT_FALSE(InvertReported([&] { qv_M34_Invert(&inverse, small); }));
    EXPECT_FLOAT_EQ(inverse.m[0][0], 1000.0f);
    EXPECT_FLOAT_EQ(inverse.m[3][0], -2.0f);

    // The in-place form reports it but, errors continuing, still writes the inverse.
    qvM34 in_place = small;
    EXPECT_TRUE(InvertReported([&] { qv_InverseM34Into(&in_place); }));
    // The elements reach 1000, so 1e-3 is a relative error of about one part in a million.
    EXPECT_MATRIX_NEAR(in_place, inverse, 1e-3f);

    // Starts as true so that the false expected below has to be written by the call.
    bool singular = true;
    qv_M34_Determinant(small, &singular);
    EXPECT_FALSE(singular);
    qv_M34_Determinant(InvertEqualRows(), &singular);
    EXPECT_TRUE(singular);
    // A null flag is accepted when just the determinant is wanted.
    EXPECT_FLOAT_EQ(qv_M34_Determinant(small, nullptr), 1e-9f);
}

TEST(MatrixInvert, ReportsRaiseTheEngineError) {
    // The dots in the pattern also match path separators, and the digits stand for whatever line
    // the report comes from.
    QV_EXPECT_FATAL_ERROR(
        {
            qvM34 m = InvertScale(0.001f);
            qv_InverseM34Into(&m);
        },
        "^matrix has no inverse\\(1\\)\nSOURCE.COMMON.MATHS.qv_Matrix [0-9]+");
    QV_EXPECT_FATAL_ERROR(
        {
            qvM34 m = InvertCancelling();
            qv_InverseM34Into(&m);
        },
        "^matrix has no inverse\\(2\\)");
    // The general inverse numbers its own report: equal rows give (1) here, although they score 3
    // in the in-place table.
    QV_EXPECT_FATAL_ERROR(
        {
            qvM34 dst;
            qv_M34_Invert(&dst, InvertEqualRows());
        },
        "^matrix has no inverse\\(1\\)");
}

TEST(MatrixInvert, GeneralInversesUndoTheTransform) {
    qvM34 m;
    qv_M34_SetEuler(&m, 10, 20, 30);
    // The uneven scale makes the 3x3 part non-orthonormal, so a mere transpose could not pass as
    // the inverse.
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
    qv_M44_InvertInPlace(&wide);
    EXPECT_TRUE(QvMatrixBitEqual(wide, wide_inverse));

    qvM33 r33, via44, unchecked;
    qv_M33_SetEuler(&r33, 5, 50, 100);
    qv_M33_PostScale(&r33, 2, 2, 4);
    qv_M33_InvertViaM44(&via44, r33);
    qv_M33_InvertUnchecked(&unchecked, r33);
    EXPECT_MATRIX_NEAR(via44, unchecked, 1e-6f);
    // The unchecked form does not report; dividing by the zero determinant shows up as non-finite
    // elements.
    qvM33 zero = {}, nonfinite;
    qv_M33_InvertUnchecked(&nonfinite, zero);
    EXPECT_TRUE(qv_M33_IsNonFinite(nonfinite));
}

// These forms rely on orthonormal rows, so the inputs are built from rotations and translations
// with no scale.
TEST(MatrixInvert, RigidInverses) {
    qvM34 m;
    qv_M34_SetRotateAxis(&m, {1, 2, 3}, 71.0f);
    qv_M34_SetTranslation(&m, 3, -1, 2);
    qvM34 inverse, product;
    qv_M34_InvertOrthonormal(&inverse, m);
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
    qv_M34_RelativeTo(&other, &m, &general, &unused);
    EXPECT_MATRIX_NEAR(rigid, general, 1e-5f);
    // Runs last because it overwrites other, which both earlier calls read.
    qv_M34_RelativeRigidInPlace(&other, m);
    EXPECT_TRUE(QvMatrixBitEqual(other, rigid));
}

TEST(MatrixInvert, TwoDimensionalInverses) {
    const qvM23 scale = {{{2, 0}, {0, 2}, {2, 4}}};
    // Filled with nines so that an element left unwritten is noticed.
    qvM23 dst = {{{9, 9}, {9, 9}, {9, 9}}};
    // False means success. The translation becomes −(2, 4)·0.5 = (−1, −2).
    EXPECT_FALSE(qv_Affine2D_Invert(&dst, scale));
    const qvM23 expected = {{{0.5f, 0}, {0, 0.5f}, {-1, -2}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dst.m[i][0], expected.m[i][0]);
        EXPECT_EQ(dst.m[i][1], expected.m[i][1]);
    }
    // A mirror inverts (its own inverse); a singular matrix leaves the destination alone.
    const qvM23 mirror = {{{-1, 0}, {0, 1}, {3, 0}}};
    EXPECT_FALSE(qv_Affine2D_Invert(&dst, mirror));
    EXPECT_EQ(dst.m[0][0], -1.0f);
    EXPECT_EQ(dst.m[2][0], 3.0f);
    // The determinant is 1·4 − 2·2 = 0, and the true result reports the failure.
    const qvM23 flat = {{{1, 2}, {2, 4}, {0, 0}}};
    const qvM23 before = dst;
    EXPECT_TRUE(qv_Affine2D_Invert(&dst, flat));
    EXPECT_TRUE(QvMatrixBitEqual(dst, before));

    qvM22 m22 = {{{0, 1}, {1, 0}}}, inv22;
    EXPECT_FALSE(qv_M22_Invert(&inv22, m22));
    EXPECT_MATRIX_NEAR(inv22, m22, 0.0f);  // a swap is its own inverse (zeros come out as −0)
    // The determinant is 1e-8. This uniform scale is refused, unlike the small 3D one that
    // qv_M34_Invert accepts.
    const qvM22 tiny = {{{1e-4f, 0}, {0, 1e-4f}}};
    EXPECT_TRUE(qv_M22_Invert(&inv22, tiny));
}

// A null matrix counts as the identity. The first output is the first matrix relative to the
// second, and the second output is the reverse.
TEST(MatrixInvert, RelativeToWithAbsentMatrices) {
    qvM34 a;
    qv_M34_SetEuler(&a, 30, 0, 60);
    qv_M34_SetTranslation(&a, 1, 2, 3);
    qvM34 out1, out2, inverse_a;
    qv_M34_Invert(&inverse_a, a);

    qv_M34_RelativeTo(nullptr, nullptr, &out1, &out2);
    EXPECT_TRUE(QvMatrixBitEqual(out1, *qv_M34_Identity()));
    EXPECT_TRUE(QvMatrixBitEqual(out2, *qv_M34_Identity()));
    qv_M34_RelativeTo(&a, nullptr, &out1, &out2);
    EXPECT_TRUE(QvMatrixBitEqual(out1, a));
    EXPECT_TRUE(QvMatrixBitEqual(out2, inverse_a));
    qv_M34_RelativeTo(nullptr, &a, &out1, &out2);
    EXPECT_TRUE(QvMatrixBitEqual(out1, inverse_a));
    EXPECT_TRUE(QvMatrixBitEqual(out2, a));
    // With both present, real products are formed, so rounding rules out a bitwise comparison.
    qv_M34_RelativeTo(&a, &a, &out1, &out2);
    EXPECT_MATRIX_NEAR(out1, *qv_M34_Identity(), 1e-6f);
    EXPECT_MATRIX_NEAR(out2, *qv_M34_Identity(), 1e-6f);
}
