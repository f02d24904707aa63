// Colour conversions.
#include "engine/maths/vector/qv_Colour.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>

namespace {

// The negated test sends a NaN to 0 along with zero and negative values, before the cast could
// meet them. The fraction is dropped, not rounded: 254.9 gives 254.
std::uint32_t ClampByte(double value) {
    if (!(value > 0.0)) return 0;
    return value >= 255.0 ? 255u : static_cast<std::uint32_t>(value);
}

// Nothing is masked here, so each argument must already be within 0..255 or it would run into the
// channel above.
std::uint32_t Pack(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Truncates as ClampByte does: 0.5 gives 127.5 and so 127.
std::uint32_t Unit255(float unit) { return ClampByte(static_cast<double>(std::clamp(unit, 0.0f, 1.0f)) * 255.0); }

// One channel of a hue, x being the hue in degrees shifted by the caller. The value climbs from m1
// to m2 over 0..60, holds m2 to 180, falls back by 240 and stays at m1. A single wrap is enough
// because hues of 0..360 shifted by 120 stay within -120..480.
float HslChannel(float m1, float m2, float x) {
    if (x > 360.0f) x -= 360.0f;
    if (x < 0.0f) x += 360.0f;
    if (x < 60.0f) return m1 + (m2 - m1) * x * 0.016666668f;
    if (x < 180.0f) return m2;
    if (x < 240.0f) return m1 + (m2 - m1) * (240.0f - x) * 0.016666668f;
    return m1;
}

}  // namespace

std::uint32_t qv_ARGB_ScalePercent(std::uint32_t argb, std::int32_t percent) {
    const auto scale = [percent](std::uint32_t byte) {
        // The 64-bit product cannot overflow for any percent, and clamping before the cast keeps a
        // negative percent from wrapping: 200 at 150 gives 300 and so 255, at -10 it gives 0.
        const std::int64_t value = static_cast<std::int64_t>(byte) * percent / 100;
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 255));
    };
    return Pack(255, scale((argb >> 16) & 0xFF), scale((argb >> 8) & 0xFF), scale(argb & 0xFF));
}

// The shift pushes each channel's lowest bit into the top of the channel below, and the mask
// removes it: 0x0001FF becomes 0x0000FF, then 0x00007F.
std::uint32_t qv_ARGB_Halve(std::uint32_t argb) { return (argb & 0xFF000000u) | ((argb >> 1) & 0x7F7F7Fu); }

std::uint32_t qv_ARGB_FromYUV(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t alpha) {
    // Black sits at y = 16 and neutral chroma at 128. With neutral chroma, y = 235 gives 1.164 x
    // 219 = 254.9, packed as 254; y below 16 goes negative and is clamped to 0.
    const double luma = 1.164 * (y - 16.0);
    const double cr = v - 128.0;
    const double cb = u - 128.0;
    return Pack(alpha, ClampByte(luma + 1.596 * cr), ClampByte(luma - 0.813 * cr - 0.391 * cb),
                                  ClampByte(luma + 2.018 * cb));
}

std::uint32_t qv_RGB_FromYUV(std::uint8_t y, std::uint8_t u, std::uint8_t v) { return qv_ARGB_FromYUV(y, u, v, 255); }

std::uint32_t qv_ARGB_FromHSL(std::uint8_t h, std::uint8_t s, std::uint8_t l, std::uint8_t alpha) {
    const float lf = l / 255.0f;
    const float sf = s / 255.0f;
    const float m2 = lf <= 0.5f ? lf * (1.0f + sf) : lf + sf - lf * sf;
    // m2 is 0 only for lightness 0. Leaving here avoids the division by m2 below, and the whole
    // word is 0, alpha included.
    if (m2 <= 0.0f) return 0;
    const float hf = 6.0f * h / 255.0f;
    // Six sectors round the circle, with f the position inside one. Hue 85 gives hf = 2, so sector
    // 2 with f = 0: green at m2, red and blue at m1.
    const int sector = static_cast<int>(hf);
    const float f = hf - static_cast<float>(sector);
    const float m1 = 2.0f * lf - m2;
    const float x = (m2 - m1) / m2 * m2 * f;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    switch (sector) {
        case 0: r = m2; g = m1 + x; b = m1; break;
        case 1: r = m2 - x; g = m2; b = m1; break;
        case 2: r = m1; g = m2; b = m1 + x; break;
        case 3: r = m1; g = m2 - x; b = m2; break;
        case 4: r = m1 + x; g = m1; b = m2; break;
        case 5: r = m2; g = m1; b = m2 - x; break;
        default: break;  // hue 255 is sector 6: black
    }
    return Pack(alpha, Unit255(r), Unit255(g), Unit255(b));
}

