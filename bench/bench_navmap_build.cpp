// The navigation map builder against Recast on the same triangle soup: a generated level of 100,352
// terrain triangles (224 x 224 quads of 2 units, gently rolling, in 196 tiles of 512 triangles) with 40
// buildings (solid boxes, so the ground under them goes) and their flat walkable
// roofs.
//   ours    qv_Nav_Build: gathering with the clearance test of every triangle, cover, regions of at most
//           1000 triangles, joins across the tiles' edges
//   Recast  rcMarkWalkableTriangles, rcRasterizeTriangles through rcBuildPolyMesh (cell 0.5, height 0.2,
//           the same slope limit, agent height 2.0, climb 0.2), one thread
// The outputs differ in kind (a map of references to the level's triangles against a polygon mesh made
// from voxels), so this is a budget check in one run, not a race of like against like. Each side checks
// that it found walkable ground on the terrain and on the roofs.
// Most of our time goes to the clearance test's box query of every accepted triangle (the collision
// layer's walk over the tiles and their triangles), not to the builder's own steps.
#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/substances/qv_Substances.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#ifdef QV_HAVE_RECAST
#include <recastnavigation/Recast.h>
#endif

namespace {

constexpr int kQuads = 224;
constexpr int kTile = 16;
constexpr float kCell = 2.0f;
constexpr int kBuildings = 40;
constexpr std::uint8_t kLevelOwner = 16;

float Ground(float x, float z) { return 1.5f * std::sin(x * 0.05f) * std::cos(z * 0.04f); }

void AddQuad(std::vector<float>& soup, float x0, float z0, float x1, float z1, float y00, float y01, float y10, float y11) {
    const float q[6][3] = {{x0, y00, z0}, {x0, y01, z1}, {x1, y10, z0}, {x1, y10, z0}, {x0, y01, z1}, {x1, y11, z1}};
    for (const auto& v : q) soup.insert(soup.end(), v, v + 3);
}

// Eight corners and twelve outward triangles of a box.
void AddBox(std::vector<float>& soup, const qvBox& b) {
    const float x[2] = {b.min.x, b.max.x}, y[2] = {b.min.y, b.max.y}, z[2] = {b.min.z, b.max.z};
    const auto corner = [&](int i) { return qvV3{x[i & 1], y[(i >> 1) & 1], z[(i >> 2) & 1]}; };
    const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& f : faces) {
        for (const int t : {0, 2, 3, 0, 1, 2}) {
            const qvV3 p = corner(f[t]);
            soup.insert(soup.end(), {p.x, p.y, p.z});
        }
    }
}

struct Level {
    // Per model: its world-space triangles and whether they are walkable ground.
    std::vector<std::vector<float>> models;
    std::vector<bool> walkable;
    std::size_t triangles = 0;
};

const Level& TheLevel() {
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
            const float x = 20.0f + static_cast<float>((b * 37) % 380);
            const float z = 20.0f + static_cast<float>((b * 53) % 380);
            const float base = Ground(x, z) - 2.0f;
            const qvBox box{{x, base, z}, {x + 12.0f, base + 8.0f, z + 10.0f}};
            std::vector<float> walls;
            AddBox(walls, box);
            l.models.push_back(std::move(walls));
            l.walkable.push_back(false);
            std::vector<float> roof;
            const float top = box.max.y + 0.01f;
            AddQuad(roof, box.min.x, box.min.z, box.max.x, box.max.z, top, top, top, top);
            l.models.push_back(std::move(roof));
            l.walkable.push_back(true);
        }
        for (const auto& m : l.models) l.triangles += m.size() / 9;
        return l;
    }();
    return level;
}

struct EngineLevel {
    QV::Lump* root = nullptr;
    QV::Material* ground = nullptr;
    QV::Material* wall = nullptr;
};

EngineLevel MakeEngineLevel() {
    const Level& level = TheLevel();
    EngineLevel e;
    e.ground = new QV::Material("ground");
    e.ground->mSurfaceFlags = 0x1;
    e.wall = new QV::Material("wall");
    e.root = new QV::Lump("level");
    e.root->ownerType = kLevelOwner;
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
            for (int c = 0; c < 3; ++c) face.vertices[c] = f * 3 + c;
            face.smoothing = 1;
            face.material = level.walkable[m] ? e.ground : e.wall;
        }
        qv_Model_Finalise(model, kModelFinalise_All, nullptr);
        auto* lump = new QV::Lump("tile");
        lump->SetObject(model);
        model->Release();
        lump->ownerType = kLevelOwner;
        e.root->AppendChild(lump);
    }
    return e;
}

