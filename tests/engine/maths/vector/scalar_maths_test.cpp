// Scalar functions: the polynomial arc functions against the C library, and the small helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/maths/vector/qv_ScalarMaths.h"

// Arc tangent is odd, so each sample also runs negated against minus the library value. The
// tolerance is absolute: near π/2 floats lie about 1.2e-7 apart, so 2e-6 allows some 17 steps.
TEST(ScalarMaths, ArcTangentTracksTheLibraryOnEveryBranch) {
    // One value in each branch: series, half angle, complementary, double angle, reciprocal; both signs.
    const float xs[] = {0.0f, 0.1f, 0.41f, 0.5f, 0.9f, 0.99999f, 1.0f, 1.3f, 1.7f, 1.8f, 2.0f, 2.4f, 2.5f, 10.0f, 1e6f};
    for (float x : xs) {
        EXPECT_NEAR(qv_ATan(x), std::atan(x), 2e-6f) << x;
        EXPECT_NEAR(qv_ATan(-x), -std::atan(x), 2e-6f) << -x;
    }
}

// Arguments come as (y, x), like std::atan2, but the origin differs: (0, 0) gives π/2 here where
// the library gives 0, so library values can't replace the table.
TEST(ScalarMaths, ArcTangent2Quadrants) {
    struct Case {
        float y, x, expected;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 1.5707964f},   {-1.0f, 0.0f, -1.5707964f}, {0.0f, -1.0f, 3.1415927f},
        {0.0f, 0.0f, 1.5707964f},   {1.0f, 1.0f, 0.7853982f},   {1.0f, -1.0f, 2.3561945f},
        {-1.0f, -1.0f, -2.3561945f}, {-1.0f, 1.0f, -0.7853982f},
        // x negligible beside y: straight up whatever x's sign.
        {1.0f, -1e-20f, 1.5707964f}, {-1.0f, 1e-20f, -1.5707964f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(qv_ATan2(c.y, c.x), c.expected, 2e-6f) << c.y << ", " << c.x;
    }
    // A zero x must return the constant itself, so these two compare exactly.
    EXPECT_EQ(qv_ATan2(1.0f, 0.0f), 1.5707964f);
    EXPECT_EQ(qv_ATan2(-1.0f, 0.0f), -1.5707964f);
}

TEST(ScalarMaths, ArcSineAndCosine) {
    EXPECT_EQ(qv_ASin(1.0f), 1.5707964f);
    EXPECT_EQ(qv_ACos(-1.0f), 3.1415927f);
    EXPECT_EQ(qv_ACos(1.0f), 0.0f);
    // 0.0625 is 1/16, exact in binary, so the loop lands on −1, 0 and 1 without drift and x stays
    // inside the domain of asin and acos.
    for (float x = -1.0f; x <= 1.0f; x += 0.0625f) {
        EXPECT_NEAR(qv_ASin(x), std::asin(x), 3e-5f) << x;
        EXPECT_NEAR(qv_ACos(x), std::acos(x), 3e-5f) << x;
    }
}

TEST(ScalarMaths, Bits) {
    // Bits above the stated width are ignored: 0xFFFF counts 8 through its low byte alone.
    EXPECT_EQ(qv_BitCount8(0xFFFFu), 8);
    EXPECT_EQ(qv_BitCount16(0xF0F0F0F0u), 8);
    EXPECT_EQ(qv_BitCount32(0xF0F0F0F0u), 16);
    // Zero gives 0, the same answer as a word whose bit 0 is set, so a caller must test for zero
    // first.
    EXPECT_EQ(qv_LowestSetBit(0u), 0);
    EXPECT_EQ(qv_LowestSetBit(0x80u), 7);
}

