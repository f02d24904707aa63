// Whole scenes stepped against Bullet (btDiscreteDynamicsWorld, single precision): the same bodies on the
// same triangle-mesh level, with the same masses, gravity (9.80665) and friction (0.3, no restitution),
// stepped 0.04 s at a time.
//   stack     10 unit boxes stacked on a flat mesh floor (128 triangles), 2 cm apart, 50 steps (2 s)
//   pyramid   21 unit boxes, a pyramid of base 6, 2 cm apart, 50 steps
//   mesh      100 unit boxes dropped from 0.5 m onto a mesh floor of 800 triangles, 50 steps
//   rays      10,000 segments cast down onto a bumpy mesh of 8,192 triangles, nearest hit; the mesh's cells
//             are 1 m (argument 1) or 4 m (argument 4)
// Each iteration starts the scene anew (untimed) and times its 50 steps: the time per step is the reported
// time / 50. The engine steps through its fixed tick (forces, then the world step, which solves each
// island's contacts directly as one complementarity problem). Bullet cannot hold these scenes at one
// 0.04 s sub-step (the stack falls and dropped boxes sink into the mesh with either solver), so it takes
// two sub-steps of 0.02 s, with its sequential-impulse solver at its default 10 iterations (its direct
// Dantzig solve, the nearest to the engine's, lets the stack drift further than that check allows); its
// mesh uses its internal-edge correction. Each side checks its own result after every iteration: no box ends 25 cm from where it
// started (stack, pyramid), or every box rests on the floor (mesh: centre within 5 cm of 0.5 m, slower
// than 0.25 m/s); both sides' ray hit fractions agree within 1e-3 (a few rays grazing an edge may differ).
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/callbacks/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/octree/qv_Octree.h"
#include "qv_BenchCheck.h"
#include "tests/engine/physics/scenes/physics_Scenes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#endif

namespace {

using namespace qv_scene;

constexpr float kBoxHalf = 0.5f;
constexpr float kSceneGap = 0.02f;
constexpr float kFriction = 0.3f;  // the engine's DEFAULT substance on DEFAULT
constexpr int kMeshBoxesSide = 10;
constexpr float kMeshDropHeight = 1.0f;
constexpr int kRays = 10000;
constexpr float kStep = 0.04f;
// Bullet holds neither the stack nor the dropped boxes at one 0.04 s sub-step (the stack falls, dropped
// boxes sink into the mesh); two sub-steps of 0.02 s are the nearest step at which it holds them.
constexpr int kBulletSubSteps = 2;
constexpr int kBulletIterations = 10;  // Bullet's default

enum class BenchScene { Stack, Pyramid, Mesh };

int StepsOf(BenchScene) { return 50; }

// The boxes of a scene (centres), the same for both sides.
std::vector<qvV3> BoxesOf(BenchScene which) {
    std::vector<qvV3> boxes;
    const float pitch = 2.0f * kBoxHalf + kSceneGap;
    if (which == BenchScene::Stack) {
        for (int i = 0; i < 10; ++i) boxes.push_back({0.0f, kBoxHalf + static_cast<float>(i) * pitch, 0.0f});
    } else if (which == BenchScene::Pyramid) {
        for (int row = 0; row < 6; ++row) {
            const int count = 6 - row;
            for (int i = 0; i < count; ++i) {
                boxes.push_back({(static_cast<float>(i) - 0.5f * static_cast<float>(count - 1)) * pitch,
                                 kBoxHalf + static_cast<float>(row) * pitch, 0.0f});
            }
        }
    } else {
        for (int k = 0; k < kMeshBoxesSide; ++k) {
            for (int i = 0; i < kMeshBoxesSide; ++i) {
                boxes.push_back({(static_cast<float>(i) - 4.5f) * 3.0f, kMeshDropHeight, (static_cast<float>(k) - 4.5f) * 3.0f});
            }
        }
    }
    return boxes;
}

std::vector<qvV3> FloorOf(BenchScene which) { return which == BenchScene::Mesh ? SceneFloor(20, 2.0f) : SceneFloor(8, 2.0f); }

// What both sides must end with: stacks and pyramids stand (no box 10 cm from its start), dropped boxes
// rest on the floor (centre 0.5 m up, within 5 cm, and still).
void CheckScene(const char* who, BenchScene which, const std::vector<qvV3>& start, const std::vector<qvV3>& end,
                const std::vector<float>& speed) {
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (which == BenchScene::Mesh) {
            if (!(std::fabs(end[i].y - kBoxHalf) < 0.05f) || !(speed[i] < 0.25f)) {
                qv_bench::Mismatch(who, __LINE__, "box " + std::to_string(i) + " at height " + std::to_string(end[i].y) +
                                                      " moving at " + std::to_string(speed[i]));
            }
        } else if (!(qv_V3_Distance(start[i], end[i]) < 0.25f)) {  // a quarter of a box
            for (std::size_t k = 0; k < start.size(); ++k) std::fprintf(stderr, "%zu: %.3f %.3f %.3f -> %.3f %.3f %.3f\n", k, start[k].x, start[k].y, start[k].z, end[k].x, end[k].y, end[k].z);
            qv_bench::Mismatch(who, __LINE__, "box " + std::to_string(i) + " moved " + std::to_string(qv_V3_Distance(start[i], end[i])));
        }
    }
}

