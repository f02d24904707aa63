// The renderer's screen-space resources and image copies on the headless device: what the device
// resources add, the screen block's bytes, the depth state sent once, and the copies' format and size
// rules read back from the textures.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_MovieConversion.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "tests/support/shader_bytecode.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/graphics/render/drawing_backend_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using qv_image_test::HeadlessGraphics;
using qv_image_test::ReadBack;

namespace {
// Checks drawing, copying and uploading by two kinds of evidence: the commands a context logs
// while a renderer call runs, and the bytes read back from textures and constant buffers
// afterwards. The fixture holds one headless device, a command processor on its context and a
// renderer, and the tests pass that processor into the calls they make. Images go into a list that
// the fixture releases, so its destructor can count the device objects still alive and compare
// them with the number at the start. Tests that need device resources call InitDeviceResources
// themselves, after installing the effects they want found. The surface blit and movie conversion
// tests stand outside the fixture; the latter needs a back end that really draws and does its own
// releasing.
constexpr std::uint32_t kTargetFlags = kQvImageCreate_RenderTarget | kQvImageCreate_NoMips;
}  // namespace

class RendererScreenTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the device behind graphics already exists when
    // the processor asks for its context.
    RendererScreenTest() : processor(graphics.Context()) {
        // Runs after all the members are built, the renderer included, so the baseline is the
        // state before any InitDeviceResources call.
        baseline = Live().size();
        renderer->SetCommandProcessor(&processor);
    }
    // The order matters: first the test's own references go, then the context's bindings, then the
    // renderer, and only then are the survivors counted. Counting earlier would report objects
    // that are still rightly held.
    ~RendererScreenTest() override {
        for (qvImage* image : images) qv_Image_Release(image);
        if (vertexShader) vertexShader->Release();
        // A device context keeps references to what is bound to it. Without this, a state or
        // buffer left bound by a test would still be alive at the count and look like a renderer
        // leak.
        graphics.Context()->ClearState();
        renderer.reset();
        const std::vector<std::string> live = Live();
        // Sampler states are left out because the render device's own cache keeps them until the
        // device itself goes, whichever renderer asked for them.
        const auto owned = std::count_if(live.begin(), live.end(), [](const std::string& line) {
            return line.find("SamplerState") == std::string::npos;
        });
        EXPECT_EQ(static_cast<std::size_t>(owned), baseline) << "device objects outlived the renderer";
    }
    std::vector<std::string> Live() const { return graphics.Device()->DescribeLiveObjects(); }
    // Runs the work at once and returns the commands it caused. The log is copied before it is
    // cleared, so a second call in the same test starts from an empty list and can't count the
    // first call's commands.
    std::vector<std::string> Logged(const std::function<void()>& work) {
        graphics.Context()->SetCommandLogging(true);
        work();
        std::vector<std::string> log = graphics.Context()->GetCommandLog();
        graphics.Context()->SetCommandLogging(false);
        graphics.Context()->ClearCommandLog();
        return log;
    }
    // A render-target image filled with one byte value (through a clear of its first view).
    qvImage* Target(int width, int height, int format, float fill, std::uint32_t flags = kTargetFlags) {
        qvImage* image = qv_Image_Create(width, height, format, flags, "copy test", nullptr);
        // The fixture owns the image from here on; a test that released it too would release it
        // twice.
        images.push_back(image);
        // The same value goes into all four channels, so an 8888 target filled with 1.0 reads back
        // as 0xFF in every byte and one filled with 0.0 as 0x00, whatever the channel order.
        const float colour[4] = {fill, fill, fill, fill};
        processor.ClearRenderTargets(image, colour, -1);
        return image;
    }

    // An effect in the library whose technique has one pass that applies.
    std::shared_ptr<QV::Graphics::Effect> InstallEffect(const char* name, const char* technique) {
        // Made at the first call and shared by later effects. The fixture keeps its own reference
        // and gives it up in the destructor.
        if (!vertexShader) {
            const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
            EXPECT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &vertexShader), QV_S_OK);
        }
        auto effect = std::make_shared<QV::Graphics::Effect>(name);
        QV::Graphics::Technique entry;
        QV::Graphics::Pass pass;
        pass.vertexShader = vertexShader;
        entry.passes.Append(pass);
        // The technique is found by hash, so the hash must come from the same function the lookup
        // keys use, here for the given name with pipeline state 0.
        entry.hash = QV::Graphics::MakeTechniqueKey(technique, 0).hash;
        entry.built = true;
        effect->SetTechniques({entry});
        // The renderer picks up its utility effects by name while making its device resources, so
        // the tests install an effect before they call InitDeviceResources.
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, name);
        return effect;
    }

    // Declared first and so destroyed last: the device outlives the processor and the renderer
    // that use it.
    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    qvD3D11VertexShader* vertexShader = nullptr;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    // Images released by the destructor, before the live objects are counted.
    std::vector<qvImage*> images;
    std::size_t baseline = 0;
};

