// Rotation quaternions and rigid transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/system/diag/qv_Debug.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "maths_test_util.h"
#include "tests/support/child_process.h"

namespace {

::testing::AssertionResult QuatNear(const qvQuat& a, const qvQuat& e, float tol) {
    if (std::fabs(a.x - e.x) <= tol && std::fabs(a.y - e.y) <= tol && std::fabs(a.z - e.z) <= tol &&
        std::fabs(a.w - e.w) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << e.x << ", " << e.y << ", " << e.z << ", " << e.w << ")";
}

// The same rotation: q or −q.
::testing::AssertionResult QuatSameRotation(const qvQuat& a, const qvQuat& e, float tol) {
    if (QuatNear(a, e, tol)) return ::testing::AssertionSuccess();
    return QuatNear(a, {-e.x, -e.y, -e.z, -e.w}, tol);
}

// The unit quaternion of a turn about a unit axis.
qvQuat QuatAxis(const qvV3& axis, float degrees) {
    const float h = degrees * 0.5f * kQvDegToRad;
    const float s = std::sin(h);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
}

qvM33 QuatAxisMatrix(const qvV3& axis, float degrees) {
    qvM33 m;
    qv_M33_SetRotateAxis(&m, axis, degrees);
    return m;
}

const qvV3 kQuatTilted = {0.48f, 0.6f, 0.64f};  // unit length

}  // namespace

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
    const float angles[] = {10.0f, 95.0f, 179.0f, 200.0f, 300.0f};
    const qvV3 axes[] = {kQvV3XAxis, kQvV3YAxis, kQvV3ZAxis, kQuatTilted};
    for (const qvV3& axis : axes) {
        for (float degrees : angles) {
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
            qv_Quat_InvRotate(&undone, by_quat, q);
            EXPECT_V3_NEAR(undone, p, 1e-5f);
        }
    }
    // The qvM34 forms read the rotation rows and write (or keep) the translation.
    qvM34 m34;
    qv_M34_SetRotateAxis(&m34, kQuatTilted, 40.0f);
    m34.m[3][0] = 7.0f;
    qvQuat q;
    qv_Quat_FromM34(&q, m34);
    qvM34 out;
    qv_M34_SetZero(&out);
    out.m[3][1] = 5.0f;
    qv_M34_FromQuat(&out, q, false);
    EXPECT_EQ(out.m[3][1], 5.0f);
    qv_M34_FromQuat(&out, q, true);
    m34.m[3][0] = 0.0f;
    EXPECT_MATRIX_NEAR(out, m34, 1e-5f);
}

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
    qv_M33_Mul(&product, mb, ma);
    EXPECT_MATRIX_NEAR(mab, product, 1e-6f);

    qvQuat pre = a, post = a;
    qv_Quat_PreMulInPlace(&pre, b);
    qv_Quat_PostMulInPlace(&post, b);
    EXPECT_TRUE(qv_Quat_Equal(pre, ba));
    EXPECT_TRUE(qv_Quat_Equal(post, ab));
    // Outputs may alias inputs.
    qvQuat alias = a;
    qv_Quat_Mul(&alias, alias, b);
    EXPECT_TRUE(qv_Quat_Equal(alias, ab));
}

TEST(Quat, ConjugateEqualityAndLength) {
    qvQuat id;
    qv_Quat_SetIdentity(&id);
    qvQuat c = id;
    qv_Quat_ConjugateInPlace(&c);
    EXPECT_TRUE(std::signbit(c.x) && std::signbit(c.y) && std::signbit(c.z));
    EXPECT_TRUE(qv_Quat_Equal(c, id));  // −0 equals 0
    const qvQuat nan = {0, 0, 0, std::nanf("")};
    EXPECT_FALSE(qv_Quat_Equal(nan, nan));

    float length;
    qv_Quat_Length(&length, {1, 2, 2, 4});
    EXPECT_FLOAT_EQ(length, 5.0f);
    qvQuat n;
    qv_Quat_Normalise(&n, {1, 2, 2, 4});
    EXPECT_TRUE(QuatNear(n, {0.2f, 0.4f, 0.4f, 0.8f}, 1e-7f));
    n = {0, 0, -3, 0};
    qv_Quat_NormaliseInPlace(&n);
    EXPECT_TRUE(QuatNear(n, {0, 0, -1, 0}, 0.0f));
}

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
        b.Normalise();
        qvQuat q;
        qv_Quat_FromTo(&q, pair[0], b);
        qvV3 turned;
        qv_Quat_Rotate(&turned, pair[0], q);
        EXPECT_V3_NEAR(turned, b, 1e-5f);
    }
}

TEST(Quat, AxisAngleAndQuarterTurn) {
    struct Case {
        const char* name;
        qvQuat q;
        qvV3 axis;
        float degrees;
    };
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
    qv_Quat_QuarterTurn(&quarter, kQuatTilted);
    EXPECT_TRUE(QuatNear(quarter, QuatAxis(kQuatTilted, 90.0f), 1e-6f));
}

