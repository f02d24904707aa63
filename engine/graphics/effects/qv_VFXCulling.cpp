/*
 * Each test dots v with the scaled direction and compares strictly, so a cosine at the limit
 * counts as inside; v itself is not normalised here.
 */
#include "engine/graphics/effects/qv_VFXCulling.h"

#include "engine/maths/vector/qv_ScalarMaths.h"

bool qv_VFX_OutsideConeXZ(const qvV3& v, float a, float b) {
    const float y = qv_FastInvSqrt(a * a + b * b);
    return v.x * a * y + v.z * b * y < 0.25f;
}

bool qv_VFX_OutsideConeXYZ(const qvV3& v, float a, float b, float c) {
    const float y = qv_FastInvSqrt(a * a + b * b + c * c);
    return v.x * a * y + v.y * b * y + v.z * c * y < 0.5f;
}
