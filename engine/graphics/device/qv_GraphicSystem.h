// QV::GraphicSystem: the graphics-system service record: the display target (swap chain, back buffer,
// presentation), the render device (owned), the device's feature level, the 64 task contexts views are
// rendered through, the effect-script library (owned), and the counted-use bracket around every use
// (qvServiceUseGuard<QV::GraphicSystem>). The renderer's own members (renderer, listeners, view cache,
// batch registry, post-processing, virtual texturing) join it with the renderer.
//
// It is made by engine start-up (or on first use, Get); the display open makes the device with the swap
// chain (OpenDisplay); it is destroyed at engine shut-down.
//
// Task contexts. A view being rendered holds one from the render-view entry to the release task at the
// end of its chain. Only the thread that flips the frame runs those release tasks, so on that thread a
// full pool can never drain while it waits: there the wait is bounded (one second of 1 ms sleeps), after
// which it logs "no free render task context", counts it and answers null (the view is skipped). Any
// other thread waits until a context comes free.
//
// Threads: any thread may open a use bracket and take or give back a task context; creation,
// destruction and the display run on the main thread.
#pragma once

#include <cstdint>
#include <memory>

#include <atomic>
#include <thread>

#include "engine/graphics/device/qv_DisplayTarget.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/system/services/qv_Service.h"

class IDynamicVertexPools;

namespace QV {
class IPPContext;
}  // namespace QV

namespace QV {

namespace Graphics {
// What the graphics system knows of its shadow-map pool, which lives in the post-processing library
// above this one: the pool's library installs a maker (qv_GraphicSystem_SetShadowMapPoolMaker) at
// engine start-up, and the system makes its pool with it when it is constructed.
class ShadowMapPoolBase {
public:
    virtual ~ShadowMapPoolBase() = default;
    // Deletes every shadow map the pool holds.
    virtual void Clear() = 0;
};
using ShadowMapPoolMaker = std::unique_ptr<ShadowMapPoolBase> (*)();

class CommandProcessor;
// What the graphics system knows of its renderer, which lives in the render library above this one:
// that library installs a maker (qv_GraphicSystem_SetRendererMaker) at engine start-up, and the system
// makes its renderer with it right after the render device. Every call runs under the graphics-device
// lock.
class RendererBase {
public:
    virtual ~RendererBase() = default;
    // The display opened (or its target was made again): the renderer issues its device calls through the
    // target's command processor and makes its device resources.
    virtual void AttachDisplay(CommandProcessor* processor) = 0;
    // The screen-sized targets for the display's mode.
    virtual void ResizeScreen(std::uint32_t width, std::uint32_t height) = 0;
    // The default render target changed (the display opened, the back buffer took the window's new size):
    // the views that draw into it took its old size and are made again.
    virtual void DefaultTargetChanged() {}
    // The device goes: everything the renderer made on it is released.
    virtual void DetachDisplay() = 0;
    // Once a frame on the main thread: the frame's views queued and their preparation run.
    virtual void RenderFrame() = 0;
    // The renderer's listeners registered with the engine's registries (start-up) and removed (shut-down).
    virtual void StartListening() {}
    virtual void StopListening() {}
    // The renderer's pools for the per-frame dynamic vertices (registered while the system lives).
    virtual IDynamicVertexPools* GetDynamicVertexPools() { return nullptr; }
    // The display's lighting switch: off, the renderer draws its lit materials without their lights.
    virtual void SetLightingEnabled(bool on) { (void)on; }
};
using RendererMaker = std::unique_ptr<RendererBase> (*)();

// What the graphics system knows of the post-process system, which the render library defines: the
// system is told of every display open with the new mode size. The render library installs a maker of
// its default (copy-only) system, which the display open uses when no system was given before it.
class PostProcessSystemBase {
public:
    virtual ~PostProcessSystemBase() = default;
    virtual void DisplayResized(RendererBase* renderer, std::uint32_t width, std::uint32_t height) = 0;
    // A viewport's context (null script: the default one), made when the viewport is and ended with it.
    virtual IPPContext* CreateContext(const char* script) = 0;
    virtual void DestroyContext(IPPContext* context) = 0;
};
using PostProcessMaker = std::shared_ptr<PostProcessSystemBase> (*)();
}  // namespace Graphics

class GraphicSystem : public Service<GraphicSystem> {
public:
    GraphicSystem();
    ~GraphicSystem() override;

    Graphics::RenderDevice* GetRenderDevice() const { return m_renderDevice.get(); }
    // True when the render device holds a device.
    bool IsDeviceReady() const { return m_renderDevice && m_renderDevice->HasDevice(); }
    std::uint32_t GetFeatureLevel() const { return m_renderDevice->GetFeatureLevel(); }
    // The renderer's default texture (bound where a texture is missing), or null. The record holds one
    // reference on it; the caller of GetDefaultTexture takes its own when it keeps it.
    Graphics::GpuResource* GetDefaultTexture() const { return m_defaultTexture; }
    void SetDefaultTexture(Graphics::GpuResource* texture);
    // The effect-script library (made with the first request for it).
    Graphics::LuaEffectContext* GetEffectLibrary();
    // Stores an effect made in code in the effect library under name ("register_effect" installed in the
    // library's script state first).
    void RegisterEffect(const std::shared_ptr<Graphics::Effect>& effect, const char* name);
    // The 64 render contexts submissions are gathered in; each is reset when the system goes.
    RenderContextPool* GetRenderContexts() { return m_renderContexts.get(); }
    // A free task context with the immediate command processor (see above for the wait); null only on
    // the frame-flip thread after its bounded wait.
    RenderContext* AcquireTaskContext();
    // A context only when one is free now (null at once otherwise): for work that may skip a frame.
    RenderContext* TryAcquireTaskContext();
    // Resets the context under the graphics-device lock and frees it; a context not of the pool is ignored.
    void ReleaseTaskContext(RenderContext* context);
    // The thread whose waits are bounded (the thread that made the system until start-up says otherwise).
    void SetFrameFlipThread(std::thread::id thread) { m_flipThread.store(thread, std::memory_order_relaxed); }
    // Acquisitions the frame-flip thread gave up on.
    std::uint32_t GetStarvedTaskContextCount() const { return m_starvedContexts.load(std::memory_order_relaxed); }

