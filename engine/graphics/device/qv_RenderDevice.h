// QV::Graphics::RenderDevice: the one place where device objects are created. It owns the Direct3D 11
// device (the headless layer's here) and its immediate context, and creates 2D textures and their views,
// with optional per-name memory tracking of live textures, and hands out pooled vertex and index ranges.
//
// Created without a device; CreateDevice makes it (once) at a feature level and sets the largest
// texture side the uploads may use (qv_SetMaxTextureDimension). Until then every creation answers
// QV_E_FAIL or null.
//
// The device is made once, with the swap chain of the first display open (CreateDeviceAndSwapChain), over
// the drivers hardware, WARP and reference in that order; tests make one without a swap chain
// (CreateDevice).
//
// Tracking (off until EnableResourceTracking): each texture or buffer created under a debug name records
// its byte size in a list under that name ("***UNNAMED***" for none), and for textures the live count
// and total bytes grow; releasing it under the same name removes one matching size, and the entry goes
// when its list is empty. Sizes: exactly the texture's mip levels, each at least 1 x 1, block-compressed
// formats counted in whole 4 x 4 blocks (4 bits per pixel for BC1 and BC4, 8 for BC2, BC3 and BC5), the
// format's bits per pixel otherwise.
//
// Threads: texture, buffer and view creation may come from any thread (the device is free-threaded);
// the tracking record has its own lock, taken only while tracking is on. The device and context pointers
// are written once by the device creation, before other threads use the device.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/graphics/device/qv_BufferPool.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_DepthBoundsExt.h"
#include "engine/graphics/device/qv_DisplayDesc.h"
#include "engine/graphics/device/qv_DeviceRef.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderBlobProvider.h"
#include "engine/graphics/device/qv_ShaderCompiler.h"
#include "engine/system/locks/qv_Mutex.h"
#include "platform/d3d11/qvD3D_Types.h"

class qvAmdDxExt;
class qvD3D11Device;
class qvD3D11DeviceContext;
class qvD3D11Texture2D;
class qvD3D11ShaderResourceView;
class qvD3D11RenderTargetView;
class qvD3D11SamplerState;
class qvD3D11RasterizerState;
class qvD3D11PixelShader;
class qvD3D11GeometryShader;
class qvD3D11VertexShader;
class qvD3D11DepthStencilState;
class qvD3D11BlendState;
class qvD3D11Buffer;
class qvDXGISwapChain;
struct qvDXGIModeDesc;

namespace QV::Graphics {

struct DepthStencilStateDesc;
struct BlendStateDesc;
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
    // Creates the device, its immediate context (kept here, one more reference in *context) and the swap
    // chain of the display (the caller's) for the mode, with 2 buffers, the description's multisampling,
    // window and windowed flag. adapter is the adapter index, or -1 for the driver's own. Drivers are
    // tried hardware, WARP, reference (only reference with the description's reference-device flag; type
    // 0 on every attempt with an adapter), each with the levels 11_1, 11_0, 10_1, 10_0 and again without
    // 11_1 when the runtime refuses that list. 0, or 69 with nothing made; with a device already made, 69.
    int CreateDeviceAndSwapChain(const DisplayDesc& desc, std::int32_t adapter, const qvDXGIModeDesc& mode,
                                 qvDXGISwapChain** swapChain, qvD3D11DeviceContext** context);
    // The driver type the device was made with (1, hardware, before).
    std::uint32_t GetDriverType() const { return m_driverType; }
    // The depth-bounds switch chosen for the device, or null (no device yet).
    Graphic::DepthBoundsExt* GetDepthBoundsExt() const { return m_depthBounds.get(); }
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
    // A blend state made from the engine's description under the graphics-device lock (one reference),
    // or null without device or for a description the device refuses.
    qvD3D11BlendState* CreateBlendState(const BlendStateDesc& desc);
    // A buffer (QV_E_FAIL without device); tracked under name while tracking is on. A refusal is passed
    // on, printed to the debug output and counted (GetFailedBufferCount).
    qvHRESULT CreateBuffer(const qvD3D11BufferDesc& desc, const qvD3D11SubresourceData* initialData,
                           qvD3D11Buffer** out, const char* name);
    // Drops the tracked size (while tracking) and releases the buffer; null is ignored.
    void ReleaseBuffer(qvD3D11Buffer* buffer, const char* name, std::uint32_t size);
    std::uint32_t GetFailedBufferCount() const { return m_failedBuffers.load(std::memory_order_relaxed); }
    // A dynamic, CPU-writable constant buffer of exactly size bytes, named "ConstantBuffer"; an empty
    // holder (with the size) without device, or for a size of 0 or not a multiple of 16.
    ConstantBuffer CreateConstantBuffer(std::uint32_t size);
    // A new deferred context (one reference, the caller's), or null.
    qvD3D11DeviceContext* CreateDeferredContext();
    // A rasterizer state made under the graphics-device lock (one reference), or null without device or
    // for a description the device refuses.
    qvD3D11RasterizerState* CreateRasterizerState(const qvD3D11RasterizerDesc& desc);
    // A shader from compiled bytecode (no class linkage), or an empty handle without device or for bytecode
    // the device refuses.
    DeviceRef<qvD3D11PixelShader> CreatePixelShader(const void* bytecode, std::size_t size);
    DeviceRef<qvD3D11GeometryShader> CreateGeometryShader(const void* bytecode, std::size_t size);
    // A vertex shader together with the input layout of the vertex-format word it is drawn with (made
    // once per word, qv_VertexInputElements.h); empty when the shader or its layout is refused.
    DeviceRef<qvD3D11VertexShader> CreateVertexShader(const void* bytecode, std::size_t size, std::uint32_t format);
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
    GpuBufferSlice CreateIndexBuffer(std::uint32_t indexSize, std::uint32_t count, const char* name);
    void ReleaseIndexBuffer(GpuBufferSlice& handle);
    BufferPool& GetVertexPool() { return m_vertexPool; }
    BufferPool& GetIndexPool() { return m_indexPool; }

