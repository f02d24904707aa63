// The level's ground height, the question the route graph and the accessories' ground points ask: 1 million
// random points over a level of 500 ground boxes (a 25 x 20 grid of 8 x 8 blocks with 2-unit gaps between
// them, each from y -10 up to its own top between 0 and 5) answered by CGameTrack::GetGroundHeight on the
// loaded level (its ground boxes and its octree ray cast), against Bullet's btCollisionWorld::rayTest
// casting the same vertical ray up from each point through a btBvhTriangleMeshShape of the same 6,000
// triangles. Nothing lies above a block and no point lies below one, so a ray up from a point hits exactly
// when the point is inside a block, at its top: both sides must count the points the scene counts and sum
// the same heights. A million points take seconds on either side: one timed pass each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/qv_BenchCheck.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/substances/qv_Substances.h"
#include "game/levels/CGameTrack.h"

#if defined(QV_HAVE_BULLET)
#include <btBulletCollisionCommon.h>
#endif

namespace {

constexpr int kColumns = 25;
constexpr int kRows = 20;
constexpr float kBlock = 8.0f;
constexpr float kPitch = 10.0f;
constexpr float kBottom = -10.0f;
constexpr int kPoints = 1000000;
// Where the rays stop: well above the highest top.
constexpr float kRayTop = 100.0f;
// The height sums may differ in the last bits of single-precision hits.
constexpr double kSumTolerance = 1e-3;

// No point lies this close to a block's side or top: Bullet's triangle test takes rays a little beyond a
// triangle's edge, or starting a little above its plane, as hits, the engine's does not, and neither
// answer is wrong there.
constexpr float kEdgeClearance = 0.01f;

// Near a side of the cell's block or of the next cell's (the gap lies between them).
bool NearSide(float v, float lo, float hi) {
    return std::abs(v - lo) < kEdgeClearance || std::abs(v - hi) < kEdgeClearance || std::abs(v - (lo + kPitch)) < kEdgeClearance;
}

float TopOf(int column, int row) { return static_cast<float>((column * 7 + row * 13) % 11) * 0.5f; }

qvBox BlockOf(int column, int row) {
    const float x = static_cast<float>(column) * kPitch;
    const float z = static_cast<float>(row) * kPitch;
    return {{x, kBottom, z}, {x + kBlock, TopOf(column, row), z + kBlock}};
}

QV::Material* FindMaterial(const char* name, const QV::ModelContext*) {
    QV::Material* material = qv_Material_Find(name);
    if (material) material->AddRef();
    return material;
}

struct Scene {
    Scene() {
        char pattern[] = "/tmp/qv_bench_ground_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
        if (folder.empty() || chdir(folder.c_str()) != 0) std::abort();
        qv_File_Init();
        qv_GraphicsData_Startup();
        qv_ModelFile_SetMaterialLoader(FindMaterial);
        if (qv_Dynamics_Startup() != 0 || qv_DynPool_CreateRoot() != 0) std::abort();
        WriteLevel();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        if (qv_Content_AddLooseFolder(folder.c_str(), "", true, 1) != 0) std::abort();
        track.SetLevelPath("Blocks/");
        track.SetLumpName("ground");
        if (!track.LoadLevelLump() || track.GetGroundBoxes().size() != kColumns * kRows) std::abort();
        MakePoints();
    }
    ~Scene() {
        track.Unload();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void WriteLevel() {
        std::filesystem::create_directories("Blocks");
        qvSubstanceDesc description{};
        description.density = 1000.0f;
        description.flags = 1;  // ground
        description.name = "BENCH_GROUND";
        QV::Material* ground = QV::Material::MaterialWithColour("bench_ground", 0xFF00FF00u);
        ground->mSubstance = qv_Substance_Add(description);
        QV::Lump level("blocks");
        for (int column = 0; column < kColumns; ++column) {
            for (int row = 0; row < kRows; ++row) {
                auto* lump = new QV::Lump(("block" + std::to_string(column * kRows + row)).c_str());
                QV::Model* model = qv_Model_CreateBox(lump->GetName(), BlockOf(column, row), 0, ground);
                lump->SetObject(model);
                model->Release();
                level.AppendChild(lump);
            }
        }
        if (level.SaveFile("Blocks/ground", 2, 0) != 0) std::abort();
    }

    void MakePoints() {
        std::uint32_t seed = 12345;
        auto next = [&seed](float lo, float hi) {
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
        };
        points.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const qvV3 p{next(0.0f, kColumns * kPitch), next(kBottom + kEdgeClearance, 6.0f), next(0.0f, kRows * kPitch)};
            const int column = static_cast<int>(p.x / kPitch);
            const int row = static_cast<int>(p.z / kPitch);
            const qvBox block = BlockOf(column, row);
            if (NearSide(p.x, block.min.x, block.max.x) || NearSide(p.z, block.min.z, block.max.z) ||
                std::abs(p.y - block.max.y) < kEdgeClearance) {
                --i;
                continue;
            }
            points.push_back(p);
            if (p.x < block.max.x && p.z < block.max.z && p.y < block.max.y) {
                ++expectedHits;
                expectedSum += block.max.y;
            }
        }
    }

