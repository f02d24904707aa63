// qv_Euler: Euler angles of any axis order to and from the engine's rotation forms (the rotation rows of
// a qvM34, and quaternions), after Shoemake's Euler angle conversion, in the engine's conventions: angles
// in degrees, row vectors (every matrix is the transpose of the column-vector one), quaternions x, y, z, w.
//
// The order byte: bits 0-1 the first axis (0 x, 1 y, 2 z; 3 is no order), bit 2 odd parity, bit 3 the
// third turn about the first axis again (x-y-x), bit 4 rotating axes (a0 and a2 exchanged around the
// conversion). Order 0 (x, then y, then z of the fixed axes) is qv_M34_SetEuler's. An invalid order works on the axis
// triple (0, 0, 0) and gives a degenerate rotation.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"

struct qvEulerAngles {
    float a0 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    std::uint8_t order = 0;
};

// The angles of an order from turns given per axis (x, y, z): each axis keeps its own turn whichever
// comes first (a rotating frame takes its axes in the reverse of a static one's).
qvEulerAngles qv_Euler_FromAxisTurns(const qvV3& turns, std::uint8_t order);

// Writes the nine rotation entries; the translation row is left as it is.
void qv_Euler_ToMatrix(const qvEulerAngles& angles, qvM34* out);
// The same, then the translation row set to 0 when asked.
void qv_Euler_ToMatrixRows(const qvEulerAngles& angles, qvM34* out, bool clear_translation);
void qv_Euler_ToQuat(qvQuat* out, const qvEulerAngles& angles);
// The angles of the matrix's rotation rows in out->order (preset by the caller). At the degenerate middle
// angle the third angle is 0 and the first takes the whole turn.
void qv_Euler_FromMatrix(qvEulerAngles* out, const qvM34& m);
// Of a unit quaternion.
void qv_Euler_FromQuat(qvEulerAngles* out, const qvQuat& q);
