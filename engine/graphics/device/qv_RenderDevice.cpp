// The render device: device creation, textures, views, format support and texture tracking.
#include "engine/graphics/device/qv_RenderDevice.h"

#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderBackend.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/graphics/device/qv_VertexInputElements.h"
#include "platform/d3d11/qvAmdDxExt.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/system/diag/qv_Debug.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"

#include <algorithm>

namespace QV::Graphics {

namespace {

// Creates the device, with or without a swap chain, and the resources the renderer makes from it.
// Both creation routes end in AdoptDevice, which stores the references, picks the depth-bounds
// path and sets the texture size limit. Vertex and index buffers are slices of two pools, while
// equal sampler descriptions share one state through a table. Once tracking is on, buffers and
// textures made through CreateBuffer and CreateTexture2D are booked by name and byte size under
// m_trackingLock, and a release must pass the same name to remove its booking.
constexpr const char* kQvUnnamedResource = "***UNNAMED***";
constexpr const char* kQvConstantBufferName = "ConstantBuffer";
constexpr std::uint32_t kQvConstantBufferAlign = 16;  // the device's constant-buffer granularity
// Returned by both device-creation methods when they fail; success is 0.
constexpr int kQvUnsupported = 69;
// The levels asked for, best first; the second list for a runtime that does not know level 11_1.
constexpr std::uint32_t kQvLevels[] = {QVD3D_FEATURE_LEVEL_11_1, QVD3D_FEATURE_LEVEL_11_0, QVD3D_FEATURE_LEVEL_10_1,
                                       QVD3D_FEATURE_LEVEL_10_0};
constexpr std::uint32_t kQvSwapChainBuffers = 2;

}  // namespace

// Adds up width x height x bits per pixel over the mip levels. An 8 x 8 BC1 texture with 4 levels
// takes 32 + 8 + 8 + 8 = 56 bytes, because the 2 x 2 and 1 x 1 levels still fill a whole 4 x 4
// block.
std::uint64_t qv_RenderDevice_TextureBytes(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t mipLevels) {
    // The table's figure stands for formats the switch does not list; the listed block formats
    // replace it with their own.
    std::uint64_t bits = qvDXGI_BitsPerPixel(format);
    bool blocks = false;
    switch (format) {
        case QVDXGI_FORMAT_BC1_UNORM:
        case QVDXGI_FORMAT_BC1_UNORM_SRGB:
        case QVDXGI_FORMAT_BC4_UNORM:
        case QVDXGI_FORMAT_BC4_SNORM:
            bits = 4;
            blocks = true;
            break;
        case QVDXGI_FORMAT_BC2_UNORM:
        case QVDXGI_FORMAT_BC2_UNORM_SRGB:
        case QVDXGI_FORMAT_BC3_UNORM:
        case QVDXGI_FORMAT_BC3_UNORM_SRGB:
        case QVDXGI_FORMAT_BC5_UNORM:
        case QVDXGI_FORMAT_BC5_SNORM:
            bits = 8;
            blocks = true;
            break;
        default:
            // Compressed formats outside the cases above keep the table's bits but still get their
            // sides rounded up to whole blocks.
            blocks = qvDXGI_IsBlockCompressed(format);
            break;
    }
    // Every level the texture has, each at least 1 x 1; a block format stores whole 4 x 4 blocks. Summing only
    // while both sides exceed 1 would leave the last levels of every mipped texture (and all of a 256 x 1 one)
    // out of the memory report: the sum goes on to the texture's real level count.
    std::uint64_t total = 0;
    // A level count of 0 is treated as 1, so the top level is always counted.
    for (std::uint32_t level = 0; level < std::max(1u, mipLevels); ++level) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the cap at 31; the outer max
        // keeps a side that has shrunk to 0 at 1.
        std::uint64_t w = std::max(1u, width >> std::min(level, 31u));
        std::uint64_t h = std::max(1u, height >> std::min(level, 31u));
        if (blocks) {
            w = (w + 3) / 4 * 4;
            h = (h + 3) / 4 * 4;
        }
        // The sides are 64-bit here because the bit count of a large texture overflows 32 bits:
        // 16384 x 16384 at 128 bits is 2^35.
        total += w * h * bits / 8;
    }
    return total;
}

