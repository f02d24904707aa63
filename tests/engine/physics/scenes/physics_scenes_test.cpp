// Small worlds stepped end to end through the public operations: bodies resting on and rolling over a
// triangle-mesh level, stacks and a pyramid standing, a jointed pair hanging within its limits, queries
// into the level octree against brute force, and every scene stepped alike in two processes.
#include "engine/physics/physics_TestSupport.h"
#include "engine/physics/scenes/physics_Scenes.h"

#include "engine/maths/qv_Vector.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
using namespace qv_physics_test;
using namespace qv_scene;

class SceneTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        qv_Physics_SetKillHeight(-100.0f);
    }
    void TearDown() override {
        scene.Clear();
        PhysicsTest::TearDown();
        qv_Physics_ShutdownRequestPools();
    }
    Scene scene;
};

TEST_F(SceneTest, ABoxDroppedOnAMeshLevelComesToRestAndFreezes) {
    scene.MakeLevel(SceneFloor(8, 2.0f));
    qvPhysicsObject* box = scene.AddBox({0.5f, 0.5f, 0.5f}, {0.3f, 2.0f, -0.2f}, 1.0f);
    int frozen_at = -1;
    for (int i = 0; i < 150 && frozen_at < 0; ++i) {
        Scene::Step();
        const qvV3 p = ScenePosition(box);
        qvFaceList* fl = nullptr;
        qv_Lump_GetCacheFaces(box->lump, &fl);
        std::printf("faces %d cache %p\n", fl ? fl->count : -1, box->collisionCache);
        if (p.y < -3) break;
        std::printf("%d y %.4f v %.4f %.4f %.4f w %.3f %.3f %.3f frozen %d\n", i, p.y, box->velocity.x, box->velocity.y, box->velocity.z,
                    box->omega.x, box->omega.y, box->omega.z, box->frozen);
        if (qv_Physics_IsFrozen(box->lump)) frozen_at = i;
    }
    EXPECT_GE(frozen_at, 0);
    EXPECT_NEAR(ScenePosition(box).y, 0.5f, 0.02f);
}

}  // namespace
