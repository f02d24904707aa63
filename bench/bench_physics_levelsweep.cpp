// One tick of level sweeps: 500 bodies (250 spheres of radius 0.5, 250 unit boxes), each moving along
// its own straight path over a 20,000-triangle bumpy terrain, against Bullet's
// btCollisionWorld::convexSweepTest over a btBvhTriangleMeshShape of the same triangles.
//   Engine  per body, the collision cache gathered from the level (a lump holding the terrain model under
//           a level octree built beforehand) over the body's swept box, then qv_Body_WorldContactPass over
//           those faces: the same work as Bullet's, whose BVH is built beforehand too and queried inside
//           the timed loop
//   EngineCachedFaces  the world pass alone over caches gathered before the timed loop (a cache stays
//           valid while the body stays inside the region it was gathered for, so most ticks pay this)
//   Bullet  convexSweepTest per body with the sphere or box shape, closest hit
// Both sides report, per body, whether it meets the terrain during the step and the fraction of the first
// contact (the engine's face-vertex contacts, sorted at 10 + t, count as t). Bullet's box carries a 0.04
// rounding margin, so the fractions are compared within 0.1, and bodies that only graze may differ: at
// least 97% of the bodies must agree on meeting the terrain.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "qv_BenchCheck.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif

namespace {

constexpr int kQuads = 100;  // 2 x 100 x 100 = 20,000 triangles, 1 m cells
constexpr int kBodies = 500;
constexpr float kRadius = 0.5f;
constexpr float kNoHit = 100.0f;

float TerrainHeight(float x, float z) { return 0.4f * std::sin(0.7f * x) * std::cos(0.5f * z) + 0.2f * std::sin(1.3f * z); }

std::vector<qvV3> TerrainTriangles() {
    std::vector<qvV3> corners;
    const auto p = [](int i, int k) {
        const float x = static_cast<float>(i), z = static_cast<float>(k);
        return qvV3{x, TerrainHeight(x, z), z};
    };
    for (int k = 0; k < kQuads; ++k) {
        for (int i = 0; i < kQuads; ++i) {
            // Wound so that the normals face up (+y).
            corners.insert(corners.end(), {p(i, k), p(i, k + 1), p(i + 1, k + 1), p(i, k), p(i + 1, k + 1), p(i + 1, k)});
        }
    }
    return corners;
}

struct Path {
    qvV3 from, to;
    bool sphere;
};

std::vector<Path> BodyPaths() {
    std::vector<Path> paths;
    for (int i = 0; i < kBodies; ++i) {
        const float x = 2.0f + static_cast<float>(i % 25) * 4.0f;
        const float z = 2.0f + static_cast<float>(i / 25) * 4.5f;
        const float y = 1.8f + 0.1f * static_cast<float>(i % 5);
        const float drop = 0.6f + 0.25f * static_cast<float>(i % 7);
        paths.push_back({{x, y, z}, {x + 0.3f, y - drop, z - 0.2f}, (i & 1) == 0});
    }
    return paths;
}

qvFace FaceOf(const qvV3& a, const qvV3& b, const qvV3& c) {
    qvFace face;
    std::memset(&face, 0, sizeof(face));
    const qvV3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
    qvV3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    n.Normalise();
    face.normal = n;
    face.planeDistance = n.x * a.x + n.y * a.y + n.z * a.z;
    face.vertices[0] = a;
    face.vertices[1] = b;
    face.vertices[2] = c;
    return face;
}

// The box of the path grown by the body's size and a margin: the region a cache is gathered over.
qvBox SweptBox(const Path& path) {
    const float grow = kRadius + 0.5f;
    return {{std::min(path.from.x, path.to.x) - grow, std::min(path.from.y, path.to.y) - grow,
             std::min(path.from.z, path.to.z) - grow},
            {std::max(path.from.x, path.to.x) + grow, std::max(path.from.y, path.to.y) + grow,
             std::max(path.from.z, path.to.z) + grow}};
}

// The faces whose bounds meet the swept box (a plain walk, for the caches gathered before timing).
void GatherFaces(const std::vector<qvV3>& corners, const Path& path, qvFaceList* list) {
    const qvBox box = SweptBox(path);
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        const qvV3* v = &corners[t];
        const qvBox fb = {{std::min({v[0].x, v[1].x, v[2].x}), std::min({v[0].y, v[1].y, v[2].y}),
                           std::min({v[0].z, v[1].z, v[2].z})},
                          {std::max({v[0].x, v[1].x, v[2].x}), std::max({v[0].y, v[1].y, v[2].y}),
                           std::max({v[0].z, v[1].z, v[2].z})}};
        if (fb.max.x < box.min.x || fb.min.x > box.max.x || fb.max.y < box.min.y || fb.min.y > box.max.y ||
            fb.max.z < box.min.z || fb.min.z > box.max.z)
            continue;
        qv_FaceList_Append(list, FaceOf(v[0], v[1], v[2]));
    }
}

