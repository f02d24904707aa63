/*
 * Generates one fixed level as triangle soups and turns it into the input of each navigation
 * builder. TheLevel makes the soups once, and both MakeEngineLevel and MakeRecastSoup read that
 * shared copy, so the two sides work on identical triangles. On the Recast side the soup passes
 * through BuildRecastMesh, and DetourMap adds the detail mesh and packs the result into a tile
 * with a query on top. The walkable mark kept per model travels along each path, as a choice of
 * material for the engine and as a mark per triangle for Recast.
 */
#pragma once
// The generated level that the navigation benchmarks build their maps from, and both builds of it: 100,352
// terrain triangles (224 x 224 quads of 2 units, gently rolling, in 196 tiles of 512 triangles) with 40
// buildings (solid boxes, so the ground under them goes) and their flat walkable roofs.
//   engine  the level as lumps of models (walkable ground and roofs, walls of another material) for
//           qv_Nav_Build
//   Recast  the same triangles as one soup, rcMarkWalkableTriangles through rcBuildPolyMesh (cell 0.5,
//           height 0.2, the same slope limit, agent height 2.0, climb 0.2, no erosion), one thread
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/vector/qv_Matrix.h"

#include <cmath>
#include <cstdint>
#include <vector>

#ifdef QV_HAVE_RECAST
#include <recastnavigation/Recast.h>
#endif
#if defined(QV_HAVE_RECAST) && defined(QV_HAVE_DETOUR)
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include "bench/qv_BenchCheck.h"
#endif

namespace qv_bench_nav {

inline constexpr int kQuads = 224;
// Has to divide kQuads, since TheLevel fills whole tiles: 224 / 16 gives 14 tiles a side, and a
// remainder would push the last tile past kSize.
inline constexpr int kTile = 16;
inline constexpr float kCell = 2.0f;
inline constexpr float kSize = kQuads * kCell;  // the terrain spans [0, kSize] in X and Z
inline constexpr int kBuildings = 40;
inline constexpr std::uint8_t kLevelOwner = 16;

// The steepest rise is 1.5 * 0.05 = 0.075 a unit, about 4 degrees, so the whole terrain passes the
// slope limit. Neighbouring quads get the same height at a shared corner because they ask for the
// same point.
inline float Ground(float x, float z) { return 1.5f * std::sin(x * 0.05f) * std::cos(z * 0.04f); }

// The solid box of building b.
inline qvBox Building(int b) {
    // The remainder keeps the box on the terrain: x runs from 20 to 399, and 12 more still ends
    // below 448. Building 11 has 407 % 380 = 27, so it starts at x 47.
    const float x = 20.0f + static_cast<float>((b * 37) % 380);
    const float z = 20.0f + static_cast<float>((b * 53) % 380);
    // Sunk 2 units at this corner. The ground changes by at most 1.5 across the 12 by 10
    // footprint, so the underside stays buried everywhere.
    const float base = Ground(x, z) - 2.0f;
    return {{x, base, z}, {x + 12.0f, base + 8.0f, z + 10.0f}};
}

// The heights are named by x then z, so y01 belongs to (x0, z1).
inline void AddQuad(std::vector<float>& soup, float x0, float z0, float x1, float z1, float y00, float y01, float y10,
                    float y11) {
    // Both triangles wind so that their normal points up; Recast's slope test reads that normal,
    // and the reverse order would leave the quad unwalkable.
    const float q[6][3] = {{x0, y00, z0}, {x0, y01, z1}, {x1, y10, z0}, {x1, y10, z0}, {x0, y01, z1}, {x1, y11, z1}};
    for (const auto& v : q) soup.insert(soup.end(), v, v + 3);
}

// Eight corners and twelve outward triangles of a box.
inline void AddBox(std::vector<float>& soup, const qvBox& b) {
    const float x[2] = {b.min.x, b.max.x}, y[2] = {b.min.y, b.max.y}, z[2] = {b.min.z, b.max.z};
    // The bits of i pick min or max for x, y and z in turn: corner 5 is max x, min y, max z.
    const auto corner = [&](int i) { return qvV3{x[i & 1], y[(i >> 1) & 1], z[(i >> 2) & 1]}; };
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& f : faces) {
        // Splits the face along its diagonal from 0 to 2, with both halves keeping the outward
        // winding.
        for (const int t : {0, 2, 3, 0, 1, 2}) {
            const qvV3 p = corner(f[t]);
            soup.insert(soup.end(), {p.x, p.y, p.z});
        }
    }
}

