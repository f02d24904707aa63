// Virtual texturing's request classification: 4,096 wanted pages (three in four resident, in a shuffled
// order) against a full residency cache of 4,096 slots. Every resident wanted page is refreshed to the
// most recently used end and every other one is listed as missing, as the agent pass does before it
// starts loads. The engine's CVtTilePool::Classify (QV::LRUCache) against
// boost::intrusive::list over preallocated nodes + std::unordered_map, the floor of a list-based LRU.
// Both sides check the missing list and the final least-recently-used order against each other's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/intrusive/list.hpp>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/render/vt/qv_VtPageCache.h"

namespace {

constexpr std::uint32_t kSlots = 4096;
constexpr std::uint32_t kWanted = 4096;
constexpr std::uint32_t kMissing = kWanted / 4;

// Resident pages are 0..kSlots-1 (made resident in that order); the missing ones lie above.
struct Input {
    std::vector<std::uint32_t> wanted;
    std::vector<std::uint32_t> expectedMissing;
};

const Input& MakeInput() {
    static const Input input = [] {
        Input made;
        std::mt19937 random(1234);
        std::vector<std::uint32_t> resident(kSlots);
        for (std::uint32_t i = 0; i < kSlots; ++i) resident[i] = i;
        std::shuffle(resident.begin(), resident.end(), random);
        made.wanted.assign(resident.begin(), resident.begin() + (kWanted - kMissing));
        for (std::uint32_t i = 0; i < kMissing; ++i) made.wanted.push_back(kSlots + 7 * i);
        std::shuffle(made.wanted.begin(), made.wanted.end(), random);
        for (std::uint32_t page : made.wanted)
            if (page >= kSlots) made.expectedMissing.push_back(page);
        return made;
    }();
    return input;
}

// The order both sides must end with after one classification from the filled state: the pages not
// wanted in their filling order, then the wanted resident ones in wanted order.
std::vector<std::uint32_t> ExpectedOrder(const Input& input) {
    std::vector<bool> wanted(kSlots, false);
    for (std::uint32_t page : input.wanted)
        if (page < kSlots) wanted[page] = true;
    std::vector<std::uint32_t> order;
    for (std::uint32_t page = 0; page < kSlots; ++page)
        if (!wanted[page]) order.push_back(page);
    for (std::uint32_t page : input.wanted)
        if (page < kSlots) order.push_back(page);
    return order;
}

void BM_VtClassifyRequests_Engine(benchmark::State& state) {
    const Input& input = MakeInput();
    QV::CVtTilePool tiles(kSlots);
    for (std::uint32_t page = 0; page < kSlots; ++page) tiles.Acquire(page);
    std::vector<std::uint32_t> missing;
    missing.reserve(kWanted);
    // The check: one pass from the filled state.
    tiles.Classify(input.wanted.data(), kWanted, &missing);
    QV_BENCH_CHECK_EQ(missing == input.expectedMissing, true, "missing pages");
    const std::vector<std::uint32_t> order = tiles.GetOrder();
    QV_BENCH_CHECK_EQ(order == ExpectedOrder(input), true, "least-recently-used order");
    for (auto _ : state) {
        missing.clear();
        tiles.Classify(input.wanted.data(), kWanted, &missing);
        benchmark::DoNotOptimize(missing.data());
    }
    QV_BENCH_CHECK_EQ(missing.size(), static_cast<std::size_t>(kMissing), "missing count");
    state.SetItemsProcessed(state.iterations() * kWanted);
}
BENCHMARK(BM_VtClassifyRequests_Engine);

struct Node : boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>> {
    std::uint32_t page = 0;
    std::uint32_t slot = 0;
};
using NodeList = boost::intrusive::list<Node, boost::intrusive::constant_time_size<false>>;

void BM_VtClassifyRequests_BoostIntrusive(benchmark::State& state) {
    const Input& input = MakeInput();
    std::vector<Node> nodes(kSlots);
    NodeList order;
    std::unordered_map<std::uint32_t, Node*> map;
    map.reserve(kSlots);
    for (std::uint32_t page = 0; page < kSlots; ++page) {
        nodes[page].page = page;
        nodes[page].slot = page;
        order.push_back(nodes[page]);
        map.emplace(page, &nodes[page]);
    }
    std::vector<std::uint32_t> missing;
    missing.reserve(kWanted);
    auto classify = [&] {
        for (std::uint32_t page : input.wanted) {
            auto found = map.find(page);
            if (found == map.end()) {
                missing.push_back(page);
                continue;
            }
            order.splice(order.end(), order, order.iterator_to(*found->second));
        }
    };
    classify();
    QV_BENCH_CHECK_EQ(missing == input.expectedMissing, true, "missing pages");
    std::vector<std::uint32_t> final;
    for (const Node& node : order) final.push_back(node.page);
    QV_BENCH_CHECK_EQ(final == ExpectedOrder(input), true, "least-recently-used order");
    for (auto _ : state) {
        missing.clear();
        classify();
        benchmark::DoNotOptimize(missing.data());
    }
    QV_BENCH_CHECK_EQ(missing.size(), static_cast<std::size_t>(kMissing), "missing count");
    state.SetItemsProcessed(state.iterations() * kWanted);
    order.clear();
}
BENCHMARK(BM_VtClassifyRequests_BoostIntrusive);

}  // namespace

BENCHMARK_MAIN();
