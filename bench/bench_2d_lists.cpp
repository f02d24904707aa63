// Drawing 2D lists through the renderer's 2D back end on the recording device: 5,000 glyph quads over one
// atlas with 200 state changes among them (a second texture, another blend mode, an explicit program), in
// two lists of 2,500 + 100 (the command queue holds at most 4,095 commands a frame). The counter
// "calls/item" is the device calls per item: state caching keeps it near one draw and one vertex-buffer
// bind per item, plus a few calls per real change. The run checks the draws and the calls. No library
// outside the engine draws this command list through this device, so there is no peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

constexpr int kLists = 2;
constexpr int kGlyphsPerList = 2500;
constexpr int kChangesPerList = 100;
constexpr int kItems = kLists * (kGlyphsPerList + kChangesPerList);

struct Scene {
    Scene() {
        qv_ImageMaps_Open();
        qv_TextureLimits_Reset();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        context = QV::GraphicSystem::Instance()->GetRenderDevice()->GetImmediateContext();
        processor = std::make_unique<QV::Graphics::CommandProcessor>(context);
        renderer = std::make_unique<QV::Renderer>();
        renderer->SetCommandProcessor(processor.get());
        renderer->InitDeviceResources();
        qv_DynamicVertices_SetPools(&renderer->GetDynamicVertices());
        qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);
        renderer->GetDynamicVertices().EndFrame();
        qv_2D_Reset();
        qv_Display_SetBackBufferSize(1280, 720);
        qv_Display_SetOpen(true);
        constexpr std::uint32_t kTarget = kQvImageCreate_RenderTarget | kQvImageCreate_NoMips;
        target = qv_Image_Create(1280, 720, QV_IMAGE_8888, kTarget, "screen", nullptr);
        atlas = qv_Image_Create(512, 512, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "glyph atlas", nullptr);
        other = qv_Image_Create(64, 64, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "icon", nullptr);
    }
    ~Scene() {
        qv_Image_Release(other);
        qv_Image_Release(atlas);
        qv_Image_Release(target);
        qv_DynamicVertices_SetPools(nullptr);
        qv_2D_Reset();
        qv_Display_SetOpen(false);
        context->ClearState();
        renderer.reset();
        qv_SamplerStateCache_Reset();
        processor.reset();
        QV::GraphicSystem::Destroy();
    }
    // One list: glyphs in rows, every 26th item a change of texture, blend mode or program.
    void QueueList() {
        qv2DThreadState& thread = qv_2D_GetThreadState();
        for (int i = 0; i < kGlyphsPerList + kChangesPerList; ++i) {
            const float x = static_cast<float>((i % 120) * 10);
            const float y = static_cast<float>((i / 120) * 12);
            if (i % 26 == 25) {
                const int kind = (i / 26) % 3;
                thread.shaderOverride = kind == 2 ? 13 : 0;
                qv_2D_DrawImageColour(0xFFFFFFFFu, kind == 1 ? 1 : 0, x, y, 9, 11, kind == 0 ? other : atlas, nullptr,
                                      nullptr);
                thread.shaderOverride = 0;
            } else {
                qv_2D_DrawImageColour(0xFFFFFFFFu, 0, x, y, 9, 11, atlas, nullptr, nullptr);
            }
        }
    }
    // The frame: both lists queued and drawn; the device calls made while drawing.
    std::uint64_t Frame() {
        std::uint64_t calls = 0;
        for (int list = 0; list < kLists; ++list) {
            QueueList();
            const std::uint64_t before = context->GetTotalCallCount();
            renderer->Draw2DLists(target);
            calls += context->GetTotalCallCount() - before;
        }
        renderer->GetDynamicVertices().EndFrame();
        return calls;
    }

    qvD3D11DeviceContext* context = nullptr;
    std::unique_ptr<QV::Graphics::CommandProcessor> processor;
    std::unique_ptr<QV::Renderer> renderer;
    qvImage* target = nullptr;
    qvImage* atlas = nullptr;
    qvImage* other = nullptr;
};

void BM_Draw2DList_Engine(benchmark::State& state) {
    Scene scene;
    // The first frames grow the command pool and the vertex blocks to the frame's size.
    for (int i = 0; i < 3; ++i) scene.Frame();
    std::uint64_t calls = 0;
    std::uint64_t frames = 0;
    const std::uint32_t drawsBefore = scene.context->GetCallCount("Draw");
    for (auto _ : state) {
        calls += scene.Frame();
        ++frames;
    }
    const std::uint32_t draws = scene.context->GetCallCount("Draw") - drawsBefore;
    QV_BENCH_CHECK_EQ(draws, static_cast<std::uint32_t>(frames * kItems), "every item draws once");
    const double perItem = static_cast<double>(calls) / static_cast<double>(frames * kItems);
    // A draw and its vertex-buffer bind per item, and a handful of calls for each of the real changes.
    QV_BENCH_CHECK(perItem < 2.5, "state caching keeps the calls near the real changes");
    state.counters["calls/item"] = perItem;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames * kItems));
}
BENCHMARK(BM_Draw2DList_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
