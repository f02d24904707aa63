// Returning owned pooled ranges to the graphics system's render device.
#include "engine/graphics/device/qv_PooledRange.h"

#include "engine/graphics/device/qv_GraphicSystem.h"

namespace QV::Graphics {

template <>
void OwnedRange<PooledVertexBuffer>::Return() {
    // An empty handle takes no use of the graphics system, so a second Return, such as the
    // destructor's after an explicit one, does nothing.
    if (handle.IsEmpty()) return;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (use) {
        use->GetRenderDevice()->ReleaseBuffer(handle);
    } else {
        qv_PooledBuffer_Drop(handle);
    }
    handle = PooledVertexBuffer{};
}

template <>
void OwnedRange<GpuBufferSlice>::Return() {
    if (handle.IsEmpty()) return;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    // The index counterpart goes through its own device call; clearing the handle below keeps the
    // range from being returned twice.
    if (use) {
        use->GetRenderDevice()->ReleaseIndexBuffer(handle);
    } else {
        qv_PooledBuffer_Drop(handle);
    }
    handle = GpuBufferSlice{};
}

}  // namespace QV::Graphics
