// Textured ribbons along polylines.
//
// The ribbon is a triangle strip of vertex pairs, one pair at each point of the line and one more wherever
// the start cap ends, the end cap begins or the drawn length ends inside a segment. The along texture
// coordinate runs in tile lengths (so the texture repeats along the ribbon); for a view it runs once from
// the view's U0 to U1 over the drawn length instead, since a view cannot repeat inside its page.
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

// The tile of a ribbon without an image, in pixels.
constexpr float kQvStripDefaultTile = 16.0f;

struct Station {
    qvV2 point;
    qvV2 offset;  // for half the thickness
    float distance;
};


qvV2 Direction(const qvV2& from, const qvV2& to) {
    const qvV2 d{to.x - from.x, to.y - from.y};
    const float length = qv_V2_Length(d);
    return length > 0.0f ? qvV2{d.x / length, d.y / length} : qvV2{0.0f, 0.0f};
}

}  // namespace

int qv_2D_DrawTexturedStrip(const qvV2* points, int count, float thickness, std::uint32_t colour, std::uint32_t blend,
                            qvImage* image, float startLength, float tileLength, float endLength, float drawnFraction,
                            float capSkew, qvImage* destination) {
    if (!points || count <= 0) return kQv2D_BadStrip;
    if (image && tileLength < 1.0f) return kQv2D_BadStrip;
    const float tileWidth = image ? static_cast<float>(image->width.load(std::memory_order_relaxed)) : kQvStripDefaultTile;
    float tileHeight = image ? static_cast<float>(image->height.load(std::memory_order_relaxed)) : kQvStripDefaultTile;
    if (!image && tileLength < 1.0f) tileLength = tileWidth;

    // 1. The thread's scale applies to the points and to every length.
    const qv2DThreadState& state = qv_2D_GetThreadState();
    std::vector<qvV2> scaled;
    const qvV2* line = points;
    if (state.scaleX != 1.0f || state.scaleY != 1.0f) {
        scaled.assign(points, points + count);
        for (qvV2& p : scaled) {
            float xy[2] = {p.x, p.y};
            qv_2D_TransformPoint(xy);
            p = {xy[0], xy[1]};
        }
        line = scaled.data();
        thickness *= state.scaleY;
        tileHeight *= state.scaleY;
        startLength *= state.scaleX;
        tileLength *= state.scaleX;
        endLength *= state.scaleX;
    }
    if (thickness == 0.0f) {
        if (!image) return kQv2D_BadStrip;
        thickness = tileHeight;
    }

    // 2. Across the ribbon: the view's rows, else half a texel inside the tile.
    const bool view = image && image->parent;
    const float vTop = view ? image->vmin : 0.5f / tileHeight;
    const float vBottom = view ? image->vmax : 1.0f - 0.5f / tileHeight;

    // 3. Lengths and the cap boundaries, in distance along the line.
    float total = 0.0f;
    for (int i = 0; i + 1 < count; ++i) total += qv_V2_Length({line[i + 1].x - line[i].x, line[i + 1].y - line[i].y});
    const float drawn = std::clamp(drawnFraction, 0.0f, 1.0f) * total;
    float startEnd = startLength;
    float endStart = drawn - endLength;
    if (startLength + endLength > drawn) startEnd = endStart = drawn * 0.5f;
    std::vector<float> cuts;
    if (startLength > 0.0f && startEnd > 0.0f && startEnd < drawn) cuts.push_back(startEnd);
    if (endLength > 0.0f && endStart > 0.0f && endStart < drawn) cuts.push_back(endStart);
    if (drawn < total) cuts.push_back(drawn);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // 4. The stations: every point up to the drawn length, and the cuts inside segments.
    std::vector<Station> stations;
    const qvV2 firstDirection = count > 1 ? Direction(line[0], line[1]) : qvV2{1.0f, 0.0f};
    stations.push_back({line[0], qv_2D_StripVertexOffset(nullptr, &firstDirection, capSkew), 0.0f});
    float distance = 0.0f;
    for (int i = 0; i + 1 < count; ++i) {
        const qvV2 a = line[i];
        const qvV2 b = line[i + 1];
        const float length = qv_V2_Length({b.x - a.x, b.y - a.y});
        const qvV2 direction = Direction(a, b);
        for (float cut : cuts) {
            if (cut <= distance || cut >= distance + length) continue;
            const float t = (cut - distance) / length;
            const bool ribbonEnd = cut == drawn;
            const qvV2 offset = ribbonEnd ? qv_2D_StripVertexOffset(&direction, nullptr, capSkew)
                                          : qvV2{-direction.y, direction.x};
            stations.push_back({{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, offset, cut});
        }
        if (distance + length > drawn) break;
        distance += length;
        if (i + 2 < count) {
            const qvV2 next = Direction(b, line[i + 2]);
            stations.push_back({b, qv_2D_StripVertexOffset(&direction, &next, 0.0f), distance});
        } else {
            stations.push_back({b, qv_2D_StripVertexOffset(&direction, nullptr, capSkew), distance});
        }
    }

    // 5. The vertices: the most one line can need, pairs at every point and at up to three cuts.
    const int capless = (startLength <= 0.0f ? 1 : 0) + (endLength <= 0.0f ? 1 : 0);
    const std::uint32_t room = static_cast<std::uint32_t>((count - capless) * 2 + 6);
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    if (image && !qv_2D_HoldImage(&command, image)) return kQv2D_Ok;
    command.destination = destination;
    qvDynamicVertexSpace space;
    qv2DVertexTextured* v = qv_2D_AllocVertices(&space, room);
    if (!v) {
        qv_2D_ReleaseCommandReferences(&command);
        return qv_Graphics_Is2DAvailable() ? kQv2D_NoVertexSpace : kQv2D_Ok;
    }
    const std::uint32_t c = qv_2D_VertexColour(colour);
    const float half = thickness * 0.5f;
    std::uint32_t written = 0;
    for (const Station& s : stations) {
        if (written + 2 > room) break;
        float u = s.distance / tileLength;
        if (view) u = image->umin + (drawn > 0.0f ? s.distance / drawn : 0.0f) * (image->umax - image->umin);
        v[written++] = {s.point.x + s.offset.x * half, s.point.y + s.offset.y * half, 0.0f, c, u, vTop};
        v[written++] = {s.point.x - s.offset.x * half, s.point.y - s.offset.y * half, 0.0f, c, u, vBottom};
    }
    command.kind = kQv2DKind_Strip;
    command.primitiveCount = written - 2;
    command.blend = blend;
    command.vertexData = qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, static_cast<int>(written));
    return qv_2D_SubmitToCurrent(&command);
}
