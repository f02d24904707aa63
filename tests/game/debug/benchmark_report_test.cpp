// The benchmark report: the CSV file's timing lines and rows, the workbook's sheets, formulas and Config
// walk, escaping, and the report's files in the diagnostics folder.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/debug/automation/BenchmarkReport.h"
#include "support/temp_folder.h"

namespace {

// Fills a race whose frames differ only in their period. Position x is 1.5 and forward z is -1 in
// each, and the row test expects 0 in the other components, so it relies on a new frame's
// defaults. An empty list leaves a race without frames.
BenchmarkRaceData Race(std::initializer_list<std::int32_t> periods) {
    BenchmarkRaceData race;
    race.hasLevelRecord = true;
    race.level = "aardvark";
    race.race = "dev";
    race.loadTime = 2.5f;
    race.vehicles = {"hatchet", "Vanguard_R"};
    for (std::int32_t period : periods) {
        BenchmarkFrame frame;
        frame.periodMs = period;
        frame.position[0] = 1.5f;
        frame.forward[2] = -1.0f;
        race.frames.push_back(frame);
    }
    return race;
}

std::string Csv(const BenchmarkRaceData& race) {
    std::ostringstream out;
    Benchmark_WriteCsv(out, race);
    return out.str();
}

std::string Workbook(const BenchmarkRaceData& race) {
    std::ostringstream out;
    Benchmark_WriteWorkbook(out, race);
    return out.str();
}

constexpr const char* kColumns = "Period (ms), FPS,,PosX,PosY,PosZ,,ForwardX,ForwardY,ForwardZ\n";

TEST(BenchmarkCsv, WithoutFramesOnlyTheHeaderLines) {
    // A colon follows each vehicle, the last one included. With no frames to time, the column
    // header comes straight after the Vehicles line.
    EXPECT_EQ(Csv(Race({})), std::string("Level,aardvark:dev, 2.5\nVehicles,hatchet:Vanguard_R:\n") + kColumns);
}

TEST(BenchmarkCsv, TimingLinesSkipTheFirstTwoFramesAndSplitAtFiveSeconds) {
    struct Case {
        std::vector<std::int32_t> periods;
        std::string timing;
    };
    // The rate is counted frames times 1000 over their summed periods: 20 + 20 + 10 ms is 50 ms
    // for three frames, so 60. In the second case 125 frames of 40 ms fill 5000 ms and the other
    // 75 go to the second line, both at 25. With nothing left to count, no timing line is written
    // at all.
    const Case cases[] = {
        // The first two never count; the rest all lie in the first five seconds.
        {{1000, 1000, 20, 20, 10}, "First 5secs,60\n"},
        // 40 ms frames: the running total passes 4999 after 125 of them.
        {std::vector<std::int32_t>(2 + 200, 40), "First 5secs,25\n5secs on,25\n"},
        // Zero periods are not counted.
        {{5, 5, 0, 0, 50}, "First 5secs,20\n"},
        {{5, 5, 0}, ""},
    };
    for (const Case& c : cases) {
        BenchmarkRaceData race = Race({});
        for (std::int32_t period : c.periods) race.frames.push_back({period, {}, {}});
        const std::string csv = Csv(race);
        // Cuts out exactly what stands between the Vehicles line and the column header, so a stray
        // or missing line fails too.
        const std::size_t from = csv.find('\n', csv.find("Vehicles")) + 1;
        EXPECT_EQ(csv.substr(from, csv.find("Period (ms)") - from), c.timing);
    }
}

TEST(BenchmarkCsv, EveryFrameHasARowAndPeriodZeroHasFpsZero) {
    const std::string csv = Csv(Race({0, 20, 40}));
    // The rows must follow the header directly, starting with the first two frames that the timing
    // lines leave out. FPS is 1000 over the period, 50 for 20 ms, and a zero period gives 0
    // instead of a division.
    EXPECT_NE(csv.find(std::string(kColumns) + "0,0,,1.5,0,0,,0,0,-1\n20,50,,1.5,0,0,,0,0,-1\n40,25,,"), std::string::npos);
}

TEST(BenchmarkCsv, FieldsWithCommasOrQuotesAreQuoted) {
    BenchmarkRaceData race = Race({});
    race.vehicles = {"a,b", "say \"hi\""};
    // Each name is quoted on its own, with the colons outside the quotes and inner quotes doubled.
    EXPECT_NE(Csv(race).find("Vehicles,\"a,b\":\"say \"\"hi\"\"\":\n"), std::string::npos);
    EXPECT_EQ(Benchmark_CsvField("plain"), "plain");
}

TEST(BenchmarkWorkbook, SheetsAreNamedFromLevelAndRaceAndTheSummaryCountsFrames) {
    // Two 16 ms frames, each 62.5 FPS: only the second has 16 ms before it, which the cumulative
    // check below looks for.
    const std::string xml = Workbook(Race({16, 16}));
    // The prefix is the level followed by the race without its first letter: "aardvark" and "dev"
    // give "aardvarkev". The formulas refer to sheets by this prefix, so both must change
    // together.
    EXPECT_EQ(Benchmark_SheetPrefix(Race({})), "aardvarkev");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n", 0), 0u);
    for (const char* sheet : {"aardvarkevSummary", "aardvarkevFrames", "aardvarkevConfig", "aardvarkevVRAM_Tex", "aardvarkevVRAM_Buf"})
        EXPECT_NE(xml.find(std::string("  <Worksheet ss:Name=\"") + sheet + "\">\n"), std::string::npos) << sheet;
    EXPECT_EQ(xml.find("Memory\""), std::string::npos) << "no Memory sheet is written";
    // A bare C in these formulas is R1C1 notation for the formula cell's own column, so moving the
    // cell changes which column it counts.
    EXPECT_NE(xml.find("<Row ss:AutoFitHeight=\"0\">\n<Cell><Data ss:Type=\"String\">nFrames</Data></Cell>\n"
                       "<Cell ss:Formula=\"=COUNT(aardvarkevFrames!C)\"><Data ss:Type=\"Number\"/></Cell>\n"
                       "<Cell ss:Formula=\"=COUNTIF(aardvarkevFrames!C, &quot;&lt;5000&quot;)\">"),
              std::string::npos);
    EXPECT_NE(xml.find("=SUM(aardvarkevVRAM_Tex!C)"), std::string::npos);
    // The cumulative period is that of the frames before.
    EXPECT_NE(xml.find("<Cell><Data ss:Type=\"Number\">16</Data></Cell>\n<Cell><Data ss:Type=\"Number\">62.5</Data></Cell>\n"
                       "<Cell><Data ss:Type=\"Number\">16</Data></Cell>\n"),
              std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 12), "</Workbook>\n");
}

