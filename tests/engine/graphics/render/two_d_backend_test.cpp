// The renderer's 2D back end on the headless device: the built-in program table, the choice of program
// and sampler variant, list drawing (state changes only where values change, targets and clipping), the
// off-screen HDR path and the image blit's vertices.
#include "engine/graphics/render/qv_2DBackEnd.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/graphics/render/qv_BuiltInVertexShaders.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "platform/d3dcompiler/qvD3DEmbeddedShader.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/graphics/render/drawing_backend_support.h"
#include "tests/support/images/reference_picture.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Declared at global scope, outside the test namespace, because a declaration inside it would name
// a different object. The array has no bound here, so the count below is the only way to know
// where it ends.
extern const qvEmbeddedShader kQvBuiltIn2DShaders[];
extern const std::size_t kQvBuiltIn2DShadersCount;

namespace qv_two_d_backend_test {

using QV::Graphics::TwoDBackEnd;
using QV::Graphics::TwoDListHeader;
using qv_image_test::HeadlessGraphics;

namespace {

constexpr std::uint32_t kTargetFlags = kQvImageCreate_RenderTarget | kQvImageCreate_NoMips;

// A match at position 0 means the line starts with the prefix. Callers keep a trailing space where
// one command's name begins another's: "PSSetShader " does not count PSSetShaderResources.
std::size_t CountPrefix(const std::vector<std::string>& log, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// Keeps the log's order, so the first element is the first matching command that was issued.
std::vector<std::string> WithPrefix(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace

// Owns the headless device, a command processor and a renderer for each test, and checks on the
// way out that the renderer gave back its device objects. Tests take images and commands from the
// helpers; images are released here, while an item's texture reference is given up by the draw.
class TwoDBackEndTest : public ::testing::Test {
protected:
    TwoDBackEndTest() : processor(graphics.Context()) {
        // Counted after the members are constructed but before the renderer makes its device
        // resources, so those resources must be gone again when the destructor compares.
        baseline = Live().size();
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        // The global vertex functions work on this renderer's pools from here on, which is why the
        // destructor must unhook them before the renderer goes. Quad depends on this call.
        qv_DynamicVertices_SetPools(&renderer->GetDynamicVertices());
        qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);
        renderer->GetDynamicVertices().EndFrame();
    }
    // The order matters: images are released while the device lives, the pool pointer is cleared
    // before its owner is destroyed, and the context's bindings are dropped because a bound object
    // stays alive. Only then does the count of live objects say anything about the renderer.
    ~TwoDBackEndTest() override {
        for (qvImage* image : images) qv_Image_Release(image);
        qv_DynamicVertices_SetPools(nullptr);
        graphics.Context()->ClearState();
        renderer.reset();
        qv_SamplerStateCache_Reset();
        // Sampler states live in the graphics system's cache until it goes.
        std::vector<std::string> live = Live();
        // Lines naming sampler states are dropped from the count, since those objects belong to a
        // longer-lived cache and would look like leaks of the renderer.
        std::erase_if(live, [](const std::string& line) {
            return line.find("SamplerState") != std::string::npos;
        });
        EXPECT_EQ(live.size(), baseline) << "device objects outlived the renderer: " << ::testing::PrintToString(live);
    }
    std::vector<std::string> Live() const { return graphics.Device()->DescribeLiveObjects(); }
    TwoDBackEnd& TwoD() { return renderer->Get2D(); }

    // The fixture keeps the creating reference and releases it in its destructor; a test must not
    // release the image itself.
    qvImage* Target(int width, int height) {
        qvImage* image = qv_Image_Create(width, height, QV_IMAGE_8888, kTargetFlags, "2d target", nullptr);
        images.push_back(image);
        return image;
    }
    // Like Target, the image is owned by the fixture. An item that uses it needs a reference of
    // its own, which Item takes.
    qvImage* Texture(int format = QV_IMAGE_8888, int side = 16) {
        qvImage* image = qv_Image_Create(side, side, format, kQvImageCreate_GpuOnly, "2d texture", nullptr);
        images.push_back(image);
        return image;
    }
    // Four textured vertices placed for the 2D consumer.
    qvDynamicVertexRange* Quad(std::uint32_t format = kQv2DFormat_Textured, std::uint32_t stride = 24) {
        qvDynamicVertexSpace space;
        // The request gives format, stride and a count of four, so the default quad takes 4 x 24 =
        // 96 bytes. The allocation can fail, in which case the caller gets a null range.
        void* vertices = qv_DynamicVertices_Alloc(&space, {format, stride, 4});
        if (!vertices) return nullptr;
        // Zeroed so that the vertices have known contents; the tests using this helper check state
        // and commands, not where the quad lands.
        std::memset(vertices, 0, std::size_t{4} * stride);
        // Despite its name, this call is what yields the range that a command carries as its
        // vertex data.
        return qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, -1);
    }
    // A chain of commands (the caller's storage) drawn as one list.
    std::vector<std::string> DrawList(std::vector<qv2DCommand>& items, const TwoDListHeader& header) {
        // Three items are linked 0 to 1 to 2. Writing the bound as i + 1 < size keeps an empty
        // vector from wrapping below zero. The links point into the vector, so it must not grow
        // between here and the draw.
        for (std::size_t i = 0; i + 1 < items.size(); ++i) items[i].next.store(&items[i + 1]);
        graphics.Context()->SetCommandLogging(true);
        // Cleared just before the draw, so the returned log holds this list's commands and none
        // from the test's set-up or an earlier list.
        graphics.Context()->ClearCommandLog();
        TwoD().Draw2DList(*renderer, header, items.empty() ? nullptr : &items[0]);
        std::vector<std::string> log = graphics.Context()->GetCommandLog();
        graphics.Context()->SetCommandLogging(false);
        return log;
    }
    // Builds a two-triangle quad with its own vertex range. A command is good for one draw,
    // because drawing releases its texture reference; tests that draw again build new items.
    qv2DCommand Item(qvImage* destination, std::uint32_t blend = 0, qvImage* texture = nullptr) {
        qv2DCommand item;
        item.kind = kQv2DKind_Quad;
        item.destination = destination;
        item.blend = blend;
        item.vertexData = Quad();
        item.primitiveCount = 2;
        // If the reference cannot be taken the item stays without a texture, so it never carries a
        // pointer it has no claim on.
        if (texture && qv_Image_TryAddRef(texture)) item.textureImage = texture;  // the command's reference
        return item;
    }

    // Declared first, so it is constructed before the processor and renderer that use its device
    // and is destroyed after them.
    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    // Held by pointer so that the destructor can destroy it early and then count what is left on
    // the device.
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    std::vector<qvImage*> images;
    // Number of live device objects before the renderer's resources were made; the destructor
    // expects the same number again.
    std::size_t baseline = 0;
};

TEST_F(TwoDBackEndTest, EveryTableIdHasItsProgramAndASecondCreationMakesNothing) {
    // These table ids have no program. Each other id below the slot count must have one, so a
    // program added at or removed from an id has to be reflected here.
    const std::set<std::uint32_t> empty = {18, 20, 22, 38, 39};
    for (std::uint32_t id = 0; id < QV::Graphics::kQvPixelShaderTableSlots; ++id)
        EXPECT_EQ(TwoD().GetPixelShader(id) != nullptr, empty.count(id) == 0) << "id " << id;
    for (std::uint32_t format : {kQv2DFormat_Colour, kQv2DFormat_Textured, kQv2DFormat_TwoTextures})
        EXPECT_NE(TwoD().GetVertexShader(format), nullptr) << format;
    const std::size_t live = Live().size();
    QV::Graphics::RenderDevice& device = *QV::GraphicSystem::Instance()->GetRenderDevice();
    // Both creation calls already ran during the fixture's set-up. Repeating them must return 0
    // and leave the live count unchanged, which shows that existing objects are kept and not
    // replaced by extra ones.
    EXPECT_EQ(TwoD().Create2DShaders(device), 0u);
    TwoD().Create2DState(*renderer, device);
    EXPECT_EQ(Live().size(), live);
    // The processor selects from the same table.
    processor.SetPixelShaderByIndex(9);
    // Selecting by index through the processor must bind the very object the back end hands out,
    // not an equal copy.
    EXPECT_EQ(graphics.Context()->GetBoundShader(kQvD3D11StagePixel), TwoD().GetPixelShader(9));
}

TEST_F(TwoDBackEndTest, BuiltInVertexProgramsAreChosenByColourAndTexturePairsAndMadeOnce) {
    QV::Graphics::RenderDevice& device = *QV::GraphicSystem::Instance()->GetRenderDevice();
    struct Case {
        std::uint32_t flags;
        int slot;
    };
    // Bits outside the colour and the pair count (a normal, a second position) do not change the choice.
    const Case cases[] = {{0x0801, 1}, {0x1001, 1}, {0x2801, 2}, {0x4805, 3}, {0x2001, 5}, {0x4001, 4},
                          {0x0001, -1}, {0x6801, -1}, {0x6001, -1}};
    // Reading the rows: 0x0800 or 0x1000 marks a colour, 0x2000 one pair and 0x4000 two. So 0x2801
    // is colour with one pair, slot 2, and 0x4805 still gives slot 3 despite its extra 0x0004.
    // Both pair bits together, as in 0x6001, have no program and give -1.
    for (const Case& c : cases) EXPECT_EQ(qv_BuiltInVertexShader_Slot(c.flags), c.slot) << std::hex << c.flags;
    // Whichever is asked for first, colour without pairs and two pairs without colour are two programs.
    for (const bool colour_first : {true, false}) {
        SCOPED_TRACE(colour_first ? "colour first" : "pairs first");
        // A fresh holder for each order, so the second pass cannot be answered from programs made
        // in the first.
        qvBuiltInVertexShaders holder;
        const std::uint32_t first = colour_first ? 0x0801u : 0x4001u, second = colour_first ? 0x4001u : 0x0801u;
        const qvD3D11VertexShader* a = qv_BuiltInVertexShader_Get(&holder, first, &device).Get();
        const qvD3D11VertexShader* b = qv_BuiltInVertexShader_Get(&holder, second, &device).Get();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        // Taken after both programs exist, so any object made by the repeated request below would
        // show as a higher count.
        const std::size_t live = Live().size();
        EXPECT_EQ(qv_BuiltInVertexShader_Get(&holder, first, &device).Get(), a) << "the same program again";
        EXPECT_EQ(Live().size(), live) << "nothing made the second time";
        EXPECT_FALSE(qv_BuiltInVertexShader_Get(&holder, 0x0001, &device)) << "no colour and no pairs: none";
    }
    // The layout the 2D back end does not own goes with the test's holders.
    if (QV::Graphics::VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get()) layouts->RemoveInputLayout(0x4001);
    // The 2D back end's programs are the holder's, whichever word of a row asks.
    EXPECT_EQ(TwoD().GetVertexShader(0x1001), TwoD().GetVertexShader(kQv2DFormat_Colour));
    // A format with neither colour nor pairs gives a null program here, matching slot -1 above.
    EXPECT_EQ(TwoD().GetVertexShader(0x0001), nullptr);
}

TEST_F(TwoDBackEndTest, ProgramsDeclareTheResourcesTheListBindsByName) {
    // Collects the resource names a program's bytecode declares. The table ends at the first
    // negative id, and the names are sorted so that a different order of declaration does not fail
    // the comparison.
    auto names = [](std::int32_t id) {
        std::vector<std::string> out;
        for (const QV::Graphics::EmbeddedShaderDesc* d = QV::Graphics::GetEmbeddedShaderTable(); d->id >= 0; ++d) {
            if (d->id != id) continue;
            qvShaderContainer container;
            EXPECT_TRUE(qvD3D11_ReadShaderContainer(d->bytecode, d->size, &container));
            for (const qvShaderResource& r : container.resources) out.push_back(r.name);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Program 9 is the one chosen for masked items: it needs a texture and a sampler for the
    // colour and another of each for the mask, besides its constants.
    EXPECT_EQ(names(9), (std::vector<std::string>{"ColorSampler", "ColorTexture", "MaskSampler", "MaskTexture", "PS2DItem"}));
    EXPECT_EQ(names(21), (std::vector<std::string>{"ViewportValues", "z_Buffer"}));
    // Only the number of resources is held for this program; a renamed resource would not be
    // noticed here.
    EXPECT_EQ(names(27).size(), 8u);
    // Ids 0 and 5 compute the same and share one container.
    const QV::Graphics::EmbeddedShaderDesc* zero = nullptr;
    const QV::Graphics::EmbeddedShaderDesc* five = nullptr;
    for (const QV::Graphics::EmbeddedShaderDesc* d = QV::Graphics::GetEmbeddedShaderTable(); d->id >= 0; ++d) {
        if (d->id == 0) zero = d;
        if (d->id == 5) five = d;
    }
    // Both rows must be found before they are read, and the sizes must agree before the bytes are
    // compared, or the comparison could run past the shorter container.
    ASSERT_TRUE(zero && five);
    ASSERT_EQ(zero->size, five->size);
    EXPECT_EQ(std::memcmp(zero->bytecode, five->bytecode, zero->size), 0);
}

// The two choices are static functions of their arguments, so this test needs neither a device nor
// the fixture.
TEST(TwoDBackEndChoice, ProgramAndSamplerVariantFollowTheItem) {
    qvImage rgba;
    rgba.format = QV_IMAGE_8888;
    const struct {
        std::int32_t explicitId;
        bool image;
        std::uint8_t format;
        std::int32_t expected;
    } programs[] = {
        {21, true, QV_IMAGE_8888, 21}, {0, false, 0, 6}, {0, true, 3, 15}, {0, true, 10, 15},
        {0, true, 13, 15},             {0, true, 4, 4},  {0, true, QV_IMAGE_8888, 4},
    };
    // The rows show the precedence. An explicit id wins even when there is an image (21).
    // Otherwise an item without an image takes program 6, formats 3, 10 and 13 take 15, and the
    // remaining formats tested take 4.
    for (const auto& c : programs) {
        qvImage image;
        image.format = c.format;
        qv2DCommand item;
        item.shaderOverride = c.explicitId;
        item.textureImage = c.image ? &image : nullptr;
        EXPECT_EQ(TwoDBackEnd::PixelShaderFor(item), c.expected) << c.explicitId << " " << int(c.format);
        // The image is a local that the item took no reference on, so the pointer is removed
        // before the item is destroyed.
        item.textureImage = nullptr;
    }
    // The expected numbers add up from three bits: filter 1 gives 8, address mode 3 in u gives 2
    // and in v gives 4. So (1, 3, 3) is 8 + 2 + 4 = 14, while (2, 3, 2) keeps only the 2 for u, as
    // its other values add nothing.
    const struct {
        std::int32_t filter, u, v;
        int variant;
    } samplers[] = {{1, 3, 3, 14}, {0, 1, 1, 0}, {1, 1, 1, 8}, {0, 3, 1, 2}, {0, 1, 3, 4}, {2, 3, 2, 2}};
    for (const auto& c : samplers) EXPECT_EQ(TwoDBackEnd::SamplerVariantFor(c.filter, c.u, c.v), c.variant);
}

TEST_F(TwoDBackEndTest, ItemsOfOneTargetSwitchOnceAndStateIsSetOnlyOnChange) {
    qvImage* target = Target(64, 32);
    qvImage* texture = Texture();
    std::vector<qv2DCommand> items;
    items.push_back(Item(target, 0, texture));
    items.push_back(Item(target, 11, texture));  // above 10: the previous blend state stays
    items.push_back(Item(target, 0, texture));
    TwoDListHeader header;
    header.target = target;
    const std::vector<std::string> log = DrawList(items, header);
    // All three items name the header's target, so it is bound once for the whole list and its
    // viewport is set once.
    EXPECT_EQ(CountPrefix(log, "OMSetRenderTargets"), 1u);
    EXPECT_EQ(CountPrefix(log, "RSSetViewports"), 1u);
    EXPECT_EQ(CountPrefix(log, "OMSetBlendState"), 1u) << "index 11 sets nothing; 0 again is the bound state";
    // The trailing space limits the count to the program itself. The three items share one texture
    // format and so one program, which is bound for the first and kept for the others.
    EXPECT_EQ(CountPrefix(log, "PSSetShader "), 1u);
    EXPECT_EQ(CountPrefix(log, "Draw "), 3u);
    const std::vector<std::string> draws = WithPrefix(log, "Draw ");
    // Two triangles as a strip need 2 + 2 = 4 vertices.
    EXPECT_EQ(draws[0], "Draw v=4 first=0");
    // The viewport is the whole target; the view's constants are bound at slot 1 of both stages.
    EXPECT_EQ(graphics.Context()->GetBoundShader(kQvD3D11StagePixel), TwoD().GetPixelShader(4));
    // Item took one reference for each command. A null pointer after the draw shows that the list
    // has used it up, so the fixture's own reference is the one left.
    for (qv2DCommand& item : items) EXPECT_EQ(item.textureImage, nullptr) << "each item's reference is released";
}

TEST_F(TwoDBackEndTest, PremultipliedBlendOfAPremultipliedTextureBindsFlagBufferThree) {
    qvImage* target = Target(32, 32);
    qvImage* texture = Texture();
    // Marks the texture's contents as premultiplied. Both this flag and the blend mode on the item
    // are set up for the case tested here.
    texture->flagsD.fetch_or(kQvImageD_Flag20);
    std::vector<qv2DCommand> items;
    items.push_back(Item(target, QV::Graphics::kQv2DBlendPremultiplied, texture));
    // Filter 1 with address mode 3 in both directions is sampler variant 8 + 2 + 4 = 14, the one
    // looked up below.
    items[0].filterMode = 1;
    items[0].addressModeU = 3;
    items[0].addressModeV = 3;
    TwoDListHeader header;
    header.target = target;
    DrawList(items, header);
    // The flags reach the pixel program through constant slot 2; buffer 3 is the one that goes
    // with this pairing of blend mode and texture.
    EXPECT_EQ(graphics.Context()->GetBoundConstantBuffer(kQvD3D11StagePixel, 2), TwoD().GetFlagBuffer(3).buffer);
    EXPECT_EQ(graphics.Context()->GetBoundSampler(kQvD3D11StagePixel, 0), qv_GetCachedSamplerState(14));
    // The second sampler slot gets the same variant as the first, although the item has a single
    // texture.
    EXPECT_EQ(graphics.Context()->GetBoundSampler(kQvD3D11StagePixel, 1), qv_GetCachedSamplerState(14));
}

TEST_F(TwoDBackEndTest, AMaskTakesTheNextSlotAndTheMaskedProgram) {
    qvImage* target = Target(32, 32);
    qvImage* texture = Texture();
    qvImage* mask = Texture();
    std::vector<qv2DCommand> items;
    items.push_back(Item(target, 0, texture));
    items[0].maskImage = mask;
    TwoDListHeader header;
    header.target = target;
    DrawList(items, header);
    // The mask changes the program: without it this item would take program 4, as an unmasked
    // texture of the same format does.
    EXPECT_EQ(graphics.Context()->GetBoundShader(kQvD3D11StagePixel), TwoD().GetPixelShader(9));
    for (std::uint32_t slot : {0u, 1u}) {
        // The colour texture stays in slot 0 and the mask follows in slot 1. Comparing the views'
        // textures catches the two being swapped, which a check for non-null views would miss.
        qvD3D11ShaderResourceView* view = graphics.Context()->GetBoundShaderResource(kQvD3D11StagePixel, slot);
        ASSERT_NE(view, nullptr) << slot;
        EXPECT_EQ(view->GetTexture(), (slot == 0 ? texture : mask)->texture) << slot;
    }
}

TEST_F(TwoDBackEndTest, AClipRectanglePastTheTargetIsCutAndOneOutsideItIsEmpty) {
    qvImage* target = Target(100, 50);
    // Clip rectangles are x, y, width, height. On the 100 x 50 target, 500 x 500 from (10, 20) is
    // cut to 100 - 10 = 90 by 50 - 20 = 30. A left edge of 200 is moved back to 100 and leaves
    // width 0, while its height of 40 still fits, since 10 + 40 = 50.
    const struct {
        std::int32_t clip[4];
        std::vector<float> viewport;
    } cases[] = {
        {{10, 20, 500, 500}, {10, 20, 90, 30}},
        {{200, 10, 40, 40}, {100, 10, 0, 40}},
        {{5, 5, 20, 10}, {5, 5, 20, 10}},
    };
    for (const auto& c : cases) {
        // The list is built anew for each case because an item's vertex range and links belong to
        // one draw.
        std::vector<qv2DCommand> items;
        items.push_back(Item(target));
        TwoDListHeader header;
        header.target = target;
        header.hasClip = true;
        std::copy(std::begin(c.clip), std::end(c.clip), header.clip);
        DrawList(items, header);
        // The clip is read back as the bound viewport, so for a clipped list the viewport is the
        // clip rectangle after cutting.
        const qvD3D11Viewport bound = graphics.Context()->GetBoundViewport();
        EXPECT_EQ((std::vector<float>{bound.TopLeftX, bound.TopLeftY, bound.Width, bound.Height}), c.viewport)
            << c.clip[0] << "," << c.clip[1];
    }
}

namespace {
// A post-process context whose HDR switch the test sets, and a system that records what it renders.
class HdrContext final : public QV::IPPContext {
public:
    // There is no effect to run, so what the test sees comes from the HDR switch and the header
    // alone.
    QV::PPEffect* GetEffect() override { return nullptr; }
    void SetEffect(QV::PPEffect*) override {}
    void SetScript(const char*) override {}
    void SetViewport(QV::Viewport*) override {}
    // The one member that answers with a state; the others return null or do nothing.
    bool IsHDREnabled() override { return hdr; }
    void SetProperty(const char*, const QV::PPValue*) override {}
    void GetProperty(const char*, QV::PPValue*) override {}
    // Stays true through the test below, which turns the off-screen path off through the header's
    // classification instead.
    bool hdr = true;
};
}  // namespace

TEST_F(TwoDBackEndTest, AnHdrHeaderDrawsOffScreenAndIsBlittedBackPremultiplied) {
    qvImage* output = Target(64, 64);
    HdrContext context;
    TwoDListHeader header;
    header.target = output;
    // The path is taken at 400 and not at 399, as the last part of the test shows, so the value
    // sits right on the limit.
    header.classification = 400;
    header.postProcess = &context;
    // The size of the off-screen image, a quarter of the 64 x 64 output's width times height... in
    // numbers, 32 x 16 against 64 x 64.
    header.width = 32;
    header.height = 16;
    // The first frame finds no pooled target: it asks for one and draws straight to the output.
    std::vector<qv2DCommand> first;
    // The items carry no destination of their own, so they follow the list to whichever target it
    // draws into.
    first.push_back(Item(nullptr));
    DrawList(first, header);
    // The request made by the first draw is only carried out here. Without this call the pool
    // would stay empty and the second list would go straight to the output as well.
    QV::Compositor::ProcessRenderTargetRequests();
    ASSERT_EQ(renderer->GetCompositor().GetPooledTargetCount(), 1u);
    // Now the list draws into the 32 x 16 target, which is then laid over the output with mode 10.
    std::vector<qv2DCommand> second;
    second.push_back(Item(nullptr));
    const std::vector<std::string> log = DrawList(second, header);
    // The list never clears its output: the one clear is the off-screen target's, to black.
    EXPECT_EQ(WithPrefix(log, "ClearRenderTargetView").size(), 1u);
    const std::vector<std::string> draws = WithPrefix(log, "Draw ");
    // One draw is the list's quad into the off-screen image, the other the blit of that image over
    // the output.
    ASSERT_EQ(draws.size(), 2u);
    // Read after the list is done, so this is the blend state of the blit, the last thing drawn.
    EXPECT_EQ(graphics.Context()->GetBoundBlendState(), renderer->GetBlendState(10, true));
    EXPECT_EQ(renderer->GetCompositor().GetPooledTargetCount(), 0u) << "the off-screen image is queued for release";
    // Classification 399: straight to the output.
    header.classification = 399;
    std::vector<qv2DCommand> third;
    third.push_back(Item(nullptr));
    const std::vector<std::string> direct = DrawList(third, header);
    // A single draw means there was no blit, although the context still reports HDR as enabled.
    EXPECT_EQ(WithPrefix(direct, "Draw ").size(), 1u);
    renderer->GetCompositor().ReleaseDeviceObjects();
}

TEST_F(TwoDBackEndTest, BlitDrawsTheImageAtItsSizeInStripOrder) {
    qvImage* target = Target(64, 64);
    qvImage* image = Texture(QV_IMAGE_8888, 16);
    // The view is borrowed from the compositor and handed back further down with ReturnView; it
    // has to be bound first, as the blit draws into whatever is bound.
    std::unique_ptr<QV::Graphics::View> view = renderer->GetCompositor().GetView(target);
    view->Bind(processor);
    graphics.Context()->SetCommandLogging(true);
    // Width and height of zero mean the image's own size, so the quad runs from (8, 4) to (8 + 16,
    // 4 + 16) = (24, 20).
    EXPECT_EQ(TwoD().BlitImage(*renderer, 8.0f, 4.0f, 0.0f, 0.0f, nullptr, image, 9), QV::Graphics::kQv2DBlitDone);
    graphics.Context()->SetCommandLogging(false);
    EXPECT_EQ(WithPrefix(graphics.Context()->GetCommandLog(), "Draw "), (std::vector<std::string>{"Draw v=4 first=0"}));
    EXPECT_EQ(graphics.Context()->GetBoundTopology(), QV::Graphics::kQvTopologyTriangleStrip);
    // The vertices as the GPU buffer holds them: (x0, y0), (x0, y1), (x1, y0), (x1, y1) with u, v.
    std::uint32_t stride = 0, offset = 0;
    // The vertices are read from the buffer left bound by the draw, at the offset it was bound
    // with, because a range need not start at the beginning of a shared buffer.
    qvD3D11Buffer* buffer = graphics.Context()->GetBoundVertexBuffer(0, &stride, &offset);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(stride, 24u);
    const std::vector<std::uint8_t>& bytes = buffer->GetBytes();
    // Going down the left edge and then down the right one is what makes four vertices two
    // triangles in a strip; in ring order the quad would fold over itself.
    const float expected[4][4] = {{8, 4, 0, 0}, {8, 20, 0, 1}, {24, 4, 1, 0}, {24, 20, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        float v[6];
        // Each vertex is six 4-byte values, 24 bytes. Position is in 0 and 1 and the texture pair
        // in 4 and 5; values 2 and 3 are not compared.
        std::memcpy(v, bytes.data() + offset + 24 * i, sizeof v);
        EXPECT_EQ((std::vector<float>{v[0], v[1], v[4], v[5]}),
                  (std::vector<float>{expected[i][0], expected[i][1], expected[i][2], expected[i][3]}))
            << "vertex " << i;
    }
    renderer->GetCompositor().ReturnView(std::move(view));

    // An image still loading is refused; with no vertex pools there is nothing to draw with.
    const std::uint8_t flags = image->flagsC.fetch_and(static_cast<std::uint8_t>(~kQvImageC_Ready));
    // Width 0 together with the cleared ready bit makes the image look unfinished. Both are put
    // back before the next check, so that the refusal there can only come from the absent pools.
    image->width = 0;
    EXPECT_EQ(TwoD().BlitImage(*renderer, 0, 0, 0, 0, nullptr, image, 9), QV::Graphics::kQv2DBlitNotReady);
    image->width = 16;
    image->flagsC = flags;
    // The same call on a usable image now fails for want of vertices and reports that with a
    // result of its own, so a caller can tell the two causes apart.
    qv_DynamicVertices_SetPools(nullptr);
    EXPECT_EQ(TwoD().BlitImage(*renderer, 0, 0, 0, 0, nullptr, image, 9), QV::Graphics::kQv2DBlitNoVertices);
}

TEST_F(TwoDBackEndTest, AChainLongerThanTheSlotsBindsTheFirstAndLogsOnce) {
    qvImage* target = Target(16, 16);
    // Capturing starts before both rounds, so a second copy of the message would be counted.
    qv_test::LogCapture log;
    for (int round = 0; round < 2; ++round) {
        // 130 images linked from a root; the command's reference on the root frees the chain after it.
        std::vector<qvImage*> chain;
        // Three more than the 127 the message speaks of. These images are not added to the
        // fixture's list, since the chain is freed through its root and a release from the
        // destructor would be a second one.
        for (int i = 0; i < 130; ++i) chain.push_back(new qvImage());
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            chain[i]->next = chain[i + 1];
            chain[i + 1]->previous = chain[i];
        }
        std::vector<qv2DCommand> items;
        items.push_back(Item(target));
        // No extra reference is taken: the one each new image starts with passes to the command,
        // and the draw gives it up.
        items[0].textureImage = chain[0];
        TwoDListHeader header;
        header.target = target;
        const std::vector<std::string> commands = DrawList(items, header);
        // The item is still drawn, with the images that fit, and not dropped.
        EXPECT_EQ(WithPrefix(commands, "Draw ").size(), 1u);
    }
    // The counter goes up for each such list while the message appears once, so a chain that is
    // too long in every frame does not flood the log.
    EXPECT_EQ(TwoD().GetLongChainCount(), 2u);
    EXPECT_EQ(log.Count("2D: an image chain longer than 127 images; the rest is not bound"), 1) << log.Lines();
}

// A viewport item between two quads draws its scene there and then: the view's passes (the G-buffer
// cleared and bound) come between the two quads' draws, and the second quad draws into the
// list's target again with the 2D program. A viewport without a camera draws no scene.
TEST_F(TwoDBackEndTest, AViewportItemDrawsItsSceneBetweenTheItemsAroundIt) {
    // Sets the size of the screen the scene is rendered for, here equal to the target and to the
    // viewport described below.
    renderer->SetScreenSize(32, 16);
    qvImage* target = Target(32, 16);
    std::unique_ptr<QV::Lump> camera(QV::Lump::CreateCamera(nullptr, 45.0f));
    for (const bool withCamera : {true, false}) {
        // Declared before the items, so it outlives the list that points to it.
        QV::Viewport scene;
        QV::Viewport::Description description;
        description.width = 32;
        description.height = 16;
        description.camera = withCamera ? camera.get() : nullptr;
        scene.Setup(description);
        std::vector<qv2DCommand> items;
        items.push_back(Item(target));
        qv2DCommand viewport;
        // A viewport item has no vertices; it carries a pointer to the scene and the target the
        // scene is for.
        viewport.kind = kQv2DKind_Viewport;
        viewport.viewport = &scene;
        viewport.destination = target;
        // The command is copied into the vector. That works because DrawList sets the links later,
        // once all the items are in place.
        items.push_back(viewport);
        items.push_back(Item(target));
        TwoDListHeader header;
        header.target = target;
        // The counter runs on over both passes of the loop, so each pass compares the difference
        // and not the total.
        const std::uint32_t before = TwoD().GetSceneCount();
        const std::vector<std::string> log = DrawList(items, header);

        std::vector<std::size_t> quads;
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind("Draw v=4", 0) == 0) quads.push_back(i);
        // At least two and not exactly two, which leaves room for four-vertex draws of the scene's
        // own. The list's quads are then the first and the last of them.
        ASSERT_GE(quads.size(), 2u) << withCamera;
        // Counts matching commands from the first quad up to, but not including, the last one,
        // that is, what was issued while the viewport item was being handled.
        const auto between = [&](const std::string& prefix) {
            return std::count_if(log.begin() + static_cast<std::ptrdiff_t>(quads.front()),
                                 log.begin() + static_cast<std::ptrdiff_t>(quads.back()),
                                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        };
        EXPECT_EQ(TwoD().GetSceneCount() - before, withCamera ? 1u : 0u);
        if (withCamera) {
            EXPECT_GE(between("ClearDepthStencilView"), 1) << "the scene's G-buffer is cleared";
            const bool gbufferBound =
                std::any_of(log.begin() + static_cast<std::ptrdiff_t>(quads.front()),
                            log.begin() + static_cast<std::ptrdiff_t>(quads.back()), [](const std::string& line) {
                                // The number of bound targets is read from the log's text. Up to
                                // the closing bracket there is one space after the command's name
                                // and four between five entries, so five spaces mean five targets.
                                if (line.rfind("OMSetRenderTargets RT=[", 0) != 0) return false;
                                const std::string list = line.substr(0, line.find(']'));
                                return std::count(list.begin(), list.end(), ' ') == 5;
                            });
            EXPECT_TRUE(gbufferBound) << "the scene's geometry pass binds the five G-buffer images";
        } else {
            EXPECT_EQ(between("ClearDepthStencilView"), 0) << "no scene without a camera";
        }
        // The scene binds targets of its own, so the list must bind its target again before the
        // second quad, or that quad would land in one of the scene's images.
        EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), target->GetRenderTargetView(0)) << withCamera;
        // The last item has no texture, so the choice falls on program 6; the scene's passes must
        // not leave their own program bound.
        EXPECT_EQ(graphics.Context()->GetBoundShader(kQvD3D11StagePixel),
                  static_cast<qvD3D11Shader*>(TwoD().GetPixelShader(TwoDBackEnd::PixelShaderFor(items.back()))))
            << withCamera;
        // The renderer's marker for a scene inside a 2D list must be off again afterwards, with or
        // without a camera.
        EXPECT_FALSE(renderer->IsRendering3DIn2D());
    }
}

}  // namespace qv_two_d_backend_test

namespace qv_two_d_backend_test {

// The post-process copy to the output is a blit of the source over the view's viewport with the copy
// program and blend mode 9.
TEST_F(TwoDBackEndTest, TheCopyToOutputBlitsTheSourceWithTheCopyProgram) {
    qvImage* target = Target(64, 32);
    qvImage* source = Texture(QV_IMAGE_8888, 16);
    QV::Graphics::View view(QV::GraphicSystem::Instance()->GetRenderDevice(), target, nullptr);
    view.SetViewport(0, 0, 64, 32);
    // Must follow SetViewport, so that the view's constants are updated for the 64 x 32 size
    // before the copy uses them.
    view.UpdateConstantsIfDirty(processor);
    graphics.Context()->SetCommandLogging(true);
    QV::qv_PostProcess_CopyToOutput(renderer.get(), &view, source);
    graphics.Context()->SetCommandLogging(false);
    EXPECT_EQ(WithPrefix(graphics.Context()->GetCommandLog(), "Draw "), (std::vector<std::string>{"Draw v=4 first=0"}));
    // The test's 8888 source takes the narrow copy program.
    EXPECT_EQ(graphics.Context()->GetBoundShader(kQvD3D11StagePixel), TwoD().GetPixelShader(QV::kQvCopyShaderNarrow));
    EXPECT_EQ(graphics.Context()->GetBoundBlendState(), renderer->GetBlendState(QV::kQvCopyBlendNone, true));
    qvD3D11ShaderResourceView* bound = graphics.Context()->GetBoundShaderResource(kQvD3D11StagePixel, 0);
    ASSERT_NE(bound, nullptr);
    // The copy reads the source through slot 0; comparing textures makes sure it is this image and
    // not just something bound.
    EXPECT_EQ(bound->GetTexture(), source->texture);
}

}  // namespace qv_two_d_backend_test

namespace qv_two_d_backend_test {

// On the drawing back end every built-in 2D program's body compiles: a body that does not is refused at
// creation, so each creation succeeding is the check.
TEST(TwoDBackEndPrograms, EveryBodyCompilesOnTheDrawingBackEnd) {
    // Filled in when OpenGL is not available, so the skip message says why the test did not run.
    std::string why;
    if (!qvGL_IsAvailable(&why)) GTEST_SKIP() << "no OpenGL here: " << why;
    ASSERT_TRUE(qvD3D11_RequestBackend("gl"));
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, &context), QV_S_OK);
    // The request is process-wide and is read when a device is created, so it is set back to the
    // recording back end right after, for the tests that follow.
    qvD3D11_RequestBackend("record");
    // Asking for the back end is not proof of getting it. On a recording device the creations
    // below would not show that the bodies compile.
    ASSERT_EQ(device->GetBackend(), qvD3D11Backend::GL);
    std::size_t made = 0;
    for (const QV::Graphics::EmbeddedShaderDesc* d = QV::Graphics::GetEmbeddedShaderTable(); d->id >= 0; ++d) {
        qvD3D11PixelShader* shader = nullptr;
        // Failures are reported with the id and the loop goes on, so one run names each program
        // that does not compile.
        EXPECT_EQ(device->CreatePixelShader(d->bytecode, d->size, &shader), QV_S_OK) << "id " << d->id;
        if (shader) {
            shader->Release();
            ++made;
        }
    }
    // The loop alone would pass on a shortened table; the exact count catches rows that are lost,
    // and must be raised when a program is added.
    EXPECT_EQ(made, 38u);
    for (const char* name : {"vs2d_0801", "vs2d_2801", "vs2d_4801"}) {
        bool found = false;
        for (std::size_t i = 0; i < kQvBuiltIn2DShadersCount; ++i) {
            // The table is searched by name. A name that is not there would skip the creation
            // without a word, which is why found is checked after the loop.
            if (std::string(kQvBuiltIn2DShaders[i].name) != name) continue;
            found = true;
            qvD3D11VertexShader* shader = nullptr;
            EXPECT_EQ(device->CreateVertexShader(kQvBuiltIn2DShaders[i].bytes, kQvBuiltIn2DShaders[i].size, &shader), QV_S_OK)
                << name;
            if (shader) shader->Release();
        }
        EXPECT_TRUE(found) << name;
    }
    // Each shader was released as soon as it was made, so the context and then the device are the
    // last references this test holds.
    context->Release();
    device->Release();
}

}  // namespace qv_two_d_backend_test

