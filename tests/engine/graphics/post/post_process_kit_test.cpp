// The kit post-process system: settings scripts as Lua modules (typed properties, checked setters, name
// tables, the listing), the script registry with its loading and unloading by name, the viewport
// contexts, the system's life cycle with the kit, and the frame render's kit calls and fall-backs.
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/post/qv_Smaa.h"
#include "engine/graphics/post/qv_YebisPPContext.h"
#include "engine/graphics/post/qv_YebisPostProcessSystem.h"
#include "engine/graphics/post/qv_YebisScript.h"
#include "engine/graphics/render/qv_GBuffer.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/time/qv_Time.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/postfx/qvPfx_Context.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_context_support.h"
#include "tests/support/shader_bytecode.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>


namespace qv_post_process_kit_test {

using QV::YebisPPContext;
using QV::YebisScript;

// The shared Lua state with "post_fx" and the scripts' folder.
class Scripts : public qv_luacontext::ContextTest {
protected:
    Scripts() {
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        system = std::make_unique<QV::YebisPostProcessSystem>(QV::PostProcessSettings{});
    }
    ~Scripts() override {
        system.reset();
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    }
    // Runs text in the shared state; its printed output.
    std::string Shared(const std::string& text) {
        qvServiceUseGuard<QV::ActiveDataService> guard(QV::ActiveDataService::Instance());
        auto* shared = static_cast<QV::CLua*>(guard->GetScriptState());
        shared->setOutput(&channels, 0);
        ClearPrinted();
        shared->parseStream(text.c_str());
        return Printed();
    }
    // A settings module of the name: counts its runs in the global "runs_<name>", then its body.
    void Module(const std::string& name, const std::string& body) {
        Script(name + ".lua", "runs_" + name + " = (runs_" + name + " or 0) + 1\nmodule('" + name + "', post_fx)\n" + body);
    }
    int Runs(const std::string& name) {
        const std::string printed = Shared("print(runs_" + name + " or 0)");
        return std::atoi(printed.c_str());
    }

    std::unique_ptr<QV::YebisPostProcessSystem> system;
};

TEST_F(Scripts, ConstructionPublishesTheTableAndTheModuleOption) {
    EXPECT_EQ(Shared("print(type(post_process), type(post_fx))"), "table\tfunction\n");
    EXPECT_FLOAT_EQ(QV::YebisPostProcessSystem::GetSavedExposure(), 0.1f);
    EXPECT_NE(Shared("post_fx(3)").find("expected table"), std::string::npos) << "a non-table is refused";
}

// Assignments land in the script's typed fields through the checked setters and the name tables; reads
// give the fields, nil for names that are not properties; the listing has every property in order.
TEST_F(Scripts, ModuleAssignmentsReachTheScriptsFields) {
    // Numbers reach the key as signed 32-bit values, so a key above 2^31 is written as its negative.
    const std::int32_t grayKey = static_cast<std::int32_t>(qv_CRC32(0, "middle_gray", std::strlen("middle_gray")));
    Module("look", "glare_shape = 'Bloom'\ncolour_space = 'xyz'\nblur_samples = 4\nblur_samples = 9\n"
                   "tonemap_func = 'reinhard'\ntonemapping_factor = 0\nhelper = function() end\n"
                   "seen_default = dof_focus_sensitivity\nseen_nothing = not_a_property\n" +
                   std::string("_M[") + std::to_string(grayKey) + "] = 0.25\nhdr_enabled = true\n");
    QV::IPPContext* context = system->CreateContext("look");
    ASSERT_NE(context, nullptr);
    const YebisScript& s = *static_cast<YebisPPContext*>(context)->GetScript();
    EXPECT_EQ(s.GetName(), "look");
    EXPECT_EQ(s.glareShape, 1) << "a name with a capital letter takes the fallback";
    EXPECT_EQ(s.colourSpace, -1);
    EXPECT_EQ(s.GetColourSpaceName(), "invalid");
    EXPECT_EQ(s.tonemapFunc, 3);
    EXPECT_EQ(s.blurSamples, 4) << "9 is above the limit and ignored";
    EXPECT_FLOAT_EQ(s.tonemappingFactor, 1.1920929e-7f);
    EXPECT_FLOAT_EQ(s.middleGray, 0.25f) << "a number key that is a property's CRC-32 reaches it";
    EXPECT_TRUE(s.hdrEnabled);
    EXPECT_TRUE(context->IsHDREnabled());
    EXPECT_EQ(Shared("print(look.helper, look.seen_default, look.seen_nothing, look.dof_focus_sensitivity)"),
              "nil\tnil\tnil\t0.5\n")
        << "every assignment is swallowed by the script; reads of properties give the field";
    EXPECT_EQ(Shared("look.blur_samples = -5 print(look.blur_samples)"), "-5\n");

    const std::string listing = Shared("print(tostring(look))");
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 93) << "a line per property, then print's";
    EXPECT_EQ(listing.find("hdr_enabled"), 1u) << "registration order: hdr_enabled first";
    EXPECT_LT(listing.find("glare_shape"), listing.find("heathaze_intensity_scale"));
    system->DestroyContext(context);
}