namespace {

// Copies the four bytes instead of casting the pointer, which avoids alignment and aliasing
// trouble. There is no bounds check: offset + 4 must not exceed the size of bytes, which callers
// make sure of by knowing the buffer's size.
float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace

TEST_F(RendererScreenTest, DeviceResourcesIncludeTheScreenSet) {
    renderer->InitDeviceResources();
    ASSERT_NE(renderer->GetEnvironmentBrdf(), nullptr);
    EXPECT_STREQ(renderer->GetEnvironmentBrdf()->name, "preintegrated_env_brdf");
    // Direct3D 11 wants constant buffer sizes in multiples of 16 bytes: 1024 is 64 rows, 608 is 38
    // and 16 is a single row of four floats.
    EXPECT_EQ(renderer->GetScreenPixelConstants().size, 1024u);
    EXPECT_EQ(renderer->GetScreenViewConstants().size, 608u);
    EXPECT_EQ(renderer->GetConvolutionConstants().size, 16u);
    ASSERT_NE(renderer->GetScreenBlendState(false), nullptr);
    ASSERT_NE(renderer->GetScreenBlendState(true), nullptr);
    // Opaque and alpha drawing must be two separate state objects, or switching between them would
    // change nothing.
    EXPECT_NE(renderer->GetScreenBlendState(false), renderer->GetScreenBlendState(true));
    qvD3D11BlendDesc alpha{};
    renderer->GetScreenBlendState(true)->GetDesc(&alpha);
    EXPECT_TRUE(alpha.RenderTarget[0].BlendEnable);
    qvD3D11DepthStencilDesc depth{};
    renderer->GetScreenDepthState()->GetDesc(&depth);
    // Screen drawing neither tests nor writes depth, so it covers whatever the scene left there
    // and leaves the depth values as they were.
    EXPECT_FALSE(depth.DepthEnable);
    EXPECT_EQ(depth.DepthWriteMask, 0u);
    qvD3D11RasterizerDesc raster{};
    renderer->GetScreenRasterizer()->GetDesc(&raster);
    // Without culling the winding of a screen triangle doesn't matter. With the scissor on,
    // drawing is limited to the scissor rectangle, so one has to be set that covers the area
    // wanted.
    EXPECT_EQ(raster.CullMode, QVD3D11_CULL_NONE);
    EXPECT_TRUE(raster.ScissorEnable);
    EXPECT_TRUE(renderer->IsDeferredShading());
    // The fixture's end checks that the release takes every one of them.
}

// The two calls differ in blending alone, so the second has to send a new blend state and nothing
// for depth or rasterizer, which are already bound.
TEST_F(RendererScreenTest, ScreenStatesSendTheDepthStateOnce) {
    renderer->InitDeviceResources();
    const std::vector<std::string> log = Logged([&] {
        renderer->BindScreenStates(processor, false);
        renderer->BindScreenStates(processor, true);
    });
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. A name that merely appears among another command's arguments is not counted.
    const auto count = [&](const char* op) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(op, 0) == 0; });
    };
    EXPECT_EQ(count("OMSetDepthStencilState"), 1);
    EXPECT_EQ(count("OMSetBlendState"), 2) << "opaque, then alpha";
    EXPECT_EQ(count("RSSetState"), 1);
}

