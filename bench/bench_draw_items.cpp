// The renderer's per-item path: DrawItems over 10,000 bucket items of 50 materials (technique look-up,
// view constants set on the effect, pass application) on the headless device, reported as items per
// second. There is no peer library; the number guards regressions of the per-item path. The check: every
// item applied its one pass, and the last material's shaders are bound.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/scripting/state/qv_Lua.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/support/shader_bytecode.h"

namespace {

constexpr int kItems = 10000;
// Against kItems this gives runs of 200 neighbouring items per material, so the material changes
// 49 times in a pass.
constexpr int kMaterials = 50;
// Goes into both the technique's hash and the items' state bits. If the two differed, the look-up
// would miss the technique that Scene installs.
constexpr std::uint32_t kStateBits = 0x2001;

// Holds what DrawItems needs, set up once outside the timed loop: 50 materials, each with its own
// effect, one technique and one pass. Several parts refer to others by raw pointer, so the
// destructor's order matters.
struct Scene {
    Scene() {
        qv_ImageMaps_Open();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
        context = device->GetImmediateContext();
        processor = std::make_unique<QV::Graphics::CommandProcessor>(context);
        renderer = std::make_unique<QV::Renderer>();
        // The renderer gets a plain pointer while the scene keeps ownership, so the destructor
        // drops the renderer before the processor.
        renderer->SetCommandProcessor(processor.get());
        renderer->InitDeviceResources();
        depth = device->CreateDepthStencil({256, 256});
        view = std::make_unique<QV::Graphics::View>(device, nullptr, depth);
        const std::vector<std::uint8_t> vertexCode = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        const std::vector<std::uint8_t> pixelCode = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
        QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
        library->EnsureRegistered();
        for (int m = 0; m < kMaterials; ++m) {
            const std::string name = "bench_effect_" + std::to_string(m);
            // The name is the link between the three steps: the script registers it, GetEffect
            // fetches the effect under it, and the material selects its effect by it.
            library->GetLua().parseStream(("register_effect('" + name + "')").c_str());
            std::shared_ptr<QV::Graphics::Effect> effect;
            library->GetEffect(effect, name.c_str());
            QV::Material* material = new QV::Material(("bench_material_" + std::to_string(m)).c_str());
            material->SetEffect(name.c_str());
            QV::Graphics::Technique technique;
            // Uses the hash the material reports once its effect is set, mixed with the same state
            // bits the items carry. The multiplication is unsigned, so overflow simply wraps.
            technique.hash = qv_Graphics_HashStateBits(kStateBits, material->GetDeferredTechniqueHash()) * 16777619u;
            QV::Graphics::Pass pass;
            device->GetDevice()->CreateVertexShader(vertexCode.data(), vertexCode.size(), &pass.vertexShader);
            device->GetDevice()->CreatePixelShader(pixelCode.data(), pixelCode.size(), &pass.pixelShader);
            // Vertex shader first, pixel shader second: the benchmark's check relies on
            // shaders.back() being the last material's pixel shader. The list also keeps the
            // pointers for the one Release each gets in the destructor.
            shaders.push_back(pass.vertexShader);
            shaders.push_back(pass.pixelShader);
            technique.passes.Append(pass);
            // Its passes carry their shaders already: built, or the first look-up would load them by name.
            technique.built = true;
            if (effect) effect->SetTechniques({technique});
            effects.push_back(effect);
            materials.push_back(material);
        }
        items.resize(kItems);
        for (int i = 0; i < kItems; ++i) {
            // Integer division spreads the items in sorted runs: items 0 to 199 give 0, item 200
            // gives 200 * 50 / 10000 = 1, and item 9999 gives 49. The largest product, 499,950,
            // fits an int.
            items[i].material = materials[static_cast<std::size_t>(i * kMaterials / kItems)];
            items[i].stateBits = kStateBits;
            // The items share the scene's own default-constructed part by address, so the scene
            // has to stay where it is while they are in use.
            items[i].part = &part;
        }
    }
    ~Scene() {
        // Unbinds the last material's shaders from the context before they are released below.
        context->ClearState();
        items.clear();
        for (QV::Material* material : materials) qv_Material_Release(material);
        effects.clear();
        for (qvD3D11DeviceChild* shader : shaders) shader->Release();
        view.reset();
        // The view was built on this depth buffer, so it goes first.
        depth->Release();
        renderer.reset();
        processor.reset();
        QV::GraphicSystem::Destroy();
    }

    // Borrowed from the device, hence not released here; it must not be used after
    // GraphicSystem::Destroy.
    qvD3D11DeviceContext* context = nullptr;
    std::unique_ptr<QV::Graphics::CommandProcessor> processor;
    std::unique_ptr<QV::Renderer> renderer;
    QV::Graphics::DepthStencil* depth = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    std::vector<std::shared_ptr<QV::Graphics::Effect>> effects;
    std::vector<QV::Material*> materials;
    std::vector<qvD3D11DeviceChild*> shaders;
    std::vector<QV::Graphics::BucketItem> items;
    QV::ModelPart part;
};

void BM_DrawItems_Engine(benchmark::State& state) {
    Scene scene;
    const QV::Graphics::DrawTarget target{scene.processor.get(), scene.view.get()};
    for (auto _ : state) {
        scene.renderer->DrawItems(target, scene.items.data(), scene.items.data() + scene.items.size(), {"Opaques", 0});
        // The exact match in each iteration needs a count that starts again per DrawItems call; a
        // running total would read 20,000 after the second pass. Both checks sit inside the timed
        // loop, but they run once per 10,000 items.
        QV_BENCH_CHECK_EQ(scene.renderer->GetAppliedPassCount(), static_cast<std::uint32_t>(kItems), "one pass per item");
        QV_BENCH_CHECK(scene.context->GetBoundShader(kQvD3D11StagePixel) == scene.shaders.back(),
                       "the last material's pixel shader is bound");
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_DrawItems_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
