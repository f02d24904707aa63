// The render tasks of a view, the frame's render entry and the shadow task kinds.
#include "engine/graphics/render/qv_RenderTasks.h"
#include "engine/graphics/device/qv_PassTimer.h"

#include <atomic>
#include <exception>

#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_FrameCapture.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_RenderListSort.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_SceneCapture.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/graphics/render/vt/qv_VtPageUse.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

using QV::RenderContext;
using QV::Renderer;
using QV::Graphics::ViewRecord;

std::atomic<std::uint32_t> g_failedCaptures{0};

constexpr const char* kFilterLights = "FilterLightsTask";
constexpr const char* kClearImage = "ClearImage";
constexpr const char* kCaptureScene = "CaptureSceneTask";
constexpr const char* kVtAsyncAgent = "Vt AsyncAgent";
constexpr const char* kPreprocessCapture = "PreprocessCapture";
constexpr const char* kPreprocessLights = "PreprocessLights";
constexpr const char* kOrdinaryViewport = "OrdinaryViewportRendering";
constexpr const char* kPostProcessViewport = "PostProcessViewport";
constexpr const char* kReleaseContext = "ReleaseContextTask";
constexpr const char* kSignalRenderComplete = "SignalRenderCompleteTask";

// ---- Task bodies (payloads of a few pointers, stored inline in the job records) ---------------------

// The view's constant block: its camera rows, and its ambient and fog in linear light.
struct ViewConstantsTask {
    ViewRecord* view;
    Renderer* renderer;
    void operator()() const {
        QV::Graphics::CommandProcessor* processor = renderer->GetCommandProcessor();
        if (!view->enabled || !view->view || !processor) return;
        QV::Graphics::ViewportLighting lighting = view->lighting;
        lighting.flags = view->flags;
        view->view->MarkDirty();
        view->view->UpdateConstantsForViewport(*processor, lighting);
    }
};

// The lights of the view's world that reach it.
struct FilterLightsTask {
    ViewRecord* view;
    Renderer* renderer;
    void operator()() const { qv_Graphics_FilterViewLights(*renderer, *view); }
};

struct ClearView {
    ViewRecord* view;
    std::uint32_t value;
    QV::Graphics::CommandProcessor* processor;
    void operator()() const {
        if (view->view && processor) view->view->Clear(*processor, value);
        // The renderer's profiling vocabulary is its pass timer, whose brackets are passes: a clear is part
        // of the pass that follows it and puts no marker of its own (the marker's use is ours to choose).
    }
};

// The view's world captured into the context's buckets.
struct CaptureSceneTask {
    Renderer* renderer;
    RenderContext* context;
    bool lighting;
    void operator()() const {
        // left out(graphics/render): the lighting flag merged into the capture flags: a capture keeps no
        // flags word, and nothing says what the deferred light renderer would do with the flag.
        qv_Graphics_CaptureScene(*renderer, *context);
    }
};

// The texture streamer's page job, started unless one runs.
struct VtAsyncAgent {
    Renderer* renderer;
    void operator()() const {
        if (QV::CVtManager* streamer = qv_Vt_GetManager()) streamer->KickAgent();
    }
};

struct PreprocessCapture {
    Renderer* renderer;
    RenderContext* context;
    void operator()() const {
        // The captured items sorted, the translucent lists split at the refractive planes.
        QV::Graphics::SortRenderLists(*context);
        // The sorted buckets become the view's draw commands (instanced runs where they batch).
        if (context->GetViewRecord()) renderer->PrepareViewDraws(*context);
    }
};

struct PreprocessLights {
    Renderer* renderer;
    ViewRecord* view;
    void operator()() const {
        // The owner's light list, or the world's lights that the view's light filter kept.
        renderer->CollectLights(*view);
    }
};

struct OrdinaryViewportRendering {
    Renderer* renderer;
    RenderContext* context;
    void operator()() const { qv_Graphics_DrawViewPasses(*renderer, *context); }
};

