// The render device: device creation, textures, views, format support and texture tracking.
#include "engine/graphics/device/qv_RenderDevice.h"

#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_FormatInfo.h"

namespace QV::Graphics {

namespace {

constexpr const char* kQvUnnamedResource = "***UNNAMED***";

}  // namespace

std::uint64_t qv_RenderDevice_TextureBytes(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t mipLevels) {
    std::uint64_t bits = qvDXGI_BitsPerPixel(format);
    switch (format) {
        case QVDXGI_FORMAT_BC1_UNORM: case QVDXGI_FORMAT_BC1_UNORM_SRGB: case QVDXGI_FORMAT_BC4_UNORM:
        case QVDXGI_FORMAT_BC4_SNORM:
            bits = 4;
            break;
        case QVDXGI_FORMAT_BC2_UNORM: case QVDXGI_FORMAT_BC2_UNORM_SRGB: case QVDXGI_FORMAT_BC3_UNORM:
        case QVDXGI_FORMAT_BC3_UNORM_SRGB: case QVDXGI_FORMAT_BC5_UNORM: case QVDXGI_FORMAT_BC5_SNORM:
            bits = 8;
            break;
        default:
            break;
    }
    if (mipLevels < 2) return static_cast<std::uint64_t>(width) * height * bits / 8;
    std::uint64_t total = 0;
    for (std::uint64_t w = width, h = height; w > 1 && h > 1; w >>= 1, h >>= 1) total += w * h * bits / 8;
    return total;
}

const char* qv_FeatureLevel_GetName(std::uint32_t featureLevel) {
    switch (featureLevel) {
        case QVD3D_FEATURE_LEVEL_9_1: return "D3D_FEATURE_LEVEL_9_1";
        case QVD3D_FEATURE_LEVEL_9_2: return "D3D_FEATURE_LEVEL_9_2";
        case QVD3D_FEATURE_LEVEL_9_3: return "D3D_FEATURE_LEVEL_9_3";
        case QVD3D_FEATURE_LEVEL_10_0: return "D3D_FEATURE_LEVEL_10_0";
        case QVD3D_FEATURE_LEVEL_10_1: return "D3D_FEATURE_LEVEL_10_1";
        case QVD3D_FEATURE_LEVEL_11_0: return "D3D_FEATURE_LEVEL_11_0";
        case QVD3D_FEATURE_LEVEL_11_1: return "D3D_FEATURE_LEVEL_11_1";
        default: return "UNKNOWN";
    }
}

RenderDevice::~RenderDevice() {
    qv_Graphics_Lock();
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

int RenderDevice::CreateDevice(std::uint32_t featureLevel) {
    if (m_device) return 0;
    qvD3D11Device* device = nullptr;
    qvD3D11DeviceContext* context = nullptr;
    std::uint32_t obtained = 0;
    if (qvD3D_Failed(qvD3D11_CreateDevice(featureLevel, &device, &obtained, &context))) return 69;
    m_featureLevel = obtained;
    m_context = context;
    m_device = device;
    qv_SetMaxTextureDimension(qv_MaxTextureDimensionForLevel(obtained));
    return 0;
}

PooledVertexBuffer RenderDevice::CreateVertexBuffer(std::uint32_t stride, std::uint32_t vertexCount,
                                                    std::uint32_t vertexFormat, const char* name) {
    PooledVertexBuffer handle;
    static_cast<PooledBuffer&>(handle) = qv_BufferPool_Allocate(m_vertexPool, m_device, stride, vertexCount, name);
    if (!handle.IsEmpty()) handle.vertexFormat = vertexFormat;
    return handle;
}

void RenderDevice::ReleaseBuffer(PooledVertexBuffer& handle) {
    {
        qvLockGuard<qvMutex> guard(m_vertexPool.lock);
        qv_BufferPool_Free(handle, m_vertexPool);
    }
    handle.vertexFormat = 0;
}

PooledBuffer RenderDevice::CreateIndexBuffer(std::uint32_t indexSize, std::uint32_t count, const char* name) {
    return qv_BufferPool_Allocate(m_indexPool, m_device, indexSize, count, name);
}

void RenderDevice::ReleaseIndexBuffer(PooledBuffer& handle) {
    qvLockGuard<qvMutex> guard(m_indexPool.lock);
    qv_BufferPool_Free(handle, m_indexPool);
}

qvHRESULT RenderDevice::CreateTexture2D(const qvD3D11Texture2DDesc& desc, const qvD3D11SubresourceData* initialData,
                                        qvD3D11Texture2D** out, const char* name) {
    if (!m_device || !out) return QV_E_FAIL;
    const qvHRESULT result = m_device->CreateTexture2D(&desc, initialData, out);
    if (qvD3D_Failed(result)) return result;
    std::lock_guard<std::mutex> guard(m_trackingLock);
    if (m_tracking) {
        qvD3D11Texture2DDesc made{};
        (*out)->GetDesc(&made);
        const std::uint64_t bytes = qv_RenderDevice_TextureBytes(made.Format, made.Width, made.Height, made.MipLevels);
        m_textureSizes[name ? name : kQvUnnamedResource].push_back(bytes);
        m_textureBytes += bytes;
        ++m_textureCount;
    }
    return result;
}

void RenderDevice::ReleaseTexture(qvD3D11Texture2D* texture, const char* name) {
    if (!texture) return;
    {
        std::lock_guard<std::mutex> guard(m_trackingLock);
        if (m_tracking) {
            qvD3D11Texture2DDesc made{};
            texture->GetDesc(&made);
            const std::uint64_t bytes = qv_RenderDevice_TextureBytes(made.Format, made.Width, made.Height, made.MipLevels);
            const auto entry = m_textureSizes.find(name ? name : kQvUnnamedResource);
            if (entry != m_textureSizes.end()) {
                auto& sizes = entry->second;
                for (auto it = sizes.begin(); it != sizes.end(); ++it) {
                    if (*it != bytes) continue;
                    sizes.erase(it);
                    m_textureBytes -= bytes;
                    --m_textureCount;
                    break;
                }
                if (sizes.empty()) m_textureSizes.erase(entry);
            }
        }
    }
    texture->Release();
}

qvD3D11ShaderResourceView* RenderDevice::CreateShaderResourceView(qvD3D11Texture2D* texture, const qvD3D11ViewDesc* desc) {
    qvD3D11ShaderResourceView* view = nullptr;
    if (m_device && texture && qvD3D_Failed(m_device->CreateShaderResourceView(texture, desc, &view))) view = nullptr;
    return view;
}

qvD3D11RenderTargetView* RenderDevice::CreateRenderTargetView(qvD3D11Texture2D* texture, const qvD3D11ViewDesc* desc) {
    qvD3D11RenderTargetView* view = nullptr;
    if (m_device && texture && qvD3D_Failed(m_device->CreateRenderTargetView(texture, desc, &view))) view = nullptr;
    return view;
}

DepthStencil* RenderDevice::CreateDepthStencil(const DepthStencilDesc& desc) { return new DepthStencil(this, desc); }

qvD3D11SamplerState* RenderDevice::CreateSamplerState(const SamplerDesc& desc) {
    qvD3D11SamplerDesc deviceDesc{};
    if (!m_device || !qv_SamplerDesc_ToDevice(desc, &deviceDesc)) return nullptr;
    // The graphics-device lock first, as every device call takes it, then the table's.
    qvGraphicsLockScope lock;
    std::lock_guard<std::mutex> table(m_samplerLock);
    for (SamplerEntry& entry : m_samplers) {
        if (!qv_SamplerDesc_Equal(entry.desc, desc)) continue;
        entry.state->AddRef();
        return entry.state;
    }
    qvD3D11SamplerState* state = nullptr;
    if (m_device->CreateSamplerState(&deviceDesc, &state) != QV_S_OK) return nullptr;
    state->AddRef();  // the table's own
    m_samplers.push_back(SamplerEntry{desc, state});
    return state;
}

bool RenderDevice::FindSamplerDesc(const qvD3D11SamplerState* state, SamplerDesc* out) const {
    if (!state) return false;
    std::lock_guard<std::mutex> table(m_samplerLock);
    for (const SamplerEntry& entry : m_samplers) {
        if (entry.state != state) continue;
        if (out) *out = entry.desc;
        return true;
    }
    return false;
}

qvD3D11RasterizerState* RenderDevice::CreateRasterizerState(const qvD3D11RasterizerDesc& desc) {
    if (!m_device) return nullptr;
    qvGraphicsLockScope lock;
    qvD3D11RasterizerState* state = nullptr;
    return m_device->CreateRasterizerState(&desc, &state) == QV_S_OK ? state : nullptr;
}

DeviceRef<qvD3D11PixelShader> RenderDevice::CreatePixelShader(const void* bytecode, std::size_t size) {
    qvD3D11PixelShader* shader = nullptr;
    if (!m_device || m_device->CreatePixelShader(bytecode, size, &shader) != QV_S_OK) return {};
    return DeviceRef<qvD3D11PixelShader>::Adopt(shader);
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

std::uint32_t RenderDevice::CheckFormatSupport(std::uint32_t format, std::uint32_t required) const {
    std::uint32_t support = 0;
    if (!m_device || qvD3D_Failed(m_device->CheckFormatSupport(format, &support))) return 0;
    return (support & required) == required ? format : 0;
}

void RenderDevice::EnableResourceTracking() {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    m_tracking = true;
}

bool RenderDevice::IsTrackingResources() const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    return m_tracking;
}

std::uint32_t RenderDevice::GetTextureCount() const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    return m_textureCount;
}

std::uint64_t RenderDevice::GetTextureBytes() const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    return m_textureBytes;
}

std::vector<std::uint64_t> RenderDevice::GetTrackedTextureSizes(const char* name) const {
    std::lock_guard<std::mutex> guard(m_trackingLock);
    const auto entry = m_textureSizes.find(name ? name : kQvUnnamedResource);
    return entry == m_textureSizes.end() ? std::vector<std::uint64_t>{} : entry->second;
}

}  // namespace QV::Graphics
