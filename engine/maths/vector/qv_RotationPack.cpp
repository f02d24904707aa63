#include "engine/maths/vector/qv_RotationPack.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kQvPackInverseRange = 1.5259720e-5f;  // 1 / 65532

std::uint16_t qvPackComponent(float c) {
    c = std::clamp(c, -1.0f, 1.0f);
    return static_cast<std::uint16_t>((c + 1.0f) * 0.5f * 65532.0f + 0.5f);
}

float qvPackSign(float c) { return c > 0.0f ? 1.0f : (c < 0.0f ? -1.0f : 0.0f); }

}  // namespace

qvPackedQuat qv_Quat_Pack16(const qvQuat& q) {
    const float s = q.w < 0.0f ? -1.0f : 1.0f;
    return {{qvPackComponent(q.x * s), qvPackComponent(q.y * s), qvPackComponent(q.z * s), qvPackComponent(q.w * s)}};
}

qvQuat qv_Quat_Unpack16(const qvPackedQuat& packed) {
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(packed.v[i]) * kQvPackInverseRange * 2.0f - 1.0f;
    const float squares = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3];
    const float sum = std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]);
    const float s = sum > 0.0f ? (1.0f - squares) * 0.5f / sum : 0.0f;
    for (float& value : c) value += qvPackSign(value) * s;
    return {c[0], c[1], c[2], c[3]};
}

qvPackedQuat qv_M34_PackRotation(const qvM34& m) {
    qvQuat q;
    qv_Quat_FromMatrix(&q, m);
    return qv_Quat_Pack16(q);
}

qvPackedPlacement qv_M34_Pack20(const qvM34& m) {
    qvPackedPlacement packed;
    packed.rotation = qv_M34_PackRotation(m);
    packed.translation[0] = m.m[3][0];
    packed.translation[1] = m.m[3][1];
    packed.translation[2] = m.m[3][2];
    return packed;
}

void qv_M34_Unpack(qvM34* out, const qvPackedPlacement& packed) {
    qv_M34_FromQuat(out, qv_Quat_Unpack16(packed.rotation), false);
    out->m[3][0] = packed.translation[0];
    out->m[3][1] = packed.translation[1];
    out->m[3][2] = packed.translation[2];
}
