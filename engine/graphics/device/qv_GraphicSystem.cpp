// The graphics-system service record.
#include "engine/graphics/device/qv_GraphicSystem.h"

#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_ShaderParams.h"

#include <atomic>

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_PassTimer.h"
#include "engine/graphics/device/qv_PresentDestination.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV {

namespace {
// How long the frame-flip thread waits for a task context before it gives the view up.
constexpr std::uint32_t kQvFlipThreadContextWaitMs = 1000;
}  // namespace

GraphicSystem::GraphicSystem()
    : m_renderDevice(std::make_unique<Graphics::RenderDevice>()),
      m_flipThread(std::this_thread::get_id()),
      m_renderContexts(std::make_unique<RenderContextPool>()) {
    // The parameter table is filled before anything can reflect a shader or bind a material.
    (void)qv_ShaderParam_Registry();
    m_vertexLayouts = std::make_unique<Graphics::VertexLayoutRegistry>();
    // Initialisation: 1. the render device (its device comes with the display).
    // 2. The renderer on that device.
    if (const Graphics::RendererMaker maker = qv_GraphicsDevice_State().rendererMaker.load(std::memory_order_acquire))
        m_renderer = maker();
    // 3 and 7. The renderer's world and lump listeners, registered with the world and lump registries.
    if (m_renderer) m_renderer->StartListening();
    // 4. The virtual-texturing system lives in the render library above this one: engine start-up makes it,
    //    and it lives as long as this system.
    // 5. The occlusion-culling settings and their "umbra_setup" script function.
    if (void (*create)() = qv_GraphicsDevice_State().occlusionSettingsCreate.load(std::memory_order_acquire)) create();
    // 6. The view cache is the renderer's compositor: its views per target, made again when the default
    //    target changes (OpenDisplay, and the window's size) and aged by its maintenance at every frame.
    // left out(graphics/render): 8. the batch registry that capture setups prepare their capture with (what a
    // setup keeps in it is not given).
    // 9. The renderer's dynamic vertex pools take the producers' blocks, and ask for their first 3 MB.
    if (IDynamicVertexPools* pools = m_renderer ? m_renderer->GetDynamicVertexPools() : nullptr) {
        qv_DynamicVertices_SetPools(pools);
        qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);
    }
    if (const Graphics::ShadowMapPoolMaker maker =
            qv_GraphicsDevice_State().shadowMapPoolMaker.load(std::memory_order_acquire))
        m_shadowMapPool = maker();
}

RenderContext* GraphicSystem::TryAcquireTaskContext() {
    RenderContext* context = m_renderContexts->Acquire();
    if (context) context->SetCommandProcessor(m_displayTarget.GetCommandProcessor());
    return context;
}

