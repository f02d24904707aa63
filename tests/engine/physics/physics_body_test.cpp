// Bodies, and the physics callbacks.
#include "engine/dyncontroller/qv_DynDependency.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/solver/qv_SolverRecords.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "physics_TestSupport.h"
#include "support/system/log_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// Bodies, worlds and joints: construction, adding, jointing, the flag word, the active tree, removal,
// walks and joint limits.
namespace {
using namespace qv_physics_test;

// The body stands alone on the stack, in no lump and no world, so these are the constructor's
// values alone. An empty node list is not all null: its lastLink holds the address of its own
// first, so an append can write through lastLink without asking whether the list is empty.
TEST_F(PhysicsTest, NewBodyDefaults) {
    qvPhysicsObject body;
    EXPECT_EQ(body.uprightAxis.y, 1.0f);
    EXPECT_EQ(body.uprightAxis.x, 0.0f);
    EXPECT_EQ(body.waterDrag, 1.0f);
    EXPECT_EQ(body.stepCountdown, 3.0f);
    EXPECT_EQ(body.stateFlags, kQvStateNew);
    EXPECT_EQ(body.delegate, qv_Physics_DefaultDelegate());
    EXPECT_EQ(body.lump, nullptr);
    EXPECT_EQ(body.mass, 0.0f);
    EXPECT_EQ(body.flags, 0u);
    EXPECT_EQ(body.shape, nullptr);
    EXPECT_EQ(body.perStepNodes.first, nullptr);
    EXPECT_EQ(body.perStepNodes.lastLink, &body.perStepNodes.first);
}

// A body's end and a replaced shape reach the solver through slots the record is made with: a shut-down
// keeps them, so no body ever dies without its impacts, trackers and warm-start entries going with it.
TEST_F(PhysicsTest, TheBodiesSlotsIntoTheSolverAreNeverEmpty) {
    // Held by reference, not copied: the checks after the shut-down must read what the shut-down
    // left in the record itself.
    const qvSolverRecordHooks& slots = qv_Physics_State().installed.solverRecords;
    EXPECT_EQ(slots.bodyEnd, &qv_PhysForce_ForgetBody);
    EXPECT_EQ(slots.releaseShape, &qv_Physics_ReleaseShapeAfterReports);
    qv_Physics_Shutdown();
    EXPECT_EQ(slots.bodyEnd, &qv_PhysForce_ForgetBody);
    EXPECT_EQ(slots.releaseShape, &qv_Physics_ReleaseShapeAfterReports);
    // Started again because the fixture's tear-down still removes the lumps and then shuts the
    // module down itself.
    qv_Physics_Init();
}

// The debug lump gets a full description with its velocity and mass. Each body chained after it
// gets one short line with position and velocity. The chain is made into a ring by hand to show
// that the walk ends.
TEST_F(PhysicsTest, AFatalErrorDescribesTheDebugLumpAndTheBodiesChainedAfterIt) {
    QV::Lump* lump = BodyLump(1);
    QV::Lump* chained = BodyLump(2);
    lump->SetName("crate");
    chained->SetName("lid");
    lump->uid = 17;
    // These are the links the world's lists use. They are kept here and put back at the end, so
    // that tear-down never meets the ring made below.
    QV::Lump* const kept[2] = {Body(lump)->nextLump, Body(chained)->nextLump};
    Body(lump)->mass = 4.0f;
    Body(lump)->velocity = {1.0f, 2.0f, 3.0f};
    Body(lump)->nextLump = chained;
    Body(chained)->nextLump = lump;  // the chain comes back round: each body is written once
    Body(chained)->worldMatrix.m[3][0] = 5.0f;
    Body(chained)->velocity = {0.0f, -1.0f, 0.0f};
    // The error call has to return for the log to be read, so errors are told to continue until
    // the end of the test.
    qv_SetContinueAfterError(true);
    const qv_test::LogCapture capture;
    struct Case {
        QV::Lump* debugLump;
        int described;
    };
    // The case without a debug lump runs first: it must log no description, so the one expected
    // after the second case can only come from that case.
    for (const Case& c : {Case{nullptr, 0}, Case{lump, 1}}) {
        qv_SetDebugLump(c.debugLump);
        qv_Physics_Error(kQvPhysErrZeroMass, "no mass");
        EXPECT_EQ(qv_test::LogCapture::Count("Debug Lump crate dynuid=17\n"), c.described);
    }
    const std::string lines = qv_test::LogCapture::Lines();
    EXPECT_NE(lines.find("v(1.000000,2.000000,3.000000)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("mass=4.000000"), std::string::npos) << lines;
    // The ring is crate, lid, crate. One lid line shows the walk does not go round twice, and no
    // short crate line shows that it stops on coming back to the debug lump, which is already
    // described.
    EXPECT_EQ(qv_test::LogCapture::Count("lid p=5.000000,0.000000,0.000000 v=0.000000,-1.000000,0.000000"), 1) << lines;
    EXPECT_EQ(qv_test::LogCapture::Count("crate p="), 0) << lines;
    Body(lump)->nextLump = kept[0];
    Body(chained)->nextLump = kept[1];
    qv_SetDebugLump(nullptr);
    qv_SetContinueAfterError(false);
}

// The lists are nested: an outer node hangs in the body's list by its link member and carries an
// inner list of its own. Clearing the body's list must free both levels, and leave the list fit
// for another append or another clear.
TEST_F(PhysicsTest, NodeListsClearBothLevels) {
    qvPhysicsObject body;
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    // Three outer nodes with two inner ones each make 3 + 3 * 2 = 9 blocks. The count is taken
    // after the body is made, so only the nodes show in the difference.
    for (int i = 0; i < 3; ++i) {
        auto* outer = static_cast<qvOuterNode*>(qv_Mem_Alloc(sizeof(qvOuterNode), QV_MEM_ZERO));
        qv_NodeList_Init(&outer->inner);
        for (int j = 0; j < 2; ++j) qv_NodeList_Append(&outer->inner, static_cast<qvNode*>(qv_Mem_Alloc(sizeof(qvNode), 0)));
        qv_NodeList_Append(&body.perStepNodes, &outer->link);
    }
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks + 9);
    qv_NodeList_Clear(&body.perStepNodes);
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
    // The tail link must come back to the head. Left pointing into a freed node, it would make the
    // next append write there.
    EXPECT_EQ(body.perStepNodes.lastLink, &body.perStepNodes.first);
    qv_NodeList_Clear(&body.perStepNodes);  // twice: nothing more to free
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
}

// Snapshot of the lists AddToWorld touches.
struct WorldState {
    QV::Lump* bodies;
    qvPhysicsObject* active;
    QV::Lump* next;
    // The address of the pointer that leads to this body. Comparing it also shows a body that was
    // taken out and linked in somewhere else while its other fields look the same.
    QV::Lump** link;
    std::uint32_t flags;
    qvPhysicsWorld* world;
    bool operator==(const WorldState&) const = default;
};
// Takes the world's two list heads along with the body's own links, so a refused add that touched
// either side makes the snapshots differ.
WorldState StateOf(const qvPhysicsWorld* w, const qvPhysicsObject* b) {
    return {w->bodies, w->active, b->nextLump, b->linkToThis, b->flags, b->world};
}

TEST_F(PhysicsTest, AddToWorldErrorsChangeNothing) {
    // One body goes in first so the world's list is not empty: a refused add that disturbed the
    // head or a neighbour's link would then show.
    QV::Lump* first = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, first, nullptr, nullptr, 0), 0);

