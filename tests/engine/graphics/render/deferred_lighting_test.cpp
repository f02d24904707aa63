// Deferred lighting on the headless device: the passes of a view in order with their targets (read from
// the command log), the point, spot and directional records byte by byte, the shared buffer of the lights
// past the 128th, each directional light's own resolve block, and the screen shadow mask's life.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_DeferredRenderer.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/graphics/render/shadows/qv_ShadowViewUpdater.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/graphics/device/qv_ShadowEpoch.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/shader_bytecode.h"
#include "tests/support/system/log_capture.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using QV::Graphics::DeferredRenderer;
using QV::Graphics::LightListEntry;

namespace {

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble
// when reading a float out of a raw constant block.
[[maybe_unused]] float FloatAt(const std::uint8_t* bytes, std::size_t offset) {
    float value = 0.0f;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

[[maybe_unused]] bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

}  // namespace

// Runs a real renderer over a 64 x 32 view and checks it through the records it collects, the
// bytes in its buffers and the device log. A test adds lights with AddLight, turns them into
// records with Collect, then draws and logs with Render. Constructor and destructor bracket this
// with a count of live device objects, so a leaked reference fails the test that caused it.
class DeferredLighting : public ::testing::Test {
protected:
    // The order matters. The baseline is taken before anything is made, the vertex shader exists
    // before the passes that point to it, and the effect is in the library before the renderer
    // sets up its resources and looks for it. An effect put there later needs BindEffect.
    DeferredLighting() : processor(graphics.Context()) {
        baseline = Live();
        // Models build their render geometry and GPU buffers as graphics start-up arranges.
        qv_ModelRenderBuffers_Install();
        const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        EXPECT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &vertexShader), QV_S_OK);
        InstallEffect();
        renderer->SetCommandProcessor(&processor);
        renderer->SetScreenSize(64, 32);
        renderer->InitDeviceResources();
        depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({64, 32});
        view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, depth);
        view->SetViewport(0, 0, 64, 32);
        context.SetCommandProcessor(&processor);
        context.SetView(view.get());
        context.SetViewRecord(&record);
        record.view = view.get();
    }
    // Gives things back in dependency order while the device is alive: lights, view, depth,
    // bindings, then the renderer. The shader goes after the renderer because the passes hold its
    // pointer. Only then does the live count have to match the baseline.
    ~DeferredLighting() override {
        for (auto& lump : lumps) lump->SetObject(nullptr);
        view.reset();
        if (depth) depth->Release();
        graphics.Context()->ClearState();
        processor.Reset();  // the index buffer of the last volume drawn is the processor's to let go
        renderer.reset();
        qv_ModelRenderBuffers_Uninstall();
        if (vertexShader) vertexShader->Release();
        EXPECT_EQ(Live(), baseline) << "device objects outlived the renderer";
    }
    std::size_t Live() const {
        const std::vector<std::string> live = graphics.Device()->DescribeLiveObjects();
        // The render device's own sampler table keeps its states until the device goes.
        return static_cast<std::size_t>(std::count_if(live.begin(), live.end(), [](const std::string& line) {
            return line.find("SamplerState") == std::string::npos;
        }));
    }

    // "deferred" with one pass per technique the sample lights use, so that the passes apply.
    void InstallEffect() {
        // The library finds the effect by the name "deferred", so adding another one under that
        // name replaces it, as the variant test does.
        auto effect = std::make_shared<QV::Graphics::Effect>("deferred");
        std::vector<QV::Graphics::Technique> techniques;
        // Techniques are found by the hash of their key, not by name: the two "global_lights"
        // entries below share a name and differ only in their last permutation byte, 0 or 1.
        auto add = [&](const char* name, QV::Graphics::TechniqueKey key) {
            QV::Graphics::Technique technique;
            technique.name = name;
            technique.hash = key.hash;
            QV::Graphics::Pass pass;
            pass.vertexShader = vertexShader;
            technique.passes.Append(pass);
            technique.built = true;
            techniques.push_back(technique);
        };
        add("global_lights", QV::Graphics::MakeTechniqueKey("global_lights", 0, 0));
        add("global_lights", QV::Graphics::MakeTechniqueKey("global_lights", 0, 1));
        add("directional_lights", QV::Graphics::MakeTechniqueKey("directional_lights", 0));
        add("clear_BA_channels", QV::Graphics::MakeTechniqueKey("clear_BA_channels", 0));
        effect->SetTechniques(techniques);
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "deferred");
    }

    // One more technique with a single pass that applies.
    void AddTechnique(QV::Graphics::TechniqueKey key) {
        // Inserts into the technique map of the effect the renderer currently uses. emplace keeps
        // an entry already stored under the same hash, and an effect bound afterwards does not
        // have the addition.
        QV::Graphics::Technique technique;
        QV::Graphics::Pass pass;
        pass.vertexShader = vertexShader;
        technique.passes.Append(pass);
        technique.hash = key.hash;
        technique.built = true;
        Deferred().GetEffect()->GetTechniqueList().map.emplace(key.hash, technique);
    }
    // Makes a light with identity axes at (x, 2, 3), so it points along +Z. The 20 and 40 are full
    // cone angles, which the records halve to 10 and 20 degrees. The fourth colour component is
    // the intensity: 0.5, 0.25, 1.0 times 2 arrives as 1.0, 0.5, 2.0.
    QV::Lump* AddLight(int kind, float range, float x = 0.0f, std::uint32_t flags = 0, qvImage* gobo = nullptr) {
        // Held by unique_ptr, so the lump's address stays the same when the vector grows. The raw
        // pointers in entries and the returned one depend on that.
        lumps.push_back(std::make_unique<QV::Lump>("light"));
        const float colour[4] = {0.5f, 0.25f, 1.0f, 2.0f};
        QV::Light* light = QV::qv_Light_Create(kind, colour, range, 20.0f, 40.0f, 0.1f, flags, gobo, 128, 128, 0.0f,
                                           1.0f, 1.0f);
        QV::Lump* lump = lumps.back().get();
        lump->SetObject(light);
        // Drops the creation reference. The lump keeps the light alive from here until the
        // destructor sets its object to null.
        light->Release();
        qvM34 world{};
        world.m[0][0] = world.m[1][1] = world.m[2][2] = 1.0f;
        world.m[3][0] = x;
        world.m[3][1] = 2.0f;
        world.m[3][2] = 3.0f;
        lump->SetWorldMatrix(world);
        light->Update(lump, world);
        // The second field is the shadow set; null means the light has none.
        entries.push_back({lump, nullptr});
        return lump;
    }
    // The record borrows the storage of entries. Adding a light may move that storage, so Collect
    // has to run again after a change and before the records are read.
    void Collect() {
        record.lights = entries.data();
        record.lightCount = entries.size();
        renderer->CollectLights(record);
    }
    // Logs nothing but ResolveLighting: buffer writes made by Collect are absent, which the counts
    // of Map lines rely on. The log is copied before it is cleared, so a second Render starts
    // empty.
    std::vector<std::string> Render() {
        graphics.Context()->SetCommandLogging(true);
        renderer->ResolveLighting(context);
        std::vector<std::string> log = graphics.Context()->GetCommandLog();
        graphics.Context()->SetCommandLogging(false);
        graphics.Context()->ClearCommandLog();
        return log;
    }
    DeferredRenderer& Deferred() { return *renderer->GetDeferredRenderer(); }

    // Declared first so that the device outlives the other members. The renderer is a unique_ptr
    // because the destructor has to end it before the live count.
    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    qvD3D11VertexShader* vertexShader = nullptr;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    QV::Graphics::DepthStencil* depth = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    QV::RenderContext context;
    QV::Graphics::ViewRecord record;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<LightListEntry> entries;
    std::size_t baseline = 0;
};

