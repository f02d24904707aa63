// A body against the level: the world pass and its early outs, candidate marking, the world table, the
// world contact list and the point sweeps through faces.
#include "physics_LevelFaces.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A face of the plane through three points (normal by the right-hand rule), priority word `priority`.
qvFace MakeWorldFace(const qvV3& a, const qvV3& b, const qvV3& c, std::int32_t priority = 0, std::uint32_t flags = 0) {
    qvFace f = qv_physics_test::TriangleFace(a, b, c, flags);
    f.triangle = priority;
    f.surface = 40 + priority;
    return f;
}

// A large floor triangle at height y, facing up.
qvFace FloorFace(float y, std::int32_t priority = 0, std::uint32_t flags = 0) {
    return MakeWorldFace({-10, y, -10}, {-10, y, 10}, {10, y, 0}, priority, flags);
}

class WorldCollideTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_World_SetHeightCut(0.0f, false);
        qv_World_GetState() = qvWorldCollisionState{};
        qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        body.shape = qv_Shape_CreateFromForm(box);
        box->Release();
        body.shape->UpdateBounds(false);
        // The body's world box covers both poses and the collision margin.
        body.worldBounds = {{-0.6f, -0.6f, -0.6f}, {0.6f, 0.6f, 0.6f}};
        body.worldMatrix = qvM34{};
        body.worldMatrix.m[0][0] = body.worldMatrix.m[1][1] = body.worldMatrix.m[2][2] = 1.0f;
        cache.faces = qv_FaceList_Create(8, 8);
        body.collisionCache = &cache;
        for (qvPhysicsContact& c : rows) c = qvPhysicsContact{};
    }
    void TearDown() override {
        body.collisionCache = nullptr;  // the cache is the test's, not the body's to free
        qv_FaceList_Free(cache.faces);
        qv_World_SetHeightCut(0.0f, false);
    }
    void Add(const qvFace& face) { ASSERT_EQ(qv_FaceList_Append(cache.faces, face), 0); }
    qvFace* FaceAt(int i) { return qv_FaceList_At(cache.faces, i); }

    int Insert(float fraction, const qvV3& point, const qvV3& normal, qvFace* face = nullptr) {
        count = qv_WorldContact_Insert(rows, count, point, fraction, normal, &body, 1, face, nullptr);
        return count;
    }

    qvPhysicsObject body;
    qvDynCache cache{};
    qvPhysicsContact rows[256];
    int count = 0;
};

// ---- The world pass ----------------------------------------------------------------------------------------

TEST_F(WorldCollideTest, EarlyOutsGiveNoContacts) {
    Add(FloorFace(-0.5f));
    struct Case {
        const char* what;
        int used;
        float cut;
        bool all_below;
        bool cache;
        bool empty;
        std::uint8_t touched_after;
    };
    const Case cases[] = {
        {"no cache", 0, 0.0f, false, false, false, 0},
        {"an empty face list", 0, 0.0f, false, true, true, 0},
        {"more than 252 rows used", 253, 0.0f, false, true, false, 1},
        {"a cut below the body with every face below it", 0, -1.0f, true, true, false, 0},
    };
    for (const Case& c : cases) {
        body.touched = 1;
        qv_World_SetHeightCut(c.cut, c.all_below);
        body.collisionCache = c.cache ? &cache : nullptr;
        const int saved = cache.faces->count;
        if (c.empty) cache.faces->count = 0;
        EXPECT_EQ(qv_Collide_WorldBody(&body, rows, c.used), 0) << c.what;
        EXPECT_EQ(body.touched, c.touched_after) << c.what;
        cache.faces->count = saved;
    }
    EXPECT_EQ(qv_Collide_WorldBody(nullptr, rows, 0), 0);
}

