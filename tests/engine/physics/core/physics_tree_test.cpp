// Body tree operations: visiting, linking and unlinking, carrying a tree with its root's lump, saving and
// restoring tree images, and the box radius.
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_PhysObjectTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace qv_physics_tree_test {

// Bodies on their own, numbered through their active index for checking order.
struct Bodies {
    explicit Bodies(int n) : bodies(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) bodies[static_cast<std::size_t>(i)].activeIndex = i;
    }
    // The pointers stay valid because the vector gets its full size in the constructor and is not
    // resized afterwards. Tree links between bodies rely on that.
    qvPhysicsObject* operator[](int i) { return &bodies[static_cast<std::size_t>(i)]; }
    std::vector<qvPhysicsObject> bodies;
};

// Follows the sibling links directly instead of calling the visit functions, so link checks do not
// depend on the visiting code. A body without children gives an empty list.
std::vector<int> Children(qvPhysicsObject* parent) {
    std::vector<int> out;
    for (qvPhysicsObject* c = parent->activeFirstChild; c; c = c->activeNext) out.push_back(c->activeIndex);
    return out;
}

// 0 with children 1 and 2; 1 with children 3 and 4 (visited 0 1 3 4 2).
void MakeTree(Bodies& b) {
    // Each link goes in at the head of the list, so siblings are linked last to first: 2 and then
    // 1 gives the order 1, 2.
    qv_PhysObject_LinkChild(b[0], b[2]);
    qv_PhysObject_LinkChild(b[0], b[1]);
    qv_PhysObject_LinkChild(b[1], b[4]);
    qv_PhysObject_LinkChild(b[1], b[3]);
}

struct Visits {
    std::vector<int> order;
    // Compared with the number of visits so far, which is at least 1 when tested, so -1 means no
    // stop.
    int stopAt = -1;
};
// Notes the body before deciding on the answer, so the body that stops the walk is in the list
// too. 0 lets the walk go on; 7 is an arbitrary non-zero answer that the visit function must hand
// back.
std::int32_t Record(qvPhysicsObject* body, void* user) {
    auto* v = static_cast<Visits*>(user);
    v->order.push_back(body->activeIndex);
    return static_cast<int>(v->order.size()) == v->stopAt ? 7 : 0;
}

TEST(PhysObjectTree, VisitsWalkDepthFirstInListOrderAndStopAtTheFirstAnswer) {
    Bodies lone(1);
    Visits none;
    // Visiting descendants leaves out the starting body, so a lone body gives no visits here and
    // one visit in the whole-tree walk below.
    EXPECT_EQ(qv_PhysObject_VisitDescendants(lone[0], Record, &none), 0);
    EXPECT_TRUE(none.order.empty());
    EXPECT_EQ(qv_PhysObject_VisitTree(lone[0], Record, &none), 0);
    EXPECT_EQ(none.order, std::vector<int>({0}));

    Bodies b(5);
    MakeTree(b);
    Visits all;
    EXPECT_EQ(qv_PhysObject_VisitTree(b[0], Record, &all), 0);
    EXPECT_EQ(all.order, std::vector<int>({0, 1, 3, 4, 2}));
    Visits below;
    EXPECT_EQ(qv_PhysObject_VisitDescendants(b[0], Record, &below), 0);
    EXPECT_EQ(below.order, std::vector<int>({1, 3, 4, 2}));
    Visits stopped;
    // The third visit is body 3, reached through 0 and 1. Its sibling 4 and body 2 must then stay
    // unvisited.
    stopped.stopAt = 3;
    EXPECT_EQ(qv_PhysObject_VisitTree(b[0], Record, &stopped), 7);
    EXPECT_EQ(stopped.order, std::vector<int>({0, 1, 3}));
}

