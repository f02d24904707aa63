// Material look-ups and binding.
//
// Look-up: the short-name find over a library of 5,000 materials (a walk under the library's read lock),
// for the last-listed name and for a name that is not there. Reported, not gated.
//
// Binding per frame: 10,000 materials each bound to a shared effect and updated once, cold (every
// slot cache unresolved, as after an effect change: binary searches and slot creation) and warm (slots
// cached: every binding written by index). There is no peer library; the pair shows what the caches buy.
// Both sides do the same work and check that the effect ends up holding the last material's bindings.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ViewContext.h"
#include "engine/scripting/state/qv_Lua.h"
#include "platform/d3d11/qvD3D_Types.h"

namespace {

constexpr int kMaterials = 10000;
constexpr int kTexturesPerMaterial = 4;

// A headless graphics system, an effect "bench" and the materials that bind it.
struct Scene {
    Scene() {
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
        library->EnsureRegistered();
        library->GetLua().parseStream("register_effect('bench')");
        for (int i = 0; i < kTexturesPerMaterial; ++i) textures.push_back(new QV::Graphics::GpuResource());
        processor = std::make_unique<QV::Graphics::CommandProcessor>(
            QV::GraphicSystem::Instance()->GetRenderDevice()->GetImmediateContext());
        for (int m = 0; m < kMaterials; ++m) {
            QV::Material* material = new QV::Material("bench_material");
            material->SetEffect("bench");
            for (int i = 0; i < kTexturesPerMaterial; ++i) material->SetTextureSlot(i, textures[i]);
            material->SetSamplerSlot(42, qv_GetCachedSamplerState(15));
            materials.push_back(material);
        }
    }
    ~Scene() {
        for (QV::Material* material : materials) qv_Material_Release(material);
        for (QV::Graphics::GpuResource* texture : textures) texture->Release();
        QV::GraphicSystem::Destroy();
    }

    // Binds and updates every material once, as one frame; the effect bound by the first material.
    QV::Graphics::Effect* Frame(std::uint32_t frameId, bool cold) {
        QV::Graphics::ViewContext context{frameId, processor.get(), nullptr, nullptr};
        for (QV::Material* material : materials) {
            if (cold) material->ResetParameterSlots();
            material->GetTechnique(QV::Graphics::TechniqueKey{1, 0});
            material->Update(context);
        }
        return materials.front()->GetEffect().get();
    }

    std::vector<QV::Graphics::GpuResource*> textures;
    std::vector<QV::Material*> materials;
    std::unique_ptr<QV::Graphics::CommandProcessor> processor;
};

void Run(benchmark::State& state, bool cold) {
    Scene scene;
    std::uint32_t frame = 1;
    for (auto _ : state) {
        QV::Graphics::Effect* effect = scene.Frame(frame++, cold);
        QV_BENCH_CHECK(effect != nullptr, "the effect is bound");
        QV_BENCH_CHECK(effect->GetImage(3) == scene.textures[3], "the last material's texture is bound");
        QV_BENCH_CHECK(effect->GetConstantBuffer(4) == &scene.materials.back()->GetMaterialDataBuffer(),
                       "the last material's data buffer is bound");
    }
    state.SetItemsProcessed(state.iterations() * kMaterials);
}

void BM_MaterialBindAndUpdate_Cold(benchmark::State& state) { Run(state, true); }
void BM_MaterialBindAndUpdate_Warm(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_MaterialBindAndUpdate_Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaterialBindAndUpdate_Warm)->Unit(benchmark::kMillisecond);

constexpr int kLibraryMaterials = 5000;

void BM_MaterialFindShortName_Engine(benchmark::State& state) {
    std::vector<QV::Material*> materials;
    for (int i = 0; i < kLibraryMaterials; ++i)
        materials.push_back(new QV::Material(("levels\\town\\surface_" + std::to_string(i)).c_str()));
    const bool present = state.range(0) != 0;
    const std::string wanted = present ? "SURFACE_4999" : "surface_none";
    for (auto _ : state) {
        QV::Material* found = qv_Material_Find(wanted.c_str());
        QV_BENCH_CHECK(present == (found != nullptr), "found exactly when listed");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
    for (QV::Material* material : materials) qv_Material_Release(material);
}
BENCHMARK(BM_MaterialFindShortName_Engine)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
