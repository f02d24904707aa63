// "Default render target" follows the display's back buffer: made with the first one, pointed at each new
// one after a resize, and let go of with the images.
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DefaultRenderTarget, FollowsTheBackBufferThroughResizes) {
    qv_GraphicsDevice_ResetState();
    qv_ImageMaps_Open();
    qv_DefaultRenderTarget_Install();
    QV::GraphicSystem* system = QV::GraphicSystem::Get();
    QV::Graphics::DisplayDesc desc;
    desc.modeWidth = 320;
    desc.modeHeight = 200;
    ASSERT_EQ(system->OpenDisplay(desc), 0);
    QV::Graphics::DisplayTarget& target = system->GetDisplayTarget();

    qvImage* image = qv_Image_GetDefaultRenderTarget();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::string(qv_Image_GetName(image)), "Default render target");
    EXPECT_EQ(image->texture, target.GetBackBuffer());
    ASSERT_EQ(image->renderTargetViews.size(), 1u);
    EXPECT_EQ(image->renderTargetViews[0], target.GetBackBufferView());
    EXPECT_EQ(image->GetImageWidth(), 320);
    EXPECT_EQ(image->hardwareFormat, QVDXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_NE(image->flagsA & kQvImageA_RenderTarget, 0);

    // The image's references must be let go before the buffers resize, or the device refuses it.
    target.ResizeBuffers(800, 600);
    EXPECT_EQ(qv_Image_GetDefaultRenderTarget(), image);
    EXPECT_EQ(image->texture, target.GetBackBuffer());
    EXPECT_EQ(image->GetImageWidth(), 800);
    EXPECT_EQ(target.GetBackBufferWidth(), 800u);

    qv_DefaultRenderTarget_Release();
    EXPECT_EQ(qv_Image_GetDefaultRenderTarget(), nullptr);
    QV::GraphicSystem::Destroy();
    qv_ImageMaps_Close();
    qv_GraphicsDevice_ResetState();
}

}  // namespace

namespace {

// An image whose GPU side goes is let go of by the display's command processor first: no stage slot
// still reads it and no cached target points at its views.
TEST(DisplayCommandProcessor, AReleasedImageIsUnboundAndForgotten) {
    qv_GraphicsDevice_ResetState();
    qv_ImageMaps_Open();
    QV::GraphicSystem* system = QV::GraphicSystem::Get();
    QV::Graphics::DisplayDesc desc;
    desc.modeWidth = 64;
    desc.modeHeight = 64;
    ASSERT_EQ(system->OpenDisplay(desc), 0);
    QV::Graphics::CommandProcessor* processor = system->GetDisplayTarget().GetCommandProcessor();
    ASSERT_NE(processor, nullptr);
    qvImage* image = qv_Image_Create(16, 16, QV_IMAGE_8888,
                                     kQvImageCreate_GpuOnly | kQvImageCreate_RenderTarget | kQvImageCreate_NoMips,
                                     "released_target", nullptr);
    ASSERT_NE(image, nullptr);
    QV::Graphics::GpuResource* targets[1] = {image};
    processor->SetRenderTargetImages(1, targets, nullptr, 0);
    processor->BindPixelImage(4, image);
    qvD3D11DeviceContext* context = system->GetRenderDevice()->GetImmediateContext();
    ASSERT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 4), image->GetView());
    ASSERT_EQ(processor->GetRenderTarget(0), image->renderTargetViews[0]);

    qv_Image_ReleaseGpuResources(image);
    EXPECT_EQ(context->GetBoundShaderResource(kQvD3D11StagePixel, 4), nullptr);
    EXPECT_EQ(processor->GetCachedShaderResource(kQvD3D11StagePixel, 4), nullptr);
    EXPECT_EQ(processor->GetRenderTarget(0), nullptr);
    context->ClearState();
    qv_Image_Release(image);
    QV::GraphicSystem::Destroy();
    qv_ImageMaps_Close();
    qv_GraphicsDevice_ResetState();
}

}  // namespace
