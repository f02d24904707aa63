// Half-resolution ambient occlusion: the constants its shaders get, its sample table, the resources its
// first Apply makes and remakes when the size or the blur switch changes, and what the renderer is left
// with when it fails.
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/post/qv_InterleavedSSAO.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/shader_bytecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qv_ssao_test {

using QV::Post::InterleavedSSAO;

TEST(InterleavedSSAOConstants, TheGlobalBlockForA1280x720View) {
    InterleavedSSAO ssao;
    // About 0.5774, the tangent of half a 60 degree angle. With the aspect of 1.7778, slots 4 to 7
    // come to 2.0528, -1.1547, -1.0264 and 0.5774. Used as scale and offset, they take 0..1 to
    // -1.0264..1.0264 across and to 0.5774..-0.5774 down.
    const float t = std::tan(30.0f * 3.14159265f / 180.0f);
    float c[16];
    ssao.ComputeGlobalConstants(640, 360, t, false, c);
    const float aspect = 640.0f / 360.0f;
    const float expected[16] = {0.0f, 0.0f, 1.0f / 640, 1.0f / 360, 2 * t * aspect, -2 * t, -t * aspect, t,
                                1.0f * 0.5f * 640 / t, 1.0f, -1.0f, 0.0005f, 1.0f, 2.0f, 750.0f, 0.0f};
    // Slots 0 and 1 are not compared, so their zeros in the table claim nothing. The tolerance is
    // relative, about 0.055 for the 554.26 in slot 8, with a small absolute part that leaves room
    // around the expected 0 in slot 15.
    for (int i = 2; i < 16; ++i) EXPECT_NEAR(c[i], expected[i], 1e-4f * std::fabs(expected[i]) + 1e-7f) << i;
    ssao.ComputeGlobalConstants(640, 360, t, true, c);
    // The flag swaps the side used in slot 8: 0.5 * 640 / t = 554.26 becomes 0.5 * 360 / t =
    // 311.77.
    EXPECT_NEAR(c[8], 0.5f * 360 / t, 1e-3f) << "a vertical angle takes the height";

    const qvV4& first = ssao.GetSample(0);
    // x and y form a unit direction: 0.8730 + 0.1270 = 1. The table can be read without any Apply
    // before it.
    EXPECT_NEAR(first.x, 0.934347f, 1e-5f);
    EXPECT_NEAR(first.y, 0.356366f, 1e-5f);
    EXPECT_FLOAT_EQ(first.z, 0.340042f);
    EXPECT_FLOAT_EQ(first.w, 0.223035f);
}

// What the shaders may not see: a bias outside 0.0005..1, a negative exponent or sensitivity, a zero
// radius (its squared terms follow the raised value).
TEST(InterleavedSSAOConstants, ValuesAreKeptInTheShadersRange) {
    // Row one raises a bias that is too low. Row two caps the bias at 1, lifts both negatives to 0
    // and squares an offset of 2 to 4. Row three keeps zeros where zero is allowed, but raises the
    // zero offset to the float epsilon, so that -1 / radius squared stays finite.
    const struct {
        float bias, exponent, sensitivity, offset;
        float biasOut, exponentOut, sensitivityOut, radiusSquared;
    } cases[] = {
        {0.0001f, 2.0f, 750.0f, 1.0f, 0.0005f, 2.0f, 750.0f, 1.0f},
        {3.0f, -1.0f, -5.0f, 2.0f, 1.0f, 0.0f, 0.0f, 4.0f},
        {0.25f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 1.1920929e-7f * 1.1920929e-7f},
    };
    for (const auto& row : cases) {
        // A fresh object per row, so no setting carries over from the row before.
        InterleavedSSAO ssao;
        ssao.SetBias(row.bias);
        ssao.SetPowerExponent(row.exponent);
        ssao.SetBilateralSensitivity(row.sensitivity);
        ssao.SetSampleOffset(row.offset);
        float c[16];
        ssao.ComputeGlobalConstants(64, 32, 0.5f, false, c);
        EXPECT_FLOAT_EQ(c[11], row.biasOut) << row.bias;
        EXPECT_FLOAT_EQ(c[13], row.exponentOut) << row.exponent;
        EXPECT_FLOAT_EQ(c[14], row.sensitivityOut) << row.sensitivity;
        EXPECT_FLOAT_EQ(c[9], row.radiusSquared) << row.offset;
        EXPECT_FLOAT_EQ(c[10], -1.0f / row.radiusSquared) << row.offset;
    }
}

// The camera is declared before the viewport, which is given a plain pointer to it, so the camera
// outlives the viewport. The constructor also has to create the camera before it calls Resize.
class SsaoApply : public ::testing::Test {
protected:
    SsaoApply() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->SetScreenSize(64, 32);
        camera.reset(QV::Lump::CreateCamera(nullptr, 60.0f));
        Resize(64, 32);
    }
    ~SsaoApply() override {
        // The image handed over by Apply belongs to an InterleavedSSAO that is a local of the test
        // body and is already gone here, so the renderer must let go of it before its own
        // destruction.
        renderer->SetAuxiliaryImage(nullptr);
        if (vertexShader) vertexShader->Release();
        graphics.Context()->ClearState();
    }
    // Changes the viewport alone. The renderer's screen size stays at the 64 x 32 set in the
    // constructor, so sizes that follow a later call come from the viewport.
    void Resize(std::uint32_t width, std::uint32_t height) {
        QV::Viewport::Description description;
        description.width = width;
        description.height = height;
        description.camera = camera.get();
        viewport.Setup(description);
    }
    // "ssao" with one applying pass for each of its techniques.
    void InstallEffect() {
        const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        ASSERT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &vertexShader), QV_S_OK);
        auto effect = std::make_shared<QV::Graphics::Effect>("ssao");
        std::vector<QV::Graphics::Technique> techniques;
        const auto add = [&](const char* name, std::uint32_t hash) {
            QV::Graphics::Technique technique;
            technique.name = name;
            technique.hash = hash;
            QV::Graphics::Pass pass;
            pass.vertexShader = vertexShader;
            technique.passes.Append(pass);
            technique.built = true;
            techniques.push_back(technique);
        };
        // Both variants carry the name "SeparableAO" and differ in their hash alone, so the blur
        // setting has to be part of the key.
        for (std::uint8_t blur : {0, 1}) {
            QV::Graphics::TechniqueKey key = QV::Graphics::MakeTechniqueKey("SeparableAO", 0);
            // Folds two bytes into the key, a fixed 0 and then the blur flag, multiplying before
            // the xor as FNV-1 does. From a start h and prime p, blur 0 gives h * p * p and blur 1
            // gives the same number with its lowest bit flipped. The order of the bytes counts.
            // The 0 is typed because a braced list in a range-for needs one element type.
            for (std::uint8_t byte : {std::uint8_t{0}, blur}) key.hash = key.hash * 16777619u ^ byte;
            add("SeparableAO", key.hash);
        }
        add("BlurX", QV::Graphics::MakeTechniqueKey("BlurX", 0).hash);
        add("BlurY", QV::Graphics::MakeTechniqueKey("BlurY", 0).hash);
        effect->SetTechniques(techniques);
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "ssao");
    }

    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    std::unique_ptr<QV::Lump> camera;
    QV::Viewport viewport;
    qvD3D11VertexShader* vertexShader = nullptr;
};

