// Joint constraint rows: counts, order, kinds, groups and directions.
#include "physics_TestSupport.h"

#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/solver/qv_JointRows.h"
#include "engine/system/memory/qv_Memory.h"

#include <cmath>
#include <vector>

namespace {
using namespace qv_physics_test;

// Builds small trees of active bodies, gives them joints and checks the constraint rows that come
// out. Build makes the counting call first, sizes its buffer from the answer, then lets the
// builder write and checks that both agree on the number. Link sets the parent and child pointers
// that lead from the root to the other bodies, so a tree has to be linked before Build is called
// on its root. A body can carry a joint to its parent and also a stored joint, whose row has no
// second body.
class JointRowsTest : public PhysicsTest {
protected:
    void TearDown() override {
        ClearActiveLinks();
        PhysicsTest::TearDown();
    }
    qvPhysicsObject* NewBody() { return Body(BodyLump()); }
    static qvPhysicsJoint* Joint(std::int16_t type) {
        auto* joint = qv_PhysicsJoint_New();
        joint->type = type;
        return joint;
    }
    // Pushes the child at the head of the list, so the child linked last comes first. A child
    // already in a list must not be linked again, since its activeNext is overwritten.
    static void Link(qvPhysicsObject* parent, qvPhysicsObject* child) {
        child->activeParent = parent;
        child->activeNext = parent->activeFirstChild;
        parent->activeFirstChild = child;
    }
    static std::vector<qvPhysicsContact> Build(qvPhysicsObject* root, int* weak = nullptr) {
        const int count = qv_PhysForce_CountJointRows(root, nullptr);
        // One element more than counted, so that data() points at real storage even when there are
        // no rows.
        std::vector<qvPhysicsContact> rows(static_cast<std::size_t>(count) + 1);
        int weak_flag = 0;
        const int written = qv_PhysForce_BuildJointRows(root, rows.data(), &weak_flag);
        EXPECT_EQ(written, count);
        rows.resize(static_cast<std::size_t>(written));
        if (weak) *weak = weak_flag;
        return rows;
    }
};

TEST_F(JointRowsTest, AHingeBetweenChildAndParent) {
    qvPhysicsObject* parent = NewBody();
    qvPhysicsObject* child = NewBody();
    Link(parent, child);
    child->joint = Joint(0);
    EXPECT_TRUE(Build(parent).empty());  // type 0: no rows

    child->joint->type = 515;
    child->joint->anchorA = {0.0f, 1.0f, 0.0f};
    child->joint->angularAxis1 = {1.0f, 0.0f, 0.0f};
    child->joint->angularAxis2 = {0.0f, 0.0f, 1.0f};
    // With anchorA at (0, 1, 0) this puts the joint's anchor on the parent's origin: -1 + 1 = 0.
    child->worldMatrix.m[3][1] = -1.0f;  // the child hangs one below its parent's origin
    const std::vector<qvPhysicsContact> rows = Build(parent);
    ASSERT_EQ(rows.size(), 5u);
    // The first row of a group holds how many more rows belong to it, and those hold 0: 2 + 1
    // linear rows, then 1 + 1 angular ones.
    const std::int32_t groups[5] = {2, 0, 0, 1, 0};
    const std::int32_t kinds[5] = {32, 32, 32, 96, 96};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].groupSize, groups[i]) << i;
        EXPECT_EQ(rows[i].kind, kinds[i]) << i;
        EXPECT_EQ(rows[i].bodyA, child);
        EXPECT_EQ(rows[i].bodyB, parent);
        EXPECT_EQ(rows[i].fraction, 0.0f);
    }
    EXPECT_EQ(rows[1].normalB.y, 1.0f);  // along the parent's axes
    EXPECT_EQ(rows[3].normalB.z, 1.0f);  // angularAxis2 first
    EXPECT_EQ(rows[4].normalB.x, 1.0f);
    EXPECT_EQ(rows[0].pointA.y, 1.0f);
    EXPECT_EQ(rows[3].pointA.y, 0.0f);   // angular rows have no points
}

TEST_F(JointRowsTest, LocksWeldsAndWeakness) {
    struct Case {
        std::uint32_t flags;
        int rows;
    };
    // 515 is 2 x 256 + 3, in step with its two angular and three linear rows. Locking rotation
    // takes away the two, locking translation the three.
    const Case cases[] = {{0, 5}, {kQvStateLockRotation, 3}, {kQvStateLockTranslation, 2}};
    for (const Case& c : cases) {
        qvPhysicsObject* body = NewBody();
        body->storedJoint = Joint(515);
        body->stateFlags |= c.flags;
        EXPECT_EQ(qv_PhysForce_CountJointRows(body, nullptr), c.rows) << c.flags;
        EXPECT_EQ(Build(body).size(), static_cast<std::size_t>(c.rows));
    }

    // A welded body gives no rows for its parent joint, but its secondary and stored joints do, and its
    // children's joints attach to its carrier.
    qvPhysicsObject* root = NewBody();
    qvPhysicsObject* welded = NewBody();
    qvPhysicsObject* grandchild = NewBody();
    Link(root, welded);
    Link(welded, grandchild);
    welded->stateFlags |= kQvStatePlacedByLocal;
    // Split like 515, 771 would bring 3 + 3 rows. The total of 4 below, one from the stored joint
    // and three from the grandchild, shows that none of them is built.
    welded->joint = Joint(771);
    welded->storedJoint = Joint(1);
    grandchild->joint = Joint(3);
    grandchild->joint->weakness = static_cast<qvJointWeakness*>(qv_Mem_Alloc(sizeof(qvJointWeakness), QV_MEM_ZERO));
    int marker = 0;
    grandchild->joint->weakness->linear.weaknessObject = &marker;
    // Starts away from zero so that the reset made while the rows are built can be seen.
    grandchild->joint->weakness->linear.accumulated = {5.0f, 5.0f, 5.0f};
    int weak = 0;
    const std::vector<qvPhysicsContact> rows = Build(root, &weak);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].bodyA, welded);
    EXPECT_EQ(rows[0].bodyB, nullptr);  // the stored joint's row
    EXPECT_EQ(grandchild->jointedParent, root);
    EXPECT_EQ(rows[1].bodyB, root);
    EXPECT_EQ(rows[1].kind, kQvContactWeakLinearRow);
    EXPECT_EQ(weak, 1);
    EXPECT_EQ(grandchild->joint->weakness->linear.accumulated.x, 0.0f);
}

TEST_F(JointRowsTest, WorldAxesOfAStoredJointStayFixedInTheWorld) {
    qvPhysicsObject* body = NewBody();
    qv_M34_SetRotateYExact(&body->worldMatrix, 90.0f);
    body->storedJoint = Joint(1);
    body->storedJoint->linearAxis1 = {1.0f, 0.0f, 0.0f};
    std::vector<qvPhysicsContact> rows = Build(body);
    ASSERT_EQ(rows.size(), 1u);
    // The body-axis image of world X: its dot product with each of the body's axis rows.
    EXPECT_NEAR(rows[0].normalA.x, body->worldMatrix.m[0][0], 1e-6f);
    EXPECT_NEAR(rows[0].normalA.z, body->worldMatrix.m[2][0], 1e-6f);
    // The quarter turn lays world X along the body's z axis; taking the absolute value keeps the
    // check free of the turn's direction.
    EXPECT_NEAR(std::fabs(rows[0].normalA.z), 1.0f, 1e-6f);
    // With bit 0 the axis is the body's own.
    body->storedJoint->jointFlags = 1;
    rows = Build(body);
    EXPECT_EQ(rows[0].normalA.x, 1.0f);
}

}  // namespace
