// The undo history: ageing, undo order, the built-in events, clearing, and the structural records
// undone on the physics world.
#include "engine/dynamics/netstate/qv_DynNetStates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/recorded/dynamics_NetStateTestSupport.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/step/qv_MechanicsClock.h"

namespace {

using qv_netstate_test::NetStateTest;

// Logs "apply <name>" and "release <name>" and deletes itself on release.
class SpyEvent : public qvIDynConfigEvent {
public:
    // The history calls the event much later than the test files it, so the log must outlive the
    // event. The owner is kept as a bare address for comparison and is never read through; null
    // means the event belongs to no object.
    SpyEvent(std::string name, std::vector<std::string>* log, const void* owner = nullptr)
        : m_name(std::move(name)), m_log(log), m_owner(owner) {}
    void Apply() override { m_log->push_back("apply " + m_name); }
    // Because the event deletes itself, it must be created with new and released exactly once. The
    // log line is written first, since m_name is gone after the delete.
    void Release() override {
        m_log->push_back("release " + m_name);
        delete this;
    }
    const void* GetOwner() const override { return m_owner; }

private:
    // Gives each log line its identity, so that comparing the whole log checks which events ran
    // and in what order.
    std::string m_name;
    std::vector<std::string>* m_log;
    const void* m_owner;
};

// The history and the event buffers are reached through free functions and not held by the
// fixture, so they must be emptied after each test or records would carry over into the next one.
class HistoryTest : public NetStateTest {
protected:
    // Clearing the history releases the events still filed, and each SpyEvent then writes to log.
    // This has to happen here, while log still exists, and before the base class takes its own
    // state down.
    void TearDown() override {
        qv_DynHistory_Clear();
        qv_DynEvents_ClearBuffers();
        NetStateTest::TearDown();
    }
    std::vector<std::string> log;
};

// Filing is what drives the ageing: the time of the new record is compared with the records
// already held, and no clock is moved in this test.
TEST_F(HistoryTest, AnEventAgesOutUnappliedOnlyOnceAFilingIsMoreThanThreeSecondsNewer) {
    qv_DynConfigEvent_Add(new SpyEvent("old", &log), 1000);
    qv_DynConfigEvent_Add(new SpyEvent("edge", &log), 4000);
    EXPECT_TRUE(log.empty()) << "exactly 3000 ms older stays";
    EXPECT_EQ(qv_DynHistory_Count(), 2u);
    // 4001 - 1000 = 3001 ms, just over the limit, so "old" is released without being applied.
    // "edge" is 1 ms older than the new record and stays.
    qv_DynConfigEvent_Add(new SpyEvent("new", &log), 4001);
    EXPECT_EQ(log, (std::vector<std::string>{"release old"}));
    EXPECT_EQ(qv_DynHistory_Count(), 2u);
    // Structural records age out too, with nothing to release.
    qv_DynHistory_AddInsertion(nullptr, 4001);
    // "edge" is now 4000 ms older, "new" and the insertion 3999 ms, so all three records go in one
    // filing and "later" alone remains.
    qv_DynConfigEvent_Add(new SpyEvent("later", &log), 8000);
    EXPECT_EQ(log, (std::vector<std::string>{"release old", "release edge", "release new"}));
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
}

// Among records of equal time the one filed last is undone first, so that values changed twice in
// one step end at their oldest state.
TEST_F(HistoryTest, UndoTakesBackNewerRecordsNewestFirstAndKeepsTheTargetTime) {
    qv_DynConfigEvent_Add(new SpyEvent("at 400", &log), 400);
    qv_DynConfigEvent_Add(new SpyEvent("first at 480", &log), 480);
    qv_DynConfigEvent_Add(new SpyEvent("second at 480", &log), 480);
    qv_DynConfigEvent_Add(new SpyEvent("at 401", &log), 401);  // filed late: still in time order
    // The limit is strict: 401 and both 480 records are newer than 400 and go, while the record at
    // exactly 400 stays. The late filing at 401 is undone last, because time and not filing order
    // decides.
    qv_DynHistory_UndoTo(400);
    EXPECT_EQ(log, (std::vector<std::string>{"apply second at 480", "release second at 480", "apply first at 480",
                                             "release first at 480", "apply at 401", "release at 401"}));
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    EXPECT_FALSE(qv_DynHistory_IsUndoing());

    // Newer than everything: only the unconfirmed local events after the time go.
    log.clear();
    const std::uint8_t byte = 1;
    // The last argument is the confirmed flag. The three events probe the cut on both sides: 2039
    // and 2040 unconfirmed, and 2040 confirmed.
    qv_DynEvents_AddLocalWithFlag(1, 2000 + 39, &byte, 1, nullptr, false);
    qv_DynEvents_AddLocalWithFlag(1, 2000 + 40, &byte, 1, nullptr, false);
    qv_DynEvents_AddLocalWithFlag(1, 2000 + 40, &byte, 1, nullptr, true);
    qv_DynHistory_UndoTo(2000);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    // 2039 is later than 2000 yet survives: the cut starts one 40 ms step after the target, at
    // 2040.
    EXPECT_EQ(qv_DynEvents_LocalBuffer().EventsAt(2039).size(), 1u);
    EXPECT_EQ(qv_DynEvents_LocalBuffer().EventsAt(2040).size(), 1u) << "the confirmed one stays";
}

TEST_F(HistoryTest, TheBuiltInEventsPutTheirValuesBack) {
    int value = 5;
    // The event takes its copy of the value when it is constructed, so it holds 5 and the later
    // assignment of 9 doesn't reach it.
    auto* simple = new CDynSimpleConfigEvent<int>(&value);
    value = 9;
    simple->Apply();
    EXPECT_EQ(value, 5);
    value = 9;
    simple->Apply();
    EXPECT_EQ(value, 5) << "applied twice, the same value twice";
    simple->Release();

    QV::Lump* lump = BodyLump(1);
    qvM34 m{};
    m.m[3][0] = 2.0f;
    Body(lump)->localToParent = m;
    qv_Lump_RememberLocalMatrix(lump);  // no entry before: the event removes it again
    qvM34 remembered{};
    ASSERT_TRUE(qv_Lump_GetRememberedMatrix(lump, &remembered));
    EXPECT_EQ(remembered.m[3][0], 2.0f);
    Body(lump)->localToParent.m[3][0] = 3.0f;
    // Moving the clock gives the second record a later time than the first, so the two can be
    // undone separately.
    qv_Time_SetMechanicsMs(40);
    qv_Lump_RememberLocalMatrix(lump);  // the event keeps 2
    // The record at 40 is newer than 0 and is undone, which brings 2 back in place of 3. The first
    // record isn't newer than 0 and stays.
    qv_DynHistory_UndoTo(0);
    ASSERT_TRUE(qv_Lump_GetRememberedMatrix(lump, &remembered));
    EXPECT_EQ(remembered.m[3][0], 2.0f);
    // Now the first record is newer than the target as well. Its undo removes the entry, since
    // there was no earlier matrix to restore.
    qv_DynHistory_UndoTo(-40);
    EXPECT_FALSE(qv_Lump_GetRememberedMatrix(lump, &remembered));
}

TEST_F(HistoryTest, ClearingReleasesEveryEventOnceAndAppliesNone) {
    qv_DynConfigEvent_Add(new SpyEvent("a", &log), 0);
    qv_DynConfigEvent_Add(new SpyEvent("b", &log), 40);
    qv_DynHistory_AddInsertion(nullptr, 40);
    qv_DynHistory_Clear();
    EXPECT_EQ(log, (std::vector<std::string>{"release a", "release b"}));
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    // A target older than all the filed times would undo anything left behind, so an unchanged log
    // shows that the clear kept nothing.
    qv_DynHistory_UndoTo(-1000);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(HistoryTest, RemovingTheEventsOfAnOwnerReleasesOnlyThoseAndAppliesNone) {
    // Both hold 0 on purpose: owners are told apart by address, not by value.
    const int car = 0;
    const int other = 0;
    qv_DynConfigEvent_Add(new SpyEvent("car 0", &log, &car), 0);
    qv_DynConfigEvent_Add(new SpyEvent("other 40", &log, &other), 40);
    qv_DynHistory_AddInsertion(nullptr, 40);
    qv_DynConfigEvent_Add(new SpyEvent("car 80", &log, &car), 80);
    qv_DynConfigEvent_Add(new SpyEvent("nobody 80", &log), 80);
    EXPECT_EQ(qv_DynHistory_RemoveEventsOf(nullptr), 0u) << "events of no object are never taken";
    EXPECT_EQ(qv_DynHistory_RemoveEventsOf(&car), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"release car 0", "release car 80"}));
    // What remains is "other 40", the insertion and "nobody 80"; a structural record has no owner
    // and is left alone.
    EXPECT_EQ(qv_DynHistory_Count(), 3u);
    log.clear();
    qv_DynHistory_UndoTo(-1000);
    EXPECT_EQ(log, (std::vector<std::string>{"apply nobody 80", "release nobody 80", "apply other 40",
                                             "release other 40"}));
}

