// Particle property curves over 100,000 particles: the per-particle path (all four outputs of one
// particle, then the next) against the channel path (one output over all particles, then the next),
// on the same emitter and particle arrays. Each iteration checks a sum of the outputs against the
// reference computed once before timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/graphics/effects/qv_EmitterMeasure.h"
#include "engine/graphics/effects/qv_ParticleCurves.h"

namespace qv_bench_effects {

constexpr std::size_t kParticles = 100000;

qvPropertyCurve Curve(float scale) {
    float base[kQvCurveKeyedSamples];
    float range[kQvCurveKeyedSamples];
    for (int i = 0; i < kQvCurveKeyedSamples; ++i) {
        base[i] = scale * static_cast<float>(i * i) / 1000.0f;
        range[i] = 0.25f * scale;
    }
    qvPropertyCurve curve;
    qv_PropertyCurve_Fill(curve, base, range);
    return curve;
}

struct Particles {
    std::vector<float> age, b0, b1, w0, w1;
    std::vector<float> out[4];
    qvParticleArrays arrays;
    Particles() : age(kParticles), b0(kParticles), b1(kParticles), w0(kParticles), w1(kParticles) {
        QV::Random random(7);
        for (std::size_t k = 0; k < kParticles; ++k) {
            age[k] = qv_Effects_Draw(random) * 0.999f;
            b0[k] = qv_Effects_Draw(random);
            b1[k] = qv_Effects_Draw(random);
            w0[k] = qv_Effects_Draw(random);
            w1[k] = k % 9 == 0 ? 0.0f : qv_Effects_Draw(random);
        }
        for (auto& o : out) o.assign(kParticles, 0.0f);
        arrays.count = kParticles;
        arrays.age = age.data();
        arrays.blend[0] = b0.data();
        arrays.blend[1] = b1.data();
        arrays.weight[0] = w0.data();
        arrays.weight[1] = w1.data();
        for (int c = 0; c < 4; ++c) arrays.out[c] = out[c].data();
    }
    double Sum() const {
        double sum = 0.0;
        for (const auto& o : out)
            for (float v : o) sum += v;
        return sum;
    }
};

qvEmitterCurves Emitter() {
    qvEmitterCurves emitter;
    emitter.own = Curve(1.0f);
    emitter.group[0] = Curve(2.0f);
    emitter.group[1] = Curve(-1.0f);
    emitter.group[2] = Curve(0.5f);
    return emitter;
}

double Reference() {
    static const double reference = [] {
        Particles p;
        qvEmitterCurves emitter = Emitter();
        qv_Particles_EvaluateCurves(emitter, p.arrays, kParticles);
        return p.Sum();
    }();
    return reference;
}

template <bool kChannels>
void BM_CurveEvaluation(benchmark::State& state) {
    Particles p;
    qvEmitterCurves emitter = Emitter();
    const double reference = Reference();
    for (auto _ : state) {
        if (kChannels)
            qv_Particles_EvaluateChannels(emitter, p.arrays);
        else
            qv_Particles_EvaluateCurves(emitter, p.arrays, kParticles);
        benchmark::ClobberMemory();
        state.PauseTiming();
        const bool same = p.Sum() == reference;
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the outputs differ from the reference");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kParticles));
}
// The channel pass is what the effects run; the per-particle pass is the other engine path.
BENCHMARK_TEMPLATE(BM_CurveEvaluation, true)->Name("BM_CurveEvaluation_Engine");
BENCHMARK_TEMPLATE(BM_CurveEvaluation, false)->Name("BM_CurveEvaluation_EnginePerParticle");

}  // namespace qv_bench_effects

BENCHMARK_MAIN();