    QV::Lump* no_shape = BodyLump(2, false);
    const WorldState before = StateOf(world, Body(no_shape));
    EXPECT_EQ(qv_Physics_AddToWorld(world, no_shape, nullptr, nullptr, kQvPhysDynamic), kQvPhysErrNoForms);
    EXPECT_EQ(StateOf(world, Body(no_shape)), before);

    const WorldState in_world = StateOf(world, Body(first));
    EXPECT_EQ(qv_Physics_AddToWorld(world, first, nullptr, nullptr, 0), kQvPhysErrInWorld);
    EXPECT_EQ(StateOf(world, Body(first)), in_world);

    // Only the controller element goes; the lump keeps its body pointer, which the next check
    // still reads. So the no-body error here comes from the missing element, not from a null
    // pointer.
    qv_DynController_DetachElement(qv_Physics_HolderOf(no_shape));
    EXPECT_EQ(qv_Physics_AddToWorld(world, no_shape, nullptr, nullptr, 0), kQvPhysErrNoBody);
    EXPECT_EQ(StateOf(world, Body(no_shape)), before);
}

// The offset is taken off the position: x is 5 - 1 = 4 and z is 7 - 1 = 6. The result must reach
// both the body's world matrix and the lump's own matrix, whose row 3 holds the translation.
TEST_F(PhysicsTest, AddToWorldPlacesTheBodyThroughTheController) {
    QV::Lump* lump = BodyLump(1);
    const qvV3 position{5, 6, 7}, offset{1, 1, 1};
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, &position, &offset, 0), 0);
    EXPECT_EQ(Body(lump)->worldMatrix.m[3][0], 4.0f);
    EXPECT_EQ(lump->localMatrix.m[3][2], 6.0f);
    EXPECT_EQ(world->bodies, lump);
}

// Keys above zero come first in rising order, and key 0 means no wish and goes last, with ties
// settled by the lump number. So 11 (key 2) and 10 (key 5) come before 3 and 7 (both key 0),
// whatever order they were attached in.
TEST_F(PhysicsTest, ActiveSiblingsSortByKeyThenLumpNumber) {
    struct Child {
        std::uint32_t number;
        std::uint8_t key;
    };
    std::vector<Child> children = {{10, 5}, {11, 2}, {7, 0}, {3, 0}};
    // next_permutation only reaches every order if it starts from the lowest one, under the same
    // comparison as the loop's. The numbers differ, so four children give 4! = 24 orders.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.number < b.number; });
    int orders = 0;
    do {
        QV::Lump* parent = BodyLump(100);
        ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, kQvPhysDynamic), 0);
        for (const Child& c : children) {
            QV::Lump* child = BodyLump(c.number);
            Body(child)->siblingOrder = c.key;
            ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
        }
        std::vector<std::uint32_t> order;
        for (qvPhysicsObject* b = Body(parent)->activeFirstChild; b; b = b->activeNext) order.push_back(b->lump->lumpNumber);
        EXPECT_EQ(order, (std::vector<std::uint32_t>{11, 10, 3, 7})) << "insertion order " << orders;
        // Takes the whole tree out before the next round builds a new one. The lumps themselves
        // stay in the fixture's list and are deleted at tear-down.
        qv_Physics_RemoveTreeFromWorld(parent);
        ++orders;
    } while (std::next_permutation(children.begin(), children.end(),
                                   [](const Child& a, const Child& b) { return a.number < b.number; }));
    EXPECT_EQ(orders, 24);
}

// Follows the joint type argument through its cases: a ball joint made new, a plain type given to
// a joint already there, and the stored type, which uses the body's stored joint or falls back to
// a ball joint.
TEST_F(PhysicsTest, AttachChildJointTypes) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, 0, kQvJointTypeBall), 0);
    ASSERT_NE(Body(child)->joint, nullptr);
    EXPECT_EQ(Body(child)->joint->type, 3);
    EXPECT_EQ(Body(child)->world, world);
    EXPECT_EQ(Body(child)->parentLump, parent);
    // A body already in a world is refused whatever joint is asked for, so it has to be taken out
    // before it can be attached again.
    EXPECT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, 0, 5), kQvPhysErrInWorld);

    // Type 5 on a body that already has a joint changes only the type.
    qv_Physics_Unjoin(child);
    // The unjoin alone is not enough: it leaves the child in the world as a body of its own, and
    // the next attach would fail with the in-world error.
    qv_Physics_RemoveFromWorld(child, ~0u);
    qvPhysicsJoint* joint = Body(child)->joint;
    // A mark on the old joint. If the attach made a new joint or set this one up afresh, the
    // anchor would not still read 3 in z.
    joint->anchorA = {1, 2, 3};
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, 0, 5), 0);
    EXPECT_EQ(Body(child)->joint, joint);
    EXPECT_EQ(joint->type, 5);
    EXPECT_EQ(joint->anchorA.z, 3.0f);

    // -2 with a stored joint and no joint: the stored joint moves into place with its ownership bits.
    QV::Lump* stored = BodyLump(3);
    qvPhysicsObject* body = Body(stored);
    body->storedJoint = qv_PhysicsJoint_New();
    body->storedJoint->type = 771;
    // Both bits describe the stored joint: the body only borrows it, and is its partner side. When
    // the joint moves, each must turn into the matching bit for the joint in use; a lost borrow
    // bit would make the body release a joint that belongs to the test.
    body->ownership = kQvPhysBorrowedStoredJoint | kQvPhysStoredJointPartner;
    qv_M34_SetIdentity(&body->worldMatrix);
    // The body stands at x = 4 and the parent at x = 1, so the place relative to the parent worked
    // out by the attach is 4 - 1 = 3.
    body->worldMatrix.m[3][0] = 4.0f;
    Body(parent)->worldMatrix.m[3][0] = 1.0f;
    // The test owns this joint and keeps its own pointer, since the attach clears storedJoint and
    // the unjoin drops the borrowed joint from the body.
    qvPhysicsJoint* moved = body->storedJoint;
    ASSERT_EQ(qv_Physics_AttachChild(parent, stored, nullptr, nullptr, 0, kQvJointTypeStored), 0);
    EXPECT_EQ(body->joint, moved);
    EXPECT_EQ(body->storedJoint, nullptr);
    EXPECT_EQ(body->ownership, kQvPhysBorrowedJoint | kQvPhysJointPartner);
    EXPECT_EQ(body->localToParent.m[3][0], 3.0f);
    qv_Physics_Unjoin(stored);
    body->joint = nullptr;  // borrowed: dropped by the unjoin already
    // Released last, once the body no longer points to it.
    moved->Release();

    // -2 with neither: a ball joint.
    QV::Lump* neither = BodyLump(4);
    ASSERT_EQ(qv_Physics_AttachChild(parent, neither, nullptr, nullptr, 0, kQvJointTypeStored), 0);
    EXPECT_EQ(Body(neither)->joint->type, 3);
}

