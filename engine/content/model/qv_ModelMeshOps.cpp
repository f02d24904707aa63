// Flagged-face copies, edge extrusion, faceting and the blank model.
#include "engine/content/model/qv_ModelMeshOps.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"

#include <new>
#include <vector>

using QV::Model;
using QV::ModelAppData;
using QV::ModelAppFace;
using QV::ModelAppVertex;

namespace {

// Edits a model's source mesh: copies marked faces through a matrix, pulls edges out into new
// faces, removes smoothing, and starts a blank model. The two operations that add geometry check
// the vertex indices they will use before changing anything, then use a table from old vertex to
// moved vertex so that shared vertices stay shared. New data goes after the old, which keeps
// existing indices valid. Finalising is the caller's choice there, so that several edits can be
// made before one pass, while faceting always finalises.
void MeshOpsFinalise(Model* model) {
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kModelPrimitiveFinalise, &fresh);
}

}  // namespace

void qv_Model_CopyFlaggedFaces(Model* model, const qvM34& matrix, bool finalise, bool reverseWinding) {
    if (!model || !model->appData || model->appData->faces.empty()) return;
    ModelAppData& app = *model->appData;
    const int vertexCount = app.VertexCount();
    std::size_t flagged = 0;
    for (const ModelAppFace& face : app.faces) {
        if (!(face.flags & kQvFaceCopyMark)) continue;
        for (int v : face.vertices) {
            if (v < 0 || v >= vertexCount) return;  // a face naming a missing vertex: nothing is copied
        }
        ++flagged;
    }
    if (flagged == 0) return;

    std::vector<ModelAppVertex> working;
    // -1 means not moved yet; once filled, later faces using the same vertex skip both the
    // transform and the search.
    std::vector<int> remap(static_cast<std::size_t>(vertexCount), -1);
    std::vector<ModelAppFace> copies;
    try {
        // Each old vertex adds at most one moved vertex, so twice the count is enough for the loop
        // below, and its push_back calls need no further memory.
        working.reserve(app.vertices.size() * 2);
        working = app.vertices;
        copies.reserve(flagged);
    } catch (const std::bad_alloc&) {
        qv_Error_Set(14);
        return;
    }
    // Runs backwards, so copies are appended in reverse: with faces 1 and 4 of 5 marked, the copy
    // of 4 becomes face 5 and the copy of 1 becomes face 6.
    for (std::size_t f = app.faces.size(); f-- > 0;) {
        if (!(app.faces[f].flags & kQvFaceCopyMark)) continue;
        // Takes over all fields, the copy mark included, so a second call would pick up the copies
        // too unless the mark is cleared.
        ModelAppFace copy = app.faces[f];
        for (int& v : copy.vertices) {
            int& target = remap[static_cast<std::size_t>(v)];
            if (target < 0) {
                qvV3 moved;
                qv_V3_MulM34To(&moved, app.vertices[static_cast<std::size_t>(v)].position, matrix);
                // Searches old and newly added vertices and takes the first match, which welds the
                // copy to the mesh where they touch. An identity matrix therefore adds no
                // vertices. The cost grows with vertices moved times vertices present.
                for (std::size_t w = 0; w < working.size() && target < 0; ++w) {
                    if (qv_Vec3_EqualTolerant(working[w].position, moved)) target = static_cast<int>(w);
                }
                if (target < 0) {
                    ModelAppVertex added{};
                    added.position = moved;
                    target = static_cast<int>(working.size());
                    working.push_back(added);
                }
            }
            v = target;
        }
        // Exchanging two corners turns (a, b, c) into (b, a, c), which makes the copy face the
        // other way.
        if (reverseWinding) std::swap(copy.vertices[0], copy.vertices[1]);
        copies.push_back(copy);
    }
    // The working list begins with the old vertices in their old order, so the faces already there
    // need no renumbering.
    app.vertices = std::move(working);
    app.faces.insert(app.faces.end(), copies.begin(), copies.end());
    qv_Model_SetFaceColoursFromMaterials(model);
    if (finalise) MeshOpsFinalise(model);
}

void qv_Model_ExtrudeEdges(Model* model, const qvM34& matrix, const std::int32_t* edges, int edgeCount, bool finalise) {
    if (!model || !model->appData || !edges || edgeCount <= 0) return;
    ModelAppData& app = *model->appData;
    const int vertexCount = app.VertexCount();
    // Both ends of every edge are tested first, so one bad index leaves the model untouched.
    for (int i = 0; i < 2 * edgeCount; ++i) {
        if (edges[i] < 0 || edges[i] >= vertexCount) return;
    }
    std::vector<int> remap(static_cast<std::size_t>(vertexCount), -1);
    std::vector<ModelAppVertex> added;
    // Walked from the last edge to the first, endpoint a before b: that fixes the new vertices' order.
    for (int e = edgeCount; e-- > 0;) {
        for (int k = 0; k < 2; ++k) {
            const int v = edges[2 * e + k];
            // An end shared by two edges is moved once, which joins their new faces. With 4
            // vertices and edges (0,1) and (1,2), vertex 1 becomes 4, 2 becomes 5 and 0 becomes 6.
            if (remap[static_cast<std::size_t>(v)] >= 0) continue;
            ModelAppVertex vertex{};
            qv_V3_MulM34To(&vertex.position, app.vertices[static_cast<std::size_t>(v)].position, matrix);
            remap[static_cast<std::size_t>(v)] = vertexCount + static_cast<int>(added.size());
            added.push_back(vertex);
        }
    }
    app.vertices.insert(app.vertices.end(), added.begin(), added.end());
    for (int e = 0; e < edgeCount; ++e) {
        const int a = edges[2 * e];
        const int b = edges[2 * e + 1];
        // Two triangles share the diagonal from a to the moved b. In the example above, edge (0,1)
        // gives (0,1,4) and (0,4,6). Swapping an edge's ends reverses the facing of its pair.
        const int quad[2][3] = {{a, b, remap[static_cast<std::size_t>(b)]}, {a, remap[static_cast<std::size_t>(b)], remap[static_cast<std::size_t>(a)]}};
        for (const auto& corners : quad) {
            ModelAppFace face{};
            for (int c = 0; c < 3; ++c) face.vertices[c] = corners[c];
            face.smoothing = 1;
            app.faces.push_back(face);
        }
    }
    if (finalise) MeshOpsFinalise(model);
}

void qv_Model_MakeFaceted(Model* model) {
    if (!model || !model->appData) return;
    // Overwrites the smoothing values for good; the pass below then rebuilds planes and normals
    // from them.
    for (ModelAppFace& face : model->appData->faces) face.smoothing = 0;
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kModelFinalise_PlanesAndNormals, &fresh);
}

Model* qv_Model_CreateBlank(const char* name) {
    // Nothing is filled in between begin and finish, and the same constant serves for both counts.
    return qv_Model_FinishBuild(qv_Model_BeginBuild(name, kQvBlankModelCount, kQvBlankModelCount));
}