const char* qv_FeatureLevel_GetName(std::uint32_t featureLevel) {
    switch (featureLevel) {
        case QVD3D_FEATURE_LEVEL_9_1:
            return "D3D_FEATURE_LEVEL_9_1";
        case QVD3D_FEATURE_LEVEL_9_2:
            return "D3D_FEATURE_LEVEL_9_2";
        case QVD3D_FEATURE_LEVEL_9_3:
            return "D3D_FEATURE_LEVEL_9_3";
        case QVD3D_FEATURE_LEVEL_10_0:
            return "D3D_FEATURE_LEVEL_10_0";
        case QVD3D_FEATURE_LEVEL_10_1:
            return "D3D_FEATURE_LEVEL_10_1";
        case QVD3D_FEATURE_LEVEL_11_0:
            return "D3D_FEATURE_LEVEL_11_0";
        case QVD3D_FEATURE_LEVEL_11_1:
            return "D3D_FEATURE_LEVEL_11_1";
        default:
            return "UNKNOWN";
    }
}

// Everything made from the device goes before the device itself: depth-bounds switch, AMD
// extension, sampler table and pools first, then the context, then the device. The depth-bounds
// switch is destroyed ahead of the extension because it may have been built on an interface
// obtained from it.
RenderDevice::~RenderDevice() {
    ClearShaders();
    qv_Graphics_Lock();
    m_depthBounds.reset();
    if (m_amdExtension) m_amdExtension->Release();
    m_amdExtension = nullptr;
    // Drops the table's own reference only; a caller still holding a sampler keeps it alive.
    for (SamplerEntry& entry : m_samplers) entry.state->Release();
    m_samplers.clear();
    qv_BufferPool_Clear(m_vertexPool);
    qv_BufferPool_Clear(m_indexPool);
    if (m_context) m_context->Release();
    if (m_device) m_device->Release();
    m_context = nullptr;
    m_device = nullptr;
    qv_Graphics_Unlock();
}

// Takes over the caller's references on device and context without adding any; the destructor
// releases them. The texture dimension limit follows from the feature level obtained, not from the
// one asked for.
void RenderDevice::AdoptDevice(qvD3D11Device* device, qvD3D11DeviceContext* context, std::uint32_t level,
                               std::uint32_t driver) {
    m_featureLevel = level;
    m_driverType = driver;
    m_context = context;
    m_device = device;
    ChooseDepthBounds(device);
    qv_SetMaxTextureDimension(qv_MaxTextureDimensionForLevel(level));
}

// With the AMD driver library loaded, its extension decides: the AMD switch over its depth-bounds
// interface, or none without that interface. Otherwise the NVIDIA switch, whatever the GPU: on other
// hardware its calls fail and draws go on without the test.
void RenderDevice::ChooseDepthBounds(qvD3D11Device* device) {
    // Cleared first, so the two early exits on the AMD path leave no switch at all and
    // m_depthBounds stays null.
    m_depthBounds.reset();
    if (!qvAmdDxExt_IsLibraryLoaded()) {
        m_depthBounds = std::make_unique<Graphic::NVAPI_DepthBoundsExt>(device);
        return;
    }
    // An extension obtained by an earlier call is kept and reused, so it is created at most once
    // for this object.
    if (!m_amdExtension && qvD3D_Failed(qvAmdDxExtCreate11(device, &m_amdExtension))) return;
    if (qvAmdDxExtDepthBounds* bounds = m_amdExtension->GetDepthBoundsInterface())
        m_depthBounds = std::make_unique<Graphic::ATI_DepthBoundsExt>(bounds);
}

