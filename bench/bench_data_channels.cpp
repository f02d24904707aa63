// The effects' data channel sample ring: two threads recording one million samples each (one atomic
// increment and two stores per sample, as the particle jobs record what modifiers consumed) against
// oneTBB's concurrent_queue::push of the same (id, frame, value) record; and the look-up of a frame's
// marker in a full ring (a binary search over each of its two runs) against std::lower_bound over the
// same (frame, id) pairs kept sorted in a vector.
//
// Both recording sides check that every sample was kept; both look-up sides check that they find the
// marker of every frame they are asked for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/effects/qv_VFXDataChannel.h"

#ifdef QV_HAVE_TBB
#include <tbb/concurrent_queue.h>
#endif

namespace {

constexpr int kThreads = 2;
constexpr std::uint32_t kPerThread = 1000000;
constexpr std::uint32_t kSamples = kThreads * kPerThread;
// A full ring of 786,432 entries (the start-up's capacity), frames of 64 entries: a marker and 63 samples.
constexpr std::uint32_t kRingEntries = 786432;
constexpr std::uint32_t kFrameEntries = 64;
constexpr std::uint32_t kFrames = kRingEntries / kFrameEntries;

template <class Body>
void OnThreads(Body body) {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

struct Sample {
    std::uint32_t id;
    std::uint32_t frame;
    float value;
};

void BM_DataChannelPush_Engine(benchmark::State& state) {
    QV::VFXDataChannelRing ring(kSamples);
    for (auto _ : state) {
        ring.Reset();
        OnThreads([&](int t) {
            for (std::uint32_t i = 0; i < kPerThread; ++i) ring.Push(static_cast<std::uint32_t>(t) + 1, i, 1.0f);
        });
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK_EQ(ring.Written(), std::uint64_t{kSamples}, "samples kept");
}
BENCHMARK(BM_DataChannelPush_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_HAVE_TBB
void BM_DataChannelPush_TbbConcurrentQueue(benchmark::State& state) {
    std::size_t kept = 0;
    for (auto _ : state) {
        tbb::concurrent_queue<Sample> queue;
        OnThreads([&](int t) {
            for (std::uint32_t i = 0; i < kPerThread; ++i) queue.push(Sample{static_cast<std::uint32_t>(t) + 1, i, 1.0f});
        });
        kept = queue.unsafe_size();
        benchmark::ClobberMemory();
    }
    QV_BENCH_CHECK_EQ(kept, std::size_t{kSamples}, "samples kept");
}
BENCHMARK(BM_DataChannelPush_TbbConcurrentQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The frames looked up, spread over both runs of the wrapped ring.
std::vector<std::uint32_t> FramesToFind() {
    std::vector<std::uint32_t> frames;
    for (std::uint32_t f = 0; f < kFrames; f += 7) frames.push_back(f + kFrames);  // the second lap's frames
    return frames;
}

void BM_DataChannelFind_Engine(benchmark::State& state) {
    QV::VFXDataChannelRing ring(kRingEntries);
    // Two laps: the ring holds the second, wrapped by half a lap so that both runs are searched.
    const std::uint32_t start = kFrames / 2;
    for (std::uint32_t f = start; f < start + kFrames + kFrames / 2; ++f) {
        ring.Push(0, f, 0.0f);
        for (std::uint32_t s = 1; s < kFrameEntries; ++s) ring.Push(s, f, 1.0f);
    }
    const std::vector<std::uint32_t> frames = FramesToFind();
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (std::uint32_t frame : frames) found += ring.Find(0, frame) != QV::VFXDataChannelRing::kNotFound ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    QV_BENCH_CHECK_EQ(found, frames.size(), "markers found");
}
BENCHMARK(BM_DataChannelFind_Engine);

void BM_DataChannelFind_StdLowerBound(benchmark::State& state) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // (frame, id), sorted
    entries.reserve(kRingEntries);
    const std::uint32_t first = kFrames;  // the same frames the ring keeps
    for (std::uint32_t f = first; f < first + kFrames; ++f)
        for (std::uint32_t s = 0; s < kFrameEntries; ++s) entries.emplace_back(f, s);
    const std::vector<std::uint32_t> frames = FramesToFind();
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (std::uint32_t frame : frames) {
            const auto at = std::lower_bound(entries.begin(), entries.end(), std::make_pair(frame, 0u));
            found += at != entries.end() && at->first == frame && at->second == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    QV_BENCH_CHECK_EQ(found, frames.size(), "markers found");
}
BENCHMARK(BM_DataChannelFind_StdLowerBound);

}  // namespace

BENCHMARK_MAIN();
