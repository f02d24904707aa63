// qv_Wave: the oscillator that animates values (a light's colour, a texture's scroll, a body's
// placement): a periodic wave of a chosen shape between a minimum and a maximum, evaluated at a time
// in seconds. Effects, pending dynamics callbacks and scripts share it.
//
//   kind  shape                 w over one cycle (phase position p in 0..1)
//    0    constant              0.5
//    1    sawtooth              p
//    2    triangle              rises 0 to 1, falls to -1, returns to 0
//    3    square                0 below p = 0.5, 1 from there
//    4    raised sine           (sin(2 pi (p - 0.25)) + 1) / 2
//    5    sine/triangle blend   (1 - mix)/2 raised sine + (1 + mix)/2 tent
//    6    external              the float the external pointer points at
//   other                       0
//
// Output = minimum + amplitude x w. A non-zero skew (-1..1) moves the middle of the cycle.
#pragma once

#include <cstdint>

struct VFXOscillator {
    std::uint32_t kind;
    float period;        // seconds per cycle
    float phase;         // start offset in cycles
    float minimum;
    float maximum;
    float amplitude;     // maximum - minimum
    float skew;
    float mix;
    const float* external;
    float last_value;    // previous output (the rotation-by-change users)
    std::uint8_t first_run;
};

// The eight-word description scripts give (kind, period, phase, minimum, maximum, skew, mix, external):
// fills the oscillator, amplitude = maximum - minimum, first run set.
void qv_VFX_BuildOscillator(VFXOscillator* out, std::uint32_t kind, float period, float phase, float minimum,
                            float maximum, float skew, float mix, const float* external);
// A period that is not above 0 (0, negative, NaN) has no cycle: the wave is taken at its phase alone.
float qv_VFX_EvaluateWave(const VFXOscillator* oscillator, float seconds);
// The wave at the frame clock's time (the recording's while a replay plays back).
float qv_VFX_EvaluateWaveNow(const VFXOscillator* oscillator);
// A sawtooth from 0 rising over the period, the height in its maximum field. The oscillator is the calling
// thread's own, overwritten by that thread's next call.
const VFXOscillator& qv_VFX_MakeRampWave(float period, float height);