TEST_F(PhysicsTest, UnjoinAndRemoval) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    QV::Lump* other = BodyLump(3);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, kQvPhysDynamic), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, other, nullptr, nullptr, kQvPhysDynamic, -1), 0);
    // Written straight into the body. The unjoin has to carry it over to the lump's matrix, which
    // is what the check for 9 reads.
    Body(child)->worldMatrix.m[3][1] = 9.0f;

    // Unjoined, a dynamic body of the world becomes a dynamic root placed at its world matrix.
    ASSERT_EQ(qv_Physics_Unjoin(child), 0);
    EXPECT_EQ(Body(child)->parentLump, nullptr);
    EXPECT_EQ(Body(child)->world, world);
    EXPECT_EQ(Body(child)->activeParent, nullptr);
    // The freed child goes in at the head of the world's active list, although the parent was made
    // active before it.
    EXPECT_EQ(world->active, Body(child));
    EXPECT_EQ(child->localMatrix.m[3][1], 9.0f);
    EXPECT_EQ(Body(child)->joint->type, 0);  // owned: kept with no rows
    // The joint object is still there after the first unjoin, so it is the lack of a parent that
    // makes a body count as not jointed.
    EXPECT_EQ(qv_Physics_Unjoin(child), kQvPhysErrNotJointed);

    // Removing a parent frees its jointed children into the world.
    ASSERT_EQ(qv_Physics_RemoveFromWorld(parent, ~0u), 0);
    EXPECT_EQ(Body(other)->parentLump, nullptr);
    EXPECT_EQ(Body(other)->world, world);
    EXPECT_EQ(Body(parent)->world, nullptr);
    EXPECT_EQ(Body(parent)->flags, 0u);

    // Out of any world: the clean-up still happens, then 234.
    EXPECT_EQ(qv_Physics_RemoveFromWorld(parent, ~0u), kQvPhysErrNotInWorld);
}

TEST_F(PhysicsTest, DestroyPhysicsKeepsABodyItCannotDelete) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    // A jointed body with deletion is unjoined and removed first, then deleted.
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AttachChild(lump, child, nullptr, nullptr, 0, -1), 0);
    // The child is still jointed and in the world here. The call must also clear both of the
    // lump's pointers, the body and the controller element, so that a second call finds nothing
    // and reports it, and tear-down passes the lump by.
    EXPECT_EQ(qv_Lump_DestroyPhysics(child, true), 0);
    EXPECT_EQ(child->physicsObject, nullptr);
    EXPECT_EQ(child->dynElement, nullptr);
    EXPECT_EQ(qv_Lump_DestroyPhysics(child, true), kQvPhysErrNoBody);
}

// Turning a flag on makes the lump's matrix absolute, and clearing the word makes it relative to
// its parent lump again. The place in the world stays the same while the numbers change: 10 + 1 =
// 11 on the way in, 11 - 10 = 1 on the way back.
TEST_F(PhysicsTest, SetFlagsActivatesThroughTheController) {
    struct CountingDelegate : qvIDynSimpleObjectDelegate {
        int activated = 0, deactivated = 0;
        void OnActivated(qvPhysicsObject*) override { ++activated; }
        void OnDeactivated(qvPhysicsObject*) override { ++deactivated; }
    } delegate;
    auto* parent = new QV::Lump("parent");
    // The parent goes into the list before the child. Tear-down deletes from the back, so the
    // child goes first and never outlives the lump it hangs from.
    lumps.push_back(parent);
    parent->localMatrix.m[3][0] = 10.0f;
    QV::Lump* lump = BodyLump(1);
    parent->AttachChild(lump);
    lump->localMatrix.m[3][0] = 1.0f;
    Body(lump)->delegate = &delegate;

    qv_Physics_SetFlags(lump, 0x1);
    EXPECT_TRUE(lump->flags & QV::Lump::WORLD_ABSOLUTE);
    EXPECT_EQ(lump->localMatrix.m[3][0], 11.0f);
    EXPECT_EQ(Body(lump)->worldMatrix.m[3][0], 11.0f);  // written through "Global dynamics matrix"
    EXPECT_EQ(delegate.activated, 1);
    qv_Physics_SetFlags(lump, 0);
    EXPECT_FALSE(lump->flags & QV::Lump::WORLD_ABSOLUTE);
    EXPECT_EQ(lump->localMatrix.m[3][0], 1.0f);
    EXPECT_EQ(delegate.deactivated, 1);

    // A controller that refuses the placement leaves the flag word as it was.
    const qvM34 m = Body(lump)->worldMatrix;
    qvDynAttributeLock* lock = nullptr;
    qv_DynController_AddDependency(qv_DynController_GetRootClass(0), nullptr, 1u << kQvAttrWorldMatrix,
                                   qv_DynController_GetRootClass(0), nullptr, 1u << kQvAttrMass, nullptr);
    // With the world matrix locked the body cannot be placed, so 0x2 must not enter the flag word.
    // A body marked with it here would count as placed in the world while its lump still held a
    // matrix relative to the parent.
    lock = qv_DynController_Lock(qv_Physics_HolderOf(lump), 1u << kQvAttrWorldMatrix, 0);
    ASSERT_NE(lock, nullptr);
    qv_Physics_SetFlags(lump, 0x2);
    EXPECT_EQ(Body(lump)->flags, 0u);
    qv_DynController_Unlock(qv_Physics_HolderOf(lump), lock, 0);
    (void)m;
    // The counting delegate is a local and ends with this function, while tear-down still works on
    // the body. The default delegate must be back before then.
    Body(lump)->delegate = qv_Physics_DefaultDelegate();
}

TEST_F(PhysicsTest, ForEachBodyVisitsParentsBeforeChildren) {
    QV::Lump* a = BodyLump(1);
    QV::Lump* b = BodyLump(2);
    QV::Lump* c = BodyLump(3);
    ASSERT_EQ(qv_Physics_AddToWorld(world, a, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(a, b, nullptr, nullptr, 0, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(b, c, nullptr, nullptr, 0, -1), 0);
    // Only the deepest body gets the flag. The walk with mask 0 still reports all three; the walk
    // with mask 0x1 must pass through two bodies it does not report to reach this one.
    qv_Physics_SetFlags(c, 0x1);
    std::vector<std::uint32_t> seen;
    qv_Physics_ForEachBody([](QV::Lump* l, void* u) { static_cast<std::vector<std::uint32_t>*>(u)->push_back(l->lumpNumber); },
                           &seen, 0);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
    seen.clear();
    // The mask does not stop the descent.
    qv_Physics_ForEachBody([](QV::Lump* l, void* u) { static_cast<std::vector<std::uint32_t>*>(u)->push_back(l->lumpNumber); },
                           &seen, 0x1);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{3}));
}

// The forms' volumes are added up, and the sum is held to the volume of the shape's bounding box.
// Two unit boxes in the same place add up to 2, the box around them holds 1, and the answer is 1.
TEST_F(PhysicsTest, ShapeVolumeIsCappedByTheBoundingBox) {
    QV::Lump* lump = BodyLump(1);
    EXPECT_NEAR(qv_Physics_GetShapeVolume(lump), 1.0f, 1e-6f);
    qvForm* second = qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    Body(lump)->shape->AppendForm(second);
    second->Release();
    Body(lump)->shape->UpdateBounds(false);
    EXPECT_NEAR(qv_Physics_GetShapeVolume(lump), 1.0f, 1e-6f);  // two unit boxes in one unit box
    // A body without a shape has volume 0 and is not an error.
    QV::Lump* bare = BodyLump(2, false);
    EXPECT_EQ(qv_Physics_GetShapeVolume(bare), 0.0f);
}

