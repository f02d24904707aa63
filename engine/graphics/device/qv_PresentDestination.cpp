// Present destinations and the engine's present.
#include "engine/graphics/device/qv_PresentDestination.h"

#include <algorithm>

#include "engine/graphics/device/qv_DisplayFlags.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"

namespace {
// Returned by qv_Graphics_Present for a destination rectangle with its right before its left or
// its bottom above its top.
constexpr int kQvInvalidParameter = 30;
}  // namespace

namespace QV {

DX11_PresentDestination::~DX11_PresentDestination() {
    qvGraphicsLockScope lock;
    ReleaseBuffers();
    if (m_swapChain) m_swapChain->Release();
    m_swapChain = nullptr;
}

// Leaves both pointers null, so it may be called again at any point, as the failure path of Resize
// does.
void DX11_PresentDestination::ReleaseBuffers() {
    if (m_view) m_view->Release();
    if (m_texture) m_texture->Release();
    m_view = nullptr;
    m_texture = nullptr;
}

// Needs a swap chain and expects ReleaseBuffers to have run, since it overwrites both members.
// They are set once texture and view both exist; on failure they stay null and the texture
// reference is given back here.
bool DX11_PresentDestination::TakeBuffer() {
    qvD3D11Texture2D* texture = nullptr;
    Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    if (qvD3D_Failed(m_swapChain->GetBuffer(0, &texture))) return false;
    qvD3D11RenderTargetView* view = device ? device->CreateRenderTargetView(texture, nullptr) : nullptr;
    if (!view) {
        texture->Release();
        return false;
    }
    m_texture = texture;
    m_view = view;
    return true;
}

// May be called again: the old buffers and chain go first. A failure leaves m_swapChain null,
// which Resize and qv_Graphics_Present test for.
bool DX11_PresentDestination::Initialise(const Graphics::DisplayDesc& desc) {
    qvGraphicsLockScope lock;
    ReleaseBuffers();
    if (m_swapChain) m_swapChain->Release();
    m_swapChain = nullptr;
    Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    if (!device) return false;
    qvDXGISwapChainDesc chain{};
    chain.BufferDesc = {desc.modeWidth, desc.modeHeight, desc.refreshNumerator, desc.refreshDenominator,
                        QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    // The low 8 bits are the sample count, at least 1, and the bits above them the quality: 0x0104
    // gives 4 samples at quality 1, and 0 gives 1 sample at quality 0.
    chain.SampleDesc = {std::max(1u, static_cast<std::uint32_t>(desc.multisample & 0xFF)),
                        static_cast<std::uint32_t>(desc.multisample >> 8)};
    chain.BufferUsage = QVDXGI_USAGE_RENDER_TARGET_OUTPUT;
    chain.BufferCount = 1;
    chain.OutputWindow = reinterpret_cast<std::uintptr_t>(desc.window);
    chain.Windowed = desc.windowed;
    chain.SwapEffect = QVDXGI_SWAP_EFFECT_DISCARD;
    chain.Flags = desc.windowed ? 0 : QVDXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    if (qvD3D_Failed(qvDXGI_CreateSwapChain(device->GetDevice(), &chain, &m_swapChain))) {
        m_swapChain = nullptr;
        return false;
    }
    if (!TakeBuffer()) {
        m_swapChain->Release();
        m_swapChain = nullptr;
        return false;
    }
    // The size is taken from the buffer that was made, not from the request: DXGI uses the
    // window's size for a width or height of 0.
    qvD3D11Texture2DDesc made{};
    m_texture->GetDesc(&made);
    m_width = made.Width;
    m_height = made.Height;
    return true;
}

bool DX11_PresentDestination::Resize(std::uint32_t width, std::uint32_t height) {
    qvGraphicsLockScope lock;
    if (!m_swapChain) return false;
    // DXGI refuses to resize while references to the old buffers are held, so the view and texture
    // must go first.
    ReleaseBuffers();
    if (qvD3D_Failed(m_swapChain->ResizeBuffers(1, width, height, 0, QVDXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH)) ||
        !TakeBuffer()) {
        // A failed resize gives up the swap chain too; later calls return false until Initialise
        // makes a new one.
        ReleaseBuffers();
        m_swapChain->Release();
        m_swapChain = nullptr;
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

}  // namespace QV

std::shared_ptr<QV::PresentDestination> qv_Graphics_CreatePresentDestination(const QV::Graphics::DisplayDesc& desc) {
    auto destination = std::make_shared<QV::DX11_PresentDestination>();
    // The half-made destination is destroyed here, and the caller gets an empty pointer.
    if (!destination->Initialise(desc)) return {};
    return destination;
}

// Without a target the display presents itself; with one, part of the back buffer is copied into
// the target's buffer and its swap chain presents. The result 0 also covers calls that present
// nothing, such as with the display closed.
int qv_Graphics_Present(const qvPresentRect* source, const qvPresentRect* destination, QV::PresentDestination* target) {
    if (!qv_Display_IsOpen() || !qv_Window_IsGraphicsEnabled()) return 0;
    qvGraphicsLockScope lock;
    // An interval of 1 waits for the vertical blank, 0 presents at once.
    const std::uint32_t sync = (qv_Display_GetScreenMetrics().flags & kQvDisplayNoVSync) ? 0 : 1;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use) return 0;
    QV::Graphics::DisplayTarget& display = use->GetDisplayTarget();
    if (!target) {
        display.Present(sync);
        qv_DynamicVertices_EndFrame();
        return 0;
    }
    if (destination && (destination->right < destination->left || destination->bottom < destination->top))
        return kQvInvalidParameter;
    // A destination with nothing to copy still ends the frame: the dynamic vertices move on either way.
    [&] {
        // Each return in this lambda skips just the copy and the present, and the code after it
        // still runs.
        auto* dx11 = dynamic_cast<QV::DX11_PresentDestination*>(target);
        if (!dx11 || !dx11->GetSwapChain() || !display.GetBackBuffer()) return;
        // Of the source rectangle just the left and top count; without one the copy starts at the
        // back buffer's corner.
        const std::int64_t x = source ? source->left : 0;
        const std::int64_t y = source ? source->top : 0;
        // The box, from the source origin: the destination rectangle's size, at most the destination's
        // buffer and what the back buffer holds from the origin.
        std::int64_t width = destination ? destination->right - destination->left : target->GetWidth();
        std::int64_t height = destination ? destination->bottom - destination->top : target->GetHeight();
        width = std::min<std::int64_t>(width, target->GetWidth());
        height = std::min<std::int64_t>(height, target->GetHeight());
        const std::int64_t backWidth = display.GetBackBufferWidth();
        const std::int64_t backHeight = display.GetBackBufferHeight();
        // An origin outside the back buffer leaves nothing to copy, and a negative one would wrap
        // in the unsigned casts below.
        if (x < 0 || y < 0 || x >= backWidth || y >= backHeight) return;
        // With a 1920 x 1080 back buffer, origin (1800, 1000) and a size of 640 x 480, this leaves
        // 120 x 80, so the box ends at (1920, 1080).
        width = std::min(width, backWidth - x);
        height = std::min(height, backHeight - y);
        // Reached by a destination rectangle of zero width or height, which passes the check
        // above.
        if (width <= 0 || height <= 0) return;
        const qvD3D11Box box = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0,
                                static_cast<std::uint32_t>(x + width), static_cast<std::uint32_t>(y + height), 1};
        qvD3D11DeviceContext* context = use->GetRenderDevice()->GetImmediateContext();
        // The copy does not scale and lands at the top left of the target's buffer.
        context->CopySubresourceRegion(dx11->GetTexture(), 0, 0, 0, 0, display.GetBackBuffer(), 0, &box);
        dx11->GetSwapChain()->Present(sync, 0);
    }();
    qv_DynamicVertices_EndFrame();
    return 0;
}
