// Triangle-strip primitives: polygons, textured ribbons, grid meshes and nine-slice images.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DImageTerms.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/maths/vector/qv_Vector2.h"

namespace {

// The shortest cosine of half a join's turning angle a mitre is lengthened by: a hairpin turn would
// otherwise push its join vertices out without bound.
constexpr float kQvStripMitreLimit = 0.1f;
// Segments shorter than this have no direction of their own.
constexpr float kQvStripMinSegment = 1e-6f;

// No vertex space: 14, or 0 when 2D drawing is simply unavailable (nothing is drawn then anyway).
int NoSpace() { return qv_Graphics_Is2DAvailable() ? kQv2D_NoVertexSpace : kQv2D_Ok; }

// Lengths up to kQvStripMinSegment give exactly (0, 0) rather than a division by almost nothing,
// which is why the caller can test the result against zero.
qvV2 Unit(const qvV2& v) {
    const float length = qv_V2_Length(v);
    return length > kQvStripMinSegment ? qvV2{v.x / length, v.y / length} : qvV2{0.0f, 0.0f};
}

// Fills a command of kind 7 from written space and submits it to the current list.
int SubmitStrip(qv2DCommand& command, qvDynamicVertexSpace& space, std::uint32_t vertices, std::uint32_t blend) {
    command.kind = kQv2DKind_Strip;
    // A strip of n vertices makes n - 2 triangles. The test keeps the unsigned subtraction from
    // wrapping to a huge count for a single vertex.
    command.primitiveCount = vertices >= 2 ? vertices - 2 : 0;
    command.blend = blend;
    command.vertexData = qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, static_cast<int>(vertices));
    return qv_2D_SubmitToCurrent(&command);
}

}  // namespace

// Both directions are expected at unit length; the result is in units of half the thickness and is
// not itself normalised.
qvV2 qv_2D_StripVertexOffset(const qvV2* incoming, const qvV2* outgoing, float skew) {
    if (!incoming || !outgoing) {
        const qvV2 d = incoming ? *incoming : (outgoing ? *outgoing : qvV2{0.0f, 0.0f});
        // With direction (1, 0) and skew 0.5 this gives (0.5, 1): the plain perpendicular (0, 1)
        // moved half a unit along the segment.
        return {-d.y + skew * d.x, d.x + skew * d.y};
    }
    const qvV2 n0{-incoming->y, incoming->x};
    const qvV2 n1{-outgoing->y, outgoing->x};
    const qvV2 mitre = Unit({n0.x + n1.x, n0.y + n1.y});
    // The normals cancel when the line turns straight back on itself, so there is no mitre
    // direction and the incoming segment's normal stands in.
    if (mitre.x == 0.0f && mitre.y == 0.0f) return n0;
    // Rounding can take the dot product slightly past -1, and the square root below would then be
    // NaN.
    const float turnCosine = std::clamp(incoming->x * outgoing->x + incoming->y * outgoing->y, -1.0f, 1.0f);
    // Half-angle formula. Going from (1, 0) to (0, 1) the turn cosine is 0 and the half cosine
    // 0.707, so the mitre (-0.707, 0.707) becomes (-1, 1), the outer corner of a square join. The
    // limit of 0.1 caps the offset at ten times the half thickness.
    const float halfCosine = std::max(std::sqrt((1.0f + turnCosine) * 0.5f), kQvStripMitreLimit);
    return {mitre.x / halfCosine, mitre.y / halfCosine};
}

int qv_2D_DrawPolygon(const qvV2* points, const qvV2* coordinates, int count, std::uint32_t colour, std::uint32_t blend,
                      qvImage* image) {
    if (!points || count <= 0) return kQv2D_NoVertexSpace;
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    if (image) {
        qvImage* root = qv_Image_TryAddRef(image);
        if (!root) return kQv2D_Ok;
        // heldImage stays null here, so qv_2D_ReleaseCommandReferences gives the reference back
        // through textureImage.
        command.textureImage = root;
    }
    qvDynamicVertexSpace space;
    qv2DVertexTextured* v = qv_2D_AllocVertices(&space, static_cast<std::uint32_t>(count));
    if (!v) {
        // The command never reaches qv_2D_Submit on this path, so its reference has to be dropped
        // here.
        qv_2D_ReleaseCommandReferences(&command);
        return NoSpace();
    }
    const std::uint32_t c = qv_2D_VertexColour(colour);
    // Points go into the strip in the order given: five of them make triangles 0-1-2, 1-2-3 and
    // 2-3-4. One or two points submit a command with no triangles.
    for (int i = 0; i < count; ++i) {
        const float u = coordinates ? coordinates[i].x : 0.0f;
        const float w = coordinates ? coordinates[i].y : 0.0f;
        v[i] = {points[i].x, points[i].y, 0.0f, c, u, w};
    }
    return SubmitStrip(command, space, static_cast<std::uint32_t>(count), blend);
}

