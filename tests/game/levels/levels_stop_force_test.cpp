// The breakables that limit a rigid-body animation's push: when a push is limited, by how much, which
// squeezed objects leave the world instead, and how a break scales the bodies of the breaking hierarchy.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "game/levels/accessories/CBreakableStopforLargeForce.h"

namespace {

// Owns a lump and its body and ties them together. It must not be copied, since both copies would
// delete the same pair, so the tests pass it around by pointer or through its members.
struct Body {
    explicit Body(const char* name, std::uint8_t group = 17) : lump(new QV::Lump(name)) {
        body = new qvDynSimpleObject();
        body->lump = lump;
        body->delegate = qv_Physics_DefaultDelegate();
        body->worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        lump->physicsObject = body;
        lump->ownerType = group;
    }
    ~Body() {
        // Cleared first, so that the lump is not destroyed while it points at a body already
        // deleted.
        lump->physicsObject = nullptr;
        delete body;
        delete lump;
    }
    QV::Lump* lump;
    qvDynSimpleObject* body;
};

// A row between a and b (b null: the level) whose world normal points from b to a.
qvPhysicsContact Row(qvPhysicsObject* a, qvPhysicsObject* b, const qvV3& normal, float impulse, float fraction = 1.0f) {
    // Fields that are not set below start at zero. Both normals get the same world vector, and a
    // test that wants a different push changes the one it needs afterwards.
    qvPhysicsContact row{};
    row.bodyA = a;
    row.bodyB = b;
    row.kind = kQvContactVertexFace;
    row.impulse = impulse;
    row.normalA = normal;
    row.normalB = normal;
    row.fraction = fraction;
    return row;
}

// The pusher B moves along +X into O, which leans on a wall body X beyond it: M = 10.
class StopForceTest : public ::testing::Test {
public:
    // Also called from inside tests to undo a change, so it rebuilds the rows from scratch. It
    // restores the pusher's motion and the rows but not the groups or links of the bodies.
    void SetUp() override {
        pusher.body->bodyVelocity = {2, 0, 0};
        pusher.body->velocity = {2, 0, 0};
        pusher.body->omega = {0, 4, 0};
        // The pusher is at the -X end and the wall at the +X end, so in both rows the normal from
        // b to a is -X. The crate is pressed from both sides with 10 each, which is the squeeze
        // the breakables look for.
        rows = {Row(pusher.body, pushed.body, {-1, 0, 0}, 10.0f), Row(pushed.body, wall.body, {-1, 0, 0}, 10.0f)};
        Point();
    }
    void Point() {
        // The pointers refer to elements of rows, so this has to run again after rows are assigned
        // or erased.
        pointers.clear();
        for (qvPhysicsContact& row : rows) pointers.push_back(&row);
    }
    bool Should(qvIDynBreakableObject& breakable, float force, float* ratio) {
        return breakable.ShouldBreak(pusher.lump, force, pointers.data(), static_cast<int>(pointers.size()), ratio);
    }

