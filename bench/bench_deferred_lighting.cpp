// Collecting and drawing a view's lights in the deferred light renderer: CollectLights then RenderLighting
// for a light list of point and spot lights, at two sizes (140 and 700 lights, five point lights to two
// spot lights), so that the per-light cost can be compared between them: the time per light and the
// device calls per light (counter "calls/light") should stay flat as the list grows. Both sizes check the
// records they built and the volumes they drew. No library outside the engine lights a G-buffer through
// this device, so there is no peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_DeferredRenderer.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/support/shader_bytecode.h"

namespace {

// One device, renderer and list of lights, built once per benchmark run and then drawn again for
// each iteration. The constructor goes from the device to the renderer, the techniques, the view
// and last the lights. The lights are added only there, so every Frame works on the same list.
struct Scene {
    explicit Scene(int points, int spots) {
        qv_ImageMaps_Open();
        qv_TextureLimits_Reset();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        qv_ModelRenderBuffers_Install();
        QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
        context = device->GetImmediateContext();
        processor = std::make_unique<QV::Graphics::CommandProcessor>(context);
        const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        device->GetDevice()->CreateVertexShader(code.data(), code.size(), &vertexShader);
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(std::make_shared<QV::Graphics::Effect>("deferred"),
                                                                      "deferred");
        renderer = std::make_unique<QV::Renderer>();
        renderer->SetCommandProcessor(processor.get());
        renderer->SetScreenSize(1280, 720);
        renderer->InitDeviceResources();
        deferred = renderer->GetDeferredRenderer();
        InstallTechniques();
        view = std::make_unique<QV::Graphics::View>(device, renderer->GetHdrTarget(), nullptr);
        view->SetViewport(0, 0, 1280, 720);
        // Point lights take the first indices and spot lights the rest: with 100 and 40, indices 0
        // to 99 are points and 100 to 139 are spots. The running index also gives each light its
        // own place.
        for (int i = 0; i < points + spots; ++i) AddLight(i < points ? QV::kLightPoint : QV::kLightSpot, i);
        pointCount = points;
        spotCount = spots;
    }
    // The order matters. The lights are detached first because the lumps are members and outlive
    // this body, and with it GraphicSystem::Destroy. The view goes before the renderer whose HDR
    // target it was built on, and the processor after the renderer that was given its raw pointer.
    ~Scene() {
        for (auto& lump : lumps) lump->SetObject(nullptr);
        view.reset();
        context->ClearState();
        processor->Reset();
        renderer.reset();
        qv_ModelRenderBuffers_Uninstall();
        vertexShader->Release();
        processor.reset();
        QV::GraphicSystem::Destroy();
    }
    // The volume techniques, one pass each, so that every light draws its volume.
    void InstallTechniques() {
        QV::Graphics::Effect* effect = deferred->GetEffect();
        // Adds a technique of a single pass with the shared vertex shader. The key's hash is both
        // the map key and the technique's own hash, so the two must stay equal.
        auto add = [&](QV::Graphics::TechniqueKey key) {
            QV::Graphics::Technique technique;
            QV::Graphics::Pass pass;
            pass.vertexShader = vertexShader;
            technique.passes.Append(pass);
            technique.hash = key.hash;
            technique.built = true;
            effect->GetTechniqueList().map.emplace(key.hash, technique);
        };
        add(QV::Graphics::MakeTechniqueKey("point_lights", deferred->GetPointVolume()->geometry->vertexFormat, 1));
        QV::Graphics::TechniqueKey spot =
            QV::Graphics::MakeTechniqueKey("spot_lights", deferred->GetSpotVolume()->geometry->vertexFormat);
        // Extends the key's hash by three more bytes, multiplying first and then XORing each one
        // in. A zero byte still changes the hash through the multiplication, so neither zero can
        // be dropped, nor the order of the bytes changed.
        for (std::uint8_t byte : {0, 0, 1}) spot.hash = spot.hash * 16777619u ^ byte;
        add(spot);
    }
    void AddLight(int kind, int index) {
        lumps.push_back(std::make_unique<QV::Lump>("light"));
        const float colour[4] = {1.0f, 0.8f, 0.6f, 1.5f};
        QV::Light* light = QV::qv_Light_Create(kind, colour, 5.0f, 20.0f, 40.0f, 0.1f, 0, nullptr, 128, 128, 0.0f,
                                               1.0f, 1.0f);
        // The lump lives on the heap, so this pointer stays valid in entries when the lumps vector
        // grows and moves its unique_ptrs.
        QV::Lump* lump = lumps.back().get();
        lump->SetObject(light);
        // Gives up the creator's reference; the lump holds the light from here until the
        // destructor sets its object to null.
        light->Release();
        qvM34 world{};
        world.m[0][0] = world.m[1][1] = world.m[2][2] = 1.0f;
        // A grid 40 lights wide, one unit apart: index 139 lands at x = 19, z = 3. The division
        // for z is done in integers before the cast, which keeps the rows whole.
        world.m[3][0] = static_cast<float>(index % 40);
        world.m[3][2] = static_cast<float>(index / 40);
        lump->SetWorldMatrix(world);
        light->Update(lump, world);
        entries.push_back({lump, nullptr});
    }
    // Collecting must come first: it builds the records from entries that RenderLighting then
    // draws and Check counts.
    void Frame() {
        QV::Graphics::LightingCamera camera;
        camera.world.m[0][0] = camera.world.m[1][1] = camera.world.m[2][2] = 1.0f;
        camera.viewProjection = view->GetViewProjection();
        deferred->CollectLights(*processor, 0, camera, entries.data(), entries.size());
        QV::Graphics::DeferredRenderer::Inputs inputs;
        inputs.view = view.get();
        inputs.hdrTarget = renderer->GetHdrTarget();
        inputs.gbuffer = &renderer->GetGBuffer();
        inputs.whiteImage = renderer->GetWhiteImage();
        inputs.blackImage = renderer->GetBlackImage();
        inputs.environmentBrdf = renderer->GetEnvironmentBrdf();
        deferred->RenderLighting(*processor, inputs);
    }
    // The record counts must match exactly, so a light left out, or records piling up from frame
    // to frame, would fail. The draw count is only a lower bound, one per light, which leaves room
    // for other draws in the frame.
    void Check(const char* side) const {
        QV_BENCH_CHECK_EQ(deferred->GetPointRecords().size(), static_cast<std::size_t>(pointCount), side);
        QV_BENCH_CHECK_EQ(deferred->GetSpotRecords().size(), static_cast<std::size_t>(spotCount), side);
        QV_BENCH_CHECK(context->GetCallCount("DrawIndexed") >= static_cast<std::uint32_t>(pointCount + spotCount), side);
    }