int qv_2D_DrawGridMesh(const qvV2 points[16], const qvV2 coordinates[16], const std::uint32_t colours[16], std::uint32_t blend,
                       qvImage* image, qvImage* mask, qvImage* destination) {
    // The three bands of patches in one serpentine strip, as (row, column) pairs.
    static constexpr int kOrder[22][2] = {
        {0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3},           // band 0, left to right
        {2, 3}, {1, 2}, {2, 2}, {1, 1}, {2, 1}, {1, 0}, {2, 0},                   // band 1, right to left
        {3, 0}, {2, 1}, {3, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3},                   // band 2, left to right
    };
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    qvImage* texture = qv_2D_TextureImageOf(image);
    if (texture) {
        if (!qv_Image_TryAddRef(texture)) return kQv2D_Ok;
        command.textureImage = texture;
        // Both fields name the same image but stand for one reference; the release looks at
        // textureImage only when heldImage is null.
        command.heldImage = texture;
    }
    qv_2D_HoldMask(&command, mask);
    command.destination = destination;

    qvDynamicVertexSpace space;
    // 22 vertices make 20 triangles: two for each of the nine patches, plus one at each of the two
    // turns between bands, such as (0,3), (1,3), (2,3). A turn's three points lie on one grid
    // column, so its triangle has no area while that column is straight.
    qv2DVertexTextured* v = qv_2D_AllocVertices(&space, 22);
    if (!v) {
        qv_2D_ReleaseCommandReferences(&command);
        return NoSpace();
    }
    float su = 1.0f, sv = 1.0f;
    qv_2D_PaddingFactors(image, &su, &sv);
    for (int i = 0; i < 22; ++i) {
        // The pair (2, 3) becomes point 2 * 4 + 3 = 11.
        const int index = kOrder[i][0] * 4 + kOrder[i][1];
        float u = coordinates[index].x;
        float w = coordinates[index].y;
        qv_2D_ViewMap(image, &u, &w);
        v[i] = {points[index].x, points[index].y, 0.0f, qv_2D_VertexColour(colours[index]), u * su, w * sv};
    }
    return SubmitStrip(command, space, 22, blend);
}

int qv_2D_DrawNineSlice(std::uint32_t colour, qvImage* image, float x, float y, float width, float height, float left,
                        float top, float right, float bottom, const float textureBorders[4], std::uint32_t blend) {
    // The position is rounded to the nearest whole pixel before the transform, so 2.5 becomes 3.
    float position[2] = {std::floor(x + 0.5f), std::floor(y + 0.5f)};
    qv_2D_TransformPoint(position);
    float w = width;
    float h = height;
    qv_2D_TransformSize(&w, &h);
    if (w == 0.0f || h == 0.0f) return kQv2D_Ok;

    float su = 1.0f, sv = 1.0f;
    qv_2D_PaddingFactors(image, &su, &sv);
    // The borders are added after the transform, so they keep their pixel size whatever the 2D
    // scale. A position of 10, w of 100, left of 8 and right of 12 give columns at 10, 18, 98 and
    // 110.
    const float xs[4] = {position[0], position[0] + left, position[0] + w - right, position[0] + w};
    const float ys[4] = {position[1], position[1] + top, position[1] + h - bottom, position[1] + h};
    const float us[4] = {0.0f, textureBorders[0] * su, (1.0f - textureBorders[2]) * su, su};
    const float vs[4] = {0.0f, textureBorders[1] * sv, (1.0f - textureBorders[3]) * sv, sv};
    const std::uint32_t c = qv_2D_VertexColour(colour);

    int result = kQv2D_Ok;
    for (int band = 0; band < 3; ++band) {
        qv2DCommand command;
        qv_2D_InitCommand(&command);
        // Each band is a command of its own and needs its own reference, since each is released
        // separately. Bands submitted before a failure stay queued.
        if (image && !qv_2D_HoldImage(&command, image)) return kQv2D_Ok;
        qvDynamicVertexSpace space;
        qv2DVertexTextured* v = qv_2D_AllocVertices(&space, 8);
        if (!v) {
            qv_2D_ReleaseCommandReferences(&command);
            return NoSpace();
        }
        // Zig-zag between the band's two rows across the four columns.
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 2; ++row) {
                float u = us[column];
                float t = vs[band + row];
                qv_2D_ViewMap(image, &u, &t);
                v[column * 2 + row] = {xs[column], ys[band + row], 0.0f, c, u, t};
            }
        }
        const int submitted = SubmitStrip(command, space, 8, blend);
        // A dropped band does not stop the ones after it; the last failure is what the caller
        // sees.
        if (submitted != kQv2D_Ok) result = submitted;
    }
    return result;
}
