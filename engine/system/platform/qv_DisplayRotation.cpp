/*
 * Keeps a rotation in degrees for each thread, so access needs no lock.
 */
#include "engine/system/platform/qv_DisplayRotation.h"

namespace {

constinit thread_local float t_rotation = 0.0f;

}  // namespace

void qv_Display_SetRotation(float degrees) { t_rotation = degrees; }

float qv_Display_GetRotation() { return t_rotation; }
