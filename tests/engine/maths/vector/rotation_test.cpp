// Rotation, scale, translation and mirror matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "maths_test_util.h"

namespace {

// Treats p as a point and not a direction, so the translation row takes part.
qvV3 RotationPoint(const qvM34& m, const qvV3& p) {
    qvV3 out;
    qv_V3_MulM34To(&out, p, m);
    return out;
}

// Makes a local generator record current for the length of a test.
struct RotationScriptedGenerator {
    // The global pointer refers to this member while the object lives, so the object must stay
    // where it was made and outlive each call that draws random numbers.
    qvRandomState state = {0u, 0u, 0u, nullptr};
    // Member initialisers run before the constructor body, so this keeps the old pointer before it
    // is replaced.
    qvRandomState* saved = qv_Random_Current;
    RotationScriptedGenerator() { qv_Random_Current = &state; }
    // Runs on every way out of the test, an early return from an ASSERT included, so later tests
    // find the earlier generator again.
    ~RotationScriptedGenerator() { qv_Random_Current = saved; }
};

}  // namespace

TEST(Rotation, ExactAndPlainQuarterTurns) {
    qvM34 exact, plain;
    qv_M34_SetRotateZExact(&exact, 90.0f);
    qvM34 expected;
    // Points are rows multiplied from the left, so the first row is where the x axis goes: (0, 1,
    // 0).
    qv_M34_Set(&expected, 0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0);
    EXPECT_TRUE(QvMatrixBitEqual(exact, expected));
    qv_M34_SetRotateZ(&plain, 90.0f);
    // The plain builder takes the cosine of a rounded π / 2, which leaves this small residue where
    // the exact builder puts a true zero.
    EXPECT_NEAR(plain.m[0][0], -4.37e-8f, 1e-9f);
    EXPECT_NEAR(plain.m[1][1], -4.37e-8f, 1e-9f);

    qv_M34_SetRotateZExact(&exact, 360.0f);
    // Compared by value and not by bits, because -0 and 0 are equal as numbers but differ in their
    // sign bit.
    EXPECT_TRUE(qv_M34_Equal(exact, *qv_M34_Identity()));  // exact zeros (the sine row holds −0)
    qvM33 m33;
    qv_M33_SetRotateZExact(&m33, 360.0f);
    // At a full turn the 3×3 builder, unlike the 3×4 one, computes its sine, so a small residue is
    // expected even under the exact name.
    EXPECT_NEAR(m33.m[0][1], 1.75e-7f, 1e-8f);
    qvM44 m44;
    qv_M44_SetRotateZExact(&m44, 180.0f);
    EXPECT_EQ(m44.m[0][0], -1.0f);
    EXPECT_EQ(m44.m[0][1], 0.0f);
    EXPECT_EQ(m44.m[3][3], 1.0f);
    // Negative and beyond-a-turn angles are computed by every builder.
    qv_M34_SetRotateZExact(&exact, -90.0f);
    // A computed cosine of a quarter turn is close to zero but not zero, so a nonzero entry shows
    // that the angle was not replaced by exact values.
    EXPECT_NE(exact.m[0][0], 0.0f);
    qv_M34_SetRotateZExact(&exact, 450.0f);
    EXPECT_NE(exact.m[0][0], 0.0f);
}

// A positive quarter turn takes x to y about Z, y to z about X, and z to x about Y.
TEST(Rotation, RotationSenseOfEachAxis) {
    qvM34 m;
    qv_M34_SetRotateZ(&m, 90.0f);
    EXPECT_V3_NEAR(RotationPoint(m, {1, 0, 0}), (qvV3{0, 1, 0}), 1e-6f);
    qv_M34_SetRotateX(&m, 90.0f);
    EXPECT_V3_NEAR(RotationPoint(m, {0, 1, 0}), (qvV3{0, 0, 1}), 1e-6f);
    qv_M34_SetRotateY(&m, 90.0f);
    EXPECT_V3_NEAR(RotationPoint(m, {0, 0, 1}), (qvV3{1, 0, 0}), 1e-6f);
    qv_M34_SetEuler(&m, 90.0f, 90.0f, 0.0f);
    // Shows that X is applied before Y: the X turn takes y to z, and the Y turn then takes z to x.
    // In the other order y would end at z.
    EXPECT_V3_NEAR(RotationPoint(m, {0, 1, 0}), (qvV3{1, 0, 0}), 1e-6f);
    qv_M34_SetEulerExact(&m, 90.0f, 90.0f, 0.0f);
    EXPECT_V3_EXACT(RotationPoint(m, {0, 1, 0}), (qvV3{1, 0, 0}));
}

