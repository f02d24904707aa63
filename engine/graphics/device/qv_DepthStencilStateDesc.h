// QV::Graphics::DepthStencilStateDesc: the engine's description of a depth-stencil state. Render passes
// (and the scripts that configure them through their accessors) fill one; the render device turns it into
// a device state (RenderDevice::CreateDepthStencilState).
//
// Fields in this order, each in a 32-bit slot: depth test on (default true), depth comparison (device
// numbering, default 4 less-or-equal), depth write mask (default 1 all), stencil on (default false),
// stencil write mask, stencil read mask (both default 0xFFFFFFFF, only their low byte reaches the device;
// the write mask comes first, the reverse of the device's own record), then the front and the back face:
// stencil-fail, depth-fail and pass operations and the stencil comparison (defaults keep, keep, keep,
// always: 1, 1, 1, 8).
#pragma once

#include <cstdint>

#include "platform/d3d11/qvD3D_Types.h"

namespace QV::Graphics {

struct DepthStencilFaceDesc {
    std::int32_t failOp;
    std::int32_t depthFailOp;
    std::int32_t passOp;
    std::int32_t func;
};

struct DepthStencilStateDesc {
    // Zeroes the record and applies the defaults.
    DepthStencilStateDesc();

    std::uint32_t depthEnable;
    std::int32_t depthFunc;
    std::int32_t depthWriteMask;
    std::uint32_t stencilEnable;
    std::uint32_t stencilWriteMask;
    std::uint32_t stencilReadMask;
    DepthStencilFaceDesc frontFace;
    DepthStencilFaceDesc backFace;
};
static_assert(sizeof(DepthStencilStateDesc) == 14 * 4, "fourteen 32-bit fields");

}  // namespace QV::Graphics

// The device description: field for field, the masks cut to their low byte.
void qv_DepthStencilStateDesc_ToDevice(const QV::Graphics::DepthStencilStateDesc& desc, qvD3D11DepthStencilDesc* out);
