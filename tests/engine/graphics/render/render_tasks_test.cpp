// The render tasks of a view on the job system: what runs when the main thread drains the graphics queue
// and what waits for the frame flip, the veto and camera-less paths, the clear-only path while the display
// changes, the drain waiting for a capture held back on the worker, the pass order of a view, the shadow
// capture kinds signalling their fences, and the frame update running the renderer's render step.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_RenderTasks.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvD3D_ShaderContainer.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/shader_bytecode.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv_render_tasks_test {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ReadBack;

// A lump object that logs the lump it draws.
class LoggingObject : public QV::LumpObject {
public:
    explicit LoggingObject(std::vector<std::string>* log) : QV::LumpObject(2), m_log(log) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    void Draw(QV::Graphics::RenderContext*, QV::Graphics::DrawItem* item, QV::Graphics::RenderParameters*) override {
        m_log->push_back(item->lump->GetName());
    }

private:
    std::vector<std::string>* m_log;
};

// The job names the timeline saw since the last call. A worker records its job after the job's
// completion has run (which may already have let this thread go on), so wait for it first.
std::set<std::string> RanJobNames() {
    qv_Jobs_WaitAll(false);
    qvJobTimelineDrawing drawing;
    qv_JobTimeline_Draw(nullptr, 0.0f, &drawing);
    std::set<std::string> names;
    for (const qvJobTimelineText& text : drawing.legend_texts) names.insert(text.text.substr(0, text.text.find('(')));
    return names;
}

class RenderTasks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qv_Renderer_InstallMaker(); }
    static void TearDownTestSuite() { qv_GraphicSystem_SetRendererMaker(nullptr); }

    RenderTasks() : graphics(), processor(graphics.Context()) {
        qv_Jobs_Init(1, 0);
        qv_JobTimeline_ResetState();
        qv_JobTimeline_SetEnabled(true);
        renderer = qv_GetRenderer();
        renderer->SetCommandProcessor(&processor);
        renderer->SetScreenSize(64, 32);
        target = qv_Image_Create(64, 32, 7, 0x82, "view target", nullptr);
        depth = QV::GraphicSystem::Instance()->GetRenderDevice()->CreateDepthStencil({64, 32});
        view = std::make_unique<QV::Graphics::View>(QV::GraphicSystem::Instance()->GetRenderDevice(), target, depth);
        view->SetViewport(0, 0, 64, 32);
        material = new QV::Material("tasks");
        record.camera = &cameraLump;
        record.view = view.get();
        // The tasks draw through the test's processor (the display is not open).
        record.preRender = [this](QV::Renderer&, QV::RenderContext& context) {
            context.SetCommandProcessor(&processor);
            taken = &context;
            for (const auto& [bucket, name] : fill) AddLumpItem(context, bucket, name);
            return veto ? false : true;
        };
        record.postRender = [this](QV::Renderer&, QV::RenderContext&) { log.push_back("post-render"); };
    }
    ~RenderTasks() override {
        qv_Jobs_Shutdown();
        qv_Jobs_ResetState();
        qv_JobTimeline_ResetState();
        for (auto& lump : lumps) lump->SetObject(nullptr);
        qv_Material_Release(material);
        view.reset();
        if (depth) depth->Release();
        qv_Image_Release(target);
        graphics.Context()->ClearState();
    }
    void AddLumpItem(QV::RenderContext& context, int bucket, const std::string& name) {
        lumps.push_back(std::make_unique<QV::Lump>(name.c_str()));
        auto* object = new LoggingObject(&log);
        lumps.back()->SetObject(object);
        object->Release();
        QV::Graphics::BucketItem item;
        item.material = material;
        item.part = &part;
        item.lump = lumps.back().get();
        context.Add(bucket, item);
    }
    bool IsTaken(QV::RenderContext* context) const {
        std::atomic<bool>* flag = QV::GraphicSystem::Instance()->GetRenderContexts()->FlagOf(context);
        return flag && flag->load();
    }
    void RenderFrame() {
        QV::Graphics::ViewRecord* views[] = {&record};
        qv_Graphics_RenderViews(*renderer, views, 1);
    }
    float ConstantAt(std::size_t offset) const {
        float value = 0.0f;
        std::memcpy(&value, view->GetConstantBuffer().buffer->GetBytes().data() + offset, 4);
        return value;
    }

    HeadlessGraphics graphics;
    QV::Graphics::CommandProcessor processor;
    QV::Renderer* renderer = nullptr;
    qvImage* target = nullptr;
    QV::Graphics::DepthStencil* depth = nullptr;
    std::unique_ptr<QV::Graphics::View> view;
    QV::Lump cameraLump{"camera"};
    QV::Material* material = nullptr;
    QV::ModelPart part;
    QV::Graphics::ViewRecord record;
    std::vector<std::pair<int, std::string>> fill;
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<std::string> log;
    QV::RenderContext* taken = nullptr;
    bool veto = false;
};

