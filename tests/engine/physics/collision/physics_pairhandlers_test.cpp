// Object pair handlers: outcodes, the intersection pass's edge test with its resting links, and the
// overlap queries (edge cuts, body pairs and hierarchies, segment crossings, box queries).
#include "physics_TestSupport.h"

#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollideBodies.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_OverlapQueries.h"
#include "engine/physics/collision/qv_PairHandlers.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/diagnostics/qv_IslandDiagnostics.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "tests/support/child_process.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {
using namespace qv_physics_test;

class PairHandlerTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        qv_Physics_SetCollisionMargin(0.0f);
        qv_Collide_GetPair() = qvCollisionPair{};
    }

    // A body whose shape holds the forms (derived here), placed at p.
    qvPhysicsObject* FormBody(std::initializer_list<qvForm*> forms, const qvV3& p = {0.0f, 0.0f, 0.0f}) {
        qvPhysicsObject* body = Body(FormsLump(forms));
        qvM34 pose;
        qv_M34_SetIdentity(&pose);
        pose.m[3][0] = p.x;
        pose.m[3][1] = p.y;
        pose.m[3][2] = p.z;
        Pose(body, pose);
        body->worldBounds = {{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}};
        return body;
    }
    // The start pose, and the same end pose (the lump's matrix).
    static void Pose(qvPhysicsObject* body, const qvM34& m) {
        body->worldMatrix = m;
        *body->targetMatrix = m;
    }
    static qvForm* Box(const qvV3& lo, const qvV3& hi) { return qv_Form_CreateBoxFromBounds({lo, hi}); }
    static qvForm* Cube(float h) { return Box({-h, -h, -h}, {h, h, h}); }
    static qvForm* CubeHull(float h) {
        qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, 8, 0, 0);
        for (int i = 0; i < 8; ++i) form->poly.points[i] = {(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h};
        return form;
    }
    static qvForm* Ball(float r) {
        qvForm* form = qv_Form_New(QV_FORM_SPHERE);
        form->sphere.radius = r;
        form->sphere.centre = {0.0f, 0.0f, 0.0f};
        return form;
    }
};

qvVertexPath Path(const qvV3& s, const qvV3& e) { return {s, e}; }

// ---- Outcodes -------------------------------------------------------------------------------------------

TEST_F(PairHandlerTest, OutcodesNeedBothPosesBeyondAFacePlane) {
    const qvBox box{{-1, -1, -1}, {1, 1, 1}};
    struct Case {
        qvVertexPath path;
        std::uint8_t code;
    };
    const Case cases[] = {
        {Path({-2, 0, 0}, {-3, 0, 0}), 1},
        {Path({0, -2, 0}, {0, -2, 0}), 2},
        {Path({0, 0, -2}, {0, 0, -5}), 4},
        {Path({2, 2, 2}, {3, 3, 3}), 8 | 16 | 32},
        {Path({-2, 0, 0}, {0, 0, 0}), 0},    // ends inside
        {Path({-2, 0, 0}, {2, 0, 0}), 0},    // passes through
        {Path({-2, 2, 0}, {-2, 0, 0}), 1},   // leaves the y slab only at the start
    };
    for (const Case& c : cases) EXPECT_EQ(qv_Collide_Outcode(c.path, box), c.code);

    // The pair's codes: each form's records against the other form's bounds grown by margin + radius.
    qvPhysicsObject* a = FormBody({Cube(1.0f)});
    qvPhysicsObject* b = FormBody({Cube(1.0f)});
    qvCollisionPair& pair = qv_Collide_GetPair();
    pair.first = a;
    pair.second = b;
    pair.firstForm = a->shape->forms;
    pair.secondForm = b->shape->forms;
    qv_Physics_SetCollisionMargin(0.015f);
    const qvVertexPath near_x[2] = {Path({1.2f, 0, 0}, {1.2f, 0, 0}), Path({1.3f, 0, 0}, {1.3f, 0, 0})};
    const qvVertexPath inside[1] = {Path({0, 0, 0}, {0, 0, 0})};
    std::uint8_t codes1[2], codes2[1];
    EXPECT_FALSE(qv_Collide_Outcodes(near_x, inside, 2, 1, codes1, codes2, 0.0f, 0.0f));
    EXPECT_TRUE(qv_Collide_Outcodes(near_x, inside, 2, 1, codes1, codes2, 0.3f, 0.0f));
    EXPECT_EQ(codes1[0], 0);
    EXPECT_EQ(codes1[1], 0);
    // 0.2 + 0.015 still falls short of 1.3 - 1: one record out, one in, so the set is not culled.
    EXPECT_TRUE(qv_Collide_Outcodes(near_x, inside, 2, 1, codes1, codes2, 0.2f, 0.0f));
    EXPECT_EQ(codes1[0], 0);
    EXPECT_EQ(codes1[1], 8);
    EXPECT_FALSE(qv_Collide_Outcodes(near_x, inside, 2, 0, codes1, codes2, 1.0f, 0.0f));
}

// ---- Intersection pass: static edges --------------------------------------------------------------------

