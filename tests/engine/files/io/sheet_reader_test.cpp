// The sheet reader: the tree it builds, its cursor and its typed cell readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/sheets/qv_XmlSheet.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_WStringPool.h"
#include "files_test_support.h"

namespace sheet_reader_test {

// Writes small XML workbooks to a temporary folder, loads them with qv_Sheet_Load and checks what
// the qv_Sheet functions report. A test passes its worksheets to the fixture's Load, which wraps
// them in the head below and keeps the result in book. Reads take the cell under the workbook's
// cursor and step it along the row, so an expected value depends on the reads, seeks and row steps
// before it. Skipping of empty cells is a setting made without naming a workbook, so the fixture
// clears it around each test.
const char kHead[] =
    "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
    "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n";

// The text goes into the markup as it stands, so a caller has to escape characters such as <
// first. The ss prefix is the one declared in kHead.
std::string Cell(const std::string& text) { return "<Cell><Data ss:Type=\"String\">" + text + "</Data></Cell>"; }

class SheetReader : public ::testing::Test {
protected:
    // The string pool has to be up before a load, because a workbook takes memory from it. If the
    // ASSERT fails, gtest skips the test body but still runs TearDown, which then frees a null
    // book.
    void SetUp() override {
        qv_File_Init();
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        qv_Sheet_ClearSkipEmptyCells();
    }
    void TearDown() override {
        qv_Sheet_Free(book);
        qv_Sheet_ClearSkipEmptyCells();
    }
    // Loads kHead + body + "</Workbook>".
    qvWorkbook* Load(const std::string& body) {
        // The same file is overwritten by a later Load in the same test. It is opened as "sheet"
        // without an extension, and the reader finds sheet.xml.
        qv_files_test::WriteBytes(folder / "sheet.xml", kHead + body + "</Workbook>\n");
        // The old workbook is freed while book still points at it; after the assignment below
        // nothing could reach it. A failed load leaves book null, which the next free accepts.
        qv_Sheet_Free(book);
        book = qv_Sheet_Load((folder / "sheet").c_str());
        return book;
    }
    // Joins the result and the buffer in one string so that one comparison checks both. A failed
    // read that empties the buffer gives "false:", and one that leaves it alone gives
    // "false:unchanged".
    std::string ReadText() {
        char buffer[64] = "unchanged";
        return qv_Sheet_ReadCellText(book, buffer, sizeof buffer) ? buffer : std::string("false:") + buffer;
    }
    // The -1 start values can't be mistaken for a result: real positions count from 1, and 0, 0
    // stands for no current cell.
    std::pair<int, int> Position() {
        int column = -1;
        int row = -1;
        qv_Sheet_GetPosition(book, &column, &row);
        return {column, row};
    }

    qv_files_test::TempFolder folder;
    qvWorkbook* book = nullptr;
};

// The row holds a single cell marked as column 3, so columns 1 and 2 have to appear as empty cells
// in front of it. Without them "x" would be read as column 1.
TEST_F(SheetReader, CellIndexFillsSkippedColumnsWithEmptyCells) {
    const std::string body =
        "<Worksheet ss:Name=\"Data\"><Table ss:ExpandedColumnCount=\"3\" ss:ExpandedRowCount=\"2\">"
        "<Row><Cell ss:Index=\"3\"><Data>x</Data></Cell></Row>"
        "<Row>" + Cell("next") + "</Row></Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(1, 1));
    EXPECT_EQ(ReadText(), "false:");  // an empty cell: false, and the cursor moves on
    EXPECT_EQ(Position(), std::make_pair(2, 1));
    EXPECT_EQ(ReadText(), "false:");
    EXPECT_EQ(ReadText(), "x");
    EXPECT_EQ(ReadText(), "false:unchanged");  // past the row's end: no cell
    // The wrapping step stays within the row: it goes back to column 1 of row 1, not on to "next"
    // in the second row.
    EXPECT_TRUE(qv_Sheet_NextCell(book, true));
    EXPECT_EQ(Position(), std::make_pair(1, 1));

    // Set before the reload, because the cursor's starting cell is chosen under this setting: it
    // is now column 3 instead of column 1.
    qv_Sheet_SetSkipEmptyCells();
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(3, 1));
    EXPECT_EQ(ReadText(), "x");
    EXPECT_TRUE(qv_Sheet_NextCell(book, true));  // wraps over the empty cells to column 3
    EXPECT_EQ(Position(), std::make_pair(3, 1));
}

