// The engine's blend description and its translation to the device's.
#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV::Graphics {

namespace {
// The device's factor and operation numbers for the default: source alpha, inverse source alpha, add.
constexpr std::uint32_t kQvBlendSrcAlpha = 5;
constexpr std::uint32_t kQvBlendInvSrcAlpha = 6;
constexpr std::uint32_t kQvBlendOpAdd = 1;
constexpr std::uint32_t kQvWriteAll = 0xF;
}  // namespace

BlendStateDesc::BlendStateDesc() { Reset(); }

// Writes every field, which the constructor relies on since the members have no initial values of
// their own.
void BlendStateDesc::Reset() {
    alphaToCoverage = 0;
    independentBlend = 0;
    for (int i = 0; i < 8; ++i) {
        // Colour and alpha share the same factors. With blending enabled and a source alpha of
        // 0.25, the result is 0.25 * source + 0.75 * destination.
        targets[i] = {kQvBlendSrcAlpha, kQvBlendInvSrcAlpha, kQvBlendOpAdd, kQvBlendSrcAlpha, kQvBlendInvSrcAlpha, kQvBlendOpAdd};
        writeMasks[i] = kQvWriteAll;
        blendEnable[i] = 0;
    }
}

}  // namespace QV::Graphics

void qv_BlendStateDesc_ToDevice(const QV::Graphics::BlendStateDesc& desc, qvD3D11BlendDesc* out) {
    QV_ASSERT_MSG(out, "qv_BlendStateDesc_ToDevice needs its d3 d11 blend desc");
    out->AlphaToCoverageEnable = desc.alphaToCoverage != 0;
    out->IndependentBlendEnable = desc.independentBlend != 0;
    // All eight targets are copied even when independent blending is off, in which case the device
    // uses only target 0.
    for (int i = 0; i < 8; ++i) {
        const QV::Graphics::BlendTargetFactors& t = desc.targets[i];
        // The values are matched by position, so their order has to follow the device struct. The
        // mask is cut to its low byte: 0x10F becomes 0x0F.
        out->RenderTarget[i] = {desc.blendEnable[i] != 0, t.srcBlend,      t.destBlend,    t.blendOp,
                                t.srcBlendAlpha,          t.destBlendAlpha, t.blendOpAlpha,
                                static_cast<std::uint8_t>(desc.writeMasks[i] & 0xFF)};
    }
}
