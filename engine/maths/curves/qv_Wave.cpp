// The oscillator's wave shapes.
#include "engine/maths/curves/qv_Wave.h"

#include <cmath>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"

namespace {
// Turns a time in seconds into an oscillating value. Time and phase give a place p in a repeating
// cycle, skew bends p, the kind picks a shape, and the shape's value is scaled by amplitude and
// added to minimum. Evaluating leaves the oscillator unchanged.
constexpr float kPi = 3.14159265358979f;

float RaisedSine(float p) { return (std::sin((p - 0.25f) * 360.0f * (kPi / 180.0f)) + 1.0f) * 0.5f; }
}  // namespace

void qv_VFX_BuildOscillator(VFXOscillator* out, std::uint32_t kind, float period, float phase, float minimum,
                            float maximum, float skew, float mix, const float* external) {
    QV_ASSERT_MSG(out, "qv_VFX_BuildOscillator needs its v f x oscillator");
    out->kind = kind;
    out->period = period;
    out->phase = phase;
    out->minimum = minimum;
    out->maximum = maximum;
    out->amplitude = maximum - minimum;
    out->skew = skew;
    out->mix = mix;
    // Only the pointer is kept, so the float must outlive the oscillator's use.
    out->external = external;
    out->last_value = 0.0f;
    out->first_run = 1;
}

float qv_VFX_EvaluateWave(const VFXOscillator* o, float seconds) {
    QV_ASSERT_MSG(o, "qv_VFX_EvaluateWave needs its v f x oscillator");
    float w;
    if (o->kind == 0) {
        w = 0.5f;
    } else if (o->kind == 6) {
        w = o->external ? *o->external : 0.0f;
    } else {
        // Without a positive period time has no effect and phase alone sets p.
        float p = o->phase + (o->period > 0.0f ? seconds / o->period : 0.0f);
        p -= std::floor(p);
        while (p < 0.0f) p += 1.0f;
        if (o->skew != 0.0f) {
            // The cycle's midpoint moves to s: skew 0.5 gives s = 0.75, so p = 0.375 becomes 0.25
            // and p = 0.875 becomes 0.75.
            const float s = (o->skew + 1.0f) * 0.5f;
            if (s > p) {
                p = p / s * 0.5f;
            } else if (s == 1.0f) {
                p = 0.5f;
            } else {
                p = ((p - s) / (1.0f - s) + 1.0f) * 0.5f;
            }
        }
        switch (o->kind) {
        case 1: w = p; break;
        case 2: w = p < 0.25f ? 4.0f * p : (p >= 0.75f ? -(1.0f - p) * 4.0f : 1.0f - (p - 0.25f) * 4.0f); break;
        case 3: w = p < 0.5f ? 0.0f : 1.0f; break;
        case 4: w = RaisedSine(p); break;
        case 5: {
            const float tent = p < 0.5f ? 2.0f * p : (1.0f - p) * 2.0f;
            // A mix of −1 leaves only the sine, 1 only the tent.
            w = (1.0f - o->mix) * 0.5f * RaisedSine(p) + (1.0f + o->mix) * 0.5f * tent;
            break;
        }
        default: w = 0.0f; break;
        }
    }
    return o->minimum + o->amplitude * w;
}

float qv_VFX_EvaluateWaveNow(const VFXOscillator* oscillator) {
    return qv_VFX_EvaluateWave(oscillator, qv_Time_GetFrameTime());
}

const VFXOscillator& qv_VFX_MakeRampWave(float period, float height) {
    // Each call on a thread overwrites the ramp returned by the one before.
    thread_local VFXOscillator ramp;
    ramp = VFXOscillator{};
    ramp.kind = 1;
    ramp.period = period;
    ramp.maximum = height;
    return ramp;
}
