// The merge step of a sorted lump query: a sorted run of hits followed by a sorted batch, merged in place
// and stably by qv_QueryResults_MergeHits, against libstdc++'s std::inplace_merge and std::stable_sort over
// the same hits with the same order. Hits lie on 16 lumps, each of its own owner (two lumps of one owner
// would make the order no strict weak order, which the library's algorithms need), with faces drawn from a
// fixed seed, so equal hits (one lump and face) occur; batches of 1, 10, 100 and 1,000 hits behind runs three
// times as long. Every side must give the same order of (lump, face) pairs.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/queries/qv_QueryResults.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kLumps = 16;
constexpr int kOwners = kLumps;

struct Scene {
    int owners[kOwners] = {};
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<qvQueryHit> input;  // the run, then the batch, each sorted
    std::vector<qvQueryHit> expected;
    std::int32_t split = 0;

    explicit Scene(int batch) {
        for (int i = 0; i < kLumps; ++i) {
            lumps.push_back(std::make_unique<QV::Lump>("hit"));
            lumps.back()->owner = &owners[i % kOwners];
        }
        std::mt19937 random(1234u + static_cast<unsigned>(batch));
        const auto draw = [&](int n) {
            std::vector<qvQueryHit> run(static_cast<std::size_t>(n));
            for (qvQueryHit& hit : run) {
                hit.lump = lumps[random() % kLumps].get();
                hit.face = static_cast<std::int32_t>(random() % 64);
            }
            std::stable_sort(run.begin(), run.end(), qv_QueryHit_Before);
            return run;
        };
        input = draw(3 * batch);
        split = static_cast<std::int32_t>(input.size());
        const std::vector<qvQueryHit> tail = draw(batch);
        input.insert(input.end(), tail.begin(), tail.end());
        expected = input;
        std::stable_sort(expected.begin(), expected.end(), qv_QueryHit_Before);
    }

    void Check(const std::vector<qvQueryHit>& hits) const {
        for (std::size_t i = 0; i < hits.size(); ++i) {
            QV_BENCH_CHECK(hits[i].lump == expected[i].lump && hits[i].face == expected[i].face, "merged order");
        }
    }
};

void BM_QueryMerge_Engine(benchmark::State& state) {
    const Scene scene(static_cast<int>(state.range(0)));
    std::vector<qvQueryHit> hits;
    for (auto _ : state) {
        hits = scene.input;
        qv_QueryResults_MergeHits(hits.data(), static_cast<std::int32_t>(hits.size()), scene.split);
        benchmark::DoNotOptimize(hits.data());
    }
    scene.Check(hits);
}

void BM_QueryMerge_InplaceMerge(benchmark::State& state) {
    const Scene scene(static_cast<int>(state.range(0)));
    std::vector<qvQueryHit> hits;
    for (auto _ : state) {
        hits = scene.input;
        std::inplace_merge(hits.begin(), hits.begin() + scene.split, hits.end(), qv_QueryHit_Before);
        benchmark::DoNotOptimize(hits.data());
    }
    scene.Check(hits);
}

void BM_QueryMerge_StableSort(benchmark::State& state) {
    const Scene scene(static_cast<int>(state.range(0)));
    std::vector<qvQueryHit> hits;
    for (auto _ : state) {
        hits = scene.input;
        std::stable_sort(hits.begin(), hits.end(), qv_QueryHit_Before);
        benchmark::DoNotOptimize(hits.data());
    }
    scene.Check(hits);
}

BENCHMARK(BM_QueryMerge_Engine)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_QueryMerge_InplaceMerge)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_QueryMerge_StableSort)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
