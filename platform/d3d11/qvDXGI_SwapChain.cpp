// The headless swap chain, device-and-swap-chain creation and the vendor depth-bounds call.
#include "platform/d3d11/qvDXGI_SwapChain.h"

#include "platform/d3d11/qvGL_Backend.h"
#include "platform/win32/qvWin_WindowSystem.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace {

struct AttemptLog {
    std::mutex mutex;
    std::vector<qvD3D11CreateAttempt> attempts;  // guarded by mutex
};

// The log is never destroyed, so code that runs during process exit can still use it.
AttemptLog& Log() {
    static AttemptLog* log = new AttemptLog();  // lives to process exit
    return *log;
}

bool KnownLevel(std::uint32_t level) {
    switch (level) {
        case QVD3D_FEATURE_LEVEL_9_1: case QVD3D_FEATURE_LEVEL_9_2: case QVD3D_FEATURE_LEVEL_9_3:
        case QVD3D_FEATURE_LEVEL_10_0: case QVD3D_FEATURE_LEVEL_10_1: case QVD3D_FEATURE_LEVEL_11_0:
        case QVD3D_FEATURE_LEVEL_11_1:
            return true;
        default:
            return false;
    }
}

// The answer of the profile's drivers to one call, before anything is made.
qvHRESULT Screen(std::int32_t adapter, std::uint32_t driverType, const std::uint32_t* levels, std::uint32_t levelCount,
                 std::uint32_t sdkVersion, const qvDXGIHardwareProfile& profile) {
    // Argument errors are tested before driver faults, so a malformed call gets QV_E_INVALIDARG
    // even when the profile makes every driver fail.
    if (sdkVersion != QVD3D11_SDK_VERSION || (levelCount && !levels)) return QV_E_INVALIDARG;
    // Naming an adapter (index 0 or more) requires the UNKNOWN driver type, and naming none (a
    // negative index) requires a concrete type. Either mismatch is refused.
    if (adapter >= 0 ? driverType != QVD3D_DRIVER_TYPE_UNKNOWN : driverType == QVD3D_DRIVER_TYPE_UNKNOWN)
        return QV_E_INVALIDARG;
    if (adapter >= 0 && static_cast<std::size_t>(adapter) >= profile.adapters.size()) return QV_E_INVALIDARG;
    if (driverType != QVD3D_DRIVER_TYPE_UNKNOWN && driverType != QVD3D_DRIVER_TYPE_HARDWARE &&
        driverType != QVD3D_DRIVER_TYPE_REFERENCE && driverType != QVD3D_DRIVER_TYPE_WARP)
        return QV_E_INVALIDARG;
    for (std::uint32_t i = 0; i < levelCount; ++i) {
        if (!KnownLevel(levels[i])) return QV_E_INVALIDARG;
        // The 11_1 level is refused anywhere in the list, not just in first place, so a caller has
        // to retry with a list that leaves it out.
        if (levels[i] == QVD3D_FEATURE_LEVEL_11_1 && (profile.driverFaults & kQvDriverNo11_1)) return QV_E_INVALIDARG;
    }
    if (profile.driverFaults & kQvDriverAllFail) return QV_E_FAIL;
    // UNKNOWN counts as hardware because it comes with an explicit adapter. With only the hardware
    // fault set, WARP and reference requests still succeed.
    const bool hardware = driverType == QVD3D_DRIVER_TYPE_HARDWARE || driverType == QVD3D_DRIVER_TYPE_UNKNOWN;
    if (hardware && (profile.driverFaults & kQvDriverHardwareFails)) return QV_E_FAIL;
    return QV_S_OK;
}

}  // namespace

// Takes its own reference on the device and normalises the description, but makes no texture.
// MakeBackBuffer must follow, and until it succeeds GetBuffer refuses.
qvDXGISwapChain::qvDXGISwapChain(qvD3D11Device* device, const qvDXGISwapChainDesc& desc)
    : qvD3D11DeviceChild(device->Device()), m_owner(device), m_desc(desc) {
    m_owner->AddRef();
    // A zero side becomes 1 and a zero format becomes R8G8B8A8_UNORM. GetDesc reports these
    // adjusted values, not the ones passed in.
    m_desc.BufferDesc.width = std::max(1u, m_desc.BufferDesc.width);
    m_desc.BufferDesc.height = std::max(1u, m_desc.BufferDesc.height);
    if (m_desc.BufferDesc.format == 0) m_desc.BufferDesc.format = QVDXGI_FORMAT_R8G8B8A8_UNORM;
}

qvDXGISwapChain::~qvDXGISwapChain() {
    // The buffer goes first, while the chain still holds its reference on the device that made it.
    if (m_backBuffer) m_backBuffer->Release();
    m_owner->Release();
}

