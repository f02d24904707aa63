/*
 * Hands out stretches of GPU vertex buffers by bumping an offset, each described by a reusable
 * record that holds its own reference on the buffer. A chunk creates one buffer, whose bytes count
 * towards a process-wide total, and refuses requests that no longer fit. Each request that fits
 * takes the next record from the chunk's pool, which grows by doubling segments and never moves a
 * record. Resetting a chunk starts again at offset 0 in the same buffer.
 */
#include "engine/graphics/render/qv_DynamicVertexChunk.h"

#include <atomic>
#include <bit>

#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Relaxed order is enough throughout: this is only a sum, and no other data is published through
// it.
std::atomic<std::uint64_t> g_gpuBytes{0};

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

// The record points at the buffer with a reference of its own; the one it held goes. A record handed
// out again for the buffer it already holds keeps its reference: the count is shared by every producer
// of the frame, and most records are reused for the same buffer.
void AssignBuffer(qvDynamicVertexRange& record, QV::Graphics::GpuResource* buffer) {
    if (record.buffer == buffer) return;
    if (buffer) buffer->AddRef();
    if (record.buffer) record.buffer->Release();
    record.buffer = buffer;
}

}  // namespace

// Returns the bytes counted, or 0 with a null buffer on failure. The limit is tested before the
// new size is added, so the last buffer accepted can carry the total past it.
std::uint32_t qv_DynamicVertices_CreateBuffer(QV::Graphics::GpuBuffer** out, std::uint32_t bytes) {
    *out = nullptr;
    if (g_gpuBytes.load(std::memory_order_relaxed) >= kQvDynamicVertexByteLimit) return 0;
    QV::Graphics::GpuBufferDesc desc;
    desc.type = QV::Graphics::GpuBufferDesc::Vertex;
    desc.usage = QV::Graphics::GpuBufferDesc::Dynamic;
    desc.cpuAccess = QV::Graphics::GpuBufferDesc::CpuWrite;
    desc.byteSize = static_cast<std::int32_t>(bytes);
    auto* buffer = new QV::Graphics::GpuBuffer(qv_GraphicSystem_GetDevice(), desc, nullptr);
    if (!buffer->GetBuffer()) {
        buffer->Release();
        return 0;
    }
    const std::uint64_t total = g_gpuBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (total >= kQvDynamicVertexByteLimit)
        qv_Log("Dynamic VB GPU memory now %2.2f MB, no further allocations can be made.",
               static_cast<double>(total) / kBytesPerMegabyte);
    *out = buffer;
    return bytes;
}

std::uint64_t qv_DynamicVertices_GetGpuBytes() { return g_gpuBytes.load(std::memory_order_relaxed); }

// Takes the value the creation returned; a larger one would wrap the unsigned total.
void qv_DynamicVertices_ReleaseGpuBytes(std::uint32_t bytes) { g_gpuBytes.fetch_sub(bytes, std::memory_order_relaxed); }

namespace QV::Graphics {

// ---- Records ---------------------------------------------------------------------------------------------

DynamicVertexRecordPool::DynamicVertexRecordPool() = default;

DynamicVertexRecordPool::~DynamicVertexRecordPool() {
    for (int k = 0; k < kSegments; ++k) {
        qvDynamicVertexRange* segment = m_segments[static_cast<std::size_t>(k)].load(std::memory_order_acquire);
        // Segments are filled in order, so the first null one ends the list.
        if (!segment) break;
        for (std::size_t i = 0; i < (std::size_t{1} << k); ++i) AssignBuffer(segment[i], nullptr);
    }
}

qvDynamicVertexRange* DynamicVertexRecordPool::Next() {
    // The atomic increment gives concurrent callers different records. For i = 4, i + 1 is 5, so k
    // = 2 and the index is 5 - 4 = 1.
    const std::uint32_t i = m_next.fetch_add(1, std::memory_order_relaxed);
    // Record i lives in segment k = floor(log2(i + 1)), at i + 1 - 2^k.
    const int k = std::bit_width(std::uint64_t{i} + 1) - 1;
    QV_ASSERT(k < kSegments);
    std::atomic<qvDynamicVertexRange*>& slot = m_segments[static_cast<std::size_t>(k)];
    // Pairs with the release store below: a thread that sees the pointer also sees the constructed
    // records.
    qvDynamicVertexRange* segment = slot.load(std::memory_order_acquire);
    if (!segment) {
        std::lock_guard<std::mutex> hold(m_lock);
        // Segments are made in order, so that the count of records is always 2n + 1.
        for (int s = 0; s <= k; ++s) {
            std::atomic<qvDynamicVertexRange*>& each = m_segments[static_cast<std::size_t>(s)];
            // Another thread may have made the segment while this one waited for the lock.
            if (each.load(std::memory_order_relaxed)) continue;
            m_owned[static_cast<std::size_t>(s)] = std::make_unique<qvDynamicVertexRange[]>(std::size_t{1} << s);
            each.store(m_owned[static_cast<std::size_t>(s)].get(), std::memory_order_release);
        }
        segment = slot.load(std::memory_order_acquire);
    }
    return &segment[std::uint64_t{i} + 1 - (std::uint64_t{1} << k)];
}

qvDynamicVertexRange* DynamicVertexRecordPool::Take(GpuResource* buffer, std::uint32_t offset,
                                                   const qvDynamicVertexDesc& description) {
    qvDynamicVertexRange* record = Next();
    AssignBuffer(*record, buffer);
    record->offset = offset;
    record->count = description.count;
    record->stride = description.stride;
    record->format = description.format;
    return record;
}

// Counts the records allocated, not those in use: three segments give 1 + 2 + 4 = 7.
std::size_t DynamicVertexRecordPool::RecordCount() {
    std::size_t count = 0;
    for (int k = 0; k < kSegments && m_segments[static_cast<std::size_t>(k)].load(std::memory_order_acquire); ++k)
        count += std::size_t{1} << k;
    return count;
}

// ---- Chunks ----------------------------------------------------------------------------------------------

DynamicVertexChunk::DynamicVertexChunk(std::uint32_t bytes) { m_capacity = qv_DynamicVertices_CreateBuffer(&m_buffer, bytes); }

DynamicVertexChunk::~DynamicVertexChunk() {
    // After a failed creation the capacity is 0, so nothing is subtracted.
    qv_DynamicVertices_ReleaseGpuBytes(m_capacity);
    if (m_buffer) m_buffer->Release();
}

qvDynamicVertexRange* DynamicVertexChunk::Allocate(std::uint32_t bytes, const qvDynamicVertexDesc& description) {
    // The 64-bit sum cannot wrap. With 1000 of 1024 bytes used, 24 more fit; 25 return null and
    // use up no record.
    const std::uint64_t end = std::uint64_t{m_used} + bytes;
    if (end > m_capacity) return nullptr;
    qvDynamicVertexRange* record = m_pool.Take(m_buffer, m_used, description);
    m_used = static_cast<std::uint32_t>(end);
    return record;
}

// Later ranges overlap earlier ones and reuse their records, so the earlier ones must be finished
// with.
void DynamicVertexChunk::Reset() {
    m_used = 0;
    m_pool.Reset();
}

}  // namespace QV::Graphics
