// Shared by the physics tests: the physics module, the dynamics controller and the pending-callback
// registry set up around each test (with an action-replay recorder, so replay records can be checked),
// small lumps with box shapes built by the test, the request pools for tests that push bodies, and joint
// limits made in code.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/replay/replay_TestSupport.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <initializer_list>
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
    // A lump (unplaced) with a body whose shape holds the forms, each derived here; the shape takes over
    // the caller's reference on each.
    QV::Lump* FormsLump(std::initializer_list<qvForm*> forms) {
        qvShape* shape = new qvShape();
        for (qvForm* form : forms) {
            qv_Form_UpdateDerived(form);
            shape->AppendForm(form);
            form->Release();
        }
        shape->UpdateBounds(false);
        auto* lump = new QV::Lump("form");
        lumps.push_back(lump);
        qv_Lump_CreatePhysicsForShape(lump, shape);
        shape->Release();  // the body holds its own reference
        return lump;
    }
    static qvPhysicsObject* Body(QV::Lump* lump) { return lump->physicsObject; }
    // Unhooks every body from the active trees a test built by hand, so that tear-down does not walk them.
    void ClearActiveLinks() {
        for (QV::Lump* lump : lumps) {
            qvPhysicsObject* body = Body(lump);
            body->activeParent = body->activeFirstChild = body->activeNext = nullptr;
        }
    }

    qvPhysicsWorld* world = nullptr;
    std::vector<QV::Lump*> lumps;
};

// For tests that push bodies: the motion request pools set up around each test, and every body's forces
// and pending requests dropped before the bodies go.
class DrivenPhysicsTest : public PhysicsTest {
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

// A limit of the given kind put at the head of the joint's list (the joint frees it).
inline qvPhysicsJointLimit* AddJointLimit(qvPhysicsJoint* joint, std::int32_t kind) {
    auto* limit = static_cast<qvPhysicsJointLimit*>(qv_Mem_Alloc(sizeof(qvPhysicsJointLimit), QV_MEM_ZERO));
    limit->kind = kind;
    limit->joint = joint;
    limit->next = joint->limits;
    joint->limits = limit;
    return limit;
}

// A shape that says when it is deleted (the last body or form that holds it lets it go).
struct WatchedShape : qvShape {
    explicit WatchedShape(bool* gone) : gone(gone) {}
    ~WatchedShape() override { *gone = true; }
    bool* gone;
};

}  // namespace qv_physics_test