void BM_NavMeshBuild_Engine(benchmark::State& state) {
    qv_Substance_Init();
    qv_Nav_StartUp();
    EngineLevel level = MakeEngineLevel();
    const qvNavBuildParams params = kQvNavGameBuildParams;
    std::size_t triangles = 0, regions = 0;
    for (auto _ : state) {
        qvNavMap* map = qv_Nav_Build(level.root, qv_Nav_SeedAny, qv_Nav_ProbePrecipice, &params);
        triangles = 0;
        for (const qvNavRegion& region : map->regions) {
            for (const qvNavFace& face : region.faces) triangles += face.triangles.size();
        }
        regions = map->regions.size();
        qv_Nav_Destroy(map);
    }
    QV_BENCH_CHECK(triangles > TheLevel().triangles / 2, "walkable ground on most of the terrain");
    QV_BENCH_CHECK(regions > 100, "terrain cut into regions, and the roofs");
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["regions"] = static_cast<double>(regions);
    delete level.root;
    level.ground->Release();
    level.wall->Release();
    qv_Nav_ShutDown();
    qv_Substance_Shutdown();
}
BENCHMARK(BM_NavMeshBuild_Engine)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef QV_HAVE_RECAST
void BM_NavMeshBuild_Recast(benchmark::State& state) {
    const Level& level = TheLevel();
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> walkable;
    for (std::size_t m = 0; m < level.models.size(); ++m) {
        const std::vector<float>& soup = level.models[m];
        for (std::size_t i = 0; i < soup.size() / 3; ++i) {
            verts.insert(verts.end(), {soup[i * 3], soup[i * 3 + 1], soup[i * 3 + 2]});
            tris.push_back(static_cast<int>(tris.size()));
        }
        walkable.insert(walkable.end(), soup.size() / 9, level.walkable[m] ? 1 : 0);
    }
    const int nv = static_cast<int>(verts.size() / 3), nt = static_cast<int>(tris.size() / 3);
    const float cs = 0.5f, ch = 0.2f, slope = 46.0f;
    const int height = static_cast<int>(std::ceil(2.0f / ch)), climb = static_cast<int>(std::floor(0.2f / ch));
    int polygons = 0;
    for (auto _ : state) {
        rcContext context(false);
        float bmin[3], bmax[3];
        rcCalcBounds(verts.data(), nv, bmin, bmax);
        int w = 0, h = 0;
        rcCalcGridSize(bmin, bmax, cs, &w, &h);
        rcHeightfield* solid = rcAllocHeightfield();
        rcCreateHeightfield(&context, *solid, w, h, bmin, bmax, cs, ch);
        std::vector<unsigned char> areas(static_cast<std::size_t>(nt), 0);
        rcMarkWalkableTriangles(&context, slope, verts.data(), nv, tris.data(), nt, areas.data());
        for (int t = 0; t < nt; ++t) {
            if (!walkable[static_cast<std::size_t>(t)]) areas[static_cast<std::size_t>(t)] = RC_NULL_AREA;
        }
        rcRasterizeTriangles(&context, verts.data(), nv, tris.data(), areas.data(), nt, *solid, climb);
        rcFilterLowHangingWalkableObstacles(&context, climb, *solid);
        rcFilterLedgeSpans(&context, height, climb, *solid);
        rcFilterWalkableLowHeightSpans(&context, height, *solid);
        rcCompactHeightfield* compact = rcAllocCompactHeightfield();
        rcBuildCompactHeightfield(&context, height, climb, *solid, *compact);
        rcBuildDistanceField(&context, *compact);
        rcBuildRegions(&context, *compact, 0, 8, 20);
        rcContourSet* contours = rcAllocContourSet();
        rcBuildContours(&context, *compact, 1.3f, 24, *contours);
        rcPolyMesh* mesh = rcAllocPolyMesh();
        rcBuildPolyMesh(&context, *contours, 6, *mesh);
        polygons = mesh->npolys;
        rcFreePolyMesh(mesh);
        rcFreeContourSet(contours);
        rcFreeCompactHeightfield(compact);
        rcFreeHeightField(solid);
    }
    QV_BENCH_CHECK(polygons > 100, "a polygon mesh over the terrain and the roofs");
    state.counters["polygons"] = static_cast<double>(polygons);
}
BENCHMARK(BM_NavMeshBuild_Recast)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
