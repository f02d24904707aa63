// QV::Graphics::ConstantBuffer: the handle of one GPU constant buffer (a dynamic buffer written whole
// with write-discard), and QV::Graphics::CommandProcessor, the render thread's writer of such buffers.
//
// A handle is four words: the device buffer (one reference, null when creation failed or before it),
// the size in bytes, a word of the renderer's, and flags (kQvConstantBufferChanged: the CPU copy that
// goes with it changed and must be written). Handles are plain values: whoever copies one and keeps
// the copy takes its own reference (AddRef) and releases it (Release).
//
// Threads: creation may come from any thread (under the graphics-device lock where callers say so);
// updates go through the immediate context, which serialises them.
#pragma once

#include <cstdint>

class qvD3D11Buffer;
class qvD3D11BlendState;
class qvD3D11DepthStencilState;
class qvD3D11DeviceContext;
class qvD3D11RasterizerState;

namespace QV::Graphics {

class RenderDevice;

// Flag bits of a handle.
inline constexpr std::uint32_t kQvConstantBufferChanged = 0x2;

struct ConstantBuffer {
    qvD3D11Buffer* buffer = nullptr;
    std::uint32_t size = 0;
    std::uint32_t rendererWord = 0;
    std::uint32_t flags = 0;

    bool IsValid() const { return buffer != nullptr; }
    // Takes one more reference on the device buffer (none when empty).
    void AddRef() const;
    // Releases the device buffer and clears the handle (size and flags too).
    void Release();
};

// A dynamic, CPU-writable constant buffer of size bytes (rounded up to 16); an empty handle (with the
// size) when the device is missing or refuses it.
ConstantBuffer CreateConstantBuffer(RenderDevice* device, std::uint32_t size);

// The processor keeps the states it last set and skips a set of what is already set; the cache holds
// no references and is only true while no other code sets state on the same context.
class CommandProcessor {
public:
    explicit CommandProcessor(qvD3D11DeviceContext* context) : m_context(context) {}

    // Sets the state (blend factor 1, 1, 1, 1, every sample) unless the state and tag equal the cached
    // pair; the tag only decides whether the call is repeated and never reaches the device.
    void SetBlendState(qvD3D11BlendState* state, std::uint32_t tag);
    // A null state forgets the cached one and calls nothing (the context keeps what it has, and the next
    // state is always set); otherwise sets the pair unless it equals the cache.
    void SetDepthStencilState(qvD3D11DepthStencilState* state, std::uint32_t stencilRef);
    void SetRasterizerState(qvD3D11RasterizerState* state);
    // Forgets every cached state without a device call.
    void Reset();

    // Maps the buffer with write-discard, copies size bytes and unmaps; false when the buffer is missing,
    // the map fails, or size is above the holder's size (then nothing is written).
    bool UpdateBuffer(const ConstantBuffer& handle, const void* data, std::uint32_t size) const;
    qvD3D11DeviceContext* GetContext() const { return m_context; }

private:
    qvD3D11DeviceContext* m_context;
    qvD3D11BlendState* m_blendState = nullptr;
    std::uint32_t m_blendTag = 0;
    qvD3D11DepthStencilState* m_depthStencilState = nullptr;
    std::uint32_t m_stencilRef = 0;
    qvD3D11RasterizerState* m_rasterizerState = nullptr;
};

}  // namespace QV::Graphics
