// The free-look controller record.
#include "engine/debugging/qv_FlyCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Rotation.h"

// Key codes of the input layer (scan codes; 240 and 241 are the mouse's first two buttons): fly with the
// mouse buttons, strafe on A and D, rise and sink on S and X, look at the target on L, freeze on the
// keypad's 5, slow on left Ctrl and fast on left Shift. The roll, fine-speed, mouse-look and look-axis
// controls are bound to code 0, which is queried like any other; a caller that binds input actions
// rebinds them all.
qvFlyCamera::qvFlyCamera() {
    for (std::int32_t& control : controls) control = 0;
    for (std::int32_t& control : analog) control = 0;
    controls[kQvFlyForward] = 240;
    controls[kQvFlyBackward] = 241;
    controls[kQvFlyLeft] = 30;
    controls[kQvFlyRight] = 32;
    controls[kQvFlyUp] = 31;
    controls[kQvFlyDown] = 45;
    controls[kQvFlyLookAt] = 38;
    controls[kQvFlyLock] = 76;
    controls[kQvFlySlow] = 29;
    controls[kQvFlyFast] = 42;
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

// A look axis's value: its bound action's value in input-action mode, else 0.
float LookAxis(const qvFlyCamera& camera, int control) {
    const std::int32_t bound = camera.controls[control];
    return camera.useInputActions && bound >= 0 && g_flyInput.actionValue ? g_flyInput.actionValue(bound) : 0.0f;
}

// Yaw and pitch from the look axes, or else from the mouse while mouse look is on.
void Look(qvFlyCamera& camera) {
    const float left = LookAxis(camera, kQvFlyLookLeft), right = LookAxis(camera, kQvFlyLookRight);
    const float up = LookAxis(camera, kQvFlyLookUp), down = LookAxis(camera, kQvFlyLookDown);
    const float invert = camera.invertY ? -1.0f : 1.0f;
    float yaw = 0.0f, pitch = 0.0f;
    if (left != 0.0f || right != 0.0f || up != 0.0f || down != 0.0f) {
        yaw = (right - left) * qvFlyCamera::kLookAxisUnits * camera.mouseSensitivity;
        pitch = (down - up) * qvFlyCamera::kLookAxisUnits * camera.mouseSensitivity * invert;
    } else if ((camera.mouseLook || Held(camera, kQvFlyActive)) && g_flyInput.mouseMotion &&
               (!g_flyInput.windowActive || g_flyInput.windowActive())) {
        // The mouse of a window without the focus belongs to another program.
        std::int32_t dx = 0, dy = 0;
        g_flyInput.mouseMotion(&dx, &dy);
        yaw = static_cast<float>(dx) * camera.mouseSensitivity;
        pitch = static_cast<float>(dy) * camera.mouseSensitivity * invert;
    }
    float& x = camera.angles[0];
    float& y = camera.angles[1];
    x = std::clamp(x + camera.pitchRate * pitch, -90.0f, 90.0f);
    y += camera.yawRate * yaw;
    while (y > 180.0f) y -= 360.0f;
    while (y < -180.0f) y += 360.0f;
}

void Roll(qvFlyCamera& camera, float multiplier) {
    // Both roll controls at once level the camera: the quick way back from a rolled view.
    const bool one = Held(camera, kQvFlyRollLeft), other = Held(camera, kQvFlyRollRight);
    if (one && other)
        camera.angles[2] = 0.0f;
    else if (one)
        camera.angles[2] += camera.rollRate * multiplier;
    else if (other)
        camera.angles[2] -= camera.rollRate * multiplier;
}

// Aims matrix from its position at the followed lump with world Y up, and takes yaw and pitch from the
// aim so that the next frames keep it. False when there is nothing to aim at.
bool AimAtTarget(qvFlyCamera& camera, qvM34* matrix) {
    qvV3 target{};
    if (!camera.followedLump || !g_flyInput.lumpPosition || !g_flyInput.lumpPosition(camera.followedLump, &target))
        return false;
    const qvV3 eye{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
    const float dx = target.x - eye.x, dy = target.y - eye.y, dz = target.z - eye.z;
    const float flat = std::sqrt(dx * dx + dz * dz);
    // Standing on the target (or straight above or below it with no heading) leaves the view as it is.
    if (flat == 0.0f && dy == 0.0f) return true;
    qv_M34_SetLookFromTo(matrix, eye, target, false);
    // The view's Z axis is (cos p sin y, -sin p, cos p cos y) for pitch p and yaw y.
    constexpr float kDegrees = 57.29578f;
    camera.angles[0] = std::atan2(-dy, flat) * kDegrees;
    if (flat > 0.0f) camera.angles[1] = std::atan2(dx, dz) * kDegrees;
    return true;
}

}  // namespace

void qv_FlyCamera_SetInput(const qvFlyCameraInput* input) { g_flyInput = input ? *input : qvFlyCameraInput{}; }

bool qv_FlyCamera_Step(qvFlyCamera* camera, float seconds, qvM34* given) {
    if (!camera) return false;
    camera->positionChanged = false;
    qvM34 own;
    qvM34* matrix = given;
    if (!matrix) {
        // No matrix: the camera lump's own local matrix is the one stepped and written back.
        if (!camera->lump || !g_flyInput.lumpMatrix || !g_flyInput.setLumpMatrix ||
            !g_flyInput.lumpMatrix(camera->lump, &own))
            return false;
        matrix = &own;
    }
    if (camera->inputLocked) {
        // No control is read and nothing moves; the orientation is rebuilt from the angles all the same,
        // so a matrix turned elsewhere while the record is locked comes back to the record's view.
        if (camera->locks & kQvFlyLockTurning) return false;
        const qvV3 position{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
        qv_M34_SetEuler(matrix, camera->angles[0], camera->angles[1], camera->angles[2]);
        matrix->m[3][0] = position.x;
        matrix->m[3][1] = position.y;
        matrix->m[3][2] = position.z;
        if (!given) g_flyInput.setLumpMatrix(camera->lump, own);
        return false;
    }
    if (seconds == 0.0f) seconds = kQvFlyDefaultStep;
    ReadAnalog(*camera);
    if (Pressed(*camera, kQvFlyLock)) {
        camera->frozen = !camera->frozen;
        // left out(input): the mouse pointer restored when the record unfreezes: the input layer keeps no
        // pointer state (hidden or captured) that the fly camera could give back.
        if (!camera->frozen) return false;
    }
    const float multiplier = Multiplier(*camera, seconds);
    Look(*camera);

    const qvV3 position{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]};
    const bool lookAt = Held(*camera, kQvFlyLookAt) || camera->lookAtRequest;
    if (lookAt && camera->followedLump && AimAtTarget(*camera, matrix)) {
        camera->lookAtRequest = false;
    } else if (!(camera->locks & kQvFlyLockTurning)) {
        // With turning locked the matrix keeps its orientation; the look angles still move for later.
        Roll(*camera, multiplier);
        qv_M34_SetEuler(matrix, camera->angles[0], camera->angles[1], camera->angles[2]);
    }
    const float distance = seconds * camera->moveSpeed * multiplier;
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
    if (!given) g_flyInput.setLumpMatrix(camera->lump, own);
    return camera->positionChanged;
}
