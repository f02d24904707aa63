// The control wrapper's definitions load as its script grows, with the game's table of 256 actions:
//   long line: the sections of 64 actions and one line of N bytes that belongs to none (a file of this kind
//              took seconds when every action searched the whole script for its header: actions x bytes);
//   sections:  N bytes of sections, most of them for names that are no action.
// Both should grow linearly with N (the complexity line of each); times per load, the script's copy aside.
// No peer library reads this format.
#include "qv_BenchCheck.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kActions = 256;
constexpr int kBoundActions = 64;

struct ActionNames {
    ActionNames() {
        for (int i = 0; i < kActions; ++i) storage.push_back("ACTION_" + std::to_string(i));
        for (const std::string& name : storage) pointers.push_back(name.c_str());
    }
    std::vector<std::string> storage;
    std::vector<const char*> pointers;
};

void StartInput() {
    qv_Control_ResetState();
    qv_Input_ResetState();
    qv_Time_SetClocksRunning(true);
    qv_Timer_Init();
    qv_Input_SetDefaultCharTables();
    qv_Input_Init();
}

std::string BoundSections() {
    std::string text;
    for (int i = 0; i < kBoundActions; ++i) text += "[ACTION_" + std::to_string(i) + "]\nPC_W\nPC_S,PC_LSHIFT\n";
    return text;
}

void Load(benchmark::State& state, const std::string& text) {
    StartInput();
    const ActionNames names;
    for (auto _ : state) {
        state.PauseTiming();
        qvScript* script = qv_Scripting_FromString(text);
        state.ResumeTiming();
        benchmark::DoNotOptimize(qv_Control_LoadDefinitionsFromScript(script, names.pointers.data(), kActions));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    const QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    QV_BENCH_CHECK_EQ(wrapper->actions[kBoundActions - 1].bindingCount[5], 2, "bindings of the last bound action");
    QV_BENCH_CHECK_EQ(wrapper->actions[kBoundActions].bindingCount[5], 0, "an action without a section");
    qv_Control_ResetState();
    qv_Input_ResetState();
}

void BM_ControlLoadLongLine_Engine(benchmark::State& state) {
    Load(state, BoundSections() + std::string(static_cast<std::size_t>(state.range(0)), 'x') + "\n");
}
BENCHMARK(BM_ControlLoadLongLine_Engine)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ControlLoadSections_Engine(benchmark::State& state) {
    std::string text = BoundSections();
    for (int i = 0; text.size() < static_cast<std::size_t>(state.range(0)); ++i) text += "[OTHER_" + std::to_string(i) + "]\nPC_W\n";
    Load(state, text);
}
BENCHMARK(BM_ControlLoadSections_Engine)->RangeMultiplier(4)->Range(1 << 16, 1 << 24)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
BENCHMARK_MAIN();