    qvD3D11DeviceContext* context = nullptr;
    std::unique_ptr<QV::Graphics::CommandProcessor> processor;
    qvD3D11VertexShader* vertexShader = nullptr;
    std::unique_ptr<QV::Renderer> renderer;
    QV::Graphics::DeferredRenderer* deferred = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    // Points at lumps owned by the vector above, in the order they were added.
    std::vector<QV::Graphics::LightListEntry> entries;
    int pointCount = 0;
    int spotCount = 0;
};

void BM_DeferredLighting_Engine(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    // Multiplies before dividing, since 2 / 5 alone would be 0 in integers: 100 points give 40
    // spots and 500 give 200.
    const int spots = points * 2 / 5;
    Scene scene(points, spots);
    std::uint64_t calls = 0;
    for (auto _ : state) {
        // Without this the counts would add up over the iterations, and Check could pass on draws
        // made by earlier frames.
        scene.context->ResetCallCounts();
        scene.Frame();
        calls = scene.context->GetTotalCallCount();
        scene.Check("collect and render");
    }
    state.SetItemsProcessed(state.iterations() * (points + spots));
    // Uses the last frame's calls only, so 280 calls for 140 lights would read as 2.
    state.counters["calls/light"] = static_cast<double>(calls) / (points + spots);
}

// The argument is the number of point lights, not the total. A new size should be a multiple of
// five to keep the ratio exact: 101 would still give 40 spots.
BENCHMARK(BM_DeferredLighting_Engine)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
