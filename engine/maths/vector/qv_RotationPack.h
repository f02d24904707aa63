// qv_RotationPack: the fixed packings of rotations and placements that recordings and network states
// carry, so that every machine and every replay turns the same matrix into the same bytes.
//
//   16-bit quaternion (8 bytes): x, y, z, w as unsigned 16-bit values, w kept not negative;
//   packed placement (20 bytes): the 16-bit quaternion, then the translation as three floats.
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
