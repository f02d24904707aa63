// The renderer's shared resources on the headless device, read through the device's live-object table and
// storage: the dummy and default images, blend and rasterizer states, default constants, screen targets,
// blend-mode lookup, shadow technique keys and coloured mips.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

using qv_image_test::HeadlessGraphics;
using qv_image_test::ReadBack;

class RendererTest : public ::testing::Test {
protected:
    RendererTest() : processor(graphics.Context()) { baseline = Live().size(); }
    ~RendererTest() override {
        graphics.Context()->ClearState();
        renderer.reset();
        // The render device's own sampler table keeps the states it made until the device goes.
        const std::vector<std::string> live = Live();
        const auto owned = std::count_if(live.begin(), live.end(), [](const std::string& line) {
            return line.find("SamplerState") == std::string::npos;
        });
        EXPECT_EQ(static_cast<std::size_t>(owned), baseline) << "device objects outlived the renderer";
    }
    std::vector<std::string> Live() const { return graphics.Device()->DescribeLiveObjects(); }
    std::size_t CountNamed(const std::string& name) const {
        const std::vector<std::string> live = Live();
        return static_cast<std::size_t>(std::count_if(live.begin(), live.end(), [&](const std::string& line) {
            return line.find("'" + name + "'") != std::string::npos;
        }));
    }
    static std::uint32_t FirstTexel(qvD3D11Texture2D* texture, std::uint32_t subresource) {
        const std::vector<std::uint8_t> bytes = ReadBack(texture, subresource);
        return bytes.size() >= 4 ? std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                       std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24
                                 : 0u;
    }

    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    std::size_t baseline = 0;
};

// What InitDeviceResources makes, that a second call makes nothing, and that release leaves nothing.
TEST_F(RendererTest, DeviceResourcesAreMadeOnceAndReleasedWhole) {
    renderer->SetCommandProcessor(&processor);
    renderer->InitDeviceResources();
    ASSERT_TRUE(renderer->HasDeviceResources());
    for (const char* name : {"Dummy White Image", "Dummy Black Image", "DummyShadow", "No_texture"})
        EXPECT_GE(CountNamed(name), 1u) << name;
    ASSERT_NE(renderer->GetWhiteImage(), nullptr);
    EXPECT_EQ(renderer->GetWhiteImage()->width.load(), 32);
    EXPECT_EQ(FirstTexel(renderer->GetWhiteImage()->texture, 0), 0xFFFFFFFFu);
    EXPECT_EQ(FirstTexel(renderer->GetBlackImage()->texture, 0), 0xFF000000u);
    EXPECT_EQ(FirstTexel(renderer->GetDefaultImage()->texture, 0), 0xFF808080u);

    std::set<qvD3D11BlendState*> distinct;
    for (bool alpha : {true, false})
        for (int mode = 0; mode < QV::kQvBlendModes; ++mode) {
            ASSERT_NE(renderer->GetBlendState(mode, alpha), nullptr) << mode;
            distinct.insert(renderer->GetBlendState(mode, alpha));
        }
    EXPECT_EQ(distinct.size(), 18u) << "22 entries, modes 7 and 8 sharing the objects of 0 and 5";
    EXPECT_EQ(renderer->GetBlendState(7, true), renderer->GetBlendState(0, true));
    EXPECT_EQ(renderer->GetBlendState(8, false), renderer->GetBlendState(5, false));
    EXPECT_EQ(renderer->GetRasterizerSet(0)->GetDepthBias(), 0);
    EXPECT_EQ(renderer->GetRasterizerSet(1)->GetDepthBias(), 0);
    EXPECT_EQ(renderer->GetRasterizerSet(2)->GetDepthBias(), -500);

    const std::vector<std::uint8_t>& zeros = renderer->GetDefaultConstants().buffer->GetBytes();
    EXPECT_EQ(zeros.size(), 1024u);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](std::uint8_t b) { return b == 0; }));
    const std::vector<std::uint8_t>& light = renderer->GetDefaultLightConstants().buffer->GetBytes();
    ASSERT_EQ(light.size(), 464u);
    for (std::size_t i = 0; i < light.size(); ++i)
        ASSERT_EQ(light[i], i >= 364 && i < 396 ? 0xFF : 0x00) << "byte " << i;

    const std::size_t made = Live().size();
    renderer->InitDeviceResources();
    EXPECT_EQ(Live().size(), made) << "a second call makes nothing";

    renderer->ReleaseDeviceResources();
    EXPECT_FALSE(renderer->HasDeviceResources());
    renderer->InitDeviceResources();
    EXPECT_TRUE(renderer->HasDeviceResources()) << "after a release the resources can be made again";
}

