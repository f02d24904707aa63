// QV::XmlSheetLayout: where rows and cells of an XML spreadsheet go, shared by the two spreadsheet
// readers (the sheet reader over the document reader, and the SAX workbook).
//
// A row is numbered by its "ss:Index", or one more than the row before it (the count runs on across
// worksheets). A cell goes to the column its "ss:Index" names, or to the next one; the columns an index
// skips are filled with empty cells, so a cell's place in its row is its column.
//
// Limits keep hostile indexes from making millions of empty cells: a worksheet's last column is its
// table's "ss:ExpandedColumnCount" when that is given (and at most kQvSheetMaxColumn), kQvSheetMaxColumn
// otherwise; a cell beyond it, or one that would give its row more cells than that, is left out. A
// workbook (one load) holds at most kQvSheetCellBudget cells in all its worksheets together
// (qv_Sheet_SetCellBudget changes it), empty ones included, however its rows are indexed; a reader may
// lower that for one load (LimitCells), as the document reader does to keep its cells in proportion to
// the document's size.
// Each limit is reported once per load with the file's path. Row numbers stop at the largest int.
#pragma once

#include <string>

inline constexpr int kQvSheetMaxColumn = 16384;
inline constexpr long long kQvSheetCellBudget = 1 << 20;
// The cells the document reader makes for each character of its document, at most: dense sheets spend
// a score of characters a cell, so only indexes that skip far columns come near it.
inline constexpr long long kQvSheetCellsPerCharacter = 4;

// Sets the cells a workbook may hold (at least 1); the default is kQvSheetCellBudget.
void qv_Sheet_SetCellBudget(long long cells);
long long qv_Sheet_GetCellBudget();

namespace QV {

class XmlSheetLayout {
public:
    explicit XmlSheetLayout(std::string path = std::string()) : m_path(std::move(path)) {}
    // The path that reports name.
    void SetPath(std::string path) { m_path = std::move(path); }

    // A worksheet's table begins with its declared column count (0 when none is declared).
    void BeginTable(int expanded_columns);
    // This load holds at most `cells` cells (the budget still applies when it is lower).
    void LimitCells(long long cells) { m_cell_limit = cells; }
    // A row begins: its number, from the index when one is given (index null otherwise).
    int BeginRow(const int* index);
    // A cell of the current row: its column and the count of empty cells to put before it. False when
    // it lies beyond the worksheet's last column: the cell is left out.
    bool PlaceCell(const int* index, int* column, int* empty_before);

private:
    std::string m_path;
    int m_last_column = kQvSheetMaxColumn;
    int m_row_number = 0;  // the last row's number
    int m_column = 0;      // the current row's last column
    long long m_cells = 0; // the current row's cells so far
    long long m_book_cells = 0;   // the workbook's cells so far, every worksheet's together
    long long m_cell_limit = -1;  // LimitCells, -1 for none
    bool m_reported = false;
    bool m_reported_budget = false;
};

}  // namespace QV
