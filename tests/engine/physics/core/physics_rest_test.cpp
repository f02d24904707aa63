// Boxes, waking and freezing.
#include "physics_TestSupport.h"

#include "engine/content/model/qv_Model.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {
using namespace qv_physics_test;

// Checks how bodies are boxed, frozen and woken: a test places crates, freezes them directly, by
// island or through the flag call, then wakes one and reads the frozen fields. The collision
// margin is zeroed after the base set-up has run, so a crate's box is its bare unit cube and a gap
// written in a test is the real distance between two faces.
class RestTest : public DrivenPhysicsTest {
protected:
    void SetUp() override {
        DrivenPhysicsTest::SetUp();
        qv_Physics_SetCollisionMargin(0.0f);
    }
    // A dynamic unit crate of the default world whose centre is at height y.
    QV::Lump* Crate(std::uint32_t number, float y) {
        QV::Lump* lump = BodyLump(number);
        // The height goes into both matrices because the bounds span the start pose in the body
        // and the end pose in the lump. With y in one of them alone, a crate meant for height 10
        // would get a box reaching from about 0 to 10.
        lump->localMatrix.m[3][1] = y;
        Body(lump)->worldMatrix.m[3][1] = y;
        qv_Physics_AddToWorld(world, lump, nullptr, nullptr, kQvPhysDynamic);
        qv_Physics_UpdateBounds(Body(lump), Body(lump), nullptr);
        return lump;
    }
};

TEST_F(RestTest, BoundsCoverStartAndEndPosesAndChildren) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, kQvPhysDynamic), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    // The unit box reaches 0.5 each way, so with the margin of 0.015 x runs from 0 - 0.515 at the
    // start pose to 2 + 0.515 at the end pose. The child at height 5 lifts the hierarchy's top to
    // 5.515.
    parent->localMatrix.m[3][0] = 2.0f;  // the proposed end pose
    Body(child)->worldMatrix.m[3][1] = 5.0f;
    child->localMatrix.m[3][1] = 5.0f;
    qv_Physics_SetCollisionMargin(0.015f);
    // Must come before the update: the extents read at the end are gathered while bounds are
    // computed, and would otherwise still hold the range of earlier boxes.
    qv_Physics_ResetXExtents();
    EXPECT_EQ(qv_Physics_UpdateBounds(Body(parent), Body(parent), nullptr), nullptr);
    EXPECT_NEAR(Body(parent)->worldBounds.min.x, -0.515f, 1e-6f);
    EXPECT_NEAR(Body(parent)->worldBounds.max.x, 2.515f, 1e-6f);
    EXPECT_NEAR(Body(parent)->hierarchyBounds.max.y, 5.515f, 1e-6f);
    float largest, smallest;
    qv_Physics_GetXExtents(&largest, &smallest);
    EXPECT_NEAR(largest, 2.515f, 1e-6f);
    EXPECT_NEAR(smallest, -0.515f, 1e-6f);
}

TEST_F(RestTest, AWakingCrateWakesTheFrozenCrateRestingOnIt) {
    struct Case {
        float gap;
        bool wakes;
    };
    for (const Case c : {Case{0.02f, true}, Case{0.03f, false}}) {
        SCOPED_TRACE(c.gap);
        QV::Lump* below = Crate(static_cast<std::uint32_t>(lumps.size() * 10), 0.0f);
        // The lower crate's top is at 0.5 and the upper one's bottom at 0.5 + gap, so the two
        // cases put the waking reach between 0.02 and 0.03.
        QV::Lump* above = Crate(static_cast<std::uint32_t>(lumps.size() * 10 + 1), 1.0f + c.gap);
        qv_Physics_Freeze(Body(below));
        qv_Physics_Freeze(Body(above));
        qv_Physics_Wake(world->active, Body(below));
        EXPECT_EQ(Body(below)->frozen, 0);
        EXPECT_EQ(Body(above)->frozen, c.wakes ? 0 : 1);
        // Both crates leave the world before the next case, whose pair stands in the same place
        // and would otherwise meet them.
        qv_Physics_RemoveFromWorld(below, ~0u);
        qv_Physics_RemoveFromWorld(above, ~0u);
    }
}

