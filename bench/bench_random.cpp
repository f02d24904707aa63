// The engine's random draws against the standard library's: 10^8 integers in [0, 99] and 10^8 floats in
// [0, 1), ours from the current generator (qv_RandomInt, qv_RandomFloat), the peer's from
// std::linear_congruential_engine with the same recurrence through std::uniform_int_distribution and
// std::uniform_real_distribution. Before timing, the peer engine's outputs are checked against ours
// (state >> 16 & 0x7FFF); each run checks that every draw lay in its range and that the mean is that of
// a uniform draw.
#include "engine/maths/random/qv_RandomDraw.h"
#include "qv_BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

constexpr int kDraws = 100000000;
using qvBenchLcg = std::linear_congruential_engine<std::uint32_t, 214013u, 2531011u, 0u>;

bool SameSequence() {
    qv_Random_Select(nullptr);
    qv_Random_SetSeed(7);
    qvBenchLcg peer(7);
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t ours = static_cast<std::uint32_t>(qv_RandomInt(0, 32767 * 2 + 1)) >> 1;
        const std::uint32_t theirs = (peer() >> 16) & 0x7FFFu;
        if (ours != theirs) return false;
    }
    return true;
}

void CheckInts(const char* side, std::int64_t sum, bool in_range) {
    const double mean = static_cast<double>(sum) / kDraws;
    if (!in_range || std::fabs(mean - 49.5) > 0.05) {
        qv_bench::Mismatch(side, __LINE__, "integer draws out of range or biased, mean " + std::to_string(mean));
    }
}

void CheckFloats(const char* side, double sum, bool in_range) {
    const double mean = sum / kDraws;
    if (!in_range || std::fabs(mean - 0.5) > 0.001) {
        qv_bench::Mismatch(side, __LINE__, "float draws out of range or biased, mean " + std::to_string(mean));
    }
}

void BM_RandomInt_Engine(benchmark::State& state) {
    if (!SameSequence()) qv_bench::Mismatch(__func__, __LINE__, "the peer engine's sequence differs from ours");
    for (auto _ : state) {
        qv_Random_SetSeed(12345);
        std::int64_t sum = 0;
        bool in_range = true;
        for (int i = 0; i < kDraws; ++i) {
            const std::int32_t v = qv_RandomInt(0, 99);
            in_range &= v >= 0 && v <= 99;
            sum += v;
        }
        CheckInts(__func__, sum, in_range);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomInt_Engine)->Unit(benchmark::kMillisecond);

void BM_RandomInt_Std(benchmark::State& state) {
    for (auto _ : state) {
        qvBenchLcg engine(12345);
        std::uniform_int_distribution<std::int32_t> draw(0, 99);
        std::int64_t sum = 0;
        bool in_range = true;
        for (int i = 0; i < kDraws; ++i) {
            const std::int32_t v = draw(engine);
            in_range &= v >= 0 && v <= 99;
            sum += v;
        }
        CheckInts(__func__, sum, in_range);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomInt_Std)->Unit(benchmark::kMillisecond);

void BM_RandomFloat_Engine(benchmark::State& state) {
    qv_Random_Select(nullptr);
    for (auto _ : state) {
        qv_Random_SetSeed(12345);
        double sum = 0.0;
        bool in_range = true;
        for (int i = 0; i < kDraws; ++i) {
            const float v = qv_RandomFloat(0.0f, 1.0f);
            in_range &= v >= 0.0f && v <= 1.0f;
            sum += v;
        }
        CheckFloats(__func__, sum, in_range);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomFloat_Engine)->Unit(benchmark::kMillisecond);

void BM_RandomFloat_Std(benchmark::State& state) {
    for (auto _ : state) {
        qvBenchLcg engine(12345);
        std::uniform_real_distribution<float> draw(0.0f, 1.0f);
        double sum = 0.0;
        bool in_range = true;
        for (int i = 0; i < kDraws; ++i) {
            const float v = draw(engine);
            in_range &= v >= 0.0f && v <= 1.0f;
            sum += v;
        }
        CheckFloats(__func__, sum, in_range);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomFloat_Std)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