// Builds the form in which the device log prints an object, so expected lines can be put together
// from real objects.
std::string Id(const qvD3D11DeviceChild* object) { return "#" + std::to_string(object->GetObjectId()); }

// The draws of a log, each with the render targets and depth last set before it.
struct LoggedDraw {
    // The argument text of the last OMSetRenderTargets, and the draw's index in the log, which
    // lets tests look at the calls between two draws.
    std::string targets;
    std::size_t at = 0;
};
// Targets carry over: two draws with no change between them get the same text. 19 is the length of
// "OMSetRenderTargets " with its blank. Indexed draws are left out, so light volumes do not count
// here.
std::vector<LoggedDraw> Draws(const std::vector<std::string>& log) {
    std::vector<LoggedDraw> draws;
    std::string targets;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (StartsWith(log[i], "OMSetRenderTargets ")) targets = log[i].substr(19);
        if (StartsWith(log[i], "Draw ")) draws.push_back({targets, i});
    }
    return draws;
}

TEST_F(DeferredLighting, AFrameWithoutLightsDrawsTheGlobalTermThenClearsBlueAndAlpha) {
    ASSERT_NE(Deferred().GetEffect(), nullptr);
    Collect();
    const std::vector<std::string> log = Render();
    const std::vector<LoggedDraw> draws = Draws(log);
    ASSERT_EQ(draws.size(), 2u) << "global_lights, then clear_BA_channels";
    const QV::Graphics::GBuffer& gbuffer = renderer->GetGBuffer();
    EXPECT_EQ(draws[0].targets, "RT=[" + Id(renderer->GetHdrTarget()->GetRenderTargetView(0)) + "] DS=" +
                                    Id(gbuffer.GetDepthStencil()->GetDepthView()));
    // The topology search below covers just the lines before this draw. A result equal to the end
    // of that range would mean the topology was not set in time.
    EXPECT_EQ(log[draws[0].at], "Draw v=4 first=0");
    EXPECT_NE(std::find(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(draws[0].at), "IASetPrimitiveTopology 5"),
              log.begin() + static_cast<std::ptrdiff_t>(draws[0].at));
    // The second pass writes into a G-buffer target instead of the HDR one, and without a depth
    // buffer.
    EXPECT_EQ(draws[1].targets, "RT=[" + Id(gbuffer.GetTarget(2)->GetRenderTargetView(0)) + "] DS=null");
    EXPECT_EQ(log[draws[1].at], "Draw v=4 first=0");
}

