// A headless stand-in for the Direct3D 11 device and its immediate context: what the engine's render
// device and image code ask of them, every resource kept in CPU memory on the recording back end.
//
// The objects it makes (textures, buffers, states, shaders, views, queries) are in qvD3D_Resources.h.
//
// Tests steer the device: the support bits of any format (SetFormatSupport, e.g. B5G6R5_UNORM off), the
// feature level at creation, and the counters of live objects, copies and refused copies.
//
// Threads: creation calls may come from any thread (the device is free-threaded). Context calls are
// serialised by the context's own lock; the engine also holds its graphics-device lock around them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/qvD3D_ShaderContainer.h"
#include "platform/d3d11/qvD3D_Types.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/d3d11/qvD3D_Resources.h"
#include "platform/d3d11/qvGL_Backend.h"

// A reference on a device object held by a shared pointer: released when the last copy goes (null for null).
std::shared_ptr<qvD3D11DeviceChild> qvD3D11_Hold(qvD3D11DeviceChild* object);

// One call of the immediate context as it ran, with the state and the data it read: for a benchmark or a
// test that draws the same work with a program of its own (qvD3D11DeviceContext::SetRecording). Objects are
// held by the record's own references; the bytes of bound constant buffers, and of dynamic vertex buffers
// (the range a draw without indices reads, else the whole buffer), are copied as they were at the call.
struct qvD3D11RecordedCall {
    enum class Kind : std::uint8_t { Draw, ClearTarget, ClearDepth, Marker };
    using Held = std::shared_ptr<qvD3D11DeviceChild>;
    struct Block {
        std::uint32_t stage = 0, slot = 0;
        Held buffer;
        std::vector<std::uint8_t> bytes;
    };
    struct Binding {
        std::uint32_t stage = 0, slot = 0;
        Held object;  // a shader-resource view or a sampler
    };
    struct Vertices {
        std::uint32_t slot = 0, stride = 0, offset = 0;
        Held buffer;
        std::uint32_t copiedFrom = 0;      // the buffer offset the copied bytes start at
        std::vector<std::uint8_t> bytes;   // a dynamic buffer's bytes; empty for the others
    };
    Kind kind = Kind::Draw;
    std::uint32_t marker = 0;     // Marker: the value recorded (RecordMarker)
    qvGLDrawCall draw;            // Draw
    float clear[4] = {};          // ClearTarget: the colour; ClearDepth: the depth in [0]
    std::uint32_t clearFlags = 0;
    std::uint8_t clearStencil = 0;
    Held cleared;                 // the view a clear filled
    Held targets[8];
    Held depth;
    Held shaders[kQvD3D11StageCount];
    std::vector<Block> blocks;
    std::vector<Binding> resources;
    std::vector<Binding> samplers;
    std::vector<Vertices> vertices;
    Held indices;
    std::uint32_t indexFormat = 0, indexOffset = 0;
    Held layout;
    std::uint32_t topology = 0;
    Held blend, depthState, rasterizer;
    float blendFactor[4] = {1, 1, 1, 1};
    std::uint32_t stencilRef = 0;
    qvD3D11Viewport viewport{};
    qvD3D11Rect scissor{};
};

