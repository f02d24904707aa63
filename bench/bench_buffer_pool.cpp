// Pooled GPU buffer ranges: the static-geometry pool's worst-fit range allocator (a free list per 32 MiB
// block) against Boost.Interprocess's rbtree_best_fit over one external 32 MiB buffer.
//
// Both sides run the same 100,000 operations: mesh-sized allocations (256 bytes to 256 KiB, in elements
// of 16 or 32 bytes) mixed with frees of a random live range, the live total held below 20 MiB so that one
// block can always serve it. Each side checks that every allocation succeeded; the counters report the
// final fragmentation (1 - largest free range / free bytes) and, for the engine, the blocks it made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include <boost/interprocess/mem_algo/rbtree_best_fit.hpp>
#include <boost/interprocess/sync/mutex_family.hpp>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/device/qv_BufferPool.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

constexpr int kOperations = 100000;
constexpr std::uint64_t kLiveCap = 20u << 20;
constexpr std::uint32_t kArena = QV::Graphics::kQvBufferPoolBlockBytes;

struct Operation {
    bool allocate = false;
    std::uint32_t elementSize = 0;
    std::uint32_t count = 0;
    std::uint32_t pick = 0;  // frees: which live range (modulo the live count)
};

struct Script {
    std::vector<Operation> operations;
    int allocations = 0;
};

// The same sequence for both sides: allocations while the live total allows, frees of a random live range.
const Script& MakeScript() {
    static const Script script = [] {
        Script out;
        std::mt19937 random(1234);
        std::vector<std::uint32_t> live;
        std::uint64_t liveBytes = 0;
        for (int i = 0; i < kOperations; ++i) {
            Operation op;
            const std::uint32_t elementSize = (random() & 1) ? 16 : 32;
            // Sizes spread over four decades, small ones most often (as meshes are).
            const std::uint32_t bytes = 256u << (random() % 11);
            const std::uint32_t count = std::max<std::uint32_t>(1, (bytes + random() % bytes) / elementSize);
            const bool fits = liveBytes + std::uint64_t{count} * elementSize <= kLiveCap;
            op.allocate = live.empty() || (fits && random() % 100 < 55);
            if (op.allocate) {
                op.elementSize = elementSize;
                op.count = count;
                live.push_back(count * elementSize);
                liveBytes += count * elementSize;
                ++out.allocations;
            } else {
                op.pick = static_cast<std::uint32_t>(random());
                const std::size_t at = op.pick % live.size();
                liveBytes -= live[at];
                live[at] = live.back();
                live.pop_back();
            }
            out.operations.push_back(op);
        }
        return out;
    }();
    return script;
}

void BM_BufferPoolRanges_Engine(benchmark::State& state) {
    const Script& script = MakeScript();
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, &context);
    double fragmentation = 0.0;
    std::size_t blocks = 0;
    for (auto _ : state) {
        QV::Graphics::BufferPool pool(QVD3D11_BIND_VERTEX_BUFFER);
        std::vector<QV::Graphics::GpuBufferSlice> live;
        int made = 0;
        for (const Operation& op : script.operations) {
            if (op.allocate) {
                live.push_back(qv_BufferPool_Allocate(pool, device, op.elementSize, op.count, "mesh"));
                made += live.back().IsEmpty() ? 0 : 1;
            } else {
                const std::size_t at = op.pick % live.size();
                {
                    qvLockGuard<qvMutex> guard(pool.lock);
                    qv_BufferPool_Free(live[at], pool);
                }
                live[at] = live.back();
                live.pop_back();
            }
        }
        state.PauseTiming();
        QV_BENCH_CHECK_EQ(made, script.allocations, "allocations served");
        {
            qvLockGuard<qvMutex> guard(pool.lock);
            blocks = pool.blocks.size();
            std::uint64_t free = 0, largest = 0;
            for (const auto& block : pool.blocks)
                for (const QV::Graphics::BufferRange& range : block->freeRanges) {
                    free += range.size;
                    largest = std::max<std::uint64_t>(largest, range.size);
                }
            fragmentation = free ? 1.0 - static_cast<double>(largest) / static_cast<double>(free) : 0.0;
            for (QV::Graphics::GpuBufferSlice& slice : live) qv_BufferPool_Free(slice, pool);
        }
        state.ResumeTiming();
    }
    state.counters["fragmentation"] = fragmentation;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.SetItemsProcessed(state.iterations() * kOperations);
    context->Release();
    device->Release();
}
BENCHMARK(BM_BufferPoolRanges_Engine)->Unit(benchmark::kMillisecond);

void BM_BufferPoolRanges_BoostRbtreeBestFit(benchmark::State& state) {
    using Algorithm = boost::interprocess::rbtree_best_fit<boost::interprocess::mutex_family, void*>;
    const Script& script = MakeScript();
    // The arena's header sits at its start, as in a managed segment; the ranges follow it.
    const std::size_t arenaBytes = kArena + 4096;
    std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[arenaBytes]);
    double fragmentation = 0.0;
    for (auto _ : state) {
        auto* algorithm = new (arena.get()) Algorithm(arenaBytes, 0);
        std::vector<void*> live;
        int made = 0;
        for (const Operation& op : script.operations) {
            if (op.allocate) {
                void* range = algorithm->allocate(std::size_t{op.count} * op.elementSize);
                live.push_back(range);
                made += range ? 1 : 0;
            } else {
                const std::size_t at = op.pick % live.size();
                if (live[at]) algorithm->deallocate(live[at]);
                live[at] = live.back();
                live.pop_back();
            }
        }
        state.PauseTiming();
        QV_BENCH_CHECK_EQ(made, script.allocations, "allocations served");
        // The largest range it can still give, found by halving: its free list is not public.
        const std::size_t free = algorithm->get_free_memory();
        std::size_t low = 0, high = free;
        while (low < high) {
            const std::size_t mid = (low + high + 1) / 2;
            if (void* probe = algorithm->allocate(mid)) {
                algorithm->deallocate(probe);
                low = mid;
            } else {
                high = mid - 1;
            }
        }
        fragmentation = free ? 1.0 - static_cast<double>(low) / static_cast<double>(free) : 0.0;
        for (void* range : live)
            if (range) algorithm->deallocate(range);
        algorithm->~Algorithm();
        state.ResumeTiming();
    }
    state.counters["fragmentation"] = fragmentation;
    state.counters["blocks"] = 1;
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_BufferPoolRanges_BoostRbtreeBestFit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
