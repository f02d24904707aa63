// Orientation, look-at, two-vector, basis, pitch, blend and projection matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/geometry/qv_Projection.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "maths_test_util.h"

namespace {

qvV3 OrientRow(const qvM33& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
qvV3 OrientRow(const qvM34& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

// Rows unit length and orthogonal, with X × Y = Z.
::testing::AssertionResult OrientProper(const qvM33& m) {
    qvM33 mt, product;
    qv_M33_Transpose(&mt, m);
    qv_M33_Mul(&product, m, mt);
    qvM33 identity;
    qv_M33_Set(&identity, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    if (!QvMatrixNear(product, identity, 1e-5f)) return ::testing::AssertionFailure() << "not orthonormal";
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
    view.m[3][0] = 4.0f;
    qv_M34_SetViewRotation(&view, d, up);
    for (int i = 0; i < 3; ++i) {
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
    qv_M34_SetLookFromTo(&m, eye, target, false);
    EXPECT_EQ(m.m[3][0], -1.0f);
    EXPECT_V3_NEAR(OrientRow(m, 2), (qvV3{0.6f, 0, 0.8f}), 1e-6f);
    qv_M34_SetLookFromTo(&m, eye, target, true);
    EXPECT_V3_EXACT(OrientRow(m, 3), eye);

    // A roll of 90 turns X onto the old Y about the viewing axis.
    qvM34 rolled;
    qv_M34_SetLookFromToRoll(&rolled, eye, target, 90.0f, true);
    EXPECT_V3_NEAR(OrientRow(rolled, 0), OrientRow(m, 1), 1e-6f);
    EXPECT_V3_NEAR(OrientRow(rolled, 1), (qvV3{-m.m[0][0], -m.m[0][1], -m.m[0][2]}), 1e-6f);
    EXPECT_V3_NEAR(OrientRow(rolled, 2), OrientRow(m, 2), 1e-6f);
    EXPECT_V3_EXACT(OrientRow(rolled, 3), eye);

    qvM33 m33, rolled33;
    qv_M33_SetLookFromTo(&m33, eye, target);
    qv_M33_SetLookFromToRoll(&rolled33, eye, target, 0.0f);
    EXPECT_TRUE(QvMatrixBitEqual(m33, rolled33));
    qv_M33_SetLookFromToRoll(&rolled33, eye, target, 90.0f);
    EXPECT_V3_NEAR(OrientRow(rolled33, 0), OrientRow(m33, 1), 1e-6f);
}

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
    qv_M33_FromDirUp(&expected, kQvV3ZAxis, kQvV3YAxis);
    for (int i = 0; i < 3; ++i) EXPECT_V3_EXACT(OrientRow(m, i), OrientRow(expected, i));
    EXPECT_V3_EXACT(OrientRow(m, 3), OrientRow(before, 3));

    // A positive tilt lowers the view towards −Y; a given up hint is used.
    qv_M34_LookAt(&m, target, 30.0f, nullptr);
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
    qv_M34_SetFromTwoVectors(&m34, a, b, false);
    EXPECT_EQ(m34.m[3][2], 8.0f);
    qv_M34_SetFromTwoVectors(&m34, a, b, true);
    EXPECT_EQ(m34.m[3][2], 0.0f);
    qvV3 turned, ua = a, ub = b;
    ua.Normalise();
    ub.Normalise();
    qv_V3_MulM34RotationTo(&turned, ua, m34);
    EXPECT_V3_NEAR(turned, ub, 1e-5f);
}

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
                EXPECT_V3_NEAR(axes[primary], unit, 1e-6f);
            }
        }
    }
    qvV3 axes[3];
    qv_Basis_FromDirHint(axes, 0, kQvV3XAxis, 2, kQvV3ZAxis);
    EXPECT_V3_NEAR(axes[1], kQvV3YAxis, 1e-6f);
    qv_Basis_FromDirHint(axes, 1, kQvV3Zero, 0, kQvV3YAxis);  // zero direction: X; hint parallel to it
    EXPECT_V3_EXACT(axes[1], kQvV3XAxis);
    EXPECT_NEAR(qv_V3_Dot(axes[0], axes[1]), 0.0f, 1e-6f);
}

TEST(Orientation, Pitch) {
    struct Case {
        qvV3 z;
        float degrees;
    };
    const Case cases[] = {{kQvV3ZAxis, 0.0f}, {kQvV3YAxis, 90.0f}, {{0, -1, 0}, -90.0f}, {{0, 0.5f, 0.8660254f}, 30.0f}};
    for (const Case& c : cases) {
        qvM34 m;
        qv_M34_SetIdentity(&m);
        m.m[2][0] = c.z.x, m.m[2][1] = c.z.y, m.m[2][2] = c.z.z;
        EXPECT_NEAR(qv_M33_GetPitch(m), c.degrees, 1e-3f);
        qvM33 m33;
        qv_M33_FromDirUp(&m33, c.z, kQvV3XAxis);
        EXPECT_NEAR(qv_M33_GetPitch(m33), c.degrees, 1e-3f);
    }
}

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
    EXPECT_V3_NEAR(OrientRow(out, 3), (qvV3{0, 3, 2.25f}), 1e-6f);
    qv_M34_BlendDelta(&out, a, b, 0.25f);
    EXPECT_V3_NEAR(OrientRow(out, 3), (qvV3{0, 3, 2.25f}), 1e-6f);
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
    qv_M34_Blend(&alias, alias, b, 1.0f);
    EXPECT_MATRIX_NEAR(alias, b, 1e-6f);
}

TEST(Projection, PerspectiveAndOrtho) {
    qvM44 m;
    qv_M44_SetPerspective(&m, false, 45.0f, 1.0f, 101.0f, 2.0f);
    EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 2.0f, 2e-6f);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.01f);
    EXPECT_EQ(m.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], -1.01f);
    EXPECT_EQ(m.m[3][3], 0.0f);
    qv_M44_SetPerspective(&m, true, 45.0f, 1.0f, 101.0f, 2.0f);
    EXPECT_NEAR(m.m[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    // Depth: near plane 0, far plane 1 after the division by w = z.
    const float depths[][2] = {{1.0f, 0.0f}, {101.0f, 1.0f}};
    for (const auto& d : depths) {
        qvV4 clip;
        qv_V4_MulM44(&clip, {0, 0, d[0], 1}, m);
        EXPECT_NEAR(clip.z / clip.w, d[1], 1e-6f);
        EXPECT_EQ(clip.w, d[0]);
    }

    qvM44 identity;
    qv_M44_Set(&identity, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    qv_M44_SetOrthoOffCentre(&m, -1, 1, -1, 1, 0, 1);
    EXPECT_MATRIX_NEAR(m, identity, 0.0f);  // −0 compares equal
    qv_M44_SetOrthoOffCentre(&m, 0, 640, 480, 0, 1, 3);
    qvV4 corner;
    qv_V4_MulM44(&corner, {640, 0, 3, 1}, m);
    EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 1.0f, 1e-6f);
    EXPECT_NEAR(corner.z, 1.0f, 1e-6f);
    qv_M44_SetOrtho(&m, 4, 2, 2, 6);
    qvV4 p;
    qv_V4_MulM44(&p, {2, -1, 2, 1}, m);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, -1.0f, 1e-6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    EXPECT_EQ(p.w, 1.0f);
}
