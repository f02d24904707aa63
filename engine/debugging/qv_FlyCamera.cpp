// The free-look controller record.
#include "engine/debugging/qv_FlyCamera.h"

#include <algorithm>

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

// The analogue values of this step: each bound analogue action's value in input-action mode, else 0.
void ReadAnalog(qvFlyCamera& camera) {
    for (int k = 0; k < kQvFlyAnalogCount; ++k) {
        const std::int32_t bound = camera.analog[k];
        camera.analogState[k] = camera.useInputActions && bound >= 0 && g_flyInput.actionValue
                                    ? g_flyInput.actionValue(bound)
                                    : 0.0f;
    }
}

// The held moves as bits, for the hold-to-accelerate rule.
std::uint32_t HeldMoves(const qvFlyCamera& camera) {
    constexpr int kMoves[] = {kQvFlyForward, kQvFlyBackward, kQvFlyLeft, kQvFlyRight};
    std::uint32_t held = 0;
    for (int i = 0; i < 4; ++i)
        if (Held(camera, kMoves[i])) held |= 1u << i;
    return held;
}

bool Pressed(const qvFlyCamera& camera, int control) {
    const std::int32_t bound = camera.controls[control];
    return bound >= 0 && g_flyInput.controlPressed && g_flyInput.controlPressed(bound, camera.useInputActions);
}

// The speed multiplier of this step; runs the hold-to-accelerate rule.
float Multiplier(qvFlyCamera& camera, float seconds) {
    if (camera.frozen) return 0.0f;
    const bool fast = Held(camera, kQvFlyFast);
    const bool slow = Held(camera, kQvFlySlow);
    const bool fine = Held(camera, kQvFlyVerySlow);
    if (fast || slow || fine) {
        // A speed control decides alone; the hold starts again when it is let go.
        camera.holdTimer = 0.0f;
        if (fast && slow) return camera.veryFastSpeed;
        if (fast) return camera.fastSpeed;
        return slow ? camera.slowSpeed : camera.verySlowSpeed;
    }
    bool full = false;
    for (float value : camera.analogState) full = full || value >= 1.0f;
    if (!full) {
        // Below full strength nothing is being held for the speed-up: the two seconds start again.
        camera.holdTimer = 0.0f;
        return camera.speed;
    }
    const std::uint32_t held = HeldMoves(camera);
    if (held != camera.lastHeldMoves) {
        camera.lastHeldMoves = held;
        camera.holdTimer = 0.0f;
        return camera.speed;
    }
    camera.holdTimer = std::min(camera.holdTimer + seconds, qvFlyCamera::kHoldSeconds);
    return camera.holdTimer >= qvFlyCamera::kHoldSeconds ? camera.heldSpeed : camera.speed;
}

// How strongly a held move pushes: its analogue value when that is above 0, else fully.
float Strength(const qvFlyCamera& camera, int analog) {
    const float value = camera.analogState[analog];
    return value > 0.0f ? value : 1.0f;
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
    if (camera.locks & kQvFlyLockTurning) return;
    // Both roll controls at once level the camera: the quick way back from a rolled view.
    if (Held(camera, kQvFlyRollLeft) && Held(camera, kQvFlyRollRight))
        camera.angles[2] = 0.0f;
    else
        camera.angles[2] += roll;
}

}  // namespace

void qv_FlyCamera_SetInput(const qvFlyCameraInput* input) { g_flyInput = input ? *input : qvFlyCameraInput{}; }

bool qv_FlyCamera_Step(qvFlyCamera* camera, float seconds, qvM34* matrix) {
    if (!camera || !matrix) return false;
    camera->positionChanged = false;
    if (camera->inputLocked) return false;
    if (seconds == 0.0f) seconds = kQvFlyDefaultStep;
    ReadAnalog(*camera);
    if (Pressed(*camera, kQvFlyLock)) {
        camera->frozen = !camera->frozen;
        // left out(input): the mouse pointer restored when the record unfreezes: the input layer keeps no
        // pointer state (hidden or captured) that the fly camera could give back.
        if (!camera->frozen) return false;
    }
    const float multiplier = Multiplier(*camera, seconds);
    Turn(*camera, seconds, multiplier);

    const qvV3 position{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
    // With turning locked the matrix keeps its orientation; the look angles still move for later.
    if (!(camera->locks & kQvFlyLockTurning))
        qv_M34_SetEuler(matrix, camera->angles[0], camera->angles[1], camera->angles[2]);
    const float distance = seconds * kQvFlyUnitsPerSecond * multiplier;
    const bool ahead = Held(*camera, kQvFlyForward), back = Held(*camera, kQvFlyBackward);
    float forward = 0.0f;
    if (ahead && back)
        forward = distance * camera->zoomSpeed;
    else if (ahead)
        forward = distance * camera->zoomSpeed * Strength(*camera, kQvFlyAnalogForward);
    else if (back)
        forward = -distance * camera->zoomSpeed * Strength(*camera, kQvFlyAnalogBackward);
    float right = 0.0f;
    if (camera->locks & kQvFlyLockStrafing)
        right = 0.0f;
    else if (Held(*camera, kQvFlyRight))
        right = distance * Strength(*camera, kQvFlyAnalogStrafeRight);
    else if (Held(*camera, kQvFlyLeft))
        right = -distance * Strength(*camera, kQvFlyAnalogStrafeLeft);
    float up = 0.0f;
    if (Held(*camera, kQvFlyUp))
        up = distance * Strength(*camera, kQvFlyAnalogUp);
    else if (Held(*camera, kQvFlyDown))
        up = -distance * Strength(*camera, kQvFlyAnalogDown);
    if (camera->locks & kQvFlyLockMovement) forward = right = up = 0.0f;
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