namespace qv_two_d_backend_test {

// On the drawing back end the queued 2D items reach pixels: an opaque red panel, a half-transparent
// green one blended over it and over black, and a textured panel sampling its texture. A wrong vertex
// transform, colour order, blend state or texture binding moves or changes these pixels.
TEST(TwoDBackEndPixels, QueuedItemsDrawTheirColoursBlendedOnTheDrawingBackEnd) {
    QV_SKIP_WITHOUT_DRAWING_BACKEND();
    qv_render_test::DrawingGraphics graphics;
    ASSERT_TRUE(graphics.OnDrawingBackend());
    {
        qv_render_test::DrawingRenderer drawing(graphics);
        QV::Graphics::CommandProcessor& processor = drawing.processor;
        std::unique_ptr<QV::Renderer>& renderer = drawing.renderer;
        // The queue, display settings and thread state are global, so what an earlier test left
        // behind is dropped before anything is queued.
        qv_2D_Reset();
        // The same size as the target, so item coordinates are the target's pixels and the probes
        // below can be read straight from the rectangles.
        qv_Display_SetBackBufferSize(64, 32);
        qv_Display_SetOpen(true);
        qv_2D_GetThreadState() = qv2DThreadState{};

        qvImage* target = qv_Image_Create(64, 32, QV_IMAGE_8888, kTargetFlags, "2d pixels", nullptr);
        constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        processor.ClearRenderTargets(target, kBlack, -1);
        // A small texture cleared to blue for the textured panel.
        qvImage* texture = qv_Image_Create(4, 4, QV_IMAGE_8888, kTargetFlags, "blue texels", nullptr);
        ASSERT_NE(texture, nullptr);
        constexpr float kBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        processor.ClearRenderTargets(texture, kBlue, -1);

        // Colours are written as alpha, red, green, blue, and the rectangle is x, y, width,
        // height. The green panel from x = 16 to 48 covers the right half of the red one and as
        // much bare black, so one item tests both blends.
        ASSERT_EQ(qv_2D_DrawImageColour(0xFFFF0000u, 0, 0, 0, 32, 32, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(qv_2D_DrawImageColour(0x8000FF00u, 0, 16, 0, 32, 16, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(qv_2D_DrawImageColour(0xFFFFFFFFu, 9, 48, 16, 16, 16, texture, nullptr, nullptr), 0);
        // Until this call the items are only queued; the target still shows nothing but the clear.
        renderer->Draw2DLists(target);

        const std::vector<std::uint8_t> pixels = qv_image_test::ReadBack(target->texture);
        ASSERT_EQ(pixels.size(), 64u * 32u * 4u);
        auto at = [&](int x, int y) {
            // Four bytes a pixel, row after row: pixel (24, 8) starts at byte (8 x 64 + 24) x 4 =
            // 2144. Alpha is left out of the comparison.
            const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * 64 + x) * 4;
            return std::vector<int>{p[0], p[1], p[2]};
        };
        auto near = [](const std::vector<int>& got, const std::vector<int>& want) {
            // Two steps of slack for rounding in the blend: alpha 0x80 is 128/255, which gives red
            // 255 x 127/255 = 127 and green 128.
            for (std::size_t i = 0; i < 3; ++i)
                if (std::abs(got[i] - want[i]) > 2) return false;
            return true;
        };
        // Each probe lies well inside its area, so the result does not hang on how edges are
        // rasterised.
        const struct {
            int x, y;
            std::vector<int> rgb;
        } probes[] = {
            {8, 24, {255, 0, 0}},   // red alone
            {24, 8, {127, 128, 0}}, // half green over red
            {40, 8, {0, 128, 0}},   // half green over black
            {40, 24, {0, 0, 0}},    // nothing drawn
            {56, 24, {0, 0, 255}},  // the texture
            {56, 8, {0, 0, 0}},     // above the textured panel
        };
        for (const auto& probe : probes)
            EXPECT_TRUE(near(at(probe.x, probe.y), probe.rgb))
                << "(" << probe.x << ", " << probe.y << ") is " << ::testing::PrintToString(at(probe.x, probe.y));

        // Images go while the device still exists, and the global queue and display state are put
        // back for the next test.
        qv_Image_Release(texture);
        qv_Image_Release(target);
        qv_2D_Reset();
        qv_Display_SetOpen(false);
    }
}

// A menu panel on the drawing back end: a dark panel inside a lighter frame with a line of the built-in
// font's text on it, drawn through the 2D lists. The glyphs land inside the text's box and nowhere else,
// lighter than the panel and in the font's atlas shapes (the picture is compared with the reviewed
// reference, images/menu_panel_text.png): a wrong atlas binding, sampler, colour order or blend of the
// glyphs' alpha changes it.
TEST(TwoDBackEndPixels, AMenuPanelWithTextDrawsItsGlyphsOnThePanel) {
    QV_SKIP_WITHOUT_DRAWING_BACKEND();
    qv_render_test::DrawingGraphics graphics;
    ASSERT_TRUE(graphics.OnDrawingBackend());
    {
        constexpr int kWidth = 128, kHeight = 48;
        qv_render_test::DrawingRenderer drawing(graphics);
        QV::Graphics::CommandProcessor& processor = drawing.processor;
        std::unique_ptr<QV::Renderer>& renderer = drawing.renderer;
        qv_2D_Reset();
        qv_Display_SetBackBufferSize(kWidth, kHeight);
        qv_Display_SetOpen(true);
        qv_2D_GetThreadState() = qv2DThreadState{};

        qvImage* target = qv_Image_Create(kWidth, kHeight, QV_IMAGE_8888, kTargetFlags, "menu panel", nullptr);
        ASSERT_NE(target, nullptr);
        constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        processor.ClearRenderTargets(target, kBlack, -1);
        // The font system as start-up leaves it: its colour sets give the default font its white.
        qv_Font_InitSystem();
        // Fetched after the font system is initialised; the atlas is checked too, since without it
        // the text would have nothing to sample.
        qvFont* font = qv_Font_GetDefault();
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->image, nullptr) << "the default font's atlas was not made";

        // The frame, the panel inside it, then the text from (12, 16).
        ASSERT_EQ(qv_2D_DrawImageColour(0xFF8090A0u, 0, 4, 4, kWidth - 8, kHeight - 8, nullptr, nullptr, nullptr), 0);
        // Drawn over the first rectangle and two pixels smaller on each side, so what stays
        // visible of that one is a frame two pixels wide.
        ASSERT_EQ(qv_2D_DrawImageColour(0xFF202838u, 0, 6, 6, kWidth - 12, kHeight - 12, nullptr, nullptr, nullptr), 0);
        constexpr int kTextX = 12, kTextY = 16;
        // Queued last so that the glyphs come out on top of the panel. The text has nine
        // characters with its space, which gives the box computed below its width of 9 x 9 = 81.
        qv_DrawText(renderer.get(), font, "QUIT RACE", 0, kTextX, kTextY, -1, 0, nullptr, 0);
        renderer->Draw2DLists(target);

        const std::vector<std::uint8_t> pixels = qv_image_test::ReadBack(target->texture);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth) * kHeight * 4u);
        qv_test::Picture picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.rgba = pixels;
        const auto brightness = [&](int x, int y) {
            const std::uint8_t* p = picture.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            return p[0] + p[1] + p[2];
        };
        // The text's box: nine cells on the 9-pixel pitch, one line high.
        const int textRight = kTextX + 9 * 9, textBottom = kTextY + kQvDefaultFontLineHeight;
        // Counts bright pixels inside and outside the text's box. Both are needed: the first shows
        // that glyphs were drawn, the second that they went nowhere else on the panel.
        int lit = 0, stray = 0;
        // The scan keeps to the panel, since the lighter frame around it would itself count as
        // stray glyph pixels.
        for (int y = 6; y < kHeight - 6; ++y)
            for (int x = 6; x < kWidth - 6; ++x) {
                const bool inText = x >= kTextX && x < textRight && y >= kTextY && y < textBottom;
                // The panel's own channels sum to 32 + 40 + 56 = 128, so a pixel counts as glyph
                // above 188. Faint edge pixels below that are ignored.
                const bool glyph = brightness(x, y) > 0x20 + 0x28 + 0x38 + 60;
                lit += inText && glyph;
                stray += !inText && glyph;
            }
        // A loose lower limit: it tells text from no text and leaves the exact shapes to the
        // picture comparison.
        EXPECT_GT(lit, 60) << "no glyphs on the panel";
        EXPECT_EQ(stray, 0) << "glyph pixels outside the text's box";
        // The space between the words stays panel; the frame and the outside keep their colours.
        const std::uint8_t* gap = picture.At(kTextX + 4 * 9 + 4, kTextY + 7);
        // The sample is taken at (52, 23), inside the fifth cell, which covers x from 48 to 56 and
        // holds the space.
        EXPECT_EQ(gap[0], 0x20);
        EXPECT_EQ(gap[2], 0x38);
        // Column 5 lies in the frame, which covers columns 4 and 5. Byte 2 is blue, so 0xA0 there,
        // and not 0x80, also shows that red and blue are in order.
        EXPECT_EQ(picture.At(5, 20)[2], 0xA0) << "the frame";
        EXPECT_EQ(picture.At(1, 1)[0], 0) << "outside the frame";
        // Comes after the direct checks, which give a more telling message when something basic is
        // broken.
        qv_test::ExpectMatchesReference(picture, QV_IMAGES_DIR, "menu_panel_text");

        qv_Image_Release(target);
        qv_2D_Reset();
        qv_Display_SetOpen(false);
        // The atlas lives on this test's device: made again on the next device that asks.
        qv_Font_ShutdownSystem();
    }
}

// On the drawing back end the linear-depth pass turns the G-buffer's depth into view distances: a depth of
// 0.5 between near 1 and far 3 is 1.5 (1 / (z (1/far - 1/near) + 1/near)), and a cleared depth of 1 the
// far distance.
TEST(TwoDBackEndPixels, LinearDepthHoldsViewDistancesOnTheDrawingBackEnd) {
    QV_SKIP_WITHOUT_DRAWING_BACKEND();
    qv_render_test::DrawingGraphics graphics;
    ASSERT_TRUE(graphics.OnDrawingBackend());
    {
        qv_render_test::DrawingRenderer drawing(graphics);
        QV::Graphics::CommandProcessor& processor = drawing.processor;
        std::unique_ptr<QV::Renderer>& renderer = drawing.renderer;
        // Sets the size of both the G-buffer's depth and the linear-depth target; the 16 x 8
        // texels read back below follow from it.
        renderer->SetScreenSize(16, 8);
        QV::Graphics::DepthStencil* depth = renderer->GetGBuffer().GetDepthStencil();
        ASSERT_NE(depth, nullptr);
        // This view has no target: the pass takes only its size and its near and far distances.
        QV::Graphics::View scene(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, nullptr);
        scene.SetViewport(0, 0, 16, 8);
        scene.SetNearFar(1.0f, 3.0f);
        // Worked out for 0.5: 0.5 x (1/3 - 1) + 1 = 2/3, whose inverse is 1.5. Plain interpolation
        // between 1 and 3 would give 2, so this value tells the two apart; depth 1 gives 1/3 and
        // so 3.
        for (const auto& [cleared, expected] : {std::pair{0.5f, 1.5f}, std::pair{1.0f, 3.0f}}) {
            processor.ClearDepthStencil(depth, cleared, 0);
            renderer->ComputeLinearDepth(scene);
            qvImage* linear = renderer->GetLinearDepthView()->GetTarget(0);
            const std::vector<std::uint8_t> texels = qv_image_test::ReadBack(linear->texture);
            // Four bytes a texel hold one float here, not four colour channels.
            ASSERT_EQ(texels.size(), 16u * 8u * 4u);
            // The first texel, the last one and one inside, (9, 4), so a quad that covers only
            // part of the target is noticed.
            for (const std::size_t at : {std::size_t{0}, std::size_t{16 * 8 - 1}, std::size_t{16 * 4 + 9}}) {
                float value = 0.0f;
                std::memcpy(&value, texels.data() + 4 * at, 4);
                EXPECT_NEAR(value, expected, 1e-3f) << "texel " << at << " of depth " << cleared;
            }
        }
    }
}

}  // namespace qv_two_d_backend_test

