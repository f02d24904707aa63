// XML spreadsheets: a 50,000-cell sheet (5,000 rows of 10 cells, as the game's tables are written)
// loaded and walked cell by cell through the sheet reader (document reader tree) and through the SAX
// workbook, against a pugixml DOM load and walk of the same file. Every side counts the cells with
// text and adds up their lengths; the counts are checked against what was written before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/qv_BenchCheck.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/sheets/qv_XmlSheet.h"
#include "engine/files/sheets/qv_XmlSheetWorkbook.h"
#include "engine/system/text/qv_WStringPool.h"

#if defined(QV_HAVE_PUGIXML)
#include <pugixml.hpp>
#endif

namespace {

constexpr int kBenchSheetRows = 5000;
constexpr int kBenchSheetColumns = 10;

struct SheetTally {
    long cells = 0;
    long characters = 0;
    bool operator==(const SheetTally& other) const { return cells == other.cells && characters == other.characters; }
};

struct SheetFile {
    std::string folder;
    std::string path;
    SheetTally written;
    SheetFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_sheets_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        path = folder + "/table.xml";
        std::string xml =
            "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
            "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Worksheet ss:Name=\"Stats\">\n"
            "<Table ss:ExpandedColumnCount=\"10\" ss:ExpandedRowCount=\"5000\">\n";
        char cell[64];
        for (int row = 0; row < kBenchSheetRows; ++row) {
            xml += "<Row>";
            for (int column = 0; column < kBenchSheetColumns; ++column) {
                const int length = column == 0 ? std::snprintf(cell, sizeof cell, "CAR_%05d", row)
                                               : std::snprintf(cell, sizeof cell, "%d.%d", row * column, column);
                xml += "<Cell><Data ss:Type=\"String\">";
                xml += cell;
                xml += "</Data></Cell>";
                ++written.cells;
                written.characters += length;
            }
            xml += "</Row>\n";
        }
        xml += "</Table>\n</Worksheet>\n</Workbook>\n";
        std::ofstream(path, std::ios::binary) << xml;
        qv_File_Init();
        qv_WString_PoolInit();
    }
    ~SheetFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const SheetFile& TheSheet() {
    static const SheetFile file;
    return file;
}

SheetTally SheetReaderPass(const char* path) {
    SheetTally tally;
    qvWorkbook* book = qv_Sheet_Load(path);
    if (!book) return tally;
    do {
        while (const std::u16string* text = qv_Sheet_GetCellText(book)) {
            ++tally.cells;
            tally.characters += static_cast<long>(text->size());
        }
    } while (qv_Sheet_NextRow(book, false));
    qv_Sheet_Free(book);
    return tally;
}

SheetTally WorkbookPass(const std::string& path) {
    SheetTally tally;
    QV::XMLSSWorkbook book;
    if (book.LoadFile(QV::XMLPath(path.c_str())) != 0) return tally;
    for (const QV::XMLSSWorksheet& sheet : book.worksheets)
        for (const QV::XMLSSRow& row : sheet.rows)
            for (const QV::XMLWString& text : row.cells) {
                if (text.empty()) continue;
                ++tally.cells;
                tally.characters += static_cast<long>(text.size());
            }
    return tally;
}

void Run(benchmark::State& state, SheetTally (*pass)(const SheetFile&)) {
    const SheetFile& file = TheSheet();
    // Twice before timing: no side's first touch of fresh memory, nor its heap's growth, is timed.
    SheetTally last = pass(file);
    last = pass(file);
    for (auto _ : state) {
        last = pass(file);
        benchmark::DoNotOptimize(last.cells);
    }
    QV_BENCH_CHECK(last == file.written, "the cells read differ from the cells written");
    state.SetItemsProcessed(state.iterations() * file.written.cells);
}

// Two engine readers (the sheet reader over the document tree, and the SAX workbook), each compared with
// the same pugixml pass.
void BM_SheetTree_Engine(benchmark::State& state) {
    Run(state, [](const SheetFile& file) { return SheetReaderPass(file.path.c_str()); });
}
BENCHMARK(BM_SheetTree_Engine)->Unit(benchmark::kMillisecond);

void BM_SheetSax_Engine(benchmark::State& state) {
    Run(state, [](const SheetFile& file) { return WorkbookPass(file.path); });
}
BENCHMARK(BM_SheetSax_Engine)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_PUGIXML)
SheetTally PugixmlPass(const SheetFile& file) {
    SheetTally tally;
    pugi::xml_document dom;
    if (!dom.load_file(file.path.c_str())) return tally;
    const pugi::xml_node table = dom.child("Workbook").child("Worksheet").child("Table");
    for (pugi::xml_node row = table.child("Row"); row; row = row.next_sibling("Row"))
        for (pugi::xml_node cell = row.child("Cell"); cell; cell = cell.next_sibling("Cell")) {
            const pugi::xml_text text = cell.child("Data").text();
            if (text.empty()) continue;
            ++tally.cells;
            tally.characters += static_cast<long>(std::char_traits<char>::length(text.get()));
        }
    return tally;
}

void BM_SheetTree_Pugixml(benchmark::State& state) { Run(state, PugixmlPass); }
BENCHMARK(BM_SheetTree_Pugixml)->Unit(benchmark::kMillisecond);

void BM_SheetSax_Pugixml(benchmark::State& state) { Run(state, PugixmlPass); }
BENCHMARK(BM_SheetSax_Pugixml)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