    std::string folder;
    CGameTrack track;
    std::vector<qvV3> points;
    int expectedHits = 0;
    double expectedSum = 0.0;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void CheckResult(const Scene& s, int hits, double sum) {
    QV_BENCH_CHECK_EQ(hits, s.expectedHits, "ground hits");
    QV_BENCH_CHECK(std::abs(sum - s.expectedSum) <= kSumTolerance * static_cast<double>(s.expectedHits), "ground height sum");
}

void BM_GroundHeight_Engine(benchmark::State& state) {
    Scene& s = TheScene();
    int hits = 0;
    double sum = 0.0;
    for (auto _ : state) {
        hits = 0;
        sum = 0.0;
        for (const qvV3& p : s.points) {
            float height = 0.0f;
            if (s.track.GetGroundHeight(p, &height, nullptr)) {
                ++hits;
                sum += height;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    CheckResult(s, hits, sum);
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_GroundHeight_Engine)->Unit(benchmark::kMillisecond)->Iterations(1);

#if defined(QV_HAVE_BULLET)
// The 12 triangles of each block, as the box model has them (two per side).
void AddBlockTriangles(btTriangleMesh& mesh, const qvBox& b) {
    const btVector3 c[8] = {{b.min.x, b.min.y, b.min.z}, {b.max.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.min.z},
                            {b.min.x, b.max.y, b.min.z}, {b.min.x, b.min.y, b.max.z}, {b.max.x, b.min.y, b.max.z},
                            {b.max.x, b.max.y, b.max.z}, {b.min.x, b.max.y, b.max.z}};
    const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    for (const auto& f : faces) {
        mesh.addTriangle(c[f[0]], c[f[1]], c[f[2]]);
        mesh.addTriangle(c[f[0]], c[f[2]], c[f[3]]);
    }
}

void BM_GroundHeight_Bullet(benchmark::State& state) {
    Scene& s = TheScene();
    btTriangleMesh mesh;
    for (int column = 0; column < kColumns; ++column) {
        for (int row = 0; row < kRows; ++row) AddBlockTriangles(mesh, BlockOf(column, row));
    }
    btBvhTriangleMeshShape shape(&mesh, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    world.addCollisionObject(&object);
    world.updateAabbs();
    int hits = 0;
    double sum = 0.0;
    for (auto _ : state) {
        hits = 0;
        sum = 0.0;
        for (const qvV3& p : s.points) {
            const btVector3 from(p.x, p.y, p.z), to(p.x, kRayTop, p.z);
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            world.rayTest(from, to, hit);
            // A vertical ray grazing a block's side may report the side: the ground is the top.
            if (hit.hasHit() && std::abs(hit.m_hitNormalWorld.y()) > 0.5f) {
                ++hits;
                sum += hit.m_hitPointWorld.y();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    CheckResult(s, hits, sum);
    state.SetItemsProcessed(state.iterations() * kPoints);
    world.removeCollisionObject(&object);
}
BENCHMARK(BM_GroundHeight_Bullet)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