// Screen targets: the full and half "HDR target" of a size; the same size again makes nothing; after a
// device reset the same size makes everything again.
TEST_F(RendererTest, ScreenTargetsFollowTheScreenSize) {
    renderer->SetCommandProcessor(&processor);
    renderer->SetScreenSize(1281, 721);
    ASSERT_NE(renderer->GetHdrTarget(), nullptr);
    EXPECT_EQ(renderer->GetHdrTarget()->width.load(), 1281);
    EXPECT_EQ(renderer->GetHdrTarget()->height.load(), 721);
    ASSERT_NE(renderer->GetHalfResolutionView(), nullptr);
    EXPECT_EQ(renderer->GetHalfResolutionView()->GetWidth(), 640u);
    EXPECT_EQ(renderer->GetHalfResolutionView()->GetHeight(), 360u);
    EXPECT_STREQ(renderer->GetHalfResolutionView()->GetTarget(0)->name, "HDR target");
    ASSERT_NE(renderer->GetLinearDepthView(), nullptr);
    EXPECT_STREQ(renderer->GetLinearDepthView()->GetTarget(0)->name, "linear_depth");
    EXPECT_EQ(CountNamed("HDR target"), 2u) << "the full and the half texture";

    // Linear depth follows a view's distances into its own constants.
    QV::Graphics::View scene(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, nullptr);
    scene.SetNearFar(0.5f, 250.0f);
    renderer->ComputeLinearDepth(scene);
    EXPECT_FLOAT_EQ(renderer->GetLinearDepthView()->GetFar(), 250.0f);
    EXPECT_FALSE(renderer->GetLinearDepthView()->IsDirty());
    float far = 0.0f;
    std::memcpy(&far, renderer->GetLinearDepthView()->GetConstantBuffer().buffer->GetBytes().data() + 492, 4);
    EXPECT_FLOAT_EQ(far, 250.0f) << "the far distance row";

    qvImage* hdr = renderer->GetHdrTarget();
    renderer->SetScreenSize(1281, 721);
    EXPECT_EQ(renderer->GetHdrTarget(), hdr) << "the same size makes nothing";
    // A reset also empties the compositor's view pool and every effect's bindings.
    renderer->GetCompositor().ReturnView(renderer->GetCompositor().GetView(hdr));
    ASSERT_EQ(renderer->GetCompositor().GetPooledViewCount(), 1u);
    auto effect = std::make_shared<QV::Graphics::Effect>("bound");
    QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "bound");
    effect->SetImage(0, hdr);
    renderer->ResetForDevice();
    EXPECT_EQ(renderer->GetHdrTarget(), nullptr);
    EXPECT_EQ(renderer->GetCompositor().GetPooledViewCount(), 0u);
    EXPECT_EQ(effect->GetImage(0), nullptr) << "no effect keeps an image of the old device";
    renderer->SetScreenSize(1281, 721);
    ASSERT_NE(renderer->GetHdrTarget(), nullptr);
    EXPECT_EQ(renderer->GetHdrTarget()->width.load(), 1281);
    EXPECT_NE(renderer->GetLinearDepthView(), nullptr);
}

// Blend lookup and binding, and the shadow techniques' keys.
TEST_F(RendererTest, BlendModesAndShadowTechniques) {
    renderer->InitDeviceResources();
    EXPECT_EQ(renderer->GetBlendState(11, true), renderer->GetBlendState(9, true));
    EXPECT_EQ(renderer->GetBlendState(11, false), renderer->GetBlendState(9, true)) << "the first half";
    qvD3D11BlendDesc desc{};
    renderer->GetBlendState(7, false)->GetDesc(&desc);
    EXPECT_EQ(desc.RenderTarget[0].RenderTargetWriteMask, 0x7) << "red, green and blue only";
    EXPECT_EQ(renderer->GetBlendState(7, false), renderer->GetBlendState(0, false));

    graphics.Context()->ResetCallCounts();
    renderer->SetBlendMode(processor, 12);
    EXPECT_EQ(graphics.Context()->GetCallCount("OMSetBlendState"), 0u);
    renderer->SetBlendMode(processor, 3);
    EXPECT_EQ(graphics.Context()->GetBoundBlendState(), renderer->GetBlendState(3, true));

    QV::Material* material = new QV::Material("shadow_caster");
    struct Case {
        std::uint32_t flags;
        const char* technique;
    } cases[] = {{0x2, "ShadowMask"}, {0x800000, "ShadowTranslucent"}, {0, "Shadow"}, {0x800002, "ShadowMask"}};
    for (const Case& c : cases) {
        material->mFlags = c.flags;
        const QV::Graphics::TechniqueKey key = renderer->SetupShadowTechnique(material, 0x1234);
        const QV::Graphics::TechniqueKey expected = QV::Graphics::MakeTechniqueKey(c.technique, 0x1234);
        EXPECT_EQ(key.hash, expected.hash) << c.technique;
        EXPECT_EQ(key.pipelineState, 0x1234u);
    }
    qv_Material_Release(material);
    graphics.Context()->ClearState();
}

