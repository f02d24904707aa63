// QV::IndexList and QV::IndexRange: a 16-bit index list kept on the CPU and its copy in a range of the
// render device's pooled index buffer. Particle kernels, instanced draws and model code keep small lists
// this way: the CPU list is edited, the range is allocated once for its size and the list uploaded into it.
//
// A fresh or resized list is filled with 0xFFFF (the strip-cut index), so unwritten entries draw nothing.
//
// Ownership: a list owns its array; a range owns its pooled range while not empty and points at (does not own) the CPU data it uploads. Threads: the thread that holds the graphics-device lock
// for Upload and Bind; Allocate and Release take the pool's own lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics/device/qv_PooledRange.h"

namespace QV::Graphics {
class CommandProcessor;
class RenderDevice;
}  // namespace QV::Graphics

namespace QV {

struct IndexList {
    std::uint32_t count = 0;
    std::uint32_t values[2] = {};  // two words the owner keeps with the list; copied with it
    std::unique_ptr<std::uint16_t[]> indices;

    // The array freed; count = n and, when n > 0, a new array of n entries of 0xFFFF. The bytes (n x 2).
    std::uint32_t Resize(std::uint32_t n);
    // The other list's count, values and indices copied into a new array.
    void Assign(const IndexList& other);
    void Free() { indices.reset(); }
};

struct IndexRange {
    const std::uint16_t* data = nullptr;  // the CPU list uploaded (not owned)
    // The pooled range; one still held at destruction goes back to the graphics system's pool (or only
    // drops its reference when the graphics system has gone).
    Graphics::OwnedIndexRange range;

    // A range of the list's size from the device's index pool, replacing the one held (which is given
    // back); the range's bytes (count x stride), 0 when none could be had. The range uploads the list.
    std::uint32_t Allocate(Graphics::RenderDevice& device, const IndexList& list, const char* name);
    // count x stride bytes of the CPU data written into the range; false without CPU data or range.
    bool Upload(Graphics::CommandProcessor& processor) const;
    // The range given back to the pool (under its lock); its bytes, 0 for an empty range.
    std::uint32_t Release(Graphics::RenderDevice& device);
    // The range bound as 16-bit indices at its offset; nothing when the processor has it bound already.
    void Bind(Graphics::CommandProcessor& processor) const;
    bool IsEmpty() const { return range.IsEmpty(); }
    const Graphics::GpuBufferSlice& Slice() const { return range.handle; }
};

}  // namespace QV
