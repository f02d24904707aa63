// QV::Graphics::CommandProcessor: the engine's one path to a device context. It keeps a copy of the state
// it last set (targets, shaders, topology, index buffer, blend, depth-stencil and rasterizer states, and
// per stage the shader-resource and sampler tables) and skips every call that would set what is already
// set. QV::Graphics::PD_CommandProcessor is its platform part and owns the context.
//
// Cost model: a cached setter is a compare and, on a change, one device call; ranges become one call for
// the whole range. The "Force" binders and the direct forms always reach the device and leave the cache
// alone, for the few callers that manage state themselves.
//
// The caches hold no references (the holders bound are kept alive by whoever bound them), except the
// index buffer, whose buffer the cache references until it is replaced or Reset. The cache is only true
// while no other code sets state on the same context.
//
// Register bounds: effect register tables come from shader reflection, which is outside input; a
// register at or above a stage's limit (128 resources, 16 samplers, 14 constant buffers) is dropped with
// a log line rather than written past the tables.
//
// Threads: context calls happen only on the thread that holds the graphics-device lock; the processor
// takes no lock of its own except around releasing the context at destruction.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "platform/d3d11/qvD3D_Types.h"

class qvD3D11Buffer;
class qvD3D11BlendState;
class qvD3D11DepthStencilState;
class qvD3D11DepthStencilView;
class qvD3D11DeviceContext;
class qvD3D11GeometryShader;
class qvD3D11PixelShader;
class qvD3D11RasterizerState;
class qvD3D11RenderTargetView;
class qvD3D11SamplerState;
class qvD3D11ShaderResourceView;
class qvD3D11VertexShader;
struct qvDynamicVertexRange;

namespace QV::Graphics {

class DepthStencil;
class Effect;
class GpuResource;
struct Pass;
struct GpuBufferSlice;
struct PooledVertexBuffer;

inline constexpr std::uint32_t kQvMaxRenderTargets = 8;
inline constexpr std::uint32_t kQvShaderResourceSlots = QVD3D11_SHADER_RESOURCE_SLOTS;
inline constexpr std::uint32_t kQvSamplerSlots = QVD3D11_SAMPLER_SLOTS;
inline constexpr std::uint32_t kQvConstantBufferSlots = QVD3D11_CONSTANT_BUFFER_SLOTS;
inline constexpr std::uint32_t kQvVertexBufferSlots = QVD3D11_VERTEX_BUFFER_SLOTS;
// The register-table entry of a parameter a stage does not read.
inline constexpr std::uint16_t kQvRegisterUnused = 0xFFFF;
// The topology cache before anything was set.
inline constexpr std::int32_t kQvTopologyUnknown = -1;
// Primitive topologies (the device's values).
inline constexpr std::uint32_t kQvTopologyPointList = 1;
inline constexpr std::uint32_t kQvTopologyLineList = 2;
inline constexpr std::uint32_t kQvTopologyLineStrip = 3;
inline constexpr std::uint32_t kQvTopologyTriangleList = 4;
inline constexpr std::uint32_t kQvTopologyTriangleStrip = 5;

// The address of one subresource of an image: mip, cube face (0 for other kinds) and array index.
struct ImageAddress {
    std::uint32_t mip = 0;
    std::uint32_t face = 0;
    std::uint32_t index = 0;
};

// The platform part: the context (one reference) and the per-stage binding caches.
// The vertices count primitives of a topology use (see DrawPrimitives); 0 for an unknown topology.
std::uint32_t qv_Primitives_VertexCount(std::uint32_t topology, std::uint32_t count);

// Copy-region tests for callers of the copy operations. A region covers an image when it starts at 0, 0 and
// its width and height, taken as 16-bit values, are the image's. Two regions make a whole-image copy of
// equal size when each covers its image and their front, right, bottom and back agree: the caller may then
// copy the whole resource in one call.
bool qv_CopyRegion_CoversImage(const qvD3D11Box& region, std::uint16_t width, std::uint16_t height);
bool qv_CopyRegion_IsWholeImageCopy(const qvD3D11Box& source, std::uint16_t sourceWidth, std::uint16_t sourceHeight,
                                    const qvD3D11Box& destination, std::uint16_t destinationWidth,
                                    std::uint16_t destinationHeight);

class PD_CommandProcessor {
public:
    // Takes a reference on the context.
    explicit PD_CommandProcessor(qvD3D11DeviceContext* context);
    // Clears the context's state, then releases it under the graphics-device lock.
    virtual ~PD_CommandProcessor();
    PD_CommandProcessor(const PD_CommandProcessor&) = delete;
    PD_CommandProcessor& operator=(const PD_CommandProcessor&) = delete;

