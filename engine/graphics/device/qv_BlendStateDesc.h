// QV::Graphics::BlendStateDesc: the engine's description of a blend state, which the render device turns
// into a device state (RenderDevice::CreateBlendState).
//
// Layout, as render passes fill it: for each of 8 render targets six 32-bit values (source, destination,
// operation, source alpha, destination alpha, alpha operation), then alpha-to-coverage (32-bit), the 8
// write masks (32-bit each, low 4 bits used), the 8 blend-enable bytes and the independent-blend byte.
// The values are the device's own numbering, passed through unchanged. Effect scripts write it as a table
// (qv_RenderStateTables.h).
#pragma once

#include <cstdint>

#include "platform/d3d11/qvD3D_Types.h"

namespace QV::Graphics {

struct BlendTargetFactors {
    std::uint32_t srcBlend;
    std::uint32_t destBlend;
    std::uint32_t blendOp;
    std::uint32_t srcBlendAlpha;
    std::uint32_t destBlendAlpha;
    std::uint32_t blendOpAlpha;
};

struct BlendStateDesc {
    // Blending off on every target with factors source alpha / inverse source alpha / add (colour and
    // alpha) and every channel written; alpha-to-coverage and independent blending off.
    BlendStateDesc();
    // Back to the defaults.
    void Reset();
    void SetBlend(int target, bool enabled) { blendEnable[target] = enabled ? 1 : 0; }

    BlendTargetFactors targets[8];
    std::uint32_t alphaToCoverage;
    std::uint32_t writeMasks[8];
    std::uint8_t blendEnable[8];
    std::uint8_t independentBlend;
};

}  // namespace QV::Graphics

// The device description, field by field.
void qv_BlendStateDesc_ToDevice(const QV::Graphics::BlendStateDesc& desc, qvD3D11BlendDesc* out);
