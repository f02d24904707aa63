/*
 * Keeps two independent relaxed atomic switches in the shared render state and combines them on
 * each query, so forcing the main thread wins without losing the render-thread setting.
 */
#include "engine/graphics/render/qv_RenderThreading.h"

#include "engine/graphics/render/qv_GraphicsRenderState.h"

bool qv_Render_IsThreaded() {
    const qvGraphicsRenderState& state = qv_GraphicsRender_State();
    return state.renderThread.load(std::memory_order_relaxed) && !state.forceMainThread.load(std::memory_order_relaxed);
}

void qv_Render_SetThreadedRendering(bool on) { qv_GraphicsRender_State().renderThread.store(on, std::memory_order_relaxed); }

void qv_Render_SetForceMainThread(bool on) {
    qv_GraphicsRender_State().forceMainThread.store(on, std::memory_order_relaxed);
}
