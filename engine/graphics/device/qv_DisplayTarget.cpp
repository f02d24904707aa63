// The display target: adapter and output, swap chain, back buffer, full-screen switch and presentation.
#include "engine/graphics/device/qv_DisplayTarget.h"
#include "engine/graphics/device/qv_FrameCapture.h"

#include <algorithm>

#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"

namespace QV::Graphics {

namespace {

constexpr std::uint32_t kQvLatencyPollSleepMs = 1;
constexpr std::uint32_t kQvLatencyFrames = 3;          // queries in the ring: the CPU stays two frames ahead at most

void TellBackBuffer(qvD3D11Texture2D* texture, qvD3D11RenderTargetView* view, std::uint32_t width, std::uint32_t height) {
    if (const DisplayBackBufferHook hook = qv_GraphicsDevice_State().backBufferHook.load(std::memory_order_acquire))
        hook(texture, view, width, height);
}

}  // namespace

DisplayTarget::~DisplayTarget() {
    qvGraphicsLockScope lock;
    // The run's last presented frame, kept by an armed capture, is written before the display goes.
    qv_Graphics_WriteHeldFrameCapture();
    ReleaseBackBuffer();
    m_commandProcessor.reset();
    for (qvD3D11Query*& query : m_queries) {
        if (query) query->Release();
        query = nullptr;
    }
    if (m_context) {
        m_context->ClearState();
        m_context->Release();
    }
    m_context = nullptr;
    if (m_swapChain) m_swapChain->Release();
    m_swapChain = nullptr;
}

bool DisplayTarget::SelectAdapterAndOutput(const DisplayDesc& desc) {
    // The factory stands for the profile the enumeration reads; it is "made" once.
    m_hasFactory = true;
    if (desc.referenceDevice == 1) {
        m_adapter = -1;
        m_output = -1;
        return true;
    }
    qvDXGIAdapterDesc adapter{};
    qvDXGIOutputDesc output{};
    if (qvDXGI_EnumAdapters(desc.adapterIndex, &adapter) != QVDXGI_OK) return false;
    if (qvDXGI_EnumOutputs(desc.adapterIndex, desc.outputIndex, &output) != QVDXGI_OK) return false;
    m_adapter = static_cast<std::int32_t>(desc.adapterIndex);
    m_output = static_cast<std::int32_t>(desc.outputIndex);
    m_adapterDesc = adapter;
    return true;
}

bool DisplayTarget::GetAdapterDesc(qvDXGIAdapterDesc* desc) const {
    if (m_adapter < 0) return false;
    if (desc) *desc = m_adapterDesc;
    return true;
}

int DisplayTarget::Create(RenderDevice& device, DisplayDesc& desc) {
    qvGraphicsLockScope lock;
    qvDXGIModeDesc mode{};
    const bool anyZero = desc.modeWidth == 0 || desc.modeHeight == 0;
    mode.width = anyZero ? 0 : desc.modeWidth;
    mode.height = anyZero ? 0 : desc.modeHeight;
    mode.refreshNumerator = desc.refreshNumerator;
    mode.refreshDenominator = desc.refreshDenominator;
    mode.format = QVDXGI_FORMAT_R8G8B8A8_UNORM;
    if (!desc.windowed) {
        qvDXGIModeDesc closest{};
        if (m_output < 0 || qvDXGI_FindClosestMatchingMode(static_cast<std::uint32_t>(m_adapter),
                                                           static_cast<std::uint32_t>(m_output), &mode,
                                                           &closest) != QVDXGI_OK)
            return kQvDisplayCannotOpen;
        mode = closest;
        desc.modeWidth = mode.width;
        desc.modeHeight = mode.height;
        desc.refreshNumerator = mode.refreshNumerator;
        desc.refreshDenominator = mode.refreshDenominator;
        m_pendingSwitch = true;
    } else if (anyZero) {
        // No mode size: the swap chain takes the window's (there is no client area to read headless, so
        // the window size asked for stands in for it).
        mode.width = std::max(1u, desc.windowWidth);
        mode.height = std::max(1u, desc.windowHeight);
    }
    if (desc.referenceDevice == 1) m_adapter = -1;

    qvDXGISwapChain* chain = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    if (const int made = device.CreateDeviceAndSwapChain(desc, m_adapter, mode, &chain, &context); made != 0) {
        m_pendingSwitch = false;
        return made;
    }
    m_device = &device;
    m_swapChain = chain;
    m_context = context;
    m_mode = mode;
    ReleaseBackBuffer();
    m_commandProcessor = std::make_unique<CommandProcessor>(m_context);
    // The graphics system points its renderer at this processor once the display is open; the renderer
    // gives it its built-in pixel-program table.
    if (const int viewMade = CreateBackBufferView(); viewMade != 0) return viewMade;
    BindDefaultRenderTarget();
    return 0;
}

int DisplayTarget::Resize(DisplayDesc& desc) {
    if (!m_commandProcessor || !m_context) return kQvDisplayNoCommandProcessor;
    qvGraphicsLockScope lock;
    m_context->OMSetRenderTargets(0, nullptr, nullptr);
    m_context->ClearState();
    m_mode.width = desc.modeWidth;
    m_mode.height = desc.modeHeight;
    m_mode.refreshNumerator = desc.refreshNumerator;
    m_mode.refreshDenominator = desc.refreshDenominator;
    m_mode.format = 0;
    m_mode.scanlineOrdering = 0;
    m_mode.scaling = 0;
    qv_Window_SetFullScreenTransition(true);
    m_swapChain->ResizeTarget(&m_mode);
    if (desc.windowed)
        m_swapChain->SetFullscreenState(false, -1);
    else
        m_pendingSwitch = true;
    qv_Window_SetFullScreenTransition(false);
    // A first open that could not have its back buffer left none: a later open tries again, so the
    // display is never reported open without one.
    if (!m_backBuffer) {
        if (const int viewMade = CreateBackBufferView(); viewMade != 0) return viewMade;
        BindDefaultRenderTarget();
    }
    // The renderer's targets follow in the display open's next step (it resizes them for the back
    // buffer's size on both paths): this layer does not reach the renderer.
    return 0;
}

int DisplayTarget::CreateBackBufferView() {
    qvD3D11Texture2D* texture = nullptr;
    if (qvD3D_Failed(m_swapChain->GetBuffer(0, &texture))) return kQvDisplayNoBackBuffer;
    qvD3D11RenderTargetView* view = m_device ? m_device->CreateRenderTargetView(texture, nullptr) : nullptr;
    if (!view) {
        texture->Release();
        return kQvDisplayNoBackBuffer;
    }
    qvD3D11Texture2DDesc desc{};
    texture->GetDesc(&desc);
    m_backBuffer = texture;
    m_backBufferView = view;
    m_backBufferWidth = desc.Width;
    m_backBufferHeight = desc.Height;
    TellBackBuffer(m_backBuffer, m_backBufferView, desc.Width, desc.Height);
    return 0;
}

void DisplayTarget::ReleaseBackBuffer() {
    if (!m_backBuffer && !m_backBufferView) return;
    TellBackBuffer(nullptr, nullptr, 0, 0);
    if (m_context && m_context->GetBoundRenderTarget(0) == m_backBufferView) m_context->OMSetRenderTargets(0, nullptr, nullptr);
    if (m_backBufferView) m_backBufferView->Release();
    if (m_backBuffer) m_backBuffer->Release();
    m_backBufferView = nullptr;
    m_backBuffer = nullptr;
}

void DisplayTarget::ResizeBuffers(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || !m_swapChain) return;
    qvGraphicsLockScope lock;
    ReleaseBackBuffer();
    // The desktop system reads the new size from the window; headless the message's size is that size.
    if (qvD3D_Failed(m_swapChain->ResizeBuffers(0, width, height, 0, QVDXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH)))
        qv_Log("The display's buffers could not be resized to %ux%u", width, height);
    if (CreateBackBufferView() == 0) BindDefaultRenderTarget();
}