struct Level {
    // Per model: its world-space triangles and whether they are walkable ground.
    std::vector<std::vector<float>> models;
    // Runs parallel to models, so each push to one needs a push to the other.
    std::vector<bool> walkable;
    std::size_t triangles = 0;
};

inline const Level& TheLevel() {
    // Built on the first call and constant afterwards, so callers may keep references into it.
    static const Level level = [] {
        Level l;
        for (int tx = 0; tx < kQuads; tx += kTile) {
            for (int tz = 0; tz < kQuads; tz += kTile) {
                std::vector<float> soup;
                for (int i = tx; i < tx + kTile; ++i) {
                    for (int k = tz; k < tz + kTile; ++k) {
                        const float x0 = static_cast<float>(i) * kCell, z0 = static_cast<float>(k) * kCell;
                        const float x1 = x0 + kCell, z1 = z0 + kCell;
                        AddQuad(soup, x0, z0, x1, z1, Ground(x0, z0), Ground(x0, z1), Ground(x1, z0), Ground(x1, z1));
                    }
                }
                l.models.push_back(std::move(soup));
                l.walkable.push_back(true);
            }
        }
        for (int b = 0; b < kBuildings; ++b) {
            const qvBox box = Building(b);
            std::vector<float> walls;
            AddBox(walls, box);
            l.models.push_back(std::move(walls));
            l.walkable.push_back(false);
            std::vector<float> roof;
            // Raised a hair so that the walkable roof does not coincide with the box's own top,
            // which is marked as wall.
            const float top = box.max.y + 0.01f;
            AddQuad(roof, box.min.x, box.min.z, box.max.x, box.max.z, top, top, top, top);
            l.models.push_back(std::move(roof));
            l.walkable.push_back(true);
        }
        // Nine floats make a triangle: 100,352 of terrain, 480 of walls and 80 of roofs give
        // 100,912.
        for (const auto& m : l.models) l.triangles += m.size() / 9;
        return l;
    }();
    return level;
}

// The level as lumps: a root of one lump per model.
struct EngineLevel {
    QV::Lump* root = nullptr;
    QV::Material* ground = nullptr;
    QV::Material* wall = nullptr;

    EngineLevel() = default;
    EngineLevel(const EngineLevel&) = delete;
    EngineLevel& operator=(const EngineLevel&) = delete;
    // The root goes first, while the materials named by its models' faces are still held here.
    // Copying is deleted because two copies would each release the same pointers.
    ~EngineLevel() {
        delete root;
        if (ground) ground->Release();
        if (wall) wall->Release();
    }
};

// Expects an empty EngineLevel, since the pointers are overwritten without releasing what they
// held.
inline void MakeEngineLevel(EngineLevel* e) {
    const Level& level = TheLevel();
    e->ground = new QV::Material("ground");
    e->ground->mSurfaceFlags = 0x1;
    e->wall = new QV::Material("wall");
    e->root = new QV::Lump("level");
    e->root->ownerType = kLevelOwner;
    for (std::size_t m = 0; m < level.models.size(); ++m) {
        const std::vector<float>& soup = level.models[m];
        const int faces = static_cast<int>(soup.size() / 9);
        QV::Model* model = qv_Model_Create(faces * 3, faces, nullptr, "tile", 0);
        for (int v = 0; v < faces * 3; ++v) {
            model->appData->vertices[static_cast<std::size_t>(v)].position = {soup[static_cast<std::size_t>(v) * 3],
                                                                               soup[static_cast<std::size_t>(v) * 3 + 1],
                                                                               soup[static_cast<std::size_t>(v) * 3 + 2]};
        }
        for (int f = 0; f < faces; ++f) {
            QV::ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
            // No vertex is shared between faces: face 2 uses vertices 6, 7 and 8. A terrain tile
            // therefore has 1536 vertices for its 512 faces.
            for (int c = 0; c < 3; ++c) face.vertices[c] = f * 3 + c;
            face.smoothing = 1;
            face.material = level.walkable[m] ? e->ground : e->wall;
        }
        // Runs only once every position, index and material is in place.
        qv_Model_Finalise(model, kModelFinalise_All, nullptr);
        auto* lump = new QV::Lump("tile");
        lump->SetObject(model);
        // Gives up the creating reference now that the lump has been handed the model.
        model->Release();
        lump->ownerType = kLevelOwner;
        e->root->AppendChild(lump);
    }
}

