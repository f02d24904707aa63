// Forms against level faces: the gathering, the resting pre-tests and the swept handlers, through the
// world pass of a body and, where a face's state matters, through the handlers themselves.
#include "physics_LevelFaces.h"
#include "physics_TestSupport.h"

#include "engine/maths/form_test_util.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_LevelSweep.h"
#include "engine/physics/collision/qv_LevelSweepEdge.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsRest.h"

#include <cmath>
#include <vector>

namespace {
using namespace qv_physics_test;

// Each component is compared on its own with an absolute tolerance. The checks are EXPECTs, so all
// three components are reported and the calling test runs on.
void WorldSweepExpect(const qvV3& got, const qvV3& want, float tol = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// The first three rows are the axes, left at identity, and the fourth is the position. No pose
// built here turns, so a body-frame point is simply the world point minus p.
qvM34 WorldSweepAt(const qvV3& p) {
    qvM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {p.x, p.y, p.z}}};
    return m;
}

// Fixture owning one face list, one cache, one end pose and one contact array. Bodies made by
// FormBody hold pointers into these members, so they share the faces and must be detached before
// the members go. Tests either run the whole world pass with qv_Collide_WorldBody, or call Prepare
// and then a single handler.
class WorldSweepTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        faces = qv_FaceList_Create(64, 0);
        cache = qvDynCache{};
        cache.faces = faces;
        for (qvPhysicsContact& c : contacts) c = qvPhysicsContact{};
    }
    void TearDown() override {
        // Bodies still point at cache and end_pose, which belong to the fixture. Both links are
        // cut before the face list is freed and before the base class tears down.
        for (qvPhysicsObject* b : bodies) {
            b->collisionCache = nullptr;
            b->targetMatrix = nullptr;
        }
        qv_FaceList_Free(faces);
        // Probe mode is not tied to a body or to this fixture, so it is switched off here even
        // when a test ends early; otherwise the next test would gather its paths differently.
        qv_World_SetProbeMode(false);
        PhysicsTest::TearDown();
    }

    // A body holding one form, at rest at `from`, moving to `to` over the step; its faces are the test's.
    qvPhysicsObject* FormBody(qvForm* form, const qvV3& from, const qvV3& to) {
        qvPhysicsObject* body = Body(FormsLump({form}));
        // With the centre of mass at the origin, contact points relative to the body are the same
        // as points in the form's own space.
        body->centreOfMass = {0, 0, 0};
        body->worldMatrix = WorldSweepAt(from);
        // There is one end pose per fixture. A second FormBody call also moves the target of the
        // bodies made before it, so finish with one body before making the next.
        end_pose = WorldSweepAt(to);
        body->targetMatrix = &end_pose;
        body->collisionCache = &cache;
        qv_Physics_UpdateBounds(body, body, nullptr);
        bodies.push_back(body);
        return body;
    }
    // ASSERT leaves only this helper on failure, not the test that called it. Faces keep the order
    // they were added in, which FaceAt relies on.
    void AddFace(const qvFace& face) { ASSERT_EQ(qv_FaceList_Append(faces, face), 0); }
    // A floor at y = 0 over [-5, 5]² (two triangles, facing up).
    void AddFloor(float half = 5.0f) {
        // The winding gives the upward normal: (0, 0, 2h) x (2h, 0, 2h) = (0, 4h², 0). The two
        // triangles share the diagonal x = z, so a body at (2, -2) is well inside the second one,
        // while one at (1, 1) sits right on the seam.
        AddFace(TriangleFace({-half, 0, -half}, {-half, 0, half}, {half, 0, half}));
        AddFace(TriangleFace({-half, 0, -half}, {half, 0, half}, {half, 0, -half}));
    }

    // The world pass state as the world pass sets it up for the body's first form, without the candidate
    // marking: every face live, the point set's box unbounded.
    void Prepare(qvPhysicsObject* body) {
        // The state is a single shared object returned by reference. Clearing it first drops the
        // points, counts and contacts of an earlier Prepare.
        qvWorldCollisionState& st = qv_World_GetState();
        st = qvWorldCollisionState{};
        st.body = body;
        st.form = body->shape->forms;
        st.list = contacts;
        st.count = 0;
        // Taken from end_pose as it stands now, so a test that changes the end pose has to call
        // Prepare again.
        qv_M34_InvertOrthonormal(&st.endInverse, end_pose);
        // The vectors are sized before their data pointers are handed over, because assign may
        // move the storage. The size must agree with the capacity given below.
        starts.assign(64, {});
        ends.assign(64, {});
        marks.assign(64, 0);
        st.points.startPoints = starts.data();
        st.points.endPoints = ends.data();
        st.points.pointMarks = marks.data();
        st.points.capacity = 64;
        // Gathering writes through the buffers, form and end pose set above, so it comes after
        // them. The box and the live face count are filled in afterwards and so have the last
        // word.
        qv_World_GatherForm(body);
        st.points.box = {{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}};
        // The count is read here, so faces have to be added before Prepare to be seen by a
        // handler.
        st.points.liveFaces = faces->count;
    }
    qvFace* FaceAt(int i) { return qv_FaceList_At(faces, i); }

    qvFaceList* faces = nullptr;
    qvDynCache cache{};
    // Bodies see this through targetMatrix, so assigning to it redirects the current body without
    // touching the body itself.
    qvM34 end_pose{};
    qvPhysicsContact contacts[8];
    std::vector<qvPhysicsObject*> bodies;
    std::vector<qvV3> starts, ends;
    std::vector<std::int32_t> marks;
};

