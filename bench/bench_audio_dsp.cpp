// The effect units' processing of one 1,024-frame stereo block, as the mixer thread calls it, against a
// plain loop of the same arithmetic (no unit, no lock, no pass-through bookkeeping): the echo with three
// blocks of delay and the underwater smoothing. No library has these units, so the plain loop is the
// floor the per-block figure is read against. Both sides run the same blocks from the same start and
// must end with the same output.
#include "qv_BenchCheck.h"

#include "engine/audio/dsp/qv_AudioDSPUnits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr unsigned kFrames = 1024;
constexpr int kChannels = 2;
constexpr int kDelay = 3;
constexpr float kAmount = 0.2f;  // both units' default parameter
constexpr int kBlocks = 8;       // blocks per iteration: the echo's ring turns over twice

std::vector<float> Input(int block) {
    std::vector<float> in(std::size_t(kFrames) * kChannels);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = float((i * 7 + std::size_t(block) * 13) % 101) * 0.01f;
    return in;
}

struct Blocks {
    std::vector<std::vector<float>> in;
    Blocks() {
        for (int b = 0; b < kBlocks; ++b) in.push_back(Input(b));
    }
};

// The plain echo: a ring of kDelay + 1 blocks.
struct PlainEcho {
    std::vector<std::vector<float>> ring{kDelay + 1, std::vector<float>(std::size_t(kFrames) * kChannels, 0.0f)};
    int read = 0, write = kDelay;
    void Run(const float* in, float* out) {
        const std::vector<float>& stored = ring[std::size_t(read)];
        for (std::size_t i = 0; i < std::size_t(kFrames) * kChannels; ++i) out[i] = stored[i] * kAmount + in[i];
        std::copy(in, in + std::size_t(kFrames) * kChannels, ring[std::size_t(write)].begin());
        read = (read + 1) % (kDelay + 1);
        write = (write + 1) % (kDelay + 1);
    }
};

struct PlainSmooth {
    float state[kChannels] = {};
    void Run(const float* in, float* out) {
        for (int c = 0; c < kChannels; ++c) {
            float s = state[c];
            for (unsigned f = 0; f < kFrames; ++f) {
                const std::size_t at = std::size_t(f) * kChannels + std::size_t(c);
                const float y = s + kAmount * (in[at] - s);
                out[at] = y;
                s = y < 0.000001f ? 0.0f : y;
            }
            state[c] = s;
        }
    }
};

template <class Run>
std::vector<float> RunBlocks(benchmark::State& state, Run run) {
    const Blocks blocks;
    std::vector<float> out(std::size_t(kFrames) * kChannels);
    for (auto _ : state) {
        for (const std::vector<float>& in : blocks.in) run(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    return out;
}

// What the last block of the first iteration gives, to compare both sides with.
template <class Run>
std::vector<float> Reference(Run run) {
    const Blocks blocks;
    std::vector<float> out(std::size_t(kFrames) * kChannels);
    for (const std::vector<float>& in : blocks.in) run(in.data(), out.data());
    return out;
}

std::vector<float> ExpectedEcho() {
    PlainEcho echo;
    return Reference([&echo](const float* in, float* out) { echo.Run(in, out); });
}

std::vector<float> ExpectedSmooth() {
    PlainSmooth smooth;
    return Reference([&smooth](const float* in, float* out) { smooth.Run(in, out); });
}

void Check(const std::vector<float>& first, const std::vector<float>& expected, const char* what) {
    QV_BENCH_CHECK_EQ(first == expected, true, what);
}

void BM_TurboBlock_Engine(benchmark::State& state) {
    QV::qvAudioDSPTurbo unit;
    unit.CreateOnSystem(nullptr);  // the parameters' defaults; no layer unit
    unit.SetParameter(1, float(kDelay));
    Check(Reference([&unit](const float* in, float* out) { unit.Read(const_cast<float*>(in), out, kFrames, kChannels, kChannels); }),
          ExpectedEcho(), "turbo output");
    unit.SetParameter(1, float(kDelay));
    RunBlocks(state, [&unit](const float* in, float* out) { unit.Read(const_cast<float*>(in), out, kFrames, kChannels, kChannels); });
}

void BM_TurboBlock_PlainLoop(benchmark::State& state) {
    PlainEcho echo;
    Check(Reference([&echo](const float* in, float* out) { echo.Run(in, out); }), ExpectedEcho(), "plain echo output");
    PlainEcho timed;
    RunBlocks(state, [&timed](const float* in, float* out) { timed.Run(in, out); });
}

void BM_UnderwaterBlock_Engine(benchmark::State& state) {
    QV::qvAudioDSPUnderwater unit;
    unit.CreateOnSystem(nullptr);
    Check(Reference([&unit](const float* in, float* out) { unit.Read(const_cast<float*>(in), out, kFrames, kChannels, kChannels); }),
          ExpectedSmooth(), "underwater output");
    RunBlocks(state, [&unit](const float* in, float* out) { unit.Read(const_cast<float*>(in), out, kFrames, kChannels, kChannels); });
}

void BM_UnderwaterBlock_PlainLoop(benchmark::State& state) {
    PlainSmooth smooth;
    Check(Reference([&smooth](const float* in, float* out) { smooth.Run(in, out); }), ExpectedSmooth(), "plain smoothing output");
    RunBlocks(state, [&smooth](const float* in, float* out) { smooth.Run(in, out); });
}

}  // namespace

BENCHMARK(BM_TurboBlock_Engine);
BENCHMARK(BM_TurboBlock_PlainLoop);
BENCHMARK(BM_UnderwaterBlock_Engine);
BENCHMARK(BM_UnderwaterBlock_PlainLoop);
BENCHMARK_MAIN();
