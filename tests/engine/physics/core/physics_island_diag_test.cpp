// Island diagnostics: flattening, overlap checks, velocity restore, ring and float checks, the dump.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/diagnostics/qv_IslandDiagnostics.h"
#include "tests/support/child_process.h"

namespace {

// Builds small groups of bodies by hand, linking island rings and child lists directly, then runs
// the island diagnostics over them and checks what they return, change or report. Poses have no
// rotation and keep the position in the last matrix row, so the expected overlaps follow from the
// x values alone. Bodies made through the fixture belong to it, which keeps the raw links between
// them valid until the test ends. The last test runs in a child process and compares the dump
// written to disk with the text returned in memory.
qvM34 IslandAt(float x, float y, float z) { return qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}}; }

// Bodies with unit box shapes, owned by the fixture.
class IslandDiagTest : public ::testing::Test {
protected:
    // The box is one unit wide and centred on the body, so two bodies overlap when their x values
    // differ by less than 1: 0 and 0.5 touch, 5 and 9 do not. Holding each body through a
    // unique_ptr keeps the returned address valid when the vector grows.
    qvPhysicsObject* Body(float x, bool with_shape = true) {
        bodies.push_back(std::make_unique<qvPhysicsObject>());
        qvPhysicsObject* body = bodies.back().get();
        body->worldMatrix = IslandAt(x, 0, 0);
        if (with_shape) {
            qvForm* box = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
            body->shape = qv_Shape_CreateFromForm(box);
            box->Release();
            body->shape->UpdateBounds(false);
        }
        return body;
    }
    // A ring of the bodies in order.
    static void Ring(const std::vector<qvPhysicsObject*>& ring) {
        // The modulo closes the ring. With three bodies, index 2 links to (2 + 1) % 3 = 0, and a
        // single body links to itself.
        for (std::size_t i = 0; i < ring.size(); ++i) ring[i]->islandNext = ring[(i + 1) % ring.size()];
    }
    // Inserts at the head of the list, so children end up in the reverse of the order in which
    // they were added.
    static void AddChild(qvPhysicsObject* parent, qvPhysicsObject* child) {
        child->activeParent = parent;
        child->activeNext = parent->activeFirstChild;
        parent->activeFirstChild = child;
    }
    // Follows the candidateNext links left by a flatten call. The chain has to end in null, or
    // this loop does not finish.
    static std::vector<qvPhysicsObject*> Chain(qvPhysicsObject* first) {
        std::vector<qvPhysicsObject*> chain;
        for (qvPhysicsObject* at = first; at; at = at->candidateNext) chain.push_back(at);
        return chain;
    }

    std::vector<std::unique_ptr<qvPhysicsObject>> bodies;
};

TEST_F(IslandDiagTest, IslandsFlattenDepthFirstRingByRing) {
    qvPhysicsObject* a = Body(0);
    qvPhysicsObject* b = Body(10);
    qvPhysicsObject* a1 = Body(1);
    qvPhysicsObject* a2 = Body(2);
    qvPhysicsObject* a11 = Body(3);
    AddChild(a, a2);
    AddChild(a, a1);  // a's children: a1, then a2
    AddChild(a1, a11);
    Ring({a, b});
    EXPECT_EQ(Chain(qv_Island_Flatten(a)), (std::vector<qvPhysicsObject*>{a, a1, a11, a2, b}));
    // The flatten call above left a2 linked to b, so this result also needs the second call to end
    // the chain at a2. Starting from a1 takes in its subtree and later siblings, but not the
    // parent.
    EXPECT_EQ(Chain(qv_Siblings_Flatten(a1)), (std::vector<qvPhysicsObject*>{a1, a11, a2}));
}