// Builds one single-mip texture from the current description. A sample count of 0 is taken as one
// sample.
qvHRESULT qvDXGISwapChain::MakeBackBuffer() {
    const qvD3D11Texture2DDesc desc = {m_desc.BufferDesc.width,
                                       m_desc.BufferDesc.height,
                                       1,
                                       1,
                                       m_desc.BufferDesc.format,
                                       m_desc.SampleDesc.Count ? m_desc.SampleDesc : qvDXGISampleDesc{1, 0},
                                       QVD3D11_USAGE_DEFAULT,
                                       QVD3D11_BIND_RENDER_TARGET | QVD3D11_BIND_SHADER_RESOURCE,
                                       0,
                                       0};
    qvD3D11Texture2D* made = nullptr;
    const qvHRESULT result = m_owner->CreateTexture2D(&desc, nullptr, &made);
    if (qvD3D_Failed(result)) return result;
    // The old buffer is released only once the new one exists, so a failed creation leaves the
    // chain with its previous buffer. The reference from CreateTexture2D becomes the chain's own.
    if (m_backBuffer) m_backBuffer->Release();
    m_backBuffer = made;
    return QV_S_OK;
}

qvHRESULT qvDXGISwapChain::GetBuffer(std::uint32_t index, qvD3D11Texture2D** out) {
    // Only buffer 0 can be fetched, whatever BufferCount says. A withheld buffer still exists
    // inside the chain; only this call denies it.
    if (index != 0 || !out || !m_backBuffer || m_withholdBuffer) return QVDXGI_ERROR_INVALID_CALL;
    // The caller owns this reference and must release it before ResizeBuffers, which refuses while
    // anyone else holds the buffer.
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return QV_S_OK;
}

qvHRESULT qvDXGISwapChain::Present(std::uint32_t syncInterval, std::uint32_t) {
    // Intervals 0 to 4 are accepted. A refused call is neither counted nor logged and shows
    // nothing.
    if (syncInterval > 4) return QVDXGI_ERROR_INVALID_CALL;
    m_lastSync.store(syncInterval, std::memory_order_relaxed);
    m_presents.fetch_add(1, std::memory_order_relaxed);
    // The immediate context's log shows where a frame ends.
    qvD3D11DeviceContext* context = nullptr;
    if (m_owner) m_owner->GetImmediateContext(&context);
    if (context) {
        // The entry reads like "Present #12 sync=1", or "Present null sync=0" when there is no
        // back buffer.
        context->LogExternal("Present " + (m_backBuffer ? "#" + std::to_string(m_backBuffer->GetObjectId()) : std::string("null")) +
                             " sync=" + std::to_string(syncInterval));
        // GetImmediateContext handed out a reference, which has to be given back on each present.
        context->Release();
    }
    ShowInWindow(syncInterval);
    return QV_S_OK;
}

// Copies the back buffer to a real window when it can. It has no result: in the cases it cannot
// show it returns quietly and Present still succeeds.
void qvDXGISwapChain::ShowInWindow(std::uint32_t syncInterval) {
    // Headless (the window has no real window behind it) nothing is read back.
    const auto window = reinterpret_cast<qvWinHWND>(m_desc.OutputWindow);
    if (!m_backBuffer || !qvWin_IsRealWindow(window)) return;
    const qvD3D11Texture2DDesc& desc = m_backBuffer->m_desc;
    const bool bgra = desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
                      desc.Format == QVDXGI_FORMAT_B8G8R8X8_UNORM;
    const bool rgba = desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    // Only the listed 8-bit four-channel formats with a single sample can be shown, since the
    // pixels are handed over without conversion or resolve.
    if ((!bgra && !rgba) || desc.SampleDesc.Count > 1 || m_backBuffer->m_subresources.empty()) return;
    const auto& level = m_backBuffer->m_subresources[0];
    const std::uint8_t* pixels = level.bytes.data();
    if (m_backBuffer->IsGpuOnly()) {
        // GL holds the picture: it is read into the chain's own buffer, the one CPU copy the window needs.
        if (!m_owner->GetGLBackend()->ReadSubresource(m_backBuffer, 0, &m_presented)) return;
        pixels = m_presented.data();
    } else {
        // What the drawing back end drew comes back into the buffer's bytes first.
        if (qvGLBackend* gl = m_owner->GetGLBackend()) gl->PullToCpu(m_backBuffer);
        // A buffer holding fewer bytes than rowPitch x height is not shown, because the window
        // call is told to expect that many rows.
        if (level.bytes.size() < static_cast<std::size_t>(level.rowPitch) * level.height) return;
    }
    // The bgra flag carries the channel order, so neither order has to be swizzled here.
    qvWin_PresentToWindow(window, pixels, static_cast<std::int32_t>(level.width),
                          static_cast<std::int32_t>(level.height), static_cast<std::int32_t>(level.rowPitch), bgra,
                          syncInterval);
}