// Coloured mips: levels cleared to the colour list (read back), cached by size; the default one is new
// each time.
TEST_F(RendererTest, ColouredMipsAreClearedPerLevelAndCachedBySize) {
    renderer->SetCommandProcessor(&processor);
    qvImage* mips = renderer->GetColouredMipsTexture(16, 64);
    ASSERT_NE(mips, nullptr);
    EXPECT_EQ(mips->mipCount, 5);
    const std::uint32_t expected[5] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFF00FFu, 0xFFFFFF00u};  // R, G, B, M, C as bytes
    for (std::uint32_t level = 0; level < 5; ++level)
        EXPECT_EQ(FirstTexel(mips->texture, level), expected[level]) << "level " << level;
    EXPECT_EQ(renderer->GetColouredMipsTexture(16, 64), mips);

    qvImage* first = renderer->CreateDefaultColouredMipsTexture();
    qvImage* second = renderer->CreateDefaultColouredMipsTexture();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->mipCount, 6);
    qv_Image_Release(first);
    qv_Image_Release(second);
}

// With the maker installed (as engine start-up does) the graphics system makes its renderer with itself
// and releases everything it made before the device goes.
TEST(RendererMaker, TheGraphicSystemMakesAndReleasesItsRenderer) {
    qv_Renderer_InstallMaker();
    {
        HeadlessGraphics graphics;
        QV::Renderer* renderer = qv_GetRenderer();
        ASSERT_NE(renderer, nullptr);
        QV::Graphics::CommandProcessor processor(graphics.Context());
        renderer->AttachDisplay(&processor);
        EXPECT_TRUE(renderer->HasDeviceResources());
        EXPECT_EQ(renderer->GetCommandProcessor(), &processor);
        renderer->DetachDisplay();
        EXPECT_FALSE(renderer->HasDeviceResources());
        // Made with the renderer: the engine's instance formats, plain and skinned.
        QV::Graphics::VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get();
        ASSERT_NE(layouts, nullptr);
        EXPECT_EQ(layouts->GetInstanceFormatHandle(0x2001), 1);
        EXPECT_EQ(layouts->GetInstanceFormatHandle(0x2011), 2);
    }
    qv_GraphicSystem_SetRendererMaker(nullptr);
    HeadlessGraphics without;
    EXPECT_EQ(qv_GetRenderer(), nullptr);
    EXPECT_EQ(qv_VertexLayoutRegistry_Get()->GetInstanceFormatHandle(0x2001), -1) << "no renderer, no formats";
}

// A view keeps the size of the target it was made for, so when the window's size changes the back buffer
// (the default render target), the compositor's views of it are made again for the new size.
TEST(RendererMaker, ViewsOfTheDefaultTargetFollowTheBackBuffersSize) {
    qv_GraphicsDevice_ResetState();
    qv_ImageMaps_Open();
    qv_DefaultRenderTarget_Install();
    qv_Renderer_InstallMaker();
    qv_GraphicSystem_InstallWindowHooks();
    {
        QV::GraphicSystem* system = QV::GraphicSystem::Get();
        QV::Graphics::DisplayDesc desc;
        desc.modeWidth = 320;
        desc.modeHeight = 200;
        ASSERT_EQ(system->OpenDisplay(desc), 0);
        QV::Renderer* renderer = qv_GetRenderer();
        ASSERT_NE(renderer, nullptr);
        QV::Compositor& compositor = renderer->GetCompositor();
        ASSERT_NE(compositor.CreateViewport(0, 0, 0, 0, 320, 200), nullptr);
        ASSERT_EQ(compositor.GetPairs().size(), 1u);
        EXPECT_EQ(compositor.GetPairs()[0].second->GetWidth(), 320u);

        // The window's new size, as its size message hands it on.
        ASSERT_NE(qv_Window_GetHooks().resizePresentTarget, nullptr);
        qv_Window_GetHooks().resizePresentTarget(640, 400);
        ASSERT_EQ(compositor.GetPairs().size(), 1u);
        const QV::Graphics::View& view = *compositor.GetPairs()[0].second;
        EXPECT_EQ(view.GetTarget(0), qv_Image_GetDefaultRenderTarget());
        EXPECT_EQ(view.GetWidth(), 640u);
        EXPECT_EQ(view.GetHeight(), 400u);
        std::int32_t rectangle[4] = {};
        view.GetViewport(rectangle);
        EXPECT_EQ(rectangle[2], 320) << "the viewport's own rectangle is kept";

        // A display opened again keeps them on the default target.
        ASSERT_EQ(system->OpenDisplay(desc), 0);
        ASSERT_EQ(compositor.GetPairs().size(), 1u);
        EXPECT_EQ(compositor.GetPairs()[0].second->GetTarget(0), qv_Image_GetDefaultRenderTarget());
    }
    qv_GraphicSystem_RemoveWindowHooks();
    qv_DefaultRenderTarget_Release();
    QV::GraphicSystem::Destroy();
    qv_GraphicSystem_SetRendererMaker(nullptr);
    qv_ImageMaps_Close();
    qv_GraphicsDevice_ResetState();
}

