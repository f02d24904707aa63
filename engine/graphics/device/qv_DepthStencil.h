// QV::Graphics::DepthStencil: a depth-stencil target that shaders can also read (shadow maps, scene
// depth). Its texture is created typeless, with a depth view for drawing and a shader view for reading;
// the base's view holds a second reference on the shader view, so the target binds like any texture.
//
// Depth formats (DepthStencilDesc::depthFormat) and the three formats each uses:
//   value  name              texture             depth view             shader view
//   0      Depth16           R16_TYPELESS        D16_UNORM              R16_UNORM
//   1      Depth24Stencil8   R24G8_TYPELESS      D24_UNORM_S8_UINT      R24_UNORM_X8_TYPELESS
//   2      Depth32F          R32_TYPELESS        D32_FLOAT              R32_FLOAT
//   3      Depth32FStencil8  R32G8X24_TYPELESS   D32_FLOAT_S8X24_UINT   R32_FLOAT_X8X24_TYPELESS
//   other                    UNKNOWN             UNKNOWN                UNKNOWN
//
// A failed step is reported through the debug trace and leaves its member null; the object is still
// made, and callers test the members they need. Creation holds the graphics-device lock throughout.
// References are counted atomically: any thread may release a target.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_GpuResource.h"

class qvD3D11Texture2D;
class qvD3D11DepthStencilView;

namespace QV::Graphics {

class RenderDevice;

inline constexpr std::uint32_t kQvDepthFormatDepth16 = 0;
inline constexpr std::uint32_t kQvDepthFormatDepth24Stencil8 = 1;
inline constexpr std::uint32_t kQvDepthFormatDepth32F = 2;
inline constexpr std::uint32_t kQvDepthFormatDepth32FStencil8 = 3;

struct DepthStencilDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depthFormat = kQvDepthFormatDepth24Stencil8;
};

// The texture, depth-view and shader-view formats of a depth format (all 0 for an unknown one).
struct DepthStencilFormats {
    std::uint32_t texture = 0;
    std::uint32_t depthView = 0;
    std::uint32_t shaderView = 0;
};
DepthStencilFormats qv_DepthStencil_Formats(std::uint32_t depthFormat);

class DepthStencil : public GpuResource {
public:
    // Creates the target on the device (null device: nothing is created, every member stays null).
    DepthStencil(RenderDevice* device, const DepthStencilDesc& desc);
    ~DepthStencil() override;

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    qvD3D11Texture2D* GetTexture() const { return m_texture; }
    qvD3D11ShaderResourceView* GetShaderView() const { return m_shaderView; }
    qvD3D11DepthStencilView* GetDepthView() const { return m_depthView; }
    // The depth-view format when the device supports it for 2D depth targets, else 0.
    std::uint32_t GetDepthViewFormat() const { return m_depthViewFormat; }
    std::uint32_t GetShaderViewFormat() const { return m_shaderViewFormat; }

private:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    // The device part: each holds one reference, null when its creation failed.
    qvD3D11Texture2D* m_texture = nullptr;
    qvD3D11ShaderResourceView* m_shaderView = nullptr;
    qvD3D11DepthStencilView* m_depthView = nullptr;
    std::uint32_t m_depthViewFormat = 0;
    std::uint32_t m_shaderViewFormat = 0;
};

}  // namespace QV::Graphics
