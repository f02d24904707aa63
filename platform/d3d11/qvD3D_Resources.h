// The objects of the headless Direct3D 11 stand-in (qvD3D_Device.h): the device child base, buffers,
// textures, the state objects, shaders, input layouts, views and queries.
//
// Textures hold their texels in ordinary memory, one block per subresource (mip level L of array slice
// S is subresource L + S x MipLevels), laid out with Direct3D's pitches (qvDXGI_ComputePitch). Creation
// validates its arguments as the real device rejects them (sizes against the feature level's limit,
// formats against the support table, usages against their access flags, block formats whose top level
// is not a multiple of 4, mip-mapped textures whose sides are not powers of two below level 10_0,
// immutable textures without data) and answers QV_E_INVALIDARG. A texture created without initial data
// is zero-filled, so no read ever sees undefined bytes. Map hands out the subresource's own memory;
// copies and updates move bytes between the blocks. On the recording back end nothing is drawn; on the
// drawing back end (qvGL_Backend.h, chosen when the device is made) the immediate context's draws are
// executed on OpenGL as well, and what they write comes back into these blocks before the CPU reads it.
//
// GPU-only textures. On the drawing back end a texture the CPU can neither map nor read (default and
// immutable usage: render and depth targets, loaded images) lives in GL alone: made without data it has no
// bytes here at all (GL's copy starts zero-filled); made with data it keeps them until GL has them (at the
// back end's next call), then gives them back. Its clears, copies, updates, mip filtering and resolves are
// executed on GL; a copy into a staging texture brings its texels back there, where the CPU reads them.
//
// Objects are reference counted like the interfaces they stand for: created with one reference, deleted
// by the Release that takes the count to 0. Every object keeps the device's shared state alive, so an
// object may outlive the device object itself.
//
// Threads: an object's own data are written by its creation and by the immediate context under the
// context's lock; its reference count may be taken and let go on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/qvD3D_Types.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/d3d11/qvGL_Backend.h"

class qvD3D11Device;
class qvD3D11DeviceContext;
struct qvD3D11DeviceState;

class qvD3D11DeviceChild {
public:
    qvD3D11DeviceChild(const qvD3D11DeviceChild&) = delete;
    qvD3D11DeviceChild& operator=(const qvD3D11DeviceChild&) = delete;
    std::uint32_t AddRef();
    // Drops one reference; the object is deleted at 0. Returns the count left.
    std::uint32_t Release();
    // The references held now (tests and the swap chain's outstanding-buffer rule read it).
    std::uint32_t GetReferenceCount() const { return m_references.load(std::memory_order_acquire); }
    // The object's number on its device, in creation order from 1.
    std::uint32_t GetObjectId() const { return m_id; }
    // What the object is ("Texture2D", "Buffer", "RenderTargetView" ...).
    virtual const char* GetKindName() const = 0;
    // The debug name the engine gave it (the device interface's debug-object-name data); empty by default.
    void SetDebugName(const char* name);
    std::string GetDebugName() const;

protected:
    explicit qvD3D11DeviceChild(std::shared_ptr<qvD3D11DeviceState> device);
    virtual ~qvD3D11DeviceChild();
    const std::shared_ptr<qvD3D11DeviceState>& Device() const { return m_device; }

private:
    std::shared_ptr<qvD3D11DeviceState> m_device;
    std::atomic<std::uint32_t> m_references{1};
    std::uint32_t m_id;
};

class qvD3D11Buffer;

// A resource: a 2D texture or a buffer.
class qvD3D11Resource : public qvD3D11DeviceChild {
public:
    // The resource as a buffer, or null for a texture.
    virtual qvD3D11Buffer* AsBuffer() { return nullptr; }
    // What the CPU bytes of a resource are counted as in the process's figures.
    enum class HeldKind { kBuffer, kTexture, kTarget };

protected:
    using qvD3D11DeviceChild::qvD3D11DeviceChild;
    ~qvD3D11Resource() override;
    // Counts the CPU bytes the resource holds (once, when they are made) in the process's figures.
    void NoteHeldBytes(std::uint64_t bytes, HeldKind kind);

private:
    std::uint64_t m_heldBytes = 0;
    HeldKind m_heldKind = HeldKind::kBuffer;
};

// The CPU bytes all live textures and buffers of every device hold (what the process's memory owes to
// the resources' CPU copies), and what the drawing back ends gave GL for them.
struct qvD3D11HeldBytes {
    std::uint64_t textures = 0;  // every texture, render and depth targets among them
    std::uint64_t targets = 0;   // the textures bound as render or depth targets
    std::uint64_t buffers = 0;
    // What the drawing back ends' GL storage takes (the driver's copies: textures, and buffers).
    std::uint64_t driverTextures = 0;
    std::uint64_t driverBuffers = 0;
};
qvD3D11HeldBytes qvD3D11_GetHeldBytes();

