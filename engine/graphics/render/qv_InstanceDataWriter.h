// QV::Graphics::InstanceDataWriter: the per-instance data of one batch builder call, written straight into
// space reserved from a frame ring pool (instance rows, bone palettes).
//
// A writer starts empty, reserves on its first Current (as many elements as the builder still has items,
// the pool granting what fits), hands one slice per batch out with Take, reserves again once its
// reservation is used up, and lets go of what is left with Release. A stride of 0 (a writer for items
// without bones) never reserves.
//
// Threads: one writer belongs to the thread running its builder; the pool's rules apply to reserving.
#pragma once

#include <cstdint>

#include "engine/graphics/render/qv_FrameRingPool.h"

namespace QV::Graphics {

class InstanceDataWriter {
public:
    InstanceDataWriter(FrameRingPool* pool, std::uint32_t stride) : m_pool(pool), m_stride(stride) {}
    ~InstanceDataWriter() { Release(); }
    InstanceDataWriter(const InstanceDataWriter&) = delete;
    InstanceDataWriter& operator=(const InstanceDataWriter&) = delete;

    // Where the next element goes: with nothing reserved, up to `wanted` elements are reserved first (fewer
    // when the pool grants fewer; a pool that grants nothing leaves the slice as it was). Null when the
    // slice names no mapped buffer.
    std::uint8_t* Current(std::uint32_t wanted);
    // The slice of the elements written since the previous Take (its buffer with a reference of its own,
    // its offset, the reservation's granted count and the stride) into out; the next element starts n
    // elements further on. n above the reserved count is cut to it.
    void Take(std::uint32_t n, FrameRingRange& out);
    // Drops the reservation's buffer reference; nothing is reserved afterwards.
    void Release();

    std::uint32_t GetReserved() const { return m_reserved; }
    std::uint32_t GetStride() const { return m_stride; }
    // The current reservation: its buffer and the offset of the next element.
    const FrameRingRange& GetSlice() const { return m_slice; }

private:
    FrameRingPool* m_pool;
    std::uint32_t m_stride;
    std::uint32_t m_reserved = 0;
    FrameRingRange m_slice;
};

}  // namespace QV::Graphics
