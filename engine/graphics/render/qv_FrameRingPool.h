// QV::Graphics::FrameRingPool: per-frame GPU data (instance rows, bone palettes) handed out without a
// device allocation per draw. Each buffer of the pool is a ring of regions, one region per frame in
// flight: a frame allocates only from the current region, so the GPU may still read the regions of the
// frames before it. NextFrame moves every buffer to its next region, all of it free again.
//
//   buffer bytes: | region 0 | region 1 | ... | region (ring length - 1) |
//   an allocation's offset = region index x region size + (region size - free bytes before it)
//
// Allocate takes the buffer with the most room left in the current region (the first with enough stops
// the search) and makes a new buffer from the pool's description when even that one cannot hold one
// element. Submit closes every partly used buffer for the rest of the frame and unmaps the mapped ones.
//
// Ownership: the pool holds one reference on each buffer; a range holds its own. Threads: the thread
// that holds the graphics-device lock (maps and unmaps need it).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/device/qv_GpuBuffer.h"

namespace QV::Graphics {

// A byte range of a pool buffer: one reference on the buffer while it is not empty.
struct FrameRingRange {
    GpuBuffer* buffer = nullptr;
    std::uint32_t offset = 0;       // bytes from the start of the buffer
    std::uint32_t count = 0;        // elements
    std::uint32_t elementSize = 0;  // bytes of one element

    FrameRingRange() = default;
    FrameRingRange(const FrameRingRange&) = delete;
    FrameRingRange& operator=(const FrameRingRange&) = delete;
    ~FrameRingRange() { Release(); }
    void Release();
};

class FrameRingPool {
public:
    // The region size in bytes, the ring length and the description new buffers are made from (its byte
    // size is region size x ring length).
    FrameRingPool(std::uint32_t regionSize, std::uint32_t ringLength, const GpuBufferDesc& desc);
    ~FrameRingPool();
    FrameRingPool(const FrameRingPool&) = delete;
    FrameRingPool& operator=(const FrameRingPool&) = delete;

    // Up to `wanted` bytes in whole elements of `elementSize` bytes from the current region, filling the
    // range (releasing what it held); the bytes given, 0 when no buffer could be made.
    std::uint32_t Allocate(std::uint32_t elementSize, FrameRingRange& range, std::uint32_t wanted);
    // Buffers taken from this frame on take no more until the next frame; mapped ones are unmapped.
    // Clears the map-on-allocation flag.
    void Submit();
    // Every buffer's current region is free again and the region index moves on (modulo the ring length).
    void NextFrame();
    // Allocations map their buffer (when it is not mapped yet) until the next Submit.
    void SetMapOnAllocate(bool on) { m_mapOnAllocate = on; }
    bool GetMapOnAllocate() const { return m_mapOnAllocate; }
    // Releases every buffer.
    void Clear();

    std::uint32_t GetRegionIndex() const { return m_regionIndex; }
    std::uint32_t GetRegionSize() const { return m_regionSize; }
    std::size_t GetBufferCount() const { return m_buffers.size(); }
    std::uint32_t GetFreeBytes(std::size_t buffer) const { return buffer < m_buffers.size() ? m_buffers[buffer].freeBytes : 0; }
    GpuBuffer* GetBuffer(std::size_t buffer) const { return buffer < m_buffers.size() ? m_buffers[buffer].buffer : nullptr; }

private:
    struct Entry {
        GpuBuffer* buffer = nullptr;  // one reference
        std::uint32_t freeBytes = 0;  // left in the current region
    };

    std::uint32_t m_regionSize;
    std::uint32_t m_ringLength;
    std::uint32_t m_regionIndex = 0;
    GpuBufferDesc m_desc;
    bool m_mapOnAllocate = false;
    std::vector<Entry> m_buffers;
};

// The renderer's two pools: instance rows (131,072 bytes a frame over three frames, written without
// overwriting what the GPU reads) and the bone matrices of instanced skinned meshes (262,144 bytes, one
// region, elements of 16 bytes).
inline constexpr std::uint32_t kQvInstanceStreamRegionBytes = 131072;
inline constexpr std::uint32_t kQvInstanceStreamRing = 3;
inline constexpr std::uint32_t kQvBonePoolRegionBytes = 262144;
GpuBufferDesc qv_FrameRing_InstanceStreamDesc();
GpuBufferDesc qv_FrameRing_BoneDesc();

}  // namespace QV::Graphics