TEST_F(IslandDiagTest, OverlapChecksFollowTheirFilters) {
    qvPhysicsObject* parent = Body(100);
    qvPhysicsObject* left = Body(0);
    qvPhysicsObject* right = Body(0.5f);  // overlaps left at the start poses
    // left is added last and so becomes the first child with right after it, which lets a walk
    // starting at left reach both. Each filter below is undone before the next one is set, so each
    // false result has a single cause.
    AddChild(parent, right);
    AddChild(parent, left);
    EXPECT_TRUE(qv_Siblings_FindStartOverlap(left));
    parent->stateFlags |= 0x8;  // no contacts among its own sub-bodies
    EXPECT_FALSE(qv_Siblings_FindStartOverlap(left));
    parent->stateFlags &= ~0x8u;
    left->groupMasks[0] = 1;
    right->groupMasks[1] = 1;  // right excludes left's group
    EXPECT_FALSE(qv_Siblings_FindStartOverlap(left));
    left->groupMasks[0] = right->groupMasks[1] = 0;
    right->stateFlags |= 0x4;  // collisions off
    EXPECT_FALSE(qv_Siblings_FindStartOverlap(left));
    right->stateFlags &= ~0x4u;

    // End poses: apart at the start, together at the end is new; together at both is not.
    qvM34 left_end = IslandAt(5, 0, 0), right_end = IslandAt(5.5f, 0, 0);
    // The body keeps a pointer to the end pose and not a copy, so changing right_end further down
    // moves the end pose without setting it again.
    left->targetMatrix = &left_end;
    right->targetMatrix = &right_end;
    EXPECT_FALSE(qv_Siblings_FindNewOverlap(left)) << "already touching at the start";
    // With starts at 0 and 3 the boxes are two units apart, while the ends at 5 and 5.5 still
    // overlap, so the contact is now new.
    right->worldMatrix = IslandAt(3, 0, 0);
    EXPECT_TRUE(qv_Siblings_FindNewOverlap(left));
    EXPECT_TRUE(qv_Hierarchies_EndOverlap(left, right));
    right_end = IslandAt(9, 0, 0);
    EXPECT_FALSE(qv_Hierarchies_EndOverlap(left, right));

    // other has no target matrix, so its world matrix counts as its end pose. right also ends at
    // 9, so the false result depends on left's siblings not being counted in its hierarchy.
    qvPhysicsObject* other = Body(9);
    Ring({left, other});
    EXPECT_FALSE(qv_Island_FindEndOverlap(left));  // left ends at 5, other stays at 9
    other->worldMatrix = IslandAt(5.2f, 0, 0);
    EXPECT_TRUE(qv_Island_FindEndOverlap(left));
}

TEST_F(IslandDiagTest, StartVelocitiesAreRestoredOverSiblingsAndTheirHierarchies) {
    qvPhysicsObject* a = Body(0, false);
    qvPhysicsObject* b = Body(1, false);
    qvPhysicsObject* child = Body(2, false);
    // The two siblings have no parent here. The restore has to reach b through activeNext and then
    // child through b's child list.
    a->activeNext = b;
    AddChild(b, child);
    // Only the address matters: it makes hierarchyRecord non-null, so the later null check shows
    // that the restore cleared it.
    int record = 0;
    for (qvPhysicsObject* body : {a, b, child}) {
        body->velocity = {9, 9, 9};
        body->omega = {8, 8, 8};
        body->frameStartVelocity = {1, 2, 3};
        body->omegaAtPreparation = {4, 5, 6};
        body->hierarchyRecord = &record;
    }
    qv_Siblings_RestoreStartVelocities(a);
    for (qvPhysicsObject* body : {a, b, child}) {
        EXPECT_EQ(body->velocity.z, 3.0f);
        EXPECT_EQ(body->omega.x, 4.0f);
        EXPECT_EQ(body->hierarchyRecord, nullptr);
    }
}

TEST_F(IslandDiagTest, RingsOfMoreThanAHundredBodiesAreCorrupt) {
    std::vector<qvPhysicsObject*> ring;
    for (int i = 0; i < 101; ++i) ring.push_back(Body(static_cast<float>(i), false));
    std::vector<qvPhysicsObject*> hundred(ring.begin(), ring.begin() + 100);
    Ring(hundred);
    qv_Island_CheckRing(ring[0]);  // passes: no error raised
    // Linking again moves body 99 from the first body to body 100, which then closes the ring at
    // 101 bodies, one past the accepted size.
    Ring(ring);
    QV_EXPECT_FATAL_ERROR(qv_Island_CheckRing(ring[0]), "10\\) Corrupt group");
}

