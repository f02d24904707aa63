// Vectors, scalars and packed values: vector operations, scalar functions, comparisons and trigonometry,
// quantisers, half precision, colours, the shared value types and packed rotations.
#include "engine/maths/geometry/qv_Triangle.h"
#include "engine/maths/maths_test_util.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Colour.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_ScalarPack.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/maths/vector/qv_Vector4.h"
#include "engine/maths/vector/qv_VectorPack.h"

#include "maths_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>

// Vector operations: normalisation, axes, angles, rotations, the move towards zero and curves.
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
        // Normalise works in place, so it needs a copy of the const table entry.
        qvV3 v = c.in;
        v.Normalise();
        EXPECT_V3_NEAR(v, c.expected, 1e-7f);
    }
    qvV3 out;
    // Unlike Normalise, this form has no fallback: a zero vector comes out non-finite, so callers
    // must rule it out beforehand.
    qv_V3_NormaliseTo(&out, {0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(qv_V3_IsNonFinite(out));
}

TEST(Vector, AngleBetweenDirections) {
    struct Case {
        qvV3 a, b;
        // True tells the function that both vectors already have length 1. With false the lengths
        // are divided out: (2, 0, 0) and (3, 3, 0) give 6 / (2 * 4.243) = 0.707, which is 45
        // degrees.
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
    // Axes are ranked by magnitude, not signed value: in (3, -2, 1) the smallest is z, although -2
    // is the lowest number. The three-way tie here goes to x, while the tie of y and z for the
    // largest goes to z.
    EXPECT_EQ(qv_V3_SmallestAxis({1, 1, 1}), 0);
    EXPECT_EQ(qv_V3_SmallestAxis({3, -1, 2}), 1);
    EXPECT_EQ(qv_V3_SmallestAxis({3, -2, 1}), 2);
    EXPECT_EQ(qv_V3_LargestAxis({1, 2, 2}), 2);
    EXPECT_EQ(qv_V3_LargestAxis({-5, 2, 2}), 0);
    EXPECT_EQ(qv_V3_LargestAxis({1, -3, 2}), 1);

    qvV3 out;
    qv_V3_Perpendicular(&out, {0, 0, 5});
    EXPECT_V3_EXACT(out, (qvV3{0, 1, 0}));
    // Parallel inputs have a zero cross product, so the z axis is returned in its place.
    qv_V3_CrossSafe(&out, {1, 0, 0}, {2, 0, 0});
    EXPECT_V3_EXACT(out, (qvV3{0, 0, 1}));
    // The fallback is the only special treatment: a usable product keeps its length, here 2, and
    // is not normalised.
    qv_V3_CrossSafe(&out, {1, 0, 0}, {0, 2, 0});
    EXPECT_V3_EXACT(out, (qvV3{0, 0, 2}));
    qv_V3_CrossTo(&out, kQvV3YAxis, kQvV3ZAxis);
    EXPECT_V3_EXACT(out, kQvV3XAxis);
}

TEST(Vector, MoveTowardsZero) {
    qvV3 v = {1.0f, -1.0f, 0.5f};
    // A step acts only on a component of the same sign, and the result stops at zero. So 1 with
    // step 2 becomes 0, not -1, while -1 with step 1 stays put, because subtracting would move it
    // away from zero.
    qv_V3_MoveTowardsZero(&v, {2.0f, 1.0f, 0.25f});
    EXPECT_V3_EXACT(v, (qvV3{0.0f, -1.0f, 0.25f}));
    qvV3 w = {-3.0f, 0.0f, 2.0f};
    // A negative step shortens a negative component: -3 - (-1) = -2. A component that is already
    // zero stays zero whatever its step.
    qv_V3_MoveTowardsZero(&w, {-1.0f, 5.0f, 2.0f});
    EXPECT_V3_EXACT(w, (qvV3{-2.0f, 0.0f, 0.0f}));
}

TEST(Vector, ZeroAndEqualityTests) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const qvV3 negative_zero = {-0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(qv_V3_IsZero(negative_zero));
    EXPECT_FALSE(qv_V3_IsZero({nan, 0, 0}));
    // Equal compares bit patterns, so -0 and 0 differ and a NaN equals itself. EqualFloat follows
    // the float rules and gives the opposite answer in both cases; the two can't be swapped
    // freely.
    EXPECT_FALSE(qv_V3_Equal(negative_zero, kQvV3Zero));
    EXPECT_TRUE(qv_V3_EqualFloat(negative_zero, kQvV3Zero));
    const qvV3 with_nan = {nan, 0, 0};
    EXPECT_FALSE(qv_V3_EqualFloat(with_nan, with_nan));
    EXPECT_TRUE(qv_V3_Equal(with_nan, with_nan));
    EXPECT_TRUE(qv_V3_IsNonFinite({0, std::numeric_limits<float>::infinity(), 0}));
    // The limit lies between 0.004 and 0.0041, and 0.004 itself still counts as the same point.
    EXPECT_TRUE(qv_V3_Coincide({0, 0, 0}, {0.004f, 0, 0}));
    EXPECT_FALSE(qv_V3_Coincide({0, 0, 0}, {0.0041f, 0, 0}));
    // Index 7 is past the last component and yields z.
    EXPECT_EQ(qv_V3_Component({1, 2, 3}, 7), 3.0f);
}

TEST(Vector, ApproximateLengthMeasuresMagnitudes) {
    // The largest magnitude gets weight 0.9398 and the next 0.3893, so (3, 4, 0) measures about
    // 4.927 against a true length of 5.
    EXPECT_FLOAT_EQ(qv_V3_ApproxLength({3, 4, 0}), 0.9398f * 4 + 0.3893f * 3);
    // Negative components measure like positive ones (a signed ordering would give −0.2987 here).
    EXPECT_FLOAT_EQ(qv_V3_ApproxLength({0, 0, -1}), 0.9398f);
    EXPECT_FLOAT_EQ(qv_V3_ApproxLength({-3, 0, -4}), qv_V3_ApproxLength({3, 0, 4}));
    qvV3 v = {0, 0, -2};
    qv_V3_ApproxNormalise(&v);
    // Only the sign is checked: a length that came out negative would turn the vector round.
    EXPECT_LT(v.z, 0.0f);
    EXPECT_FLOAT_EQ(qv_V2_ApproxLength({0, -1}), 0.9604f);
    // The 2D form has its own weights and here errs on the long side: 3.8416 + 1.1934 = 5.035 for
    // a true length of 5.
    EXPECT_FLOAT_EQ(qv_V2_ApproxLength({-3, 4}), 0.9604f * 4 + 0.3978f * 3);
}

TEST(Vector, PrincipalRotations) {
    qvV3 out;
    // The exact form gives true zeros and ones at a right angle. The plain form leaves a tiny x
    // behind, because 90 degrees in radians is not exact in a float, and the inequality below pins
    // that difference.
    qv_V3_RotateZExactTo(&out, {1, 0, 0}, 90.0f);
    EXPECT_V3_EXACT(out, (qvV3{0, 1, 0}));
    qv_V3_RotateZTo(&out, {1, 0, 0}, 90.0f);
    EXPECT_NE(out.x, 0.0f);
    EXPECT_V3_NEAR(out, (qvV3{0, 1, 0}), 1e-6f);
    // Positive turns follow the cycle x to y, y to z, z to x.
    qv_V3_RotateXExactTo(&out, {0, 1, 0}, 90.0f);
    EXPECT_V3_EXACT(out, (qvV3{0, 0, 1}));
    qv_V3_RotateYExactTo(&out, {0, 0, 1}, 90.0f);
    EXPECT_V3_EXACT(out, (qvV3{1, 0, 0}));
    qv_V3_RotateYQuarterTo(&out, {0, 0, 1});
    EXPECT_V3_NEAR(out, (qvV3{1, 0, 0}), 1e-6f);

    qvV3 in_place = {1, 2, 3};
    // The copying form must run first, since the next call overwrites its input. Exact equality
    // then shows that the in-place form does not read components it has already changed.
    qv_V3_RotateXYZTo(&out, in_place, 30.0f, 40.0f, 50.0f);
    qv_V3_RotateXYZ(&in_place, 30.0f, 40.0f, 50.0f);
    EXPECT_V3_EXACT(out, in_place);
}

TEST(Vector, AxisRotationsAgree) {
    // The axis has length 3, so both forms must normalise it themselves; the length check below
    // would catch a rotation that also scales.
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
    // The curve runs from the second point to the third; the outer two only shape it. At both ends
    // their weights vanish, so the match can be exact.
    qv_V3_CatmullRom(&out, p0, p1, p2, p3, 0.0f);
    EXPECT_V3_EXACT(out, p1);
    qv_V3_CatmullRom(&out, p0, p1, p2, p3, 1.0f);
    EXPECT_V3_EXACT(out, p2);
    // The second point argument takes no part at t = 0; the result is the first one alone.
    qv_V3_Hermite(&out, p1, p0, p2, p3, 0.0f);
    EXPECT_V3_EXACT(out, p1);
    qv_V3_Lerp(&out, p1, p2, 0.5f);
    EXPECT_V3_EXACT(out, (qvV3{2.5f, 0.5f, 2.5f}));
}

TEST(Vector, SmallProducts) {
    qvV3 out;
    qv_V3_RemoveComponent(&out, {1, 2, 3}, {0, 1, 0});
    EXPECT_V3_EXACT(out, (qvV3{1, 0, 3}));
    // Here the direction has length 4: dot 8 over squared length 16 is 0.5, so (0, 2, 0) is taken
    // away, the same as with the unit axis above.
    qv_V3_RemoveComponentAnyLength(&out, {1, 2, 3}, {0, 4, 0});
    EXPECT_V3_EXACT(out, (qvV3{1, 0, 3}));
    // The last two arguments both lie along x, so the line is the x axis. The point is 3 away from
    // it and the result stays squared.
    EXPECT_FLOAT_EQ(qv_V3_LineDistanceSquared({0, 3, 0}, {5, 0, 0}, {2, 0, 0}), 9.0f);
    // Linear velocity plus spin times arm: (0, 0, 1) x (1, 0, 0) = (0, 1, 0), added to (1, 0, 0).
    qv_V3_PointVelocity(&out, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0});
    EXPECT_V3_EXACT(out, (qvV3{1, 1, 0}));
    // The dot product is 0.9, an angle of about 25.8 degrees, which is inside 30.
    EXPECT_TRUE(qv_V3_WithinAngle({1, 0, 0}, {0.9f, 0.43589f, 0}, 30.0f));
    EXPECT_FALSE(qv_V3_WithinAngle({1, 0, 0}, {0, 1, 0}, 30.0f));
    qvV3 step = {1, 2, 4};
    // The step is state held outside the vector and must be set before the division; 0.5 doubles
    // each component.
    qv_Maths_SetPhysicsStep(0.5f);
    qv_V3_DivideByPhysicsStep(&step);
    EXPECT_V3_EXACT(step, (qvV3{2, 4, 8}));
    // Puts the shared step to zero so that 0.5 does not carry over into tests that run later in
    // the same process.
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
    // The middle index is the corner. From (0, 0) the arms go to (0, 1) and then (1, 0), and their
    // cross product is -1. Swapping the outer two indices flips the sign, as the next line shows.
    EXPECT_TRUE(qv_V2_TurnsNegative(points, 2, 0, 1));
    EXPECT_TRUE(qv_V2_TurnsPositive(points, 1, 0, 2));
    qvV2 r;
    qv_V2_RotateExactTo(&r, {1, 0}, 90.0f);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 1.0f);
    // Vectors are rows: (1, 0) picks the first row, (0, 1), and the last row, (5, 6), is added as
    // a translation, giving (5, 7).
    const qvM23 affine = {{{0, 1}, {-1, 0}, {5, 6}}};
    qv_V2_MulM23To(&r, {1, 0}, affine);
    EXPECT_EQ(r.x, 5.0f);
    EXPECT_EQ(r.y, 7.0f);
    qvV4 v4 = {1, 2, 3, 4};
    // Just x, y and z are scaled; w keeps its 4.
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
    // This matrix is not a rotation, so transposed and plain products can't be confused: the
    // transposed one gives 17 and 39, the plain one would give 23 and 34.
    const qvM22 skew = {{{1.0f, 2.0f}, {3.0f, 4.0f}}};
    qvV2 same = {5.0f, 6.0f};
    qv_V2_MulM22TransposedTo(&same, same, skew);  // in place: both components read first
    EXPECT_EQ(same.x, 1.0f * 5 + 2.0f * 6);
    EXPECT_EQ(same.y, 3.0f * 5 + 4.0f * 6);
}

