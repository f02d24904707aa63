// qv_Sheet: the XML spreadsheet sheet reader, a linked tree built through the document reader and read
// with a cursor and typed cell readers.
//
// The workbook is one zero-filled engine block; every worksheet and row is a child block of it, every
// cell a child block of its row, and every name and cell text (pooled wide strings) hangs off its owner
// too, so qv_Sheet_Free releases everything at once.
//
// Layout read: the first "Workbook" element anywhere; its direct children named "Worksheet" (any case,
// any prefix) with "ss:Name"; the first "Table" inside each with "ExpandedColumnCount" and
// "ExpandedRowCount"; the Table's direct children named "Row" (any case) and their "Cell" children,
// whose text is that of the first "Data" element inside them. "ss:Index" numbers a row (no rows are
// invented for gaps) or a cell (the skipped columns get empty cells, so a cell's position in its row is
// its column). Cells beyond the worksheet's last column are logged and left out (qv_XmlSheetLayout.h).
//
// Cursor: the current worksheet with its current row and cell (each worksheet keeps its own). With the
// skip-empty option on (a process-wide flag, off at start) the cursor steps over cells without text.
//
// Cell readers: each takes the current cell and moves the cursor on (also when the cell is empty); no
// cell or an empty cell sets the output to 0 and gives false. A number reader scans the text with its
// format and counts the cell as read whatever the scan gave: a text that is not a number leaves the
// output as it was (a Get form answers 0) and still gives true. Readers of several cells stop at the
// first failure, leaving later outputs as they were.
//
// Threads: a workbook belongs to the thread that loaded it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/sheets/qv_XmlSheetLayout.h"

struct qvSheetCell {
    std::int32_t column;   // from 1
    std::u16string* text;  // possibly empty; null for a cell without text
    qvSheetCell* next;
};

struct qvSheetRow {
    std::int32_t index;  // "ss:Index", or one more than the row before (counted across worksheets)
    qvSheetRow* next;
    qvSheetCell* first_cell;
};

struct qvWorksheet {
    std::u16string* name;  // null without "ss:Name"
    char* narrow_name;     // at most 255 characters (255 and above become spaces); null without a name
    std::int32_t row_count;
    std::int32_t column_count;
    qvSheetRow* first_row;
    qvSheetRow* current_row;
    qvSheetCell* current_cell;
    qvWorksheet* next;
};

struct qvWorkbook {
    qvWorksheet* current;
    qvWorksheet* first;
};

// ---- Loading, worksheets, cursor ----------------------------------------------------------------

// A new workbook positioned on the first usable cell of the first worksheet, or null when the document
// cannot be read.
qvWorkbook* qv_Sheet_Load(const char* path);
// Releases the workbook and everything in it; null is ignored.
void qv_Sheet_Free(qvWorkbook* workbook);
int qv_Sheet_GetSheetCount(qvWorkbook* workbook);
// The worksheet's name (0-based index); null out of range or without a name.
std::u16string* qv_Sheet_GetSheetName(qvWorkbook* workbook, int index);
// Makes the first worksheet whose name equals the given one, ignoring case, current; false when none.
bool qv_Sheet_SelectSheet(qvWorkbook* workbook, const char* name);
bool qv_Sheet_SelectSheetW(qvWorkbook* workbook, const std::u16string* name);
// The current worksheet's column and row counts (either output may be null; 0 without a worksheet).
void qv_Sheet_GetSize(qvWorkbook* workbook, int* columns, int* rows);
// The current cell's column and the current row's index; 0 for none.
void qv_Sheet_GetPosition(qvWorkbook* workbook, int* column, int* row);
// The next row that has a usable cell, standing on that cell; wrap lets the cursor pass the end once
// and go on from the first row.
bool qv_Sheet_NextRow(qvWorkbook* workbook, bool wrap);
// The next cell of the current row; wrap goes back to the row's first cell once past its end.
bool qv_Sheet_NextCell(qvWorkbook* workbook, bool wrap);
bool qv_Sheet_SkipCell(qvWorkbook* workbook);
// Moves to a cell: column and row from 1 (rows counted by position); -1 keeps the current one.
bool qv_Sheet_Seek(qvWorkbook* workbook, int column, int row);
// Moves to the cell in that column (from 1) of the current row.
bool qv_Sheet_SeekRow(qvWorkbook* workbook, int column);
void qv_Sheet_SetSkipEmptyCells();
void qv_Sheet_ClearSkipEmptyCells();
inline void qv_Sheet_SkipEmptyCellsOn() { qv_Sheet_SetSkipEmptyCells(); }
inline void qv_Sheet_SkipEmptyCellsOff() { qv_Sheet_ClearSkipEmptyCells(); }

// ---- Cell readers -------------------------------------------------------------------------------

// The current cell's text (null for no cell or an empty one), then moves on. The workbook owns it.
std::u16string* qv_Sheet_ReadCellTextPtr(qvWorkbook* workbook);
std::u16string* qv_Sheet_GetCellText(qvWorkbook* workbook);
// The text narrowed into the buffer (characters 255 and above become spaces), then moves on.
bool qv_Sheet_ReadCellText(qvWorkbook* workbook, char* buffer, int length);
bool qv_Sheet_ReadCellTexts2(qvWorkbook* workbook, char* a, int length_a, char* b, int length_b);
bool qv_Sheet_ReadCellTexts3(qvWorkbook* workbook, char* a, int length_a, char* b, int length_b, char* c,
                             int length_c);