qvForm* WorldSweepSphere(float r) {
    qvForm* form = qv_Form_New(QV_FORM_SPHERE);
    form->sphere.radius = r;
    return form;
}
// h is half the side: 0.5 gives a unit cube centred on the form's origin.
qvForm* WorldSweepBox(float h) { return qv_Form_CreateBoxFromBounds({{-h, -h, -h}, {h, h, h}}); }

// ---- Gathering ----------------------------------------------------------------------------------------------

TEST_F(WorldSweepTest, GatherTakesEachKindsPointsThroughBothPoses) {
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {0, 2, 0}, {0, 1, 0});
    Prepare(box);
    // A reference into the shared state, so the same name shows the result of each later Prepare
    // in this test.
    const qvWorldPointSet& ps = qv_World_GetState().points;
    ASSERT_EQ(ps.pointCount, 8);
    EXPECT_EQ(ps.edgeCount, 12);
    // Corner index bits pick the maximum of x (1), y (2) and z (4). Index 7 at the start is 2 +
    // 0.5 = 2.5 high, and index 0 at the end is 1 - 0.5 = 0.5 high.
    WorldSweepExpect(ps.startPoints[7], {0.5f, 2.5f, 0.5f});  // corner bits: max x, y, z
    WorldSweepExpect(ps.endPoints[0], {-0.5f, 0.5f, -0.5f});

    // Probe mode: every path runs from the centre of mass to the point at the start pose.
    qv_World_SetProbeMode(true);
    Prepare(box);
    WorldSweepExpect(ps.startPoints[3], {0, 2, 0});
    // Index 3 has the x and y bits set but not z, hence (0.5, 2 + 0.5, -0.5). The end pose at y =
    // 1 plays no part.
    WorldSweepExpect(ps.endPoints[3], {0.5f, 2.5f, -0.5f});
    qv_World_SetProbeMode(false);

    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {0, 0.5f, 0};
    capsule->tictac.end1 = {0, -0.5f, 0};
    capsule->tictac.radius = 0.2f;
    Prepare(FormBody(capsule, {1, 1, 1}, {1, 1, 1}));
    // A capsule gives only the two ends of its axis; the radius is not added to the points. The
    // second end lies at 1 - 0.5 = 0.5.
    ASSERT_EQ(ps.pointCount, 2);
    WorldSweepExpect(ps.startPoints[1], {1, 0.5f, 1});
}