// Scalar functions: the polynomial arc functions against the C library, and the small helpers.
TEST(ScalarMaths, ArcTangentTracksTheLibraryOnEveryBranch) {
    // One value in each branch: series, half angle, complementary, double angle, reciprocal; both signs.
    const float xs[] = {0.0f, 0.1f, 0.41f, 0.5f, 0.9f, 0.99999f, 1.0f, 1.3f, 1.7f, 1.8f, 2.0f, 2.4f, 2.5f, 10.0f, 1e6f};
    for (float x : xs) {
        // The signs are checked in pairs, because the function is odd and each branch must return
        // the mirrored value for a negative input.
        EXPECT_NEAR(qv_ATan(x), std::atan(x), 2e-6f) << x;
        EXPECT_NEAR(qv_ATan(-x), -std::atan(x), 2e-6f) << -x;
    }
}

TEST(ScalarMaths, ArcTangent2Quadrants) {
    struct Case {
        float y, x, expected;
    };
    // The arguments come as y, then x. Two zeros give a quarter turn here, whereas std::atan2
    // returns 0 for them, so the two functions are not interchangeable at the origin.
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
    // Straight up and straight down are also pinned exactly, beyond the tolerance used in the
    // loop.
    EXPECT_EQ(qv_ATan2(1.0f, 0.0f), 1.5707964f);
    EXPECT_EQ(qv_ATan2(-1.0f, 0.0f), -1.5707964f);
}

TEST(ScalarMaths, ArcSineAndCosine) {
    EXPECT_EQ(qv_ASin(1.0f), 1.5707964f);
    EXPECT_EQ(qv_ACos(-1.0f), 3.1415927f);
    EXPECT_EQ(qv_ACos(1.0f), 0.0f);
    // The step 0.0625 is a power of two, so x takes 33 exact values and the loop does reach 1.
    for (float x = -1.0f; x <= 1.0f; x += 0.0625f) {
        EXPECT_NEAR(qv_ASin(x), std::asin(x), 3e-5f) << x;
        EXPECT_NEAR(qv_ACos(x), std::acos(x), 3e-5f) << x;
    }
}

TEST(ScalarMaths, Bits) {
    // Bits above the named width are ignored: 0xFFFF has sixteen set bits, but only the low eight
    // are counted.
    EXPECT_EQ(qv_BitCount8(0xFFFFu), 8);
    EXPECT_EQ(qv_BitCount16(0xF0F0F0F0u), 8);
    EXPECT_EQ(qv_BitCount32(0xF0F0F0F0u), 16);
    // Zero gives 0, the same answer as a word whose bit 0 is set, so a caller that may hold zero
    // has to test for it first.
    EXPECT_EQ(qv_LowestSetBit(0u), 0);
    EXPECT_EQ(qv_LowestSetBit(0x80u), 7);
}