TEST(PhysObjectTree, LinkingPutsBodiesAtTheHeadAndUnlinkingKeepsTheOthersInOrder) {
    Bodies b(6);
    qv_PhysObject_LinkChild(b[0], b[2]);
    qv_PhysObject_LinkChild(b[0], b[1]);
    // A chain 3 → 4 → 5 of siblings.
    b[3]->activeNext = b[4];
    b[4]->activeNext = b[5];
    // The chain goes in as a whole ahead of the existing children, and its last body is returned.
    // The old head 1 now follows 5, giving 3, 4, 5, 1, 2.
    EXPECT_EQ(qv_PhysObject_LinkChain(b[0], b[3]), b[5]);
    EXPECT_EQ(Children(b[0]), std::vector<int>({3, 4, 5, 1, 2}));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(b[i]->activeParent, b[0]) << i;
    EXPECT_EQ(qv_PhysObject_LinkChain(b[0], nullptr), nullptr);

    EXPECT_TRUE(qv_PhysObject_Unlink(b[5]));  // a middle child
    EXPECT_EQ(Children(b[0]), std::vector<int>({3, 4, 1, 2}));
    // Unlinking also clears the body's own links, so it no longer points into the list it left.
    EXPECT_EQ(b[5]->activeNext, nullptr);
    EXPECT_EQ(b[5]->activeParent, nullptr);
    EXPECT_TRUE(qv_PhysObject_Unlink(b[3]));  // the first child
    EXPECT_EQ(Children(b[0]), std::vector<int>({4, 1, 2}));
}

TEST(PhysObjectTree, UnlinkingABodyItsParentDoesNotListChangesNothing) {
    Bodies b(4);
    qv_PhysObject_LinkChild(b[0], b[1]);
    qv_PhysObject_LinkChild(b[0], b[2]);
    b[3]->activeParent = b[0];  // claims a parent that does not list it
    b[3]->activeNext = b[1];
    // The body is looked for in its parent's list and not found. The answer is false, and even its
    // own stale links stay as they were.
    EXPECT_FALSE(qv_PhysObject_Unlink(b[3]));
    EXPECT_EQ(Children(b[0]), std::vector<int>({2, 1}));
    EXPECT_EQ(b[3]->activeParent, b[0]);
    EXPECT_EQ(b[3]->activeNext, b[1]);
    Bodies lone(1);
    EXPECT_FALSE(qv_PhysObject_Unlink(lone[0]));
}

// Translation lives in row 3 of the matrix. It is written after the rotation call, so that call
// cannot overwrite it.
qvM34 Placed(float angle, const qvV3& at) {
    qvM34 m;
    qv_M34_SetRotateY(&m, angle);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

TEST(PhysObjectTree, CarryingMovesEveryDescendantWithTheRootsLumpAndStoresTheLumpMatrices) {
    Bodies b(5);
    MakeTree(b);
    // Bodies will point into these lumps. Holding each through a unique_ptr keeps its address
    // fixed while the vector grows.
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    for (int i = 0; i < 5; ++i) {
        lumps.push_back(std::make_unique<QV::Lump>("part"));
        b[i]->matrixLump = lumps.back().get();
        // Points at the lump's own matrix, so writing through `targetMatrix` moves the lump, while
        // `worldMatrix` is the body's separate copy.
        b[i]->targetMatrix = &lumps.back()->localMatrix;
        b[i]->worldMatrix = Placed(30.0f * static_cast<float>(i), {static_cast<float>(i), 1.0f, -2.0f});
        *b[i]->targetMatrix = b[i]->worldMatrix;
        // Cleared so that finding the flag set afterwards shows that carrying the tree did it.
        lumps.back()->flags &= ~QV::Lump::WORLD_DIRTY;
    }
    std::vector<qvM34> before;
    for (int i = 0; i < 5; ++i) before.push_back(b[i]->worldMatrix);
    // Only the lump moves; the root's `worldMatrix` keeps the old pose. The gap between the two is
    // the movement the descendants must receive.
    b[0]->targetMatrix->m[3][0] += 5.0f;  // the root's lump moved by (5, 0, 0)
    const qvM34 rootLump = *b[0]->targetMatrix;
    qv_PhysObject_CarryTree(b[0], nullptr);
    // The root's lump matrix is the input of the carry, so it must come back byte for byte the
    // same.
    EXPECT_EQ(std::memcmp(b[0]->targetMatrix, &rootLump, sizeof rootLump), 0);
    for (int i = 0; i < 5; ++i) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) {
                // Only the x translation changes. Body 3, for example, goes from x = 3 to x = 8
                // and keeps its rotation.
                const float expected = before[static_cast<std::size_t>(i)].m[r][c] + (r == 3 && c == 0 ? 5.0f : 0.0f);
                EXPECT_NEAR(b[i]->targetMatrix->m[r][c], expected, 1e-5f) << i << " " << r << c;
                // Exact comparison here, unlike the tolerance above: body and lump must hold the
                // same matrix, whatever rounding the carry brought in.
                EXPECT_EQ(b[i]->worldMatrix.m[r][c], b[i]->targetMatrix->m[r][c]) << i;
            }
    }
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(lumps[static_cast<std::size_t>(i)]->flags & QV::Lump::WORLD_DIRTY) << i;

    // A descendant without a lump is passed over; its children are still carried.
    b[1]->targetMatrix = nullptr;
    b[1]->matrixLump = nullptr;
    // The first carry brought the root's `worldMatrix` up to date, so this second one passes on
    // only the new step of 1 in z, without the earlier 5 in x.
    b[0]->targetMatrix->m[3][2] += 1.0f;
    const qvM34 oneBefore = b[1]->worldMatrix;
    const float threeZ = b[3]->worldMatrix.m[3][2];
    qv_PhysObject_CarryTree(b[0], nullptr);
    EXPECT_EQ(std::memcmp(&b[1]->worldMatrix, &oneBefore, sizeof oneBefore), 0);
    EXPECT_NEAR(b[3]->worldMatrix.m[3][2], threeZ + 1.0f, 1e-5f);
    for (qvPhysicsObject& body : b.bodies) body.activeFirstChild = body.activeNext = body.activeParent = nullptr;
}