// The global term's permutation byte follows bit 17 of the view's flags; a key without a technique draws
// nothing.
TEST_F(DeferredLighting, TheGlobalTermsVariantFollowsTheViewFlag) {
    // Both variants are registered by InstallEffect, so the flagged view still gets its two draws.
    // Without the entry for byte 1 the global term would drop out and one draw would remain.
    record.flags = QV::Graphics::kQvViewGlobalLightsVariant;
    EXPECT_EQ(Draws(Render()).size(), 2u);
    QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(std::make_shared<QV::Graphics::Effect>("deferred"),
                                                                  "deferred");
    // Replacing the library's entry is not enough; the renderer takes up the new, empty effect
    // here.
    Deferred().BindEffect();
    EXPECT_TRUE(Draws(Render()).empty()) << "an effect without the techniques draws nothing";
}

TEST_F(DeferredLighting, PointRecordsAndTheBuffersPastTheHundredAndTwentyEighth) {
    AddLight(QV::kLightPoint, 0.0f);  // range 0: neither recorded nor drawn
    // The x position equals the loop index, so the first float of a buffer tells which light it
    // holds.
    for (int i = 0; i < 130; ++i) AddLight(QV::kLightPoint, 4.0f, static_cast<float>(i));
    Collect();
    const std::vector<QV::Graphics::PointLightRecord>& points = Deferred().GetPointRecords();
    ASSERT_EQ(points.size(), 130u);
    const std::uint8_t* first = points[0].constants.data();
    // Position (0, 2, 3) and range 4, then colour x intensity (1, 0.5, 2) and the inverse range 1
    // / 4 = 0.25.
    const float expected[8] = {0.0f, 2.0f, 3.0f, 4.0f, 1.0f, 0.5f, 2.0f, 0.25f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(FloatAt(first, 4u * i), expected[i]) << "float " << i;
    // Lights 1 to 128 went into their own buffers at collection time.
    for (std::uint32_t i : {0u, 1u, 127u})
        EXPECT_EQ(FloatAt(Deferred().GetPointBuffer(i).buffer->GetBytes().data(), 0), static_cast<float>(i)) << i;

    QV::Model* sphere = Deferred().GetPointVolume();
    ASSERT_NE(sphere, nullptr);
    ASSERT_NE(sphere->geometry, nullptr);
    EXPECT_FALSE(sphere->geometry->vertexBuffer.IsEmpty()) << "the volume has its GPU vertices";
    // The key contains the volume's vertex format, so the technique can be added only once the
    // sphere exists. Without it the lights would draw nothing.
    AddTechnique(QV::Graphics::MakeTechniqueKey("point_lights", sphere->geometry->vertexFormat, 1));
    const std::vector<std::string> log = Render();
    const std::string buffer0 = "Map " + Id(Deferred().GetPointBuffer(0).buffer);
    // Per light: its volume drawn (indexed); lights 129 and 130 fill buffer 0 right before theirs.
    std::vector<std::size_t> volumeDraws;
    std::vector<std::size_t> refills;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (StartsWith(log[i], "DrawIndexed ")) volumeDraws.push_back(i);
        if (StartsWith(log[i], buffer0.c_str())) refills.push_back(i);
    }
    // A volume may take several indexed draws. The count has to divide evenly by 130 before
    // perLight can serve to locate a light's draws.
    ASSERT_EQ(volumeDraws.size() % 130, 0u);
    ASSERT_FALSE(volumeDraws.empty());
    const std::size_t perLight = volumeDraws.size() / 130;
    ASSERT_EQ(refills.size(), 2u) << "lights 129 and 130 fill buffer 0 right before their draws";
    // With one draw per light, the first refill must lie between draws 127 and 128 and the second
    // between 128 and 129. A refill any later would light that volume with the previous contents
    // of buffer 0.
    EXPECT_LT(volumeDraws[128 * perLight - 1], refills[0]);
    EXPECT_LT(refills[0], volumeDraws[128 * perLight]);
    EXPECT_LT(volumeDraws[129 * perLight - 1], refills[1]);
    EXPECT_LT(refills[1], volumeDraws[129 * perLight]);
    // Indices 128 and 129 went through buffer 0 in turn, so it ends with x = 129.
    EXPECT_EQ(FloatAt(Deferred().GetPointBuffer(0).buffer->GetBytes().data(), 0), 129.0f) << "the last one drawn";
}

