// The race's load timing table on the hand-driven clock: the module list, module and entry times, the
// overall figure, the every-time reset and the report.
#include "../../engine/system/time/time_FakeClock.h"
#include "current_race_double.h"

#include "game/core/race/CLoadTimingTable.h"

#include <string>

namespace {

using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;

// Checks CLoadTimingTable on a clock that moves only when a test advances it, so every expected
// time is exact. Time is added between a begin and an end, either for a whole module or for one of
// its entries, whose time also goes into the module. An entry count has to be set before entries
// are timed, because calls for an entry that does not exist are ignored. The results are read back
// through the module records, the overall progress figure and the text report, whose single lines
// the fixture cuts out.
class LoadTimingTest : public ClockTest {
protected:
    // The module's line of the report.
    static std::string Line(const std::string& report, const char* name) {
        // The leading newline ties the match to the start of a line, so a name that ends another
        // module's name is not taken for it.
        const std::size_t at = report.find(std::string("\n") + name + ": ");
        // The first line has no newline before it and is tested separately. A name that is not
        // found also yields the first line, since npos + 1 wraps to 0, and the comparison then
        // fails.
        const std::size_t begin = report.rfind(std::string(name) + ": ", 0) == 0 ? 0 : at + 1;
        return report.substr(begin, report.find('\n', begin) - begin);
    }
    CLoadTimingTable table;
};

TEST_F(LoadTimingTest, TheModulesKeepTheirOrder) {
    ASSERT_EQ(table.GetModuleCount(), 46u);
    const struct {
        int index;
        const char* name;
    } cases[] = {{0, "AudioEngine"},       {5, "TrackLoadLump"},     {13, "TrackLoadScript"}, {18, "TrackPedFiles"},
                 {19, "TrackLoadAccessories"}, {34, "GameRulesOnceMT"}, {35, "CollectiblesET"}, {45, "EveryTimeMT"}};
    for (const auto& c : cases) EXPECT_STREQ(table.GetModule(c.index)->name, c.name) << c.index;
    // Valid indices run from 0 to 45, so 46 is the first one outside.
    EXPECT_FALSE(table.GetModule(46));
    table.BeginModule(46);  // outside the table: nothing
    table.EndEntry(5, 0);   // no such entry: nothing
    EXPECT_EQ(table.GetProgress(), 0);
}

TEST_F(LoadTimingTest, ModulesAndEntriesAddUpTheirTimes) {
    table.BeginModule(kLoadTrackLump);
    FakeClock::AdvanceUs(2500);
    table.EndModule(kLoadTrackLump);
    // A second begin and end adds to the total instead of replacing it: 2500 + 500 = 3000.
    table.BeginModule(kLoadTrackLump);
    FakeClock::AdvanceUs(500);
    table.EndModule(kLoadTrackLump);
    const auto lump = table.GetModule(kLoadTrackLump);
    EXPECT_EQ(lump->total, 3000);
    EXPECT_EQ(lump->start, 0);
    EXPECT_TRUE(lump->done);
    EXPECT_EQ(lump->progress, 100) << "ended twice, still 100";

    table.SetEntryCount(kLoadTrackAccessories, 2);
    // Entry 1 is timed and entry 0 is left alone, which shows that entries need not be run in
    // order.
    table.BeginEntry(kLoadTrackAccessories, 1);
    FakeClock::AdvanceUs(700);
    table.EndEntry(kLoadTrackAccessories, 1);
    const auto accessories = table.GetModule(kLoadTrackAccessories);
    EXPECT_EQ(accessories->entries[1].total, 700);
    EXPECT_TRUE(accessories->entries[1].done);
    EXPECT_EQ(accessories->total, 700) << "an entry's time adds to its module";
    EXPECT_FALSE(accessories->done) << "the module's own flag is not touched";
}

TEST_F(LoadTimingTest, TheOverallFigureIsTheIntegerAverageOfTheModules) {
    table.SetEntryCount(kLoadTrackAccessories, 3);
    table.BeginEntry(kLoadTrackAccessories, 0);
    table.EndEntry(kLoadTrackAccessories, 0);
    // One of three entries is 33 percent, and 33 / 46 is 0 in integer division.
    EXPECT_EQ(table.GetProgress(), 33 / 46) << "one of three entries: 33 percent of one module";
    // These fifteen modules do not include TrackLoadAccessories, which is number 19. The sum is
    // 1500 + 33 = 1533, and 1533 / 46 gives 33.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) {
        table.BeginModule(i);
        table.EndModule(i);
    }
    EXPECT_EQ(table.GetProgress(), (15 * 100 + 33) / 46);
    // A module timed through entries ignores its own progress.
    table.BeginModule(kLoadTrackAccessories);
    // This sets the module's own progress to 100, but its entries still count as 33. Had the 100
    // been used, the figure would be 1600 / 46 = 34.
    table.EndModule(kLoadTrackAccessories);
    EXPECT_EQ(table.GetProgress(), (15 * 100 + 33) / 46);
}