    // ---- Shaders (qv_ShaderCache.cpp) -------------------------------------------------------------
    // Shaders are handed out shared and remembered: by name (from the blob providers, keyed by the
    // blob's content digest, so names with identical byte code share one shader), from byte code the
    // program carries (keyed by its 64-bit FNV-1), and from HLSL source (keyed by the 64-bit FNV-1 of the
    // defines and the text). Each returns an empty handle when the shader cannot be made; a reflection
    // record, when given, receives a copy of the cached entry's reflection. The vertex format only
    // chooses the input layout made with a new vertex shader; it is part of no key. A failed creation is
    // remembered as an entry without shader, which the next successful creation of its key replaces.
    // One lock guards the caches and the provider list: effect techniques build under the graphics lock,
    // the 2D back end creates shaders on the render thread, and blobs may be read on loader threads.
    DeviceRef<qvD3D11VertexShader> CreateVertexShaderByName(const char* name, std::uint32_t vertexFormat,
                                                            ShaderReflection* reflection);
    DeviceRef<qvD3D11GeometryShader> CreateGeometryShaderByName(const char* name, ShaderReflection* reflection);
    DeviceRef<qvD3D11PixelShader> CreatePixelShaderByName(const char* name, ShaderReflection* reflection);
    DeviceRef<qvD3D11VertexShader> CreateVertexShaderFromByteCode(const void* byteCode, std::size_t size,
                                                                  std::uint32_t vertexFormat);
    DeviceRef<qvD3D11GeometryShader> CreateGeometryShaderFromByteCode(const void* byteCode, std::size_t size,
                                                                      ShaderReflection* reflection);
    DeviceRef<qvD3D11PixelShader> CreatePixelShaderFromByteCode(const void* byteCode, std::size_t size);
    DeviceRef<qvD3D11VertexShader> CreateVertexShaderFromSource(const char* source, std::uint32_t vertexFormat,
                                                                ShaderReflection* reflection, const ShaderDefine* defines);
    DeviceRef<qvD3D11GeometryShader> CreateGeometryShaderFromSource(const char* source, ShaderReflection* reflection,
                                                                    const ShaderDefine* defines);
    DeviceRef<qvD3D11PixelShader> CreatePixelShaderFromSource(const char* source, ShaderReflection* reflection,
                                                              const ShaderDefine* defines);

    // The providers in order: 0 from the first that knows the blob, else 57. GetBlob hands out an
    // engine-heap block the caller frees.
    int GetBlobKey(const char* name, const char* profile, ShaderDigest* digest);
    int GetBlob(const char* name, const char* profile, void** data, std::size_t* size);
    // Appends a provider, which the device owns from then on (null is ignored).
    void AddShaderBlobProvider(std::unique_ptr<ShaderBlobProvider> provider);
    std::size_t GetShaderBlobProviderCount() const;

    // The stages' profile indices (qv_ShaderCompiler.h tables; -1 until start-up sets them).
    void SetShaderProfiles(std::int32_t vertex, std::int32_t geometry, std::int32_t pixel);
    const char* GetVertexProfileName() const { return qv_ShaderProfile_GetVertexName(m_vertexProfile); }
    const char* GetGeometryProfileName() const { return qv_ShaderProfile_GetGeometryName(m_geometryProfile); }
    const char* GetPixelProfileName() const { return qv_ShaderProfile_GetPixelName(m_pixelProfile); }
    ShaderCompiler& GetShaderCompiler() { return m_shaderCompiler; }
    // Entries of the three caches (vertex, geometry, pixel), failed ones included.
    std::size_t GetCachedShaderCount(int stage) const;

