// Contact-list and body-tree queries.
#include "physics_TestSupport.h"

#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/solver/qv_RowQueries.h"

namespace {
using namespace qv_physics_test;

class RowQueriesTest : public PhysicsTest {
protected:
    // The tests wire parent, child and sibling pointers by hand, so these links are removed before
    // the base class tears down.
    void TearDown() override {
        ClearActiveLinks();
        PhysicsTest::TearDown();
    }
    // normalA points along Y and normalB along X, so the axis of an impulse sum tells which side's
    // normal was used.
    static qvPhysicsContact Row(qvPhysicsObject* a, qvPhysicsObject* b, std::int32_t kind, float fraction,
                                float impulse) {
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = b;
        row.kind = kind;
        row.fraction = fraction;
        row.impulse = impulse;
        row.normalA = {0.0f, 1.0f, 0.0f};
        row.normalB = {1.0f, 0.0f, 0.0f};
        return row;
    }
};

TEST_F(RowQueriesTest, PartnersStrongestFractionAndImpulseSums) {
    qvPhysicsObject* a = Body(BodyLump(1));
    qvPhysicsObject* b = Body(BodyLump(2));
    qvPhysicsContact rows[4] = {Row(a, nullptr, 2, 0.1f, 5.0f), Row(a, b, kQvContactVertexFace, 0.4f, 2.0f),
                                Row(b, a, kQvContactVertexFace, 0.6f, 3.0f), Row(a, b, kQvContactAngularRow, 0.9f, 9.0f)};
    // With a count of 1 the list holds just the row against the world, which has no second body,
    // so the partner is null. The full list skips that row and goes on to the first one with a
    // body on the other side.
    qvContactList world_only{nullptr, rows, 1};
    EXPECT_EQ(qv_ContactList_Partner(world_only, a), nullptr);
    qvContactList list{nullptr, rows, 4};
    EXPECT_EQ(qv_ContactList_Partner(list, a), b);
    EXPECT_EQ(qv_ContactList_Partner(list, b), a);
    EXPECT_EQ(qv_ContactList_PartnerLump(list, a), b->lump);
    qvPhysicsContact* pointers[2] = {&rows[2], &rows[1]};
    EXPECT_EQ(qv_Rows_Partner(2, pointers, b), a);

    // Angular rows are left out; the world row has the largest linear impulse.
    EXPECT_FLOAT_EQ(qv_ContactList_StrongestFraction(list, a), 0.1f);
    // With the world row at 0, row 2 has the largest linear impulse, 3, and gives 0.6. The angular
    // row's 9 does not count. Once no linear row has a positive impulse the answer is 0.
    rows[0].impulse = 0.0f;
    EXPECT_FLOAT_EQ(qv_ContactList_StrongestFraction(list, a), 0.6f);
    rows[1].impulse = rows[2].impulse = -1.0f;
    EXPECT_FLOAT_EQ(qv_ContactList_StrongestFraction(list, a), 0.0f);

    rows[0].impulse = 1.0f;
    rows[1].impulse = 2.0f;
    rows[2].impulse = 3.0f;
    qvV3 total, from_bodies;
    // Unlike the strongest fraction, the sums include the angular row's 9. The second sum leaves
    // out the world row, so its y is 11 and not 12.
    qv_ContactList_ImpulseSums(list, a, &total, &from_bodies);
    EXPECT_FLOAT_EQ(total.y, 1.0f + 2.0f + 9.0f);  // a's normals (normalA) of the rows where it is bodyA
    EXPECT_FLOAT_EQ(total.x, 3.0f);                // and normalB where it is bodyB
    EXPECT_FLOAT_EQ(from_bodies.y, 2.0f + 9.0f);
}

TEST_F(RowQueriesTest, NextInTreeWalksDepthFirstAndStopsAtTheRoot) {
    qvPhysicsObject* r = Body(BodyLump(1));
    qvPhysicsObject* c1 = Body(BodyLump(2));
    qvPhysicsObject* g = Body(BodyLump(3));
    qvPhysicsObject* c2 = Body(BodyLump(4));
    qvPhysicsObject* other_root = Body(BodyLump(5));
    r->activeFirstChild = c1;
    c1->activeParent = c2->activeParent = r;
    c1->activeNext = c2;
    c1->activeFirstChild = g;
    g->activeParent = c1;
    r->activeNext = other_root;  // the next root of the world list is not part of the tree
    std::vector<qvPhysicsObject*> seen;
    // The walk goes down from r to c1 and g. As g has neither child nor sibling, it climbs to c1
    // and takes its sibling c2. From c2 it climbs to r and ends there, because r is the given
    // root, although r has a next pointer.
    for (qvPhysicsObject* at = r; at; at = qv_Body_NextInTree(at, r)) seen.push_back(at);
    EXPECT_EQ(seen, (std::vector<qvPhysicsObject*>{r, c1, g, c2}));
}

}  // namespace