// One view with a camera: the drain runs the preparation (constants written, with the view's own fog
// range), the frame flip runs the clear, the draws, the post-render callback and the release, in that
// order; every task kind ran under its name.
TEST_F(RenderTasks, AViewRunsItsPreparationAtTheDrainAndItsSubmissionAtTheFlip) {
    record.flags = QV::Graphics::kQvViewRecordClear | QV::Graphics::kQvViewportFlagFog;
    record.clearColour = 0xFF0000FF;
    record.lighting.fogStart = -5.0f;
    record.lighting.fogEnd = -4.95f;
    fill = {{QV::Graphics::kBucketOpaques, "opaque"}};
    RenderFrame();
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(IsTaken(taken));
    EXPECT_TRUE(log.empty()) << "nothing is drawn before the flip";
    EXPECT_TRUE(taken->GetCaptureFence().IsSignalled()) << "the capture ran and signalled";
    EXPECT_NEAR(ConstantAt(448), 10.0f, 1e-3f) << "1 / (end - start) with start 0 and end 0.1";
    EXPECT_NEAR(ConstantAt(452), 0.1f, 1e-6f);
    std::set<std::string> names = RanJobNames();
    for (const char* name : {"FilterLightsTask", "CaptureSceneTask", "Vt AsyncAgent", "PreprocessCapture", "PreprocessLights"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_FALSE(names.count("OrdinaryViewportRendering")) << "submission waits for the flip";

    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"opaque", "post-render"}));
    EXPECT_FALSE(IsTaken(taken)) << "the release task gave the context back";
    EXPECT_EQ(taken->GetViewRecord(), nullptr);
    names = RanJobNames();
    for (const char* name : {"ClearImage", "OrdinaryViewportRendering", "PostProcessViewport", "ReleaseContextTask",
                             "SignalRenderCompleteTask"})
        EXPECT_TRUE(names.count(name)) << name;
    const std::vector<std::uint8_t> texel = ReadBack(target->texture, 0);
    ASSERT_GE(texel.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(texel.begin(), texel.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF}))
        << "the view's target was cleared to its colour (red first in memory)";
}

// A post-process system that logs its runs and keeps what the last one was given.
class LoggingPostProcess final : public QV::PostProcessGenericInterface {
public:
    LoggingPostProcess(const QV::PostProcessSettings& settings, std::vector<std::string>* log)
        : PostProcessGenericInterface(settings), m_log(log) {}
    void Render(QV::Renderer*, QV::Graphics::View* view, QV::IPPContext* context, qvImage* source) override {
        m_log->push_back("post-process");
        lastView = view;
        lastContext = context;
        lastSource = source;
    }
    QV::IPPContext* CreateContext(const char*) override { return &m_context; }
    void DestroyContext(QV::IPPContext*) override {}
    void Resize(QV::Renderer*, std::uint32_t, std::uint32_t) override {}
    void PrepareAmbientOcclusion(QV::Renderer*, QV::Viewport*) override {}
    void SetEnabled(QV::Renderer*, bool, int) override {}

    QV::Graphics::View* lastView = nullptr;
    QV::IPPContext* lastContext = nullptr;
    qvImage* lastSource = reinterpret_cast<qvImage*>(1);

private:
    std::vector<std::string>* m_log;
    QV::SimplePPContext m_context;
};

