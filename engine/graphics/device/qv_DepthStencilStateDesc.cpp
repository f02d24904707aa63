// Depth-stencil descriptions and their device form.
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// With these values a stencil test that is switched on passes every pixel and leaves the stencil
// buffer as it was.
constexpr QV::Graphics::DepthStencilFaceDesc kDefaultFace = {
    QVD3D11_STENCIL_OP_KEEP, QVD3D11_STENCIL_OP_KEEP, QVD3D11_STENCIL_OP_KEEP, QVD3D11_COMPARISON_ALWAYS};

qvD3D11DepthStencilOpDesc ToDevice(const QV::Graphics::DepthStencilFaceDesc& face) {
    return {static_cast<std::uint32_t>(face.failOp), static_cast<std::uint32_t>(face.depthFailOp),
            static_cast<std::uint32_t>(face.passOp), static_cast<std::uint32_t>(face.func)};
}

}  // namespace

namespace QV::Graphics {

DepthStencilStateDesc::DepthStencilStateDesc() {
    // This suits only a record of plain fields, with no virtual methods or owning members. The
    // fill overwrites every byte, so it has to run before the defaults are set.
    qv_Mem_Set(this, 0, sizeof(*this));
    depthEnable = 1;
    depthFunc = QVD3D11_COMPARISON_LESS_EQUAL;
    depthWriteMask = QVD3D11_DEPTH_WRITE_MASK_ALL;
    stencilEnable = 0;
    stencilWriteMask = 0xFFFFFFFFu;
    stencilReadMask = 0xFFFFFFFFu;
    frontFace = kDefaultFace;
    backFace = kDefaultFace;
}

}  // namespace QV::Graphics

void qv_DepthStencilStateDesc_ToDevice(const QV::Graphics::DepthStencilStateDesc& desc, qvD3D11DepthStencilDesc* out) {
    QV_ASSERT_MSG(out, "qv_DepthStencilStateDesc_ToDevice needs its d3 d11 depth stencil desc");
    // Any non-zero slot counts as on: a 2 arrives as true.
    out->DepthEnable = desc.depthEnable != 0;
    out->DepthWriteMask = static_cast<std::uint32_t>(desc.depthWriteMask);
    out->DepthFunc = static_cast<std::uint32_t>(desc.depthFunc);
    out->StencilEnable = desc.stencilEnable != 0;
    // The masks are assigned by name because a block copy would swap them. The default 0xFFFFFFFF
    // becomes 0xFF, and 0x100 becomes 0.
    out->StencilReadMask = static_cast<std::uint8_t>(desc.stencilReadMask & 0xFFu);
    out->StencilWriteMask = static_cast<std::uint8_t>(desc.stencilWriteMask & 0xFFu);
    out->FrontFace = ToDevice(desc.frontFace);
    out->BackFace = ToDevice(desc.backFace);
}