TEST_F(DeferredLighting, SpotRecordLayout) {
    QV::Lump* lump = AddLight(QV::kLightSpot, 10.0f);
    Collect();
    ASSERT_EQ(Deferred().GetSpotRecords().size(), 1u);
    // Offsets are in bytes, so 4 x 7 is float 7, row 1 and column 3 of the matrix: the light's y
    // of 2. Float 15 is the homogeneous 1.
    const std::uint8_t* block = Deferred().GetSpotRecords()[0].constants.data();
    // The volume matrix: the axes scaled by the range, transposed (column 3 holds the position).
    EXPECT_FLOAT_EQ(FloatAt(block, 0), 10.0f);
    EXPECT_FLOAT_EQ(FloatAt(block, 4 * 5), 10.0f);
    EXPECT_FLOAT_EQ(FloatAt(block, 4 * 10), 10.0f);
    EXPECT_FLOAT_EQ(FloatAt(block, 4 * 7), 2.0f);
    EXPECT_FLOAT_EQ(FloatAt(block, 4 * 15), 1.0f);
    // Half of the 40 degree outer cone; the inner one below is half of 20.
    const float cosOut = std::cos(20.0f * 3.14159265f / 180.0f);
    const float cosIn = std::cos(10.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(FloatAt(block, 204), cosOut, 1e-5f);
    EXPECT_FLOAT_EQ(FloatAt(block, 208 + 8), 1.0f) << "the direction is the Z axis";
    // 1 / (0.9848 - 0.9397) is about 22.2. The small difference in the divisor magnifies rounding
    // errors, hence the wider tolerance.
    EXPECT_NEAR(FloatAt(block, 220), 1.0f / (cosIn - cosOut), 1e-2f);
    EXPECT_FLOAT_EQ(FloatAt(block, 224), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(block, 236), 0.1f);
    EXPECT_NEAR(FloatAt(block, 240), std::sin(20.0f * 3.14159265f / 180.0f), 1e-5f);
    EXPECT_EQ(FloatAt(Deferred().GetSpotBuffer(0).buffer->GetBytes().data(), 204), FloatAt(block, 204));
    (void)lump;

    // The cone: 362 vertices and 720 triangles, drawn with the permutation (no gobo, no shadow, 1).
    QV::Model* cone = Deferred().GetSpotVolume();
    ASSERT_NE(cone, nullptr);
    ASSERT_NE(cone->appData, nullptr);
    // The counts fit ten rings of 36 vertices plus two single ones: 360 + 2 = 362. Nine bands of
    // 72 triangles and two closing fans of 36 make 648 + 72 = 720.
    EXPECT_EQ(cone->appData->vertices.size(), 362u);
    EXPECT_EQ(cone->appData->faces.size(), 720u);
    EXPECT_FLOAT_EQ(cone->appData->vertices[361].position.z, 0.0f) << "the apex";
    EXPECT_NEAR(cone->appData->vertices[9 * 36].position.y, 0.1f, 1e-6f) << "the innermost ring";
    ASSERT_NE(cone->geometry, nullptr);
    QV::Graphics::TechniqueKey key = QV::Graphics::MakeTechniqueKey("spot_lights", cone->geometry->vertexFormat);
    // Extends the key byte by byte as the renderer does for its permutations. The multiplication
    // comes before the xor, so even a 0 byte changes the hash, and the order of the bytes matters.
    for (std::uint8_t byte : {0, 0, 1}) key.hash = key.hash * 16777619u ^ byte;
    // A control run before the technique exists. It shows that the indexed draws counted later
    // come from this key and not from something else.
    const std::vector<std::string> before = Render();
    AddTechnique(key);
    const std::vector<std::string> log = Render();
    const auto indexed = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return StartsWith(l, "DrawIndexed "); });
    };
    EXPECT_EQ(indexed(before), 0) << "a key without a technique draws nothing";
    EXPECT_GT(indexed(log), 0) << "the cone is drawn";
}

