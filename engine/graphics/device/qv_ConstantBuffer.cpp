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

void CommandProcessor::SetBlendState(qvD3D11BlendState* state, std::uint32_t tag) {
    if (state == m_blendState && tag == m_blendTag) return;
    m_blendState = state;
    m_blendTag = tag;
    static constexpr float kFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (m_context) m_context->OMSetBlendState(state, kFactor, 0xFFFFFFFFu);
}

void CommandProcessor::SetDepthStencilState(qvD3D11DepthStencilState* state, std::uint32_t stencilRef) {
    if (!state) {
        m_depthStencilState = nullptr;
        return;
    }
    if (state == m_depthStencilState && stencilRef == m_stencilRef) return;
    m_depthStencilState = state;
    m_stencilRef = stencilRef;
    if (m_context) m_context->OMSetDepthStencilState(state, stencilRef);
}

void CommandProcessor::SetRasterizerState(qvD3D11RasterizerState* state) {
    if (state == m_rasterizerState) return;
    m_rasterizerState = state;
    if (m_context) m_context->RSSetState(state);
}

void CommandProcessor::Reset() {
    m_blendState = nullptr;
    m_blendTag = 0;
    m_depthStencilState = nullptr;
    m_stencilRef = 0;
    m_rasterizerState = nullptr;
}

}  // namespace QV::Graphics
