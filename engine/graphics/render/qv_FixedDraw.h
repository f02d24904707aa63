// Drawing without a material: vertices already in the dynamic vertex buffer, drawn with one of a small set
// of fixed states (made once by the renderer on the first use and kept until its device objects go) and
// the built-in vertex program of their format, placed by the view's constant block.
//
// The flags word picks the states:
//   bit 0 (0x1)  blending by the vertices' alpha (clear: opaque)
//   bit 1 (0x2)  back faces culled (clear: both sides drawn)
//   bit 2 (0x4)  wireframe (clear: solid)
//   bit 3 (0x8)  depth tested, not written (clear: no depth test)
// A blend index of 0..10 draws with that blend mode of the renderer instead of the flag's blending.
//
// Threads: the render-submission thread of the renderer's command processor.
#pragma once

#include <cstdint>

class qvD3D11BlendState;
class qvD3D11DepthStencilState;
class qvD3D11RasterizerState;
struct qvDynamicVertexRange;

namespace QV {
class Renderer;
namespace Graphics {
class View;

inline constexpr std::uint32_t kQvFixedDraw_Blend = 0x1;
inline constexpr std::uint32_t kQvFixedDraw_CullBack = 0x2;
inline constexpr std::uint32_t kQvFixedDraw_Wireframe = 0x4;
inline constexpr std::uint32_t kQvFixedDraw_DepthTest = 0x8;
// The highest blend index that selects a blend mode of the renderer.
inline constexpr int kQvFixedDrawLastBlendMode = 10;

struct FixedDrawStates {
    qvD3D11RasterizerState* rasterizers[4] = {};  // by flag bits 1-2
    qvD3D11DepthStencilState* depth[2] = {};      // by flag bit 3
    qvD3D11BlendState* blends[2] = {};            // by flag bit 0
    bool made = false;
    // Gives every device object back; the next use makes them again.
    void Release();
};

}  // namespace Graphics
}  // namespace QV

// Draws count vertices of the range from start with the renderer's command processor: as a triangle strip
// (count - 2 triangles) when strip is set, else count / 3 triangles. The states of the flags (or blend
// mode blendIndex when it is 0..10, with sample mask 255), depth-stencil reference 255, the built-in
// vertex program and input layout of the range's format and the view's constant block (none without a
// view). False, drawing nothing, without renderer, processor or vertices, for too few vertices, for a
// format without a built-in program, or when the device cannot make the states.
bool qv_Renderer_DrawFixed(QV::Renderer* renderer, const qvDynamicVertexRange* vertices, std::uint32_t count,
                           std::uint32_t start, const QV::Graphics::View* view, int blendIndex, std::uint32_t flags,
                           bool strip);