TEST_F(RendererScreenTest, ScreenBlockMapsPixelsToClipSpace) {
    renderer->InitDeviceResources();
    renderer->SetScreenSize(640, 400);
    const std::vector<std::string> log = Logged([&] { renderer->SetupScreenSpace2D(processor); });
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("VSSetConstantBuffers", 0) == 0;
    })) << "bound for the vertex stage";
    // A reference to the buffer's own storage, taken after the setup call has written it.
    const std::vector<std::uint8_t>& bytes = renderer->GetScreenViewConstants().buffer->GetBytes();
    ASSERT_EQ(bytes.size(), 608u);
    // Sixteen floats from byte 272 to 335 form an identity matrix. Row 1, column 1, for example,
    // lies at 272 + (1 * 4 + 1) * 4 = 292 and must be 1.
    for (std::size_t row = 0; row < 4; ++row)
        for (std::size_t column = 0; column < 4; ++column)
            EXPECT_EQ(FloatAt(bytes, 272 + (row * 4 + column) * 4), row == column ? 1.0f : 0.0f);
    // Clip space is two units across, so one pixel is 2 / 640 = 0.003125 wide and 2 / 400 = 0.005
    // high. A step of 320 pixels to the side is then exactly one unit, half the screen.
    EXPECT_FLOAT_EQ(FloatAt(bytes, 528), 2.0f / 640.0f);
    EXPECT_FLOAT_EQ(FloatAt(bytes, 532), 2.0f / 400.0f);
    EXPECT_FLOAT_EQ(FloatAt(bytes, 536), -0.5f);
    EXPECT_FLOAT_EQ(FloatAt(bytes, 540), 1.0f);
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 272, 0), 272) << "everything else is zero";
}

TEST_F(RendererScreenTest, CopiesRefuseDifferentFormats) {
    qvImage* destination = Target(8, 8, QV_IMAGE_8888, 0.0f);
    qvImage* source = Target(8, 8, QV_IMAGE_A16B16G16R16F, 1.0f);
    // Taken before the calls, so that a copy which returned false after writing something would
    // still be caught. Both images are 8 x 8, which leaves the format as the one reason to refuse.
    const std::vector<std::uint8_t> before = ReadBack(destination->texture);
    EXPECT_FALSE(renderer->CopyImageRegion(processor, destination, source, 0, 1, nullptr, nullptr));
    EXPECT_FALSE(renderer->CopyImageWithMips(processor, destination, source, nullptr));
    EXPECT_EQ(ReadBack(destination->texture), before);
}

TEST_F(RendererScreenTest, CopyWithMipsOfEqualImagesIsOneResourceCopy) {
    qvImage* destination = Target(8, 8, QV_IMAGE_8888, 0.0f);
    qvImage* source = Target(8, 8, QV_IMAGE_8888, 1.0f);
    const std::vector<std::string> log =
        Logged([&] { EXPECT_TRUE(renderer->CopyImageWithMips(processor, destination, source, nullptr)); });
    // Exactly one command means that the copy binds no state and doesn't go level by level. The
    // assertion also guards log[0] below against an empty log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("CopyResource", 0), 0u) << log[0];
    EXPECT_EQ(ReadBack(destination->texture), ReadBack(source->texture));
}

