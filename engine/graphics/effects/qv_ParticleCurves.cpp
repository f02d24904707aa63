// Property curve tables and their evaluation over particle arrays and slots.
#include "engine/graphics/effects/qv_ParticleCurves.h"

#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/system/diag/qv_Assert.h"

#include <atomic>
#include <cstring>

namespace {

// Acquire pairs with the release store in qv_ParticleCurves_SetHooks, so a thread that sees a new
// table pointer also sees the contents written before it was set.
const qvParticleCurveHooks* Hooks() { return qv_VFX_Globals().particleCurveHooks.load(std::memory_order_acquire); }

// The flag is cleared after the hook has run, so a flag the hook itself raises on this curve is
// cleared too. Without a hook the old tables stay and the request is dropped.
void RebuildIfFlagged(qvPropertyCurve& curve) {
    if (!curve.rebuild) return;
    if (const qvParticleCurveHooks* hooks = Hooks(); hooks && hooks->rebuild) hooks->rebuild(&curve);
    curve.rebuild = false;
}

// The interpolated value without touching the curve's last value (the inner loops keep it once).
inline float Sample(const qvPropertyCurve& curve, float age, float blend) {
    if (curve.constant) return curve.base[0];
    // Samples lie 0.025 apart, so age * 40 gives the index without a search. Age 0.51 gives 20.4,
    // so i is 20, ages[20] is about 0.5 and f about 0.4; with bases 2 and 4, both ranges 1 and a
    // blend of 0.5, the result is 0.5 + 2.8 = 3.3. Age 1 gives i = 40 and f of about 1, which is
    // the sample at index 41.
    const int i = static_cast<int>(age * 40.0f);
    const float f = (age - curve.ages[i]) * curve.inverse_widths[i];
    return (curve.range[i] * (1.0f - f) + curve.range[i + 1] * f) * blend +
           (curve.base[i] * (1.0f - f) + curve.base[i + 1] * f);
}

bool IsConstantZero(const qvPropertyCurve& curve) { return curve.constant && curve.base[0] == 0.0f; }

// One channel over the whole array: out = curve(age, blend) * weight (0 where the weight is 0).
void EvaluateChannel(qvPropertyCurve& curve, const qvParticleArrays& p, const float* blend, const float* weight,
                     float* out) {
    if (IsConstantZero(curve)) {
        std::memset(out, 0, sizeof(float) * p.count);
        // The curve's last value must end as the evaluating path would leave it: 0 once some
        // particle has a weight, unchanged when every weight is 0.
        for (std::size_t k = 0; k < p.count; ++k)
            if (weight[k] != 0.0f) curve.last = 0.0f;
        return;
    }
    float last = curve.last;
    for (std::size_t k = 0; k < p.count; ++k) {
        const float w = weight[k];
        if (w == 0.0f) {
            out[k] = 0.0f;
            continue;
        }
        last = Sample(curve, p.age[k], blend[k]);
        out[k] = last * w;
    }
    curve.last = last;
}

}  // namespace

void qv_ParticleCurves_SetHooks(const qvParticleCurveHooks* hooks) {
    qv_VFX_Globals().particleCurveHooks.store(hooks, std::memory_order_release);
}
const qvParticleCurveHooks* qv_ParticleCurves_GetHooks() { return Hooks(); }

void qv_PropertyCurve_Fill(qvPropertyCurve& curve, const float base[kQvCurveKeyedSamples],
                           const float range[kQvCurveKeyedSamples]) {
    int n = 0;
    for (float age = 0.0f; age < 1.0f && n < kQvCurveKeyedSamples - 1; age += 0.025f) curve.ages[n++] = age;
    curve.ages[n] = 1.0f;  // n == 41
    curve.ages[kQvCurveSamples - 1] = 1.1f;
    for (int i = 0; i < kQvCurveKeyedSamples; ++i) {
        curve.base[i] = base[i];
        curve.range[i] = range[i];
    }
    curve.base[kQvCurveSamples - 1] = base[kQvCurveKeyedSamples - 1];
    curve.range[kQvCurveSamples - 1] = range[kQvCurveKeyedSamples - 1];
    // Neighbouring ages must differ, or this divides by 0. The narrowest gap is between entry 40,
    // just below 1, and entry 41 at 1. The last entry has no right neighbour and gets 0.
    for (int i = 0; i + 1 < kQvCurveSamples; ++i) curve.inverse_widths[i] = 1.0f / (curve.ages[i + 1] - curve.ages[i]);
    curve.inverse_widths[kQvCurveSamples - 1] = 0.0f;
    // The ranges must be 0 as well, because Sample returns base[0] for a constant curve and
    // ignores the blend.
    curve.constant = true;
    for (int i = 0; i < kQvCurveSamples && curve.constant; ++i)
        curve.constant = curve.base[i] == curve.base[0] && curve.range[i] == 0.0f;
}