    // The service's half of display open: adapter and output, then the device and swap chain the first
    // time and the resize path afterwards. 0, or 69 / the creation's code with the previous display kept.
    int OpenDisplay(Graphics::DisplayDesc& desc);
    Graphics::DisplayTarget& GetDisplayTarget() { return m_displayTarget; }
    // The back buffer as the only render target of the immediate context.
    void BindDefaultRenderTarget() { m_displayTarget.BindDefaultRenderTarget(); }
    // The shadow maps local lights borrow for a frame; null when no maker was installed before the
    // system was made. Callers hold a use bracket.
    Graphics::ShadowMapPoolBase* GetShadowMapPool() const { return m_shadowMapPool.get(); }
    // The renderer, or null when no maker was installed (tests of the device layer alone).
    Graphics::RendererBase* GetRenderer() const { return m_renderer.get(); }
    Graphics::VertexLayoutRegistry* GetVertexLayouts() const { return m_vertexLayouts.get(); }
    // The post-process locator: the first system offered is kept until the graphics system goes (false
    // for a later offer, which is dropped); null while none was offered.
    bool SetPostProcessSystem(std::shared_ptr<Graphics::PostProcessSystemBase> system);
    std::shared_ptr<Graphics::PostProcessSystemBase> GetPostProcessSystem() const;

private:
    // Declared first so that it goes last: its swap chain and context outlive every device object.
    Graphics::DisplayTarget m_displayTarget;
    std::unique_ptr<Graphics::RenderDevice> m_renderDevice;
    std::atomic<std::thread::id> m_flipThread;
    std::atomic<std::uint32_t> m_starvedContexts{0};
    std::unique_ptr<RenderContextPool> m_renderContexts;
    std::unique_ptr<Graphics::VertexLayoutRegistry> m_vertexLayouts;  // made before the renderer, which fills it
    std::unique_ptr<Graphics::ShadowMapPoolBase> m_shadowMapPool;  // made and cleared with the system
    std::unique_ptr<Graphics::RendererBase> m_renderer;            // made with the system, gone before the device
    Graphics::GpuResource* m_defaultTexture = nullptr;  // written on the main thread, before drawing
    mutable qvMutex m_postProcessLock;
    std::shared_ptr<Graphics::PostProcessSystemBase> m_postProcess QV_GUARDED_BY(m_postProcessLock);
    qvMutex m_effectLibraryLock;
    std::unique_ptr<Graphics::LuaEffectContext> m_effectLibrary QV_GUARDED_BY(m_effectLibraryLock);
};

}  // namespace QV

// The maker of the default post-process system a display open installs when none was given (null: none).
void qv_GraphicSystem_SetPostProcessMaker(QV::Graphics::PostProcessMaker maker);
// The maker of the graphics system's shadow-map pool (null: systems made afterwards have none).
void qv_GraphicSystem_SetShadowMapPoolMaker(QV::Graphics::ShadowMapPoolMaker maker);
// The maker of the graphics system's renderer (null: systems made afterwards have none).
void qv_GraphicSystem_SetRendererMaker(QV::Graphics::RendererMaker maker);

// The window's and the end-of-frame service's calls into the display: WM_SIZE resizes the back buffers,
// the full-screen messages leave full screen now or ask for it at the next end of frame, and each frame
// applies a pending switch; each inside a use bracket. Installed by engine start-up, removed at shut-down.
void qv_GraphicSystem_InstallWindowHooks();
// Turns the frame's pass timer (qv_Graphics_GetPassTimer) on over the render device, or off. False when on
// is asked with no render device yet. Off by default: the frame then makes no timer queries.
// finishEachPass: see PassTimer::Enable.
bool qv_GraphicSystem_SetPassTiming(bool on, bool finishEachPass = false);
void qv_GraphicSystem_RemoveWindowHooks();

// True when the graphics system exists and its device is ready.
bool qv_GraphicSystem_HasDevice();
// The render device of the graphics system, or null when there is none or it has no device. The caller
// holds a use bracket while it uses the device.
QV::Graphics::RenderDevice* qv_GraphicSystem_GetDevice();
// The format when the graphics system's device reports every required support bit for it, else 0.
std::uint32_t qv_Device_CheckFormatSupport(std::uint32_t format, std::uint32_t required);
// A shader made through the graphics system's render device from compiled bytecode, or an empty
// handle when there is no device or the device refuses the bytecode.
QV::Graphics::DeviceRef<qvD3D11PixelShader> qv_Device_CreatePixelShader(const void* bytecode, std::size_t size);
QV::Graphics::DeviceRef<qvD3D11GeometryShader> qv_Device_CreateGeometryShader(const void* bytecode, std::size_t size);
// Releases a texture through the graphics system's render device (which drops its tracked size), or
// directly when there is no graphics system any more; null is ignored.
void qv_GraphicSystem_ReleaseTexture(qvD3D11Texture2D* texture, const char* name);
