// Lines, line strips, markers and rectangle outlines.
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/device/qv_DisplayState.h"

int qv_2D_DrawLine(std::uint32_t colour, std::uint32_t blend, float x0, float y0, float x1, float y1) {
    float from[2] = {x0, y0};
    float to[2] = {x1, y1};
    qv_2D_TransformPoint(from);
    qv_2D_TransformPoint(to);
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    command.kind = kQv2DKind_Lines;
    command.primitiveCount = 1;
    command.blend = blend;
    // The argument order is both x values, then both y values. The colour is passed as ARGB, not
    // converted here as in qv_2D_DrawPolyLine.
    command.vertexData = qv_2D_MakeLineVertices(from[0], to[0], from[1], to[1], colour);
    // Lines are overlays of the whole screen whatever the thread draws into.
    return qv_2D_Submit(nullptr, &command);
}

int qv_2D_DrawLineInt(std::uint32_t colour, std::uint32_t blend, int x0, int y0, int x1, int y1) {
    return qv_2D_DrawLine(colour, blend, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                          static_cast<float>(y1));
}

int qv_2D_DrawPolyLine(const qvV2* points, int count, std::uint32_t colour, std::uint32_t blend) {
    // A null or empty list reports the same code as a failed vertex allocation.
    if (!points || count <= 0) return kQv2D_NoVertexSpace;
    qvDynamicVertexSpace space;
    qv2DVertexTextured* v = qv_2D_AllocVertices(&space, static_cast<std::uint32_t>(count));
    // Allocation comes before the command is built, so a failure leaves nothing to release. When
    // 2D drawing is unavailable, the call counts as done.
    if (!v) return qv_Graphics_Is2DAvailable() ? kQv2D_NoVertexSpace : kQv2D_Ok;
    const std::uint32_t c = qv_2D_VertexColour(colour);
    // The points are written exactly as given, without the thread's transform that qv_2D_DrawLine
    // applies.
    for (int i = 0; i < count; ++i) v[i] = {points[i].x, points[i].y, 0.0f, c, 0.0f, 0.0f};
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    command.kind = kQv2DKind_LineStrip;
    // A strip of n points has n - 1 segments, so the five points of qv_2D_DrawDiamond make four; a
    // single point is submitted with 0 primitives.
    command.primitiveCount = count >= 2 ? static_cast<std::uint32_t>(count - 1) : 0;
    command.blend = blend;
    command.vertexData = qv_2D_CommitVertices(&space);
    return qv_2D_SubmitToCurrent(&command);
}

int qv_2D_DrawDiamond(std::uint32_t colour, std::uint32_t blend, float x, float y) {
    // (x+1, y), then 90, 180 and 270 degrees on the unit circle, then back to the start.
    const qvV2 points[5] = {{x + 1.0f, y}, {x, y + 1.0f}, {x - 1.0f, y}, {x, y - 1.0f}, {x + 1.0f, y}};
    // The result is dropped, so the caller gets kQv2D_Ok even when no vertex space was left.
    qv_2D_DrawPolyLine(points, 5, colour, blend);
    return kQv2D_Ok;
}

int qv_2D_DrawRectOutline(std::uint32_t colourA, std::uint32_t colourB, float x, float y, float width, float height) {
    // An outline without width or height would draw its edges outside the rectangle it names.
    if (width == 0.0f || height == 0.0f) return kQv2D_Ok;
    float corner[2] = {x, y};
    qv_2D_TransformPoint(corner);
    float w = width;
    float h = height;
    qv_2D_TransformSize(&w, &h);
    const float x0 = corner[0];
    const float y0 = corner[1];
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    command.kind = kQv2DKind_Outline;
    command.primitiveCount = 4;
    command.blend = 0;
    // The far edges lie on the last pixel inside the rectangle: x0 = 10 and w = 5 put the right
    // edge at 14. The 1 is subtracted after scaling, so it stays one target pixel at any scale.
    command.vertexData = qv_2D_MakeOutlineVertices(x0, x0 + w - 1.0f, y0, y0 + h - 1.0f, colourA, colourB);
    return qv_2D_SubmitToCurrent(&command);
}
