// The command processor against the headless context: which calls reach the device (its per-call
// counters and log), what ends up bound, and the bytes clears and copies leave in texture storage.
#include "engine/graphics/device/qv_BufferPool.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/device/device_test_support.h"
#include "tests/support/shader_bytecode.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using QV::Graphics::CommandProcessor;
using QV::Graphics::GpuResource;

namespace {

// A render-target image as the processor sees one: a texture, a shader view, and one render-target view
// per (slice, mip), any of which a test may leave out.
class TargetImage : public GpuResource {
public:
    TargetImage(qvD3D11Device* device, std::uint32_t size, std::uint32_t mips, std::uint32_t slices, bool cube,
                std::vector<bool> views = {}) {
        qvD3D11Texture2DDesc desc{size, size, mips, slices, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                  QVD3D11_BIND_SHADER_RESOURCE | QVD3D11_BIND_RENDER_TARGET, 0,
                                  cube ? QVD3D11_RESOURCE_MISC_TEXTURECUBE : 0u};
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &m_texture), QV_S_OK);
        qvD3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(m_texture, nullptr, &view), QV_S_OK);
        SetView(view);
        view->Release();
        if (views.empty()) views.assign(mips * slices, true);
        for (std::uint32_t i = 0; i < views.size(); ++i) {
            qvD3D11RenderTargetView* target = nullptr;
            if (views[i] && !cube && slices == 1) {
                qvD3D11ViewDesc rtv{QVDXGI_FORMAT_R8G8B8A8_UNORM, QVD3D11_RTV_DIMENSION_TEXTURE2D, i, 0, 0, 0};
                EXPECT_EQ(device->CreateRenderTargetView(m_texture, &rtv, &target), QV_S_OK);
            }
            m_targets.push_back(target);
        }
    }
    ~TargetImage() override {
        for (qvD3D11RenderTargetView* target : m_targets)
            if (target) target->Release();
        if (m_texture) m_texture->Release();
    }
    qvD3D11Texture2D* GetTargetTexture() const override { return m_texture; }
    std::size_t GetRenderTargetViewCount() const override { return m_targets.size(); }
    qvD3D11RenderTargetView* GetRenderTargetView(std::size_t index) const override {
        return index < m_targets.size() ? m_targets[index] : nullptr;
    }

private:
    qvD3D11Texture2D* m_texture = nullptr;
    std::vector<qvD3D11RenderTargetView*> m_targets;
};

// A resource that is only a shader view of a small texture (what a stage table holds).
class Holder : public GpuResource {
public:
    explicit Holder(qvD3D11Device* device) {
        qvD3D11Texture2DDesc desc{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, QVD3D11_USAGE_DEFAULT,
                                  QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
        qvD3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK);
        qvD3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), QV_S_OK);
        SetView(view);
        view->Release();
        texture->Release();
    }
};

// The first texel of one subresource, copied out through a staging texture.
std::uint32_t ReadTexel(qvD3D11Device* device, qvD3D11DeviceContext* context, qvD3D11Texture2D* texture,
                        std::uint32_t subresource) {
    qvD3D11Texture2DDesc desc{};
    texture->GetDesc(&desc);
    desc.Usage = QVD3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_READ;
    desc.MiscFlags &= QVD3D11_RESOURCE_MISC_TEXTURECUBE;
    qvD3D11Texture2D* staging = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), QV_S_OK);
    context->CopyResource(staging, texture);
    qvD3D11MappedSubresource mapped{};
    std::uint32_t texel = 0;
    if (context->Map(staging, subresource, QVD3D11_MAP_READ, 0, &mapped) == QV_S_OK) {
        std::memcpy(&texel, mapped.pData, 4);
        context->Unmap(staging, subresource);
    }
    staging->Release();
    return texel;
}

}  // namespace

class CommandProcessorTest : public ::testing::Test {
protected:
    CommandProcessorTest()
        : device(system.Device()->GetDevice()), context(system.Device()->GetImmediateContext()),
          processor(context) {}
    ~CommandProcessorTest() override {
        context->ClearState();
        EXPECT_EQ(device->DescribeLiveObjects().size(), liveAtStart) << "a device object outlived the test";
    }
    std::uint32_t Calls(const char* name) const { return context->GetCallCount(name); }

    qv_device_test::HeadlessSystem system;
    qvD3D11Device* device;
    qvD3D11DeviceContext* context;
    std::size_t liveAtStart = device->DescribeLiveObjects().size();
    CommandProcessor processor;
};