// File scope, because the hook is a plain function pointer and its lambda cannot capture a local.
int g_qvLswTestErrorCode = 0;

TEST_F(WorldSweepTest, GatherRefusesKindsWithoutPoints) {
    g_qvLswTestErrorCode = 0;
    qv_Physics_SetErrorHook([](int code, const char*) { g_qvLswTestErrorCode = code; });
    qvPhysicsObject* body = FormBody(WorldSweepBox(0.5f), {0, 2, 0}, {0, 1, 0});
    qvForm half;
    half.type = QV_FORM_HALF_SPACE;
    FormContinuing([&] {
        Prepare(body);
        // Prepare has already gathered the box's eight corners. Swapping the form and gathering
        // again must therefore bring the count back to zero, not merely leave it alone.
        qv_World_GetState().form = &half;
        qv_World_GatherForm(body);
    });
    qv_Physics_SetErrorHook(nullptr);
    EXPECT_EQ(g_qvLswTestErrorCode, kQvPhysErrFormKind);
    EXPECT_EQ(qv_World_GetState().points.pointCount, 0);
}

// ---- Resting pre-tests ----------------------------------------------------------------------------------------

TEST_F(WorldSweepTest, SphereRestingOnAFaceOrMovingAway) {
    AddFloor();
    // The centre is 0.45 above the floor with a radius of 0.5, so the sphere starts 0.05 deep and
    // does not move.
    qvPhysicsObject* ball = FormBody(WorldSweepSphere(0.5f), {2, 0.45f, -2}, {2, 0.45f, -2});
    ball->touched = 1;
    ASSERT_EQ(qv_Collide_WorldBody(ball, contacts, 0), 1);
    EXPECT_EQ(contacts[0].kind, 1);
    EXPECT_EQ(contacts[0].fraction, 0.0f);
    WorldSweepExpect(contacts[0].pointA, {0, -0.45f, 0});  // the foot of the perpendicular, body frame
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});
    EXPECT_EQ(ball->touched, 1);

    // The pose is unchanged and only the velocity now leads away from the floor, so the missing
    // contact comes from the velocity alone.
    ball->velocity = {0, 1, 0};
    EXPECT_EQ(qv_Collide_WorldBody(ball, contacts, 0), 0);
    EXPECT_EQ(ball->touched, 1);  // still touching, but nothing holds it
}

TEST_F(WorldSweepTest, SphereCutCirclePastAnEdgeTouchesTheNearestEdgePoint) {
    AddFace(TriangleFace({0, 0, 0}, {0, 0, 1}, {1, 0, 0}));
    // The centre is 0.3 above the plane, so the sphere cuts it in a circle of radius sqrt(0.25 -
    // 0.09) = 0.4. The circle's centre lies 0.2 outside the edge x = 0, so the circle still
    // reaches the triangle. The normal is (-0.2, 0.3) divided by its length 0.3606.
    qvPhysicsObject* ball = FormBody(WorldSweepSphere(0.5f), {-0.2f, 0.3f, 0.5f}, {-0.2f, 0.3f, 0.5f});
    ball->touched = 1;
    ASSERT_EQ(qv_Collide_WorldBody(ball, contacts, 0), 1);
    EXPECT_EQ(contacts[0].kind, 1);
    WorldSweepExpect(contacts[0].pointA, {0.2f, -0.3f, 0});      // (0, 0, 0.5) in the body's frame
    WorldSweepExpect(contacts[0].normalA, {-0.5547f, 0.83205f, 0});  // towards the centre of mass
}

