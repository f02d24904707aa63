// Degree sine and cosine by series, truncation through int32, the fast inverse square root, the plain
// IEEE comparisons of qvV2 and qvV3, loose-scalar dots and the height of a point over a triangle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/geometry/qv_Triangle.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/maths/vector/qv_Vector2.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(DegreeTrig, SeriesValuesAtTheQuarterTurns) {
    struct Case {
        float degrees;
        float sine;
        float tolerance;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},         {90.0f, 0.99984f, 1e-5f},   {-90.0f, -0.99984f, 1e-5f},
        {270.0f, -0.99984f, 1e-5f}, {180.0f, 0.0f, 0.0f},       {-180.0f, 0.0f, 0.0f},
        {360.0f, 0.0f, 0.0f},       {30.0f, 0.5f, 1e-4f},       {450.0f, 0.99984f, 1e-5f},
        {179.99f, -0.075f, 0.002f},  // the uncorrected series at the end of the reduced range
    };
    for (const Case& c : cases) EXPECT_NEAR(qv_SinDeg(c.degrees), c.sine, c.tolerance) << c.degrees;
    EXPECT_EQ(qv_SinDeg(90.0f), qv_SinDeg(450.0f));
    EXPECT_EQ(qv_SinDeg(-90.0f), -qv_SinDeg(90.0f)) << "odd: a negative quotient takes the sign too";
    EXPECT_EQ(qv_CosDeg(0.0f), qv_SinDeg(90.0f));
    EXPECT_EQ(qv_CosDeg(90.0f), qv_SinDeg(180.0f));
}

TEST(DegreeTrig, HugeAndNonFiniteAnglesAreReducedSafely) {
    // Far past the int32 range of the quotient: reduced modulo 360 first, so still a sine.
    for (const float degrees : {1e10f, -1e10f, 3e38f, 16777216.0f}) {
        const float s = qv_SinDeg(degrees);
        EXPECT_TRUE(std::isfinite(s)) << degrees;
        EXPECT_LE(std::fabs(s), 1.0f) << degrees;
    }
    // 1e10 = 27777777 turns + 280 degrees.
    EXPECT_NEAR(qv_SinDeg(1e10f), qv_SinDeg(280.0f), 1e-6f);
    EXPECT_TRUE(std::isnan(qv_SinDeg(kNaN)));
    EXPECT_TRUE(std::isnan(qv_SinDeg(std::numeric_limits<float>::infinity())));
}

TEST(ScalarMaths, TruncThroughInt32) {
    struct Case {
        float in, out;
    };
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
    EXPECT_TRUE(std::isfinite(qv_FastInvSqrt(0.0f)));
    EXPECT_EQ(0.0f * qv_FastInvSqrt(0.0f), 0.0f);
}

TEST(ValueComparisons, PlainIEEEComponentTests) {
    const qvV2 nan_pair = {0.0f, kNaN};
    EXPECT_FALSE(nan_pair == nan_pair);
    EXPECT_TRUE(nan_pair != nan_pair);
    EXPECT_TRUE((qvV2{-0.0f, 1.0f} == qvV2{0.0f, 1.0f}));
    EXPECT_FALSE((qvV2{-0.0f, 1.0f} != qvV2{0.0f, 1.0f}));
    EXPECT_TRUE((qvV2{1.0f, 2.0f} != qvV2{1.0f, 3.0f}));

    // Strictly in both components; a value can be neither greater nor less.
    EXPECT_TRUE((qvV2{2.0f, 2.0f} > qvV2{1.0f, 1.0f}));
    EXPECT_FALSE((qvV2{2.0f, 1.0f} > qvV2{1.0f, 1.0f}));
    EXPECT_FALSE((qvV2{2.0f, 1.0f} < qvV2{1.0f, 1.0f}));
    EXPECT_TRUE((qvV2{0.0f, 0.0f} < qvV2{1.0f, 1.0f}));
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

    const qvV2 range = {1.0f, 2.0f};
    EXPECT_TRUE(qv_V2_OutsideRange(range, 0.5f));
    EXPECT_TRUE(qv_V2_OutsideRange(range, 2.5f));
    EXPECT_FALSE(qv_V2_OutsideRange(range, 1.0f));
    EXPECT_FALSE(qv_V2_OutsideRange(range, 2.0f));
    EXPECT_TRUE(qv_FloatGreater(2.0f, 1.0f));
    EXPECT_FALSE(qv_FloatGreater(1.0f, 1.0f));

    const qvV3 v = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(qv_V3_DotXZ(v, 10.0f, 100.0f), 310.0f);
    EXPECT_EQ(qv_V3_Dot3(v, 10.0f, 100.0f, 1000.0f), 3210.0f);
}

TEST(TriangleHeight, PlaneHeightAndWindingNormal) {
    const qvV3 a = {0.0f, 1.0f, 0.0f}, b = {4.0f, 3.0f, 0.0f}, c = {0.0f, 5.0f, 4.0f};
    qvV3 n{};
    // On each vertex: that vertex's height.
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt(a, a, b, c, &n), 1.0f);
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt(b, a, b, c, nullptr), 3.0f);
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt(c, a, b, c, nullptr), 5.0f);
    // Inside: the plane y = 1 + x/2 + z; and the normal is unit length and perpendicular to both edges.
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt({1.0f, 100.0f, 1.0f}, a, b, c, &n), 2.5f);
    EXPECT_NEAR(qv_V3_Length(n), 1.0f, 1e-6f);
    EXPECT_NEAR(n.x * 4.0f + n.y * 2.0f, 0.0f, 1e-6f);

    // A horizontal triangle: the normal is (0, ±1, 0) by winding.
    const qvV3 o = {0.0f, 2.0f, 0.0f}, x = {1.0f, 2.0f, 0.0f}, z = {0.0f, 2.0f, 1.0f};
    EXPECT_FLOAT_EQ(qv_Triangle_HeightAt({0.3f, 0.0f, 0.3f}, o, x, z, &n), 2.0f);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, -1.0f);
    EXPECT_EQ(n.z, 0.0f);
    qv_Triangle_HeightAt({0.3f, 0.0f, 0.3f}, o, z, x, &n);
    EXPECT_EQ(n.y, 1.0f);
}

TEST(TriangleHeight, DegenerateTrianglesGiveTheFirstHeightAndAnUpNormal) {
    // A vertical triangle (a line from above): first vertex's height, a finite unit normal.
    const qvV3 a = {0.0f, 1.0f, 0.0f}, b = {1.0f, 2.0f, 0.0f}, c = {0.0f, 7.0f, 0.0f};
    qvV3 n{};
    EXPECT_EQ(qv_Triangle_HeightAt({5.0f, 0.0f, 5.0f}, a, b, c, &n), 1.0f);
    EXPECT_NEAR(qv_V3_Length(n), 1.0f, 1e-6f);
    // All three corners in one point: zero cross product.
    EXPECT_EQ(qv_Triangle_HeightAt({5.0f, 0.0f, 5.0f}, a, a, a, &n), 1.0f);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 1.0f);
    EXPECT_EQ(n.z, 0.0f);
}

}  // namespace
