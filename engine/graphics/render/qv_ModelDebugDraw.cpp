/*
 * Turns a model's vertices, normals, bounds and axes, as well as free-standing boxes, spheres and
 * point quads, into lists of debug vertices. qv_Model_DrawDebug picks the model shapes by flag
 * bits; each routine fills a local vector and passes it to Submit, either directly for small fixed
 * shapes or through Flush when the count depends on the mesh. Submit copies the vertices into a
 * dynamic vertex block, releases the block and reports format, count and primitive to the
 * observer. That observer, held in the shared render state, is the only thing here that outlives a
 * call.
 */
#include "engine/graphics/render/qv_ModelDebugDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/render/qv_GraphicsRenderState.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// These batch limits count primitives, not vertices: Flush multiplies them by the vertices per
// primitive, so 1024 lines make a batch of 2048 vertices and 1000 quads one of 6000.
constexpr int kQvDebugBatch = 1024;
constexpr int kQvDebugFaceBatch = 1000;
constexpr int kQvDebugPointQuadBatch = 1000;
// Compared with a squared length, so it corresponds to a cross product about 1.19e-7 long.
constexpr float kQvDebugDegenerate = 1.4210855e-14f;
constexpr float kQvDebugSmallestRadius = 1.1920929e-7f;
constexpr std::uint32_t kQvDebugConsumer = 1;

