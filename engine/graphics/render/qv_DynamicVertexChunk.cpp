#include "engine/graphics/render/qv_DynamicVertexChunk.h"

#include <atomic>

#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Log.h"

namespace {

std::atomic<std::uint64_t> g_gpuBytes{0};

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

// The record points at the buffer with a reference of its own; the one it held goes.
void AssignBuffer(qvDynamicVertexRange& record, QV::Graphics::GpuResource* buffer) {
    if (buffer) buffer->AddRef();
    if (record.buffer) record.buffer->Release();
    record.buffer = buffer;
}

}  // namespace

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

void qv_DynamicVertices_ReleaseGpuBytes(std::uint32_t bytes) { g_gpuBytes.fetch_sub(bytes, std::memory_order_relaxed); }

namespace QV::Graphics {

// ---- Records ---------------------------------------------------------------------------------------------

DynamicVertexRecordPool::DynamicVertexRecordPool() { m_records.reserve(kInitialRoom); }

DynamicVertexRecordPool::~DynamicVertexRecordPool() {
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::unique_ptr<qvDynamicVertexRange>& record : m_records) AssignBuffer(*record, nullptr);
}

qvDynamicVertexRange* DynamicVertexRecordPool::Next() {
    std::lock_guard<std::mutex> hold(m_lock);
    const std::uint32_t i = m_next.fetch_add(1, std::memory_order_relaxed);
    if (i >= m_records.size()) {
        const std::size_t grown = 2 * m_records.size() + 1;
        while (m_records.size() < grown) m_records.push_back(std::make_unique<qvDynamicVertexRange>());
    }
    return m_records[i].get();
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

std::size_t DynamicVertexRecordPool::RecordCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records.size();
}

// ---- Chunks ----------------------------------------------------------------------------------------------

DynamicVertexChunk::DynamicVertexChunk(std::uint32_t bytes) { m_capacity = qv_DynamicVertices_CreateBuffer(&m_buffer, bytes); }

DynamicVertexChunk::~DynamicVertexChunk() {
    qv_DynamicVertices_ReleaseGpuBytes(m_capacity);
    if (m_buffer) m_buffer->Release();
}

qvDynamicVertexRange* DynamicVertexChunk::Allocate(std::uint32_t bytes, const qvDynamicVertexDesc& description) {
    const std::uint64_t end = std::uint64_t{m_used} + bytes;
    if (end > m_capacity) return nullptr;
    qvDynamicVertexRange* record = m_pool.Take(m_buffer, m_used, description);
    m_used = static_cast<std::uint32_t>(end);
    return record;
}

void DynamicVertexChunk::Reset() {
    m_used = 0;
    m_pool.Reset();
}

}  // namespace QV::Graphics
