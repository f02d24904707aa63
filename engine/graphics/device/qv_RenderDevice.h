// QV::Graphics::RenderDevice: the one place where device objects are created. It owns the Direct3D 11
// device (the headless layer's here) and its immediate context, and creates 2D textures and their views,
// with optional per-name memory tracking of live textures, and hands out pooled vertex and index ranges.
//
// Created without a device; CreateDevice makes it (once) at a feature level and sets the largest
// texture side the uploads may use (qv_SetMaxTextureDimension). Until then every creation answers
// QV_E_FAIL or null.
//
// Tracking (off until EnableResourceTracking): each texture created under a debug name records its byte
// size in a list under that name ("***UNNAMED***" for none), and the live count and total bytes grow;
// releasing it under the same name removes one matching size. Sizes: 4 bits per pixel for BC1 and BC4,
// 8 for BC2, BC3 and BC5, the format's bits otherwise; one level is width x height x bits / 8, a chain
// the sum of its levels while both sides are above 1.
//
// Threads: texture and view creation may come from any thread (the device is free-threaded); the
// tracking record has its own lock. The device and context pointers are written once by CreateDevice,
// before other threads use the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/graphics/device/qv_BufferPool.h"
#include "engine/graphics/device/qv_DeviceRef.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderBlobProvider.h"
#include "platform/d3d11/qvD3D_Types.h"

class qvD3D11Device;
class qvD3D11DeviceContext;
class qvD3D11Texture2D;
class qvD3D11ShaderResourceView;
class qvD3D11RenderTargetView;
class qvD3D11SamplerState;
class qvD3D11RasterizerState;
class qvD3D11PixelShader;
class qvD3D11GeometryShader;
class qvD3D11DepthStencilState;

