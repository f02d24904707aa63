// Dynamics volumes: the enter / leave / stay sequence of a body moving through a two-level tree (with and
// without the no-parent-leave flag) and the events raised on the body's element, the due times of a tree
// with an interval, the test kinds, memberships and their errors, tree slots, call-backs that remove
// memberships during an update, and the integrity check.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "support/child_process.h"

namespace {
using namespace qv_dynamics_test;

// The call-backs are plain functions without a user pointer, so they all write to this one log.
// SetUp and Step clear it, and the order of its entries is what the tests compare.
std::vector<std::string> g_log;

std::string NameOf(const qvDynVolume* volume) { return volume->userName ? volume->userName : "?"; }
void OnEnter(QV::Lump*, qvDynVolume* v, int argument) {
    g_log.push_back(NameOf(v) + " enter " + std::to_string(argument));
}
// The argument tells two kinds of leave apart: 0 when the body is out of the volume, 1 when it has
// only gone on into a child and is still inside the parent.
void OnLeave(QV::Lump*, qvDynVolume* v, int argument) {
    g_log.push_back(NameOf(v) + " leave " + std::to_string(argument));
}
void OnStay(QV::Lump*, qvDynVolume* v) { g_log.push_back(NameOf(v) + " stay"); }

bool OnEnteredEvent(void*, qvDynPendingList*) {
    g_log.push_back("entered event");
    return false;  // stays queued: it hears every event
}
bool OnLeftEvent(void*, qvDynPendingList*) {
    g_log.push_back("left event");
    return false;
}

class VolumesTest : public DynamicsTest {
protected:
    // The volume system has to be up before any tree is made, and the body joins the world here
    // because its holder and physics object are used throughout.
    void SetUp() override {
        DynamicsTest::SetUp();
        ASSERT_EQ(qv_DynVolume_Init(), 0);
        g_log.clear();
        body = BodyLump(1);
        ASSERT_EQ(qv_Physics_AddToWorld(world, body, nullptr, nullptr, 0), 0);
    }
    // This undoes SetUp in reverse: the body's queued call-backs go first, then the volumes, and
    // the world last, while the body is still there to be looked up.
    void TearDown() override {
        qv_DynCallback_ReleaseAllForTarget(qv_Physics_HolderOf(body));
        qv_DynVolume_Shutdown();
        DynamicsTest::TearDown();
    }
    // A volume named for the log: a unit box around `at`, or (no box) everything.
    qvDynVolume* Volume(const char* name, bool box, qvV3 at = {0, 0, 0}) {
        qvDynVolume* volume = nullptr;
        if (box) {
            qvForm* form = qv_Form_CreateBoxFromBounds({{-1, -1, -1}, {1, 1, 1}});
            qvShape* shape = qv_Shape_CreateFromForm(form);
            // Each creation reference is dropped once the next object has been built on it. The
            // shape then keeps the form alive and the volume keeps the shape, so nothing is left
            // for the test to release.
            form->Release();
            qvM34 placement = *qv_M34_Identity();
            // Row 3 of the matrix holds the translation. With the form's bounds of -1 to 1, a box
            // at x = 10 covers 9 to 11.
            placement.m[3][0] = at.x, placement.m[3][1] = at.y, placement.m[3][2] = at.z;
            volume = qv_DynVolume_CreateVolume(nullptr, &placement, shape);
            shape->Release();
        } else {
            volume = qv_DynVolume_CreateVolume(nullptr, nullptr, nullptr);
        }
        // Only the pointer is stored, so the name must outlive the volume; the tests pass string
        // literals.
        volume->userName = name;
        volume->flags |= kQvVolumeNamedValue;
        return volume;
    }
    // The position is written straight into the world matrix, with no physics step, so the next
    // volume update sees exactly this x.
    void MoveTo(float x) { body->physicsObject->worldMatrix.m[3][0] = x; }
    void ListenToEvents() {
        for (int list : {kQvVolumeEnteredList, kQvVolumeLeftList}) {
            const auto call = list == kQvVolumeEnteredList ? &OnEnteredEvent : &OnLeftEvent;
            // The handlers read neither of their arguments, so the pointer value 1 passed here is
            // never followed.
            ASSERT_NE(qv_DynCallback_Queue(qv_Physics_HolderOf(body), qv_DynCallbackRegistry_List(list),
                                           qv_DynCallbackRegistry_StageClass(4), true,
                                           reinterpret_cast<const void*>(std::uintptr_t{1}),
                                           reinterpret_cast<const void*>(call)),
                      nullptr);
        }
    }
    // The log is cleared first and returned as a copy, so each expectation sees the entries of a
    // single update.
    std::vector<std::string> Step() {
        g_log.clear();
        qv_DynVolume_UpdateAll();
        return g_log;
    }
    QV::Lump* body = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(VolumesTest, ABodyMovingThroughATreeHearsEnterLeaveAndStay) {
    for (const bool noParentLeave : {false, true}) {
        SCOPED_TRACE(noParentLeave ? "A flagged 0x1" : "A plain");
        qvDynVolume* r = Volume("R", false);
        qvDynVolume* a = Volume("A", true, {10, 0, 0});
        // The flag sits on the child being entered, not on the parent whose leave it holds back.
        if (noParentLeave) a->flags |= kQvVolumeNoParentLeave;
        qvDynVolumeTree* tree = qv_DynVolume_CreateTree(r, false, OnEnter, OnLeave, OnStay, 7);
        ASSERT_NE(tree, nullptr);
        qv_DynVolume_AddChild(r, a);
        ASSERT_NE(qv_DynVolume_AddToTree(tree, body, kQvVolumeTestOrigin), nullptr);
        ListenToEvents();
        MoveTo(0);

        EXPECT_EQ(Step(), (Log{"R enter 0", "entered event"}));
        EXPECT_EQ(qv_DynVolume_GetCurrentVolume(tree, body), r);
        EXPECT_EQ(Step(), (Log{"R stay"}));
        // The new volume's enter comes before the old one's leave. R's leave carries 1 and raises
        // no left event, as the body is still inside R.
        MoveTo(10);
        if (noParentLeave) EXPECT_EQ(Step(), (Log{"A enter 0", "entered event"}));
        else EXPECT_EQ(Step(), (Log{"A enter 0", "entered event", "R leave 1"}));
        EXPECT_EQ(qv_DynVolume_GetCurrentVolume(tree, body), a);
        EXPECT_EQ(Step(), (Log{"A stay"}));
        MoveTo(0);
        // On the way back R reports a stay and not a second enter, even in the plain pass where it
        // had already been told of a leave.
        EXPECT_EQ(Step(), (Log{"A leave 0", "left event", "R stay"}));
        EXPECT_EQ(qv_DynVolume_GetCurrentVolume(tree, body), r);

        // The handlers stay queued after they run. Without this release the second pass would add
        // its own pair to those of the first.
        qv_DynCallback_ReleaseAllForTarget(qv_Physics_HolderOf(body));
        qv_DynVolume_DestroyTree(tree);
    }
}

// The trees are updated in the steps, by the step's time (the mechanics time).
TEST_F(VolumesTest, ATreeWithAnIntervalRunsWhenDue) {
    // Passing no root makes the tree use its built-in ownRoot, which has no box and so holds the
    // body at any position.
    qvDynVolumeTree* tree = qv_DynVolume_CreateTree(nullptr, true, OnEnter, nullptr, OnStay, 0);
    tree->ownRoot.userName = "R";
    qv_DynVolume_SetTreeInterval(tree, 0.5f);
    qv_DynVolume_AddToTree(tree, body, kQvVolumeTestOrigin);
    std::vector<float> ran;
    // The first update runs at 10.0 and makes the next due at 10.5, so 10.2 is skipped. The run at
    // 10.5 moves it to 11.0, which skips 10.7, and 11.4 comes before 11.5.
    for (float t : {10.0f, 10.2f, 10.5f, 10.7f, 11.0f, 11.4f}) {
        // Rounding matters because a float such as 10.2 times 1000 can fall just short of 10200,
        // and a plain cast would then lose a millisecond.
        qv_Time_SetMechanicsMs(static_cast<std::int32_t>(std::lround(t * 1000.0f)));
        // Any entry proves that the tree ran. The first run logs an enter and the later ones a
        // stay, so both call-backs are needed to see every run.
        if (!Step().empty()) ran.push_back(t);
    }
    // The mechanics clock is shared by the whole process, so it is set back before other tests
    // read it.
    qv_Time_SetMechanicsMs(0);
    EXPECT_EQ(ran, (std::vector<float>{10.0f, 10.5f, 11.0f}));
    qv_DynVolume_DestroyTree(tree);
}

TEST_F(VolumesTest, TestKindsDecideWhatCountsAsInside) {
    qvDynVolumeTree* tree = qv_DynVolume_CreateTree(nullptr, true, nullptr, nullptr, nullptr, 0);
    qvDynVolume* box = Volume("box", true, {3, 0, 0});
    qv_DynVolume_SetTreeRoot(tree, box);  // the tree has a root: the box becomes its child
    ASSERT_EQ(qv_DynVolume_Parent(box), &tree->ownRoot);
    // The centre of mass lies 3 ahead of the origin and the box covers x from 2 to 4. At 1.5 the
    // centre is at 4.5, past the box; at -0.5 it is at 2.5, inside, though the origin is not.
    body->physicsObject->centreOfMass = {3.0f, 0.0f, 0.0f};
    MoveTo(1.5f);  // origin outside the box, unit shape reaching into it, centre of mass at 4.5 outside
    struct Case {
        int kind;
        float x;
        bool inside;
    };
    // At 1.8 the origin is still outside but the body's shape overlaps the box, which only the
    // form and shape kinds count. An unknown kind such as 9 is never inside, even at the box's
    // centre.
    const Case cases[] = {
        {kQvVolumeTestOrigin, 1.5f, false},  {kQvVolumeTestOrigin, 2.5f, true},
        {kQvVolumeTestCentreOfMass, 1.5f, false}, {kQvVolumeTestCentreOfMass, -0.5f, true},
        {kQvVolumeTestForms, 1.8f, true},    {kQvVolumeTestForms, 0.0f, false},
        {kQvVolumeTestShapes, 1.8f, true},   {kQvVolumeTestShapes, 0.0f, false},
        {9, 3.0f, false},
    };
    for (const Case& c : cases) {
        ASSERT_NE(qv_DynVolume_AddToTree(tree, body, c.kind), nullptr);
        MoveTo(c.x);
        qv_DynVolume_UpdateBody(body);
        EXPECT_EQ(qv_DynVolume_GetCurrentVolume(tree, body) == box, c.inside) << "kind " << c.kind << " at " << c.x;
        // The kind belongs to the membership, so the body leaves the tree and joins again with the
        // next kind.
        EXPECT_EQ(qv_DynVolume_RemoveFromTree(tree, body), 0);
    }
    qv_DynVolume_DestroyTree(tree);
}

TEST_F(VolumesTest, MembershipsSlotsAndErrors) {
    EXPECT_EQ(qv_DynVolume_RemoveFromTree(nullptr, body), kQvVolumeErrNotMember);
    std::vector<qvDynVolumeTree*> trees;
    for (int i = 0; i < kQvVolumeTrees; ++i) {
        trees.push_back(qv_DynVolume_CreateTree(nullptr, true, nullptr, nullptr, nullptr, static_cast<std::uint16_t>(i)));
    }
    // Slots count from 1, so trees[i] has slot i + 1 and the last of the 32 has slot 32.
    EXPECT_EQ(trees.back()->slot, 32);
    EXPECT_EQ(qv_DynVolume_CreateTree(nullptr, true, nullptr, nullptr, nullptr, 0), nullptr);  // a 33rd
    EXPECT_EQ(qv_DynVolume_CountFreeTrees(), 0);

    qv_DynVolume_AddToTree(trees[3], body, 0);
    qv_DynVolume_AddToTree(trees[5], body, 0);
    EXPECT_TRUE(qv_DynVolume_IsMember(trees[3], body));
    EXPECT_FALSE(qv_DynVolume_IsMember(trees[4], body));
    // Membership is looked up per tree: being in trees 3 and 5 does not help with tree 4, and the
    // failed removal leaves the other two in place, as the walk below shows.
    EXPECT_EQ(qv_DynVolume_RemoveFromTree(trees[4], body), kQvVolumeErrNotMember);
    int walked = 0;
    for (qvDynVolumeLink* at = qv_DynVolume_FirstMembership(body); at; at = qv_DynVolume_NextMembership(at)) ++walked;
    EXPECT_EQ(walked, 2);
    qv_DynVolume_CheckIntegrity(trees[3]);  // consistent: nothing raised
    qv_DynVolume_DestroyTree(trees[5]);     // takes its membership with it
    EXPECT_EQ(qv_DynVolume_FirstMembership(body)->tree, trees[3]);
    qv_DynVolume_RemoveFromAllTrees(body);
    EXPECT_EQ(qv_DynVolume_FirstMembership(body), nullptr);
    EXPECT_EQ(qv_DynVolume_CountFreeTrees(), 1);
    // trees[4] has slot 5 and the destroyed trees[5] had slot 6, so the next one in use is slot 7.
    EXPECT_EQ(qv_DynVolume_NextTree(trees[4])->slot, 7);  // slot order, past the free one
}

int Visit(qvDynVolume* volume, void*) {
    g_log.push_back(NameOf(volume));
    return 0;
}

TEST_F(VolumesTest, WalksVisitChildrenFirstAndInsertingKeepsTheFollowers) {
    qvDynVolume* r = Volume("R", false);
    qvDynVolumeTree* tree = qv_DynVolume_CreateTree(r, false, nullptr, nullptr, nullptr, 0);
    qvDynVolume* b = Volume("B", false);
    qvDynVolume* a = Volume("A", false);
    qv_DynVolume_AddChild(r, b);
    qv_DynVolume_AddChild(r, a);  // front insertion: A, B
    qv_DynVolume_AddChild(a, Volume("A1", false));
    qv_DynVolume_InsertAfter(a, Volume("N", false));  // A, N, B
    g_log.clear();
    qv_DynVolume_ForEachInTree(tree, Visit, nullptr);
    // A volume is visited after its children and also after its later siblings. From A the walk
    // goes down to A1, then along to N and on to B, and reports B, N and A on its way back before
    // it ends with R.
    EXPECT_EQ(g_log, (Log{"A1", "B", "N", "A", "R"}));
    EXPECT_EQ(NameOf(qv_DynVolume_PreviousSibling(b)), "N");
    EXPECT_EQ(qv_DynVolume_Parent(b), r);
    qv_DynVolume_DestroyTree(tree);
}

TEST_F(VolumesTest, AMembershipTheBodyDoesNotListIsAnInternalError) {
    qvDynVolumeTree* tree = qv_DynVolume_CreateTree(nullptr, true, nullptr, nullptr, nullptr, 0);
    qvDynVolumeLink* link = qv_DynVolume_AddToTree(tree, body, 0);
    // Cut the body's side only, as a fault elsewhere would.
    *link->bodyBack = nullptr;
    // This has to follow the write through bodyBack, which needs the pointer. The body's list no
    // longer reaches the link, while the tree's list still does, and that mismatch is what the
    // check must find.
    link->bodyBack = nullptr;
    QV_EXPECT_FATAL_ERROR(qv_DynVolume_CheckIntegrity(tree), "Volume does not match dynamics");
}

// Call-backs that take memberships away while the update walks.
QV::Lump* g_other = nullptr;
// An enter call-back is given only the lump and the volume, so the tree and the body to remove
// reach RemoveOther through these globals.
qvDynVolumeTree* g_tree = nullptr;
void RemoveOther(QV::Lump*, qvDynVolume*, int) {
    qv_DynVolume_RemoveFromTree(g_tree, g_other);
    g_log.push_back("removed");
}
// This removes the very membership being updated, so the walk must not rely on the current link
// after the call-back returns.
void RemoveSelf(QV::Lump* lump, qvDynVolume*, int) {
    qv_DynVolume_RemoveFromAllTrees(lump);
    g_log.push_back("left");
}

TEST_F(VolumesTest, CallBacksMayRemoveMembershipsDuringAnUpdate) {
    QV::Lump* second = BodyLump(2);
    QV::Lump* third = BodyLump(3);
    g_tree = qv_DynVolume_CreateTree(nullptr, true, RemoveSelf, nullptr, nullptr, 0);
    // Members walk newest first: third, second, body. Third's enter removes itself; the next, second,
    // removes body, which is then never updated.
    qv_DynVolume_AddToTree(g_tree, body, 0);
    qv_DynVolume_AddToTree(g_tree, second, 0);
    qv_DynVolume_AddToTree(g_tree, third, 0);
    g_other = body;
    qvDynVolume* child = Volume("C", false);
    // The child has an enter of its own besides the tree's RemoveSelf, so a lump coming in
    // triggers both removals.
    child->enter = RemoveOther;
    qv_DynVolume_AddChild(&g_tree->ownRoot, child);
    // Third's turn already takes body out with the first "removed" and then third itself with
    // "left". Second's turn finds body gone, which only returns an error, and logs the same pair.
    // Had body been updated too, there would be six entries and not four.
    EXPECT_EQ(Step(), (Log{"removed", "left", "removed", "left"}));
    EXPECT_FALSE(qv_DynVolume_IsMember(g_tree, body));
    EXPECT_FALSE(qv_DynVolume_IsMember(g_tree, second));
    EXPECT_FALSE(qv_DynVolume_IsMember(g_tree, third));
    qv_DynVolume_DestroyTree(g_tree);
}

}  // namespace
