// The step's disabled-form-groups mask: forms whose group word shares a bit with it stay out of the
// world-contact pass and the active-shape face tests (unless the form says otherwise, qv_FaceTests.h).
// Set and read on the physics thread; 0 at start.
#pragma once

#include <cstdint>

void qv_Physics_SetDisabledFormGroups(std::uint16_t mask);
std::uint16_t qv_Physics_GetDisabledFormGroups();