namespace QV::Graphics {

struct DepthStencilStateDesc;
struct DepthStencilDesc;
class DepthStencil;

class RenderDevice {
public:
    RenderDevice() = default;
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Creates the device at the feature level (0 when made, 69 when it cannot be; a second call changes
    // nothing and answers 0) and sets the largest texture side for that level.
    int CreateDevice(std::uint32_t featureLevel);
    bool HasDevice() const { return m_device != nullptr; }
    qvD3D11Device* GetDevice() const { return m_device; }
    qvD3D11DeviceContext* GetImmediateContext() const { return m_context; }
    // The level obtained (11_0 before a device exists).
    std::uint32_t GetFeatureLevel() const { return m_featureLevel; }

    // Creates a texture (QV_E_FAIL without device); tracked under name while tracking is on.
    qvHRESULT CreateTexture2D(const qvD3D11Texture2DDesc& desc, const qvD3D11SubresourceData* initialData,
                              qvD3D11Texture2D** out, const char* name);
    // Drops the tracked size (while tracking) and releases the texture; null is ignored.
    void ReleaseTexture(qvD3D11Texture2D* texture, const char* name);
    // A view of the texture (description null: the whole texture in its own format), or null.
    qvD3D11ShaderResourceView* CreateShaderResourceView(qvD3D11Texture2D* texture, const qvD3D11ViewDesc* desc);
    qvD3D11RenderTargetView* CreateRenderTargetView(qvD3D11Texture2D* texture, const qvD3D11ViewDesc* desc);
    // The sampler state of the engine's description (one reference for the caller), or null without
    // device or when the description holds an invalid filter. As the device itself does, equal
    // descriptions share one state: the device's table of states made from descriptions keeps each state
    // (with a reference of its own) with its description until the device goes.
    qvD3D11SamplerState* CreateSamplerState(const SamplerDesc& desc);
    // The description a state of the table was made from; false for a state the table does not hold.
    bool FindSamplerDesc(const qvD3D11SamplerState* state, SamplerDesc* out) const;
    // A rasterizer state made under the graphics-device lock (one reference), or null without device or
    // for a description the device refuses.
    qvD3D11RasterizerState* CreateRasterizerState(const qvD3D11RasterizerDesc& desc);
    // A shader from compiled bytecode (no class linkage), or an empty handle without device or for bytecode
    // the device refuses.
    DeviceRef<qvD3D11PixelShader> CreatePixelShader(const void* bytecode, std::size_t size);
    DeviceRef<qvD3D11GeometryShader> CreateGeometryShader(const void* bytecode, std::size_t size);
    // A new depth-stencil target (one reference, the caller's); its members are null where the device
    // refused them (qv_DepthStencil.h).
    DepthStencil* CreateDepthStencil(const DepthStencilDesc& desc);
    // A depth-stencil state made from the engine's description (one reference), or null without device or
    // for a description the device refuses.
    qvD3D11DepthStencilState* CreateDepthStencilState(const DepthStencilStateDesc& desc);
    // The format when the device reports every bit of required for it, else 0 (also without device).
    std::uint32_t CheckFormatSupport(std::uint32_t format, std::uint32_t required) const;

    // Static geometry from the pools (qv_BufferPool.h): a range of vertexCount vertices of stride bytes
    // for the vertex-format word, or of count indices of indexSize bytes; empty handles when no range can
    // be had (or without device). The releases return the range and leave the handle empty.
    PooledVertexBuffer CreateVertexBuffer(std::uint32_t stride, std::uint32_t vertexCount, std::uint32_t vertexFormat,
                                          const char* name);
    void ReleaseBuffer(PooledVertexBuffer& handle);
    PooledBuffer CreateIndexBuffer(std::uint32_t indexSize, std::uint32_t count, const char* name);
    void ReleaseIndexBuffer(PooledBuffer& handle);
    BufferPool& GetVertexPool() { return m_vertexPool; }
    BufferPool& GetIndexPool() { return m_indexPool; }

    // Takes the provider over, destroying the one held before (null only destroys it).
    void SetShaderBlobProvider(std::unique_ptr<ShaderBlobProvider> provider) { m_shaderBlobProvider = std::move(provider); }
    // Where shader loading finds compiled shaders; null until start-up built one.
    ShaderBlobProvider* GetShaderBlobProvider() const { return m_shaderBlobProvider.get(); }

    void EnableResourceTracking();
    bool IsTrackingResources() const;
    std::uint32_t GetTextureCount() const;
    std::uint64_t GetTextureBytes() const;
    // The live sizes recorded under a name (empty when none).
    std::vector<std::uint64_t> GetTrackedTextureSizes(const char* name) const;

private:
    qvD3D11Device* m_device = nullptr;
    qvD3D11DeviceContext* m_context = nullptr;
    std::uint32_t m_featureLevel = QVD3D_FEATURE_LEVEL_11_0;

    std::unique_ptr<ShaderBlobProvider> m_shaderBlobProvider;  // set by the loader lane, read by shader loading
    BufferPool m_vertexPool{QVD3D11_BIND_VERTEX_BUFFER};
    BufferPool m_indexPool{QVD3D11_BIND_INDEX_BUFFER};

    struct SamplerEntry {
        SamplerDesc desc;
        qvD3D11SamplerState* state;  // one reference of the table's own
    };
    mutable std::mutex m_samplerLock;  // guards the table of sampler states
    std::vector<SamplerEntry> m_samplers;

    mutable std::mutex m_trackingLock;  // guards everything below
    bool m_tracking = false;
    std::uint32_t m_textureCount = 0;
    std::uint64_t m_textureBytes = 0;
    std::map<std::string, std::vector<std::uint64_t>> m_textureSizes;
};

// The tracked byte size of a texture (see above).
std::uint64_t qv_RenderDevice_TextureBytes(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t mipLevels);
// "D3D_FEATURE_LEVEL_9_1" ... "D3D_FEATURE_LEVEL_11_1", "UNKNOWN" otherwise.
const char* qv_FeatureLevel_GetName(std::uint32_t featureLevel);

}  // namespace QV::Graphics