bool qv_Sheet_ReadCellFloat(qvWorkbook* workbook, float* value);
float qv_Sheet_GetCellFloat(qvWorkbook* workbook);
bool qv_Sheet_ReadCellVec2(qvWorkbook* workbook, float* values);
bool qv_Sheet_ReadCellVec3(qvWorkbook* workbook, float* values);
bool qv_Sheet_ReadCellVec4(qvWorkbook* workbook, float* values);
bool qv_Sheet_ReadCellFloats2(qvWorkbook* w, float* a, float* b);
bool qv_Sheet_ReadCellFloats3(qvWorkbook* w, float* a, float* b, float* c);
bool qv_Sheet_ReadCellFloats4(qvWorkbook* w, float* a, float* b, float* c, float* d);
bool qv_Sheet_ReadCellFloats5(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e);
bool qv_Sheet_ReadCellFloats6(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f);
bool qv_Sheet_ReadCellFloats7(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f, float* g);
bool qv_Sheet_ReadCellFloats8(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f, float* g,
                              float* h);
bool qv_Sheet_ReadCellFloats9(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f, float* g,
                              float* h, float* i);
bool qv_Sheet_ReadCellFloats10(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f, float* g,
                               float* h, float* i, float* j);
// Two consecutive vectors of three floats.
bool qv_Sheet_ReadCellVec3Pair(qvWorkbook* workbook, float* first, float* second);
// A 4-row, 3-column matrix, row after row: the first row from the cursor, then the same column in the
// rows numbered (the starting row's index + 1, + 2, + 3) by position.
bool qv_Sheet_ReadCellMatrix(qvWorkbook* workbook, float (*matrix)[3]);

bool qv_Sheet_ReadCellInt(qvWorkbook* workbook, std::int32_t* value);
std::int32_t qv_Sheet_GetCellInt(qvWorkbook* workbook);
bool qv_Sheet_ReadCellInts2(qvWorkbook* w, std::int32_t* a, std::int32_t* b);
bool qv_Sheet_ReadCellInts3(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c);
bool qv_Sheet_ReadCellInts4(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d);
bool qv_Sheet_ReadCellInts5(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                            std::int32_t* e);
bool qv_Sheet_ReadCellInts6(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                            std::int32_t* e, std::int32_t* f);
bool qv_Sheet_ReadCellInts7(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                            std::int32_t* e, std::int32_t* f, std::int32_t* g);
bool qv_Sheet_ReadCellInts8(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                            std::int32_t* e, std::int32_t* f, std::int32_t* g, std::int32_t* h);

bool qv_Sheet_ReadCellUInt(qvWorkbook* workbook, std::uint32_t* value);
std::uint32_t qv_Sheet_GetCellUInt(qvWorkbook* workbook);
bool qv_Sheet_ReadCellUInts2(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b);
bool qv_Sheet_ReadCellUInts3(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c);
bool qv_Sheet_ReadCellUInts4(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d);
bool qv_Sheet_ReadCellHex(qvWorkbook* workbook, std::uint32_t* value);
// The same readers under the spellings some callers use.
inline bool qv_Sheet_ReadCellUint(qvWorkbook* w, std::uint32_t* value) { return qv_Sheet_ReadCellUInt(w, value); }
inline std::uint32_t qv_Sheet_GetCellUint(qvWorkbook* w) { return qv_Sheet_GetCellUInt(w); }
inline bool qv_Sheet_ReadCellUints2(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b) {
    return qv_Sheet_ReadCellUInts2(w, a, b);
}
inline bool qv_Sheet_ReadCellUints3(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c) {
    return qv_Sheet_ReadCellUInts3(w, a, b, c);
}
inline bool qv_Sheet_ReadCellUints4(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c,
                                    std::uint32_t* d) {
    return qv_Sheet_ReadCellUInts4(w, a, b, c, d);
}

bool qv_Sheet_ReadCellShort(qvWorkbook* workbook, std::int16_t* value);
std::int16_t qv_Sheet_GetCellShort(qvWorkbook* workbook);
// 8-bit values: the low byte of the "%d" number.
bool qv_Sheet_ReadCellByte(qvWorkbook* workbook, std::uint8_t* value);
std::uint8_t qv_Sheet_GetCellByte(qvWorkbook* workbook);
bool qv_Sheet_ReadCellBytes2(qvWorkbook* w, std::uint8_t* a, std::uint8_t* b);
bool qv_Sheet_ReadCellBytes4(qvWorkbook* w, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d);

// True when the "%d" number is not 0. The Read form leaves its output untouched when it fails; the Get
// form gives false also when there is no cell.
bool qv_Sheet_ReadCellBool(qvWorkbook* workbook, bool* value);
bool qv_Sheet_GetCellBool(qvWorkbook* workbook);

// Colours from cells of 0 to 255: four floats r, g, b, a (each value / 255); the RGB form sets a = 1.
bool qv_Sheet_ReadCellColour(qvWorkbook* workbook, float* rgba);
bool qv_Sheet_ReadCellColourRGB(qvWorkbook* workbook, float* rgba);
// Packed colours: a << 24 | r << 16 | g << 8 | b (the RGB form with a = 0xFF).
bool qv_Sheet_ReadCellPackedRGBA(qvWorkbook* workbook, std::uint32_t* packed);
bool qv_Sheet_ReadCellPackedRGB(qvWorkbook* workbook, std::uint32_t* packed);
