// Merging hierarchies into one model, and splitting them into cells.
#include "engine/content/model/qv_ModelMerge.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Log.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

using QV::Lump;
using QV::Model;
using QV::ModelAppData;
using QV::ModelAppFace;
using QV::ModelAppVertex;

namespace {

// Works on whole lump hierarchies: one entry point joins their models into a single model, the
// other cuts their faces into a grid of cell models over x and z. Both walk the hierarchy with a
// callback that receives each lump's matrix from the root, and bake that matrix into the vertex
// positions. Merging appends to one target model, then cleans up and finalises it. Splitting first
// collects all faces as records, then hands each record to at most one cell, which MakeCell turns
// into a lump with its own model.
constexpr float kCoincide = 1e-4f;
constexpr float kThird = 0.3333f;
// The most cells a split may walk: each is a pass over every face, so a cell size far too small for the
// hierarchy would keep the caller busy for ever (and a grid count past 32 bits has no meaning).
constexpr double kMaxCells = 1 << 20;

// Returns the transformed point by value, so it can be used directly in expressions.
qvV3 Placed(const qvV3& p, const qvM34& m) {
    qvV3 out;
    qv_V3_MulM34To(&out, p, m);
    return out;
}

// Compares each axis on its own, so the match region is a small cube and not a sphere.
bool Near(const qvV3& a, const qvV3& b) {
    return std::fabs(a.x - b.x) <= kCoincide && std::fabs(a.y - b.y) <= kCoincide && std::fabs(a.z - b.z) <= kCoincide;
}

// ---- Merging --------------------------------------------------------------------------------------

struct MergeWalk {
    Model* target;
};

// Appends the lump's model to the target; the walk ends (non-null) at a model without source geometry.
void* MergeLump(Lump* lump, const qvM34& matrix, void* user) {
    auto* walk = static_cast<MergeWalk*>(user);
    // Returning null only passes over this lump; the walk goes on.
    if (!(lump->flags & Lump::ACTIVE) || !lump->object) return nullptr;
    const Model* model = lump->object->GetModel();
    if (!model) return nullptr;
    ModelAppData* target = walk->target->appData;
    if (!model->appData || !target) return lump;
    // Taken before anything is appended: with 8 vertices already in the target, a face (0, 1, 2)
    // becomes (8, 9, 10).
    const int base = target->VertexCount();
    try {
        // The additions go into copies, and the swaps at the end cannot fail, so running out of
        // memory halfway never leaves faces without their vertices.
        std::vector<ModelAppVertex> vertices = target->vertices;
        std::vector<ModelAppFace> faces = target->faces;
        vertices.reserve(vertices.size() + model->appData->vertices.size());
        faces.reserve(faces.size() + model->appData->faces.size());
        for (const ModelAppVertex& v : model->appData->vertices) {
            ModelAppVertex moved = v;
            moved.position = Placed(v.position, matrix);
            // The link refers to the source model's render vertices, which mean nothing in the
            // target.
            moved.renderGroup = nullptr;
            moved.renderCount = 0;
            vertices.push_back(moved);
        }
        for (const ModelAppFace& f : model->appData->faces) {
            ModelAppFace copy = f;
            for (int& corner : copy.vertices) corner += base;
            faces.push_back(copy);
        }
        target->vertices.swap(vertices);
        target->faces.swap(faces);
    } catch (const std::bad_alloc&) {
        // The lump is passed over; the target keeps its arrays.
    }
    return nullptr;
}

// ---- Cells ----------------------------------------------------------------------------------------

// One source face in the source's space.
struct CellRecord {
    qvV3 corners[3];
    ModelAppFace face;  // texture coordinates, colours, material, smoothing, flags and normals as the source's
    // True while the face still waits for a cell. Faces with bad indices or coinciding corners
    // start out false and are never placed.
    bool free;
};

struct CellGather {
    // Runs in step with matrices: entry l of both belongs to the same lump. The pointers are
    // borrowed from the hierarchy.
    std::vector<Lump*> lumps;
    std::vector<qvM34> matrices;
};

void* GatherPlainModel(Lump* lump, const qvM34& matrix, void* user) {
    if (!Lump::IsPlainModel(lump)) return nullptr;
    auto* gather = static_cast<CellGather*>(user);
    // The walk also stores the matrix in the source lump and marks it changed, so splitting is not
    // a pure read of the hierarchy.
    lump->worldMatrix = matrix;
    lump->flags |= Lump::MATRIX_CHANGED;
    gather->lumps.push_back(lump);
    gather->matrices.push_back(matrix);
    return nullptr;
}

void Grow(qvBox* box, const qvV3& p, bool* empty) {
    // The first point sets both corners; otherwise the zero-filled box would stretch to include
    // the origin.
    if (*empty) {
        *box = {p, p};
        *empty = false;
        return;
    }
    box->min = {std::fmin(box->min.x, p.x), std::fmin(box->min.y, p.y), std::fmin(box->min.z, p.z)};
    box->max = {std::fmax(box->max.x, p.x), std::fmax(box->max.y, p.y), std::fmax(box->max.z, p.z)};
}

// The cell lump of the selected records (in reverse order of selection), or null when it cannot be made.
Lump* MakeCell(const char* lumpName, const std::vector<const CellRecord*>& selected, const qvV3& origin, int i, int k) {
    Lump* lump = nullptr;
    Model* model = nullptr;
    try {
        lump = new Lump(lumpName);
        model = new Model(nullptr);
    } catch (const std::bad_alloc&) {
        // Reached when either allocation fails. If the lump itself failed, the pointer is still
        // null and deleting it does nothing.
        delete lump;
        return nullptr;
    }
    const QV::ModelContext context;
    const int n = static_cast<int>(selected.size());
    // Sized for the worst case, in which no two faces share a vertex; the unused tail is cut off
    // below.
    if (!model->Init(3 * n, n, &context)) {
        model->Release();
        delete lump;
        return nullptr;
    }
    model->modelFlags2 &= static_cast<std::uint8_t>(~QV::kModelFlag2_CreateFlag);
    std::vector<ModelAppVertex>& vertices = model->appData->vertices;
    int used = 0;
    for (int f = 0; f < n; ++f) {
        const CellRecord& record = *selected[static_cast<std::size_t>(n - 1 - f)];
        ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
        // Brings over the source's vertex indices too, which the corner loop then replaces with
        // indices into this cell.
        face = record.face;
        for (int c = 0; c < 3; ++c) {
            // Stored relative to the cell's origin. The lump is placed at that origin, so the
            // faces keep their place in the hierarchy.
            const qvV3 p = {record.corners[c].x - origin.x, record.corners[c].y - origin.y, record.corners[c].z - origin.z};
            // Reuses the first vertex already stored near this position, so two triangles sharing
            // an edge need 4 vertices and not 6. The search is linear, and its cost grows quickly
            // with the size of a cell.
            int at = 0;
            while (at < used && !Near(vertices[static_cast<std::size_t>(at)].position, p)) ++at;
            if (at == used) {
                vertices[static_cast<std::size_t>(used++)] = ModelAppVertex{p, nullptr, 0};
            }
            face.vertices[c] = at;
        }
    }
    // Must come before finalising, since the bounds are taken over every vertex in the list, used
    // or not.
    vertices.resize(static_cast<std::size_t>(used));
    char text[32];
    // The column and row go into both names: column 2 of row 0 gives model M2-0 and lump C2-0.
    std::snprintf(text, sizeof text, "M%d-%d", i, k);
    qv_Model_SetName(model, text);
    std::snprintf(text, sizeof text, "C%d-%d", i, k);
    lump->SetName(text);
    lump->SetPosition(origin);
    lump->SetObject(model);
    model->Release();  // the lump holds the only reference
    qv_Model_Finalise(model, kModelCellFinalise, &context);
    return lump;
}

}  // namespace

