// QV::Graphics::ConstantBuffer: the handle of one GPU constant buffer (a dynamic buffer written whole
// with write-discard, through QV::Graphics::CommandProcessor::UpdateBuffer in qv_CommandProcessor.h).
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

}  // namespace QV::Graphics