namespace qv_two_d_backend_test {

// Linear depth: one screen quad with program 21 into "linear_depth", sampling the G-buffer's depth over the
// source view's size at the origin; the depth is unbound afterwards (it is a target again next). A view
// without a size draws nothing.
TEST_F(TwoDBackEndTest, LinearDepthIsOneQuadOverTheSourceViewsSize) {
    renderer->SetScreenSize(64, 32);
    QV::Graphics::View* linear = renderer->GetLinearDepthView();
    ASSERT_NE(linear, nullptr);
    QV::Graphics::DepthStencil* depth = renderer->GetGBuffer().GetDepthStencil();
    ASSERT_NE(depth, nullptr);
    // Only near and far are set at first; the viewport follows in the second pass of the loop.
    QV::Graphics::View scene(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, nullptr);
    scene.SetNearFar(0.5f, 250.0f);
    // The pass without a size has to come first, because the view keeps its viewport once it has
    // been set.
    for (const bool sized : {false, true}) {
        if (sized) scene.SetViewport(8, 4, 40, 20);
        graphics.Context()->SetCommandLogging(true);
        graphics.Context()->ClearCommandLog();
        renderer->ComputeLinearDepth(scene);
        graphics.Context()->SetCommandLogging(false);
        const std::vector<std::string> log = graphics.Context()->GetCommandLog();
        EXPECT_EQ(WithPrefix(log, "Draw v=4").size(), sized ? 1u : 0u) << sized;
        if (!sized) continue;
        // The source view starts at (8, 4), yet the pass draws from the origin: only the size of
        // 40 x 20 is taken over.
        EXPECT_NE(std::find(log.begin(), log.end(), "RSSetViewports 0.000000 0.000000 40.000000 20.000000"), log.end());
        EXPECT_EQ(graphics.Context()->GetBoundShader(kQvD3D11StagePixel),
                  static_cast<qvD3D11Shader*>(TwoD().GetPixelShader(QV::kQvLinearDepthProgram)));
        EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), linear->GetTarget(0)->GetRenderTargetView(0));
        // The depth was read through this slot. Left bound, it would clash with its next use as a
        // depth target, since Direct3D does not allow a resource to be read and written at once.
        EXPECT_EQ(graphics.Context()->GetBoundShaderResource(kQvD3D11StagePixel, 0), nullptr);
        // The linear view takes over the source view's far distance, so later users of it can
        // scale by the same range.
        EXPECT_FLOAT_EQ(linear->GetFar(), 250.0f);
    }
}