#ifdef QV_HAVE_RECAST
// The level as one indexed soup with a walkable mark per triangle.
struct RecastSoup {
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> walkable;
    int VertexCount() const { return static_cast<int>(verts.size() / 3); }
    int TriangleCount() const { return static_cast<int>(tris.size() / 3); }
};

inline RecastSoup MakeRecastSoup() {
    const Level& level = TheLevel();
    RecastSoup s;
    for (std::size_t m = 0; m < level.models.size(); ++m) {
        const std::vector<float>& soup = level.models[m];
        for (std::size_t i = 0; i < soup.size() / 3; ++i) {
            s.verts.insert(s.verts.end(), {soup[i * 3], soup[i * 3 + 1], soup[i * 3 + 2]});
            // The size before the push is the new vertex's own index, so the list simply counts 0,
            // 1, 2 and stays in step with verts across models.
            s.tris.push_back(static_cast<int>(s.tris.size()));
        }
        s.walkable.insert(s.walkable.end(), soup.size() / 9, level.walkable[m] ? 1 : 0);
    }
    return s;
}

inline constexpr float kRecastCellSize = 0.5f;
inline constexpr float kRecastCellHeight = 0.2f;
inline constexpr float kRecastSlope = 46.0f;
inline constexpr float kRecastAgentHeight = 2.0f;
inline constexpr float kRecastAgentClimb = 0.2f;

// Recast's voxel pipeline over the soup: the polygon mesh and the compact heightfield it came from (which
// the detail mesh needs); both are the caller's (FreeRecastMesh).
struct RecastMesh {
    rcPolyMesh* mesh = nullptr;
    rcCompactHeightfield* compact = nullptr;
};

inline RecastMesh BuildRecastMesh(rcContext* context, const RecastSoup& soup) {
    const float cs = kRecastCellSize, ch = kRecastCellHeight;
    // Recast takes these limits in voxels. Height rounds up and climb rounds down, so neither is
    // looser than the agent's: 2.0 / 0.2 gives 10 and 0.2 / 0.2 gives 1.
    const int height = static_cast<int>(std::ceil(kRecastAgentHeight / ch));
    const int climb = static_cast<int>(std::floor(kRecastAgentClimb / ch));
    const int nv = soup.VertexCount(), nt = soup.TriangleCount();
    float bmin[3], bmax[3];
    rcCalcBounds(soup.verts.data(), nv, bmin, bmax);
    int w = 0, h = 0;
    rcCalcGridSize(bmin, bmax, cs, &w, &h);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCreateHeightfield(context, *solid, w, h, bmin, bmax, cs, ch);
    // Starts at zero, the null area, because the marking below writes only the triangles that pass
    // the slope test.
    std::vector<unsigned char> areas(static_cast<std::size_t>(nt), 0);
    rcMarkWalkableTriangles(context, kRecastSlope, soup.verts.data(), nv, soup.tris.data(), nt, areas.data());
    for (int t = 0; t < nt; ++t) {
        // The flat tops of the boxes pass the slope test too, so the level's own marks must clear
        // them before rasterizing.
        if (!soup.walkable[static_cast<std::size_t>(t)]) areas[static_cast<std::size_t>(t)] = RC_NULL_AREA;
    }
    rcRasterizeTriangles(context, soup.verts.data(), nv, soup.tris.data(), areas.data(), nt, *solid, climb);
    rcFilterLowHangingWalkableObstacles(context, climb, *solid);
    // Follows the low obstacle filter so that spans it has just made walkable are tested for
    // ledges as well.
    rcFilterLedgeSpans(context, height, climb, *solid);
    rcFilterWalkableLowHeightSpans(context, height, *solid);
    RecastMesh out;
    out.compact = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(context, height, climb, *solid, *out.compact);
    rcFreeHeightField(solid);
    // The region builder partitions by this distance field, so it has to exist first.
    rcBuildDistanceField(context, *out.compact);
    rcBuildRegions(context, *out.compact, 0, 8, 20);
    rcContourSet* contours = rcAllocContourSet();
    rcBuildContours(context, *out.compact, 1.3f, 24, *contours);
    out.mesh = rcAllocPolyMesh();
    // Six vertices a polygon is also the most that Detour accepts in a tile.
    rcBuildPolyMesh(context, *contours, 6, *out.mesh);
    rcFreeContourSet(contours);
    return out;
}