TEST_F(RendererScreenTest, CopyWithMipsOfOtherSizesNeedsTheDestinationsRectangle) {
    qvImage* destination = Target(4, 4, QV_IMAGE_8888, 0.0f);
    qvImage* source = Target(8, 8, QV_IMAGE_8888, 1.0f);
    // Left, top, right, bottom in the source. This one is 8 x 8 and can't fill a 4 x 4
    // destination; copies are not scaled. A null rectangle stands for the whole source and is
    // refused for the same reason.
    const std::int32_t wrong[4] = {0, 0, 8, 8};
    EXPECT_FALSE(renderer->CopyImageWithMips(processor, destination, source, wrong));
    EXPECT_FALSE(renderer->CopyImageWithMips(processor, destination, source, nullptr));
    // 8 - 4 = 4 in both directions, exactly the destination's size.
    const std::int32_t right[4] = {4, 4, 8, 8};
    EXPECT_TRUE(renderer->CopyImageWithMips(processor, destination, source, right));
    const std::vector<std::uint8_t> copied = ReadBack(destination->texture);
    EXPECT_TRUE(std::all_of(copied.begin(), copied.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// A region copy puts the source rectangle at the destination rectangle's corner; the rest is untouched.
TEST_F(RendererScreenTest, RegionCopyPlacesTheSourceRectangle) {
    qvImage* destination = Target(8, 8, QV_IMAGE_8888, 0.0f);
    qvImage* source = Target(8, 8, QV_IMAGE_8888, 1.0f);
    const std::int32_t from[4] = {0, 0, 2, 2};
    const std::int32_t to[4] = {6, 6, 8, 8};
    // The rectangles follow the order of the images: the destination's first, then the source's.
    // Both are 2 x 2 here, and only their corners differ.
    ASSERT_TRUE(renderer->CopyImageRegion(processor, destination, source, 0, 1, to, from));
    const std::vector<std::uint8_t> bytes = ReadBack(destination->texture);
    ASSERT_EQ(bytes.size(), 8u * 8u * 4u);
    // Looks at the first byte of each texel. Texel (6, 6) is at (6 * 8 + 6) * 4 = 216 and must be
    // 0xFF, while its neighbour (5, 6) at 212 must still be 0.
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x)
            EXPECT_EQ(bytes[(y * 8 + x) * 4], x >= 6 && y >= 6 ? 0xFF : 0x00) << x << "," << y;

    // Two levels halve the box: the whole 8 x 8 source becomes a 4 x 4 corner.
    qvImage* other = Target(8, 8, QV_IMAGE_8888, 0.0f);
    // Uses a new black image, so the corner written by the first copy can't be mistaken for part
    // of this one. Null rectangles take the whole image before halving.
    ASSERT_TRUE(renderer->CopyImageRegion(processor, other, source, 0, 2, nullptr, nullptr));
    const std::vector<std::uint8_t> halved = ReadBack(other->texture);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x)
            EXPECT_EQ(halved[(y * 8 + x) * 4], x < 4 && y < 4 ? 0xFF : 0x00) << x << "," << y;
}

TEST_F(RendererScreenTest, CopyImageCopiesTheSourcesSize) {
    qvImage* destination = Target(8, 8, QV_IMAGE_8888, 0.0f);
    qvImage* source = Target(4, 4, QV_IMAGE_8888, 1.0f);
    // No rectangle and no result: the 4 x 4 source lands at the top left of the larger
    // destination, and the texels outside it keep their black.
    renderer->CopyImage(processor, destination, source);
    const std::vector<std::uint8_t> bytes = ReadBack(destination->texture);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x)
            EXPECT_EQ(bytes[(y * 8 + x) * 4], x < 4 && y < 4 ? 0xFF : 0x00) << x << "," << y;
}

// The utility effects: the particle composition reads the half-size target through the point-clamp
// sampler, and upscaling draws one screen triangle per pass.
TEST_F(RendererScreenTest, UtilityEffectsBindTheirInputsAndUpscaleDrawsOneTriangle) {
    InstallEffect("particle_composition", "upscale_particles");
    // Makes the half-size target, 32 x 16 here, before the device resources are made, so that the
    // effect can be given it at once.
    renderer->SetScreenSize(64, 32);
    renderer->InitDeviceResources();
    QV::Graphics::Effect* particles = renderer->GetParticleCompositionEffect();
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->GetImage(0), renderer->GetHalfResolutionView()->GetTarget(0));
    // Samplers come from a cache, so comparing pointers is enough to show that the effect holds
    // the cached state itself and not a lookalike.
    EXPECT_EQ(particles->GetSampler(qv_ShaderParam_GetId("Point_Sampler")), qv_GetCachedSamplerState(15));
    // A new size replaces the half target. The effect has to be given the new image here, or it
    // would go on reading the old one.
    renderer->SetScreenSize(128, 64);
    EXPECT_EQ(particles->GetImage(0), renderer->GetHalfResolutionView()->GetTarget(0)) << "follows a new half target";
    const std::vector<std::string> log = Logged([&] { renderer->UpscaleParticles(processor); });
    // Compares whole lines: three vertices starting at vertex 0. The installed technique has one
    // pass, so one such draw is expected.
    const auto draws = std::count(log.begin(), log.end(), std::string("Draw v=3 first=0"));
    EXPECT_EQ(draws, 1);
    // InstallEffect added the particle effect alone. A missing effect leaves a null pointer and
    // doesn't make the setup fail.
    EXPECT_EQ(renderer->GetConvolutionEffect(), nullptr) << "no convolution effect in this library";
}

