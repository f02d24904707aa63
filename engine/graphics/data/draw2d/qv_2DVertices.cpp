// Vertex blocks of 2D commands.
#include "engine/graphics/data/draw2d/qv_2DVertices.h"

#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Half a pixel: 2D positions address pixel centres.
constexpr float kQvPixelCentre = 0.5f;
// How far the closing end of an outline's left edge reaches past the top row, to cover the corner pixel.
constexpr float kQvOutlineCornerReach = 0.51f;

// The caller has to pair Vertex with its own format code, because sizeof(Vertex) goes to the pool
// beside that code and nothing here checks that the two agree.
template <class Vertex>
Vertex* Alloc(qvDynamicVertexSpace* space, std::uint32_t format, std::uint32_t count) {
    if (count == 0 || !qv_Graphics_Is2DAvailable()) {
        // Both pointers are cleared so that a refused request leaves an empty space rather than
        // stale values.
        space->vertices = nullptr;
        space->range = nullptr;
        return nullptr;
    }
    return static_cast<Vertex*>(qv_DynamicVertices_Alloc(space, {format, sizeof(Vertex), count}));
}

}  // namespace

qv2DVertexTextured* qv_2D_AllocVertices(qvDynamicVertexSpace* space, std::uint32_t count) {
    return Alloc<qv2DVertexTextured>(space, kQv2DFormat_Textured, count);
}

qvDynamicVertexRange* qv_2D_CommitVertices(qvDynamicVertexSpace* space) {
    // The -1 stands where qv_2D_DrawTexturedStrip passes the number of vertices it wrote. That
    // function can write fewer than it reserved, while the quad, line and outline makers fill
    // their whole block.
    return qv_DynamicVertices_Free(space, kQv2DVertexConsumer, -1);
}

qvDynamicVertexRange* qv_2D_MakeQuadVertices(const qv2DQuad& quad) {
    qvDynamicVertexSpace space;
    auto* v = Alloc<qv2DVertexTwoTextures>(&space, kQv2DFormat_TwoTextures, 4);
    if (!v) return nullptr;
    // Three vertices in a row make one triangle of a strip, so this order gives triangles 0, 3, 1
    // and 3, 1, 2, which share the edge between corners 1 and 3.
    static constexpr int kStripOrder[4] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
        const int c = kStripOrder[i];
        v[i] = {quad.x[c], quad.y[c], 0.0f, quad.colour[c], quad.u0[c], quad.v0[c], quad.u1[c], quad.v1[c]};
    }
    return qv_2D_CommitVertices(&space);
}

// Both x values come before both y values, so the arguments are not two points in turn. The colour
// is converted here, so callers pass it unconverted.
void qv_2D_WriteLineVertices(qv2DVertexColour* out, float x0, float x1, float y0, float y1, std::uint32_t colour) {
    QV_ASSERT_MSG(out, "qv_2D_WriteLineVertices needs its qv2 d vertex colour");
    const std::uint32_t c = qv_2D_VertexColour(colour);
    out[0] = {x0, y0, 0.0f, c};
    out[1] = {x1, y1, 0.0f, c};
}

qvDynamicVertexRange* qv_2D_MakeLineVertices(float x0, float x1, float y0, float y1, std::uint32_t colour) {
    qvDynamicVertexSpace space;
    auto* v = Alloc<qv2DVertexColour>(&space, kQv2DFormat_Colour, 2);
    if (!v) return nullptr;
    qv_2D_WriteLineVertices(v, x0, x1, y0, y1, colour);
    return qv_2D_CommitVertices(&space);
}

qvDynamicVertexRange* qv_2D_MakeOutlineVertices(float x0, float x1, float y0, float y1, std::uint32_t colourA,
                                                std::uint32_t colourB) {
    qvDynamicVertexSpace space;
    auto* v = Alloc<qv2DVertexColour>(&space, kQv2DFormat_Colour, 8);
    if (!v) return nullptr;
    x0 -= kQvPixelCentre;
    x1 -= kQvPixelCentre;
    y0 -= kQvPixelCentre;
    y1 -= kQvPixelCentre;
    // Works on coordinates already shifted by half a pixel: rows 5 and 15 become 4.5 and 14.5, and
    // the left edge then closes at 3.99. Equal rows take the downward branch.
    const float closingY = y0 < y1 ? y0 - kQvOutlineCornerReach : y0 + kQvOutlineCornerReach;
    qv_2D_WriteLineVertices(v + 0, x0, x1, y0, y0, colourA);        // top
    qv_2D_WriteLineVertices(v + 2, x1, x1, y0, y1, colourB);        // right
    qv_2D_WriteLineVertices(v + 4, x1, x0, y1, y1, colourB);        // bottom
    qv_2D_WriteLineVertices(v + 6, x0, x0, y1, closingY, colourA);  // left
    return qv_2D_CommitVertices(&space);
}
