// Lump factories that make objects of this library: poly-line lumps with their flat vertex-colour
// material, and wireframe debug shapes drawn with them.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/vector/qv_ScalarMaths.h"

#include <cmath>
#include <vector>

namespace {

// A poly-line lump set up as a line list of per-point colours.
QV::Lump* DebugLines(const char* name, QV::PolyLine** line) {
    // The white passed here colours only the material; the lines take their colours from the
    // points, which the vertex-colour flag turns on.
    QV::Lump* lump = QV::Lump::CreatePolyLine(name, 0xFFFFFFFFu, line);
    if (lump && *line) (*line)->flags |= kQvPolyLineList | kQvPolyLineVertexColours;
    return lump;
}

// In a line list each pair of points is a line of its own, so a segment adds both ends and shares
// no point with its neighbour.
void Segment(QV::PolyLine* line, const qvV3& a, const qvV3& b, std::uint32_t colour) {
    qv_PolyLine_AddPointV(line, a, colour);
    qv_PolyLine_AddPointV(line, b, colour);
}

qvV3 FactoryAdd(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 FactoryScale(const qvV3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

}  // namespace

namespace QV {

// The lump ends up as the holder of both the line and the material. The pointer handed out through
// out carries no reference of its own, so it is good only while the lump keeps the line; callers
// add their points through it.
Lump* Lump::CreatePolyLine(const char* text, std::uint32_t argb, PolyLine** out) {
    PolyLine* line = qv_PolyLine_Create();
    line->marker_scale = 1.0f;
    Lump* lump = new Lump(text);
    lump->SetObject(line);
    // The creation reference is dropped only after SetObject has the line; the material below
    // follows the same order.
    line->Release();
    Material* material = Material::MaterialWithColour(text, argb);
    material->SetEffect("flat_vertex_colour_NoZTest");
    lump->SetMaterial(material);
    material->Release();
    if (out) *out = line;
    return lump;
}

// shape packs three values: x is the number of sides (cut to a whole number), y the radius and z
// the full height. A shape of {8, 2, 6} gives 8 sides, radius 2 and caps 3 above and below the
// centre along the chosen axis.
Lump* Lump::CreateDebugCylinder(int axis, const char* text, const qvV3& shape, const qvV3& centre, std::uint32_t argb) {
    const int segments = static_cast<int>(shape.x);
    // A cylinder of fewer than three sides has no area to draw (and one of none divides by zero).
    if (segments < 3) return nullptr;
    PolyLine* line = nullptr;
    Lump* lump = DebugLines(text, &line);
    // Orientation: axis 0 turns -90 degrees about Z, axis 2 +90 degrees about X, else the identity.
    qvV3 rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (axis == 0) {
        rows[0] = {0, -1, 0};
        rows[1] = {1, 0, 0};
    } else if (axis == 2) {
        rows[1] = {0, 0, 1};
        rows[2] = {0, -1, 0};
    }
    // The rows are the images of the x, y and z axes, so a point is their weighted sum. The
    // cylinder is built upright along y, which makes rows[1] its final direction: x for axis 0, z
    // for axis 2.
    const auto rotate = [&](const qvV3& p) { return FactoryAdd(FactoryAdd(FactoryScale(rows[0], p.x), FactoryScale(rows[1], p.y)), FactoryScale(rows[2], p.z)); };
    const float radius = shape.y;
    const float halfHeight = shape.z * 0.5f;
    std::vector<qvV3> circle(static_cast<std::size_t>(segments) + 1);
    for (int i = 0; i < segments; ++i) {
        const float angle = static_cast<float>(i) * (360.0f / static_cast<float>(segments)) * kQvDegToRad;
        circle[static_cast<std::size_t>(i)] = rotate({std::sin(angle) * radius, 0.0f, std::cos(angle) * radius});
    }
    // The first point is repeated at the end so that the i + 1 look-ups below close the rim
    // without a modulo.
    circle[static_cast<std::size_t>(segments)] = circle[0];
    const qvV3 up = FactoryScale(rows[1], halfHeight);
    const qvV3 topCentre = FactoryAdd(centre, up);
    const qvV3 bottomCentre = FactoryAdd(centre, FactoryScale(up, -1.0f));
    // Each side adds five lines: the upright, a spoke on each cap and a rim edge on each cap.
    // Eight sides make 40 lines, or 80 points.
    for (int i = 0; i < segments; ++i) {
        const qvV3 top = FactoryAdd(topCentre, circle[static_cast<std::size_t>(i)]);
        const qvV3 bottom = FactoryAdd(bottomCentre, circle[static_cast<std::size_t>(i)]);
        Segment(line, top, bottom, argb);
        Segment(line, top, topCentre, argb);
        Segment(line, bottom, bottomCentre, argb);
        Segment(line, bottom, FactoryAdd(bottomCentre, circle[static_cast<std::size_t>(i) + 1]), argb);
        Segment(line, top, FactoryAdd(topCentre, circle[static_cast<std::size_t>(i) + 1]), argb);
    }
    return lump;
}

// e holds half-extents: e.x = 2 gives a box 4 wide, centred on c. The loop draws the four edges of
// the top and bottom faces, and the four uprights follow, 12 lines in all.
Lump* Lump::CreateDebugBox(const qvV3& e, const char* text, const qvV3& c, std::uint32_t argb) {
    PolyLine* line = nullptr;
    Lump* lump = DebugLines(text, &line);
    const float x0 = c.x + e.x;
    const float x1 = c.x - e.x;
    const float z0 = c.z + e.z;
    const float z1 = c.z - e.z;
    for (const float y : {c.y + e.y, c.y - e.y}) {
        Segment(line, {x0, y, z0}, {x1, y, z0}, argb);
        Segment(line, {x0, y, z1}, {x1, y, z1}, argb);
        Segment(line, {x0, y, z0}, {x0, y, z1}, argb);
        Segment(line, {x1, y, z0}, {x1, y, z1}, argb);
    }
    const float top = c.y + e.y;
    const float bottom = c.y - e.y;
    Segment(line, {x0, top, z0}, {x0, bottom, z0}, argb);
    Segment(line, {x1, top, z0}, {x1, bottom, z0}, argb);
    Segment(line, {x0, top, z1}, {x0, bottom, z1}, argb);
    Segment(line, {x1, top, z1}, {x1, bottom, z1}, argb);
    return lump;
}

// The grid lies in the plane y = 0 and runs from -size to size both ways. Any alpha in the two
// colours is overridden to opaque.
Lump* Lump::CreateDebugGrid(std::uint32_t colourA, const char* text, float size, float step, std::uint32_t colourB) {
    // A step that is not positive would never reach the far side.
    if (!(step > 0.0f)) return nullptr;
    PolyLine* line = nullptr;
    Lump* lump = DebugLines(text, &line);
    // Lines before this position take colourB, the rest colourA. With size 10 and step 5 the
    // positions are -10, -5, 0, 5 and 10 and the limit is 2, so -10 and -5 get colourB, and 0 and
    // above get colourA.
    const int colourBPositions = static_cast<int>(size / step);
    int position = 0;
    for (float g = -size; g <= size; g += step, ++position) {
        const std::uint32_t colour = (position < colourBPositions ? colourB : colourA) | 0xFF000000u;
        Segment(line, {g, 0.0f, -size}, {g, 0.0f, size}, colour);
        Segment(line, {-size, 0.0f, g}, {size, 0.0f, g}, colour);
    }
    return lump;
}

}  // namespace QV
