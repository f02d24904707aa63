// The behaviours' update job over 64 emitters of 1,024 particles each (emission of the dead particles'
// replacements, ageing and the drag and acceleration forces), on 1, 2 and 4 job workers: the same frames
// with the same emitters on every worker count. The emitters are kept near their limit (a rate far above
// the deaths), and every iteration checks each emitter afterwards: live, within its limit, every particle
// aged by this frame (no update lost or run twice) and none older than its life allows.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/system/jobs/qv_Jobs.h"

namespace qv_bench_vfx_update {

constexpr int kEmitters = 64;
constexpr std::uint32_t kParticles = 1024;
constexpr float kStep = 1.0f / 60.0f;

struct Emitter {
    Emitter() : runtime(1, kParticles) {
        behaviour.maxParticles = kParticles;
        behaviour.particleLife = 0.5f;
        behaviour.particleLifeVariation = 0.5f;
        behaviour.emitRate = TimelineProperty<float>(100000.0f);
        behaviour.dragFactor = TimelineProperty<float>(0.5f);
        behaviour.particleAcceleration.Resize(3);
        for (std::uint32_t a = 0; a < 3; ++a) behaviour.particleAcceleration[a] = TimelineProperty<float>(1.0f + a);
        behaviour.flags = QV::kVFXBehaviourUseWorldSpace;
        for (TimelineProperty<float>* t : {&behaviour.emitRate, &behaviour.emitSpeed, &behaviour.dragFactor,
                                           &behaviour.particleSize})
            t->Bake();
        for (std::uint32_t a = 0; a < 3; ++a) behaviour.particleAcceleration[a].Bake();
        QV::VFXEmitterBinding binding;
        binding.transform = &transform;
        runtime.GetEmitterTable().AttachEmitter(0, &instance, 0, binding);
        args.behaviour = &behaviour;
        args.step = kStep;
    }
    QV::VFXBehaviour behaviour{"bench"};
    QV::VFXInstance instance;
    QV::VFXTransform transform;
    QV::VFXParticleRuntime runtime;
    QV::VFXBehaviourUpdateArgs args;
};

void Frame(std::vector<std::unique_ptr<Emitter>>& emitters) {
    for (auto& e : emitters) e->runtime.ScheduleUpdate(e->args);
    for (auto& e : emitters) e->runtime.WaitUpdate();
}

// After a frame: some particles and at most the limit; every particle has just taken a step of the frame
// (or its first fraction of one) and is at most one step past its life.
bool Valid(const std::vector<std::unique_ptr<Emitter>>& emitters) {
    for (const auto& e : emitters) {
        const QV::VFXParticleSet& set = *e->runtime.GetParticleSet(0);
        if (set.count <= 0 || set.count > static_cast<std::int32_t>(kParticles)) return false;
        for (std::int32_t i = 0; i < set.count; ++i) {
            const auto p = static_cast<std::size_t>(i);
            if (set.stepTime[p] <= 0.0f || set.stepTime[p] > kStep) return false;
            if (set.age[p] > set.life[p] + kStep || set.lifeFraction[p] < 0.0f || set.lifeFraction[p] > 1.0f) return false;
        }
    }
    return true;
}

void BM_VFXUpdateJob(benchmark::State& state) {
    qv_Jobs_Init(static_cast<int>(state.range(0)), 0);
    {
        std::vector<std::unique_ptr<Emitter>> emitters;
        for (int i = 0; i < kEmitters; ++i) emitters.push_back(std::make_unique<Emitter>());
        Frame(emitters);  // filled to the limit before timing
        for (auto _ : state) {
            Frame(emitters);
            state.PauseTiming();
            const bool valid = Valid(emitters);
            state.ResumeTiming();
            if (!valid) {
                state.SkipWithError("an emitter's particles were not updated as one frame does");
                break;
            }
        }
    }
    qv_Jobs_Shutdown();
    state.SetItemsProcessed(state.iterations() * kEmitters * static_cast<std::int64_t>(kParticles));
}
BENCHMARK(BM_VFXUpdateJob)->Arg(1)->Arg(2)->Arg(4)->ArgName("workers")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace qv_bench_vfx_update

BENCHMARK_MAIN();
