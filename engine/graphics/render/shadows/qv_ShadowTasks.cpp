// A shadow-map set's per-frame update: its views placed for the viewing camera, and the chain of tasks
// that clears its atlas, captures the light's casters and draws them.
//
//   one view       "ClearShadowMapTask", "CaptureShadowTask", "PreprocessShadows", "RenderShadowTask",
//                  "ReleaseContextTask", all on one render context
//   several views  "FilterCasterLumpsTask" (every cascade's caster list in one pass, signalling the clear
//                  context's second fence) and "ClearShadowMapTask" on one context; then per cascade, on a
//                  context of its own, "CaptureSplitShadowTask" after that fence, "PreprocessShadows",
//                  "RenderShadowTask" and "ReleaseContextTask"
//
// Contexts are taken only when free at once: a frame short of contexts draws fewer cascades (or none)
// rather than waiting on the thread that would release them. The clear is queued even when the world has
// no casters, so that the atlas never keeps last frame's shadows.
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/device/qv_PassTimer.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_ShadowEpoch.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_RenderListSort.h"
#include "engine/graphics/render/qv_RenderTasks.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_SceneCapture.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/jobs/qv_Jobs.h"

namespace QV::Graphics {

namespace {

using ::QV::RenderContext;

constexpr const char* kClearShadowMap = "ClearShadowMapTask";
constexpr const char* kCaptureShadow = "CaptureShadowTask";
constexpr const char* kCaptureSplitShadow = "CaptureSplitShadowTask";
constexpr const char* kPreprocessShadows = "PreprocessShadows";
constexpr const char* kRenderShadow = "RenderShadowTask";
constexpr const char* kReleaseContext = "ReleaseContextTask";

constexpr std::uint32_t kPrefiltered = 0x100;  // in CaptureShadowTask::indexAndFlags, above the index

// The atlases bound and cleared: colour to white (no shadow tint) when there is a colour atlas, depth
// to 1 and stencil to 0.
struct ClearShadowMapTask {
    ShadowMapSet* set;
    RenderContext* context;
    void operator()() const {
        CommandProcessor* processor = context->GetCommandProcessor();
        View* first = set->GetRenderView(0);
        if (!processor || !first) return;
        first->Clear(*processor, 0xFFFFFFFFu);
    }
};

// The casters of one cascade captured into its context (on a worker): filtered for the cascade's view
// first unless the chain's filter pass did it already. The capture is a pass rendered from the light.
struct CaptureShadowTask {
    ShadowMapSet* set;
    const std::vector<Lump*>* casters;
    RenderContext* context;
    ICaptureFilter* filter;
    std::uint32_t indexAndFlags;
    std::uint32_t exclusionMask;
    Lump* light;
    void operator()() const {
        const std::uint32_t index = indexAndFlags & 0xFFu;
        View* view = set->GetRenderView(index);
        if (!view) return;
        CaptureRequest request = qv_CaptureRequest_FromView(*view, 1);
        request.shadow = (indexAndFlags & kPrefiltered) ? 1 : 0;
        request.exclusionMask = exclusionMask;
        // The occlusion settings' shadow culling distance (0 without them): with 0 the occlusion filter
        // lets no caster through, so a single-view set would be drawn empty.
        request.distance = qv_OcclusionSettings_GetShadowCullingDistance();
        std::vector<Lump*>& lumps = view->GetCapturedLumps();
        if (!(indexAndFlags & kPrefiltered)) {
            if (filter)
                filter->FilterCasterLumps(request, *casters, &lumps, 1);
            else
                lumps.clear();
        }
        qv_Graphics_CaptureLumps(*context, request, lumps, filter, light);
    }
};

// Every cascade's caster list in one pass, with the request of the first view from the light's place.
// The view count comes with the task: a later view of the frame may change the set's active count while
// this runs.
struct FilterCasterLumpsTask {
    ShadowMapSet* set;
    const std::vector<Lump*>* casters;
    ICaptureFilter* filter;
    std::uint32_t exclusionMask;
    std::uint32_t count;
    qvV3 lightPosition;
    void operator()() const {
        View* first = set->GetRenderView(0);
        if (!first || !filter) return;
        CaptureRequest request = qv_CaptureRequest_FromView(*first, 1);
        request.positions[0] = lightPosition;
        request.shadow = 1;
        request.exclusionMask = exclusionMask;
        request.distance = 1e8f;
        std::vector<Lump*> lists[ShadowMapSet::kMaxViews];
        filter->FilterCasterLumps(request, *casters, lists, static_cast<int>(count));
        for (std::uint32_t i = 0; i < count; ++i)
            if (View* view = set->GetRenderView(i)) view->GetCapturedLumps().swap(lists[i]);
    }
};

struct PreprocessShadows {
    Renderer* renderer;
    RenderContext* context;
    void operator()() const {
        SortRenderLists(*context);
        renderer->PrepareViewDraws(*context);
    }
};

// The cascade's band of the atlas drawn: the opaque casters, the alpha-tested ones, and the
// translucent ones into the colour atlas when there is one.
struct RenderShadowTask {
    Renderer* renderer;
    ShadowMapSet* set;
    RenderContext* context;
    std::uint32_t index;
    void operator()() const {
        CommandProcessor* processor = context->GetCommandProcessor();
        View* view = set->GetRenderView(index);
        if (!processor || !view) return;
        const PassScope timed(RenderPass::Shadows);
        view->UpdateConstantsIfDirty(*processor);
        view->Bind(*processor);
        renderer->VisitOpaques(*context, VisitMode::Shadow);
        renderer->VisitNoSortAlpha(*context, VisitMode::Shadow);
        if (set->GetColourAtlas()) renderer->VisitTranslucentPostRefractive(*context, VisitMode::Shadow);
    }
};

struct ReleaseShadowContext {
    RenderContext* context;
    void operator()() const {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (use) use->ReleaseTaskContext(context);
    }
};

void PrepareContext(RenderContext& context, Renderer& renderer, View* view, std::uint32_t key) {
    context.SetViewRecord(nullptr);  // a shadow capture
    // The display's processor; without an open display, the renderer's own.
    if (!context.GetCommandProcessor()) context.SetCommandProcessor(renderer.GetCommandProcessor());
    context.SetView(view);
    context.SetRasterizerSet(renderer.GetRasterizerSet(0));
    context.SetValue(key);
}

}  // namespace

bool ShadowMapSet::Update(Renderer& renderer, Lump* light, const Lump* camera, World& world, ViewRecord* /*mainView*/,
                          const std::vector<Lump*>& casters) {
    if (!light || m_activeViews == 0) return false;
    LumpObject* object = light->GetObject();
    Light* lightObject = object ? object->AsLight() : nullptr;
    if (!lightObject) return false;
    // Once per epoch: a second view of the same light in this frame finds the set placed and queued.
    if (!PlaceViews(light, camera, qv_ShadowEpoch_Get())) return false;
    ApplyPlacements();

    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use) return false;
    ICaptureFilter* filter = m_filter ? m_filter.get() : renderer.GetCaptureFilter(&world);
    const std::uint32_t key = qv_Light_LightingKey(*lightObject, this);
    // The joint filter pass leaves out what the light lump excludes; a cascade's capture what the
    // viewing camera's lump excludes.
    const std::uint32_t lightMask = light->captureExclusion;
    const std::uint32_t viewMask = camera ? camera->captureExclusion : 0u;
    qvM34 lightWorld;
    light->GetWorldMatrix(&lightWorld);
    const qvV3 lightPosition{lightWorld.m[3][0], lightWorld.m[3][1], lightWorld.m[3][2]};
    const bool anyCasters = !casters.empty();