// Contexts on one name share one script; the last to go unloads the module, so the next selection runs it
// afresh. The default script has one key for null and "__pp_default"; modules that fail or that declare
// another name leave the name with a script of defaults.
TEST_F(Scripts, TheRegistryLoadsOncePerHolderRunAndUnloadsWithTheLast) {
    Module("shared", "middle_gray = 0.3\n");
    QV::IPPContext* first = system->CreateContext("shared");
    QV::IPPContext* second = system->CreateContext("shared");
    EXPECT_EQ(static_cast<YebisPPContext*>(first)->GetScript(), static_cast<YebisPPContext*>(second)->GetScript());
    EXPECT_EQ(Runs("shared"), 1);
    first->SetScript("shared");
    EXPECT_EQ(Runs("shared"), 1) << "selecting the current script neither reloads nor unloads it";
    system->DestroyContext(first);
    system->DestroyContext(second);
    QV::IPPContext* again = system->CreateContext("shared");
    EXPECT_EQ(Runs("shared"), 2) << "the module was unloaded with its last holder";
    EXPECT_FLOAT_EQ(static_cast<YebisPPContext*>(again)->GetScript()->middleGray, 0.3f);
    system->DestroyContext(again);

    QV::IPPContext* byNull = system->CreateContext(nullptr);
    QV::IPPContext* byName = system->CreateContext(YebisScript::kDefaultName);
    EXPECT_EQ(static_cast<YebisPPContext*>(byNull)->GetScript(), static_cast<YebisPPContext*>(byName)->GetScript());
    system->DestroyContext(byName);
    system->DestroyContext(byNull);

    Script("broken.lua", "module('broken', post_fx) this is not lua");
    Script("other.lua", "module('elsewhere', post_fx)\nmiddle_gray = 0.7\n");
    for (const char* name : {"broken", "other", "missing"}) {
        QV::IPPContext* context = system->CreateContext(name);
        ASSERT_NE(context, nullptr) << name;
        const YebisScript* s = static_cast<YebisPPContext*>(context)->GetScript();
        EXPECT_EQ(s->GetName(), name);
        EXPECT_FLOAT_EQ(s->middleGray, 0.18f) << name << " gets the defaults";
        system->DestroyContext(context);
    }
    YebisScript* elsewhere = YebisScript::Find(qv_CRC32(0, "elsewhere", 9));
    ASSERT_NE(elsewhere, nullptr) << "the module registered under its own name";
    EXPECT_FLOAT_EQ(elsewhere->middleGray, 0.7f);
    // Nobody holds it: its one release ends it and unlists it.
    elsewhere->Release();
    EXPECT_EQ(YebisScript::Find(qv_CRC32(0, "elsewhere", 9)), nullptr);
}

// Engine access by name goes through the same table: an unknown name or a value of another form changes
// nothing it should not.
// The system ends the contexts it made with itself (viewports may outlive it) and ends none it did not
// make.
TEST_F(Scripts, TheSystemOwnsItsContexts) {
    Module("owned", "middle_gray = 0.4\n");
    system->CreateContext("owned");
    EXPECT_NE(YebisScript::Find(qv_CRC32(0, "owned", 5)), nullptr);
    QV::YebisPostProcessSystem other{QV::PostProcessSettings{}};
    QV::IPPContext* stranger = other.CreateContext(nullptr);
    system->DestroyContext(stranger);  // not this system's: left alone
    other.DestroyContext(stranger);
    system.reset();
    EXPECT_EQ(YebisScript::Find(qv_CRC32(0, "owned", 5)), nullptr) << "the context and its script ended with the system";
    EXPECT_EQ(Runs("owned"), 1);
}

