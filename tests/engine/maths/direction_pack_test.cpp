// Three-byte directions: the decoder's order codes and signs, and packing that decodes back.
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_DirectionPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// Decodes three-byte directions whose answers are known, then packs directions and checks that
// decoding gives them back. The first byte holds an order code and the signs, and the later bytes
// hold angles. The decoder is pinned down first, because the round trips use it to judge the
// packer.
TEST(DirectionPack, OrderCodesAndSignBitsPlaceTheMagnitudes) {
    const struct {
        std::uint8_t bytes[3];
        qvV3 expected;
    } cases[] = {
        {{0x00, 0, 0}, {1, 0, 0}},  {{0x80, 0, 0}, {-1, 0, 0}}, {{0x01, 0, 0}, {1, 0, 0}},
        {{0x02, 0, 0}, {0, 1, 0}},  {{0x04, 0, 0}, {0, 0, 1}},  {{0x24, 0, 0}, {0, 0, -1}},
        {{0x0F, 0, 0}, {1, 0, 0}},  // codes above 5 read as 0
    };
    for (const auto& c : cases) EXPECT_TRUE(QvV3Near(qv_V3_UnpackDirection(c.bytes), c.expected, 1e-6f)) << int(c.bytes[0]);

    // t1 = 128/256 radians: C = sin 0.5 on the axis the code gives it (code 3: x).
    const std::uint8_t half[3] = {0x03, 128, 0};
    // Sine 0.5 (0.479) goes to x and cosine 0.5 (0.878) to y, while the zero third byte leaves z
    // at 0.
    const qvV3 v = qv_V3_UnpackDirection(half);
    EXPECT_NEAR(v.x, std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(v.y, std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
}

TEST(DirectionPack, PackedDirectionsDecodeToWithinTheAngleStep) {
    std::mt19937 random(7);
    std::normal_distribution<float> gauss;
    for (int i = 0; i < 2000; ++i) {
        qvV3 v{gauss(random), gauss(random), gauss(random)};
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (length < 1e-3f) continue;
        v = {v.x / length, v.y / length, v.z / length};
        std::uint8_t bytes[3];
        qv_V3_PackDirection(v, bytes);
        // One angle step is 1/256, about 0.0039, so 0.006 allows roughly one and a half steps.
        ASSERT_TRUE(QvV3Near(qv_V3_UnpackDirection(bytes), v, 0.006f)) << i;
    }
    for (const qvV3& axis : {qvV3{0, 0, -3}, qvV3{0, 2, 0}, qvV3{-1, 0, 0}}) {
        std::uint8_t bytes[3];
        qv_V3_PackDirection(axis, bytes);
        // Only one component is non-zero, so the absolute sum is the length.
        const float length = std::fabs(axis.x + axis.y + axis.z);
        EXPECT_TRUE(QvV3Near(qv_V3_UnpackDirection(bytes), {axis.x / length, axis.y / length, axis.z / length}, 1e-6f));
    }
    std::uint8_t zero[3];
    qv_V3_PackDirection({0, 0, 0}, zero);
    EXPECT_TRUE(QvV3Near(qv_V3_UnpackDirection(zero), {1, 0, 0}, 0.0f));
}
