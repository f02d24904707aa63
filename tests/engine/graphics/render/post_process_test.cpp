// The post-process interface: the derived feature tests of the settings block, the velocity image's
// references, the simple system and its one context, the copy to output's bindings and shader choice, and
// the graphics system installing the simple system when its display opens without one.
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv_post_process_test {

using qv_image_test::HeadlessGraphics;

// Runs the post-process interface and its simple system without a window and checks what can be
// read back: feature tests, reference counts, bindings and context pointers. The image tests make
// their render targets here and release them themselves, since each comes with a reference of its
// own. The fixture joins a renderer to the headless device context through a command processor.
// The simple system hands out one shared context, so tests compare its address across calls and
// viewports, also after one user has given it up.
qvImage* Target(int format, const char* name) {
    return qv_Image_Create(16, 8, format, kQvImageCreate_RenderTarget | kQvImageCreate_NoMips, name, nullptr);
}

// The count is read from the root image, so a change shows whichever image of the chain was passed
// in.
std::int32_t References(qvImage* image) { return qv_Image_GetRoot(image)->GetRefCount(); }

TEST(PostProcessSettings, EveryFeatureNeedsTheMasterSwitch) {
    QV::PostProcessSettings all;
    QV::SimplePostProcessSystem defaults;
    EXPECT_FALSE(defaults.IsEnabled()) << "the interface's default is off";
    EXPECT_FLOAT_EQ(defaults.GetGamma(), 2.2f);
    // Only the master switch and motion blur vary. The other features keep their default settings,
    // which the second row shows to be on, and the first row shows the master switch overriding
    // them.
    struct Case {
        bool enabled, motionBlur;
        bool dof, glare, blur, colour, aberration;
    } cases[] = {{false, true, false, false, false, false, false}, {true, true, true, true, true, true, true},
                 {true, false, true, true, false, true, true}};
    // The interface is abstract, so this fills in its virtual functions with empty bodies. What
    // remains to be tested is the inherited feature tests, fed by the settings passed to the
    // inherited constructor.
    struct Probe final : QV::PostProcessGenericInterface {
        using PostProcessGenericInterface::PostProcessGenericInterface;
        void Render(QV::Renderer*, QV::Graphics::View*, QV::IPPContext*, qvImage*) override {}
        QV::IPPContext* CreateContext(const char*) override { return nullptr; }
        void DestroyContext(QV::IPPContext*) override {}
        void Resize(QV::Renderer*, std::uint32_t, std::uint32_t) override {}
        void PrepareAmbientOcclusion(QV::Renderer*, QV::Viewport*) override {}
        void SetEnabled(QV::Renderer*, bool, int) override {}
    };
    for (const Case& c : cases) {
        all.enabled = c.enabled;
        all.motionBlur = c.motionBlur;
        const Probe probe(all);
        EXPECT_EQ(probe.IsDepthOfFieldActive(), c.dof);
        EXPECT_EQ(probe.IsGlareActive(), c.glare);
        EXPECT_EQ(probe.IsMotionBlurActive(), c.blur);
        EXPECT_EQ(probe.IsColourCorrectionActive(), c.colour);
        EXPECT_EQ(probe.IsChromaticAberrationActive(), c.aberration);
        EXPECT_TRUE(probe.IsAntiAliasingAllowed()) << "readable on its own";
    }
}

class PostProcessTest : public ::testing::Test {
protected:
    PostProcessTest() : processor(graphics.Context()) { renderer->SetCommandProcessor(&processor); }
    // Clearing the context first drops its bindings before the renderer goes, and the renderer
    // goes while the processor it was given still exists.
    ~PostProcessTest() override {
        graphics.Context()->ClearState();
        renderer.reset();
    }
    QV::Graphics::RenderDevice* Device() const { return QV::GraphicSystem::Instance()->GetRenderDevice(); }
    HeadlessGraphics graphics;
    // Built from the context of graphics, so it has to be declared after it.
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
};

TEST_F(PostProcessTest, TheVelocityImageHoldsOneReferenceWhileSet) {
    qvImage* image = Target(QV_IMAGE_8888, "GBuffer 2");
    // Changes are measured against this count, so the test does not depend on how many references
    // creation leaves.
    const std::int32_t before = References(image);
    {
        QV::SimplePostProcessSystem system;
        system.SetVelocityImage(image);
        EXPECT_EQ(References(image), before + 1);
        system.SetVelocityImage(image);
        EXPECT_EQ(References(image), before + 1) << "setting it again changes no count";
        system.SetVelocityImage(nullptr);
        EXPECT_EQ(References(image), before);
        EXPECT_EQ(system.GetVelocityImage(), nullptr);
        // Set once more so that the system still holds a reference when the scope ends and its
        // destructor has one to release.
        system.SetVelocityImage(image);
    }
    EXPECT_EQ(References(image), before) << "the system's destructor releases it";
    qv_Image_Release(image);
}

TEST_F(PostProcessTest, TheSimpleSystemSharesOneContextThatAsksForNoHdr) {
    QV::SimplePostProcessSystem system;
    QV::IPPContext* a = system.CreateContext(nullptr);
    QV::IPPContext* b = system.CreateContext("race");
    ASSERT_NE(a, nullptr);
    // The name plays no part: null and "race" give the same context.
    EXPECT_EQ(a, b);
    system.DestroyContext(a);
    EXPECT_EQ(system.CreateContext(nullptr), b) << "destroying it leaves the others' context valid";
    EXPECT_FALSE(b->IsHDREnabled());
    EXPECT_EQ(b->GetEffect(), nullptr);
    system.SetEnabled(renderer.get(), true, 1);
    system.Resize(renderer.get(), 64, 64);
    EXPECT_FALSE(system.IsEnabled()) << "the switches do nothing";
}

TEST_F(PostProcessTest, TheCopyBindsTheViewAndChoosesTheShaderByTheTargetsFormat) {
    struct Case {
        // The 8-bit target takes the narrow shader and the 16-bit float target the wide one.
        int format;
        std::int32_t shader;
    } cases[] = {{QV_IMAGE_8888, QV::kQvCopyShaderNarrow}, {QV_IMAGE_A16B16G16R16F, QV::kQvCopyShaderWide}};
    QV::SimplePostProcessSystem system;
    for (const Case& c : cases) {
        qvImage* target = Target(c.format, "output");
        ASSERT_NE(target, nullptr);
        QV::Graphics::View view(Device(), target, nullptr);
        // Smaller than the 16 by 8 target, so a bound width of 12 shows that the view's viewport
        // was used and not the target's full size.
        view.SetViewport(2, 1, 12, 6);
        EXPECT_EQ(QV::qv_PostProcess_CopyShaderFor(target), c.shader);
        qv2DThreadState& thread = qv_2D_GetThreadState();
        // Set beforehand so that a copy which left its own shader choice behind would show.
        thread.shaderOverride = 5;
        // There is no source image here, yet the target, viewport and view constants must still be
        // bound.
        QV::qv_PostProcess_CopyToOutput(renderer.get(), &view, nullptr);
        EXPECT_EQ(thread.shaderOverride, 5) << "the previous override is back";
        EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), target->renderTargetViews[0]);
        EXPECT_FLOAT_EQ(graphics.Context()->GetBoundViewport().Width, 12.0f);
        EXPECT_EQ(graphics.Context()->GetBoundConstantBuffer(kQvD3D11StageVertex, QV::kQvViewConstantsVertexSlot),
                  view.GetConstantBuffer().buffer);
        // Wipes the bindings of the first copy; otherwise the target would still be bound and the
        // check after Render would pass even if Render did nothing.
        graphics.Context()->ClearState();
        processor.Reset();  // the cache forgets what the cleared context held
        system.Render(renderer.get(), &view, system.CreateContext(nullptr), nullptr);
        EXPECT_EQ(graphics.Context()->GetBoundRenderTarget(0), target->renderTargetViews[0]) << "Render is the copy";
        EXPECT_EQ(graphics.Context()->GetCallCount("Draw"), 0u) << "nothing to draw without an HDR target";
        graphics.Context()->ClearState();
        qv_Image_Release(target);
    }
}

