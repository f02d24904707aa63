// The render tasks: a view is drawn as a chain of small jobs on three kinds of queue of the job system.
// Preparation tasks go on the graphics (immediate) queue, which the main thread drains when it renders;
// the capture goes on worker queue 1 and runs in parallel with other views' captures; submission tasks
// wait in the current frame queue and run, in queue order, at the flip that ends the frame.
//
//   task                        queue         runs
//   view constants (no name)    graphics      the view's "ViewportValues" from its camera, ambient and fog
//   "FilterLightsTask"          graphics      the lights that affect the view
//   "ClearImage"                frame         the view's targets cleared to a value
//   "CaptureSceneTask"          worker 1      the view's buckets filled; signals the capture fence
//   "Vt AsyncAgent"             graphics      the texture streamer's page job started when it is idle
//   "PreprocessCapture"         graphics      (after the capture fence) the buckets sorted and prepared
//   "PreprocessLights"          graphics      the view's light lists and buffers
//   "OrdinaryViewportRendering" frame         the view's passes
//   "PostProcessViewport"       frame         post-processing, then the view's post-render callback
//   "ReleaseContextTask"        frame         the task context back to the graphics system's pool
//   "SignalRenderCompleteTask"  frame         the texture streamer told the frame's views are drawn
//
// A task context is taken when a view is queued and comes back only through its chain's release task,
// which runs after the same view's submission tasks in the same frame queue, so a context is never
// reused while its draws are pending. The capture fence is unsignalled from the queueing of the capture
// until the capture completes; the capture's body catches every exception, so the fence is always
// signalled and the drain waiting in "PreprocessCapture" never hangs.
//
// Job records hold their payloads inline (a few pointers): queueing a view allocates nothing.
//
// Threads: the entries run on the main thread. Preparation tasks run on the main thread while it drains
// the graphics queue under the graphics-device lock; captures run on the workers; submission tasks run on
// the thread that flips the frame, under the same lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/system/jobs/qv_Jobs.h"

namespace QV {
class RenderContext;
class Renderer;
}  // namespace QV

namespace QV::Graphics {
class ViewRecord;
}

// Queues the task chain of one view (see above) inside a use of the graphics system. Returns the task
// context taken for it, or null when none could be had. A view whose pre-render callback answers false
// queues nothing (the callback owns the context); a view without a camera lump queues only its release;
// while the display has a full-screen switch or resize pending a view is only cleared to 0 and released.
QV::RenderContext* qv_Graphics_RenderView(QV::Renderer& renderer, QV::Graphics::ViewRecord& view);

// The same chain run at once on this thread, under the graphics-device lock (a scene drawn inside a 2D
// list, at the end of the frame): false, nothing drawn, without a camera lump, a view or a free task
// context (it never waits for one). The world's shadow maps are not drawn for it. The context is back in
// the pool when it returns, unless the pre-render callback vetoed the view and kept it.
bool qv_Graphics_RenderViewNow(QV::Renderer& renderer, QV::Graphics::ViewRecord& view);

// Renders the frame's views: each enabled view queued, the render-complete signal queued after them,
// then the graphics queue drained on this thread under the graphics-device lock. With no enabled view the
// back buffer is bound and cleared instead.
void qv_Graphics_RenderViews(QV::Renderer& renderer, QV::Graphics::ViewRecord* const* views, std::size_t count);

// The passes of one view, in order, on its task context (the body of "OrdinaryViewportRendering").
void qv_Graphics_DrawViewPasses(QV::Renderer& renderer, QV::RenderContext& context);

// ---- Shadow task kinds -----------------------------------------------------------------------------
// The shadow renderer's four task kinds for each shadow map; their bodies are the shadow renderer's. The
// capture kinds run on worker queue 1 and signal the caller's fence when done, even when their body
// throws (it is logged and counted as failed).
namespace qv_rendertasks_internal {
void ReportFailedCapture(const char* name);

// Runs a capture body, never letting an exception escape the job (the completion must signal).
template <class Body>
struct GuardedCapture {
    Body body;
    const char* name;
    bool operator()() const {
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<const Body&>>) {
                body();
                return true;
            } else {
                return static_cast<bool>(body());
            }
        } catch (...) {
            ReportFailedCapture(name);
            return false;
        }
    }
};
}  // namespace qv_rendertasks_internal

// Clears a shadow map's targets: a frame task named by the caller.
template <class Body>
void qv_Graphics_QueueClearShadowMapTask(const Body& body, const char* name) {
    qv_Jobs_SubmitFrame(body, name);
}

// Captures a shadow map's casters on worker queue 1, after `dependsOn` (when given) is signalled;
// `signals` is signalled when it has run.
template <class Body>
void qv_Graphics_QueueCaptureShadowTask(const Body& body, const char* name, QV::GraphicsFence* dependsOn,
                                        QV::GraphicsFence* signals) {
    qv_Jobs_SubmitSharedWithCompletion(qv_rendertasks_internal::GuardedCapture<Body>{body, name},
                                       QV::onCompletionDelegate{signals}, name, 1, dependsOn);
}

// Renders a shadow map's casters: a frame task named by the caller, run once `capturedBy` (the capture
// of those casters) is signalled: a capture queued between frames may still be running when the frame
// queue is run.
template <class Body>
void qv_Graphics_QueueRenderShadowTask(const Body& body, const char* name, QV::GraphicsFence* capturedBy) {
    qv_Jobs_SubmitFrame(body, name, capturedBy);
}

// Filters the lumps that cast into a shadow map on worker queue 1 ("FilterCasterLumpsTask"); `signals`
// is signalled when it has run.
template <class Body>
void qv_Graphics_QueueFilterCasterLumpsTask(const Body& body, QV::GraphicsFence* signals) {
    static constexpr const char* kName = "FilterCasterLumpsTask";
    qv_Jobs_SubmitSharedWithCompletion(qv_rendertasks_internal::GuardedCapture<Body>{body, kName},
                                       QV::onCompletionDelegate{signals}, kName, 1);
}

// Captures whose body failed (for diagnostics; counted since the process started).
std::uint32_t qv_Graphics_GetFailedCaptureCount();
