// The look-up of a map triangle's records and world corners, in line: the queries (qv_NavQuery.cpp) and a
// move's trace (qv_NavMove.cpp) both fetch a triangle at every crossing, and a call into another file for
// each would cost more than the fetch itself. qv_Nav_FetchTriangle and its kin are these, out of line.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Float4.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv_navfetch {

inline const qvNavRegion* RegionAt(const qvNavMap* map, int region) {
    if (!map || region < 0 || static_cast<std::size_t>(region) >= map->regions.size()) return nullptr;
    return &map->regions[static_cast<std::size_t>(region)];
}

inline const qvNavFace* FaceAt(const qvNavMap* map, int region, int face) {
    const qvNavRegion* r = RegionAt(map, region);
    if (!r || face < 0 || static_cast<std::size_t>(face) >= r->faces.size()) return nullptr;
    return &r->faces[static_cast<std::size_t>(face)];
}

// The source model's render mesh, when it has one: it is what qv_Model_GetTriangleVertices reads first,
// the source mesh otherwise. The triangles fetched on every crossing read either in line.
inline const QV::ModelGeometry* RenderMesh(const QV::Model* model) {
    const QV::ModelGeometry* g = model->geometry;
    return g && !g->faces.empty() && !g->positions.empty() ? g : nullptr;
}

// A world matrix's four rows as lanes (the fourth lane unused), for a transform that works the three
// components of a corner together: a crossing transforms three corners, and lane by lane that is a third
// of the scalar work. Each lane's sum keeps qv_V3_MulM34To's order (x * row 0 + y * row 1 + z * row 2 +
// row 3, left to right, no fused multiply-add), so the corners are bit for bit the same.
struct MatrixRows {
    qvF4 rows[4];
};

inline MatrixRows RowsOf(const qvM34& m) {
    MatrixRows r;
    for (int i = 0; i < 4; ++i) r.rows[i] = qv_F4_Set(m.m[i][0], m.m[i][1], m.m[i][2], 0.0f);
    return r;
}

inline void Transform(qvV3* out, const qvV3& p, const MatrixRows& m) {
    const qvF4 t =
        qv_F4_Splat(p.x) * m.rows[0] + qv_F4_Splat(p.y) * m.rows[1] + qv_F4_Splat(p.z) * m.rows[2] + m.rows[3];
    float lanes[4];
    qv_F4_Store(lanes, t);
    *out = {lanes[0], lanes[1], lanes[2]};
}

// What a face's triangle corners are read from, looked up once for the face (a trace keeps it while it
// stays on the face): the render mesh's faces and positions when the source model has a render mesh (it is
// what qv_Model_GetTriangleVertices reads first), the model for its source mesh otherwise, and the rows of
// the source lump's world matrix.
struct MeshView {
    const QV::Model* model = nullptr;
    const QV::ModelRenderFace* renderFaces = nullptr;  // null: the source mesh is read
    std::size_t renderFaceCount = 0;
    const qvV3* positions = nullptr;
    std::size_t positionCount = 0;
    MatrixRows matrix;
};

inline MeshView ViewOf(const QV::Model* model, const qvM34& matrix) {
    MeshView view;
    view.model = model;
    if (const QV::ModelGeometry* g = RenderMesh(model)) {
        view.renderFaces = g->faces.data();
        view.renderFaceCount = g->faces.size();
        view.positions = g->positions.data();
        view.positionCount = g->positions.size();
    }
    view.matrix = RowsOf(matrix);
    return view;
}

// A triangle's world corners (the origin's image for a corner the mesh does not have): false for a
// triangle the model does not have (v is then untouched). Each corner goes straight from the mesh's array
// into the transform: a crossing fetches a triangle at every step, and a copy of the corners first would be
// read back before its stores have landed.
inline bool WorldVertices(const MeshView& view, int triangle, qvV3 v[3]) {
    const auto t = static_cast<std::size_t>(triangle);
    static constexpr qvV3 kOrigin{};
    if (view.renderFaces) {
        if (t >= view.renderFaceCount) return false;
        const QV::ModelRenderFace& face = view.renderFaces[t];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t index = face.vertices[k];
            Transform(&v[k], index < view.positionCount ? view.positions[index] : kOrigin, view.matrix);
        }
        return true;
    }
    const QV::Model* model = view.model;
    if (!model->appData || triangle >= model->appData->FaceCount()) return false;
    const QV::ModelAppData& app = *model->appData;
    const QV::ModelAppFace& face = app.faces[t];
    for (int k = 0; k < 3; ++k) {
        const auto index = static_cast<std::uint32_t>(face.vertices[k]);
        Transform(&v[k], index < app.vertices.size() ? app.vertices[index].position : kOrigin, view.matrix);
    }
    return true;
}