// Three ways to copy: a body that shares shape and joint, a body with copies of its own, and a
// whole lump with its body.
TEST_F(PhysicsTest, ClonesCopyDataAndOwnTheirParts) {
    QV::Lump* lump = BodyLump(1);
    Body(lump)->mass = 3.0f;
    Body(lump)->joint = qv_PhysicsJoint_New();
    Body(lump)->joint->type = 515;

    qvPhysicsObject* shared = qv_PhysicsObject_CloneSimple(Body(lump), true, true);
    // The mass is copied, but a cloned body belongs to no lump until someone gives it one.
    EXPECT_EQ(shared->mass, 3.0f);
    EXPECT_EQ(shared->lump, nullptr);
    EXPECT_EQ(shared->shape, Body(lump)->shape);
    EXPECT_EQ(shared->joint, Body(lump)->joint);
    EXPECT_EQ(shared->ownership & (kQvPhysSharedShape | kQvPhysBorrowedJoint), kQvPhysSharedShape | kQvPhysBorrowedJoint);
    // The source has no stored joint, so nothing is borrowed there and the bit stays clear.
    EXPECT_EQ(shared->ownership & kQvPhysBorrowedStoredJoint, 0u);
    // Must leave the shape and joint alone, as its ownership bits say. The lines below go on using
    // both through the first body.
    delete shared;

    qvPhysicsObject* own = qv_PhysicsObject_CloneSimple(Body(lump), false, false);
    EXPECT_NE(own->shape, Body(lump)->shape);
    ASSERT_NE(own->joint, nullptr);
    EXPECT_NE(own->joint, Body(lump)->joint);
    EXPECT_EQ(own->joint->type, 515);
    // This clone owns its shape and joint, so they go with it and the source keeps its own.
    delete own;

    QV::Lump* copy = qv_Lump_CloneWithPhysics(lump);
    ASSERT_NE(copy, nullptr);
    // Handed to the fixture like the lumps it makes itself, so that tear-down destroys the copy's
    // body and deletes the lump.
    lumps.push_back(copy);
    EXPECT_STREQ(copy->name, lump->name);
    EXPECT_EQ(copy->physicsObject->mass, 3.0f);
    EXPECT_TRUE(qv_Physics_IsPhysicsLump(copy));
    auto* plain = new QV::Lump("plain");
    lumps.push_back(plain);
    EXPECT_EQ(qv_Lump_CloneWithPhysics(plain), nullptr);
}

// ---- Joints -----------------------------------------------------------------------------------------------

TEST_F(PhysicsTest, JointLookUpAndLimits) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* lump = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, lump, nullptr, nullptr, 0, -1), 0);
    qvPhysicsJoint* found = nullptr;
    qvPhysicsJoint* saved = Body(lump)->joint;
    // Hidden for one call to show that the kind follows from the parent relation, not from the
    // joint pointer. It must be put back, or the body would lose the joint it owns.
    Body(lump)->joint = nullptr;
    EXPECT_EQ(qv_Physics_GetOrCreateJoint(lump, parent, &found), 1);  // kind 1 even without a joint
    EXPECT_EQ(found, nullptr);
    Body(lump)->joint = saved;

    Body(lump)->worldMatrix.m[3][0] = 2.0f;
    // Without another lump the joint is one to the world, made on first use and anchored where the
    // body then stands, x = 2. A second call finds the same joint, and moving the body to x = 5
    // does not move the anchor.
    EXPECT_EQ(qv_Physics_GetOrCreateJoint(lump, nullptr, &found), 3);
    qvPhysicsJoint* stored = found;
    Body(lump)->worldMatrix.m[3][0] = 5.0f;
    EXPECT_EQ(qv_Physics_GetOrCreateJoint(lump, nullptr, &found), 3);
    EXPECT_EQ(found, stored);
    EXPECT_EQ(Body(lump)->worldAnchor.x, 2.0f);  // the first anchor is kept

    EXPECT_EQ(qv_Physics_AddJointLimit(lump, nullptr, nullptr, nullptr, nullptr, nullptr, 30.0f), nullptr);  // no axis
    const qvV3 up{0, 1, 0};
    // The limit keeps the cosine of the angle, not the angle: cos 30 degrees = 0.8660254. Its x1
    // is a reference direction at right angles to the axis, hence the dot product of 0.
    qvPhysicsJointLimit* limit = qv_Physics_AddJointLimit(lump, nullptr, &up, nullptr, nullptr, nullptr, 30.0f);
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->kind, kQvLimitAngle);
    EXPECT_NEAR(limit->value1, 0.8660254f, 1e-7f);
    EXPECT_NEAR(qv_V3_Dot(limit->x1, up), 0.0f, 1e-6f);

    // A distance limit without a point: u at the body origin, w that origin in the other lump's axes.
    Body(parent)->worldMatrix.m[3][0] = 1.0f;
    // The distance is kept squared, 2 * 2 = 4, so value2 must not be read as a length. w.x is also
    // 4 but for another reason: the body is at 5 and the parent at 1.
    qvPhysicsJointLimit* distance = qv_Physics_AddDistanceLimit(lump, parent, false, nullptr, 2.0f);
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->kind, kQvLimitDistance);
    EXPECT_EQ(distance->value2, 4.0f);
    EXPECT_EQ(distance->u.x, 0.0f);
    EXPECT_EQ(distance->w.x, 4.0f);  // (5 - 1) in the parent's axes
    EXPECT_EQ(Body(lump)->joint->limits, distance);
}

TEST_F(PhysicsTest, CopiedLimitsOwnTheirLinksAndNames) {
    qvPhysicsJoint* source = qv_PhysicsJoint_New();
    // Each limit is put at the head, so the list reads second, first. The copy must keep that
    // order and not turn it round.
    for (const char* name : {"first", "second"}) {
        auto* limit = static_cast<qvPhysicsJointLimit*>(qv_Mem_Alloc(sizeof(qvPhysicsJointLimit), QV_MEM_ZERO));
        limit->joint = source;
        // Limit, name and weakness are separate blocks from the engine's allocator, because
        // releasing the joint frees each of them. A string literal as the name could not be freed.
        limit->name = static_cast<char*>(qv_Mem_Alloc(16, QV_MEM_ZERO));
        std::strcpy(limit->name, name);
        limit->next = source->limits;
        source->limits = limit;
    }
    source->weakness = static_cast<qvJointWeakness*>(qv_Mem_Alloc(sizeof(qvJointWeakness), QV_MEM_ZERO));
    source->weakness->linear.limit = 3.0f;
    // Counted with the source complete and before the copy. Coming back to this number after the
    // copy's release shows that the copy freed every block it made and took none from the source.
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    qvPhysicsJoint* copy = qv_Dyn_CopyJoint(source);
    ASSERT_NE(copy->limits, nullptr);
    EXPECT_NE(copy->limits, source->limits);
    EXPECT_STREQ(copy->limits->name, "second");
    EXPECT_NE(copy->limits->name, source->limits->name);
    EXPECT_STREQ(copy->limits->next->name, "first");
    // The back pointer must name the copy. If it were copied as it stands, it would lead to the
    // source joint and dangle once that joint is released.
    EXPECT_EQ(copy->limits->next->joint, copy);
    EXPECT_EQ(copy->limits->next->next, nullptr);
    EXPECT_EQ(copy->weakness->linear.limit, 3.0f);
    copy->Release();
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
    source->Release();
}

}  // namespace