// Filtering a 256 x 256 cube: levels 1 to 6 of all six faces, one quad per pass with (level, face) in the
// convolution buffer before it, and one region copy into (level, face) after it.
TEST_F(RendererScreenTest, FilterCubeMapFillsLevelsOneToSixOfEveryFace) {
    InstallEffect("convolve_envmap", "filter");
    renderer->InitDeviceResources();
    ASSERT_NE(renderer->GetConvolutionEffect(), nullptr);
    // Made without the no-mips flag, because the filter writes into the cube's smaller levels:
    // from 256 texels, levels 1 to 6 are 128, 64, 32, 16, 8 and 4 wide.
    qvImage* cube = qv_Image_Create(256, 256, QV_IMAGE_8888, kQvImageCreate_Cube | kQvImageCreate_RenderTarget,
                                    "cube", nullptr);
    images.push_back(cube);
    // As large as level 1, the biggest level that is filtered; the smaller ones need just a part
    // of it.
    qvImage* scratch = Target(128, 128, QV_IMAGE_8888, 0.0f);
    ASSERT_NE(cube->texture, nullptr);
    // Direct3D 11 copy calls return nothing, so a refused copy shows only in this counter. It is
    // compared with its earlier value because it runs on for the life of the context.
    const std::uint32_t refusedBefore = graphics.Context()->GetRefusedCopyCount();
    const std::vector<std::string> log = Logged([&] { renderer->FilterCubeMap(cube, scratch); });
    EXPECT_EQ(graphics.Context()->GetRefusedCopyCount(), refusedBefore) << "every level copy is valid";
    std::vector<std::string> draws;
    std::vector<std::string> copies;
    for (const std::string& line : log) {
        if (line.rfind("Draw ", 0) == 0) draws.push_back(line);
        if (line.rfind("CopySubresourceRegion", 0) == 0) copies.push_back(line);
    }
    // Six levels times six faces.
    EXPECT_EQ(draws.size(), 36u);
    EXPECT_EQ(copies.size(), 36u);
    // Each quad follows its own upload of (level, face) and precedes its copy.
    const std::string upload = "Map #" + std::to_string(renderer->GetConvolutionConstants().buffer->GetObjectId());
    std::string previous;
    // Of the log, previous remembers just draws, uploads to this buffer and region copies; state
    // changes in between are ignored. A draw right after a copy, or a first draw with no upload
    // before it, fails the prefix test.
    for (const std::string& line : log) {
        if (line.rfind("Draw ", 0) == 0) {
            EXPECT_EQ(previous.rfind(upload, 0), 0u) << "the quad after " << previous;
        }
        if (line.rfind("Draw ", 0) == 0 || line.rfind(upload, 0) == 0 || line.rfind("CopySubresourceRegion", 0) == 0)
            previous = line;
    }
    // The buffer still holds the last upload. Level 6 and face 5 come last whichever of the two
    // loops is the outer one.
    const std::vector<std::uint8_t>& parameters = renderer->GetConvolutionConstants().buffer->GetBytes();
    EXPECT_EQ(FloatAt(parameters, 0), 6.0f) << "the last level";
    EXPECT_EQ(FloatAt(parameters, 4), 5.0f) << "the last face";
    EXPECT_EQ(renderer->GetConvolutionEffect()->GetImage(24), cube);
}

namespace qv_renderer_upload_test {

// Textures of four bytes a texel, never block-compressed.
constexpr std::uint32_t kUploadFlags = kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed;

// A texture file's data: the 16-byte header for a size and level count, then each level (at least 1 x 1)
// of four bytes a texel, every byte the level's number plus 1.
std::vector<std::uint8_t> TextureData(std::uint16_t width, std::uint16_t height, std::uint16_t levels) {
    // Only the size and the level count are set; the other header fields stay zero.
    qvTextureHeader header{};
    header.width = width;
    header.height = height;
    header.levels = levels;
    std::vector<std::uint8_t> bytes(kQvTdxHeaderSize);
    qv_Tdx_WriteHeader(header, bytes.data());
    for (std::uint16_t level = 0; level < levels; ++level) {
        // Each level halves both sides but never drops below one texel. A 4 x 4 texture with five
        // levels has sides 4, 2, 1, 1, 1, so 64 + 16 + 4 + 4 + 4 = 92 bytes follow the header.
        const std::size_t texels = static_cast<std::size_t>(std::max(1, width >> level)) * static_cast<std::size_t>(std::max(1, height >> level));
        // The fill value differs from level to level, so a level written to the wrong place shows
        // up in the read-back. It starts at 1 to stand apart from texels never written.
        bytes.insert(bytes.end(), texels * 4, static_cast<std::uint8_t>(level + 1));
    }
    return bytes;
}

}  // namespace qv_renderer_upload_test