TEST_F(Scripts, PropertiesByNameFromTheEngine) {
    Module("named", "\n");
    QV::IPPContext* context = system->CreateContext("named");
    QV::PPValue value;
    value.value.SetFloat(2.5f);
    context->SetProperty("middle_gray", &value);
    context->SetProperty("no_such_property", &value);
    QV::PPValue read;
    context->GetProperty("middle_gray", &read);
    EXPECT_FLOAT_EQ(read.value.AsFloat(), 2.5f);
    QV::PPValue text;
    text.value.SetString("lens_flare");
    context->SetProperty("glare_shape", &text);
    EXPECT_EQ(static_cast<YebisPPContext*>(context)->GetScript()->glareShape, 2);
    system->DestroyContext(context);
}

// ---- The system and the frame render -----------------------------------------------------------------

class KitRender : public Scripts {
protected:
    KitRender() : processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        renderer->SetScreenSize(64, 32);
        target = qv_Image_Create(64, 32, 7, 0x82, "output", nullptr);
        view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), target, nullptr);
        view->SetViewport(0, 0, 32, 32);
        QV::PostProcessSettings settings;
        settings.enabled = true;
        system = std::make_unique<QV::YebisPostProcessSystem>(settings);
    }
    ~KitRender() override {
        system.reset();
        view.reset();
        qv_Image_Release(target);
        graphics.Context()->ClearState();
    }
    PPFX::IPfxContext* Kit() const { return QV::YebisPostProcessSystem::GetKit(); }
    // The kit's calls of one render, by name only.
    std::vector<std::string> Render(QV::IPPContext* context, qvImage* source = nullptr) {
        if (Kit()) Kit()->ClearLog();
        system->Render(renderer.get(), view.get(), context, source);
        std::vector<std::string> names;
        if (Kit())
            for (const std::string& line : Kit()->GetLog()) names.push_back(line.substr(0, line.find('(')));
        return names;
    }
    std::string Line(const std::string& name) const {
        for (const std::string& line : Kit()->GetLog())
            if (line.rfind(name + "(", 0) == 0) return line;
        return std::string();
    }

    qv_image_test::HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
    qvImage* target = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
};

// Enabling and disabling touch the kit only on a change; a resize while enabled keeps the kit's exposure
// for the next automatic-exposure render; the initialisation passes the flags, the GPU count and the
// scene target.
TEST_F(KitRender, TheKitsLifeCycleFollowsEnablingAndResizing) {
    EXPECT_EQ(Kit(), nullptr) << "made at the first initialisation";
    system->Resize(renderer.get(), 64, 32);
    ASSERT_NE(Kit(), nullptr);
    EXPECT_EQ(Kit()->GetLog().front().find("Initialize(#1, 1, #2, 2, 2, 0x70060801, 2, 0, 3"), 0u) << Kit()->GetLog().front();
    Kit()->ClearLog();
    system->SetEnabled(renderer.get(), true, 0);
    EXPECT_TRUE(Kit()->GetLog().empty()) << "already enabled with a kit";
    system->SetEnabled(renderer.get(), false, 0);
    EXPECT_EQ(Kit()->GetLog(), (std::vector<std::string>{"UninitializeDeviceResources()"}));
    EXPECT_FALSE(system->IsEnabled());
    Kit()->ClearLog();
    system->Resize(renderer.get(), 64, 32);
    EXPECT_TRUE(Kit()->GetLog().empty()) << "a disabled system's resize leaves the kit alone";
    system->SetEnabled(renderer.get(), true, 0);
    Kit()->SetCurrentExposure(0.6f);
    system->Resize(renderer.get(), 64, 32);
    EXPECT_FLOAT_EQ(QV::YebisPostProcessSystem::GetSavedExposure(), 0.6f);

    Module("auto", "hdr_enabled = true\nenable_auto_exposure = true\n");
    QV::IPPContext* context = system->CreateContext("auto");
    Render(context);
    EXPECT_EQ(Line("SetToneMapping").find("SetToneMapping(0.600000024"), 0u) << Line("SetToneMapping");
    EXPECT_FLOAT_EQ(QV::YebisPostProcessSystem::GetSavedExposure(), -1.0f) << "consumed";
    system->DestroyContext(context);
}