// The terrain as the game holds a level: one lump carrying the model, under a root with a level octree.
QV::Lump* LevelLump(const std::vector<qvV3>& corners) {
    qv_Octree_InstallLumpHooks();
    const int faces = static_cast<int>(corners.size() / 3);
    QV::Model* model = qv_Model_Create(faces * 3, faces, nullptr, "terrain", 0);
    for (int i = 0; i < faces * 3; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = corners[static_cast<std::size_t>(i)];
    for (int f = 0; f < faces; ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = f * 3 + c;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    auto* level = new QV::Lump("level");
    auto* part = new QV::Lump("terrain");
    part->SetObject(model);
    model->Release();
    level->AppendChild(part);
    level->BuildOctree();
    return level;
}

qvM34 Translation(const qvV3& p) { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {p.x, p.y, p.z}}}; }

// The engine's results, kept for the peer's comparison.
std::vector<float> g_engineFractions;

// A contact within the step; one at 1 or above is a resting touch at the end (within the 0.01 skin),
// which a plain sweep does not report.
float EngineFraction(const qvPhysicsContact* contacts, int kept) {
    if (kept == 0) return kNoHit;
    float f = contacts[0].fraction;
    if (f >= 10.0f) f -= 10.0f;
    return f < 1.0f ? f : kNoHit;
}

int CountHits(const std::vector<float>& fractions) {
    return static_cast<int>(std::count_if(fractions.begin(), fractions.end(), [](float f) { return f <= 1.0f; }));
}