RenderContext* GraphicSystem::AcquireTaskContext() {
    const bool flipThread = std::this_thread::get_id() == m_flipThread.load(std::memory_order_relaxed);
    for (std::uint32_t waited = 0;; ++waited) {
        if (RenderContext* context = m_renderContexts->Acquire()) {
            context->SetCommandProcessor(m_displayTarget.GetCommandProcessor());
            return context;
        }
        if (flipThread && waited >= kQvFlipThreadContextWaitMs) {
            qv_Log("no free render task context");
            m_starvedContexts.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        qv_Timer_SleepMs(1);
    }
}

void GraphicSystem::ReleaseTaskContext(RenderContext* context) {
    std::atomic<bool>* slot = context ? m_renderContexts->FlagOf(context) : nullptr;
    if (!slot) return;
    {
        qvGraphicsLockScope lock;
        context->Reset();
        context->SetCommandProcessor(nullptr);
    }
    slot->store(false, std::memory_order_release);
}

int GraphicSystem::OpenDisplay(Graphics::DisplayDesc& desc) {
    qvGraphicsLockScope lock;
    if (!m_displayTarget.SelectAdapterAndOutput(desc)) return Graphics::kQvDisplayCannotOpen;
    const int opened = m_displayTarget.HasSwapChain() ? m_displayTarget.Resize(desc)
                                                      : m_displayTarget.Create(*m_renderDevice, desc);
    if (opened != 0) return opened;
    // The renderer makes its device objects (the 2D back end's among them) as the display attaches.
    if (m_renderer) m_renderer->AttachDisplay(m_displayTarget.GetCommandProcessor());
    // The default post-process system when none was given, told the new mode size.
    if (!GetPostProcessSystem())
        if (const Graphics::PostProcessMaker maker = qv_GraphicsDevice_State().postProcessMaker.load(std::memory_order_acquire))
            SetPostProcessSystem(maker());
    if (const std::shared_ptr<Graphics::PostProcessSystemBase> post = GetPostProcessSystem())
        post->DisplayResized(m_renderer.get(), desc.modeWidth, desc.modeHeight);
    if (m_renderer) m_renderer->DefaultTargetChanged();
    return 0;
}

bool GraphicSystem::SetPostProcessSystem(std::shared_ptr<Graphics::PostProcessSystemBase> system) {
    qvLockGuard<qvMutex> guard(m_postProcessLock);
    if (m_postProcess || !system) return false;
    m_postProcess = std::move(system);
    return true;
}

std::shared_ptr<Graphics::PostProcessSystemBase> GraphicSystem::GetPostProcessSystem() const {
    qvLockGuard<qvMutex> guard(m_postProcessLock);
    return m_postProcess;
}

GraphicSystem::~GraphicSystem() {
    qv_Graphics_ClearOpen();
    // The post-process system may hold the renderer's images: it goes before the renderer.
    {
        std::shared_ptr<Graphics::PostProcessSystemBase> post;
        {
            qvLockGuard<qvMutex> guard(m_postProcessLock);
            post.swap(m_postProcess);
        }
    }
    // The renderer's resources live on the device: they go first.
    if (m_renderer) {
        m_renderer->StopListening();
        qv_DynamicVertices_RemovePools(m_renderer->GetDynamicVertexPools());
        qvGraphicsLockScope lock;
        m_renderer->DetachDisplay();
        m_renderer.reset();
    }
    if (void (*remove)() = qv_GraphicsDevice_State().occlusionSettingsDelete.load(std::memory_order_acquire)) remove();
    // The shadow maps hold device targets: they go first, while the device is still there.
    if (m_shadowMapPool) m_shadowMapPool->Clear();
    m_shadowMapPool.reset();
    // Records may hold device objects: they go while the device is still there. A context only ever
    // points at the display target's command processor, which it does not own: nothing is deleted.
    m_renderContexts->ResetAll();
    for (int slot = 0; slot < RenderContextPool::kSize; ++slot) m_renderContexts->At(slot).SetCommandProcessor(nullptr);
    SetDefaultTexture(nullptr);
    qv_SamplerStateCache_Reset();
    // Its cached input layouts are device objects: released (under the graphics lock) with the system.
    m_vertexLayouts.reset();
}

void GraphicSystem::SetDefaultTexture(Graphics::GpuResource* texture) {
    if (texture == m_defaultTexture) return;
    if (texture) texture->GetReferenceOwner()->AddRef();
    if (m_defaultTexture) m_defaultTexture->GetReferenceOwner()->Release();
    m_defaultTexture = texture;
}

Graphics::LuaEffectContext* GraphicSystem::GetEffectLibrary() {
    // Made on demand: a Lua context costs a state, and many uses of the graphics system draw nothing.
    qvLockGuard<qvMutex> guard(m_effectLibraryLock);
    if (!m_effectLibrary) m_effectLibrary = std::make_unique<Graphics::LuaEffectContext>();
    return m_effectLibrary.get();
}

void GraphicSystem::RegisterEffect(const std::shared_ptr<Graphics::Effect>& effect, const char* name) {
    GetEffectLibrary()->AddEffect(effect, name);
}

}  // namespace QV

void qv_GraphicSystem_SetShadowMapPoolMaker(QV::Graphics::ShadowMapPoolMaker maker) {
    qv_GraphicsDevice_State().shadowMapPoolMaker.store(maker, std::memory_order_release);
}

void qv_GraphicSystem_SetPostProcessMaker(QV::Graphics::PostProcessMaker maker) {
    qv_GraphicsDevice_State().postProcessMaker.store(maker, std::memory_order_release);
}

void qv_GraphicSystem_SetRendererMaker(QV::Graphics::RendererMaker maker) {
    qv_GraphicsDevice_State().rendererMaker.store(maker, std::memory_order_release);
}