// Makes a device without a swap chain. Calling it again with a device present succeeds and changes
// nothing, whereas CreateDeviceAndSwapChain refuses in that case.
int RenderDevice::CreateDevice(std::uint32_t featureLevel) {
    if (m_device) return 0;
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    std::uint32_t obtained = 0;
    if (qvD3D_Failed(qvD3D11_CreateDevice(featureLevel, &device, &obtained, &context))) return kQvUnsupported;
    AdoptDevice(device, context, obtained, QVD3D_DRIVER_TYPE_HARDWARE);
    return 0;
}

// Tries the driver types in order, hardware, then WARP, then reference, and keeps the first that
// yields a device. On success the caller owns the swap chain and, if it asked for the context, a
// reference on that too; on failure neither output is written.
int RenderDevice::CreateDeviceAndSwapChain(const DisplayDesc& display, std::int32_t adapter, const qvDXGIModeDesc& mode,
                                           qvDXGISwapChain** swapChain, qvD3D11DeviceContext** context) {
    if (m_device || !swapChain) return kQvUnsupported;
    qvDXGISwapChainDesc chain{};
    chain.BufferDesc = mode;
    // The low byte of multisample is the sample count and the bits above it the quality: 0x0104
    // gives 4 samples at quality 1. A count of 0 becomes 1, since a swap chain needs at least one
    // sample.
    chain.SampleDesc = {std::max(1u, static_cast<std::uint32_t>(display.multisample & 0xFF)),
                        static_cast<std::uint32_t>(display.multisample >> 8)};
    chain.BufferUsage = QVDXGI_USAGE_RENDER_TARGET_OUTPUT;
    chain.BufferCount = kQvSwapChainBuffers;
    chain.OutputWindow = reinterpret_cast<std::uintptr_t>(display.window);
    chain.Windowed = display.windowed;
    chain.SwapEffect = QVDXGI_SWAP_EFFECT_DISCARD;
    chain.Flags = QVDXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

    static constexpr std::uint32_t kDrivers[] = {QVD3D_DRIVER_TYPE_HARDWARE, QVD3D_DRIVER_TYPE_WARP,
                                                 QVD3D_DRIVER_TYPE_REFERENCE};
    const bool referenceOnly = display.referenceDevice == 1;
    for (const std::uint32_t driver : kDrivers) {
        // Asking for the reference device rules out the other two drivers, so there is no fallback
        // to them.
        if (referenceOnly && driver != QVD3D_DRIVER_TYPE_REFERENCE) continue;
        // Direct3D 11 rejects a specific adapter combined with a driver type other than unknown,
        // so a chosen adapter goes with unknown and a negative index with the loop's driver.
        const std::uint32_t passed = adapter >= 0 ? QVD3D_DRIVER_TYPE_UNKNOWN : driver;
        qvD3D11Device* device = nullptr;
        qvD3D11DeviceContext* immediate = nullptr;
        qvDXGISwapChain* made = nullptr;
        std::uint32_t level = 0;
        qvHRESULT result = qvD3D11_CreateDeviceAndSwapChain(adapter, passed, 0, kQvLevels, 4, QVD3D11_SDK_VERSION,
                                                            &chain, &made, &device, &level, &immediate);
        // A runtime that does not know level 11_1 rejects the entire list as an invalid argument.
        // Starting one entry further on, with a count of 3, asks for 11_0, 10_1 and 10_0 on the
        // same driver.
        if (result == QV_E_INVALIDARG)
            result = qvD3D11_CreateDeviceAndSwapChain(adapter, passed, 0, kQvLevels + 1, 3, QVD3D11_SDK_VERSION, &chain,
                                                      &made, &device, &level, &immediate);
        if (qvD3D_Failed(result)) continue;
        qv_Graphics_ReportBackend(device);
        AdoptDevice(device, immediate, level, driver);
        *swapChain = made;
        if (context) {
            // The device keeps the reference it got from creation; the caller's copy needs one of
            // its own, or releasing both would release the context twice.
            immediate->AddRef();
            *context = immediate;
        }
        return 0;
    }
    return kQvUnsupported;
}