bool DisplayTarget::ApplyPendingSwitch() {
    if (!m_swapChain) return false;
    qvGraphicsLockScope lock;
    if (m_pendingResize && !m_pendingSwitch) {
        qvDXGIModeDesc target = m_mode;
        target.refreshNumerator = 0;
        target.refreshDenominator = 0;
        qv_Window_SetFullScreenTransition(true);
        m_swapChain->ResizeTarget(&target);
        qv_Window_SetFullScreenTransition(false);
        m_pendingResize = false;
        return false;
    }
    if (!m_pendingSwitch) return false;
    BringWindowToFront();
    qv_Window_SetFullScreenTransition(true);
    const qvHRESULT switched = m_swapChain->SetFullscreenState(true, m_output);
    qv_Window_SetFullScreenTransition(false);
    if (qvD3D_Failed(switched)) return true;
    m_pendingSwitch = false;
    m_pendingResize = true;
    return false;
}

void DisplayTarget::WaitForOldFrame() {
    if (!m_queries[0]) {
        const qvD3D11QueryDesc desc = {QVD3D11_QUERY_EVENT, 0};
        for (qvD3D11Query*& query : m_queries)
            if (!m_device || !m_device->GetDevice() || qvD3D_Failed(m_device->GetDevice()->CreateQuery(&desc, &query)))
                query = nullptr;
    }
    if (!m_queries[m_ring]) return;
    m_context->End(m_queries[m_ring]);
    m_issued[m_ring] = true;
    m_ring = (m_ring + 1) % kQvLatencyFrames;
    if (!m_issued[m_ring]) return;
    while (m_context->GetData(m_queries[m_ring], nullptr, 0, 0) == QV_S_FALSE) qv_Timer_SleepMs(kQvLatencyPollSleepMs);
    m_issued[m_ring] = false;
}

void DisplayTarget::Present(std::uint32_t syncInterval) {
    if (!m_swapChain) return;
    qvGraphicsLockScope lock;
    WaitForOldFrame();
    qv_Graphics_CaptureIfArmed(m_swapChain);
    m_swapChain->Present(syncInterval, 0);
}

void DisplayTarget::BringWindowToFront() {
    // One process, one input queue: there is no foreground thread of another program to attach to.
    const qvWinHWND window = qv_Window_GetHandle();
    if (!window) return;
    qvWin_SetForegroundWindow(window);
    qvWin_SetFocus(window);
    qvWin_ShowWindow(window, QVWIN_SW_SHOW);
}

void DisplayTarget::SetFullScreen(bool leaveNow) {
    if (leaveNow) {
        if (!m_swapChain) return;
        qvGraphicsLockScope lock;
        qv_Window_SetFullScreenTransition(true);
        m_swapChain->SetFullscreenState(false, -1);
        qv_Window_SetFullScreenTransition(false);
        m_pendingSwitch = false;
        return;
    }
    m_pendingSwitch = true;
}

void DisplayTarget::BindDefaultRenderTarget() {
    if (!m_context || !m_backBufferView) return;
    qvGraphicsLockScope lock;
    m_context->OMSetRenderTargets(1, &m_backBufferView, nullptr);
}

}  // namespace QV::Graphics

void qv_DisplayTarget_SetBackBufferHook(QV::Graphics::DisplayBackBufferHook hook) {
    qv_GraphicsDevice_State().backBufferHook.store(hook, std::memory_order_release);
}