TEST(ScalarMaths, BinaryAngleSineAndCosine) {
    float s, c;
    qv_SinCosDegrees(90.0f, &s, &c);
    EXPECT_EQ(s, 1.0f);
    const float angles[] = {0.0f, 30.0f, 45.0f, 135.0f, 200.0f, 300.0f, 359.0f, -45.0f, 720.0f};
    for (float a : angles) {
        qv_SinCosDegrees(a, &s, &c);
        EXPECT_NEAR(s, std::sin(a * 0.017453292f), 5e-3f) << a;  // a short polynomial: within 0.4%
        EXPECT_NEAR(c, std::cos(a * 0.017453292f), 5e-3f) << a;
    }
}

TEST(ScalarMaths, Curves) {
    EXPECT_EQ(qv_CatmullRom(1.0f, 2.0f, 5.0f, 7.0f, 0.0f), 2.0f);
    EXPECT_EQ(qv_CatmullRom(1.0f, 2.0f, 5.0f, 7.0f, 1.0f), 5.0f);
    const float values[5] = {0.0f, 1.0f, 4.0f, 9.0f, 16.0f};
    // The outer values only shape the curve: five values give a path from values[1] to values[3],
    // so t = 1 lands on 9.
    EXPECT_EQ(qv_CatmullRomN(values, 5, 1.0f), 9.0f);  // the end of the last segment, values[n − 2]
    EXPECT_EQ(qv_CatmullRomN(values, 5, 0.0f), 1.0f);
    EXPECT_EQ(qv_CatmullRomN(values, 5, 7.0f), 9.0f);  // clamped
    // A segment needs four values; with three the result is 0.
    EXPECT_EQ(qv_CatmullRomN(values, 3, 0.5f), 0.0f);
    EXPECT_NEAR(qv_SineEase(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(qv_SineEase(0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(qv_SineEase(1.0f), 1.0f, 1e-6f);
    EXPECT_EQ(qv_SmoothStep(1.0f, 3.0f, 0.0f), 0.0f);
    EXPECT_EQ(qv_SmoothStep(1.0f, 3.0f, 3.0f), 1.0f);
    EXPECT_EQ(qv_SmoothStep(1.0f, 3.0f, 2.0f), 0.5f);
    EXPECT_EQ(qv_PositiveMod(-1.0f, 3.0f), 2.0f);
    EXPECT_EQ(qv_PositiveMod(7.0f, 3.0f), 1.0f);
    // With 0.5 as the first argument, all four return their second argument.
    EXPECT_NEAR(qv_Bias(0.5f, 0.3f), 0.3f, 1e-6f);
    EXPECT_NEAR(qv_Gain(0.5f, 0.7f), 0.7f, 1e-6f);
    EXPECT_NEAR(qv_BiasPow(0.5f, 0.3f), 0.3f, 1e-6f);
    EXPECT_NEAR(qv_GainPow(0.5f, 0.3f), 0.3f, 1e-6f);
    EXPECT_NEAR(qv_NthRoot(27.0f, 3.0f), 3.0f, 1e-5f);
    // Far enough below zero the result is exactly 0, not e⁻⁵ ≈ 0.0067, so it can't serve as a
    // divisor.
    EXPECT_EQ(qv_ExpApprox(-5.0f), 0.0f);
    EXPECT_NEAR(qv_ExpApprox(0.1f), std::exp(0.1f), 1e-5f);
    EXPECT_NEAR(qv_Exp2Approx(0.1f), std::exp2(0.1f), 1e-5f);
    const qvBox box = {{0, 0, 0}, {2, 3, 6}};
    // Half the diagonal: √(4 + 9 + 36) = 7.
    EXPECT_EQ(qv_BoxRadius(box), 3.5f);
}

TEST(ScalarMaths, Solvers) {
    float r0 = -1.0f, r1 = -1.0f;
    EXPECT_EQ(qv_QuadraticRoots(0.0f, 0.0f, 1.0f, &r0, &r1), 0);
    EXPECT_EQ(r0, -1.0f);
    EXPECT_EQ(qv_QuadraticRoots(0.0f, 2.0f, -4.0f, &r0, &r1), 1);
    EXPECT_EQ(r0, 2.0f);
    EXPECT_EQ(r1, 2.0f);
    EXPECT_EQ(qv_QuadraticRoots(1.0f, 0.0f, 1.0f, &r0, &r1), 0);
    // The return value says whether roots were written, not how many: x² − 3x + 2 has two, stored
    // in ascending order.
    EXPECT_EQ(qv_QuadraticRoots(1.0f, -3.0f, 2.0f, &r0, &r1), 1);
    EXPECT_EQ(r0, 1.0f);
    EXPECT_EQ(r1, 2.0f);

    float x = 0, y = 0;
    EXPECT_TRUE(qv_Solve2x2(2.0f, 1.0f, 5.0f, 1.0f, -1.0f, 1.0f, &x, &y));
    EXPECT_FLOAT_EQ(x, 2.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    EXPECT_FALSE(qv_Solve2x2(1.0f, 2.0f, 3.0f, 2.0f, 4.0f, 6.0f, &x, &y));

    float h = 0, offset = 0;
    // The form is y = a(x + h)² + offset through (0, 3) and (1, 3): 2 · 0.25 + 2.5 = 3.
    qv_ParabolaThroughPoints(2.0f, 0.0f, 3.0f, 1.0f, 3.0f, &h, &offset);  // vertex at x = 0.5
    EXPECT_FLOAT_EQ(h, -0.5f);
    EXPECT_FLOAT_EQ(offset, 2.5f);
}

TEST(ScalarMaths, CircleIntersections) {
    qvV2 p[2];
    EXPECT_EQ(qv_Circle_IntersectCircle({0, 0}, 1.0f, {3, 0}, 1.0f, p), 0);            // apart
    EXPECT_EQ(qv_Circle_IntersectCircle({0, 0}, 3.0f, {0.5f, 0}, 1.0f, p), 0);         // nested
    EXPECT_EQ(qv_Circle_IntersectCircle({0, 0}, 1.0f, {0, 0}, 1.0f, p), 0);            // the same circle
    ASSERT_EQ(qv_Circle_IntersectCircle({0, 0}, 1.0f, {2, 0}, 1.0f, p), 1);            // touching
    EXPECT_FLOAT_EQ(p[0].x, 1.0f);
    EXPECT_FLOAT_EQ(p[0].y, 0.0f);
    // Centres 1 apart: x = 0.5 and y = ±√(1 − 0.25). Which sign comes first is left open.
    ASSERT_EQ(qv_Circle_IntersectCircle({0, 0}, 1.0f, {1, 0}, 1.0f, p), 2);
    EXPECT_FLOAT_EQ(p[0].x, 0.5f);
    EXPECT_FLOAT_EQ(std::fabs(p[0].y), std::sqrt(0.75f));
    EXPECT_FLOAT_EQ(p[1].y, -p[0].y);

    // The line has no ends: a unit direction from x = −5 still reaches the circle, and the hits
    // come in order along it.
    ASSERT_EQ(qv_Line_IntersectCircle({0, 0}, 1.0f, {-5, 0}, {1, 0}, p), 2);
    EXPECT_FLOAT_EQ(p[0].x, -1.0f);
    EXPECT_FLOAT_EQ(p[1].x, 1.0f);
    EXPECT_EQ(qv_Line_IntersectCircle({0, 0}, 1.0f, {-5, 2}, {1, 0}, p), 0);
    ASSERT_EQ(qv_Line_IntersectCircle({0, 0}, 1.0f, {-5, 1}, {1, 0}, p), 1);
    EXPECT_FLOAT_EQ(p[0].x, 0.0f);
    EXPECT_EQ(qv_Line_IntersectCircle({0, 0}, 1.0f, {-5, 0}, {0, 0}, p), 0);  // no direction
}