struct PostProcessViewport {
    Renderer* renderer;
    RenderContext* context;
    void operator()() const {
        ViewRecord* view = context->GetViewRecord();
        const QV::Graphics::PassScope timed(QV::Graphics::RenderPass::Post);
        if (view && view->postProcess) {
            // The HDR target (a null source) post-processed into the view's targets.
            if (QV::PostProcessGenericInterface* post = qv_PostProcess_Get()) post->Render(renderer, view->view, view->postProcess, nullptr);
        }
        if (view && view->postRender) view->postRender(*renderer, *context);
    }
};

struct ReleaseContextTask {
    RenderContext* context;
    void operator()() const {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        if (use) use->ReleaseTaskContext(context);
    }
};

// The frame's views are drawn: the texture streamer applies its finished loads and moves its feedback
// ring on (before the next frame starts its page job).
struct SignalRenderCompleteTask {
    Renderer* renderer;
    void operator()() const {
        if (QV::CVtManager* streamer = qv_Vt_GetManager()) streamer->FrameUpdate();
    }
};

bool DisplayChangePending(QV::GraphicSystem& system) {
    const QV::Graphics::DisplayTarget& target = system.GetDisplayTarget();
    return target.IsSwitchPending() || target.IsResizePending();
}

}  // namespace

namespace qv_rendertasks_internal {
void ReportFailedCapture(const char* name) {
    g_failedCaptures.fetch_add(1, std::memory_order_relaxed);
    qv_Log("render task '%s' failed; its fence is signalled", name ? name : "capture");
}
}  // namespace qv_rendertasks_internal

std::uint32_t qv_Graphics_GetFailedCaptureCount() { return g_failedCaptures.load(std::memory_order_relaxed); }

QV::RenderContext* qv_Graphics_RenderView(QV::Renderer& renderer, QV::Graphics::ViewRecord& view) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use) return nullptr;
    // 1. The context, with the view and its record.
    RenderContext* context = use->AcquireTaskContext();
    if (!context) return nullptr;
    context->SetViewRecord(&view);
    context->SetView(view.view);
    // 2. A veto hands the context over to the callback.
    if (view.preRender && !view.preRender(renderer, *context)) return context;
    // 3. Nothing to look through: the context goes back at the end of the frame.
    if (!view.camera) {
        qv_Jobs_SubmitFrame(ReleaseContextTask{context}, kReleaseContext);
        return context;
    }
    // 4. Constants and light filtering.
    qv_Jobs_SubmitImmediate(ViewConstantsTask{&view, &renderer}, nullptr);
    qv_Jobs_SubmitImmediate(FilterLightsTask{&view, &renderer}, kFilterLights);
    // 5. A display about to change only gets cleared.
    if (DisplayChangePending(*use.Get())) {
        qv_Jobs_SubmitFrame(ClearView{&view, 0, context->GetCommandProcessor()}, kClearImage);
        qv_Jobs_SubmitFrame(ReleaseContextTask{context}, kReleaseContext);
        return context;
    }
    if (view.flags & QV::Graphics::kQvViewRecordClear)
        qv_Jobs_SubmitFrame(ClearView{&view, view.clearColour, context->GetCommandProcessor()}, kClearImage);
    // 6. Unless the view keeps last frame's (kQvViewRecordKeepCapture), its capture filter prepares this
    //    frame's capture (the occlusion filter runs the view's query), before any capture task of the view.
    //    left out(graphics/render): the capture setup's batch registry: no capture setup is described as
    //    keeping anything in it, so there is nothing to hand it.
    if (!(view.flags & QV::Graphics::kQvViewRecordKeepCapture) && view.world && view.view) {
        if (QV::ICaptureFilter* filter = renderer.GetCaptureFilter(view.world))
            filter->Preprocess(QV::qv_CaptureRequest_FromView(*view.view, static_cast<std::int32_t>(QV::Graphics::qv_RenderLists_ModeOfView(view.flags))));
    }
    // 7. The rasterizer set of the camera's winding.
    //    left out(graphics/render): the capture setup's GPU buffer and data pointer stored in the context:
    //    no capture setup is described with per-lump data, so neither exists.
    context->SetRasterizerSet(renderer.GetRasterizerSet(view.swappedWinding ? 1 : 0));
    QV::GraphicsFence* capture = &context->GetCaptureFence();
    capture->Reset();
    // The world's lights get their shadow maps for this view; their shadow tasks are queued ahead of the
    // view's own, so the atlases are drawn before the view's lighting reads them.
    renderer.UpdateShadowLights(view);
    // 8. The capture, in parallel with other views'.
    qv_Jobs_SubmitSharedWithCompletion(qv_rendertasks_internal::GuardedCapture<CaptureSceneTask>{{&renderer, context, renderer.IsLightingEnabled()}, kCaptureScene},
                                       QV::onCompletionDelegate{capture}, kCaptureScene, 1);
    // 9. Preparation after the capture; drawing and post-processing at the end of the frame.
    qv_Jobs_SubmitImmediate(VtAsyncAgent{&renderer}, kVtAsyncAgent);
    qv_Jobs_SubmitImmediate(PreprocessCapture{&renderer, context}, kPreprocessCapture, capture);
    qv_Jobs_SubmitImmediate(PreprocessLights{&renderer, &view}, kPreprocessLights);
    qv_Jobs_SubmitFrame(OrdinaryViewportRendering{&renderer, context}, kOrdinaryViewport);
    qv_Jobs_SubmitFrame(PostProcessViewport{&renderer, context}, kPostProcessViewport);
    // 10. The context comes back after the view's draws.
    qv_Jobs_SubmitFrame(ReleaseContextTask{context}, kReleaseContext);
    return context;
}

