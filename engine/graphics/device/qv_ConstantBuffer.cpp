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
    // Nulling the pointer makes a second Release on this handle drop nothing; other copies of the
    // handle are not cleared and keep the old pointer.
    buffer = nullptr;
    size = 0;
    rendererWord = 0;
    flags = 0;
}

}  // namespace QV::Graphics
