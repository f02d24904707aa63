// 2D command submission: four threads queue one frame of commands at once, the engine's queue (one
// atomic increment, a shared-lock scan of the list table, a copy and a lock-free chain) against oneTBB's
// concurrent_vector::push_back of the same fifteen-field record.
//
// A frame is 4 x 1000 commands: the engine's pool never grows past 4096 slots, so a frame larger than
// that would measure dropped commands. The pool is grown to its limit before timing. Both sides check that
// every command of the frame was kept; the engine's side walks and ends the frame as the renderer does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/device/qv_DisplayState.h"

#ifdef QV_HAVE_TBB
#include <tbb/concurrent_vector.h>
#endif

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 1000;

// Runs body(thread) on kThreads threads released together.
template <class Body>
void OnThreads(Body body) {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

std::size_t WalkAndEndFrame() {
    std::size_t seen = 0;
    qv2DListIterator it;
    for (qv2DList* list = qv_2D_BeginLists(&it); list; list = qv_2D_AdvanceList(&it)) {
        for (qv2DCommand* c = list->first.load(); c; c = c->next.load()) ++seen;
    }
    return seen;
}

void BM_2DSubmit_Engine(benchmark::State& state) {
    qv_Display_SetBackBufferSize(1280, 720);
    qv_Display_SetOpen(true);
    qv_2D_Reset();
    // Grow the pool to its limit: 1024 + 3000 attempted.
    for (int i = 0; i < 3000; ++i) {
        qv2DCommand command;
        qv_2D_InitCommand(&command);
        qv_2D_Submit(nullptr, &command);
    }
    WalkAndEndFrame();
    QV_BENCH_CHECK_EQ(qv_2D_GetPool()->slots.size(), std::size_t{4024}, "pool slots");
    for (auto _ : state) {
        OnThreads([](int t) {
            for (int i = 0; i < kPerThread; ++i) {
                qv2DCommand command;
                qv_2D_InitCommand(&command);
                command.kind = 2;
                command.primitiveCount = static_cast<std::uint32_t>(i);
                command.blend = static_cast<std::uint32_t>(t);
                qv_2D_Submit(nullptr, &command);
            }
        });
        QV_BENCH_CHECK_EQ(WalkAndEndFrame(), std::size_t{kThreads * kPerThread}, "commands kept");
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
    qv_2D_Reset();
    qv_DisplayState_Reset();
}
BENCHMARK(BM_2DSubmit_Engine)->UseRealTime();

#ifdef QV_HAVE_TBB
void BM_2DSubmit_TbbConcurrentVector(benchmark::State& state) {
    tbb::concurrent_vector<qv2DCommand> frame;
    frame.reserve(4024);
    for (auto _ : state) {
        OnThreads([&frame](int t) {
            for (int i = 0; i < kPerThread; ++i) {
                qv2DCommand command;
                qv_2D_InitCommand(&command);
                command.kind = 2;
                command.primitiveCount = static_cast<std::uint32_t>(i);
                command.blend = static_cast<std::uint32_t>(t);
                frame.push_back(command);
            }
        });
        QV_BENCH_CHECK_EQ(frame.size(), std::size_t{kThreads * kPerThread}, "commands kept");
        frame.clear();
    }
    state.SetItemsProcessed(state.iterations() * kThreads * kPerThread);
}
BENCHMARK(BM_2DSubmit_TbbConcurrentVector)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