    ::QV::RenderContext* clear = use->TryAcquireTaskContext();
    if (!clear) return false;
    PrepareContext(*clear, renderer, GetRenderView(0), key);

    if (m_activeViews <= 1) {
        qv_Graphics_QueueClearShadowMapTask(ClearShadowMapTask{this, clear}, kClearShadowMap);
        if (anyCasters) {
            GraphicsFence* fence = &clear->GetCaptureFence();
            fence->Reset();
            qv_Graphics_QueueCaptureShadowTask(CaptureShadowTask{this, &casters, clear, filter, 0u, viewMask, light},
                                               kCaptureShadow, nullptr, fence);
            qv_Jobs_SubmitImmediate(PreprocessShadows{&renderer, clear}, kPreprocessShadows, fence);
            qv_Graphics_QueueRenderShadowTask(RenderShadowTask{&renderer, this, clear, 0}, kRenderShadow, fence);
        }
        qv_Jobs_SubmitFrame(ReleaseShadowContext{clear}, kReleaseContext);
        return true;
    }

    GraphicsFence* filtered = &clear->GetSecondFence();
    if (anyCasters) {
        filtered->Reset();
        qv_Graphics_QueueFilterCasterLumpsTask(
            FilterCasterLumpsTask{this, &casters, filter, lightMask, m_activeViews, lightPosition}, filtered);
    }
    qv_Graphics_QueueClearShadowMapTask(ClearShadowMapTask{this, clear}, kClearShadowMap);
    for (std::uint32_t i = 0; i < m_activeViews; ++i) {
        ::QV::RenderContext* context = use->TryAcquireTaskContext();
        if (!context) break;  // the remaining cascades are not drawn this frame
        PrepareContext(*context, renderer, GetRenderView(i), key);
        if (anyCasters) {
            GraphicsFence* fence = &context->GetCaptureFence();
            fence->Reset();
            qv_Graphics_QueueCaptureShadowTask(
                CaptureShadowTask{this, &casters, context, filter, i | kPrefiltered, viewMask, light},
                kCaptureSplitShadow, filtered, fence);
            qv_Jobs_SubmitImmediate(PreprocessShadows{&renderer, context}, kPreprocessShadows, fence);
            qv_Graphics_QueueRenderShadowTask(RenderShadowTask{&renderer, this, context, i}, kRenderShadow, fence);
        }
        qv_Jobs_SubmitFrame(ReleaseShadowContext{context}, kReleaseContext);
    }
    qv_Jobs_SubmitFrame(ReleaseShadowContext{clear}, kReleaseContext);
    return true;
}

}  // namespace QV::Graphics
