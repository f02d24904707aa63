// The ped undo records of a network race: what each change files, how a rollback (newest first) puts the
// state back, that records past the history's 3000 ms are released unapplied, that a ped that goes takes its
// records with it, and that a race outside a network session files none.
#include <gtest/gtest.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedChase.h"
#include "game/peds/ped/PedEvents.h"
#include "game/peds/ped/PedSync.h"
#include "tests/game/core/current_race_double.h"
#include "tests/game/peds/ped_world.h"

namespace ped_sync_test {

class PedSyncTest : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        qv_DynHistory_Clear();
    }
    void TearDown() override {
        qv_DynHistory_Clear();
        PedWorld::TearDown();
    }
    CPed* Create() {
        return manager->CreatePed("walker", ped_world::At(5.0f, 0.0f, 5.0f), manager->GetPedRoot(), map.get(), nullptr,
                                  &manager->GetCounter(), 0, nullptr);
    }
    static void At(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }
};

TEST_F(PedSyncTest, ARollbackPutsTheLowLevelStateBackNewestFirst) {
    core_test::CurrentRaceDouble race(3, true);
    CPed* ped = Create();
    ASSERT_NE(ped, nullptr);
    At(1000);
    ped->SetLowLevelState(kPedLowLevelNormal, 1000);
    const std::int32_t time = ped->GetLowLevelStateTime();
    qv_DynHistory_Clear();
    At(1100);
    ped->SetLowLevelState(kPedLowLevelKnockedDown, 1100);
    At(1200);
    ped->SetLowLevelState(kPedLowLevelDead, 1200);
    // Two state records, and the snapshot the first change took, replaced by the second change's.
    EXPECT_EQ(qv_DynHistory_Count(), 3u);
    qv_DynHistory_UndoTo(1050);
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelNormal);
    EXPECT_EQ(ped->GetLowLevelStateTime(), time);
    EXPECT_EQ(qv_DynHistory_Count(), 0u) << "applied records are released";
}

TEST_F(PedSyncTest, ScalarsDamageAndLooksAreWrittenBack) {
    core_test::CurrentRaceDouble race(3, true);
    CPed* ped = Create();
    ASSERT_NE(ped, nullptr);
    At(2000);
    float deadline = 12.5f;
    PedSync_Raise<CPedSync::SaveScalar>(static_cast<const void*>(ped), &deadline);
    deadline = 20.0f;
    // The damage amount's record keeps the old target, limited to 0..1 when it is written back.
    const struct {
        float old;
        float restored;
    } amounts[] = {{-0.5f, 0.0f}, {1.7f, 1.0f}, {0.25f, 0.25f}};
    PedAppData& look = *ped->GetAppData();
    for (const auto& a : amounts) {
        CPedSync::PedAppDataSetDamageAmount record(a.old, &look);
        record.Apply();
        EXPECT_FLOAT_EQ(look.targetDamage, a.restored) << a.old;
    }
    look.targetDamage = 0.0f;
    look.SetDamage(0.6f);
    look.RaiseType(PedAppData::kTypeBleeding);
    EXPECT_EQ(look.appDataType, PedAppData::kTypeBleeding);
    qv_DynHistory_UndoTo(1500);
    EXPECT_FLOAT_EQ(deadline, 12.5f);
    EXPECT_FLOAT_EQ(look.targetDamage, 0.0f);
    EXPECT_EQ(look.appDataType, 0) << "an undone hit leaves no blood";
}

TEST_F(PedSyncTest, AnEventAddedIsTakenBackAndOneThatExpiredMeanwhileChangesNothing) {
    core_test::CurrentRaceDouble race(3, true);
    PedEvents& events = manager->GetEvents();
    At(3000);
    const std::int32_t kept = PedEvents_Add(events, 7, {1, 0, 1}, 0, 100.0f, 0.0f);
    const std::int32_t brief = PedEvents_Add(events, 4, {2, 0, 2}, 0, 1.0f, 0.0f);
    At(3100);
    const std::int32_t later = PedEvents_Add(events, 7, {3, 0, 3}, 0, 100.0f, 0.0f);
    PedEvents_Expire(events, 2.0f);  // the brief one has gone on its own
    ASSERT_TRUE(events.byType[4].empty());
    qv_DynHistory_UndoTo(3050);
    ASSERT_EQ(events.byType[7].size(), 1u);
    EXPECT_EQ(events.byType[7].front().id, kept) << "only the later event is taken back";
    (void)brief, (void)later;
    qv_DynHistory_UndoTo(0);
    EXPECT_TRUE(events.byType[7].empty());
}