TEST_F(IslandDiagTest, NotFiniteValuesAreReported) {
    const float finite[] = {1.0f, -2.0f, 3.5f};
    qv_Physics_CheckFloats(finite, 3);  // no error
    const float with_infinity[] = {1.0f, std::numeric_limits<float>::infinity(), 2.0f};
    QV_EXPECT_FATAL_ERROR(qv_Physics_CheckFloats(with_infinity, 3), "Nan in physics");
    qvPhysicsObject* body = Body(0, false);
    body->omega = {1, 0, 0};
    body->velocity = {2, 0, 0};
    qv_Body_CheckMotionFinite(body);
    // A null body is accepted and raises no error.
    qv_Body_CheckMotionFinite(nullptr);
    // omega and velocity stay finite, so the error can come only from bodyVelocity.
    body->bodyVelocity = {NAN, 0, 0};
    QV_EXPECT_FATAL_ERROR(qv_Body_CheckMotionFinite(body), "Nan in physics");
}

// Fixed text keeps the expected dump independent of real shape output. It appends, so anything
// already in the string is kept.
void IslandShapeText(const qvShape*, std::string* out) { *out += "unnamed_shape\r\n1\r\n"; }

TEST_F(IslandDiagTest, TheDumpWritesEachBodyBlockAndIsCutAtAWholeBlock) {
    qvPhysicsObject* shaped = Body(1.5f);
    qvM34 end = IslandAt(2, 0, 0);
    shaped->targetMatrix = &end;
    shaped->islandNext = shaped;
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    services.writeShapeText = IslandShapeText;
    EXPECT_EQ(qv_Island_DumpText(shaped),
              "[object]\n<shape>\nunnamed_shape\r\n1\r\n<start_pos>\n1,0,0\n0,1,0\n0,0,1\n1.5,0,0\n"
              "<end_pos>\n1,0,0\n0,1,0\n0,0,1\n2,0,0\n");
    // The services are shared by reference, so the writer is taken out again before the remaining
    // dumps.
    services.writeShapeText = nullptr;

    qvPhysicsObject* bare = Body(0, false);
    bare->islandNext = bare;
    const std::string one = qv_Island_DumpText(bare);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(one.rfind("[object]\n<shape>\n(no_shape)\r\n<start_pos>\n", 0), 0u);

    // Enough bodies to pass the limit: whole blocks only, then the truncation line.
    std::vector<qvPhysicsObject*> many;
    // Dividing the limit by the block size and adding ten gives more blocks than fit, whatever the
    // two sizes are. The bodies are identical, so their blocks have equal length and the remainder
    // check at the end is valid.
    for (std::size_t i = 0; i < kQvIslandDumpLimit / one.size() + 10; ++i) many.push_back(Body(0, false));
    Ring(many);
    const std::string cut = qv_Island_DumpText(many[0]);
    EXPECT_LE(cut.size(), kQvIslandDumpLimit);
    // Stops the test before the subtraction below could wrap around on a text shorter than the
    // 12-character closing line.
    ASSERT_GE(cut.size(), std::string("(truncated)\n").size());
    EXPECT_EQ(cut.substr(cut.size() - 12), "(truncated)\n");
    EXPECT_EQ((cut.size() - 12) % one.size(), 0u) << "cut after a whole body block";
}

}  // namespace

#include <unistd.h>

#include "engine/files/io/qv_FileIO.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(IslandDump, TheDumpGoesToCollisionGroupTxtBesideTheWorkingFolder) {
    // Changing the working folder affects the whole process, so it is confined to a child. The
    // dump is made from inside work and read back one folder higher. The body is a ring of one,
    // and 1,2,3 is the position row of its start pose.
    QV_RUN_IN_CHILD({
        qv_test::TempFolder folder("qv_island_dump");
        std::filesystem::create_directory(folder.path / "work");
        QV_CHILD_CHECK(::chdir((folder.path / "work").c_str()) == 0);
        qv_File_Init();
        qvPhysicsObject body;
        body.islandNext = &body;
        body.worldMatrix = IslandAt(1, 2, 3);
        QV_CHILD_CHECK(qv_Island_DumpToFile(&body));
        const std::string written = qv_test::ReadAll(folder.path / "CollisionGroup.txt");
        QV_CHILD_CHECK(written == qv_Island_DumpText(&body)) << written;
        QV_CHILD_CHECK(written.find("1,2,3\n") != std::string::npos);
    });
}

}  // namespace