    void EnableResourceTracking();
    bool IsTrackingResources() const;
    std::uint32_t GetTextureCount() const;
    std::uint64_t GetTextureBytes() const;
    // The live sizes recorded under a name (empty when none).
    std::vector<std::uint64_t> GetTrackedTextureSizes(const char* name) const;
    std::vector<std::uint64_t> GetTrackedBufferSizes(const char* name) const;
    // Every tracked name with its live sizes, for reports.
    std::map<std::string, std::vector<std::uint64_t>> GetTrackedTextures() const;
    std::map<std::string, std::vector<std::uint64_t>> GetTrackedBuffers() const;

private:
    void AdoptDevice(qvD3D11Device* device, qvD3D11DeviceContext* context, std::uint32_t level, std::uint32_t driver);
    void ChooseDepthBounds(qvD3D11Device* device);
    void Track(std::map<std::string, std::vector<std::uint64_t>>& map, const char* name, std::uint64_t bytes);
    bool Untrack(std::map<std::string, std::vector<std::uint64_t>>& map, const char* name, std::uint64_t bytes);

    std::unique_ptr<Graphic::DepthBoundsExt> m_depthBounds;  // made with the device, deleted before it
    qvAmdDxExt* m_amdExtension = nullptr;  // one reference, released after m_depthBounds
    qvD3D11Device* m_device = nullptr;
    qvD3D11DeviceContext* m_context = nullptr;
    std::uint32_t m_driverType = QVD3D_DRIVER_TYPE_HARDWARE;
    std::uint32_t m_featureLevel = QVD3D_FEATURE_LEVEL_11_0;
    std::atomic<std::uint32_t> m_failedBuffers{0};

    template <class Shader>
    struct ShaderEntry {
        DeviceRef<Shader> shader;  // empty: the creation failed
        ShaderReflection reflection;
    };
    template <class Shader>
    using ShaderCache = std::map<std::uint64_t, ShaderEntry<Shader>>;
    // The cache of a stage's shader type.
    template <class Shader>
    ShaderCache<Shader>& CacheOf() QV_REQUIRES(m_shaderLock);
    template <class Shader, class Create>
    DeviceRef<Shader> ByName(const char* name, const char* profile, ShaderReflection* reflection, Create create);
    template <class Shader, class Create>
    DeviceRef<Shader> FromByteCode(const void* byteCode, std::size_t size, ShaderReflection* reflection, Create create);
    template <class Shader, class Create>
    DeviceRef<Shader> FromSource(const char* source, const ShaderDefine* defines, ShaderReflection* reflection,
                                 qvD3DBlob* (ShaderCompiler::*compile)(const char*, const ShaderDefine*), Create create);
    template <class Shader>
    const ShaderEntry<Shader>& Store(ShaderCache<Shader>& cache, std::uint64_t key, DeviceRef<Shader> shader,
                                     const void* byteCode, std::size_t size) QV_REQUIRES(m_shaderLock);
    int GetBlobKeyLocked(const char* name, const char* profile, ShaderDigest* digest) QV_REQUIRES(m_shaderLock);
    void ClearShaders();

    ShaderCompiler m_shaderCompiler;
    std::atomic<std::int32_t> m_vertexProfile{-1};
    std::atomic<std::int32_t> m_geometryProfile{-1};
    std::atomic<std::int32_t> m_pixelProfile{-1};
    mutable qvMutex m_shaderLock;  // guards the three caches and the provider list
    ShaderCache<qvD3D11VertexShader> m_vertexShaders QV_GUARDED_BY(m_shaderLock);
    ShaderCache<qvD3D11GeometryShader> m_geometryShaders QV_GUARDED_BY(m_shaderLock);
    ShaderCache<qvD3D11PixelShader> m_pixelShaders QV_GUARDED_BY(m_shaderLock);
    std::vector<std::unique_ptr<ShaderBlobProvider>> m_blobProviders QV_GUARDED_BY(m_shaderLock);
    BufferPool m_vertexPool{QVD3D11_BIND_VERTEX_BUFFER};
    BufferPool m_indexPool{QVD3D11_BIND_INDEX_BUFFER};

    struct SamplerEntry {
        SamplerDesc desc;
        qvD3D11SamplerState* state;  // one reference of the table's own
    };
    mutable qvMutex m_samplerLock;  // guards the table of sampler states
    std::vector<SamplerEntry> m_samplers;

    std::atomic<bool> m_tracking{false};  // read without the lock: off, creation takes no lock at all
    mutable std::mutex m_trackingLock;    // guards everything below
    std::uint32_t m_textureCount = 0;
    std::uint64_t m_textureBytes = 0;
    std::map<std::string, std::vector<std::uint64_t>> m_textureSizes;
    std::map<std::string, std::vector<std::uint64_t>> m_bufferSizes;
};

// The key of a shader made from source (see the shader caches above).
std::uint64_t qv_ShaderSource_Key(const char* source, const ShaderDefine* defines);
// The tracked byte size of a texture (see above).
std::uint64_t qv_RenderDevice_TextureBytes(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t mipLevels);
// "D3D_FEATURE_LEVEL_9_1" ... "D3D_FEATURE_LEVEL_11_1", "UNKNOWN" otherwise.
const char* qv_FeatureLevel_GetName(std::uint32_t featureLevel);

}  // namespace QV::Graphics