// The three rows are numbered 2, 3 and 4: the first gives its index and the others count on from
// it, also for the row without cells.
TEST_F(SheetReader, RowsWithoutUsableCellsArePassedOver) {
    const std::string body =
        "<Worksheet><Table>"
        "<Row ss:Index=\"2\"><Cell/><Cell><Data/></Cell></Row>"  // cells, none with text
        "<Row></Row>"                                             // no cells at all
        "<Row>" + Cell("last") + "</Row></Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(1, 2));
    EXPECT_TRUE(qv_Sheet_NextRow(book, false));
    EXPECT_EQ(Position(), std::make_pair(1, 4));  // the row without cells is skipped; indexes run on
    // Row 4 is the last, so a step without wrap fails there, and the wrapping step after it starts
    // over at row 2.
    EXPECT_FALSE(qv_Sheet_NextRow(book, false));
    EXPECT_TRUE(qv_Sheet_NextRow(book, true));  // wrap: from the first row again
    EXPECT_EQ(Position(), std::make_pair(1, 2));

    // With skipping on, a row whose cells are all empty is as unusable as one without cells, so
    // the cursor starts at row 4.
    qv_Sheet_SetSkipEmptyCells();
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(1, 4));
    EXPECT_EQ(ReadText(), "last");
}

// Seek takes a row's place in the table, while GetPosition reports the row's own index. The second
// row has ss:Index 10, so Seek(2, 2) ends at position (2, 10). An argument of -1 keeps that
// coordinate.
TEST_F(SheetReader, SeekMovesByRowPositionWithinTheCounts) {
    const std::string body =
        "<Worksheet><Table ss:ExpandedColumnCount=\"2\" ss:ExpandedRowCount=\"3\">"
        "<Row>" + Cell("a1") + Cell("b1") + "</Row>"
        "<Row ss:Index=\"10\">" + Cell("a2") + Cell("b2") + "</Row>"
        "<Row>" + Cell("a3") + "</Row></Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    int columns = 0;
    int rows = 0;
    qv_Sheet_GetSize(book, &columns, &rows);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 3);
    qv_Sheet_GetSize(book, nullptr, nullptr);

    EXPECT_TRUE(qv_Sheet_Seek(book, 2, 2));
    EXPECT_EQ(Position(), std::make_pair(2, 10));
    EXPECT_FALSE(qv_Sheet_Seek(book, 1, 4));  // beyond ExpandedRowCount: nothing moves
    EXPECT_EQ(Position(), std::make_pair(2, 10));
    EXPECT_FALSE(qv_Sheet_Seek(book, 3, -1));  // beyond ExpandedColumnCount
    EXPECT_TRUE(qv_Sheet_Seek(book, 1, -1));
    EXPECT_EQ(Position(), std::make_pair(1, 10));
    EXPECT_TRUE(qv_Sheet_Seek(book, -1, 1));
    EXPECT_EQ(Position(), std::make_pair(1, 1));
    // Both numbers lie within the table's counts, so this one fails for lack of a cell, not for
    // the range.
    EXPECT_FALSE(qv_Sheet_Seek(book, 2, 3));  // row 3 has one cell
    EXPECT_FALSE(qv_Sheet_Seek(book, 1, 0));  // row 0: no current row
    EXPECT_EQ(Position(), std::make_pair(0, 0));
    // With no current row there is no column for -1 to keep. The wrapping NextRow below brings the
    // cursor back to the first row.
    EXPECT_FALSE(qv_Sheet_Seek(book, -1, 1));
    EXPECT_TRUE(qv_Sheet_NextRow(book, true));
    // The argument picks a column in the current row: 2 in the first row gives "b1".
    EXPECT_TRUE(qv_Sheet_SeekRow(book, 2));
    EXPECT_EQ(ReadText(), "b1");
}

