// The base of GPU resources.
#include "engine/graphics/device/qv_GpuResource.h"

#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Graphics {

GpuResource::GpuResource(qvD3D11ShaderResourceView* view) : m_view(view) {
    if (m_view) m_view->AddRef();
}

GpuResource::~GpuResource() {
    if (m_view) m_view->Release();
}

void GpuResource::SetView(qvD3D11ShaderResourceView* view) {
    // The new view is referenced before the old one is released, so passing the view already held
    // cannot destroy it in between.
    if (view) view->AddRef();
    if (m_view) m_view->Release();
    m_view = view;
}

}  // namespace QV::Graphics