TEST_F(PostProcessTest, TheGraphicsSystemKeepsTheFirstSystemOffered) {
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    EXPECT_EQ(qv_PostProcess_Get(), nullptr);
    auto first = std::make_shared<QV::SimplePostProcessSystem>();
    EXPECT_TRUE(system->SetPostProcessSystem(first));
    // The second offer is refused and leaves the first system in place, as the next check
    // confirms.
    EXPECT_FALSE(system->SetPostProcessSystem(std::make_shared<QV::SimplePostProcessSystem>()));
    EXPECT_EQ(qv_PostProcess_Get(), first.get());

    // Viewports take their context from it, the same static one for every viewport.
    auto a = std::make_unique<QV::Viewport>();
    QV::Viewport b;
    ASSERT_NE(a->GetPostProcessContext(), nullptr);
    EXPECT_EQ(a->GetPostProcessContext(), b.GetPostProcessContext());
    // a is held by pointer so that it can be destroyed while b is still using the shared context.
    a.reset();
    EXPECT_FALSE(b.GetPostProcessContext()->IsHDREnabled()) << "the other viewport's context stays valid";
}

// A plain TEST on purpose: the fixture would create a graphics system, and the case here is a
// viewport built with none, which gets a null context.
TEST(PostProcessViewports, AViewportWithoutAGraphicsSystemHasNoContext) {
    QV::Viewport viewport;
    EXPECT_EQ(viewport.GetPostProcessContext(), nullptr);
}

}  // namespace qv_post_process_test