// A box resting on another with an overlap of 0.01: its edges cut the lower box. Both bodies rest on each
// other; a contact of fraction 0 is made only while the upper box closes in.
TEST_F(PairHandlerTest, BoxesRestingOnEachOtherLinkAndContactOnlyWhileClosing) {
    struct Case {
        const char* name;
        float upper_speed;
        bool contacts;
    };
    const Case cases[] = {
        {"closing in", -1.0f, true},
        {"moving apart", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* lower = FormBody({Cube(0.5f)});
        qvPhysicsObject* upper = FormBody({Cube(0.5f)}, {0.0f, 0.99f, 0.0f});
        upper->stateFlags |= kQvStateGhost;
        upper->bodyVelocity = {0.0f, c.upper_speed, 0.0f};
        qvPhysicsContact rows[kQvPhysContactRows] = {};
        const int n = qv_Collide_Bodies(upper, lower, rows, 0);
        EXPECT_TRUE(upper->stateFlags & kQvStateGhostNext);
        EXPECT_EQ(upper->support, lower);
        EXPECT_EQ(lower->support, upper);
        EXPECT_EQ(n > 0, c.contacts);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rows[i].kind, kQvContactEdgeEdge);
            EXPECT_EQ(rows[i].fraction, 0.0f);
            // The normal pushes the upper body up, out of the lower one.
            const bool upper_is_a = rows[i].bodyA == upper;
            EXPECT_NEAR(rows[i].normalA.y, upper_is_a ? 1.0f : -1.0f, 1e-5f);
            const qvV3& on_lower = upper_is_a ? rows[i].pointB : rows[i].pointA;
            EXPECT_NEAR(on_lower.y, 0.5f, 1e-5f);
        }
    }
}

// The intersection pass copies each body's ghost bit into its ghost-next bit: set where it is a ghost, and
// cleared where it is not.
TEST_F(PairHandlerTest, OverlappingBodiesCarryTheirGhostBitIntoTheNextStep) {
    qvPhysicsObject* lower = FormBody({Cube(0.5f)});
    qvPhysicsObject* upper = FormBody({Cube(0.5f)}, {0.0f, 0.99f, 0.0f});
    upper->stateFlags |= kQvStateGhost;
    lower->stateFlags |= kQvStateGhostNext;
    upper->bodyVelocity = {0.0f, -1.0f, 0.0f};
    qvPhysicsContact rows[kQvPhysContactRows] = {};
    qv_Collide_Bodies(upper, lower, rows, 0);
    EXPECT_EQ(upper->stateFlags & (kQvStateGhost | kQvStateGhostNext), kQvStateGhost | kQvStateGhostNext);
    EXPECT_EQ(lower->stateFlags & (kQvStateGhost | kQvStateGhostNext), 0u);
}

// An edge that cuts the other box while the line from its body's centre of mass to the cut's middle meets
// no face (the centre of mass lies inside): the pair overlaps, but no support and no contact.
TEST_F(PairHandlerTest, CutWhoseCentreLineMissesOnlyFindsTheIntersection) {
    qvPhysicsObject* block = FormBody({Cube(0.5f)});
    qvPhysicsObject* rod = FormBody({Box({-0.2f, -0.2f, -2.0f}, {0.2f, 0.2f, 2.0f})});
    rod->stateFlags |= kQvStateGhost;
    rod->bodyVelocity = {0.0f, -1.0f, 0.0f};
    qvPhysicsContact rows[kQvPhysContactRows] = {};
    EXPECT_EQ(qv_Collide_Bodies(rod, block, rows, 0), 0);
    EXPECT_TRUE(rod->stateFlags & kQvStateGhostNext);
    EXPECT_EQ(rod->support, nullptr);
    EXPECT_EQ(block->support, nullptr);
}

