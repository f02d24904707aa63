// qv_RotationPack: the fixed packings of rotations and placements that recordings and network states
// carry, so that every machine and every replay turns the same matrix into the same bytes.
//
//   16-bit quaternion (8 bytes): x, y, z, w as unsigned 16-bit values, w kept not negative;
//   packed placement (20 bytes): the 16-bit quaternion, then the translation as three floats;
//   compact placement (16 bytes): the 16-bit quaternion, then the translation in 3 x 21 bits over two
//     words (word 0 bits 0-20 x, bits 21-31 the low 11 bits of y; word 1 bits 0-9 the high 10 bits of
//     y, bits 10-30 z, bit 31 zero), each coordinate within -10..10;
//   8-bit quaternion (4 bytes): x, y, z, w as unsigned bytes.
//
// Records that leave the process are written field by field (little-endian) by their writers; these
// structures are their in-memory forms.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"

#include <cstdint>

struct qvPackedQuat {
    std::uint16_t v[4];
};

struct qvPackedPlacement {
    qvPackedQuat rotation;
    float translation[3];
};
static_assert(sizeof(qvPackedQuat) == 8 && sizeof(qvPackedPlacement) == 20);

// Negates a quaternion with w < 0, clamps each component to -1..1 and stores (c + 1) * 0.5 * 65532 + 0.5.
qvPackedQuat qv_Quat_Pack16(const qvQuat& q);
// c = v / 65532 * 2 - 1, then each component moved away from 0 by the same amount so that the length is
// nearer 1.
qvQuat qv_Quat_Unpack16(const qvPackedQuat& packed);
// The quaternion of the matrix's rotation rows, packed.
qvPackedQuat qv_M34_PackRotation(const qvM34& m);
qvPackedPlacement qv_M34_Pack20(const qvM34& m);
// Rotation rows from the quaternion, translation copied.
void qv_M34_Unpack(qvM34* out, const qvPackedPlacement& packed);

// Only the three rotation rows of out are written.
void qv_M34_FromPackedQuat(qvM34* out, const qvPackedQuat& packed);

// Between the packed placement and the quaternion form of a placement.
qvPackedPlacement qv_Transform_Pack20(const qvQuatTransform& transform);
qvQuatTransform qv_Transform_Unpack20(const qvPackedPlacement& packed);

struct qvCompactPlacement {
    qvPackedQuat rotation;
    std::uint32_t words[2];
};
static_assert(sizeof(qvCompactPlacement) == 16);
// Translation coordinates are clamped to -10..10 and stored as (v + 10) * 2097150 * 0.05 + 0.5.
qvCompactPlacement qv_M34_PackCompact(const qvM34& m);
void qv_M34_UnpackCompact(qvM34* out, const qvCompactPlacement& packed);

struct qvPackedQuat8 {
    std::uint8_t v[4];
};
// Each component of the rotation's quaternion clamped to -1..1 and stored as ((c + 1) * 254 + 1) * 0.5.
qvPackedQuat8 qv_Quat_Pack8(const qvM34& m);
// c = byte * 2 / 254 - 1, normalised; only the three rotation rows of out are written.
void qv_M34_FromQuat8(qvM34* out, const qvPackedQuat8& packed);