// A view with a post-process context is post-processed from the HDR target (a null source) after its
// draws and before its post-render callback; without one it is not. Motion blur makes the opaques write
// velocities except for views with flag 0x40000, and a deferred view hands its G-buffer's third image
// over as the velocity image.
TEST_F(RenderTasks, ThePostProcessRunsOverTheViewsContextAndTakesItsVelocities) {
    QV::PostProcessSettings settings;
    settings.enabled = true;
    auto post = std::make_shared<LoggingPostProcess>(settings, &log);
    ASSERT_TRUE(QV::GraphicSystem::Instance()->SetPostProcessSystem(post));
    record.postProcess = post->CreateContext(nullptr);
    fill = {{QV::Graphics::kBucketOpaques, "opaque"}};
    RenderFrame();
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"opaque", "post-process", "post-render"}));
    EXPECT_EQ(post->lastView, view.get());
    EXPECT_EQ(post->lastContext, record.postProcess);
    EXPECT_EQ(post->lastSource, nullptr);

    QV::RenderContext context;
    context.SetViewRecord(&record);
    EXPECT_EQ(renderer->VelocityFlag(context), 1);
    record.flags |= QV::Graphics::kQvViewRecordKeepCapture;
    EXPECT_EQ(renderer->VelocityFlag(context), 0) << "flag 0x40000 keeps the view out of the velocity output";
    record.flags &= ~QV::Graphics::kQvViewRecordKeepCapture;

    renderer->InitDeviceResources();
    ASSERT_TRUE(renderer->IsDeferredShading());
    record.postProcess = nullptr;
    log.clear();
    RenderFrame();
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"opaque", "post-render"})) << "no context, no post-processing";
    ASSERT_NE(renderer->GetGBuffer().GetTarget(2), nullptr);
    EXPECT_EQ(post->GetVelocityImage(), renderer->GetGBuffer().GetTarget(2));
    post->SetVelocityImage(nullptr);
}

// The view constants task: the view's own fog range (start at least 0, end at least start + 0.1) with
// flag 0x10, the far range 1000000..1000001 without it.
TEST_F(RenderTasks, TheConstantsTaskTakesTheFogRangeFromTheViewFlags) {
    struct Case {
        std::uint32_t flags;
        float start, end;
        float reciprocal, storedEnd;
    } cases[] = {
        {QV::Graphics::kQvViewportFlagFog, -5.0f, -4.95f, 10.0f, 0.1f},
        {QV::Graphics::kQvViewportFlagFog, 10.0f, 30.0f, 0.05f, 30.0f},
        {0, 10.0f, 30.0f, 1.0f, 1000001.0f},
    };
    for (const Case& c : cases) {
        record.flags = c.flags;
        record.lighting.fogStart = c.start;
        record.lighting.fogEnd = c.end;
        RenderFrame();
        qv_Jobs_FlipFrame(nullptr);
        EXPECT_NEAR(ConstantAt(448), c.reciprocal, 1e-3f) << c.flags << " " << c.start;
        EXPECT_NEAR(ConstantAt(452), c.storedEnd, 1e-3f) << c.flags << " " << c.start;
    }
}

// A veto queues nothing and leaves the context with the callback; a view without a camera only gives its
// context back at the flip; a disabled view is not rendered at all.
TEST_F(RenderTasks, VetoedAndCameralessViewsQueueNoWork) {
    veto = true;
    fill = {{QV::Graphics::kBucketOpaques, "opaque"}};
    RenderFrame();
    qv_Jobs_FlipFrame(nullptr);
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(IsTaken(taken)) << "the callback owns the vetoed context";
    EXPECT_TRUE(log.empty());
    QV::GraphicSystem::Instance()->ReleaseTaskContext(taken);

    veto = false;
    taken = nullptr;
    record.camera = nullptr;
    RenderFrame();
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(IsTaken(taken));
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_FALSE(IsTaken(taken));
    EXPECT_TRUE(log.empty()) << "no draw and no post-render";
    const std::set<std::string> names = RanJobNames();
    EXPECT_TRUE(names.count("ReleaseContextTask"));
    EXPECT_FALSE(names.count("CaptureSceneTask"));

    taken = nullptr;
    record.enabled = false;
    RenderFrame();
    EXPECT_EQ(taken, nullptr) << "no enabled view: nothing is queued";
}

