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
float qv_VFX_EvaluateWave(const VFXOscillator* oscillator, float seconds);