// A gobo is taken from the light, unless it lives inside the virtual texture (an atlas view): that one is
// refused with one log line naming it, and the light is lit without a gobo.
TEST_F(DeferredLighting, AGoboInsideTheVirtualTextureIsRefusedAndLogged) {
    qv_image_test::ImageRef page(qv_Image_Create(64, 64, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "page", nullptr));
    qv_image_test::ImageRef plain(qv_Image_Create(16, 16, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "gobo_plain", nullptr));
    // A view into page rather than an image of its own, which is what makes it unusable as a gobo.
    // The page is declared first and so is let go last.
    qv_image_test::ImageRef inside(qv_Image_CreateAtlasView(page.Get(), 2, 0, 0, 16, 16, "gobo_vt"));
    ASSERT_TRUE(plain && inside);
    struct Case {
        qvImage* gobo;
        bool kept;
    };
    for (const Case& c : {Case{plain.Get(), true}, Case{inside.Get(), false}}) {
        // A new capture for each round, so the message counted for one gobo cannot leak into the
        // other's count.
        qv_test::LogCapture log;
        // Empties only the list. The previous round's lump stays in lumps until the destructor,
        // but it is no longer collected.
        entries.clear();
        AddLight(QV::kLightSpot, 10.0f, 0.0f, 0, c.gobo);
        Collect();
        ASSERT_EQ(Deferred().GetSpotRecords().size(), 1u);
        EXPECT_EQ(Deferred().GetSpotRecords()[0].goboImage, c.kept ? c.gobo : nullptr) << c.gobo->name;
        EXPECT_EQ(qv_test::LogCapture::Count("Gobos don't support VT. Now you know. Please inform an artist. Texture "
                                             "gobo_vt"),
                  c.kept ? 0 : 1);
    }
}