TEST_F(RendererScreenTest, UploadWritesTheImagesLevelsAndRefusesShortData) {
    using qv_renderer_upload_test::kUploadFlags;
    using qv_renderer_upload_test::TextureData;
    qvImage* image = qv_Image_Create(4, 4, QV_IMAGE_8888, kUploadFlags, "upload test", nullptr);
    images.push_back(image);
    ASSERT_TRUE(image->texture);
    qvD3D11Texture2DDesc desc{};
    image->texture->GetDesc(&desc);
    // 4 x 4, 2 x 2 and 1 x 1. The level loops below rely on this count.
    ASSERT_EQ(desc.MipLevels, 3u);

    // Five levels in the header, three in the image: only the image's are written.
    const std::vector<std::uint8_t> data = TextureData(4, 4, 5);
    ASSERT_TRUE(renderer->UploadImageData(processor, image, data.data(), data.size(), nullptr));
    for (std::uint32_t level = 0; level < 3; ++level) {
        const std::vector<std::uint8_t> bytes = ReadBack(image->texture, level);
        // all_of is true for an empty range, so a failed read-back would otherwise pass.
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == level + 1; })) << level;
    }

    // One byte short of the header's last level: refused before anything is written.
    qvImage* other = Target(4, 4, QV_IMAGE_8888, 0.0f, kQvImageCreate_RenderTarget);
    // The shortened data still holds level 0 in full, so an upload that wrote levels as it went
    // would change this image before noticing the missing byte.
    const std::vector<std::uint8_t> before = ReadBack(other->texture);
    std::vector<std::uint8_t> shorter = TextureData(4, 4, 3);
    // Three levels take 16 + 64 + 16 + 4 = 100 bytes; this leaves 99.
    shorter.pop_back();
    EXPECT_FALSE(renderer->UploadImageData(processor, other, shorter.data(), shorter.size(), nullptr));
    EXPECT_FALSE(renderer->UploadImageData(processor, other, shorter.data(), kQvTdxHeaderSize - 1, nullptr)) << "no header";
    EXPECT_EQ(ReadBack(other->texture), before);

    // A rectangle places level 0 at its corner and level 1 at the halved corner.
    qvImage* atlas = qv_Image_Create(8, 8, QV_IMAGE_8888, kUploadFlags, "atlas", nullptr);
    images.push_back(atlas);
    // Two levels, 4 x 4 of ones and 2 x 2 of twos.
    const std::vector<std::uint8_t> page = TextureData(4, 4, 2);
    // Halved for level 1 this becomes 2, 2, 4, 4, the lower right quarter of the atlas's own 4 x 4
    // level. The atlas is never cleared here, so the zeros expected elsewhere are the contents of
    // a new texture.
    const std::int32_t rect[4] = {4, 4, 8, 8};
    ASSERT_TRUE(renderer->UploadImageData(processor, atlas, page.data(), page.size(), rect));
    const std::vector<std::uint8_t> top = ReadBack(atlas->texture, 0);
    const std::vector<std::uint8_t> next = ReadBack(atlas->texture, 1);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(top[(y * 8 + x) * 4], x >= 4 && y >= 4 ? 1 : 0) << x << "," << y;
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 4; ++x) EXPECT_EQ(next[(y * 4 + x) * 4], x >= 2 && y >= 2 ? 2 : 0) << x << "," << y;

    // An image with no texture to write (CPU side only) takes nothing.
    EXPECT_FALSE(renderer->UploadImageData(processor, nullptr, data.data(), data.size(), nullptr));
}

TEST_F(RendererScreenTest, ResolveAndMipGenerationGoThroughTheDevice) {
    using qv_renderer_upload_test::kUploadFlags;
    qvImage* source = Target(4, 4, QV_IMAGE_8888, 1.0f);
    qvImage* destination = Target(4, 4, QV_IMAGE_8888, 0.0f);
    // Neither is multisampled: the device refuses, nothing moves.
    EXPECT_FALSE(renderer->ResolveImage(processor, destination, source));
    // The source is all 0xFF and the destination all 0, so even a plain copy in place of the
    // refused resolve would be seen.
    const std::vector<std::uint8_t> untouched = ReadBack(destination->texture);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 0; }));

    qvImage* mipped = qv_Image_Create(4, 4, QV_IMAGE_8888, kUploadFlags, "mipped", nullptr);
    images.push_back(mipped);
    // Fills level 0 alone, so whatever levels 1 and 2 hold afterwards must come from the mip
    // generation.
    const std::vector<std::uint8_t> data = qv_renderer_upload_test::TextureData(4, 4, 1);
    ASSERT_TRUE(renderer->UploadImageData(processor, mipped, data.data(), data.size(), nullptr));
    const std::vector<std::string> log = Logged([&] { EXPECT_TRUE(renderer->GenerateMips(processor, mipped)); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("GenerateMips", 0), 0u) << log[0];
    // The smallest level depends on the one above it, which shows that the whole chain was made
    // and not just its first step.
    const std::vector<std::uint8_t> last = ReadBack(mipped->texture, 2);
    EXPECT_TRUE(!last.empty() && std::all_of(last.begin(), last.end(), [](std::uint8_t b) { return b == 1; }))
        << "the 1 x 1 level is the mean of a level of ones";
    EXPECT_FALSE(renderer->GenerateMips(processor, nullptr));
}