TEST_F(PairHandlerTest, SupportMovesToAnotherBodyOnlyBetweenVehicles) {
    struct Case {
        const char* name;
        bool vehicles;
        bool old_owned_by_new;   // the old support's step root is the new partner
        bool old_is_parent;      // the old support is the new partner's active parent
        bool moves;
    };
    const Case cases[] = {
        {"plain bodies keep their support", false, false, false, false},
        {"vehicles move", true, false, false, true},
        {"old support stepped by the new partner", true, true, false, false},
        {"old support is the new partner's parent", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* body = FormBody({Cube(0.5f)});
        qvPhysicsObject* child = FormBody({Cube(0.1f)});
        qvPhysicsObject* old = FormBody({Cube(0.5f)});
        qvPhysicsObject* on = FormBody({Cube(0.5f)});
        body->activeFirstChild = child;
        body->support = old;
        if (c.vehicles) {
            body->stateFlags |= kQvStateVehicle;
            on->stateFlags |= kQvStateVehicle;
        }
        if (c.old_owned_by_new) old->stepOwner = on;
        if (c.old_is_parent) on->activeParent = old;
        EXPECT_EQ(qv_Collide_LinkSupport(body, on), c.moves);
        EXPECT_EQ(body->support, c.moves ? on : old);
        EXPECT_EQ(child->support, c.moves ? on : nullptr);
        EXPECT_TRUE(qv_Collide_LinkSupport(on, body));  // no support yet: always linked
        EXPECT_EQ(on->support, body);
        body->activeFirstChild = nullptr;
        on->activeParent = nullptr;
    }
}

// ---- Overlap queries ------------------------------------------------------------------------------------

TEST_F(PairHandlerTest, BodiesOverlapThroughAnyPairOfFormsAfterTheFilters) {
    // Only the third form of p reaches q.
    qvPhysicsObject* p = FormBody({Cube(0.2f), Box({2, 0, 0}, {2.5f, 0.5f, 0.5f}), Box({4.8f, -0.2f, -0.2f},
                                                                                        {5.2f, 0.2f, 0.2f})});
    qvPhysicsObject* q = FormBody({CubeHull(0.5f)}, {5.5f, 0.0f, 0.0f});
    EXPECT_EQ(qv_Collide_BodiesOverlap(p, q), 1);
    EXPECT_EQ(qv_Collide_BodiesOverlap(q, p), 1);

    struct Case {
        const char* name;
        void (*apply)(qvPhysicsObject* p, qvPhysicsObject* q);
    };
    const Case filtered[] = {
        {"group masks", [](qvPhysicsObject* a, qvPhysicsObject* b) { a->groupMasks[0] = 2, b->groupMasks[1] = 2; }},
        {"no collision", [](qvPhysicsObject* a, qvPhysicsObject*) { a->stateFlags |= kQvStateNoCollide; }},
        {"world boxes apart",
         [](qvPhysicsObject* a, qvPhysicsObject* b) {
             a->worldBounds = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
             b->worldBounds = {{0.6f, -0.5f, -0.5f}, {1.0f, 0.5f, 0.5f}};
         }},
    };
    for (const Case& c : filtered) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* a = FormBody({Cube(0.5f)});
        qvPhysicsObject* b = FormBody({Cube(0.5f)}, {0.5f, 0.0f, 0.0f});
        EXPECT_EQ(qv_Collide_BodiesOverlap(a, b), 1);
        c.apply(a, b);
        EXPECT_EQ(qv_Collide_BodiesOverlap(a, b), 0);
    }

    // 0.01 of growth: a gap of 0.005 counts, one of 0.02 does not, for boxes and hulls alike.
    for (bool hull : {false, true}) {
        SCOPED_TRACE(hull ? "hull" : "box");
        qvPhysicsObject* a = FormBody({hull ? CubeHull(0.5f) : Cube(0.5f)});
        qvPhysicsObject* near = FormBody({Cube(0.5f)}, {1.005f, 0.1f, 0.1f});
        qvPhysicsObject* far = FormBody({Cube(0.5f)}, {1.02f, 0.1f, 0.1f});
        EXPECT_EQ(qv_Collide_BodiesOverlap(a, near), 1);
        EXPECT_EQ(qv_Collide_BodiesOverlap(a, far), 0);
    }
}

// Spheres (and WireFrames) are tested as their bounding boxes: a box corner inside the sphere's bounds but
// outside the sphere still overlaps.
TEST_F(PairHandlerTest, SpheresAreTestedAsTheirBoxes) {
    qvPhysicsObject* ball = FormBody({Ball(0.5f)});
    qvPhysicsObject* box = FormBody({Cube(0.5f)}, {0.9f, 0.9f, 0.9f});
    EXPECT_EQ(qv_Collide_BodiesOverlap(ball, box), 1);
    qvPhysicsObject* clear = FormBody({Cube(0.5f)}, {1.1f, 1.1f, 1.1f});
    EXPECT_EQ(qv_Collide_BodiesOverlap(ball, clear), 0);
}

TEST_F(PairHandlerTest, PairAndHierarchyQueriesSkipParentsAndWalkChildren) {
    qvPhysicsObject* p = FormBody({Cube(0.5f)});
    qvPhysicsObject* q = FormBody({Cube(0.5f)}, {5.0f, 0.0f, 0.0f});
    qvPhysicsObject* child = FormBody({Cube(0.5f)}, {5.0f, 0.0f, 0.0f});
    qvPhysicsObject* grandchild = FormBody({Cube(0.5f)}, {0.5f, 0.0f, 0.0f});
    q->activeFirstChild = child;
    child->activeParent = q;
    child->activeFirstChild = grandchild;
    grandchild->activeParent = child;

    EXPECT_EQ(qv_Collide_BodyOverlapsPair(p, p), 0);
    EXPECT_EQ(qv_Collide_BodyOverlapsPair(q, child), 0);  // parent and child
    EXPECT_EQ(qv_Collide_BodyOverlapsPair(child, q), 0);
    EXPECT_EQ(qv_Collide_BodyOverlapsPair(p, q), 0);
    EXPECT_EQ(qv_Collide_BodyOverlapsPair(p, grandchild), 1);
    EXPECT_EQ(qv_Collide_BodyOverlapsHierarchy(p, q), 1);  // through the grandchild
    grandchild->worldMatrix.m[3][0] = 3.0f;  // the queries read the current pose
    EXPECT_EQ(qv_Collide_BodyOverlapsHierarchy(p, q), 0);

    q->activeFirstChild = child->activeFirstChild = nullptr;
    child->activeParent = grandchild->activeParent = nullptr;
}

TEST_F(PairHandlerTest, EdgeFormsOutsideTheBoxAndHullKindsAreFatal) {
    qvPhysicsObject* box = FormBody({Cube(0.5f)});
    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {-1, 0, 0};
    capsule->tictac.end1 = {1, 0, 0};
    capsule->tictac.radius = 0.1f;
    QV_EXPECT_FATAL_ERROR(TestShapeEdgeIntersection(box, box, *capsule, *box->shape->forms), "Unsupported shape");
    // As the target form, an unsupported kind simply does not overlap.
    EXPECT_EQ(TestShapeEdgeIntersection(box, box, *box->shape->forms, *capsule), 0);
    capsule->Release();
}

