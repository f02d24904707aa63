// Mesh read access for the geometric queries.
#include "engine/content/model/qv_ModelMesh.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/model/qv_ContentModelState.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <atomic>
#include <cmath>

namespace {

// Reads and edits a model's mesh, which can exist twice: as render geometry and as source data.
// The test below picks the render mesh when it has both faces and positions, and the counts, face
// indices, planes and vertex records follow that pick, so an index got from one of them fits the
// others. Vertex writes, centring and transforming reach both meshes instead; the last two then
// rebuild the box and sphere. Writing single vertices leaves bounds, planes and the changed mark
// as they were, so the caller follows up with the bounds and mark calls, and a commit rebuilds the
// render buffers and clears the mark.
bool UsesRender(const QV::Model* model) {
    return model && model->geometry && !model->geometry->faces.empty() && !model->geometry->positions.empty();
}

// A position by index; the origin for an index the mesh does not have.
qvV3 PositionAt(const QV::Model* model, std::uint32_t index, bool render) {
    // The caller passes the result of UsesRender as render, so that the index is looked up in the
    // mesh it was read from; the pointer for that mesh must not be null.
    if (render) return index < model->geometry->positions.size() ? model->geometry->positions[index] : qvV3{};
    return index < model->appData->vertices.size() ? model->appData->vertices[index].position : qvV3{};
}

}  // namespace

int qv_Model_GetFaceCount(const QV::Model* model) {
    if (UsesRender(model)) return static_cast<int>(model->geometry->faces.size());
    return model && model->appData ? model->appData->FaceCount() : 0;
}

int qv_Model_GetVertexCount(const QV::Model* model) {
    if (UsesRender(model)) return static_cast<int>(model->geometry->positions.size());
    return model && model->appData ? model->appData->VertexCount() : 0;
}

// Asserts the face range instead of reporting it, so callers keep face between 0 and
// qv_Model_GetFaceCount - 1.
void qv_Model_GetFaceIndices(const QV::Model* model, int face, std::uint32_t out[3]) {
    if (UsesRender(model)) {
        QV_ASSERT_MSG(face >= 0 && static_cast<std::size_t>(face) < model->geometry->faces.size(), "a face of the model");
        for (int c = 0; c < 3; ++c) out[c] = model->geometry->faces[static_cast<std::size_t>(face)].vertices[c];
        return;
    }
    QV_ASSERT_MSG(model && model->appData && face >= 0 && static_cast<std::size_t>(face) < model->appData->faces.size(),
                  "a face of the model");
    // Source indices are signed: a -1 turns into 0xFFFFFFFF here, which is beyond the vertex
    // array, so PositionAt answers the origin for it.
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint32_t>(model->appData->faces[static_cast<std::size_t>(face)].vertices[c]);
}

void qv_Model_GetTriangleVertices(const QV::Model* model, int face, qvV3* a, qvV3* b, qvV3* c) {
    std::uint32_t v[3];
    qv_Model_GetFaceIndices(model, face, v);
    qvV3* out[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        // A caller may pass null for corners it does not want.
        if (!out[k]) continue;
        *out[k] = PositionAt(model, v[k], UsesRender(model));
    }
}

QV::Material* qv_Model_GetFaceMaterial(const QV::Model* model, int face) {
    if (UsesRender(model)) {
        QV_ASSERT_MSG(face >= 0 && static_cast<std::size_t>(face) < model->geometry->faces.size(), "a face of the model");
        const std::uint16_t part = model->geometry->faces[static_cast<std::size_t>(face)].part;
        // A triangle names its material through its part; a part number beyond the part list gives
        // null, not a read past the end.
        return part < model->geometry->parts.size() ? model->geometry->parts[part].material : nullptr;
    }
    return model && model->appData ? model->appData->faces[static_cast<std::size_t>(face)].material : nullptr;
}