TEST(ScalarMaths, BinaryAngleSineAndCosine) {
    float s, c;
    qv_SinCosDegrees(90.0f, &s, &c);
    EXPECT_EQ(s, 1.0f);
    // -45 and 720 lie outside one turn, so wrapping is covered as well as each quadrant.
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
    // Five values leave two full segments, from values[1] to values[3]; the outer values only
    // shape the curve.
    const float values[5] = {0.0f, 1.0f, 4.0f, 9.0f, 16.0f};
    EXPECT_EQ(qv_CatmullRomN(values, 5, 1.0f), 9.0f);  // the end of the last segment, values[n − 2]
    EXPECT_EQ(qv_CatmullRomN(values, 5, 0.0f), 1.0f);
    EXPECT_EQ(qv_CatmullRomN(values, 5, 7.0f), 9.0f);  // clamped
    // A segment needs four values, so a count of three has none to evaluate and gives 0.
    EXPECT_EQ(qv_CatmullRomN(values, 3, 0.5f), 0.0f);
    EXPECT_NEAR(qv_SineEase(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(qv_SineEase(0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(qv_SineEase(1.0f), 1.0f, 1e-6f);
    // The edges come first and the position last. Positions outside are clamped, and the midpoint
    // has t = 0.5, so 0.25 * (3 - 1) = 0.5.
    EXPECT_EQ(qv_SmoothStep(1.0f, 3.0f, 0.0f), 0.0f);
    EXPECT_EQ(qv_SmoothStep(1.0f, 3.0f, 3.0f), 1.0f);
    EXPECT_EQ(qv_SmoothStep(1.0f, 3.0f, 2.0f), 0.5f);
    // A plain fmod would return -1 here; this one lifts a negative remainder into the range from 0
    // up to the divisor.
    EXPECT_EQ(qv_PositiveMod(-1.0f, 3.0f), 2.0f);
    EXPECT_EQ(qv_PositiveMod(7.0f, 3.0f), 1.0f);
    // With 0.5 as the first argument, all four shaping functions hand back the second one.
    EXPECT_NEAR(qv_Bias(0.5f, 0.3f), 0.3f, 1e-6f);
    EXPECT_NEAR(qv_Gain(0.5f, 0.7f), 0.7f, 1e-6f);
    EXPECT_NEAR(qv_BiasPow(0.5f, 0.3f), 0.3f, 1e-6f);
    EXPECT_NEAR(qv_GainPow(0.5f, 0.3f), 0.3f, 1e-6f);
    EXPECT_NEAR(qv_NthRoot(27.0f, 3.0f), 3.0f, 1e-5f);
    // The approximation is cut off to exactly zero at -5, where the true value is about 0.0067, so
    // it suits small arguments only.
    EXPECT_EQ(qv_ExpApprox(-5.0f), 0.0f);
    EXPECT_NEAR(qv_ExpApprox(0.1f), std::exp(0.1f), 1e-5f);
    EXPECT_NEAR(qv_Exp2Approx(0.1f), std::exp2(0.1f), 1e-5f);
    // The size is (2, 3, 6) with diagonal 7; the radius is half of that.
    const qvBox box = {{0, 0, 0}, {2, 3, 6}};
    EXPECT_EQ(qv_BoxRadius(box), 3.5f);
}

TEST(ScalarMaths, Solvers) {
    float r0 = -1.0f, r1 = -1.0f;
    // With both leading coefficients zero there is no equation to solve: the result is 0 and the
    // outputs keep their old values.
    EXPECT_EQ(qv_QuadraticRoots(0.0f, 0.0f, 1.0f, &r0, &r1), 0);
    EXPECT_EQ(r0, -1.0f);
    EXPECT_EQ(qv_QuadraticRoots(0.0f, 2.0f, -4.0f, &r0, &r1), 1);
    EXPECT_EQ(r0, 2.0f);
    EXPECT_EQ(r1, 2.0f);
    EXPECT_EQ(qv_QuadraticRoots(1.0f, 0.0f, 1.0f, &r0, &r1), 0);
    // The return value says whether roots were found, not how many: this equation has two and
    // still returns 1. The smaller root comes first.
    EXPECT_EQ(qv_QuadraticRoots(1.0f, -3.0f, 2.0f, &r0, &r1), 1);
    EXPECT_EQ(r0, 1.0f);
    EXPECT_EQ(r1, 2.0f);

    float x = 0, y = 0;
    // Each equation is passed as two coefficients and then its right side: 2x + y = 5 and x - y =
    // 1.
    EXPECT_TRUE(qv_Solve2x2(2.0f, 1.0f, 5.0f, 1.0f, -1.0f, 1.0f, &x, &y));
    EXPECT_FLOAT_EQ(x, 2.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    // The second equation is the first one doubled, so the determinant 1 * 4 - 2 * 2 is zero and
    // no unique answer exists.
    EXPECT_FALSE(qv_Solve2x2(1.0f, 2.0f, 3.0f, 2.0f, 4.0f, 6.0f, &x, &y));

    float h = 0, offset = 0;
    // The form is y = 2 * (x + h)^2 + offset, so h is the negated vertex position. Check at x = 0:
    // 2 * 0.25 + 2.5 = 3.
    qv_ParabolaThroughPoints(2.0f, 0.0f, 3.0f, 1.0f, 3.0f, &h, &offset);  // vertex at x = 0.5
    EXPECT_FLOAT_EQ(h, -0.5f);
    EXPECT_FLOAT_EQ(offset, 2.5f);
}

TEST(ScalarMaths, CircleIntersections) {
    qvV2 p[2];
    EXPECT_EQ(qv_Circle_IntersectCircle({0, 0}, 1.0f, {3, 0}, 1.0f, p), 0);            // apart
    // The centres are 0.5 apart, less than the radius difference of 2, so the small circle lies
    // wholly inside.
    EXPECT_EQ(qv_Circle_IntersectCircle({0, 0}, 3.0f, {0.5f, 0}, 1.0f, p), 0);         // nested
    EXPECT_EQ(qv_Circle_IntersectCircle({0, 0}, 1.0f, {0, 0}, 1.0f, p), 0);            // the same circle
    // ASSERT stops the test on a wrong count, so the points below are read only after they have
    // been written.
    ASSERT_EQ(qv_Circle_IntersectCircle({0, 0}, 1.0f, {2, 0}, 1.0f, p), 1);            // touching
    EXPECT_FLOAT_EQ(p[0].x, 1.0f);
    EXPECT_FLOAT_EQ(p[0].y, 0.0f);
    // The shared chord lies at x = 0.5, and its half length is sqrt(1 - 0.25). The order of the
    // two points is left open: only their mirrored y is checked.
    ASSERT_EQ(qv_Circle_IntersectCircle({0, 0}, 1.0f, {1, 0}, 1.0f, p), 2);
    EXPECT_FLOAT_EQ(p[0].x, 0.5f);
    EXPECT_FLOAT_EQ(std::fabs(p[0].y), std::sqrt(0.75f));
    EXPECT_FLOAT_EQ(p[1].y, -p[0].y);

    // Points on a line come in the order of its direction, so the entry at x = -1 is first.
    ASSERT_EQ(qv_Line_IntersectCircle({0, 0}, 1.0f, {-5, 0}, {1, 0}, p), 2);
    EXPECT_FLOAT_EQ(p[0].x, -1.0f);
    EXPECT_FLOAT_EQ(p[1].x, 1.0f);
    EXPECT_EQ(qv_Line_IntersectCircle({0, 0}, 1.0f, {-5, 2}, {1, 0}, p), 0);
    ASSERT_EQ(qv_Line_IntersectCircle({0, 0}, 1.0f, {-5, 1}, {1, 0}, p), 1);
    EXPECT_FLOAT_EQ(p[0].x, 0.0f);
    EXPECT_EQ(qv_Line_IntersectCircle({0, 0}, 1.0f, {-5, 0}, {0, 0}, p), 0);  // no direction
}

// Degree sine and cosine by series, truncation through int32, the fast inverse square root, the plain
// IEEE comparisons of qvV2 and qvV3, loose-scalar dots and the height of a point over a triangle.
namespace {

// A NaN compares unequal to everything, itself included, so the tests below check it with
// std::isnan or with comparisons that must fail.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(DegreeTrig, SeriesValuesAtTheQuarterTurns) {
    struct Case {
        float degrees;
        float sine;
        float tolerance;
    };
    // The series peaks at 0.99984 instead of 1, but multiples of 180 are exact zeros with no
    // tolerance. 270 is 180 + 90: the odd half turn flips the sign of the sine of 90.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},         {90.0f, 0.99984f, 1e-5f},   {-90.0f, -0.99984f, 1e-5f},
        {270.0f, -0.99984f, 1e-5f}, {180.0f, 0.0f, 0.0f},       {-180.0f, 0.0f, 0.0f},
        {360.0f, 0.0f, 0.0f},       {30.0f, 0.5f, 1e-4f},       {450.0f, 0.99984f, 1e-5f},
        {179.99f, -0.075f, 0.002f},  // the uncorrected series at the end of the reduced range
    };
    for (const Case& c : cases) EXPECT_NEAR(qv_SinDeg(c.degrees), c.sine, c.tolerance) << c.degrees;
    // Both angles leave the remainder 90 after an even number of half turns, so the results must
    // be equal to the last bit.
    EXPECT_EQ(qv_SinDeg(90.0f), qv_SinDeg(450.0f));
    EXPECT_EQ(qv_SinDeg(-90.0f), -qv_SinDeg(90.0f)) << "odd: a negative quotient takes the sign too";
    // Cosine is the sine a quarter turn further on, so it inherits the series error: the cosine of
    // 0 is 0.99984, not 1.
    EXPECT_EQ(qv_CosDeg(0.0f), qv_SinDeg(90.0f));
    EXPECT_EQ(qv_CosDeg(90.0f), qv_SinDeg(180.0f));
}

TEST(DegreeTrig, HugeAndNonFiniteAnglesAreReducedSafely) {
    // Far past the int32 range of the quotient: reduced modulo 360 first, so still a sine.
    for (const float degrees : {1e10f, -1e10f, 3e38f, 16777216.0f}) {
        const float s = qv_SinDeg(degrees);
        EXPECT_TRUE(std::isfinite(s)) << degrees;
        // The bound of 1 holds only if the angle was reduced; feeding a raw huge angle to a
        // polynomial would blow up.
        EXPECT_LE(std::fabs(s), 1.0f) << degrees;
    }
    // 1e10 = 27777777 turns + 280 degrees.
    EXPECT_NEAR(qv_SinDeg(1e10f), qv_SinDeg(280.0f), 1e-6f);
    // A NaN passes through, and an infinite angle has no remainder, so it becomes NaN as well and
    // not some arbitrary number.
    EXPECT_TRUE(std::isnan(qv_SinDeg(kNaN)));
    EXPECT_TRUE(std::isnan(qv_SinDeg(std::numeric_limits<float>::infinity())));
}

TEST(ScalarMaths, TruncThroughInt32) {
    struct Case {
        float in, out;
    };
    // Out-of-range values and NaN all collapse to -2^31, so callers can't tell them apart. For
    // -0.5 the comparison treats 0 and -0 as equal, so the sign of that zero is not pinned.
    const Case cases[] = {
        {-2.7f, -2.0f},          {2.7f, 2.0f},          {-0.5f, 0.0f},
        {2147483520.0f, 2147483520.0f},                 // the largest float below 2^31
        {2147483648.0f, -2147483648.0f},               // out of range: the processor's answer
        {-2147483648.0f, -2147483648.0f}, {-1e20f, -2147483648.0f}, {kNaN, -2147483648.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Trunc(c.in), c.out) << c.in;
}

TEST(ScalarMaths, FastInverseSquareRoot) {
    for (const float s : {0.25f, 1.0f, 2.0f, 100.0f, 1e-6f, 12345.0f})
        EXPECT_NEAR(qv_FastInvSqrt(s) * std::sqrt(s), 1.0f, 2e-3f) << s;
    // The estimate at zero is large but finite. That lets a zero vector be scaled by it and stay
    // zero, where a true 1 / sqrt(0) would produce a NaN.
    EXPECT_TRUE(std::isfinite(qv_FastInvSqrt(0.0f)));
    EXPECT_EQ(0.0f * qv_FastInvSqrt(0.0f), 0.0f);
    // The pinned single-precision results of the one Newton step.
    EXPECT_NEAR(qv_FastInvSqrt(4.0f), 0.49915f, 1e-5f);
    // One Newton step leaves the result about 0.17 percent low, which fits the 2e-3 tolerance of
    // the loop above.
    EXPECT_NEAR(qv_FastInvSqrt(1.0f), 0.99831f, 1e-5f);
    // A negative input halves its bits as a signed word: the estimate is a huge positive value and the
    // Newton step runs off to +infinity (halved unsigned, it would be -infinity).
    EXPECT_EQ(qv_FastInvSqrt(-4.0f), std::numeric_limits<float>::infinity());
}

TEST(ValueComparisons, PlainIEEEComponentTests) {
    const qvV2 nan_pair = {0.0f, kNaN};
    EXPECT_FALSE(nan_pair == nan_pair);
    EXPECT_TRUE(nan_pair != nan_pair);
    // The extra parentheses are needed: without them the preprocessor would split the macro
    // argument at the commas inside the braces.
    EXPECT_TRUE((qvV2{-0.0f, 1.0f} == qvV2{0.0f, 1.0f}));
    EXPECT_FALSE((qvV2{-0.0f, 1.0f} != qvV2{0.0f, 1.0f}));
    EXPECT_TRUE((qvV2{1.0f, 2.0f} != qvV2{1.0f, 3.0f}));

    // Strictly in both components; a value can be neither greater nor less.
    EXPECT_TRUE((qvV2{2.0f, 2.0f} > qvV2{1.0f, 1.0f}));
    // The y components are equal, so neither ordering holds. Not greater therefore does not imply
    // less or equal, and these operators can't serve as a sort order.
    EXPECT_FALSE((qvV2{2.0f, 1.0f} > qvV2{1.0f, 1.0f}));
    EXPECT_FALSE((qvV2{2.0f, 1.0f} < qvV2{1.0f, 1.0f}));
    EXPECT_TRUE((qvV2{0.0f, 0.0f} < qvV2{1.0f, 1.0f}));
    // The NaN component fails both orderings, whatever the other component does.
    EXPECT_FALSE((nan_pair > qvV2{-1.0f, -1.0f}));
    EXPECT_FALSE((nan_pair < qvV2{1.0f, 1.0f}));

    qvV2 sum = {1.0f, 2.0f};
    sum += qvV2{0.5f, -4.0f};
    EXPECT_EQ(sum.x, 1.5f);
    EXPECT_EQ(sum.y, -2.0f);

    EXPECT_FALSE((qvV3{1.0f, 2.0f, 3.0f} != qvV3{1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE((qvV3{1.0f, 2.0f, 3.0f} != qvV3{1.0f, 2.0f, 4.0f}));
    EXPECT_TRUE((qvV3{kNaN, 2.0f, 3.0f} != qvV3{kNaN, 2.0f, 3.0f}));
    EXPECT_FALSE((qvV3{-0.0f, 0.0f, 0.0f} != qvV3{0.0f, -0.0f, 0.0f}));

    // x holds the lower limit and y the upper one; both limits count as inside.
    const qvV2 range = {1.0f, 2.0f};
    EXPECT_TRUE(qv_V2_OutsideRange(range, 0.5f));
    EXPECT_TRUE(qv_V2_OutsideRange(range, 2.5f));
    EXPECT_FALSE(qv_V2_OutsideRange(range, 1.0f));
    EXPECT_FALSE(qv_V2_OutsideRange(range, 2.0f));
    EXPECT_TRUE(qv_FloatGreater(2.0f, 1.0f));
    EXPECT_FALSE(qv_FloatGreater(1.0f, 1.0f));

    const qvV3 v = {1.0f, 2.0f, 3.0f};
    // The loose scalars pair with x and z, and y is skipped: 1 * 10 + 3 * 100.
    EXPECT_EQ(qv_V3_DotXZ(v, 10.0f, 100.0f), 310.0f);
    EXPECT_EQ(qv_V3_Dot3(v, 10.0f, 100.0f, 1000.0f), 3210.0f);
}

TEST(TriangleHeight, PlaneHeightAndWindingNormal) {
    const qvV3 a = {0.0f, 1.0f, 0.0f}, b = {4.0f, 3.0f, 0.0f}, c = {0.0f, 5.0f, 4.0f};
    qvV3 n{};
    // On each vertex: that vertex's height.
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt(a, a, b, c, &n), 1.0f);
    // The normal is optional: a null pointer still gives the height.
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt(b, a, b, c, nullptr), 3.0f);
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt(c, a, b, c, nullptr), 5.0f);
    // Inside: the plane y = 1 + x/2 + z; and the normal is unit length and perpendicular to both edges.
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt({1.0f, 100.0f, 1.0f}, a, b, c, &n), 2.5f);
    EXPECT_NEAR(qv_V3_Length(n), 1.0f, 1e-6f);
    // The edge from a to b is (4, 2, 0), so this sum is its dot product with the normal.
    EXPECT_NEAR(n.x * 4.0f + n.y * 2.0f, 0.0f, 1e-6f);

    // A horizontal triangle: the normal is (0, ±1, 0) by winding.
    const qvV3 o = {0.0f, 2.0f, 0.0f}, x = {1.0f, 2.0f, 0.0f}, z = {0.0f, 2.0f, 1.0f};
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt({0.3f, 0.0f, 0.3f}, o, x, z, &n), 2.0f);
    EXPECT_EQ(n.x, 0.0f);
    // The normal is the cross product of the edges to the second and third corner: (1, 0, 0) x (0,
    // 0, 1) = (0, -1, 0). Swapping those two corners below turns it up.
    EXPECT_EQ(n.y, -1.0f);
    EXPECT_EQ(n.z, 0.0f);
    qv_Triangle_HeightAt({0.3f, 0.0f, 0.3f}, o, z, x, &n);
    EXPECT_EQ(n.y, 1.0f);
}

TEST(TriangleHeight, DegenerateTrianglesGiveTheFirstHeightAndAnUpNormal) {
    // A vertical triangle (a line from above): first vertex's height, a finite unit normal.
    const qvV3 a = {0.0f, 1.0f, 0.0f}, b = {1.0f, 2.0f, 0.0f}, c = {0.0f, 7.0f, 0.0f};
    qvV3 n{};
    // The corners all have z = 0, so the triangle covers no area in the xz plane and no height can
    // be interpolated.
    EXPECT_EQ(qv_Triangle_HeightAt({5.0f, 0.0f, 5.0f}, a, b, c, &n), 1.0f);
    EXPECT_NEAR(qv_V3_Length(n), 1.0f, 1e-6f);
    // All three corners in one point: zero cross product.
    EXPECT_EQ(qv_Triangle_HeightAt({5.0f, 0.0f, 5.0f}, a, a, a, &n), 1.0f);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 1.0f);
    EXPECT_EQ(n.z, 0.0f);
}

}  // namespace

// Fixed quantisers of placements, vectors and scalars: exact codes at the range ends, round trips within
// one step, and the bit layout of the 21-bit words.
namespace {

// Builds the placement used below: a fixed rotation with the caller's translation in row 3. Since
// the rotation never varies, tests that differ only in translation can compare the translation
// codes directly.
qvM34 QvTurnedPlacement(const qvV3& translation) {
    // A rotation of 0.7 radians about a tilted axis: every quaternion component non-zero.
    const float half = 0.35f;
    // Dividing by sqrt 3 spreads the sine over three equal components of about 0.198, so their
    // squares plus that of the cosine add up to 1.
    const float s = std::sin(half) / std::sqrt(3.0f);
    qvM34 m;
    qv_M34_FromQuat(&m, {s, -s, s, std::cos(half)}, true);
    m.m[3][0] = translation.x;
    m.m[3][1] = translation.y;
    m.m[3][2] = translation.z;
    return m;
}

TEST(ValuePack, ThePackedQuaternionOfTheNegatedIdentityReadsBackExactly) {
    const qvPackedQuat packed = qv_Quat_Pack16({0.0f, 0.0f, 0.0f, -1.0f});
    EXPECT_EQ(packed.v[0], 32766);
    // The sign is flipped before packing, so w = -1 is stored as the top code for 1. q and -q turn
    // vectors the same way, so no rotation is lost.
    EXPECT_EQ(packed.v[3], 65532);
    const qvQuat q = qv_Quat_Unpack16(packed);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

TEST(ValuePack, CompactPlacementsClampTheTranslationToTenAndLayTheCodesOutInTwoWords) {
    struct Case {
        float value;
        std::uint32_t code;
    };
    // 12 and -12 fall outside the range and must give the same codes as 10 and -10; without the
    // clamp they would overflow into the neighbouring field or wrap.
    const Case cases[] = {{10.0f, 2097150}, {-10.0f, 0}, {12.0f, 2097150}, {-12.0f, 0}, {0.0f, 1048575}};
    for (const Case& c : cases) {
        const qvCompactPlacement p = qv_M34_PackCompact(QvTurnedPlacement({c.value, 0.0f, 0.0f}));
        // The mask isolates the x code, which fills bits 0 to 20; the bits above it already belong
        // to y.
        EXPECT_EQ(p.words[0] & 0x1FFFFF, c.code) << c.value;
    }
    // y (0x1FFFFE) straddles the two words, z sits in bits 10-30 of the second; bit 31 stays clear.
    const qvCompactPlacement top = qv_M34_PackCompact(QvTurnedPlacement({-10.0f, 10.0f, 10.0f}));
    // y contributes its low 11 bits to the top of this word: 0x1FFFFE & 0x7FF = 0x7FE, shifted up
    // by 21.
    EXPECT_EQ(top.words[0], 0xFFC00000u);
    EXPECT_EQ(top.words[1], 0x3FFu | (0x1FFFFEu << 10));

    const qvM34 m = QvTurnedPlacement({1.25f, -7.5f, 3.0f});
    qvM34 back;
    // All three translations lie within 10, so nothing is clamped. One translation step is 20 /
    // 2097150, about 0.00001.
    qv_M34_UnpackCompact(&back, qv_M34_PackCompact(m));
    EXPECT_TRUE(QvMatrixNear(back, m, 2e-4f));
}

TEST(ValuePack, PlacementFormsRoundTripWithinTheirSteps) {
    const qvM34 m = QvTurnedPlacement({100.5f, -3.0f, 2000.25f});
    qvM34 back = {};
    qv_M34_Unpack(&back, qv_M34_Pack20(m));
    EXPECT_TRUE(QvMatrixNear(back, m, 1e-4f));

    // The rotation-only forms leave the translation row alone.
    qvM34 rows = QvTurnedPlacement({9.0f, 9.0f, 9.0f});
    // Only row 3 was set apart beforehand, so its nines show whether the conversion writes beyond
    // the three rotation rows.
    qv_M34_FromPackedQuat(&rows, qv_M34_PackRotation(m));
    EXPECT_EQ(rows.m[3][0], 9.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows.m[r][c], m.m[r][c], 1e-4f);

    // Eight bits give a step of 1 / 127, about 0.008 for each quaternion component, hence the far
    // wider tolerance on the matrix.
    qv_M34_FromQuat8(&rows, qv_Quat_Pack8(m));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows.m[r][c], m.m[r][c], 0.02f) << r << c;
    // w = cos 0.35: ((0.9394 + 1) * 254 + 1) / 2 = 246.8, truncated.
    EXPECT_EQ(qv_Quat_Pack8(QvTurnedPlacement({0, 0, 0})).v[3], 246);

    // 0.36 + 0.64 = 1, so this is already a unit quaternion with positive w, and packing need not
    // change its sign.
    const qvQuatTransform t{{0.0f, 0.0f, 0.6f, 0.8f}, {1.0f, 2.0f, 3.0f}};
    const qvQuatTransform tb = qv_Transform_Unpack20(qv_Transform_Pack20(t));
    EXPECT_NEAR(tb.rotation.z, 0.6f, 1e-4f);
    EXPECT_NEAR(tb.rotation.w, 0.8f, 1e-4f);
    // The translation has to come back exactly; only the rotation is quantised in this form.
    EXPECT_TRUE(QvV3Exact(tb.translation, t.translation));
}

TEST(ValuePack, VectorPackersClampPerAxisAndReadBackWithinAStep) {
    std::uint32_t words[2];
    // Each axis has its own limits and therefore its own step, from about 0.000001 for x to
    // 0.000095 for z.
    const qvV3 low{-1.0f, 0.0f, -100.0f};
    const qvV3 high{1.0f, 50.0f, 100.0f};
    qv_V3_Pack21InBox(words, {0.5f, 60.0f, -33.3f}, low, high);
    EXPECT_TRUE(QvV3Near(qv_V3_Unpack21InBox(words, low, high), {0.5f, 50.0f, -33.3f}, 1e-4f));
    qv_V3_Pack21InRange(words, {-5.0f, 5.0f, 0.0f}, -5.0f, 5.0f);
    EXPECT_EQ(words[0] & 0x1FFFFF, 0u);
    EXPECT_TRUE(QvV3Near(qv_V3_Unpack21InRange(words, -5.0f, 5.0f), {-5.0f, 5.0f, 0.0f}, 1e-5f));

    std::uint16_t values[3];
    qv_V3_Pack16InBox(values, {0.25f, 25.0f, 100.0f}, low, high);
    // The 16-bit codes also stop one short of the maximum, so 65534 is the top and 32767 the exact
    // middle.
    EXPECT_EQ(values[2], 65534);
    EXPECT_TRUE(QvV3Near(qv_V3_Unpack16InBox(values, low, high), {0.25f, 25.0f, 100.0f}, 2e-3f));
    qv_V3_Pack16Wide(values, {-20000.0f, 0.0f, 10000.0f});
    EXPECT_EQ(values[0], 0);
    // Zero lies midway between the fixed limits of -10000 and 10000; one step there is about 0.3.
    EXPECT_EQ(values[1], 32767);
    EXPECT_EQ(values[2], 65534);
    EXPECT_TRUE(QvV3Near(qv_V3_Unpack16InRange(values, -10000.0f, 10000.0f), {-10000.0f, 0.0f, 10000.0f}, 0.2f));
}

TEST(ValuePack, WideScalarsHitTheirSignedEnds) {
    const float r = 3.5f;
    EXPECT_EQ(qv_Scalar_Pack31(r, r), (1u << 30) - 1);
    // Read as a 31-bit signed number, this is -2^30, while the positive end is 2^30 - 1. The two
    // ends are not mirror images, so a plain negation of the code would be wrong.
    EXPECT_EQ(qv_Scalar_Pack31(-r, r), 0x40000000u);
    EXPECT_EQ(qv_Scalar_Pack31(100.0f, r), (1u << 30) - 1) << "clamped";
    EXPECT_FLOAT_EQ(qv_Scalar_Unpack31(qv_Scalar_Pack31(-r, r), r), -r);
    EXPECT_NEAR(qv_Scalar_Unpack31(qv_Scalar_Pack31(1.0f, r), r), 1.0f, 1e-6f);
    EXPECT_EQ(qv_Scalar_Pack32(r, r), 2147483647);
    // Written as a subtraction because 2147483648 does not fit in a 32-bit int, so the literal
    // could not simply be negated.
    EXPECT_EQ(qv_Scalar_Pack32(-r, r), -2147483647 - 1);
    EXPECT_NEAR(qv_Scalar_Unpack32(qv_Scalar_Pack32(-1.25f, r), r), -1.25f, 1e-6f);
    std::uint32_t q21 = qv_Scalar_Pack21(7.0f, 0.0f, 10.0f);
    EXPECT_NEAR(qv_Scalar_Unpack21(q21, 0.0f, 10.0f), 7.0f, 1e-5f);
    // 11 is above the upper limit and takes the top code.
    EXPECT_EQ(qv_Scalar_Pack21(11.0f, 0.0f, 10.0f), 2097150u);
}

TEST(ValuePack, NarrowScalarsRoundToTheirSteps) {
    struct Case {
        const char* name;
        // Signed and unsigned codes are compared as one type; the casts in the table avoid a
        // narrowing conversion inside the braces.
        std::int32_t packed;
        std::int32_t expected;
    };
    // 5000 gives 63 of 126 steps, so that scale runs from 0 to 10000. Values outside a range take
    // the nearest end code, as 9 does for the 14-bit form.
    const Case cases[] = {
        {"12 bits, top", static_cast<std::int32_t>(qv_Scalar_Pack12(2.0f, -2.0f, 2.0f)), 4094},
        {"12 bits, middle", static_cast<std::int32_t>(qv_Scalar_Pack12(0.0f, -2.0f, 2.0f)), 2047},
        {"14 bits, top", static_cast<std::int32_t>(qv_Scalar_Pack14(9.0f, 0.0f, 1.0f)), 16382},
        {"6 steps", qv_Scalar_Pack6Steps(0.5f, 0.0f, 1.0f), 3},
        {"6 steps, clamped", qv_Scalar_Pack6Steps(-4.0f, 0.0f, 1.0f), 0},
        {"30 steps", qv_Scalar_Pack30Steps(10.0f, 0.0f, 10.0f), 30},
        {"126 steps", qv_Scalar_Pack126Steps(5000.0f), 63},
        {"126 steps, clamped", qv_Scalar_Pack126Steps(20000.0f), 126},
        {"steps", qv_Scalar_PackSteps(0.75f, 0.0f, 1.0f, 100), 75},
        {"unit to 6, above", qv_Scalar_PackUnitTo6(1.5f), 6},
        {"unit to 6, below", qv_Scalar_PackUnitTo6(-0.5f), 0},
        {"unit to 6", qv_Scalar_PackUnitTo6(0.5f), 3},
        {"above floor, at floor", qv_Scalar_PackAboveFloor(0.1f, 0.2f), 0},
        {"above floor, top", qv_Scalar_PackAboveFloor(3.0f, 0.2f), 254},
        {"above floor, middle", qv_Scalar_PackAboveFloor(0.6f, 0.2f), 127},
    };
    for (const Case& c : cases) EXPECT_EQ(c.packed, c.expected) << c.name;

    // The limits are not stored in the code, so unpacking must be given the same pair. One 12-bit
    // step here is 4 / 4094, just under 0.001.
    EXPECT_NEAR(qv_Scalar_Unpack12(qv_Scalar_Pack12(1.3f, -2.0f, 2.0f), -2.0f, 2.0f), 1.3f, 1e-3f);
    EXPECT_NEAR(qv_Scalar_Unpack14(qv_Scalar_Pack14(0.123f, 0.0f, 1.0f), 0.0f, 1.0f), 0.123f, 1e-4f);
    EXPECT_FLOAT_EQ(qv_Scalar_Unpack6Steps(0x103, 0.0f, 6.0f), 3.0f) << "the code is masked to its byte";
    // 15 is half of 30 steps, so it lands on the middle of -1 to 1.
    EXPECT_FLOAT_EQ(qv_Scalar_Unpack30Steps(15, -1.0f, 1.0f), 0.0f);
    EXPECT_NEAR(qv_Scalar_Unpack126Steps(63), 5000.0f, 1e-2f);
    EXPECT_FLOAT_EQ(qv_Scalar_Unpack6(3), 0.5f);
}

}  // namespace

// Half-precision conversions: known encodings both ways, rounding to nearest even, overflow and
// underflow, and every half surviving a round trip through single precision.
TEST(Half, KnownValuesConvertBothWays) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    // The table holds the turning points of the format: 65504 is the largest finite half, 2^-14
    // (0x0400) the smallest normal one and 2^-24 (0x0001) the smallest subnormal.
    const Case cases[] = {
        {0.0f, 0x0000},      {-0.0f, 0x8000},      {1.0f, 0x3C00},          {0.5f, 0x3800},
        {-2.0f, 0xC000},     {65504.0f, 0x7BFF},   {5.9604645e-8f, 0x0001},  {6.1035156e-5f, 0x0400},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_FloatToHalf(c.value), c.half) << c.value;
        // Float equality treats -0 and 0 alike, so the sign of zero is pinned only by the encoding
        // check above.
        EXPECT_EQ(qv_HalfToFloat(c.half), c.value) << std::hex << c.half;
    }
}

