// Unit directions in three bytes: two angles (in 1/256 radian steps) and an order-and-sign byte.
//
// Byte 1 holds t1 and byte 2 t2 (each byte / 256 radians). With A = cos t2 and B = cos t1 the three
// magnitudes are P = A·B, C = sqrt(1 − B²) and E = B·sqrt(1 − A²); the low four bits of byte 0 say which
// axis gets which: 0 (P, C, E), 1 (P, E, C), 2 (E, P, C), 3 (C, P, E), 4 (E, C, P), 5 (C, E, P), any
// other value as 0. Bits 0x80, 0x40 and 0x20 of byte 0 negate x, y and z.
//
// The packer puts the largest magnitude in P, the smallest in C and the middle one in E, so both angles
// stay below 0.8 radians and decoding gives the direction back to within the angle steps (about 0.005).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

qvV3 qv_V3_UnpackDirection(const std::uint8_t bytes[3]);
// v need not be unit length; the zero vector (and one with infinite or not-a-number components) packs as
// (1, 0, 0).
void qv_V3_PackDirection(const qvV3& v, std::uint8_t out[3]);
