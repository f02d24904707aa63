// The car statistics and tier tables read from their spreadsheets, and the statistics reaching a car's
// characteristics when its structure loads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/files/sheet_TestSheets.h"
#include "engine/system/text/qv_WStringPool.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/car/CarDataTables.h"
#include "structure_TestSupport.h"

namespace {

using qv_sheet_test::SheetRow;
using qv_structure_test::StructureTest;

// Each test writes its spreadsheet to disk, loads it by path and checks the parsed lists or the
// characteristics of a structure loaded afterwards. Tables are locals of the test body, so they
// are destroyed before TearDown shuts the string pool down.
class CarDataTablesTest : public StructureTest {
protected:
    // The spreadsheet reader keeps its texts in the engine's string pool.
    void SetUp() override {
        StructureTest::SetUp();
        ASSERT_EQ(qv_WString_PoolInit(), 0);
    }
    // The base fixture goes first, so whatever it releases can still use the string pool.
    void TearDown() override {
        StructureTest::TearDown();
        qv_WString_PoolShutdown();
    }
    // Writes a workbook with one sheet and returns its full path. Callers pass c_str() of the
    // returned temporary, which lives until the end of the load call, so a loader must not keep
    // the pointer.
    std::string Sheet(const std::string& name, const std::vector<SheetRow>& rows) {
        WriteFile(name + ".xml", qv_sheet_test::WorkbookXml({rows}));
        return Folder() + name + ".xml";
    }
    using Lists = std::vector<CarDataTables::TierList>;
};

TEST_F(CarDataTablesTest, StatsRowsNeedAllFourNumbersAndTheSecondIsTheFirstMultiplier) {
    CarDataTables tables;
    // Column 0 is the name and the numbers come from columns 1, 3, 5 and 7; the 9s in the
    // Hatchback row sit in the skipped columns and must not show up. Its 2, 3, 4, 5 become {3, 2,
    // 4, 5}, the first two changing places.
    tables.LoadCarStats(Sheet("Car_Stats",
                              {
                                  {"Hatchback", "2", "9", "3", "9", "4", "9", "5"},
                                  {"Short", "2", "3", "4", "5"},
                                  {"Gappy", "2", "", "3", "", "4", "", "5"},
                                  {"", "1", "1", "1", "1", "1", "1", "1"},
                                  {"Coupe", "1", "0", "1", "0", "1", "0", "1"},
                                  {"COUPE", "6", "0", "7", "0", "8", "0", "9"},
                              })
                            .c_str());
    CarDataTables::Stats stats{};
    ASSERT_TRUE(tables.FindCarStats("hatchback", &stats));
    EXPECT_EQ(stats, (CarDataTables::Stats{3.0f, 2.0f, 4.0f, 5.0f}));
    EXPECT_FALSE(tables.FindCarStats("short", &stats)) << "columns 6 and 8 missing";
    EXPECT_TRUE(tables.FindCarStats("GAPPY", &stats)) << "the skipped columns are never read";
    ASSERT_TRUE(tables.FindCarStats("Coupe", &stats));
    EXPECT_EQ(stats, (CarDataTables::Stats{7.0f, 6.0f, 8.0f, 9.0f})) << "the later row of the same name";
    // Hatchback, Gappy and Coupe: the short row and the nameless row add nothing, and both Coupe
    // rows share one entry because names ignore case.
    EXPECT_EQ(tables.GetStats().size(), 3u);
    // A file that is not there leaves the table as it was.
    tables.LoadCarStats((Folder() + "missing.xml").c_str());
    EXPECT_EQ(tables.GetStats().size(), 3u);
}

TEST_F(CarDataTablesTest, TierRowsEndAtARepeatAndEmptyNameColumnsAddLists) {
    CarDataTables tables;
    tables.LoadCarTiers(Sheet("Car_Tiers",
                              {
                                  {"tier", "Hatchback", "", "", "Coupe", "Hatchback", "Van"},
                                  {"1", "10", "11", "12", "", "20", "5"},
                                  {"2", "", "21", "", "", "", ""},
                                  {"3", "30", "31", "", "7", "", "8"},
                                  {"3", "40", "41", "", "", "", "9"},
                                  {"4", "50", "51", "", "9", "", ""},
                              })
                            .c_str());
    // Three tier rows: the repeated 3 ends them.
    EXPECT_EQ(tables.GetTiers().at("HATCHBACK"), (Lists{{20}})) << "a later column of the same car starts again";
    // Gaps before the first number count as 0, which keeps the 7 at its tier's index 2. The 9
    // under tier 4 lies past the repeated row and is not read.
    EXPECT_EQ(tables.GetTiers().at("COUPE"), (Lists{{0, 0, 7}}));
    EXPECT_EQ(tables.GetTiers().at("VAN"), (Lists{{5}})) << "the first gap after a number ends the list";
    // Filled with 9s so that the zeros expected below must have been written by the call.
    std::int32_t out[5] = {9, 9, 9, 9, 9};
    EXPECT_TRUE(tables.GetCarTierColumn("coupe", 0, out));
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 5), (std::vector<std::int32_t>{0, 0, 7, 0, 0}));
    // An unknown car still overwrites the output: the 7 left by the coupe has to be gone.
    EXPECT_FALSE(tables.GetCarTierColumn("truck", 0, out));
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 5), (std::vector<std::int32_t>(5, 0)));
    // The arguments are list index, then tier index, both from zero: tier 2 is the row labelled 3.
    EXPECT_EQ(tables.GetCarTierValue("coupe", 0, 2), 7);
    EXPECT_EQ(tables.GetCarTierValue("coupe", 0, 3), 0) << "beyond the list";
    EXPECT_EQ(tables.GetCarTierValue("truck", 0, 0), 0);

    // A car's column followed by two empty-name columns makes three lists; a list index beyond them
    // takes the last.
    CarDataTables lists;
    lists.LoadCarTiers(Sheet("Lists",
                             {
                                 {"x", "", "Hatchback", "", ""},
                                 {"1", "99", "10", "11", "12"},
                                 {"2", "99", "20", "21", "22"},
                             })
                           .c_str());
    EXPECT_EQ(lists.GetTiers().at("HATCHBACK"), (Lists{{10, 20}, {11, 21}, {12, 22}}));
    EXPECT_EQ(lists.GetTiers().size(), 1u) << "an empty-name column before any car is ignored";
    // List 5 falls back to the last one, {12, 22}, and tier 1 of that is 22.
    EXPECT_EQ(lists.GetCarTierValue("Hatchback", 5, 1), 22);
    EXPECT_EQ(lists.GetCarTierValue("Hatchback", 1, 0), 11);
}