TEST_F(LoadTimingTest, OnlyTheEveryTimeModulesAreReset) {
    for (int i = 0; i < 46; ++i) {
        table.BeginModule(i);
        FakeClock::AdvanceUs(1000);
        table.EndModule(i);
    }
    // The entry is begun and ended without moving the clock, so it is done with a total of 0 and
    // adds nothing to its module.
    table.SetEntryCount(kLoadEveryTimeMT, 2);
    table.BeginEntry(kLoadEveryTimeMT, 0);
    table.EndEntry(kLoadEveryTimeMT, 0);
    table.ResetEveryTimeModules();
    for (int i = 0; i < 46; ++i) {
        const auto m = table.GetModule(i);
        // Module 35, CollectiblesET, is the first one that is reset. Modules 0 to 34 keep their
        // flag, progress and time.
        const bool everyTime = i >= 35;
        EXPECT_EQ(m->done, !everyTime) << m->name;
        EXPECT_EQ(m->progress, everyTime ? 0 : 100) << m->name;
        EXPECT_EQ(m->total, everyTime ? 0 : 1000) << m->name;
    }
    const auto last = table.GetModule(kLoadEveryTimeMT);
    ASSERT_EQ(last->entries.size(), 2u) << "entries are kept";
    EXPECT_FALSE(last->entries[0].done);
    EXPECT_EQ(last->entries[0].total, 0);
}

TEST_F(LoadTimingTest, TheReportListsShortEntryListsAndSummarisesLongOnes) {
    table.BeginModule(kLoadTrackLump);
    // 1234567 microseconds are cut to 1234 whole milliseconds, so the report shows 1.234 and drops
    // the remaining 567.
    FakeClock::AdvanceUs(1234567);
    table.EndModule(kLoadTrackLump);
    table.SetEntryCount(kLoadTrackAccessories, 2);
    table.BeginEntry(kLoadTrackAccessories, 0);
    // Only entry 0 is timed. Entry 1 is never begun and still appears in the list, as a plain 0.
    FakeClock::AdvanceUs(2000);
    table.EndEntry(kLoadTrackAccessories, 0);
    table.SetEntryCount(kLoadEveryTimeMT, 60);
    for (std::size_t i = 0; i < 60; ++i) {
        table.BeginEntry(kLoadEveryTimeMT, i);
        // One slow entry in the middle makes the maximum differ from the first and last entries.
        // The total is 59 * 1000 + 9000 = 68000 microseconds, shown as 0.068.
        FakeClock::AdvanceUs(i == 17 ? 9000 : 1000);
        table.EndEntry(kLoadEveryTimeMT, i);
    }
    const std::string report = table.BuildReport();
    EXPECT_EQ(report.rfind("AudioEngine: 0\n", 0), 0u) << report;
    EXPECT_EQ(Line(report, "TrackLoadLump"), "TrackLoadLump: 1.234") << "whole milliseconds as seconds";
    EXPECT_EQ(Line(report, "TrackLoadAccessories"), "TrackLoadAccessories: 0.002  {0.002, 0, }");
    EXPECT_EQ(Line(report, "EveryTimeMT"), "EveryTimeMT: 0.068  {60 entries, max time: 0.009}");
    // Each module takes one line, however many entries it has.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 46);
}

TEST_F(LoadTimingTest, AScopeTimesTheCurrentRacesTable) {
    struct TimedRace : core_test::CurrentRaceDouble {
        TimedRace() : CurrentRaceDouble(0, false) {}
        CLoadTimingTable* GetLoadTimingTable() const override { return table; }
        CLoadTimingTable* table = nullptr;
    };
    { LoadTimingScope none(kLoadTrackIntros); }  // no race: nothing to time
    TimedRace race;
    race.table = &table;
    {
        // The scope is given just the module and finds the table through the current race. The
        // module ends when the scope is destroyed, so the checks come after the block.
        LoadTimingScope scope(kLoadTrackIntros);
        FakeClock::AdvanceUs(4000);
    }
    EXPECT_EQ(table.GetModule(kLoadTrackIntros)->total, 4000);
    EXPECT_TRUE(table.GetModule(kLoadTrackIntros)->done);
}

}  // namespace
