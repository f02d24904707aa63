// Target caches and their undo events: insertions and removals filed at the mechanics time, the events
// applied directly and through a rewind of the dynamics history, and a list that goes taking its events.
#include "game/rules/accessories/TargetCacheList.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// Runs a target cache list against the mechanics clock and the dynamics history, both of which
// live outside the fixture. Each test starts at 1000 ms with two empty caches, slots 0 and 1, so
// index 2 or 7 lies outside the list. Insertions and removals pass true as the last argument of
// Insert where the test later counts on the history. Events are either built and applied by hand
// or reached by rewinding the history to an earlier time.
class TargetCaches : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Time_SetMechanicsMs(1000);
        caches.AppendEmpty();
        caches.AppendEmpty();
    }
    // Runs before the members are destroyed, so events that point at the caches and lumps leave
    // the history while those still exist.
    void TearDown() override {
        qv_DynHistory_Clear();
        qv_Time_ResetMechanicsState();
    }
    // Gives the lumps in the cache's own order. A slot outside the list gives an empty vector,
    // just as an empty cache does.
    std::vector<QV::Lump*> Lumps(std::uint32_t index) {
        std::vector<QV::Lump*> lumps;
        if (const TargetCache* cache = caches.Get(index))
            for (const TargetCacheEntry& entry : *cache) lumps.push_back(entry.lump);
        return lumps;
    }

    // Declared before the list, so destroyed after it: entries never outlive the lumps they point
    // at.
    QV::Lump a{"a"}, b{"b"}, c{"c"};
    TargetCacheList caches;
};

TEST_F(TargetCaches, EventsAppliedDirectlyUndoWhatTheyRecordAndIgnoreMissingSlots) {
    ASSERT_TRUE(caches.Insert(0, &a, 1, false));
    EXPECT_FALSE(caches.Insert(0, &a, 0, false)) << "one entry per lump";
    EXPECT_EQ(caches.Find(0, &a)->seen, 1) << "the entry there stays as it is";

    CAddTargetToCacheConfigEvent add(&caches, 0, &a);
    add.Apply();
    EXPECT_TRUE(Lumps(0).empty());
    add.Apply();
    EXPECT_TRUE(Lumps(0).empty()) << "a second application finds nothing to remove";

    CRemoveTargetToCacheConfigEvent beyond(&caches, 7, &b, 1);
    beyond.Apply();
    EXPECT_TRUE(Lumps(0).empty());
    EXPECT_TRUE(Lumps(1).empty());
    CAddTargetToCacheConfigEvent addBeyond(&caches, 7, &b);
    addBeyond.Apply();

    ASSERT_TRUE(caches.Insert(1, &b, 0, false));
    CRemoveTargetToCacheConfigEvent again(&caches, 1, &b, 1);
    // The event carries seen 1 while the entry holds 0, so an overwrite would show as 1.
    again.Apply();
    EXPECT_EQ(caches.Find(1, &b)->seen, 0) << "a lump that is there again keeps its entry";
}

TEST_F(TargetCaches, TakingTheUnseenFilesOneRemovalEachAndARewindPutsThemBackInPlace) {
    ASSERT_TRUE(caches.Insert(0, &a, 1, true));
    ASSERT_TRUE(caches.Insert(0, &b, 1, true));
    ASSERT_TRUE(caches.Insert(0, &c, 1, true));
    // The later time separates the removals from the insertions at 1000: undoing to 1000 takes
    // back only the removals, undoing to 999 the insertions too.
    qv_Time_SetMechanicsMs(1040);
    caches.ResetSeen(0);
    caches.Find(0, &b)->seen = 1;  // b seen again on this step
    std::vector<QV::Lump*> gone;
    caches.TakeUnseen(0, &gone);
    EXPECT_EQ(gone, (std::vector<QV::Lump*>{&a, &c})) << "in the order they entered";
    EXPECT_EQ(Lumps(0), (std::vector<QV::Lump*>{&b}));

    // Back to before the step: a and c return to their places around b.
    qv_DynHistory_UndoTo(1000);
    EXPECT_EQ(Lumps(0), (std::vector<QV::Lump*>{&a, &b, &c}));
    // Back to before the insertions.
    qv_DynHistory_UndoTo(999);
    EXPECT_TRUE(Lumps(0).empty());
}

TEST_F(TargetCaches, AListThatGoesTakesItsEventsOutOfTheHistory) {
    {
        // Destroyed at the end of this block while its insertion is still in the history; an event
        // left behind would point at a dead list.
        TargetCacheList shortLived;
        shortLived.AppendEmpty();
        ASSERT_TRUE(shortLived.Insert(0, &a, 1, true));
    }
    ASSERT_TRUE(caches.Insert(0, &b, 1, true));
    EXPECT_EQ(qv_DynHistory_RemoveEventsOf(&caches), 1u) << "only this list's event is left";
}

TEST_F(TargetCaches, OperationsOutsideTheListDoNothing) {
    EXPECT_EQ(caches.Get(2), nullptr);
    EXPECT_FALSE(caches.Insert(2, &a, 1, true));
    EXPECT_FALSE(caches.Erase(2, &a));
    caches.Clear(2);
    caches.ResetSeen(2);
    std::vector<QV::Lump*> gone;
    caches.TakeUnseen(2, &gone);
    EXPECT_TRUE(gone.empty());
    ASSERT_TRUE(caches.Insert(1, &a, 0, false));
    caches.Clear(1);
    EXPECT_TRUE(Lumps(1).empty());
}

}  // namespace
