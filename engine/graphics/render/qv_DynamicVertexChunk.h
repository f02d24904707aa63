// The blocks of the renderer's dynamic vertex memory: everything rebuilt every frame as vertices (particle
// quads, lightning and skid-mark strips, 2D items, debug lines) is placed in per-frame GPU buffers and
// taken back three frames later, when its frame slot comes round again.
//
// QV::Graphics::DynamicVertexRecordPool hands out the placed-range records of one buffer's blocks. Next
// grows the record array to 2n + 1 when it runs out (1, 3, 7, 15 ... records); Reset rewinds it, so
// after the first frames no record is allocated again and each frame's blocks reuse the same record
// objects in the same order. A record holds a counted reference on its buffer until it is handed out again
// or the pool goes. The records live in segments of 1, 2, 4, 8 ... that never move, so that handing out
// a record that exists takes no lock (producers on many threads place into one block at once); only
// making a segment does.
//
// QV::Graphics::DynamicVertexChunk is a linear sub-allocator over one dynamic vertex buffer: Allocate bumps
// the used mark (a block that ends exactly at the capacity fits) and takes a record; single blocks are
// never freed, the whole chunk comes back with Reset. A chunk whose buffer could not be made has capacity
// 0 and refuses every block.
//
// qv_DynamicVertices_CreateBuffer makes those buffers and counts their bytes: it refuses once the count
// has reached 50 MB and logs when a creation brings it there; a chunk that goes subtracts its capacity.
//
// Threads: Next from any thread (the pool's lock only while a segment is made); Reset, the destructor and
// a chunk's Allocate, Reset and destruction run on one thread at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/graphics/device/qv_DynamicVertices.h"

namespace QV::Graphics {

class GpuBuffer;
class GpuResource;

class DynamicVertexRecordPool {
public:
    DynamicVertexRecordPool();
    // Releases every record's buffer reference.
    ~DynamicVertexRecordPool();
    DynamicVertexRecordPool(const DynamicVertexRecordPool&) = delete;
    DynamicVertexRecordPool& operator=(const DynamicVertexRecordPool&) = delete;

    // The next record (growing the array to 2n + 1 cleared records when it has none left).
    qvDynamicVertexRange* Next();
    // The next record, filled: a reference on the buffer, the offset, and the description's count,
    // stride and format.
    qvDynamicVertexRange* Take(GpuResource* buffer, std::uint32_t offset, const qvDynamicVertexDesc& description);
    // The records are handed out again from the first, in the same order.
    void Reset() { m_next.store(0, std::memory_order_relaxed); }
    std::size_t RecordCount();

private:
    static constexpr int kSegments = 32;  // segment k holds 2^k records

    std::mutex m_lock;                                                 // making segments
    std::atomic<std::uint32_t> m_next{0};
    std::array<std::atomic<qvDynamicVertexRange*>, kSegments> m_segments{};  // made under m_lock, then fixed
    std::array<std::unique_ptr<qvDynamicVertexRange[]>, kSegments> m_owned;  // m_lock; the segments' storage
};

class DynamicVertexChunk {
public:
    // Chunks are never smaller than this.
    static constexpr std::uint32_t kMinimumBytes = 204800;

    // A buffer of the size from qv_DynamicVertices_CreateBuffer (capacity 0 when it could not be made).
    explicit DynamicVertexChunk(std::uint32_t bytes);
    // Subtracts the capacity from the dynamic-vertex byte count and releases the buffer.
    ~DynamicVertexChunk();
    DynamicVertexChunk(const DynamicVertexChunk&) = delete;
    DynamicVertexChunk& operator=(const DynamicVertexChunk&) = delete;

    // A record of the block {the buffer, offset used, the description's count and stride and format}, or
    // null (the empty handle) when the block would end past the capacity.
    qvDynamicVertexRange* Allocate(std::uint32_t bytes, const qvDynamicVertexDesc& description);
    std::uint32_t FreeBytes() const { return m_capacity - m_used; }
    void Reset();
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetUsed() const { return m_used; }
    GpuBuffer* GetBuffer() const { return m_buffer; }

private:
    std::uint32_t m_used = 0;
    GpuBuffer* m_buffer = nullptr;  // one reference; null when none was made
    DynamicVertexRecordPool m_pool;
    std::uint32_t m_capacity = 0;
};

}  // namespace QV::Graphics

// The dynamic-vertex byte cap: no buffer is made once the count is at it.
inline constexpr std::uint64_t kQvDynamicVertexByteLimit = 52428800;
// A dynamic vertex buffer of the size on the graphic system's device: the size, with the buffer in *out
// (one reference), or 0 with *out null when the count is at the cap or the device refused the buffer.
std::uint32_t qv_DynamicVertices_CreateBuffer(QV::Graphics::GpuBuffer** out, std::uint32_t bytes);
// Bytes of every dynamic vertex buffer made and not yet given back.
std::uint64_t qv_DynamicVertices_GetGpuBytes();
// A buffer's bytes given back to the count.
void qv_DynamicVertices_ReleaseGpuBytes(std::uint32_t bytes);