TEST(BlitSurface, CopiesOnlyARectangleInsideBothSurfaces) {
    std::vector<std::uint8_t> to(8 * 4 * 4, 0);
    std::vector<std::uint8_t> from(2 * 2 * 4, 7);
    // Pixels, width, height, bytes per row and format. The surface does not own its memory, so the
    // vectors must outlive it.
    QV::Graphics::CpuSurface destination{to.data(), 8, 4, 8 * 4, 28};
    const QV::Graphics::CpuSurface source{from.data(), 2, 2, 2 * 4, 28};
    // The source just fits: 6 + 2 = 8 and 2 + 2 = 4 touch the right and bottom edges, which is
    // still allowed.
    ASSERT_TRUE(qv_Graphics_BlitSurface(destination, source, 6, 2));
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 8; ++x) EXPECT_EQ(to[(y * 8 + x) * 4], x >= 6 && y >= 2 ? 7 : 0) << x << "," << y;

    const std::vector<std::uint8_t> kept = to;
    // One step too far in each direction: 7 + 2 = 9 is past 8 and 3 + 2 = 5 is past 4. The largest
    // corner would turn negative if the sum were taken in 32 signed bits and so slip under the
    // limit. The last case fits by position and differs in format alone.
    struct Case {
        const char* what;
        std::int32_t x, y;
        std::uint32_t format;
    } refused[] = {
        {"past the right edge", 7, 0, 28},
        {"past the bottom edge", 0, 3, 28},
        {"a negative corner", -1, 0, 28},
        {"a corner that would wrap 32 bits", 0x7FFFFFFF, 0x7FFFFFFF, 28},
        {"another format", 0, 0, 87},
    };
    for (const Case& c : refused) {
        // Copies the description, not the pixels, so the format can change while both point at the
        // same bytes.
        QV::Graphics::CpuSurface other = source;
        other.format = c.format;
        EXPECT_FALSE(qv_Graphics_BlitSurface(destination, other, c.x, c.y)) << c.what;
    }
    EXPECT_EQ(to, kept) << "a refused blit writes nothing";
}

