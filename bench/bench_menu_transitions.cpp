// Menu transitions: one frame loop of the menu parts' animation. 1,000 managers, each with 10 fields
// animated by a mix of curves (linear, the four eases, bounce, arc, sine wave, ease_sine, continuous),
// started over 500 ms and advanced in 16 ms steps for 32 frames (512 ms), after which the curves that end
// have landed exactly on their end values and the wave and continuous records run on until cancelled.
// No peer library animates fields this way, so the engine runs alone and watches for regressions; each
// run checks that every ended field sits on its end value.
#include "engine/ui/services/qv_TransitionManager.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kManagers = 1000;
constexpr int kFields = 10;
constexpr std::uint32_t kDurationMs = 500;
constexpr std::uint32_t kStepMs = 16;
constexpr int kFrames = 32;
constexpr float kDelta = 8.0f;

constexpr std::array<std::uint32_t, kFields> kTypes = {
    CTransitionManager::kLinear,  CTransitionManager::kEaseIn,   CTransitionManager::kEaseOut,
    CTransitionManager::kEaseOutIn, CTransitionManager::kEaseInOut, CTransitionManager::kBounce,
    CTransitionManager::kEaseArc, CTransitionManager::kSineWave, CTransitionManager::kEaseSine,
    CTransitionManager::kContinuous,
};
// Whether the curve has ended after the run, and where its field then is (from 0).
constexpr std::array<bool, kFields> kEnds = {true, true, true, true, true, true, true, false, true, false};
constexpr std::array<float, kFields> kEndValue = {kDelta, kDelta, kDelta, kDelta, kDelta, kDelta, 0.0f, 0.0f,
                                                  kDelta, 0.0f};

struct Animated {
    CTransitionManager manager;
    std::array<float, kFields> fields{};
};

void BM_MenuTransitions_Engine(benchmark::State& state) {
    std::vector<std::unique_ptr<Animated>> objects;
    for (int i = 0; i < kManagers; ++i) objects.push_back(std::make_unique<Animated>());
    for (auto _ : state) {
        for (auto& object : objects) {
            for (int f = 0; f < kFields; ++f) {
                object->fields[f] = 0.0f;
                object->manager.StartTransition(&object->fields[f], kDelta, kTypes[f], kDurationMs);
            }
        }
        for (int frame = 0; frame < kFrames; ++frame) {
            for (auto& object : objects) benchmark::DoNotOptimize(object->manager.UpdateAll(kStepMs));
        }
        state.PauseTiming();
        int landed = 0;
        for (auto& object : objects) {
            for (int f = 0; f < kFields; ++f) {
                if (kEnds[f] && object->fields[f] == kEndValue[f] && !object->manager.IsAnimating(&object->fields[f])) {
                    ++landed;
                }
            }
            object->manager.CancelRange(object->fields.data(), sizeof(float) * kFields);
        }
        QV_BENCH_CHECK_EQ(landed, kManagers * 8, "ended curves on their end values");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kManagers * kFields * kFrames);
}
BENCHMARK(BM_MenuTransitions_Engine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
