// qv_GraphicsRenderState: the renderer library's process-wide state, in one record: the debug drawing's
// batch observer (tests install one), the virtual-texturing manager the engine makes at start-up and
// destroys at shut-down (qv_Vt_CreateManager, qv_Vt_DestroyManager), and the count of live managers.
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static); each
// part keeps the start and end it has always had. Only the library's sources use it.
//
// Threads: every field is atomic.
#pragma once

#include <atomic>

#include "engine/graphics/render/qv_ModelDebugDraw.h"

namespace QV {
class CVtManager;
}

struct qvGraphicsRenderState {
    std::atomic<qvDebugBatchObserver> debugObserver{nullptr};
    std::atomic<QV::CVtManager*> vtManager{nullptr};  // the process's manager, made and destroyed by the engine
    std::atomic<int> vtManagers{0};                   // every manager alive, the process's and tests' own
};

qvGraphicsRenderState& qv_GraphicsRender_State();