TEST_F(PairHandlerTest, SegmentsCrossWithinOneHundredthInsideBoth) {
    struct Case {
        const char* name;
        qvV3 p0, p1, q0, q1;
        bool cross;
    };
    const Case cases[] = {
        {"0.009 apart", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0.009f}, {0, 1, 0.009f}, true},
        {"0.011 apart", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0.011f}, {0, 1, 0.011f}, false},
        {"parallel and touching", {-1, 0, 0}, {1, 0, 0}, {-1, 0, 0.001f}, {1, 0, 0.001f}, false},
        {"beyond the end of p", {-1, 0, 0}, {1, 0, 0}, {1.5f, -1, 0}, {1.5f, 1, 0}, false},
        {"beyond the end of q", {-1, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}, {0, 2, 0}, false},
        {"skew, off the middle", {0, 0, 0}, {4, 0, 0}, {3, -1, -0.005f}, {3, 3, 0.005f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv_Collide_SegmentsCross(c.p0, c.p1, c.q0, c.q1), c.cross);
        EXPECT_EQ(qv_Collide_SegmentsCross(c.q0, c.q1, c.p0, c.p1), c.cross);
    }
}

TEST_F(PairHandlerTest, BoxQueries) {
    // q is turned 45 degrees about z and stretched along z, so that its lowest edge lies across p's top.
    auto Diamond = [&](float lift) {
        qvPhysicsObject* q = FormBody({Box({-0.5f, -0.5f, -1.0f}, {0.5f, 0.5f, 1.0f})});
        qvM34 m;
        qv_M34_SetRotateZExact(&m, 45.0f);
        m.m[3][1] = 0.5f + std::sqrt(0.5f) + lift;
        Pose(q, m);
        return q;
    };
    qvPhysicsObject* p = FormBody({Cube(0.5f)});
    qvPhysicsObject* touching = Diamond(0.0f);
    qvPhysicsObject* above = Diamond(0.05f);
    EXPECT_TRUE(qv_Collide_BoxesCrossAtEnd(p, touching));
    EXPECT_FALSE(qv_Collide_BoxesCrossAtEnd(p, above));
    // The end pose counts: the lifted box comes down onto p.
    *above->targetMatrix = touching->worldMatrix;
    EXPECT_TRUE(qv_Collide_BoxesCrossAtEnd(p, above));
    EXPECT_FALSE(qv_Collide_BoxesOverlapAtStart(p, above));
    *above->targetMatrix = above->worldMatrix;

    const qvPhysicsObject* list[] = {p, above, FormBody({Cube(0.5f)}, {3, 0, 0}), touching};
    EXPECT_TRUE(qv_Collide_BoxListCrossAtEnd(list, 4));
    EXPECT_FALSE(qv_Collide_BoxListCrossAtEnd(list, 3));

    qvPhysicsObject* sunk = Diamond(-0.2f);
    EXPECT_TRUE(qv_Collide_BoxesOverlapAtStart(p, sunk));
    EXPECT_TRUE(qv_Collide_BoxesOverlapAtStart(sunk, p));

    // Only boxes: a hull as first form answers false.
    qvPhysicsObject* hull = FormBody({CubeHull(0.5f)});
    EXPECT_FALSE(qv_Collide_BoxesOverlapAtStart(hull, sunk));
    EXPECT_FALSE(qv_Collide_BoxesCrossAtEnd(hull, touching));
}

// Without the level in reach, the push-out direction comes from the first listed body overlapped: from the
// centre of its hierarchy box to the body's own.
TEST_F(PairHandlerTest, PushOutDirectionLeavesTheFirstBodyOverlapped) {
    qvPhysicsObject* body = FormBody({Cube(0.5f)});
    qvPhysicsObject* apart = FormBody({Cube(0.5f)}, {5.0f, 0.0f, 0.0f});
    qvPhysicsObject* under = FormBody({Cube(0.5f)}, {0.0f, -0.8f, 0.2f});
    body->hierarchyBounds = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    under->hierarchyBounds = {{-0.5f, -1.3f, -0.3f}, {0.5f, -0.3f, 0.7f}};
    qvPhysicsObject* list[] = {apart, under};
    qvV3 out{};
    ASSERT_EQ(qv_Collide_PushOutDirection(list, 2, body, &out), 0);
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.8f / std::sqrt(0.68f), 1e-5f);
    EXPECT_NEAR(out.z, -0.2f / std::sqrt(0.68f), 1e-5f);
    // The world box was refreshed from the pose alone.
    EXPECT_FLOAT_EQ(body->worldBounds.max.x, 0.5f);
    EXPECT_EQ(qv_Collide_PushOutDirection(list, 1, body, &out), -1);
}

// The diagnostics count the siblings that touch a later sibling (or its children) at their current poses.
TEST_F(PairHandlerTest, SiblingsTouchingAreCountedOnce) {
    qvPhysicsObject* a = FormBody({Cube(0.5f)});
    qvPhysicsObject* b = FormBody({Cube(0.5f)}, {5.0f, 0.0f, 0.0f});
    qvPhysicsObject* c = FormBody({Cube(0.5f)}, {10.0f, 0.0f, 0.0f});
    qvPhysicsObject* child = FormBody({Cube(0.5f)}, {0.9f, 0.0f, 0.0f});
    a->activeNext = b;
    b->activeNext = c;
    EXPECT_EQ(qv_Siblings_CountTouching(a), 0);
    c->activeFirstChild = child;  // c's child reaches a
    child->activeParent = c;
    EXPECT_EQ(qv_Siblings_CountTouching(a), 1);
    b->worldMatrix.m[3][0] = 9.5f;  // b now touches c
    EXPECT_EQ(qv_Siblings_CountTouching(a), 2);
    EXPECT_EQ(qv_Siblings_CountTouching(c), 0);  // no next sibling
    a->activeNext = b->activeNext = nullptr;
    c->activeFirstChild = nullptr;
    child->activeParent = nullptr;
}