    Body pusher{"door"};
    Body pushed{"crate"};
    Body wall{"wall"};
    std::vector<qvPhysicsContact> rows;
    std::vector<qvPhysicsContact*> pointers;
};

TEST_F(StopForceTest, APushAboveTheMaximumIsLimitedToIt) {
    CBreakableStopforLargeForce stop(10.0f, nullptr);
    float ratio = -1.0f;
    EXPECT_FALSE(Should(stop, 10.0f, &ratio)) << "a force equal to the maximum never breaks";
    EXPECT_EQ(ratio, -1.0f);
    ASSERT_TRUE(Should(stop, 20.0f, &ratio));
    // The ratio is the maximum over the force, 10 / 20 = 0.5, and the pusher's motion is scaled by
    // it: 2 becomes 1 and the spin of 4 becomes 2. When nothing is limited the ratio is left
    // alone, which is why it still held -1 above.
    EXPECT_FLOAT_EQ(ratio, 0.5f);
    EXPECT_FLOAT_EQ(pusher.body->velocity.x, 1.0f);
    EXPECT_FLOAT_EQ(pusher.body->bodyVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(pusher.body->omega.y, 2.0f);
    EXPECT_EQ(stop.AddRef(), &stop) << "not counted";

    CBreakableStopforLargeForceLinear linear(10.0f, nullptr);
    ASSERT_TRUE(Should(linear, 40.0f, &ratio));
    EXPECT_FLOAT_EQ(ratio, 0.25f);
    // The value of 1 is left from the first breakable. Had the linear kind scaled it by its ratio
    // of 10 / 40, it would now be 0.25.
    EXPECT_FLOAT_EQ(pusher.body->velocity.x, 1.0f) << "the linear kind changes no velocity";
}

TEST_F(StopForceTest, NoPushIsLimitedWithoutASqueeze) {
    CBreakableStopforLargeForce stop(10.0f, nullptr);
    CBreakableStopforLargeForceLinear linear(10.0f, nullptr);
    float ratio = 0.0f;
    struct Case {
        const char* what;
        void (*change)(StopForceTest&);
    };
    // Each row starts from the working squeeze and spoils a single condition, so a failure points
    // at the condition that is no longer checked.
    const Case cases[] = {
        {"no row involves the body", [](StopForceTest& t) { t.rows.erase(t.rows.begin()); }},
        {"the body's row is an angular one", [](StopForceTest& t) { t.rows[0].kind = kQvContactAngularRow; }},
        {"the body moves away from the other", [](StopForceTest& t) { t.pusher.body->bodyVelocity = {-2, 0, 0}; }},
        {"the other is pushed from one side only", [](StopForceTest& t) { t.rows[1].normalA = {1, 0, 0}; }},
        {"the other leans on nothing hard enough", [](StopForceTest& t) { t.rows[1].impulse = 4.0f; }},
        {"the other is the level", [](StopForceTest& t) { t.rows = {Row(t.pusher.body, nullptr, {-1, 0, 0}, 10.0f)}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.change(*this);
        // The change may have erased or replaced rows, so the pointers from SetUp can no longer be
        // used.
        Point();
        EXPECT_FALSE(Should(stop, 40.0f, &ratio));
        EXPECT_FALSE(Should(linear, 40.0f, &ratio));
    }
    SetUp();
    // The pointers are valid here and the count alone is 0: ShouldBreak goes by the count, unlike
    // Break, whose list ends with a null.
    EXPECT_FALSE(stop.ShouldBreak(pusher.lump, 40.0f, pointers.data(), 0, &ratio)) << "no rows";
    // Nothing pushes at all (|P| = |Q| = 0): not squeezed, and nothing divides by zero.
    rows[0].impulse = 0.0f;
    rows[1].impulse = 0.0f;
    EXPECT_FALSE(Should(linear, 40.0f, &ratio));
}

TEST_F(StopForceTest, PedestrianLumpsNeverStopThePushAndLooseOnesLeaveTheWorld) {
    CBreakableStopforLargeForce stop(10.0f, nullptr);
    float ratio = -1.0f;
    pushed.lump->ownerType = kQvGroupNeverStops;
    EXPECT_FALSE(Should(stop, 40.0f, &ratio));

    // A loose part with a jointed piece below it: both leave the world, nothing is slowed.
    Body piece("hand", 50);
    // The joint is recorded at both ends, the parent naming its first child and the child its
    // parent. The crate itself has no parent, and that makes it the loose one.
    pushed.body->firstChildLump = piece.lump;
    piece.body->parentLump = pushed.lump;
    pushed.lump->ownerType = 50;
    ASSERT_TRUE(Should(stop, 40.0f, &ratio));
    // A ratio of 0 with a true result means the obstacle was taken out of the way; the pusher
    // keeps its speed of 2.
    EXPECT_EQ(ratio, 0.0f);
    EXPECT_TRUE(pushed.lump->poolFlags & kQvLumpOutOfWorld);
    EXPECT_TRUE(piece.lump->poolFlags & kQvLumpOutOfWorld);
    EXPECT_FLOAT_EQ(pusher.body->velocity.x, 2.0f);
    // The piece is a local and dies before the crate, which belongs to the fixture, so the link to
    // it is cut.
    pushed.body->firstChildLump = nullptr;

    // A part still jointed to its body is slowed against instead.
    Body torso("torso", 49);
    piece.lump->poolFlags = 0;
    // The piece takes the crate's place in both rows, pushed in the first and leaning on the wall
    // in the second, so the squeeze is the same as before. The ratio is again 10 / 40 = 0.25.
    rows[0].bodyB = piece.body;
    rows[1].bodyA = piece.body;
    Point();
    piece.lump->ownerType = 49;
    piece.body->parentLump = torso.lump;
    ASSERT_TRUE(Should(stop, 40.0f, &ratio));
    EXPECT_FLOAT_EQ(ratio, 0.25f);
    EXPECT_FALSE(piece.lump->poolFlags & kQvLumpOutOfWorld);
}

TEST(StopForceBreak, TheLeadingFactorScalesTheBreakingHierarchy) {
    struct Case {
        float factor, scale;
    };
    // Factors from 0.1 down become 0 and from 0.9 up become 1, both limits included; those between
    // are used as they are. A nearly whole or nearly spent push is thus rounded to all or nothing.
    for (const Case& c : {Case{0.5f, 0.5f}, Case{0.95f, 1.0f}, Case{0.05f, 0.0f}, Case{0.9f, 1.0f}, Case{0.1f, 0.0f}})
        EXPECT_FLOAT_EQ(StopForce_BreakScale(c.factor), c.scale) << c.factor;

    // A template root of entry 3; the instance: root (entry 3) with the door (entry 4) and its hinge below.
    QV::Lump templateRoot("gate");
    templateRoot.poolIndex = 3;
    Body root("gate");
    Body door("door");
    Body hinge("hinge");
    // The entry shared with the template root marks the top of the instance. Break is given the
    // door, yet the root above it and the hinge below it are scaled too.
    root.lump->poolIndex = 3;
    door.lump->poolIndex = 4;
    root.lump->AppendChild(door.lump);
    door.lump->AppendChild(hinge.lump);
    for (Body* b : {&root, &door, &hinge}) {
        b->body->velocity = {4, 0, 0};
        b->body->omega = {0, 4, 0};
    }
    // The door and the hinge stand in different places so that the x of the hinge's lump tells the
    // two kinds apart: 1 is its own body's place, 7 the door's.
    door.body->worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 8, 9}}};
    hinge.body->worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}};
    Body other("car");
    // The row with the larger impulse leads, whichever side the door is on. The strong row's 0.5
    // turns 4 into 2; had the weak row led, its 0.95 would have become 1 and nothing would have
    // slowed.
    qvPhysicsContact weak = Row(door.body, other.body, {1, 0, 0}, 1.0f, 0.95f);
    qvPhysicsContact strong = Row(other.body, door.body, {1, 0, 0}, 5.0f, 0.5f);
    qvPhysicsContact* list[] = {&weak, &strong, nullptr};

    CBreakableStopforLargeForce stop(10.0f, &templateRoot);
    stop.Break(door.lump, nullptr);
    EXPECT_FLOAT_EQ(door.body->velocity.x, 4.0f) << "without rows nothing happens";
    stop.Break(door.lump, list);
    for (Body* b : {&root, &door, &hinge}) {
        SCOPED_TRACE(b->lump->GetName());
        EXPECT_FLOAT_EQ(b->body->velocity.x, 2.0f);
        EXPECT_FLOAT_EQ(b->body->omega.y, 2.0f);
    }
    EXPECT_FLOAT_EQ(hinge.lump->localMatrix.m[3][0], 1.0f) << "each lump put where its own body is";

    for (Body* b : {&root, &door, &hinge}) b->body->velocity = b->body->omega = {4, 4, 4};
    CBreakableStopforLargeForceLinear linear(10.0f, &templateRoot);
    linear.Break(door.lump, list);
    EXPECT_FLOAT_EQ(hinge.body->velocity.x, 2.0f);
    EXPECT_FLOAT_EQ(hinge.body->omega.y, 4.0f) << "the linear kind keeps the spin";
    EXPECT_FLOAT_EQ(hinge.lump->localMatrix.m[3][0], 7.0f) << "every lump put where the pushing body is";
    // Each Body deletes its own lump, so the tree is taken apart before the three of them go.
    door.lump->Detach();
    hinge.lump->Detach();
}

}  // namespace
