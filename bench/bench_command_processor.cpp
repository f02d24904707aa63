// Applying passes and drawing through the command processor's caches, against the same loop through its
// uncached direct forms.
//
// 100,000 draw items share their state in runs of 8: each run uses one of 16 passes (its own vertex and
// pixel shaders, blend and depth-stencil states, and an effect value list of four textures and a
// sampler through the pass's pixel register tables). Per item: Pass::Apply, then DrawIndexed. The direct
// side sets the same shaders, states and ranges for every item, as code without a cache must. Reported
// per item: time, and the device calls issued (counter "calls/item"). Both sides check that they drew
// every item and left the last run's shaders, textures and sampler bound. No Debian library has the
// device's binding semantics, so the cached path is measured against the direct one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/support/shader_bytecode.h"

namespace {

constexpr int kItems = 100000;
constexpr int kRun = 8;
constexpr int kPasses = 16;
constexpr int kTextures = 4;
constexpr std::uint32_t kIndexCount = 36;

struct Scene {
    Scene() {
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        QV::Graphics::RenderDevice* render = QV::GraphicSystem::Instance()->GetRenderDevice();
        qvD3D11Device* device = render->GetDevice();
        context = render->GetImmediateContext();
        processor = std::make_unique<QV::Graphics::CommandProcessor>(context);
        const std::vector<std::uint8_t> vertexCode = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        const std::vector<std::uint8_t> pixelCode = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
        qvD3D11SamplerDesc samplerDesc{};
        qv_SamplerDesc_ToDevice(QV::Graphics::SamplerDesc(), &samplerDesc);
        device->CreateSamplerState(&samplerDesc, &sampler);
        passes.resize(kPasses);
        for (int p = 0; p < kPasses; ++p) {
            QV::Graphics::Pass& pass = passes[p];
            device->CreateVertexShader(vertexCode.data(), vertexCode.size(), &pass.vertexShader);
            device->CreatePixelShader(pixelCode.data(), pixelCode.size(), &pass.pixelShader);
            QV::Graphics::BlendStateDesc blend;
            blend.writeMasks[0] = static_cast<std::uint32_t>(p % 15 + 1);  // a distinct description per pass
            pass.SetBlendState(render->CreateBlendState(blend));
            QV::Graphics::DepthStencilStateDesc depthDesc;
            pass.SetDepthStencilState(render->CreateDepthStencilState(depthDesc));
            pass.alphaRef = p;
            pass.stencilRef = p;
            pass.registers[kQvD3D11StagePixel][0] = {0, 1, 2, 3};
            pass.registers[kQvD3D11StagePixel][1] = {0};
            auto effect = std::make_unique<QV::Graphics::Effect>("bench");
            for (int t = 0; t < kTextures; ++t) {
                textures.push_back(MakeTexture(device));
                effect->SetImage(static_cast<std::uint32_t>(t), textures.back());
            }
            effect->SetSampler(100, sampler);
            effects.push_back(std::move(effect));
        }
    }
    ~Scene() {
        processor.reset();
        context->ClearState();
        for (QV::Graphics::GpuResource* texture : textures) texture->Release();
        for (QV::Graphics::Pass& pass : passes) {
            pass.vertexShader->Release();
            pass.pixelShader->Release();
            pass.blendState->Release();
            pass.depthStencilState->Release();
        }
        sampler->Release();
        QV::GraphicSystem::Destroy();
    }

    static QV::Graphics::GpuResource* MakeTexture(qvD3D11Device* device) {
        qvD3D11Texture2DDesc desc{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                  QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
        qvD3D11Texture2D* texture = nullptr;
        device->CreateTexture2D(&desc, nullptr, &texture);
        qvD3D11ShaderResourceView* view = nullptr;
        device->CreateShaderResourceView(texture, nullptr, &view);
        auto* resource = new QV::Graphics::GpuResource(view);  // takes its own reference
        view->Release();
        texture->Release();
        return resource;
    }

    // The last run's pass and effect are bound: shaders, its four textures and the sampler.
    void Check(const char* side) const {
        const int last = ((kItems - 1) / kRun) % kPasses;
        QV_BENCH_CHECK(context->GetBoundShader(kQvD3D11StageVertex) == passes[last].vertexShader, side);
        QV_BENCH_CHECK(context->GetBoundShader(kQvD3D11StagePixel) == passes[last].pixelShader, side);
        for (int t = 0; t < kTextures; ++t)
            QV_BENCH_CHECK(context->GetBoundShaderResource(kQvD3D11StagePixel, t) ==
                               effects[last]->GetImageValues()[t]->GetView(),
                           side);
        QV_BENCH_CHECK(context->GetBoundSampler(kQvD3D11StagePixel, 0) == sampler, side);
        QV_BENCH_CHECK_EQ(context->GetCallCount("DrawIndexed"), static_cast<std::uint32_t>(kItems), side);
    }

    qvD3D11DeviceContext* context = nullptr;
    std::unique_ptr<QV::Graphics::CommandProcessor> processor;
    qvD3D11SamplerState* sampler = nullptr;
    std::vector<QV::Graphics::Pass> passes;
    std::vector<std::unique_ptr<QV::Graphics::Effect>> effects;
    std::vector<QV::Graphics::GpuResource*> textures;
};

void Report(benchmark::State& state, const Scene& scene, std::uint64_t calls) {
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["calls/item"] = static_cast<double>(calls) / kItems;
    (void)scene;
}

void BM_PassApplyDraw_Engine(benchmark::State& state) {
    Scene scene;
    std::uint64_t calls = 0;
    for (auto _ : state) {
        scene.processor->Reset();
        scene.context->ResetCallCounts();
        for (int i = 0; i < kItems; ++i) {
            const int p = (i / kRun) % kPasses;
            QV::Graphics::Pass::Apply(&scene.passes[p], *scene.processor, scene.effects[p].get(), 0);
            scene.processor->DrawIndexed(kIndexCount, 0, 0);
        }
        calls = scene.context->GetTotalCallCount();
        scene.Check("cached pass application");
    }
    Report(state, scene, calls);
}

void BM_PassApplyDraw_EngineDirect(benchmark::State& state) {
    Scene scene;
    std::uint64_t calls = 0;
    for (auto _ : state) {
        scene.context->ResetCallCounts();
        for (int i = 0; i < kItems; ++i) {
            const int p = (i / kRun) % kPasses;
            const QV::Graphics::Pass& pass = scene.passes[p];
            QV::Graphics::CommandProcessor& processor = *scene.processor;
            processor.DirectSetGeometryShader(nullptr);
            processor.DirectSetVertexShader(pass.vertexShader);
            processor.DirectSetPixelShader(pass.pixelShader);
            const auto& images = scene.effects[p]->GetImageValues();
            processor.ForcePixelShaderResources(0, kTextures, images.data());
            scene.context->SetSamplers(kQvD3D11StagePixel, 0, 1, &scene.sampler);
            processor.DirectSetBlendState(pass.blendState);
            processor.DirectSetDepthStencilState(pass.depthStencilState, static_cast<std::uint32_t>(pass.stencilRef));
            processor.DrawIndexed(kIndexCount, 0, 0);
        }
        calls = scene.context->GetTotalCallCount();
        scene.Check("direct forms");
    }
    Report(state, scene, calls);
}

BENCHMARK(BM_PassApplyDraw_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassApplyDraw_EngineDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