namespace {
// A recording playing back with fixed recorded steps.
class PlayingBack : public QV::IReplayClock {
public:
    bool IsPlayingBack() const override { return true; }
    bool IsPaused() const override { return false; }
    float GetPlaybackSpeed() const override { return 1.0f; }
    void AdvancePlaybackClock(std::int32_t) override {}
    float GetRecordedValue(RecordedValue which) const override {
        return which == kRawStep ? raw : which == kSmoothedStep ? smoothed : 1.0f;
    }
    float raw = 0.0f;
    float smoothed = 0.0f;
};
}  // namespace

// The kit animates with the frame's step; while a recording plays back, with its recorded raw step. A step
// of 0, not a number, or of a stall (0.2 s and more) becomes a thirtieth of a second.
TEST_F(KitRender, TheFrameStepIsTheRecordedRawStepWhilePlayingBack) {
    Module("full", "hdr_enabled = true\n");
    QV::IPPContext* full = system->CreateContext("full");
    system->Resize(renderer.get(), 64, 32);
    struct Case {
        float raw, smoothed, expected;
    };
    QV::IReplayClock* previous = qv_Time_GetReplayClock();
    PlayingBack clock;
    qv_Time_SetReplayClock(&clock);
    for (const Case& c : {Case{0.05f, 0.02f, 0.05f}, Case{0.0f, 0.02f, 0.033333f}, Case{0.25f, 0.02f, 0.033333f},
                          Case{std::nanf(""), 0.02f, 0.033333f}}) {
        clock.raw = c.raw;
        clock.smoothed = c.smoothed;
        Render(full);
        const std::string line = Line("SetFrameStep");
        ASSERT_EQ(line.rfind("SetFrameStep(", 0), 0u);
        EXPECT_NEAR(std::strtof(line.c_str() + 13, nullptr), c.expected, 1e-6f) << c.raw;
    }
    qv_Time_SetReplayClock(previous);
    qv_Time_ResetClocks();  // steps of 30 ms
    Render(full);
    const std::string line = Line("SetFrameStep");
    EXPECT_NEAR(std::strtof(line.c_str() + 13, nullptr), 0.03f, 1e-6f) << "not playing back: the frame's own step";
    system->DestroyContext(full);
}

