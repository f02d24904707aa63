// The row system: merging, one-sided rows against fragile bodies, assembly and applying magnitudes.
#include "physics_TestSupport.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/solver/qv_RowSystem.h"
#include "engine/physics/step/qv_PhysicsStep.h"

namespace {
using namespace qv_physics_test;

// Builds contact rows by hand between two bodies and runs them through the row system's stages:
// merging lists, rewriting rows for fragile bodies, assembling the matrix, and applying magnitudes
// to body velocities. The fixture gives both bodies the same simple mass values, so expected
// velocities are short products. Assembly also writes scaled arms back into the rows, so the tests
// that apply magnitudes assemble first.
class RowSystemTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        a = Body(BodyLump(1));
        b = Body(BodyLump(2));
        for (qvPhysicsObject* body : {a, b}) {
            body->inverseMass = 0.5f;
            body->inverseInertia = {2.0f, 3.0f, 4.0f};
        }
        // A nonzero counter that the group test later finds copied into the passStamp of bodies
        // that were moved.
        qv_Physics_GetStepContext().passCounter = 7;
    }
    // Fields not set here stay zero. The merge test relies on this for a grip without budget, and
    // the group test for rows without a groupSize. The two points differ, so an exchange of sides
    // shows up.
    qvPhysicsContact Row(std::int32_t kind, const qvV3& normal, qvPhysicsObject* body_b) const {
        qvPhysicsContact row{};
        row.bodyA = a;
        row.bodyB = body_b;
        row.kind = kind;
        row.normalA = normal;
        row.normalB = normal;
        row.pointA = {0.0f, 0.5f, 0.25f};
        row.pointB = {0.0f, -0.5f, 0.0f};
        return row;
    }
    qvPhysicsObject* a = nullptr;
    qvPhysicsObject* b = nullptr;
};

TEST_F(RowSystemTest, MergingDropsOppositeDuplicatesDroppedRowsAndSpentGrips) {
    qvPhysicsContact dst[4] = {};
    dst[0] = Row(kQvContactLinearRow, {1, 0, 0}, b);
    qvPhysicsContact src[4] = {Row(kQvContactLinearRow, {-1, 0, 0}, b), Row(kQvContactLinearRow, {0, 1, 0}, b),
                               Row(kQvContactVertexFace | kQvContactDroppedBit, {0, 1, 0}, b),
                               Row(kQvContactGrip, {0, 1, 0}, b)};
    // The result is the new total in dst, not the number added: one existing row plus the single
    // survivor of four.
    EXPECT_EQ(qv_PhysForce_MergeRows(dst, 1, src, 4), 2);
    EXPECT_EQ(dst[1].normalA.y, 1.0f);  // the row at 90 degrees stays
    src[3].budget = 0.5f;
    // With a budget the grip is kept, although its normal equals that of dst[1].
    EXPECT_EQ(qv_PhysForce_MergeRows(dst, 2, src + 3, 1), 3);
}

TEST_F(RowSystemTest, AFragileBodyIsNotPushed) {
    a->stateFlags |= kQvStateFragile;
    qvPhysicsContact row = Row(kQvContactVertexFace, {0, 1, 0}, b);
    row.normalB = {0, 0, 1};
    qv_PhysForce_MakeFragileRows(&row, 1);
    // The sides are exchanged: b takes the A side with its own point and its normal negated, (0,
    // 0, 1) becoming (0, 0, -1). The fragile body keeps a zero normal.
    EXPECT_EQ(row.bodyA, b);
    EXPECT_EQ(row.bodyB, a);
    EXPECT_EQ(row.kind, kQvContactOneSided);
    EXPECT_EQ(row.normalA.z, -1.0f);
    EXPECT_EQ(row.pointA.y, -0.5f);
    EXPECT_EQ(qv_V3_LengthSquared(row.normalB), 0.0f);
}