TEST(Quat, SlerpPathsAndSpin) {
    const qvQuat q = QuatAxis(kQuatTilted, 50.0f);
    const qvQuat neg = {-q.x, -q.y, -q.z, -q.w};
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        qvQuat out;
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
    qv_Quat_Slerp(&out, a, b, 0.5f, 0);
    EXPECT_TRUE(QuatNear(out, QuatAxis(kQvV3YAxis, 55.0f), 1e-5f));
    // The shorter arc: 350 degrees reads as −10.
    qv_Quat_Slerp(&out, QuatAxis(kQvV3YAxis, 0.0f), QuatAxis(kQvV3YAxis, 350.0f), 0.5f, 0);
    EXPECT_TRUE(QuatSameRotation(out, QuatAxis(kQvV3YAxis, -5.0f), 1e-5f));
    // One spin adds a whole revolution of the object: halfway from 0 to 90 about Z is 225.
    qvQuat id;
    qv_Quat_SetIdentity(&id);
    qv_Quat_Slerp(&out, id, QuatAxis(kQvV3ZAxis, 90.0f), 0.5f, 1);
    EXPECT_TRUE(QuatSameRotation(out, QuatAxis(kQvV3ZAxis, 225.0f), 1e-5f));
}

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
    qv_Quat_ScaleRotation(&out, id, 0.3f, 2);
    EXPECT_TRUE(QuatNear(out, id, 0.0f));

    const qvQuat a = QuatAxis(kQvV3XAxis, 20.0f);
    const qvQuat b = QuatAxis(kQvV3XAxis, 80.0f);
    qv_Quat_Nlerp(&out, a, {-b.x, -b.y, -b.z, -b.w}, 0.5f);
    EXPECT_TRUE(QuatNear(out, QuatAxis(kQvV3XAxis, 50.0f), 1e-6f));
    float length;
    qv_Quat_Length(&length, out);
    EXPECT_NEAR(length, 1.0f, 1e-6f);

    const qvQuat c = QuatAxis(kQvV3ZAxis, 60.0f);
    qvQuat expected;
    qv_Quat_SlerpTriangle(&out, a, b, c, 0.25f, 0.0f);
    qv_Quat_Slerp(&expected, a, b, 0.25f, 0);
    EXPECT_TRUE(QuatNear(out, expected, 1e-6f));
    qv_Quat_SlerpTriangle(&out, a, b, c, 0.0f, 1.0f);
    EXPECT_TRUE(QuatSameRotation(out, c, 1e-5f));
    // From q1 the offset q0 → q2 is carried over: the far corner is q1·q0*·q2.
    qv_Quat_SlerpTriangle(&out, a, b, c, 1.0f, 1.0f);
    qvQuat corner, a_conj;
    qv_Quat_Conjugate(&a_conj, a);
    qv_Quat_Mul(&corner, b, a_conj);
    qv_Quat_PostMulInPlace(&corner, c);
    EXPECT_TRUE(QuatSameRotation(out, corner, 1e-5f));
}

TEST(Quat, MulIntoIsReportedAndOnlyMultipliesWhenErrorsContinue) {
    const qvQuat r = QuatAxis(kQvV3ZAxis, 40.0f);
    const bool saved = qv_GetContinueAfterError();
    qv_SetContinueAfterError(true);
    qv_SetErrorLocation("sentinel", -1);
    qvQuat q = QuatAxis(kQvV3XAxis, 30.0f);
    qvQuat expected;
    qv_Quat_Mul(&expected, q, r);
    qv_Quat_MulInto(&q, r);
    EXPECT_STREQ(qv_GetErrorFile(), "SOURCE\\COMMON\\MATHS\\qv_Quat");
    EXPECT_TRUE(qv_Quat_Equal(q, expected));
    qv_SetContinueAfterError(saved);

    // With errors raised, the product is reported and q is left alone.
    QV_RUN_IN_CHILD({
        qvQuat untouched = {0, 0, 0, 1};
        EXPECT_THAT(qv_test::RaisedText([&] { qv_Quat_MulInto(&untouched, r); }),
                    ::testing::ContainsRegex("^qv_Quat_MulInto is obsolete\nSOURCE.*qv_Quat [0-9]+$"));
        EXPECT_EQ(untouched.w, 1.0f);
    });
}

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
    qv_QuatTransform_InvApplyPoint(&back, pa, a);
    EXPECT_V3_NEAR(back, p, 1e-5f);
    qvV3 in_place = p;
    qv_QuatTransform_ApplyPointInPlace(&in_place, a);
    EXPECT_V3_EXACT(in_place, pa);

    // The inverse, composed in either order, is the identity up to rounding.
    qvQuatTransform inv, both, identity;
    qv_QuatTransform_Invert(&inv, a);
    qv_QuatTransform_SetIdentity(&identity);
    for (int order = 0; order < 2; ++order) {
        qv_QuatTransform_Mul(&both, order == 0 ? a : inv, order == 0 ? inv : a);
        EXPECT_TRUE(QuatSameRotation(both.rotation, identity.rotation, 1e-6f)) << order;
        EXPECT_V3_NEAR(both.translation, kQvV3Zero, 1e-5f) << order;
    }

    qvQuatTransform copy;
    qv_QuatTransform_Copy(&copy, a);
    EXPECT_TRUE(qv_QuatTransform_Equal(copy, a));
    copy.translation.z = 3.5f;
    EXPECT_FALSE(qv_QuatTransform_Equal(copy, a));
}

TEST(QuatTransform, MatrixLayouts) {
    qvQuatTransform t;
    t.rotation = QuatAxis(kQuatTilted, 130.0f);
    t.translation = {5, -6, 7};
    qvM34 m34;
    qv_QuatTransform_ToM34(&m34, t);
    qvM33 r;
    qv_M33_FromQuat(&r, t.rotation);
    for (int i = 0; i < 3; ++i) {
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
    EXPECT_V3_EXACT(back.translation, t.translation);
}