namespace {

// A lump object that records the draws it is asked for.
class RecordingObject : public QV::LumpObject {
public:
    RecordingObject() : QV::LumpObject(2) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    void Draw(QV::Graphics::RenderContext* context, QV::Graphics::DrawItem* item, QV::Graphics::RenderParameters*) override {
        draws.push_back(*item);
        contexts.push_back(context != nullptr);
    }
    void DrawDepth(QV::Graphics::RenderContext*, QV::Graphics::DrawItem*, QV::Graphics::RenderParameters*) override {
        ++depthDraws;
    }
    std::vector<QV::Graphics::DrawItem> draws;
    std::vector<bool> contexts;
    int depthDraws = 0;
};

}  // namespace

// Draw ranges: a lump item draws itself through its object with {lump, part, material, 0, 0} and binds
// nothing; an item without a mesh part (geometry its object makes each frame) is its object's to draw too,
// with the pass's draw context; items without a material or a view, and materials with neither effect nor
// name, draw nothing; without a "shadows" effect the shadow range draws nothing, not even lump items.
TEST_F(RendererTest, DrawRangesLeaveLumpItemsToTheirObjects) {
    renderer->SetCommandProcessor(&processor);
    renderer->InitDeviceResources();
    QV::Graphics::DepthStencil* depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({16, 16});
    ASSERT_NE(depth, nullptr);
    QV::Graphics::View view(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, depth);
    QV::Material* material = new QV::Material("plain");  // neither effect nor effect name
    QV::ModelPart part;
    auto* object = new RecordingObject();
    QV::Lump lump("drawn_by_object");
    lump.SetObject(object);
    object->Release();

    QV::Graphics::BucketItem items[4];
    items[0] = {material, 0x10, nullptr, &part, &lump, nullptr};  // drawn by the object
    items[1] = {material, 0x10, nullptr, &part, nullptr, nullptr};  // no effect: nothing
    items[2] = {nullptr, 0x10, nullptr, &part, &lump, nullptr};     // no material
    items[3] = {material, 0x10, nullptr, nullptr, &lump, nullptr};  // no mesh part: the object's with a context
    const QV::Graphics::DrawTarget target{&processor, &view};
    graphics.Context()->ResetCallCounts();
    renderer->DrawItems(target, items, items + 4, {"Opaques", 0});
    ASSERT_EQ(object->draws.size(), 2u);
    EXPECT_EQ(object->contexts, (std::vector<bool>{false, true}));
    EXPECT_EQ(object->draws[1].part, nullptr);
    object->draws.pop_back();
    EXPECT_EQ(object->draws[0].lump, &lump);
    EXPECT_EQ(object->draws[0].part, &part);
    EXPECT_EQ(object->draws[0].material, material);
    EXPECT_EQ(object->draws[0].distanceSquared, 0.0f);
    EXPECT_EQ(object->draws[0].value, 0);
    EXPECT_EQ(renderer->GetAppliedPassCount(), 0u);
    EXPECT_EQ(graphics.Context()->GetTotalCallCount(), 0u) << "the renderer bound nothing itself";

    renderer->DrawItems({&processor, nullptr}, items, items + 1, {"Opaques", 0});
    EXPECT_EQ(object->draws.size(), 1u) << "no view: nothing";

    ASSERT_EQ(renderer->GetShadowsEffect(), nullptr) << "no effect scripts were loaded";
    renderer->DrawItemsShadow(target, items, items + 1);
    EXPECT_EQ(object->depthDraws, 0);
    lump.SetObject(nullptr);
    qv_Material_Release(material);
    depth->Release();
}
