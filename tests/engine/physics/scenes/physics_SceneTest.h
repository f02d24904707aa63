// The fixture of the scene tests: the physics module with its request pools (started around each test),
// a kill height well below the scenes, and one scene that the test builds and the fixture clears.
#pragma once

#include "engine/physics/physics_TestSupport.h"
#include "engine/physics/scenes/physics_Scenes.h"

#include "engine/physics/step/qv_PhysicsStep.h"

#include <gtest/gtest.h>

namespace qv_scene {

class SceneTest : public qv_physics_test::PhysicsTest {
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

}  // namespace qv_scene
