// QV::Graphics::DisplayTarget: the graphics system's side of the display: the chosen adapter and output,
// the swap chain with its back buffer and render-target view, the immediate command processor, the
// pending full-screen switch and the frame-latency limiter.
//
// Life: no swap chain until the first Create (the first display open); every later open takes Resize.
// Full screen is entered at a safe point: Create or Resize only mark the switch pending, and
// ApplyPendingSwitch (once per frame, before anything is queued for presentation) brings the window to
// the front and switches; a frame later it resizes the target with refresh 0/0. A switch that fails stays
// pending and is retried next frame; the end-of-frame service sleeps 100 ms through the engine clock
// first (it is told so by the answer).
//
// The limiter keeps the CPU at most two frames ahead of the GPU: before each present it ends one of three
// event queries and, when the query two presents old is still outstanding, polls it with 1 ms sleeps.
//
// The "Default render target" image that wraps the back buffer belongs to the image library above this
// one: it follows the back buffer through the hook it installs (qv_DisplayTarget_SetBackBufferHook), which
// is told of every new back buffer and of its release.
//
// Threads: main thread, under the graphics-device lock held by the caller or taken here.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_DisplayDesc.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"

class qvDXGISwapChain;
class qvD3D11Texture2D;
class qvD3D11RenderTargetView;
class qvD3D11DeviceContext;
class qvD3D11Query;

namespace QV::Graphics {

class RenderDevice;

// Told of the back buffer: a new one (texture, view, size; both non-null) or its release (nulls).
using DisplayBackBufferHook = void (*)(qvD3D11Texture2D* texture, qvD3D11RenderTargetView* view, std::uint32_t width,
                                       std::uint32_t height);

// Codes of the display target (the engine's error texts).
inline constexpr int kQvDisplayNoBackBuffer = 10;
inline constexpr int kQvDisplayNoCommandProcessor = 29;
inline constexpr int kQvDisplayCannotOpen = 69;

// The presentation defaults engine start-up gives the display (a flag of 1 and three counts of 5), of
// which the flag and the first count are also the swap chain's settings. They are kept for the display's
// later use; nothing here reads them yet.
struct PresentationDefaults {
    std::uint32_t flag = 0;
    std::uint32_t counts[3] = {};
    std::uint32_t swapChainFlag = 0;
    std::uint32_t swapChainCount = 0;
};

class DisplayTarget {
public:
    DisplayTarget() = default;
    ~DisplayTarget();
    DisplayTarget(const DisplayTarget&) = delete;
    DisplayTarget& operator=(const DisplayTarget&) = delete;

    // Takes the description's adapter and output (none with the reference device); false when either is
    // not there, and then the previous choice is kept.
    bool SelectAdapterAndOutput(const DisplayDesc& desc);
    // The first open: mode, device and swap chain, command processor, back buffer and its view. 0, 69 (no
    // mode or no device) or 10 (no back buffer or view). In full screen the mode found is written back to
    // the description and the switch marked pending.
    int Create(RenderDevice& device, DisplayDesc& desc);
    // A later open: unbinds the targets, resizes the swap chain's target to the new mode and goes windowed
    // now or marks the full-screen switch. 0, or 29 without an immediate command processor.
    int Resize(DisplayDesc& desc);
    // The window's client area changed (WM_SIZE): new back buffers of that size; nothing when a side is 0
    // or there is no swap chain.
    void ResizeBuffers(std::uint32_t width, std::uint32_t height);
    // The end-of-frame step of a pending full-screen switch or target resize; true when a switch was
    // tried and failed (it stays pending).
    bool ApplyPendingSwitch();
    // Limiter, then Present with the sync interval and flags 0; nothing without a swap chain.
    void Present(std::uint32_t syncInterval);
    // Makes the game window the foreground window with the focus and shows it as it is.
    void BringWindowToFront();
    // With leaveNow, windowed at once; without, a full-screen switch is marked pending.
    void SetFullScreen(bool leaveNow);
    // The back buffer's view as the only render target of the immediate context, no depth.
    void BindDefaultRenderTarget();

    bool HasSwapChain() const { return m_swapChain != nullptr; }
    qvDXGISwapChain* GetSwapChain() const { return m_swapChain; }
    qvD3D11Texture2D* GetBackBuffer() const { return m_backBuffer; }
    qvD3D11RenderTargetView* GetBackBufferView() const { return m_backBufferView; }
    std::uint32_t GetBackBufferWidth() const { return m_backBufferWidth; }
    std::uint32_t GetBackBufferHeight() const { return m_backBufferHeight; }
    CommandProcessor* GetCommandProcessor() const { return m_commandProcessor.get(); }
    const qvDXGIModeDesc& GetMode() const { return m_mode; }
    bool IsSwitchPending() const { return m_pendingSwitch; }
    bool IsResizePending() const { return m_pendingResize; }
    // The adapter in use and its description; false before one was chosen (or with the reference device).
    bool GetAdapterDesc(qvDXGIAdapterDesc* desc) const;
    std::int32_t GetAdapterIndex() const { return m_adapter; }
    std::int32_t GetOutputIndex() const { return m_output; }
    PresentationDefaults& GetPresentationDefaults() { return m_presentation; }

private:
    int CreateBackBufferView();
    void ReleaseBackBuffer();
    void WaitForOldFrame();

    RenderDevice* m_device = nullptr;
    qvDXGISwapChain* m_swapChain = nullptr;     // one reference
    std::int32_t m_output = -1;                 // the output for full screen, -1 none
    qvD3D11Texture2D* m_backBuffer = nullptr;   // one reference
    qvD3D11RenderTargetView* m_backBufferView = nullptr;  // one reference
    std::uint32_t m_backBufferWidth = 0;
    std::uint32_t m_backBufferHeight = 0;
    bool m_hasFactory = false;
    std::int32_t m_adapter = -1;                // the adapter index, -1 none
    qvDXGIAdapterDesc m_adapterDesc{};
    PresentationDefaults m_presentation;
    bool m_pendingSwitch = false;
    bool m_pendingResize = false;
    qvDXGIModeDesc m_mode{};
    std::unique_ptr<CommandProcessor> m_commandProcessor;
    std::uint32_t m_ring = 0;                   // the limiter's next query
    qvD3D11Query* m_queries[3] = {};
    bool m_issued[3] = {};
    qvD3D11DeviceContext* m_context = nullptr;  // one reference
};

}  // namespace QV::Graphics

// Installs the back-buffer hook of the image library (null removes it).
void qv_DisplayTarget_SetBackBufferHook(QV::Graphics::DisplayBackBufferHook hook);
