// The engine's random draws against the standard library's generator: 10^8 integers in [0, 99] and 10^8
// floats in [0, 1), ours from the current generator (qv_RandomInt, qv_RandomFloat), the peer's from
// std::linear_congruential_engine with the same recurrence, its outputs (state >> 16 & 0x7FFF) mapped to the
// range the way the engine maps them (lo + span * r / 32768, lo + r * (hi - lo) * 2^-15). The draws must be
// the same values in the same order: every run folds its draws into a 64-bit digest, which must equal the
// digest of one untimed pass of the peer, and checks that every draw lay in its range and that the mean is
// that of a uniform draw. (The standard distributions map the generator's output differently, so a peer
// through them would draw another sequence and could not be checked against ours.)
#include "engine/maths/random/qv_RandomDraw.h"
#include "qv_BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr int kDraws = 100000000;
constexpr std::uint32_t kSeed = 12345u;
using qvBenchLcg = std::linear_congruential_engine<std::uint32_t, 214013u, 2531011u, 0u>;

// FNV-1a over the draws' 32-bit patterns.
constexpr std::uint64_t kDigestStart = 14695981039346656037ull;
inline std::uint64_t Fold(std::uint64_t digest, std::uint32_t bits) { return (digest ^ bits) * 1099511628211ull; }
inline std::uint32_t Bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

struct Draws {
    std::uint64_t digest = kDigestStart;
    double sum = 0.0;
    bool inRange = true;
};

inline std::int32_t PeerInt(qvBenchLcg& engine, std::int32_t lo, std::int32_t hi) {
    const std::int64_t r = (engine() >> 16) & 0x7FFFu;
    return static_cast<std::int32_t>(lo + (static_cast<std::int64_t>(hi) - lo + 1) * r / 32768);
}
inline float PeerFloat(qvBenchLcg& engine, float lo, float hi) {
    return static_cast<float>((engine() >> 16) & 0x7FFFu) * (hi - lo) * 3.0517578e-05f + lo;
}

Draws PeerInts() {
    qvBenchLcg engine(kSeed);
    Draws d;
    for (int i = 0; i < kDraws; ++i) {
        const std::int32_t v = PeerInt(engine, 0, 99);
        d.inRange &= v >= 0 && v <= 99;
        d.sum += v;
        d.digest = Fold(d.digest, static_cast<std::uint32_t>(v));
    }
    return d;
}
Draws PeerFloats() {
    qvBenchLcg engine(kSeed);
    Draws d;
    for (int i = 0; i < kDraws; ++i) {
        const float v = PeerFloat(engine, 0.0f, 1.0f);
        d.inRange &= v >= 0.0f && v < 1.0f;
        d.sum += v;
        d.digest = Fold(d.digest, Bits(v));
    }
    return d;
}

// The reference digests: one untimed pass of the peer.
std::uint64_t ReferenceInts() {
    static const std::uint64_t digest = PeerInts().digest;
    return digest;
}
std::uint64_t ReferenceFloats() {
    static const std::uint64_t digest = PeerFloats().digest;
    return digest;
}

void Check(const char* side, const Draws& d, double mean_expected, double tolerance, std::uint64_t reference) {
    const double mean = d.sum / kDraws;
    if (!d.inRange || std::fabs(mean - mean_expected) > tolerance)
        qv_bench::Mismatch(side, __LINE__, "draws out of range or biased, mean " + std::to_string(mean));
    if (d.digest != reference) qv_bench::Mismatch(side, __LINE__, "the sequence of draws differs from the reference");
}

void BM_RandomInt_Engine(benchmark::State& state) {
    const std::uint64_t reference = ReferenceInts();
    qv_Random_Select(nullptr);
    for (auto _ : state) {
        qv_Random_SetSeed(kSeed);
        Draws d;
        for (int i = 0; i < kDraws; ++i) {
            const std::int32_t v = qv_RandomInt(0, 99);
            d.inRange &= v >= 0 && v <= 99;
            d.sum += v;
            d.digest = Fold(d.digest, static_cast<std::uint32_t>(v));
        }
        Check(__func__, d, 49.5, 0.05, reference);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomInt_Engine)->Unit(benchmark::kMillisecond);

void BM_RandomInt_Std(benchmark::State& state) {
    const std::uint64_t reference = ReferenceInts();
    for (auto _ : state) Check(__func__, PeerInts(), 49.5, 0.05, reference);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomInt_Std)->Unit(benchmark::kMillisecond);

void BM_RandomFloat_Engine(benchmark::State& state) {
    const std::uint64_t reference = ReferenceFloats();
    qv_Random_Select(nullptr);
    for (auto _ : state) {
        qv_Random_SetSeed(kSeed);
        Draws d;
        for (int i = 0; i < kDraws; ++i) {
            const float v = qv_RandomFloat(0.0f, 1.0f);
            d.inRange &= v >= 0.0f && v < 1.0f;
            d.sum += v;
            d.digest = Fold(d.digest, Bits(v));
        }
        Check(__func__, d, 0.5, 0.001, reference);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomFloat_Engine)->Unit(benchmark::kMillisecond);

void BM_RandomFloat_Std(benchmark::State& state) {
    const std::uint64_t reference = ReferenceFloats();
    for (auto _ : state) Check(__func__, PeerFloats(), 0.5, 0.001, reference);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RandomFloat_Std)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
