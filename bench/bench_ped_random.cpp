// The ped manager's recorded generator against the generators of libstdc++, on the work the pedestrian
// code gives it: 1,000 draws of a 15-bit value turned into a fraction (every brain and spawn choice), and
// the per-step reseed from a base and the mechanics time followed by one draw (every simulation step).
//   Engine   PM_Random: the engine generator's step, value x 0.00003051851; Reseed by FNV-1a over the base
//            and the time
//   Minstd   std::minstd_rand, its top 15 bits; reseeded with the same FNV-1a value
//   Mt19937  std::mt19937, its top 15 bits; reseeded with the same FNV-1a value (its whole state is refilled)
// Each side checks that its fractions average near one half.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/qv_BenchCheck.h"
#include "game/peds/ped/PM_Random.h"

namespace {

constexpr int kDraws = 1000;
constexpr float kFraction = 0.00003051851f;

// Too few draws say nothing (the library's first, one-iteration run of a benchmark).
void CheckMean(double sum, int count, const char* side) {
    if (count < 1000) return;
    const double mean = sum / count;
    if (mean < 0.45 || mean > 0.55) qv_bench::Mismatch(side, __LINE__, "mean fraction " + std::to_string(mean));
}

void BM_PedRandom_Engine(benchmark::State& state) {
    PM_Random random;
    random.SetSeed(12345);
    double sum = 0.0;
    for (auto _ : state) {
        float total = 0.0f;
        for (int i = 0; i < kDraws; ++i) total += random.Fraction();
        sum = total;
        benchmark::DoNotOptimize(total);
    }
    CheckMean(sum, kDraws, "PM_Random");
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PedRandom_Engine);

// Shift: the generator's value bits less 15 (31 for minstd_rand, 32 for mt19937).
template <class Generator, int Shift>
void Draws(benchmark::State& state, const char* side) {
    Generator generator(12345);
    double sum = 0.0;
    for (auto _ : state) {
        float total = 0.0f;
        for (int i = 0; i < kDraws; ++i) {
            const auto bits = static_cast<std::uint32_t>(generator() >> Shift) & 0x7FFF;
            total += static_cast<float>(bits) * kFraction;
        }
        sum = total;
        benchmark::DoNotOptimize(total);
    }
    CheckMean(sum, kDraws, side);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
void BM_PedRandom_Minstd(benchmark::State& state) { Draws<std::minstd_rand, 16>(state, "minstd_rand"); }
void BM_PedRandom_Mt19937(benchmark::State& state) { Draws<std::mt19937, 17>(state, "mt19937"); }
BENCHMARK(BM_PedRandom_Minstd);
BENCHMARK(BM_PedRandom_Mt19937);

void BM_PedReseed_Engine(benchmark::State& state) {
    PM_Random random;
    random.SetSeed(777);
    double sum = 0.0;
    std::uint32_t offset = 0;
    for (auto _ : state) {
        random.Reseed(offset++);
        const float value = random.Fraction();
        sum += value;
        benchmark::DoNotOptimize(value);
    }
    CheckMean(sum, static_cast<int>(state.iterations()), "PM_Random reseed");
}
BENCHMARK(BM_PedReseed_Engine);

template <class Generator, int Shift>
void Reseeds(benchmark::State& state, const char* side) {
    Generator generator;
    double sum = 0.0;
    std::uint32_t offset = 0;
    for (auto _ : state) {
        generator.seed(PM_Random::SeedFor(777, offset++, 0));
        const auto bits = static_cast<std::uint32_t>(generator() >> Shift) & 0x7FFF;
        const float value = static_cast<float>(bits) * kFraction;
        sum += value;
        benchmark::DoNotOptimize(value);
    }
    CheckMean(sum, static_cast<int>(state.iterations()), side);
}
void BM_PedReseed_Minstd(benchmark::State& state) { Reseeds<std::minstd_rand, 16>(state, "minstd_rand reseed"); }
void BM_PedReseed_Mt19937(benchmark::State& state) { Reseeds<std::mt19937, 17>(state, "mt19937 reseed"); }
BENCHMARK(BM_PedReseed_Minstd);
BENCHMARK(BM_PedReseed_Mt19937);

}  // namespace

BENCHMARK_MAIN();