// Pending dynamics callbacks and the registry of lists, classes and bindings.
namespace {
using namespace qv_physics_test;

// A holder with plain values for the value classes: ints at 0-3, an 8-bit value at 4, floats at 5.
struct ValueHolder {
    // Null until the holder is attached to the controller, and null again after it is detached. A
    // holder without an element can take no ordinary record.
    qvDynElement* element = nullptr;
    std::int32_t ints[4] = {};
    std::int8_t small = 0;
    float floats[12] = {};
};

// Adds a plain holder attached to the controller, and a clock the test sets by hand, so that waves
// and periods give exact results. The holder is attached after the physics set-up and detached
// before the physics tear-down, since both steps need the controller running.
class CallbackTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        cls = qv_DynController_CreateClass(qv_DynController_GetElementClass(1));
        // The value writers pick an attribute by its number in this order: 0 is the int, 1 the
        // 8-bit value and 2 the float block of 12 * 4 = 48 bytes. An attribute added in between
        // would send the writers below to the wrong field.
        qv_DynController_AddInt32Attribute(cls, 1, nullptr, "i", static_cast<int>(offsetof(ValueHolder, ints)));
        qv_DynController_AddInt8Attribute(cls, 1, nullptr, "small", static_cast<int>(offsetof(ValueHolder, small)));
        qv_DynController_AddBlockAttribute(cls, 48, nullptr, "floats", static_cast<int>(offsetof(ValueHolder, floats)));
        ASSERT_EQ(qv_DynController_AttachElement(&holder, cls), 0);
    }
    void TearDown() override {
        // The mechanics time is global and outlives the fixture; without this, the next test would
        // start at the time this one left.
        qv_Time_SetMechanicsMs(0);
        qv_DynController_DetachElement(&holder);
        PhysicsTest::TearDown();
    }
    // The lists run in the steps, by the step's time (the mechanics time).
    static void UseClock(float seconds) { qv_Time_SetMechanicsMs(static_cast<std::int32_t>(std::lround(seconds * 1000.0f))); }

    qvDynControllerClass* cls = nullptr;
    ValueHolder holder;
};

// Global because run functions are plain function pointers and can carry no captured state. A test
// that uses it clears it first.
std::vector<std::uint32_t> g_runs;
bool RunRecordsParameter(void*, qvDynCallbackClass*, qvDynPendingList*, void* parameter) {
    std::uint32_t word;
    // For these four-byte classes the parameter arrives in the pointer argument itself, not behind
    // it, so the word is taken from the pointer's own bytes. Following the pointer would read
    // address 77 or 0x01020304.
    std::memcpy(&word, &parameter, sizeof word);
    g_runs.push_back(word);
    // True means the record is done. Whether it then leaves the list depends on the release flag
    // it was queued with.
    return true;
}

// A fill function that takes the data pointer as the value: it stores the pointer and never reads
// through it.
void StoreDataWord(void*, qvDynCallbackClass*, qvDynPendingList*, const void* data, void* place) {
    std::memcpy(place, &data, sizeof data);
}

// Takes records through their whole life: queued, held back by the list's filter, run, and
// released by themselves, by their element or through their binding.
TEST_F(CallbackTest, RecordsRunReleaseAndFilter) {
    g_runs.clear();
    qvDynCallbackClass* copying = qv_DynCallbackClass_Create(nullptr, nullptr, RunRecordsParameter, 4);
    qvDynCallbackClass* storing = qv_DynCallbackClass_Create(StoreDataWord, nullptr, RunRecordsParameter, 4);
    // Static so that the filter lambda can read it and still turn into a plain function pointer.
    static bool pass = true;
    qvDynPendingList* list =
        qv_DynPendingList_Create(nullptr, nullptr, [](void*, qvDynCallbackClass*, qvDynPendingList*, void*) { return pass; }, 4);

    const std::uint32_t four_bytes = 0x01020304;
    // The two classes read their data differently: copying has no fill function, so four bytes are
    // copied from the address given, while storing takes the address itself, 77, as the value.
    // Only the second record is queued with the release flag.
    qvDynPendingCallback* kept = qv_DynCallback_Queue(&holder, list, copying, false, nullptr, &four_bytes);
    qvDynPendingCallback* word = qv_DynCallback_Queue(&holder, list, storing, true, nullptr,
                                                      reinterpret_cast<const void*>(std::uintptr_t{77}));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(qv_DynCallback_CountList(list), 2);

    pass = false;  // a refusing filter runs nothing and keeps the records
    qv_DynCallback_RunList(list);
    EXPECT_TRUE(g_runs.empty());
    pass = true;
    qv_DynCallback_RunList(list);  // newest first; the flagged one releases itself while the list is walked
    EXPECT_EQ(g_runs, (std::vector<std::uint32_t>{77, 0x01020304}));
    EXPECT_EQ(qv_DynCallback_CountList(list), 1);  // done without the release flag: still queued
    qv_DynCallback_RunList(list);
    EXPECT_EQ(g_runs.size(), 3u);

    // A disabled ("dead") element's records are not run; a holder without element has no records.
    qv_DynController_DisableElement(&holder);
    EXPECT_EQ(qv_DynCallback_Run(kept), kQvDynCallbackDead);
    qv_DynController_EnableElement(&holder);
    ValueHolder stranger;
    // With no element there is nowhere to keep records: running reports -1 and queueing gives
    // null, so the caller must check for null.
    EXPECT_EQ(qv_DynCallback_RunForTarget(&stranger, list), -1);
    EXPECT_EQ(qv_DynCallback_Queue(&stranger, list, copying, false, nullptr, nullptr), nullptr);

    // Detaching the element releases its records.
    qv_DynController_DetachElement(&holder);
    EXPECT_EQ(qv_DynCallback_CountList(list), 0);
    // Attached again for the binding checks below and for the detach in tear-down.
    qv_DynController_AttachElement(&holder, cls);

    // Released through its binding, a record leaves the binding's list too.
    qvDynCallbackBinding* binding = qv_DynCallbackBinding_Create(copying, list, false);
    // Such a record is linked into two lists at once, the pending list and the binding's own. A
    // release that missed one would leave that list pointing at a freed record.
    qvDynPendingCallback* bound = qv_DynCallback_QueueForBinding(&holder, binding, nullptr, &four_bytes);
    ASSERT_NE(binding->first, nullptr);
    qv_DynCallback_Release(bound);
    EXPECT_EQ(binding->first, nullptr);
    EXPECT_EQ(qv_DynCallback_CountList(list), 0);

    // The binding names both the class and the list, so it goes before either of them.
    qv_DynCallbackBinding_Destroy(binding);
    qv_DynPendingList_Destroy(list);
    qv_DynCallbackClass_Destroy(copying);
    qv_DynCallbackClass_Destroy(storing);
}

