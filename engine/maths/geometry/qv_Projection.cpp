// Orthographic and perspective projection matrices.
#include "engine/maths/geometry/qv_Projection.h"

#include <cmath>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"

void qv_M44_SetOrthoOffCentre(qvM44* m, float left, float right, float bottom, float top, float near_z,
                              float far_z) {
    QV_ASSERT_MSG(m, "qv_M44_SetOrthoOffCentre needs its matrix");
    qv_M44_SetZero(m);
    m->m[0][0] = 2.0f / (right - left);
    m->m[1][1] = 2.0f / (top - bottom);
    m->m[2][2] = 1.0f / (far_z - near_z);
    m->m[3][0] = (left + right) / (left - right);
    m->m[3][1] = (top + bottom) / (bottom - top);
    m->m[3][2] = near_z / (near_z - far_z);
    m->m[3][3] = 1.0f;
}

void qv_M44_SetOrtho(qvM44* m, float width, float height, float near_z, float far_z) {
    QV_ASSERT_MSG(m, "qv_M44_SetOrtho needs its matrix");
    qv_M44_SetZero(m);
    m->m[0][0] = 2.0f / width;
    m->m[1][1] = 2.0f / height;
    m->m[2][2] = 1.0f / (far_z - near_z);
    m->m[3][2] = -(near_z / (far_z - near_z));
    m->m[3][3] = 1.0f;
}

void qv_M44_SetPerspective(qvM44* m, bool vertical, float angle, float near_z, float far_z, float aspect) {
    QV_ASSERT_MSG(m, "qv_M44_SetPerspective needs its matrix");
    const float k = 1.0f / std::tan(angle * kQvDegToRad);
    qv_M44_SetZero(m);
    if (vertical) {
        m->m[0][0] = k / aspect;
        m->m[1][1] = k;
    } else {
        m->m[0][0] = k;
        m->m[1][1] = k * aspect;
    }
    const float depth = far_z / (far_z - near_z);
    m->m[2][2] = depth;
    m->m[2][3] = 1.0f;
    m->m[3][2] = -depth * near_z;
    m->m[3][3] = 0.0f;
}
