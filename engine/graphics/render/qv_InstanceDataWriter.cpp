/*
 * Reserves ring space for a batch builder and cuts it into consecutive slices, one per Take. The
 * builder writes at Current, then calls Take with the number of elements written, which moves the
 * write position on.
 */
#include "engine/graphics/render/qv_InstanceDataWriter.h"

#include <algorithm>

#include "engine/system/diag/qv_Assert.h"

namespace QV::Graphics {

std::uint8_t* InstanceDataWriter::Current(std::uint32_t wanted) {
    // The pool is asked in bytes and its answer turned into whole elements: with a stride of 64, a
    // grant of 256 bytes reserves 4.
    if (m_stride != 0 && m_reserved == 0 && m_pool)
        m_reserved = m_pool->Allocate(m_stride, m_slice, m_stride * wanted) / m_stride;
    auto* mapped = m_slice.buffer ? static_cast<std::uint8_t*>(m_slice.buffer->GetMapped()) : nullptr;
    return mapped ? mapped + m_slice.offset : nullptr;
}

void InstanceDataWriter::Take(std::uint32_t n, FrameRingRange& out) {
    QV_ASSERT(n <= m_reserved);
    n = std::min(n, m_reserved);
    m_reserved -= n;
    out.Release();
    if (m_slice.buffer) m_slice.buffer->AddRef();
    out.buffer = m_slice.buffer;
    out.offset = m_slice.offset;
    out.count = m_slice.count;
    out.elementSize = m_slice.elementSize;
    // Uses the n already cut to the reservation, so the offset stays within it.
    m_slice.offset += n * m_stride;
}

void InstanceDataWriter::Release() {
    m_slice.Release();
    m_reserved = 0;
}

}  // namespace QV::Graphics