float qv_PropertyCurve_Evaluate(qvPropertyCurve& curve, float age, float blend) {
    curve.last = Sample(curve, age, blend);
    return curve.last;
}

void qv_Particles_EvaluateCurves(qvEmitterCurves& emitter, const qvParticleArrays& p, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const float w0 = p.weight[0][k];
        p.out[0][k] = w0 == 0.0f ? 0.0f : qv_PropertyCurve_Evaluate(emitter.own, p.age[k], p.blend[0][k]) * w0;
        const float w1 = p.weight[1][k];
        // The three group curves share one blend, so a particle sits at the same place in the
        // random range of each.
        for (int c = 0; c < 3; ++c)
            p.out[1 + c][k] = w1 == 0.0f ? 0.0f : qv_PropertyCurve_Evaluate(emitter.group[c], p.age[k], p.blend[1][k]) * w1;
    }
}

void qv_Particles_EvaluateChannels(qvEmitterCurves& emitter, const qvParticleArrays& p) {
    EvaluateChannel(emitter.own, p, p.blend[0], p.weight[0], p.out[0]);
    for (int c = 0; c < 3; ++c) EvaluateChannel(emitter.group[c], p, p.blend[1], p.weight[1], p.out[1 + c]);
}

void qv_Particles_EvaluateSlotChannels(std::vector<qvEmitterSlot>& slots, std::size_t index) {
    QV_ASSERT_MSG(index < slots.size(), "a slot of the emitter");
    qvEmitterSlot& slot = slots[index];
    const std::int32_t n = slot.particle_count;
    if (n < 1) return;
    const float x = slot.age / slot.period;
    // The cast drops whole turns: age 5.5 over period 2 gives 2.75, wrapped to 0.75. The ratio
    // must not be negative, since the cast truncates towards 0 and a negative age could index
    // before the tables.
    const float wrapped = x - static_cast<float>(static_cast<std::int64_t>(x));
    const qvModifierBinding* binding = slot.modifier;
    const bool bound = binding && binding->target && ((binding->name && binding->name[0]) || binding->index != 0);
    const qvParticleCurveHooks* hooks = Hooks();
    for (std::int32_t i = 0; i < n; ++i) {
        const auto found = slot.holders.find(i);
        if (found == slot.holders.end() || !found->second) continue;
        qvSlotChannels& holder = *found->second;
        RebuildIfFlagged(holder.second);
        RebuildIfFlagged(holder.first);
        slot.out_first[i] = qv_PropertyCurve_Evaluate(holder.first, wrapped, 0.0f);
        float second = qv_PropertyCurve_Evaluate(holder.second, wrapped, 0.0f);
        // The modifier changes the output alone; the curve's last value stays the unmodified one.
        if (bound && hooks && hooks->apply_modifier) second = hooks->apply_modifier(binding, second);
        slot.out_second[i] = second;
    }
}

void qv_Emitter_Refresh(qvEmitterCurves& emitter) {
    // Taken out first: a callback may queue another, which then waits for the next refresh.
    std::vector<qvEmitterCallback> queued;
    queued.swap(emitter.callbacks);
    // Callbacks run before the rebuilds and the position sum, so a rebuild flag or an offset they
    // change takes effect in this same refresh.
    for (const qvEmitterCallback& callback : queued)
        if (callback.function) callback.function(callback.id, callback.user_data);
    RebuildIfFlagged(emitter.own);
    for (qvPropertyCurve& curve : emitter.group) RebuildIfFlagged(curve);
    for (int k = 0; k < 3; ++k) emitter.world_position[k] = emitter.base_position[k] + emitter.offset[k];
}