TEST(Half, RoundsToNearestEvenAndSaturatesAtTheRangeEnds) {
    // 1 + 2^-11 lies half-way between 1 and the next half: ties go to the even mantissa (1).
    EXPECT_EQ(qv_FloatToHalf(1.0f + 0.00048828125f), 0x3C00);
    // 1 + 3 x 2^-11 lies half-way between mantissas 1 and 2: it goes to 2.
    EXPECT_EQ(qv_FloatToHalf(1.0f + 3.0f * 0.00048828125f), 0x3C02);
    // 65520 is midway between 65504 and the next step, 65536; the tie goes to the even side, which
    // is infinity.
    EXPECT_EQ(qv_FloatToHalf(65520.0f), 0x7C00) << "rounds past the largest half to infinity";
    EXPECT_EQ(qv_FloatToHalf(1e10f), 0x7C00);
    EXPECT_EQ(qv_FloatToHalf(-1e-10f), 0x8000) << "below the smallest subnormal: signed zero";
    // The value is 0.75 of the smallest subnormal, nearer to it than to zero.
    EXPECT_EQ(qv_FloatToHalf(2.9802322e-8f * 1.5f), 0x0001) << "above half the smallest subnormal rounds up";
    const std::uint16_t nan = qv_FloatToHalf(std::numeric_limits<float>::quiet_NaN());
    // A NaN needs a full exponent and a non-zero mantissa; with a zero mantissa it would turn into
    // infinity. Sign and payload are left open.
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x3FF, 0);
}

