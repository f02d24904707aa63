// Turning a view's sorted opaque bucket into draw commands and drawing them: 20,000 items over 200 meshes
// (each mesh's 100 items next to each other, as the material sort leaves them), with batching on (an
// instanced command per mesh, one more where a run crosses a ring region) and off (one single command per
// item). Counters: the commands built and the
// indexed draws issued per frame. Both sides check their counts. No library outside the engine batches
// these draw items, so the unbatched engine path is the comparison row.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/graphics/render/qv_DrawCommands.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

constexpr int kMeshes = 200;
constexpr int kPerMesh = 100;

struct Scene {
    Scene() {
        qv_ImageMaps_Open();
        qv_TextureLimits_Reset();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
        context = device->GetImmediateContext();
        processor = std::make_unique<QV::Graphics::CommandProcessor>(context);
        renderer = std::make_unique<QV::Renderer>();
        renderer->SetCommandProcessor(processor.get());
        renderer->InitDeviceResources();
        renderer->BeginFrame();
        material = new QV::Material("bench");
        for (int m = 0; m < kMeshes; ++m) {
            auto* model = new QV::Model("mesh");
            model->geometry = new QV::ModelGeometry();
            model->geometry->vertexFormat = 0x1;
            model->geometry->vertexBuffer.Reset(device->CreateVertexBuffer(32, 64, 0x1, "mesh"));
            model->geometry->parts.resize(1);
            model->geometry->parts[0].renderItem.second.Reset(device->CreateIndexBuffer(2, 36, "mesh"));
            models.push_back(model);
        }
        for (int m = 0; m < kMeshes; ++m)
            for (int i = 0; i < kPerMesh; ++i) {
                lumps.push_back(std::make_unique<QV::Lump>("item"));
                QV::Lump* lump = lumps.back().get();
                lump->SetObject(models[static_cast<std::size_t>(m)]);
                renderer->AssignSlot(lump);
                QV::Graphics::BucketItem item;
                item.material = material;
                item.part = &models[static_cast<std::size_t>(m)]->geometry->parts[0];
                item.lump = lump;
                view.Add(QV::Graphics::kBucketOpaques, item);
            }
        view.SetViewRecord(&record);
        renderer->BeginFrame();
    }
    ~Scene() {
        for (auto& lump : lumps) {
            renderer->ReleaseSlot(lump.get());
            lump->SetObject(nullptr);
        }
        for (QV::Model* model : models) model->Release();
        qv_Material_Release(material);
        context->ClearState();
        processor->Reset();
        renderer.reset();
        processor.reset();
        QV::GraphicSystem::Destroy();
    }
    // One frame: the rings moved on, the commands built and drawn; the draws issued.
    std::uint32_t Frame(bool batching) {
        renderer->BeginFrame();
        renderer->AdvanceDynamicRings();
        {
            qvGraphicsLockScope lock;
            renderer->GetInstanceStreamPool().SetMapOnAllocate(true);
            QV::Graphics::BuildCommands(*renderer, renderer->GetInstanceStreamPool(), renderer->GetBonePool(), view,
                                        batching, commands);
            renderer->GetInstanceStreamPool().Submit();
        }
        const std::uint32_t before = context->GetCallCount("DrawIndexedInstanced");
        for (const QV::Graphics::DrawCommand& command : commands.buckets[QV::Graphics::kBucketOpaques])
            QV::Graphics::ExecuteCommand(*processor, command, commands);
        return context->GetCallCount("DrawIndexedInstanced") - before;
    }

    qvD3D11DeviceContext* context = nullptr;
    std::unique_ptr<QV::Graphics::CommandProcessor> processor;
    std::unique_ptr<QV::Renderer> renderer;
    QV::Material* material = nullptr;
    std::vector<QV::Model*> models;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    QV::RenderContext view;
    QV::Graphics::ViewRecord record;
    QV::Graphics::ViewCommands commands;
};

void Run(benchmark::State& state, bool batching, const char* side) {
    Scene scene;
    std::uint32_t draws = 0;
    for (auto _ : state) {
        draws = scene.Frame(batching);
        benchmark::DoNotOptimize(draws);
    }
    const auto& built = scene.commands.buckets[QV::Graphics::kBucketOpaques];
    std::size_t instances = 0;
    for (const QV::Graphics::DrawCommand& command : built) instances += command.instanceCount;
    // A run that reaches the end of a ring buffer's region goes on in a second command: with 1,024 rows a
    // region, at most one more command per region filled.
    const std::size_t most = batching ? kMeshes + (kMeshes * kPerMesh) / 1024 + 1 : kMeshes * kPerMesh;
    QV_BENCH_CHECK_EQ(instances, static_cast<std::size_t>(kMeshes * kPerMesh), side);
    QV_BENCH_CHECK_EQ(built.size() <= most, true, side);
    QV_BENCH_CHECK_EQ(draws, static_cast<std::uint32_t>(built.size()), side);
    QV_BENCH_CHECK_EQ(scene.commands.lostItems, 0u, side);
    state.counters["commands"] = static_cast<double>(built.size());
    state.counters["draws"] = static_cast<double>(draws);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMeshes * kPerMesh);
}

void BM_BuildCommands_Engine(benchmark::State& state) { Run(state, true, "Engine"); }
void BM_BuildCommands_EngineUnbatched(benchmark::State& state) { Run(state, false, "EngineUnbatched"); }

}  // namespace

BENCHMARK(BM_BuildCommands_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCommands_EngineUnbatched)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