TEST_F(WorldSweepTest, CapsuleThroughAFaceRestsAtTheCrossing) {
    AddFloor();
    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {0, 0.3f, 0};
    capsule->tictac.end1 = {0, -0.3f, 0};
    capsule->tictac.radius = 0.1f;
    // The axis runs from y = 0.3 to -0.3 and crosses the floor at the body's own origin, so the
    // expected point is zero. (1, 1) is on the seam of the two triangles, yet only one contact may
    // come out.
    qvPhysicsObject* body = FormBody(capsule, {1, 0, 1}, {1, -0.1f, 1});
    body->velocity = {0, -1, 0};
    body->touched = 1;
    ASSERT_EQ(qv_Collide_WorldBody(body, contacts, 0), 1);
    EXPECT_EQ(contacts[0].kind, 1);
    EXPECT_EQ(contacts[0].fraction, 0.0f);
    WorldSweepExpect(contacts[0].pointA, {0, 0, 0});
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});
}

TEST_F(WorldSweepTest, BoxEdgeAcrossTheFloorMarksTheCornerBelow) {
    AddFloor();
    // The corners start at y = -0.2 and 0.8, so the upright edges straddle the floor from the
    // beginning.
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {2, 0.3f, -2}, {2, 0.2f, -2});
    box->velocity = {0, -1, 0};
    Prepare(box);
    qv_World_GetState().touching = 0;
    qv_World_TestVertexForm();
    EXPECT_EQ(qv_World_GetState().touching, 1);
    const qvWorldPointSet& ps = qv_World_GetState().points;
    // Bit 2 of the index is the y maximum, so corners 0, 1, 4 and 5 are the ones below the floor.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ps.pointMarks[i] != 0, (i & 2) == 0) << i;  // the bottom corners
    ASSERT_GT(qv_World_GetState().count, 0);
    EXPECT_EQ(contacts[0].kind, 1);
    EXPECT_EQ(contacts[0].fraction, 0.0f);
}

// ---- Swept handlers ---------------------------------------------------------------------------------------------

TEST_F(WorldSweepTest, BoxFallingOntoAFloorGivesItsCornersAtTheirCrossing) {
    AddFloor();
    // The bottom corners go from y = 0.1 to -0.1 and cross at one half. The top corners stay above
    // 0.9 - 0.001 and give nothing, which leaves four contacts.
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {2, 0.6f, -2}, {2, 0.4f, -2});
    ASSERT_EQ(qv_Collide_WorldBody(box, contacts, 0), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(contacts[i].kind, 1);
        EXPECT_NEAR(contacts[i].fraction, 0.5f, 1e-4f);
        EXPECT_NEAR(contacts[i].pointA.y, -0.5f, 1e-4f);
        WorldSweepExpect(contacts[i].normalA, {0, 1, 0});
    }
}

TEST_F(WorldSweepTest, SphereIntoACornerCountsOneContact) {
    AddFace(TriangleFace({-5, 0, -5}, {-5, 0, 5}, {1, 0, 5}));
    AddFace(TriangleFace({-5, 0, -5}, {1, 0, 5}, {1, 0, -5}));
    AddFace(TriangleFace({1, 0, -5}, {1, 0, 5}, {1, 5, 5}));
    AddFace(TriangleFace({1, 0, -5}, {1, 5, 5}, {1, 5, -5}));
    // The wall at x = 1 is met when the centre reaches x = 0.5, at 0.3 / 0.6 = 0.5. The floor
    // would be met at y = 0.5, at 0.4 / 0.6 = 0.67. Only the earlier of the two is kept.
    qvPhysicsObject* ball = FormBody(WorldSweepSphere(0.5f), {0.2f, 0.9f, 0}, {0.8f, 0.3f, 0});
    ASSERT_EQ(qv_Collide_WorldBody(ball, contacts, 0), 1);
    EXPECT_EQ(contacts[0].kind, 3);
    EXPECT_NEAR(contacts[0].fraction, 0.5f, 1e-3f);  // the wall first
    WorldSweepExpect(contacts[0].normalA, {-1, 0, 0});
}

