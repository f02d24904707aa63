// Vertex blocks of 2D commands: transient space that a primitive writes and hands to the renderer's
// dynamic vertex pools (engine/graphics/device/qv_DynamicVertices.h), and the three fixed layouts the
// renderer makes for quads, lines and rectangle outlines.
//
// Every operation here gives nothing while 2D drawing is unavailable (display not open, or 2D
// suppressed), so a primitive drawn then costs no vertex work. A handle is the placed range the pools
// returned, or null when no pool took the vertices (the command then draws nothing).
#pragma once

#include <cstdint>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/device/qv_DynamicVertices.h"

// The consumer mask of the 2D pass's vertex uploads.
inline constexpr std::uint32_t kQv2DVertexConsumer = 2;

// Transient space for count 0x2801 vertices; null (space empty) for a count of 0, while 2D drawing is
// unavailable or when the thread's scratch memory cannot give it.
qv2DVertexTextured* qv_2D_AllocVertices(qvDynamicVertexSpace* space, std::uint32_t count);
// Hands the written space to the renderer; returns the vertex-data handle (null when nothing was placed).
qvDynamicVertexRange* qv_2D_CommitVertices(qvDynamicVertexSpace* space);
// Four 0x4801 vertices of the quad, in the strip order corner 0, 3, 1, 2.
qvDynamicVertexRange* qv_2D_MakeQuadVertices(const qv2DQuad& quad);
// Two 0x0801 vertices (x0, y0) and (x1, y1) in the ARGB colour.
qvDynamicVertexRange* qv_2D_MakeLineVertices(float x0, float x1, float y0, float y1, std::uint32_t colour);
// The eight 0x0801 vertices of a rectangle outline between the pixel rows and columns x0..x1, y0..y1, each
// coordinate less 0.5 (pixel centres): top (x0, y0)-(x1, y0) in colour A, right (x1, y0)-(x1, y1) and
// bottom (x1, y1)-(x0, y1) in colour B, left (x0, y1)-(x0, y0) in colour A with its closing end moved
// 0.51 further past the top row (up when y0 < y1, else down) so the corner pixel is covered.
qvDynamicVertexRange* qv_2D_MakeOutlineVertices(float x0, float x1, float y0, float y1, std::uint32_t colourA,
                                                std::uint32_t colourB);
// Writes the two 0x0801 vertices of a line into given space.
void qv_2D_WriteLineVertices(qv2DVertexColour* out, float x0, float x1, float y0, float y1, std::uint32_t colour);
