// The LRU cache of the virtual-texture page slots: 4,096 entries under a Zipf-like stream of 65,536 page
// words drawn from 16,384 pages (the page cache's use: Find, and on a miss with the cache full give up the
// oldest entry and insert the new page into its slot). QV::LRUCache (one std::unordered_map whose nodes
// form the recency list) against an LRU on Boost.MultiIndex (a sequenced index for the recency order and a
// hashed one by key). Both sides check the hit count and the final least-recently-used order.
#include <benchmark/benchmark.h>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/system/containers/qv_LRUCache.h"

namespace {

constexpr std::uint32_t kCapacity = 4096;
constexpr std::uint32_t kPages = 16384;
constexpr std::uint32_t kStream = 65536;

const std::vector<std::uint32_t>& Stream() {
    static const std::vector<std::uint32_t> stream = [] {
        // Zipf-like: page rank r drawn with weight 1 / (r + 1).
        std::vector<double> weights(kPages);
        for (std::uint32_t r = 0; r < kPages; ++r) weights[r] = 1.0 / (r + 1.0);
        std::discrete_distribution<std::uint32_t> rank(weights.begin(), weights.end());
        std::mt19937 random(7);
        std::vector<std::uint32_t> made(kStream);
        for (std::uint32_t& page : made) page = (rank(random) * 2654435761u) & 0x00FFFFFFu;
        return made;
    }();
    return stream;
}

struct Outcome {
    std::uint32_t hits = 0;
    std::vector<std::uint32_t> order;
};

Outcome RunEngine() {
    QV::LRUCache<std::uint32_t, std::uint32_t> cache(kCapacity);
    Outcome outcome;
    for (std::uint32_t page : Stream()) {
        std::uint32_t slot = 0;
        if (cache.Find(page, &slot)) {
            ++outcome.hits;
            continue;
        }
        if (cache.IsFull()) {
            std::uint32_t oldest = 0;
            cache.PeekOldest(&oldest, &slot);
            cache.PopOldest();
        } else {
            slot = cache.Size();
        }
        cache.Insert(page, slot);
    }
    outcome.order = cache.Order();
    return outcome;
}

struct Node {
    std::uint32_t page;
    std::uint32_t slot;
};
using MultiIndexLru = boost::multi_index_container<
    Node, boost::multi_index::indexed_by<boost::multi_index::sequenced<>,
                                         boost::multi_index::hashed_unique<boost::multi_index::member<Node, std::uint32_t, &Node::page>>>>;

Outcome RunMultiIndex() {
    MultiIndexLru cache;
    cache.get<1>().reserve(kCapacity);
    auto& byPage = cache.get<1>();
    auto& order = cache.get<0>();
    Outcome outcome;
    for (std::uint32_t page : Stream()) {
        const auto found = byPage.find(page);
        if (found != byPage.end()) {
            order.relocate(order.end(), cache.project<0>(found));
            ++outcome.hits;
            continue;
        }
        std::uint32_t slot = static_cast<std::uint32_t>(cache.size());
        if (cache.size() == kCapacity) {
            slot = order.front().slot;
            order.pop_front();
        }
        order.push_back({page, slot});
    }
    for (const Node& node : order) outcome.order.push_back(node.page);
    return outcome;
}

const Outcome& Expected() {
    static const Outcome outcome = RunEngine();
    return outcome;
}

void Check(const Outcome& outcome) {
    QV_BENCH_CHECK_EQ(outcome.hits, Expected().hits, "hits");
    QV_BENCH_CHECK(outcome.order == Expected().order, "the least-recently-used order");
}

void BM_VtPageLru_Engine(benchmark::State& state) {
    Stream();
    Outcome outcome;
    for (auto _ : state) {
        outcome = RunEngine();
        benchmark::DoNotOptimize(outcome.hits);
    }
    Check(outcome);
}
BENCHMARK(BM_VtPageLru_Engine);

void BM_VtPageLru_BoostMultiIndex(benchmark::State& state) {
    Stream();
    Outcome outcome;
    for (auto _ : state) {
        outcome = RunMultiIndex();
        benchmark::DoNotOptimize(outcome.hits);
    }
    Check(outcome);
}
BENCHMARK(BM_VtPageLru_BoostMultiIndex);

}  // namespace

BENCHMARK_MAIN();
