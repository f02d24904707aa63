// Effects drawn by a view on the headless device. Skid marks: the marks' lump captured into the unsorted
// alpha bucket, its strips built by the capture, and the unsorted alpha pass handing the part-less item to
// the marks, which draw each strip as one triangle strip through every pass of their material's technique
// for the strip vertex format. Lightning meshes: a tube as one list, a star as one strip per facet, with
// the sampler of their texture mapping.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/effects/qv_SkidMarks.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXLightning.h"
#include "engine/graphics/effects/qv_VFXLightningScript.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/graphics/render/qv_InstanceSlots.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_SceneCapture.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/shader_bytecode.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv_effects_draw_test {

// A point light on its own lump, for the lighting keys; the lump holds the light's one reference.
struct LitLampForKeys {
    LitLampForKeys() : lump("lamp") {
        const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        QV::Light* light = QV::qv_Light_Create(1, colour, 10.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
        lump.SetObject(light);
        light->Release();
    }
    ~LitLampForKeys() { lump.SetObject(nullptr); }
    QV::Lump lump;
};

class EffectsDraw : public ::testing::Test {
protected:
    EffectsDraw() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->SetScreenSize(64, 32);
        qv_DynamicVertices_Reset();
        qv_DynamicVertices_SetPools(renderer->GetDynamicVertexPools());
        qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);  // the first blocks, as the start-up asks
        qv_DynamicVertices_EndFrame();
        depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({64, 32});
        view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), nullptr, depth);
        view->SetViewport(0, 0, 64, 32);
        context.SetCommandProcessor(&processor);
        context.SetView(view.get());
        context.SetViewRecord(&record);
        context.SetRasterizerSet(renderer->GetRasterizerSet(0));
        const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
        EXPECT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &shader), QV_S_OK);
    }
    ~EffectsDraw() override {
        if (effect) effect->GetTechniqueList().map.clear();
        if (shader) shader->Release();
        view.reset();
        if (depth) depth->Release();
        graphics.Context()->ClearState();
        qv_DynamicVertices_ReleaseBuffers();
        qv_DynamicVertices_Reset();
        renderer.reset();
    }
    // The marks' effect with one technique for the strip vertex format, of `passes` passes (none: the
    // effect knows no technique for the strips).
    void AddEffect(int passes, const char* name = "decal_over", std::uint32_t format = kQvSkidVertexFormat) {
        effect = std::make_shared<QV::Graphics::Effect>(name);
        QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, name);
        if (passes == 0) return;
        QV::Graphics::Technique technique;
        QV::Graphics::Pass pass;
        pass.vertexShader = shader;
        for (int i = 0; i < passes; ++i) technique.passes.Append(pass);
        technique.hash = qv_Graphics_HashStateBits(format, qv_HashName("Deferred")) * 16777619u;
        technique.built = true;
        effect->GetTechniqueList().map.emplace(technique.hash, technique);
    }
    std::vector<std::string> Log(const char* prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : graphics.Context()->GetCommandLog())
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(0, line.find(" |")));
        return out;
    }

    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    QV::Graphics::DepthStencil* depth = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    QV::RenderContext context;
    QV::Graphics::ViewRecord record;
    std::shared_ptr<QV::Graphics::Effect> effect;
    qvD3D11VertexShader* shader = nullptr;
};