// HDR off in the script, or the system off, gives the plain copy and no kit call; on, the kit gets its
// settings in the fixed order and one ApplyEffects, and the heat-shimmer words are spent.
TEST_F(KitRender, TheRenderPushesTheScriptToTheKitInOrder) {
    Module("plain", "hdr_enabled = false\n");
    Module("full", "hdr_enabled = true\ndof_enabled = true\ndof_focus_distance = 0\nglare_shape = 'disable'\n"
                   "heathaze_enabled = true\nenable_auto_exposure = true\nenable_col_correction = true\n");
    QV::IPPContext* plain = system->CreateContext("plain");
    QV::IPPContext* full = system->CreateContext("full");
    static_cast<YebisPPContext*>(full)->GetScript()->meteringXyWidthHeight = qvV4{1, 2, 3, 4};
    system->Resize(renderer.get(), 64, 32);
    std::vector<std::string> calls = Render(plain);
    EXPECT_TRUE(calls.empty()) << "HDR off: the plain copy";

    const int haze[5] = {};
    system->SetHeatShimmerParticles(5, nullptr);
    calls = Render(full);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "SetActiveView");
    EXPECT_EQ(calls.back(), "ApplyEffects");
    const auto at = [&](const char* name) { return std::find(calls.begin(), calls.end(), name) - calls.begin(); };
    const std::vector<const char*> order = {"SetDestination", "SetEffectSource", "SetFrameStep", "SetDepthOfFieldEnable",
                                            "SetAntialiasEnable", "SetMotionBlurEnable", "SetToneMapping",
                                            "SetGlareShape", "SetLightShaftEnable", "SetHeatShimmerParticleEnable",
                                            "SetDepthFactorSource", "SetHueSaturationBrightness",
                                            "SetChromaticAberrationEnable", "ApplyEffects"};
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
    EXPECT_EQ(Line("SetActiveView"), "SetActiveView(0)") << "the HDR target is effect view 0";
    EXPECT_EQ(Line("SetFocus").find("SetFocus(0, "), 0u) << "a fixed focus at 0 is kept";
    EXPECT_EQ(Line("SetGlareShape"), "SetGlareShape(0)") << "\"disable\" turns glare off";
    EXPECT_EQ(Line("SetHeatShimmerParticleEnable"), "SetHeatShimmerParticleEnable(0)") << "no particle array";
    EXPECT_EQ(Line("SetMeteringArea"), "SetMeteringArea(0, 3, 4, 1, 2)") << "width and height first";
    EXPECT_EQ(Line("SetToneMapping").find("SetToneMapping(0.100000001"), 0u) << "the first automatic exposure";
    // The source and the depth reach the kit as their shader views: the kit numbers the two views as it
    // numbered them in the render.
    const std::string effectSource = Line("SetEffectSource");
    const std::string depthSource = Line("SetDepthFactorSource");
    qvImage* hdr = renderer->GetHdrTarget();
    const QV::Graphics::DepthStencil* depth = renderer->GetGBuffer().GetDepthStencil();
    ASSERT_TRUE(hdr && hdr->GetView() && depth && depth->GetShaderView());
    Kit()->SetWithHandles("Views", {hdr->GetView(), depth->GetShaderView()}, {});
    const std::string views = Kit()->GetLog().back();  // "Views(#a, #b)"
    const std::size_t comma = views.find(", ");
    ASSERT_NE(comma, std::string::npos);
    const std::string sourceView = views.substr(6, comma - 6);
    const std::string depthView = views.substr(comma + 2, views.size() - comma - 3);
    EXPECT_EQ(effectSource.rfind("SetEffectSource(" + sourceView + ", ", 0), 0u) << effectSource << " " << views;
    EXPECT_EQ(depthSource.rfind("SetDepthFactorSource(" + depthView + ", ", 0), 0u) << depthSource << " " << views;

    system->SetHeatShimmerParticles(5, haze);
    qvImage* other = qv_Image_Create(64, 32, 7, 0x82, "other source", nullptr);
    calls = Render(full, other);
    EXPECT_EQ(Line("SetActiveView"), "SetActiveView(1)") << "another source is effect view 1";
    EXPECT_EQ(Line("SetHeatShimmerParticleEnable"), "SetHeatShimmerParticleEnable(1)");
    EXPECT_EQ(system->GetHeatShimmerCount(), 0u) << "spent by the render";
    EXPECT_EQ(system->GetHeatShimmerData(), nullptr);
    qv_Image_Release(other);

    Kit()->SetInitializeResult(5);
    system->Resize(renderer.get(), 64, 32);
    calls = Render(full);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ApplyEffects"), 0) << "a kit that refused to start: the plain copy";
    Kit()->SetInitializeResult(0);
    system->DestroyContext(plain);
    system->DestroyContext(full);
}

// Anti-aliasing runs before the plain copy when the script asks for it, even with the system off.
TEST_F(KitRender, AntiAliasingPrecedesThePlainCopy) {
    const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
    qvD3D11VertexShader* shader = nullptr;
    ASSERT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &shader), QV_S_OK);
    auto effect = std::make_shared<QV::Graphics::Effect>("smaa");
    std::vector<QV::Graphics::Technique> techniques;
    for (const char* name : {"MSAA_edge_detection", "MSAA_blend_weight", "MSAA_blending"}) {
        QV::Graphics::Technique technique;
        technique.name = name;
        technique.hash = QV::Graphics::MakeTechniqueKey(name, QV::SmaaResources::kQuadFormat).hash;
        QV::Graphics::Pass pass;
        pass.vertexShader = shader;
        technique.passes.Append(pass);
        technique.built = true;
        techniques.push_back(technique);
    }
    effect->SetTechniques(techniques);
    QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(effect, "smaa");
    system->Resize(renderer.get(), 64, 32);
    ASSERT_NE(system->GetAntiAliasing(), nullptr);
    system->SetEnabled(renderer.get(), false, 0);
    Module("smooth", "aa_enabled = true\n");
    Module("rough", "aa_enabled = false\n");
    for (const char* name : {"smooth", "rough"}) {
        QV::IPPContext* context = system->CreateContext(name);
        graphics.Context()->SetCommandLogging(true);
        system->Render(renderer.get(), view.get(), context, nullptr);
        const std::vector<std::string> log = graphics.Context()->GetCommandLog();
        graphics.Context()->SetCommandLogging(false);
        graphics.Context()->ClearCommandLog();
        const auto passes = std::count(log.begin(), log.end(), std::string("Draw v=4 first=0"));
        EXPECT_EQ(passes, std::string(name) == "smooth" ? 3 : 0) << name;
        system->DestroyContext(context);
    }
    shader->Release();
}