TEST(Half, EveryFiniteHalfSurvivesARoundTrip) {
    // The counter is wider than 16 bits, because a 16-bit one would wrap at 0xFFFF and the loop
    // would never end.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const auto half = static_cast<std::uint16_t>(h);
        // A full exponent marks infinities and NaNs. NaNs have many encodings and need not keep
        // theirs, so these are skipped and 63488 values remain.
        if ((half & 0x7C00) == 0x7C00) continue;
        ASSERT_EQ(qv_FloatToHalf(qv_HalfToFloat(half)), half) << std::hex << h;
    }
}

// Colour conversions: packing float colours, percent scaling and halving, YUV, HSL both ways, luminance
// and gradients.
namespace qv_colour_test {

TEST(Colour, FloatColoursPackAndScale) {
    qvColour c{};
    c.FromARGB(0x80FF4000u);
    EXPECT_EQ(c.ToARGB(), 0x80FF4000u);
    std::uint32_t packed = 0;
    float scale = 0.0f;
    qvColour bright{2.0f, 1.0f, 0.5f, 1.0f};
    // All channels are divided by the largest one, alpha included: 1, 0.5, 0.25 and 0.5 become
    // 255, 127, 63 and 127, with fractions dropped. Multiplying by the scale recovers the
    // brightness.
    bright.ToARGBWithScale(&packed, &scale);
    EXPECT_FLOAT_EQ(scale, 2.0f);
    EXPECT_EQ(packed, (127u << 24) | (255u << 16) | (127u << 8) | 63u);
    // The largest channel is 0.5, but the scale stays at 1, so a dim colour is packed as it is and
    // not brightened.
    qvColour{0.5f, 0.25f, 0.0f, 1.0f}.ToARGBWithScale(&packed, &scale);
    EXPECT_FLOAT_EQ(scale, 1.0f) << "never below 1";
    // Channels outside 0..1 never spill into their neighbours.
    EXPECT_EQ((qvColour{3.0f, -1.0f, 0.0f, 1.0f}.ToARGB()), 0xFFFF0000u);

    qvColour mixed{};
    qvColour::Lerp(qvColour{0, 0, 0, 0}, qvColour{1, 2, 3, 4}, 0.25f, &mixed);
    EXPECT_FLOAT_EQ(mixed.g, 0.5f);
    EXPECT_FLOAT_EQ(mixed.a, 1.0f);
    qvColour gamma{0.5f, 1.0f, 0.0f, 0.5f};
    gamma.ApplyGamma22();
    EXPECT_FLOAT_EQ(gamma.r, static_cast<float>(std::pow(0.5, 2.2)));
    // Gamma applies to the colour channels only; alpha keeps its value.
    EXPECT_FLOAT_EQ(gamma.a, 0.5f);
}

TEST(Colour, PackedHelpers) {
    EXPECT_EQ(qv_ARGB_Halve(0xFFFFFFFFu), 0xFF7F7F7Fu);
    // Red saturates at 0xFF, and 0x80 * 1.5 = 0xC0. The alpha of the input is not kept: 0 goes in
    // and 0xFF comes out.
    EXPECT_EQ(qv_ARGB_ScalePercent(0x00FF8000u, 150), 0xFFFFC000u);
    // A negative percentage counts as zero and does not wrap the channels.
    EXPECT_EQ(qv_ARGB_ScalePercent(0x00FF8000u, -10), 0xFF000000u);
    EXPECT_EQ(qv_Luminance(255, 255, 255), 255u);
    EXPECT_EQ(qv_Luminance(100, 0, 0), 29u);
}

TEST(Colour, YuvAndHsl) {
    EXPECT_EQ(qv_RGB_FromYUV(16, 128, 128), 0xFF000000u);
    // Luma runs from 16 for black to 235 for white, and truncation leaves white one step short at
    // 0xFE.
    EXPECT_EQ(qv_RGB_FromYUV(235, 128, 128), 0xFFFEFEFEu);
    EXPECT_EQ(qv_ARGB_FromYUV(255, 255, 255, 0x40) >> 24, 0x40u);
    EXPECT_EQ(qv_ARGB_FromYUV(255, 255, 255, 0x40) & 0xFF, 255u) << "clamped";

    // Hue, saturation and lightness are bytes here. 128 is slightly more than half of 255, so pure
    // red is checked with a margin of one.
    const std::uint32_t red = qv_RGB_FromHSL(0, 255, 128);
    EXPECT_EQ(red >> 24, 255u);
    EXPECT_GE((red >> 16) & 0xFF, 254u);
    EXPECT_LE((red >> 8) & 0xFF, 1u);
    EXPECT_LE(red & 0xFF, 1u);
    EXPECT_EQ(qv_RGB_FromHSL(255, 255, 128), 0xFF000000u) << "hue 255 is black";
    // Zero lightness clears the whole word, alpha included, whereas the black for hue 255 above is
    // opaque.
    EXPECT_EQ(qv_RGB_FromHSL(10, 10, 0), 0u) << "no lightness";

    float r, g, b;
    qv_RGB_FromHSLFloat(0.0f, 1.0f, 0.5f, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(g, 0.0f);
    EXPECT_FLOAT_EQ(b, 0.0f);
    float h, s, l;
    // The largest channel is green, red and blue in turn, so each hue sector is inverted once. In
    // the second colour blue exceeds green, which puts the hue just below a full turn.
    for (const qvColour& c : {qvColour{0.2f, 0.6f, 0.4f, 1}, qvColour{0.9f, 0.1f, 0.5f, 1}, qvColour{0.3f, 0.3f, 0.8f, 1}}) {
        qv_HSL_FromRGB(c.r, c.g, c.b, &h, &s, &l);
        qv_RGB_FromHSLFloat(h, s, l, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-5f);
        EXPECT_NEAR(g, c.g, 1e-5f);
        EXPECT_NEAR(b, c.b, 1e-5f);
    }
    // Grey has no spread between its channels, so hue is undefined; zero is returned for hue and
    // saturation instead of a division by zero.
    qv_HSL_FromRGB(0.5f, 0.5f, 0.5f, &h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(l, 0.5f);
}

TEST(Colour, GradientSamples) {
    // The first word is the number of entries and the colours follow; positions run from 0 to 100.
    const std::uint32_t two[] = {2, 0xFF000000u, 0x00FFFFFFu};
    EXPECT_EQ(qv_ColourGradient_Sample(two, 100.0f), 0x00FFFFFFu);
    EXPECT_EQ(qv_ColourGradient_Sample(two, 0.0f), 0xFF000000u);
    const std::uint32_t three[] = {3, 0xFF000000u, 0xFF0000FFu, 0xFF00FF00u};
    // Step 33: position 16.5 is halfway between the first two entries.
    EXPECT_EQ(qv_ColourGradient_Sample(three, 16.5f), 0xFF00007Fu);
    // A count of zero returns 0 without touching any entry, as the array holds none.
    const std::uint32_t empty[] = {0};
    EXPECT_EQ(qv_ColourGradient_Sample(empty, 50.0f), 0u);
    std::uint32_t many[202] = {201};
    for (int i = 1; i <= 201; ++i) many[i] = 0xFF00FF00u;
    // Three entries are spaced 100 / 3 cut to 33 apart; by the same rule 201 entries would get a
    // spacing of 0, which must not be divided by.
    EXPECT_EQ(qv_ColourGradient_Sample(many, 50.0f), 0xFF00FF00u) << "more entries than positions";
}

}  // namespace qv_colour_test

// The shared value types: the 3D affine product, colour unpacking and the generator draws.
namespace {

// Twelve unequal entries that form no rotation, so a product with swapped factors or a transposed
// index gives a different result.
qvM34 MathsTypesSample() {
    qvM34 m;
    qv_M34_Set(&m, 0.5f, 1.0f, -2.0f, 3.0f, 0.25f, 1.5f, -1.0f, 2.0f, 0.75f, 4.0f, -3.0f, 2.5f);
    return m;
}

}  // namespace

TEST(MathsTypes, M34MulRotatesTheFirstTranslation) {
    qvM34 a, b, dst;
    qv_M34_SetIdentity(&a);
    a.m[3][0] = 1.0f;
    qv_M34_SetRotateZExact(&b, 90.0f);
    // The product applies a first and b second: the translation (1, 0, 0) from a is then turned by
    // b into (0, 1, 0).
    qv_M34_Mul(&dst, a, b);
    EXPECT_V3_EXACT((qvV3{dst.m[3][0], dst.m[3][1], dst.m[3][2]}), (qvV3{0.0f, 1.0f, 0.0f}));
    // A point through a·b equals the point through a, then b.
    const qvV3 p = {2.0f, -1.0f, 0.5f};
    qvV3 via_product, via_steps;
    qv_V3_MulM34To(&via_product, p, dst);
    qv_V3_MulM34To(&via_steps, p, a);
    // Stepping through a and then b must keep this order, since the two transforms don't commute.
    qv_V3_MulM34(&via_steps, b);
    EXPECT_V3_NEAR(via_product, via_steps, 1e-6f);
}

TEST(MathsTypes, PreAndPostMulEqualMulThroughATemporary) {
    const qvM34 m = MathsTypesSample();
    qvM34 other;
    qv_M34_SetEuler(&other, 10.0f, 20.0f, 30.0f);
    other.m[3][0] = 5.0f;

    qvM34 pre = m, expected;
    // PreMul puts the other matrix first and PostMul puts it last. Both overwrite their own input,
    // and the bitwise comparison would show any entry read after it was changed.
    qv_M34_PreMul(&pre, other);
    qv_M34_Mul(&expected, other, m);
    EXPECT_TRUE(QvMatrixBitEqual(pre, expected));

    qvM34 post = m;
    qv_M34_PostMul(&post, other);
    qv_M34_Mul(&expected, m, other);
    EXPECT_TRUE(QvMatrixBitEqual(post, expected));
}

TEST(MathsTypes, ColourUnpacking) {
    qvColour from_word, from_bytes;
    from_word.FromARGB(0x80FF0000u);
    // The bytes run blue, green, red, alpha, which is how the word 0x80FF0000 lies in memory on a
    // little-endian machine.
    const std::uint8_t bytes[4] = {0, 0, 255, 128};
    from_bytes.FromBGRABytes(bytes);
    EXPECT_EQ(from_word.r, 1.0f);
    EXPECT_EQ(from_word.g, 0.0f);
    EXPECT_EQ(from_word.b, 0.0f);
    EXPECT_FLOAT_EQ(from_word.a, 0.5019608f);
    // Comparing bits, not values, demands that both routes scale a byte to a float in the same
    // way.
    EXPECT_EQ(0, std::memcmp(&from_word, &from_bytes, sizeof(qvColour)));
    // Channel order: a blue-green word.
    qvColour c;
    c.FromARGB(0x0000FF80u);
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.b, 0.5019608f);
    EXPECT_EQ(c.a, 0.0f);
}

TEST(MathsTypes, SharedConstants) {
    EXPECT_EQ(qv_V2_Half()->x, 0.5f);
    EXPECT_EQ(qv_V2_Half()->y, 0.5f);
    EXPECT_EQ(qv_V2_UnitY()->y, 1.0f);
    EXPECT_EQ(qv_V2_UnitX()->x, 1.0f);
    // This compares addresses: repeated calls must return the same shared object.
    EXPECT_EQ(qv_V2_UnitX(), qv_V2_UnitX());
}

TEST(MathsRandom, StepAndIntegerDraws) {
    QV::Random g(0u);
    // Equal bounds leave nothing to draw, so the generator is not stepped and the seed stays 0.
    // Code that relies on a repeatable sequence has to count on this.
    EXPECT_EQ(g.GetInt(3, 3), 3);
    EXPECT_EQ(g.GetSeed(), 0u);
    EXPECT_EQ(g.GetInt(0, 99), 0);  // seed 2531011, output 38: (100·38) >> 15 = 0
    EXPECT_EQ(g.GetSeed(), 2531011u);

    // Equal seeds give equal sequences, so swapped bounds must pick the same numbers. Both bounds
    // are included in the draw.
    QV::Random forward(12345u), backward(12345u);
    for (int i = 0; i < 50; ++i) {
        const int a = forward.GetInt(1, 5);
        EXPECT_EQ(a, backward.GetInt(5, 1));
        EXPECT_GE(a, 1);
        EXPECT_LE(a, 5);
    }
}

TEST(MathsRandom, GetFloatReachesBothEnds) {
    // Find seeds whose next output is 0 and 32767, then check the ends exactly.
    std::uint32_t seed_for[2] = {0, 0};
    bool found[2] = {false, false};
    for (std::uint32_t s = 0; !(found[0] && found[1]); ++s) {
        // The step advances the state it is given, so a copy is used and the seed itself stays
        // intact for recording.
        std::uint32_t state = s;
        const std::uint32_t out = qv_Random_Step(&state);
        // The generator yields 15 bits, 0 to 32767; index 0 stands for the lowest output, 1 for
        // the highest and -1 for the rest.
        const int which = out == 0 ? 0 : (out == 32767 ? 1 : -1);
        if (which >= 0 && !found[which]) {
            found[which] = true;
            seed_for[which] = s;
        }
    }
    QV::Random low(seed_for[0]), high(seed_for[1]);
    // The bounds are passed high to low. Output 0 returns the first argument and 32767 the second,
    // both exactly, so the result may equal either bound.
    EXPECT_EQ(QV::Random::GetFloat(&low, 2.0f, 1.0f), 2.0f);
    EXPECT_EQ(QV::Random::GetFloat(&high, 2.0f, 1.0f), 1.0f);

    QV::Random g(777u);
    for (int i = 0; i < 1000; ++i) {
        const float v = QV::Random::GetFloat(&g, 2.0f, 1.0f);
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 2.0f);
    }
}