TEST_F(WorldCollideTest, CandidateMarking) {
    Add(FloorFace(-0.505f));                                         // under the body, within the 0.01 growth
    Add(FloorFace(-0.505f, 0, kQvFace_Special));                     // never a candidate
    Add(FloorFace(-2.0f));                                           // wholly below the body's world box
    Add(MakeWorldFace({5, -1, -1}, {5, 1, -1}, {5, 0, 1}));            // wholly beside it in x
    Add(MakeWorldFace({-1, 0.2f, -1}, {-1, 0.2f, 1}, {1, 0.2f, 0}));  // crosses the box
    Add(FloorFace(-0.505f, 0, kQvFace_BelowCut));                    // below the cut: live while the cut is off
    Add(FloorFace(-1.2f));                                           // below the box, reached from a lower start
    const qvM34& identity = body.worldMatrix;
    qvWorldCollisionState& st = qv_World_GetState();
    st.form = body.shape->forms;
    st.endInverse = identity;
    FaceAt(0)->flags |= kQvFace_Off;  // left over from another form
    EXPECT_EQ(qv_Collide_WorldFormCandidates(&body, identity), 3);
    const bool live[] = {true, false, false, false, true, true, false};
    for (int i = 0; i < 7; ++i) EXPECT_EQ((FaceAt(i)->flags & kQvFace_Off) == 0, live[i]) << "face " << i;
    EXPECT_EQ(st.points.liveFaces, 3);
    EXPECT_FLOAT_EQ(st.points.box.min.y, -0.51f);  // the form's bounds grown by 0.01
    // With the cut on below the body and every face below it, 0x2000 is excluded too.
    qv_World_SetHeightCut(-0.7f, true);
    EXPECT_EQ(qv_Collide_WorldFormCandidates(&body, identity), 2);
    qv_World_SetHeightCut(0.0f, false);
    // Started 1 lower than it ends: the box spans the path, and the world box the start pose.
    qvM34 lower = identity;
    lower.m[3][1] = -1.0f;
    body.worldBounds.min.y = -1.6f;
    EXPECT_EQ(qv_Collide_WorldFormCandidates(&body, lower), 4);
    EXPECT_EQ(FaceAt(6)->flags & kQvFace_Off, 0u);
    EXPECT_FLOAT_EQ(st.points.box.min.y, -1.51f);
}

TEST_F(WorldCollideTest, WorldPassWithOnlyARestingTouchKeepsNothing) {
    Add(FloorFace(-0.505f));
    qvM34 identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = 1.0f;
    body.worldMatrix = identity;
    body.touched = 1;
    body.omega = {1, 2, 3};
    body.omegaBefore = {4, 5, 6};
    // The box rests 0.005 above the floor: the pre-test finds it touching, but nothing moves into the face.
    EXPECT_EQ(qv_Collide_WorldBody(&body, rows, 0), 0);
    EXPECT_EQ(body.touched, 1);
    EXPECT_EQ(body.omega.x, 1.0f);  // no contacts: the angular velocity is not reset
    EXPECT_EQ(qv_World_GetState().list, rows);
    // Forms excluded by the world collision mask or disabled are not tested at all.
    body.shape->forms->disabled = 1;
    FaceAt(0)->flags |= kQvFace_Off;
    EXPECT_EQ(qv_Collide_WorldBody(&body, rows, 0), 0);
    EXPECT_NE(FaceAt(0)->flags & kQvFace_Off, 0u);
    EXPECT_EQ(body.touched, 0);
}

TEST_F(WorldCollideTest, TableSlots) {
    EXPECT_NE(qv_World_TableEntry(0, QV_FORM_SPHERE), nullptr);  // nothing to resolve for a sphere
    qv_World_RunEntry(0, QV_FORM_SPHERE);
    qv_World_RunEntry(0, QV_FORM_TICTAC);
    QV_EXPECT_FATAL_ERROR(qv_World_RunEntry(2, 0), "Null form");
    QV_EXPECT_FATAL_ERROR(qv_World_RunEntry(1, QV_FORM_HALF_SPACE), "Unsupported form");
    QV_EXPECT_FATAL_ERROR(qv_World_RunEntry(0, QV_FORM_CUBOID), "qv_PhysWorldColl");
    QV_EXPECT_FATAL_ERROR(qv_World_RunEntry(2, 99), "Null form");
}

