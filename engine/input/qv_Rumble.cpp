#include "engine/input/qv_Rumble.h"

#include "engine/input/qv_InputState.h"

namespace qv_rumble_detail {

// Rounds a hair up, so that a time like 0.3 s (0.29999...) is 300 ms and not 299. The sums and products
// stay in single precision, where the nudge is enough.
constexpr float kMsRoundingNudge = 0.0001f;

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
    const std::int32_t new_end = ToMs(duration + now);
    const std::int32_t current_end = ToMs(low.duration) + low.start;
    if (strength >= low.strength && new_end >= current_end) Store(low, fade, strength, duration, ToMs(now));
}

}  // namespace qv_rumble_detail

using namespace qv_rumble_detail;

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