// A buffer: its bytes in CPU memory, zero-filled at creation. Tests read them back (GetBytes) and count
// the write-discard maps it received (GetDiscardMapCount), which is how a constant upload shows.
class qvD3D11Buffer : public qvD3D11Resource {
public:
    const char* GetKindName() const override { return "Buffer"; }
    qvD3D11Buffer* AsBuffer() override { return this; }
    void GetDesc(qvD3D11BufferDesc* desc) const { *desc = m_desc; }
    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }
    std::uint32_t GetDiscardMapCount() const { return m_discardMaps.load(std::memory_order_relaxed); }

private:
    friend class qvD3D11Device;
    friend class qvD3D11DeviceContext;
    friend class qvGLBackend;
    qvD3D11Buffer(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11BufferDesc& desc);

    qvD3D11BufferDesc m_desc;
    std::vector<std::uint8_t> m_bytes;
    bool m_mapped = false;  // guarded by the context's lock
    bool m_discardedSinceSent = false;  // a discard map ended by the next Unmap; guarded by the context's lock
    std::atomic<std::uint32_t> m_discardMaps{0};
};

// A sampler state: the description it was made from.
class qvD3D11SamplerState : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "SamplerState"; }
    void GetDesc(qvD3D11SamplerDesc* desc) const { *desc = m_desc; }

private:
    friend class qvD3D11Device;
    qvD3D11SamplerState(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11SamplerDesc& desc);

    qvD3D11SamplerDesc m_desc;
};

// A rasterizer state: the description it was made from.
class qvD3D11RasterizerState : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "RasterizerState"; }
    void GetDesc(qvD3D11RasterizerDesc* desc) const { *desc = m_desc; }

private:
    friend class qvD3D11Device;
    qvD3D11RasterizerState(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11RasterizerDesc& desc);

    qvD3D11RasterizerDesc m_desc;
};

// A shader: a copy of the bytecode it was made from, named (debug name) after the source its container
// was compiled from. Pixel and geometry shaders are the kinds the renderer creates through its device
// wrappers.
class qvD3D11Shader : public qvD3D11DeviceChild {
public:
    const std::vector<std::uint8_t>& GetBytecode() const { return m_bytecode; }

protected:
    qvD3D11Shader(std::shared_ptr<qvD3D11DeviceState> device, const void* bytecode, std::size_t length);

private:
    std::vector<std::uint8_t> m_bytecode;
};

class qvD3D11PixelShader : public qvD3D11Shader {
public:
    const char* GetKindName() const override { return "PixelShader"; }

private:
    friend class qvD3D11Device;
    using qvD3D11Shader::qvD3D11Shader;
};

class qvD3D11VertexShader : public qvD3D11Shader {
public:
    const char* GetKindName() const override { return "VertexShader"; }

private:
    friend class qvD3D11Device;
    using qvD3D11Shader::qvD3D11Shader;
};

class qvD3D11GeometryShader : public qvD3D11Shader {
public:
    const char* GetKindName() const override { return "GeometryShader"; }

private:
    friend class qvD3D11Device;
    using qvD3D11Shader::qvD3D11Shader;
};

// An input layout: the elements it was made from (semantic names copied).
class qvD3D11InputLayout : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "InputLayout"; }
    std::uint32_t GetElementCount() const { return static_cast<std::uint32_t>(m_elements.size()); }
    const qvD3D11InputElementDesc& GetElement(std::uint32_t i) const { return m_elements[i]; }

private:
    friend class qvD3D11Device;
    qvD3D11InputLayout(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11InputElementDesc* elements,
                       std::uint32_t count);

    std::vector<std::string> m_names;
    std::vector<qvD3D11InputElementDesc> m_elements;
};

// A depth-stencil state: the description it was made from.
class qvD3D11DepthStencilState : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "DepthStencilState"; }
    void GetDesc(qvD3D11DepthStencilDesc* desc) const { *desc = m_desc; }

private:
    friend class qvD3D11Device;
    qvD3D11DepthStencilState(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11DepthStencilDesc& desc);

    qvD3D11DepthStencilDesc m_desc;
};

// A blend state: the description it was made from.
class qvD3D11BlendState : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "BlendState"; }
    void GetDesc(qvD3D11BlendDesc* desc) const { *desc = m_desc; }

private:
    friend class qvD3D11Device;
    qvD3D11BlendState(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11BlendDesc& desc)
        : qvD3D11DeviceChild(std::move(device)), m_desc(desc) {}

    qvD3D11BlendDesc m_desc;
};

