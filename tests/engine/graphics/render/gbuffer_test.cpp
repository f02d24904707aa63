// The G-buffer on the headless device: formats and flags per mode, a second creation making everything
// anew, freeing an empty one, and the fixed clear values read back.
#include "engine/graphics/render/qv_GBuffer.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <vector>

using QV::Graphics::GBuffer;

TEST(GBuffer, FormatsAndFlagsByMode) {
    qv_image_test::HeadlessGraphics graphics;
    struct Case {
        std::uint32_t mode;
        int formats[GBuffer::kTargetCount];
    } cases[] = {
        {0, {QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A2R10G10B10, QV_IMAGE_A8R8G8B8}},
        {1, {QV_IMAGE_A16B16G16R16F, QV_IMAGE_A16B16G16R16F, QV_IMAGE_A16B16G16R16F, QV_IMAGE_A16B16G16R16F,
             QV_IMAGE_A16B16G16R16}},
        {2, {QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8, QV_IMAGE_A8R8G8B8}},
    };
    // Each pass builds its G-buffer in the loop body, so the destructor has to give the device
    // objects back before the next mode starts; the live-object count after the loop rests on
    // that.
    for (const Case& c : cases) {
        GBuffer gbuffer;
        gbuffer.CreateRenderTargets(32, 16, c.mode, 1);
        EXPECT_EQ(gbuffer.GetMode(), c.mode);
        for (int i = 0; i < GBuffer::kTargetCount; ++i) {
            qvImage* image = gbuffer.GetTarget(i);
            ASSERT_NE(image, nullptr) << c.mode << "/" << i;
            EXPECT_EQ(image->format, c.formats[i]) << c.mode << "/" << i;
            // Targets 0 and 1 carry the extra bit 0x4000 on top of the shared 0x82, whatever the
            // mode.
            EXPECT_EQ(image->creationFlags, i < 2 ? 0x4082u : 0x82u) << c.mode << "/" << i;
            EXPECT_EQ(image->name, "GBuffer " + std::to_string(i));
            EXPECT_EQ(image->width.load(), 32);
        }
        ASSERT_NE(gbuffer.GetDepthStencil(), nullptr);
        EXPECT_EQ(gbuffer.GetDepthStencil()->GetTexture()->GetDebugName(), "Depth buffer");
    }
    EXPECT_EQ(graphics.Device()->GetLiveObjectCount(), 0) << "every G-buffer went with its scope";
}

TEST(GBuffer, CreatingAgainMakesEverythingAnewAndFreeingEmptyDoesNothing) {
    qv_image_test::HeadlessGraphics graphics;
    GBuffer empty;
    // Freeing before any creation must be harmless, and the getters then answer null rather than
    // failing.
    empty.FreeResources();
    EXPECT_EQ(empty.GetTarget(0), nullptr);
    EXPECT_EQ(empty.GetDepthStencil(), nullptr);

    GBuffer gbuffer;
    gbuffer.CreateRenderTargets(16, 16, 0, 1);
    // Object ids are kept instead of pointers, because a new texture may land at the address of a
    // freed one and look unchanged.
    const std::uint32_t firstImage = gbuffer.GetTarget(0)->texture->GetObjectId();
    const std::uint32_t firstDepth = gbuffer.GetDepthStencil()->GetTexture()->GetObjectId();
    gbuffer.CreateRenderTargets(16, 16, 0, 1);
    EXPECT_NE(gbuffer.GetTarget(0)->texture->GetObjectId(), firstImage);
    EXPECT_NE(gbuffer.GetDepthStencil()->GetTexture()->GetObjectId(), firstDepth);
    gbuffer.FreeResources();
    EXPECT_EQ(gbuffer.GetTarget(4), nullptr);
    // The G-buffer is still in scope here, so the zero count comes from FreeResources and not from
    // the destructor.
    EXPECT_EQ(graphics.Device()->GetLiveObjectCount(), 0);
}

TEST(GBuffer, ClearSetsImagesThreeAndFourAndTheDepthOnly) {
    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor(graphics.Context());
    {
        GBuffer gbuffer;
        gbuffer.CreateRenderTargets(4, 4, 0, 1);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        // Grey goes into all the targets first so that an untouched one can be told from a cleared
        // one: 0.5 * 255 = 127.5 is stored as 128. In target 3 it also leaves the two alpha bits
        // nonzero, so a zero read later must come from Clear.
        for (int i = 0; i < GBuffer::kTargetCount; ++i) processor.ClearRenderTargets(gbuffer.GetTarget(i), grey, -1);
        gbuffer.Clear(processor);
        const auto first = [](qvImage* image) { return qv_image_test::ReadBack(image->texture)[0]; };
        for (int i = 0; i < 3; ++i) EXPECT_EQ(first(gbuffer.GetTarget(i)), 128) << "image " << i << " is left as it was";
        // Byte 3 holds the two alpha bits and the top six bits of a colour channel, so one byte
        // covers both.
        EXPECT_EQ(qv_image_test::ReadBack(gbuffer.GetTarget(3)->texture)[3], 0) << "10-10-10-2 zero";
        EXPECT_EQ(first(gbuffer.GetTarget(4)), 255);
        // Depth 1.0 in the 24-bit depth and stencil 0 in the top byte.
        const std::vector<std::uint8_t> depth = qv_image_test::ReadBack(gbuffer.GetDepthStencil()->GetTexture());
        ASSERT_GE(depth.size(), 4u);
        // The low byte comes first: depth 1.0 is 0xFFFFFF in bytes 0 to 2, and byte 3 is the
        // stencil.
        EXPECT_EQ(depth[0], 0xFF);
        EXPECT_EQ(depth[2], 0xFF);
        EXPECT_EQ(depth[3], 0x00);
        // The context and the processor outlive this block, so their state is dropped while the
        // G-buffer's textures still exist.
        graphics.Context()->ClearState();
        processor.Reset();
    }
}
