// qv_GraphicsRenderState: the renderer library's process-wide state, in one record: the debug drawing's
// batch observer (tests install one), the virtual-texturing manager the engine makes at start-up and
// destroys at shut-down (qv_Vt_CreateManager, qv_Vt_DestroyManager), the count of live managers, and the
// two threading switches of the settings, and the image copy step's switches and region copy.
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static); each
// part keeps the start and end it has always had. Only the library's sources use it.
//
// Threads: every field is atomic.
#pragma once

#include <atomic>

#include "engine/graphics/render/qv_ModelDebugDraw.h"
#include "engine/graphics/render/qv_RendererHelpers.h"

namespace QV {
class CVtManager;
}

struct qvGraphicsRenderState {
    std::atomic<qvDebugBatchObserver> debugObserver{nullptr};
    std::atomic<QV::CVtManager*> vtManager{nullptr};  // the process's manager, made and destroyed by the engine
    std::atomic<int> vtManagers{0};                   // every manager alive, the process's and tests' own
    std::atomic<bool> renderThread{false};            // the "threaded rendering" setting (qv_RenderThreading.h)
    std::atomic<bool> forceMainThread{false};         // rendering kept on the main thread all the same
    std::atomic<qvRegionCopyFn> regionCopy{nullptr};  // the image copy step's region copy (qv_RendererHelpers.h)
    std::atomic<bool> imageCopying{false};
    std::atomic<bool> imageCopySuspended{false};
};

qvGraphicsRenderState& qv_GraphicsRender_State();
