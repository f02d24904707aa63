// Depth-stencil targets.
#include "engine/graphics/device/qv_DepthStencil.h"

#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/diag/qv_Debug.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Graphics {

// Each row pairs one typeless texture with two typed views of the same bits. In the stencil
// formats the shader view exposes depth alone: with Depth24Stencil8 a shader reads the 24 depth
// bits and the 8 stencil bits are ignored.
DepthStencilFormats qv_DepthStencil_Formats(std::uint32_t depthFormat) {
    switch (depthFormat) {
        case kQvDepthFormatDepth16:
            return {QVDXGI_FORMAT_R16_TYPELESS, QVDXGI_FORMAT_D16_UNORM, QVDXGI_FORMAT_R16_UNORM};
        case kQvDepthFormatDepth24Stencil8:
            return {QVDXGI_FORMAT_R24G8_TYPELESS, QVDXGI_FORMAT_D24_UNORM_S8_UINT, QVDXGI_FORMAT_R24_UNORM_X8_TYPELESS};
        case kQvDepthFormatDepth32F:
            return {QVDXGI_FORMAT_R32_TYPELESS, QVDXGI_FORMAT_D32_FLOAT, QVDXGI_FORMAT_R32_FLOAT};
        case kQvDepthFormatDepth32FStencil8:
            return {QVDXGI_FORMAT_R32G8X24_TYPELESS, QVDXGI_FORMAT_D32_FLOAT_S8X24_UINT,
                    QVDXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS};
        default:
            return {};
    }
}

DepthStencil::DepthStencil(RenderDevice* device, const DepthStencilDesc& desc) {
    qvD3D11Device* d3d = device ? device->GetDevice() : nullptr;
    // Returning here leaves the width and height at 0 too, whereas a creation that fails further
    // down still records the size asked for.
    if (!d3d) return;
    const DepthStencilFormats formats = qv_DepthStencil_Formats(desc.depthFormat);
    qvGraphicsLockScope lock;

    std::uint32_t support = 0;
    constexpr std::uint32_t kNeeded = QVD3D11_FORMAT_SUPPORT_TEXTURE2D | QVD3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    // Both bits must be present: a failed query, or support for 2D textures alone, leaves the
    // depth-view format at 0. Creation still goes on, and the depth view below is then described
    // with format 0.
    if (!qvD3D_Failed(d3d->CheckFormatSupport(formats.depthView, &support)) && (support & kNeeded) == kNeeded)
        m_depthViewFormat = formats.depthView;
    m_shaderViewFormat = formats.shaderView;

    qvD3D11Texture2DDesc texture{};
    texture.Width = desc.width;
    texture.Height = desc.height;
    texture.MipLevels = 1;
    texture.ArraySize = 1;
    texture.Format = formats.texture;
    texture.SampleDesc = {1, 0};
    texture.Usage = QVD3D11_USAGE_DEFAULT;
    texture.BindFlags = QVD3D11_BIND_DEPTH_STENCIL | QVD3D11_BIND_SHADER_RESOURCE;
    if (qvD3D_Failed(d3d->CreateTexture2D(&texture, nullptr, &m_texture))) {
        m_texture = nullptr;
        qv_DebugPrintf("PD_DepthStencil: CreateTexture2D Failed");
    }

    const qvD3D11ViewDesc shaderView{m_shaderViewFormat, QVD3D11_SRV_DIMENSION_TEXTURE2D, 0, 1, 0, 1};
    // The texture test comes first so that no view is asked of a null resource; a failed texture
    // therefore traces all three messages.
    if (!m_texture || qvD3D_Failed(d3d->CreateShaderResourceView(m_texture, &shaderView, &m_shaderView))) {
        m_shaderView = nullptr;
        qv_DebugPrintf("CreateShaderResourceView Failed");
    }
    const qvD3D11DepthStencilViewDesc depthView{m_depthViewFormat, QVD3D11_DSV_DIMENSION_TEXTURE2D, 0, 0};
    if (!m_texture || qvD3D_Failed(d3d->CreateDepthStencilView(m_texture, &depthView, &m_depthView))) {
        m_depthView = nullptr;
        qv_DebugPrintf("PD_DepthStencil: CreateDepthStencilView Failed");
    }

    m_width = desc.width;
    m_height = desc.height;
    SetView(m_shaderView);
}

DepthStencil::~DepthStencil() {
    // In D3D11 a view holds its own reference on its resource, so the texture may be released
    // before the views. The shader view can outlive this body through the base's reference.
    if (m_texture) m_texture->Release();
    if (m_shaderView) m_shaderView->Release();
    if (m_depthView) m_depthView->Release();
}

}  // namespace QV::Graphics