// Screen quads: the constant-size rules, the sampler variant of the selectors, the divisor, the strip order
// and texture rectangle as the GPU buffer holds them; triangles into a texture with their colours swapped.
TEST_F(TwoDBackEndTest, ScreenQuadsFollowTheirDescription) {
    // The fixture does not create the screen-quad resources, so the tests that draw screen quads
    // or triangles do it themselves.
    renderer->CreateScreenResources();
    qvImage* target = Target(64, 32);
    qvImage* image = Texture(QV_IMAGE_8888, 16);
    QV::Graphics::View view(QV::GraphicSystem::Instance()->GetRenderDevice(), target, nullptr);
    view.SetViewport(0, 0, 64, 32);
    view.UpdateConstantsIfDirty(processor);
    // As long as the largest size tried below, so each of the sizes stays within the storage.
    std::vector<std::uint8_t> constants(1040, 0x11);
    const struct {
        std::uint32_t bytes;
        bool drawn;
        bool bound;
    } sizes[] = {{1039, true, true}, {15, true, false}, {1040, false, false}, {16, true, true}};
    // From 16 to 1039 bytes the constants are bound. With 15 the quad is drawn without them, and
    // at 1040 the whole draw is refused.
    for (const auto& c : sizes) {
        // Without this the buffer bound for 1039 bytes would still be there in the 15-byte case.
        // The processor is reset along with the context, so that it does not take state that has
        // just been cleared for still bound.
        graphics.Context()->ClearState();
        processor.Reset();
        QV::Graphics::ScreenQuadDesc desc;
        desc.program = 4;
        desc.constants = constants.data();
        desc.constantBytes = c.bytes;
        graphics.Context()->SetCommandLogging(true);
        graphics.Context()->ClearCommandLog();
        EXPECT_EQ(renderer->DrawImage(view, image, desc), c.drawn) << c.bytes;
        graphics.Context()->SetCommandLogging(false);
        EXPECT_EQ(WithPrefix(graphics.Context()->GetCommandLog(), "Draw ").size(), c.drawn ? 1u : 0u) << c.bytes;
        EXPECT_EQ(graphics.Context()->GetBoundConstantBuffer(kQvD3D11StagePixel, 0) != nullptr, c.bound) << c.bytes;
    }
    // Selectors (2, 1), a source rectangle and divisor 0: variant 14, uv = corners / size, second pair = uv.
    QV::Graphics::ScreenQuadDesc desc;
    desc.program = 4;
    desc.samplerFirst = 2;
    desc.samplerSecond = 1;
    desc.hasDestination = true;
    // Both rectangles are given by their corners, left, top, right, bottom, and not by a width and
    // height as the clip rectangles are.
    const float destination[4] = {4, 2, 36, 18};
    const float source[4] = {0, 4, 8, 16};
    std::copy(std::begin(destination), std::end(destination), desc.destination);
    desc.hasSource = true;
    std::copy(std::begin(source), std::end(source), desc.source);
    // A divisor of zero leaves the second texture pair equal to the first.
    desc.divisor = 0;
    ASSERT_TRUE(renderer->DrawImage(view, image, desc));
    EXPECT_EQ(qv_ScreenQuad_SamplerVariant(desc), 14);
    EXPECT_EQ(graphics.Context()->GetBoundSampler(kQvD3D11StagePixel, 0), qv_GetCachedSamplerState(14));
    std::uint32_t stride = 0, offset = 0;
    qvD3D11Buffer* buffer = graphics.Context()->GetBoundVertexBuffer(0, &stride, &offset);
    ASSERT_NE(buffer, nullptr);
    // Eight 4-byte values a vertex: the position comes first, the first texture pair is in 4 and 5
    // and the second in 6 and 7.
    ASSERT_EQ(stride, 32u);
    // The source corners divided by the image's 16 pixels give u from 0 to 0.5 and v from 0.25 to
    // 1. This strip goes across the top edge and then the bottom one, unlike BlitImage, which goes
    // down each side.
    const float expected[4][6] = {{4, 2, 0, 0.25f, 0, 0.25f},
                                  {36, 2, 0.5f, 0.25f, 0.5f, 0.25f},
                                  {4, 18, 0, 1, 0, 1},
                                  {36, 18, 0.5f, 1, 0.5f, 1}};
    for (int i = 0; i < 4; ++i) {
        float v[8];
        std::memcpy(v, buffer->GetBytes().data() + offset + 32 * i, sizeof v);
        EXPECT_EQ((std::vector<float>{v[0], v[1], v[4], v[5], v[6], v[7]}),
                  (std::vector<float>(std::begin(expected[i]), std::end(expected[i]))))
            << "vertex " << i;
    }
}