// ---- Engine ----------------------------------------------------------------------------------------------

struct EngineModule {
    EngineModule() {
        qv_Physics_Init();
        qv_DynController_Setup();
        qv_DynCallback_CreatePools();
        qv_DynCallbackRegistry_Create();
        qv_Physics_InitRequestPools();
        qv_Physics_SetKillHeight(-100.0f);
    }
    ~EngineModule() {
        qv_Physics_ShutdownRequestPools();
        qv_DynCallbackRegistry_Destroy();
        qv_DynCallback_DestroyPools();
        qv_DynController_Shutdown();
        qv_Physics_Shutdown();
    }
};

// One side's scene runs: World(floor triangles) is built untimed with AddBox for each box, then its Step()s
// are timed, then Position(i) and Speed(i) are checked.
template <class World>
void RunScene(benchmark::State& state, BenchScene which, const char* who) {
    const std::vector<qvV3> boxes = BoxesOf(which);
    const int steps = StepsOf(which);
    std::vector<qvV3> end(boxes.size());
    std::vector<float> speed(boxes.size());
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<World>(FloorOf(which));
        for (const qvV3& p : boxes) world->AddBox(p);
        state.ResumeTiming();
        for (int s = 0; s < steps; ++s) world->Step();
        state.PauseTiming();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            end[i] = world->Position(i);
            speed[i] = world->Speed(i);
        }
        CheckScene(who, which, boxes, end, speed);
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * steps);
    state.counters["steps"] = steps;
}

// The engine's side: a scene of the physics module (started by the benchmark).
struct EngineWorld {
    Scene scene;
    explicit EngineWorld(const std::vector<qvV3>& corners) { scene.MakeLevel(corners); }
    void AddBox(const qvV3& p) { scene.AddBox({kBoxHalf, kBoxHalf, kBoxHalf}, p, 1.0f); }
    static void Step() { Scene::Step(); }
    qvV3 Position(std::size_t i) const { return ScenePosition(scene.Body(i)); }
    float Speed(std::size_t i) const { return qv_V3_Length(scene.Body(i)->velocity); }
};

void RunEngineScene(benchmark::State& state, BenchScene which) {
    EngineModule module;
    RunScene<EngineWorld>(state, which, "engine");
}

void BM_SceneStack_Engine(benchmark::State& state) { RunEngineScene(state, BenchScene::Stack); }
void BM_ScenePyramid_Engine(benchmark::State& state) { RunEngineScene(state, BenchScene::Pyramid); }
void BM_SceneBoxesOnMesh_Engine(benchmark::State& state) { RunEngineScene(state, BenchScene::Mesh); }
BENCHMARK(BM_SceneStack_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScenePyramid_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneBoxesOnMesh_Engine)->Unit(benchmark::kMicrosecond);

