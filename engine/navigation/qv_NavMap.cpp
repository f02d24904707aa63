// The navigation map's life, its sources and checksum, its finalisation and the region grid.
#include "engine/navigation/qv_NavMap.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/navigation/qv_NavFetch.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// How far a region's box reaches above its faces, so that agents standing on it are inside.
constexpr float kRegionHeadroom = 3.0f;

QV::Model* ModelOf(const QV::Lump* lump) { return lump && lump->object ? lump->object->AsModel() : nullptr; }

// The masked bits must equal the value exactly. With mask 6 and value 2, owner type 3 passes (3 &
// 6 = 2) and 7 does not (7 & 6 = 6); mask 0 with value 0 takes every lump.
bool Qualifies(const QV::Lump* lump, const qvNavBuildParams& params) {
    return (lump->ownerType & params.sourceLumpMask) == params.sourceLumpValue;
}

void DeleteGrid(qvNavGrid* grid) { qv_NavGrid_Delete(grid); }

}  // namespace

// The palette index and the pool model live in the one shared navigation state, not in the map, so
// making a map resets them for whatever else reads that state.
qvNavMap* qv_Nav_NewMap() {
    qvNavState& state = qv_NavState_Get();
    state.paletteIndex = kQvNavFirstPaletteIndex;
    state.poolModel = nullptr;
    return new qvNavMap();
}

void qv_Nav_SetParams(qvNavMap* map, const qvNavBuildParams* params, QV::Lump* worldRoot) {
    QV_ASSERT_MSG(map && params, "a map and the parameters to build it with");
    map->params = *params;
    map->materialPrefix = params->materialPrefix ? params->materialPrefix : "";
    // The struct copied above still points at the caller's prefix; it is turned to the map's own
    // copy, so the caller's text need not outlive the call. A null prefix stays null, with length
    // 0.
    map->params.materialPrefix = params->materialPrefix ? map->materialPrefix.c_str() : nullptr;
    map->params.prefixLength = static_cast<std::int32_t>(map->materialPrefix.size());
    map->worldRoot = worldRoot;
}

void qv_Nav_Destroy(qvNavMap* map) {
    if (!map) return;
    map->sources.clear();
    // The grid was filled with pointers to the map's regions, so it goes while they still exist.
    map->grid.reset();
    qv_Nav_DeleteAllRegionModels(map);
    // The pool is renewed below only when no node is out, so the faces give theirs back first.
    const int obstaclePool = qv_NavState_Get().obstaclePool;
    for (qvNavRegion& region : map->regions) {
        for (qvNavFace& face : region.faces) {
            while (qvNavObstacle* node = face.obstacles) {
                // The next node is taken before this one is freed, since a freed node may no
                // longer be read.
                face.obstacles = node->next;
                qv_MemPool_Free(obstaclePool, node);
            }
            face.obstacleCount = 0;
        }
    }
    delete map;
    qv_Nav_RenewNodePools();
}

std::uint32_t qv_Nav_GetRegionFlags(const qvNavMap* map, int region) {
    // A null map or an index out of range gives 0, the same answer as a region with no flags set.
    if (!map || region < 0 || static_cast<std::size_t>(region) >= map->regions.size()) return 0;
    return map->regions[static_cast<std::size_t>(region)].flags;
}

// Adds up the face counts of the qualifying models: two models of 12 and 30 faces give 42, in
// whatever order they are met. Inactive lumps count here, though qv_Nav_CollectSources leaves them
// out.
std::uint32_t qv_Nav_ComputeChecksum(QV::Lump* worldRoot, const qvNavMap* map) {
    std::uint32_t sum = 0;
    for (QV::Lump* lump = worldRoot; lump; lump = lump->NextInSubtree(worldRoot)) {
        const QV::Model* model = ModelOf(lump);
        if (!model || !Qualifies(lump, map->params)) continue;
        // One qualifying model without any mesh makes the whole answer 0; it is not just passed
        // over.
        if (!model->geometry && !model->appData) return 0;
        sum += static_cast<std::uint32_t>(qv_Model_GetFaceCount(model));
    }
    return sum;
}

