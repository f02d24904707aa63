// The SAX spreadsheet reader: what the handler builds and how the workbook's cursors move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/sheets/qv_XmlSheet.h"
#include "engine/files/sheets/qv_XmlSheetWorkbook.h"
#include "engine/files/qv_FilesState.h"
#include "engine/system/text/qv_WStringPool.h"
#include "files_test_support.h"
#include "sheet_TestSheets.h"

namespace sheet_workbook_test {

using qv_sheet_test::WorkbookXml;

std::string Utf8(const QV::XMLWString& text) { return std::string(text.begin(), text.end()); }

std::vector<std::string> Cells(const QV::XMLSSRow& row) {
    std::vector<std::string> texts;
    for (const auto& cell : row.cells) texts.push_back(Utf8(cell));
    return texts;
}

void LoadText(QV::XMLSSWorkbook& workbook, const std::string& xml) {
    ASSERT_EQ(workbook.LoadMemory(xml.data(), xml.size()), 0);
}

TEST(SheetWorkbook, HandlerBuildsWorksheetsRowsAndCellsByColumn) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" xmlns:ss=\"urn:x\">\n"
        "<Worksheet ss:Name=\"First\" ss:Name=\"ignored twin\"><Table ss:ExpandedColumnCount=\"4\" "
        "ss:ExpandedRowCount=\"3\">\n"
        "<Row><Cell ss:Index=\"3\"><Data>x</Data></Cell></Row>\n"
        "<Row ss:Index=\"7\"><Cell><ss:Data>a<B>b</B>c</ss:Data></Cell><Cell><Data></Data></Cell><Cell/></Row>\n"
        "<Row/>\n"
        "</Table></Worksheet>\n"
        "<Worksheet><Table><Row><Cell><Data>it's &amp; \"fine\"</Data></Cell></Row></Table></Worksheet>\n"
        "<Row><Cell><Data>outside</Data></Cell></Row>\n"
        "</Workbook>";
    QV::XMLSSWorkbook workbook;
    qv_files_test::LogCapture log;
    LoadText(workbook, xml);
    EXPECT_NE(log.Lines().find("XML: FATAL ERROR: duplicate attribute"), std::string::npos);
    // The parse stops at the duplicate attribute, before that worksheet begins.
    EXPECT_TRUE(workbook.worksheets.empty());

    std::string fixed = xml;
    fixed.erase(fixed.find(" ss:Name=\"ignored twin\""), std::string(" ss:Name=\"ignored twin\"").size());
    QV::XMLSSWorkbook good;
    LoadText(good, fixed);
    ASSERT_EQ(good.worksheets.size(), 2u);
    const QV::XMLSSWorksheet& first = good.worksheets[0];
    EXPECT_EQ(Utf8(first.name), "First");
    EXPECT_EQ(first.column_count, 4);
    EXPECT_EQ(first.row_count, 3);
    ASSERT_EQ(first.rows.size(), 3u);
    EXPECT_EQ(Cells(first.rows[0]), (std::vector<std::string>{"", "", "x"}));
    EXPECT_EQ(Cells(first.rows[1]), (std::vector<std::string>{"abc", "", ""}));  // nested text collected
    EXPECT_TRUE(first.rows[2].cells.empty());
    const QV::XMLSSWorksheet& second = good.worksheets[1];
    EXPECT_EQ(Utf8(second.name), "");
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_EQ(Cells(second.rows[0]), (std::vector<std::string>{"it's & \"fine\""}));

    // Loading again appends.
    LoadText(good, fixed);
    EXPECT_EQ(good.worksheets.size(), 4u);
}