// A movie frame reaches its output image through the conversion pass the renderer registers: on the
// drawing back end the Y, cR and cB planes (single-channel images) become the picture's colours and an A
// plane its alpha. Only the first renderer takes the seam, and it gives it up when it goes.
TEST(MovieConversionPass, TheRenderersPassPaintsTheOutputFromThePlanes) {
    QV_SKIP_WITHOUT_DRAWING_BACKEND();
    qv_render_test::DrawingGraphics graphics;
    ASSERT_TRUE(graphics.OnDrawingBackend());
    {
        // Held by pointer so that the test can destroy the renderer while the graphics device is
        // still there and look at the seam afterwards.
        auto drawing = std::make_unique<qv_render_test::DrawingRenderer>(graphics);
        QV::Graphics::CommandProcessor& processor = drawing->processor;
        QV::Renderer* renderer = drawing->renderer.get();
        QV::Graphics::IMovieConversionPass* pass = qv_Graphics_GetMovieConversionPass();
        ASSERT_NE(pass, nullptr) << "the renderer registers the movies' conversion pass";
        {
            // Lives for this block alone. The check after the block shows that its destructor
            // leaves a pass it didn't register in place.
            QV::Renderer second;
            EXPECT_EQ(qv_Graphics_GetMovieConversionPass(), pass) << "a second renderer leaves the seam to the first";
        }
        EXPECT_EQ(qv_Graphics_GetMovieConversionPass(), pass);

        std::vector<qvImage*> images;
        // An output image cleared to black, or a plane written as a decoder writes it: its bytes through
        // a lock on the device.
        const auto plane = [&](int format, float fill) {
            qvImage* image = qv_Image_Create(4, 4, format, kTargetFlags, "movie plane", nullptr);
            images.push_back(image);
            if (format != QV_IMAGE_A8) {
                const float colour[4] = {fill, fill, fill, fill};
                processor.ClearRenderTargets(image, colour, -1);
            } else if (qv_Image_LockOnDevice(graphics.Context(), image, kQvImageLockWrite, 0) == 0) {
                // Goes row by row because the locked rows lie pitch bytes apart, which may be more
                // than the four bytes of a row. Adding 0.5 rounds to the nearest byte, so 128 /
                // 255 is stored as 128 and not cut to 127.
                for (int row = 0; row < 4; ++row)
                    std::memset(image->cpuPixels + row * image->pitch, static_cast<int>(fill * 255.0f + 0.5f), 4);
                qv_Image_UnlockOnDevice(graphics.Context(), image, 0);
            }
            return image;
        };
        const float half = 128.0f / 255.0f;
        struct Case {
            float y, cr, cb, a;  // a < 0: no alpha plane
            std::int32_t shader;
            int red, green, blue, alpha;
            const char* what;
        };
        // The cases without an alpha plane use shader 26 and expect an opaque 255; the one with it
        // uses 27. Raising cR to full drives red to its limit and pulls green from 130 down to 27,
        // while blue stays at 131.
        const Case cases[] = {
            {half, half, half, -1.0f, 26, 131, 130, 131, 255, "neutral chroma gives grey, opaque"},
            {half, 1.0f, half, -1.0f, 26, 255, 27, 131, 255, "strong red chroma"},
            {half, half, half, 64.0f / 255.0f, 27, 131, 130, 131, 64, "the alpha plane becomes the picture's alpha"},
        };
        const float constant[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (const Case& c : cases) {
            qvImage* output = plane(QV_IMAGE_8888, 0.0f);
            // The order is fixed: Y, cR, cB, A. A null last entry means that there is no alpha
            // plane.
            QV::Graphics::GpuResource* planes[QV::Graphics::kMovieConversionPlanes] = {
                plane(QV_IMAGE_A8, c.y), plane(QV_IMAGE_A8, c.cr), plane(QV_IMAGE_A8, c.cb),
                c.a < 0.0f ? nullptr : plane(QV_IMAGE_A8, c.a)};
            pass->Convert(output, planes, c.shader, constant);
            const std::vector<std::uint8_t> bytes = ReadBack(output->texture);
            ASSERT_EQ(bytes.size(), 4u * 4u * 4u) << c.what;
            // The first and the last texel, at bytes 0 and 60, so a draw that covered only part of
            // the output fails. The tolerance of 2 leaves room for rounding in the shader.
            for (const std::size_t at : {std::size_t{0}, std::size_t{4 * 4 * 4 - 4}}) {
                EXPECT_NEAR(bytes[at + 0], c.red, 2) << c.what;
                EXPECT_NEAR(bytes[at + 1], c.green, 2) << c.what;
                EXPECT_NEAR(bytes[at + 2], c.blue, 2) << c.what;
                EXPECT_NEAR(bytes[at + 3], c.alpha, 2) << c.what;
            }
        }
        // Without a Y plane, or into an image that is no render target, nothing is drawn.
        QV::Graphics::GpuResource* none[QV::Graphics::kMovieConversionPlanes] = {};
        EXPECT_FALSE(renderer->ConvertMovieFrame(plane(QV_IMAGE_8888, 0.0f), none, 26, constant));
        qvImage* texture = qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_NoMips, "not a target", nullptr);
        images.push_back(texture);
        // Has its Y plane, so the refusal that follows comes from the output image and not from a
        // missing input.
        QV::Graphics::GpuResource* planes[QV::Graphics::kMovieConversionPlanes] = {plane(QV_IMAGE_A8, half)};
        EXPECT_FALSE(renderer->ConvertMovieFrame(texture, planes, 26, constant));

        // There is no fixture here to release these, and they must go while their device still
        // exists.
        for (qvImage* image : images) qv_Image_Release(image);
        // The references processor and renderer point into this object and must not be used after
        // this line.
        drawing.reset();
        EXPECT_EQ(qv_Graphics_GetMovieConversionPass(), nullptr) << "the renderer's going removes its pass";
    }
}