// Translates the engine's description before taking the graphics-device lock, which then covers
// just the device call. The caller owns the returned reference; null means no device or a refused
// description.
qvD3D11BlendState* RenderDevice::CreateBlendState(const BlendStateDesc& desc) {
    if (!m_device) return nullptr;
    qvD3D11BlendDesc device{};
    qv_BlendStateDesc_ToDevice(desc, &device);
    qvGraphicsLockScope lock;
    qvD3D11BlendState* state = nullptr;
    return m_device->CreateBlendState(&device, &state) == QV_S_OK ? state : nullptr;
}

// Files a size under its name, with unnamed resources sharing one entry. Equal sizes are stored
// repeatedly, one per live resource. The caller must hold m_trackingLock.
void RenderDevice::Track(std::map<std::string, std::vector<std::uint64_t>>& map, const char* name,
                         std::uint64_t bytes) {
    map[name ? name : kQvUnnamedResource].push_back(bytes);
}

// Takes out one booking that matches both name and size, and returns false when there is none. The
// caller must hold m_trackingLock.
bool RenderDevice::Untrack(std::map<std::string, std::vector<std::uint64_t>>& map, const char* name,
                           std::uint64_t bytes) {
    const auto entry = map.find(name ? name : kQvUnnamedResource);
    if (entry == map.end()) return false;
    std::vector<std::uint64_t>& sizes = entry->second;
    const auto match = std::find(sizes.begin(), sizes.end(), bytes);
    if (match == sizes.end()) return false;
    // Erases a single occurrence: with 256, 256 and 512 booked under a name, releasing one
    // 256-byte buffer leaves 256 and 512.
    sizes.erase(match);
    // Names with nothing left are dropped, so the tracked maps list only names that still have
    // live resources.
    if (sizes.empty()) map.erase(entry);
    return true;
}

// Creates a buffer, names it and, when tracking is on, books its byte width. A missing device or
// output pointer fails before the device is called and is not counted in m_failedBuffers.
qvHRESULT RenderDevice::CreateBuffer(const qvD3D11BufferDesc& desc, const qvD3D11SubresourceData* initialData,
                                     qvD3D11Buffer** out, const char* name) {
    if (!m_device || !out) return QV_E_FAIL;
    const qvHRESULT result = m_device->CreateBuffer(&desc, initialData, out);
    if (qvD3D_Failed(result)) {
        qv_DebugPrintf("DX11:: CreateBuffer Failed!");
        // A plain tally that orders no other data, so relaxed atomics are enough.
        m_failedBuffers.fetch_add(1, std::memory_order_relaxed);
        return result;
    }
    if (name) (*out)->SetDebugName(name);
    if (m_tracking.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_trackingLock);
        Track(m_bufferSizes, name, desc.ByteWidth);
    }
    return result;
}

// The name and size must be those booked at creation, since the size is taken from the argument
// and not read from the buffer. The buffer is released whether or not a booking is found.
void RenderDevice::ReleaseBuffer(qvD3D11Buffer* buffer, const char* name, std::uint32_t size) {
    if (!buffer) return;
    if (m_tracking.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_trackingLock);
        Untrack(m_bufferSizes, name, size);
    }
    buffer->Release();
}

// Makes a dynamic buffer the CPU can write. The handle carries the size even on failure, so test
// its buffer, not its size, to learn whether creation worked. The size goes to the device
// unchanged; the free function below does the rounding.
ConstantBuffer RenderDevice::CreateConstantBuffer(std::uint32_t size) {
    ConstantBuffer handle;
    handle.size = size;
    if (!m_device) return handle;
    qvD3D11BufferDesc desc{};
    desc.ByteWidth = size;
    desc.Usage = QVD3D11_USAGE_DYNAMIC;
    desc.BindFlags = QVD3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_WRITE;
    qvD3D11Buffer* buffer = nullptr;
    if (CreateBuffer(desc, nullptr, &buffer, kQvConstantBufferName) == QV_S_OK) handle.buffer = buffer;
    return handle;
}