TEST(SheetWorkbook, HostileCellIndexIsLeftOut) {
    QV::XMLSSWorkbook workbook;
    qv_files_test::LogCapture log;
    LoadText(workbook, "<Workbook xmlns:ss=\"s\"><Worksheet><Table><Row>"
                       "<Cell><Data>a</Data></Cell><Cell ss:Index=\"2000000000\"><Data>far</Data></Cell>"
                       "<Cell><Data>b</Data></Cell><Cell ss:Index=\"16384\"/><Cell ss:Index=\"1\"/>"
                       "<Cell ss:Index=\"16384\"/></Row></Table></Worksheet></Workbook>");
    ASSERT_EQ(workbook.worksheets.size(), 1u);
    ASSERT_EQ(workbook.worksheets[0].rows.size(), 1u);
    // Going back with a small index and forward again must not grow the row past the limit either.
    const auto& cells = workbook.worksheets[0].rows[0].cells;
    ASSERT_EQ(cells.size(), 16385u - 1);
    EXPECT_EQ(Utf8(cells[0]), "a");
    EXPECT_EQ(Utf8(cells[1]), "b");
    EXPECT_EQ(log.Lines(), "XML spreadsheet: cells beyond column 16384 left out ()\n");
}

// Both readers place cells alike and stop at the worksheet's declared last column.
TEST(SheetWorkbook, BothReadersCapCellsAtTheDeclaredColumnCount) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"s\"><Worksheet ss:Name=\"S\">"
        "<Table ss:ExpandedColumnCount=\"3\"><Row><Cell><Data>a</Data></Cell>"
        "<Cell ss:Index=\"2000000000\"><Data>far</Data></Cell><Cell ss:Index=\"3\"><Data>c</Data></Cell>"
        "<Cell><Data>beyond</Data></Cell></Row></Table></Worksheet></Workbook>\n";
    qv_File_Init();
    qv_files_test::TempFolder folder;
    qv_files_test::WriteBytes(folder / "capped.xml", xml);
    qv_files_test::LogCapture log;

    QV::XMLSSWorkbook workbook;
    LoadText(workbook, xml);
    ASSERT_EQ(workbook.worksheets.size(), 1u);
    ASSERT_EQ(workbook.worksheets[0].rows.size(), 1u);
    EXPECT_EQ(Cells(workbook.worksheets[0].rows[0]), (std::vector<std::string>{"a", "", "c"}));

    ASSERT_EQ(qv_WString_PoolInit(), 0);
    qvWorkbook* sheet = qv_Sheet_Load((folder / "capped").c_str());
    ASSERT_NE(sheet, nullptr);
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        const std::u16string* text = qv_Sheet_GetCellText(sheet);
        texts.push_back(text ? Utf8(QV::XMLWString(text->begin(), text->end())) : "<none>");
    }
    qv_Sheet_Free(sheet);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "<none>", "c", "<none>"}));
    EXPECT_EQ(log.Count("XML spreadsheet: cells beyond column 3 left out"), 2);
}

// Rows that each name a far cell index: the cell budget stops them, in both readers; row numbers run on
// from the largest int without wrapping.
TEST(SheetWorkbook, BothReadersKeepAWorksheetWithinItsCellBudget) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"s\"><Worksheet><Table>";
    for (int row = 0; row < 10; ++row) xml += "<Row><Cell ss:Index=\"300\"><Data>x</Data></Cell></Row>";
    xml += "<Row ss:Index=\"2147483647\"><Cell><Data>last</Data></Cell></Row><Row><Cell><Data>after</Data></Cell></Row>";
    xml += "</Table></Worksheet></Workbook>\n";
    qv_File_Init();
    qv_files_test::TempFolder folder;
    qv_files_test::WriteBytes(folder / "budget.xml", xml);
    qv_files_test::LogCapture log;
    qv_Sheet_SetCellBudget(1000);  // three rows of 300 fit, the fourth does not

    QV::XMLSSWorkbook workbook;
    LoadText(workbook, xml);
    ASSERT_EQ(workbook.worksheets.size(), 1u);
    std::size_t cells = 0;
    for (const QV::XMLSSRow& row : workbook.worksheets[0].rows) cells += row.cells.size();
    EXPECT_EQ(cells, 902u);  // the budget refuses what would pass it; the small rows after still fit

    ASSERT_EQ(qv_WString_PoolInit(), 0);
    qvWorkbook* sheet = qv_Sheet_Load((folder / "budget").c_str());
    ASSERT_NE(sheet, nullptr);
    std::vector<int> rows;
    do {
        int column = 0;
        int row = 0;
        qv_Sheet_GetPosition(sheet, &column, &row);
        rows.push_back(row);
    } while (qv_Sheet_NextRow(sheet, false));
    qv_Sheet_Free(sheet);
    qv_Files_ResetState();
    // Rows 4 to 10 lost their cells and are passed over; the row after the largest int stays there.
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 2147483647, 2147483647}));
    EXPECT_EQ(log.Count("a workbook holds more than 1000 cells"), 2);
}

