// The free camera's speed choice: a speed picked from its control flags, and a speed that switches to
// a held value once the controls have stayed the same for two seconds.
//
// The speeds live in the free camera's record; the camera passes this part of it.
//
// Threads: the thread that runs the free camera.
//
// left out(debugging): the free-look camera that would call qv_FreeCamera_HoldSpeed each frame with its four
// move-control bits does not exist here (the game's fly cameras steer with the debug free-look actions at one
// speed), so nothing calls these two yet.
#pragma once

struct qvFreeCameraSpeeds {
    float base = 0.0f;
    float further[4] = {};        // chosen by the flags (qv_FreeCamera_SelectSpeed)
    float held = 0.0f;            // after two seconds of unchanged inputs
    float holdTimer = 0.0f;       // seconds
    float lastInputs[4] = {};
};

// The base speed, or the held speed on the update at which the same four inputs have lasted 2 seconds
// in total (and after, until they change). The camera passes four control bits as 0.0 or 1.0. An
// unordered comparison (NaN) counts as a change.
float qv_FreeCamera_HoldSpeed(qvFreeCameraSpeeds* camera, float i1, float i2, float i3, float i4, float dt);
// first and second: further[2]; first alone: further[1]; second alone: further[0]; third alone (the
// first two clear): further[3]; none: the base speed.
float qv_FreeCamera_SelectSpeed(const qvFreeCameraSpeeds* camera, bool first, bool second, bool third);