// Targets: every set unbinds the vertex and pixel inputs, but the targets reach the device only when they
// change; more than eight targets is refused before anything happens.
TEST_F(CommandProcessorTest, RenderTargetsAreSetOnceButInputsAreUnboundEveryTime) {
    TargetImage image(device, 16, 1, 1, false);
    QV::Graphics::DepthStencil* depth = system.Device()->CreateDepthStencil({16, 16});
    ASSERT_NE(depth, nullptr);
    qvD3D11RenderTargetView* target = image.GetRenderTargetView(0);
    context->ResetCallCounts();
    processor.SetRenderTargets(1, &target, depth);
    processor.SetRenderTargets(1, &target, depth);
    EXPECT_EQ(Calls("OMSetRenderTargets"), 1u);
    EXPECT_EQ(Calls("VSSetShaderResources"), 2u);
    EXPECT_EQ(Calls("PSSetShaderResources"), 2u);
    EXPECT_EQ(context->GetBoundRenderTarget(0), target);
    EXPECT_EQ(context->GetBoundDepthStencil(), depth->GetDepthView());

    const std::uint64_t before = context->GetTotalCallCount();
    GpuResource* nine[9] = {&image, &image, &image, &image, &image, &image, &image, &image, &image};
    processor.SetRenderTargetImages(9, nine, nullptr, 0);
    EXPECT_EQ(context->GetTotalCallCount(), before) << "a count above 8 does nothing";

    // The image form takes each image's view of the index; forgetting them makes the next set call again.
    GpuResource* one[1] = {&image};
    processor.SetRenderTargetImages(1, one, depth, 0);
    EXPECT_EQ(Calls("OMSetRenderTargets"), 1u);
    processor.ForgetRenderTargetsOf(&image);
    EXPECT_EQ(processor.GetRenderTarget(0), nullptr);
    processor.SetRenderTargetImages(1, one, depth, 0);
    EXPECT_EQ(Calls("OMSetRenderTargets"), 2u);
    context->ClearState();
    depth->Release();
}

// Clears: a negative index clears every view or, when one is missing, none; an index clears that view.
TEST_F(CommandProcessorTest, ClearsTouchOnlyCompleteViewSetsOrTheViewAsked) {
    TargetImage image(device, 8, 3, 1, false, {true, false, true});
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    context->ResetCallCounts();
    EXPECT_FALSE(processor.ClearRenderTargets(&image, red, -1));
    EXPECT_EQ(Calls("ClearRenderTargetView"), 0u);
    EXPECT_FALSE(processor.ClearRenderTargets(&image, red, 1)) << "the missing view";
    EXPECT_FALSE(processor.ClearRenderTargets(nullptr, red, 0));
    EXPECT_TRUE(processor.ClearRenderTargets(&image, red, 2));
    EXPECT_EQ(Calls("ClearRenderTargetView"), 1u);
    EXPECT_EQ(ReadTexel(device, context, image.GetTargetTexture(), 2), 0xFF0000FFu);
    EXPECT_EQ(ReadTexel(device, context, image.GetTargetTexture(), 0), 0u) << "the other views stay as they were";

    TargetImage whole(device, 8, 2, 1, false);
    EXPECT_TRUE(processor.ClearRenderTargets(&whole, nullptr, -1));
    EXPECT_EQ(Calls("ClearRenderTargetView"), 3u);
}

// A region copy of a cube face at a mip: slice = face + 6 x index, subresource = mip + slice x mips, and a
// box clipped to the smaller of the two mip sizes.
TEST_F(CommandProcessorTest, RegionCopiesAddressCubeFacesAndClipToTheSmallerMip) {
    TargetImage cube(device, 16, 3, 6, true);
    TargetImage flat(device, 4, 1, 1, false);
    context->SetCommandLogging(true);
    processor.CopyImageRegion(&flat, &cube, {0, 0, 0}, {1, 3, 0});
    const std::vector<std::string> log = context->GetCommandLog();
    context->SetCommandLogging(false);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" 0 at 0,0 <- #"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(" " + std::to_string(1 + 3 * 3) + " box=0,0,4,4"), std::string::npos) << log[0];
}

