/*
 * Chooses the free camera's speed in two independent ways: from how long four inputs stay equal,
 * which updates the record's timer and last inputs at every call, or from three flags, which
 * changes nothing.
 */
#include "engine/content/lump/qv_FreeCameraSpeed.h"
#include "engine/system/diag/qv_Assert.h"

float qv_FreeCamera_HoldSpeed(qvFreeCameraSpeeds* camera, float i1, float i2, float i3, float i4, float dt) {
    QV_ASSERT_MSG(camera, "qv_FreeCamera_HoldSpeed needs its camera");
    constexpr float kHoldSeconds = 2.0f;
    float speed = camera->base;
    const float inputs[4] = {i1, i2, i3, i4};
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && inputs[i] == camera->lastInputs[i];
    if (same) {
        camera->holdTimer += dt;
        if (camera->holdTimer >= kHoldSeconds) {
            speed = camera->held;
            // Holding the timer at the limit stops it growing. With dt 0.5, the fourth unchanged
            // call after a change reaches 2.0.
            camera->holdTimer = kHoldSeconds;
        }
    } else {
        camera->holdTimer = 0.0f;
    }
    for (int i = 0; i < 4; ++i) camera->lastInputs[i] = inputs[i];
    return speed;
}

float qv_FreeCamera_SelectSpeed(const qvFreeCameraSpeeds* camera, bool first, bool second, bool third) {
    if (first && second) return camera->further[2];
    if (first) return camera->further[1];
    if (second) return camera->further[0];
    if (third) return camera->further[3];
    return camera->base;
}