// Only the directional lights at the head of the list get passes; each is drawn with its own block, after
// "SS shadows" is cleared.
TEST_F(DeferredLighting, LeadingDirectionalLightsEachUploadTheirOwnBlock) {
    AddLight(QV::kLightDirectional, 0.0f, 1.0f);
    AddLight(QV::kLightDirectional, 0.0f, 2.0f, QV::Graphics::kQvLightSplitDebug);
    AddLight(QV::kLightPoint, 3.0f);
    // Comes after the point light, which ends the leading run. It therefore gets no record, and
    // the count below stays at 2.
    AddLight(QV::kLightDirectional, 0.0f, 3.0f);
    Collect();
    ASSERT_EQ(Deferred().GetDirectionalRecords().size(), 2u);
    const std::uint8_t* second = Deferred().GetDirectionalRecords()[1].constants.data();
    EXPECT_FLOAT_EQ(FloatAt(second, 8), 1.0f) << "direction";
    EXPECT_FLOAT_EQ(FloatAt(second, 16), 1.0f) << "colour x intensity";
    std::int32_t debug = 0;
    // Read as an integer, since the block stores this switch as an int. It comes from the
    // split-debug flag that only the second light was given.
    std::memcpy(&debug, second + 308, 4);
    EXPECT_EQ(debug, 1);

    const std::vector<std::string> log = Render();
    const std::vector<LoggedDraw> draws = Draws(log);
    ASSERT_EQ(draws.size(), 4u) << "global, two directional, clear_BA_channels";
    const std::string resolve = "Map " + Id(Deferred().GetLightingResolveBuffer().buffer);
    const std::string clear = "ClearRenderTargetView " + Id(Deferred().GetScreenShadows()->GetRenderTargetView(0));
    // Looks at the log between one draw and the next: pass 1 between draws 0 and 1, pass 2 between
    // 1 and 2. Both lights share a single resolve buffer, so each window must hold one upload and
    // one clear. Uploading both blocks up front would leave the second window without one.
    for (int pass = 1; pass <= 2; ++pass) {
        const auto begin = log.begin() + static_cast<std::ptrdiff_t>(draws[static_cast<std::size_t>(pass - 1)].at);
        const auto end = log.begin() + static_cast<std::ptrdiff_t>(draws[static_cast<std::size_t>(pass)].at);
        EXPECT_EQ(std::count_if(begin, end, [&](const std::string& l) { return StartsWith(l, resolve.c_str()); }), 1) << pass;
        EXPECT_EQ(std::count_if(begin, end, [&](const std::string& l) { return StartsWith(l, clear.c_str()); }), 1) << pass;
    }
}

