/*
 * Turns 3-vectors into compact integer codes and back, one axis at a time. The box forms do the
 * work, and the range and wide forms hand them a cube. Codes carry no range of their own, so a
 * reader must pass the same low and high as the writer.
 */
#include "engine/maths/vector/qv_VectorPack.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kQvMask21 = 0x1FFFFF;
constexpr std::uint32_t kQvMask11 = 0x7FF;
constexpr int kQvYLowBits = 11;  // of y, in word 0 above x
constexpr int kQvZShift = 10;    // z sits above y's high 10 bits in word 1
constexpr float kQvWideReach = 10000.0f;

// Taking the min and max lets a range run backwards; low and high must differ, as their difference
// is the divisor. In -1..1, 0 gives 1048575.5, cut to 1048575, which unpacks to exactly 0.
std::uint32_t qvPack21(float v, float low, float high) {
    v = std::clamp(v, std::min(low, high), std::max(low, high));
    return static_cast<std::uint32_t>((v - low) * static_cast<float>(kQvPack21Steps) / (high - low) + 0.5f) & kQvMask21;
}

float qvUnpack21(std::uint32_t q, float low, float high) {
    return low + static_cast<float>(q) * (high - low) / static_cast<float>(kQvPack21Steps);
}

// Undoes qv_Pack21_Join. A y of 3000 was stored as 952 in word 0 and 1 in word 1, and 952 + (1 <<
// 11) is 3000 again.
void qvSplit21(const std::uint32_t words[2], std::uint32_t q[3]) {
    q[0] = words[0] & kQvMask21;
    q[1] = (words[0] >> 21) | ((words[1] & 0x3FF) << kQvYLowBits);
    q[2] = (words[1] >> kQvZShift) & kQvMask21;
}

// The top of the range gives 65534.5, cut to 65534, so the code fits 16 bits and 65535 is not
// produced.
std::uint16_t qvPack16(float v, float low, float high) {
    v = std::clamp(v, std::min(low, high), std::max(low, high));
    return static_cast<std::uint16_t>((v - low) / (high - low) * static_cast<float>(kQvPack16Steps) + 0.5f);
}

float qvUnpack16(std::uint16_t q, float low, float high) {
    return low + static_cast<float>(q) / static_cast<float>(kQvPack16Steps) * (high - low);
}

}  // namespace

void qv_Pack21_Join(std::uint32_t out[2], std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // Masking keeps an oversized code from spilling into its neighbour's bits.
    x &= kQvMask21;
    y &= kQvMask21;
    z &= kQvMask21;
    out[0] = x | ((y & kQvMask11) << 21);
    out[1] = (y >> kQvYLowBits) | (z << kQvZShift);
}

void qv_V3_Pack21InBox(std::uint32_t out[2], const qvV3& v, const qvV3& low, const qvV3& high) {
    qv_Pack21_Join(out, qvPack21(v.x, low.x, high.x), qvPack21(v.y, low.y, high.y), qvPack21(v.z, low.z, high.z));
}

qvV3 qv_V3_Unpack21InBox(const std::uint32_t words[2], const qvV3& low, const qvV3& high) {
    std::uint32_t q[3];
    qvSplit21(words, q);
    return {qvUnpack21(q[0], low.x, high.x), qvUnpack21(q[1], low.y, high.y), qvUnpack21(q[2], low.z, high.z)};
}

void qv_V3_Pack21InRange(std::uint32_t out[2], const qvV3& v, float low, float high) {
    qv_V3_Pack21InBox(out, v, {low, low, low}, {high, high, high});
}

qvV3 qv_V3_Unpack21InRange(const std::uint32_t words[2], float low, float high) {
    return qv_V3_Unpack21InBox(words, {low, low, low}, {high, high, high});
}

void qv_V3_Pack16InBox(std::uint16_t out[3], const qvV3& v, const qvV3& low, const qvV3& high) {
    out[0] = qvPack16(v.x, low.x, high.x);
    out[1] = qvPack16(v.y, low.y, high.y);
    out[2] = qvPack16(v.z, low.z, high.z);
}

qvV3 qv_V3_Unpack16InBox(const std::uint16_t values[3], const qvV3& low, const qvV3& high) {
    return {qvUnpack16(values[0], low.x, high.x), qvUnpack16(values[1], low.y, high.y),
            qvUnpack16(values[2], low.z, high.z)};
}

qvV3 qv_V3_Unpack16InRange(const std::uint16_t values[3], float low, float high) {
    return qv_V3_Unpack16InBox(values, {low, low, low}, {high, high, high});
}

// One step is 20000 / 65534, about 0.305 units. Unpack with -10000 and 10000.
void qv_V3_Pack16Wide(std::uint16_t out[3], const qvV3& v) {
    qv_V3_Pack16InBox(out, v, {-kQvWideReach, -kQvWideReach, -kQvWideReach}, {kQvWideReach, kQvWideReach, kQvWideReach});
}
