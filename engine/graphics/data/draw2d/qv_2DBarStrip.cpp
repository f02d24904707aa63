// Bars: thick lines along a list of points, filled from the first point to a fraction of their length,
// with a start and an end cap cut from the texture.
//
// The strip holds two vertices per point (the point plus and minus half the width along the skewed
// normal), two more where the start cap ends and two where the end cap begins, and ends where the fill
// ends. The texture runs left to right as start cap, fill section, end cap: through the caps U moves one
// texel per k screen units (k = width / texture height), the fill section stretches over the rest.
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

namespace {

// The texture a bar without one measures its caps and width against, in texels.
constexpr float kQvBarDefaultTexels = 16.0f;

struct BarVertexPair {
    qvV2 point;
    qvV2 offset;  // the full half-width offset
    float u;      // in texels
};

qvV2 UnitDirection(const qvV2& from, const qvV2& to) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    return length > 0.0f ? qvV2{dx / length, dy / length} : qvV2{0.0f, 0.0f};
}

qvV2 SkewedNormal(const qvV2& d, float skew) { return {d.y + skew * d.x, -d.x + skew * d.y}; }

// The offset at an inner point: the incoming skewed normal, moved along the incoming direction by the
// tangent of half the turn so both edges meet (no mitre limit).
qvV2 Mitre(const qvV2& in, const qvV2& out, float skew) {
    const qvV2 nIn = SkewedNormal(in, skew);
    const qvV2 nOut = SkewedNormal(out, skew);
    const float lengths = std::sqrt(nIn.x * nIn.x + nIn.y * nIn.y) * std::sqrt(nOut.x * nOut.x + nOut.y * nOut.y);
    if (lengths <= 0.0f) return nIn;
    const float cosine = std::clamp((nIn.x * nOut.x + nIn.y * nOut.y) / lengths, -1.0f, 1.0f);
    const float turn = in.x * out.y - in.y * out.x;
    const float sign = turn < 0.0f ? -1.0f : 1.0f;
    const float t = std::tan(std::acos(cosine) * 0.5f) * sign;
    return {nIn.x + in.x * t, nIn.y + in.y * t};
}

}  // namespace

