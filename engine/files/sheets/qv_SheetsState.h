// The spreadsheet reader's part of the file library's record (qvFilesState::sheets). Only the sources of
// engine/files/sheets use it.
#pragma once

#include <atomic>

#include "engine/files/sheets/qv_XmlSheetLayout.h"

// The spreadsheet reader's switch (skip empty cells) and how many cells a workbook may hold (tests lower
// it).
struct qvSheetsState {
    std::atomic<bool> skipEmptyCells{false};
    std::atomic<long long> cellBudget{kQvSheetCellBudget};
};

// This part of the record (qv_Files_State() made on first use).
qvSheetsState& qv_Files_SheetsState();