TEST_F(WorldSweepTest, AFaceTurnedOffStopsACapsuleButNotASphere) {
    AddFloor();
    FaceAt(0)->flags |= kQvFace_Off;
    FaceAt(1)->flags |= kQvFace_Off;
    qvPhysicsObject* ball = FormBody(WorldSweepSphere(0.5f), {1, 1, 1}, {1, 0, 1});
    Prepare(ball);
    qv_World_SweepSphere();
    ASSERT_EQ(qv_World_GetState().count, 1);
    EXPECT_EQ(contacts[0].kind, 3);
    EXPECT_NEAR(contacts[0].fraction, 0.5f, 1e-3f);

    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {0, 0.3f, 0};
    capsule->tictac.end1 = {0, -0.3f, 0};
    capsule->tictac.radius = 0.2f;
    // The lower end sinks from 1.2 to -0.3 and would come within the 0.2 radius at 1.0 / 1.5 =
    // 0.67, so it is the flag and not the distance that prevents a contact. Prepare has also
    // cleared the ball's count.
    Prepare(FormBody(capsule, {-1, 1.5f, -1}, {-1, 0, -1}));
    qv_World_SweepCapsule();
    EXPECT_EQ(qv_World_GetState().count, 0);
}

TEST_F(WorldSweepTest, LevelEdgeIntoABoxFaceGivesEdgeContacts) {
    // A thin upright face whose top edge (y = 0, along x) meets the bottom face of a descending box
    // between its corners.
    AddFace(TriangleFace({-3, 0, 0}, {3, 0, 0}, {0, -3, 0}));
    // The bottom face passes y = 0 halfway through the step. The level edge reaches from x = -3 to
    // 3, well past the box's 0.5, and the box corners are off the plane z = 0, so neither side's
    // vertices make the contact.
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {0, 0.6f, 0}, {0, 0.4f, 0});
    ASSERT_GT(qv_Collide_WorldBody(box, contacts, 0), 0);
    EXPECT_EQ(contacts[0].kind, 0);
    EXPECT_NEAR(contacts[0].fraction, 0.5f, 0.02f);
    EXPECT_GT(contacts[0].normalA.y, 0.9f);
}

TEST_F(WorldSweepTest, FaceVertexEndingInsideAPolyhedronSortsBehindTheStep) {
    AddFace(TriangleFace({0, 0.05f, 0}, {-3, -3, 1}, {3, -3, 1}));
    qvPhysicsObject* box = FormBody(WorldSweepBox(0.5f), {0, 0.6f, 0}, {0, 0.4f, 0});
    Prepare(box);
    qv_World_FaceVertexInForm({0, 0.05f, 0}, FaceAt(0), 0.0f);
    ASSERT_EQ(qv_World_GetState().count, 1);
    EXPECT_EQ(contacts[0].kind, 2);
    EXPECT_GE(contacts[0].fraction, 10.0f);
    EXPECT_LE(contacts[0].fraction, 11.2f);
    // The bottom face starts 0.05 above the vertex and drops 0.2, so it passes it at 0.05 / 0.2 =
    // 0.25. The contact carries 10 + 0.25, which sorts it after every fraction between 0 and 1.
    EXPECT_NEAR(contacts[0].fraction, 10.25f, 1e-3f);
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});

    // A vertex the box passes without keeping it inside gives nothing.
    qv_World_GetState().count = 0;
    box->worldMatrix = WorldSweepAt({0, 0.6f, 0});
    // At the end the box spans y = -1.5 to -0.5, entirely below the vertex at 0.05.
    end_pose = WorldSweepAt({0, -1.0f, 0});
    Prepare(box);
    qv_World_FaceVertexInForm({0, 0.05f, 0}, FaceAt(0), 0.0f);
    EXPECT_EQ(qv_World_GetState().count, 0);
}