qvHRESULT qvDXGISwapChain::ResizeBuffers(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t format, std::uint32_t flags) {
    // The chain itself holds one reference, so a count above 1 means someone else still uses the
    // buffer that is about to be replaced.
    if (m_backBuffer && m_backBuffer->GetReferenceCount() > 1) return QVDXGI_ERROR_INVALID_CALL;
    // The description is edited before the new buffer is made, because MakeBackBuffer reads it.
    // This copy restores it on failure, so description and buffer stay in step.
    const qvDXGISwapChainDesc kept = m_desc;
    // Zero keeps the current value: on a 1280x720 chain, width 1920 with height 0 gives 1920x720.
    // Flags have no such rule and are always replaced.
    if (count) m_desc.BufferCount = count;
    if (width) m_desc.BufferDesc.width = width;
    if (height) m_desc.BufferDesc.height = height;
    if (format) m_desc.BufferDesc.format = format;
    m_desc.Flags = flags;
    const qvHRESULT result = MakeBackBuffer();
    if (qvD3D_Failed(result)) {
        m_desc = kept;
        return result;
    }
    m_resizeBuffers.fetch_add(1, std::memory_order_relaxed);
    return QV_S_OK;
}

qvHRESULT qvDXGISwapChain::ResizeTarget(const qvDXGIModeDesc* mode) {
    if (!mode) return QVDXGI_ERROR_INVALID_CALL;
    // The mode is recorded and counted even when there is no window to resize or the mode has a
    // zero side.
    m_lastTarget = *mode;
    m_resizeTargets.fetch_add(1, std::memory_order_relaxed);
    // The target takes the mode's size (full screen the output switches to it and the window covers it):
    // the window's client area is made that size, and the size message that sends is what resizes the
    // buffers. Without it a new mode drew into a corner of the old back buffer.
    const auto window = reinterpret_cast<qvWinHWND>(m_desc.OutputWindow);
    qvWinRect outer{};
    qvWinRect client{};
    if (mode->width > 0 && mode->height > 0 && qvWin_GetWindowRect(window, &outer) && qvWin_GetClientRect(window, &client)) {
        // The window call takes outer sizes, so the frame is added to the mode. An outer size of
        // 816x639 around an 800x600 client gives a frame of 16 and 39, and a 1280x720 mode then
        // asks for 1296x759.
        const std::int32_t frameWidth = (outer.right - outer.left) - (client.right - client.left);
        const std::int32_t frameHeight = (outer.bottom - outer.top) - (client.bottom - client.top);
        qvWin_SetWindowPos(window, nullptr, 0, 0, static_cast<std::int32_t>(mode->width) + frameWidth,
                           static_cast<std::int32_t>(mode->height) + frameHeight, QVWIN_SWP_NOMOVE | QVWIN_SWP_NOZORDER);
    }
    return QV_S_OK;
}

qvHRESULT qvDXGISwapChain::SetFullscreenState(bool fullscreen, std::int32_t) {
    // The counter holds how many fullscreen requests are still to fail: at 2, the next two are
    // refused and the third succeeds. Leaving fullscreen neither fails nor uses it up.
    std::uint32_t failing = m_failSwitches.load(std::memory_order_relaxed);
    if (fullscreen && failing) {
        m_failSwitches.store(failing - 1, std::memory_order_relaxed);
        return QVDXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
    }
    m_fullscreen.store(fullscreen, std::memory_order_relaxed);
    // Keeps the description that GetDesc returns in line with the state. The buffers are not
    // resized here.
    m_desc.Windowed = !fullscreen;
    m_switches.fetch_add(1, std::memory_order_relaxed);
    return QV_S_OK;
}

void qvDXGISwapChain::GetDesc(qvDXGISwapChainDesc* desc) const {
    if (desc) *desc = m_desc;
}

