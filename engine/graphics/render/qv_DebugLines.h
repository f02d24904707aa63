// Immediate debug geometry as coloured 3D lines: the three axes of a placement, the corner brackets of a
// box and one circle of latitude of a wire sphere. Each call writes its vertices (format 0x804: position
// and a colour in vertex byte order, red in the low byte) into the calling thread's transient vertex
// block, commits them to the dynamic vertex buffer and draws them with the context's command processor.
//
// Placements are qvM34 (rows X, Y, Z, translation; a point is p x M). Colours given as ARGB are stored
// with red and blue exchanged; the axis colours are written as they stand.
//
// Threads: the thread that submits the render context's work.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_DeviceRef.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class qvD3D11BlendState;
class qvD3D11DepthStencilState;
class qvD3D11PixelShader;
class qvD3D11RasterizerState;
class qvD3D11VertexShader;

namespace QV {
class RenderContext;
class Renderer;
namespace Graphics {
class CommandProcessor;

// The state world-space lines draw with, made on the first use and kept by the renderer until its device
// objects go: the built-in line programs for format 0x804 (with the format's input layout), a rasterizer
// without culling, depth tested but not written, and blending by the vertices' alpha.
struct LinePipeline {
    DeviceRef<qvD3D11VertexShader> vertexShader;
    DeviceRef<qvD3D11PixelShader> pixelShader;
    qvD3D11RasterizerState* rasterizer = nullptr;
    qvD3D11DepthStencilState* depth = nullptr;
    qvD3D11BlendState* blend = nullptr;
    bool addedLayout = false;  // the input layout the program's creation added (it goes with the program)
    bool made = false;
    // Gives every device object back; the next use makes them again.
    void Release();
};
}  // namespace Graphics
}  // namespace QV

inline constexpr std::uint32_t kQvDebugLineFormat = 0x804;
inline constexpr int kQvDebugCirclePoints = 32;

struct qvDebugLineVertex {
    qvV3 position;
    std::uint32_t colour;
};
static_assert(sizeof(qvDebugLineVertex) == 16, "a debug line vertex is 16 bytes");

// Three lines from the translation to the translation plus each axis row, in 0xFFFF0000, 0xFF00FF00 and
// 0xFF0000FF as they stand.
void qv_DebugDraw_Axes(QV::RenderContext* context, const qvM34& matrix);
// Six points (three lines) and a colour per line, drawn as a line list.
void qv_DebugDraw_Lines3(QV::RenderContext* context, const qvV3 points[6], const std::uint32_t colours[3]);
// At each of the box's eight corners three lines along its edges towards the neighbouring corners, each
// 0.3 of its edge; the 48 points placed by the matrix, drawn as 24 lines.
void qv_DebugDraw_BoxCorners(QV::RenderContext* context, const qvBox& box, const qvM34& matrix, std::uint32_t argb);
// The circle of latitude at polarAngle (degrees) on a sphere of the radius, about Y (or Z), 32 points
// placed by the matrix as a strip; nothing for a radius of at most 1.1920929e-7.
void qv_DebugDraw_Circle(QV::RenderContext* context, const qvM34& matrix, float radius, std::uint32_t argb, bool aroundZ,
                         float polarAngle);
// count points drawn as count / 2 separate lines (an odd last point is left out) in one ARGB colour; 0, or
// kQvDebugLinesNoVertexSpace when no vertex space could be had. Nothing without a command processor.
inline constexpr int kQvDebugLinesNoVertexSpace = 10;
int qv_Debug_DrawLineList(QV::RenderContext* context, const qvV3* points, std::uint32_t count,
                          std::uint32_t argb = 0xFFFFFFFFu);
// Binds the line drawing's shaders and states on the processor: the graphics system's renderer's line
// pipeline (qv_Renderer_SetupLinePipeline); nothing without a renderer.
void qv_DebugDraw_BindState(QV::Graphics::CommandProcessor* processor);
// The renderer's line pipeline, made on first use under a use of the graphics system (false when the
// device cannot make it), bound on the processor where it differs from what the processor has bound:
// the program pair and input layout of format 0x804, the rasterizer, depth-stencil and blend states.
bool qv_Renderer_SetupLinePipeline(QV::Renderer* renderer, QV::Graphics::CommandProcessor* processor);

// The geometry of the two shaped helpers, as they place it (for the displays that draw it another way).
void qv_DebugDraw_BoxCornerPoints(const qvBox& box, const qvM34& matrix, qvV3 out[48]);
void qv_DebugDraw_CirclePoints(const qvM34& matrix, float radius, bool aroundZ, float polarAngle,
                               qvV3 out[kQvDebugCirclePoints]);