// Takes the corners either from the posed-face hook or from the stored mesh, then builds the plane
// from two edges. Points p on the plane satisfy dot(n, p) = d. For corners (0,0,2), (1,0,2),
// (0,1,2) the edges are (1,0,0) and (0,1,0), the normal is (0,0,1) and d is 2.
void qv_Model_GetFacePlane(const QV::Model* model, int face, qvPlane* plane, const QV::Lump* lump) {
    QV_ASSERT_MSG(plane, "a plane for the answer");
    qvV3 corners[3];
    // A skinned mesh on a lump with a pose has its face where the skeleton holds it now, not where the
    // mesh was bound.
    QV::Lump* posed = const_cast<QV::Lump*>(lump);
    // The hook comes from the content library's model state and may be unset, in which case the
    // stored corners serve.
    const qvModelPosedFace posedFace = qv_Content_ModelState().posedFace;
    bool skinned = false;
    // Posing needs a lump, render triangles, a skeleton and the hook together; with a null lump
    // the answer is the plane of the mesh as stored.
    if (posed && UsesRender(model) && qv_Model_GetSkeleton(model) && posedFace) {
        std::uint32_t v[3];
        qv_Model_GetFaceIndices(model, face, v);
        skinned = posedFace(posed, model, v, corners);
    }
    // A hook that answers false also ends here, and all three corners are written again, so
    // nothing it may have left in them is used.
    if (!skinned) qv_Model_GetTriangleVertices(model, face, &corners[0], &corners[1], &corners[2]);
    const qvV3& p0 = corners[0];
    const qvV3& p1 = corners[1];
    const qvV3& p2 = corners[2];
    qvV3 e1, e2;
    qv_V3_SubTo(&e1, p1, p0);
    qv_V3_SubTo(&e2, p2, p0);
    qvV3 n = qv_V3_CrossOf(e1, e2);
    const float lengthSquared = qv_V3_LengthSquared(n);
    // A face with coincident or collinear corners has a normal of almost no length; dividing by it
    // would give infinities or NaN, so a fixed unit axis stands in and d is still taken from the
    // first corner.
    if (lengthSquared <= kQvEpsilonSquared) {
        n = {1.0f, 0.0f, 0.0f};
    } else {
        qv_V3_Scale(&n, 1.0f / std::sqrt(lengthSquared));
    }
    plane->n = n;
    plane->d = qv_V3_Dot(n, p0);
}

qvV2 qv_Model_GetCornerUV(const QV::Model* model, int face, int corner) {
    QV_ASSERT_MSG(corner >= 0 && corner < 3, "a corner of a triangle");
    if (UsesRender(model)) {
        QV_ASSERT_MSG(face >= 0 && static_cast<std::size_t>(face) < model->geometry->faces.size(), "a face of the model");
        const std::uint32_t vertex = model->geometry->faces[static_cast<std::size_t>(face)].vertices[corner];
        return vertex < model->geometry->uv0.size() ? model->geometry->uv0[vertex] : qvV2{0.0f, 0.0f};
    }
    QV_ASSERT_MSG(model && model->appData && face >= 0 && static_cast<std::size_t>(face) < model->appData->faces.size(),
                  "a face of the model");
    // Source faces store four floats per corner and the first two are the pair wanted: corner 2
    // reads uv[8] and uv[9].
    const float* uv = model->appData->faces[static_cast<std::size_t>(face)].uv + corner * 4;
    return {uv[0], uv[1]};
}

// Starts from a default record and overwrites only what the mesh holds, so an index out of range
// gives zeros and an all-bits-set colour rather than an error. A negative index becomes a huge
// unsigned number and fails each size test in the same way.
void qv_Model_GetVertex(const QV::Model* model, int index, qvModelVertex* out) {
    QV_ASSERT_MSG(out, "a vertex record for the answer");
    *out = qvModelVertex{};
    out->colour = 0xFFFFFFFFu;
    if (UsesRender(model)) {
        const QV::ModelGeometry& g = *model->geometry;
        const std::size_t i = static_cast<std::size_t>(index);
        // Each stream is tested by its own size because a mesh may lack some of them or hold them
        // shorter than the positions.
        if (i < g.positions.size()) out->position = g.positions[i];
        if (i < g.normals.size()) out->normal = g.normals[i];
        if (i < g.colours.size()) out->colour = g.colours[i];
        if (i < g.uv0.size()) out->uv0 = g.uv0[i];
        if (i < g.uv1.size()) out->uv1 = g.uv1[i];
        return;
    }
    // Source vertices supply just the position here; normals and texture coordinates sit on the
    // source faces' corners.
    if (model && model->appData && static_cast<std::size_t>(index) < model->appData->vertices.size()) {
        out->position = model->appData->vertices[static_cast<std::size_t>(index)].position;
    }
}

