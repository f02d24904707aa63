// Model debug drawing: a model's vertices, normals, bounds, spheres and axes, chosen by a debug-flags
// word, as batches of dynamic vertices without material: format 0x4 (position) or 0x804 (position and
// colour, the colour stored with red and blue exchanged). Each batch is written into the calling thread's
// transient vertex scratch and handed to the renderer's dynamic vertex pools (qv_DynamicVertices.h), at
// most 1024 (or 1000) primitives a batch, so no batch needs more than one block.
//
// left out(graphics/render): drawing a batch binds the object constants of the model's view and draws the
// placed range with the line pipeline and pixel shader 5 or 7 of the renderer's command processor: nothing
// calls this drawing (the console's model-debug command only prints its usage), so each batch is placed
// and not drawn.
//
// Threads: the render thread (the scratch is the calling thread's).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Model;
}

// The views of the debug-flags word, in the order qv_Model_DrawDebug draws them.
inline constexpr std::uint32_t kQvModelDebug_Axes = 0x1;
inline constexpr std::uint32_t kQvModelDebug_Bounds = 0x2;
inline constexpr std::uint32_t kQvModelDebug_ShadowBox = 0x4;
inline constexpr std::uint32_t kQvModelDebug_FaceNormals = 0x8;
inline constexpr std::uint32_t kQvModelDebug_VertexNormals = 0x10;
inline constexpr std::uint32_t kQvModelDebug_PartBounds = 0x80;
inline constexpr std::uint32_t kQvModelDebug_PartSpheres = 0x100;
inline constexpr std::uint32_t kQvModelDebug_Sphere = 0x400;
inline constexpr std::uint32_t kQvModelDebug_Vertices = 0x800;

inline constexpr std::uint32_t kQvDebugFormat_Position = 0x4;
inline constexpr std::uint32_t kQvDebugFormat_PositionColour = 0x804;
inline constexpr std::uint32_t kQvDebugRed = 0xFFFF0000u;
inline constexpr std::uint32_t kQvDebugGreen = 0xFF00FF00u;
inline constexpr std::uint32_t kQvDebugBlue = 0xFF0000FFu;

// The topology of a batch.
enum class qvDebugPrimitive { Points, Lines, LineStrip, Triangles };

// Every batch handed over (tests and diagnostics watch them): its format, vertex count and topology.
using qvDebugBatchObserver = void (*)(std::uint32_t format, std::uint32_t vertices, qvDebugPrimitive primitive);
void qv_Debug_SetBatchObserver(qvDebugBatchObserver observer);

// A vertex of format 0x804: the colour 0xAARRGGBB as stored (red and blue exchanged).
struct qvDebugColourVertex {
    qvV3 position;
    std::uint32_t colour;
};
std::uint32_t qv_Debug_VertexColour(std::uint32_t argb);

// The views of the debug flags, in order: 0x800 vertices, 0x2 / 0x80 bounds, 0x4 shadow box, 0x10 vertex
// normals, 0x8 face normals, 0x400 / 0x100 spheres, 0x1 axes. The matrix places the model.
void qv_Model_DrawDebug(QV::Model* model, std::uint32_t debugFlags, const qvM34& matrix);

// Every vertex as a red point, batches of at most 1024.
void qv_Model_DebugDrawVertices(QV::Model* model);
// For each marker point whose flag equals flag: a square of half size 0.025 along the view matrix's X and
// Y axes around the point (placed by the object matrix), as two triangles; at most 1000 points a batch.
void qv_Debug_DrawPointQuads(const qvV3* points, const std::uint32_t* pointFlags, int count, const qvM34& viewMatrix,
                             const qvM34& objectMatrix, std::uint32_t flag, std::uint32_t colour);
// With 0x2 the model's bounding box, with 0x80 the box of every part whose hidden bit is clear (last to
// first), in green.
void qv_Model_DebugDrawBounds(QV::Model* model, std::uint32_t debugFlags);
// The model's box in green.
void qv_Model_DebugDrawShadowBox(QV::Model* model);
// A line per vertex along its normal times 0.1 times the model's size (its bounding radius); batches of
// at most 1024 lines.
void qv_Model_DebugDrawVertexNormals(QV::Model* model);
// A line per triangle from its centroid along its unit normal (a degenerate triangle: +Y) times 0.1 times
// the model's size; batches of at most 1000 lines.
void qv_Model_DebugDrawFaceNormals(QV::Model* model);
// With 0x400 the model's bounding circle, with 0x100 the circle of every part whose hidden bit is clear,
// at their centres placed by the matrix.
void qv_Model_DebugDrawSpheres(QV::Model* model, std::uint32_t debugFlags, const qvM34& matrix);
// 65 vertices at steps of 5.625 degrees: (centre.x + sin r, centre.y + cos r, centre.z), a line strip.
void qv_Debug_DrawCircle(const qvV3& centre, float radius);
// Six lines: in blue the three axis lines through the origin (twice the bound's maximum to twice its
// minimum), in red the same spans about the bound's centre.
void qv_Model_DebugDrawAxes(QV::Model* model);
// The twelve edges of the box from -size/2 to +size/2 under the matrix.
void qv_Debug_DrawBox(const qvV3& size, const qvM34& matrix, std::uint32_t colour);
// Nothing for a radius of at most 1.1920929e-7; otherwise three rings of ten segments, chained into one
// line strip.
void qv_Debug_DrawSphere(const qvM34& matrix, float radius, std::uint32_t colour);