// Drawn now (a scene inside a 2D list): the whole chain runs before the call returns, without a job or a
// flip, and the context is back in the pool; a view without a camera takes no context and draws nothing.
TEST_F(RenderTasks, AViewDrawnNowRunsItsWholeChainBeforeReturning) {
    record.flags = QV::Graphics::kQvViewRecordClear;
    record.clearColour = 0xFF0000FF;
    fill = {{QV::Graphics::kBucketOpaques, "opaque"}, {QV::Graphics::kBucketOpaquesUnlit, "unlit"}};
    ASSERT_TRUE(qv_Graphics_RenderViewNow(*renderer, record));
    EXPECT_EQ(log, (std::vector<std::string>{"opaque", "unlit", "post-render"}));
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(IsTaken(taken)) << "the context went back at the end";
    EXPECT_TRUE(RanJobNames().empty()) << "nothing was queued";
    const std::vector<std::uint8_t> texel = ReadBack(target->texture, 0);
    ASSERT_GE(texel.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(texel.begin(), texel.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF}));

    log.clear();
    taken = nullptr;
    record.camera = nullptr;
    EXPECT_FALSE(qv_Graphics_RenderViewNow(*renderer, record));
    EXPECT_EQ(taken, nullptr);
    EXPECT_TRUE(log.empty());
}