TEST_F(PedSyncTest, ARecordOlderThanTheHistoryKeepsIsReleasedUnapplied) {
    core_test::CurrentRaceDouble race(3, true);
    float value = 1.0f;
    At(1000);
    PedSync_Raise<CPedSync::SaveScalar>(static_cast<const void*>(&value), &value);
    value = 2.0f;
    At(4500);
    float other = 5.0f;
    PedSync_Raise<CPedSync::SaveScalar>(static_cast<const void*>(&other), &other);
    EXPECT_EQ(qv_DynHistory_Count(), 1u) << "the first record aged out";
    qv_DynHistory_UndoTo(0);
    EXPECT_FLOAT_EQ(value, 2.0f) << "never applied";
}

TEST_F(PedSyncTest, APedThatGoesTakesItsRecordsAlong) {
    core_test::CurrentRaceDouble race(3, true);
    CPed* ped = Create();
    ASSERT_NE(ped, nullptr);
    At(1000);
    qv_DynHistory_Clear();
    ped->SetLowLevelState(kPedLowLevelKnockedDown, 1000);
    ped->GetAppData()->RaiseType(PedAppData::kTypeBleeding);
    EXPECT_EQ(qv_DynHistory_Count(), 2u);
    manager->RemoveAllPeds();
    PedAppDataList_Collect(type->GetBodies());
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    qv_DynHistory_UndoTo(0);  // nothing left to write into the freed ped
}

TEST_F(PedSyncTest, ARaceOutsideANetworkSessionFilesNoRecords) {
    core_test::CurrentRaceDouble race(3, false);
    CPed* ped = Create();
    ASSERT_NE(ped, nullptr);
    qv_DynHistory_Clear();
    At(1000);
    ped->SetLowLevelState(kPedLowLevelKnockedDown, 1000);
    ped->GetAppData()->SetDamage(0.5f);
    ped->GetAppData()->RaiseType(PedAppData::kTypeBleeding);
    PedEvents_Add(manager->GetEvents(), 7, {1, 0, 1}, 0, 10.0f, 0.0f);
    ped->GetBrain()->StartModeTimer();
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
}

TEST_F(PedSyncTest, TheDeathTimerAndTheChaseHighlighterComeBackAsTheyWere) {
    core_test::CurrentRaceDouble race(3, true);
    CPed* ped = Create();
    ASSERT_NE(ped, nullptr);
    At(1000);
    qv_DynHistory_Clear();
    ASSERT_LT(ped->GetDeathTimerDue(), 0);
    ped->SetDeathTimer(500, nullptr, "peds_set_on_fire", nullptr);
    At(1100);
    PedChase_Set(*ped, ped->GetLump(), true);
    EXPECT_EQ(manager->GetHighlightTarget(), ped->GetLump());
    At(1200);
    PedChase_Set(*ped, ped->GetLump(), false);
    EXPECT_EQ(manager->GetHighlightTarget(), nullptr);
    // Back to just after the chase began: the stop is undone.
    qv_DynHistory_UndoTo(1150);
    EXPECT_EQ(manager->GetHighlightTarget(), ped->GetLump());
    EXPECT_EQ(ped->GetDeathTimerDue(), 1500);
    qv_DynHistory_UndoTo(900);
    EXPECT_EQ(manager->GetHighlightTarget(), nullptr);
    EXPECT_LT(ped->GetDeathTimerDue(), 0) << "no timer was set before";
}

// A cloned lump's record: with the detach flag it takes the lump off its parent, and it clears the flag word
// either way.
TEST(PedSyncRecords, AClonedLumpIsDetachedOnlyWithItsFlagAndTheFlagWordIsCleared) {
    for (const std::uint32_t detach : {0u, 1u}) {
        QV::Lump parent("parent");
        auto* clone = new QV::Lump("clone");
        parent.AttachChild(clone);
        std::uint32_t flags = 0x5u;
        CPedSync::LumpClonedAttached record(&flags, clone, detach);
        record.Apply();
        EXPECT_EQ(flags, 0u) << detach;
        EXPECT_EQ(clone->parent == &parent, detach == 0) << detach;
        if (!clone->parent) delete clone;
    }
}

}  // namespace ped_sync_test
