// The AMD driver extension stand-in.
#include "platform/d3d11/qvAmdDxExt.h"

#include <new>

#include "platform/d3d11/qvDXGI_Enumeration.h"

qvHRESULT qvAmdDxExtDepthBounds::SetDepthBounds(bool enable, float minDepth, float maxDepth) {
    // The braces are evaluated before the assignment, so the count goes on from the previous call.
    m_last = {enable, minDepth, maxDepth, m_last.count + 1};
    return QV_S_OK;
}

void* qvAmdDxExt::GetExtInterface(std::uint32_t id) {
    if (id == kQvAmdDxExtDepthBoundsId && m_offersDepthBounds) return &m_depthBounds;
    return nullptr;
}

std::uint32_t qvAmdDxExt::Release() {
    // The count is kept in a local because the object may be gone by the return.
    const std::uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

bool qvAmdDxExt_IsLibraryLoaded() { return qvDXGI_GetProfile().amdExtensionLibrary; }

qvHRESULT qvAmdDxExtCreate11(qvD3D11Device* device, qvAmdDxExt** out) {
    if (!device || !out) return QV_E_INVALIDARG;
    *out = nullptr;
    // One copy of the profile answers both questions, so the library flag and the interface flag
    // come from the same setting even if a test changes it meanwhile.
    const qvDXGIHardwareProfile profile = qvDXGI_GetProfile();
    if (!profile.amdExtensionLibrary) return QV_E_FAIL;
    auto* made = new (std::nothrow) qvAmdDxExt(profile.amdDepthBoundsInterface);
    if (!made) return QV_E_OUTOFMEMORY;
    *out = made;
    return QV_S_OK;
}
