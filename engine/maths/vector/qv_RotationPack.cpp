/*
 * Turns rotations and placements into small fixed-size records and back. A matrix first becomes a
 * quaternion, whose components are mapped from -1..1 onto whole numbers; unpacking maps them back,
 * brings the length close to 1 again and, for the matrix forms, rebuilds the rotation rows. A pack
 * function and its unpack rely on the same range constants, so a change on one side needs the same
 * change on the other. No state is kept between calls.
 */
#include "engine/maths/vector/qv_RotationPack.h"

#include "engine/maths/vector/qv_VectorPack.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>

namespace {

// Must stay the reciprocal of the 65532 in qvPackComponent, or unpacked components are scaled
// wrongly.
constexpr float kQvPackInverseRange = 1.5259720e-5f;  // 1 / 65532

// The added 0.5 makes the cast round to nearest: -1 packs to 0, 0 to 32766 and 1 to 65532. The
// clamp keeps a component that rounding pushed just past 1 inside that range.
std::uint16_t qvPackComponent(float c) {
    c = std::clamp(c, -1.0f, 1.0f);
    return static_cast<std::uint16_t>((c + 1.0f) * 0.5f * 65532.0f + 0.5f);
}

// Gives 0 for 0, so the length correction leaves a zero component at zero.
float qvPackSign(float c) { return c > 0.0f ? 1.0f : (c < 0.0f ? -1.0f : 0.0f); }

// The compact placement's translation box: a placement relative to a nearby parent.
constexpr float kQvCompactReach = 10.0f;

// The rotation rows of a quaternion's matrix, out's translation left as it is.
void qvSetRotationRows(qvM34* out, const qvQuat& q) { qv_M34_FromQuat(out, q, false); }

// Works out as (c + 1) * 127 + 0.5, cut to a whole number: -1 gives 0, 0 gives 127, 1 gives 254.
// The value 255 is not produced.
std::uint8_t qvPackComponent8(float c) {
    c = std::clamp(c, -1.0f, 1.0f);
    return static_cast<std::uint8_t>(((c + 1.0f) * 254.0f + 1.0f) * 0.5f);
}

}  // namespace

qvPackedQuat qv_Quat_Pack16(const qvQuat& q) {
    // q and -q are the same rotation, so the flip loses nothing and gives both the same bytes
    // whenever w is not 0.
    const float s = q.w < 0.0f ? -1.0f : 1.0f;
    return {{qvPackComponent(q.x * s), qvPackComponent(q.y * s), qvPackComponent(q.z * s), qvPackComponent(q.w * s)}};
}

qvQuat qv_Quat_Unpack16(const qvPackedQuat& packed) {
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(packed.v[i]) * kQvPackInverseRange * 2.0f - 1.0f;
    const float squares = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3];
    const float sum = std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]);
    // One first-order step: adding s to each magnitude raises the sum of squares by about 2 * s *
    // sum. For (0.6, 0, 0, 0.79) the squares add to 0.9841 and s is about 0.0057, which brings
    // them to about 1.0001. The test on sum avoids dividing by zero.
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
    QV_ASSERT_MSG(out, "qv_M34_Unpack needs its matrix");
    qv_M34_FromQuat(out, qv_Quat_Unpack16(packed.rotation), false);
    out->m[3][0] = packed.translation[0];
    out->m[3][1] = packed.translation[1];
    out->m[3][2] = packed.translation[2];
}

void qv_M34_FromPackedQuat(qvM34* out, const qvPackedQuat& packed) { qvSetRotationRows(out, qv_Quat_Unpack16(packed)); }

qvPackedPlacement qv_Transform_Pack20(const qvQuatTransform& transform) {
    qvPackedPlacement packed;
    packed.rotation = qv_Quat_Pack16(transform.rotation);
    packed.translation[0] = transform.translation.x;
    packed.translation[1] = transform.translation.y;
    packed.translation[2] = transform.translation.z;
    return packed;
}

qvQuatTransform qv_Transform_Unpack20(const qvPackedPlacement& packed) {
    return {qv_Quat_Unpack16(packed.rotation), {packed.translation[0], packed.translation[1], packed.translation[2]}};
}

qvCompactPlacement qv_M34_PackCompact(const qvM34& m) {
    qvCompactPlacement packed;
    packed.rotation = qv_M34_PackRotation(m);
    std::uint32_t q[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float v = std::clamp(m.m[3][axis], -kQvCompactReach, kQvCompactReach);
        // -10 maps to 0, 0 to 1048575 and 10 to 2097150, which still fits 21 bits; one step is
        // about 0.00001 units.
        q[axis] = static_cast<std::uint32_t>((v + kQvCompactReach) * static_cast<float>(kQvPack21Steps) * 0.05f + 0.5f);
    }
    qv_Pack21_Join(packed.words, q[0], q[1], q[2]);
    return packed;
}

void qv_M34_UnpackCompact(qvM34* out, const qvCompactPlacement& packed) {
    QV_ASSERT_MSG(out, "qv_M34_UnpackCompact needs its matrix");
    qvSetRotationRows(out, qv_Quat_Unpack16(packed.rotation));
    const qvV3 t = qv_V3_Unpack21InRange(packed.words, -kQvCompactReach, kQvCompactReach);
    out->m[3][0] = t.x;
    out->m[3][1] = t.y;
    out->m[3][2] = t.z;
}

qvPackedQuat8 qv_Quat_Pack8(const qvM34& m) {
    qvQuat q;
    qv_Quat_FromMatrix(&q, m);
    // The sign of w is left alone here; either sign rebuilds the same rotation.
    return {{qvPackComponent8(q.x), qvPackComponent8(q.y), qvPackComponent8(q.z), qvPackComponent8(q.w)}};
}

void qv_M34_FromQuat8(qvM34* out, const qvPackedQuat8& packed) {
    qvQuat q;
    float* c[4] = {&q.x, &q.y, &q.z, &q.w};
    // The pointers in c refer to q's own members, so this loop fills q.
    for (int i = 0; i < 4; ++i) *c[i] = static_cast<float>(packed.v[i]) * 2.0f / 254.0f - 1.0f;
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A byte quadruple that is all mid-points carries no rotation: the identity stands for it.
    if (length > 0.0f) {
        for (float* value : c) *value /= length;
    } else {
        q = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    qvSetRotationRows(out, q);
}
