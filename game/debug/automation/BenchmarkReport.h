// The benchmark report: what a benchmark run writes when its human finishes, a CSV file (a summary and
// one line per frame) and a workbook in the XML Spreadsheet 2003 format whose Summary sheet computes its
// averages with formulas over the Frames and VRAM sheets.
//
// The report is made from a plain record of the race (BenchmarkRaceData), so that the writers depend on
// nothing but the record and the configuration tree. Cell texts are XML-escaped and CSV fields holding a
// comma, a quote or a line break are quoted: a level, a car or a configuration text with "<", "&" or ","
// must not yield a file that does not open. Formulas carry their entities already and are written as they
// stand. File names keep the level and race inside the diagnostics folder: path separators, "..", and
// control characters in them become "_".
//
// Threads: main thread, at the finish; one call writes both files synchronously.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace QV {
class CDataObject;
}

// One race update of a benchmark run: the frame period and the first view's camera.
struct BenchmarkFrame {
    std::int32_t periodMs = 0;
    float position[3] = {};
    float forward[3] = {};
};

// What the report says of the race just driven.
struct BenchmarkRaceData {
    bool hasLevelRecord = false;
    std::string level;
    std::string race;
    float loadTime = 0.0f;              // wall seconds
    std::vector<std::string> vehicles;  // the players' vehicle names, in player order (no split halves)
    std::vector<BenchmarkFrame> frames;
    const QV::CDataObject* config = nullptr;  // the configuration store's tree, or null
    // The renderer's tracked GPU resources: name -> byte sizes (map order is name order).
    std::map<std::string, std::vector<std::uint64_t>> textures;
    std::map<std::string, std::vector<std::uint64_t>> buffers;
};

// The SpreadsheetML writer: each piece ends with a flushing line end.
class CBenchmarkSheetWriter {
public:
    explicit CBenchmarkSheetWriter(std::ostream& out) : m_out(out) {}
    void WriteWorkbookHeader();
    void BeginWorksheet(const std::string& name);
    void EndWorksheet();
    void BeginRow();
    void EndRow();
    // The text XML-escaped.
    void WriteStringCell(const std::string& text);
    void WriteNumberCell(double value);
    // The formula as it stands (its quotes and ampersands are already entities).
    void WriteFormulaCell(const std::string& formula);
    void WriteWorkbookEnd();

private:
    void Line(const std::string& text);
    std::ostream& m_out;
};

// The sheet-name prefix: the first 16 characters of the level and the last two of the race (the whole
// race name when shorter; empty texts without a level record).
std::string Benchmark_SheetPrefix(const BenchmarkRaceData& race);
// The report's path without extension: folder, "\" unless the folder is empty, "benchmarking", and with a
// level record "_" level "_" race, the names made safe for a file name.
std::string Benchmark_ReportBaseName(const std::string& folder, const BenchmarkRaceData& race);
// A text as one CSV field (quoted when it holds a comma, a quote or a line break).
std::string Benchmark_CsvField(const std::string& text);
// A number in the stream's default format (six significant digits).
std::string Benchmark_Number(double value);

void Benchmark_WriteCsv(std::ostream& out, const BenchmarkRaceData& race);
void Benchmark_WriteWorkbook(std::ostream& out, const BenchmarkRaceData& race);
// Creates the folder (with its parents) and writes "<base>.csv" then "<base>.xml"; a file that cannot be
// opened is skipped with a log line. True when both were written.
bool Benchmark_WriteReport(const std::string& folder, const BenchmarkRaceData& race);