    qvD3D11DeviceContext* GetContext() const { return m_context; }

protected:
    qvD3D11DeviceContext* m_context;
    // What each register last received through a caching operation (no references).
    GpuResource* m_resources[kQvD3D11StageCount][kQvShaderResourceSlots] = {};
    qvD3D11SamplerState* m_samplers[kQvD3D11StageCount][kQvSamplerSlots] = {};
};

class CommandProcessor : public PD_CommandProcessor {
public:
    explicit CommandProcessor(qvD3D11DeviceContext* context);
    ~CommandProcessor() override;

    // ---- Cached state ------------------------------------------------------------------------------
    // Unbinds every vertex- and pixel-stage shader resource (so no target is still an input), then sets
    // the first count views and the depth target's view unless all eight slots and the depth equal the
    // cache. A count above 8 does nothing.
    void SetRenderTargets(std::uint32_t count, qvD3D11RenderTargetView* const* views, DepthStencil* depth);
    // The render-target view with the view index of each image (none for a null image or a missing
    // view), then SetRenderTargets; a count above 8 does nothing.
    void SetRenderTargetImages(std::uint32_t count, GpuResource* const* images, DepthStencil* depth,
                               std::uint32_t viewIndex);
    // Sets the state (blend factor 1, 1, 1, 1, every sample) unless the state and tag equal the cached
    // pair; the tag only decides whether the call is repeated and never reaches the device.
    void SetBlendState(qvD3D11BlendState* state, std::uint32_t tag);
    // A null state forgets the cached one and calls nothing (the context keeps what it has, and the next
    // state is always set); otherwise sets the pair unless it equals the cache.
    void SetDepthStencilState(qvD3D11DepthStencilState* state, std::uint32_t stencilRef);
    void SetRasterizerState(qvD3D11RasterizerState* state);
    void SetVertexShader(qvD3D11VertexShader* shader);
    void SetGeometryShader(qvD3D11GeometryShader* shader);
    void SetPixelShader(qvD3D11PixelShader* shader);
    // The shader at the index of the renderer's built-in pixel-shader table; none past its end.
    void SetPixelShaderByIndex(std::uint32_t index);
    // The renderer's built-in pixel-shader table (not owned).
    void SetPixelShaderTable(qvD3D11PixelShader* const* table, std::uint32_t count);
    // The input layout cached for the full vertex-format word (none when the word has none); skipped when
    // the word equals the last one set.
    void SetInputLayout(std::uint32_t format);
    void SetPrimitiveTopology(std::uint32_t topology);
    // The holder's buffer at its offset, R32_UINT for 32-bit indices, else R16_UINT; skipped when the
    // buffer, offset, count and width equal the cache. The cache references the buffer.
    void SetIndexBuffer(const GpuBufferSlice& holder, bool thirtyTwoBit);

