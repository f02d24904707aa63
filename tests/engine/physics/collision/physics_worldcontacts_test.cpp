// Contact normal velocities, the stepping flag and leaving a contact ring.
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/collision/qv_WorldContacts.h"
#include "physics_TestSupport.h"

namespace qv_worldcontacts_test {

using qv_physics_test::PhysicsTest;

// Checks four separate pieces of contact code on hand-placed bodies: normal velocities, contact
// rings, forms against a face, and the marking of faces below a cut. No step runs, so each test
// writes poses, velocities and links straight into the bodies. What a test attaches or alters for
// its own use, such as ring links, a disabled form or a cache on the stack, is put back before it
// ends, because the fixture still has to tear the bodies down.
TEST_F(PhysicsTest, ContactNormalVelocitiesTakeBothBodiesAndSkipFlaggedContacts) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    a->velocity = {0, -2, 0};
    a->omega = {0, 0, 1};
    b->velocity = {0, 1, 0};
    qvPhysicsContact contacts[3] = {};
    contacts[0].bodyA = a;
    contacts[0].normalA = {0, 1, 0};
    contacts[0].pointA = {1, 0, 0};  // w x r = (0, 1, 0): the point moves down at 1
    contacts[0].kind = 12;
    contacts[1] = contacts[0];
    contacts[1].kind = 12 | kQvContactFlag_SkipVelocity;
    contacts[2] = contacts[0];
    contacts[2].bodyB = b;
    contacts[2].normalB = {0, -1, 0};
    // Positive means closing: the point moves at -2 + 1 = -1 along the normal, and the result is
    // its negative, 1.
    EXPECT_FLOAT_EQ(qv_Contact_NormalVelocity(contacts[0]), 1.0f);
    // The second body's part is added with its own normal: (0, 1, 0) . (0, -1, 0) = -1, and 1 - 1
    // = 0.
    EXPECT_FLOAT_EQ(qv_Contact_NormalVelocity(contacts[2]), 0.0f);
    // A turned body: its world velocity is taken into its own axes.
    a->worldMatrix = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};
    a->omega = {0, 0, 0};
    EXPECT_FLOAT_EQ(qv_Contact_NormalVelocity(contacts[0]), 0.0f);  // the world's -y is the body's -x
    contacts[0].normalA = {1, 0, 0};
    // In body axes the velocity (0, -2, 0) is (-2, 0, 0), so along +x the point closes at 2.
    EXPECT_FLOAT_EQ(qv_Contact_NormalVelocity(contacts[0]), 2.0f);
    // Three contacts go in and two are counted, since contacts[1] carries the skip flag.
    ASSERT_EQ(qv_Contacts_NormalVelocities(contacts, 3), 2);
    EXPECT_FLOAT_EQ(qv_Contacts_GetNormalVelocityTable()[0], 2.0f);
    EXPECT_FALSE(qv_World_IsStepping());
}

TEST_F(PhysicsTest, BodiesLeaveTheirContactRingAndClearTheirMarks) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    qvPhysicsObject* c = Body(BodyLump(3));
    a->islandNext = b;
    b->islandNext = c;
    c->islandNext = a;
    a->islandNumber = b->islandNumber = c->islandNumber = 5;
    EXPECT_EQ(qv_Body_GetRingNeighbour(a->lump), b->lump);
    // The ring is linked one way, so a, the body before b, has to be relinked to c; b becomes a
    // ring of one with number 0.
    qv_Body_LeaveContactRing(b);
    EXPECT_EQ(a->islandNext, c);
    EXPECT_EQ(c->islandNext, a);
    EXPECT_EQ(b->islandNext, b);
    EXPECT_EQ(b->islandNumber, 0u);
    EXPECT_EQ(a->islandNumber, 5u);
    EXPECT_EQ(qv_Body_GetRingNeighbour(b->lump), b->lump);
    EXPECT_EQ(qv_Body_GetRingNeighbour(a->lump), c->lump);
    // A broken ring (it never comes back) is left as it is after the link limit.
    qvPhysicsObject* d = Body(BodyLump(4));
    // d leads to a, then c, which points to itself, so a walk from d never returns to d.
    d->islandNext = a;
    a->islandNext = c;
    c->islandNext = c;
    qv_Body_LeaveContactRing(d);
    EXPECT_EQ(d->islandNext, a);
    // Every body becomes a ring of one again, so no dead-end chain is left for teardown.
    c->islandNext = c;
    a->islandNext = a;
    d->islandNext = d;
}

TEST_F(PhysicsTest, TheFormsOfABodyMeetAFaceAtTheStartPose) {
    qvPhysicsObject* body = Body(BodyLump(1));  // a unit box
    qvFace floor{};
    floor.vertices[0] = {-10, 0, -10};
    floor.vertices[1] = {-10, 0, 10};
    floor.vertices[2] = {10, 0, 0};
    floor.normal = {0, 1, 0};
    // The box spans -0.2 to 0.8 in y here; at 0.6 its bottom is at 0.1, clear of the floor.
    body->worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0.3f, 0}}};  // straddling the floor
    EXPECT_TRUE(qv_Body_FormsMeetFace(body, floor));
    body->worldMatrix.m[3][1] = 0.6f;  // above it
    EXPECT_FALSE(qv_Body_FormsMeetFace(body, floor));
    // Back at the height that met the floor, so the refusal below comes from the disabled form
    // alone.
    body->worldMatrix.m[3][1] = 0.3f;
    body->shape->forms->disabled = 1;  // a form that takes no part
    EXPECT_FALSE(qv_Body_FormsMeetFace(body, floor));
    body->shape->forms->disabled = 0;
}

TEST_F(PhysicsTest, FacesWhollyBelowTheCutAreMarked) {
    qvPhysicsObject* body = Body(BodyLump(1));
    qvDynCache cache{};
    cache.faces = qv_FaceList_Create(4, 0);
    body->collisionCache = &cache;
    const float level = 2.0f;
    const struct {
        float y0, y1, y2;
        bool below;
    } cases[] = {
        {0, 0, 0, true},
        {0, 1.99f, 0, false},   // a vertex exactly at level - 0.01 is not below
        {0, 1.98f, 0, true},
        {0, 5, 0, false},
    };
    for (const auto& c : cases) {
        qvFace face{};
        face.vertices[0] = {0, c.y0, 0};
        face.vertices[1] = {0, c.y1, 1};
        face.vertices[2] = {1, c.y2, 0};
        // Each face starts with the opposite of its expected mark, so the call must both set and
        // clear the flag.
        face.flags = c.below ? 0u : kQvFace_BelowCut;  // a stale mark goes
        qv_FaceList_Append(cache.faces, face);
    }
    qv_Body_MarkFacesBelow(body, level);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((qv_FaceList_At(cache.faces, i)->flags & kQvFace_BelowCut) != 0, cases[i].below) << i;
    EXPECT_EQ(qv_World_GetCutHeight(), level);
    EXPECT_FALSE(qv_World_GetAllFacesBelow());
    // Only the first face remains, and it lies below the cut, so the all-below answer turns true.
    cache.faces->count = 1;
    qv_Body_MarkFacesBelow(body, level);
    EXPECT_TRUE(qv_World_GetAllFacesBelow());
    qv_Body_MarkFacesBelow(body, 0.0f);  // no offset: no cut
    EXPECT_EQ(qv_World_GetCutHeight(), 0.0f);
    // The cache is a local and its list is freed here, so the body must let go of it first.
    body->collisionCache = nullptr;
    qv_FaceList_Free(cache.faces);
}

}  // namespace qv_worldcontacts_test
