// Achievements, challenges and the statistics held back in a network session: thresholds that unlock on the
// platform, challenge levels with their rewards, notifications and ticker messages, rebuilding the
// manager, and held records committed when due or cancelled by a rewind.
#include "game_stats_support.h"

#include <algorithm>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace qv_stats_test {
namespace {

int CountOf(const std::vector<int>& ids, int id) { return static_cast<int>(std::count(ids.begin(), ids.end(), id)); }

// The second assertion lists 24 again after the list was emptied, so a threshold that is already
// passed is asked for on each later record, next to the new 25.
TEST_F(StatsTest, TheCareerNodeUnlocksItsTwoAchievementsByThreshold) {
    Unlocks().clear();
    stats->RecordStatByName("highest_career_node_unlocked", 5, false);
    EXPECT_EQ(Unlocks(), std::vector<int>{24});
    Unlocks().clear();
    stats->RecordStat(64, 10);
    EXPECT_EQ(Unlocks(), (std::vector<int>{24, 25}));
}

TEST_F(StatsTest, SixteenThousandSixHundredAndSixtySixPedestriansUnlockTheirAchievement) {
    // Store writes straight into the profile node and bypasses the manager, so no achievement
    // check runs here. The record below then adds 1 to 16665 and lands exactly on 16666.
    Store("peds_killed", 16665);
    Unlocks().clear();
    stats->RecordStat(8, 1);
    // Other achievements hang on the same statistic, such as 3 in the test of level jumps, so the
    // test counts id 29 instead of comparing the whole list.
    EXPECT_EQ(CountOf(Unlocks(), 29), 1);
    stats->CheckStatAchievements("peds_killed");
    EXPECT_EQ(CountOf(Unlocks(), 29), 2) << "every passing check asks again";
}

TEST_F(StatsTest, ChallengeAchievementsUnlockOnTheUpperCaseNameAtTheirLevel) {
    Unlocks().clear();
    stats->RecordStatByName("impale_peds", 35, false);
    EXPECT_EQ(Unlocks(), std::vector<int>{4});

    // The constructor upper-cases the challenge name, but CheckChallenge compares its argument as
    // given. The lower-case call therefore misses despite the right level, and the upper-case call
    // with 3 misses because it is one level short.
    CAchievementObjectFromChallenge around(1, "1", "around_the_world", 4);
    EXPECT_EQ(around.GetChallengeName(), "AROUND_THE_WORLD");
    Unlocks().clear();
    around.CheckChallenge("around_the_world", 4);
    around.CheckChallenge("AROUND_THE_WORLD", 3);
    EXPECT_TRUE(Unlocks().empty());
    around.CheckChallenge("AROUND_THE_WORLD", 4);
    EXPECT_EQ(Unlocks(), std::vector<int>{1});

    Unlocks().clear();
    // Amounts add up: 1999 stays one short, and the next record of 1 makes 2000. Levels count from
    // zero, so the fifth level is the 4 used above.
    stats->RecordStat(3, 1999);
    EXPECT_EQ(CountOf(Unlocks(), 1), 0);
    stats->RecordStat(3, 1);
    EXPECT_EQ(CountOf(Unlocks(), 1), 1) << "2000 reaches the fifth level of \"around_the_world\"";
}

TEST_F(StatsTest, ANameWithoutAchievementsOrAnEmptyNameDoesNothing) {
    // The stored 3 is not checked when written, so the unlock of 2 at the end comes from the
    // explicit check and shows that the two calls before it found nothing to do.
    Store("cars_wrecked", 3);
    Unlocks().clear();
    stats->CheckStatAchievements("");
    stats->CheckStatAchievements("longest_session");
    EXPECT_TRUE(Unlocks().empty());
    stats->CheckStatAchievements("cars_wrecked");
    EXPECT_EQ(Unlocks(), std::vector<int>{2});
}

TEST_F(StatsTest, SlaughterhouseSyncsSilentlyThenAnnouncesTheNextLevel) {
    // The value must be in the profile before Build, because the build is what brings the
    // challenge levels into line with it.
    Store("peds_killed", 999);
    host.ClearRecords();
    Build();
    const CChallenge& slaughterhouse = *stats->FindChallenge(10);
    EXPECT_EQ(slaughterhouse.GetName(), "SLAUGHTERHOUSE");
    // Levels are zero-based, with -1 for none reached, so 1 means the second level. Players see
    // the index plus one.
    EXPECT_EQ(slaughterhouse.GetLevel(), 1);
    EXPECT_EQ(slaughterhouse.GetProgress(), 999);
    EXPECT_TRUE(host.tickers.empty());
    EXPECT_TRUE(host.announcements.empty());
    // A silent synchronisation still grants rewards. It passes silent as true to the host and
    // leaves out the ticker and the notification.
    EXPECT_NE(std::find(host.rimSets.begin(), host.rimSets.end(), RecordingHost::Reward{"bone_rattler", "set_01", true}),
              host.rimSets.end());

    host.ClearRecords();
    // Notifications depend on a current race. ClearRecords leaves this flag alone, so it stays set
    // for the rest of the test.
    host.raceCurrent = true;
    stats->RecordStat(8, 1);
    EXPECT_EQ(slaughterhouse.GetLevel(), 2);
    ASSERT_EQ(host.tickers.size(), 1u);
    EXPECT_EQ(host.tickers[0].kind, 16);
    EXPECT_EQ(host.tickers[0].id, 0);
    // The text tag holds %0, filled with the level index plus one: index 2 gives "level 3!".
    EXPECT_EQ(Narrow(host.tickers[0].text), "Slaughterhouse level 3!");
    // Reaching index 2 grants the rewards of the lower levels again, this time not silently, so
    // bone_rattler comes back ahead of the new decimator. Granting must therefore tolerate
    // repeats.
    const std::vector<RecordingHost::Reward> rims = {{"bone_rattler", "set_01", false}, {"decimator", "set_01", false}};
    EXPECT_EQ(host.rimSets, rims);
    EXPECT_TRUE(host.skins.empty()) << "the skin comes at level 4";
    ASSERT_EQ(host.announcements.size(), 1u);
    EXPECT_EQ(Narrow(host.announcements[0].first), "Slaughterhouse 3/5<?>RIMS UNLOCKED");
    EXPECT_EQ(host.announcements[0].second, 39);

    // The same level again: nothing more.
    host.ClearRecords();
    // 1000 + 1 = 1001 moves the progress but not the level, and a ticker is due only when the
    // level rises.
    stats->RecordStat(8, 1);
    EXPECT_TRUE(host.tickers.empty());
    EXPECT_EQ(slaughterhouse.GetProgress(), 1001);
}

TEST_F(StatsTest, AJumpOverLevelsAnnouncesTheHighestOnceAndGrantsEveryRewardUpToIt) {
    host.raceCurrent = true;
    host.ClearRecords();
    // One record carries the count from 0 to 5000 and the level to index 3. The messages collapse
    // into one for the highest level, while both rim sets passed on the way are still granted.
    stats->RecordStat(8, 5000);
    EXPECT_EQ(stats->FindChallenge(10)->GetLevel(), 3);
    EXPECT_EQ(host.announcements.size(), 1u);
    EXPECT_EQ(host.tickers.size(), 1u);
    EXPECT_EQ(host.rimSets.size(), 2u);

    // No race: no notification, but the ticker and the achievements all the same.
    host.raceCurrent = false;
    host.ClearRecords();
    Unlocks().clear();
    stats->RecordStat(8, 1000);
    EXPECT_TRUE(host.announcements.empty());
    EXPECT_EQ(host.tickers.size(), 1u);
    EXPECT_EQ(CountOf(Unlocks(), 3), 1) << "6000 pedestrians: the challenge's fifth level";
}

TEST_F(StatsTest, TheCarChallengesCountTheInitialCars) {
    // Without "number_of_initial_cars" in the data, both challenges fall back to a single target
    // of 25. A build with the value 12 replaces that target and does not add a second one.
    EXPECT_EQ(stats->FindChallenge(24)->GetTargets(), std::vector<std::int32_t>{25});
    EXPECT_EQ(stats->FindChallenge(28)->GetTargets(), std::vector<std::int32_t>{25});
    QV::CDataObject data;
    data.FindNamed("number_of_initial_cars", true)->SetInt(12);
    Build(data);
    EXPECT_EQ(stats->FindChallenge(24)->GetTargets(), std::vector<std::int32_t>{12});
    EXPECT_EQ(stats->FindChallenge(28)->GetTargets(), std::vector<std::int32_t>{12});
    EXPECT_EQ(stats->GetChallenges().size(), 17u);
}

TEST_F(StatsTest, ARebuildKeepsOneCopyOfEachAchievementAndCategory) {
    // The fixture has already built once, so these two calls make three builds in all, which is
    // where the factor 3 in the registration count below comes from.
    Build();
    Build();
    EXPECT_EQ(stats->GetAchievementCount(), 29u);
    EXPECT_EQ(stats->GetChallengeCategories().size(), 5u);
    EXPECT_EQ(stats->GetLevelLabels().size(), 6u);
    // Labels are one-based text at zero-based positions: index 5 reads "Level 6".
    EXPECT_EQ(Narrow(stats->GetLevelLabels()[5]), "Level 6");
    Unlocks().clear();
    stats->RecordStat(4, 1);
    // A duplicate achievement left over from an earlier build would put 2 in this list more than
    // once.
    EXPECT_EQ(Unlocks(), std::vector<int>{2});
    // Every build registered the 29 achievements under "1" to "29".
    ASSERT_EQ(services.service->achievements.size(), 29u * 3);
    EXPECT_EQ(services.service->achievements[0], std::make_pair(std::string("1"), 1));
    EXPECT_EQ(services.service->achievements[28], std::make_pair(std::string("29"), 29));
}

TEST_F(StatsTest, TheBuildRecordsTheUnlockedCarsAndAFavouriteListDrivesItsChallenge) {
    host.unlockedCars = 25;
    // The fixture's own build has already queried the host, and ClearRecords does not touch
    // filters, so the list needs its own clear before the count of one means anything.
    host.filters.clear();
    host.ClearRecords();
    Build();
    ASSERT_EQ(host.filters.size(), 1u);
    EXPECT_EQ(host.filters[0], std::make_pair(std::uint32_t{0x10}, 2));
    EXPECT_EQ(Value("cars_unlocked_only"), 25);
    // 25 unlocked cars meet the single target of 25, which is level index 0. The level is reached
    // during the build, so it counts as synchronised.
    EXPECT_EQ(stats->FindChallenge(24)->GetLevel(), 0) << "synchronised silently";

    // "vehicular_bingo" counts the distinct cars of the favourite list.
    for (int i = 0; i < 24; ++i) stats->SetStatText("favourite_vehicle", "car" + std::to_string(i));
    EXPECT_EQ(stats->FindChallenge(28)->GetLevel(), -1);
    host.ClearRecords();
    stats->SetStatText("favourite_vehicle", "car24");
    EXPECT_EQ(stats->FindChallenge(28)->GetLevel(), 0);
    EXPECT_EQ(host.tickers.size(), 1u);
}

// ---- Held records ---------------------------------------------------------------------------------------

class HeldStats : public StatsTest {
protected:
    // The history and the mechanics clock are global and outlive a test, so both ends of the
    // fixture clean up. The destructor body runs before the base members go, so the history is
    // emptied while the statistics manager still exists.
    HeldStats() { qv_DynHistory_Clear(); }
    ~HeldStats() override {
        qv_DynHistory_Clear();
        qv_Time_SetMechanicsMs(0);
    }
};

TEST_F(HeldStats, ARecordIsCommittedOnceItsTimeHasCome) {
    qv_Time_SetMechanicsMs(10000);
    stats->RecordStatDeferred("cars_wrecked", 2);
    ASSERT_EQ(stats->GetPendingStats().size(), 1u);
    // A held record falls due 3000 ms after it is made: 10000 + 3000 = 13000. The bound is
    // inclusive, as 12999 commits nothing and 13000 does.
    EXPECT_EQ(stats->GetPendingStats()[0].dueTime, 13000);
    qv_Time_SetMechanicsMs(12999);
    stats->FlushDueStats();
    EXPECT_EQ(Value("cars_wrecked"), 0);
    qv_Time_SetMechanicsMs(13000);
    stats->FlushDueStats();
    EXPECT_EQ(Value("cars_wrecked"), 2);
    EXPECT_TRUE(stats->GetPendingStats().empty());
}

TEST_F(HeldStats, ARewindBeforeTheRecordCancelsIt) {
    qv_Time_SetMechanicsMs(10000);
    stats->RecordStatDeferred("cars_wrecked", 2);
    // Undoing to 9999, one millisecond before the record, undoes its history event, and that
    // removes the pending entry.
    qv_DynHistory_UndoTo(9999);
    EXPECT_TRUE(stats->GetPendingStats().empty());
    // 20000 is well past the due time of 13000, so a record that had survived the rewind would be
    // committed here.
    qv_Time_SetMechanicsMs(20000);
    stats->FlushDueStats();
    EXPECT_EQ(Value("cars_wrecked"), 0);
}

TEST_F(HeldStats, TwoRecordsOfOneStepKeepTheirOwnSequences) {
    // Both records share the same time, so time cannot tell them apart. The sequence number,
    // counted from 1, is what a cancellation goes by.
    qv_Time_SetMechanicsMs(10000);
    stats->RecordStatDeferred("cars_wrecked", 1);
    stats->RecordStatDeferred("cars_wrecked", 4);
    ASSERT_EQ(stats->GetPendingStats().size(), 2u);
    EXPECT_EQ(stats->GetPendingStats()[0].sequence, 1);
    EXPECT_EQ(stats->GetPendingStats()[1].sequence, 2);
    stats->CancelDeferredStat(1);
    // Sequence 7 was never handed out, and cancelling it must leave the remaining record in place.
    stats->CancelDeferredStat(7);
    ASSERT_EQ(stats->GetPendingStats().size(), 1u);
    EXPECT_EQ(stats->GetPendingStats()[0].amount, 4);
    // The end of the game commits what is held, due or not.
    stats->FlushAllStats();
    // The value is 4 and not 5, because the cancelled amount of 1 never reaches the profile.
    EXPECT_EQ(Value("cars_wrecked"), 4);
    EXPECT_TRUE(stats->GetPendingStats().empty());
}

TEST_F(HeldStats, ClearingTheHistoryReleasesTheEventsWithoutCancelling) {
    qv_Time_SetMechanicsMs(10000);
    stats->RecordStatDeferred("cars_wrecked", 3);
    qv_DynHistory_Clear();
    // With the event gone from the history, even a rewind to 0 finds nothing to undo, so the
    // pending record stays and is committed at 13000 as usual.
    qv_DynHistory_UndoTo(0);
    EXPECT_EQ(stats->GetPendingStats().size(), 1u);
    qv_Time_SetMechanicsMs(13000);
    stats->FlushDueStats();
    EXPECT_EQ(Value("cars_wrecked"), 3);
}

}  // namespace
}  // namespace qv_stats_test
