// Half-precision conversions: known encodings both ways, rounding to nearest even, overflow and
// underflow, and every half surviving a round trip through single precision.
#include "engine/maths/vector/qv_Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

TEST(Half, KnownValuesConvertBothWays) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const Case cases[] = {
        {0.0f, 0x0000},      {-0.0f, 0x8000},      {1.0f, 0x3C00},          {0.5f, 0x3800},
        {-2.0f, 0xC000},     {65504.0f, 0x7BFF},   {5.9604645e-8f, 0x0001},  {6.1035156e-5f, 0x0400},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_FloatToHalf(c.value), c.half) << c.value;
        EXPECT_EQ(qv_HalfToFloat(c.half), c.value) << std::hex << c.half;
    }
}

TEST(Half, RoundsToNearestEvenAndSaturatesAtTheRangeEnds) {
    // 1 + 2^-11 lies half-way between 1 and the next half: ties go to the even mantissa (1).
    EXPECT_EQ(qv_FloatToHalf(1.0f + 0.00048828125f), 0x3C00);
    // 1 + 3 x 2^-11 lies half-way between mantissas 1 and 2: it goes to 2.
    EXPECT_EQ(qv_FloatToHalf(1.0f + 3.0f * 0.00048828125f), 0x3C02);
    EXPECT_EQ(qv_FloatToHalf(65520.0f), 0x7C00) << "rounds past the largest half to infinity";
    EXPECT_EQ(qv_FloatToHalf(1e10f), 0x7C00);
    EXPECT_EQ(qv_FloatToHalf(-1e-10f), 0x8000) << "below the smallest subnormal: signed zero";
    EXPECT_EQ(qv_FloatToHalf(2.9802322e-8f * 1.5f), 0x0001) << "above half the smallest subnormal rounds up";
    const std::uint16_t nan = qv_FloatToHalf(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x3FF, 0);
}

TEST(Half, EveryFiniteHalfSurvivesARoundTrip) {
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const auto half = static_cast<std::uint16_t>(h);
        if ((half & 0x7C00) == 0x7C00) continue;
        ASSERT_EQ(qv_FloatToHalf(qv_HalfToFloat(half)), half) << std::hex << h;
    }
}