// The sheet's row is racer while the ROOT element is named car, so the lookup does not go by the
// ROOT name. The table must be the current one before Load, since the values are filled in while
// the structure loads.
TEST_F(CarDataTablesTest, TheStructureTakesTheCarsStatisticsForValuesItDoesNotSetItself) {
    CarDataTables tables;
    tables.LoadCarStats(Sheet("Car_Stats", {{"racer", "2", "", "3", "", "4", "", "5"}}).c_str());
    ASSERT_EQ(CarDataTables::Current(), &tables);
    ASSERT_EQ(Load("<ROOT name='car'><CHARACTERISTICS>CVehicleCharacteristics:Set_Offence(0.5)"
                   "</CHARACTERISTICS></ROOT>"),
              0);
    const CVehicleCharacteristics& own = *Structure().characteristics;
    EXPECT_EQ(own.DefenceAgainstCars, 3.0f);
    EXPECT_EQ(own.DefenceGeneral, 2.0f);
    // The row offers 4 here, but the script's Set_Offence(0.5) wins.
    EXPECT_EQ(own.Offence, 0.5f) << "its own value is kept";
    EXPECT_EQ(own.ValueFactor, 5.0f);
}

// The table is current but has no rows, so the fallback is 1, which leaves a multiplier neutral,
// rather than 0.
TEST_F(CarDataTablesTest, ACarTheTableDoesNotKnowTakesOneForEachUnsetValue) {
    CarDataTables tables;
    ASSERT_EQ(Load("<ROOT name='car'><CHARACTERISTICS></CHARACTERISTICS></ROOT>"), 0);
    const CVehicleCharacteristics& own = *Structure().characteristics;
    EXPECT_EQ(own.DefenceAgainstCars, 1.0f);
    EXPECT_EQ(own.ValueFactor, 1.0f);
}

}  // namespace
