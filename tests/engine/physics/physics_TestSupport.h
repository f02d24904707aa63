// Shared by the physics tests: the physics module, the dynamics controller and the pending-callback
// registry set up around each test (with an action-replay recorder, so replay records can be checked),
// and small lumps with box shapes built by the test.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/replay/replay_TestSupport.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/callbacks/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv_physics_test {

class PhysicsTest : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        qv_Physics_Init();
        ASSERT_EQ(qv_DynController_Setup(), 0);
        ASSERT_EQ(qv_DynCallback_CreatePools(), 0);
        ASSERT_EQ(qv_DynCallbackRegistry_Create(), 0);
        world = qv_Physics_GetDefaultWorld();
    }
    void TearDown() override {
        for (QV::Lump* lump : lumps) {
            if (lump->physicsObject) {
                qv_Physics_RemoveFromWorld(lump, ~0u);
                if (lump->physicsObject && lump->physicsObject->parentLump) qv_Physics_Unjoin(lump);
            }
        }
        for (auto it = lumps.rbegin(); it != lumps.rend(); ++it) {
            QV::Lump* lump = *it;
            if (lump->physicsObject) qv_Lump_DestroyPhysics(lump, true);
            delete lump;
        }
        lumps.clear();
        qv_DynCallbackRegistry_Destroy();
        qv_DynCallback_DestroyPools();
        qv_DynController_Shutdown();
        qv_Physics_Shutdown();
        ReplayTest::TearDown();
    }

    // A lump (numbered) with a body holding a unit box shape (or no shape).
    QV::Lump* BodyLump(std::uint32_t number = 0, bool with_shape = true) {
        auto* lump = new QV::Lump("body");
        lump->lumpNumber = number;
        lumps.push_back(lump);
        qvShape* shape = nullptr;
        if (with_shape) {
            qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
            shape = qv_Shape_CreateFromForm(box);
            box->Release();  // the shape holds it now
            shape->UpdateBounds(false);
        }
        qv_Lump_CreatePhysicsForShape(lump, shape);
        if (shape) shape->Release();  // the body holds its own reference
        return lump;
    }
    static qvPhysicsObject* Body(QV::Lump* lump) { return lump->physicsObject; }

    qvPhysicsWorld* world = nullptr;
    std::vector<QV::Lump*> lumps;
};

// The same with the request and force pools, which stepping and forces need; the bodies' forces and
// requests go back to them before the module shuts down.
class PhysicsWithRequestsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
    }
    void TearDown() override {
        for (QV::Lump* lump : lumps) {
            if (lump->physicsObject) {
                qv_Physics_RemoveAllForces(lump);
                qv_Physics_FreeRequests(lump);
            }
        }
        PhysicsTest::TearDown();
        qv_Physics_ShutdownRequestPools();
    }
};

}  // namespace qv_physics_test
