// The menu images' postponed release: four threads hand 2,000 engine images on before one drain releases
// them, the engine's release queue (1,600 pooled nodes, one job per burst) against
// boost::lockfree::queue with the same number of nodes reserved. Each side checks that every image came
// through and that each lost exactly the reference it was handed with.
#include <benchmark/benchmark.h>

#include <boost/lockfree/queue.hpp>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 500;
constexpr int kImages = kThreads * kPerThread;

// Images that live for the whole program; each round adds the reference the queue then drops.
std::vector<qvImage*>& Images() {
    static std::vector<qvImage*> images = [] {
        qv_ImageMaps_Open();
        std::vector<qvImage*> made;
        for (int i = 0; i < kImages; ++i) made.push_back(qv_Image_Allocate("bench"));
        return made;
    }();
    return images;
}

template <class Post>
void Produce(Post post) {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kPerThread; ++i) post(Images()[static_cast<std::size_t>(t * kPerThread + i)]);
        });
    for (auto& thread : threads) thread.join();
}

void AddRound() {
    for (qvImage* image : Images()) qv_Image_TryAddRef(image);
}

void CheckRound(int released) {
    QV_BENCH_CHECK_EQ(released, kImages, "images released");
    for (qvImage* image : Images()) QV_BENCH_CHECK_EQ(image->GetRefCount(), 1, "one reference left");
}

void BM_ImageRelease_Engine(benchmark::State& state) {
    std::vector<CZorvImageReleaseQueue*> jobs;
    CZorvImageReleaseQueue queue([&jobs](CZorvImageReleaseQueue* q) {
        jobs.push_back(q);
        return true;
    });
    for (auto _ : state) {
        state.PauseTiming();
        AddRound();
        state.ResumeTiming();
        Produce([&queue](qvImage* image) { queue.Post(image); });
        QV_BENCH_CHECK_EQ(static_cast<int>(jobs.size()), 1, "one job per burst");
        const int pending = queue.GetPending();
        for (CZorvImageReleaseQueue* q : jobs) CZorvImageReleaseQueue::RunJob(q);
        jobs.clear();
        state.PauseTiming();
        CheckRound(pending);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_ImageRelease_Engine)->UseRealTime();

void BM_ImageRelease_BoostLockfree(benchmark::State& state) {
    boost::lockfree::queue<qvImage*> queue(CZorvImageReleaseQueue::kPoolNodes);
    for (auto _ : state) {
        state.PauseTiming();
        AddRound();
        state.ResumeTiming();
        Produce([&queue](qvImage* image) { queue.push(image); });
        int released = 0;
        qvImage* image = nullptr;
        while (queue.pop(image)) {
            qv_Image_Release(image);
            ++released;
        }
        state.PauseTiming();
        CheckRound(released);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_ImageRelease_BoostLockfree)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
