// Morphological anti-aliasing: the viewport block, the lookup tables, the three passes with their clears,
// the pass-through without the effect, and a resize that always makes the screen images again.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/post/qv_Smaa.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/shader_bytecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qv_smaa_test {

using QV::SmaaResources;

// The offset counts bytes, not floats. Copying the bytes out avoids reading a byte array through a
// float pointer, which breaks the aliasing rules and may be misaligned.
float FloatAt(const std::uint8_t* block, std::size_t offset) {
    float value = 0.0f;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

TEST(SmaaBlock, TheViewportValuesTheShadersRead) {
    std::uint8_t block[SmaaResources::kBlockBytes];
    const std::int32_t viewport[4] = {8, 4, 32, 16};
    SmaaResources::FillViewportBlock(viewport, 64, 32, block);
    // Pairs of byte offset and value. The viewport is x, y, width, height, so 480 holds
    // viewport[2] = 32 and 488 holds viewport[0] = 8. From 512 the same numbers are fractions of
    // the 64 x 32 image: 32 / 64 = 0.5 and 8 / 64 = 0.125.
    const std::vector<std::pair<std::size_t, float>> expected = {
        {480, 32}, {484, 16}, {488, 8}, {492, 4}, {496, 1.0f / 64}, {500, 1.0f / 32}, {504, 0}, {508, 0},
        {512, 0.5f}, {516, 0.5f}, {520, 0.125f}, {524, 0.125f}, {528, 2.0f / 32}, {532, 2.0f / 16}, {536, -0.5f}, {540, 1}};
    for (const auto& [offset, value] : expected) EXPECT_FLOAT_EQ(FloatAt(block, offset), value) << offset;
    // The array starts uninitialised, so these 480 zeros have to be written by FillViewportBlock
    // itself.
    EXPECT_TRUE(std::all_of(block, block + 480, [](std::uint8_t b) { return b == 0; })) << "the rest is zero";
}

TEST(SmaaTables, SizesAndValues) {
    const std::vector<std::uint8_t> area = SmaaResources::MakeAreaTable();
    EXPECT_EQ(area.size(), 160u * 560u * 2u);
    const std::vector<std::uint8_t> search = SmaaResources::MakeSearchTable();
    ASSERT_EQ(search.size(), 66u * 33u);
    // Comparing sets checks both ways: no other value may occur, and 0, 1 and 2 must each turn up
    // at least once.
    EXPECT_EQ(std::set<std::uint8_t>(search.begin(), search.end()), (std::set<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(area[0], 0) << "no crossing on either side covers nothing";
    EXPECT_TRUE(std::any_of(area.begin(), area.end(), [](std::uint8_t b) { return b != 0; }));
}

// Member order matters here. The processor is built from the context of graphics, and the renderer
// holds a pointer to the processor, so graphics is declared first and the renderer after both.
// Destruction runs in reverse, so the renderer goes while the other two still exist.
class SmaaRun : public ::testing::Test {
protected:
    SmaaRun() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        input = qv_Image_Create(64, 32, 7, 0x82, "input", nullptr);
    }
    ~SmaaRun() override {
        qv_Image_Release(input);
        // Stays null in a test that never calls InstallEffect.
        if (vertexShader) vertexShader->Release();
        graphics.Context()->ClearState();
    }
    void InstallEffect() {
        const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        ASSERT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &vertexShader), QV_S_OK);
        auto effect = std::make_shared<QV::Graphics::Effect>("smaa");
        std::vector<QV::Graphics::Technique> techniques;
        for (const char* name : {"MSAA_edge_detection", "MSAA_blend_weight", "MSAA_blending"}) {
            QV::Graphics::Technique technique;
            technique.name = name;
            // The key is made from the quad's vertex format as well as the name, so a technique
            // hashed with another format would get a different key.
            technique.hash = QV::Graphics::MakeTechniqueKey(name, SmaaResources::kQuadFormat).hash;
            QV::Graphics::Pass pass;
            pass.vertexShader = vertexShader;
            technique.passes.Append(pass);
            technique.built = true;
            techniques.push_back(technique);
        }
        effect->SetTechniques(techniques);
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "smaa");
    }
    QV::Graphics::RenderDevice& Device() { return *QV::GraphicSystem::Instance()->GetRenderDevice(); }
    // Gives the "#id" form in which the command log names an object, so a log line can be tied to
    // one particular view.
    static std::string Id(const qvD3D11DeviceChild* object) { return "#" + std::to_string(object->GetObjectId()); }

    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    qvImage* input = nullptr;
    qvD3D11VertexShader* vertexShader = nullptr;
};