class qvD3D11DeviceContext : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "DeviceContext"; }
    // Marks the query's place in the command stream; the virtual GPU passes it at once unless a test
    // holds the GPU (qvD3D11Device::HoldGpu).
    void End(qvD3D11Query* query);
    // QV_S_OK (and TRUE in a 4-byte data record when one is given) once the GPU has passed the query's
    // End, QV_S_FALSE before; QV_E_INVALIDARG for a null query. Each call is counted (GetQueryPollCount).
    qvHRESULT GetData(qvD3D11Query* query, void* data, std::uint32_t size, std::uint32_t flags);
    // Binds up to 8 render-target views and a depth-stencil view (nulls allowed), holding a reference on
    // each while it is bound; the views bound before are released.
    void OMSetRenderTargets(std::uint32_t count, qvD3D11RenderTargetView* const* views, qvD3D11DepthStencilView* depth);
    // Bind the output-merger and rasterizer states (null: the device's default), holding a reference on
    // each while it is bound.
    void OMSetBlendState(qvD3D11BlendState* state, const float* blendFactor, std::uint32_t sampleMask);
    void OMSetDepthStencilState(qvD3D11DepthStencilState* state, std::uint32_t stencilRef);
    void RSSetState(qvD3D11RasterizerState* state);
    // The states bound now (no reference added).
    qvD3D11BlendState* GetBoundBlendState() const;
    qvD3D11DepthStencilState* GetBoundDepthStencilState() const;
    qvD3D11RasterizerState* GetBoundRasterizerState() const;
    // The views bound now (no reference added); index below 8.
    qvD3D11RenderTargetView* GetBoundRenderTarget(std::uint32_t index) const;
    qvD3D11DepthStencilView* GetBoundDepthStencil() const;
    // ---- Pipeline binds: each holds a reference on what it binds while it is bound ----------------
    // A range of a stage's shader resources, samplers or constant buffers (nulls allowed). A range that
    // runs past the stage's registers (128, 16, 14) is dropped whole, as the runtime drops it.
    void SetShaderResources(std::uint32_t stage, std::uint32_t first, std::uint32_t count,
                            qvD3D11ShaderResourceView* const* views);
    void SetSamplers(std::uint32_t stage, std::uint32_t first, std::uint32_t count, qvD3D11SamplerState* const* samplers);
    void SetConstantBuffers(std::uint32_t stage, std::uint32_t first, std::uint32_t count, qvD3D11Buffer* const* buffers);
    void VSSetShaderResources(std::uint32_t first, std::uint32_t count, qvD3D11ShaderResourceView* const* views) {
        SetShaderResources(kQvD3D11StageVertex, first, count, views);
    }
    void GSSetShaderResources(std::uint32_t first, std::uint32_t count, qvD3D11ShaderResourceView* const* views) {
        SetShaderResources(kQvD3D11StageGeometry, first, count, views);
    }
    void PSSetShaderResources(std::uint32_t first, std::uint32_t count, qvD3D11ShaderResourceView* const* views) {
        SetShaderResources(kQvD3D11StagePixel, first, count, views);
    }
    // The shader of a stage (null clears the stage); a shader of another stage's kind is refused.
    void VSSetShader(qvD3D11VertexShader* shader);
    void GSSetShader(qvD3D11GeometryShader* shader);
    void PSSetShader(qvD3D11PixelShader* shader);
    void IASetPrimitiveTopology(std::uint32_t topology);
    // The input layout draws read their vertices through (held by reference; null unbinds).
    void IASetInputLayout(qvD3D11InputLayout* layout);
    // format: R16_UINT or R32_UINT (anything else is dropped, with a null buffer allowed).
    void IASetIndexBuffer(qvD3D11Buffer* buffer, std::uint32_t format, std::uint32_t offset);
    // A range of vertex-buffer slots with their strides and offsets; past 32 slots it is dropped.
    void IASetVertexBuffers(std::uint32_t first, std::uint32_t count, qvD3D11Buffer* const* buffers,
                            const std::uint32_t* strides, const std::uint32_t* offsets);
    void RSSetViewports(std::uint32_t count, const qvD3D11Viewport* viewports);
    void RSSetScissorRects(std::uint32_t count, const qvD3D11Rect* rects);
    // Fill the viewed subresource with the colour (8-bit unorm, 16-bit and 32-bit float formats; other
    // formats are left as they are) or the depth and stencil the flags name.
    void ClearRenderTargetView(qvD3D11RenderTargetView* view, const float colour[4]);
    void ClearDepthStencilView(qvD3D11DepthStencilView* view, std::uint32_t flags, float depth, std::uint8_t stencil);
    // Draws are recorded and counted; on the drawing back end the immediate context also executes them.
    void Draw(std::uint32_t vertexCount, std::uint32_t startVertex);
    void DrawIndexed(std::uint32_t indexCount, std::uint32_t startIndex, std::int32_t baseVertex);
    void DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount, std::uint32_t startIndex,
                              std::int32_t baseVertex, std::uint32_t startInstance);

    // What is bound now (no reference added); null out of range.
    qvD3D11ShaderResourceView* GetBoundShaderResource(std::uint32_t stage, std::uint32_t slot) const;
    qvD3D11SamplerState* GetBoundSampler(std::uint32_t stage, std::uint32_t slot) const;
    qvD3D11Buffer* GetBoundConstantBuffer(std::uint32_t stage, std::uint32_t slot) const;
    qvD3D11Shader* GetBoundShader(std::uint32_t stage) const;
    qvD3D11Buffer* GetBoundIndexBuffer(std::uint32_t* format = nullptr, std::uint32_t* offset = nullptr) const;
    qvD3D11Buffer* GetBoundVertexBuffer(std::uint32_t slot, std::uint32_t* stride = nullptr, std::uint32_t* offset = nullptr) const;
    std::uint32_t GetBoundTopology() const;
    qvD3D11InputLayout* GetBoundInputLayout() const;
    qvD3D11Viewport GetBoundViewport() const;
    qvD3D11Rect GetBoundScissorRect() const;

    // Calls received, by the call's name as the log spells it ("OMSetBlendState", "PSSetShaderResources",
    // "DrawIndexed" ...); 0 for a name the context does not count. The total is every counted call.
    std::uint32_t GetCallCount(const char* name) const;
    std::uint64_t GetTotalCallCount() const;
    void ResetCallCounts();

    // Unbinds everything the context holds.
    void ClearState();
    // The command log: off by default (a long run would grow it without end); while on, every call above
    // and the maps, copies and updates below append one line of text naming objects by their ids.
    void SetCommandLogging(bool on);
    // While a list is set, every draw and clear the context runs (and every marker) is appended to it as
    // it ran (qvD3D11RecordedCall); null stops. The list is the caller's and must outlive the recording.
    void SetRecording(std::vector<qvD3D11RecordedCall>* into);
    // A marker in the recording (nothing while none is set): where a caller's parts of the work begin.
    void RecordMarker(std::uint32_t value);
    // Appends a line for work done beside the context that belongs in its log (the swap chain's present).
    void LogExternal(std::string line);
    std::vector<std::string> GetCommandLog() const;
    void ClearCommandLog();
    std::uint32_t GetQueryPollCount() const { return m_queryPolls.load(std::memory_order_relaxed); }
    std::uint32_t GetClearStateCount() const { return m_clearStates.load(std::memory_order_relaxed); }

    // Maps one subresource of a staging (read and write map types, as its CPU access allows) or dynamic
    // (write-discard, write-no-overwrite) texture, or subresource 0 of a dynamic or staging buffer (the same map types). A subresource that is already mapped, a map type the
    // usage does not allow or an index out of range gives QV_E_INVALIDARG.
    qvHRESULT Map(qvD3D11Resource* resource, std::uint32_t subresource, std::uint32_t mapType, std::uint32_t flags,
                  qvD3D11MappedSubresource* mapped);
    // Ends a map (logged when the subresource was mapped).
    void Unmap(qvD3D11Resource* resource, std::uint32_t subresource);
    // Copies every subresource. Both must have the same size, level and slice counts, sample count and
    // format family, the destination must not be immutable and neither may be mapped; a refused copy
    // changes nothing and is counted (GetRefusedCopyCount).
    void CopyResource(qvD3D11Resource* destination, qvD3D11Resource* source);
    // Copies a box of one subresource (the whole subresource without a box) to (x, y) of another.
    void CopySubresourceRegion(qvD3D11Resource* destination, std::uint32_t destinationSubresource, std::uint32_t x,
                               std::uint32_t y, std::uint32_t z, qvD3D11Resource* source,
                               std::uint32_t sourceSubresource, const qvD3D11Box* box);
    // Writes rows of rowPitch bytes into a box (the whole subresource without one) of a default-usage texture;
    // for a default-usage buffer, the bytes [left, right) of the box (the whole buffer without one). A box
    // outside the resource writes nothing.
    void UpdateSubresource(qvD3D11Resource* destination, std::uint32_t subresource, const qvD3D11Box* box,
                           const void* data, std::uint32_t rowPitch, std::uint32_t depthPitch);
    // Copies sample 0 of a multisampled subresource into a single-sampled one of the same size, in the given
    // format (of both textures' family). Anything else (sizes, sample counts, families, a mapped or immutable
    // destination) is refused, changes nothing and is counted as a refused copy.
    void ResolveSubresource(qvD3D11Resource* destination, std::uint32_t destinationSubresource, qvD3D11Resource* source,
                            std::uint32_t sourceSubresource, std::uint32_t format);
    // Fills every level below the top of the viewed texture (each slice) from the level above with a 2 x 2 box
    // filter (edge texels repeat on odd sizes). Only the 8-bit unsigned-normalised and 16-bit float colour
    // formats are filtered; other formats, single-level or mapped textures are left as they are.
    void GenerateMips(qvD3D11ShaderResourceView* view);

    std::uint32_t GetCopyCount() const { return m_copies.load(std::memory_order_relaxed); }
    std::uint32_t GetRefusedCopyCount() const { return m_refusedCopies.load(std::memory_order_relaxed); }