// Pins the registry's make-up as it stands: the number of classes and bindings, which indexes are
// empty, and which list a binding leads to. Adding a class or a binding means changing the counts
// here.
TEST_F(CallbackTest, RegistryShape) {
    int classes = 0;
    // The tables may have gaps, so only the filled places are counted.
    for (qvDynCallbackClass* c : qv_Physics_State().own.callbacks.stageClasses) classes += c ? 1 : 0;
    for (qvDynCallbackClass* c : qv_Physics_State().own.callbacks.valueClasses) classes += c ? 1 : 0;
    EXPECT_EQ(classes, 54);
    for (qvDynPendingList* l : qv_Physics_State().own.callbacks.lists) EXPECT_NE(l, nullptr);
    EXPECT_EQ(qv_DynCallbackRegistry_BindingCount(), 98);
    EXPECT_EQ(qv_DynCallbackRegistry_StageClass(8), nullptr);
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(2), false)->list, qv_DynCallbackRegistry_List(5));
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(22), true)->list, qv_DynCallbackRegistry_List(5));
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(40), true)->list, qv_DynCallbackRegistry_List(4));
    // A class need not have a binding for both values of the flag: class 8 has one for false and
    // none for true. Callers must be ready for null.
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(7), true), nullptr);
    EXPECT_EQ(qv_DynCallbackRegistry_Binding(qv_DynValueClass(8), true), nullptr);
    EXPECT_NE(qv_DynCallbackRegistry_Binding(qv_DynValueClass(8), false), nullptr);

    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    // Taking the registry down and making it again must end with the same number of blocks, so
    // neither half leaks. It also leaves a registry in place for tear-down to destroy.
    qv_DynCallbackRegistry_Destroy();
    ASSERT_EQ(qv_DynCallbackRegistry_Create(), 0);
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
}

TEST_F(CallbackTest, PeriodicListRunsOncePerPeriodAndCatchesUpAfterAPause) {
    static int runs = 0;
    // The static keeps its value if the test is run again in the same process, so it is set back
    // here.
    runs = 0;
    qvDynCallbackClass* counting = qv_DynCallbackClass_Create(
        nullptr, nullptr, [](void*, qvDynCallbackClass*, qvDynPendingList*, void*) {
            ++runs;
            // Not done, so the record stays in the list for the next pass.
            return false;
        },
        0);
    // The list's own parameter in the layout it reads: flag, period P, reference time r. An r of 0
    // marks a list that has not run yet; later passes run when t reaches r + P and move r on by P.
    struct {
        std::uint32_t flag;
        float period;
        float reference;
    } periodic{1, 0.5f, 0.0f};
    qv_DynCallback_Queue(&holder, qv_DynCallbackRegistry_List(12), counting, false, &periodic, nullptr);

    struct Pass {
        float t;
        int runs;
    };
    // First pass at 10.0 runs (r = 10.5); 10.5 and 10.9 do not; 11.0 runs (r = 11.0); 11.5 runs.
    const Pass passes[] = {{10.0f, 1}, {10.5f, 1}, {10.9f, 1}, {11.0f, 2}, {11.4f, 2}, {11.5f, 3}};
    for (const Pass& p : passes) {
        UseClock(p.t);
        qv_DynCallback_RunList(qv_DynCallbackRegistry_List(12));
        EXPECT_EQ(runs, p.runs) << p.t;
    }
    // A 10 s pause: r = t - 2.5, then back-to-back passes run 5 more times and stop.
    UseClock(21.5f);
    // r was 11.5 and is pulled up to 21.5 - 2.5 = 19.0 by the first pass, which runs. The next
    // five move it to 19.5, 20.0, 20.5, 21.0 and 21.5, and the last two passes find nothing due.
    // The limit of five periods keeps a long pause from setting off a flood of runs.
    for (int i = 0; i < 8; ++i) qv_DynCallback_RunList(qv_DynCallbackRegistry_List(12));
    EXPECT_EQ(runs, 3 + 1 + 5);
    // The record goes before its class, which it still points to.
    qv_DynCallback_ReleaseAllForTarget(&holder);
    qv_DynCallbackClass_Destroy(counting);
}

TEST_F(CallbackTest, ValueWriters) {
    UseClock(3.0f);
    const std::uint32_t run_always = 1;
    auto queue = [&](int value_class, std::uint32_t n, const qvDynWaveDescription* wave) {
        // Gone when the lambda returns, so the record must not depend on it. The waves it names
        // are locals of the test that last until their records are released.
        const qvDynValueWaveData data{n, wave};
        return qv_DynCallback_QueueForBinding(&holder, qv_DynCallbackRegistry_Binding(qv_DynValueClass(value_class), false),
                                              reinterpret_cast<const void*>(std::uintptr_t{run_always}), &data);
    };
    // Both ends of the wave are v, so its value is v at any time and the clock does not matter.
    auto constant = [](float v) { return qvDynWaveDescription{0, 1.0f, 0.0f, v, v, 0.0f, 0.0f, nullptr}; };

    // 8-bit writers truncate toward zero.
    for (const float v : {2.9f, -2.9f}) {
        const qvDynWaveDescription wave = constant(v);
        qvDynPendingCallback* record = queue(40, 1, &wave);
        qv_DynCallback_RunList(qv_DynCallbackRegistry_List(4));
        EXPECT_EQ(holder.small, static_cast<std::int8_t>(v > 0 ? 2 : -2));
        // Released in each round, or the first record would still be writing 2 when the second is
        // checked.
        qv_DynCallback_Release(record);
    }

    // Scaled to length v.
    holder.floats[0] = 3.0f;
    holder.floats[1] = 4.0f;
    holder.floats[2] = 0.0f;
    const qvDynWaveDescription ten = constant(10.0f);
    qvDynPendingCallback* scale = queue(31, 2, &ten);
    qv_DynCallback_RunList(qv_DynCallbackRegistry_List(4));
    EXPECT_FLOAT_EQ(std::hypot(holder.floats[0], holder.floats[1]), 10.0f);
    qv_DynCallback_Release(scale);

    // A turn by the change of v changes nothing on its first run.
    holder.floats[0] = 1.0f;
    holder.floats[1] = 0.0f;
    // A ramp from 0 to 360 over 4 seconds. At t = 3 it stands at 270, which the first run only
    // notes. At t = 4 it has wrapped to 0, and the change of -270 is the same turn as +90, so (1,
    // 0) becomes (0, 1).
    const qvDynWaveDescription saw{1, 4.0f, 0.0f, 0.0f, 360.0f, 0.0f, 0.0f, nullptr};
    qvDynPendingCallback* turn = queue(30, 2, &saw);
    qv_DynCallback_RunList(qv_DynCallbackRegistry_List(4));
    EXPECT_EQ(holder.floats[0], 1.0f);
    UseClock(4.0f);  // the sawtooth moves on by 90 degrees
    qv_DynCallback_RunList(qv_DynCallbackRegistry_List(4));
    EXPECT_NEAR(holder.floats[0], 0.0f, 1e-5f);
    EXPECT_NEAR(holder.floats[1], 1.0f, 1e-5f);
    qv_DynCallback_Release(turn);

    // The texture spin keeps (0.5, 0.5) in place.
    UseClock(0.3f);
    // One turn a second, written to attribute 2, the float block. At t = 0.3 the angle is 0.3 *
    // 360 = 108 degrees.
    const qvDynInversePairData spin{1.0f, 2};
    qvDynPendingCallback* spinning = qv_DynCallback_QueueForBinding(
        &holder, qv_DynCallbackRegistry_Binding(qv_DynValueClass(23), false),
        reinterpret_cast<const void*>(std::uintptr_t{run_always}), &spin);
    qv_DynCallback_RunList(qv_DynCallbackRegistry_List(4));
    const float* m = holder.floats;
    // The six floats are two rows of a 2-D turn and a row of translation, applied to the row
    // vector (0.5, 0.5, 1). An identity would pass both centre checks as well, so the check on
    // m[1] is what shows that it really turned.
    EXPECT_NEAR(0.5f * m[0] + 0.5f * m[2] + m[4], 0.5f, 1e-6f);
    EXPECT_NEAR(0.5f * m[1] + 0.5f * m[3] + m[5], 0.5f, 1e-6f);
    EXPECT_GT(std::fabs(m[1]), 0.5f);  // 108 degrees
    qv_DynCallback_Release(spinning);
}