    // ---- Uncached operations -----------------------------------------------------------------------
    // One viewport (depth 0 to 1) and the scissor rectangle it covers.
    void SetViewport(float x, float y, float width, float height);
    // One call for slots 0..count-1 with each holder's buffer, element size and offset (null binds
    // nothing); false for more than 32 buffers.
    bool SetVertexBuffers(std::uint32_t count, const PooledVertexBuffer* const* holders);
    // Maps the buffer with write-discard, copies size bytes and unmaps; false when the buffer is missing,
    // the map fails, or size is above the holder's size (then nothing is written).
    bool UpdateBuffer(const ConstantBuffer& handle, const void* data, std::uint32_t size) const;
    // A subresource update of bytes [offset, offset + size) of a default-usage buffer.
    void UpdateBufferRange(qvD3D11Buffer* buffer, std::uint32_t offset, const void* data, std::uint32_t size) const;
    // Clears the image's render-target view of the index (all of them for a negative index) to the colour
    // (0, 0, 0, 0 without one). False for no image, no views, a missing view of the index, or (negative
    // index) any missing view, in which case nothing is cleared.
    bool ClearRenderTargets(GpuResource* image, const float* colour, std::int32_t viewIndex);
    void ClearBoundRenderTargets(const float colour[4]);
    void ClearDepthStencil(DepthStencil* depth, float depthValue, std::uint8_t stencil);
    // Removes a shader-resource holder from every stage-table slot that holds it (one null bind each).
    void UnbindResource(GpuResource* holder);
    // Forgets the image's render-target views in the cache without a device call.
    void ForgetRenderTargetsOf(GpuResource* image);
    // Copies one subresource of source to one of destination: slice = face + 6 x index for cubes,
    // subresource = mip + slice x mips, the box the smaller of the two mip sizes, at (0, 0, 0).
    void CopyImageRegion(GpuResource* destination, GpuResource* source, const ImageAddress& destinationAddress,
                         const ImageAddress& sourceAddress);
    void Draw(std::uint32_t vertexCount, std::uint32_t firstVertex);
    // Draws count primitives of the topology (1 point list, 2 line list, 3 line strip, 4 triangle list,
    // 5 triangle strip) from a placed dynamic vertex range, from the start vertex: the range's input
    // layout and the topology set (each skipped when it is the bound one), the range bound as stream 0.
    // A null range or a count of 0 draws nothing.
    void DrawPrimitives(const qvDynamicVertexRange* range, std::uint32_t topology, std::uint32_t count,
                        std::uint32_t startVertex);
    void DrawIndexed(std::uint32_t indexCount, std::uint32_t firstIndex, std::int32_t baseVertex);
    void DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                              std::uint32_t firstIndex, std::int32_t baseVertex, std::uint32_t firstInstance);
    // The mapped pointer of a write-discard map, or null; Unmap ends it. Callers hold the graphics-device
    // lock across both and never keep the pointer past Unmap.
    void* Map(qvD3D11Buffer* buffer);
    void Unmap(qvD3D11Buffer* buffer);
    // Forgets every cached state without a device call.
    void Reset();

    // ---- Stage bindings ----------------------------------------------------------------------------
    void SetVertexShaderResource(std::uint32_t reg, GpuResource* holder);
    void SetGeometryShaderResource(std::uint32_t reg, GpuResource* holder);
    void SetPixelShaderResource(std::uint32_t reg, GpuResource* holder);
    // Compare each entry and make one call for the whole range when any changed; nothing for count 0.
    void SetVertexShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    void SetGeometryShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    void SetPixelShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    // One constant buffer at one register of a stage, passed straight to the context (no cache).
    void SetVertexConstantBuffer(std::uint32_t slot, const ConstantBuffer& buffer);
    void SetPixelConstantBuffer(std::uint32_t slot, const ConstantBuffer& buffer);
    // Store without comparing and always bind; the range is cut at register 128.
    void ReplacePixelShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    void ReplaceGeometryShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    // All 128 vertex registers, stored and bound.
    void ReplaceVertexShaderResources(GpuResource* const* holders);
    // Bind without touching the cache.
    void ForceVertexShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    void ForceGeometryShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    void ForcePixelShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    // The range cut at register 16; compare each entry and make one call when any changed.
    void SetVertexSamplers(std::uint32_t first, std::uint32_t count, qvD3D11SamplerState* const* samplers);
    void SetGeometrySamplers(std::uint32_t first, std::uint32_t count, qvD3D11SamplerState* const* samplers);
    void SetPixelSamplers(std::uint32_t first, std::uint32_t count, qvD3D11SamplerState* const* samplers);
    // Single-slot conveniences: an image (its replacement binds in its place), one sampler, and clears.
    void BindPixelImage(std::uint32_t reg, GpuResource* image);
    void BindPixelSampler(std::uint32_t reg, qvD3D11SamplerState* sampler);
    void ClearPixelShaderResource(std::uint32_t reg);
    void ClearVertexShaderResource(std::uint32_t reg);
    void ClearGeometryShaderResource(std::uint32_t reg);
    // An effect's values through a pass's register table of one stage: registers lowest..highest used
    // go in one comparing range (unused ones in the span bind null). Always true.
    bool BindEffectTextures(std::uint32_t stage, const std::uint16_t* table, std::uint32_t tableCount,
                            GpuResource* const* values, std::uint32_t valueCount);
    bool BindEffectSamplers(std::uint32_t stage, const std::uint16_t* table, std::uint32_t tableCount,
                            qvD3D11SamplerState* const* values, std::uint32_t valueCount);
    // One single-register call per used entry with a buffer; no cache.
    bool BindEffectConstantBuffers(std::uint32_t stage, const std::uint16_t* table, std::uint32_t tableCount,
                                   const ConstantBuffer* const* values, std::uint32_t valueCount);

