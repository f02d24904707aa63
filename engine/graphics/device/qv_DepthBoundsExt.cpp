// The vendor implementations of the depth-bounds switch.
#include "engine/graphics/device/qv_DepthBoundsExt.h"

#include "platform/d3d11/qvAmdDxExt.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"

namespace QV::Graphic {

bool NVAPI_DepthBoundsExt::SetDepthBounds(bool enable, float minDepth, float maxDepth) {
    // NVAPI reports success as status 0, so the comparison maps that to true and any other status
    // to false.
    return qvNvAPI_D3D11_SetDepthBoundsTest(m_device, enable ? 1u : 0u, minDepth, maxDepth) == 0;
}

bool ATI_DepthBoundsExt::SetDepthBounds(bool enable, float minDepth, float maxDepth) {
    m_bounds->SetDepthBounds(enable, minDepth, maxDepth);
    // True whatever happened above, since no status is taken from the call.
    return true;
}

}  // namespace QV::Graphic