TEST(PhysObjectTree, SavingAndRestoringImagesWalksTheForestWhileTheCountLasts) {
    Bodies b(5);
    MakeTree(b);
    for (int i = 0; i < 5; ++i) b[i]->mass = 10.0f + static_cast<float>(i);
    std::vector<qvPhysicsObject> images(8);
    // The result is the count left over: 8 places less 5 bodies is 3. Images are stored in
    // visiting order, so the third one holds body 3 with mass 13.
    EXPECT_EQ(qv_PhysObject_SaveTreeStates(b[0], images.data(), 8), 3);
    const int order[] = {0, 1, 3, 4, 2};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(images[static_cast<std::size_t>(k)].mass, 10.0f + static_cast<float>(order[k])) << k;

    std::vector<qvPhysicsObject> short_images(3);
    EXPECT_EQ(qv_PhysObject_SaveTreeStates(b[0], short_images.data(), 3), 0);
    EXPECT_EQ(short_images[2].mass, 13.0f);  // bodies 4 and 2 are left unsaved

    // Wiped so that the masses checked below can only come from the images. Restoring walks the
    // tree in the same order as saving, so the tree must keep its shape in between.
    for (int i = 0; i < 5; ++i) b[i]->mass = 0.0f;
    EXPECT_EQ(qv_PhysObject_RestoreTreeStates(b[0], images.data(), 8), 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b[i]->mass, 10.0f + static_cast<float>(i)) << i;
    EXPECT_EQ(Children(b[0]), std::vector<int>({1, 2}));
    EXPECT_EQ(Children(b[1]), std::vector<int>({3, 4}));
}

TEST(PhysObjectTree, TheBoxRadiusReachesTheFarthestCornerOfTheShapesBox) {
    qvPhysicsObject body;
    qv_PhysObject_SetBoxRadius(&body);  // no shape: nothing
    EXPECT_EQ(body.boundRadius, 0.0f);
    qvShape shape;
    // The farthest corner takes the larger distance on each axis: 2, 2 and 3, so the square is 4 +
    // 4 + 9 = 17. The minimum corner alone would give only 14.
    shape.bounds = {{-1.0f, -2.0f, -3.0f}, {2.0f, 1.0f, 0.0f}};
    body.shape = &shape;
    qv_PhysObject_SetBoxRadius(&body);
    EXPECT_EQ(body.boundRadiusSquared, 17.0f);
    EXPECT_FLOAT_EQ(body.boundRadius, 4.1231055f);
    // The shape is declared after the body and so is destroyed first. The pointer is dropped
    // before that happens.
    body.shape = nullptr;
}

}  // namespace qv_physics_tree_test
