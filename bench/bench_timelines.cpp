// Timeline evaluation over 1,000,000 particle ages: the baked 43-sample table (one index, one fraction,
// two interpolations per particle) against GSL interpolating the same 43 samples, with random factors,
// with and without per-particle scales. The float side is compared with GSL's cubic spline
// (gsl_spline_eval), the int side with GSL's linear interpolation (gsl_interp_eval). Each side checks a
// sum of its outputs against the same sum computed once before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/effects/qv_TimelineProperty.h"

#if QV_HAVE_GSL
#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>
#include <gsl/gsl_spline.h>
#endif

namespace qv_bench_timelines {

// Runs particle ages through a float and an int timeline, once with the engine's evaluator and,
// when GSL is available, once with GSL over the engine's own baked samples. The inputs and both
// timelines are built on first use and then shared, so the two sides read the same data. Each
// benchmark overwrites the one shared output array, so it fills that array and sums it just before
// its own timed loop, then sums again after the loop and compares.
constexpr std::uint32_t kParticles = 1000000;

// The seed is fixed and the three draws per particle keep their order, so the arrays are the same
// in each run of the program. Reordering the draws would change all the inputs.
struct Inputs {
    std::vector<float> ages, randoms, scales, out;
    Inputs() : ages(kParticles), randoms(kParticles), scales(kParticles), out(kParticles) {
        std::uint32_t seed = 12345u;
        auto next = [&seed] {
            // The unsigned product wraps modulo 2^32 by design. Dropping the low 8 bits leaves 24,
            // which a float holds exactly, so the result is at least 0 and stays below 1. From
            // 12345 the first seed is 87628868, shifted to 342300, giving an age of about 0.0204.
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 16777216.0f;
        };
        for (std::uint32_t i = 0; i < kParticles; ++i) {
            ages[i] = next();
            // Stretches the draw from 0..1 to -1..1, so the variation can push a value either way:
            // a draw of 0.25 becomes -0.5.
            randoms[i] = next() * 2.0f - 1.0f;
            scales[i] = 0.5f + next();
        }
    }
    // Adds in double and in index order. The checks compare two sums for equality, so the order of
    // additions has to stay the same between them.
    double Sum() const {
        double sum = 0.0;
        for (float v : out) sum += v;
        return sum;
    }
};

Inputs& Shared() {
    static Inputs inputs;
    return inputs;
}

// Built in place: a copy of a timeline ends dirty and would need another bake.
TimelineProperty<float>& FloatTimeline() {
    static TimelineProperty<float> t;
    // The initialiser of this static runs once, on the first call, so later calls return the
    // timeline already baked. The lambda needs no capture because t is static, and t must stay
    // declared before it.
    static const bool made = [] {
        t.Clear();
        t.Append(VFXKeyframe<float>(0.0f, 0.0f, 1.0f));
        t.Append(VFXKeyframe<float>(0.3f, 4.0f, 0.0f));
        t.Append(VFXKeyframe<float>(0.6f, 12.0f, 0.0f));
        t.Append(VFXKeyframe<float>(1.0f, 10.0f, 3.0f));
        t.listener->InvokeNone();
        t.Bake();
        return true;
    }();
    (void)made;
    return t;
}

// Returned by reference and filled once, for the same reason as the float timeline.
TimelineProperty<int>& IntTimeline() {
    static TimelineProperty<int> t(0);
    static const bool made = [] {
        t.Clear();
        t.Append(VFXKeyframe<int>(0.0f, 255, 10));
        t.Append(VFXKeyframe<int>(0.4f, 128, 20));
        t.Append(VFXKeyframe<int>(1.0f, 0, 0));
        t.listener->InvokeNone();
        t.Bake();
        return true;
    }();
    (void)made;
    return t;
}

// A null scale pointer selects the run without scales; the engine gets the whole batch in one
// call.
void RunFloatEngine(Inputs& in, bool scaled) {
    FloatTimeline().EvaluateMany(in.out.data(), in.ages.data(), kParticles, in.randoms.data(),
                                 scaled ? in.scales.data() : nullptr);
}

void RunIntEngine(Inputs& in, bool scaled) {
    // Fetched once outside the loop, so the check on the function's static is not paid for each
    // particle.
    TimelineProperty<int>& t = IntTimeline();
    for (std::uint32_t i = 0; i < kParticles; ++i) {
        // The scale is applied after the conversion to float, so its fraction survives: 3 at a
        // scale of 0.5 is stored as 1.5.
        const float v = static_cast<float>(t.Evaluate(in.ages[i], in.randoms[i]));
        in.out[i] = scaled ? v * in.scales[i] : v;
    }
}

void BM_TimelineFloat_Engine(benchmark::State& state) {
    Inputs& in = Shared();
    const bool scaled = state.range(0) != 0;
    // This untimed pass also triggers the lazy building and baking of the timeline, which keeps
    // that cost out of the loop.
    RunFloatEngine(in, scaled);
    const double expected = in.Sum();
    for (auto _ : state) {
        RunFloatEngine(in, scaled);
        // Exposes the output pointer and then forces the writes to count as visible; without the
        // pair the compiler could drop passes whose results are overwritten unread.
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    // Sums after the loop, so the check covers the last pass and adds nothing to the measured
    // time.
    QV_BENCH_CHECK_EQ(in.Sum(), expected, "float timeline sum");
    state.SetItemsProcessed(state.iterations() * kParticles);
}
// Argument 0 runs without scales, argument 1 with them.
BENCHMARK(BM_TimelineFloat_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TimelineInt_Engine(benchmark::State& state) {
    Inputs& in = Shared();
    const bool scaled = state.range(0) != 0;
    RunIntEngine(in, scaled);
    const double expected = in.Sum();
    for (auto _ : state) {
        RunIntEngine(in, scaled);
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK_EQ(in.Sum(), expected, "int timeline sum");
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_TimelineInt_Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#if QV_HAVE_GSL
// The same 43 samples as doubles, value and variation, interpolated by GSL.
template <class T>
struct GslSamples {
    // The linear run passes these arrays to GSL again at each evaluation, so the object has to
    // outlive its loop; a gsl_spline keeps its own copy.
    double times[kQvTimelineSamples], values[kQvTimelineSamples], variations[kQvTimelineSamples];
    explicit GslSamples(const TimelineSamples<T>& s) {
        for (int k = 0; k < kQvTimelineSamples; ++k) {
            times[k] = s.sampleTimes[k];
            values[k] = static_cast<double>(s.sampleValues[k]);
            variations[k] = static_cast<double>(s.sampleVariations[k]);
        }
    }
};

// Both splines are built over the same times, so they can share one accelerator: the second lookup
// finds the interval that the first one cached. With value 4, variation 0.5 and random -0.5 the
// result is 3.75, and the scale multiplies that.
void RunGslSpline(Inputs& in, bool scaled, gsl_spline* value, gsl_spline* variation, gsl_interp_accel* acc) {
    for (std::uint32_t i = 0; i < kParticles; ++i) {
        const double t = in.ages[i];
        double v = gsl_spline_eval(value, t, acc) + gsl_spline_eval(variation, t, acc) * in.randoms[i];
        if (scaled) v *= in.scales[i];
        in.out[i] = static_cast<float>(v);
    }
}

void BM_TimelineFloat_GslSpline(benchmark::State& state) {
    // GSL's default handler aborts the program on an error. With it off, which holds for the whole
    // process, evaluating outside the sample range yields NaN instead.
    gsl_set_error_handler_off();
    Inputs& in = Shared();
    const bool scaled = state.range(0) != 0;
    const GslSamples<float> samples(FloatTimeline());
    gsl_spline* value = gsl_spline_alloc(gsl_interp_cspline, kQvTimelineSamples);
    gsl_spline* variation = gsl_spline_alloc(gsl_interp_cspline, kQvTimelineSamples);
    gsl_interp_accel* acc = gsl_interp_accel_alloc();
    gsl_spline_init(value, samples.times, samples.values, kQvTimelineSamples);
    gsl_spline_init(variation, samples.times, samples.variations, kQvTimelineSamples);
    RunGslSpline(in, scaled, value, variation, acc);
    const double expected = in.Sum();
    for (auto _ : state) {
        RunGslSpline(in, scaled, value, variation, acc);
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK_EQ(in.Sum(), expected, "gsl spline sum");
    gsl_interp_accel_free(acc);
    gsl_spline_free(variation);
    gsl_spline_free(value);
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_TimelineFloat_GslSpline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void RunGslLinear(Inputs& in, bool scaled, const GslSamples<int>& s, gsl_interp* value, gsl_interp* variation,
                  gsl_interp_accel* acc) {
    for (std::uint32_t i = 0; i < kParticles; ++i) {
        const double t = in.ages[i];
        const double v = gsl_interp_eval(value, s.times, s.values, t, acc) +
                         gsl_interp_eval(variation, s.times, s.variations, t, acc) * in.randoms[i];
        // Truncates toward zero before scaling, so the result is a whole number as in an int
        // timeline: 127.9 becomes 127, and a scale of 0.5 then gives 63.5 rather than 63.95.
        const float whole = static_cast<float>(static_cast<int>(v));
        in.out[i] = scaled ? whole * in.scales[i] : whole;
    }
}

void BM_TimelineInt_GslLinear(benchmark::State& state) {
    gsl_set_error_handler_off();
    Inputs& in = Shared();
    const bool scaled = state.range(0) != 0;
    const GslSamples<int> samples(IntTimeline());
    gsl_interp* value = gsl_interp_alloc(gsl_interp_linear, kQvTimelineSamples);
    gsl_interp* variation = gsl_interp_alloc(gsl_interp_linear, kQvTimelineSamples);
    gsl_interp_accel* acc = gsl_interp_accel_alloc();
    gsl_interp_init(value, samples.times, samples.values, kQvTimelineSamples);
    gsl_interp_init(variation, samples.times, samples.variations, kQvTimelineSamples);
    // Refills the shared output with this method's own results; a sum left by another benchmark
    // would not be a valid reference here.
    RunGslLinear(in, scaled, samples, value, variation, acc);
    const double expected = in.Sum();
    for (auto _ : state) {
        RunGslLinear(in, scaled, samples, value, variation, acc);
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK_EQ(in.Sum(), expected, "gsl linear sum");
    gsl_interp_accel_free(acc);
    gsl_interp_free(variation);
    gsl_interp_free(value);
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_TimelineInt_GslLinear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace qv_bench_timelines

BENCHMARK_MAIN();
