// The job system's node queue: four producers push while one consumer drains until every value has come
// through, the engine's QV::NodeQueue (drained all at once) against boost::lockfree::queue and
// oneTBB's concurrent_queue (popped one at a time). Each side checks the count and the sum of the values.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/system/jobs/qv_NodeQueue.h"

#ifdef QV_HAVE_TBB
#include <tbb/concurrent_queue.h>
#endif

namespace {

constexpr std::uint32_t kProducers = 4;
constexpr std::uint32_t kPerProducer = 25000;
constexpr std::uint64_t kCount = std::uint64_t{kProducers} * kPerProducer;
// Values 1..kCount, so the sum is known.
constexpr std::uint64_t kSum = kCount * (kCount + 1) / 2;

// Producers push their share while take() runs on this thread until it returns the full count.
template <class Push, class Take>
void Run(Push push, Take take) {
    std::latch start(kProducers + 1);
    std::vector<std::thread> producers;
    for (std::uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            start.arrive_and_wait();
            for (std::uint32_t i = 0; i < kPerProducer; ++i) push(p * kPerProducer + i + 1);
        });
    }
    start.arrive_and_wait();
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    while (count < kCount) take(count, sum);
    for (std::thread& t : producers) t.join();
    QV_BENCH_CHECK_EQ(count, kCount, "values taken");
    QV_BENCH_CHECK_EQ(sum, kSum, "sum of values");
}

void BM_NodeQueue_Engine(benchmark::State& state) {
    QV::NodeQueue queue;
    struct Tally {
        std::uint64_t* count;
        std::uint64_t* sum;
    };
    for (auto _ : state) {
        Run([&](std::uint32_t v) { queue.Push(v); },
            [&](std::uint64_t& count, std::uint64_t& sum) {
                Tally tally{&count, &sum};
                queue.Drain(
                    [](std::uint32_t value, void* user) {
                        auto* t = static_cast<Tally*>(user);
                        ++*t->count;
                        *t->sum += value;
                    },
                    &tally);
            });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCount));
}
BENCHMARK(BM_NodeQueue_Engine)->UseRealTime();

void BM_NodeQueue_BoostLockfree(benchmark::State& state) {
    boost::lockfree::queue<std::uint32_t> queue(1024);
    for (auto _ : state) {
        Run([&](std::uint32_t v) { queue.push(v); },
            [&](std::uint64_t& count, std::uint64_t& sum) {
                std::uint32_t value = 0;
                while (queue.pop(value)) {
                    ++count;
                    sum += value;
                }
            });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCount));
}
BENCHMARK(BM_NodeQueue_BoostLockfree)->UseRealTime();

#ifdef QV_HAVE_TBB
void BM_NodeQueue_TbbConcurrentQueue(benchmark::State& state) {
    tbb::concurrent_queue<std::uint32_t> queue;
    for (auto _ : state) {
        Run([&](std::uint32_t v) { queue.push(v); },
            [&](std::uint64_t& count, std::uint64_t& sum) {
                std::uint32_t value = 0;
                while (queue.try_pop(value)) {
                    ++count;
                    sum += value;
                }
            });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCount));
}
BENCHMARK(BM_NodeQueue_TbbConcurrentQueue)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