TEST_F(WorldCollideTest, LeadingRunKeepsAgreeingNormals) {
    qvPhysicsContact list[4] = {};
    const float fractions[] = {0.2f, 0.3f, 0.4f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        list[i].fraction = fractions[i];
        list[i].kind = 1;
        list[i].normalA = {0, 1, 0};
    }
    list[2].normalA = {0, 0.94f, 0.3411744f};  // dot 0.94: ends the run
    bool opposed = true;
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, &opposed), 2);
    EXPECT_FALSE(opposed);
    list[2].normalA = {0, -1, 0};
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, &opposed), 2);
    EXPECT_TRUE(opposed);
    list[2].normalA = {0, 0.96f, 0.28f};
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, nullptr), 4);
    // Another kind clearly later than the first ends the run whatever its normal.
    list[1].kind = 2;
    list[1].fraction = 0.31f;
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, nullptr), 1);
    list[1].fraction = 0.29f;
    EXPECT_EQ(qv_WorldContacts_LeadingRun(list, 4, nullptr), 4);
}

// ---- World contacts ----------------------------------------------------------------------------------------

TEST_F(WorldCollideTest, InsertionKeepsFractionOrderAndFaceWords) {
    Add(FloorFace(0.0f, 5));
    Add(FloorFace(0.0f, 5));
    Insert(0.3f, {0, 0, 0}, {0, 1, 0}, FaceAt(0));
    Insert(0.3f, {1, 0, 0}, {0, 1, 0}, FaceAt(1));
    Insert(0.1f, {2, 0, 0}, {0, 1, 0});
    ASSERT_EQ(count, 3);
    EXPECT_EQ(rows[0].fraction, 0.1f);
    EXPECT_EQ(rows[1].fraction, 0.3f);
    EXPECT_EQ(rows[2].fraction, 0.3f);
    EXPECT_EQ(rows[1].pointA.x, 0.0f);  // equal fractions and priorities keep their arrival order
    EXPECT_EQ(rows[3].fraction, kQvWorldContactSentinel);
    EXPECT_EQ(rows[1].worldItem, FaceAt(0));
    EXPECT_EQ(rows[1].worldPriority, 5);
    EXPECT_EQ(rows[1].worldSurface, 45u);
    EXPECT_EQ(rows[1].bodyA, &body);
    EXPECT_EQ(rows[1].bodyB, nullptr);
    EXPECT_EQ(rows[0].worldItem, nullptr);
    EXPECT_EQ(rows[0].worldSurface, 0u);
    // A full list drops a later contact and lets its last fall off for an earlier one.
    Insert(0.35f, {3, 0, 0}, {0, 1, 0});
    Insert(0.4f, {4, 0, 0}, {0, 1, 0});
    EXPECT_EQ(count, 4);
    EXPECT_EQ(rows[3].fraction, 0.35f);
    Insert(0.05f, {5, 0, 0}, {0, 1, 0});
    EXPECT_EQ(rows[0].fraction, 0.05f);
    EXPECT_EQ(rows[3].fraction, 0.3f);
}

TEST_F(WorldCollideTest, DuplicatesKeepTheEarlier) {
    const qvV3 up{0, 1, 0};
    const qvV3 tilted{0, 0.9848077f, 0.17364818f};  // 10 degrees off
    struct Case {
        const char* what;
        qvV3 second_point;
        qvV3 second_normal;
        float second_fraction;
        int count;
        float first_fraction;
    };
    const Case cases[] = {
        {"0.01 apart, 10 degrees off, earlier: replaces", {0.01f, 0, 0}, tilted, 0.4f, 1, 0.4f},
        {"0.01 apart, 10 degrees off, later: dropped", {0.01f, 0, 0}, tilted, 0.6f, 1, 0.5f},
        {"0.05 apart: both kept", {0.05f, 0, 0}, tilted, 0.4f, 2, 0.4f},
        {"opposite normals 0.06 apart: one", {0.06f, 0, 0}, {0, -1, 0}, 0.6f, 1, 0.5f},
        {"opposite normals 0.07 apart: two", {0.07f, 0, 0}, {0, -1, 0}, 0.6f, 2, 0.5f},
    };
    for (const Case& c : cases) {
        count = 0;
        Insert(0.5f, {0, 0, 0}, up);
        Insert(c.second_fraction, c.second_point, c.second_normal);
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(rows[0].fraction, c.first_fraction) << c.what;
    }
}

