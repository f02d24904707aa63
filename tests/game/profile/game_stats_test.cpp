// The statistics manager: the table it builds, recording by id, by name and as a favourite text, the
// value texts and the ticker, the front end's rows, and the copy to the platform before a profile is
// stored.
#include "game_stats_support.h"

#include <set>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_Lua.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/profile/GameStatsProfile.h"
#include "game/profile/StatRows.h"
#include "game/profile/StatTexts.h"
#include "support/system/log_capture.h"

namespace qv_stats_test {
namespace {

// Ids run from 0 to 72 with 40, 42, 50 and 51 left out: 73 less 4 gives the 69 that the size
// checks below expect. A statistic added in one of the gaps needs a change here and in those
// counts.
std::set<int> ExpectedIds() {
    std::set<int> ids;
    for (int id = 0; id <= 72; ++id) {
        if (id != 40 && id != 42 && id != 50 && id != 51) ids.insert(id);
    }
    return ids;
}

// The fixture has built the table once before the body runs, so the Build() here is the second
// one. The table must replace its entries and not gather them, while the service is told again
// about each statistic.
TEST_F(StatsTest, BuildingTwiceLeavesTheSameSixtyNineStatisticsAndRegistersEachPerBuild) {
    Build();
    std::set<int> ids;
    for (const auto& [id, stat] : stats->GetStatTable()) {
        ids.insert(id);
        EXPECT_EQ(stat.id, id);
    }
    EXPECT_EQ(ids, ExpectedIds());
    EXPECT_EQ(stats->GetStatTable().size(), 69u);
    // Two builds, 69 registrations each, the first build's in table order.
    ASSERT_EQ(services.service->stats.size(), 138u);
    EXPECT_EQ(services.service->stats[0], std::make_pair(std::string("total_time_played"), 0));
    // Id 40 does not exist, so from here on position and id part: index 40 holds id 41, while
    // below the gap index and id are equal.
    EXPECT_EQ(services.service->stats[40], std::make_pair(std::string("won_career_events"), 41));

    // A statistic has both a name and a key, and the two may differ, as for 58 and 19 here. Code
    // that looks up a stored value by the name would miss these.
    const StatObject* combos = stats->FindStat(58);
    ASSERT_NE(combos, nullptr);
    EXPECT_EQ(combos->name, "number_of_x_10_combos");
    EXPECT_EQ(combos->key, "number_of_10_x_combos");
    EXPECT_EQ(stats->FindStat(19)->name, "most_purchased_pup");
    EXPECT_EQ(stats->FindStat(19)->key, "number_pup_purchases");
    EXPECT_EQ(stats->FindStat(55)->name, "number_of_classic_wrakk_wins_by_laps");
    EXPECT_EQ(stats->FindStat(61)->name, "number_of_classic_wrakk_wins_all_three_conditions");
    // This flag chooses how a recorded amount is stored: a cumulative statistic adds it, the
    // others keep the best value. RecordStatAddsOrKeepsTheBest shows both.
    EXPECT_FALSE(stats->FindStat(1)->cumulative);
    EXPECT_TRUE(stats->FindStat(0)->cumulative);
    EXPECT_EQ(stats->FindStat(40), nullptr);
}

TEST_F(StatsTest, TextsComeFromTheKeyUnlessTheStatisticHasNone) {
    const StatObject& peds = *stats->FindStat(8);
    EXPECT_EQ(Narrow(peds.displayName), "Peds killed");
    // The %0 marks the place where the value goes; a value of 2 turns this template into "2 peds"
    // in ATickerSentenceFillsTheTemplate.
    EXPECT_EQ(Narrow(peds.tickerTemplate), "%0 peds");
    // A missing display tag leaves the look-up's placeholder; a missing ticker tag leaves nothing.
    EXPECT_EQ(Narrow(stats->FindStat(9)->displayName), "[FE_STAT_IMPALE_PEDS]");
    EXPECT_TRUE(stats->FindStat(9)->tickerTemplate.empty());
    // Statistic 43 builds no texts although its tags exist.
    EXPECT_TRUE(stats->FindStat(43)->displayName.empty());
    EXPECT_TRUE(stats->FindStat(43)->tickerTemplate.empty());
}

// No fixture here, so nothing but the constructor's null service and an empty data object goes in.
// The same 69 statistics, and the achievements and challenges with them, have to come out, which
// means that registration with the platform must be skipped and not needed.
TEST(StatsWithoutService, TheTableBuildsWithoutAPlatform) {
    CGameStats stats(nullptr);
    stats.BuildStatTable(QV::CDataObject());
    EXPECT_EQ(stats.GetStatTable().size(), 69u);
    EXPECT_EQ(stats.GetAchievementCount(), 29u);
    EXPECT_EQ(stats.GetChallenges().size(), 17u);
}

// Statistic 4 is cumulative, so 5 and then 3 store 8. Statistic 1 keeps its best: against a stored
// 120 an amount of 100 changes nothing and 121 replaces it.
TEST_F(StatsTest, RecordStatAddsOrKeepsTheBest) {
    stats->RecordStat(4, 5);
    stats->RecordStat(4, 3);
    EXPECT_EQ(Value("cars_wrecked"), 8);

    Store("longest_session", 120);
    host.ClearRecords();
    stats->RecordStat(1, 100);
    EXPECT_EQ(Value("longest_session"), 120);
    stats->RecordStat(1, 121);
    EXPECT_EQ(Value("longest_session"), 121);

    // A best value given 0 stores nothing and informs nobody: the entry is not even made.
    Unlocks().clear();
    stats->RecordStat(64, 0);
    // A null path is the point of the check: reading the value would give no way to tell a missing
    // entry from a stored 0.
    EXPECT_EQ(Player().FindPath("stats.highest_career_node_unlocked"), nullptr);
    EXPECT_TRUE(Unlocks().empty());
}

// The four ways of writing a statistic are tried in turn, as each must refuse by itself. The
// forced flag of RecordStatByName does not get round the refusal, and the empty ticker list shows
// that nothing was announced either.
TEST_F(StatsTest, NothingIsRecordedWhileTheDataAreModifiedOrInModMode) {
    content.SetModMode(true);
    stats->RecordStat(4, 5);
    stats->RecordStatByName("peds_killed", 5000, true);
    stats->SetStatText("favourite_vehicle", "hatchet");
    stats->SetProfileStat(3, 9);
    EXPECT_EQ(Player().FindPath("stats.cars_wrecked"), nullptr);
    EXPECT_EQ(Player().FindPath("stats.peds_killed"), nullptr);
    EXPECT_EQ(Player().FindPath("stats.favourite_vehicle"), nullptr);
    EXPECT_EQ(Player().FindPath("stats.travelled_distance"), nullptr);
    EXPECT_TRUE(host.tickers.empty());
}

// Id 40 is a gap inside the range and 99 lies past its end. The second call with 40 adds no line,
// but 99 still gets its own, so what has been logged is remembered for each id and not once for
// all.
TEST_F(StatsTest, AnUnknownIdRecordsNothingAndIsLoggedOnce) {
    qv_test::LogCapture log;
    stats->RecordStat(40, 1);
    stats->RecordStat(40, 1);
    stats->RecordStat(99, 1);
    EXPECT_EQ(log.Count("RecordStat: unknown statistic id 40"), 1);
    EXPECT_EQ(log.Count("RecordStat: unknown statistic id 99"), 1);
    EXPECT_EQ(stats->FindStat(40), nullptr) << "the look-up made no blank record";
}

TEST_F(StatsTest, WithoutALocalProfileRecordsAreSkipped) {
    PlayerProfile::CPDManager empty;
    application.profileManager = &empty;
    stats->RecordStat(4, 1);
    stats->RecordStatByName("cars_wrecked", 1, false);
    stats->SetStatText("favourite_vehicle", "hatchet");
    // The manager is put back before the test ends because `empty` is a local: the application
    // belongs to the fixture and would otherwise be left with a pointer to a destroyed object.
    application.profileManager = &manager;
    EXPECT_EQ(Player().FindPath("stats.cars_wrecked"), nullptr);
}

// The last argument forces the value. Unforced, 200000 is stored and 150000 then leaves it alone;
// forced, 100 overwrites it although it is lower. The ticker count stays at 1 through all three
// calls, so the lower amounts announce nothing.
TEST_F(StatsTest, RecordByNameForcesABestAndABelowBestAmountStillChecksTheAchievements) {
    stats->RecordStatByName("highest_career_balance", 200000, false);
    EXPECT_EQ(Value("highest_career_balance"), 200000);
    ASSERT_EQ(host.tickers.size(), 1u) << "the challenge \"loaded\" reached its first level";
    stats->RecordStatByName("highest_career_balance", 150000, false);
    EXPECT_EQ(Value("highest_career_balance"), 200000);
    stats->RecordStatByName("highest_career_balance", 100, true);
    EXPECT_EQ(Value("highest_career_balance"), 100);
    EXPECT_EQ(host.tickers.size(), 1u);
    EXPECT_EQ(stats->FindChallenge(2)->GetProgress(), 100) << "forced: the challenge hears the stored value";

    // An amount below the best stores nothing, but the statistic's achievements are checked again.
    stats->RecordStatByName("highest_career_node_unlocked", 10, false);
    // Emptied between the two calls so that what the list holds afterwards was asked for by the
    // call with 5 alone.
    Unlocks().clear();
    stats->RecordStatByName("highest_career_node_unlocked", 5, false);
    EXPECT_EQ(Value("highest_career_node_unlocked"), 10);
    EXPECT_EQ(Unlocks(), (std::vector<int>{24, 25}));
}

// Statistics 5 and 69 both read the list "favourite_vehicle". Two calls must give a count of 2; if
// each statistic sharing the key counted the use, it would be 4. The entries are listed from 1 and
// hold a name and a count.
TEST_F(StatsTest, AFavouriteTextSharedByTwoStatisticsIsCountedOnce) {
    stats->SetStatText("favourite_vehicle", "hatchet");
    stats->SetStatText("favourite_vehicle", "hatchet");
    const QV::CDataObject* list = Player().FindPath("stats.favourite_vehicle");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GameStats_ReadStatList("favourite_vehicle").size(), 1u);
    EXPECT_EQ(Player().FindPath("stats.favourite_vehicle.[1].count")->GetInt(), 2);
    EXPECT_EQ(Player().FindPath("stats.favourite_vehicle.[1].name")->GetString(), "hatchet");
}

TEST_F(StatsTest, DurationAndDistanceTexts) {
    // Parts that are zero are left out, except when nothing else remains: 3600 is "1h" but 0 is
    // "0m". 90061 is 86400 + 3600 + 60 + 1, so a day, an hour and a minute, and the days form
    // drops the last second, just as it makes 59 seconds "0m". The second argument asks for
    // capitals.
    const struct {
        std::u16string text;
        const char* expected;
    } cases[] = {
        {FormatTimeDHM(0, false), "0m"},
        {FormatTimeDHM(59, false), "0m"},
        {FormatTimeDHM(3600, false), "1h"},
        {FormatTimeDHM(90061, true), "1D, 1H, 1M"},
        {FormatTimeDHM(90061, false), "1d, 1h, 1m"},
        {FormatTimeHMS(3600, false), "1h"},
        {FormatTimeHMS(61, false), "1m, 1s"},
        {FormatTimeHMS(0, true), "0S"},
        {FormatTimeHMS(3661, false), "1h, 1m, 1s"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(c.text), c.expected);

    // The unit comes from the settings and is set before each group, so neither depends on a
    // default. With 1 the kilometres become miles cut to whole numbers: 10 km is about 6.2 and
    // gives 6, 1 km is about 0.62 and gives 0.
    GameSetup_WriteS32(SettingKeys::preferred_speed_unit(), 1);
    EXPECT_EQ(Narrow(FormatDistance(10, false)), "6 miles");
    EXPECT_EQ(Narrow(FormatDistance(1, false)), "0 miles");
    EXPECT_EQ(Narrow(FormatDistance(10, true)), "6 MILES");
    GameSetup_WriteS32(SettingKeys::preferred_speed_unit(), 0);
    EXPECT_EQ(Narrow(FormatDistance(10, false)), "10 km");
    EXPECT_EQ(Narrow(FormatDistance(10, true)), "10 KM");
}

TEST_F(StatsTest, NameConverters) {
    EXPECT_EQ(Narrow(RouteDisplayName("Rustport_City$outskirts$race01")), "Outskirts Sprint");
    // Two parts in place of three, an unknown race and an empty name end in the same placeholder,
    // so callers get a text to show in each of these cases.
    EXPECT_EQ(Narrow(RouteDisplayName("a$b")), "NO_TEXT");
    EXPECT_EQ(Narrow(RouteDisplayName("Rustport_City$outskirts$race99")), "NO_TEXT");
    EXPECT_EQ(Narrow(RouteDisplayName("")), "NO_TEXT");
    EXPECT_EQ(Narrow(PowerupDisplayName("PUP_NITRO2")), "Nitro");
    EXPECT_EQ(Narrow(VehicleDisplayName("hatchet")), "HATCHET");
    // The difficulty converter also answers for a powerup's id, here in small letters.
    EXPECT_EQ(Narrow(DifficultyDisplayName("pup_nitro")), "Nitro");
    Store("cars_unlocked_only", 3);
    EXPECT_EQ(CarsUnlockedProgress(), "3/7");
}

// CollectTickerStats fills the candidates and each NextTickerText takes one away, whether or not
// it yields a sentence. The loop below ends only because of that.
TEST_F(StatsTest, TheTickerListsTheStatisticsWithATickerMaker) {
    stats->CollectTickerStats();
    const std::vector<std::int32_t> expected = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 25, 26};
    EXPECT_EQ(stats->GetTickerCandidateIds(), expected);
    // Every value is 0 here: each draw gives nothing and takes its candidate away.
    while (stats->GetTickerCandidateIds().size() > 1) EXPECT_TRUE(stats->NextTickerText().empty());
    // The id is read back, not assumed, so the test does not depend on the order of the draws.
    const std::int32_t last = stats->GetTickerCandidateIds()[0];
    Store(stats->FindStat(last)->key, 1);
    EXPECT_TRUE(stats->NextTickerText().empty()) << "a value of 1 gives no sentence";
    EXPECT_TRUE(stats->GetTickerCandidateIds().empty());
    // Drawing from an empty list is allowed and gives an empty text.
    EXPECT_TRUE(stats->NextTickerText().empty());
}

TEST_F(StatsTest, ATickerSentenceFillsTheTemplate) {
    Store("peds_killed", 2);
    StatObject& peds = *stats->FindStat(8);
    EXPECT_EQ(Narrow(peds.tickerMaker(peds)), "2 peds");
    // Drawing until the pedestrians come up.
    stats->CollectTickerStats();
    // The other values are 0 and give nothing, so the first sentence that turns up must be the one
    // for statistic 8. The loop also stops when the candidates run out, and the check after it
    // then fails instead of hanging.
    std::u16string sentence;
    while (!stats->GetTickerCandidateIds().empty() && sentence.empty()) sentence = stats->NextTickerText();
    EXPECT_EQ(Narrow(sentence), "2 peds");
}

TEST_F(StatsTest, TheFavouriteTickerPicksTheFirstOfTheHighestCounts) {
    StatObject& favourite = *stats->FindStat(5);
    // The maker itself has a sentence for an empty list, yet the draws on a fresh profile in the
    // test above give nothing. NextTickerText therefore has to weigh the value before it uses what
    // the maker says.
    EXPECT_EQ(Narrow(favourite.tickerMaker(favourite)), "No favourite yet");
    // hatchet and scalpel tie at 5 and dozer has 3. The tie goes to hatchet, which was recorded
    // before scalpel; a comparison with "greater or equal" would pick the later one.
    const std::pair<const char*, int> uses[] = {{"dozer", 3}, {"hatchet", 5}, {"scalpel", 5}};
    for (const auto& [car, count] : uses) {
        for (int i = 0; i < count; ++i) stats->SetStatText("favourite_vehicle", car);
    }
    EXPECT_EQ(Narrow(favourite.tickerMaker(favourite)), "Your favourite: HATCHET");
}

// Runs the row makers of the ids into one list of the menus' state; the rows' values as text.
class StatsRows : public StatsTest {
protected:
    std::vector<std::string> Rows(int first, int last, int* count) {
        QV::CLua* lua = ui.GetLuaContext();
        // The Lua state is shared with the menus, so the lock is taken before the stack is
        // touched. Declared first, it is also released last, after the table and the stack object
        // are gone.
        std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
        QV::CLuaStack stack(lua->GetLuaState());
        QV::CLuaTable list(stack);
        for (int id = first; id <= last; ++id) {
            // Ids without a statistic or without a row maker are passed over, so the number of
            // rows can be smaller than the range of ids; the count is read from the list for that
            // reason.
            if (StatObject* stat = stats->FindStat(id); stat && stat->rowMaker) stat->rowMaker(list, *stat);
        }
        *count = list.Count();
        std::vector<std::string> values;
        for (int i = 1; i <= *count; ++i) {
            QV::CLuaTable row(list[i]);
            QV::CLuaTableIterator value = row["value"];
            // A row's value may be a plain Lua string or a wide text held as user data, and both
            // are brought to the same narrow form for comparing.
            values.push_back(value.IsString() ? value.GetText() : Narrow(value.GetWideText()));
            EXPECT_TRUE(row["stat_group"].IsNumber());
        }
        return values;
    }
};

TEST_F(StatsRows, AFreshProfileGivesFortyRowsOfZeroesAndUnknowns) {
    int count = 0;
    const std::vector<std::string> values = Rows(0, 39, &count);
    // Must stop the test when it fails, as the lines below index up to 27. With 40 rows for ids 0
    // to 39 the index is also the id.
    ASSERT_EQ(count, 40);
    EXPECT_EQ(values[0], "0M") << "play time: the short minutes text";
    EXPECT_EQ(values[2], "0");
    EXPECT_EQ(values[5], "UNKNOWN");
    EXPECT_EQ(values[8], "0");
    EXPECT_EQ(values[19], "0") << "no purchases";
    EXPECT_EQ(values[23], "0/7");
    EXPECT_EQ(values[27], "UNKNOWN");
}

TEST_F(StatsRows, RowsFollowTheEntriesTheListHoldsAndCountDistinctEntries) {
    QV::CLua* lua = ui.GetLuaContext();
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    QV::CLuaStack stack(lua->GetLuaState());
    QV::CLuaTable list(stack);
    // Three plain numbers stand in the list first, so the row has to land at 4: a row maker
    // appends after what it finds and does not count rows of its own.
    for (int i = 1; i <= 3; ++i) list[i] = static_cast<qvS32>(i);
    StatObject& peds = *stats->FindStat(8);
    peds.rowMaker(list, peds);
    EXPECT_TRUE(list[4].IsTable());
    EXPECT_EQ(std::string(QV::CLuaTable(list[4])["text"].IsUserData() ? "wide" : "other"), "wide");

    StatObject& distinct = *stats->FindStat(69);
    QV::CLuaTable empty(stack);
    distinct.rowMaker(empty, distinct);
    EXPECT_EQ(empty.Count(), 0) << "no entries: no row";
    // Six uses of five cars: the second "a" raises a count but adds no entry, so the row shows 5.
    // A row maker that summed the counts would show 6.
    for (const char* car : {"a", "b", "c", "d", "e", "a"}) stats->SetStatText("favourite_vehicle", car);
    distinct.rowMaker(empty, distinct);
    ASSERT_EQ(empty.Count(), 1);
    EXPECT_EQ(QV::CLuaTable(empty[1])["value"].GetS32(), 5);
    EXPECT_EQ(GameStats_RowValue(distinct), 5);
}

// On saving, the values are sent for all 69 statistics, with 0 for those the profile has no entry
// for. The call naming another profile must send nothing.
TEST_F(StatsTest, SavingTheLocalProfileCopiesEveryStatisticToThePlatform) {
    Store("cars_wrecked", 4);
    Store("peds_killed", 12);
    services.service->sets.clear();
    stats->OnProfileSaving("someone_else");
    EXPECT_TRUE(services.service->sets.empty());
    std::string key = manager.FindActiveProfile(0)->GetKey();
    // The manager's key has capitals; passing it in small letters shows that the comparison
    // ignores case. The cast to unsigned char is needed because tolower is undefined for negative
    // char values.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    stats->OnProfileSaving(key.c_str());
    ASSERT_EQ(services.service->sets.size(), 69u);
    EXPECT_EQ(services.service->sets[0], std::make_pair(0, 0));
    EXPECT_EQ(services.service->sets[4], std::make_pair(4, 4));
    EXPECT_EQ(services.service->sets[8], std::make_pair(8, 12));
    EXPECT_EQ(services.service->sets.back(), std::make_pair(72, 0));
}

// The statistics are not called directly here: the manager's notice has to reach them as one of
// its listeners, which fails if they are not joined to this manager.
TEST_F(StatsTest, ThePlatformHearsOfASaveThroughTheManager) {
    Store("cars_wrecked", 4);
    services.service->sets.clear();
    manager.NotifyProfileSaving(manager.FindActiveProfile(0)->GetKey().c_str());
    EXPECT_EQ(services.service->sets.size(), 69u);
}

// The star may stand for no characters at all, so "abc*" matches "abc" itself. Without a star the
// whole name must be equal, and an empty pattern matches the empty name.
TEST(StatNames, PatternsMatchAPrefixAndPlainNamesOnlyThemselves) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"abc*", "abc", true}, {"abc*", "abcd", true}, {"abc*", "ab", false},
        {"abc", "abc", true},  {"abc", "abcd", false}, {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(CGameStats::StatNameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// The value replaces and is not added: 2 over a stored 4 gives 2, not 6, even though it is lower.
// A 0 is ignored and leaves the 4, so this call cannot be used to reset a statistic.
TEST_F(StatsTest, SetProfileStatReplacesAValueOfAKnownStatistic) {
    Store("travelled_distance", 4);
    stats->SetProfileStat(3, 0);
    EXPECT_EQ(Value("travelled_distance"), 4);
    stats->SetProfileStat(3, 2);
    EXPECT_EQ(Value("travelled_distance"), 2);
    // An unknown id must not leave a blank record in the table, which the next look-up would then
    // find.
    stats->SetProfileStat(99, 5);
    EXPECT_EQ(stats->FindStat(99), nullptr);
    EXPECT_EQ(stats->FindStatByPattern("travelled_distance")->id, 3);
    EXPECT_EQ(stats->FindStatByPattern("nothing"), nullptr);
}

}  // namespace
}  // namespace qv_stats_test
