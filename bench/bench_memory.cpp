// The engine heap against glibc malloc and mimalloc, on 1 and 8 threads.
//
// The engine is measured as the game runs it: the default size classes registered exactly as engine
// start-up registers them. "Engine" is a plain allocation (flags 0: size-class pools for up to 2048
// bytes, the heap beyond); "EngineHeap" is the same request with size classes bypassed (QV_MEM_NO_POOL:
// the heap path and its own size classes).
//
// The main workload is the game's pattern: batches of blocks of 16 to 256 bytes with one block in
// sixteen of 1 to 32 KB, each written whole, checked when freed, freed in a shuffled order. Every side
// gets the same sizes (a fixed sequence per thread) and checks the same sums; a wrong sum stops the
// run. Memory stays with each allocator between iterations, so page faults do not dominate. SmallBlocks
// is the same with blocks of 16 to 256 bytes only, every one through a size-class pool. The older
// workloads follow, each block written whole and checked the same way: mixed sizes up to 2048, one size
// class per thread, all threads on one class. Last, short-lived 4 KB scratch buffers: a thread's bump
// buffer against malloc/free, which is not the same work (malloc's block outlives its scope and may be
// handed to another thread), so malloc is the budget the scratch buffer should stay under, not a peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include "bench/qv_BenchMimalloc.h"