// Stage bindings: single registers and comparing ranges call only on a change; ranges are cut at the
// stage's limit; replacing always binds; forcing leaves the cache alone.
TEST_F(CommandProcessorTest, StageBindingsCallTheDeviceOnlyForChanges) {
    Holder a(device), b(device), c(device), d(device), e(device), f(device);
    context->ResetCallCounts();
    processor.SetPixelShaderResource(3, &a);
    processor.SetPixelShaderResource(3, &a);
    EXPECT_EQ(Calls("PSSetShaderResources"), 1u);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 3), a.GetView());

    GpuResource* five[5] = {&a, &b, &c, &d, &e};
    processor.SetVertexShaderResources(0, 5, five);
    processor.SetVertexShaderResources(0, 0, five);
    five[2] = &f;
    processor.SetVertexShaderResources(0, 5, five);
    processor.SetVertexShaderResources(0, 5, five);
    EXPECT_EQ(Calls("VSSetShaderResources"), 2u);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StageVertex, 2), f.GetView());

    // Forcing binds without recording: the cache still holds f, so setting f again calls nothing.
    GpuResource* other[1] = {&a};
    processor.ForceVertexShaderResources(2, 1, other);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StageVertex, 2), a.GetView());
    processor.SetVertexShaderResource(2, &f);
    EXPECT_EQ(Calls("VSSetShaderResources"), 3u);

    std::vector<GpuResource*> sixteen(16, &b);
    processor.ReplacePixelShaderResources(120, 16, sixteen.data());
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 127), b.GetView());
    EXPECT_EQ(processor.GetCachedShaderResource(kQvD3D11StagePixel, 120), &b);
    EXPECT_EQ(Calls("PSSetShaderResources"), 2u);

    qvD3D11SamplerState* samplers[4] = {};
    // Straight from the device: the render device's table would keep the state alive past the test.
    qvD3D11SamplerDesc samplerDesc{};
    ASSERT_TRUE(qv_SamplerDesc_ToDevice(QV::Graphics::SamplerDesc(), &samplerDesc));
    qvD3D11SamplerState* sampler = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&samplerDesc, &sampler), QV_S_OK);
    for (auto& entry : samplers) entry = sampler;
    context->SetCommandLogging(true);
    processor.SetPixelSamplers(14, 4, samplers);
    processor.SetPixelSamplers(14, 4, samplers);
    const std::vector<std::string> log = context->GetCommandLog();
    context->SetCommandLogging(false);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("PSSetSamplers first=14 n=2 ", 0), 0u) << log[0];
    EXPECT_EQ(context->GetBoundSampler(kQvD3D11StagePixel, 15), sampler);

    // UnbindResource nulls every slot of every stage that holds the holder, and nothing else.
    processor.UnbindResource(&b);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 120), nullptr);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StageVertex, 1), nullptr);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 3), a.GetView());
    context->ClearState();
    sampler->Release();
}

// The effect binders: a table {0xFFFF, 5, 2} over values {A, B, C} binds registers 2..5 as C, null,
// null, B in one call; registers past the stage's limits are dropped with a log line; constant buffers
// bind one register per used entry with a buffer.
TEST_F(CommandProcessorTest, EffectRegisterTablesBindTheSpanTheyUse) {
    Holder a(device), b(device), c(device);
    GpuResource* values[3] = {&a, &b, &c};
    const std::uint16_t table[3] = {0xFFFF, 5, 2};
    context->ResetCallCounts();
    EXPECT_TRUE(processor.BindEffectTextures(kQvD3D11StagePixel, table, 3, values, 3));
    EXPECT_TRUE(processor.BindEffectTextures(kQvD3D11StagePixel, table, 3, values, 3));
    EXPECT_EQ(Calls("PSSetShaderResources"), 1u);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 2), c.GetView());
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 3), nullptr);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 4), nullptr);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 5), b.GetView());

    qv_test::LogCapture capture;
    const std::uint16_t past[2] = {200, 7};
    processor.BindEffectTextures(kQvD3D11StageVertex, past, 2, values, 2);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StageVertex, 7), b.GetView());
    const std::uint16_t pastSamplers[1] = {16};
    qvD3D11SamplerState* noSampler[1] = {};
    processor.BindEffectSamplers(kQvD3D11StagePixel, pastSamplers, 1, noSampler, 1);
    EXPECT_EQ(Calls("PSSetSamplers"), 0u);

    QV::Graphics::ConstantBuffer buffer = system.Device()->CreateConstantBuffer(64);
    ASSERT_TRUE(buffer.IsValid());
    const QV::Graphics::ConstantBuffer empty;
    const QV::Graphics::ConstantBuffer* buffers[4] = {&buffer, &buffer, &empty, &buffer};
    const std::uint16_t bufferTable[4] = {0xFFFF, 1, 2, 14};
    processor.BindEffectConstantBuffers(kQvD3D11StagePixel, bufferTable, 4, buffers, 4);
    EXPECT_EQ(Calls("PSSetConstantBuffers"), 1u) << "unused, empty and past-the-limit entries make no call";
    EXPECT_EQ(context->GetBoundConstantBuffer(kQvD3D11StagePixel, 1), buffer.buffer);
    const std::string text = qv_test::LogCapture::Lines();
    EXPECT_NE(text.find("register 200"), std::string::npos) << text;
    EXPECT_NE(text.find("sampler register 16"), std::string::npos) << text;
    EXPECT_NE(text.find("constant-buffer register 14"), std::string::npos) << text;
    context->ClearState();
    buffer.Release();
}

