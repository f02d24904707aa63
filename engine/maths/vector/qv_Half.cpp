// Half-precision conversions, by bits (no dependence on the compiler's _Float16 support).
#include "engine/maths/vector/qv_Half.h"

#include <cstring>

namespace {

std::uint32_t BitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FloatOf(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

std::uint16_t qv_FloatToHalf(float value) {
    const std::uint32_t bits = BitsOf(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF) {
        // Keep NaNs NaN even when their payload lies below the ten bits a half keeps.
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? (0x200u | (mantissa >> 13)) : 0u));
    }
    const int unbiased = static_cast<int>(exponent) - 127;
    if (unbiased > 15) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (unbiased < -25) return sign;
    std::uint32_t shift = 13;
    std::uint32_t halfExponent = 0;
    if (unbiased < -14) {
        // Subnormal half: the implicit bit joins the mantissa, which moves further right.
        mantissa |= 0x800000u;
        shift = static_cast<std::uint32_t>(13 + (-14 - unbiased));
    } else {
        halfExponent = static_cast<std::uint32_t>(unbiased + 15);
    }
    std::uint32_t result = (halfExponent << 10) | (mantissa >> shift);
    const std::uint32_t dropped = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    // A carry out of the mantissa correctly steps the exponent (up to infinity).
    if (dropped > halfway || (dropped == halfway && (result & 1u))) ++result;
    return static_cast<std::uint16_t>(sign | result);
}

float qv_HalfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0x1F) return FloatOf(sign | 0x7F800000u | (mantissa << 13));
    if (exponent == 0) {
        const float magnitude = static_cast<float>(mantissa) * (1.0f / 16777216.0f);
        return sign ? -magnitude : magnitude;
    }
    return FloatOf(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}