namespace qv_bench_memory {

struct QvPools {
    static void* Alloc(std::size_t n) { return qv_Mem_Alloc(n, 0); }
    static void Free(void* p) { qv_Mem_Free(p); }
};
// The game's own path: new and delete, which the engine replaces for every program that links it.
struct QvNew {
    static void* Alloc(std::size_t n) { return ::operator new(n); }
    static void Free(void* p) { ::operator delete(p); }
};
struct QvHeap {
    static void* Alloc(std::size_t n) { return qv_Mem_Alloc(n, QV_MEM_NO_POOL); }
    static void Free(void* p) { qv_Mem_Free(p); }
};
struct Glibc {
    static void* Alloc(std::size_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};
#if defined(QV_HAVE_MIMALLOC)
const qv_bench::MimallocLibrary& Mi() { return qv_bench::Mimalloc(); }
struct Mimalloc {
    static bool Available() { return Mi().malloc && Mi().free; }
    static void* Alloc(std::size_t n) { return Mi().malloc(n); }
    static void Free(void* p) { Mi().free(p); }
};
#endif

template <typename A>
bool Available() {
    if constexpr (requires { A::Available(); })
        return A::Available();
    else
        return true;
}

unsigned NextRandom(unsigned& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// ---- The game's pattern ------------------------------------------------------------------------------

constexpr int kGameBatch = 512;

// Fifteen blocks in sixteen of 16..256 bytes, the rest of 1..32 KB.
std::vector<std::size_t> GameSizes(unsigned seed) {
    std::vector<std::size_t> sizes(kGameBatch);
    for (std::size_t& s : sizes) {
        const unsigned r = NextRandom(seed);
        s = (r & 15) == 0 ? 1024 + (r >> 4) % (32 * 1024 - 1024 + 1) : 16 + (r >> 4) % (256 - 16 + 1);
    }
    return sizes;
}

// A free order that visits every block once.
std::vector<std::size_t> ShuffledOrder(std::size_t n, unsigned seed) {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    for (std::size_t i = n - 1; i > 0; --i) std::swap(order[i], order[NextRandom(seed) % (i + 1)]);
    return order;
}

// Allocates a batch of blocks, writes each whole, checks the first and last byte of each while freeing
// them in the given order.
template <typename A>
void RunWrittenBatches(benchmark::State& state, const std::vector<std::size_t>& sizes,
                       const std::vector<std::size_t>& order) {
    if (!Available<A>()) {
        state.SkipWithError("library not loadable");
        return;
    }
    std::uint64_t expected = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        expected += (i & 0xFF) * 2;
        bytes += sizes[i];
    }
    std::vector<unsigned char*> blocks(sizes.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            auto* p = static_cast<unsigned char*>(A::Alloc(sizes[i]));
            std::memset(p, static_cast<int>(i & 0xFF), sizes[i]);
            blocks[i] = p;
        }
        std::uint64_t sum = 0;
        for (const std::size_t i : order) {
            sum += blocks[i][0] + blocks[i][sizes[i] - 1];
            A::Free(blocks[i]);
        }
        if (sum != expected) {
            state.SkipWithError("a block did not keep what was written into it");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sizes.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

template <typename A>
void BM_GamePattern(benchmark::State& state) {
    const unsigned seed = 4242u + 977u * static_cast<unsigned>(state.thread_index());
    const std::vector<std::size_t> sizes = GameSizes(seed);
    RunWrittenBatches<A>(state, sizes, ShuffledOrder(sizes.size(), seed ^ 0x5bd1e995u));
}

// Small blocks only, 16..256 bytes: every request goes to a size-class pool.
template <typename A>
void BM_SmallBlocks(benchmark::State& state) {
    unsigned seed = 2718u + 977u * static_cast<unsigned>(state.thread_index());
    std::vector<std::size_t> sizes(kGameBatch);
    for (std::size_t& s : sizes) s = 16 + NextRandom(seed) % (256 - 16 + 1);
    RunWrittenBatches<A>(state, sizes, ShuffledOrder(sizes.size(), seed ^ 0x5bd1e995u));
}

// Sides as scripts/bench.sh names them: the pools are the engine ("Engine"), the heap path without
// size classes another engine path ("EngineHeap"), glibc and mimalloc the peers.
// One thread is timed by its processor time (on a shared machine the wall clock of one thread mostly
// measures the other programs), eight by the wall clock.
#define QV_MEMORY_BENCH(fn, A, side)                                    \
    BENCHMARK_TEMPLATE(fn, A)->Name(#fn "_" side)->Threads(1);          \
    BENCHMARK_TEMPLATE(fn, A)->Name(#fn "_" side)->Threads(8)->UseRealTime()

QV_MEMORY_BENCH(BM_GamePattern, QvPools, "Engine");
QV_MEMORY_BENCH(BM_GamePattern, QvNew, "EngineNew");
QV_MEMORY_BENCH(BM_GamePattern, QvHeap, "EngineHeap");
QV_MEMORY_BENCH(BM_GamePattern, Glibc, "Glibc");
QV_MEMORY_BENCH(BM_SmallBlocks, QvPools, "Engine");
QV_MEMORY_BENCH(BM_SmallBlocks, QvNew, "EngineNew");
QV_MEMORY_BENCH(BM_SmallBlocks, QvHeap, "EngineHeap");
QV_MEMORY_BENCH(BM_SmallBlocks, Glibc, "Glibc");
#if defined(QV_HAVE_MIMALLOC)
QV_MEMORY_BENCH(BM_GamePattern, Mimalloc, "Mimalloc");
QV_MEMORY_BENCH(BM_SmallBlocks, Mimalloc, "Mimalloc");
#endif

// ---- Other workloads -----------------------------------------------------------------------------------

constexpr int kBatch = 256;

// Sizes 16..2048 from a fixed pseudo-random sequence (the same for every allocator).
std::vector<std::size_t> MixedSizes(unsigned seed) {
    std::vector<std::size_t> sizes(kBatch);
    for (std::size_t& s : sizes) s = 16 + NextRandom(seed) % (2048 - 16 + 1);
    return sizes;
}

// Allocates a batch of blocks of the given sizes, writes each whole and checks it while freeing them in a
// fixed scattered order (every 97th block, which visits each once), as the game's pattern does.
template <typename A>
void RunBatches(benchmark::State& state, const std::vector<std::size_t>& sizes) {
    std::vector<std::size_t> order(sizes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = (i * 97) % order.size();
    RunWrittenBatches<A>(state, sizes, order);
}

// Mixed sizes 16..2048; with several threads each thread has its own sequence.
template <typename A>
void BM_MixedSizes(benchmark::State& state) {
    RunBatches<A>(state, MixedSizes(12345u + 977u * static_cast<unsigned>(state.thread_index())));
}

// One size per thread, a different size class for each thread (16, 32, 64, ... bytes).
template <typename A>
void BM_OwnSizeClass(benchmark::State& state) {
    const std::size_t size = std::size_t{16} << (state.thread_index() % 8);
    RunBatches<A>(state, std::vector<std::size_t>(kBatch, size));
}

// Every thread on the same size class (64 bytes).
template <typename A>
void BM_SameSizeClass(benchmark::State& state) {
    RunBatches<A>(state, std::vector<std::size_t>(kBatch, 64));
}

QV_MEMORY_BENCH(BM_MixedSizes, QvPools, "Engine");
QV_MEMORY_BENCH(BM_MixedSizes, QvHeap, "EngineHeap");
QV_MEMORY_BENCH(BM_MixedSizes, Glibc, "Glibc");
QV_MEMORY_BENCH(BM_OwnSizeClass, QvPools, "Engine");
QV_MEMORY_BENCH(BM_OwnSizeClass, Glibc, "Glibc");
QV_MEMORY_BENCH(BM_SameSizeClass, QvPools, "Engine");
QV_MEMORY_BENCH(BM_SameSizeClass, Glibc, "Glibc");
#if defined(QV_HAVE_MIMALLOC)
QV_MEMORY_BENCH(BM_MixedSizes, Mimalloc, "Mimalloc");
QV_MEMORY_BENCH(BM_OwnSizeClass, Mimalloc, "Mimalloc");
QV_MEMORY_BENCH(BM_SameSizeClass, Mimalloc, "Mimalloc");
#endif

// Short-lived 4 KB buffers: a scratch buffer against malloc, one buffer at a time.
void BM_Scratch4K_Engine(benchmark::State& state) {
    for (auto _ : state) {
        QV::CScratchBuffer buffer(4096);
        static_cast<volatile char*>(buffer.Data())[0] = 1;
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_Scratch4K_Glibc(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(4096);
        static_cast<volatile char*>(p)[0] = 1;
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scratch4K_Engine)->Threads(1);
BENCHMARK(BM_Scratch4K_Engine)->Threads(8)->UseRealTime();
BENCHMARK(BM_Scratch4K_Glibc)->Threads(1);
BENCHMARK(BM_Scratch4K_Glibc)->Threads(8)->UseRealTime();

}  // namespace qv_bench_memory

int main(int argc, char** argv) {
    // The size classes engine start-up registers.
    if (qv_Mem_AddDefaultSmallBlockPools() == 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