// Shaders, the pixel-shader table (an index past its end is no shader), topology and index buffers
// are cached; Reset forgets every cache (stage tables too) without a device call.
TEST_F(CommandProcessorTest, CachedSettersAndReset) {
    const std::vector<std::uint8_t> pixelCode = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
    qvD3D11PixelShader* pixel = nullptr;
    ASSERT_EQ(device->CreatePixelShader(pixelCode.data(), pixelCode.size(), &pixel), QV_S_OK);
    qvD3D11PixelShader* const table[1] = {pixel};
    processor.SetPixelShaderTable(table, 1);
    context->ResetCallCounts();
    processor.SetPixelShaderByIndex(0);
    processor.SetPixelShaderByIndex(0);
    EXPECT_EQ(Calls("PSSetShader"), 1u);
    EXPECT_EQ(context->GetBoundShader(kQvD3D11StagePixel), pixel);
    processor.SetPixelShaderByIndex(7);
    EXPECT_EQ(context->GetBoundShader(kQvD3D11StagePixel), nullptr);

    processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(Calls("IASetPrimitiveTopology"), 1u);

    QV::Graphics::GpuBufferSlice indices = system.Device()->CreateIndexBuffer(2, 64, "indices");
    ASSERT_FALSE(indices.IsEmpty());
    processor.SetIndexBuffer(indices, false);
    processor.SetIndexBuffer(indices, false);
    processor.SetIndexBuffer(indices, true);
    EXPECT_EQ(Calls("IASetIndexBuffer"), 2u);
    std::uint32_t format = 0;
    EXPECT_EQ(context->GetBoundIndexBuffer(&format), indices.buffer);
    EXPECT_EQ(format, QVDXGI_FORMAT_R32_UINT);

    Holder a(device);
    processor.SetPixelShaderResource(3, &a);
    const std::uint64_t before = context->GetTotalCallCount();
    processor.Reset();
    EXPECT_EQ(context->GetTotalCallCount(), before) << "Reset makes no device call";
    processor.SetPixelShaderResource(3, &a);
    processor.SetPrimitiveTopology(QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    processor.SetPixelShaderByIndex(0);
    EXPECT_EQ(Calls("PSSetShaderResources"), 2u);
    EXPECT_EQ(Calls("IASetPrimitiveTopology"), 2u);
    EXPECT_EQ(Calls("PSSetShader"), 3u);

    processor.SetViewport(10.0f, 20.0f, 300.5f, 200.0f);
    const qvD3D11Rect scissor = context->GetBoundScissorRect();
    EXPECT_EQ(scissor.left, 10);
    EXPECT_EQ(scissor.top, 20);
    EXPECT_EQ(scissor.right, 310);
    EXPECT_EQ(scissor.bottom, 220);
    EXPECT_FLOAT_EQ(context->GetBoundViewport().MaxDepth, 1.0f);
    context->ClearState();
    processor.Reset();
    system.Device()->ReleaseIndexBuffer(indices);
    pixel->Release();
}

// A pass: no vertex shader or no effect applies nothing; otherwise shaders, the effect's values through
// each stage's tables, the blend state with the pass's alpha reference as tag (a null state is still set
// once) and the depth-stencil state with stencil reference + offset.
TEST_F(CommandProcessorTest, PassesApplyShadersBindingsAndStates) {
    const std::vector<std::uint8_t> vertexCode = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
    const std::vector<std::uint8_t> pixelCode = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
    qvD3D11VertexShader* vertex = nullptr;
    qvD3D11PixelShader* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vertexCode.data(), vertexCode.size(), &vertex), QV_S_OK);
    ASSERT_EQ(device->CreatePixelShader(pixelCode.data(), pixelCode.size(), &pixel), QV_S_OK);
    qvD3D11DepthStencilState* depthState =
        system.Device()->CreateDepthStencilState(QV::Graphics::DepthStencilStateDesc());
    ASSERT_NE(depthState, nullptr);
    Holder albedo(device);
    QV::Graphics::Effect effect("surface");
    effect.SetImage(0x1234, &albedo);

    QV::Graphics::Pass pass;
    pass.pixelShader = pixel;
    pass.SetDepthStencilState(depthState);
    pass.stencilRef = 2;
    pass.registers[kQvD3D11StagePixel][0] = {4};
    context->ResetCallCounts();
    EXPECT_FALSE(QV::Graphics::Pass::Apply(&pass, processor, &effect, 0)) << "no vertex shader";
    pass.vertexShader = vertex;
    EXPECT_FALSE(QV::Graphics::Pass::Apply(&pass, processor, nullptr, 0)) << "no effect";
    EXPECT_EQ(context->GetTotalCallCount(), 0u);

    EXPECT_TRUE(QV::Graphics::Pass::Apply(&pass, processor, &effect, 3));
    EXPECT_TRUE(QV::Graphics::Pass::Apply(&pass, processor, &effect, 3));
    EXPECT_EQ(context->GetBoundShader(kQvD3D11StageVertex), vertex);
    EXPECT_EQ(context->GetBoundShader(kQvD3D11StagePixel), pixel);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 4), albedo.GetView());
    EXPECT_EQ(Calls("OMSetBlendState"), 1u) << "the null blend state is set once";
    EXPECT_EQ(Calls("OMSetDepthStencilState"), 1u);
    EXPECT_EQ(Calls("PSSetShaderResources"), 1u);
    EXPECT_EQ(Calls("GSSetShader"), 0u) << "no geometry shader was ever cached";
    context->SetCommandLogging(true);
    QV::Graphics::Pass::Apply(&pass, processor, &effect, 4);
    const std::vector<std::string> log = context->GetCommandLog();
    context->SetCommandLogging(false);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("ref=6"), std::string::npos) << log[0];
    context->ClearState();
    processor.Reset();
    depthState->Release();
    pixel->Release();
    vertex->Release();
}

