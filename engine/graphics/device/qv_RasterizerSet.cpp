// The six-state rasterizer sets.
#include "engine/graphics/device/qv_RasterizerSet.h"

#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <new>

namespace QV::Graphics {

// Builds and owns the six rasterizer states. Both creation functions end in Make, which fills the
// array in a single pass, the swapped flag deciding which half gets counter-clockwise front faces.
// A set is handed out complete or not at all. The destructor skips null entries, so it also cleans
// up a set abandoned partway.
RasterizerSet::~RasterizerSet() {
    for (qvD3D11RasterizerState*& state : m_states) {
        if (state) state->Release();
        state = nullptr;
    }
}

std::unique_ptr<RasterizerSet> RasterizerSet::Make(RenderDevice* device, std::int32_t depthBias, float slopeBias, bool swapped) {
    if (!device || !device->HasDevice()) return nullptr;
    std::unique_ptr<RasterizerSet> set(new (std::nothrow) RasterizerSet());
    if (!set) return nullptr;
    set->m_depthBias = depthBias;
    set->m_slopeBias = slopeBias;
    qvGraphicsLockScope lock;
    for (int index = 0; index < kCount; ++index) {
        // With swapped false, entries 0 to 2 are counter-clockwise and 3 to 5 clockwise; swapped
        // true inverts both halves.
        const bool counterClockwise = (index < 3) != swapped;
        qvD3D11RasterizerDesc desc{};
        desc.FillMode = QVD3D11_FILL_SOLID;
        // The cull modes are consecutive values: index 4 gives 4 % 3 = 1, one past none, which is
        // front.
        desc.CullMode = QVD3D11_CULL_NONE + static_cast<std::uint32_t>(index % 3);
        desc.FrontCounterClockwise = counterClockwise;
        desc.DepthBias = depthBias;
        desc.DepthBiasClamp = 0.0f;
        desc.SlopeScaledDepthBias = slopeBias;
        desc.DepthClipEnable = true;
        desc.ScissorEnable = true;
        set->m_states[static_cast<std::size_t>(index)] = device->CreateRasterizerState(desc);
        if (!set->m_states[static_cast<std::size_t>(index)]) return nullptr;
    }
    return set;
}

std::unique_ptr<RasterizerSet> CreateRasterizerSet(RenderDevice* device, std::int32_t depthBias, float slopeBias) {
    return RasterizerSet::Make(device, depthBias, slopeBias, false);
}

std::unique_ptr<RasterizerSet> CreateRasterizerSetSwapped(RenderDevice* device, std::int32_t depthBias, float slopeBias) {
    return RasterizerSet::Make(device, depthBias, slopeBias, true);
}

}  // namespace QV::Graphics