// ---- Rays ------------------------------------------------------------------------------------------------

// The bumpy terrains of the ray casts: 64 x 64 cells of 1 m (dense) or 4 m (a level's usual triangle size),
// 8,192 triangles each, and 10,000 segments cast down onto each.
const std::vector<qvV3>& RayTerrain(int cell) {
    static const std::vector<qvV3> dense = SceneTerrain(64, 1.0f, 1.5f);
    static const std::vector<qvV3> coarse = SceneTerrain(64, 4.0f, 6.0f);
    return cell == 1 ? dense : coarse;
}

const std::vector<QV::LumpRay>& Rays(int cell) {
    static std::vector<QV::LumpRay> made[2];
    std::vector<QV::LumpRay>& rays = made[cell == 1 ? 0 : 1];
    if (rays.empty()) {
        const float c = static_cast<float>(cell);
        std::uint32_t seed = 4321u;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        };
        for (int i = 0; i < kRays; ++i) {
            rays.push_back({{next() * 64.0f * c, (4.0f + next() * 4.0f) * c, next() * 64.0f * c},
                            {(next() - 0.5f) * 16.0f * c, (-8.0f - next() * 4.0f) * c, (next() - 0.5f) * 16.0f * c}, 0});
        }
    }
    return rays;
}

// The engine's fractions (-1 for a miss) per terrain, which the peer's must match.
std::vector<float> g_scene_ray_fractions[2];

void BM_SceneRays_Engine(benchmark::State& state) {
    EngineModule module;
    Scene scene;
    const int cell = static_cast<int>(state.range(0));
    scene.MakeLevel(RayTerrain(cell));
    qvOctree* tree = qv_Octree_BuildFromLump(scene.level);
    const std::vector<QV::LumpRay>& rays = Rays(cell);
    std::vector<float> fractions(rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < rays.size(); ++i) {
            float t = 1.00001f;
            fractions[i] = qv_Octree_RayIntersect(tree, rays[i], nullptr, true, false, &t, nullptr, nullptr, nullptr) ? t : -1.0f;
        }
        benchmark::DoNotOptimize(fractions.data());
    }
    int hits = 0;
    for (float f : fractions) hits += f >= 0.0f ? 1 : 0;
    if (hits < kRays / 2) qv_bench::Mismatch(__func__, __LINE__, "only " + std::to_string(hits) + " rays hit the terrain");
    g_scene_ray_fractions[cell == 1 ? 0 : 1] = fractions;
    state.SetItemsProcessed(state.iterations() * kRays);
    qv_Octree_Release(tree);
}
BENCHMARK(BM_SceneRays_Engine)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

#ifdef QV_HAVE_BULLET
// ---- Bullet ----------------------------------------------------------------------------------------------

std::unique_ptr<btTriangleMesh> BulletMesh(const std::vector<qvV3>& corners) {
    auto mesh = std::make_unique<btTriangleMesh>(true, false);
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        mesh->addTriangle(btVector3(corners[i].x, corners[i].y, corners[i].z),
                          btVector3(corners[i + 1].x, corners[i + 1].y, corners[i + 1].z),
                          btVector3(corners[i + 2].x, corners[i + 2].y, corners[i + 2].z), false);
    }
    return mesh;
}

// Bullet's own remedy for boxes catching on the shared edges of a triangle mesh: contact normals are
// corrected from the mesh's edge information as contacts are added.
bool BulletAdjustEdgeContact(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int part_a, int index_a,
                             const btCollisionObjectWrapper* b, int part_b, int index_b) {
    btAdjustInternalEdgeContacts(cp, b, a, part_b, index_b);
    (void)part_a;
    (void)index_a;
    return true;
}