// While a full-screen switch is pending, the view is only cleared (to 0) and released.
TEST_F(RenderTasks, APendingDisplaySwitchOnlyClearsTheView) {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    processor.ClearRenderTargets(target, white, -1);
    QV::GraphicSystem::Instance()->GetDisplayTarget().SetFullScreen(false);
    record.clearColour = 0xFFFFFFFF;
    fill = {{QV::Graphics::kBucketOpaques, "opaque"}};
    RenderFrame();
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(IsTaken(taken));
    const std::vector<std::uint8_t> texel = ReadBack(target->texture, 0);
    ASSERT_GE(texel.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(texel.begin(), texel.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    const std::set<std::string> names = RanJobNames();
    EXPECT_TRUE(names.count("ClearImage"));
    EXPECT_FALSE(names.count("CaptureSceneTask"));
    EXPECT_FALSE(names.count("OrdinaryViewportRendering"));
}

// With the only worker held by a gate, the view's capture waits behind it, so the drain blocks in
// "PreprocessCapture" on the capture fence until a helper thread opens the gate.
TEST_F(RenderTasks, TheDrainWaitsForACaptureHeldBackOnTheWorker) {
    ASSERT_EQ(qv_Jobs_GetStartedWorkerCount(), 1);
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        std::atomic<bool> holding{false};
    } gate;
    Gate* g = &gate;
    qv_Jobs_SubmitShared([g] {
        g->holding = true;
        std::unique_lock<std::mutex> hold(g->lock);
        g->opened.wait(hold, [g] { return g->open; });
    }, "gate", 1);
    std::atomic<QV::RenderContext*> context{nullptr};
    record.preRender = [this, &context](QV::Renderer&, QV::RenderContext& c) {
        c.SetCommandProcessor(&processor);
        taken = &c;
        context = &c;
        return true;
    };
    std::atomic<int> blockedSeen{0};
    std::thread opener([&] {
        // Bounded, so that a drain that does not wait fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto waiting = [&] { return std::chrono::steady_clock::now() < deadline; };
        while ((!context.load() || !gate.holding) && waiting()) std::this_thread::yield();
        // The main thread is inside the drain, parked on the capture fence.
        while (context.load() && context.load()->GetCaptureFence().GetBlockedWaiters() == 0 && waiting())
            std::this_thread::yield();
        if (context.load()) blockedSeen = context.load()->GetCaptureFence().GetBlockedWaiters();
        {
            std::lock_guard<std::mutex> hold(gate.lock);
            gate.open = true;
        }
        gate.opened.notify_all();
    });
    RenderFrame();
    opener.join();
    EXPECT_GE(blockedSeen.load(), 1);
    EXPECT_TRUE(taken->GetCaptureFence().IsSignalled());
    EXPECT_TRUE(RanJobNames().count("PreprocessCapture"));
    qv_Jobs_FlipFrame(nullptr);
}

// The view's passes in order: opaques, decals and unsorted alpha, unlit opaques, translucents before the
// refraction, refractive items, translucents after it, the half-resolution list, poly-lines.
TEST_F(RenderTasks, AViewsPassesRunInTheFrameOrder) {
    using namespace QV::Graphics;
    fill = {{kBucketPolyLines, "poly"},        {kBucketTranslucentHalf, "half"}, {kBucketRefractive, "refractive"},
            {kBucketTranslucentFirst, "pre"},  {kBucketTranslucentFirst, "post"}, {kBucketOpaquesUnlit, "unlit"},
            {kBucketNoSortAlpha, "alpha"},     {kBucketProjectedDecal, "decal"},  {kBucketOpaques, "opaque"}};
    record.preRender = [this](QV::Renderer&, QV::RenderContext& context) {
        context.SetCommandProcessor(&processor);
        taken = &context;
        for (const auto& [bucket, name] : fill) AddLumpItem(context, bucket, name);
        // The refractive surface is the plane y = 0 (identity world matrix) under the camera; "pre" lies
        // below it and so draws before the refraction copy, "post" above it.
        for (auto& lump : lumps) {
            const std::string name = lump->GetName();
            if (name == "pre") lump->worldBounds = qvBox{{-1, -3, -1}, {1, -1, 1}};
            if (name == "post") lump->worldBounds = qvBox{{-1, 1, -1}, {1, 3, 1}};
        }
        return true;
    };
    cameraLump.worldMatrix.m[3][1] = 10.0f;
    const std::vector<std::string> order = {"opaque", "decal", "alpha", "unlit", "pre", "refractive", "post", "half",
                                            "poly", "post-render"};
    RenderFrame();
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(log, order) << "forward";

    // Deferred: the same order, and the lighting resolve leaves the G-buffer unbound for the later passes.
    renderer->InitDeviceResources();
    ASSERT_TRUE(renderer->IsDeferredShading());
    log.clear();
    RenderFrame();
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(log, order) << "deferred";
    EXPECT_FALSE(renderer->IsGBufferBound());
}

// The refractive pass samples a copy of the HDR target made just before it, only when the view has
// refractive items; the copy stays the same image when the screen changes size (see-through materials
// bind it once).
TEST_F(RenderTasks, TheRefractionCopyIsMadeOnlyForRefractiveItems) {
    renderer->InitDeviceResources();
    ASSERT_TRUE(renderer->IsDeferredShading());
    qvImage* copy = renderer->GetRefractionCopy();
    ASSERT_NE(copy, nullptr);
    qvD3D11DeviceContext* device = graphics.Context();
    std::uint32_t copies[2] = {};
    for (const bool refractive : {false, true}) {
        fill = {{QV::Graphics::kBucketOpaques, "opaque"}};
        if (refractive) fill.push_back({QV::Graphics::kBucketRefractive, "refractive"});
        device->ResetCallCounts();
        RenderFrame();
        qv_Jobs_FlipFrame(nullptr);
        copies[refractive] = device->GetCallCount("CopySubresourceRegion");
    }
    EXPECT_EQ(copies[1], copies[0] + 1) << "one copy, for the frame with a refractive item";

    renderer->SetScreenSize(32, 16);
    EXPECT_EQ(renderer->GetRefractionCopy(), copy) << "one image object";
    EXPECT_EQ(copy->width.load(), 32);
    EXPECT_EQ(copy->height.load(), 16);
}

// The half-resolution list draws into the half-size target alone, over a viewport of half the view's
// (odd sides rounded down), cleared first; the view's viewport comes back for what follows.
TEST_F(RenderTasks, TheHalfResolutionListDrawsIntoTheClearedHalfTarget) {
    using namespace QV::Graphics;
    fill = {{kBucketTranslucentHalf, "half"}, {kBucketPolyLines, "poly"}};
    view->SetViewport(0, 0, 63, 31);
    // The composition effect that scales the half-size result up over the HDR target: one pass.
    const std::vector<std::uint8_t> code = qv_test::ShaderBytecode(kQvD3D11ProgramVertex);
    qvD3D11VertexShader* shader = nullptr;
    ASSERT_EQ(graphics.Device()->CreateVertexShader(code.data(), code.size(), &shader), QV_S_OK);
    auto composition = std::make_shared<Effect>("particle_composition");
    Technique upscale;
    Pass pass;
    pass.vertexShader = shader;
    upscale.passes.Append(pass);
    upscale.hash = MakeTechniqueKey("upscale_particles", 0).hash;
    upscale.built = true;
    composition->GetTechniqueList().map.emplace(upscale.hash, upscale);
    QV::GraphicSystem::Instance()->GetEffectLibrary()->AddEffect(composition, "particle_composition");
    renderer->LoadUtilityEffects();
    graphics.Context()->SetCommandLogging(true);
    RenderFrame();
    qv_Jobs_FlipFrame(nullptr);
    const std::vector<std::string> commands = graphics.Context()->GetCommandLog();
    graphics.Context()->SetCommandLogging(false);
    EXPECT_EQ(log, (std::vector<std::string>{"half", "poly", "post-render"}));
    const auto half = std::find(commands.begin(), commands.end(), "RSSetViewports 0.000000 0.000000 31.000000 15.000000");
    ASSERT_NE(half, commands.end());
    const auto clear = std::find_if(half, commands.end(), [](const std::string& c) { return c.rfind("ClearRenderTargetView", 0) == 0; });
    const auto restored = std::find(half, commands.end(), "RSSetViewports 0.000000 0.000000 63.000000 31.000000");
    EXPECT_LT(clear, restored);
    EXPECT_NE(restored, commands.end());
    // Back on the HDR target, one screen-covering triangle composites the half-size result.
    const auto composite = std::find(restored, commands.end(), "Draw v=3 first=0");
    EXPECT_NE(composite, commands.end());
    EXPECT_EQ(composition->GetImage(0), renderer->GetHalfResolutionView()->GetTarget(0)) << "it samples the half target";
    composition->ClearBindings();
    composition->GetTechniqueList().map.clear();
    shader->Release();
}

// The flip on a worker: the main thread goes on once the frame queues are switched, but the next frame's
// preparation (its drain holds the graphics-device lock) waits until the worker has run every submission
// task of the frame before, so the two never interleave.
TEST_F(RenderTasks, AFlipOnAWorkerNeverInterleavesWithTheNextFramesPreparation) {
    static const qvJobsGraphicsLock kLock = {
        [] { qv_Graphics_Lock(); }, qv_Graphics_Unlock, [] { return qv_Graphics_LockOwner() == std::this_thread::get_id(); }};
    qv_Jobs_SetGraphicsLock(&kLock);
    std::mutex logLock;
    std::vector<std::string> stamped;
    record.postRender = [&](QV::Renderer&, QV::RenderContext&) {
        std::lock_guard<std::mutex> hold(logLock);
        stamped.push_back("submit");
    };
    struct Prep {
        std::mutex* lock;
        std::vector<std::string>* out;
        int frame;
        void operator()() const {
            std::lock_guard<std::mutex> hold(*lock);
            out->push_back("prepare " + std::to_string(frame));
        }
    };
    constexpr int kFrames = 4;
    for (int frame = 1; frame <= kFrames; ++frame) {
        qv_Jobs_SubmitImmediate(Prep{&logLock, &stamped, frame}, "test preparation");
        RenderFrame();
        qv_System_ServiceFrame(true);
    }
    qv_Jobs_WaitAll(false);  // the last flip has run its queue
    qv_Jobs_SetGraphicsLock(nullptr);
    std::lock_guard<std::mutex> hold(logLock);
    std::vector<std::string> expected;
    for (int frame = 1; frame <= kFrames; ++frame) {
        expected.push_back("prepare " + std::to_string(frame));
        expected.push_back("submit");
    }
    EXPECT_EQ(stamped, expected) << "each frame's submission ran before the next frame's preparation";
}

// A streamer loader that counts the agent passes (each pass updates every layer's loader once).
class CountingLoader : public QV::CVtPageLoader {
public:
    CountingLoader(std::uint32_t layer, std::atomic<int>* updates)
        : CVtPageLoader(nullptr, "VT", "E", layer, true), m_updates(updates) {}
    QV::VtLoadHandlerRef GetHandler(std::uint32_t, QV::BatchContext*) override { return {}; }
    void Update() override { ++*m_updates; }

private:
    std::atomic<int>* m_updates;
};

// The texture streamer through the frame: each view's preparation starts its page job, and the frame's
// render-complete signal runs its per-frame update (its feedback ring moves on).
TEST_F(RenderTasks, TheStreamerRunsItsPageJobAndItsFrameUpdateThroughTheFrame) {
    qv_Vt_CreateManager();
    QV::CVtManager* streamer = qv_Vt_GetManager();
    ASSERT_NE(streamer, nullptr);
    std::atomic<int> updates{0};
    std::array<std::unique_ptr<QV::VtLayerLoader>, QV::kVtLayerCount> providers;
    for (std::uint32_t layer = 0; layer < QV::kVtLayerCount; ++layer) {
        providers[layer] = std::make_unique<QV::VtLayerLoader>();
        providers[layer]->Adopt(nullptr, std::make_unique<CountingLoader>(layer, &updates), 64, 64, 2, 128, 4);
    }
    QV::VtSettings settings;
    settings.analysisWidth = 64;
    settings.analysisHeight = 16;
    settings.cacheColumns = settings.cacheRows = 2;  // a small page cache
    ASSERT_EQ(streamer->Configure(settings, std::move(providers)), 0);
    const int ring = streamer->GetAnalysis()->GetCurrent();

    RenderFrame();
    qv_Jobs_WaitAll(false);
    EXPECT_EQ(updates.load(), static_cast<int>(QV::kVtLayerCount)) << "one page job ran";
    EXPECT_EQ(streamer->GetAnalysis()->GetCurrent(), ring) << "the frame update waits for the frame's end";
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(streamer->GetAnalysis()->GetCurrent(), (ring + 1) % QV::VtFeedbackSource::kSlots);

    // With no view enabled the frame update runs at once.
    record.enabled = false;
    RenderFrame();
    EXPECT_EQ(streamer->GetAnalysis()->GetCurrent(), (ring + 2) % QV::VtFeedbackSource::kSlots);
    streamer->Reset();
    qv_Vt_DestroyManager();
}

// A shadow capture that throws is reported and still signals its fence; one that depends on an
// unsignalled fence waits for it.
TEST_F(RenderTasks, ShadowCapturesAlwaysSignalTheirFences) {
    QV::GraphicsFence done;
    const std::uint32_t failed = qv_Graphics_GetFailedCaptureCount();
    qv_Graphics_QueueCaptureShadowTask([] { throw std::runtime_error("bad caster"); }, "CaptureShadowTask", nullptr, &done);
    done.Wait();
    EXPECT_TRUE(done.IsSignalled());
    EXPECT_EQ(qv_Graphics_GetFailedCaptureCount(), failed + 1);

    QV::GraphicsFence before, after, filtered;
    std::atomic<bool>* ran = new std::atomic<bool>(false);
    qv_Graphics_QueueCaptureShadowTask([ran] { ran->store(true); }, "CaptureShadowTask", &before, &after);
    qv_Graphics_QueueFilterCasterLumpsTask([] { return true; }, &filtered);
    filtered.Wait();
    EXPECT_FALSE(after.IsSignalled()) << "the dependent capture waits for its fence";
    before.Signal();
    after.Wait();
    EXPECT_TRUE(ran->load());
    delete ran;

    std::vector<std::string>* out = &log;
    qv_Graphics_QueueClearShadowMapTask([out] { out->push_back("clear"); }, "ClearShadowMapTask");
    qv_Graphics_QueueRenderShadowTask([out] { out->push_back("render"); }, "RenderShadowTask", nullptr);
    EXPECT_TRUE(log.empty());
    qv_Jobs_FlipFrame(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"clear", "render"}));
    // A waiter may return while the worker is still inside the signal: the fences outlive the jobs.
    qv_Jobs_WaitAll(false);
}

// The graphics frame update runs the renderer's render step once a device exists: the frame counts on.
TEST_F(RenderTasks, TheFrameUpdateRunsTheRenderStep) {
    const std::uint32_t frames = renderer->GetFrameCounter();
    qv_Graphics_FrameUpdate(true);
    EXPECT_EQ(renderer->GetFrameCounter(), frames + 1);
    EXPECT_EQ(renderer->GetInstanceStreamPool().GetRegionIndex(), 1u) << "the rings moved on";
}

}  // namespace qv_render_tasks_test