bool qv_Graphics_RenderViewNow(QV::Renderer& renderer, QV::Graphics::ViewRecord& view) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !view.camera || !view.view) return false;
    // Never waits for a context: this runs inside the frame's submission, which is what gives them back.
    RenderContext* context = use->TryAcquireTaskContext();
    if (!context) return false;
    context->SetViewRecord(&view);
    context->SetView(view.view);
    if (view.preRender && !view.preRender(renderer, *context)) return true;
    qvGraphicsLockScope lock;
    if (!context->GetCommandProcessor()) context->SetCommandProcessor(renderer.GetCommandProcessor());
    ViewConstantsTask{&view, &renderer}();
    FilterLightsTask{&view, &renderer}();
    if (view.flags & QV::Graphics::kQvViewRecordClear)
        ClearView{&view, view.clearColour, context->GetCommandProcessor()}();
    if (!(view.flags & QV::Graphics::kQvViewRecordKeepCapture) && view.world) {
        if (QV::ICaptureFilter* filter = renderer.GetCaptureFilter(view.world)) {
            const auto mode = static_cast<std::int32_t>(QV::Graphics::qv_RenderLists_ModeOfView(view.flags));
            filter->Preprocess(QV::qv_CaptureRequest_FromView(*view.view, mode));
        }
    }
    context->SetRasterizerSet(renderer.GetRasterizerSet(view.swappedWinding ? 1 : 0));
    // The world's shadow maps are drawn by tasks of the frame queue, which this frame has already run: a
    // scene drawn now is lit without them.
    qv_rendertasks_internal::GuardedCapture<CaptureSceneTask>{{&renderer, context, true}, kCaptureScene}();
    PreprocessCapture{&renderer, context}();
    PreprocessLights{&renderer, &view}();
    OrdinaryViewportRendering{&renderer, context}();
    PostProcessViewport{&renderer, context}();
    ReleaseContextTask{context}();
    return true;
}