namespace {

// The mode flags of the display's last open (kQvDisplayKeepWindow among them), which the window's
// windowed-mode application honours.
std::uint32_t DisplayModeFlags() { return qv_Display_GetScreenMetrics().flags; }

void ResizePresentTarget(int width, int height) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || width <= 0 || height <= 0) return;
    use->GetDisplayTarget().ResizeBuffers(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // The default render target now has the window's size; the views made for the old one follow.
    if (QV::Graphics::RendererBase* renderer = use->GetRenderer()) {
        qvGraphicsLockScope lock;
        renderer->DefaultTargetChanged();
    }
}

void LeaveFullScreen() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (use) use->GetDisplayTarget().SetFullScreen(true);
}

void RequestFullScreen() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (use) use->GetDisplayTarget().SetFullScreen(false);
}

// The end of the frame's queue: after every submission of the frame, the main display is presented.
void QueuePresentTask() {
    // left out(graphics/render): the renderer's frame-end housekeeping task issued before the present: the
    // statistics sampling over a period, the 2D overlays and the renderer's end-of-frame step (none of the
    // three is given beyond its name; the view cache ages with the compositor's maintenance each frame).
    qv_Jobs_SubmitFrame([] {
        {
            const QV::Graphics::PassScope timed(QV::Graphics::RenderPass::Present);
            qv_Graphics_Present(nullptr, nullptr, nullptr);
        }
        // The frame's passes are all put: the oldest frame's times are read back.
        QV::Graphics::qv_Graphics_GetPassTimer().EndFrame();
        if (void (*work)() = qv_GraphicsDevice_State().postponedWork.load(std::memory_order_acquire)) work();
    }, nullptr);
}

bool ApplyPendingDisplayChange() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    return use && use->GetDisplayTarget().ApplyPendingSwitch();
}

}  // namespace

bool qv_GraphicSystem_SetPassTiming(bool on, bool finishEachPass) {
    QV::Graphics::PassTimer& timer = QV::Graphics::qv_Graphics_GetPassTimer();
    if (!on) {
        timer.Disable();
        return true;
    }
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
    if (!device || !device->HasDevice()) return false;
    // Switched between brackets of a frame: its unpaired brackets are left out when it is read.
    timer.Enable(device->GetDevice(), device->GetImmediateContext(), finishEachPass);
    return true;
}

void qv_GraphicSystem_InstallWindowHooks() {
    qvWindowHooks& hooks = qv_Window_GetHooks();
    hooks.resizePresentTarget = ResizePresentTarget;
    hooks.displayModeFlags = DisplayModeFlags;
    hooks.leaveFullScreen = LeaveFullScreen;
    hooks.requestFullScreen = RequestFullScreen;
    qv_System_GetFrameHooks().applyPendingDisplayChange = ApplyPendingDisplayChange;
    qv_System_GetFrameHooks().queueFrameEndTask = QueuePresentTask;
}

void qv_GraphicSystem_RemoveWindowHooks() {
    qvWindowHooks& hooks = qv_Window_GetHooks();
    hooks.resizePresentTarget = nullptr;
    hooks.displayModeFlags = nullptr;
    hooks.leaveFullScreen = nullptr;
    hooks.requestFullScreen = nullptr;
    qv_System_GetFrameHooks().applyPendingDisplayChange = nullptr;
    qv_System_GetFrameHooks().queueFrameEndTask = nullptr;
}

bool qv_GraphicSystem_HasDevice() {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    return use && use->IsDeviceReady();
}

QV::Graphics::RenderDevice* qv_GraphicSystem_GetDevice() {
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    return system && system->IsDeviceReady() ? system->GetRenderDevice() : nullptr;
}

std::uint32_t qv_Device_CheckFormatSupport(std::uint32_t format, std::uint32_t required) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    return use && use->IsDeviceReady() ? use->GetRenderDevice()->CheckFormatSupport(format, required) : 0;
}

QV::Graphics::DeviceRef<qvD3D11PixelShader> qv_Device_CreatePixelShader(const void* bytecode, std::size_t size) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return {};
    return use->GetRenderDevice()->CreatePixelShader(bytecode, size);
}

QV::Graphics::DeviceRef<qvD3D11GeometryShader> qv_Device_CreateGeometryShader(const void* bytecode, std::size_t size) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return {};
    return use->GetRenderDevice()->CreateGeometryShader(bytecode, size);
}

void qv_GraphicSystem_ReleaseTexture(qvD3D11Texture2D* texture, const char* name) {
    if (!texture) return;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (use)
        use->GetRenderDevice()->ReleaseTexture(texture, name);
    else
        texture->Release();
}