void qv_Model_GetVertexPointers(QV::Model* model, int index, float** x, float** y, float** z, std::uint32_t** colour) {
    QV_ASSERT_MSG(x && y && z && colour, "a place for each pointer answered");
    *x = *y = *z = nullptr;
    *colour = nullptr;
    if (index < 0) return;
    const std::size_t i = static_cast<std::size_t>(index);
    qvV3* position = nullptr;
    if (UsesRender(model)) {
        QV::ModelGeometry& g = *model->geometry;
        if (i < g.positions.size()) position = &g.positions[i];
        // The colour pointer depends on the position being found, so a caller does not get a
        // colour without its three coordinates.
        if (position && i < g.colours.size()) *colour = &g.colours[i];
    } else if (model && model->appData && i < model->appData->vertices.size()) {
        position = &model->appData->vertices[i].position;
    }
    if (!position) return;
    *x = &position->x;
    *y = &position->y;
    *z = &position->z;
}

namespace {

// The box of the model's vertices (source vertices when present, else render positions); false when
// the model has none.
bool VertexBox(const QV::Model* model, qvV3* lo, qvV3* hi) {
    bool any = false;
    const auto add = [&](const qvV3& p) {
        // The first point seeds both corners, so no starting extreme is needed and a box that
        // misses the origin does not get stretched to it. After that fmin and fmax pass over a NaN
        // coordinate and keep the other operand.
        if (!any) {
            *lo = *hi = p;
            any = true;
            return;
        }
        *lo = {std::fmin(lo->x, p.x), std::fmin(lo->y, p.y), std::fmin(lo->z, p.z)};
        *hi = {std::fmax(hi->x, p.x), std::fmax(hi->y, p.y), std::fmax(hi->z, p.z)};
    };
    // Source vertices win here even when the model has render triangles, the reverse of
    // UsesRender; RecomputeBounds repeats the same test so that the box and the radius come from
    // the same vertices.
    if (model->appData && !model->appData->vertices.empty()) {
        for (const QV::ModelAppVertex& v : model->appData->vertices) add(v.position);
    } else if (model->geometry) {
        for (const qvV3& p : model->geometry->positions) add(p);
    }
    return any;
}

// Box, centre and radius from the vertices.
void RecomputeBounds(QV::Model* model) {
    qvV3 lo, hi;
    // With no vertices the old bounds stay. Past this line, a model without source vertices must
    // have render geometry, which is why the last loop reads it without a null test.
    if (!VertexBox(model, &lo, &hi)) return;
    model->boundMin = lo;
    model->boundMax = hi;
    model->boundCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    // The radius is the distance from the box centre to the farthest vertex, which can be less
    // than half the box's diagonal: points at (1,0,0), (-1,0,0), (0,1,0) and (0,-1,0) give 1, not
    // 1.414.
    float radius = 0.0f;
    const auto reach = [&](const qvV3& p) {
        qvV3 d;
        qv_V3_SubTo(&d, p, model->boundCentre);
        radius = std::fmax(radius, qv_V3_Length(d));
    };
    if (model->appData && !model->appData->vertices.empty()) {
        for (const QV::ModelAppVertex& v : model->appData->vertices) reach(v.position);
    } else {
        for (const qvV3& p : model->geometry->positions) reach(p);
    }
    model->boundRadius = radius;
}

// Renormalises after the rotation so that a scale in the matrix does not lengthen the normal:
// (0,0,1) under a scale of 2 becomes (0,0,2), then (0,0,1) again. A zero vector is stored as it
// is, which avoids dividing by zero.
void RotateUnit(qvV3* v, const qvM34& matrix) {
    qvV3 out;
    qv_V3_MulM34RotationTo(&out, *v, matrix);
    const float length = qv_V3_Length(out);
    *v = length > 0.0f ? qvV3{out.x / length, out.y / length, out.z / length} : out;
}

}  // namespace

