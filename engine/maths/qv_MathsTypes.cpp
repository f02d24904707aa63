// Value-type members and the shared constants that are reached through accessors.
#include "engine/maths/qv_MathsTypes.h"

#include <cmath>

namespace {
// Float form of 1/255 used to widen colour bytes.
constexpr float kQvByteToUnit = 0.003921569f;

const qvV2 g_qv_v2_half = {0.5f, 0.5f};
const qvV2 g_qv_v2_unit_y = {0.0f, 1.0f};
const qvV2 g_qv_v2_unit_x = {1.0f, 0.0f};
}  // namespace

// Scales the vector to length 1 in place. One shorter than kQvEpsilon becomes (0, 0, 1), which
// avoids dividing by zero; (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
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

qvColour& qvColour::FromARGB(std::uint32_t word) {
    r = static_cast<float>((word >> 16) & 0xFFu) * kQvByteToUnit;
    g = static_cast<float>((word >> 8) & 0xFFu) * kQvByteToUnit;
    b = static_cast<float>(word & 0xFFu) * kQvByteToUnit;
    a = static_cast<float>((word >> 24) & 0xFFu) * kQvByteToUnit;
    return *this;
}

// Joins the bytes lowest first, so memory order is blue, green, red, alpha whatever the machine's
// byte order. Bytes 00 80 FF FF make the word 0xFFFF8000: red 1, green about 0.5, blue 0, alpha 1.
qvColour& qvColour::FromBGRABytes(const std::uint8_t* bytes) {
    const std::uint32_t word = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                               (static_cast<std::uint32_t>(bytes[2]) << 16) |
                               (static_cast<std::uint32_t>(bytes[3]) << 24);
    return FromARGB(word);
}

const qvV2* qv_V2_Half() { return &g_qv_v2_half; }
const qvV2* qv_V2_UnitY() { return &g_qv_v2_unit_y; }
const qvV2* qv_V2_UnitX() { return &g_qv_v2_unit_x; }