// The camera history: the first render hands the kit the identity as previous matrix and the values
// SetViewport took from the camera; a viewport without a camera leaves the history alone.
TEST_F(KitRender, TheContextKeepsTheCameraHistory) {
    std::unique_ptr<QV::Lump> camera(QV::Lump::CreateCamera(nullptr, 45.0f));
    QV::Viewport viewport;
    QV::Viewport::Description description;
    description.width = 32;
    description.height = 32;
    description.camera = camera.get();
    viewport.Setup(description);
    auto* context = static_cast<YebisPPContext*>(system->CreateContext(nullptr));
    context->SetViewport(&viewport);
    const QV::Camera* lens = camera->GetObject()->AsCamera();
    EXPECT_FLOAT_EQ(context->GetCameraValues().fov, lens->GetFov());
    view->SetNearFar(0.5f, 500.0f);
    context->UpdateCameraHistory(*view);
    EXPECT_FLOAT_EQ(context->GetPreviousCameraValues().fov, lens->GetFov()) << "what SetViewport stored";
    EXPECT_FLOAT_EQ(context->GetPreviousCameraMatrix().m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(context->GetPreviousCameraMatrix().m[0][1], 0.0f) << "the identity";
    EXPECT_FLOAT_EQ(context->GetCameraValues().farPlane, 500.0f);
    context->UpdateCameraHistory(*view);
    EXPECT_FLOAT_EQ(context->GetPreviousCameraValues().farPlane, 500.0f);
    context->SetViewport(nullptr);
    view->SetNearFar(1.0f, 50.0f);
    context->UpdateCameraHistory(*view);
    EXPECT_FLOAT_EQ(context->GetCameraValues().farPlane, 500.0f) << "no viewport: the history stops";
    system->DestroyContext(context);
}

// A viewport that asks for a raw dump gets exactly one DDS file of the HDR source, named after the output
// target and the time of day, with the source's own format; the request is cleared and its other flags
// stay.
TEST_F(KitRender, ADumpRequestWritesOneDdsFileOfTheSource) {
    qv_test::TempFolder folder("qv_hdr_dump");
    ASSERT_FALSE(folder.Path().empty());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    Module("dump", "hdr_enabled = true\n");
    QV::IPPContext* context = system->CreateContext("dump");
    QV::Viewport viewport;
    viewport.SetFlags(QV::kQvViewportFlagRawHdrDump | QV::kQvViewportFlagClear);
    context->SetViewport(&viewport);
    Render(context);
    Render(context);
    std::filesystem::current_path(before);
    system->DestroyContext(context);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << "one dump per request";
    const std::string name = files[0].filename().string();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Raw_HDR_Dump_%llX_Time(",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(target)));
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ").dds") << name;
    const std::string bytes = qv_test::ReadAll(files[0]);
    ASSERT_GE(bytes.size(), 4u + 124u + 20u);
    EXPECT_EQ(bytes.substr(0, 4), "DDS ");
    std::uint32_t format = 0;
    std::memcpy(&format, bytes.data() + 128, 4);
    EXPECT_EQ(format, 10u) << "the HDR target's four 16-bit floats, as the DX10 extension names them";
    EXPECT_EQ(viewport.GetFlags(), QV::kQvViewportFlagClear);
}

}  // namespace qv_post_process_kit_test
