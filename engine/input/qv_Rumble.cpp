/*
 * Keeps two effects per pad and turns them into motor strengths once per update. The Set functions
 * only store a request; qv_Rumble_Update later evaluates both effects of a pad through
 * qv_Rumble_PlayEffect and passes the pair to qv_Input_SetRumble. All of them work on the one
 * table in the input state. A stop asked for through the atomic flag is carried out at the start
 * of the next update.
 */
#include "engine/input/qv_Rumble.h"

#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"

namespace {

// Rounds a hair up, so that a time like 0.3 s (0.29999...) is 300 ms and not 299. The sums and products
// stay in single precision, where the nudge is enough.
constexpr float kMsRoundingNudge = 0.0001f;

// Null for an index outside the table; the setters test for it and drop the request.
qvRumblePad* Pad(int pad) { return pad >= 0 && pad < kQvInputRecords ? &qv_Input_State().rumble.pads[pad] : nullptr; }

void Store(qvRumbleEffect& effect, bool fade, float strength, float duration, std::int32_t start) {
    effect.strength = strength;
    effect.duration = duration;
    effect.fade = fade;
    effect.start = start;
}

std::int32_t ToMs(float seconds) { return static_cast<std::int32_t>(seconds * 1000.0f + kMsRoundingNudge); }

// The low motor's rule: at least as strong, and ending no earlier.
void OfferLow(qvRumbleEffect& low, bool fade, float strength, float duration, float now) {
    // Both ends are compared in whole milliseconds. A request at 2.0 s for 0.5 s ends at 2500;
    // against an effect started at 1800 for 0.6 s, which ends at 2400, it is stored if its
    // strength is not lower.
    const std::int32_t new_end = ToMs(duration + now);
    const std::int32_t current_end = ToMs(low.duration) + low.start;
    if (strength >= low.strength && new_end >= current_end) Store(low, fade, strength, duration, ToMs(now));
}

}  // namespace


std::int32_t qv_Rumble_SecondsToMs(float seconds) { return ToMs(seconds); }

void qv_Rumble_SetLow(int pad, bool fade, float strength, float duration, float now) {
    if (qvRumblePad* p = Pad(pad)) OfferLow(p->low, fade, strength, duration, now);
}

void qv_Rumble_SetHigh(int pad, bool fade, float strength, float duration, float now) {
    if (qvRumblePad* p = Pad(pad)) Store(p->high, fade, strength, duration, ToMs(now));
}

void qv_Rumble_SetBoth(int pad, bool fade, float strength, float duration, float now) {
    qvRumblePad* p = Pad(pad);
    if (!p) return;
    const float half = strength * 0.5f;
    // The halved strength is what competes for the low motor: a request of 0.8 offers 0.4, so a
    // low effect of 0.5 stays while the high one is replaced.
    OfferLow(p->low, fade, half, duration, now);
    Store(p->high, fade, half, duration, ToMs(now));
}

void qv_Rumble_SetLowAt(int pad, bool fade, float strength, float duration, std::int32_t start_ms) {
    if (qvRumblePad* p = Pad(pad)) Store(p->low, fade, strength, duration, start_ms);
}

void qv_Rumble_SetHighAt(int pad, bool fade, float strength, float duration, std::int32_t start_ms) {
    if (qvRumblePad* p = Pad(pad)) Store(p->high, fade, strength, duration, start_ms);
}

const qvRumblePad* qv_Rumble_GetPad(int pad) { return Pad(pad); }

float qv_Rumble_PlayEffect(qvRumbleEffect& effect, std::int32_t now_ms) {
    if (effect.strength == 0.0f) return 0.0f;
    const float elapsed = static_cast<float>(now_ms - effect.start) * 0.001f;
    // A zero duration would divide 0 by 0 at its first millisecond and hand the motor no number at all.
    const float f = effect.duration > 0.0f ? elapsed / effect.duration : (elapsed > 0.0f ? 2.0f : 0.0f);
    // An effect at exactly its full duration is still kept. With strength 0.8, start 1000 and 0.5
    // s, time 1250 gives f = 0.5, so a fading effect yields 0.4 and a steady one 0.8.
    if (f > 1.0f) {
        effect.strength = 0.0f;
        return 0.0f;
    }
    return effect.fade ? (1.0f - f) * effect.strength : effect.strength;
}

void qv_Rumble_Update(std::int32_t now_ms) {
    // The exchange takes a request exactly once, and it comes before the disabled test so that a
    // stop is carried out even while rumble is off.
    if (qv_Input_State().rumbleStopRequested.exchange(false, std::memory_order_acq_rel)) qv_Input_StopAllRumble();
    qvRumbleTable& table = qv_Input_State().rumble;
    if (table.disabled) return;
    for (int pad = 0; pad < kQvInputRecords; ++pad) {
        const float low = qv_Rumble_PlayEffect(table.pads[pad].low, now_ms);
        const float high = qv_Rumble_PlayEffect(table.pads[pad].high, now_ms);
        qv_Input_SetRumble(pad, low, high);
    }
}

void qv_Rumble_Enable(bool on) {
    qv_Input_State().rumble.disabled = !on;
    // Updates return early while disabled and send the motors nothing, so they have to be stopped
    // here.
    if (!on) qv_Input_StopAllRumble();
}

bool qv_Rumble_IsEnabled() { return !qv_Input_State().rumble.disabled; }

void qv_Input_StopAllRumble() {
    qvInputState& state = qv_Input_State();
    // Clearing the stored strengths keeps the next update from starting the motors again.
    for (qvRumblePad& pad : state.rumble.pads) {
        pad.low.strength = 0.0f;
        pad.high.strength = 0.0f;
    }
    // Only XInput pads have motors: the pad driver leaves every other record alone.
    for (int slot = 0; slot < kQvInputRecords; ++slot) qv_Input_SetRumble(slot, 0.0f, 0.0f);
}

// Sets only the atomic flag, leaving the effect table to the thread that runs the update.
void qv_Input_RequestStopAllRumble() { qv_Input_State().rumbleStopRequested.store(true, std::memory_order_release); }