std::uint32_t qv_RGB_FromHSL(std::uint8_t h, std::uint8_t s, std::uint8_t l) { return qv_ARGB_FromHSL(h, s, l, 255); }

void qv_HSL_FromRGB(float r, float g, float b, float* h, float* s, float* l) {
    QV_ASSERT_MSG(h && s, "qv_HSL_FromRGB needs its number h and number s");
    QV_ASSERT_MSG(l, "qv_HSL_FromRGB needs its number");
    const float high = std::max({r, g, b});
    const float low = std::min({r, g, b});
    *l = (high + low) * 0.5f;
    // A grey has no hue, and d would be 0 in the divisions below.
    if (high == low) {
        *h = 0.0f;
        *s = 0.0f;
        return;
    }
    const float d = high - low;
    *s = *l <= 0.5f ? d / (high + low) : d / (2.0f - high - low);
    float hue;
    // The largest channel picks the 120-degree third of the circle, and the other two place the
    // hue around its centre. With red largest and blue above green the hue is negative: (1, 0,
    // 0.5) gives -30, wrapped to 330.
    if (r == high) hue = (g - b) / d;
    else if (g == high) hue = 2.0f + (b - r) / d;
    else hue = 4.0f + (r - g) / d;
    hue *= 60.0f;
    if (hue < 0.0f) hue += 360.0f;
    *h = hue;
}

void qv_RGB_FromHSLFloat(float h, float s, float l, float* r, float* g, float* b) {
    QV_ASSERT_MSG(r && g && b, "qv_RGB_FromHSLFloat needs its number r and number g and number b");
    // m2 is the largest channel and m1 the smallest, with l halfway between them. Hue 120 with s =
    // 1 and l = 0.5 has m2 = 1 and m1 = 0, and reads the curve at 240, 120 and 0: pure green.
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    if (s == 0.0f) {
        *r = *g = *b = l;
        return;
    }
    *r = HslChannel(m1, m2, h + 120.0f);
    *g = HslChannel(m1, m2, h);
    *b = HslChannel(m1, m2, h - 120.0f);
}

std::uint32_t qv_Luminance(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // The sum is neither masked nor clamped; (0, 255, 0) gives 149.685 and so 149.
    return static_cast<std::uint32_t>(0.299 * r + 0.587 * g + 0.114 * b);
}

std::uint32_t qv_ColourGradient_Sample(const std::uint32_t* gradient, float position) {
    if (!gradient || gradient[0] == 0) return 0;
    const std::int64_t n = gradient[0];
    std::int64_t i = static_cast<std::int64_t>(static_cast<double>(n) * position / 100.0);
    // Position 100 computes i = n, one past the last entry, so it is held at n - 1. There j equals
    // i and the blend returns that entry whatever f is.
    i = std::clamp<std::int64_t>(i, 0, n - 1);
    const std::int64_t j = std::min(i + 1, n - 1);
    // Entry spacing in whole positions, at least 1 so the division below is never by 0. With n = 4
    // the step is 25, and position 30 gives i = 1 and f = 0.2. With n = 3 the step is 33, so f can
    // pass 1 slightly; Unit255 clamps what that yields.
    const std::int64_t step = std::max<std::int64_t>(100 / n, 1);
    const float f = (position - static_cast<float>(i * step)) / static_cast<float>(step);
    const std::uint32_t from = gradient[1 + i];
    const std::uint32_t to = gradient[1 + j];
    const auto channel = [&](int shift) {
        const float a = static_cast<float>((from >> shift) & 0xFF) / 255.0f;
        const float b = static_cast<float>((to >> shift) & 0xFF) / 255.0f;
        return Unit255(a * (1.0f - f) + b * f);
    };
    return Pack(channel(24), channel(16), channel(8), channel(0));
}
