// Colour conversions: packing float colours, percent scaling and halving, YUV, HSL both ways, luminance
// and gradients.
#include "engine/maths/vector/qv_Colour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv_colour_test {

// Pins the colour conversions to exact packed values where they work in integers and to tolerances
// where they work in floats. Packed colours are ARGB with alpha in the top byte. Many expected
// values depend on fractions being dropped rather than rounded, so a change of rounding shows up
// here as a difference of one in a channel.
TEST(Colour, FloatColoursPackAndScale) {
    qvColour c{};
    c.FromARGB(0x80FF4000u);
    EXPECT_EQ(c.ToARGB(), 0x80FF4000u);
    std::uint32_t packed = 0;
    float scale = 0.0f;
    qvColour bright{2.0f, 1.0f, 0.5f, 1.0f};
    // All channels, alpha included, are divided by the largest, 2, which is returned as the scale.
    // Green becomes 0.5, or 127.5, stored as 127.
    bright.ToARGBWithScale(&packed, &scale);
    EXPECT_FLOAT_EQ(scale, 2.0f);
    EXPECT_EQ(packed, (127u << 24) | (255u << 16) | (127u << 8) | 63u);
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
    EXPECT_FLOAT_EQ(gamma.a, 0.5f);
}

TEST(Colour, PackedHelpers) {
    EXPECT_EQ(qv_ARGB_Halve(0xFFFFFFFFu), 0xFF7F7F7Fu);
    // Red saturates at 255, green goes from 128 to 192 (0xC0), and alpha comes out opaque although
    // the input's was 0.
    EXPECT_EQ(qv_ARGB_ScalePercent(0x00FF8000u, 150), 0xFFFFC000u);
    EXPECT_EQ(qv_ARGB_ScalePercent(0x00FF8000u, -10), 0xFF000000u);
    EXPECT_EQ(qv_Luminance(255, 255, 255), 255u);
    EXPECT_EQ(qv_Luminance(100, 0, 0), 29u);
}

TEST(Colour, YuvAndHsl) {
    EXPECT_EQ(qv_RGB_FromYUV(16, 128, 128), 0xFF000000u);
    EXPECT_EQ(qv_RGB_FromYUV(235, 128, 128), 0xFFFEFEFEu);
    EXPECT_EQ(qv_ARGB_FromYUV(255, 255, 255, 0x40) >> 24, 0x40u);
    EXPECT_EQ(qv_ARGB_FromYUV(255, 255, 255, 0x40) & 0xFF, 255u) << "clamped";

    const std::uint32_t red = qv_RGB_FromHSL(0, 255, 128);
    EXPECT_EQ(red >> 24, 255u);
    EXPECT_GE((red >> 16) & 0xFF, 254u);
    EXPECT_LE((red >> 8) & 0xFF, 1u);
    EXPECT_LE(red & 0xFF, 1u);
    EXPECT_EQ(qv_RGB_FromHSL(255, 255, 128), 0xFF000000u) << "hue 255 is black";
    // Unlike the black above, this result has zero alpha as well.
    EXPECT_EQ(qv_RGB_FromHSL(10, 10, 0), 0u) << "no lightness";

    float r, g, b;
    qv_RGB_FromHSLFloat(0.0f, 1.0f, 0.5f, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(g, 0.0f);
    EXPECT_FLOAT_EQ(b, 0.0f);
    float h, s, l;
    // Green, red and blue are the largest channel in turn, so each hue sector is exercised.
    for (const qvColour& c : {qvColour{0.2f, 0.6f, 0.4f, 1}, qvColour{0.9f, 0.1f, 0.5f, 1}, qvColour{0.3f, 0.3f, 0.8f, 1}}) {
        qv_HSL_FromRGB(c.r, c.g, c.b, &h, &s, &l);
        qv_RGB_FromHSLFloat(h, s, l, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-5f);
        EXPECT_NEAR(g, c.g, 1e-5f);
        EXPECT_NEAR(b, c.b, 1e-5f);
    }
    // Grey has no spread between channels, so hue and saturation must be 0 instead of coming from
    // a division by zero.
    qv_HSL_FromRGB(0.5f, 0.5f, 0.5f, &h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(l, 0.5f);
}

TEST(Colour, GradientSamples) {
    // The first element is the entry count; the colours follow it.
    const std::uint32_t two[] = {2, 0xFF000000u, 0x00FFFFFFu};
    EXPECT_EQ(qv_ColourGradient_Sample(two, 100.0f), 0x00FFFFFFu);
    EXPECT_EQ(qv_ColourGradient_Sample(two, 0.0f), 0xFF000000u);
    const std::uint32_t three[] = {3, 0xFF000000u, 0xFF0000FFu, 0xFF00FF00u};
    // Step 33: position 16.5 is halfway between the first two entries.
    EXPECT_EQ(qv_ColourGradient_Sample(three, 16.5f), 0xFF00007Fu);
    const std::uint32_t empty[] = {0};
    EXPECT_EQ(qv_ColourGradient_Sample(empty, 50.0f), 0u);
    // One slot for the count plus 201 colours. A whole-number step over 100 positions would be 0
    // here and must not be used as a divisor.
    std::uint32_t many[202] = {201};
    for (int i = 1; i <= 201; ++i) many[i] = 0xFF00FF00u;
    EXPECT_EQ(qv_ColourGradient_Sample(many, 50.0f), 0xFF00FF00u) << "more entries than positions";
}

}  // namespace qv_colour_test
