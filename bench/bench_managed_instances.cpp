// Managed accessory instances: 5,000 instances whose due times change every step, the manager re-sorting
// after each change (as a broken fuse or a rest notice does), against a d-ary heap with mutable handles
// (Boost.Heap) doing the same updates. Each step changes 100 due times; the pass checks that both orders
// hold afterwards.
#include <benchmark/benchmark.h>

#include <boost/heap/d_ary_heap.hpp>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "game/powerups/managed/AccessoryInstanceManager.h"

#include "bench/qv_BenchCheck.h"

namespace {

// Two benchmarks apply one seeded sequence of due-time changes to 5,000 entries: one sorts the
// engine's manager after each change, the other updates a Boost heap through handles. Both start
// from the same due times and take the same pairs, an entry to change and its new time, so the
// timings cover equal work. The order is checked once, after the timed loop, and the items counted
// are single changes, not steps.
constexpr int kInstances = 5000;
constexpr int kChangesPerStep = 100;

class BenchInstance final : public CAccessoryManagedInstance {
public:
    BenchInstance(const ManagedInstanceRecord& record, QV::Lump* lump) : CAccessoryManagedInstance(record, lump, 0) {}
    void Update(float) override {}
};

std::vector<std::int32_t> Changes(int steps) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> due(0, 1000000);
    // Each change uses two values, the first picking an instance and the second giving its due
    // time. For 64 steps that makes 64 * 100 * 2 = 12,800 values, after which the sequence
    // repeats.
    std::vector<std::int32_t> values(static_cast<std::size_t>(steps * kChangesPerStep * 2));
    for (auto& v : values) v = due(random);
    return values;
}

void BM_ManagedInstances_Engine(benchmark::State& state) {
    // The instances hold raw lump pointers, so the lumps are declared before the manager and
    // outlive it.
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    AccessoryInstanceManager manager;
    std::vector<CAccessoryManagedInstance*> instances;
    const std::vector<std::int32_t> values = Changes(64);
    for (int i = 0; i < kInstances; ++i) {
        lumps.push_back(std::make_unique<QV::Lump>("i"));
        ManagedInstanceRecord record;
        record.dueTime = values[static_cast<std::size_t>(i) % values.size()];
        instances.push_back(manager.Make<BenchInstance>(record, lumps.back().get()));
    }
    std::size_t at = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChangesPerStep; ++c) {
            // Values are never negative, so the remainder is a valid index from 0 to 4999; a value
            // of 12,345 picks instance 2345.
            CAccessoryManagedInstance* instance = instances[static_cast<std::size_t>(values[at] % kInstances)];
            instance->SetDueTime(values[(at + 1) % values.size()]);
            at = (at + 2) % values.size();
            // Sorting sits inside the inner loop, so one step pays for 100 sorts, not one.
            manager.Sort();
        }
        benchmark::DoNotOptimize(manager.GetAt(0));
    }
    QV_BENCH_CHECK(manager.IsSorted(), "the manager's due-time order");
    state.SetItemsProcessed(state.iterations() * kChangesPerStep);
    manager.Clear();
}
BENCHMARK(BM_ManagedInstances_Engine)->Unit(benchmark::kMicrosecond);

struct HeapEntry {
    std::int32_t due;
    int index;
};
struct LaterDue {
    // Boost keeps the greatest element on top, so the comparison is reversed: of 10 and 20, 20
    // ranks lower and 10 comes out first.
    bool operator()(const HeapEntry& a, const HeapEntry& b) const { return a.due > b.due; }
};
using DueHeap = boost::heap::d_ary_heap<HeapEntry, boost::heap::arity<4>, boost::heap::mutable_<true>,
                                        boost::heap::compare<LaterDue>>;

void BM_ManagedInstances_BoostDaryHeap(benchmark::State& state) {
    DueHeap heap;
    std::vector<DueHeap::handle_type> handles;
    const std::vector<std::int32_t> values = Changes(64);
    for (int i = 0; i < kInstances; ++i) handles.push_back(heap.push({values[static_cast<std::size_t>(i) % values.size()], i}));
    std::size_t at = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChangesPerStep; ++c) {
            DueHeap::handle_type& handle = handles[static_cast<std::size_t>(values[at] % kInstances)];
            // Replaces the entry in place and restores the heap order at once; the index is
            // carried over so that the entry keeps its identity.
            heap.update(handle, {values[(at + 1) % values.size()], (*handle).index});
            at = (at + 2) % values.size();
        }
        benchmark::DoNotOptimize(heap.top());
    }
    // The heap's order: popping gives the due times in ascending order.
    std::int32_t last = -1;
    bool ordered = true;
    // Popping empties a heap, so a copy is drained. Equal due times pass, and the starting -1 lies
    // below the smallest possible due time, 0.
    for (DueHeap copy = heap; !copy.empty(); copy.pop()) {
        ordered = ordered && copy.top().due >= last;
        last = copy.top().due;
    }
    QV_BENCH_CHECK(ordered, "the heap's due-time order");
    state.SetItemsProcessed(state.iterations() * kChangesPerStep);
}
BENCHMARK(BM_ManagedInstances_BoostDaryHeap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