// Screens the call against the profile, makes the device, adds a swap chain if one was asked for,
// logs the attempt, then hands out the results. On failure the output pointers are left unwritten.
qvHRESULT qvD3D11_CreateDeviceAndSwapChain(std::int32_t adapter, std::uint32_t driverType, std::uint32_t,
                                           const std::uint32_t* levels, std::uint32_t levelCount,
                                           std::uint32_t sdkVersion, const qvDXGISwapChainDesc* swapDesc,
                                           qvDXGISwapChain** swapChain, qvD3D11Device** device,
                                           std::uint32_t* obtainedLevel, qvD3D11DeviceContext** context) {
    // One snapshot serves the whole call, so a profile replaced meanwhile cannot make the
    // screening and the device disagree.
    const qvDXGIHardwareProfile profile = qvDXGI_GetProfile();
    qvHRESULT result = Screen(adapter, driverType, levels, levelCount, sdkVersion, profile);
    qvD3D11Device* made = nullptr;
    qvDXGISwapChain* chain = nullptr;
    if (result == QV_S_OK) {
        // The first level in the list is taken as it stands, with no search for the highest:
        // {10_1, 11_0} asks for 10_1.
        const std::uint32_t level = levelCount ? levels[0] : QVD3D_FEATURE_LEVEL_11_0;
        const std::size_t adapterIndex = adapter >= 0 ? static_cast<std::size_t>(adapter) : 0;
        // The reference and WARP rasterisers are the system's, not the vendor's.
        const bool vendorDriver = driverType == QVD3D_DRIVER_TYPE_HARDWARE || driverType == QVD3D_DRIVER_TYPE_UNKNOWN;
        // A negative adapter index was mapped to 0, which may not exist in an empty profile, hence
        // the bounds test. Vendor id 0 then stands for no vendor driver, as it does for WARP and
        // reference.
        const std::uint32_t vendor =
            vendorDriver && adapterIndex < profile.adapters.size() ? profile.adapters[adapterIndex].vendorId : 0;
        made = qvD3D11_MakeDevice(level, driverType == QVD3D_DRIVER_TYPE_UNKNOWN ? QVD3D_DRIVER_TYPE_HARDWARE : driverType,
                                  vendor, profile.depthBoundsEnabled);
        if (!made) result = QV_E_OUTOFMEMORY;
    }
    // Without a swapChain pointer the call makes only a device, and swapDesc is not looked at.
    if (result == QV_S_OK && swapChain) {
        if (!swapDesc) {
            result = QV_E_INVALIDARG;
        } else {
            chain = new (std::nothrow) qvDXGISwapChain(made, *swapDesc);
            result = chain ? chain->MakeBackBuffer() : QV_E_OUTOFMEMORY;
            // The buffer is made even when the profile withholds it, so creation succeeds and the
            // failure appears only at GetBuffer.
            if (chain) chain->m_withholdBuffer = (profile.driverFaults & kQvDriverNoBackBuffer) != 0;
        }
    }
    {
        // Logged before the failure branch, so refused attempts are recorded with their result
        // codes. The braces release the lock before any object is released.
        AttemptLog& log = Log();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.attempts.push_back({driverType, adapter, std::vector<std::uint32_t>(levels, levels + levelCount), result});
    }
    if (qvD3D_Failed(result)) {
        // The chain's destructor drops its own device reference; the release after it drops the
        // one this function holds.
        if (chain) chain->Release();
        if (made) made->Release();
        return result;
    }
    if (obtainedLevel) *obtainedLevel = made->GetFeatureLevel();
    if (context) made->GetImmediateContext(context);
    if (swapChain) *swapChain = chain;
    // This comes last because made is still used above. Storing the pointer passes this function's
    // reference to the caller.
    if (device) *device = made;
    else made->Release();  // the chain or the context, when asked for, keeps the device state alive
    return QV_S_OK;
}

// Adds a chain to an existing device. It does not consult the profile's back-buffer fault or write
// to the attempt log. The chain takes its own device reference, so the caller keeps theirs.
qvHRESULT qvDXGI_CreateSwapChain(qvD3D11Device* device, const qvDXGISwapChainDesc* desc, qvDXGISwapChain** out) {
    if (!device || !desc || !out) return QV_E_INVALIDARG;
    auto* chain = new (std::nothrow) qvDXGISwapChain(device, *desc);
    if (!chain) return QV_E_OUTOFMEMORY;
    if (const qvHRESULT made = chain->MakeBackBuffer(); qvD3D_Failed(made)) {
        // Destroys the half-made chain and gives back its device reference; *out is not written.
        chain->Release();
        return made;
    }
    *out = chain;
    return QV_S_OK;
}

std::vector<qvD3D11CreateAttempt> qvD3D11_GetCreateAttempts() {
    AttemptLog& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads create
    // devices.
    return log.attempts;
}

void qvD3D11_ClearCreateAttempts() {
    AttemptLog& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.attempts.clear();
}

// The enable flag and both bounds are ignored: the answer depends only on the device. One created
// above as WARP or reference carries vendor id 0 and therefore gets the not-supported status.
int qvNvAPI_D3D11_SetDepthBoundsTest(qvD3D11Device* device, std::uint32_t, float, float) {
    constexpr int kQvNvApiNotSupported = -104;  // the status of a call the driver does not offer
    if (!device || device->GetVendorId() != kQvVendorNvidia || !device->IsDepthBoundsEnabled()) return kQvNvApiNotSupported;
    return 0;
}