// A light's shadow set reaches its record: a spot light gets the set's depth atlas and its first matrix
// (transposed, at 64); a directional light the cascade matrices at 32 and, drawing, the cascades resolved
// into "SS shadows" before its own pass. A secondary view is lit without shadows.
TEST_F(DeferredLighting, ShadowSetsFeedTheRecordsAndTheDirectionalResolve) {
    QV::LightShadowParams params;
    params.width = params.height = 64;
    params.cascadeCount = 2;
    QV::Graphics::ShadowMapSet set(params, std::make_shared<QV::Graphics::CascadeShadowViewUpdater>(), false);
    QV::Lump* sun = AddLight(QV::kLightDirectional, 0.0f, 0.0f, QV::Graphics::kQvLightCastsShadows | QV::Graphics::kQvLightSplitDebug);
    sun->GetObject()->AsLight()->SetCascadeCount(2);
    AddLight(QV::kLightSpot, 10.0f, 0.0f, QV::Graphics::kQvLightCastsShadows);
    std::unique_ptr<QV::Lump> camera(QV::Lump::CreateCamera(nullptr, 45.0f));
    camera->GetObject()->AsCamera()->UpdateProjection();
    // Fills the set's matrices, split distances and atlas for this sun and camera. The records are
    // compared with these values, so it has to happen before Collect.
    ASSERT_TRUE(set.PlaceViews(sun, camera.get(), qv_ShadowEpoch_Advance()));
    // Both lights share one set, so the spot light's expected matrix is simply the set's first
    // one.
    entries[0].shadowSet = &set;
    entries[1].shadowSet = &set;
    ASSERT_NE(set.GetDepthAtlas(), nullptr);

    // Collect runs once per view kind, and the record counts of 1 show that it rebuilds the lists
    // instead of adding to them.
    for (const std::uint32_t flags : {0u, QV::Graphics::kQvViewSecondary}) {
        record.flags = flags;
        Collect();
        ASSERT_EQ(Deferred().GetSpotRecords().size(), 1u);
        ASSERT_EQ(Deferred().GetDirectionalRecords().size(), 1u);
        const QV::Graphics::SpotLightRecord& spotRecord = Deferred().GetSpotRecords()[0];
        const std::uint8_t* sunBlock = Deferred().GetDirectionalRecords()[0].constants.data();
        if (flags) {
            EXPECT_EQ(spotRecord.shadowImage, nullptr) << "a secondary view has no shadows";
            EXPECT_FALSE(Deferred().GetDirectionalRecords()[0].castsShadows);
            continue;
        }
        EXPECT_EQ(spotRecord.shadowImage, set.GetDepthAtlas());
        const qvM44& first = set.GetTextureMatrices()[0];
        // Float 1 of the block is row 0, column 1, and holds m[1][0] of the set; float 4 holds
        // m[0][1]. The directional block below keeps the rows as they are.
        EXPECT_FLOAT_EQ(FloatAt(spotRecord.constants.data(), 64 + 4 * 1), first.m[1][0]) << "transposed";
        EXPECT_FLOAT_EQ(FloatAt(spotRecord.constants.data(), 64 + 4 * 4), first.m[0][1]);
        // A matrix takes 64 bytes, so cascade 1 starts at 32 + 64 = 96 and its float 3 lies at
        // 108.
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ(FloatAt(sunBlock, 32 + 64 * static_cast<std::size_t>(c) + 4 * 3),
                            set.GetTextureMatrices()[static_cast<std::size_t>(c)].m[0][3])
                << "cascade " << c << " as the set stores it";
    }

    // The loop ended on a secondary view, whose records carry no shadows. Collecting again as a
    // primary view brings them back for the drawing half.
    record.flags = 0;
    Collect();
    QV::Graphics::TechniqueKey key = QV::Graphics::MakeTechniqueKey("directional_shadowmap", 0);
    // Folds the permutation bytes in as for the spot key. They must match what the renderer
    // computes for this light, or the resolve finds no technique and draws nothing.
    for (std::uint8_t byte : {0, 2, 0, 0}) key.hash = key.hash * 16777619u ^ byte;
    AddTechnique(key);
    const std::vector<std::string> log = Render();
    const std::vector<LoggedDraw> draws = Draws(log);
    // Draw 0 is the global term, draw 1 the shadow resolve and draw 2 the sun's own pass. Further
    // draws may follow, so the count is only a lower bound.
    ASSERT_GE(draws.size(), 3u);
    const std::string mask = Id(Deferred().GetScreenShadows()->GetRenderTargetView(0));
    EXPECT_NE(draws[1].targets.find(mask), std::string::npos) << "the resolve draws into SS shadows";
    EXPECT_EQ(draws[2].targets.find(mask), std::string::npos) << "the light's own pass draws into the HDR target";
    // Read after Render, because the buffer is filled while drawing.
    const std::uint8_t* resolve = Deferred().GetShadowResolveBuffer().buffer->GetBytes().data();
    // Entry 0 of the split distances is the near end of the first cascade, so cascade c ends at
    // entry c + 1. The values sit 16 bytes apart: 400 for cascade 0, 416 for cascade 1.
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ(FloatAt(resolve, 400 + 16 * static_cast<std::size_t>(c)), set.GetSplitDistances()[static_cast<std::size_t>(c) + 1])
            << "the far split of cascade " << c;
    EXPECT_FLOAT_EQ(FloatAt(resolve, 480 + 4), 0.2f) << "split-debug tint of cascade 0";
    EXPECT_FLOAT_EQ(FloatAt(resolve, 496), 0.2f) << "split-debug tint of cascade 1";
    std::int32_t count = 0;
    std::memcpy(&count, resolve + 560, 4);
    EXPECT_EQ(count, 2) << "the set's views, for a light of several shadow maps";
    // The set and the camera are locals that die before the fixture does, so the entries pointing
    // at the set are dropped here.
    entries.clear();
}