TEST_F(WorldSweepTest, LevelVertexAgainstAMovingCapsuleAxisIsAWorldContact) {
    // A level vertex at the origin; the body's axis (x from -1 to 1, reach 0.5) drops onto it from y = 2
    // to y = 0, entering its reach (growing by the skin) at 1.5 / 2.01.
    AddFace(TriangleFace({0, 0, 0}, {-3, -3, 1}, {3, -3, 1}));
    qvPhysicsObject* body = FormBody(WorldSweepBox(0.5f), {0, 2, 0}, {0, 0, 0});
    Prepare(body);
    // The contact's worldItem is expected to be this face, so it is set by hand before calling the
    // handler directly. The axis and reach come from the arguments, not from the box form.
    qv_World_GetState().face = FaceAt(0);
    const qvV3 vertex = {0, 0, 0};
    const int n = qv_Vertices_SweepMovingEdge(&vertex, 1, nullptr, {-1, 2, 0}, {2, 0, 0}, {0, -2, 0}, {0, 0, 0}, 0.5f,
                                              nullptr, body, 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(contacts[0].kind, 2);
    EXPECT_EQ(contacts[0].worldItem, FaceAt(0));
    // About 0.746. Without the skin it would be 0.75, a difference the tolerance is tight enough
    // to notice.
    EXPECT_NEAR(contacts[0].fraction, 1.5f / 2.01f, 1e-3f);
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});    // pushes the body off the vertex
    WorldSweepExpect(contacts[0].pointA, {0, -0.5f, 0});  // the axis point, out by the reach, body frame

    // Beyond the axis end: the moving end's sphere meets the vertex, recorded as kind 4.
    const qvV3 beside = {1.3f, 0, 0};
    // The vertex is 0.3 past the axis end, inside the 0.5 reach. The last argument is the number
    // of contacts already held, so the new one goes to index 1 and the returned total is 2.
    EXPECT_EQ(qv_Vertices_SweepMovingEdge(&beside, 1, nullptr, {-1, 2, 0}, {2, 0, 0}, {0, -2, 0}, {0, 0, 0}, 0.5f,
                                          nullptr, body, 1),
              2);
    EXPECT_EQ(contacts[1].kind, 4);
}

TEST_F(WorldSweepTest, RoundedFormsOfManyVerticesSweepWithoutAFixedTable) {
    AddFloor();
    std::vector<qvV3> points = SpherePoints(600, 7, 0.5f);
    FormPtr built = MakeHullForm(points, QV_FORM_ROUNDED_POLYHEDRON, 0.05f);
    // release gives up ownership, so the form is not deleted when built goes out of scope while
    // the body still uses it.
    qvForm* rounded = built.release();
    // The hull may keep fewer vertices than it was given, so this confirms that the form is really
    // large enough for the case.
    ASSERT_GT(rounded->poly.num_points, 512);
    qvPhysicsObject* body = FormBody(rounded, {1, 0.7f, 1}, {1, 0.5f, 1});
    const int kept = qv_Collide_WorldBody(body, contacts, 0);
    ASSERT_GE(kept, 1);
    EXPECT_EQ(contacts[0].kind, 3);
    // The lowest vertex sphere (about 0.55 below the centre) reaches the floor a little after the start.
    EXPECT_GT(contacts[0].fraction, 0.0f);
    EXPECT_LT(contacts[0].fraction, 1.0f);
    WorldSweepExpect(contacts[0].normalA, {0, 1, 0});
}

TEST_F(WorldSweepTest, CapsuleEndSphereLandsOnTheFloor) {
    AddFloor();
    qvForm* capsule = qv_Form_New(QV_FORM_TICTAC);
    capsule->tictac.end0 = {-0.5f, 0, 0};
    capsule->tictac.end1 = {0.5f, 0, 0};
    capsule->tictac.radius = 0.25f;
    // The axis is level and falls from y = 1 to 0, so both end spheres touch when it is 0.25 high,
    // at 0.75 of the step. Each end gives its own contact, at the bottom of its sphere.
    qvPhysicsObject* body = FormBody(capsule, {2, 1, -2}, {2, 0, -2});
    const int kept = qv_Collide_WorldBody(body, contacts, 0);
    ASSERT_EQ(kept, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(contacts[i].kind, 3);
        EXPECT_NEAR(contacts[i].fraction, 0.75f, 1e-3f);
        EXPECT_NEAR(contacts[i].pointA.y, -0.25f, 1e-3f);
    }
}

}  // namespace
