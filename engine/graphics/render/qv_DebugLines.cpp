/*
 * Turns placements, boxes, circles and point lists into coloured line vertices and draws them at
 * once. The drawing helpers end in DrawFilled, which takes transient vertex space, lets a callback
 * fill it, commits it, binds the line pipeline and issues the draw, in that order. The pipeline is
 * shared state kept by the renderer: the first bind makes it under the graphics lock, and later
 * binds only hand its objects to the processor. The point generators are separate from the
 * drawing, so the same geometry can be used without a context.
 */
#include "engine/graphics/render/qv_DebugLines.h"

#include <cmath>
#include <cstring>

#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3dcompiler/qvD3DEmbeddedShader.h"

extern const qvEmbeddedShader kQvBuiltIn2DShaders[];
extern const std::size_t kQvBuiltIn2DShadersCount;

namespace {

// The float epsilon; a circle has to be larger than this to be drawn.
constexpr float kQvSmallestRadius = 1.1920929e-7f;
constexpr float kQvCircleStepDegrees = 11.612904f;  // 360 / 31: the last point closes the circle
constexpr float kQvDegrees = 3.14159265358979f / 180.0f;
// The share of a box edge that each bracket line covers.
constexpr float kQvBracket = 0.3f;

// Row vector times matrix: the three axis rows are weighted by the point's coordinates and the
// translation row is added whole. There is no divide, so the matrix is taken as affine.
qvV3 Place(const qvM34& m, const qvV3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Linear search by exact name. The result points into the built-in table, so nobody releases it;
// null means that no entry has the name.
const qvEmbeddedShader* EmbeddedShader(const char* name) {
    for (std::size_t i = 0; i < kQvBuiltIn2DShadersCount; ++i)
        if (std::strcmp(kQvBuiltIn2DShaders[i].name, name) == 0) return &kQvBuiltIn2DShaders[i];
    return nullptr;
}

// Makes the pipeline's device objects; false (with whatever was made given back) when the device refuses one.
bool MakeLinePipeline(QV::Graphics::LinePipeline& line, QV::Graphics::RenderDevice& device) {
    const qvEmbeddedShader* vertex = EmbeddedShader("vsline_0804");
    const qvEmbeddedShader* pixel = EmbeddedShader("psline");
    if (!vertex || !pixel) return false;
    // The registry is asked before the vertex shader is created, because that creation may add the
    // layout and the answer would then be yes in either case. Starting from true means that
    // without a registry no layout is claimed as added here.
    bool cached = true;
    if (QV::Graphics::VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get())
        (void)layouts->FindInputLayout(kQvDebugLineFormat, &cached);
    line.vertexShader = device.CreateVertexShader(vertex->bytes, vertex->size, kQvDebugLineFormat);
    // Set only when the shader exists and the layout was not there before; Release uses it to
    // decide whether the layout is this pipeline's to remove.
    line.addedLayout = line.vertexShader && !cached;
    line.pixelShader = device.CreatePixelShader(pixel->bytes, pixel->size);
    qvD3D11RasterizerDesc raster{};
    raster.FillMode = QVD3D11_FILL_SOLID;
    raster.CullMode = QVD3D11_CULL_NONE;
    // The description starts zeroed, which would leave depth clipping off, so it is switched on
    // explicitly.
    raster.DepthClipEnable = true;
    line.rasterizer = device.CreateRasterizerState(raster);
    // Lines show where they stand among the scene's surfaces and hide nothing behind them.
    QV::Graphics::DepthStencilStateDesc depth;
    depth.depthWriteMask = 0;
    line.depth = device.CreateDepthStencilState(depth);
    QV::Graphics::BlendStateDesc blend;
    blend.SetBlend(0, true);
    line.blend = device.CreateBlendState(blend);
    // All five objects or none: after a partial failure Release puts every member back to empty,
    // so a later attempt starts afresh and leaks nothing.
    if (line.vertexShader && line.pixelShader && line.rasterizer && line.depth && line.blend) return true;
    line.Release();
    return false;
}

// Alpha and green stay in place while red and blue change places: ARGB 0xFFFF0000 (red) becomes
// 0xFF0000FF, with red in the low byte.
std::uint32_t VertexColour(std::uint32_t argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// Writes, commits and draws the vertices (through fill, which writes count vertices into the space);
// false when no vertex space could be had. Nothing without a processor or vertices.
template <class Fill>
bool DrawFilled(QV::RenderContext* context, std::uint32_t count, std::uint32_t topology, std::uint32_t primitives,
                const Fill& fill) {
    QV::Graphics::CommandProcessor* processor = context ? context->GetCommandProcessor() : nullptr;
    // Having nothing to draw counts as success, so callers report failure only for missing vertex
    // space.
    if (!processor || count == 0) return true;
    qvDynamicVertexSpace space;
    std::uint32_t start = 0;
    // The start index received here is where the vertices lie in the buffer; the draw below has to
    // be given the same value.
    if (!qv_DynamicVertices_Allocate(&space, kQvDebugLineFormat, count, &start) || !space.vertices) return false;
    // The fill has to come before the commit, since the commit hands over what has been written to
    // the space.
    fill(static_cast<qvDebugLineVertex*>(space.vertices));
    qvDynamicVertexRange* range = qv_DynamicVertices_Commit(&space);
    if (!range) return false;
    qv_DebugDraw_BindState(processor);
    processor->DrawPrimitives(range, topology, primitives, start);
    return true;
}

// For callers that already hold finished vertices: copies them into the space and drops the
// result, so a lack of vertex space just leaves the shape out of the frame.
void DrawVertices(QV::RenderContext* context, const qvDebugLineVertex* vertices, std::uint32_t count,
                  std::uint32_t topology, std::uint32_t primitives) {
    DrawFilled(context, count, topology, primitives, [&](qvDebugLineVertex* out) {
        for (std::uint32_t i = 0; i < count; ++i) out[i] = vertices[i];
    });
}

}  // namespace

void qv_DebugDraw_Lines3(QV::RenderContext* context, const qvV3 points[6], const std::uint32_t colours[3]) {
    qvDebugLineVertex vertices[6];
    // Two points share a colour: points 0 and 1 take colour 0, points 2 and 3 colour 1, points 4
    // and 5 colour 2.
    for (int i = 0; i < 6; ++i) vertices[i] = {points[i], colours[i / 2]};
    DrawVertices(context, vertices, 6, QV::Graphics::kQvTopologyLineList, 3);
}

void qv_DebugDraw_Axes(QV::RenderContext* context, const qvM34& matrix) {
    const qvV3 origin{matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
    qvV3 points[6];
    for (int axis = 0; axis < 3; ++axis) {
        points[axis * 2] = origin;
        // The axis row is added unnormalised, so a scaled placement shows longer or shorter axes:
        // a row of length 2 draws a line of length 2.
        points[axis * 2 + 1] = {origin.x + matrix.m[axis][0], origin.y + matrix.m[axis][1], origin.z + matrix.m[axis][2]};
    }
    static constexpr std::uint32_t kColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    qv_DebugDraw_Lines3(context, points, kColours);
}

void qv_DebugDraw_BoxCornerPoints(const qvBox& box, const qvM34& matrix, qvV3 out[48]) {
    // Edge lengths are taken in the box's own space, before placement, so the brackets scale and
    // turn with the matrix.
    const float size[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    int n = 0;
    // The bits of the corner number choose max over min for X, Y and Z: corner 5 (binary 101) is
    // max X, min Y, max Z.
    for (int corner = 0; corner < 8; ++corner) {
        const float at[3] = {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                             corner & 4 ? box.max.z : box.min.z};
        for (int axis = 0; axis < 3; ++axis) {
            // Towards the neighbouring corner along this axis.
            const float direction = (corner >> axis) & 1 ? -1.0f : 1.0f;
            float end[3] = {at[0], at[1], at[2]};
            // On an edge from 0 to 10 the min corner's line ends at 3 and the max corner's at 7,
            // which leaves the middle of the edge open.
            end[axis] += direction * kQvBracket * size[axis];
            // Points go out in pairs, start then end, as a line list needs; 8 corners x 3 axes x 2
            // points fill exactly 48.
            out[n++] = Place(matrix, {at[0], at[1], at[2]});
            out[n++] = Place(matrix, {end[0], end[1], end[2]});
        }
    }
}

void qv_DebugDraw_BoxCorners(QV::RenderContext* context, const qvBox& box, const qvM34& matrix, std::uint32_t argb) {
    qvV3 points[48];
    qv_DebugDraw_BoxCornerPoints(box, matrix, points);
    qvDebugLineVertex vertices[48];
    const std::uint32_t colour = VertexColour(argb);
    for (int i = 0; i < 48; ++i) vertices[i] = {points[i], colour};
    DrawVertices(context, vertices, 48, QV::Graphics::kQvTopologyLineList, 24);
}

void qv_DebugDraw_CirclePoints(const qvM34& matrix, float radius, bool aroundZ, float polarAngle,
                               qvV3 out[kQvDebugCirclePoints]) {
    // The polar angle is measured from the chosen axis: at 90 degrees the circle is the equator
    // with the full radius, at 0 it shrinks to a point at the pole.
    const float a = polarAngle * kQvDegrees;
    const float sinA = std::sin(a);
    const float cosA = std::cos(a);
    for (int i = 0; i < kQvDebugCirclePoints; ++i) {
        // Point 31 lies at 31 steps, about 360 degrees, and so falls on point 0 again, which
        // closes the strip.
        const float t = static_cast<float>(i) * kQvCircleStepDegrees * kQvDegrees;
        const float c = std::cos(t) * sinA * radius;
        const float s = std::sin(t) * sinA * radius;
        // The height along the axis, cos(a) x radius, goes into Z or Y, and the circle itself into
        // the other two coordinates.
        const qvV3 local = aroundZ ? qvV3{c, s, cosA * radius} : qvV3{c, cosA * radius, s};
        out[i] = Place(matrix, local);
    }
}

void qv_DebugDraw_Circle(QV::RenderContext* context, const qvM34& matrix, float radius, std::uint32_t argb, bool aroundZ,
                         float polarAngle) {
    // Written as a negated comparison so that a NaN radius is turned away too.
    if (!(radius > kQvSmallestRadius)) return;
    qvV3 points[kQvDebugCirclePoints];
    qv_DebugDraw_CirclePoints(matrix, radius, aroundZ, polarAngle, points);
    qvDebugLineVertex vertices[kQvDebugCirclePoints];
    const std::uint32_t colour = VertexColour(argb);
    for (int i = 0; i < kQvDebugCirclePoints; ++i) vertices[i] = {points[i], colour};
    // In a strip each point after the first adds a line, so 32 points make 31 lines.
    DrawVertices(context, vertices, kQvDebugCirclePoints, QV::Graphics::kQvTopologyLineStrip, kQvDebugCirclePoints - 1);
}

// Works on a half-made pipeline as well, since each object is checked first, and a second call
// finds nothing left to give back.
void QV::Graphics::LinePipeline::Release() {
    vertexShader.Reset();
    pixelShader.Reset();
    if (rasterizer) rasterizer->Release();
    if (depth) depth->Release();
    if (blend) blend->Release();
    rasterizer = nullptr;
    depth = nullptr;
    blend = nullptr;
    // A layout that was registered before this pipeline was made stays, because others may draw
    // with it.
    if (addedLayout) {
        if (VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get()) layouts->RemoveInputLayout(kQvDebugLineFormat);
    }
    addedLayout = false;
    made = false;
}

bool qv_Renderer_SetupLinePipeline(QV::Renderer* renderer, QV::Graphics::CommandProcessor* processor) {
    if (!renderer || !processor) return false;
    QV::Graphics::LinePipeline& line = renderer->GetLinePipeline();
    if (!line.made) {
        // The use of the graphics system is held across the creation, so the device stays valid
        // until the objects are made.
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        QV::Graphics::RenderDevice* device = use ? qv_GraphicSystem_GetDevice() : nullptr;
        if (!device) return false;
        const qvGraphicsLockScope lock;
        line.made = MakeLinePipeline(line, *device);
        // A failure leaves made false, so the next draw tries again.
        if (!line.made) return false;
    }
    // The processor skips each call whose value it has bound already.
    processor->SetInputLayout(kQvDebugLineFormat);
    processor->SetVertexShader(line.vertexShader.Get());
    processor->SetPixelShader(line.pixelShader.Get());
    processor->SetRasterizerState(line.rasterizer);
    processor->SetDepthStencilState(line.depth, 0);
    processor->SetBlendState(line.blend, 0);
    return true;
}

// The result is dropped; callers that need to know whether the pipeline could be made call the
// setup function themselves.
void qv_DebugDraw_BindState(QV::Graphics::CommandProcessor* processor) {
    qv_Renderer_SetupLinePipeline(qv_GetRenderer(), processor);
}

int qv_Debug_DrawLineList(QV::RenderContext* context, const qvV3* points, std::uint32_t count, std::uint32_t argb) {
    // Five points give two lines and the fifth is ignored; a single point gives none, which
    // returns 0 like any other empty call.
    const std::uint32_t lines = count / 2;
    if (!points || lines == 0) return 0;
    const std::uint32_t colour = VertexColour(argb);
    // Vertices are written straight into the vertex space, with no array in between, so the count
    // is not bound to a fixed size.
    const bool drawn = DrawFilled(context, lines * 2, QV::Graphics::kQvTopologyLineList, lines,
                                  [&](qvDebugLineVertex* out) {
                                      for (std::uint32_t i = 0; i < lines * 2; ++i) out[i] = {points[i], colour};
                                  });
    return drawn ? 0 : kQvDebugLinesNoVertexSpace;
}