// The cells the document reader made, all worksheets together.
std::size_t DocumentReaderCells(const std::string& path) {
    qvWorkbook* sheet = qv_Sheet_Load(path.c_str());
    EXPECT_NE(sheet, nullptr);
    std::size_t cells = 0;
    for (const qvWorksheet* w = sheet ? sheet->first : nullptr; w; w = w->next)
        for (const qvSheetRow* row = w->first_row; row; row = row->next)
            for (const qvSheetCell* cell = row->first_cell; cell; cell = cell->next) ++cells;
    qv_Sheet_Free(sheet);
    return cells;
}

// The budget belongs to the workbook: the same rows spread over four worksheets stop where one worksheet
// would, in both readers. And the document reader, which keeps the whole document besides, makes no more
// cells than the document's size backs, whatever the budget.
TEST(SheetWorkbook, TheBudgetIsTheWorkbooksAndTheDocumentReaderStaysNearItsSize) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"s\">";
    for (int sheet = 0; sheet < 4; ++sheet) {
        xml += "<Worksheet><Table>";
        for (int row = 0; row < 3; ++row) xml += "<Row><Cell ss:Index=\"300\"><Data>x</Data></Cell></Row>";
        xml += "</Table></Worksheet>";
    }
    xml += "</Workbook>\n";
    std::string wide = "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"s\"><Worksheet><Table>";
    for (int row = 0; row < 100; ++row) wide += "<Row><Cell ss:Index=\"16384\"><Data>x</Data></Cell></Row>";
    wide += "</Table></Worksheet></Workbook>\n";
    qv_File_Init();
    qv_files_test::TempFolder folder;
    qv_files_test::WriteBytes(folder / "four.xml", xml);
    qv_files_test::WriteBytes(folder / "wide.xml", wide);
    qv_files_test::LogCapture log;
    ASSERT_EQ(qv_WString_PoolInit(), 0);

    qv_Sheet_SetCellBudget(1000);
    QV::XMLSSWorkbook workbook;
    LoadText(workbook, xml);
    std::size_t cells = 0;
    for (const QV::XMLSSWorksheet& sheet : workbook.worksheets)
        for (const QV::XMLSSRow& row : sheet.rows) cells += row.cells.size();
    EXPECT_EQ(cells, 900u);
    EXPECT_EQ(DocumentReaderCells(folder / "four"), 900u);
    qv_Files_ResetState();

    // 1.6 million cells asked for by a few kilobytes: the budget alone would allow a million.
    const std::size_t made = DocumentReaderCells(folder / "wide");
    EXPECT_GT(made, 0u);
    EXPECT_LE(made, static_cast<std::size_t>(kQvSheetCellsPerCharacter) * wide.size());
}