TEST_F(HistoryTest, ABrokenJointIsJoinedAgainWithItsTypeWord) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, child, nullptr, nullptr, 0, -1), 0);
    // Filed while the joint still exists, with the type word that the undo needs to join the two
    // again.
    qv_DynHistory_AddJointBreak(child, parent, 0x0103, 400);
    qv_DynHistory_MarkJointBreak(child, 400, true);  // the break turns out rigid
    // The break: the child goes free.
    ASSERT_EQ(qv_Physics_Unjoin(child), 0);
    child->poolFlags |= 0x400;
    // Makes sure the pair really is apart, otherwise the checks after the undo would pass without
    // it doing anything.
    ASSERT_NE(Body(child)->parentLump, parent);

    qv_DynHistory_UndoTo(360);
    EXPECT_EQ(Body(child)->parentLump, parent);
    ASSERT_NE(Body(child)->joint, nullptr);
    EXPECT_EQ(Body(child)->joint->type, kQvJointRigid);
    EXPECT_EQ(child->poolFlags & 0x400, 0);
}

TEST_F(HistoryTest, UndoneReplacementsAndInsertionsLeaveTheWorld) {
    auto* level = new QV::Lump("level");
    auto* instance = new QV::Lump("instance");
    auto* inserted = new QV::Lump("inserted");
    level->AppendChild(instance);
    level->AppendChild(inserted);
    instance->flags |= QV::Lump::WORLD_ABSOLUTE;
    inserted->flags |= QV::Lump::WORLD_ABSOLUTE;
    QV::Lump* replaced = BodyLump(3);
    replaced->uid = 77;
    replaced->poolFlags |= kQvLumpOutOfWorld;
    // The last argument is a height: 1.5 comes back as the worldAnchor.y of the replaced body once
    // the replacement is undone.
    qv_DynHistory_AddInstanceReplacement(replaced, instance, 400, 1.5f);
    qv_DynHistory_AddInsertion(inserted, 440);

    qv_DynHistory_UndoTo(360);
    EXPECT_EQ(inserted->poolFlags & kQvLumpOutOfWorld, kQvLumpOutOfWorld);
    EXPECT_EQ(inserted->localMatrix.m[3][1], -kQvOutOfWorldDrop);
    EXPECT_EQ(instance->parent, nullptr) << "the instance left the level";
    EXPECT_EQ(instance->poolFlags & kQvLumpOutOfWorld, kQvLumpOutOfWorld);
    EXPECT_EQ(replaced->poolFlags & kQvLumpOutOfWorld, 0) << "the replaced lump is back";
    EXPECT_EQ(Body(replaced)->worldAnchor.y, 1.5f);

    auto* stranger = new QV::Lump("stranger");
    stranger->uid = 5;
    EXPECT_EQ(qv_DynHistory_TakePendingInstance(stranger), nullptr);
    // The undo keeps the removed instance pending under the lump it had replaced. Taking it hands
    // it to the caller, which is why the test deletes it itself at the end.
    EXPECT_EQ(qv_DynHistory_TakePendingInstance(replaced), instance);
    EXPECT_EQ(qv_DynHistory_TakePendingInstance(replaced), nullptr) << "handed out once";
    qv_DynHistory_AddInstanceReplacement(replaced, stranger, 480, 0.0f);
    // The record at 480 is newer than 440, so the stranger becomes pending. Nobody takes it before
    // the flush, and its pointer must not be used after that.
    qv_DynHistory_UndoTo(440);
    qv_DynHistory_FlushPendingInstances();  // deletes the stranger
    EXPECT_EQ(qv_DynHistory_TakePendingInstance(replaced), nullptr);
    delete instance;
    delete level;
}

TEST_F(HistoryTest, ARewindOfThePhysicsUndoesTheHistoryStepByStep) {
    qv_DynConfigEvent_Add(new SpyEvent("at 360", &log), 360);
    qv_DynConfigEvent_Add(new SpyEvent("at 400", &log), 400);
    qv_DynConfigEvent_Add(new SpyEvent("at 440", &log), 440);
    // With nothing stored the world cannot go back, and neither does its history.
    EXPECT_EQ(qv_Physics_Rewind(440, 2), 0) << "nothing stored to restore";
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(qv_DynHistory_Count(), 3u);
    // Stored two steps back, the history is undone step by step to there.
    qv_DynNetStates_Store(360);
    // Two steps of 40 ms lead from 440 back to 360, where a state is stored. The records at 440
    // and 400 are undone on the way; the one at 360 isn't newer than the target and remains.
    EXPECT_EQ(qv_Physics_Rewind(440, 2), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"apply at 440", "release at 440", "apply at 400", "release at 400"}));
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
}

}  // namespace