ConstantBuffer CreateConstantBuffer(RenderDevice* device, std::uint32_t size) {
    // Sizes read from shader tables may stop short of the device's granularity: they are rounded up.
    if (!device || size == 0) {
        ConstantBuffer empty;
        empty.size = size;
        return empty;
    }
    // Adding 15 before the integer division rounds up to a multiple of 16: 20 becomes 35 / 16 * 16
    // = 32, while 64 stays 64.
    ConstantBuffer handle = device->CreateConstantBuffer((size + kQvConstantBufferAlign - 1) / kQvConstantBufferAlign *
                                                         kQvConstantBufferAlign);
    // Puts back the size asked for, so for 20 bytes the handle says 20 although the device buffer
    // has 32.
    handle.size = size;
    return handle;
}

// The caller owns the returned context's reference; null when there is no device or it refuses.
qvD3D11DeviceContext* RenderDevice::CreateDeferredContext() {
    qvD3D11DeviceContext* context = nullptr;
    if (!m_device || m_device->CreateDeferredContext(0, &context) != QV_S_OK) return nullptr;
    return context;
}

PooledVertexBuffer RenderDevice::CreateVertexBuffer(std::uint32_t stride, std::uint32_t vertexCount,
                                                    std::uint32_t vertexFormat, const char* name) {
    PooledVertexBuffer handle;
    // Assigns only the slice part of the handle; the vertex format belongs to the derived type and
    // is set separately below.
    static_cast<GpuBufferSlice&>(handle) = qv_BufferPool_Allocate(m_vertexPool, m_device, stride, vertexCount, name);
    // An empty slice keeps the default format, so a failed allocation does not look like a buffer
    // with a layout.
    if (!handle.IsEmpty()) handle.vertexFormat = vertexFormat;
    return handle;
}

void RenderDevice::ReleaseBuffer(PooledVertexBuffer& handle) {
    {
        // The pool's lock is held across the free and let go before the format is cleared, which
        // touches nothing but the caller's handle.
        qvLockGuard<qvMutex> guard(m_vertexPool.lock);
        qv_BufferPool_Free(handle, m_vertexPool);
    }
    handle.vertexFormat = 0;
}

GpuBufferSlice RenderDevice::CreateIndexBuffer(std::uint32_t indexSize, std::uint32_t count, const char* name) {
    return qv_BufferPool_Allocate(m_indexPool, m_device, indexSize, count, name);
}

// Index slices must come back here and vertex slices to the pooled ReleaseBuffer, because each
// frees into its own pool under that pool's lock.
void RenderDevice::ReleaseIndexBuffer(GpuBufferSlice& handle) {
    qvLockGuard<qvMutex> guard(m_indexPool.lock);
    qv_BufferPool_Free(handle, m_indexPool);
}

qvHRESULT RenderDevice::CreateTexture2D(const qvD3D11Texture2DDesc& desc, const qvD3D11SubresourceData* initialData,
                                        qvD3D11Texture2D** out, const char* name) {
    if (!m_device || !out) return QV_E_FAIL;
    const qvHRESULT result = m_device->CreateTexture2D(&desc, initialData, out);
    if (qvD3D_Failed(result)) return result;
    if (name) (*out)->SetDebugName(name);
    if (!m_tracking.load(std::memory_order_acquire)) return result;
    // Sizes are computed from the description the texture reports, not the one passed in: a
    // request for 0 mip levels means a full chain, and only the made texture knows the real count.
    qvD3D11Texture2DDesc made{};
    (*out)->GetDesc(&made);
    const std::uint64_t bytes = qv_RenderDevice_TextureBytes(made.Format, made.Width, made.Height, made.MipLevels);
    std::lock_guard<std::mutex> guard(m_trackingLock);
    // The per-name sizes, the byte total and the count change under one lock, so a reader never
    // sees one without the others.
    Track(m_textureSizes, name, bytes);
    m_textureBytes += bytes;
    ++m_textureCount;
    return result;
}

