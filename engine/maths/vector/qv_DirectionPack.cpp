#include "engine/maths/vector/qv_DirectionPack.h"

#include <cmath>

namespace {

// For each order code, which decoded magnitude (0 P, 1 C, 2 E) goes to x, y and z.
constexpr int kOrder[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}};

std::uint8_t AngleByte(double radians) {
    const double scaled = radians * 256.0 + 0.5;
    if (!(scaled >= 0.0)) return 0;
    return static_cast<std::uint8_t>(scaled > 255.0 ? 255.0 : scaled);
}

}  // namespace

qvV3 qv_V3_UnpackDirection(const std::uint8_t bytes[3]) {
    const float b = std::cos(static_cast<float>(bytes[1]) / 256.0f);
    const float a = std::cos(static_cast<float>(bytes[2]) / 256.0f);
    const float magnitudes[3] = {a * b, std::sqrt(std::fmax(0.0f, 1.0f - b * b)), b * std::sqrt(std::fmax(0.0f, 1.0f - a * a))};
    const int code = bytes[0] & 0x0F;
    const int* order = kOrder[code < 6 ? code : 0];
    qvV3 v{magnitudes[order[0]], magnitudes[order[1]], magnitudes[order[2]]};
    if (bytes[0] & 0x80) v.x = -v.x;
    if (bytes[0] & 0x40) v.y = -v.y;
    if (bytes[0] & 0x20) v.z = -v.z;
    return v;
}

void qv_V3_PackDirection(const qvV3& v, std::uint8_t out[3]) {
    double m[3] = {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
    const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    out[0] = static_cast<std::uint8_t>((v.x < 0 ? 0x80 : 0) | (v.y < 0 ? 0x40 : 0) | (v.z < 0 ? 0x20 : 0));
    if (!(length > 0.0) || !std::isfinite(length)) {
        out[1] = out[2] = 0;
        out[0] = 0;
        return;
    }
    for (double& each : m) each /= length;
    // The axes of the largest (P), smallest (C) and middle (E) magnitudes.
    int p = 0;
    for (int i = 1; i < 3; ++i) {
        if (m[i] > m[p]) p = i;
    }
    int c = p == 0 ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        if (i != p && m[i] < m[c]) c = i;
    }
    const int e = 3 - p - c;
    // C = sin t1; P = cos t1 · cos t2 and E = cos t1 · sin t2.
    const double t1 = std::asin(m[c] > 1.0 ? 1.0 : m[c]);
    const double t2 = std::atan2(m[e], m[p]);
    for (int code = 0; code < 6; ++code) {
        const int* order = kOrder[code];
        // order[axis] is the magnitude that axis gets: find the code that puts P on p, C on c, E on e.
        if (order[p] == 0 && order[c] == 1 && order[e] == 2) {
            out[0] = static_cast<std::uint8_t>(out[0] | code);
            break;
        }
    }
    out[1] = AngleByte(t1);
    out[2] = AngleByte(t2);
}