// Post is the product m × R, so the turn also acts on the translation already there; Pre is R × m
// and leaves the translation row alone.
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
    // A translation along z is moved by a turn about Y, so the bit comparison below covers the
    // last row too.
    base.m[3][2] = 3.0f;
    qvM34 r, expected, got;
    qv_M34_SetRotateYExact(&r, 270.0f);
    qv_M34_Mul(&expected, base, r);
    qv_M34_PostRotateYExactTo(&got, base, 270.0f);
    // Equality to the last bit, so the direct function must round just as building the matrix and
    // multiplying does.
    EXPECT_TRUE(QvMatrixBitEqual(got, expected));
    qv_M34_SetRotateAxis(&r, {0, 1, 1}, 40.0f);
    // The operands change places for the Pre family: rotation first, then the base.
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
    EXPECT_EQ(g44.m[3][0], m44.m[3][0]);
}

TEST(Rotation, AxisNormalisationAndZeroAxis) {
    qvM34 unit, scaled, zero;
    qv_M34_SetRotateAxis(&unit, {0, 0, 1}, 30.0f);
    // The same axis at twice the length must give the same turn, so the builder normalises it.
    qv_M34_SetRotateAxis(&scaled, {0, 0, 2}, 30.0f);
    EXPECT_MATRIX_NEAR(unit, scaled, 1e-7f);
    qvM34 z;
    qv_M34_SetRotateZ(&z, 30.0f);
    EXPECT_MATRIX_NEAR(unit, z, 1e-6f);
    qv_M34_SetRotateAxis(&zero, {0, 0, 0}, 30.0f);
    // A zero axis has no direction to normalise and the result is NaN, not an identity, so callers
    // have to rule it out beforehand.
    EXPECT_TRUE(std::isnan(zero.m[0][0]));
}

TEST(Rotation, AboutAPoint) {
    qvM34 m;
    const qvV3 p = {2, 3, 0};
    qv_M34_SetRotateAxisAboutPointExact(&m, {0, 0, 1}, 90.0f, p);
    EXPECT_V3_EXACT(RotationPoint(m, p), p);
    // The point is p + (1, 0, 0); the quarter turn makes that offset (0, 1, 0), which gives (2, 4,
    // 0).
    EXPECT_V3_EXACT(RotationPoint(m, {3, 3, 0}), (qvV3{2, 4, 0}));
    qvM23 m2;
    qv_Affine2D_SetRotateAboutPointExact(&m2, 1, 1, 180.0f);
    qvV2 q;
    qv_V2_MulM23To(&q, {2, 1}, m2);
    // The half turn about (1, 1) flips the offset (1, 0) to (-1, 0), which gives (0, 1).
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 1.0f);
}