// Treats p as a row vector: rows 0 to 2 of the matrix are the axes and row 3 is the translation,
// added unscaled. Swapping the indices would transpose the rotation.
qvV3 Place(const qvM34& m, const qvV3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

qvM34 Identity() {
    // The braces zero every element, including the translation row, so only the diagonal is left
    // to set.
    qvM34 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

// One batch of vertices of a format: written into the scratch block, then handed over.
// left out(graphics/render): drawing the placed range, with the renderer's draw path: nothing calls the
// model debug drawing (the console's model-debug command only prints its usage), so no view would show it.
template <class Vertex>
void Submit(const std::vector<Vertex>& vertices, std::uint32_t format, qvDebugPrimitive primitive) {
    // An empty batch returns before any allocation, so the observer never sees a count of zero.
    if (vertices.empty()) return;
    qvDynamicVertexSpace space;
    // The stride comes from the Vertex type while the format is passed separately, so the caller
    // must keep the two matched: plain qvV3 with the position format, qvDebugColourVertex with the
    // position and colour format.
    const qvDynamicVertexDesc desc{format, sizeof(Vertex), static_cast<std::uint32_t>(vertices.size())};
    auto* out = static_cast<Vertex*>(qv_DynamicVertices_Alloc(&space, desc));
    // Without space the batch is dropped quietly and the observer is not told; Flush still clears
    // its vector, so the next batch starts afresh.
    if (!out) return;
    for (std::size_t i = 0; i < vertices.size(); ++i) out[i] = vertices[i];
    qv_DynamicVertices_Free(&space, kQvDebugConsumer, -1);
    // The pointer is loaded once into a local, so a concurrent qv_Debug_SetBatchObserver cannot
    // change it between the test and the call. The observer runs after the block has been released
    // and gets no vertex data.
    if (qvDebugBatchObserver observer = qv_GraphicsRender_State().debugObserver.load())
        observer(format, static_cast<std::uint32_t>(vertices.size()), primitive);
}

// Hands the batch over whenever it holds a full batch of primitives.
template <class Vertex>
void Flush(std::vector<Vertex>& batch, std::size_t perPrimitive, int primitives, std::uint32_t format,
           qvDebugPrimitive primitive, bool last) {
    // Callers push whole primitives before each call, so a batch is never cut inside one. The
    // final call with last set sends the remainder; if the last primitive exactly filled a batch,
    // the vector is already empty and nothing more is sent.
    if (batch.size() >= perPrimitive * static_cast<std::size_t>(primitives) || (last && !batch.empty())) {
        Submit(batch, format, primitive);
        batch.clear();
    }
}

void BoxLines(const qvBox& box, const qvM34& matrix, std::uint32_t colour) {
    const float xs[2] = {box.min.x, box.max.x}, ys[2] = {box.min.y, box.max.y}, zs[2] = {box.min.z, box.max.z};
    qvV3 corners[8];
    // The bits of i choose the corner: bit 0 picks x, bit 1 y and bit 2 z, set meaning max. Corner
    // 5 (binary 101) is therefore max x, min y, max z. The edge table below depends on this
    // numbering.
    for (int i = 0; i < 8; ++i) corners[i] = Place(matrix, {xs[i & 1], ys[(i >> 1) & 1], zs[(i >> 2) & 1]});
    // The two corners of an edge differ in exactly one bit: the first four edges run along x, the
    // next four along y and the last four along z. The result is 24 line vertices.
    static constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    std::vector<qvDebugColourVertex> lines;
    const std::uint32_t stored = qv_Debug_VertexColour(colour);
    for (const auto& edge : kEdges) {
        lines.push_back({corners[edge[0]], stored});
        lines.push_back({corners[edge[1]], stored});
    }
    Submit(lines, kQvDebugFormat_PositionColour, qvDebugPrimitive::Lines);
}

const QV::ModelGeometry* GeometryOf(const QV::Model* model) { return model ? model->geometry : nullptr; }

}  // namespace

// A null observer turns the reporting off, since Submit tests the pointer before calling it.
void qv_Debug_SetBatchObserver(qvDebugBatchObserver observer) {
    qv_GraphicsRender_State().debugObserver.store(observer);
}

// The same exchange as 2D vertices make.
std::uint32_t qv_Debug_VertexColour(std::uint32_t argb) { return qv_2D_VertexColour(argb); }

// Several bits may be set, and the shapes are then produced one after another. Only the spheres
// receive the matrix; the other shapes are submitted in the model's own space.
void qv_Model_DrawDebug(QV::Model* model, std::uint32_t debugFlags, const qvM34& matrix) {
    if (!model) return;
    if (debugFlags & kQvModelDebug_Vertices) qv_Model_DebugDrawVertices(model);
    // One routine serves both bits, so the flags go along and it tests them again to choose
    // between the whole box and the part boxes.
    if (debugFlags & (kQvModelDebug_Bounds | kQvModelDebug_PartBounds)) qv_Model_DebugDrawBounds(model, debugFlags);
    if (debugFlags & kQvModelDebug_ShadowBox) qv_Model_DebugDrawShadowBox(model);
    if (debugFlags & kQvModelDebug_VertexNormals) qv_Model_DebugDrawVertexNormals(model);
    if (debugFlags & kQvModelDebug_FaceNormals) qv_Model_DebugDrawFaceNormals(model);
    if (debugFlags & (kQvModelDebug_Sphere | kQvModelDebug_PartSpheres)) qv_Model_DebugDrawSpheres(model, debugFlags, matrix);
    if (debugFlags & kQvModelDebug_Axes) qv_Model_DebugDrawAxes(model);
}

void qv_Model_DebugDrawVertices(QV::Model* model) {
    const QV::ModelGeometry* geometry = GeometryOf(model);
    if (!geometry) return;
    const std::uint32_t red = qv_Debug_VertexColour(kQvDebugRed);
    std::vector<qvDebugColourVertex> batch;
    for (std::size_t i = 0; i < geometry->positions.size(); ++i) {
        batch.push_back({geometry->positions[i], red});
        Flush(batch, 1, kQvDebugBatch, kQvDebugFormat_PositionColour, qvDebugPrimitive::Points, false);
    }
    Flush(batch, 1, kQvDebugBatch, kQvDebugFormat_PositionColour, qvDebugPrimitive::Points, true);
}

void qv_Debug_DrawPointQuads(const qvV3* points, const std::uint32_t* pointFlags, int count, const qvM34& viewMatrix,
                             const qvM34& objectMatrix, std::uint32_t flag, std::uint32_t colour) {
    if (!points || !pointFlags) return;
    // The quad's half axes are rows 0 and 1 of viewMatrix scaled by 0.025, so unit rows give a
    // quad 0.05 across. They are added after the point is placed, which keeps objectMatrix from
    // rotating or scaling the quad.
    const qvV3 ax = {viewMatrix.m[0][0] * 0.025f, viewMatrix.m[0][1] * 0.025f, viewMatrix.m[0][2] * 0.025f};
    const qvV3 ay = {viewMatrix.m[1][0] * 0.025f, viewMatrix.m[1][1] * 0.025f, viewMatrix.m[1][2] * 0.025f};
    const std::uint32_t stored = qv_Debug_VertexColour(colour);
    std::vector<qvDebugColourVertex> batch;
    for (int i = 0; i < count; ++i) {
        // An exact comparison, not a bit test: a point whose flags hold further bits besides flag
        // is skipped.
        if (pointFlags[i] != flag) continue;
        const qvV3 p = Place(objectMatrix, points[i]);
        const qvV3 corner[4] = {{p.x - ax.x + ay.x, p.y - ax.y + ay.y, p.z - ax.z + ay.z},
                                {p.x + ax.x + ay.x, p.y + ax.y + ay.y, p.z + ax.z + ay.z},
                                {p.x + ax.x - ay.x, p.y + ax.y - ay.y, p.z + ax.z - ay.z},
                                {p.x - ax.x - ay.x, p.y - ax.y - ay.y, p.z - ax.z - ay.z}};
        // Two triangles sharing the diagonal from corner 0 to corner 2, hence six vertices per
        // quad in the Flush calls.
        for (int k : {0, 1, 2, 0, 2, 3}) batch.push_back({corner[k], stored});
        Flush(batch, 6, kQvDebugPointQuadBatch, kQvDebugFormat_PositionColour, qvDebugPrimitive::Triangles, false);
    }
    Flush(batch, 6, kQvDebugPointQuadBatch, kQvDebugFormat_PositionColour, qvDebugPrimitive::Triangles, true);
}

void qv_Model_DebugDrawBounds(QV::Model* model, std::uint32_t debugFlags) {
    if (!model) return;
    const qvM34 identity = Identity();
    if (debugFlags & kQvModelDebug_Bounds) BoxLines({model->boundMin, model->boundMax}, identity, kQvDebugGreen);
    const QV::ModelGeometry* geometry = GeometryOf(model);
    if ((debugFlags & kQvModelDebug_PartBounds) && geometry) {
        // Parts are taken last to first, and those with bit 0x1 set are left out, as they are for
        // the part spheres.
        for (auto part = geometry->parts.rbegin(); part != geometry->parts.rend(); ++part)
            if (!(part->flags & 0x1)) BoxLines(part->box, identity, kQvDebugGreen);
    }
}

void qv_Model_DebugDrawShadowBox(QV::Model* model) {
    // Its zeroed 128-byte constant block goes with the renderer's draw path.
    if (model) BoxLines({model->boundMin, model->boundMax}, Identity(), kQvDebugGreen);
}

void qv_Model_DebugDrawVertexNormals(QV::Model* model) {
    QV_ASSERT_MSG(model, "qv_Model_DebugDrawVertexNormals needs its model");
    const QV::ModelGeometry* geometry = GeometryOf(model);
    if (!geometry) return;
    // The lines scale with the model: a bounding radius of 5 gives normals 0.5 long, provided the
    // stored normals have unit length.
    const float length = 0.1f * model->boundRadius;
    std::vector<qvV3> batch;
    // The shorter array sets the limit, so a model with missing normals is not read past its end
    // and one with none yields no lines.
    const std::size_t count = std::min(geometry->positions.size(), geometry->normals.size());
    for (std::size_t i = 0; i < count; ++i) {
        const qvV3& p = geometry->positions[i];
        const qvV3& n = geometry->normals[i];
        batch.push_back(p);
        batch.push_back({p.x + n.x * length, p.y + n.y * length, p.z + n.z * length});
        Flush(batch, 2, kQvDebugBatch, kQvDebugFormat_Position, qvDebugPrimitive::Lines, false);
    }
    Flush(batch, 2, kQvDebugBatch, kQvDebugFormat_Position, qvDebugPrimitive::Lines, true);
}

void qv_Model_DebugDrawFaceNormals(QV::Model* model) {
    QV_ASSERT_MSG(model, "qv_Model_DebugDrawFaceNormals needs its model");
    const QV::ModelGeometry* geometry = GeometryOf(model);
    if (!geometry) return;
    const float length = 0.1f * model->boundRadius;
    std::vector<qvV3> batch;
    const std::size_t vertices = geometry->positions.size();
    for (const QV::ModelRenderFace& face : geometry->faces) {
        // A face naming a vertex outside the position array is skipped before its indices are
        // used.
        if (face.vertices[0] >= vertices || face.vertices[1] >= vertices || face.vertices[2] >= vertices) continue;
        const qvV3& a = geometry->positions[face.vertices[0]];
        const qvV3& b = geometry->positions[face.vertices[1]];
        const qvV3& c = geometry->positions[face.vertices[2]];
        const qvV3 centre = {(a.x + b.x + c.x) * 0.33333334f, (a.y + b.y + c.y) * 0.33333334f, (a.z + b.z + c.z) * 0.33333334f};
        const qvV3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
        const qvV3 e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
        // The cross product e1 x e2, so the vertex order decides which side the normal points to:
        // (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
        qvV3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float squared = n.x * n.x + n.y * n.y + n.z * n.z;
        // A face with almost no area has no usable direction; it gets +y instead, which also
        // avoids dividing by zero below.
        if (squared <= kQvDebugDegenerate) {
            n = {0.0f, 1.0f, 0.0f};
        } else {
            const float inverse = 1.0f / std::sqrt(squared);
            n = {n.x * inverse, n.y * inverse, n.z * inverse};
        }
        batch.push_back(centre);
        batch.push_back({centre.x + n.x * length, centre.y + n.y * length, centre.z + n.z * length});
        Flush(batch, 2, kQvDebugFaceBatch, kQvDebugFormat_Position, qvDebugPrimitive::Lines, false);
    }
    Flush(batch, 2, kQvDebugFaceBatch, kQvDebugFormat_Position, qvDebugPrimitive::Lines, true);
}

void qv_Model_DebugDrawSpheres(QV::Model* model, std::uint32_t debugFlags, const qvM34& matrix) {
    if (!model) return;
    // The matrix moves the centre only. The radius is passed on unchanged, so a scaling matrix
    // does not resize the circle.
    if (debugFlags & kQvModelDebug_Sphere) qv_Debug_DrawCircle(Place(matrix, model->boundCentre), model->boundRadius);
    const QV::ModelGeometry* geometry = GeometryOf(model);
    if ((debugFlags & kQvModelDebug_PartSpheres) && geometry) {
        for (const QV::ModelPart& part : geometry->parts)
            if (!(part.flags & 0x1)) qv_Debug_DrawCircle(Place(matrix, part.centre), part.radius);
    }
}

// The circle lies in the plane of constant z through centre, whatever the view. It has 64 steps of
// 5.625 degrees, which make 360; the 65th point returns to the start and closes the strip.
void qv_Debug_DrawCircle(const qvV3& centre, float radius) {
    std::vector<qvV3> strip;
    for (int i = 0; i <= 64; ++i) {
        float s = 0.0f, c = 1.0f;
        qv_SinCosDegrees(static_cast<float>(i) * 5.625f, &s, &c);
        strip.push_back({centre.x + s * radius, centre.y + c * radius, centre.z});
    }
    Submit(strip, kQvDebugFormat_Position, qvDebugPrimitive::LineStrip);
}

void qv_Model_DebugDrawAxes(QV::Model* model) {
    if (!model) return;
    const qvV3& lo = model->boundMin;
    const qvV3& hi = model->boundMax;
    const qvV3& c = model->boundCentre;
    const std::uint32_t blue = qv_Debug_VertexColour(kQvDebugBlue);
    const std::uint32_t red = qv_Debug_VertexColour(kQvDebugRed);
    // Blue lines pass through the model's origin and red ones through its bound centre, each
    // reaching to twice the bounds. With x bounds -1 and 3 and a centre at x = 1, blue runs from 6
    // to -2 and red from 7 to -1.
    std::vector<qvDebugColourVertex> lines = {
        {{2 * hi.x, 0, 0}, blue}, {{2 * lo.x, 0, 0}, blue}, {{0, 2 * hi.y, 0}, blue},
        {{0, 2 * lo.y, 0}, blue}, {{0, 0, 2 * hi.z}, blue}, {{0, 0, 2 * lo.z}, blue},
        {{c.x + 2 * hi.x, c.y, c.z}, red}, {{c.x + 2 * lo.x, c.y, c.z}, red}, {{c.x, c.y + 2 * hi.y, c.z}, red},
        {{c.x, c.y + 2 * lo.y, c.z}, red}, {{c.x, c.y, c.z + 2 * hi.z}, red}, {{c.x, c.y, c.z + 2 * lo.z}, red},
    };
    Submit(lines, kQvDebugFormat_PositionColour, qvDebugPrimitive::Lines);
}

void qv_Debug_DrawBox(const qvV3& size, const qvM34& matrix, std::uint32_t colour) {
    // The size holds full edge lengths, halved here so that the box is centred on the matrix's
    // origin.
    BoxLines({{-size.x * 0.5f, -size.y * 0.5f, -size.z * 0.5f}, {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f}}, matrix,
             colour);
}

void qv_Debug_DrawSphere(const qvM34& matrix, float radius, std::uint32_t colour) {
    // A zero, negative or vanishingly small radius draws nothing.
    if (radius <= kQvDebugSmallestRadius) return;
    const std::uint32_t stored = qv_Debug_VertexColour(colour);
    std::vector<qvDebugColourVertex> strip;
    // The rings about the three axes, ten segments each, one after the other.
    for (int ring = 0; ring < 3; ++ring) {
        // Eleven points for ten steps of 36 degrees, the last repeating the first to close the
        // ring; the single strip holds 33 vertices.
        for (int i = 0; i <= 10; ++i) {
            float s = 0.0f, c = 1.0f;
            qv_SinCosDegrees(static_cast<float>(i) * 36.0f, &s, &c);
            const qvV3 local = ring == 0 ? qvV3{0, s * radius, c * radius}
                               : ring == 1 ? qvV3{s * radius, 0, c * radius}
                                           : qvV3{s * radius, c * radius, 0};
            strip.push_back({Place(matrix, local), stored});
        }
    }
    Submit(strip, kQvDebugFormat_PositionColour, qvDebugPrimitive::LineStrip);
}