void RenderDevice::ReleaseTexture(qvD3D11Texture2D* texture, const char* name) {
    if (!texture) return;
    if (m_tracking.load(std::memory_order_acquire)) {
        // Read before Release, which may destroy the texture. The same calculation as at creation
        // gives the same byte count, and that is what lets the booking be found.
        qvD3D11Texture2DDesc made{};
        texture->GetDesc(&made);
        const std::uint64_t bytes = qv_RenderDevice_TextureBytes(made.Format, made.Width, made.Height, made.MipLevels);
        std::lock_guard<std::mutex> guard(m_trackingLock);
        // A texture made before tracking was switched on, or released under another name, has no
        // booking here; the totals are then left alone, so the unsigned counters cannot wrap below
        // zero.
        if (Untrack(m_textureSizes, name, bytes)) {
            m_textureBytes -= bytes;
            --m_textureCount;
        }
    }
    texture->Release();
}

qvD3D11ShaderResourceView* RenderDevice::CreateShaderResourceView(qvD3D11Texture2D* texture,
                                                                  const qvD3D11ViewDesc* desc) {
    qvD3D11ShaderResourceView* view = nullptr;
    // Resetting the pointer on failure makes null the single failure result, whatever the call
    // left in it.
    if (m_device && texture && qvD3D_Failed(m_device->CreateShaderResourceView(texture, desc, &view))) view = nullptr;
    return view;
}

qvD3D11RenderTargetView* RenderDevice::CreateRenderTargetView(qvD3D11Texture2D* texture, const qvD3D11ViewDesc* desc) {
    qvD3D11RenderTargetView* view = nullptr;
    if (m_device && texture && qvD3D_Failed(m_device->CreateRenderTargetView(texture, desc, &view))) view = nullptr;
    return view;
}

// Comes from plain new, so running out of memory throws and the result is not null.
DepthStencil* RenderDevice::CreateDepthStencil(const DepthStencilDesc& desc) { return new DepthStencil(this, desc); }

// Returns a shared state for equal descriptions. Each call hands the caller one reference to
// release, whether the state was found or newly made. A description that cannot be translated
// gives null before any lock is taken.
qvD3D11SamplerState* RenderDevice::CreateSamplerState(const SamplerDesc& desc) {
    qvD3D11SamplerDesc deviceDesc{};
    if (!m_device || !qv_SamplerDesc_ToDevice(desc, &deviceDesc)) return nullptr;
    // The graphics-device lock first, as every device call takes it, then the table's.
    qvGraphicsLockScope lock;
    qvLockGuard table(m_samplerLock);
    // The search and the insertion happen under the same lock, so two threads asking for the same
    // new description cannot both add it.
    for (SamplerEntry& entry : m_samplers) {
        if (!qv_SamplerDesc_Equal(entry.desc, desc)) continue;
        entry.state->AddRef();
        return entry.state;
    }
    qvD3D11SamplerState* state = nullptr;
    if (m_device->CreateSamplerState(&deviceDesc, &state) != QV_S_OK) return nullptr;
    // Creation gave one reference, which goes to the caller; this second one keeps the state alive
    // in the table until the device is destroyed, even with no user left.
    state->AddRef();  // the table's own
    m_samplers.push_back(SamplerEntry{desc, state});
    return state;
}

// Looks up by pointer, so it recognises only states from CreateSamplerState. The output may be
// null when the question is just whether the state is known, and is left untouched if it is not.
bool RenderDevice::FindSamplerDesc(const qvD3D11SamplerState* state, SamplerDesc* out) const {
    if (!state) return false;
    qvLockGuard table(m_samplerLock);
    for (const SamplerEntry& entry : m_samplers) {
        if (entry.state != state) continue;
        if (out) *out = entry.desc;
        return true;
    }
    return false;
}

// Takes the graphics-device lock itself. RasterizerSet::Make calls this with the lock already
// held, so the lock has to allow nested taking by one thread.
qvD3D11RasterizerState* RenderDevice::CreateRasterizerState(const qvD3D11RasterizerDesc& desc) {
    if (!m_device) return nullptr;
    qvGraphicsLockScope lock;
    qvD3D11RasterizerState* state = nullptr;
    return m_device->CreateRasterizerState(&desc, &state) == QV_S_OK ? state : nullptr;
}