TEST(SheetWorkbook, CursorsMoveByPosition) {
    QV::XMLSSWorkbook workbook;
    LoadText(workbook, WorkbookXml({{{"A1", "B1"}, {"A2", "B2", "C2"}, {}}}));
    int column = -1;
    int row = -1;
    const QV::XMLWString* text = nullptr;
    workbook.GetPosition(column, row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);
    ASSERT_TRUE(workbook.GetCell(text));
    EXPECT_EQ(Utf8(*text), "A1");

    EXPECT_TRUE(workbook.NextCell(false));
    EXPECT_FALSE(workbook.NextCell(false));  // past the row's last cell
    EXPECT_FALSE(workbook.GetCell(text));
    EXPECT_EQ(text, nullptr);
    workbook.GetPosition(column, row);
    EXPECT_EQ(column, 0);
    EXPECT_TRUE(workbook.NextCell(true));
    EXPECT_TRUE(workbook.GetCell(text));
    EXPECT_EQ(Utf8(*text), "A1");

    EXPECT_TRUE(workbook.Seek(3, 2));
    EXPECT_TRUE(workbook.GetCell(text));
    EXPECT_EQ(Utf8(*text), "C2");
    EXPECT_TRUE(workbook.Seek(1, 0));  // row 0 keeps the current row
    EXPECT_EQ(Utf8(*(workbook.GetCell(text), text)), "A2");
    EXPECT_TRUE(workbook.Seek(0, 1));  // column 0 keeps the current cell's position
    EXPECT_EQ(Utf8(*(workbook.GetCell(text), text)), "A1");
    EXPECT_FALSE(workbook.Seek(3, 1));  // past the row's last cell
    EXPECT_FALSE(workbook.Seek(0, 2));  // no current cell to keep
    EXPECT_FALSE(workbook.Seek(1, 5));  // beyond the rows: nothing moves
    workbook.GetPosition(column, row);
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(workbook.Seek(1, 4));  // one past the last row: no current row
    workbook.GetPosition(column, row);
    EXPECT_EQ(row, 0);
    EXPECT_FALSE(workbook.NextRow(true));  // already past the last row
    EXPECT_FALSE(workbook.NextCell(true));

    workbook.Rewind();
    EXPECT_TRUE(workbook.NextRow(false));
    EXPECT_TRUE(workbook.NextRow(false));  // the row without cells is still a row
    EXPECT_FALSE(workbook.NextCell(true));
    EXPECT_FALSE(workbook.NextRow(false));
    EXPECT_FALSE(workbook.SelectCell(0));

    workbook.Rewind();
    EXPECT_TRUE(workbook.SelectCell(1));
    EXPECT_FALSE(workbook.SelectCell(2));
    EXPECT_FALSE(workbook.SelectCell(-1));

    QV::XMLSSWorkbook empty;
    EXPECT_FALSE(empty.NextRow(true));
    EXPECT_FALSE(empty.Seek(1, 1));
    empty.GetPosition(column, row);
    EXPECT_EQ(column + row, 0);
}

TEST(SheetWorkbook, SelectCellMovesWithinTheRowOrToJustPastItsEnd) {
    QV::XMLSSWorkbook workbook;
    LoadText(workbook, WorkbookXml({{{"A", "", "C"}}}));
    const QV::XMLWString* text = nullptr;
    EXPECT_TRUE(workbook.SelectCell(2));
    ASSERT_TRUE(workbook.GetCell(text));
    EXPECT_EQ(Utf8(*text), "C");
    EXPECT_TRUE(workbook.SelectCell(1)) << "an empty cell is a cell";
    ASSERT_TRUE(workbook.GetCell(text));
    EXPECT_EQ(Utf8(*text), "");
    EXPECT_FALSE(workbook.SelectCell(4));
    EXPECT_FALSE(workbook.SelectCell(-1));
    ASSERT_TRUE(workbook.GetCell(text)) << "nothing moved";
    EXPECT_EQ(Utf8(*text), "");
    EXPECT_FALSE(workbook.SelectCell(3));
    EXPECT_FALSE(workbook.GetCell(text)) << "just past the last cell";
    EXPECT_FALSE(workbook.SelectCell(4));
    EXPECT_FALSE(workbook.GetCell(text));
    EXPECT_FALSE(workbook.NextRow(false));  // no current row now
    for (int column : {-1, 0, 1, 3}) EXPECT_FALSE(workbook.SelectCell(column)) << column;
}

TEST(SheetWorkbook, LoadFileGoesThroughTheFileLayer) {
    qv_File_Init();
    qv_files_test::TempFolder folder;
    qv_files_test::WriteBytes(folder / "lang/menu.xml", WorkbookXml({{{"TAG", "", "Text"}}}));
    QV::XMLSSWorkbook workbook;
    EXPECT_EQ(workbook.LoadFile(QV::XMLPath((folder.Path() + "\\LANG\\MENU.XML").c_str())), 0);
    ASSERT_EQ(workbook.worksheets.size(), 1u);
    EXPECT_EQ(Cells(workbook.worksheets[0].rows[0]), (std::vector<std::string>{"TAG", "", "Text"}));
    QV::XMLSSWorkbook missing;
    EXPECT_EQ(missing.LoadFile(QV::XMLPath((folder / "none.xml").c_str())), 20);
    EXPECT_TRUE(missing.worksheets.empty());
}

}  // namespace sheet_workbook_test