void qv_Graphics_RenderViews(QV::Renderer& renderer, QV::Graphics::ViewRecord* const* views, std::size_t count) {
    QV_ASSERT_MSG(count == 0 || views, "the views are given with their count");
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use) return;
    bool anyEnabled = false;
    for (std::size_t i = 0; i < count; ++i) anyEnabled = anyEnabled || (views[i] && views[i]->enabled);
    if (!anyEnabled) {
        qvGraphicsLockScope lock;
        // The back buffer as the only target, through the processor so that its cache knows what the
        // clear clears.
        QV::Graphics::DisplayTarget& display = use->GetDisplayTarget();
        if (QV::Graphics::CommandProcessor* processor = display.GetCommandProcessor(); processor && display.GetBackBufferView()) {
            qvD3D11RenderTargetView* backBuffer = display.GetBackBufferView();
            processor->SetRenderTargets(1, &backBuffer, nullptr);
            constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            processor->ClearBoundRenderTargets(kBlack);
        }
        if (QV::CVtManager* streamer = qv_Vt_GetManager()) streamer->FrameUpdate();
        return;
    }
    // The dynamic cube maps' faces first: the views' reflections read them.
    qv_DynamicCubeMaps_UpdateAll(renderer);
    for (std::size_t i = 0; i < count; ++i) {
        if (views[i] && views[i]->enabled) qv_Graphics_RenderView(renderer, *views[i]);
    }
    qv_Jobs_SubmitFrame(SignalRenderCompleteTask{&renderer}, kSignalRenderComplete);
    // The preparation tasks run now, each after its view's capture.
    qv_Jobs_RunImmediate();
}

void qv_Graphics_DrawViewPasses(QV::Renderer& renderer, QV::RenderContext& context) {
    QV::Graphics::CommandProcessor* processor = context.GetCommandProcessor();
    const ViewRecord* view = context.GetViewRecord();
    if (!processor || !view || !context.GetView()) return;
    // A frame with a view drawn in it shows a picture, not the cleared back buffer.
    qv_Graphics_NoteFramePicture();
    // The frame's placed dynamic vertices reach the GPU before anything draws them.
    qv_DynamicVertices_Upload(kQvDynamicVertexAllConsumers);
    // The scene targets, cleared.
    renderer.ClearViewTargets(*view, *processor);
    // The texture streamer's page use of this view: a capture of its feedback ring (coarse for a view that
    // keeps an earlier frame's capture preparation, bit 18 of its flags), filled after the opaque passes
    // from the surfaces they drew (no shader writes an image of page entries to copy).
    QV::CVtManager* streamer = qv_Vt_GetManager();
    const bool pageUse = streamer && streamer->IsEnabled();
    const std::uint32_t pageUseCapture = pageUse ? streamer->AcquireAnalysisSlot((view->flags & QV::Graphics::kQvViewRecordKeepCapture) != 0) : 0;
    renderer.DrawOpaques(context);
    if (renderer.IsDeferredShading()) {
        renderer.ResolveLighting(context);
        renderer.BindHdrTarget(context);
    }
    if (pageUse) QV::qv_Vt_CapturePageUse(*streamer, pageUseCapture, context);
    {
        const QV::Graphics::PassScope timed(QV::Graphics::RenderPass::Sky);
        renderer.VisitOpaquesUnlit(context, QV::Graphics::VisitMode::Draw, renderer.VelocityFlag(context));
    }
    const QV::Graphics::PassScope timed(QV::Graphics::RenderPass::Translucent);
    renderer.VisitTranslucentPreRefractive(context);
    if (!context.GetList(QV::Graphics::kBucketRefractive).empty()) {
        // The scene so far, for the refractive surfaces to sample.
        renderer.CopyHdrForRefraction(*processor);
        renderer.BindHdrTarget(context);
        renderer.VisitRefractive(context);
    }
    renderer.VisitTranslucentPostRefractive(context, QV::Graphics::VisitMode::Draw);
    if (!context.GetList(QV::Graphics::kBucketTranslucentHalf).empty() && renderer.BindHalfResolutionTarget(context)) {
        renderer.VisitTranslucentPostRefractiveHalf(context);
        renderer.BindHdrTarget(context);
        // The half-size result scaled up and blended over the HDR target.
        renderer.UpscaleParticles(*processor);
    }
    renderer.DrawPolyLines(context);
    // left out(graphics/render): the custom render hooks, the overlay pass and the debug draw: nothing
    // describes what puts a hook on a context, what a view's overlay pass draws or a view's debug-draw
    // object, so there is nothing to run.
    processor->SetGeometryShader(nullptr);
    processor->SetVertexShader(nullptr);
    processor->SetPixelShader(nullptr);
}
