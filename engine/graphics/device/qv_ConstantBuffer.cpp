// Constant-buffer handles and their write-discard updates.
#include "engine/graphics/device/qv_ConstantBuffer.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Graphics {

void ConstantBuffer::AddRef() const {
    if (buffer) buffer->AddRef();
}

void ConstantBuffer::Release() {
    if (buffer) buffer->Release();
    buffer = nullptr;
    size = 0;
    rendererWord = 0;
    flags = 0;
}

bool CommandProcessor::UpdateBuffer(const ConstantBuffer& handle, const void* data, std::uint32_t size) const {
    if (!handle.buffer || !m_context || !data) return false;
    // More bytes than the holder holds would run past the buffer: refused before anything is mapped.
    if (size > handle.size) return false;
    qvD3D11MappedSubresource mapped{};
    if (m_context->Map(handle.buffer, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped) != QV_S_OK) return false;
    qvD3D11BufferDesc desc{};
    handle.buffer->GetDesc(&desc);
    std::memcpy(mapped.pData, data, std::min(size, desc.ByteWidth));
    m_context->Unmap(handle.buffer, 0);
    return true;
}

}  // namespace QV::Graphics
