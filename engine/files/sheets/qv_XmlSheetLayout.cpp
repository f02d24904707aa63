/*
 * Turns the row and cell indexes a spreadsheet reader meets into row numbers, columns and counts
 * of empty cells, and refuses cells that break a limit. The calls follow the document: BeginTable
 * sets the last column, BeginRow clears the row's counters, and PlaceCell advances them for each
 * cell it accepts. The workbook's own cell count is never reset, so one layout object serves one
 * load. The budget is shared by the whole process and read again as cells are placed.
 */
#include "engine/files/sheets/qv_XmlSheetLayout.h"

#include <atomic>
#include <climits>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/files/sheets/qv_SheetsState.h"

namespace {

}  // namespace

void qv_Sheet_SetCellBudget(long long cells) {
    qv_Files_SheetsState().cellBudget.store(cells < 1 ? 1 : cells, std::memory_order_relaxed);
}

long long qv_Sheet_GetCellBudget() { return qv_Files_SheetsState().cellBudget.load(std::memory_order_relaxed); }

namespace QV {

void XmlSheetLayout::BeginTable(int expanded_columns) {
    m_last_column = expanded_columns > 0 && expanded_columns < kQvSheetMaxColumn ? expanded_columns : kQvSheetMaxColumn;
}

int XmlSheetLayout::BeginRow(const int* index) {
    m_row_number = index ? *index : (m_row_number == INT_MAX ? INT_MAX : m_row_number + 1);
    m_column = 0;
    m_cells = 0;
    return m_row_number;
}

bool XmlSheetLayout::PlaceCell(const int* index, int* column, int* empty_before) {
    QV_ASSERT_MSG(column && empty_before, "PlaceCell needs its column and empty before");
    const long long wanted = index ? *index : static_cast<long long>(m_column) + 1;
    // With the last cell in column 2, an index of 5 gives 5 - 2 - 1 = 2 empty cells, for columns 3
    // and 4.
    const long long empty = wanted > m_column + 1 ? wanted - m_column - 1 : 0;
    // The row's cells, not only the column, are counted: indexes that go back and forth would otherwise
    // fill the same columns again and again.
    if (wanted > m_last_column || m_cells + empty + 1 > m_last_column) {
        if (!m_reported) qv_Log("XML spreadsheet: cells beyond column %d left out (%s)", m_last_column, m_path.c_str());
        m_reported = true;
        return false;
    }
    long long budget = qv_Sheet_GetCellBudget();
    if (m_cell_limit >= 0 && m_cell_limit < budget) budget = m_cell_limit;
    if (m_book_cells + empty + 1 > budget) {
        if (!m_reported_budget)
            qv_Log("XML spreadsheet: a workbook holds more than %lld cells; the rest left out (%s)", budget, m_path.c_str());
        m_reported_budget = true;
        return false;
    }
    *column = static_cast<int>(wanted);
    *empty_before = static_cast<int>(empty);
    // The counters move only after both limits have passed, so a refused cell leaves them as they
    // were and a later cell can still fit.
    m_column = *column;
    m_cells += empty + 1;
    m_book_cells += empty + 1;
    return true;
}

}  // namespace QV
