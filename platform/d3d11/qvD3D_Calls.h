// The context's counted calls: one number per call kind, and the name the command log spells it with.
// Internal to the headless device (tests ask for counts by name).
#pragma once

#include <cstdint>

// The values index both the context's counters and the name table below, so their order matters.
// The VS, GS and PS entries of a bind must stay adjacent and in stage order, because the context
// adds the stage number to the VS value: VSSetShaderResources is 4, so stage 2 gives 6,
// PSSetShaderResources.
enum qvD3D11CallKind : std::uint32_t {
    kQvD3D11Call_OMSetRenderTargets,
    kQvD3D11Call_OMSetBlendState,
    kQvD3D11Call_OMSetDepthStencilState,
    kQvD3D11Call_RSSetState,
    kQvD3D11Call_VSSetShaderResources,
    kQvD3D11Call_GSSetShaderResources,
    kQvD3D11Call_PSSetShaderResources,
    kQvD3D11Call_VSSetSamplers,
    kQvD3D11Call_GSSetSamplers,
    kQvD3D11Call_PSSetSamplers,
    kQvD3D11Call_VSSetConstantBuffers,
    kQvD3D11Call_GSSetConstantBuffers,
    kQvD3D11Call_PSSetConstantBuffers,
    kQvD3D11Call_VSSetShader,
    kQvD3D11Call_GSSetShader,
    kQvD3D11Call_PSSetShader,
    kQvD3D11Call_IASetPrimitiveTopology,
    kQvD3D11Call_IASetIndexBuffer,
    kQvD3D11Call_IASetVertexBuffers,
    kQvD3D11Call_IASetInputLayout,
    kQvD3D11Call_RSSetViewports,
    kQvD3D11Call_RSSetScissorRects,
    kQvD3D11Call_ClearRenderTargetView,
    kQvD3D11Call_ClearDepthStencilView,
    kQvD3D11Call_Draw,
    kQvD3D11Call_DrawIndexed,
    kQvD3D11Call_DrawIndexedInstanced,
    kQvD3D11Call_Map,
    kQvD3D11Call_Unmap,
    kQvD3D11Call_CopyResource,
    kQvD3D11Call_CopySubresourceRegion,
    kQvD3D11Call_UpdateSubresource,
    kQvD3D11Call_ClearState,
    kQvD3D11Call_ResolveSubresource,
    kQvD3D11Call_GenerateMips,
    // Must stay last: it is the number of kinds and sizes the name table.
    kQvD3D11Call_Count
};

// Entry i names kind i, so a new kind needs its name at the same place. A name left out at the end
// would still compile and leave a null pointer there, which the lookup by name would pass to
// strcmp.
inline constexpr const char* kQvD3D11CallNames[kQvD3D11Call_Count] = {
    "OMSetRenderTargets",   "OMSetBlendState",       "OMSetDepthStencilState", "RSSetState",
    "VSSetShaderResources", "GSSetShaderResources",  "PSSetShaderResources",   "VSSetSamplers",
    "GSSetSamplers",        "PSSetSamplers",         "VSSetConstantBuffers",   "GSSetConstantBuffers",
    "PSSetConstantBuffers", "VSSetShader",           "GSSetShader",            "PSSetShader",
    "IASetPrimitiveTopology", "IASetIndexBuffer",    "IASetVertexBuffers",     "IASetInputLayout", "RSSetViewports",
    "RSSetScissorRects",    "ClearRenderTargetView", "ClearDepthStencilView",  "Draw",
    "DrawIndexed",          "DrawIndexedInstanced",  "Map",                    "Unmap",
    "CopyResource",         "CopySubresourceRegion", "UpdateSubresource",      "ClearState",
    "ResolveSubresource",   "GenerateMips"};