TEST(MathsRandom, NoRepeatPicker) {
    // The picker draws from a global current generator, so that pointer is kept here and put back
    // at the end.
    qvRandomState* saved = qv_Random_Current;
    // The second member is the state, as the check against 42 below shows.
    qvRandomState local = {0u, 42u, 0u, nullptr};
    qv_Random_Current = &local;

    std::uint32_t mask = 0;
    EXPECT_EQ(qv_RandomIndexNoRepeat(&mask, 1), 0);
    EXPECT_EQ(local.state, 42u);  // count 1 never steps
    EXPECT_EQ(mask, 0u);

    // The mask remembers the indices already used. Three draws must cover all three, after which
    // the mask clears itself and the next round starts afresh.
    for (int round = 0; round < 5; ++round) {
        std::set<int> seen;
        for (int i = 0; i < 3; ++i) {
            const int index = qv_RandomIndexNoRepeat(&mask, 3);
            EXPECT_GE(index, 0);
            EXPECT_LT(index, 3);
            seen.insert(index);
        }
        EXPECT_EQ(seen.size(), 3u);
        EXPECT_EQ(mask, 0u);
    }

    // 32 choices use every bit of the mask, the edge case where shifting by the full width would
    // be undefined in C++.
    std::uint32_t wide = 0;
    std::set<int> all;
    for (int i = 0; i < 32; ++i) {
        all.insert(qv_RandomIndexNoRepeat(&wide, 32));
    }
    EXPECT_EQ(all.size(), 32u);
    EXPECT_EQ(wide, 0u);
    // Without this the global would keep pointing at a local that no longer exists once the test
    // returns.
    qv_Random_Current = saved;
}