private:
    friend class qvD3D11Device;
    friend class qvGLBackend;
    using qvD3D11DeviceChild::qvD3D11DeviceChild;
    bool CopyBox(qvD3D11Texture2D* destination, std::uint32_t destinationSubresource, std::uint32_t x, std::uint32_t y,
                 qvD3D11Texture2D* source, std::uint32_t sourceSubresource, const qvD3D11Box* box);

    ~qvD3D11DeviceContext() override;
    // The device's drawing back end, or null (recording only).
    qvGLBackend* Drawing() const;
    // Executes a draw on the drawing back end when this context executes; the caller holds m_lock.
    void ExecuteLocked(const qvGLDrawCall& call);
    void UnbindAll();
    void UnbindPipeline();
    void Count(std::uint32_t call);
    template <typename Object>
    void BindRange(Object** table, std::uint32_t limit, std::uint32_t first, std::uint32_t count, Object* const* objects,
                   std::uint32_t call, const char* name);
    template <typename Object>
    void BindOne(Object*& slot, Object* object, std::uint32_t call, std::string line);
    // Appends a line while logging is on; the caller holds m_lock.
    void LogLocked(std::string line);
    // Appends the call with the bound state to the recording; the caller holds m_lock.
    void RecordLocked(qvD3D11RecordedCall call);

    mutable std::mutex m_lock;  // serialises map state, texel moves and the bindings below
    qvD3D11RenderTargetView* m_targets[8] = {};  // one reference each, guarded by m_lock
    qvD3D11DepthStencilView* m_depth = nullptr;  // one reference, guarded by m_lock
    // One reference each, guarded by m_lock.
    qvD3D11BlendState* m_blend = nullptr;
    qvD3D11DepthStencilState* m_depthState = nullptr;
    qvD3D11RasterizerState* m_rasterizer = nullptr;
    // One reference each, guarded by m_lock.
    struct Stage {
        qvD3D11ShaderResourceView* resources[QVD3D11_SHADER_RESOURCE_SLOTS] = {};
        qvD3D11SamplerState* samplers[QVD3D11_SAMPLER_SLOTS] = {};
        qvD3D11Buffer* constantBuffers[QVD3D11_CONSTANT_BUFFER_SLOTS] = {};
        qvD3D11Shader* shader = nullptr;
    };
    Stage m_stages[kQvD3D11StageCount];
    qvD3D11Buffer* m_indexBuffer = nullptr;
    std::uint32_t m_indexFormat = 0;
    std::uint32_t m_indexOffset = 0;
    qvD3D11Buffer* m_vertexBuffers[QVD3D11_VERTEX_BUFFER_SLOTS] = {};
    std::uint32_t m_vertexStrides[QVD3D11_VERTEX_BUFFER_SLOTS] = {};
    std::uint32_t m_vertexOffsets[QVD3D11_VERTEX_BUFFER_SLOTS] = {};
    float m_blendFactor[4] = {1, 1, 1, 1};
    std::uint32_t m_stencilRef = 0;
    // The device's own context executes its work on the drawing back end (when the device has one);
    // deferred contexts only record.
    bool m_executes = false;
    std::uint32_t m_topology = QVD3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    qvD3D11InputLayout* m_inputLayout = nullptr;
    qvD3D11Viewport m_viewport{};
    qvD3D11Rect m_scissor{};
    static constexpr std::uint32_t kCallKinds = 40;
    std::atomic<std::uint32_t> m_calls[kCallKinds] = {};
    std::atomic<bool> m_logging{false};          // written under m_lock; read without it by calls that only log
    std::vector<std::string> m_log;              // guarded by m_lock
    std::vector<qvD3D11RecordedCall>* m_recording = nullptr;  // guarded by m_lock
    std::atomic<std::uint32_t> m_queryPolls{0};
    std::atomic<std::uint32_t> m_clearStates{0};
    std::atomic<std::uint32_t> m_copies{0};
    std::atomic<std::uint32_t> m_refusedCopies{0};
};