// Finds one centre and subtracts it from both meshes, so they stay aligned with each other. A box
// from x = 2 to x = 6 has its centre at 4, and its vertices end up between -2 and 2. A null or
// empty model is left alone and reports a zero centre.
void qv_Model_CentreVertices(QV::Model* model, qvV3* oldCentre) {
    qvV3 lo{}, hi{};
    if (!model || !VertexBox(model, &lo, &hi)) {
        if (oldCentre) *oldCentre = {0.0f, 0.0f, 0.0f};
        return;
    }
    const qvV3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    if (oldCentre) *oldCentre = centre;
    const auto shift = [&](qvV3& p) { qv_V3_SubTo(&p, p, centre); };
    if (model->appData) {
        for (QV::ModelAppVertex& v : model->appData->vertices) shift(v.position);
        // Plane distances depend on where the vertices are, so the planes are rebuilt after the
        // shift, not before it.
        if (!model->appData->faces.empty()) qv_Model_ComputeFacePlanes(model);
    }
    if (model->geometry) {
        for (qvV3& p : model->geometry->positions) shift(p);
        // The parts keep their own centre and box, which would stay at the old place without the
        // same shift.
        for (QV::ModelPart& part : model->geometry->parts) {
            shift(part.centre);
            shift(part.box.min);
            shift(part.box.max);
        }
    }
    RecomputeBounds(model);
}

// Applies the matrix in place to source and render data alike, so calling it twice applies it
// twice.
void qv_Model_TransformVertices(QV::Model* model, const qvM34& matrix) {
    if (!model) return;
    if (model->appData) {
        for (QV::ModelAppVertex& v : model->appData->vertices) qv_V3_MulM34(&v.position, matrix);
        for (QV::ModelAppFace& face : model->appData->faces) {
            for (qvV3& n : face.cornerNormals) RotateUnit(&n, matrix);
        }
        // Must follow the position loop, since the planes are worked out from the moved vertices.
        if (!model->appData->faces.empty()) qv_Model_ComputeFacePlanes(model);
    }
    if (model->geometry) {
        for (qvV3& p : model->geometry->positions) qv_V3_MulM34(&p, matrix);
        for (qvV3& n : model->geometry->normals) RotateUnit(&n, matrix);
        for (QV::ModelPart& part : model->geometry->parts) {
            qv_V3_MulM34(&part.centre, matrix);
            // The result goes to a separate box so that the input is not overwritten while it is
            // still being read.
            qvBox carried;
            qv_Box_Transform(&carried, part.box, matrix);
            part.box = carried;
        }
    }
    // Last, because the model's box and sphere are measured on the moved vertices, not carried
    // through the matrix.
    RecomputeBounds(model);
}

void qv_Model_ReleaseFaceMaterials(QV::Model* model) { qv_Model_ReleaseMaterials(model); }

// Stops at the first non-finite value, as one full finalise deals with the whole model. The result
// is 0 on every path, so it does not tell whether a finalise ran.
int qv_Model_Check(QV::Model* model) {
    if (!model || !model->appData) return 0;
    for (const QV::ModelAppFace& face : model->appData->faces) {
        for (float value : face.uv) {
            if (!std::isfinite(value)) {
                const QV::ModelContext fresh;
                qv_Model_Finalise(model, kModelFinalise_All, &fresh);
                // Leaves at once: the loop must not go on over a face list that the finalise has
                // just worked on.
                return 0;
            }
        }
    }
    return 0;
}

// ---- Vertex writes, face tags, bounds and the changed mark -------------------------------------------

