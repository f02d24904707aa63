// The generator's seeding and its integer draws over wide ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/maths/random/qv_Random.h"
#include "engine/system/platform/qv_SystemFrame.h"

TEST(RandomGenerator, SeedMixesAddressAndFrameCount) {
    QV::Random generator;
    std::uint32_t address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&generator));
    if ((address & 0x80000000u) != 0) address += 1;
    EXPECT_EQ(generator.GetSeed(), address ^ qv_System_GetFrameCount());
}

TEST(RandomGenerator, WideRangesUseTheFullProduct) {
    // Ranges past 131072 values would overflow a 32-bit product; the 64-bit product keeps every draw in
    // range and spreads it over the whole span.
    struct Case {
        std::int32_t a, b;
    };
    const Case cases[] = {{0, 1000000}, {-2000000000, 2000000000},
                          {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}};
    for (const Case& c : cases) {
        QV::Random generator(99u);
        std::int64_t lowest = c.b, highest = c.a;
        for (int i = 0; i < 2000; ++i) {
            const std::int32_t v = generator.GetInt(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LE(v, c.b);
            lowest = v < lowest ? v : lowest;
            highest = v > highest ? v : highest;
        }
        const double span = static_cast<double>(c.b) - static_cast<double>(c.a);
        EXPECT_LT(static_cast<double>(lowest - c.a), span * 0.01) << c.a;
        EXPECT_GT(static_cast<double>(highest - c.a), span * 0.99) << c.a;
    }
    // Exact value: seed 0 steps to output 38; (1000001·38) >> 15 = 1159.
    QV::Random from_zero(0u);
    EXPECT_EQ(from_zero.GetInt(1000000, 0), 1159);
    // Small ranges are unchanged by the wider product.
    QV::Random wide(12345u), narrow(12345u);
    for (int i = 0; i < 100; ++i) {
        std::uint32_t state = narrow.GetSeed();
        const std::uint32_t out = qv_Random_Step(&state);
        narrow.SetSeed(state);
        EXPECT_EQ(wide.GetInt(-50, 130000), static_cast<std::int32_t>(-50 + ((130051u * out) >> 15)));
    }
}
