// qv_Rumble: the pads' vibration: one low-frequency (A) and one high-frequency (B) effect per pad, indexed
// like the device table's records, played onto the motors once a frame.
//
// An effect is a strength (0..1, 0 = none), a start time in engine milliseconds, a duration in seconds and
// a fade flag (the strength falls linearly to 0 over the duration). The control wrapper and the game store
// requests here; the input layer's frame update (qv_Rumble_Update) plays them: an effect past its duration
// is removed, a fading one gives (1 - elapsed / duration) x strength, and every pad's two outputs go to the
// pad driver (qv_Input_SetRumble), which only XInput pads answer. Times given in seconds become
// milliseconds as the integer part of seconds x 1000 + 0.0001.
//
// A global switch (on at start; the game applies its "controller_vibration" setting to it) turns rumble
// off: requests are still stored, nothing is played, and switching off silences every pad at once.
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
    bool disabled;  // the global switch, inverted so that a zeroed table plays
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

// The motor strength an effect gives at now_ms; an effect past its duration is removed (strength 0) and
// gives 0. An effect without a positive duration has run out once any time has passed since its start.
float qv_Rumble_PlayEffect(qvRumbleEffect& effect, std::int32_t now_ms);
// The frame's step, while rumble is on: every pad's two effects played at now_ms (engine milliseconds) and
// handed to the pad driver.
void qv_Rumble_Update(std::int32_t now_ms);
// On: rumble plays again. Off: nothing is played, and every pad stops now.
void qv_Rumble_Enable(bool on);
bool qv_Rumble_IsEnabled();
// Forgets every effect and stops the motors of every active XInput pad at once (a busy pad is asked again
// after 1 ms sleeps, up to 1000 times). Input's start runs it too.
void qv_Input_StopAllRumble();
// The same from a thread other than the main one: the motors stop at the next rumble update.
void qv_Input_RequestStopAllRumble();
