// Vector operations: normalisation, axes, angles, rotations, the move towards zero and curves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/maths/vector/qv_Vector.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/maths/vector/qv_Vector4.h"
#include "maths_test_util.h"

TEST(Vector, NormaliseFallsBackToZ) {
    struct Case {
        qvV3 in, expected;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 1e-8f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 3.0f, 4.0f}, {0.0f, 0.6f, 0.8f}},
        {{-2.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        qvV3 v = c.in;
        v.Normalise();
        EXPECT_V3_NEAR(v, c.expected, 1e-7f);
    }
    qvV3 out;
    qv_V3_NormaliseTo(&out, {0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(qv_V3_IsNonFinite(out));
}

TEST(Vector, AngleBetweenDirections) {
    struct Case {
        qvV3 a, b;
        bool unit;
        float expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, true, 180.0f},
        {{1, 0, 0}, {0, 1, 0}, true, 90.0f},
        {{2, 0, 0}, {3, 3, 0}, false, 45.0f},
        {{1, 0, 0}, {1, 0, 0}, true, 0.0f},
        {{0, 0, 5}, {0, -3, -3}, false, 135.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(qv_V3_Angle(c.a, c.b, c.unit), c.expected, 1e-4f);
    }
}

TEST(Vector, AxesAndPerpendiculars) {
    EXPECT_EQ(qv_V3_SmallestAxis({1, 1, 1}), 0);
    EXPECT_EQ(qv_V3_SmallestAxis({3, -1, 2}), 1);
    EXPECT_EQ(qv_V3_SmallestAxis({3, -2, 1}), 2);
    EXPECT_EQ(qv_V3_LargestAxis({1, 2, 2}), 2);
    EXPECT_EQ(qv_V3_LargestAxis({-5, 2, 2}), 0);
    EXPECT_EQ(qv_V3_LargestAxis({1, -3, 2}), 1);

    qvV3 out;
    qv_V3_Perpendicular(&out, {0, 0, 5});
    EXPECT_V3_EXACT(out, (qvV3{0, 1, 0}));
    qv_V3_CrossSafe(&out, {1, 0, 0}, {2, 0, 0});
    EXPECT_V3_EXACT(out, (qvV3{0, 0, 1}));
    qv_V3_CrossSafe(&out, {1, 0, 0}, {0, 2, 0});
    EXPECT_V3_EXACT(out, (qvV3{0, 0, 2}));
    qv_V3_CrossTo(&out, kQvV3YAxis, kQvV3ZAxis);
    EXPECT_V3_EXACT(out, kQvV3XAxis);
}

TEST(Vector, MoveTowardsZero) {
    qvV3 v = {1.0f, -1.0f, 0.5f};
    qv_V3_MoveTowardsZero(&v, {2.0f, 1.0f, 0.25f});
    EXPECT_V3_EXACT(v, (qvV3{0.0f, -1.0f, 0.25f}));
    qvV3 w = {-3.0f, 0.0f, 2.0f};
    qv_V3_MoveTowardsZero(&w, {-1.0f, 5.0f, 2.0f});
    EXPECT_V3_EXACT(w, (qvV3{-2.0f, 0.0f, 0.0f}));
}

TEST(Vector, ZeroAndEqualityTests) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const qvV3 negative_zero = {-0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(qv_V3_IsZero(negative_zero));
    EXPECT_FALSE(qv_V3_IsZero({nan, 0, 0}));
    EXPECT_FALSE(qv_V3_Equal(negative_zero, kQvV3Zero));
    EXPECT_TRUE(qv_V3_EqualFloat(negative_zero, kQvV3Zero));
    const qvV3 with_nan = {nan, 0, 0};
    EXPECT_FALSE(qv_V3_EqualFloat(with_nan, with_nan));
    EXPECT_TRUE(qv_V3_Equal(with_nan, with_nan));
    EXPECT_TRUE(qv_V3_IsNonFinite({0, std::numeric_limits<float>::infinity(), 0}));
    EXPECT_TRUE(qv_V3_Coincide({0, 0, 0}, {0.004f, 0, 0}));
    EXPECT_FALSE(qv_V3_Coincide({0, 0, 0}, {0.0041f, 0, 0}));
    EXPECT_EQ(qv_V3_Component({1, 2, 3}, 7), 3.0f);
}

TEST(Vector, ApproximateLengthMeasuresMagnitudes) {
    EXPECT_FLOAT_EQ(qv_V3_ApproxLength({3, 4, 0}), 0.9398f * 4 + 0.3893f * 3);
    // Negative components measure like positive ones (a signed ordering would give −0.2987 here).
    EXPECT_FLOAT_EQ(qv_V3_ApproxLength({0, 0, -1}), 0.9398f);
    EXPECT_FLOAT_EQ(qv_V3_ApproxLength({-3, 0, -4}), qv_V3_ApproxLength({3, 0, 4}));
    qvV3 v = {0, 0, -2};
    qv_V3_ApproxNormalise(&v);
    EXPECT_LT(v.z, 0.0f);
    EXPECT_FLOAT_EQ(qv_V2_ApproxLength({0, -1}), 0.9604f);
    EXPECT_FLOAT_EQ(qv_V2_ApproxLength({-3, 4}), 0.9604f * 4 + 0.3978f * 3);
}

TEST(Vector, PrincipalRotations) {
    qvV3 out;
    qv_V3_RotateZExactTo(&out, {1, 0, 0}, 90.0f);
    EXPECT_V3_EXACT(out, (qvV3{0, 1, 0}));
    qv_V3_RotateZTo(&out, {1, 0, 0}, 90.0f);
    EXPECT_NE(out.x, 0.0f);
    EXPECT_V3_NEAR(out, (qvV3{0, 1, 0}), 1e-6f);
    qv_V3_RotateXExactTo(&out, {0, 1, 0}, 90.0f);
    EXPECT_V3_EXACT(out, (qvV3{0, 0, 1}));
    qv_V3_RotateYExactTo(&out, {0, 0, 1}, 90.0f);
    EXPECT_V3_EXACT(out, (qvV3{1, 0, 0}));
    qv_V3_RotateYQuarterTo(&out, {0, 0, 1});
    EXPECT_V3_NEAR(out, (qvV3{1, 0, 0}), 1e-6f);

    qvV3 in_place = {1, 2, 3};
    qv_V3_RotateXYZTo(&out, in_place, 30.0f, 40.0f, 50.0f);
    qv_V3_RotateXYZ(&in_place, 30.0f, 40.0f, 50.0f);
    EXPECT_V3_EXACT(out, in_place);
}

TEST(Vector, AxisRotationsAgree) {
    const qvV3 axis = {1.0f, 2.0f, -2.0f};
    const qvV3 p = {0.5f, -1.0f, 3.0f};
    qvV3 plain, exact;
    qv_V3_RotateAxisTo(&plain, p, axis, 37.0f);
    qv_V3_RotateAxisExactTo(&exact, p, axis, 37.0f);
    EXPECT_V3_NEAR(plain, exact, 1e-5f);
    EXPECT_NEAR(qv_V3_Length(plain), qv_V3_Length(p), 1e-5f);
    qv_V3_RotateAxisExactTo(&exact, {1, 0, 0}, {0, 0, 3}, 90.0f);
    EXPECT_V3_EXACT(exact, (qvV3{0, 1, 0}));
}

TEST(Vector, InterpolationEndpoints) {
    const qvV3 p0 = {0, 0, 0}, p1 = {1, 2, 3}, p2 = {4, -1, 2}, p3 = {7, 7, 7};
    qvV3 out;
    qv_V3_CatmullRom(&out, p0, p1, p2, p3, 0.0f);
    EXPECT_V3_EXACT(out, p1);
    qv_V3_CatmullRom(&out, p0, p1, p2, p3, 1.0f);
    EXPECT_V3_EXACT(out, p2);
    qv_V3_Hermite(&out, p1, p0, p2, p3, 0.0f);
    EXPECT_V3_EXACT(out, p1);
    qv_V3_Lerp(&out, p1, p2, 0.5f);
    EXPECT_V3_EXACT(out, (qvV3{2.5f, 0.5f, 2.5f}));
}

TEST(Vector, SmallProducts) {
    qvV3 out;
    qv_V3_RemoveComponent(&out, {1, 2, 3}, {0, 1, 0});
    EXPECT_V3_EXACT(out, (qvV3{1, 0, 3}));
    qv_V3_RemoveComponentAnyLength(&out, {1, 2, 3}, {0, 4, 0});
    EXPECT_V3_EXACT(out, (qvV3{1, 0, 3}));
    EXPECT_FLOAT_EQ(qv_V3_LineDistanceSquared({0, 3, 0}, {5, 0, 0}, {2, 0, 0}), 9.0f);
    qv_V3_PointVelocity(&out, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0});
    EXPECT_V3_EXACT(out, (qvV3{1, 1, 0}));
    EXPECT_TRUE(qv_V3_WithinAngle({1, 0, 0}, {0.9f, 0.43589f, 0}, 30.0f));
    EXPECT_FALSE(qv_V3_WithinAngle({1, 0, 0}, {0, 1, 0}, 30.0f));
    qvV3 step = {1, 2, 4};
    qv_Maths_SetPhysicsStep(0.5f);
    qv_V3_DivideByPhysicsStep(&step);
    EXPECT_V3_EXACT(step, (qvV3{2, 4, 8}));
    qv_Maths_SetPhysicsStep(0.0f);
}

TEST(Vector, TwoDimensionalSignsAndTurns) {
    EXPECT_EQ(qv_V2_SignOfDot({1, 0}, {1, 1}), 1);
    EXPECT_EQ(qv_V2_SignOfDot({1, 0}, {0, 1}), 0);
    EXPECT_EQ(qv_V2_SignOfDot({1, 0}, {-1, 1}), -1);
    EXPECT_EQ(qv_V2_SignOfCross({1, 0}, {0, 1}), 1);
    EXPECT_EQ(qv_V2_SignOfCross({0, 1}, {1, 0}), -1);
    EXPECT_EQ(qv_V2_SignOfCross({2, 2}, {1, 1}), 0);
    EXPECT_GT(qv_V2_CornerCross({0, 0}, {1, 0}, {0, 1}), 0.0f);
    const qvV2 points[3] = {{0, 0}, {1, 0}, {0, 1}};
    EXPECT_TRUE(qv_V2_TurnsNegative(points, 2, 0, 1));
    EXPECT_TRUE(qv_V2_TurnsPositive(points, 1, 0, 2));
    qvV2 r;
    qv_V2_RotateExactTo(&r, {1, 0}, 90.0f);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 1.0f);
    const qvM23 affine = {{{0, 1}, {-1, 0}, {5, 6}}};
    qv_V2_MulM23To(&r, {1, 0}, affine);
    EXPECT_EQ(r.x, 5.0f);
    EXPECT_EQ(r.y, 7.0f);
    qvV4 v4 = {1, 2, 3, 4};
    qv_V4_Scale3(&v4, 2.0f);
    EXPECT_EQ(v4.w, 4.0f);
    EXPECT_EQ(v4.z, 6.0f);
}

TEST(Vector2, TheTransposedProductUndoesARotationIntoAnyOutVector) {
    const qvM22 quarter = {{{0.0f, 1.0f}, {-1.0f, 0.0f}}};  // (1, 0) -> (0, 1)
    qvV2 turned{};
    qv_V2_MulM22To(&turned, {1.0f, 0.0f}, quarter);
    EXPECT_EQ(turned.x, 0.0f);
    EXPECT_EQ(turned.y, 1.0f);
    const qvV2 input = turned;
    qvV2 back{};
    qv_V2_MulM22TransposedTo(&back, input, quarter);
    EXPECT_EQ(back.x, 1.0f);
    EXPECT_EQ(back.y, 0.0f);
    EXPECT_EQ(input.x, 0.0f);  // the input is left as it was
    const qvM22 skew = {{{1.0f, 2.0f}, {3.0f, 4.0f}}};
    qvV2 same = {5.0f, 6.0f};
    qv_V2_MulM22TransposedTo(&same, same, skew);  // in place: both components read first
    EXPECT_EQ(same.x, 1.0f * 5 + 2.0f * 6);
    EXPECT_EQ(same.y, 3.0f * 5 + 4.0f * 6);
}