Lump* qv_Model_MergeHierarchy(Lump* source, const char* name, int flag, std::uint32_t vertexFormat) {
    if (!source) return nullptr;
    Lump* lump = nullptr;
    try {
        lump = new Lump(source->GetName());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const QV::LumpContext context;
    Model* model = qv_Model_Create(1, 0, &context, name, flag);
    if (!model) {
        delete lump;
        return nullptr;
    }
    // Zero means no request and keeps the format the model was created with.
    if (vertexFormat != 0) model->vertexFormat = vertexFormat;
    MergeWalk walk{model};
    // The walk's result is not looked at: if it ends early at a model without source geometry,
    // whatever was appended until then is still used.
    Lump::FindWithWorldMatrixFromRoot(source, MergeLump, &walk);
    // A hierarchy that yields no vertices or no faces produces no lump, so both objects are given
    // up here.
    if (model->appData->VertexCount() < 1 || model->appData->FaceCount() < 1) {
        model->Release();
        delete lump;
        return nullptr;
    }
    lump->SetObject(model);
    model->Release();  // the lump holds the only reference
    // The order matters: welding can collapse faces, removing those can leave vertices that no
    // face uses, and the last step drops them. Finalising comes after, so it derives its data from
    // the cleaned geometry.
    qv_Model_WeldVertices(model);
    qv_Model_RemoveDegenerateFaces(model);
    qv_Model_RemoveUnusedVertices(model);
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kModelPrimitiveFinalise, &fresh);
    return lump;
}

