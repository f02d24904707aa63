// Questions about space asked of the world's bodies and of lump trees: bodies near a point and in a box,
// box occupancy (scene, bodies, call-backs and the ignored lump), scene lumps in a sphere, the pre-order
// walk of jointed bodies, and the placement of a body with its jointed children.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <cmath>
#include <set>
#include <vector>

#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"

namespace {
using namespace qv_dynamics_test;

// The helpers build lumps from the base fixture's unit box body, which reaches 0.5 from its centre
// along each axis when unturned. The expected results in the tests below are worked out from that
// size and the centres passed in.
class BodyQueriesTest : public DynamicsTest {
protected:
    // A unit-box body in the default world at (x, y, z), turned by `degrees` about Y.
    QV::Lump* WorldBody(float x, float y, float z, float degrees = 90.0f) {
        QV::Lump* lump = BodyLump();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns a lump.
        EXPECT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
        Place(lump, x, y, z, degrees);
        return lump;
    }
    // A unit-box body jointed below the parent, placed at (x, y, z).
    QV::Lump* ChildBody(QV::Lump* parent, float x, float y, float z) {
        QV::Lump* lump = BodyLump();
        // Placed before it is attached, so x, y, z are world coordinates and not an offset from
        // the parent.
        Place(lump, x, y, z);
        EXPECT_EQ(qv_Physics_AttachChild(parent, lump, nullptr, nullptr, 0, kQvJointTypeBall), 0);
        return lump;
    }
    static void Place(QV::Lump* lump, float x, float y, float z, float degrees = 90.0f) {
        qvM34 m;
        qv_Dyn_HeadingMatrix(&m, x, y, z, degrees);  // 90 degrees: the identity rotation
        qv_Physics_PlaceHierarchy(lump, m);
    }
    // Copies a query's result out of the chain. The link is a field of the lump itself, so a lump
    // can sit in only one such chain at a time, and a later query may relink it.
    static std::vector<QV::Lump*> List(QV::Lump* head) {
        std::vector<QV::Lump*> out;
        for (QV::Lump* at = head; at; at = at->listNext) out.push_back(at);
        return out;
    }
};

TEST_F(BodyQueriesTest, BodiesNearAPointAreMeasuredByTheirOwnBoxes) {
    QV::Lump* head = reinterpret_cast<QV::Lump*>(this);  // must be overwritten
    // With no body in the world the query still has to write the head, and a null head stands for
    // the empty list.
    EXPECT_EQ(qv_Dynamics_BodiesNearPoint({0, 0, 0}, 100.0f, &head), 0);
    EXPECT_EQ(head, nullptr);

    QV::Lump* near = WorldBody(0, 0, 0);
    QV::Lump* turned = WorldBody(10, 0, 0, 45.0f);  // its world box reaches 0.707 from its centre
    // Its near face is at x = 49.5, beyond the reach of the cases below, so it shows up only if
    // the radius is not honoured.
    WorldBody(50, 0, 0);
    struct Case {
        qvV3 point;
        float radius;
        std::vector<QV::Lump*> want;
    };
    // In the third case the offsets of 0.65 on x and z lie within the world box's 0.707, but along
    // the turned face's normal the point is 1.3 / 1.414 = 0.919 out, which is 0.419 from the face
    // and more than the radius of 0.1. In the fourth, 0.6 along x is 0.424 along both face
    // normals, so the point is inside the body.
    const Case cases[] = {
        {{2, 0, 0}, 1.6f, {near}},            // 1.5 from the face
        {{2, 0, 0}, 1.4f, {}},
        {{10.65f, 0, 0.65f}, 0.1f, {}},  // inside the turned body's world box, outside its box
        {{10.6f, 0, 0}, 0.2f, {turned}},
        {{5, 0, 0}, 6.0f, {near, turned}},
    };
    for (const Case& c : cases) {
        const int n = qv_Dynamics_BodiesNearPoint(c.point, c.radius, &head);
        const std::vector<QV::Lump*> got = List(head);
        // Compared as sets, so the order of the list is left open; the returned count is checked
        // on its own below.
        EXPECT_EQ(std::set<QV::Lump*>(got.begin(), got.end()), std::set<QV::Lump*>(c.want.begin(), c.want.end()))
            << "point x " << c.point.x << " radius " << c.radius;
        EXPECT_EQ(n, static_cast<int>(c.want.size()));
    }
}

TEST_F(BodyQueriesTest, BoxListsAndTheTreeWalkReachJointedChildren) {
    QV::Lump* root = WorldBody(0, 0, 0);
    QV::Lump* first = ChildBody(root, 2, 0, 0);
    QV::Lump* below = ChildBody(first, 4, 0, 0);
    QV::Lump* second = ChildBody(root, 0, 2, 0);
    QV::Lump* other = WorldBody(20, 0, 0);

    std::vector<qvPhysicsObject*> walk;
    for (qvPhysicsObject* at = root->physicsObject; at; at = qv_Physics_NextInTree(at)) walk.push_back(at);
    const std::set<qvPhysicsObject*> children = {first->physicsObject, second->physicsObject};
    // ASSERT, since the lines below index up to walk[3].
    ASSERT_EQ(walk.size(), 4u);  // the walk stays in the tree: the other root is not reached
    EXPECT_EQ(walk[0], root->physicsObject);
    // Two orders are valid: root, first, below, second or root, second, first, below. Which child
    // comes first is left open, but a child's subtree must be finished before its sibling is
    // visited.
    if (walk[1] == first->physicsObject) EXPECT_EQ(walk[2], below->physicsObject);
    else EXPECT_EQ(walk[3], below->physicsObject);  // the first child's subtree follows it
    EXPECT_TRUE(children.count(walk[1]));

    QV::Lump* head = nullptr;
    // The box starts at x = 3. The first child ends at 2.5 and stays out, while the one below it
    // spans 3.5 to 4.5 and is listed next to the separate root at 20.
    EXPECT_EQ(qv_Physics_ListBodiesInBox({{3.0f, -1.0f, -1.0f}, {30.0f, 1.0f, 1.0f}}, &head), 2);
    const std::vector<QV::Lump*> got = List(head);
    EXPECT_EQ(std::set<QV::Lump*>(got.begin(), got.end()), (std::set<QV::Lump*>{below, other}));
}

// Turns down whatever lump it is offered, so a query using it finds nothing occupied by a
// candidate it asks about.
bool Refuse(QV::Lump*, void*) { return false; }
// Records each lump it is offered; user must point to a vector of lumps.
bool Accept(QV::Lump* lump, void* user) {
    static_cast<std::vector<QV::Lump*>*>(user)->push_back(lump);
    return true;
}

TEST_F(BodyQueriesTest, BoxOccupancyOfScenesAndBodies) {
    QV::Lump* scene = ModelLump({{-10.0f, -1.0f, -10.0f}, {10.0f, 0.0f, 10.0f}});  // a slab under y = 0
    QV::Lump* body = WorldBody(0, 3, 0);
    QV::Lump* child = ChildBody(body, 0, 5, 0);
    // Lies between the slab, which ends at y = 0, and the body, which starts at 2.5, touching
    // neither.
    const qvBox free = {{-0.5f, 1.0f, -0.5f}, {0.5f, 2.0f, 0.5f}};
    const qvBox atBody = {{-0.2f, 2.8f, -0.2f}, {0.2f, 3.2f, 0.2f}};
    const qvBox atChild = {{-0.2f, 4.8f, -0.2f}, {0.2f, 5.2f, 0.2f}};
    const qvBox inSlab = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    // A copy of the identity, so the matrix behind the returned pointer is not changed.
    qvM34 lifted = *qv_M34_Identity();
    // Row 3 holds the translation. The free box moves from y 1..2 to 3..4, which meets the body at
    // 2.5..3.5 but stops short of the child at 4.5.
    lifted.m[3][1] = 2.0f;  // carries the free box onto the body

    struct Case {
        const char* what;
        const qvBox* box;
        const qvM34* placement;
        qvOccupiedCallBack callBack;
        std::uint32_t flags;
        QV::Lump* ignore;
        bool want;
    };
    // The flags choose what is asked: the slab counts only under the scene flag and the bodies
    // only under the bodies flag. The ignored lump is tried with a root and with a jointed child,
    // each against the box that lies inside it.
    const Case cases[] = {
        {"a free box", &free, nullptr, nullptr, kQvOccupiedScene | kQvOccupiedBodies, nullptr, false},
        {"the slab", &inSlab, nullptr, nullptr, kQvOccupiedScene, nullptr, true},
        {"the slab, bodies only", &inSlab, nullptr, nullptr, kQvOccupiedBodies, nullptr, false},
        {"a body", &atBody, nullptr, nullptr, kQvOccupiedBodies, nullptr, true},
        {"a body, by the forms", &atBody, nullptr, nullptr, kQvOccupiedBodies | kQvOccupiedShapes, nullptr, true},
        {"a placed box on a body", &free, &lifted, nullptr, kQvOccupiedBodies, nullptr, true},
        {"a body, scene only", &atBody, nullptr, nullptr, kQvOccupiedScene, nullptr, false},
        {"a refusing call-back", &atBody, nullptr, Refuse, kQvOccupiedBodies, nullptr, false},
        {"the ignored body", &atBody, nullptr, nullptr, kQvOccupiedBodies, body, false},
        {"a child of the ignored", &atChild, nullptr, nullptr, kQvOccupiedBodies, child, false},
        {"a child", &atChild, nullptr, nullptr, kQvOccupiedBodies, nullptr, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_Dynamics_BoxOccupied(scene, *c.box, c.placement, c.callBack, nullptr, c.flags, c.ignore), c.want)
            << c.what;
    }
    std::vector<QV::Lump*> asked;
    EXPECT_TRUE(qv_Dynamics_BoxOccupied(scene, atChild, nullptr, Accept, &asked, kQvOccupiedBodies, nullptr));
    // Exactly one call, for the child: its parent ends at y = 3.5, below the box, and must not be
    // offered to the call-back.
    EXPECT_EQ(asked, std::vector<QV::Lump*>{child});
}

// A filter that asks a query of its own: the outer query's filter and box are its own again afterwards.
struct Nested {
    QV::Lump* scene;
    int calls = 0;
};
bool AskAgain(QV::Lump*, void* user) {
    auto* nested = static_cast<Nested*>(user);
    ++nested->calls;
    // Far from the slab, so the inner query is false by its box as well as by its filter. Both
    // differ from the outer query's, so leftovers of either would show afterwards.
    const qvBox far = {{100, 100, 100}, {101, 101, 101}};
    EXPECT_FALSE(qv_Dynamics_BoxOccupied(nested->scene, far, nullptr, Refuse, nullptr, kQvOccupiedScene, nullptr));
    // Accepting after the inner query lets the outer one end in true.
    return true;
}

TEST_F(BodyQueriesTest, OccupancyFiltersTravelWithTheirQuery) {
    QV::Lump* scene = ModelLump({{-10.0f, -1.0f, -10.0f}, {10.0f, 0.0f, 10.0f}});
    WorldBody(0, 3, 0);
    Nested nested{scene};
    const qvBox before = {{7, 7, 7}, {8, 8, 8}};
    // Gives the thread a box of its own before the query, with values that neither query uses, so
    // its return can be recognised.
    qv_CollisionQuery_SetBox(&before, nullptr);
    const qvBox atBody = {{-0.2f, 2.8f, -0.2f}, {0.2f, 3.2f, 0.2f}};
    EXPECT_TRUE(qv_Dynamics_BoxOccupied(scene, atBody, nullptr, AskAgain, &nested, kQvOccupiedBodies, nullptr));
    EXPECT_EQ(nested.calls, 1);
    // Both start non-null, so the null checks below prove that the getter wrote them.
    qvPoolLumpTest test = Refuse;
    void* user = this;
    qv_CollisionQuery_GetLumpTest(&test, &user);
    EXPECT_EQ(test, nullptr);  // nothing left installed on the thread
    EXPECT_EQ(user, nullptr);
    EXPECT_TRUE(qv_CollisionQuery_GetBox().bounded);  // the thread's own box is back
    EXPECT_EQ(qv_CollisionQuery_GetBox().box.min.x, 7.0f);
    EXPECT_EQ(qv_CollisionQuery_GetBox().box.max.z, 8.0f);
    // Clears the box again, so it does not stay set for whatever runs next on this thread.
    qv_CollisionQuery_SetBox(nullptr, nullptr);
}

TEST_F(BodyQueriesTest, SceneLumpsInASphereNeverIncludeBodiesOrWhatIsBelowThem) {
    QV::Lump* root = ModelLump({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    QV::Lump* near = ModelLump({{1.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.0f}}, root);
    QV::Lump* far = ModelLump({{40.0f, 0.0f, 0.0f}, {41.0f, 1.0f, 1.0f}}, root);
    (void)far;
    // A lump with a body, and a model lump below it, right at the centre.
    QV::Lump* carrier = new QV::Lump("carrier");
    root->AppendChild(carrier);
    qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    qvShape* shape = qv_Shape_CreateFromForm(box);
    box->Release();
    shape->UpdateBounds(false);
    // From here the carrier has a body, which must keep both it and the model lump below it out of
    // the sphere's results, although they sit right at its centre.
    qv_Lump_CreatePhysicsForShape(carrier, shape);
    shape->Release();
    QV::Lump* below = ModelLump({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, carrier);
    (void)below;

    QV::Lump* head = nullptr;
    // The near lump's closest point is (1, 0, 0), inside radius 1.5 but outside the 0.2 of the
    // second query, where only the root remains.
    EXPECT_EQ(qv_Lump_FindInSphere(root, {0, 0, 0}, 1.5f, &head), 2);
    EXPECT_EQ(List(head), (std::vector<QV::Lump*>{near, root}));  // newest first
    EXPECT_EQ(qv_Lump_FindInSphere(root, {0, 0, 0}, 0.2f, &head), 1);
    EXPECT_EQ(List(head), std::vector<QV::Lump*>{root});
    qv_Lump_DestroyPhysics(carrier, true);
}

TEST_F(BodyQueriesTest, PlacingABodyCarriesItsJointedChildrenRigidly) {
    QV::Lump* root = WorldBody(0, 0, 0);
    QV::Lump* first = ChildBody(root, 2, 0, 0);
    QV::Lump* second = ChildBody(first, 2, 3, 1);
    // A child's pose in the root's frame: its world matrix followed by the inverse of the root's.
    // The root's matrix is read at each call, so the same lambda serves before and after the move.
    const auto relative = [&](QV::Lump* lump) {
        qvM34 inverse, out;
        qv_M34_Invert(&inverse, root->physicsObject->worldMatrix);
        qv_M34_Mul(&out, lump->physicsObject->worldMatrix, inverse);
        return out;
    };
    const qvM34 before[2] = {relative(first), relative(second)};
    qvM34 target;
    qv_Dyn_HeadingMatrix(&target, 5.0f, -2.0f, 7.0f, 30.0f);
    qv_Physics_PlaceHierarchy(root, target);
    const qvM34 after[2] = {relative(first), relative(second)};
    for (int k = 0; k < 2; ++k) {
        // Rows 0 to 2 are the rotation and row 3 the translation, so a child that kept its place
        // but not its turn would fail too.
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(after[k].m[i][j], before[k].m[i][j], 1e-6) << k << i << j;
        }
    }
    // The children's boxes moved with them: a query finds the second child where it now is.
    qvV3 at = {after[1].m[3][0], after[1].m[3][1], after[1].m[3][2]};
    // Takes the child's offset in the root's frame, about (2, 3, 1), into the world through the
    // new root placement.
    qv_V3_MulM34(&at, target);
    QV::Lump* head = nullptr;
    qv_Physics_ListBodiesInSphere(at, 0.1f, &head);
    EXPECT_EQ(List(head), std::vector<QV::Lump*>{second});
    // Each fraction runs from min to max on its own axis: 0.5 of 2 is 1, 0.25 of 4 is 1, and 1.0
    // of 8 is 8.
    const qvV3 mid = qv_Box_PointAt({{0, 0, 0}, {2, 4, 8}}, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(mid.x, 1.0f);
    EXPECT_EQ(mid.y, 1.0f);
    EXPECT_EQ(mid.z, 8.0f);
}

TEST_F(BodyQueriesTest, FixedMeansBothLocksOfTheStateWord) {
    QV::Lump* lump = WorldBody(0.0f, 0.0f, 0.0f);
    qvPhysicsObject* body = lump->physicsObject;
    const struct {
        const char* name;
        std::uint32_t flags, stateFlags;
        bool fixed;
    } cases[] = {{"free", 0, 0, false},
                 {"rotation locked", 0, kQvStateLockRotation, false},
                 {"both locks", 0, kQvStateLockRotation | kQvStateLockTranslation, true},
                 {"placed between steps and recorded", kQvPhysPlaceBetweenSteps | kQvPhysRecordState, 0, false}};
    const std::uint32_t flags = body->flags, state = body->stateFlags;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its bits to the saved words and not to the previous case's, so no lock
        // carries over to the next row.
        body->flags = flags | c.flags;
        body->stateFlags = state | c.stateFlags;
        EXPECT_EQ(qv_Physics_HasFixedFlags(lump), c.fixed);
    }
    body->flags = flags;
    body->stateFlags = state;
}

TEST_F(BodyQueriesTest, AKeptFormMakesTheBodyAGhostForAStep) {
    QV::Lump* lump = WorldBody(0.0f, 0.0f, 0.0f);
    qvPhysicsObject* body = lump->physicsObject;
    ASSERT_NE(qv_Lump_CreateCollisionCache(lump), nullptr);  // no scene to gather: nothing is in the way
    const std::uint32_t flags = body->flags;
    // Spans x 0.5 to 1.5, so it shares a face with the body's own box.
    qvForm* form = qv_Form_CreateBoxFromBounds({{0.5f, -0.5f, -0.5f}, {1.5f, 0.5f, 0.5f}});
    // The result is kept in a variable so that the form is released before the ASSERT, which would
    // leave the test early on failure.
    const bool kept = qv_Physics_TryAddForm(lump, form);
    form->Release();  // the shape holds its own reference
    ASSERT_TRUE(kept);
    EXPECT_NE(body->stateFlags & kQvStateGhost, 0u);
    EXPECT_EQ(body->flags, flags) << "the dynamics flag word is not where the ghost bit lives";
}

}  // namespace