// Without the effect Apply fails and the renderer keeps its auxiliary image; a viewport of 1 x 1 makes no
// zero-sized images.
TEST_F(SsaoApply, FailuresLeaveTheRenderersImage) {
    InterleavedSSAO ssao;
    // A real image rather than null, so that a failing Apply which cleared the slot would be
    // noticed.
    qvImage* kept = renderer->GetWhiteImage();
    renderer->SetAuxiliaryImage(kept);
    EXPECT_EQ(ssao.Apply(renderer.get(), &viewport), QV::Post::kQvSsaoFailed);
    EXPECT_EQ(renderer->GetAuxiliaryImage(), kept);
    // With the effect now present, the second failure has to come from the size: half of 1 is 0 in
    // whole numbers.
    InstallEffect();
    Resize(1, 1);
    EXPECT_EQ(ssao.Apply(renderer.get(), &viewport), QV::Post::kQvSsaoFailed);
    EXPECT_EQ(ssao.GetFinalImage(), nullptr);
    EXPECT_EQ(renderer->GetAuxiliaryImage(), kept);
}

// The first Apply makes the half-size result (and the blur buffers only with blur on) and hands it to the
// renderer; the blur switch and a change of either side make the resources again.
TEST_F(SsaoApply, ResourcesFollowTheSizeAndTheBlurSwitch) {
    InstallEffect();
    InterleavedSSAO ssao;
    ssao.SetBlur(false);
    // ASSERT rather than EXPECT, because the lines below dereference the image that a successful
    // Apply leaves behind.
    ASSERT_EQ(ssao.Apply(renderer.get(), &viewport), 0);
    ASSERT_NE(ssao.GetFinalImage(), nullptr);
    EXPECT_STREQ(ssao.GetFinalImage()->name, "Final SSAO");
    EXPECT_EQ(ssao.GetFinalImage()->width.load(), 32);
    EXPECT_EQ(ssao.GetFinalImage()->height.load(), 16);
    EXPECT_EQ(ssao.GetBlurBuffer(0), nullptr) << "no blur buffers with blur off";
    EXPECT_EQ(renderer->GetAuxiliaryImage(), ssao.GetFinalImage());

    // The viewport is untouched, so blur buffers appearing after the next Apply show that the
    // switch by itself is enough to make the resources again.
    ssao.SetBlur(true);
    ASSERT_EQ(ssao.Apply(renderer.get(), &viewport), 0);
    ASSERT_NE(ssao.GetBlurBuffer(0), nullptr);
    ASSERT_NE(ssao.GetBlurBuffer(1), nullptr);
    EXPECT_EQ(ssao.GetBlurBuffer(1)->width.load(), 32);

    // The width stays at 64, so a check that compared widths alone would keep the old 32 x 16
    // images. Half of 48 gives the 24 expected below.
    Resize(64, 48);  // only the height changes
    ASSERT_EQ(ssao.Apply(renderer.get(), &viewport), 0);
    EXPECT_EQ(ssao.GetFinalImage()->height.load(), 24) << "a change of one side remakes the resources";
    // Elements 2 and 3 are the width and height of the half-size area, and they have to change
    // together with the images.
    EXPECT_EQ(ssao.GetHalfRectangle()[2], 32);
    EXPECT_EQ(ssao.GetHalfRectangle()[3], 24);
}

}  // namespace qv_ssao_test
