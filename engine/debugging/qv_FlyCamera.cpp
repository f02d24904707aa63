// The free-look controller record.
#include "engine/debugging/qv_FlyCamera.h"

#include "engine/maths/vector/qv_Rotation.h"

qvFlyCamera::qvFlyCamera() {
    for (std::int32_t& control : controls) control = -1;
    for (std::int32_t& control : analog) control = -1;
}

std::unique_ptr<qvFlyCamera> qv_FlyCamera_Create(QV::Lump* lump) {
    auto camera = std::make_unique<qvFlyCamera>();
    camera->lump = lump;
    return camera;
}

namespace {

// The installed readers (main thread only).
qvFlyCameraInput g_flyInput;

// A step of no time moves as one of a 25 Hz frame.
constexpr float kQvFlyDefaultStep = 0.04f;

bool Held(const qvFlyCamera& camera, int control) {
    const std::int32_t bound = camera.controls[control];
    return bound >= 0 && g_flyInput.controlDown && g_flyInput.controlDown(bound, camera.useInputActions);
}

float Multiplier(const qvFlyCamera& camera) {
    const bool fast = Held(camera, kQvFlyFast);
    const bool slow = Held(camera, kQvFlySlow);
    if (fast && slow) return camera.veryFastSpeed;
    if (fast) return camera.fastSpeed;
    if (slow) return camera.slowSpeed;
    if (Held(camera, kQvFlyVerySlow)) return camera.verySlowSpeed;
    return camera.speed;
}

// +1 for the first control alone, -1 for the second alone, 0 for both or neither.
float Pair(const qvFlyCamera& camera, int plus, int minus) {
    return (Held(camera, plus) ? 1.0f : 0.0f) - (Held(camera, minus) ? 1.0f : 0.0f);
}

void Turn(qvFlyCamera& camera, float seconds, float multiplier) {
    float yaw = Pair(camera, kQvFlyLookRight, kQvFlyLookLeft) * kQvFlyLookDegreesPerSecond * seconds;
    float pitch = Pair(camera, kQvFlyLookDown, kQvFlyLookUp) * kQvFlyLookDegreesPerSecond * seconds;
    const float roll = Pair(camera, kQvFlyRollLeft, kQvFlyRollRight) * kQvFlyLookDegreesPerSecond * seconds * multiplier;
    if (camera.mouseLook && g_flyInput.mouseMotion) {
        std::int32_t dx = 0, dy = 0;
        g_flyInput.mouseMotion(&dx, &dy);
        yaw += static_cast<float>(dx) * camera.mouseSensitivity;
        pitch += static_cast<float>(dy) * camera.mouseSensitivity * (camera.invertY ? -1.0f : 1.0f);
    }
    float& x = camera.angles[0];
    float& y = camera.angles[1];
    x += pitch;
    if (x > 90.0f) x = 90.0f;
    if (x < -90.0f) x = -90.0f;
    y += yaw;
    while (y > 180.0f) y -= 360.0f;
    while (y < -180.0f) y += 360.0f;
    camera.angles[2] += roll;
}

}  // namespace

void qv_FlyCamera_SetInput(const qvFlyCameraInput* input) { g_flyInput = input ? *input : qvFlyCameraInput{}; }

bool qv_FlyCamera_Step(qvFlyCamera* camera, float seconds, qvM34* matrix) {
    if (!camera || !matrix) return false;
    camera->positionChanged = false;
    if (camera->inputLocked) return false;
    if (seconds == 0.0f) seconds = kQvFlyDefaultStep;
    const float multiplier = Multiplier(*camera);
    Turn(*camera, seconds, multiplier);

    const qvV3 position{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
    qv_M34_SetEuler(matrix, camera->angles[0], camera->angles[1], camera->angles[2]);
    const float distance = seconds * kQvFlyUnitsPerSecond * multiplier;
    const float forward = Pair(*camera, kQvFlyForward, kQvFlyBackward) * distance * camera->zoomSpeed;
    const float right = Pair(*camera, kQvFlyRight, kQvFlyLeft) * distance;
    const float up = Pair(*camera, kQvFlyUp, kQvFlyDown) * distance;
    float moved[3];
    for (int k = 0; k < 3; ++k) {
        moved[k] = matrix->m[2][k] * forward + matrix->m[0][k] * right + matrix->m[1][k] * up;
    }
    matrix->m[3][0] = position.x + moved[0];
    matrix->m[3][1] = position.y + moved[1];
    matrix->m[3][2] = position.z + moved[2];
    camera->positionChanged = moved[0] != 0.0f || moved[1] != 0.0f || moved[2] != 0.0f;
    return camera->positionChanged;
}