TEST_F(RestTest, NestedWakesAreQueuedAndFullyLockedBodiesStayFrozen) {
    static std::vector<int> order;
    order.clear();
    // Static because a member function of a local class cannot use the automatic variables of the
    // function around it.
    static qvPhysicsObject* inner = nullptr;
    struct WakeDelegate : qvIDynSimpleObjectDelegate {
        int id = 0;
        void OnWoken(qvPhysicsObject* body) override {
            order.push_back(id);
            if (id == 1 && inner) qv_Physics_Wake(body->world->active, inner);  // a wake inside a wake
            if (id == 1) order.push_back(-1);                                    // the outer wake goes on
        }
    };
    WakeDelegate outer_delegate, inner_delegate;
    outer_delegate.id = 1;
    inner_delegate.id = 2;
    QV::Lump* a = Crate(1, 0.0f);
    QV::Lump* b = Crate(2, 10.0f);
    Body(a)->delegate = &outer_delegate;
    Body(b)->delegate = &inner_delegate;
    inner = Body(b);
    qv_Physics_Freeze(Body(a));
    qv_Physics_Freeze(Body(b));
    qv_Physics_Wake(world->active, Body(a));
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2}));
    EXPECT_EQ(Body(b)->frozen, 0);
    // The delegates are locals of this test while the bodies live on into the tear-down, so the
    // bodies must let go of them here.
    Body(a)->delegate = Body(b)->delegate = qv_Physics_DefaultDelegate();

    QV::Lump* locked = Crate(3, 20.0f);
    Body(locked)->stateFlags |= kQvStateLockTranslation | kQvStateLockRotation;
    qv_Physics_Freeze(Body(locked));
    qv_Physics_Wake(world->active, Body(locked));
    EXPECT_EQ(Body(locked)->frozen, 1);
}

TEST_F(RestTest, IslandsFreezeOnlyWhenEveryBodyRests) {
    QV::Lump* a = Crate(1, 0.0f);
    QV::Lump* b = Crate(2, 1.0f);
    // Two bodies linked to each other form a closed ring, which is how an island is walked. While
    // b's rest value is 0 the whole ring stays awake, a included.
    Body(a)->islandNext = Body(b);
    Body(b)->islandNext = Body(a);
    Body(a)->velocity = {1, 0, 0};
    Body(a)->atRest = 0x02;
    Body(b)->atRest = 0;
    qv_Physics_FreezeRestingIslands(world->active);
    EXPECT_EQ(Body(a)->frozen, 0);
    Body(b)->atRest = 0x02;
    qv_Physics_FreezeRestingIslands(world->active);
    EXPECT_EQ(Body(a)->frozen, 1);
    EXPECT_EQ(Body(b)->frozen, 1);
    EXPECT_EQ(Body(a)->velocity.x, 0.0f);
    EXPECT_EQ(Body(a)->stepCountdown, 3.0f);
    Body(a)->islandNext = Body(b)->islandNext = nullptr;
}

TEST_F(RestTest, SetFrozenDefersWakesDuringWalksAndPauses) {
    QV::Lump* lump = Crate(1, 0.0f);
    ASSERT_EQ(qv_Physics_SetFrozen(lump, true), 0);
    EXPECT_EQ(Body(lump)->frozen, 1);

    // From inside an octree box query the wake waits for the step's deferred calls.
    QV::Model* model = qv_Model_CreateBox("query box", {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}}, 0, nullptr);
    qvOctree* tree = qv_Model_BuildOctree(model);
    ASSERT_NE(tree, nullptr);
    static QV::Lump* s_unfrozen;
    static int s_frozen_inside;
    s_unfrozen = lump;
    // Neither 0 nor 1, so a query that never called back cannot pass for a frozen body.
    s_frozen_inside = -1;
    const qvBox region{{-2.0f, -2.0f, -2.0f}, {2.0f, 2.0f, 2.0f}};
    qv_Octree_QueryBox(
        tree, region, nullptr, nullptr, nullptr,
        [](qvOctreePart*, int, void*) -> void* {
            qv_Physics_SetFrozen(s_unfrozen, false);
            s_frozen_inside = s_unfrozen->physicsObject->frozen;
            return s_unfrozen;  // one triangle is enough
        },
        nullptr, nullptr, nullptr, 0, 0);
    model->Release();
    EXPECT_EQ(s_frozen_inside, 1);
    EXPECT_EQ(Body(lump)->frozen, 1);
    // The refused wake left one entry in list 2. Running the list performs the wake and uses the
    // entry up.
    EXPECT_EQ(qv_DynCallback_CountList(g_qvDynLists[2]), 1);
    qv_DynCallback_RunList(g_qvDynLists[2]);
    EXPECT_EQ(Body(lump)->frozen, 0);
    EXPECT_EQ(qv_DynCallback_CountList(g_qvDynLists[2]), 0);

    // While the mechanics is paused only the flag is cleared.
    qv_Physics_SetFrozen(lump, true);
    qv_Time_SetMechanicsPaused(true);
    qv_Physics_SetFrozen(lump, false);
    EXPECT_EQ(Body(lump)->frozen, 0);
    qv_Time_SetMechanicsPaused(false);

    QV::Lump* bare = new QV::Lump("bare");
    lumps.push_back(bare);
    EXPECT_EQ(qv_Physics_SetFrozen(bare, true), 0);
}

