// Degree sine: the engine's series sine against the C library's sinf on the same 4096 angles (degrees
// in [-720, 720], converted to radians for sinf). Both sides' sums are checked against a double-precision
// reference within the series' worst error per angle. The accuracy of the series by range goes to the
// log once (standard error) before the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_ScalarMaths.h"

namespace {

constexpr int kTrigAngles = 4096;
constexpr double kTrigDegToRad = 3.14159265358979323846 / 180.0;

const std::vector<float>& TrigAngles() {
    static const std::vector<float> angles = [] {
        QV::Random g(5u);
        std::vector<float> out(kTrigAngles);
        for (float& a : out) a = QV::Random::GetFloat(&g, -720.0f, 720.0f);
        return out;
    }();
    return angles;
}

double TrigReferenceSum() {
    double sum = 0.0;
    for (const float a : TrigAngles()) sum += std::sin(a * kTrigDegToRad);
    return sum;
}

void TrigCheck(const char* side, double sum) {
    // The series is off by up to about 0.075 at the ends of its range; sinf by rounding only.
    const double tolerance = 0.08 * kTrigAngles;
    if (std::fabs(sum - TrigReferenceSum()) > tolerance)
        qv_bench::Mismatch(side, __LINE__, "sum " + qv_bench::Text(sum) + " against " + qv_bench::Text(TrigReferenceSum()));
}

// The largest error of the series over each band of |angle mod 180| (degrees), once per process.
void TrigAccuracyTable() {
    static bool printed = false;
    if (printed) return;
    printed = true;
    const float bands[] = {0.0f, 45.0f, 90.0f, 135.0f, 170.0f, 180.0f};
    std::fprintf(stderr, "qv_SinDeg accuracy (largest |error| per band of reduced angle):\n");
    for (int b = 0; b + 1 < static_cast<int>(sizeof bands / sizeof bands[0]); ++b) {
        double worst = 0.0;
        for (float d = bands[b]; d < bands[b + 1]; d += 0.01f) {
            worst = std::fmax(worst, std::fabs(qv_SinDeg(d) - std::sin(d * kTrigDegToRad)));
            worst = std::fmax(worst, std::fabs(qv_SinDeg(-d) - std::sin(-d * kTrigDegToRad)));
        }
        std::fprintf(stderr, "  [%5.1f, %5.1f): %.6f\n", bands[b], bands[b + 1], worst);
    }
}

void BM_SinDeg_Engine(benchmark::State& state) {
    TrigAccuracyTable();
    const std::vector<float>& angles = TrigAngles();
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const float a : angles) sum += qv_SinDeg(a);
        benchmark::DoNotOptimize(sum);
    }
    TrigCheck("BM_SinDeg_Engine", sum);
    state.SetItemsProcessed(state.iterations() * kTrigAngles);
}
BENCHMARK(BM_SinDeg_Engine);

void BM_SinDeg_Libm(benchmark::State& state) {
    const std::vector<float>& angles = TrigAngles();
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const float a : angles) sum += sinf(a * 0.017453292f);
        benchmark::DoNotOptimize(sum);
    }
    TrigCheck("BM_SinDeg_Libm", sum);
    state.SetItemsProcessed(state.iterations() * kTrigAngles);
}
BENCHMARK(BM_SinDeg_Libm);

}  // namespace

BENCHMARK_MAIN();