// Queueing a record on list 17 sets the report flag on the body, and releasing it clears the flag
// again. The release must clear that one bit only, not put back the old word: 0x2, set in between,
// has to survive, giving 0x3.
TEST_F(CallbackTest, ContactGatheringListSetsAndRestoresTheReportFlag) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0x1), 0);
    // Has no run function, because the record is only queued and released here and its list is
    // never run.
    qvDynCallbackClass* idle = qv_DynCallbackClass_Create(nullptr, nullptr, nullptr, 0);
    qvDynPendingCallback* record =
        qv_DynCallback_Queue(qv_Physics_HolderOf(lump), qv_DynCallbackRegistry_List(17), idle, false, nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Body(lump)->flags, 0x1u | kQvPhysContactReports);
    qv_Physics_SetFlags(lump, Body(lump)->flags | 0x2);
    qv_DynCallback_Release(record);
    EXPECT_EQ(Body(lump)->flags, 0x3u);
    qv_DynCallbackClass_Destroy(idle);
}

TEST_F(CallbackTest, PackersBuildTheDataTheFillsRead) {
    UseClock(3.0f);
    const void* run_always = reinterpret_cast<const void*>(std::uintptr_t{1});
    auto binding = [](int value_class) { return qv_DynCallbackRegistry_Binding(qv_DynValueClass(value_class), false); };
    const qvDynWaveDescription five{0, 1.0f, 0.0f, 5.0f, 5.0f, 0.0f, 0.0f, nullptr};
    const qvDynWaveDescription half{0, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, nullptr};

    // A value wave (C34: value n as a float = v) and a 2-D ramp (C27: floats 4 and 5 = start + (end - start) v).
    qvDynPendingCallback* value = qv_DynCallback_QueueForBinding(&holder, binding(34), run_always,
                                                                 qv_DynCallback_PackValueWave(2, &five));
    const float start[2] = {1.0f, 2.0f};
    const float end[2] = {3.0f, 6.0f};
    qvDynPendingCallback* ramp = qv_DynCallback_QueueForBinding(&holder, binding(27), run_always,
                                                                qv_DynCallback_PackRamp2(&half, start, end, 2));
    qv_DynCallback_RunList(qv_DynCallbackRegistry_List(4));
    // The ramp stands at a half: 1 + (3 - 1) * 0.5 = 2 and 2 + (6 - 2) * 0.5 = 4. The plain wave
    // writes only the first float, so the two records do not disturb each other.
    EXPECT_FLOAT_EQ(holder.floats[0], 5.0f);
    EXPECT_FLOAT_EQ(holder.floats[4], 2.0f);
    EXPECT_FLOAT_EQ(holder.floats[5], 4.0f);

    // An inverse pair keeps the period and the word; periodic list data holds the flag, P and r = 0.
    qvDynPendingCallback* spin =
        qv_DynCallback_QueueForBinding(&holder, binding(12), run_always, qv_DynCallback_PackInversePair(4.0f, 2));
    const auto* pair = static_cast<const qvDynInversePair*>(spin->class_parameter);
    // The packer stores one over its argument: 4 goes in and 0.25 comes out.
    EXPECT_FLOAT_EQ(pair->period, 0.25f);
    EXPECT_EQ(pair->word, 2u);
    qvDynCallbackClass* idle = qv_DynCallbackClass_Create(nullptr, nullptr, nullptr, 0);
    qvDynPendingCallback* periodic = qv_DynCallback_Queue(&holder, qv_DynCallbackRegistry_List(12), idle, false,
                                                          qv_DynCallback_PackPeriodic(0.5f, true), nullptr);
    std::uint32_t words[3];
    // The record's data is raw words, with the two floats held as bits. They are copied out rather
    // than read through a cast pointer, which the language's aliasing rules forbid.
    std::memcpy(words, periodic->list_parameter, sizeof words);
    float period, reference;
    std::memcpy(&period, &words[1], sizeof period);
    std::memcpy(&reference, &words[2], sizeof reference);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(period, 0.5f);
    EXPECT_EQ(reference, 0.0f);

    // One block: the next packer call overwrites the last one's record.
    const void* first = qv_DynCallback_PackInversePair(1.0f);
    EXPECT_EQ(first, static_cast<const void*>(qv_DynCallback_PackFrame(nullptr, 0)));

    // All four go before the idle class, which the periodic record still uses.
    for (qvDynPendingCallback* record : {value, ramp, spin, periodic}) qv_DynCallback_Release(record);
    qv_DynCallbackClass_Destroy(idle);
}

// Builds a class's parameter from its data and runs its apply function once on the target.
struct AppliedClass {
    // Runs a class without a record or a list. The parameter block lives in this object and keeps
    // whatever the class writes back into it, so passes that depend on each other must go through
    // the same object.
    qvDynCallbackClass* cls;
    alignas(16) unsigned char block[96] = {};
    AppliedClass(qvDynCallbackClass* c, void* target, const void* data) : cls(c) {
        EXPECT_LE(c->size, static_cast<std::int32_t>(sizeof block));
        if (c->fill) {
            c->fill(target, c, nullptr, data, block);
        } else {
            // Without a fill function the data is already the parameter, byte for byte.
            std::memcpy(block, data, static_cast<std::size_t>(c->size));
        }
    }
    bool Apply(void* target) { return cls->run(target, cls, nullptr, block); }
};

TEST_F(CallbackTest, TimeGateOpensAtOnceThenTwoIntervalsLaterThenOneApartCatchingUpAtMostFive) {
    qvDynCallbackClass* gate = qv_DynCallbackRegistry_TimeGateClass();
    ASSERT_NE(gate, nullptr);
    struct Pass {
        float t;
        bool opens;
    };
    // Interval 0.5 s: opens at 10.0 (s = 10.5), not before 11.0 (s = 11.0), then 11.5; after a 10 s pause
    // the pass opens and leaves s = t - 2.5, so five more back-to-back passes open and the next does not.
    const Pass passes[] = {{10.0f, true}, {10.4f, false}, {10.9f, false}, {11.0f, true},  {11.4f, false},
                           {11.5f, true}, {21.5f, true},  {21.5f, true},  {21.5f, true},  {21.5f, true},
                           {21.5f, true}, {21.5f, true},  {21.5f, false}, {21.9f, false}, {22.0f, true}};
    // The constructor takes the packed data over at once, so the later packer calls in this test
    // cannot change this gate.
    AppliedClass applied(gate, &holder, qv_DynCallback_PackPeriodic(0.5f, true));
    for (const Pass& p : passes) {
        // The same gate is used for the whole table, as each pass depends on the time the pass
        // before it left in the block. The rows cannot be reordered or run alone.
        UseClock(p.t);
        EXPECT_EQ(applied.Apply(&holder), p.opens) << p.t;
    }
    // Interval 0 opens on every pass.
    AppliedClass every(gate, &holder, qv_DynCallback_PackPeriodic(0.0f, true));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(every.Apply(&holder));
    // With the flag 0 a body opens only when it is placed between steps or records its state.
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0x1), 0);
    AppliedClass body_gate(gate, qv_Physics_HolderOf(lump), qv_DynCallback_PackPeriodic(0.0f, false));
    // With interval 0 the time alone would let every pass through, so a closed gate here is the
    // work of the flag.
    EXPECT_FALSE(body_gate.Apply(qv_Physics_HolderOf(lump)));
    // Added to the flags already set, so the body stays as it was in the world and the recording
    // flag is the only thing that changed.
    qv_Physics_SetFlags(lump, Body(lump)->flags | kQvPhysRecordState);
    EXPECT_TRUE(body_gate.Apply(qv_Physics_HolderOf(lump)));
}