// What the step's own walk saw of a body unfrozen from inside it.
struct InsideStep {
    // The starting values are the opposite of what the test expects to see, so a hook that never
    // ran fails the checks instead of passing them.
    QV::Lump* lump = nullptr;
    int frozen = -1;
    bool worldPass = false, stepRunning = false, stepComplete = true;
};
InsideStep g_inside_step;

TEST_F(RestTest, AnUnfreezeFromInsideAWorldStepWaitsUntilTheStepIsComplete) {
    QV::Lump* awake = Crate(1, 0.0f);
    QV::Lump* sleeper = Crate(2, 100.0f);
    for (QV::Lump* lump : {awake, sleeper}) {
        Body(lump)->mass = 1.0f;
        Body(lump)->inertia = {1.0f, 1.0f, 1.0f};
    }
    qv_Physics_SetFrozen(sleeper, true);
    g_inside_step = {};
    g_inside_step.lump = sleeper;
    qvPhysicsStepHooks saved{};
    qv_Physics_GetStepHooks(&saved);
    // Starts from the installed hooks and replaces one, so the others go on working during the
    // tick.
    qvPhysicsStepHooks hooks = saved;
    // A lambda without captures, hence the global record through which it reports.
    hooks.afterIslands = [] {
        g_inside_step.worldPass = qv_Physics_IsWorldPass();
        g_inside_step.stepRunning = qv_Physics_IsStepRunning();
        g_inside_step.stepComplete = qv_Physics_IsStepComplete();
        qv_Physics_SetFrozen(g_inside_step.lump, false);
        g_inside_step.frozen = g_inside_step.lump->physicsObject->frozen;
    };
    qv_Physics_SetStepHooks(&hooks);
    EXPECT_FALSE(qv_Physics_IsWorldPass());
    qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40);
    qv_Physics_SetStepHooks(&saved);

    EXPECT_TRUE(g_inside_step.worldPass);
    EXPECT_TRUE(g_inside_step.stepRunning);
    EXPECT_FALSE(g_inside_step.stepComplete);
    EXPECT_EQ(g_inside_step.frozen, 1);
    // The tick ran the deferred calls once its world steps were done: the body is awake now.
    EXPECT_TRUE(qv_Physics_IsStepComplete());
    EXPECT_FALSE(qv_Physics_IsWorldPass());
    EXPECT_EQ(Body(sleeper)->frozen, 0);
}

TEST_F(RestTest, SetShapeCountsReferences) {
    QV::Lump* lump = BodyLump(1);
    qvShape* shape = Body(lump)->shape;
    // The count goes from 1 to 2 here, stays at 2 when the body is given the shape it already has,
    // drops to 1 when the body gets none, and reaches 0 at the final release.
    shape->AddRef();  // the test's own hold
    qv_Physics_SetShape(Body(lump), shape);
    EXPECT_EQ(Body(lump)->shape, shape);
    qv_Physics_SetShape(Body(lump), nullptr);
    EXPECT_EQ(Body(lump)->shape, nullptr);
    shape->Release();  // the last holder: deleted
}

}  // namespace
