/*
 * Turns floats into integer codes over a known range and back again. A pack limits the value,
 * scales it to a step count, lets qvRound add the signed half and truncates with the integer cast,
 * so the rounding is complete only after that cast. The codes do not carry their range, so an
 * unpack must be given the same one as its pack. Multiplication and division come in different
 * orders in different functions, and changing an order can change the resulting bits.
 */
#include "engine/maths/vector/qv_ScalarPack.h"

#include <algorithm>

namespace {

constexpr float kQv2To30 = 1073741824.0f;
constexpr float kQv2To31 = 2147483648.0f;
constexpr std::int32_t kQvPack31Top = (1 << 30) - 1;
constexpr std::uint32_t kQvMask31 = 0x7FFFFFFF;
constexpr float kQv126Range = 10000.0f;

// + 0.5 and truncation toward zero, - 0.5 for a negative value.
float qvRound(float v) { return v < 0.0f ? v - 0.5f : v + 0.5f; }

// std::clamp needs its lower bound first, so the ends are sorted here and a reversed range works:
// 7 over 10..0 gives (7 - 10) / (0 - 10) = 0.3 of the steps.
float qvClampRange(float v, float low, float high) { return std::clamp(v, std::min(low, high), std::max(low, high)); }

// Codes over low..high with the given number of steps (the float sum in the order written).
std::int32_t qvPackLinear(float v, float low, float high, float steps) {
    v = qvClampRange(v, low, high);
    // Divides before multiplying, unlike qv_Scalar_Pack21. low and high must differ, since their
    // difference is the divisor.
    return static_cast<std::int32_t>(qvRound((v - low) / (high - low) * steps));
}

}  // namespace

std::uint32_t qv_Scalar_Pack21(float v, float low, float high) {
    v = qvClampRange(v, low, high);
    // The step count 2097150 is even, so the middle of the range has its own code: 0 over -1..1
    // gives 1048575 and unpacks to exactly 0.
    return static_cast<std::uint32_t>(qvRound((v - low) * 2097150.0f / (high - low))) & 0x1FFFFF;
}

float qv_Scalar_Unpack21(std::uint32_t q, float low, float high) {
    return low + static_cast<float>(q & 0x1FFFFF) * (high - low) / 2097150.0f;
}

std::uint32_t qv_Scalar_Pack31(float v, float r) {
    v = std::clamp(v, -r, r);
    // At v = r the product is 2^30, one past the largest positive 31-bit code. The limit is
    // applied in double because a float cannot hold 2^30 - 1.
    const auto q = static_cast<std::int32_t>(std::min<double>(qvRound(v / r * kQv2To30), double{kQvPack31Top}));
    return static_cast<std::uint32_t>(q) & kQvMask31;
}

float qv_Scalar_Unpack31(std::uint32_t q, float r) {
    // Bit 30 is the sign: moved to bit 31 and shifted back arithmetically.
    const std::int32_t value = static_cast<std::int32_t>(q << 1) >> 1;
    // The top code 2^30 - 1 becomes 2^30 when converted to float, so r comes back whole.
    return static_cast<float>(value) * r / kQv2To30;
}

std::int32_t qv_Scalar_Pack32(float v, float r) {
    v = std::clamp(v, -r, r);
    // ±2^31 is exact in a float; the top end is one short of it.
    const double q = std::clamp<double>(qvRound(v / r * kQv2To31), -2147483648.0, 2147483647.0);
    return static_cast<std::int32_t>(q);
}

float qv_Scalar_Unpack32(std::int32_t q, float r) { return static_cast<float>(q) * r / kQv2To31; }

std::uint32_t qv_Scalar_Pack12(float v, float low, float high) {
    return static_cast<std::uint32_t>(qvPackLinear(v, low, high, 4094.0f));
}

float qv_Scalar_Unpack12(std::uint32_t q, float low, float high) {
    return low + static_cast<float>(q & 0xFFF) / 4094.0f * (high - low);
}

std::uint32_t qv_Scalar_Pack14(float v, float low, float high) {
    return static_cast<std::uint32_t>(qvPackLinear(v, low, high, 16382.0f));
}

float qv_Scalar_Unpack14(std::uint32_t q, float low, float high) {
    return low + static_cast<float>(q & 0x3FFF) / 16382.0f * (high - low);
}

std::uint8_t qv_Scalar_Pack6Steps(float v, float low, float high) {
    v = qvClampRange(v, low, high);
    return static_cast<std::uint8_t>(qvRound((v - low) * 6.0f / (high - low)));
}

float qv_Scalar_Unpack6Steps(std::uint32_t q, float low, float high) {
    // The mask keeps the whole byte, so a code above 6 lands beyond high: 12 over 0..1 gives 2.
    return low + static_cast<float>(q & 0xFF) * (high - low) / 6.0f;
}

std::uint8_t qv_Scalar_Pack30Steps(float v, float low, float high) {
    v = qvClampRange(v, low, high);
    return static_cast<std::uint8_t>(qvRound((v - low) * 30.0f / (high - low)));
}

float qv_Scalar_Unpack30Steps(std::uint32_t q, float low, float high) {
    return low + static_cast<float>(q & 0xFF) * (high - low) / 30.0f;
}

std::uint8_t qv_Scalar_Pack126Steps(float v) {
    v = std::clamp(v, 0.0f, kQv126Range);
    // The middle survives the round trip: 5000 gives 63, and 63 * 10000 / 126 is 5000.
    return static_cast<std::uint8_t>(qvRound(v * 126.0f / kQv126Range));
}

float qv_Scalar_Unpack126Steps(std::uint32_t q) { return static_cast<float>(q & 0xFF) * kQv126Range / 126.0f; }

std::int32_t qv_Scalar_PackSteps(float v, float low, float high, int steps) {
    return qvPackLinear(v, low, high, static_cast<float>(steps));
}

std::uint8_t qv_Scalar_PackUnitTo6(float v) {
    if (v > 1.0f) return 6;
    if (v < 0.0f) return 0;
    return static_cast<std::uint8_t>(qvRound(v * 6.0f));
}

float qv_Scalar_Unpack6(std::uint32_t q) { return static_cast<float>(q & 0xFF) / 6.0f; }

std::uint8_t qv_Scalar_PackAboveFloor(float v, float floor) {
    const float kept = std::max(floor, std::min(v, 1.0f)) - floor;
    // floor must be below 1. With floor 0.5, v = 0.75 keeps 0.25 and gives 0.25 * 254 / 0.5 = 127;
    // anything at or below floor gives 0.
    return static_cast<std::uint8_t>(qvRound(kept * 254.0f / (1.0f - floor)));
}