// Two tracks with marks (one of two bands) draw as two strips, the last track first, each once per pass:
// 4 points of one band give 8 vertices, 2 + 3 points of two bands 10 + 2 duplicated; the marks draw both
// sides. Without a technique for the format nothing draws; strips of an earlier frame are never drawn.
TEST_F(EffectsDraw, EachTrackIsOneTriangleStripPerPassOfTheMaterialsTechnique) {
    struct Case {
        int passes;
        std::vector<std::string> draws;
    } cases[] = {
        {1, {"Draw v=12 first=0", "Draw v=8 first=0"}},
        {2, {"Draw v=12 first=0", "Draw v=12 first=0", "Draw v=8 first=0", "Draw v=8 first=0"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        AddEffect(c.passes);
        QV::SkidMarks* marks = QV::SkidMarks::Create();
        ASSERT_NE(marks->GetMaterial(), nullptr);
        EXPECT_TRUE(marks->GetMaterial()->mFlags & QV::kMaterialFlag_DoubleSided);
        for (int i = 0; i < 4; ++i) marks->AddPoint(0, {0, 0, static_cast<float>(i)}, {1, 0, 0}, i == 0);
        for (int i = 0; i < 5; ++i) marks->AddPoint(3, {5, 0, static_cast<float>(i)}, {1, 0, 0}, i == 0 || i == 2);
        QV::Lump lump("Skids");
        lump.SetObject(marks);
        marks->Release();

        {
            qvGraphicsLockScope lock;
            context.Reset();
        }
        context.SetCommandProcessor(&processor);
        context.SetView(view.get());
        context.SetViewRecord(&record);
        context.SetRasterizerSet(renderer->GetRasterizerSet(0));
        QV::CaptureRequest request;
        qv_Graphics_CaptureLumps(context, request, {&lump});
        ASSERT_EQ(context.GetList(QV::Graphics::kBucketNoSortAlpha).size(), 1u);
        ASSERT_EQ(marks->GetRenderItems().size(), 2u) << "the capture builds the strips";
        qv_DynamicVertices_Upload(kQvDynamicVertexAllConsumers);

        processor.SetPrimitiveTopology(QV::Graphics::kQvTopologyTriangleList);
        graphics.Context()->SetCommandLogging(true);
        graphics.Context()->ClearCommandLog();
        renderer->DrawOpaques(context);
        EXPECT_EQ(Log("Draw v="), c.draws) << c.passes;
        if (c.passes > 0) {
            EXPECT_EQ(Log("IASetPrimitiveTopology"), std::vector<std::string>{"IASetPrimitiveTopology 5"}) << "triangle strips";
            const int cullNone = QV::Graphics::RasterizerSet::IndexOf(1, false);
            EXPECT_EQ(processor.GetRasterizerState(), renderer->GetRasterizerSet(2)->Get(cullNone))
                << "both sides, with the unsorted alpha pass's own states";
        }
        // The next frame's pass without a capture first: last frame's vertex memory is not drawn from.
        qv_System_FrameTick();
        graphics.Context()->ClearCommandLog();
        renderer->DrawOpaques(context);
        EXPECT_TRUE(Log("Draw v=").empty()) << c.passes;
        graphics.Context()->SetCommandLogging(false);
        lump.SetObject(nullptr);
        effect->GetTechniqueList().map.clear();
    }
}

// A draw routine of the material draw runs once per pass applied and hands back the last result; without
// a processor, view, effect or technique it is never called.
TEST_F(EffectsDraw, TheMaterialDrawCallsItsRoutineOncePerPass) {
    AddEffect(3);
    QV::Material* material = new QV::Material("plain");
    material->SetEffect("decal_over");
    int calls = 0;
    const auto routine = [](QV::Graphics::CommandProcessor&, void* user) -> std::uint8_t {
        return static_cast<std::uint8_t>(++*static_cast<int*>(user));
    };
    const QV::Graphics::RenderContext pass{&processor, view.get(), nullptr, 0};
    EXPECT_EQ(qv_Renderer_DrawWithMaterial(pass, *material, routine, &calls, kQvSkidVertexFormat), 3);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(qv_Renderer_DrawWithMaterial(pass, *material, routine, &calls, 0x24A84), 0) << "no technique";
    EXPECT_EQ(qv_Renderer_DrawWithMaterial({nullptr, view.get()}, *material, routine, &calls, kQvSkidVertexFormat), 0);
    EXPECT_EQ(qv_Renderer_DrawWithMaterial({&processor, nullptr}, *material, routine, &calls, kQvSkidVertexFormat), 0);
    material->SetEffect("");
    EXPECT_EQ(qv_Renderer_DrawWithMaterial(pass, *material, routine, &calls, kQvSkidVertexFormat), 0) << "no effect";
    EXPECT_EQ(calls, 3);
    qv_Material_Release(material);
}

// The block a lit material's draw leaves it as its lights ("PSLightData"), or none.
const QV::Graphics::ConstantBuffer* LightBlockOf(const QV::Material& material) {
    for (const QV::MaterialConstantBuffer& record : material.GetConstantBuffers())
        if (record.id == QV::Graphics::kQvCBufferId_LightData) return &record.handle;
    return nullptr;
}

// The resource a material's table holds at id, or null.
QV::Graphics::GpuResource* ResourceOf(const QV::Material& material, std::int32_t id) {
    for (const auto& entry : material.GetResources().entries)
        if (entry.id == id) return entry.object;
    return nullptr;
}

// A lit material draws with the draw's lights (the renderer's block for the set, or its default block
// without one) and the pass's light-probe buffer; every material reflects the view's cube map while the
// renderer's lighting is on; with it off none takes any of them.
TEST_F(EffectsDraw, ALitMaterialTakesTheDrawsLightsAndEveryMaterialTheViewsReflection) {
    AddEffect(1);
    QV::Lump lamp("lamp");
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    QV::Light* light = QV::qv_Light_Create(1, colour, 10.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
    lamp.SetObject(light);
    light->Release();
    qvForwardLightSet lights;
    ASSERT_TRUE(qv_LightSet_AddLight(&lights, &lamp));
    const auto routine = [](QV::Graphics::CommandProcessor&, void*) -> std::uint8_t { return 1; };
    QV::Graphics::GpuResource* probes = renderer->GetDefaultLightProbeBuffer();
    ASSERT_NE(probes, nullptr);
    QV::Graphics::RenderContext pass{&processor, view.get(), nullptr, 0, renderer.get()};
    pass.lightProbes = probes;
    struct Case {
        const char* what;
        std::uint32_t flags;
        bool lighting;
        const qvForwardLightSet* set;
        bool lit;
        bool reflects;
    } cases[] = {
        {"lit, with lights", QV::kMaterialFlag_Lit, true, &lights, true, true},
        {"lit, without a set", QV::kMaterialFlag_Lit, true, nullptr, true, true},
        {"unlit", 0, true, &lights, false, true},
        {"lighting off", QV::kMaterialFlag_Lit, false, &lights, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QV::Material* material = new QV::Material("paint");
        material->SetEffect("decal_over");
        material->mFlags = (material->mFlags & ~QV::kMaterialFlag_Lit) | c.flags;
        renderer->SetLightingEnabled(c.lighting);
        EXPECT_EQ(qv_Renderer_DrawWithMaterial(pass, *material, routine, nullptr, kQvSkidVertexFormat, nullptr, c.set), 1);
        const QV::Graphics::ConstantBuffer* block = LightBlockOf(*material);
        if (!c.lit) {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(ResourceOf(*material, QV::Graphics::kQvBufferId_LightProbes), nullptr);
        } else {
            ASSERT_NE(block, nullptr);
            const QV::Graphics::ConstantBuffer& expected =
                c.set ? renderer->FindObjectLightConstants(*c.set, nullptr) : renderer->GetDefaultLightConstants();
            EXPECT_TRUE(expected.IsValid());
            EXPECT_EQ(block->buffer, expected.buffer);
            EXPECT_EQ(ResourceOf(*material, QV::Graphics::kQvBufferId_LightProbes), probes);
        }
        EXPECT_EQ(material->GetTexture(QV::Graphics::kQvTexId_EnvMap),
                  c.reflects ? renderer->GetEnvironmentImage(QV::Graphics::kQvDefaultCubeMapId) : nullptr);
        EXPECT_EQ(material->GetSampler(QV::Graphics::kQvSamplerId_LocalCubeMap),
                  c.reflects ? qv_GetCachedSamplerState(9) : nullptr);
        // The effect reads the scene depth through the point sampler in every draw.
        EXPECT_EQ(effect->GetSampler(QV::Graphics::kQvSamplerId_SceneDepth), qv_GetCachedSamplerState(0));
        qv_Material_Release(material);
    }
    renderer->SetLightingEnabled(true);
    lamp.SetObject(nullptr);
}

// A deferred pass draws with the deferred key; a pass that lights its materials itself with the lighting
// key of the draw's lights (none for an unlit material), or with the deferred key when the effect has no
// technique of its lighting key; an explicit key wins in both.
TEST_F(EffectsDraw, AForwardPassDrawsWithTheLightingKeyOfItsLights) {
    AddEffect(3);  // "Deferred" for the strip format: 3 passes
    LitLampForKeys lamp;
    qvForwardLightSet lights;
    ASSERT_TRUE(qv_LightSet_AddLight(&lights, &lamp.lump));
    lights.flags[0] = kForwardLight_KeyLow;
    const auto routine = [](QV::Graphics::CommandProcessor&, void* user) -> std::uint8_t {
        return static_cast<std::uint8_t>(++*static_cast<int*>(user));
    };
    QV::Graphics::RenderContext forward{&processor, view.get(), nullptr, 0, renderer.get()};
    forward.deferred = false;
    const QV::Graphics::RenderContext deferred{&processor, view.get(), nullptr, 0, renderer.get()};
    for (const bool litMaterial : {true, false}) {
        SCOPED_TRACE(litMaterial ? "lit" : "unlit");
        QV::Material* material = new QV::Material("paint");
        material->SetEffect("decal_over");
        material->SetFlag(QV::kMaterialFlag_Lit, litMaterial);
        // Without a lighting technique the forward pass falls back to the deferred one.
        int calls = 0;
        EXPECT_EQ(qv_Renderer_DrawWithMaterial(forward, *material, routine, &calls, kQvSkidVertexFormat, nullptr, &lights), 3);

        // A lighting technique of 2 passes for one low light, and one of 1 pass for no lights.
        QV::Graphics::TechniqueKey withLight, withoutLight;
        qv_Renderer_MakeTechniqueKey(&withLight, kQvSkidVertexFormat, &lights, *material);
        qv_Renderer_MakeTechniqueKey(&withoutLight, kQvSkidVertexFormat, nullptr, *material);
        ASSERT_NE(withLight.hash, withoutLight.hash);
        for (const auto& [key, passes] : {std::pair{withLight.hash, 2}, std::pair{withoutLight.hash, 1}}) {
            QV::Graphics::Technique technique;
            QV::Graphics::Pass pass;
            pass.vertexShader = shader;
            for (int i = 0; i < passes; ++i) technique.passes.Append(pass);
            technique.hash = key;
            technique.built = true;
            effect->GetTechniqueList().map.emplace(key, technique);
        }
        calls = 0;
        EXPECT_EQ(qv_Renderer_DrawWithMaterial(forward, *material, routine, &calls, kQvSkidVertexFormat, nullptr, &lights),
                  litMaterial ? 2 : 1)
            << "an unlit material's key counts no lights";
        calls = 0;
        EXPECT_EQ(qv_Renderer_DrawWithMaterial(deferred, *material, routine, &calls, kQvSkidVertexFormat, nullptr, &lights), 3);
        const QV::Graphics::TechniqueKey deferredKey = qv_Renderer_MakeDeferredTechniqueKey(kQvSkidVertexFormat, *material, 0);
        calls = 0;
        EXPECT_EQ(qv_Renderer_DrawWithMaterial(forward, *material, routine, &calls, kQvSkidVertexFormat, &deferredKey, &lights), 3)
            << "the explicit key wins";
        effect->GetTechniqueList().map.erase(withLight.hash);
        effect->GetTechniqueList().map.erase(withoutLight.hash);
        qv_Material_Release(material);
    }
}

// A star of 3 facets over 4 points is 3 strips of 8 vertices (6 triangles each), drawn one after the other;
// a tube the whole block as one list; a block shorter than one strip draws nothing. The sampler follows the
// mapping: 8, + 2 for U across or from the centre, + 4 for V along the length.
TEST_F(EffectsDraw, LightningMeshesDrawAsOneListOrOneStripPerFacet) {
    AddEffect(1, "bolts", QV::kQvLightningVertexFormat);
    QV::Material* material = new QV::Material("bolt");
    material->SetEffect("bolts");
    const QV::Graphics::RenderContext pass{&processor, view.get(), nullptr, 0};
    std::vector<QV::VFXLightningPoint> points(4);
    for (int i = 0; i < 4; ++i) points[static_cast<std::size_t>(i)] = {{0.0f, 0.0f, float(i)}, 0.5f, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f};
    using Script = QV::VFXLightningScript;
    struct Case {
        std::uint32_t flags;
        int points;
        std::vector<std::string> draws;
        int sampler;
    } cases[] = {
        {0, 4, {"Draw v=8 first=0", "Draw v=8 first=8", "Draw v=8 first=16"}, 8},
        {Script::kMatUAcross, 4, {"Draw v=8 first=0", "Draw v=8 first=8", "Draw v=8 first=16"}, 10},
        {Script::kTendrilTube | Script::kMatVLength, 4, {"Draw v=54 first=0"}, 12},
        {Script::kTendrilTube | Script::kMatVLength | Script::kMatUFromCentre, 2, {"Draw v=18 first=0"}, 14},
    };
    for (const Case& c : cases) {
        QV::VFXLightningMeshSettings settings;
        settings.flags = c.flags;
        settings.facets = 3;
        const QV::VFXLightningRenderItem item = QV::qv_Lightning_BuildMesh({}, points.data(), c.points, settings);
        ASSERT_NE(item.range, nullptr);
        qv_DynamicVertices_Upload(kQvDynamicVertexAllConsumers);
        graphics.Context()->SetCommandLogging(true);
        graphics.Context()->ClearCommandLog();
        QV::qv_VFX_DrawStrips(pass, item, c.flags, *material);
        EXPECT_EQ(Log("Draw v="), c.draws) << c.flags;
        EXPECT_EQ(material->GetSampler(QV::Graphics::kQvSamplerId_Diffuse), qv_GetCachedSamplerState(c.sampler)) << c.flags;
        QV::VFXLightningRenderItem shorter = item;
        shorter.vertices = item.stripLength + 1;
        graphics.Context()->ClearCommandLog();
        if (!(c.flags & Script::kTendrilTube)) {
            QV::qv_VFX_DrawStrips(pass, shorter, c.flags, *material);
            EXPECT_TRUE(Log("Draw v=").empty()) << "fewer vertices than one strip";
        }
        graphics.Context()->SetCommandLogging(false);
    }
    material->SetEffect("");
    qv_Material_Release(material);
}

// A bolt of a lit material is drawn with the tendril's light: each strip's draw leaves the renderer's block
// for that light on the material, not the default block a bolt without a light gets.
TEST_F(EffectsDraw, ALitBoltTakesItsTendrilsLight) {
    AddEffect(1, "bolts", QV::kQvLightningVertexFormat);
    QV::Material* material = new QV::Material("bolt");
    material->SetEffect("bolts");
    material->mFlags |= QV::kMaterialFlag_Lit;
    QV::Lump sun("sun");
    const float colour[4] = {1.0f, 0.9f, 0.8f, 1.0f};
    QV::Light* light = QV::qv_Light_Create(0, colour, 10.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
    sun.SetObject(light);
    light->Release();
    qvForwardLightSet lights;
    ASSERT_TRUE(qv_LightSet_AddLight(&lights, &sun));
    const QV::Graphics::RenderContext pass{&processor, view.get(), nullptr, 0, renderer.get()};
    std::vector<QV::VFXLightningPoint> points(4);
    for (int i = 0; i < 4; ++i) points[static_cast<std::size_t>(i)] = {{0.0f, 0.0f, float(i)}, 0.5f, 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f};
    QV::VFXLightningMeshSettings settings;
    settings.facets = 3;
    const QV::VFXLightningRenderItem item = QV::qv_Lightning_BuildMesh({}, points.data(), 4, settings);
    ASSERT_NE(item.range, nullptr);
    qv_DynamicVertices_Upload(kQvDynamicVertexAllConsumers);

    QV::qv_VFX_DrawStrips(pass, item, 0, *material);
    const QV::Graphics::ConstantBuffer* block = LightBlockOf(*material);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->buffer, renderer->GetDefaultLightConstants().buffer) << "without a light: the default block";
    QV::qv_VFX_DrawStrips(pass, item, 0, *material, &lights);
    block = LightBlockOf(*material);
    ASSERT_NE(block, nullptr);
    const QV::Graphics::ConstantBuffer& expected = renderer->FindObjectLightConstants(lights, nullptr);
    EXPECT_TRUE(expected.IsValid());
    EXPECT_EQ(block->buffer, expected.buffer) << "the tendril's light";
    EXPECT_NE(expected.buffer, renderer->GetDefaultLightConstants().buffer);
    material->SetEffect("");
    qv_Material_Release(material);

    // A script's own material (made for effects, flag 0x400) draws its bolts unlit, even when lit and
    // given the tendril's light.
    AddEffect(1, "mtl_emulation", QV::kQvLightningVertexFormat);
    QV::VFXLightningScript script("effects.tendrils.test");
    script.SetTexture("no_such_image");
    QV::Material* own = script.GetMaterial();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->mFlags & 0x400u, 0u);
    own->mFlags |= QV::kMaterialFlag_Lit;
    script.Draw(pass, {item}, &lights);
    block = LightBlockOf(*own);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->buffer, renderer->GetDefaultLightConstants().buffer) << "an effect material takes no lights";
    own->SetEffect("");
    sun.SetObject(nullptr);
}

}  // namespace qv_effects_draw_test

namespace qv_effects_draw_test {

// The sample's effect scripts as the content system would list and find them.
std::vector<std::string> g_sampleScripts;
const qvLuaScriptFileHooks kSampleScriptHooks = {
    [](const char*, const char* const*, const std::string& name, std::string& out) {
        for (const std::string& listed : g_sampleScripts) {
            if (listed != name + ".lua") continue;
            out = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/SCRIPTS/effects/" + listed;
            return true;
        }
        return false;
    },
    [](const char*, std::vector<qvLuaFolderEntry>& out) {
        for (const std::string& name : g_sampleScripts) out.push_back({name, "effects"});
    },
    nullptr};

namespace {

void LoadSampleEffects(const std::vector<std::string>& scripts) {
    qv_File_Init();
    g_sampleScripts = scripts;
    qv_LuaScript_SetFileHooks(&kSampleScriptHooks);
    QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
    library->EnsureRegistered();
    {
        // As the display's opening loads them: under the graphics lock, which comes before the scripts' lock.
        qvGraphicsLockScope graphics;
        EXPECT_EQ(library->LoadAllScripts(), 0);
    }
    qv_LuaScript_SetFileHooks(nullptr);
}

}  // namespace

// The sample's particle effect has a technique for every unlit particle draw of the generated particle
// material, as the particle draw keys it: each particle vertex format, blended or additive, soft or not,
// without a flip book, with one, or with one that has a z value.
TEST_F(EffectsDraw, TheSampleParticleEffectKeysEveryUnlitParticleDraw) {
    LoadSampleEffects({"effect_helpers.lua", "particles.lua"});
    std::shared_ptr<QV::Graphics::Effect> particles;
    QV::GraphicSystem::Instance()->GetEffectLibrary()->GetEffect(particles, "particles");
    ASSERT_TRUE(particles);

    QV::VFXBehaviour behaviour("sparks");
    ASSERT_TRUE(behaviour.resources.IsGenerated());
    const std::uint32_t plain = behaviour.flags & ~std::uint32_t{QV::kVFXBehaviourUseFlipBook | QV::kVFXBehaviourSoftParticles |
                                                               QV::kVFXBehaviourLitParticles};
    int checked = 0;
    for (const std::uint32_t format : {QV::kVFXVertexFormatPlain, QV::kVFXVertexFormatFlipBook, QV::kVFXVertexFormatWithNormal})
        for (const std::int32_t blend : {0, 1})
            for (const std::uint32_t soft : {0u, std::uint32_t{QV::kVFXBehaviourSoftParticles}})
                for (const float z : {-1.0f, 0.0f, 2.0f}) {  // -1: no flip book
                    behaviour.resources.blendMode = blend;
                    behaviour.resources.flipBook.z = z < 0.0f ? 0.0f : z;
                    behaviour.flags = plain | soft | (z < 0.0f ? 0u : std::uint32_t{QV::kVFXBehaviourUseFlipBook});
                    QV::Graphics::TechniqueKey key;
                    QV::VFXManager::MakeDrawKey(&key, behaviour, format, nullptr);
                    EXPECT_NE(particles->FindTechnique(key.hash), nullptr) << format << " " << blend << " " << soft << " " << z;
                    ++checked;
                }
    EXPECT_EQ(checked, 36);
}

}  // namespace qv_effects_draw_test

namespace qv_effects_draw_test {

// A stand-alone material (a name and a texture) finds its effect among the sample's scripts by the name it
// is given, and has a technique for every run it is drawn with: models opaque, single or instanced, and
// world-space strips blended by their alpha; each for both motion-blur pass flags.
TEST_F(EffectsDraw, AStandAloneMaterialDrawsThroughTheSampleEmulationEffect) {
    LoadSampleEffects({"effect_helpers.lua", "mtl_emulation.lua"});
    QV::Material* material = qv_Material_CreateDefault("BloodSplat", nullptr);
    ASSERT_NE(material, nullptr);
    struct Case {
        std::uint32_t word;
        bool blended;
    };
    const Case cases[] = {{0x24A84, false}, {0x24A84 + 0x1000000, false}, {kQvSkidVertexFormat, true}};
    for (const Case& c : cases)
        for (const std::uint32_t flag : {0u, 1u}) {
            const QV::Graphics::Effect::PassRange range =
                material->GetTechnique(qv_Renderer_MakeDeferredTechniqueKey(c.word, *material, flag));
            ASSERT_EQ(range.second - range.first, 1) << std::hex << c.word << " " << flag;
            EXPECT_EQ(range.first->blendState != nullptr, c.blended) << std::hex << c.word;
        }
    ASSERT_TRUE(material->GetEffect());
    EXPECT_EQ(material->GetEffect()->GetName(), "mtl_emulation");
    qv_Material_Release(material);
}

// A stand-alone material that selects the "projected_decal" pass (the cars' shadows) has one technique for a
// model's word in the decal pass, whose flag is always 0: its faces towards the camera multiply the
// G-buffer by what its shader writes (the alpha kept), depth tested against the opaques but not written.
TEST_F(EffectsDraw, AStandAloneMaterialOfTheDecalPassMultipliesTheGBufferWithoutWritingDepth) {
    LoadSampleEffects({"effect_helpers.lua", "mtl_emulation.lua"});
    QV::Material* material = qv_Material_CreateDefault("vehicle_shadow", nullptr);
    ASSERT_NE(material, nullptr);
    material->SetDeferredTechnique("projected_decal");
    const QV::Graphics::Effect::PassRange range =
        material->GetTechnique(qv_Renderer_MakeDeferredTechniqueKey(0x24A84, *material, 0));
    ASSERT_EQ(range.second - range.first, 1);
    ASSERT_NE(range.first->blendState, nullptr);
    qvD3D11BlendDesc blend{};
    range.first->blendState->GetDesc(&blend);
    EXPECT_TRUE(blend.RenderTarget[0].BlendEnable);
    EXPECT_EQ(blend.RenderTarget[0].SrcBlend, 1u);   // zero
    EXPECT_EQ(blend.RenderTarget[0].DestBlend, 3u);  // source colour
    EXPECT_EQ(blend.RenderTarget[0].SrcBlendAlpha, 1u);
    EXPECT_EQ(blend.RenderTarget[0].DestBlendAlpha, 2u);  // one
    ASSERT_NE(range.first->depthStencilState, nullptr);
    qvD3D11DepthStencilDesc depth{};
    range.first->depthStencilState->GetDesc(&depth);
    EXPECT_TRUE(depth.DepthEnable);
    EXPECT_EQ(depth.DepthWriteMask, 0u);
    // The opaque runs stay apart: the decal's pass is no model's plain draw, nor one with velocities.
    const QV::Graphics::Effect::PassRange velocity =
        material->GetTechnique(qv_Renderer_MakeDeferredTechniqueKey(0x24A84, *material, 1));
    EXPECT_EQ(velocity.first, velocity.second);
    qv_Material_Release(material);
}

// An effect the content does not hold is looked up once, on the first draw, and reported once naming the
// material and the effect; later draws neither look it up again nor log. Naming another effect looks again.
TEST_F(EffectsDraw, AMissingEffectIsLookedUpOnceAndReportedOnce) {
    LoadSampleEffects({"effect_helpers.lua", "mtl_emulation.lua"});
    qv_test::LogCapture log;
    const std::uint32_t channels = qv_LogChannel_GetMask();
    qv_LogChannel_Enable(kQvLogChannelMaterials);
    QV::Material* material = qv_Material_CreateDefault("Lost", nullptr);
    ASSERT_NE(material, nullptr);
    material->SetEffect("not_in_the_content");
    const QV::Graphics::TechniqueKey key = qv_Renderer_MakeDeferredTechniqueKey(0x24A84, *material, 0);
    for (int draw = 0; draw < 3; ++draw) {
        const QV::Graphics::Effect::PassRange range = material->GetTechnique(key);
        EXPECT_EQ(range.first, range.second) << draw;
    }
    EXPECT_EQ(qv_test::LogCapture::Count("Material Lost: effect \"not_in_the_content\" not found"), 1)
        << qv_test::LogCapture::Lines();
    // Registered after the miss: the material does not look again, so it still draws nothing.
    AddEffect(1, "not_in_the_content", 0x24A84);
    EXPECT_EQ(material->GetTechnique(key).first, material->GetTechnique(key).second);
    EXPECT_FALSE(material->GetEffect());
    // Named again, the effect is looked up afresh.
    material->SetEffect("MTL_emulation");
    const QV::Graphics::Effect::PassRange range = material->GetTechnique(key);
    EXPECT_EQ(range.second - range.first, 1);
    EXPECT_EQ(qv_test::LogCapture::Count("not found, the material is not drawn"), 1);
    qv_Material_Release(material);
    if (!(channels & kQvLogChannelMaterials)) qv_LogChannel_Disable(kQvLogChannelMaterials);
}

}  // namespace qv_effects_draw_test