// Classes 0 to 2 write one value each, 3 writes all three from a ramp, 4 to 6 turn the frame about
// x, y and z by a wave's angle, and 7 to 9 do the same by a steady spin. The table also checks
// that each leaves the rest of the owner alone.
TEST_F(CallbackTest, OwnerClassesWriteTheOwnerAndMarkItChanged) {
    UseClock(0.25f);
    const qvDynWaveDescription thirty{0, 1.0f, 0.0f, 30.0f, 30.0f, 0.0f, 0.0f, nullptr};
    const qvDynWaveDescription half{0, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, nullptr};
    const qvDynValueWaveData value{0, &thirty};
    // At the half-way point this gives 1 + 2 * 0.5 = 2, 2 + 4 * 0.5 = 4 and 3 - 4 * 0.5 = 1.
    const qvDynRampData ramp{&half, {1.0f, 2.0f, 3.0f}, {3.0f, 6.0f, -1.0f}, 0};
    const qvDynInversePairData spin{1.0f, 0};  // a quarter turn at t = 0.25
    // The factor is pi / 180, degrees to radians. With 90 degrees in place of 30 the frames of
    // classes 4 to 6 become those of 7 to 9.
    const float c30 = std::cos(30.0f * 0.017453292f), s30 = std::sin(30.0f * 0.017453292f);
    struct Case {
        int cls;
        const void* data;
        float value[3];
        float frame[9];
    };
    // No class here can produce this value from the data given, so a place that still holds it was
    // not written.
    constexpr float kSame = -7.0f;  // the starting fill: untouched
    const Case cases[] = {
        {0, &value, {30.0f, kSame, kSame}, {kSame, kSame, kSame, kSame, kSame, kSame, kSame, kSame, kSame}},
        {1, &value, {kSame, 30.0f, kSame}, {kSame, kSame, kSame, kSame, kSame, kSame, kSame, kSame, kSame}},
        {2, &value, {kSame, kSame, 30.0f}, {kSame, kSame, kSame, kSame, kSame, kSame, kSame, kSame, kSame}},
        {3, &ramp, {2.0f, 4.0f, 1.0f}, {kSame, kSame, kSame, kSame, kSame, kSame, kSame, kSame, kSame}},
        {4, &value, {kSame, kSame, kSame}, {1, 0, 0, 0, c30, s30, 0, -s30, c30}},
        {5, &value, {kSame, kSame, kSame}, {c30, 0, -s30, 0, 1, 0, s30, 0, c30}},
        {6, &value, {kSame, kSame, kSame}, {c30, s30, 0, -s30, c30, 0, 0, 0, 1}},
        {7, &spin, {kSame, kSame, kSame}, {1, 0, 0, 0, 0, 1, 0, -1, 0}},
        {8, &spin, {kSame, kSame, kSame}, {0, 0, -1, 0, 1, 0, 1, 0, 0}},
        {9, &spin, {kSame, kSame, kSame}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // The mask starts with a bit of its own, to show that the changed bit is added to it and
        // does not replace it.
        qvDynCallbackOwner owner{nullptr, 0x10, {kSame, kSame, kSame}, {}};
        std::fill(std::begin(owner.frame), std::end(owner.frame), kSame);
        AppliedClass applied(qv_DynCallbackRegistry_OwnerClass(c.cls), &owner, c.data);
        // False means not done: such a class is meant to go on running on later passes.
        EXPECT_FALSE(applied.Apply(&owner)) << c.cls;
        EXPECT_EQ(owner.changeMask, 0x10u | kQvDynOwnerChanged) << c.cls;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(owner.value[k], c.value[k], 1e-5f) << c.cls << " value " << k;
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(owner.frame[k], c.frame[k], 1e-5f) << c.cls << " frame " << k;
    }
    // The count itself is the first index past the end, and gives null rather than a read beyond
    // the table.
    EXPECT_EQ(qv_DynCallbackRegistry_OwnerClass(kQvDynOwnerClasses), nullptr);
}

// The flags say which rows come from the source, bit 0 for the first and so on; the others stay
// the owner's. The frame is then rebuilt from rows one and two, so the third row is always a
// result.
TEST_F(CallbackTest, OwnerAxesCopyTakesTheFlaggedRowsAndMakesThemOrthonormal) {
    // Source rows: a long skewed X, a Y leaning into X, Z unused by the Gram-Schmidt rebuild.
    qvM34 source{};
    // Y leans into X on purpose. With both rows copied, Z = X x Y points along (0, 0, 1) and Y = Z
    // x X comes out as (0, 1, 0), with the lean gone.
    const float rows[3][3] = {{2.0f, 0.0f, 0.0f}, {1.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 5.0f}};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) source.m[r][k] = rows[r][k];
    }
    struct Case {
        std::uint32_t flags;
        float start[9];
        float frame[9];
    };
    const Case cases[] = {
        // Both rows copied: X normalised, Z = X x Y, Y = Z x X.
        {0x3, {}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // Only the second row: the owner's own first row (along Z) stays the first axis.
        {0x2, {0, 0, 4, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0.316228f, 0.948683f, 0, -0.948683f, 0.316228f, 0}},
        // The third row alone is rebuilt from the first two.
        {0x4, {0, 3, 0, 0, 0, 2, 9, 9, 9}, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        qvDynCallbackOwner owner{nullptr, 0, {}, {}};
        std::memcpy(owner.frame, c.start, sizeof owner.frame);
        const qvDynFrameData data{&source, c.flags, 0};
        AppliedClass applied(qv_DynCallbackRegistry_OwnerClass(10), &owner, &data);
        EXPECT_FALSE(applied.Apply(&owner));
        EXPECT_EQ(owner.changeMask, kQvDynOwnerChanged);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(owner.frame[k], c.frame[k], 1e-5f) << c.flags << " " << k;
    }
}

// Unlike an ordinary queue call, which gives null for a holder without an element, this one
// attaches the holder itself, and the release takes that element away again.
TEST_F(CallbackTest, IndexedWaveRegistersAControllerElementWhenNeeded) {
    ValueHolder bare;
    const std::uint32_t words[3] = {5, 6, 7};
    qvDynIndexedWaveRequest* request = qv_DynCallback_QueueIndexedWave(&bare, 3, 2.0f, words);
    ASSERT_NE(request, nullptr);
    EXPECT_NE(bare.element, nullptr);
    const auto* wave = static_cast<const qvDynIndexedWave*>(qv_DynCallback_IndexedWaveRecord(request)->class_parameter);
    EXPECT_EQ(wave->count, 3u);
    EXPECT_EQ(wave->words[2], 7u);
    // The 2 passed in is a rate, kept as its period: 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(wave->wave.period, 0.5f);
    // Needed before the holder goes out of scope, or the controller would keep an element for a
    // local that no longer exists.
    qv_DynCallback_ReleaseIndexedWave(request);
    EXPECT_EQ(bare.element, nullptr);
}

}  // namespace