TEST_F(WorldCollideTest, EqualFractionsFavourTheSmallerPriorityWord) {
    Add(FloorFace(0.0f, 5));
    Add(FloorFace(0.0f, 3));
    for (int order = 0; order < 2; ++order) {
        qvFace* first = FaceAt(order);
        qvFace* second = FaceAt(1 - order);
        // Apart: both kept, priority 3 first.
        count = 0;
        Insert(0.5f, {0, 0, 0}, {0, 1, 0}, first);
        Insert(0.5f, {1, 0, 0}, {0, 1, 0}, second);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(rows[0].worldPriority, 3) << "order " << order;
        EXPECT_EQ(rows[1].worldPriority, 5) << "order " << order;
        // Duplicates: only priority 3 stays.
        count = 0;
        Insert(0.5f, {0, 0, 0}, {0, 1, 0}, first);
        Insert(0.5f, {0, 0, 0}, {0, 1, 0}, second);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(rows[0].worldPriority, 3) << "order " << order;
        EXPECT_EQ(rows[0].fraction, 0.5f);
    }
}

TEST_F(WorldCollideTest, ContactsNearAnchorsAreDropped) {
    // Translation locked: nothing near the centre of mass (box half 0.5: within 0.6 on every axis).
    body.stateFlags |= kQvStateLockTranslation;
    EXPECT_EQ(Insert(0.5f, {0.55f, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(Insert(0.5f, {0.65f, 0, 0}, {0, 1, 0}), 1);
    body.stateFlags &= ~kQvStateLockTranslation;
    // A stored joint fixing the position: nothing near its anchor.
    count = 0;
    body.storedJoint = qv_PhysicsJoint_New();
    body.storedJoint->type = 3;
    body.storedJoint->anchorA = {0, 0.5f, 0};
    EXPECT_EQ(Insert(0.5f, {0, 0.5f, 0.2f}, {0, 1, 0}), 0);
    EXPECT_EQ(Insert(0.5f, {0, -0.5f, 0}, {0, 1, 0}), 1);  // 1 away: beyond 0.6
    // A hinge (type 2) only for normals across its axis.
    count = 0;
    body.storedJoint->type = 2;
    body.storedJoint->thirdAxisA = {0, 1, 0};
    EXPECT_EQ(Insert(0.5f, {0, 0.5f, 0.2f}, {0, 1, 0}), 1);
    count = 0;
    EXPECT_EQ(Insert(0.5f, {0, 0.5f, 0.2f}, {1, 0, 0}), 0);
    // A body free of its stored joint keeps every contact.
    body.stateFlags2 |= 0x10;
    EXPECT_EQ(Insert(0.5f, {0, 0.5f, 0.2f}, {1, 0, 0}), 1);
}

TEST_F(WorldCollideTest, FractionsThatCannotBeInsertedAreDroppedWithoutAnError) {
    static int errors;
    errors = 0;
    qv_Physics_SetErrorHook([](int, const char*) { ++errors; });
    Insert(0.5f, {0, 0, 0}, {0, 1, 0});
    Insert(std::numeric_limits<float>::quiet_NaN(), {3, 0, 0}, {0, 1, 0});
    Insert(kQvWorldContactSentinel, {4, 0, 0}, {0, 1, 0});
    qv_Physics_SetErrorHook(nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(errors, 0);
}

// ---- Point sweeps ------------------------------------------------------------------------------------------

TEST_F(WorldCollideTest, PointSweepThroughAFace) {
    qvFace faces[1] = {FloorFace(0.0f)};
    struct Case {
        const char* what;
        qvV3 start, end;
        bool double_sided;
        bool hit;
        float fraction;
        qvV3 normal;
    };
    const Case cases[] = {
        {"straight through", {0, 1, 0}, {0, -1, 0}, false, true, 0.5f, {0, 1, 0}},
        {"ending 0.005 in front hits at 1", {0, 1, 0}, {0, 0.005f, 0}, false, true, 1.0f, {0, 1, 0}},
        {"ending 0.02 in front misses", {0, 1, 0}, {0, 0.02f, 0}, false, false, 2.0f, {}},
        {"single-sided from behind", {0, -1, 0}, {0, 1, 0}, false, false, 2.0f, {}},
        {"double-sided from behind", {0, -1, 0}, {0, 1, 0}, true, true, 0.5f, {0, -1, 0}},
        {"starting behind", {0, -0.1f, 0}, {0, -1, 0}, false, false, 2.0f, {}},
        {"beside the triangle", {20, 1, 0}, {20, -1, 0}, false, false, 2.0f, {}},
    };
    for (const Case& c : cases) {
        faces[0].flags = c.double_sided ? kQvFace_DoubleSided : 0;
        qvV3 normal{}, point{};
        float fraction = 9.0f;
        const qvV3 motion{c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z};
        qvFace* hit = qv_WorldFaces_SweepPoint(c.start, motion, &normal, &fraction, &point, faces, 1);
        EXPECT_EQ(hit != nullptr, c.hit) << c.what;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.what;
        if (hit) {
            EXPECT_EQ(normal.y, c.normal.y) << c.what;
            EXPECT_NEAR(point.y, c.start.y + motion.y * c.fraction, 1e-6f) << c.what;
        }
    }
}

TEST_F(WorldCollideTest, PointSweepContainmentAndBadFaces) {
    // Doubled area 1 in x-z: the tolerance is 1e-4 outside each edge.
    qvFace faces[1] = {MakeWorldFace({0, 0, 0}, {0, 0, 1}, {1, 0, 0})};
    ASSERT_EQ(faces[0].normal.y, 1.0f);
    qvV3 n, p;
    float t;
    const qvV3 down{0, -2, 0};
    EXPECT_NE(qv_WorldFaces_SweepPoint({-0.00005f, 1, 0.5f}, down, &n, &t, &p, faces, 1), nullptr);
    EXPECT_EQ(qv_WorldFaces_SweepPoint({-0.0002f, 1, 0.5f}, down, &n, &t, &p, faces, 1), nullptr);
    EXPECT_NE(qv_WorldFaces_SweepPoint({0.50004f, 1, 0.50004f}, down, &n, &t, &p, faces, 1), nullptr);
    EXPECT_EQ(qv_WorldFaces_SweepPoint({0.5002f, 1, 0.5002f}, down, &n, &t, &p, faces, 1), nullptr);
    // A face of zero area, or one with a vertex that is not a number, is never hit.
    qvFace bad[2] = {MakeWorldFace({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), MakeWorldFace({0, 0, 0}, {0, 0, 1}, {1, 0, 0})};
    bad[0].normal = {0, 1, 0};
    bad[1].vertices[2].x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(qv_WorldFaces_SweepPointAll({0.5f, 1, 0}, down, &n, &t, &p, bad, 2), nullptr);
    bad[1].normal.y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(qv_WorldFaces_SweepPointAll({0.1f, 1, 0.1f}, down, &n, &t, &p, bad, 2), nullptr);
}

TEST_F(WorldCollideTest, PointSweepVariants) {
    qvFace faces[3] = {FloorFace(0.0f, 7), FloorFace(0.0f, 2), FloorFace(0.5f, 1, kQvFace_Off)};
    qvV3 n, p;
    float t;
    const qvV3 start{0, 1, 0}, down{0, -2, 0};
    // The plain sweep skips the face that is off and prefers the smaller priority word on a tie.
    EXPECT_EQ(qv_WorldFaces_SweepPoint(start, down, &n, &t, &p, faces, 3), &faces[1]);
    EXPECT_EQ(t, 0.5f);
    // The variants look at every face and keep the first of equal fractions.
    EXPECT_EQ(qv_WorldFaces_SweepPointAll(start, down, &n, &t, &p, faces, 3), &faces[2]);
    EXPECT_EQ(t, 0.25f);
    qvFace* refs[2] = {&faces[0], &faces[1]};
    EXPECT_EQ(qv_WorldFaces_SweepPointRefs(start, down, &n, &t, &p, refs, 2), &faces[0]);
}

TEST_F(WorldCollideTest, PointNearAnchor) {
    // Box half 0.5 about the anchor: reach 0.5 + just under 0.1 on every axis.
    EXPECT_TRUE(qv_Body_PointNearAnchor(&body, {0.59f, 0.59f, -0.59f}, {0, 0, 0}));
    EXPECT_FALSE(qv_Body_PointNearAnchor(&body, {0.61f, 0, 0}, {0, 0, 0}));
    // An anchor on the box's top: the nearer extent on y is 0, but x and z still give 0.5.
    EXPECT_TRUE(qv_Body_PointNearAnchor(&body, {0, 0.59f, 0}, {0, 0.5f, 0}));
    EXPECT_FALSE(qv_Body_PointNearAnchor(&body, {0, 1.11f, 0}, {0, 0.5f, 0}));
}

}  // namespace
