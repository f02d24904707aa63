// qv_ParticleCurves: particle property curves, and their evaluation over whole particle arrays.
//
// A property curve is a table of 43 samples over a particle's normalised age: samples at 0, 0.025,
// ... (the age growing by 0.025 in single precision while below 1: 41 samples, the last just below
// 1), one at age 1, and a last entry at 1.1 repeating the one at 1. Each sample has a base value and a
// random range; the value at age a with random blend r is the linear interpolation of both between the
// samples around a, range * r + base. A curve whose samples all have the first base value and no range
// is constant. A curve keeps the last value it produced, and a rebuild flag that is set when its
// keyframes change (the keyframes and their sampling belong to the effects' scripting side, which fills
// the tables through qv_PropertyCurve_Fill from the rebuild hook).
//
// Per emitter: its own curve (output 1, first blend and weight) and a group of three curves for a
// vector value (outputs 2 to 4, second blend and weight). EvaluateCurves walks particle by particle,
// EvaluateChannels channel by channel over the whole array (the emitter update uses it from 8
// particles on); both give the same values. Per emitter-group slot, the looping channels are evaluated
// at the slot's wrapped age into two output maps.
//
// Threads: none of their own; a curve belongs to the emitter update that evaluates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

inline constexpr int kQvCurveSamples = 43;
inline constexpr int kQvCurveKeyedSamples = 42;  // the last entry repeats the one at age 1

struct qvPropertyCurve {
    bool constant = true;
    bool rebuild = false;
    float last = 0.0f;
    float ages[kQvCurveSamples] = {};
    float inverse_widths[kQvCurveSamples] = {};
    float base[kQvCurveSamples] = {};
    float range[kQvCurveSamples] = {};
};

// Fills the tables from the base and range at the 42 keyed sample ages (41 below 1, then 1).
void qv_PropertyCurve_Fill(qvPropertyCurve& curve, const float base[kQvCurveKeyedSamples],
                           const float range[kQvCurveKeyedSamples]);
// The value at age a (0 to 1) with random blend r; also kept as the curve's last value.
float qv_PropertyCurve_Evaluate(qvPropertyCurve& curve, float age, float blend);

// Services of the effects' scripting side (both may be null: no rebuild, no modifier).
struct qvModifierBinding {
    void* target = nullptr;
    const char* name = nullptr;
    std::int32_t index = 0;
};
struct qvParticleCurveHooks {
    void (*rebuild)(qvPropertyCurve* curve);                            // resample from its keyframes
    float (*apply_modifier)(const qvModifierBinding* binding, float value);  // the bound modifier
};
void qv_ParticleCurves_SetHooks(const qvParticleCurveHooks* hooks);
const qvParticleCurveHooks* qv_ParticleCurves_GetHooks();

// A queued emitter callback and its identifier.
struct qvEmitterCallback {
    void (*function)(std::uint32_t id, void* user_data);
    std::uint32_t id;
    void* user_data;
};

// What the curve routines read and write of an emitter.
struct qvEmitterCurves {
    qvPropertyCurve own;
    qvPropertyCurve group[3];
    std::vector<qvEmitterCallback> callbacks;
    float base_position[3] = {};
    float offset[3] = {};
    float world_position[3] = {};
};

// An emitter's particle arrays: normalised age, two random blends, two weights, four outputs.
struct qvParticleArrays {
    std::size_t count = 0;
    const float* age = nullptr;
    const float* blend[2] = {};
    const float* weight[2] = {};
    float* out[4] = {};
};

// Fills the four outputs of the first `count` particles, particle by particle. A weight of 0 gives 0.
void qv_Particles_EvaluateCurves(qvEmitterCurves& emitter, const qvParticleArrays& particles, std::size_t count);
// The same over the whole array, one channel at a time; a channel whose curve is the constant 0 is
// written as zeros without evaluating it.
void qv_Particles_EvaluateChannels(qvEmitterCurves& emitter, const qvParticleArrays& particles);

// One slot of an emitter group's slot table, as the looping channels use it.
struct qvSlotChannels {
    qvPropertyCurve first;
    qvPropertyCurve second;
};
struct qvEmitterSlot {
    std::int32_t particle_count = 0;
    float age = 0.0f;
    float period = -1.0f;  // above 0 while the looping channels run
    std::map<std::int32_t, qvSlotChannels*> holders;
    const qvModifierBinding* modifier = nullptr;
    std::map<std::int32_t, float> out_first;
    std::map<std::int32_t, float> out_second;
};
// Evaluates the slot's looping channels at its wrapped age (age / period, whole turns dropped, random
// blend 0) into its two output maps; the second value goes through the modifier binding when bound.
void qv_Particles_EvaluateSlotChannels(std::vector<qvEmitterSlot>& slots, std::size_t slot);

// Runs and empties the queued callbacks, rebuilds every curve whose rebuild flag is set, and sets the
// world position to the base position plus the offset.
void qv_Emitter_Refresh(qvEmitterCurves& emitter);
