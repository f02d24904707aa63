// QV::Graphics::PooledBuffer: a range of a pooled GPU buffer (its slice) together with a CPU copy of the
// range's contents, as a mesh render item holds its geometry. Three leading words belong to the owner.
//
// Ownership: the holder owns its CPU copy and the slice's buffer reference. Release (also run by the
// destructor) gives the range back to the render device pool whose block it is (vertex or index) while
// the graphics system lives, and otherwise only drops the buffer reference; a move hands both over, a
// copy is not allowed (a range is returned once).
//
// Threads: Release takes a use of the graphics system and the pool's lock; the reference release is
// atomic, so any thread may release a holder.
#pragma once

#include "engine/graphics/device/qv_BufferPool.h"

#include <cstdint>
#include <vector>

namespace QV::Graphics {

class RenderDevice;

struct PooledBuffer {
    PooledBuffer() = default;
    ~PooledBuffer() { Release(); }
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;
    PooledBuffer(PooledBuffer&& other) noexcept;
    PooledBuffer& operator=(PooledBuffer&& other) noexcept;

    // Frees the CPU copy, returns a non-empty range to the graphics system's device pools (a buffer that
    // is no block of them, or a range of 0 bytes, only loses its reference) and leaves the slice empty.
    void Release();
    // Returns a range of count x stride bytes (not 0) to the device pool that holds its block, under that
    // pool's lock, leaving the slice empty; its byte size, 0 for an empty range (nothing touched). A
    // buffer that is no block of the device's pools keeps its reference for Release to drop.
    std::uint32_t ReturnSlice(RenderDevice* device);
    // Takes a new slice (with its reference), releasing what was held first.
    void Reset(const GpuBufferSlice& fresh) {
        Release();
        slice = fresh;
    }
    bool IsEmpty() const { return slice.IsEmpty(); }
    std::uint32_t Bytes() const { return slice.Bytes(); }

    std::uint32_t ownerWords[3] = {};
    std::vector<std::uint8_t> cpuCopy;
    GpuBufferSlice slice;
};

}  // namespace QV::Graphics