// Maps hand out the buffer's memory only inside the graphics-device lock; updates refuse more bytes
// than the holder holds.
TEST_F(CommandProcessorTest, MapsAndUpdatesStayInsideTheBuffer) {
    QV::Graphics::ConstantBuffer buffer = system.Device()->CreateConstantBuffer(32);
    ASSERT_TRUE(buffer.IsValid());
    const std::uint8_t bytes[48] = {7, 7, 7, 7};
    EXPECT_FALSE(processor.UpdateBuffer(buffer, bytes, 48));
    EXPECT_EQ(buffer.buffer->GetBytes()[0], 0u) << "nothing written";
    EXPECT_TRUE(processor.UpdateBuffer(buffer, bytes, 32));
    EXPECT_EQ(buffer.buffer->GetBytes()[0], 7u);
    {
        qvGraphicsLockScope lock;
        auto* mapped = static_cast<std::uint8_t*>(processor.Map(buffer.buffer));
        ASSERT_NE(mapped, nullptr);
        mapped[1] = 9;
        processor.Unmap(buffer.buffer);
    }
    EXPECT_EQ(buffer.buffer->GetBytes()[1], 9u);
    buffer.Release();
}

TEST(CopyRegionTests, AWholeImageCopyNeedsBothRegionsToCoverTheirImagesAndAgree) {
    using QV::Graphics::qv_CopyRegion_CoversImage;
    using QV::Graphics::qv_CopyRegion_IsWholeImageCopy;
    const qvD3D11Box whole{0, 0, 0, 64, 32, 1};
    EXPECT_TRUE(qv_CopyRegion_CoversImage(whole, 64, 32));
    EXPECT_FALSE(qv_CopyRegion_CoversImage({1, 0, 0, 65, 32, 1}, 64, 32)) << "an offset region";
    EXPECT_FALSE(qv_CopyRegion_CoversImage({0, 0, 0, 64, 16, 1}, 64, 32)) << "half the height";
    EXPECT_TRUE(qv_CopyRegion_CoversImage({0, 0, 0, 0x10040, 32, 1}, 64, 32)) << "the width is taken as 16 bits";
    EXPECT_TRUE(qv_CopyRegion_IsWholeImageCopy(whole, 64, 32, whole, 64, 32));
    EXPECT_FALSE(qv_CopyRegion_IsWholeImageCopy(whole, 64, 32, {0, 0, 0, 64, 32, 2}, 64, 32)) << "backs differ";
    EXPECT_FALSE(qv_CopyRegion_IsWholeImageCopy(whole, 64, 32, whole, 128, 32)) << "the destination is larger";
}