class qvD3D11Device : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "Device"; }
    // A new texture (out, one reference) or QV_E_INVALIDARG / QV_E_OUTOFMEMORY. With initial data, one
    // record per subresource in subresource order; out may be null to only validate (QV_S_FALSE).
    qvHRESULT CreateTexture2D(const qvD3D11Texture2DDesc* desc, const qvD3D11SubresourceData* initialData,
                              qvD3D11Texture2D** out);
    // A view of a texture bound as a shader resource; without a description, the texture's format and
    // its whole extent. The view format must be typed and of the texture's family.
    qvHRESULT CreateShaderResourceView(qvD3D11Resource* resource, const qvD3D11ViewDesc* desc,
                                       qvD3D11ShaderResourceView** out);
    // A view of one mip level (and slices) of a texture bound as a render target.
    qvHRESULT CreateRenderTargetView(qvD3D11Resource* resource, const qvD3D11ViewDesc* desc,
                                     qvD3D11RenderTargetView** out);
    // A view of one level of a texture bound as a depth-stencil target: the texture must have the
    // depth-stencil binding, the format must be a depth format of the texture's family that the device
    // supports as depth-stencil, the dimension 2D (multisampled for a multisampled texture) and the
    // flags only the two read-only bits. Without a description: the texture's format, level 0.
    qvHRESULT CreateDepthStencilView(qvD3D11Resource* resource, const qvD3D11DepthStencilViewDesc* desc,
                                     qvD3D11DepthStencilView** out);
    // A buffer (out, one reference). Constant buffers must have a byte width that is a non-zero multiple
    // of 16 (at most 65536) and only the constant-buffer binding; vertex and index buffers (one of the two
    // bindings) a non-zero byte width. A dynamic buffer needs CPU write access, an immutable one initial
    // data. Anything else is QV_E_INVALIDARG.
    qvHRESULT CreateBuffer(const qvD3D11BufferDesc* desc, const qvD3D11SubresourceData* initialData,
                           qvD3D11Buffer** out);
    // A sampler state (out, one reference): filters of the device's numbering, addresses 1..5, anisotropy
    // 1..16 and a comparison 1..8; anything else is QV_E_INVALIDARG.
    qvHRESULT CreateSamplerState(const qvD3D11SamplerDesc* desc, qvD3D11SamplerState** out);
    // A rasterizer state (out, one reference): fill mode 2 or 3, cull mode 1..3 and a slope-scaled bias
    // and bias clamp that are numbers; anything else is QV_E_INVALIDARG.
    qvHRESULT CreateRasterizerState(const qvD3D11RasterizerDesc* desc, qvD3D11RasterizerState** out);
    // A shader (out, one reference) from compiled bytecode in the shader container (qvD3D11_CheckShaderBytecode)
    // whose program is of the kind asked for; anything else is QV_E_INVALIDARG.
    qvHRESULT CreatePixelShader(const void* bytecode, std::size_t length, qvD3D11PixelShader** out);
    qvHRESULT CreateGeometryShader(const void* bytecode, std::size_t length, qvD3D11GeometryShader** out);
    qvHRESULT CreateVertexShader(const void* bytecode, std::size_t length, qvD3D11VertexShader** out);
    // Refuses more than 32 elements, an element without name or format, and bytecode that is not a
    // vertex program.
    qvHRESULT CreateInputLayout(const qvD3D11InputElementDesc* elements, std::uint32_t count, const void* bytecode,
                                std::size_t length, qvD3D11InputLayout** out);
    // A depth-stencil state (out, one reference): a depth write mask of 0 or 1, comparison functions 1..8
    // and stencil operations 1..8 on both faces; anything else is QV_E_INVALIDARG.
    qvHRESULT CreateDepthStencilState(const qvD3D11DepthStencilDesc* desc, qvD3D11DepthStencilState** out);
    // A blend state (out, one reference): factors 1..11 and 14..19 and operations 1..5 on every render
    // target that blends (only target 0 counts without independent blending); anything else is
    // QV_E_INVALIDARG.
    qvHRESULT CreateBlendState(const qvD3D11BlendDesc* desc, qvD3D11BlendState** out);
    // A deferred context (out, one reference): it records like the immediate one and is never executed
    // here.
    qvHRESULT CreateDeferredContext(std::uint32_t flags, qvD3D11DeviceContext** out);
    // The support bits of a format (QV_E_FAIL with 0 for a format the device does not know or has off).
    qvHRESULT CheckFormatSupport(std::uint32_t format, std::uint32_t* support) const;
    std::uint32_t GetFeatureLevel() const;
    // An event query (the only kind the engine asks for; others are QV_E_INVALIDARG).
    qvHRESULT CreateQuery(const qvD3D11QueryDesc* desc, qvD3D11Query** out);
    // The driver type the device was made with, and the vendor id of its adapter (0 without one).
    std::uint32_t GetDriverType() const;
    std::uint32_t GetVendorId() const;
    bool IsDepthBoundsEnabled() const;
    // The immediate context, one reference added.
    void GetImmediateContext(qvD3D11DeviceContext** context);
    // The back end the device runs on (qvGL_Backend.h), chosen when it was made.
    qvD3D11Backend GetBackend() const;
    // The drawing back end, or null on the recording one.
    qvGLBackend* GetGLBackend() const;

    // ---- Test controls -------------------------------------------------------------------------
    // Replaces the support bits reported for a format (0: not supported at all).
    void SetFormatSupport(std::uint32_t format, std::uint32_t support);
    // Every format back to its default support.
    void ResetFormatSupport();
    // Objects (textures, buffers, views, states, shaders) alive on this device.
    std::int32_t GetLiveObjectCount() const;
    // One line per object alive on the device but the device and its immediate context, in creation
    // order: "#<id> <kind> '<debug name>' refs=<count>". Only while no other thread makes or releases
    // objects (tests read it between steps).
    std::vector<std::string> DescribeLiveObjects() const;
    // The virtual GPU: held, it passes no further query End until released by AdvanceGpu; FollowGpu lets
    // it pass every End at once again (the default).
    void HoldGpu();
    void AdvanceGpu(std::uint32_t ends);
    void FollowGpu();

