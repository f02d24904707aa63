// The world validation walk and the island ring walk: a sound world passes before and after steps, each
// broken link is named, and a checking build stops a step that leaves a world broken.
#include "physics_TestSupport.h"

#include "tests/support/child_process.h"

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_IslandRing.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/diagnostics/qv_WorldValidate.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <functional>
#include <string>
#include <vector>

namespace {
using namespace qv_physics_test;

class WorldValidateTest : public DrivenPhysicsTest {
protected:
    // A dynamic unit box of mass 1 at height y, free in the default world.
    QV::Lump* Box(std::uint32_t number, float y) {
        QV::Lump* lump = BodyLump(number);
        Body(lump)->mass = 1.0f;
        Body(lump)->inertia = {1.0f, 1.0f, 1.0f};
        const qvV3 at{0.0f, y, 0.0f};
        EXPECT_EQ(qv_Physics_AddToWorld(world, lump, &at, nullptr, kQvPhysDynamic), 0);
        return lump;
    }
    // Two boxes about to meet, a third one apart, a jointed child below the third and a body that is not dynamic.
    void Scene() {
        a = Box(1, 0.0f);
        b = Box(2, 1.05f);
        Body(b)->velocity = {0.0f, -5.0f, 0.0f};  // falls onto a within the first step
        c = Box(3, 10.0f);
        child = BodyLump(4);
        Body(child)->mass = 1.0f;
        Body(child)->inertia = {1.0f, 1.0f, 1.0f};
        qvM34 below_c;
        qv_M34_SetIdentity(&below_c);
        below_c.m[3][1] = 8.9f;  // hanging below c, far from the pair
        child->SetMatrix(below_c);
        Body(child)->worldMatrix = below_c;
        ASSERT_EQ(qv_Physics_AttachChild(c, child, nullptr, nullptr, kQvPhysDynamic, kQvJointTypeBall), 0);
        still = BodyLump(5);
        Body(still)->mass = 1.0f;
        ASSERT_EQ(qv_Physics_AddToWorld(world, still, nullptr, nullptr, 0), 0);
    }
    // One fixed tick of the mechanics clock: the world steps with the tick's length.
    static void Tick() { qv_Physics_Tick(40, qv_Time_GetMechanicsMs() + 40); }
    std::string Fault(qvWorldValidation what = qvWorldValidation::kLinks) const {
        return qv_Physics_FindWorldFault(world, what);
    }
    QV::Lump *a = nullptr, *b = nullptr, *c = nullptr, *child = nullptr, *still = nullptr;
};

TEST_F(WorldValidateTest, ASoundWorldHoldsBeforeAndAfterItsSteps) {
    Scene();
    EXPECT_EQ(Fault(), "");
    Tick();
    EXPECT_EQ(Fault(qvWorldValidation::kLinksAndRings), "");
    // The pair met in the step: their ring has both of them, and it closes.
    int members = 0;
    qv_Physics_ForEachInRing(Body(a), [&](qvPhysicsObject*) { ++members; });
    EXPECT_EQ(members, 2);
    EXPECT_EQ(Body(a)->islandNext, Body(b));
    // Later steps rebuild the rings (the pair parts) and keep the world whole.
    for (int step = 0; step < 4; ++step) {
        Tick();
        EXPECT_EQ(Fault(qvWorldValidation::kLinksAndRings), "") << "after step " << step;
    }
    EXPECT_EQ(qv_Physics_FindWorldFault(nullptr, qvWorldValidation::kLinksAndRings), "");
}

TEST_F(WorldValidateTest, EachBrokenLinkIsNamed) {
    Scene();
    Tick();
    ASSERT_EQ(Fault(qvWorldValidation::kLinksAndRings), "");
    qvPhysicsWorld other{};
    struct Case {
        const char* expected;
        std::function<void()> breakIt;
        std::function<void()> mend;
    };
    qvPhysicsObject *pa = Body(a), *pb = Body(b), *pc = Body(c), *pchild = Body(child), *pstill = Body(still);
    QV::Lump** link = pb->linkToThis;
    qvPhysicsObject* a_next = pa->islandNext;
    qvPhysicsObject* c_prev = pc->activePrev;
    qvPhysicsObject* c_next = pc->islandNext;
    const Case cases[] = {
        {"linkToThis is not the link that holds the body", [&] { pb->linkToThis = nullptr; }, [&] { pb->linkToThis = link; }},
        {"names another world", [&] { pb->world = &other; }, [&] { pb->world = world; }},
        {"does not point back at its lump", [&] { pb->lump = still; }, [&] { pb->lump = b; }},
        {"parentLump is not the body whose list holds it", [&] { pchild->parentLump = a; },
         [&] { pchild->parentLump = c; }},
        {"without the dynamic flag is in the active tree", [&] { pstill->activeParent = pa; },
         [&] { pstill->activeParent = nullptr; }},
        {"without the dynamic flag is in the active tree", [&] { pc->flags &= ~kQvPhysDynamic; }, [&] { pc->flags |= kQvPhysDynamic; }},
        {"activePrev is not the root before it", [&] { pc->activePrev = pc; }, [&] { pc->activePrev = c_prev; }},
        {"is not an active child of its parent", [&] { pchild->activeParent = pa; },
         [&] { pchild->activeParent = pc; }},
        {"islandNext leads out of the world's roots", [&] { pa->islandNext = pchild; },
         [&] { pa->islandNext = a_next; }},
        {"two roots name the same islandNext", [&] { pc->islandNext = pa->islandNext; },
         [&] { pc->islandNext = c_next; }},
        {"different island numbers", [&] { pa->islandNumber += 7; }, [&] { pa->islandNumber -= 7; }},
    };
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.expected);
        broken.breakIt();
        EXPECT_THAT(Fault(qvWorldValidation::kLinksAndRings), ::testing::HasSubstr(broken.expected));
        broken.mend();
        EXPECT_EQ(Fault(qvWorldValidation::kLinksAndRings), "");
    }
    // The lump's name says which body broke a rule.
    pb->world = &other;
    EXPECT_THAT(Fault(), ::testing::HasSubstr("(body \"body\")"));
    pb->world = world;
}

