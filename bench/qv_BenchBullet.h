// Bullet's side of the vehicle benchmarks: a discrete dynamics world with the default collision set-up,
// a ray caster for ray-cast vehicles, and a static triangle-mesh floor made from the scene's corners
// (three a triangle), under the scene's gravity.
#pragma once

#ifdef QV_HAVE_BULLET

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

struct BenchBulletWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btDefaultVehicleRaycaster raycaster{&world};
    std::unique_ptr<btTriangleMesh> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> floorShape;
    std::unique_ptr<btRigidBody> floor;

    BenchBulletWorld(const std::vector<qvV3>& corners, float gravity) {
        world.setGravity(btVector3(0, -gravity, 0));
        mesh = std::make_unique<btTriangleMesh>(true, false);
        for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
            mesh->addTriangle(btVector3(corners[i].x, corners[i].y, corners[i].z),
                              btVector3(corners[i + 1].x, corners[i + 1].y, corners[i + 1].z),
                              btVector3(corners[i + 2].x, corners[i + 2].y, corners[i + 2].z), false);
        }
        floorShape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true, true);
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, floorShape.get());
        floor = std::make_unique<btRigidBody>(info);
        world.addRigidBody(floor.get());
    }
    ~BenchBulletWorld() { world.removeRigidBody(floor.get()); }
    BenchBulletWorld(const BenchBulletWorld&) = delete;
    BenchBulletWorld& operator=(const BenchBulletWorld&) = delete;
};

#endif