TEST(BenchmarkWorkbook, ConfigWalksTheTreeByNameWithDottedPaths) {
    QV::CDataObject config;
    // The paths are created out of name order, so the order checks below can't pass on creation
    // order.
    config.FindPath("video.width", true)->SetInt(1920);
    config.FindPath("audio.on", true)->SetBool(true);
    config.FindPath("video.name", true)->SetText("a<b&c");
    BenchmarkRaceData race = Race({});
    // The race holds only a pointer, so the config has to outlive the workbook call.
    race.config = &config;
    const std::string xml = Workbook(race);
    const std::size_t audio = xml.find(">audio.on<");
    const std::size_t name = xml.find(">video.name<");
    const std::size_t width = xml.find(">video.width<");
    ASSERT_NE(audio, std::string::npos);
    EXPECT_LT(audio, name);
    EXPECT_LT(name, width);
    // A bool is written as a String cell, while the integer below gets a Number cell.
    EXPECT_NE(xml.find(">audio.on</Data></Cell>\n<Cell><Data ss:Type=\"String\">true</Data>"), std::string::npos);
    EXPECT_NE(xml.find("a&lt;b&amp;c"), std::string::npos) << "cell texts are escaped";
    EXPECT_NE(xml.find(">video.width</Data></Cell>\n<Cell><Data ss:Type=\"Number\">1920</Data>"), std::string::npos);
}

TEST(BenchmarkReportFiles, WritesBothFilesIntoTheFolderWithSafeNames) {
    qv_test::TempFolder folder;
    BenchmarkRaceData race = Race({16});
    race.level = "../up";
    race.race = "a/b";
    // The test doesn't create this nested folder itself; the later checks need the write to
    // succeed, hence the assert.
    ASSERT_TRUE(Benchmark_WriteReport(folder.Path() + "/DIAGNOSTICS/_run", race));
    // Both dots and the slashes turn into underscores, so "../up" becomes "___up" after the
    // joining underscore.
    EXPECT_EQ(Benchmark_ReportBaseName("F", race), "F\\benchmarking____up_a_b");
    EXPECT_TRUE(std::filesystem::exists(folder.path / "DIAGNOSTICS/_run/benchmarking____up_a_b.csv"));
    EXPECT_TRUE(std::filesystem::exists(folder.path / "DIAGNOSTICS/_run/benchmarking____up_a_b.xml"));
    race.hasLevelRecord = false;
    // Without a level record the level and race are left out of the name, and an empty folder adds
    // no separator.
    EXPECT_EQ(Benchmark_ReportBaseName("", race), "benchmarking");
}

}  // namespace
