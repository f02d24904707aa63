// Value-type members and the shared constants that are reached through accessors.
#include "engine/maths/vector/qv_MathsTypes.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_LittleEndian.h"

#include <cmath>

namespace {
// Float form of 1/255 used to widen colour bytes.
constexpr float kQvByteToUnit = 0.003921569f;

const qvV2 kGQvV2Half = {0.5f, 0.5f};
const qvV2 kGQvV2UnitY = {0.0f, 1.0f};
const qvV2 kGQvV2UnitX = {1.0f, 0.0f};
}  // namespace

// (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). A NaN component fails the threshold test
// below, so it spreads to all three components instead of giving the fallback.
qvV3& qvV3::Normalise() {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length < kQvEpsilon) {
        x = 0.0f;
        y = 0.0f;
        z = 1.0f;
        return *this;
    }
    const float inv = 1.0f / length;
    x *= inv;
    y *= inv;
    z *= inv;
    return *this;
}

// Byte 0x80 widens to about 0.50196, and 0xFF to exactly 1 once the product is rounded to a float.
qvColour& qvColour::FromARGB(std::uint32_t word) {
    r = static_cast<float>((word >> 16) & 0xFFu) * kQvByteToUnit;
    g = static_cast<float>((word >> 8) & 0xFFu) * kQvByteToUnit;
    b = static_cast<float>(word & 0xFFu) * kQvByteToUnit;
    a = static_cast<float>((word >> 24) & 0xFFu) * kQvByteToUnit;
    return *this;
}

qvColour& qvColour::FromBGRABytes(const std::uint8_t* bytes) {
    return FromARGB(QV::LittleEndian::ReadU32(bytes));
}

namespace {

// 0.5 scales to 127.5 and packs as 127. The upper bound is tested before the cast because
// converting a float beyond the integer's range is undefined; with at most 255 here, the shifted
// bytes in Pack cannot overlap.
std::uint32_t PackByte(float unit) {
    const float scaled = unit * 255.0f;
    if (!(scaled > 0.0f)) return 0;  // negative and NaN channels pack as 0
    return scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
}

std::uint32_t Pack(float r, float g, float b, float a) {
    return (PackByte(a) << 24) | (PackByte(r) << 16) | (PackByte(g) << 8) | PackByte(b);
}

}  // namespace

std::uint32_t qvColour::ToARGB() const { return Pack(r, g, b, a); }

// Alpha counts towards the largest channel and is divided like the rest: (2, 0.5, 1, 1) gives
// scale 2 and the word 0x7FFF3F7F. Either output may be null.
void qvColour::ToARGBWithScale(std::uint32_t* packed, float* scale) const {
    const float largest = std::fmax(std::fmax(std::fmax(r, g), std::fmax(b, a)), 1.0f);
    const auto unit = [largest](float channel) { return std::fmin(channel / largest, 1.0f); };
    if (scale) *scale = largest;
    if (packed) *packed = Pack(unit(r), unit(g), unit(b), unit(a));
}

// t is not clamped, so values outside 0 to 1 extrapolate. Each channel is finished before the next
// is read, so out may be from or to.
void qvColour::Lerp(const qvColour& from, const qvColour& to, float t, qvColour* out) {
    QV_ASSERT_MSG(out, "Lerp needs its colour");
    out->r = from.r * (1.0f - t) + to.r * t;
    out->g = from.g * (1.0f - t) + to.g * t;
    out->b = from.b * (1.0f - t) + to.b * t;
    out->a = from.a * (1.0f - t) + to.a * t;
}

// 0.5 becomes about 0.218; a negative channel becomes NaN, as pow has no real result there for a
// fractional exponent.
void qvColour::ApplyGamma22() {
    r = static_cast<float>(std::pow(static_cast<double>(r), 2.2));
    g = static_cast<float>(std::pow(static_cast<double>(g), 2.2));
    b = static_cast<float>(std::pow(static_cast<double>(b), 2.2));
}

const qvV2* qv_V2_Half() { return &kGQvV2Half; }
const qvV2* qv_V2_UnitY() { return &kGQvV2UnitY; }
const qvV2* qv_V2_UnitX() { return &kGQvV2UnitX; }