void qv_Model_GetVertices(const QV::Model* model, int count, qvModelVertex* out) {
    // Any negative count means every vertex. A count above the mesh's size is allowed, and the
    // extra records get the defaults of qv_Model_GetVertex.
    const int n = count < 0 ? qv_Model_GetVertexCount(model) : count;
    QV_ASSERT_MSG(n == 0 || out, "room for the vertices asked for");
    for (int i = 0; i < n; ++i) qv_Model_GetVertex(model, i, &out[i]);
}

// Writes to each mesh that has the index, whichever one UsesRender would pick, and ignores an
// index that neither has.
void qv_Model_SetVertex(QV::Model* model, int index, const qvModelVertex& record) {
    if (!model || index < 0) return;
    const std::size_t i = static_cast<std::size_t>(index);
    if (model->geometry && i < model->geometry->positions.size()) {
        QV::ModelGeometry& g = *model->geometry;
        g.positions[i] = record.position;
        if (i < g.normals.size()) g.normals[i] = record.normal;
        if (i < g.colours.size()) g.colours[i] = record.colour;
        if (i < g.uv0.size()) g.uv0[i] = record.uv0;
        if (i < g.uv1.size()) g.uv1[i] = record.uv1;
    }
    if (model->appData && i < model->appData->vertices.size()) model->appData->vertices[i].position = record.position;
}

void qv_Model_SetVertices(QV::Model* model, int first, int end, const qvModelVertex* records) {
    // Records are counted from first: with first = 10 and end = 12, records[0] goes to vertex 10
    // and records[1] to vertex 11. An end at or below first writes nothing.
    for (int i = first; i < end; ++i) qv_Model_SetVertex(model, i, records[i - first]);
}

namespace {
// The weight bytes' scale: a shade under 1/255, as the quantised weights were made with.
constexpr float kQvBlendWeightScale = 0.003921567f;
constexpr int kQvBlendSlots = 4;

qvModelVertex VertexRecord(const QV::Model* model, int index) {
    qvModelVertex record;
    qv_Model_GetVertex(model, index, &record);
    return record;
}

// Reads the record, changes one part and writes it back: the streams the mesh lacks stay unwritten.
template <class Change>
void ChangeVertex(QV::Model* model, int index, Change change) {
    if (!model || index < 0) return;
    qvModelVertex record = VertexRecord(model, index);
    change(record);
    qv_Model_SetVertex(model, index, record);
}
}  // namespace

qvV3 qv_Model_GetVertexPosition(const QV::Model* model, int index) { return VertexRecord(model, index).position; }
void qv_Model_SetVertexPosition(QV::Model* model, int index, const qvV3& position) {
    ChangeVertex(model, index, [&](qvModelVertex& v) { v.position = position; });
}
qvV3 qv_Model_GetVertexNormal(const QV::Model* model, int index) { return VertexRecord(model, index).normal; }
void qv_Model_SetVertexNormal(QV::Model* model, int index, const qvV3& normal) {
    ChangeVertex(model, index, [&](qvModelVertex& v) { v.normal = normal; });
}
std::uint32_t qv_Model_GetVertexColour(const QV::Model* model, int index) { return VertexRecord(model, index).colour; }
void qv_Model_SetVertexColour(QV::Model* model, int index, std::uint32_t colour) {
    ChangeVertex(model, index, [&](qvModelVertex& v) { v.colour = colour; });
}
qvV2 qv_Model_GetVertexUV(const QV::Model* model, int index, int set) {
    const qvModelVertex record = VertexRecord(model, index);
    return set == 1 ? record.uv1 : (set == 0 ? record.uv0 : qvV2{0.0f, 0.0f});
}
void qv_Model_SetVertexUV(QV::Model* model, int index, int set, const qvV2& uv) {
    // Refused up front, because the choice below would send any set other than 0 to uv1.
    if (set != 0 && set != 1) return;
    ChangeVertex(model, index, [&](qvModelVertex& v) { (set == 0 ? v.uv0 : v.uv1) = uv; });
}

