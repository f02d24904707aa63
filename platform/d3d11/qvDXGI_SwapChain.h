// The headless swap chain and the device-and-swap-chain creation call.
//
// Present shows the back buffer in the output window when the window layer has a real window behind it
// (qvWin_PresentToWindow); headless it only counts.
// The swap chain owns its back buffer, a render-target texture of the chain's size and format kept in CPU
// memory like any other texture, and counts what is asked of it: presents with their sync interval and
// flags, target resizes with the mode asked for, full-screen switches. Resizing the buffers is refused
// (QVDXGI_ERROR_INVALID_CALL) while anyone but the chain holds a reference to the back buffer, as the
// desktop system refuses it, so a leaked back-buffer reference or view shows at once.
//
// Device creation answers from the virtual hardware profile (qvDXGI_SetProfile): its driver-fault bits
// make the hardware driver, or every driver, fail, or play a runtime that does not know level 11_1; the
// adapter's vendor id reaches the device. Every creation attempt is logged (qvD3D11_GetCreateAttempts) so
// tests can read the order of driver types tried.
//
// Threads: a swap chain is used on the main thread, under the engine's graphics-device lock; its counters
// are atomics. The attempt log has a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"

inline constexpr std::uint32_t QVDXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
inline constexpr std::uint32_t QVDXGI_SWAP_EFFECT_DISCARD = 0;
inline constexpr std::uint32_t QVDXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
inline constexpr std::uint32_t QVDXGI_MWA_NO_ALT_ENTER = 2;

struct qvDXGISwapChainDesc {
    qvDXGIModeDesc BufferDesc;  // a size of 0 takes 1 (no window client area to read here)
    qvDXGISampleDesc SampleDesc;
    std::uint32_t BufferUsage;
    std::uint32_t BufferCount;
    std::uintptr_t OutputWindow;  // the engine's window handle (an index, never a pointer)
    bool Windowed;
    std::uint32_t SwapEffect;
    std::uint32_t Flags;
};

class qvDXGISwapChain : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "SwapChain"; }
    // Buffer 0 with one reference for the caller; any other index is QVDXGI_ERROR_INVALID_CALL.
    qvHRESULT GetBuffer(std::uint32_t index, qvD3D11Texture2D** out);
    qvHRESULT Present(std::uint32_t syncInterval, std::uint32_t flags);
    // New buffers of the size (0 keeps the current side) and format (0 keeps it); refused while the back
    // buffer has a reference outside the chain.
    qvHRESULT ResizeBuffers(std::uint32_t count, std::uint32_t width, std::uint32_t height, std::uint32_t format,
                            std::uint32_t flags);
    // Records the mode the output should take (the window or mode change of the desktop system).
    qvHRESULT ResizeTarget(const qvDXGIModeDesc* mode);
    // Switches to full screen (on the output given, -1 the chain's own) or back to windowed. A test may make
    // the next switches fail with QVDXGI_ERROR_NOT_CURRENTLY_AVAILABLE (FailFullscreenSwitches).
    qvHRESULT SetFullscreenState(bool fullscreen, std::int32_t output);
    bool IsFullscreen() const { return m_fullscreen.load(std::memory_order_relaxed); }
    // The device the chain was made on (no reference added).
    qvD3D11Device* GetDevice() const { return m_owner; }
    void GetDesc(qvDXGISwapChainDesc* desc) const;

    // ---- Test controls -------------------------------------------------------------------------
    void FailFullscreenSwitches(std::uint32_t count) { m_failSwitches.store(count, std::memory_order_relaxed); }
    std::uint32_t GetPresentCount() const { return m_presents.load(std::memory_order_relaxed); }
    std::uint32_t GetLastSyncInterval() const { return m_lastSync.load(std::memory_order_relaxed); }
    std::uint32_t GetResizeTargetCount() const { return m_resizeTargets.load(std::memory_order_relaxed); }
    std::uint32_t GetResizeBuffersCount() const { return m_resizeBuffers.load(std::memory_order_relaxed); }
    std::uint32_t GetFullscreenSwitchCount() const { return m_switches.load(std::memory_order_relaxed); }
    qvDXGIModeDesc GetLastTargetMode() const { return m_lastTarget; }

