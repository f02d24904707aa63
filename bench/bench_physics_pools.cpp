// The physics step's per-row blocks against mimalloc: one million take/give-back pairs of mixed size
// classes (2 to 40 words), in batches of 256 rows of two blocks each, as a solve takes a row's blocks and
// the release gives a batch back. Every side writes a tag into the last word of each block while it is
// held and sums the tags back before giving the block up; the sums must agree.
#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchMimalloc.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kRows = 256;
constexpr int kBatches = 1000000 / (2 * kRows) + 1;  // about a million pairs in all

// The size classes of each row's two bodies, the same for every side.
struct Classes {
    std::vector<std::uint8_t> a, b;
    Classes() : a(kRows), b(kRows) {
        std::uint32_t seed = 12345;
        for (int i = 0; i < kRows; ++i) {
            seed = seed * 1664525u + 1013904223u;
            a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(2 + (seed >> 8) % 39);
            b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(2 + (seed >> 16) % 39);
        }
    }
};
const Classes& TheClasses() {
    static const Classes classes;
    return classes;
}

std::uint64_t ExpectedSum() {
    std::uint64_t sum = 0;
    for (int i = 0; i < kRows; ++i) sum += static_cast<std::uint64_t>(TheClasses().a[static_cast<std::size_t>(i)] + TheClasses().b[static_cast<std::size_t>(i)]);
    return sum * kBatches;
}

void Tag(void* block, int words) {
    const std::uint32_t tag = static_cast<std::uint32_t>(words);
    std::memcpy(static_cast<std::uint32_t*>(block) + words - 1, &tag, sizeof tag);
}
std::uint32_t TagOf(const void* block, int words) {
    std::uint32_t tag = 0;
    std::memcpy(&tag, static_cast<const std::uint32_t*>(block) + words - 1, sizeof tag);
    return tag;
}

void BM_PhysPools_Engine(benchmark::State& state) {
    const Classes& classes = TheClasses();
    // One hierarchy root per size class: a row's blocks go back to their bodies' classes.
    std::vector<qvPhysicsObject> bodies(64);
    for (int n = 0; n < 64; ++n) bodies[static_cast<std::size_t>(n)].jointRowCount = static_cast<std::uint8_t>(n);
    std::vector<qvPhysicsContact> rows(kRows);
    qv_PhysScratch_CreateChunkList();
    qv_PhysMemory_CreateHeapPools();
    std::uint64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (int batch = 0; batch < kBatches; ++batch) {
            for (int i = 0; i < kRows; ++i) {
                qvPhysicsContact& row = rows[static_cast<std::size_t>(i)];
                const int a = classes.a[static_cast<std::size_t>(i)], b = classes.b[static_cast<std::size_t>(i)];
                row.bodyA = &bodies[static_cast<std::size_t>(a)];
                row.bodyB = &bodies[static_cast<std::size_t>(b)];
                row.blockA = qv_PhysMemory_TakeBlock(a);
                row.blockB = qv_PhysMemory_TakeBlock(b);
                Tag(row.blockA, a);
                Tag(row.blockB, b);
            }
            for (int i = 0; i < kRows; ++i) {
                const qvPhysicsContact& row = rows[static_cast<std::size_t>(i)];
                sum += TagOf(row.blockA, row.bodyA->jointRowCount) + TagOf(row.blockB, row.bodyB->jointRowCount);
            }
            qv_PhysMemory_FreeRowArrayBlocks(rows.data(), kRows);
        }
        benchmark::DoNotOptimize(sum);
    }
    qv_PhysMemory_DestroyHeapPools();
    qv_PhysScratch_DestroyChunkList();
    QV_BENCH_CHECK_EQ(sum, ExpectedSum(), "tag sum");
    state.SetItemsProcessed(state.iterations() * kBatches * kRows * 2);
}
BENCHMARK(BM_PhysPools_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_MIMALLOC)
void BM_PhysPools_Mimalloc(benchmark::State& state) {
    const qv_bench::MimallocLibrary& mi = qv_bench::Mimalloc();
    if (!mi.Available()) {
        state.SkipWithError("mimalloc could not be loaded");
        return;
    }
    const Classes& classes = TheClasses();
    std::vector<void*> a_blocks(kRows), b_blocks(kRows);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (int batch = 0; batch < kBatches; ++batch) {
            for (int i = 0; i < kRows; ++i) {
                const int a = classes.a[static_cast<std::size_t>(i)], b = classes.b[static_cast<std::size_t>(i)];
                a_blocks[static_cast<std::size_t>(i)] = mi.malloc(static_cast<std::size_t>(a) * 4);
                b_blocks[static_cast<std::size_t>(i)] = mi.malloc(static_cast<std::size_t>(b) * 4);
                Tag(a_blocks[static_cast<std::size_t>(i)], a);
                Tag(b_blocks[static_cast<std::size_t>(i)], b);
            }
            for (int i = 0; i < kRows; ++i) {
                sum += TagOf(a_blocks[static_cast<std::size_t>(i)], classes.a[static_cast<std::size_t>(i)]) +
                       TagOf(b_blocks[static_cast<std::size_t>(i)], classes.b[static_cast<std::size_t>(i)]);
                mi.free(a_blocks[static_cast<std::size_t>(i)]);
                mi.free(b_blocks[static_cast<std::size_t>(i)]);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    QV_BENCH_CHECK_EQ(sum, ExpectedSum(), "tag sum");
    state.SetItemsProcessed(state.iterations() * kBatches * kRows * 2);
}
BENCHMARK(BM_PhysPools_Mimalloc)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