// Looks at the render faces alone, so a model with just source faces answers false even though
// qv_Model_GetFaceCount is above 0.
bool qv_Model_GetFaceRecord(const QV::Model* model, int face, QV::ModelRenderFace* out) {
    QV_ASSERT_MSG(out, "a record for the answer");
    if (face < 0 || !model || !model->geometry) return false;
    const std::size_t f = static_cast<std::size_t>(face);
    if (f >= model->geometry->faces.size()) return false;
    *out = model->geometry->faces[f];
    return true;
}

int qv_Model_GetSkinInfluence(const QV::Model* model, int index, int k, float* weight) {
    QV_ASSERT_MSG(weight, "a weight for the answer");
    if (!model || !model->geometry || index < 0 || k < 0 || k >= kQvBlendSlots) return -1;
    const QV::ModelGeometry& g = *model->geometry;
    // Blend bytes lie in one flat array, four per vertex: influence 2 of vertex 5 is at 5 x 4 + 2
    // = 22. A weight byte of 128 there gives about 0.50196.
    const std::size_t at = static_cast<std::size_t>(index) * kQvBlendSlots + static_cast<std::size_t>(k);
    if (at >= g.blendIndices.size() || at >= g.blendWeights.size()) return -1;
    *weight = static_cast<float>(g.blendWeights[at]) * kQvBlendWeightScale;
    return g.blendIndices[at];
}

std::uint16_t qv_Model_GetFaceTag(const QV::Model* model, int face) {
    if (face < 0) return 0;
    const std::size_t f = static_cast<std::size_t>(face);
    if (UsesRender(model)) return f < model->geometry->faces.size() ? model->geometry->faces[f].flags : 0;
    return model && model->appData && f < model->appData->faces.size() ? model->appData->faces[f].flags : 0;
}

// Writes to the mesh UsesRender picks and to no other: on a model with render triangles the source
// faces' flags stay as they were.
void qv_Model_SetFaceTag(QV::Model* model, int face, std::uint16_t tag) {
    if (face < 0) return;
    const std::size_t f = static_cast<std::size_t>(face);
    if (UsesRender(model)) {
        if (f < model->geometry->faces.size()) model->geometry->faces[f].flags = tag;
    } else if (model && model->appData && f < model->appData->faces.size()) {
        model->appData->faces[f].flags = tag;
    }
}

void qv_Model_SetBounds(QV::Model* model, const qvBox& box, float value) {
    if (!model) return;
    // Saved before it is overwritten, as the parts move by the difference: an old centre of
    // (1,1,1) and a box from (0,0,0) to (4,2,2) give the new centre (2,1,1) and a shift of
    // (1,0,0).
    const qvV3 oldCentre = model->boundCentre;
    model->boundMin = box.min;
    model->boundMax = box.max;
    model->boundCentre = {0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y), 0.5f * (box.min.z + box.max.z)};
    if (value != 0.0f) model->boundRadius = value;
    // The parts' centres are kept relative to the whole mesh's, so they follow a moved centre.
    if (model->geometry) {
        const qvV3 shift{model->boundCentre.x - oldCentre.x, model->boundCentre.y - oldCentre.y,
                         model->boundCentre.z - oldCentre.z};
        for (QV::ModelPart& part : model->geometry->parts) qv_V3_AddTo(&part.centre, part.centre, shift);
    }
}

// A mode other than 0 or 2 still answers 0 on a model with render geometry, but sets no mark, so a
// later commit has nothing to do unless the mark was already set.
int qv_Model_MarkChanged(QV::Model* model, int mode) {
    if (!model || !model->geometry) return 77;
    if (mode == 0 || mode == 2) model->geometry->flags |= QV::kModelGeometry_Busy;
    return 0;
}

int qv_Model_Commit(QV::Model* model, int mode) {
    if (!model || !model->geometry || !(model->geometry->flags & QV::kModelGeometry_Busy)) return 0;
    if (mode & 1) {
        if (const qvModelRenderBufferBuilder builder = qv_Model_GetRenderBufferBuilder()) {
            const int code = builder(model);
            // Returning before the mark is cleared lets the next commit try the rebuild again.
            if (code != 0) return code;
        }
    }
    model->geometry->flags &= ~QV::kModelGeometry_Busy;
    return 0;
}