TEST_F(WorldValidateTest, AStepThatLeavesTheWorldBrokenStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    Scene();
    // The step never reads linkToThis, so it runs to its end and the check after it finds the fault.
    QV::Lump** link = Body(b)->linkToThis;
    Body(b)->linkToThis = nullptr;
    QV_EXPECT_FATAL_ERROR(Tick(), "linkToThis is not the link that holds the body");
    QV_EXPECT_FATAL_ERROR(qv_Physics_StepBody(Body(a)), "linkToThis is not the link that holds the body");
    Body(b)->linkToThis = link;
    EXPECT_EQ(Fault(), "");
}

TEST_F(WorldValidateTest, ARingWalkStopsAtARingThatDoesNotClose) {
    qvPhysicsObject p, q, r;
    // A ring of three: each member once, in order.
    p.islandNext = &q;
    q.islandNext = &r;
    r.islandNext = &p;
    std::vector<qvPhysicsObject*> seen;
    EXPECT_TRUE(qv_Physics_ForEachInRing(&q, [&](qvPhysicsObject* m) { seen.push_back(m); }));
    EXPECT_EQ(seen, (std::vector<qvPhysicsObject*>{&q, &r, &p}));
    // A visit may stop the walk; a body never prepared is a ring of one.
    seen.clear();
    EXPECT_FALSE(qv_Physics_ForEachInRing(&p, [&](qvPhysicsObject* m) { seen.push_back(m); return m != &q; }));
    EXPECT_EQ(seen, (std::vector<qvPhysicsObject*>{&p, &q}));
    qvPhysicsObject alone;
    int visits = 0;
    EXPECT_TRUE(qv_Physics_ForEachInRing(&alone, [&](qvPhysicsObject*) { ++visits; }));
    EXPECT_EQ(visits, 1);

    // p leads into the loop q -> r -> q and never comes back to p.
    r.islandNext = &q;
    if (qv_AssertsEnabled()) {
        QV_EXPECT_FATAL_ERROR(qv_Physics_ForEachInRing(&p, [](qvPhysicsObject*) {}),
                              "an island ring comes back to where its walk began");
    } else {
        int walked = 0;
        EXPECT_FALSE(qv_Physics_ForEachInRing(&p, [&](qvPhysicsObject*) { ++walked; }));
        EXPECT_EQ(walked, kQvIslandRingWalkLimit);
    }
}

}  // namespace