private:
    friend qvHRESULT qvD3D11_CreateDevice(std::uint32_t, qvD3D11Device**, std::uint32_t*, qvD3D11DeviceContext**);
    friend qvD3D11Device* qvD3D11_MakeDevice(std::uint32_t, std::uint32_t, std::uint32_t, bool);
    friend class qvDXGISwapChain;
    qvD3D11Device(std::shared_ptr<qvD3D11DeviceState> state);
    ~qvD3D11Device() override;
    qvHRESULT ValidateTexture(qvD3D11Texture2DDesc& desc) const;
    // On the drawing back end, compiles a new shader's body; false (the shader released, the reason
    // reported) when it does not compile.
    bool CompileForDrawing(qvD3D11Shader* shader);
    bool ViewMatches(const qvD3D11Texture2D& texture, const qvD3D11ViewDesc& desc) const;

    qvD3D11DeviceContext* m_context;
};

// True when bytes hold a shader container (qvD3D_ShaderContainer.h) of exactly length bytes, with its
// checksum right, whose program is of the kind given.
bool qvD3D11_CheckShaderBytecode(const void* bytes, std::size_t length, std::uint32_t programKind);

// The largest side a texture may have at a feature level (2048, 4096, 8192 or 16384).
std::uint32_t qvD3D11_MaxTextureDimension(std::uint32_t featureLevel);

// Creates a headless device at the feature level asked for (one of the QVD3D_FEATURE_LEVEL_ values;
// anything else is QV_E_INVALIDARG), with its immediate context. Each out pointer may be null.
qvHRESULT qvD3D11_CreateDevice(std::uint32_t featureLevel, qvD3D11Device** device, std::uint32_t* obtainedLevel,
                               qvD3D11DeviceContext** context);

// The device record behind the creation calls: a device at a level, made with a driver type on an adapter of
// a vendor (qvD3D_DeviceCreation.cpp makes devices through it). Null when memory runs out.
qvD3D11Device* qvD3D11_MakeDevice(std::uint32_t featureLevel, std::uint32_t driverType, std::uint32_t vendorId,
                                  bool depthBounds);

// Subresource index of a mip level in an array slice.
constexpr std::uint32_t qvD3D11_CalcSubresource(std::uint32_t mip, std::uint32_t slice, std::uint32_t mipLevels) {
    return mip + slice * mipLevels;
}
