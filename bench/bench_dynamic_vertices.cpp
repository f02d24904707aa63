// Deferred dynamic-vertex placement: eight threads place one frame of small vertex blocks at once, the
// renderer's pools (a compare-and-swap on the block's used mark and a copy into its CPU shadow) against
// a mutex-protected bump allocator over one shadow buffer and oneTBB's concurrent_vector::grow_by.
//
// A frame is 8 x 2000 blocks of 3 vertices of 16 bytes. Every side copies the same bytes and checks,
// after each frame, that all blocks were placed and the placed bytes add up to the frame's size; the
// engine's side then ends the frame as the renderer does (the slot reset, the next slot made current).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <barrier>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/qv_DynamicVertexPools.h"
#include "platform/d3d11/qvD3D_Device.h"

#ifdef QV_HAVE_TBB
#include <tbb/concurrent_vector.h>
#endif

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 2000;
constexpr std::uint32_t kVertices = 3;
constexpr std::uint32_t kStride = 16;
constexpr std::uint32_t kBlockBytes = kVertices * kStride;
constexpr std::uint64_t kFrameBytes = std::uint64_t{kThreads} * kPerThread * kBlockBytes;

// Eight threads that live across the timed frames (a fresh thread would time its first use of its
// scratch memory): Run releases them together on the body and returns when all are done.
class Producers {
public:
    Producers() {
        for (int t = 0; t < kThreads; ++t) {
            m_threads.emplace_back([this, t] {
                for (;;) {
                    m_start.arrive_and_wait();
                    if (m_stop) return;
                    m_body(t);
                    m_done.arrive_and_wait();
                }
            });
        }
    }
    ~Producers() {
        m_stop = true;
        m_start.arrive_and_wait();
        for (std::thread& thread : m_threads) thread.join();
    }
    void Run(const std::function<void(int)>& body) {
        m_body = body;
        m_start.arrive_and_wait();
        m_done.arrive_and_wait();
    }

private:
    std::barrier<> m_start{kThreads + 1};
    std::barrier<> m_done{kThreads + 1};
    std::function<void(int)> m_body;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void Pattern(std::uint8_t* out, int t, int i) { std::memset(out, (t * 31 + i) & 0xFF, kBlockBytes); }

void BM_DynamicVertexPlace_Engine(benchmark::State& state) {
    QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
    qv_DynamicVertices_Reset();
    {
        QV::Graphics::DynamicVertexPools pools;
        qv_DynamicVertices_SetPools(&pools);
        qv_DynamicVertices_RequestGrowth(kFrameBytes);
        pools.EndFrame();
        Producers producers;
        for (auto _ : state) {
            std::vector<std::uint64_t> placed(kThreads, 0);
            producers.Run([&placed](int t) {
                for (int i = 0; i < kPerThread; ++i) {
                    qvDynamicVertexSpace space;
                    auto* vertices = static_cast<std::uint8_t*>(qv_DynamicVertices_Alloc(&space, {2049, kStride, kVertices}));
                    Pattern(vertices, t, i);
                    if (const qvDynamicVertexRange* range = qv_DynamicVertices_Free(&space, 1, -1))
                        placed[static_cast<std::size_t>(t)] += range->count * range->stride;
                }
            });
            std::uint64_t total = 0;
            for (std::uint64_t bytes : placed) total += bytes;
            QV_BENCH_CHECK_EQ(total, kFrameBytes, "bytes placed");
            // The two other slots have their own blocks: the frame ends as the renderer's does.
            pools.EndFrame();
        }
        qv_DynamicVertices_SetPools(nullptr);
    }
    qv_DynamicVertices_Reset();
    QV::GraphicSystem::Destroy();
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_DynamicVertexPlace_Engine)->UseRealTime();

void BM_DynamicVertexPlace_MutexBump(benchmark::State& state) {
    std::vector<std::uint8_t> shadow(kFrameBytes);
    std::mutex lock;
    std::uint64_t used = 0;
    Producers producers;
    for (auto _ : state) {
        std::vector<std::uint64_t> placed(kThreads, 0);
        producers.Run([&](int t) {
            std::uint8_t block[kBlockBytes];
            for (int i = 0; i < kPerThread; ++i) {
                Pattern(block, t, i);
                std::uint64_t offset = 0;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    offset = used;
                    used += kBlockBytes;
                }
                std::memcpy(shadow.data() + offset, block, kBlockBytes);
                placed[static_cast<std::size_t>(t)] += kBlockBytes;
            }
        });
        std::uint64_t total = 0;
        for (std::uint64_t bytes : placed) total += bytes;
        QV_BENCH_CHECK_EQ(total, kFrameBytes, "bytes placed");
        QV_BENCH_CHECK_EQ(used, kFrameBytes, "bytes reserved");
        used = 0;
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_DynamicVertexPlace_MutexBump)->UseRealTime();

#ifdef QV_HAVE_TBB
void BM_DynamicVertexPlace_TbbGrowBy(benchmark::State& state) {
    tbb::concurrent_vector<std::uint8_t> shadow;
    shadow.reserve(kFrameBytes);
    Producers producers;
    for (auto _ : state) {
        std::vector<std::uint64_t> placed(kThreads, 0);
        producers.Run([&](int t) {
            std::uint8_t block[kBlockBytes];
            for (int i = 0; i < kPerThread; ++i) {
                Pattern(block, t, i);
                auto at = shadow.grow_by(kBlockBytes);
                std::memcpy(&*at, block, kBlockBytes);
                placed[static_cast<std::size_t>(t)] += kBlockBytes;
            }
        });
        std::uint64_t total = 0;
        for (std::uint64_t bytes : placed) total += bytes;
        QV_BENCH_CHECK_EQ(total, kFrameBytes, "bytes placed");
        QV_BENCH_CHECK_EQ(static_cast<std::uint64_t>(shadow.size()), kFrameBytes, "bytes reserved");
        shadow.clear();
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_DynamicVertexPlace_TbbGrowBy)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