Lump* qv_Model_SplitIntoCells(Lump* source, float cellSize) {
    // The source itself is the answer whenever nothing is split, so a caller tells a split by
    // comparing the returned pointer with the one it passed.
    if (!source) return source;
    // A cell size that is not a positive number makes no grid: nothing is touched.
    if (!(cellSize > 0.0f) || !std::isfinite(cellSize)) {
        qv_Log("qv_Model_SplitIntoCells: cell size %g for \"%s\" is not a positive number; nothing split",
               static_cast<double>(cellSize), source->GetName());
        return source;
    }
    CellGather gather;
    Lump::FindWithWorldMatrixFromRoot(source, GatherPlainModel, &gather);
    std::size_t faceCount = 0;
    // Counted up front so that the record list can be reserved in one go.
    for (Lump* lump : gather.lumps) {
        const Model* model = lump->object->AsModel();
        if (model && model->appData) faceCount += model->appData->faces.size();
    }
    if (faceCount == 0) return source;

    std::vector<CellRecord> records;
    records.reserve(faceCount);
    qvBox box{};
    bool empty = true;
    for (std::size_t l = 0; l < gather.lumps.size(); ++l) {
        const Model* model = gather.lumps[l]->object->AsModel();
        if (!model || !model->appData) continue;
        std::vector<qvV3> placed;
        placed.reserve(model->appData->vertices.size());
        for (const ModelAppVertex& v : model->appData->vertices) {
            // Positions go into the space of the hierarchy's root, where faces of different lumps
            // can be compared.
            placed.push_back(Placed(v.position, gather.matrices[l]));
            Grow(&box, placed.back(), &empty);
        }
        for (const ModelAppFace& face : model->appData->faces) {
            CellRecord record{};
            record.face = face;
            bool inside = true;
            for (int c = 0; c < 3; ++c) {
                const int v = face.vertices[c];
                // Once one index is out of range the flag stays false, so the corners are not read
                // for the closeness test.
                inside = inside && v >= 0 && static_cast<std::size_t>(v) < placed.size();
                if (inside) record.corners[c] = placed[static_cast<std::size_t>(v)];
            }
            record.free = inside && !Near(record.corners[0], record.corners[1]) && !Near(record.corners[1], record.corners[2]) &&
                          !Near(record.corners[0], record.corners[2]);
            records.push_back(record);
        }
    }

    // The extra 1 covers the remainder: an extent of 10 with cells of 4 gives trunc(2.5) + 1 = 3.
    // Worked out in double, so a huge count can be tested before it is turned into an int.
    const double cellsX = std::trunc((static_cast<double>(box.max.x) - box.min.x) / cellSize) + 1.0;
    const double cellsZ = std::trunc((static_cast<double>(box.max.z) - box.min.z) / cellSize) + 1.0;
    // Written as a negated comparison so that a NaN count is refused as well.
    if (!(cellsX * cellsZ <= kMaxCells)) {
        qv_Log("qv_Model_SplitIntoCells: cell size %g cuts \"%s\" into %.0f x %.0f cells, more than %.0f; nothing split",
               static_cast<double>(cellSize), source->GetName(), cellsX, cellsZ, kMaxCells);
        return source;
    }
    Lump* root = new Lump(source->GetName());
    const float h = cellSize * 0.5f;
    // The last column index, not the number of columns; the loops below include it.
    const int nx = static_cast<int>(cellsX) - 1;
    const int nz = static_cast<int>(cellsZ) - 1;
    // Holds pointers into records, which therefore must not grow from here on.
    std::vector<const CellRecord*> selected;
    for (int k = 0; k <= nz; ++k) {
        for (int i = 0; i <= nx; ++i) {
            // The cell's centre: with a minimum of 0 and a size of 4, column 1 is centred on 6 and
            // spans 4 to 8.
            const float xc = box.min.x + h + static_cast<float>(i) * cellSize;
            const float zc = box.min.z + h + static_cast<float>(k) * cellSize;
            selected.clear();
            for (CellRecord& record : records) {
                if (!record.free) continue;
                // The average of the corners decides the cell, so a face that crosses a border
                // goes whole into one cell and is not cut.
                const qvV3 c = {(record.corners[0].x + record.corners[1].x + record.corners[2].x) * kThird,
                                (record.corners[0].y + record.corners[1].y + record.corners[2].y) * kThird,
                                (record.corners[0].z + record.corners[1].z + record.corners[2].z) * kThird};
                if (c.x > xc - h && c.x < xc + h && c.y > box.min.y && c.y < box.max.y && c.z > zc - h && c.z < zc + h) {
                    // Taken out of the pool, so no later cell can pick the same face again.
                    record.free = false;
                    selected.push_back(&record);
                }
            }
            // Cells without faces make no lump, so the root may have fewer children than the grid
            // has cells.
            if (selected.empty()) continue;
            // The cell's origin is its centre in x and z and the bottom of the whole box in y. A
            // cell that cannot be made is left out and the others go on.
            if (Lump* cell = MakeCell(source->GetName(), selected, {xc, box.min.y, zc}, i, k)) root->AttachChild(cell);
        }
    }
    return root;
}