// ---- Swept pass: spheres and capsules --------------------------------------------------------------------

class SweptPairTest : public PairHandlerTest {
protected:
    void SetUp() override {
        PairHandlerTest::SetUp();
        qv_Physics_SetCollisionMargin(kQvCollisionMargin);  // the step's: outcodes keep paths ending nearby
    }
    // The end pose: the start pose moved to p.
    static void EndAt(qvPhysicsObject* body, const qvV3& p) {
        body->targetMatrix->m[3][0] = p.x;
        body->targetMatrix->m[3][1] = p.y;
        body->targetMatrix->m[3][2] = p.z;
    }
    static qvForm* Capsule(const qvV3& a, const qvV3& b, float r, bool open_end = false) {
        qvForm* form = qv_Form_New(QV_FORM_TICTAC);
        form->tictac.end0 = a;
        form->tictac.end1 = b;
        form->tictac.radius = r;
        form->tictac.flag_ds = open_end ? 1 : 0;
        return form;
    }
    // Lighter bodies come first in the pair.
    static void Mass(qvPhysicsObject* body, float inverse_mass) { body->inverseMass = inverse_mass; }
    int Collide(qvPhysicsObject* a, qvPhysicsObject* b) {
        for (qvPhysicsContact& row : rows) row = qvPhysicsContact{};
        return qv_Collide_Bodies(a, b, rows, 0);
    }
    qvPhysicsContact rows[kQvPhysContactRows] = {};
};

