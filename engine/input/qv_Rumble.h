// qv_Rumble: the table of vibration requests, one low-frequency (A) and one high-frequency (B) effect per
// pad, indexed like the device table's records.
//
// An effect is a strength (0..1, 0 = none), a start time in engine milliseconds, a duration in seconds and
// a fade flag (the strength falls linearly to 0 over the duration). The control wrapper and the game store
// requests here; the rumble layer's per-frame step plays, fades and expires them and drives the motors.
// Times given in seconds become milliseconds as the integer part of seconds x 1000 + 0.0001.
//
// Pads 0 to 15 are accepted; calls for any other pad do nothing. Main thread only.
#pragma once

#include <cstdint>

struct qvRumbleEffect {
    float strength;
    std::int32_t start;  // milliseconds
    float duration;      // seconds
    bool fade;
};

struct qvRumblePad {
    qvRumbleEffect low;   // A: the low-frequency motor
    qvRumbleEffect high;  // B: the high-frequency motor
};

struct qvRumbleTable {
    qvRumblePad pads[16];
};

// Seconds to the table's milliseconds.
std::int32_t qv_Rumble_SecondsToMs(float seconds);

// Starts a low-motor effect when it is at least as strong as the current one and ends no earlier (its end,
// (now + duration) in milliseconds, is not before the current start plus the current duration); now is in
// seconds. A weaker or earlier-ending request leaves the current one in place.
void qv_Rumble_SetLow(int pad, bool fade, float strength, float duration, float now);
// Starts a high-motor effect unconditionally.
void qv_Rumble_SetHigh(int pad, bool fade, float strength, float duration, float now);
// Half the strength on both motors: the low one under the rule of qv_Rumble_SetLow, the high one always.
void qv_Rumble_SetBoth(int pad, bool fade, float strength, float duration, float now);
// Store unconditionally, with the start in milliseconds.
void qv_Rumble_SetLowAt(int pad, bool fade, float strength, float duration, std::int32_t start_ms);
void qv_Rumble_SetHighAt(int pad, bool fade, float strength, float duration, std::int32_t start_ms);
// A pad's effects (null for a pad outside 0-15).
const qvRumblePad* qv_Rumble_GetPad(int pad);