TEST_F(SmaaRun, WithoutTheEffectTheInputPassesThrough) {
    SmaaResources smaa(Device(), 64, 32);
    const std::int32_t viewport[4] = {0, 0, 64, 32};
    EXPECT_EQ(smaa.Run(*renderer, processor, input, viewport), input);
}

// Edges cleared to blue 1/255, weights to zero, the output not cleared; each pass one 4-vertex strip from
// the quad of stride 20; the result is the output image.
TEST_F(SmaaRun, ThreePassesWithTheirClears) {
    InstallEffect();
    SmaaResources smaa(Device(), 64, 32);
    ASSERT_NE(smaa.GetArea(), nullptr);
    ASSERT_NE(smaa.GetSearch(), nullptr);
    EXPECT_EQ(smaa.GetQuad().elementSize, SmaaResources::kQuadStride);
    const std::int32_t viewport[4] = {0, 0, 64, 32};
    // Logging starts after the resources are built, so the counts below cover what Run issues and
    // not the set-up.
    graphics.Context()->SetCommandLogging(true);
    qvImage* result = smaa.Run(*renderer, processor, input, viewport);
    // Taken as a copy, since the context's own log is cleared before the lines are counted.
    const std::vector<std::string> log = graphics.Context()->GetCommandLog();
    graphics.Context()->SetCommandLogging(false);
    graphics.Context()->ClearCommandLog();
    EXPECT_EQ(result, smaa.GetOutput());
    const auto count = [&](const std::string& prefix) {
        // With a start position of 0, rfind can match nowhere but at the front, so this is a
        // "starts with" test.
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("Draw v=4 first=0"), 3);
    EXPECT_EQ(count("ClearRenderTargetView " + Id(smaa.GetEdges()->GetRenderTargetView(0))), 1);
    EXPECT_EQ(count("ClearRenderTargetView " + Id(smaa.GetBlend()->GetRenderTargetView(0))), 1);
    EXPECT_EQ(count("ClearRenderTargetView " + Id(smaa.GetOutput()->GetRenderTargetView(0))), 0);
    const std::vector<std::uint8_t> edge = qv_image_test::ReadBack(smaa.GetEdges()->texture, 0);
    ASSERT_GE(edge.size(), 4u);
    // In an 8-bit channel 1/255 is stored as the byte 1. Counting ones and zeros in the first
    // pixel's four bytes leaves the channel order open. The clear colour is still there after the
    // draw because the installed passes have no pixel shader to write over it.
    EXPECT_EQ(std::count(edge.begin(), edge.begin() + 4, 1), 1) << "one channel holds 1/255";
    EXPECT_EQ(std::count(edge.begin(), edge.begin() + 4, 0), 3);
}

TEST_F(SmaaRun, AResizeToTheSameSizeMakesTheImagesAgain) {
    SmaaResources smaa(Device(), 64, 32);
    // The id is kept rather than the address, because a new texture could be allocated where the
    // freed one was.
    const std::uint32_t before = smaa.GetOutput()->texture->GetObjectId();
    smaa.Resize(64, 32);
    EXPECT_NE(smaa.GetOutput()->texture->GetObjectId(), before);
    EXPECT_STREQ(smaa.GetOutput()->name, "SM_AA HDR texture");
    EXPECT_EQ(smaa.GetEdges()->width.load(), 64);
}

}  // namespace qv_smaa_test