void qv_Nav_CollectSources(qvNavMap* map, QV::Lump* worldRoot) {
    QV_ASSERT_MSG(map, "a map to collect sources for");
    map->sources.clear();
    // Room for the most sources there can be, so the array does not move while it grows; the
    // surplus is given back at the end.
    map->sources.reserve(kQvNavMaxSources);
    if (worldRoot) {
        QV::Lump::FindWithWorldMatrix(
            worldRoot,
            [](QV::Lump* lump, const qvM34& matrix, void* user) -> void* {
                auto* m = static_cast<qvNavMap*>(user);
                const QV::Model* model = ModelOf(lump);
                // The order in which lumps are met fixes the source numbers that faces store and
                // the cache file relies on, so it must be the same when a map is built and when it
                // is read.
                if (model && (lump->flags & QV::Lump::ACTIVE) && Qualifies(lump, m->params)) {
                    qvBox box;
                    // The model's own box is carried into the world by the matrix the walk hands
                    // over, not by the one stored in the lump.
                    qv_Box_Transform(&box, {model->boundMin, model->boundMax}, matrix);
                    m->sources.push_back({lump, box.min, box.max, 0});
                }
                // Null keeps the walk going; once the array is full the map itself is returned as
                // a find, to end it.
                return m->sources.size() >= static_cast<std::size_t>(kQvNavMaxSources) ? m : nullptr;
            },
            *qv_M34_Identity(), map);
    }
    map->sources.shrink_to_fit();
}

// Triangle fetches use the matrix stored in each lump and do not compute it, so this has to run
// before a map is built or its corners are made.
void qv_Nav_RefreshWorldMatrices(QV::Lump* worldRoot) {
    for (QV::Lump* lump = worldRoot; lump; lump = lump->NextInSubtree(worldRoot)) {
        lump->GetWorldMatrix(&lump->worldMatrix);
        lump->flags |= QV::Lump::MATRIX_CHANGED;
    }
}

void qv_Nav_Finalise(qvNavMap* map) {
    QV_ASSERT_MSG(map, "a map to finalise");
    // The pointer carries its own deleter, so a reset, a second finalisation or the map's end all
    // release the grid through qv_NavGrid_Delete. Its bounds must be set before any region goes
    // in.
    map->grid = std::unique_ptr<qvNavGrid, void (*)(qvNavGrid*)>(new qvNavGrid(), DeleteGrid);
    qvSpatialGrid_Construct(&map->grid->cells);
    qvBox world;
    QV::Lump::GetHierarchyBounds(map->worldRoot, &world, nullptr);
    qv_NavGrid_SetBounds(map->grid.get(), world);
    const float top = map->grid->cells.bounds.max.y;
    for (qvNavRegion& region : map->regions) {
        qv_Box_SetEmpty(&region.box);
        for (const qvNavFace& face : region.faces) qv_Box_Union(&region.box, {face.boundsMin, face.boundsMax});
        // The headroom stops at the grid's top: a region reaching 10 rises to 13, or to 12 when
        // the grid ends there. Were the grid to end at 9, the test below keeps the region at 10.
        const float raised = std::min(region.box.max.y + kRegionHeadroom, top);
        if (raised > region.box.max.y) region.box.max.y = raised;
        qv_NavGrid_InsertRegion(map->grid.get(), &region);
    }
    // Reads the lumps' stored world matrices and the finished faces, and does not depend on the
    // grid.
    qv_Nav_MakeFaceCorners(map);
}

