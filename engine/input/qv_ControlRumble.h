// qv_ControlRumble: vibration requests for the game pads of a device slot.
//
// Each call applies to every pad of the slot's pad mask, in ascending record order, and stores into the
// vibration request table (qv_Rumble.h); nothing happens for a slot outside 0-15 or one whose pad mask is
// -1. Times now and start are seconds unless the name says milliseconds. The game asks for rumble only on
// slots whose control scheme is a controller.
#pragma once

#include <cstdint>

// The low motor, under the rule that a request must be at least as strong and end no earlier.
void qv_Control_RequestRumble(int slot, bool fade, float strength, float duration, float now);
// Half the strength on both motors (the low one under the same rule, the high one always).
void qv_Control_RequestRumbleBoth(int slot, bool fade, float strength, float duration, float now);
// Store unconditionally into the low (A) or high (B) motor's request.
void qv_Control_SetRumbleA(int slot, bool fade, float strength, float duration, std::int32_t start_ms);
void qv_Control_SetRumbleB(int slot, bool fade, float strength, float duration, std::int32_t start_ms);
void qv_Control_SetRumbleBSeconds(int slot, bool fade, float strength, float duration, float start);
// Sets both motors of every pad of the slot to the speed (0..1) at once, past the request table.
void qv_Control_SetSlotPadMotors(int slot, float speed);