class qvD3D11Texture2D : public qvD3D11Resource {
public:
    const char* GetKindName() const override { return "Texture2D"; }
    void GetDesc(qvD3D11Texture2DDesc* desc) const;
    // True on the drawing back end for a texture the CPU can neither map nor read (default and immutable
    // usage): GL holds its texels, and the device keeps no bytes of its own once GL has them.
    bool IsGpuOnly() const { return m_gpuOnly; }

private:
    friend class qvD3D11Device;
    friend class qvD3D11DeviceContext;
    friend class qvGLBackend;
    friend class qvDXGISwapChain;  // presents the back buffer's bytes
    struct Subresource {
        std::vector<std::uint8_t> bytes;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t rowPitch = 0;
        std::uint32_t slicePitch = 0;
        bool mapped = false;  // guarded by the context's lock
    };
    qvD3D11Texture2D(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11Texture2DDesc& desc);
    ~qvD3D11Texture2D() override;
    std::uint32_t SubresourceCount() const { return static_cast<std::uint32_t>(m_subresources.size()); }
    // A GPU-only texture's bytes of one subresource, once GL holds them: given back, and the held figures
    // brought down.
    void DropCpuCopy(std::uint32_t subresource);
    void RecountHeldBytes();

    qvD3D11Texture2DDesc m_desc;  // MipLevels resolved (never 0)
    // Sizes and pitches of every subresource; the bytes of a GPU-only texture are empty once GL has them
    // (and from the start when it was made without data: GL's copy starts zero-filled).
    std::vector<Subresource> m_subresources;
    bool m_gpuOnly = false;
};

// A shader-resource or render-target view: one reference on its texture (or, for a shader view of a
// buffer, its buffer) while it lives.
class qvD3D11View : public qvD3D11DeviceChild {
public:
    void GetDesc(qvD3D11ViewDesc* desc) const { *desc = m_desc; }
    // The viewed texture (no reference added); null for a view of a buffer.
    qvD3D11Texture2D* GetTexture() const;
    // The viewed resource, texture or buffer (no reference added).
    qvD3D11Resource* GetResource() const { return m_resource; }

protected:
    qvD3D11View(std::shared_ptr<qvD3D11DeviceState> device, qvD3D11Resource* resource, const qvD3D11ViewDesc& desc);
    ~qvD3D11View() override;

private:
    qvD3D11Resource* m_resource;
    qvD3D11ViewDesc m_desc;
};

class qvD3D11ShaderResourceView : public qvD3D11View {
public:
    const char* GetKindName() const override { return "ShaderResourceView"; }

private:
    friend class qvD3D11Device;
    using qvD3D11View::qvD3D11View;
};

class qvD3D11RenderTargetView : public qvD3D11View {
public:
    const char* GetKindName() const override { return "RenderTargetView"; }

private:
    friend class qvD3D11Device;
    using qvD3D11View::qvD3D11View;
};

// A view of one level of a texture bound as a depth-stencil target.
class qvD3D11DepthStencilView : public qvD3D11View {
public:
    const char* GetKindName() const override { return "DepthStencilView"; }
    std::uint32_t GetFlags() const { return m_flags; }

private:
    friend class qvD3D11Device;
    qvD3D11DepthStencilView(std::shared_ptr<qvD3D11DeviceState> device, qvD3D11Texture2D* texture,
                            const qvD3D11ViewDesc& desc, std::uint32_t flags)
        : qvD3D11View(std::move(device), texture, desc), m_flags(flags) {}

    std::uint32_t m_flags;
};

// An event query: done once the virtual GPU has passed the point where the context ended it. A timestamp
// query holds the GPU clock (nanoseconds) at its End: on the GL back end a GL timestamp query read when GL
// has it, on the recording back end the CPU's steady clock at the End. A disjoint query is done at once
// with a frequency of 1 GHz and never disjoint (both clocks count nanoseconds and never jump).
class qvD3D11Query : public qvD3D11DeviceChild {
public:
    const char* GetKindName() const override { return "Query"; }
    std::uint32_t GetQueryKind() const { return m_kind; }

private:
    friend class qvD3D11Device;
    friend class qvD3D11DeviceContext;
    using qvD3D11DeviceChild::qvD3D11DeviceChild;

    std::atomic<std::uint64_t> m_stamp{0};  // the GPU position of its last End; 0 never ended
    std::uint32_t m_kind = QVD3D11_QUERY_EVENT;
    std::atomic<std::uint64_t> m_time{0};   // recording back end: the steady clock at the last End
};
