// Constant-buffer handles and their write-discard updates.
#include "engine/graphics/device/qv_ConstantBuffer.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Graphics {

namespace {
constexpr std::uint32_t kQvConstantBufferAlign = 16;  // the device's constant-buffer granularity
}  // namespace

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

ConstantBuffer CreateConstantBuffer(RenderDevice* device, std::uint32_t size) {
    ConstantBuffer handle;
    handle.size = size;
    if (!device || !device->GetDevice() || size == 0) return handle;
    qvD3D11BufferDesc desc{};
    desc.ByteWidth = (size + kQvConstantBufferAlign - 1) / kQvConstantBufferAlign * kQvConstantBufferAlign;
    desc.Usage = QVD3D11_USAGE_DYNAMIC;
    desc.BindFlags = QVD3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = QVD3D11_CPU_ACCESS_WRITE;
    qvD3D11Buffer* buffer = nullptr;
    if (device->GetDevice()->CreateBuffer(&desc, nullptr, &buffer) == QV_S_OK) handle.buffer = buffer;
    return handle;
}

bool CommandProcessor::UpdateBuffer(const ConstantBuffer& handle, const void* data, std::uint32_t size) const {
    if (!handle.buffer || !m_context || !data) return false;
    qvD3D11MappedSubresource mapped{};
    if (m_context->Map(handle.buffer, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped) != QV_S_OK) return false;
    qvD3D11BufferDesc desc{};
    handle.buffer->GetDesc(&desc);
    std::memcpy(mapped.pData, data, std::min(size, desc.ByteWidth));
    m_context->Unmap(handle.buffer, 0);
    return true;
}

}  // namespace QV::Graphics