    // ---- Direct forms (no cache) -------------------------------------------------------------------
    void DirectSetRenderTargets(std::uint32_t count, qvD3D11RenderTargetView* const* views, qvD3D11DepthStencilView* depth);
    void DirectSetBlendState(qvD3D11BlendState* state);
    void DirectSetDepthStencilState(qvD3D11DepthStencilState* state, std::uint32_t stencilRef);
    void DirectSetRasterizerState(qvD3D11RasterizerState* state);
    void DirectSetIndexBuffer(qvD3D11Buffer* buffer, bool thirtyTwoBit, std::uint32_t offset);
    void DirectSetPrimitiveTopology(std::uint32_t topology);
    void DirectSetVertexShader(qvD3D11VertexShader* shader);
    void DirectSetGeometryShader(qvD3D11GeometryShader* shader);
    void DirectSetPixelShader(qvD3D11PixelShader* shader);
    void DirectSetViewport(float x, float y, float width, float height);
    void DirectSetScissor(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void DirectClearRenderTarget(qvD3D11RenderTargetView* view, const float colour[4]);
    void DirectClearDepthStencil(qvD3D11DepthStencilView* view, float depth, std::uint8_t stencil);

    // ---- Cache queries (tests and the renderer's restore paths) ------------------------------------
    qvD3D11RasterizerState* GetRasterizerState() const { return m_rasterizerState; }
    qvD3D11RenderTargetView* GetRenderTarget(std::uint32_t index) const {
        return index < kQvMaxRenderTargets ? m_targets[index] : nullptr;
    }
    GpuResource* GetCachedShaderResource(std::uint32_t stage, std::uint32_t reg) const {
        return stage < kQvD3D11StageCount && reg < kQvShaderResourceSlots ? m_resources[stage][reg] : nullptr;
    }

private:
    void SetResources(std::uint32_t stage, std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    void ReplaceResources(std::uint32_t stage, std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    void BindViews(std::uint32_t stage, std::uint32_t first, std::uint32_t count, GpuResource* const* holders);
    void SetOneResource(std::uint32_t stage, std::uint32_t reg, GpuResource* holder);
    void SetSamplers(std::uint32_t stage, std::uint32_t first, std::uint32_t count, qvD3D11SamplerState* const* samplers);
    void ReleaseIndexBuffer();

    qvD3D11RenderTargetView* m_targets[kQvMaxRenderTargets] = {};
    DepthStencil* m_depth = nullptr;
    qvD3D11RasterizerState* m_rasterizerState = nullptr;
    qvD3D11BlendState* m_blendState = nullptr;
    std::uint32_t m_blendTag = 0;
    // False until the first blend set after a Reset: a null state is the device default and must still
    // be set once, as the context may hold another.
    bool m_blendKnown = false;
    qvD3D11DepthStencilState* m_depthStencilState = nullptr;
    std::uint32_t m_stencilRef = 0;
    qvD3D11Buffer* m_indexBuffer = nullptr;  // one reference
    std::uint32_t m_indexOffset = 0;
    std::uint32_t m_indexCount = 0;
    bool m_index16 = false;
    std::int32_t m_topology = kQvTopologyUnknown;
    std::int64_t m_inputLayoutFormat = -1;  // -1: unknown
    qvD3D11VertexShader* m_vertexShader = nullptr;
    qvD3D11GeometryShader* m_geometryShader = nullptr;
    qvD3D11PixelShader* m_pixelShader = nullptr;
    std::uint32_t m_stateTag = 0;
    qvD3D11PixelShader* const* m_pixelShaderTable = nullptr;
    std::uint32_t m_pixelShaderCount = 0;
};

}  // namespace QV::Graphics