// Clears the pointers as well, so a second call finds only nulls.
inline void FreeRecastMesh(RecastMesh* m) {
    rcFreePolyMesh(m->mesh);
    rcFreeCompactHeightfield(m->compact);
    *m = {};
}
#endif

#if defined(QV_HAVE_RECAST) && defined(QV_HAVE_DETOUR)
// Recast's mesh of the level with its detail mesh, as one Detour tile.
struct DetourMap {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    int polygons = 0;

    DetourMap() {
        rcContext context(false);
        const RecastSoup soup = MakeRecastSoup();
        RecastMesh built = BuildRecastMesh(&context, soup);
        rcPolyMesh& pm = *built.mesh;
        rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
        QV_BENCH_CHECK(rcBuildPolyMeshDetail(&context, pm, *built.compact, kRecastCellSize * 6.0f, kRecastCellHeight, *detail),
                       "Recast's detail mesh");
        // Detour's default filter skips polygons without any flag set, so walkable ones need a
        // nonzero value.
        for (int i = 0; i < pm.npolys; ++i) pm.flags[i] = pm.areas[i] == RC_WALKABLE_AREA ? 1 : 0;
        dtNavMeshCreateParams params{};
        params.verts = pm.verts;
        params.vertCount = pm.nverts;
        params.polys = pm.polys;
        params.polyAreas = pm.areas;
        params.polyFlags = pm.flags;
        params.polyCount = pm.npolys;
        params.nvp = pm.nvp;
        params.detailMeshes = detail->meshes;
        params.detailVerts = detail->verts;
        params.detailVertsCount = detail->nverts;
        params.detailTris = detail->tris;
        params.detailTriCount = detail->ntris;
        // These limits are in world units, unlike the voxel counts in BuildRecastMesh.
        params.walkableHeight = kRecastAgentHeight;
        params.walkableRadius = 0.0f;
        params.walkableClimb = kRecastAgentClimb;
        rcVcopy(params.bmin, pm.bmin);
        rcVcopy(params.bmax, pm.bmax);
        params.cs = pm.cs;
        params.ch = pm.ch;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        QV_BENCH_CHECK(dtCreateNavMeshData(&params, &data, &size), "Detour's tile data");
        // Read before the meshes are freed, because pm refers into built. The tile data holds its
        // own copy of the rest.
        polygons = pm.npolys;
        rcFreePolyMeshDetail(detail);
        FreeRecastMesh(&built);
        mesh = dtAllocNavMesh();
        // The flag hands the tile data to the navmesh, which frees it with itself, so there is no
        // separate free here.
        QV_BENCH_CHECK(dtStatusSucceed(mesh->init(data, size, DT_TILE_FREE_DATA)), "Detour's navmesh");
        query = dtAllocNavMeshQuery();
        QV_BENCH_CHECK(dtStatusSucceed(query->init(mesh, 2048)), "Detour's query");
    }
    ~DetourMap() {
        // The query points into the navmesh and therefore goes first.
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
    DetourMap(const DetourMap&) = delete;
    DetourMap& operator=(const DetourMap&) = delete;
};
#endif

}  // namespace qv_bench_nav