void qv_Nav_MakeFaceCorners(qvNavMap* map) {
    QV_ASSERT_MSG(map, "a map to make the corners of");
    for (std::size_t r = 0; r < map->regions.size(); ++r) {
        std::vector<qvNavFace>& faces = map->regions[r].faces;
        for (std::size_t f = 0; f < faces.size(); ++f) {
            qvNavFace& face = faces[f];
            // Emptied first, so that a face skipped further down keeps no old corners and is
            // fetched from its model instead.
            face.worldCorners = {};
            qvNavTriangleFetch what;
            if (!qv_navfetch::Resolve(map, static_cast<int>(r), static_cast<int>(f), &what) || !what.model) continue;
            // The fetch's own view and transform, so that each corner is the one a fetch from the model gives.
            const qv_navfetch::MeshView view = qv_navfetch::ViewOf(what.model, what.lump->worldMatrix);
            // Three corners a triangle, so triangle 2 of a face with 4 starts at corner 6 of 12.
            std::vector<qvV3> corners(3 * face.triangles.size());
            bool whole = true;
            for (std::size_t t = 0; t < face.triangles.size() && whole; ++t) {
                whole = qv_navfetch::FetchOfView(face, view, static_cast<int>(t), &corners[3 * t]) != nullptr;
            }
            // A single triangle missing from the model drops the corners of the whole face,
            // because CurrentCorners accepts only a full set.
            if (!whole || corners.empty()) continue;
            face.worldCorners.corners = std::move(corners);
            // The matrix and model are kept as the key: CurrentCorners compares both with the
            // lump's present ones and ignores the corners once either differs.
            face.worldCorners.matrix = what.lump->worldMatrix;
            face.worldCorners.model = what.model;
        }
    }
}

// ---- The region grid ---------------------------------------------------------------------------------------

void qv_NavGrid_SetBounds(qvNavGrid* grid, const qvBox& box) {
    QV_ASSERT_MSG(grid, "qv_NavGrid_SetBounds needs its grid");
    qvBox bounds = box;
    // An empty hierarchy gives the inverted empty box: the grid then covers the origin alone.
    if (!(bounds.min.x <= bounds.max.x) || !(bounds.min.y <= bounds.max.y) || !(bounds.min.z <= bounds.max.z)) {
        // The tests ask for "not min <= max" rather than "min > max", so a NaN bound, which fails
        // every comparison, ends up here too.
        bounds = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    }
    qvSpatialGrid_InitCoarse(&grid->cells, bounds);
}

void qv_NavGrid_InsertRegion(qvNavGrid* grid, qvNavRegion* region) {
    QV_ASSERT_MSG(grid, "qv_NavGrid_InsertRegion needs its grid");
    QV_ASSERT_MSG(region, "qv_NavGrid_InsertRegion needs its region");
    if (!(region->box.min.x <= region->box.max.x)) return;  // a region without faces covers no cell
    qvSpatialGrid_InsertBox(&grid->cells, region);
}

void qv_NavGrid_QueryBox(qvNavGrid* grid, const qvBox& box, void (*visit)(qvNavRegion* region, void* user), void* user) {
    // Pairs the caller's function with its user pointer, because the spatial grid passes on only
    // one pointer. It lives on the stack and serves only for the length of the query.
    struct Forward {
        void (*visit)(qvNavRegion*, void*);
        void* user;
    } forward{visit, user};
    qvSpatialGrid_QueryBoxes(
        &grid->cells, box,
        [](qvSpatialRegion* region, const qvBox&, void* data) {
            auto* f = static_cast<Forward*>(data);
            // The cast down holds only while the grid contains nothing but qvNavRegions, which is
            // what qv_NavGrid_InsertRegion puts in.
            f->visit(static_cast<qvNavRegion*>(region), f->user);
        },
        &forward);
}

void qv_NavGrid_Delete(qvNavGrid* grid) {
    if (!grid) return;
    // The cells' own storage is released first, while the grid that holds them still exists.
    qvSpatialGrid_DestroyBoxes(&grid->cells);
    delete grid;
}