TEST(Rotation, TwoDimensionalFamilies) {
    // An identity with the translation (1, 0), so Pre and Post differ in the last row: Pre keeps
    // it, Post turns it to (0, 1).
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

TEST(Rotation, RandomRotationDrawsThreeTimes) {
    RotationScriptedGenerator scripted;
    scripted.state.state = 1234u;
    // Copied before the rotation is built, so it can be stepped separately from the same state.
    qvRandomState copy = scripted.state;
    qvM34 m;
    qv_M34_SetRandomRotation(&m);
    // Fixes the number of draws at three. One more or one fewer would shift each later number
    // taken from the same generator.
    for (int i = 0; i < 3; ++i) {
        qv_Random_Step(&copy.state);
    }
    EXPECT_EQ(scripted.state.state, copy.state);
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
        // Tries the states from 0 upwards with no upper limit, so it ends only because a state
        // that fits exists. The start is kept from before the three steps, since the builder makes
        // them itself.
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
        // The first draw gives the longitude and the second the height. They are separate
        // statements because swapping the draws would give a different axis.
        const float longitude = static_cast<float>(qv_Random_Step(&probe)) * 3.0518509e-5f * 360.0f;
        const float z = 1.0f - 2.0f * static_cast<float>(qv_Random_Step(&probe)) * 3.0518509e-5f;
        // The radius of the unit sphere's circle at height z, which gives the axis length 1 apart
        // from rounding.
        const float ring = std::sqrt(1.0f - z * z);
        const qvV3 axis = {std::cos(longitude * kQvDegToRad) * ring, std::sin(longitude * kQvDegToRad) * ring, z};
        qvM34 expected;
        qv_M34_SetRotateAxisExact(&expected, axis, 90.0f * static_cast<float>(q));
        // Bit equality holds only while the arithmetic above follows the builder's operation by
        // operation, so even a rewrite that is equal on paper can break it.
        EXPECT_TRUE(QvMatrixBitEqual(m, expected)) << q;
        // The diagonal of an exact turn is x²(1 − c) + c with c exact.
        const float inv = 1.0f / std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        const float ax = axis.x * inv;
        // With c = 1 this is exactly 1, with c = 0 it is ax², and with c = -1 it is 2ax² - 1, so
        // any residue in the cosine would show.
        EXPECT_EQ(m.m[0][0], ax * ax * (1.0f - expected_cos[q]) + expected_cos[q]) << q;
    }
}

TEST(Rotation, ScalesAndTranslations) {
    qvM44 s;
    qv_M44_SetScale(&s, 2, 3, 4);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const float expected = i != j ? 0.0f : (i == 0 ? 2.0f : i == 1 ? 3.0f : i == 2 ? 4.0f : 1.0f);
            EXPECT_EQ(s.m[i][j], expected);
        }
    }
    qvM34 m;
    qv_M34_SetTranslationMatrix(&m, 1, 2, 3);
    qvM34 post, pre;
    // Post scales the translation as well, 3 to 6, while Pre scales the axes and leaves the
    // translation at 3.
    qv_M34_PostScaleTo(&post, m, 2, 2, 2);
    qv_M34_PreScaleTo(&pre, m, 2, 2, 2);
    EXPECT_EQ(post.m[3][2], 6.0f);
    EXPECT_EQ(pre.m[3][2], 3.0f);
    EXPECT_EQ(pre.m[2][2], 2.0f);

    qvM34 local;
    qv_M34_SetRotateZExact(&local, 90.0f);
    qv_M34_TranslateLocal(&local, 1, 0, 0);
    // The offset is taken along the matrix's own axes: its x axis points along y after the quarter
    // turn.
    EXPECT_V3_EXACT((qvV3{local.m[3][0], local.m[3][1], local.m[3][2]}), (qvV3{0, 1, 0}));

    qvM44 dst, src;
    qv_M44_SetZero(&dst);
    // A marker outside the translation row, to show that the call leaves the rest of the
    // destination untouched instead of copying it from the source.
    dst.m[0][0] = 9.0f;
    qv_M44_SetTranslationMatrix(&src, 1, 2, 3);
    qv_M44_TranslateTo(&dst, src, 1, 1, 1);
    EXPECT_EQ(dst.m[0][0], 9.0f);  // only the translation is written
    EXPECT_EQ(dst.m[1][1], 0.0f);
    EXPECT_EQ(dst.m[3][2], 4.0f);
    qvM44 pre_t;
    qv_M44_SetScale(&src, 2, 3, 4);
    qv_M44_PreTranslateTo(&pre_t, src, 1, 1, 1);
    // The offset passes through the scale: (1, 1, 1) becomes (2, 3, 4).
    EXPECT_EQ(pre_t.m[3][0], 2.0f);
    EXPECT_EQ(pre_t.m[3][2], 4.0f);
    EXPECT_EQ(pre_t.m[3][3], 1.0f);

    qvM23 a2;
    qv_Affine2D_SetRotateExact(&a2, 90.0f);
    // The sevens mark the part that must not be written; the rotation is read from a2, which turns
    // the offset (1, 0) into (0, 1).
    qvM23 only_t = {{{7, 7}, {7, 7}, {0, 0}}};
    qv_Affine2D_TranslateLocalTo(&only_t, a2, 1, 0);
    EXPECT_EQ(only_t.m[0][0], 7.0f);
    EXPECT_EQ(only_t.m[2][0], 0.0f);
    EXPECT_EQ(only_t.m[2][1], 1.0f);
}

