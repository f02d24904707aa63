// qv_DisplayRotation: the display's rotation in degrees, a value of each thread's engine context.
//
// A rotated display turns touch and gesture positions before the game reads them (the touch layer maps
// them into its 1024 x 768 reference frame by this value). It is 0 on every thread unless the display code
// of that thread sets it; nothing on this system rotates the display.
//
// Threads: each thread reads and writes its own value.
#pragma once

void qv_Display_SetRotation(float degrees);
float qv_Display_GetRotation();