void RunEngineSweep(benchmark::State& state, bool gather_in_loop) {
    qv_Physics_Init();
    qv_DynController_Setup();
    qv_DynCallback_CreatePools();
    qv_DynCallbackRegistry_Create();
    const std::vector<qvV3> corners = TerrainTriangles();
    const std::vector<Path> paths = BodyPaths();

    qvForm* sphere_form = qv_Form_New(QV_FORM_SPHERE);
    sphere_form->sphere.radius = kRadius;
    qv_Form_UpdateDerived(sphere_form);
    qvForm* box_form = qv_Form_CreateBoxFromBounds({{-kRadius, -kRadius, -kRadius}, {kRadius, kRadius, kRadius}});
    qvShape* sphere_shape = qv_Shape_CreateFromForm(sphere_form);
    qvShape* box_shape = qv_Shape_CreateFromForm(box_form);
    sphere_form->Release();
    box_form->Release();
    sphere_shape->UpdateBounds(false);
    box_shape->UpdateBounds(false);

    std::vector<std::unique_ptr<QV::Lump>> lumps;
    std::vector<qvDynCache> caches(kBodies);
    std::vector<qvM34> ends(kBodies);
    for (int i = 0; i < kBodies; ++i) {
        lumps.push_back(std::make_unique<QV::Lump>("bench"));
        QV::Lump* lump = lumps.back().get();
        qv_Lump_CreatePhysicsForShape(lump, paths[i].sphere ? sphere_shape : box_shape);
        qvPhysicsObject* body = lump->physicsObject;
        body->centreOfMass = {0, 0, 0};
        body->worldMatrix = Translation(paths[i].from);
        ends[i] = Translation(paths[i].to);
        body->targetMatrix = &ends[i];
        qv_Physics_UpdateBounds(body, body, nullptr);  // the world box over the step
        caches[i] = qvDynCache{};
        caches[i].faces = qv_FaceList_Create(64, 64);
        GatherFaces(corners, paths[i], caches[i].faces);
        body->collisionCache = &caches[i];
    }
    sphere_shape->Release();
    box_shape->Release();

    QV::Lump* level = gather_in_loop ? LevelLump(corners) : nullptr;
    std::vector<qvBox> swept(kBodies);
    for (int i = 0; i < kBodies; ++i) swept[i] = SweptBox(paths[i]);
    std::vector<float> fractions(kBodies);
    qvPhysicsContact contacts[8];
    for (auto _ : state) {
        for (int i = 0; i < kBodies; ++i) {
            qvPhysicsObject* body = lumps[i]->physicsObject;
            if (gather_in_loop) {
                qv_CollisionQuery_GatherFaces(&swept[i], level, nullptr, caches[i].faces, 0, 0, 0, 0, nullptr, false);
            }
            body->touched = 0;
            fractions[i] = EngineFraction(contacts, qv_Body_WorldContactPass(body, contacts, 0));
        }
        benchmark::DoNotOptimize(fractions.data());
    }
    delete level;
    state.SetItemsProcessed(state.iterations() * kBodies);
    const int hits = CountHits(fractions);
    if (hits < kBodies / 5 || hits > kBodies - kBodies / 5)
        qv_bench::Mismatch(__func__, __LINE__, "the scene should give both hits and misses, hits: " + std::to_string(hits));
    state.counters["hits"] = hits;
    // Both ways of filling the caches must give the same contacts.
    if (g_engineFractions.empty())
        g_engineFractions = fractions;
    else if (fractions != g_engineFractions)
        qv_bench::Mismatch(__func__, __LINE__, "the caches gathered in the loop give other contacts");

    for (int i = 0; i < kBodies; ++i) {
        qvPhysicsObject* body = lumps[i]->physicsObject;
        body->collisionCache = nullptr;
        body->targetMatrix = nullptr;
        qv_FaceList_Free(caches[i].faces);
        qv_Lump_DestroyPhysics(lumps[i].get(), true);
    }
    lumps.clear();
    qv_DynCallbackRegistry_Destroy();
    qv_DynCallback_DestroyPools();
    qv_DynController_Shutdown();
    qv_Physics_Shutdown();
}
void BM_LevelSweep_Engine(benchmark::State& state) { RunEngineSweep(state, true); }
void BM_LevelSweep_EngineCachedFaces(benchmark::State& state) { RunEngineSweep(state, false); }
BENCHMARK(BM_LevelSweep_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelSweep_EngineCachedFaces)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_BULLET
void BM_LevelSweep_Bullet(benchmark::State& state) {
    const std::vector<qvV3> corners = TerrainTriangles();
    const std::vector<Path> paths = BodyPaths();
    btTriangleMesh mesh;
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        mesh.addTriangle(btVector3(corners[t].x, corners[t].y, corners[t].z),
                         btVector3(corners[t + 1].x, corners[t + 1].y, corners[t + 1].z),
                         btVector3(corners[t + 2].x, corners[t + 2].y, corners[t + 2].z));
    }
    btBvhTriangleMeshShape terrain(&mesh, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject ground;
    ground.setCollisionShape(&terrain);
    world.addCollisionObject(&ground);
    btSphereShape sphere(kRadius);
    btBoxShape box(btVector3(kRadius, kRadius, kRadius));

    std::vector<float> fractions(kBodies);
    for (auto _ : state) {
        for (int i = 0; i < kBodies; ++i) {
            const Path& p = paths[i];
            btTransform from = btTransform::getIdentity(), to = btTransform::getIdentity();
            from.setOrigin(btVector3(p.from.x, p.from.y, p.from.z));
            to.setOrigin(btVector3(p.to.x, p.to.y, p.to.z));
            btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to.getOrigin());
            if (p.sphere) {
                world.convexSweepTest(&sphere, from, to, hit);
            } else {
                world.convexSweepTest(&box, from, to, hit);
            }
            fractions[i] = hit.hasHit() ? hit.m_closestHitFraction : kNoHit;
        }
        benchmark::DoNotOptimize(fractions.data());
    }
    state.SetItemsProcessed(state.iterations() * kBodies);
    state.counters["hits"] = CountHits(fractions);

    if (!g_engineFractions.empty()) {
        int disagree = 0;
        for (int i = 0; i < kBodies; ++i) {
            const bool ours = g_engineFractions[i] <= 1.0f, theirs = fractions[i] <= 1.0f;
            if (ours != theirs) {
                ++disagree;
            } else if (ours && std::fabs(g_engineFractions[i] - fractions[i]) > 0.1f) {
                qv_bench::Mismatch(__func__, __LINE__,
                                   "body " + std::to_string(i) + ": fraction " + std::to_string(fractions[i]) +
                                       " against the engine's " + std::to_string(g_engineFractions[i]));
            }
        }
        state.counters["disagree"] = disagree;
        if (disagree > kBodies * 3 / 100)
            qv_bench::Mismatch(__func__, __LINE__, std::to_string(disagree) + " bodies disagree on meeting the terrain");
    }
    world.removeCollisionObject(&ground);
}
BENCHMARK(BM_LevelSweep_Bullet)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