TEST(Rotation, Mirrors) {
    qvM34 m;
    qv_M34_SetReflection(&m, qvPlane{{0, 1, 0}, 2});
    // The plane is y = 2, so the origin lands as far behind it, at y = 4, and a point on the plane
    // stays put.
    EXPECT_V3_EXACT(RotationPoint(m, {0, 0, 0}), (qvV3{0, 4, 0}));
    EXPECT_V3_EXACT(RotationPoint(m, {1, 2, 3}), (qvV3{1, 2, 3}));
    qvM23 m2;
    qv_Affine2D_SetReflection(&m2, 0, 1, 2);
    qvV2 q;
    qv_V2_MulM23To(&q, {0, 0}, m2);
    EXPECT_EQ(q.x, 0.0f);
    // The 2D version reads its third number with the opposite sign to qvPlane: 0, 1, 2 mirrors in
    // the line y = -2, so the origin goes to y = -4.
    EXPECT_EQ(q.y, -4.0f);
    qvM23 twice = m2;
    qv_Affine2D_PostReflect(&twice, 0, 1, 2);
    // Mirroring twice in the same line undoes itself, here without any rounding.
    EXPECT_TRUE(QvMatrixBitEqual(twice, *qv_Affine2D_Identity()));
    qvM33 r;
    qv_M33_SetReflection(&r, {1, 0, 0});
    // A mirror reverses handedness, so its determinant is -1 where a rotation has 1.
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
        // Builds the matrix again from the angles read, because near y = 90° quite different
        // angles describe nearly the same rotation and comparing matrices is the fair check.
        qv_M34_SetEuler(&again, angles[0], angles[1], angles[2]);
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(again.m[r][k], m.m[r][k], 2e-3f) << c.x << " " << c.y << " " << c.z;
        }
        // Leaves out the row with y = 89, where x and z can't be told apart well enough for the
        // tight tolerance.
        if (c.y < 80.0f) {
            EXPECT_NEAR(angles[0], c.x, 1e-3f);
            EXPECT_NEAR(angles[1], c.y, 1e-3f);
            EXPECT_NEAR(angles[2], c.z, 1e-3f);
        }
    }
    qvM34 up;
    // With y at 90° the x and z turns act about the same line, so only their combination can be
    // read back, not 30 and 15 separately.
    qv_M34_SetEuler(&up, 30, 90, 15);
    // Starting from 7 shows that the zero for z is really written.
    float angles[3] = {7, 7, 7};
    ASSERT_TRUE(qv_M34_ToEulerAngles(angles, up, kQvEulerOrderXYZ));
    EXPECT_NEAR(angles[1], 90.0f, 1e-2f);
    EXPECT_EQ(angles[2], 0.0f);
    // Another order is refused and writes nothing.
    float untouched[3] = {1, 2, 3};
    EXPECT_FALSE(qv_M34_ToEulerAngles(untouched, up, 5));
    EXPECT_EQ(untouched[0], 1.0f);
}