// The face's records into what (region and face whenever the face exists, the lump and model whenever its
// source does): the face, or null when the map has no such face.
inline const qvNavFace* Resolve(const qvNavMap* map, int region, int face, qvNavTriangleFetch* what) {
    const qvNavRegion* r = RegionAt(map, region);
    if (!r || face < 0 || static_cast<std::size_t>(face) >= r->faces.size()) return nullptr;
    const qvNavFace& f = r->faces[static_cast<std::size_t>(face)];
    what->region = r;
    what->face = &f;
    if (f.sourceIndex < map->sources.size()) {
        QV::Lump* lump = map->sources[f.sourceIndex].lump;
        what->lump = lump;
        what->model = lump && lump->object ? lump->object->AsModel() : nullptr;
    }
    return &f;
}

// A triangle of a resolved face read through the face's mesh view: its record, its world vertices written
// to v; null when the face has no such triangle or its source no such model triangle (v is then untouched).
inline const qvNavTriangle* FetchOfView(const qvNavFace& f, const MeshView& view, int triangle, qvV3 v[3]) {
    if (triangle < 0 || static_cast<std::size_t>(triangle) >= f.triangles.size() || !view.model) return nullptr;
    const qvNavTriangle& t = f.triangles[static_cast<std::size_t>(triangle)];
    const int modelTriangle = static_cast<int>(t.modelTriangle & kQvNavTriangle_IndexMask);
    if (!WorldVertices(view, modelTriangle, v)) return nullptr;
    return &t;
}

// The resolved face's world corners (three a triangle, in the face's order) when they stand for its source
// as it is now: made from the lump's model and bit for bit its world matrix, for as many triangles as the
// face has. Null otherwise: the face's triangles are then fetched from the model.
inline const qvV3* CurrentCorners(const qvNavFace& f, const qvNavTriangleFetch& what) {
    const qvNavFaceCorners& c = f.worldCorners;
    if (c.corners.empty() || c.corners.size() != 3 * f.triangles.size()) return nullptr;
    if (!what.model || what.model != c.model) return nullptr;
    if (std::memcmp(&what.lump->worldMatrix, &c.matrix, sizeof(qvM34)) != 0) return nullptr;
    return c.corners.data();
}

// A triangle's record read with its corners from the face's world corners (corners: CurrentCorners'
// answer): the record and the triangle's first corner, or null when the face has no such triangle.
inline const qvNavTriangle* TriangleOfCorners(const qvNavFace& f, const qvV3* corners, int triangle,
                                              const qvV3** at) {
    if (triangle < 0 || static_cast<std::size_t>(triangle) >= f.triangles.size()) return nullptr;
    const auto t = static_cast<std::size_t>(triangle);
    *at = corners + 3 * t;
    return &f.triangles[t];
}

// A triangle of a resolved face: its record, its world vertices written to v; null when the face has no
// such triangle or its source no such model triangle (v is then untouched).
inline const qvNavTriangle* FetchOfFace(const qvNavFace& f, const qvNavTriangleFetch& what, int triangle, qvV3 v[3]) {
    if (!what.model) return nullptr;
    if (const qvV3* corners = CurrentCorners(f, what)) {
        const qvV3* at = nullptr;
        const qvNavTriangle* t = TriangleOfCorners(f, corners, triangle, &at);
        if (t) std::memcpy(v, at, 3 * sizeof(qvV3));
        return t;
    }
    return FetchOfView(f, ViewOf(what.model, what.lump->worldMatrix), triangle, v);
}

// The triangle record, its world vertices written to v; null when an index is outside its array or the
// source has no model triangle of that number (v is then untouched). what gets the region and face, and
// the face's source lump, whenever the face exists.
inline const qvNavTriangle* Fetch(const qvNavMap* map, int region, int face, int triangle, qvV3 v[3],
                                  qvNavTriangleFetch* what) {
    const qvNavFace* f = Resolve(map, region, face, what);
    if (!f || f->sourceIndex >= map->sources.size()) return nullptr;
    what->triangle = FetchOfFace(*f, *what, triangle, v);
    return what->triangle;
}

}  // namespace qv_navfetch