// Packed rotations and placements: exact bytes for known rotations, round trips, the sign rule.
namespace {

TEST(RotationPack, KnownQuaternionsPackExactly) {
    struct Case {
        qvQuat q;
        std::uint16_t v[4];
    };
    // A component c is stored as (c + 1) * 32766, so -1, 0 and 1 give 0, 32766 and 65532.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f, 1.0f}, {32766, 32766, 32766, 65532}},
        {{0.0f, 0.0f, 0.0f, -1.0f}, {32766, 32766, 32766, 65532}},  // -q is the same rotation: w made positive
        {{1.0f, 0.0f, 0.0f, 0.0f}, {65532, 32766, 32766, 32766}},
        {{2.0f, -2.0f, 0.0f, 0.0f}, {65532, 0, 32766, 32766}},  // clamped to -1..1
    };
    for (const Case& c : cases) {
        const qvPackedQuat p = qv_Quat_Pack16(c.q);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.v[i], c.v[i]) << i;
    }
    const qvQuat identity = qv_Quat_Unpack16(qv_Quat_Pack16({0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(identity.w, 1.0f);
    EXPECT_FLOAT_EQ(identity.x, 0.0f);
}

TEST(RotationPack, PlacementsRoundTripCloselyAndKeepTheirTranslation) {
    // 179 degrees brings w close to zero, where the choice of sign is most delicate.
    for (float degrees : {0.0f, 17.0f, 90.0f, 179.0f, 270.0f}) {
        SCOPED_TRACE(degrees);
        qvM34 m;
        qv_M34_SetRotateY(&m, degrees);
        qvM34 x;
        qv_M34_SetRotateX(&x, degrees * 0.5f);
        // Turning about two axes fills more of the matrix than a single principal rotation would.
        qv_M34_PostMul(&m, x);
        // These three values are exact in binary, so the checks below can demand equality.
        m.m[3][0] = 1.5f;
        m.m[3][1] = -2.25f;
        m.m[3][2] = 1000.125f;
        qvM34 back;
        qv_M34_Unpack(&back, qv_M34_Pack20(m));
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.m[r][k], m.m[r][k], 1e-4f) << r << k;
        }
        EXPECT_EQ(back.m[3][0], 1.5f);
        EXPECT_EQ(back.m[3][1], -2.25f);
        EXPECT_EQ(back.m[3][2], 1000.125f);
        // Packing is a fixed point of itself: the same matrix always gives the same bytes.
        const qvPackedQuat again = qv_M34_PackRotation(back);
        const qvPackedQuat first = qv_M34_PackRotation(m);
        // The unpacked matrix carries rounding error, so packing it again may move a component by
        // one code, and that much is allowed.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(again.v[i], first.v[i], 1) << i;
    }
}

}  // namespace