TEST_F(SweptPairTest, SpheresMeetWithinTheStepOrWithinTheSkinAtItsEnd) {
    struct Case {
        const char* name;
        float end_x;
        int contacts;
        float fraction;
    };
    const Case cases[] = {
        {"through", 0.0f, 1, 2.0f / 3.0f},
        {"0.005 short at the end", 1.005f, 1, 1.0f},
        {"0.05 short", 1.05f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* s1 = FormBody({Ball(0.5f)});
        qvPhysicsObject* s2 = FormBody({Ball(0.5f)}, {3.0f, 0.0f, 0.0f});
        EndAt(s2, {c.end_x, 0.0f, 0.0f});
        ASSERT_EQ(Collide(s1, s2), c.contacts);
        if (c.contacts == 0) continue;
        EXPECT_EQ(rows[0].kind, kQvContactSpheres);
        EXPECT_NEAR(rows[0].fraction, c.fraction, 1e-4f);
        EXPECT_EQ(rows[0].bodyA, s1);
        EXPECT_NEAR(rows[0].normalA.x, -1.0f, 1e-4f);  // pushes s1 away from s2
        EXPECT_NEAR(rows[0].pointA.x, 0.5f, 1e-4f);
    }
}

// A sphere meeting a capsule beyond its second end meets that end's sphere, open end or not, and the
// capsule's body is A whichever body comes first.
TEST_F(SweptPairTest, SphereMeetsTheCapsulesEndSphereEvenAtAnOpenEnd) {
    for (bool capsule_first : {true, false}) {
        SCOPED_TRACE(capsule_first ? "capsule first" : "sphere first");
        qvPhysicsObject* capsule = FormBody({Capsule({-1, 0, 0}, {1, 0, 0}, 0.2f, true)});
        qvPhysicsObject* ball = FormBody({Ball(0.3f)}, {3.0f, 0.0f, 0.0f});
        EndAt(ball, {1.2f, 0.0f, 0.0f});
        Mass(capsule, capsule_first ? 2.0f : 1.0f);
        Mass(ball, 1.5f);
        ASSERT_EQ(Collide(capsule, ball), 1);
        EXPECT_EQ(rows[0].kind, kQvContactSpheres);
        EXPECT_EQ(rows[0].bodyA, capsule);
        EXPECT_NEAR(rows[0].fraction, 1.5f / 1.8f, 1e-4f);
        EXPECT_NEAR(rows[0].normalA.x, -1.0f, 1e-4f);
    }
}

// Two capsules in line, closing end to end: their end spheres meet, unless they are sibling limbs joined
// at those ends.
TEST_F(SweptPairTest, JoinedEndsOfSiblingCapsulesDoNotCollide) {
    for (bool siblings : {false, true}) {
        SCOPED_TRACE(siblings ? "siblings joined there" : "free");
        qvPhysicsObject* parent = FormBody({Cube(0.1f)}, {0.0f, 5.0f, 0.0f});
        qvPhysicsObject* p = FormBody({Capsule({0, 0, 0}, {1, 0, 0}, 0.1f)});
        qvPhysicsObject* q = FormBody({Capsule({1.25f, 0, 0}, {2.25f, 0, 0}, 0.1f)});
        EndAt(q, {-0.1f, 0.0f, 0.0f});
        qvPhysicsJoint joint_p, joint_q;
        joint_p.type = kQvJointBall;
        joint_q.type = kQvJointBall;
        joint_p.anchorA = {1.05f, 0.0f, 0.0f};
        joint_q.anchorA = {1.2f, 0.0f, 0.0f};
        if (siblings) {
            p->activeParent = q->activeParent = parent;
            p->joint = &joint_p;
            q->joint = &joint_q;
        }
        const int n = Collide(p, q);
        p->activeParent = q->activeParent = nullptr;
        p->joint = q->joint = nullptr;
        if (siblings) {
            EXPECT_EQ(n, 0);
        } else {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(rows[0].kind, kQvContactSpheres);
            EXPECT_NEAR(rows[0].fraction, 0.5f, 1e-3f);
        }
    }
}

// A capsule whose axis already passes through a box: its end sphere reaching the box's face adds nothing,
// the pair started inside and the lighter body becomes a ghost.
TEST_F(SweptPairTest, CapsuleAxisThroughABoxStartsInside) {
    qvPhysicsObject* box = FormBody({Cube(0.5f)});
    qvPhysicsObject* capsule = FormBody({Capsule({0, 1.5f, 0}, {0, -1.5f, 0}, 0.1f)});
    EndAt(capsule, {0.0f, -1.0f, 0.0f});
    Mass(box, 0.5f);
    Mass(capsule, 1.0f);
    EXPECT_EQ(Collide(box, capsule), 0);
    EXPECT_EQ(qv_Collide_GetPair().startedInside, 1);
    EXPECT_EQ(capsule->stateFlags & (kQvStateGhost | kQvStateGhostNext), kQvStateGhost | kQvStateGhostNext);
    EXPECT_EQ(box->stateFlags & kQvStateGhost, 0u);

    // Beside the box the same end sphere lands on its top face.
    qvPhysicsObject* beside = FormBody({Capsule({0, 1.5f, 0}, {0, 3.5f, 0}, 0.1f)});
    EndAt(beside, {0.0f, -1.0f, 0.0f});
    Mass(beside, 1.0f);
    ASSERT_GE(Collide(box, beside), 1);
    EXPECT_EQ(rows[0].kind, kQvContactSphereOnForm);
    EXPECT_EQ(rows[0].bodyA, box);
    EXPECT_NEAR(rows[0].fraction, 0.9f, 1e-3f);
}

// A WireFrame has no faces: a sphere through the middle of a square loop meets nothing, one crossing an
// edge meets that edge.
TEST_F(SweptPairTest, WireFrameMeetsSpheresOnlyAtItsEdges) {
    auto Loop = [] {
        qvForm* form = qv_Form_New(QV_FORM_WIREFRAME, 4, 4);
        const qvV3 corners[4] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
        for (int i = 0; i < 4; ++i) {
            form->poly.points[i] = corners[i];
            form->poly.edges[i] = {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>((i + 1) % 4)};
        }
        form->poly.num_edges = 4;
        return form;
    };
    struct Case {
        const char* name;
        qvV3 at;
        int contacts;
    };
    const Case cases[] = {
        {"through the middle", {0, 2, 0}, 0},
        {"onto an edge", {1, 2, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* wire = FormBody({Loop()});
        qvPhysicsObject* ball = FormBody({Ball(0.3f)}, c.at);
        EndAt(ball, {c.at.x, 0.0f, c.at.z});
        ASSERT_EQ(Collide(wire, ball), c.contacts);
        if (c.contacts == 0) continue;
        EXPECT_EQ(rows[0].kind, kQvContactSphereOnForm);
        EXPECT_EQ(rows[0].bodyA, wire);
        EXPECT_NEAR(rows[0].fraction, 0.85f, 1e-3f);
        EXPECT_NEAR(rows[0].normalA.y, -1.0f, 1e-3f);
    }
}

// ---- Swept pass: vertex forms -------------------------------------------------------------------------------

TEST_F(SweptPairTest, BoxesFaceToFaceMeetAtTheirCorners) {
    struct Case {
        const char* name;
        float end_y;
        float fraction;
    };
    const Case cases[] = {
        {"through", 0.8f, 2.0f / 3.0f},
        {"ending 0.005 above", 0.905f, 1.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The upper box is the smaller: its corners land inside the lower box's top face.
        qvPhysicsObject* lower = FormBody({Cube(0.5f)});
        qvPhysicsObject* upper = FormBody({Cube(0.4f)}, {0.0f, 1.1f, 0.0f});
        EndAt(upper, {0.0f, c.end_y, 0.0f});
        Mass(lower, 0.5f);
        Mass(upper, 1.0f);
        ASSERT_EQ(Collide(lower, upper), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rows[i].kind, kQvContactVertexFace);
            EXPECT_EQ(rows[i].bodyA, upper);  // the lighter body's corners come first
            EXPECT_NEAR(rows[i].fraction, c.fraction, 1e-4f);
            EXPECT_NEAR(rows[i].normalA.y, 1.0f, 1e-4f);
            EXPECT_NEAR(rows[i].pointA.y, -0.4f, 1e-4f);
        }
    }
}

// The edge contacts take the orientation of the pair's first corner contact. A long bar turned across a
// box: two of the box's corners land on the bar's face (the box is A), and so is it for the edge contacts
// that follow. A short bar: no corner lands anywhere, and the edge contacts have the lighter bar as A.
TEST_F(SweptPairTest, EdgeContactsFollowTheFirstCornerContact) {
    struct Case {
        const char* name;
        float half_length;
        bool box_is_a;
    };
    const Case cases[] = {
        {"long bar", 1.0f, true},
        {"short bar", 0.6f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPhysicsObject* box = FormBody({Cube(0.5f)});
        qvPhysicsObject* bar = FormBody({Box({-c.half_length, -0.5f, -0.2f}, {c.half_length, 0.5f, 0.2f})});
        qvM34 m;
        qv_M34_SetRotateYExact(&m, 45.0f);
        m.m[3][1] = 1.2f;
        Pose(bar, m);
        EndAt(bar, {0.0f, 0.9f, 0.0f});
        Mass(box, 0.5f);
        Mass(bar, 1.0f);
        const int n = Collide(box, bar);
        ASSERT_GE(n, 2);
        int edges = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(rows[i].bodyA, c.box_is_a ? box : bar);
            EXPECT_NEAR(rows[i].fraction, 2.0f / 3.0f, 1e-3f);
            edges += rows[i].kind == kQvContactEdgeEdge;
            if (!c.box_is_a) {
                EXPECT_EQ(rows[i].kind, kQvContactEdgeEdge);
            }
        }
        EXPECT_GE(edges, 1);
    }
}

// A box whose corners already lie inside the other at the start: those corners and their edges give no
// contact, and the lighter box becomes a ghost for this step and the next.
TEST_F(SweptPairTest, CornersStartingInsideMakeTheLighterBoxAGhost) {
    qvPhysicsObject* lower = FormBody({Cube(0.5f)});
    qvPhysicsObject* upper = FormBody({Cube(0.4f)}, {0.0f, 0.85f, 0.0f});
    EndAt(upper, {0.0f, 0.7f, 0.0f});
    Mass(lower, 0.5f);
    Mass(upper, 1.0f);
    EXPECT_EQ(Collide(lower, upper), 0);
    EXPECT_EQ(qv_Collide_GetPair().startedInside, 1);
    EXPECT_EQ(upper->stateFlags & (kQvStateGhost | kQvStateGhostNext), kQvStateGhost | kQvStateGhostNext);
    EXPECT_EQ(lower->stateFlags & kQvStateGhost, 0u);
}

// ---- Swept pass: rounded polyhedra ----------------------------------------------------------------------------

// A cube of half size 0.4 rounded by 0.1 behaves like a cube of half size 0.5 on its faces: it meets a box
// face first with its vertex spheres, and a sphere meets its top face where the rounding begins.
TEST_F(SweptPairTest, RoundedCubeMeetsBoxesAndSpheresAtItsRounding) {
    auto RoundedCube = [] {
        qvForm* form = qv_Form_New(QV_FORM_ROUNDED_POLYHEDRON, 8, 0, 0);
        for (int i = 0; i < 8; ++i) {
            form->poly.points[i] = {(i & 1) ? 0.4f : -0.4f, (i & 2) ? 0.4f : -0.4f, (i & 4) ? 0.4f : -0.4f};
        }
        form->poly.rounding = 0.1f;
        return form;
    };
    struct Case {
        const char* name;
        bool rounded_moves;   // the rounded cube falls onto a resting partner, else the partner onto it
        bool partner_is_ball;
        float fraction;
        std::int32_t kind;
    };
    const Case cases[] = {
        {"rounded onto a box", true, false, 2.0f / 3.0f, kQvContactVertexFace},
        {"box onto the rounded cube", false, false, 2.0f / 3.0f, kQvContactVertexFace},
        {"ball onto the rounded cube", false, true, 2.0f / 3.0f, kQvContactVertexFace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The partner's lower or upper face lies 0.2 away and 0.1 past the rounded surface at the end.
        qvPhysicsObject* rounded = FormBody({RoundedCube()});
        qvPhysicsObject* partner = FormBody({c.partner_is_ball ? Ball(0.3f) : Cube(0.5f)});
        const float gap = c.partner_is_ball ? 0.8f : 1.0f;  // centre distance at first touch
        qvPhysicsObject* mover = c.rounded_moves ? rounded : partner;
        const float sign = c.rounded_moves ? 1.0f : -1.0f;  // the rounded cube sits above, or below
        qvM34 start;
        qv_M34_SetIdentity(&start);
        start.m[3][1] = sign * (gap + 0.2f);
        Pose(mover, start);
        EndAt(mover, {0.0f, sign * (gap - 0.1f), 0.0f});
        Mass(mover, 1.0f);
        Mass(c.rounded_moves ? partner : rounded, 0.5f);
        const int n = Collide(rounded, partner);
        ASSERT_GE(n, 1);
        EXPECT_EQ(rows[0].kind, c.kind);
        EXPECT_NEAR(rows[0].fraction, c.fraction, 2e-3f);
        // The normal pushes body A away from B along the falling line.
        const float up = rows[0].bodyA == mover ? sign : -sign;
        qvV3 world;
        qv_V3_MulM34RotationTo(&world, rows[0].normalA, rows[0].bodyA->worldMatrix);
        EXPECT_NEAR(world.y, up, 1e-3f);
    }
}

// ---- Property: first fractions against a sampled overlap ----------------------------------------------------

// Random pairs of spheres, capsules, boxes and hulls, turned at random, one resting and one moving straight
// through or past it: the first contact the pair handlers report lies within 0.01 of the step of the first
// of 1,000 sub-steps at which the two forms overlap (the overlap of two convex forms moving apart by a
// translation is one interval, sampled every 10 sub-steps and refined within the 10 before). Paths that
// only graze (an overlap shorter than the refinement step, or a touch within the contact skin at the end)
// may go either way, and a path grazing a form within the contact skin may be reported a little early.
TEST_F(SweptPairTest, FirstFractionAgreesWithASampledOverlap) {
    constexpr int kCases = 10000;
    constexpr int kSubSteps = 1000;
    constexpr int kCoarse = 10;
    std::mt19937 rng(20261217u);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 3);
    auto MakeForm = [](int k) -> qvForm* {
        switch (k) {
        case 0: return Ball(0.4f);
        case 1: return Capsule({0.0f, -0.4f, 0.0f}, {0.0f, 0.4f, 0.0f}, 0.25f);
        case 2: return Box({-0.5f, -0.3f, -0.4f}, {0.5f, 0.3f, 0.4f});
        default: {
            qvForm* form = qv_Form_New(QV_FORM_POLYHEDRON, 12, 0, 0);
            std::mt19937 points(7u);
            std::normal_distribution<float> normal(0.0f, 1.0f);
            for (int i = 0; i < 12; ++i) {
                qvV3 v{normal(points), normal(points), normal(points)};
                v.Normalise();
                form->poly.points[i] = {0.6f * v.x, 0.6f * v.y, 0.6f * v.z};
            }
            return form;
        }
        }
    };
    qvPhysicsObject* resting[4];
    qvPhysicsObject* moving[4];
    for (int k = 0; k < 4; ++k) {
        resting[k] = FormBody({MakeForm(k)});
        moving[k] = FormBody({MakeForm(k)});
        Mass(resting[k], 0.5f);
        Mass(moving[k], 1.0f);
    }
    auto Turn = [&](qvM34* m) {
        qv_M34_SetRotateXExact(m, angle(rng));
        qv_M34_PostRotateY(m, angle(rng));
        qv_M34_PostRotateZ(m, angle(rng));
    };
    int checked = 0, hits = 0, early = 0;
    for (int n = 0; n < kCases; ++n) {
        qvPhysicsObject* a = resting[kind(rng)];
        qvPhysicsObject* b = moving[kind(rng)];
        const qvForm& fa = *a->shape->forms;
        const qvForm& fb = *b->shape->forms;
        qvM34 ma, mb;
        Turn(&ma);
        Turn(&mb);
        qvV3 d{unit(rng), unit(rng), unit(rng)};
        d.Normalise();
        const qvV3 from{3.0f * d.x, 3.0f * d.y, 3.0f * d.z};
        const qvV3 to{-d.x + 0.9f * unit(rng), -d.y + 0.9f * unit(rng), -d.z + 0.9f * unit(rng)};
        qvM34 a_inverse;
        qv_M34_InvertOrthonormal(&a_inverse, ma);
        auto OverlapAt = [&](int step) {
            const float t = static_cast<float>(step) / kSubSteps;
            qvM34 at = mb, b_in_a;
            at.m[3][0] = from.x + t * (to.x - from.x);
            at.m[3][1] = from.y + t * (to.y - from.y);
            at.m[3][2] = from.z + t * (to.z - from.z);
            qv_M34_Mul(&b_in_a, at, a_inverse);
            return qv_Form_Intersects(fa, fb, b_in_a);
        };
        int first = -1;
        for (int k = 0; k <= kSubSteps && first < 0; k += kCoarse) {
            if (!OverlapAt(k)) continue;
            first = k;
            for (int j = k - 1; j >= 0 && j > k - kCoarse && OverlapAt(j); --j) first = j;
        }
        if (first == 0) continue;  // overlapping at the start: the intersection pass's case

        Pose(a, ma);
        mb.m[3][0] = from.x;
        mb.m[3][1] = from.y;
        mb.m[3][2] = from.z;
        Pose(b, mb);
        EndAt(b, to);
        a->stateFlags = b->stateFlags = 0;
        const int count = Collide(a, b);
        float reported = 2.0f;
        for (int i = 0; i < count; ++i) reported = std::min(reported, rows[i].fraction);
        if (reported <= 1.0f && first < 0) {
            // An overlap shorter than the coarse step: look for it around the reported fraction.
            const int around = static_cast<int>(reported * kSubSteps);
            for (int j = std::max(1, around - kCoarse); j <= std::min(kSubSteps, around + kCoarse); ++j) {
                if (OverlapAt(j)) {
                    first = j;
                    break;
                }
            }
        }
        ++checked;
        const float sampled = first < 0 ? 2.0f : static_cast<float>(first) / kSubSteps;
        const bool grazing_end = reported > 1.0f ? sampled >= 0.99f : (first < 0 && reported >= 0.99f);
        if (first >= 0) ++hits;
        if (grazing_end) continue;
        // A contact reported later than the forms overlap lets them pass through each other: never.
        if (first >= 0 && sampled <= 0.99f) {
            EXPECT_LE(reported, sampled + 0.01f)
                << "case " << n << " kinds " << fa.type << "/" << fb.type << ": first overlap at " << sampled;
        }
        // One reported earlier than the overlap (or without one) comes from a path grazing the other form
        // within the contact skin: rare.
        if (first < 0 ? reported <= 1.0f : reported < sampled - 0.01f) ++early;
        if (HasFailure()) break;
    }
    EXPECT_LE(early * 100, checked) << early << " early contacts in " << checked << " paths";
    EXPECT_GT(checked, kCases / 2);
    EXPECT_GT(hits, checked / 4);
}

}  // namespace