private:
    friend qvHRESULT qvD3D11_CreateDeviceAndSwapChain(std::int32_t, std::uint32_t, std::uint32_t, const std::uint32_t*,
                                                      std::uint32_t, std::uint32_t, const qvDXGISwapChainDesc*,
                                                      qvDXGISwapChain**, qvD3D11Device**, std::uint32_t*,
                                                      qvD3D11DeviceContext**);
    friend qvHRESULT qvDXGI_CreateSwapChain(qvD3D11Device*, const qvDXGISwapChainDesc*, qvDXGISwapChain**);
    qvDXGISwapChain(qvD3D11Device* device, const qvDXGISwapChainDesc& desc);
    ~qvDXGISwapChain() override;
    qvHRESULT MakeBackBuffer();
    // Where the window has a real window behind it, the back buffer's pixels are shown there.
    void ShowInWindow(std::uint32_t syncInterval);

    qvD3D11Device* m_owner;  // one reference: a chain keeps its device alive
    qvDXGISwapChainDesc m_desc;
    qvD3D11Texture2D* m_backBuffer = nullptr;  // the chain's own reference
    std::vector<std::uint8_t> m_presented;     // a GPU-only back buffer read back for the window
    bool m_withholdBuffer = false;             // the profile's kQvDriverNoBackBuffer
    qvDXGIModeDesc m_lastTarget{};
    std::atomic<bool> m_fullscreen{false};
    std::atomic<std::uint32_t> m_failSwitches{0};
    std::atomic<std::uint32_t> m_presents{0};
    std::atomic<std::uint32_t> m_lastSync{0};
    std::atomic<std::uint32_t> m_resizeTargets{0};
    std::atomic<std::uint32_t> m_resizeBuffers{0};
    std::atomic<std::uint32_t> m_switches{0};
};

// One call of the creation entry: the driver type and the levels it was asked for, and its answer.
struct qvD3D11CreateAttempt {
    std::uint32_t driverType;
    std::int32_t adapter;
    std::vector<std::uint32_t> levels;
    qvHRESULT result;
};

// Creates a device, its immediate context and a swap chain, as D3D11CreateDeviceAndSwapChain does.
// adapter is an adapter index of the profile, or -1 for the driver's own; with an adapter the driver type
// must be QVD3D_DRIVER_TYPE_UNKNOWN, without one it must not be. The device takes the first level of the
// list (11_0 with an empty list). Refused calls create nothing. Each out pointer may be null.
qvHRESULT qvD3D11_CreateDeviceAndSwapChain(std::int32_t adapter, std::uint32_t driverType, std::uint32_t flags,
                                           const std::uint32_t* levels, std::uint32_t levelCount,
                                           std::uint32_t sdkVersion, const qvDXGISwapChainDesc* swapDesc,
                                           qvDXGISwapChain** swapChain, qvD3D11Device** device,
                                           std::uint32_t* obtainedLevel, qvD3D11DeviceContext** context);

// A further swap chain on an existing device, as the factory's CreateSwapChain (a second window beside the
// game's): QV_E_INVALIDARG for null arguments, else what making its back buffer answers.
qvHRESULT qvDXGI_CreateSwapChain(qvD3D11Device* device, const qvDXGISwapChainDesc* desc, qvDXGISwapChain** out);

std::vector<qvD3D11CreateAttempt> qvD3D11_GetCreateAttempts();
void qvD3D11_ClearCreateAttempts();

// The vendor depth-bounds call: status 0 when the device's adapter is the vendor's and the profile enables
// the test, a non-zero status otherwise (the extension is absent).
int qvNvAPI_D3D11_SetDepthBoundsTest(qvD3D11Device* device, std::uint32_t enable, float minDepth, float maxDepth);