// Failure gives an empty reference instead of an error code, as it does for geometry shaders.
DeviceRef<qvD3D11PixelShader> RenderDevice::CreatePixelShader(const void* bytecode, std::size_t size) {
    qvD3D11PixelShader* shader = nullptr;
    if (!m_device || m_device->CreatePixelShader(bytecode, size, &shader) != QV_S_OK) return {};
    return DeviceRef<qvD3D11PixelShader>::Adopt(shader);
}

// The vertex format travels with the bytecode because the helper called here needs both.
DeviceRef<qvD3D11VertexShader> RenderDevice::CreateVertexShader(const void* bytecode, std::size_t size,
                                                                std::uint32_t format) {
    return DeviceRef<qvD3D11VertexShader>::Adopt(qv_CreateVertexShaderWithLayout(m_device, bytecode, size, format));
}

DeviceRef<qvD3D11GeometryShader> RenderDevice::CreateGeometryShader(const void* bytecode, std::size_t size) {
    qvD3D11GeometryShader* shader = nullptr;
    if (!m_device || m_device->CreateGeometryShader(bytecode, size, &shader) != QV_S_OK) return {};
    return DeviceRef<qvD3D11GeometryShader>::Adopt(shader);
}

qvD3D11DepthStencilState* RenderDevice::CreateDepthStencilState(const DepthStencilStateDesc& desc) {
    if (!m_device) return nullptr;
    qvD3D11DepthStencilDesc device{};
    qv_DepthStencilStateDesc_ToDevice(desc, &device);
    qvGraphicsLockScope lock;
    qvD3D11DepthStencilState* state = nullptr;
    return m_device->CreateDepthStencilState(&device, &state) == QV_S_OK ? state : nullptr;
}

// Answers with the format itself when the device supports all the required uses, otherwise 0, so
// the result can serve directly as the chosen format.
std::uint32_t RenderDevice::CheckFormatSupport(std::uint32_t format, std::uint32_t required) const {
    std::uint32_t support = 0;
    if (!m_device || qvD3D_Failed(m_device->CheckFormatSupport(format, &support))) return 0;
    // All required bits must be present: with required 0x30 and support 0x20 the masked value is
    // 0x20, and the answer is 0.
    return (support & required) == required ? format : 0;
}

// Resources that already exist are not added afterwards, so the reports cover those created from
// here on.
void RenderDevice::EnableResourceTracking() { m_tracking.store(true, std::memory_order_release); }

bool RenderDevice::IsTrackingResources() const { return m_tracking.load(std::memory_order_acquire); }

std::uint32_t RenderDevice::GetTextureCount() const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    return m_textureCount;
}

std::uint64_t RenderDevice::GetTextureBytes() const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    return m_textureBytes;
}

// Returns a copy taken under the lock, which the caller can walk while other threads create and
// release textures. An unknown name gives an empty list, and null asks for the unnamed ones.
std::vector<std::uint64_t> RenderDevice::GetTrackedTextureSizes(const char* name) const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    const auto entry = m_textureSizes.find(name ? name : kQvUnnamedResource);
    return entry == m_textureSizes.end() ? std::vector<std::uint64_t>{} : entry->second;
}

std::vector<std::uint64_t> RenderDevice::GetTrackedBufferSizes(const char* name) const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    const auto entry = m_bufferSizes.find(name ? name : kQvUnnamedResource);
    return entry == m_bufferSizes.end() ? std::vector<std::uint64_t>{} : entry->second;
}

// Copies the whole map while holding the lock, so creation and release of tracked resources wait
// for the duration; the result is a snapshot and does not follow later changes.
std::map<std::string, std::vector<std::uint64_t>> RenderDevice::GetTrackedTextures() const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    return m_textureSizes;
}

std::map<std::string, std::vector<std::uint64_t>> RenderDevice::GetTrackedBuffers() const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    return m_bufferSizes;
}

}  // namespace QV::Graphics