TEST_F(TwoDBackEndTest, TrianglesIntoATextureSwapRedAndBlue) {
    renderer->CreateScreenResources();
    qvImage* target = Target(100, 50);
    qvImage* source = Texture();
    // Seven vertices, one more than two triangles need, to show what happens to an incomplete last
    // triangle.
    std::vector<QV::Graphics::ScreenTriangleVertex> positions(7, {0.5f, 0.5f, 0, 0xFF112233u});
    positions[1] = {1.0f, 0.0f, 0, 0x80AABBCCu};
    std::vector<float> coordinates(14, 0.25f);
    // With no source image nothing is drawn and the call says so.
    EXPECT_FALSE(renderer->DrawTriangles2D(target, positions.data(), positions.size(), coordinates.data(), 0, 7, nullptr));
    graphics.Context()->SetCommandLogging(true);
    EXPECT_TRUE(renderer->DrawTriangles2D(target, positions.data(), positions.size(), coordinates.data(), 0, 7, source));
    graphics.Context()->SetCommandLogging(false);
    // Of the seven vertices asked for six are drawn; the one left over does not make a triangle.
    EXPECT_EQ(WithPrefix(graphics.Context()->GetCommandLog(), "Draw "), (std::vector<std::string>{"Draw v=6 first=0"}));
    EXPECT_EQ(graphics.Context()->GetBoundTopology(), QV::Graphics::kQvTopologyTriangleList);
    std::uint32_t stride = 0, offset = 0;
    qvD3D11Buffer* buffer = graphics.Context()->GetBoundVertexBuffer(0, &stride, &offset);
    ASSERT_NE(buffer, nullptr);
    float xy[2];
    std::uint32_t colour = 0;
    // Reads the second vertex, one stride past the start, as it is the one given distinct values.
    // Its colour follows three floats, at byte 12.
    std::memcpy(xy, buffer->GetBytes().data() + offset + stride, sizeof xy);
    std::memcpy(&colour, buffer->GetBytes().data() + offset + stride + 12, sizeof colour);
    // Positions are fractions of the target: (1.0, 0.0) on 100 x 50 becomes pixel (100, 0).
    EXPECT_EQ((std::vector<float>{xy[0], xy[1]}), (std::vector<float>{100.0f, 0.0f}));
    // Red and blue change places while alpha and green stay: 0x80AABBCC becomes 0x80CCBBAA.
    EXPECT_EQ(colour, 0x80CCBBAAu);
}

}  // namespace qv_two_d_backend_test