TEST_F(RowSystemTest, DiagonalOfAWorldRowAndTheOneWayRule) {
    // A null second body stands for the world, so only a's terms enter the diagonal.
    qvPhysicsContact row = Row(kQvContactVertexFace, {0, 1, 0}, nullptr);
    qvPhysicsContact* rows[1] = {&row};
    float matrix[1] = {};
    qv_PhysForce_AssembleAll(matrix, rows, 1);
    qvV3 turn;
    qv_V3_CrossTo(&turn, row.scaledArmA, row.pointA);
    EXPECT_FLOAT_EQ(matrix[0], a->inverseMass + qv_V3_Dot(row.normalA, turn));

    // a yields to b: the row's own entry holds a's terms only, and only a moves.
    a->stateFlags2 |= kQvState2Yields;
    qvPhysicsContact pair = Row(kQvContactVertexFace, {0, 1, 0}, b);
    qvPhysicsContact* pair_rows[1] = {&pair};
    qv_PhysForce_AssembleAll(matrix, pair_rows, 1);
    // turn can be reused because a, its point and the normal are the same as in the world row.
    EXPECT_FLOAT_EQ(matrix[0], a->inverseMass + qv_V3_Dot(pair.normalA, turn));
    EXPECT_EQ(qv_V3_LengthSquared(pair.scaledArmB), 0.0f);
    qv_PhysForce_ApplyRow(&pair, 2.0f);
    // Magnitude 2 times inverse mass 0.5.
    EXPECT_FLOAT_EQ(a->bodyVelocity.y, 1.0f);
    EXPECT_EQ(b->bodyVelocity.y, 0.0f);
    EXPECT_EQ(b->omega.x, 0.0f);
}

TEST_F(RowSystemTest, EntriesAreSymmetricAndIncrementalAssemblyKeepsEarlierRows) {
    qvPhysicsContact r[3] = {Row(kQvContactVertexFace, {0, 1, 0}, b), Row(kQvContactLinearRow, {1, 0, 0}, b),
                             Row(kQvContactAngularRow, {0, 0, 1}, b)};
    qvPhysicsContact* rows[3] = {&r[0], &r[1], &r[2]};
    float all[6] = {}, parts[6] = {};
    qv_PhysForce_AssembleAll(all, rows, 3);
    qv_PhysForce_AssembleAll(parts, rows, 2);
    parts[0] = -1.0f;  // untouched by the extension
    // The entries are a packed lower triangle, so two rows fill indices 0 to 2 and the third row
    // adds 3 to 5.
    qv_PhysForce_AssembleSystem(parts, rows, 3, 2);
    EXPECT_EQ(parts[0], -1.0f);
    for (int k = 3; k < 6; ++k) EXPECT_FLOAT_EQ(parts[k], all[k]) << k;
    // Entry (1, 0) formed from row 1's terms equals the one formed from row 0's.
    qvPhysicsContact* swapped[2] = {&r[1], &r[0]};
    float other[3] = {};
    qv_PhysForce_AssembleAll(other, swapped, 2);
    EXPECT_NEAR(other[1], all[1], 1e-5f);
}

TEST_F(RowSystemTest, GroupsApplyInOrderAndZeroMagnitudesStampNothing) {
    qvPhysicsContact group[3] = {Row(kQvContactLinearRow, {1, 0, 0}, b), Row(kQvContactLinearRow, {0, 1, 0}, b),
                                 Row(kQvContactLinearRow, {0, 0, 1}, b)};
    // Rows 0 and 1 form one group. Row 2 keeps groupSize 0 and is still counted in the returned 3.
    group[0].groupSize = 2;
    qvPhysicsContact* rows[3] = {&group[0], &group[1], &group[2]};
    float matrix[6] = {};
    qv_PhysForce_AssembleAll(matrix, rows, 3);
    const float zero[3] = {};
    // This must precede the nonzero pass, which stamps both bodies.
    EXPECT_EQ(qv_PhysForce_ApplyGroups(rows, zero, 3), 3);
    EXPECT_NE(a->passStamp, 7);
    const float magnitudes[3] = {2.0f, 4.0f, 0.0f};
    EXPECT_EQ(qv_PhysForce_ApplyGroups(rows, magnitudes, 3), 3);
    EXPECT_FLOAT_EQ(a->bodyVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(a->bodyVelocity.y, 2.0f);
    // Both normals of a row are equal, so b's opposite motion comes from the apply step: -2 times
    // 0.5.
    EXPECT_FLOAT_EQ(b->bodyVelocity.x, -1.0f);
    EXPECT_EQ(a->passStamp, 7);
    EXPECT_EQ(b->passStamp, 7);
}

}  // namespace