// Each read moves on one cell, so the calls below have to follow the order of the cells in body.
TEST_F(SheetReader, TypedReadersScanTheirFormats) {
    const std::string body =
        "<Worksheet><Table ss:ExpandedColumnCount=\"9\" ss:ExpandedRowCount=\"3\">"
        "<Row>" + Cell("1.5") + Cell("-7") + Cell("4000000000") + Cell("ff") + Cell("-300") + Cell("258") +
        Cell("0") + Cell("2") + Cell("abc") + "</Row>"
        "<Row>" + Cell("255") + Cell("0") + Cell("51") + Cell("255") + Cell("1") + Cell("2") + Cell("3") +
        Cell("4") + "</Row>"
        "<Row>" + Cell("1") + Cell("2") + "<Cell/>" + Cell("9") + "</Row>"
        "</Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    float f = 0.0f;
    EXPECT_TRUE(qv_Sheet_ReadCellFloat(book, &f));
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_EQ(qv_Sheet_GetCellInt(book), -7);
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a signed scan could not
    // return it.
    EXPECT_EQ(qv_Sheet_GetCellUInt(book), 4000000000u);
    std::uint32_t hex = 0;
    EXPECT_TRUE(qv_Sheet_ReadCellHex(book, &hex));
    EXPECT_EQ(hex, 0xFFu);
    EXPECT_EQ(qv_Sheet_GetCellShort(book), -300);
    EXPECT_EQ(qv_Sheet_GetCellByte(book), 2);  // the low byte of 258
    bool flag = true;
    EXPECT_TRUE(qv_Sheet_ReadCellBool(book, &flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(qv_Sheet_GetCellBool(book));
    // 77 shows which failures write: the text "abc" leaves it, while the missing cell after it
    // stores 0.
    std::int32_t kept = 77;
    EXPECT_FALSE(qv_Sheet_ReadCellInt(book, &kept));  // "abc": not a number, output unchanged
    EXPECT_EQ(kept, 77);
    EXPECT_FALSE(qv_Sheet_ReadCellInt(book, &kept));  // past the end: 0
    EXPECT_EQ(kept, 0);
    flag = true;
    EXPECT_FALSE(qv_Sheet_ReadCellBool(book, &flag));  // the bool reader leaves its output
    EXPECT_TRUE(flag);
    EXPECT_FALSE(qv_Sheet_GetCellBool(book));

    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    float colour[4] = {};
    // The colour takes four cells (255, 0, 51, 255), which leaves the cursor on the cell "1" for
    // the packed read. Each value is scaled by about 1/255, so 51 becomes about 0.2.
    EXPECT_TRUE(qv_Sheet_ReadCellColour(book, colour));
    EXPECT_FLOAT_EQ(colour[0], 255 * 0.003921569f);
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    EXPECT_FLOAT_EQ(colour[2], 51 * 0.003921569f);
    std::uint32_t packed = 0;
    EXPECT_TRUE(qv_Sheet_ReadCellPackedRGB(book, &packed));
    EXPECT_EQ(packed, 0xFF010203u);
    EXPECT_TRUE(qv_Sheet_Seek(book, 1, -1));
    // The same four cells packed: the fourth goes to the top byte, then the first three in order,
    // giving FF, FF, 00, 33.
    EXPECT_TRUE(qv_Sheet_ReadCellPackedRGBA(book, &packed));
    EXPECT_EQ(packed, 0xFFFF0033u);

    // Several cells stop at the first failure, leaving later outputs as they were.
    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    std::int32_t a = -1, b = -1, c = -1, d = -1;
    EXPECT_FALSE(qv_Sheet_ReadCellInts4(book, &a, &b, &c, &d));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(d, -1);
    // The failing read has already stepped over the empty third cell, so the next read finds 9.
    EXPECT_EQ(qv_Sheet_GetCellInt(book), 9);
}

TEST_F(SheetReader, MultiCellReadersStopAtTheFirstFailure) {
    const std::string body =
        "<Worksheet><Table ss:ExpandedColumnCount=\"4\" ss:ExpandedRowCount=\"4\">"
        "<Row>" + Cell("1.5") + Cell("2.5") + "</Row>"
        "<Row>" + Cell("7") + Cell("abc") + Cell("9") + "</Row>"
        "<Row>" + Cell("4000000000") + Cell("1") + Cell("2") + Cell("x") + "</Row>"
        "<Row>" + Cell("257") + Cell("-1") + "<Cell/>" + Cell("t") + "</Row>"
        "</Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);
    // Two cells left for three floats: two stored, the third read finds no cell (0), a fourth untouched.
    float a = -1, b = -1, c = -1, d = -1;
    EXPECT_FALSE(qv_Sheet_ReadCellFloats4(book, &a, &b, &c, &d));
    EXPECT_FLOAT_EQ(a, 1.5f);
    EXPECT_FLOAT_EQ(b, 2.5f);
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(d, -1.0f);

    // A text that is not a number fails the read, keeps the output and still moves the cursor on.
    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    // "abc" ends the read after i, so k never gets the 9, and the single read below picks it up.
    std::int32_t i = -1, j = -1, k = -1;
    EXPECT_FALSE(qv_Sheet_ReadCellInts3(book, &i, &j, &k));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(j, -1);
    EXPECT_EQ(k, -1);
    EXPECT_EQ(qv_Sheet_GetCellInt(book), 9);

    // The other spellings name the same readers.
    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    std::uint32_t u = 0, v = 0, w = 0;
    EXPECT_TRUE(qv_Sheet_ReadCellUints3(book, &u, &v, &w));
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(qv_Sheet_GetCellUint(book), 0u);  // "x"

    // Bytes keep the low byte; the text reader gives the cell's own text (null without one).
    ASSERT_TRUE(qv_Sheet_NextRow(book, false));
    // 257 is 0x101 and keeps 1; -1 is all one bits and keeps 255.
    std::uint8_t x = 0, y = 0;
    EXPECT_TRUE(qv_Sheet_ReadCellBytes2(book, &x, &y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(qv_Sheet_GetCellText(book), nullptr);  // the empty cell, passed
    ASSERT_NE(qv_Sheet_GetCellText(book), nullptr);
    EXPECT_EQ(qv_Sheet_GetCellText(book), nullptr);  // past the end

    // The setting also acts on a workbook that is already loaded: after "-1" in column 2 the
    // cursor passes the empty column 3 and stops at 4.
    qv_Sheet_SkipEmptyCellsOn();
    ASSERT_TRUE(qv_Sheet_Seek(book, 2, 4));
    EXPECT_EQ(ReadText(), "-1");
    EXPECT_EQ(Position(), std::make_pair(4, 4));  // the empty cell is stepped over
    qv_Sheet_SkipEmptyCellsOff();
}

// Cells hold row times 10 plus column, so 21 can only come from the third row's second number. A
// mixed-up row or column would show in the value.
TEST_F(SheetReader, MatrixReadsFourRowsFromTheStartingColumn) {
    std::string rows;
    for (int r = 0; r < 4; ++r) {
        rows += "<Row><Cell><Data>x</Data></Cell>";
        for (int c = 0; c < 3; ++c) rows += Cell(std::to_string(r * 10 + c));
        rows += "</Row>";
    }
    ASSERT_NE(Load("<Worksheet><Table ss:ExpandedColumnCount=\"4\" ss:ExpandedRowCount=\"4\">" + rows +
                   "</Table></Worksheet>"),
              nullptr);
    // Passes the "x" in column 1. The matrix read then has to begin at column 2 in all four rows,
    // or it would meet an "x".
    ASSERT_TRUE(qv_Sheet_SkipCell(book));
    float matrix[4][3] = {};
    EXPECT_TRUE(qv_Sheet_ReadCellMatrix(book, matrix));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(matrix[r][c], static_cast<float>(r * 10 + c));
}

// Element names match without their prefix, and "worksheet" in lower case counts too. The nameless
// sheet is counted while <Other> is not, which makes three.
TEST_F(SheetReader, WorksheetsNamesAndRowNumbersAcrossThem) {
    const std::string body =
        "<worksheet ss:Name=\"First\"><Table><Row ss:Index=\"5\">" + Cell("a") + "</Row></Table></worksheet>"
        "<x:Worksheet xmlns:x=\"u\" ss:Name=\"Second&amp;\"><table><Row>" + Cell("hidden") + "</Row></table>"
        "<Table><Row>" + Cell("b") + "</Row></Table></x:Worksheet>"
        "<Worksheet><Table/></Worksheet>"
        "<Other><Table><Row>" + Cell("not a sheet") + "</Row></Table></Other>";
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(qv_Sheet_GetSheetCount(book), 3);
    ASSERT_NE(qv_Sheet_GetSheetName(book, 1), nullptr);
    EXPECT_EQ(*qv_Sheet_GetSheetName(book, 1), u"Second&amp;");  // attribute values as written
    EXPECT_EQ(qv_Sheet_GetSheetName(book, 2), nullptr);
    EXPECT_EQ(qv_Sheet_GetSheetName(book, 3), nullptr);
    EXPECT_EQ(qv_Sheet_GetSheetName(book, -1), nullptr);

    EXPECT_EQ(Position(), std::make_pair(1, 5));
    EXPECT_TRUE(qv_Sheet_SelectSheet(book, "second&AMP;"));
    EXPECT_TRUE(qv_Sheet_NextRow(book, true));
    EXPECT_EQ(Position(), std::make_pair(1, 6));  // numbered on from the first worksheet
    EXPECT_EQ(ReadText(), "b");                    // "table" in lower case is no table
    const std::u16string first = u"FIRST";
    EXPECT_TRUE(qv_Sheet_SelectSheetW(book, &first));
    // Selecting a worksheet already puts the cursor on its first cell, so "a" is read without a
    // row step.
    EXPECT_EQ(ReadText(), "a");
    EXPECT_FALSE(qv_Sheet_SelectSheet(book, "Third"));
    EXPECT_FALSE(qv_Sheet_SelectSheet(book, ""));  // a worksheet without a name never matches
}

TEST_F(SheetReader, DataTextsEmptyOrWithMarkup) {
    const std::string body =
        "<Worksheet><Table><Row>"
        "<Cell><Data></Data></Cell>"
        "<Cell><Data/></Cell>"
        "<Cell><ss:Data>it's a &lt;b&gt; \"quote\"</ss:Data></Cell>"
        "<Cell><Data>" + std::string(1500, 'z') + "</Data></Cell>"
        "</Row></Table></Worksheet>";
    qv_Sheet_SetSkipEmptyCells();
    ASSERT_NE(Load(body), nullptr);
    EXPECT_EQ(Position(), std::make_pair(1, 1));  // an empty text is text: not skipped
    EXPECT_EQ(ReadText(), "");
    EXPECT_EQ(Position(), std::make_pair(3, 1));  // the empty-element data tag left the cell empty
    std::u16string* text = qv_Sheet_ReadCellTextPtr(book);
    ASSERT_NE(text, nullptr);
    // Entities in a cell's text are decoded, unlike those in the worksheet name, which stays
    // "Second&amp;".
    EXPECT_EQ(*text, u"it's a <b> \"quote\"");
    EXPECT_EQ(qv_Sheet_ReadCellTextPtr(book)->size(), 1024u);  // the first 1024 characters
    EXPECT_EQ(qv_Sheet_ReadCellTextPtr(book), nullptr);
}

TEST_F(SheetReader, FreeingReleasesEverythingAndBadInputGivesNullOrEmpty) {
    const std::string body = "<Worksheet ss:Name=\"S\"><Table><Row>" + Cell("a") + Cell("b") + "</Row></Table></Worksheet>";
    ASSERT_NE(Load(body), nullptr);  // the first load also fills the file layer's folder cache
    qv_Sheet_Free(book);
    book = nullptr;
    const int pool = qv_WString_PoolIndex();
    const int in_use = qv_MemPool_GetInUse(pool);
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    ASSERT_NE(Load(body), nullptr);
    // Shows that a workbook does draw on the pool; without it the equal counts after the free
    // would prove nothing.
    EXPECT_GT(qv_MemPool_GetInUse(pool), in_use);
    qv_Sheet_Free(book);
    book = nullptr;
    EXPECT_EQ(qv_MemPool_GetInUse(pool), in_use);
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
    qv_Sheet_Free(nullptr);

    EXPECT_EQ(qv_Sheet_Load((folder / "missing").c_str()), nullptr);
    // Well-formed XML without worksheets still gives a workbook, just one with no sheets and no
    // current cell; null is for a file that isn't there.
    ASSERT_NE(Load("<NoSheets/>"), nullptr);
    EXPECT_EQ(qv_Sheet_GetSheetCount(book), 0);
    EXPECT_FALSE(qv_Sheet_NextRow(book, true));
    std::int32_t value = 5;
    EXPECT_FALSE(qv_Sheet_ReadCellInt(book, &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Position(), std::make_pair(0, 0));

    // Has to exist before the load, since the message is logged while the file is read.
    qv_files_test::LogCapture log;
    // The far cell is dropped without filling the columns up to it, and the reader goes on with
    // the next cell of the row.
    ASSERT_NE(Load("<Worksheet><Table><Row><Cell ss:Index=\"999999999\"/>" + Cell("kept") + "</Row></Table></Worksheet>"),
              nullptr);
    EXPECT_EQ(ReadText(), "kept");
    EXPECT_NE(log.Lines().find("XML spreadsheet: cells beyond column 16384 left out"), std::string::npos);
}

}  // namespace sheet_reader_test