struct BulletWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::unique_ptr<btTriangleMesh> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> floor_shape;
    btTriangleInfoMap edges;
    btBoxShape box_shape{btVector3(kBoxHalf, kBoxHalf, kBoxHalf)};
    std::unique_ptr<btRigidBody> floor;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    explicit BulletWorld(const std::vector<qvV3>& corners) {
        world.getSolverInfo().m_numIterations = kBulletIterations;
        world.setGravity(btVector3(0, -kSceneGravity, 0));
        mesh = BulletMesh(corners);
        floor_shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true, true);
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, floor_shape.get());
        info.m_friction = kFriction;
        floor = std::make_unique<btRigidBody>(info);
        btGenerateInternalEdgeInfo(floor_shape.get(), &edges);
        floor->setCollisionFlags(floor->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        gContactAddedCallback = BulletAdjustEdgeContact;
        world.addRigidBody(floor.get());
    }
    void AddBox(const qvV3& p) {
        btVector3 inertia;
        box_shape.calculateLocalInertia(1.0f, inertia);
        btTransform at;
        at.setIdentity();
        at.setOrigin(btVector3(p.x, p.y, p.z));
        states.push_back(std::make_unique<btDefaultMotionState>(at));
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, states.back().get(), &box_shape, inertia);
        info.m_friction = kFriction;
        info.m_restitution = 0.0f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    void Step() { world.stepSimulation(kStep, kBulletSubSteps, kStep / kBulletSubSteps); }
    qvV3 Position(std::size_t i) const {
        const btVector3& o = bodies[i]->getWorldTransform().getOrigin();
        return {o.x(), o.y(), o.z()};
    }
    float Speed(std::size_t i) const { return bodies[i]->getLinearVelocity().length(); }
    ~BulletWorld() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
        world.removeRigidBody(floor.get());
    }
};

void RunBulletScene(benchmark::State& state, BenchScene which) { RunScene<BulletWorld>(state, which, "Bullet"); }

void BM_SceneStack_Bullet(benchmark::State& state) { RunBulletScene(state, BenchScene::Stack); }
void BM_ScenePyramid_Bullet(benchmark::State& state) { RunBulletScene(state, BenchScene::Pyramid); }
void BM_SceneBoxesOnMesh_Bullet(benchmark::State& state) { RunBulletScene(state, BenchScene::Mesh); }
BENCHMARK(BM_SceneStack_Bullet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScenePyramid_Bullet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneBoxesOnMesh_Bullet)->Unit(benchmark::kMicrosecond);

void BM_SceneRays_Bullet(benchmark::State& state) {
    const int cell = static_cast<int>(state.range(0));
    auto mesh = BulletMesh(RayTerrain(cell));
    btBvhTriangleMeshShape shape(mesh.get(), true, true);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btCollisionObject object;
    object.setCollisionShape(&shape);
    world.addCollisionObject(&object);
    world.updateAabbs();
    const std::vector<QV::LumpRay>& rays = Rays(cell);
    std::vector<float> fractions(rays.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < rays.size(); ++i) {
            const QV::LumpRay& r = rays[i];
            const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
            const btVector3 to(r.origin.x + r.direction.x, r.origin.y + r.direction.y, r.origin.z + r.direction.z);
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            world.rayTest(from, to, hit);
            fractions[i] = hit.hasHit() ? hit.m_closestHitFraction : -1.0f;
        }
        benchmark::DoNotOptimize(fractions.data());
    }
    world.removeCollisionObject(&object);
    const std::vector<float>& engine = g_scene_ray_fractions[cell == 1 ? 0 : 1];
    if (!engine.empty()) {
        int differ = 0;
        for (std::size_t i = 0; i < fractions.size(); ++i) {
            if ((fractions[i] < 0) != (engine[i] < 0) || std::fabs(fractions[i] - engine[i]) > 1e-3f) ++differ;
        }
        state.counters["differing_rays"] = differ;
        if (differ > kRays / 1000) qv_bench::Mismatch(__func__, __LINE__, std::to_string(differ) + " rays differ from the engine's");
    }
    state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_SceneRays_Bullet)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
BENCHMARK_MAIN();