// Bad entries: a lump without a light is skipped, a light of another type ignored.
TEST_F(DeferredLighting, EntriesWithoutALightAreSkipped) {
    // The two bad entries stand before the sun on purpose. Were they taken for the end of the
    // leading directional run, the sun would get no record, and the three draws would shrink to
    // two.
    lumps.push_back(std::make_unique<QV::Lump>("empty"));
    entries.push_back({lumps.back().get(), nullptr});
    entries.push_back({nullptr, nullptr});
    AddLight(QV::kLightDirectional, 0.0f);
    Collect();
    EXPECT_EQ(Deferred().GetDirectionalRecords().size(), 1u) << "the empty entries do not end the leading run";
    EXPECT_EQ(Draws(Render()).size(), 3u);
}

TEST_F(DeferredLighting, ScreenShadowsAreMadeAgainOnlyForANewSize) {
    qvImage* first = Deferred().GetScreenShadows();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "SS shadows");
    EXPECT_EQ(first->width.load(), 64);
    // Copied out as a number, because the texture itself may be gone once the size changes. The
    // same id afterwards means that the texture was kept.
    const std::uint32_t id = first->texture->GetObjectId();
    Deferred().ResizeScreenShadows(64, 32);
    EXPECT_EQ(Deferred().GetScreenShadows()->texture->GetObjectId(), id);
    // Goes through the renderer this time, which passes the new size on to the deferred part.
    renderer->SetScreenSize(128, 64);
    EXPECT_NE(Deferred().GetScreenShadows()->texture->GetObjectId(), id);
    EXPECT_EQ(Deferred().GetScreenShadows()->width.load(), 128);
}

// The lighting reads entries 1 to 3 of the renderer's environment list (the black image for an empty one)
// and the light-probe buffer of the view's world (the default one for a view without a world).
TEST_F(DeferredLighting, EnvironmentMapsAndLightProbesReachTheLighting) {
    qvImage* image = qv_Image_Create(4, 4, QV_IMAGE_8888, 0, "environment", nullptr);
    ASSERT_NE(image, nullptr);
    // The renderer takes its own reference, so the test can release its own right away. Entry 2
    // reaches the shader as EnvMap1, because the map names count from 0 while the entries in use
    // start at 1.
    renderer->SetEnvironmentImage(2, image);
    qv_Image_Release(image);
    // The images are handed to the effect while lighting runs; the checks below read what that
    // left behind.
    Render();
    QV::Graphics::Effect* effect = Deferred().GetEffect();
    EXPECT_EQ(effect->GetImage(qv_ShaderParam_GetId("EnvMap0")), renderer->GetBlackImage());
    EXPECT_EQ(effect->GetImage(qv_ShaderParam_GetId("EnvMap1")), image);
    EXPECT_EQ(effect->GetImage(qv_ShaderParam_GetId("EnvMap2")), renderer->GetBlackImage());
    ASSERT_NE(renderer->GetDefaultLightProbeBuffer(), nullptr);
    EXPECT_EQ(effect->GetImage(qv_ShaderParam_GetId("spherical_harmonics_buffer")), renderer->GetDefaultLightProbeBuffer());
    // Makes the renderer let go of the image.
    renderer->SetEnvironmentImage(2, nullptr);
}

TEST_F(DeferredLighting, ResourcesAreTheSharedBuffersAndStates) {
    // The sizes cover the offsets read in the tests above: 8 floats for a point light, the switch
    // at 308 within 320 bytes, the count at 560 within 576. All are multiples of 16, as D3D11
    // requires of constant buffers. Index 127 is the last light with a buffer of its own.
    EXPECT_EQ(Deferred().GetPointBuffer(127).size, 32u);
    EXPECT_EQ(Deferred().GetSpotBuffer(127).size, 256u);
    EXPECT_EQ(Deferred().GetLightingResolveBuffer().size, 320u);
    EXPECT_EQ(Deferred().GetShadowResolveBuffer().size, 576u);
    QV::Graphics::Effect* effect = Deferred().GetEffect();
    // Compares addresses: the effect refers to the renderer's own buffer object, so refilling that
    // buffer for the next light needs no new binding in the effect.
    EXPECT_EQ(effect->GetConstantBuffer(qv_ShaderParam_GetConstantBufferId("LightingResolveData")),
              &Deferred().GetLightingResolveBuffer());
    EXPECT_EQ(effect->GetImage(qv_ShaderParam_GetId("ResolvedShadowMap")), Deferred().GetScreenShadows());
}
