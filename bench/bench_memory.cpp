// The engine heap against glibc malloc and mimalloc: small-block allocation and free (16 to 2048 bytes)
// on one thread and on 8 threads (each thread on its own size class, and all threads on the same size
// class), and short-lived 4 KB scratch buffers against malloc.
//
// The engine heap is measured as the game runs it: with size classes registered (pools of 16, 32, 64,
// ... 2048 bytes), so small requests cost one table read and one pool lock. "qv_heap" is the same
// requests with size classes bypassed (the manager lock and the C library's heap).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#if defined(QV_HAVE_MIMALLOC)
#include <dlfcn.h>
#endif

namespace qv_bench_memory {

struct QvPools {
    static void* Alloc(std::size_t n) { return qv_Mem_Alloc(n, 0); }
    static void Free(void* p) { qv_Mem_Free(p); }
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
// mimalloc is loaded privately (RTLD_LOCAL): linked in, it would take over malloc for the whole
// process and the glibc column would measure it too.
struct MimallocLibrary {
    void* (*malloc)(std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
    MimallocLibrary() {
        if (void* library = dlopen(QV_MIMALLOC_PATH, RTLD_NOW | RTLD_LOCAL)) {
            malloc = reinterpret_cast<void* (*)(std::size_t)>(dlsym(library, "mi_malloc"));
            free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        }
    }
};
const MimallocLibrary& Mi() {
    static const MimallocLibrary library;
    return library;
}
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

constexpr int kBatch = 256;

// Sizes 16..2048 from a fixed pseudo-random sequence (the same for every allocator).
std::vector<std::size_t> MixedSizes(unsigned seed) {
    std::vector<std::size_t> sizes(kBatch);
    for (std::size_t& s : sizes) {
        seed = seed * 1103515245u + 12345u;
        s = 16 + (seed >> 8) % (2048 - 16 + 1);
    }
    return sizes;
}

// Allocates a batch of blocks of the given sizes, touches each, frees them in a shuffled order.
template <typename A>
void RunBatches(benchmark::State& state, const std::vector<std::size_t>& sizes) {
    if (!Available<A>()) {
        state.SkipWithError("library not loadable");
        return;
    }
    std::vector<void*> blocks(sizes.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            blocks[i] = A::Alloc(sizes[i]);
            *static_cast<volatile char*>(blocks[i]) = 1;
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) A::Free(blocks[(i * 97) % blocks.size()]);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sizes.size()));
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

// Every thread on the same size class (64 bytes): the pool's lock is shared.
template <typename A>
void BM_SameSizeClass(benchmark::State& state) {
    RunBatches<A>(state, std::vector<std::size_t>(kBatch, 64));
}

#define QV_MEMORY_BENCH(fn, A) BENCHMARK_TEMPLATE(fn, A)->Threads(1)->Threads(8)->UseRealTime()

QV_MEMORY_BENCH(BM_MixedSizes, QvPools);
QV_MEMORY_BENCH(BM_MixedSizes, QvHeap);
QV_MEMORY_BENCH(BM_MixedSizes, Glibc);
QV_MEMORY_BENCH(BM_OwnSizeClass, QvPools);
QV_MEMORY_BENCH(BM_OwnSizeClass, Glibc);
QV_MEMORY_BENCH(BM_SameSizeClass, QvPools);
QV_MEMORY_BENCH(BM_SameSizeClass, Glibc);
#if defined(QV_HAVE_MIMALLOC)
QV_MEMORY_BENCH(BM_MixedSizes, Mimalloc);
QV_MEMORY_BENCH(BM_OwnSizeClass, Mimalloc);
QV_MEMORY_BENCH(BM_SameSizeClass, Mimalloc);
#endif

// Short-lived 4 KB buffers: a scratch buffer against malloc, one buffer at a time.
void BM_Scratch4K_ScratchBuffer(benchmark::State& state) {
    for (auto _ : state) {
        QV::CScratchBuffer buffer(4096);
        static_cast<volatile char*>(buffer.Data())[0] = 1;
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_Scratch4K_Malloc(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(4096);
        static_cast<volatile char*>(p)[0] = 1;
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scratch4K_ScratchBuffer)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Scratch4K_Malloc)->Threads(1)->Threads(8)->UseRealTime();

// The size classes the engine heap is measured with: each pool serves the sizes above the previous one.
void RegisterSizeClasses() {
    int smallest = 1;
    for (int size = 16; size <= 2048; size *= 2) {
        qv_Mem_AddSmallBlockPool(size, smallest, 0, 4);
        smallest = size + 1;
    }
}

}  // namespace qv_bench_memory

int main(int argc, char** argv) {
    qv_bench_memory::RegisterSizeClasses();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