int qv_2D_DrawBarStrip(const qvV2* points, int count, float width, std::uint32_t colour, std::uint32_t blend,
                       qvImage* texture, std::int32_t startCap, std::int32_t fillWidth, std::int32_t endCap,
                       float fillAmount, float skew, qvImage* destination) {
    if (!points || count <= 0) return kQv2D_BadStrip;
    if (texture && fillWidth < 1) return kQv2D_BadStrip;
    if (!texture && width == 0.0f) return kQv2D_BadStrip;

    float texWidth = texture ? static_cast<float>(texture->width.load(std::memory_order_relaxed)) : kQvBarDefaultTexels;
    float texHeight = texture ? static_cast<float>(texture->height.load(std::memory_order_relaxed)) : kQvBarDefaultTexels;
    if (texWidth <= 0.0f || texHeight <= 0.0f) return kQv2D_BadStrip;

    // The context's scale moves the points and scales every length.
    const qv2DThreadState& state = qv_2D_GetThreadState();
    std::vector<qvV2> line(points, points + count);
    if (state.scaleX != 1.0f || state.scaleY != 1.0f) {
        for (qvV2& p : line) {
            float xy[2] = {p.x, p.y};
            qv_2D_TransformPoint(xy);
            p = {xy[0], xy[1]};
        }
        width *= state.scaleY;
        texWidth *= state.scaleX;
        texHeight *= state.scaleY;
        startCap = static_cast<std::int32_t>(static_cast<float>(startCap) * state.scaleX);
        fillWidth = static_cast<std::int32_t>(static_cast<float>(fillWidth) * state.scaleX);
        endCap = static_cast<std::int32_t>(static_cast<float>(endCap) * state.scaleX);
    }
    if (width == 0.0f) width = texHeight;
    const float k = texture ? width / texHeight : 1.0f;
    const float half = width * 0.5f;

    // Lengths: the fill end, and the cap boundaries within the filled length.
    std::vector<float> starts(static_cast<std::size_t>(count), 0.0f);
    for (int i = 1; i < count; ++i) {
        const float dx = line[i].x - line[i - 1].x;
        const float dy = line[i].y - line[i - 1].y;
        starts[static_cast<std::size_t>(i)] = starts[static_cast<std::size_t>(i - 1)] + std::sqrt(dx * dx + dy * dy);
    }
    const float total = starts.back();
    const float fillEnd = std::clamp(fillAmount, 0.0f, 1.0f) * total;
    if (!(fillEnd > 0.0f)) return kQv2D_Ok;
    float startLength = static_cast<float>(startCap) * k;
    float endLength = static_cast<float>(endCap) * k;
    if (startCap > 0 && endCap > 0 && startLength + endLength > fillEnd) startLength = endLength = fillEnd * 0.5f;
    const float startBoundary = startCap > 0 ? std::min(startLength, fillEnd) : -1.0f;
    const float endBoundary = endCap > 0 ? std::max(fillEnd - endLength, 0.0f) : -1.0f;
    const float fillStartU = static_cast<float>(std::max(startCap, 0));
    const float fillEndU = fillStartU + static_cast<float>(fillWidth);

    // U at a distance that is not a cap boundary or an inner point.
    auto capU = [&](float distance) {
        if (startBoundary > 0.0f && distance < startBoundary) return distance / k;
        if (endBoundary >= 0.0f && distance > endBoundary) return texWidth - (fillEnd - distance) / k;
        return fillEndU;
    };

    std::vector<BarVertexPair> pairs;
    pairs.reserve(static_cast<std::size_t>(count) + 3);
    const qvV2 first = count > 1 ? UnitDirection(line[0], line[1]) : qvV2{1.0f, 0.0f};
    pairs.push_back({line[0], SkewedNormal(first, skew), 0.0f});
    for (int i = 0; i + 1 < count; ++i) {
        const qvV2 a = line[static_cast<std::size_t>(i)];
        const qvV2 b = line[static_cast<std::size_t>(i) + 1];
        const float from = starts[static_cast<std::size_t>(i)];
        const float to = starts[static_cast<std::size_t>(i) + 1];
        const qvV2 d = UnitDirection(a, b);
        const qvV2 normal = SkewedNormal(d, skew);
        // Cuts inside this segment, in order: the cap boundaries (whole units from the segment's start),
        // then the fill end.
        auto cutAt = [&](float distance, float u) {
            const float along = std::floor(distance - from);
            pairs.push_back({{a.x + d.x * along, a.y + d.y * along}, normal, u});
        };
        if (startBoundary > from && startBoundary < to && startBoundary < fillEnd) cutAt(startBoundary, fillStartU);
        if (endBoundary > from && endBoundary < to && endBoundary < fillEnd && endBoundary != startBoundary)
            cutAt(endBoundary, fillEndU);
        if (fillEnd <= to) {
            const float along = fillEnd - from;
            pairs.push_back({{a.x + d.x * along, a.y + d.y * along}, normal, texWidth});
            break;
        }
        if (i + 2 < count) {
            const qvV2 next = UnitDirection(b, line[static_cast<std::size_t>(i) + 2]);
            pairs.push_back({b, Mitre(d, next, skew), capU(to)});
        }
    }
    if (pairs.size() < 2) return kQv2D_Ok;

    qv2DCommand command;
    qv_2D_InitCommand(&command);
    if (texture && !qv_2D_HoldImage(&command, texture)) return kQv2D_Ok;
    command.destination = destination;
    const auto room = static_cast<std::uint32_t>(pairs.size() * 2);
    qvDynamicVertexSpace space;
    qv2DVertexTextured* v = qv_2D_AllocVertices(&space, room);
    if (!v) {
        qv_2D_ReleaseCommandReferences(&command);
        return qv_Graphics_Is2DAvailable() ? kQv2D_NoVertexSpace : kQv2D_Ok;
    }
    // Across: half a texel inside the texture, or a view's rows; a view also remaps U into its columns.
    const bool view = texture && texture->parent;
    const float vFirst = view ? texture->vmin : 0.5f / texHeight;
    const float vSecond = view ? texture->vmax : 1.0f - 0.5f / texHeight;
    const std::uint32_t c = qv_2D_VertexColour(colour);
    std::uint32_t written = 0;
    for (const BarVertexPair& pair : pairs) {
        float u = pair.u / texWidth;
        if (view) u = texture->umin + u * (texture->umax - texture->umin);
        v[written++] = {pair.point.x + pair.offset.x * half, pair.point.y + pair.offset.y * half, 0.0f, c, u, vFirst};
        v[written++] = {pair.point.x - pair.offset.x * half, pair.point.y - pair.offset.y * half, 0.0f, c, u, vSecond};
    }
    command.kind = kQv2DKind_Strip;
    command.primitiveCount = written - 2;
    command.blend = blend;
    command.vertexData = qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, static_cast<int>(written));
    return qv_2D_SubmitToCurrent(&command);
}
