// The sheet reader: the tree built from the document reader, the cursor and the typed cell readers.
#include "engine/files/sheets/qv_XmlSheet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <strings.h>

#include "engine/system/diag/qv_Log.h"
#include "engine/files/xml/qv_XmlDoc.h"
#include "engine/files/xml/qv_XmlKeptString.h"
#include "engine/files/sheets/qv_XmlSheetLayout.h"
#include "engine/files/sheets/qv_SheetsState.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/text/qv_WStringPool.h"

namespace {

// Size of the narrow copy of a worksheet's name, used both for the allocation and as the limit of
// the conversion.
constexpr std::uint32_t kNarrowNameChars = 256;
constexpr std::uint32_t kNumberChars = 256;
// Close to 1/255: a component of 255 becomes about 1 and 128 about 0.502.
constexpr float kByteToUnit = 0.003921569f;

// The switch is process-wide and read again at each cursor step, so a change acts on workbooks
// already loaded. Empty cells are stored in any case; the switch only makes the cursor pass over
// them. Relaxed order is enough because the flag publishes no other data.
bool SkipEmpty() { return qv_Files_SheetsState().skipEmptyCells.load(std::memory_order_relaxed); }

// Allocates a zeroed block with owner as its parent. No constructor runs, so T must be valid as
// all zero bytes: the builders count on null links, null texts and zero counts in a new block.
template <class T>
T* NewChild(void* owner) {
    return static_cast<T*>(qv_Mem_Alloc(sizeof(T), QV_MEM_ZERO | QV_MEM_PARENT, owner));
}

// The element's local name (first 31 characters) equals the word, ignoring case.
bool NameIs(qvXmlDoc* doc, qvXmlNode* node, const char* word) {
    char name[32];
    qv_XmlDoc_NameToBuffer(doc, node, name);
    return strcasecmp(name, word) == 0;
}

// ---- Building ----

struct SheetBuild {
    qvXmlDoc* doc;
    qvWorkbook* workbook;
    // Carries the running position from table to row to cell, so BeginTable, BeginRow and
    // PlaceCell must be called in document order.
    QV::XmlSheetLayout layout;
};

// The value of the element's "ss:Index", when it has one.
const int* IndexOf(SheetBuild& build, qvXmlNode* node, int& value) {
    qvXmlAttr* index = qv_XmlDoc_FindAttribute(build.doc, node, "ss", "Index");
    if (!index) return nullptr;
    // The result points at the caller's variable, which must outlive the use of the pointer; null
    // means that the element gives no index, which is different from an index of 0.
    value = qv_XmlDoc_AttributeInt(build.doc, index);
    return &value;
}

// Appends cells to a row in order, keeping the tail so that a long row is not walked again for
// each cell. It must start on a row without cells, since the first Append overwrites first_cell.
class CellList {
public:
    CellList(qvSheetRow* row) : m_row(row) {}
    qvSheetCell* Append(std::int32_t column) {
        auto* cell = NewChild<qvSheetCell>(m_row);
        // A failed allocation leaves the list and its count as they were, so the next Append still
        // links to the last good cell.
        if (!cell) return nullptr;
        cell->column = column;
        (m_last ? m_last->next : m_row->first_cell) = cell;
        m_last = cell;
        ++m_count;
        return cell;
    }
    int Count() const { return m_count; }

private:
    qvSheetRow* m_row;
    qvSheetCell* m_last = nullptr;
    int m_count = 0;
};

// Copies the text of the cell's Data element into the cell. Without that element, or without
// content in it, text stays null, and a null text is what the cursor and the readers take for an
// empty cell.
void ReadCellText(SheetBuild& build, qvXmlNode* cell_node, qvSheetCell* cell) {
    static const std::u16string kData = u"Data";
    qvXmlNode* data = qv_XmlDoc_FindElement(build.doc, cell_node, nullptr, &kData, true);
    if (!data || data->content_start == 0) return;
    std::int32_t start = 0;
    std::int32_t end = 0;
    qv_XmlDoc_TextRange(data, start, end);
    // The string is tied to the cell, so it lives as long as the cell and needs no release of its
    // own.
    cell->text = qv_Xml_KeepWith(cell, qv_XmlDoc_Substring(build.doc, start, end));
}

// Turns the Cell children of one Row element into the row's list, adding blank cells for the
// columns that the file leaves out. qv_Sheet_SeekRow finds a column by counting cells, so these
// blanks are what keep a cell's place in the list in step with its column.
void ReadRowCells(SheetBuild& build, qvXmlNode* row_node, qvSheetRow* row) {
    CellList cells(row);
    for (qvXmlNode* node = row_node->first_child; node; node = node->next) {
        if (!NameIs(build.doc, node, "Cell")) continue;
        // Declared inside the loop and alive through the PlaceCell call, because IndexOf returns a
        // pointer to it.
        int value = 0;
        int column = 0;
        int empty = 0;
        // A cell that the layout turns down is dropped together with the gap before it.
        if (!build.layout.PlaceCell(IndexOf(build, node, value), &column, &empty)) continue;
        // With column 4 and empty 2, the loop appends blanks for columns 2 and 3, and the real
        // cell follows as column 4.
        for (int gap_column = column - empty; gap_column < column; ++gap_column) cells.Append(gap_column);
        qvSheetCell* cell = cells.Append(column);
        if (cell) ReadCellText(build, node, cell);
    }
}

// Fills one worksheet from its element: first the names, then the declared size, then the rows. A
// sheet without a Name attribute keeps null names, and neither select function can find it.
void ReadWorksheet(SheetBuild& build, qvXmlNode* sheet_node, qvWorksheet* sheet) {
    if (qvXmlAttr* name = qv_XmlDoc_FindAttribute(build.doc, sheet_node, "ss", "Name"); name && name->value) {
        // The name is kept in two forms: the wide one serves qv_Sheet_SelectSheetW and
        // qv_Sheet_GetSheetName, the narrow one qv_Sheet_SelectSheet.
        sheet->name = qv_Xml_KeepWith(build.workbook, qv_WString_NewCopy(*name->value));
        sheet->narrow_name = static_cast<char*>(
            qv_Mem_Alloc(kNarrowNameChars, QV_MEM_ZERO | QV_MEM_PARENT, static_cast<void*>(build.workbook)));
        if (sheet->narrow_name) qv_WStringToBuffer(*name->value, sheet->narrow_name, kNarrowNameChars);
    }
    static const std::u16string kTable = u"Table";
    qvXmlNode* table = qv_XmlDoc_FindElement(build.doc, sheet_node, nullptr, &kTable, true);
    // A sheet without a table stays in the workbook with a size of 0 by 0 and no rows.
    if (!table) return;
    // These sizes are what the file declares, not a count of what is read below. The seek
    // functions use them as upper bounds.
    sheet->column_count = qv_XmlDoc_GetAttributeInt(build.doc, table, "ExpandedColumnCount");
    sheet->row_count = qv_XmlDoc_GetAttributeInt(build.doc, table, "ExpandedRowCount");
    // One layout serves all the sheets, so it has to be told of the new table and its width before
    // the first row is placed.
    build.layout.BeginTable(sheet->column_count);
    qvSheetRow* last = nullptr;
    for (qvXmlNode* node = table->first_child; node; node = node->next) {
        if (!NameIs(build.doc, node, "Row")) continue;
        auto* row = NewChild<qvSheetRow>(build.workbook);
        // Out of memory ends this sheet early; the rows already linked remain usable.
        if (!row) return;
        (last ? last->next : sheet->first_row) = row;
        last = row;
        int value = 0;
        // Must come before ReadRowCells, whose PlaceCell calls name no row and so depend on the
        // layout knowing that a new one has begun.
        row->index = build.layout.BeginRow(IndexOf(build, node, value));
        ReadRowCells(build, node, row);
    }
}

// Walks the Worksheet children of the Workbook element and links one sheet for each. A document
// without that element gives a workbook with no sheets, which the functions below treat like a
// sheet with nothing to read.
void BuildWorkbook(SheetBuild& build) {
    static const std::u16string kWorkbook = u"Workbook";
    qvXmlNode* book = qv_XmlDoc_FindElement(build.doc, nullptr, nullptr, &kWorkbook, true);
    qvWorksheet* last = nullptr;
    for (qvXmlNode* node = book ? book->first_child : nullptr; node; node = node->next) {
        if (!NameIs(build.doc, node, "Worksheet")) continue;
        auto* sheet = NewChild<qvWorksheet>(build.workbook);
        if (!sheet) return;
        (last ? last->next : build.workbook->first) = sheet;
        // The first sheet in the document is the selected one until a select function changes it.
        if (!last) build.workbook->current = sheet;
        last = sheet;
        ReadWorksheet(build, node, sheet);
    }
}

// ---- Cursor and cell reading ----

qvWorksheet* Current(qvWorkbook* workbook) { return workbook ? workbook->current : nullptr; }

// Tells apart a cursor that stands on no cell (None, nothing moved) from a cell without text
// (Empty, the cursor has moved past it). Most readers fail on both alike; qv_Sheet_ReadCellText
// leaves its buffer alone for the first and clears it for the second.
enum class CellTaken { None, Empty, Text };

// Takes the current cell's text and moves on (also past an empty cell).
CellTaken TakeCell(qvWorkbook* workbook, const std::u16string*& text) {
    qvWorksheet* sheet = Current(workbook);
    // The cursor is part of the sheet, not of the workbook, so each sheet remembers its own place.
    const qvSheetCell* cell = sheet ? sheet->current_cell : nullptr;
    text = nullptr;
    if (!cell) return CellTaken::None;
    text = cell->text;
    // Moves without wrapping, so after the last cell of a row the cursor stands on no cell and
    // further reads fail until qv_Sheet_NextRow or a seek places it again. The text stays valid,
    // as it belongs to the cell and not to the cursor.
    qv_Sheet_NextCell(workbook, false);
    return text ? CellTaken::Text : CellTaken::Empty;
}

// The scans of the typed readers: each converts a narrow text; false when nothing converted.
struct FloatScan {
    using Value = float;
    // The scans accept a number followed by other characters: "2.5x" gives 2.5 here.
    static bool Parse(const char* text, Value& value) { return std::sscanf(text, "%f", &value) == 1; }
};
struct IntScan {
    using Value = std::int32_t;
    // Reading stops at the first character that is not part of a whole number, so "2.5" gives 2.
    static bool Parse(const char* text, Value& value) { return std::sscanf(text, "%d", &value) == 1; }
};
struct UIntScan {
    using Value = std::uint32_t;
    // "%u" accepts a sign, so "-1" gives 4294967295.
    static bool Parse(const char* text, Value& value) { return std::sscanf(text, "%u", &value) == 1; }
};
struct HexScan {
    using Value = std::uint32_t;
    // Takes the digits with or without a leading "0x": "ff" and "0xFF" both give 255.
    static bool Parse(const char* text, Value& value) { return std::sscanf(text, "%x", &value) == 1; }
};
struct ShortScan {
    using Value = std::int16_t;
    static bool Parse(const char* text, Value& value) { return std::sscanf(text, "%hd", &value) == 1; }
};
// Reads through an int, since "%d" needs a full int to write to, and keeps the low eight bits: 300
// gives 44 and -1 gives 255.
struct ByteScan {
    using Value = std::uint8_t;
    static bool Parse(const char* text, Value& value) {
        int number = 0;
        if (std::sscanf(text, "%d", &number) != 1) return false;
        value = static_cast<Value>(number);
        return true;
    }
};

// One cell: no cell or an empty one sets the output to 0 and gives false; a text that is not a number
// leaves the output as it was and still counts as read (true). The cursor moves on in every case but the
// first.
template <class Scan>
bool ReadOne(qvWorkbook* workbook, typename Scan::Value* out) {
    const std::u16string* text = nullptr;
    if (TakeCell(workbook, text) != CellTaken::Text) {
        // A null out is allowed throughout: the cell is still used up, which lets a caller skip a
        // value.
        if (out) *out = typename Scan::Value{};
        return false;
    }
    char buffer[kNumberChars];
    qv_WStringToBuffer(*text, buffer, kNumberChars);
    typename Scan::Value value{};
    if (Scan::Parse(buffer, value) && out) *out = value;
    return true;
}

// Several cells, each with the one-cell reader, stopping at the first failure.
template <class Scan, class... Outs>
bool ReadMany(qvWorkbook* workbook, Outs*... outs) {
    // The fold runs left to right and stops at the first false. With three outputs and an empty
    // second cell, the first holds its number, the second becomes 0, the third is untouched, and
    // the cursor stands after the second cell.
    return (ReadOne<Scan>(workbook, outs) && ...);
}

// Reads count consecutive cells of the current row into an array, with the same stop at the first
// failure as ReadMany. With null values the cells are read and dropped.
template <class Scan>
bool ReadArray(qvWorkbook* workbook, typename Scan::Value* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!ReadOne<Scan>(workbook, values ? values + i : nullptr)) return false;
    return true;
}

// Returns the number itself, so a missing cell, an empty one and a text that is not a number all
// give 0 and cannot be told from a real 0.
template <class Scan>
typename Scan::Value GetOne(qvWorkbook* workbook) {
    typename Scan::Value value{};
    ReadOne<Scan>(workbook, &value);
    return value;
}

// Colour components read as "%d" numbers; outputs already read stay when a later cell fails.
bool ReadColour(qvWorkbook* workbook, float* rgba, int components) {
    for (int i = 0; i < components; ++i) {
        std::int32_t number = 0;
        const bool read = ReadOne<IntScan>(workbook, &number);
        // Stored before the result is checked, so the component whose cell was missing or empty
        // becomes 0 while the later ones keep their old values.
        if (rgba) rgba[i] = static_cast<float>(number) * kByteToUnit;
        if (!read) return false;
    }
    // Three components still fill a four-float colour, with full opacity; this happens only once
    // all three were read.
    if (rgba && components == 3) rgba[3] = 1.0f;
    return true;
}

// Packs alpha into the top byte, then red, green and blue: 255, 128, 0 without an alpha cell gives
// 0xFFFF8000. Components must lie in 0 to 255, because nothing masks them before the shifts.
bool ReadPacked(qvWorkbook* workbook, std::uint32_t* packed, bool with_alpha) {
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;
    std::int32_t a = 0xFF;
    const bool read = with_alpha ? ReadMany<IntScan>(workbook, &r, &g, &b, &a) : ReadMany<IntScan>(workbook, &r, &g, &b);
    // Written even when a cell failed: the failing component counts as 0 and those after it keep
    // their starting values, 0 for colours and 0xFF for alpha.
    if (packed)
        *packed = static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
                  static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
    return read;
}

}  // namespace

// ---- Loading and worksheets ---------------------------------------------------------------------

qvWorkbook* qv_Sheet_Load(const char* path) {
    qvXmlDoc* doc = qv_XmlDoc_Load(path);
    if (!doc) return nullptr;
    // Apostrophes in cell text are ordinary characters.
    qv_XmlDoc_SingleQuotesOff();
    auto* workbook = static_cast<qvWorkbook*>(qv_Mem_Alloc(sizeof(qvWorkbook), QV_MEM_ZERO));
    if (workbook) {
        SheetBuild build{doc, workbook, QV::XmlSheetLayout(path ? path : "")};
        // Each cell is a block of its own: their number follows the document's size, so that a few
        // kilobytes of far indexes cannot cost a hundred megabytes.
        build.layout.LimitCells(kQvSheetCellsPerCharacter * std::max<std::int32_t>(doc->length, 1));
        BuildWorkbook(build);
    }
    // The workbook outlives the document, so nothing in the tree may point into it.
    qv_XmlDoc_Free(doc);
    // Puts the cursor on the first row that has a cell to read. A failure is ignored, so a
    // workbook without cells is still returned. Only the selected sheet is placed; the others
    // start with no current row.
    if (workbook) qv_Sheet_NextRow(workbook, true);
    // Reached whether or not the workbook could be allocated, which keeps the two quote calls
    // paired.
    qv_XmlDoc_SingleQuotesOn();
    return workbook;
}

// One call is enough because the sheets, rows and names were allocated with the workbook as parent
// and the cells with their row. Texts and names handed out earlier must not be used afterwards.
void qv_Sheet_Free(qvWorkbook* workbook) { qv_Mem_Free(workbook); }

int qv_Sheet_GetSheetCount(qvWorkbook* workbook) {
    int count = 0;
    for (qvWorksheet* sheet = workbook ? workbook->first : nullptr; sheet; sheet = sheet->next) ++count;
    return count;
}

// Counts index down along the list, so 0 is the first sheet. Null means either no such sheet or a
// sheet without a name. The string still belongs to the workbook.
std::u16string* qv_Sheet_GetSheetName(qvWorkbook* workbook, int index) {
    if (index < 0) return nullptr;
    for (qvWorksheet* sheet = workbook ? workbook->first : nullptr; sheet; sheet = sheet->next)
        if (index-- == 0) return sheet->name;
    return nullptr;
}

// Selects the first sheet whose narrow name matches, ignoring case; with no match the selection
// stays. A sheet not visited before has no current row, so call qv_Sheet_NextRow with wrap, or
// seek, before reading. One visited earlier resumes where it was left.
bool qv_Sheet_SelectSheet(qvWorkbook* workbook, const char* name) {
    if (!name) return false;
    for (qvWorksheet* sheet = workbook ? workbook->first : nullptr; sheet; sheet = sheet->next) {
        if (sheet->narrow_name && strcasecmp(sheet->narrow_name, name) == 0) {
            workbook->current = sheet;
            return true;
        }
    }
    return false;
}

bool qv_Sheet_SelectSheetW(qvWorkbook* workbook, const std::u16string* name) {
    if (!name) return false;
    std::u16string wanted;
    // Both names are brought to upper case, so the comparison ignores case as the narrow one does.
    qv_WString_CopyToUpper(wanted, *name);
    std::u16string candidate;
    for (qvWorksheet* sheet = workbook ? workbook->first : nullptr; sheet; sheet = sheet->next) {
        if (!sheet->name) continue;
        qv_WString_CopyToUpper(candidate, *sheet->name);
        if (candidate == wanted) {
            workbook->current = sheet;
            return true;
        }
    }
    return false;
}

void qv_Sheet_GetSize(qvWorkbook* workbook, int* columns, int* rows) {
    const qvWorksheet* sheet = Current(workbook);
    if (columns) *columns = sheet ? sheet->column_count : 0;
    if (rows) *rows = sheet ? sheet->row_count : 0;
}

void qv_Sheet_GetPosition(qvWorkbook* workbook, int* column, int* row) {
    const qvWorksheet* sheet = Current(workbook);
    // Gives 0 when there is no current cell, for instance after the last cell of a row was read.
    if (column) *column = sheet && sheet->current_cell ? sheet->current_cell->column : 0;
    if (row) *row = sheet && sheet->current_row ? sheet->current_row->index : 0;
}

// ---- Cursor -------------------------------------------------------------------------------------

bool qv_Sheet_NextRow(qvWorkbook* workbook, bool wrap) {
    qvWorksheet* sheet = Current(workbook);
    if (!sheet) return false;
    for (;;) {
        sheet->current_cell = nullptr;
        qvSheetRow* row = nullptr;
        if (sheet->current_row) {
            row = sheet->current_row->next;
        } else if (wrap) {
            // With no current row, wrap starts at the first one. Leaving the last row returns
            // false even with wrap, and only the next call starts over, so a loop over the rows
            // ends once per pass.
            row = sheet->first_row;
            wrap = false;
        }
        sheet->current_row = row;
        if (!row) return false;
        qvSheetCell* cell = row->first_cell;
        while (SkipEmpty() && cell && !cell->text) cell = cell->next;
        sheet->current_cell = cell;
        // A row with no cells, or with only empty ones while these are skipped, sends the loop on
        // to the next row.
        if (cell) return true;
    }
}

// Steps along the current row and does not leave it. Unlike qv_Sheet_NextRow, it wraps within the
// same call: from the last cell, wrap leads straight back to the first.
bool qv_Sheet_NextCell(qvWorkbook* workbook, bool wrap) {
    qvWorksheet* sheet = Current(workbook);
    if (!sheet) return false;
    if (!sheet->current_row) {
        sheet->current_cell = nullptr;
        return false;
    }
    qvSheetCell* cell = sheet->current_cell;
    for (;;) {
        if (cell) {
            cell = cell->next;
        } else if (wrap) {
            cell = sheet->current_row->first_cell;
            // Wrapping is allowed once per call; without this a row of only empty cells would loop
            // forever while these are skipped.
            wrap = false;
        } else {
            break;
        }
        if (!cell) {
            if (wrap) continue;  // passed the end while skipping: once more from the first cell
            break;
        }
        if (!SkipEmpty() || cell->text) break;
    }
    sheet->current_cell = cell;
    return cell != nullptr;
}

bool qv_Sheet_SkipCell(qvWorkbook* workbook) { return qv_Sheet_NextCell(workbook, false); }

// Places the cursor in the current row by counting cells from 1: column 3 takes two steps from the
// first cell. Column 0 stands before the first cell and gives false, after which qv_Sheet_NextCell
// with wrap goes to the first.
bool qv_Sheet_SeekRow(qvWorkbook* workbook, int column) {
    qvWorksheet* sheet = Current(workbook);
    if (!sheet || column < 0 || column > sheet->column_count) return false;
    if (sheet->current_row) {
        qvSheetCell* cell = column == 0 ? nullptr : sheet->current_row->first_cell;
        for (int step = 1; step < column && cell; ++step) cell = cell->next;
        sheet->current_cell = cell;
    }
    // An empty cell gives false while empty cells are skipped, but the cursor does stand on it.
    return sheet->current_cell && (!SkipEmpty() || sheet->current_cell->text);
}

// Moves to a column and row counted from 1, where -1 keeps the current one. The row is set before
// the column is checked, so a false result can still have moved the cursor.
bool qv_Sheet_Seek(qvWorkbook* workbook, int column, int row) {
    qvWorksheet* sheet = Current(workbook);
    if (!sheet) return false;
    if (column == -1) {
        if (!sheet->current_cell) return false;
        // Taken now, because current_cell is cleared before the column is used.
        column = sheet->current_cell->column;
    }
    if (row == -1) return sheet->current_row ? qv_Sheet_SeekRow(workbook, column) : false;
    if (row < -1 || row > sheet->row_count) return false;
    sheet->current_cell = nullptr;
    // Rows are counted by position; row 0 steps past the end.
    qvSheetRow* current = row == 0 ? nullptr : sheet->first_row;
    for (int step = 1; step < row && current; ++step) current = current->next;
    sheet->current_row = current;
    return qv_Sheet_SeekRow(workbook, column);
}

// A cursor already on an empty cell stays there until its next move.
void qv_Sheet_SetSkipEmptyCells() { qv_Files_SheetsState().skipEmptyCells.store(true, std::memory_order_relaxed); }
void qv_Sheet_ClearSkipEmptyCells() { qv_Files_SheetsState().skipEmptyCells.store(false, std::memory_order_relaxed); }

// ---- Cell readers -------------------------------------------------------------------------------

std::u16string* qv_Sheet_GetCellText(qvWorkbook* workbook) { return qv_Sheet_ReadCellTextPtr(workbook); }

// Returns the workbook's own string, not a copy, and null both for an empty cell and for no cell.
// The cursor moves on as with the other readers.
std::u16string* qv_Sheet_ReadCellTextPtr(qvWorkbook* workbook) {
    const std::u16string* text = nullptr;
    TakeCell(workbook, text);
    return const_cast<std::u16string*>(text);
}

bool qv_Sheet_ReadCellText(qvWorkbook* workbook, char* buffer, int length) {
    const std::u16string* text = nullptr;
    const CellTaken taken = TakeCell(workbook, text);
    if (taken == CellTaken::None) return false;
    // Without a usable buffer the cell is still passed, and the result tells whether it held text.
    if (!buffer || length <= 0) return taken == CellTaken::Text;
    if (taken == CellTaken::Empty) {
        buffer[0] = '\0';
        return false;
    }
    qv_WStringToBuffer(*text, buffer, static_cast<std::uint32_t>(length));
    return true;
}

// If the first text is missing or empty, the second cell is not read and b keeps its content.
bool qv_Sheet_ReadCellTexts2(qvWorkbook* workbook, char* a, int length_a, char* b, int length_b) {
    return qv_Sheet_ReadCellText(workbook, a, length_a) && qv_Sheet_ReadCellText(workbook, b, length_b);
}

bool qv_Sheet_ReadCellTexts3(qvWorkbook* workbook, char* a, int length_a, char* b, int length_b, char* c,
                             int length_c) {
    return qv_Sheet_ReadCellTexts2(workbook, a, length_a, b, length_b) && qv_Sheet_ReadCellText(workbook, c, length_c);
}

bool qv_Sheet_ReadCellFloat(qvWorkbook* w, float* value) { return ReadOne<FloatScan>(w, value); }
float qv_Sheet_GetCellFloat(qvWorkbook* w) { return GetOne<FloatScan>(w); }
// The cells must follow each other in one row, since reading does not go on to the next.
bool qv_Sheet_ReadCellVec2(qvWorkbook* w, float* values) { return ReadArray<FloatScan>(w, values, 2); }
bool qv_Sheet_ReadCellVec3(qvWorkbook* w, float* values) { return ReadArray<FloatScan>(w, values, 3); }
bool qv_Sheet_ReadCellVec4(qvWorkbook* w, float* values) { return ReadArray<FloatScan>(w, values, 4); }
bool qv_Sheet_ReadCellFloats2(qvWorkbook* w, float* a, float* b) { return ReadMany<FloatScan>(w, a, b); }
bool qv_Sheet_ReadCellFloats3(qvWorkbook* w, float* a, float* b, float* c) { return ReadMany<FloatScan>(w, a, b, c); }
bool qv_Sheet_ReadCellFloats4(qvWorkbook* w, float* a, float* b, float* c, float* d) {
    return ReadMany<FloatScan>(w, a, b, c, d);
}
bool qv_Sheet_ReadCellFloats5(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e) {
    return ReadMany<FloatScan>(w, a, b, c, d, e);
}
bool qv_Sheet_ReadCellFloats6(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f) {
    return ReadMany<FloatScan>(w, a, b, c, d, e, f);
}
bool qv_Sheet_ReadCellFloats7(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f, float* g) {
    return ReadMany<FloatScan>(w, a, b, c, d, e, f, g);
}
bool qv_Sheet_ReadCellFloats8(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f, float* g,
                              float* h) {
    return ReadMany<FloatScan>(w, a, b, c, d, e, f, g, h);
}
bool qv_Sheet_ReadCellFloats9(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f, float* g,
                              float* h, float* i) {
    return ReadMany<FloatScan>(w, a, b, c, d, e, f, g, h, i);
}
bool qv_Sheet_ReadCellFloats10(qvWorkbook* w, float* a, float* b, float* c, float* d, float* e, float* f, float* g,
                               float* h, float* i, float* j) {
    return ReadMany<FloatScan>(w, a, b, c, d, e, f, g, h, i, j);
}

bool qv_Sheet_ReadCellVec3Pair(qvWorkbook* w, float* first, float* second) {
    return ReadArray<FloatScan>(w, first, 3) && ReadArray<FloatScan>(w, second, 3);
}

// Reads four rows of three numbers as a block whose top left corner is the current cell. From
// column 2 of row 5 it reads three cells, then seeks column 2 in rows 6, 7 and 8 in turn.
bool qv_Sheet_ReadCellMatrix(qvWorkbook* w, float (*matrix)[3]) {
    const qvWorksheet* sheet = Current(w);
    if (!sheet || !sheet->current_cell || !sheet->current_row) {
        if (matrix) matrix[0][0] = 0.0f;
        return false;
    }
    // Noted before the first read, which moves the cursor away from the corner.
    const int column = sheet->current_cell->column;
    const int first_row = sheet->current_row->index;
    if (!ReadArray<FloatScan>(w, matrix ? matrix[0] : nullptr, 3)) return false;
    for (int k = 1; k < 4; ++k) {
        if (!qv_Sheet_Seek(w, column, first_row + k)) return false;
        if (!ReadArray<FloatScan>(w, matrix ? matrix[k] : nullptr, 3)) return false;
    }
    return true;
}

bool qv_Sheet_ReadCellInt(qvWorkbook* w, std::int32_t* value) { return ReadOne<IntScan>(w, value); }
std::int32_t qv_Sheet_GetCellInt(qvWorkbook* w) { return GetOne<IntScan>(w); }
bool qv_Sheet_ReadCellInts2(qvWorkbook* w, std::int32_t* a, std::int32_t* b) { return ReadMany<IntScan>(w, a, b); }
bool qv_Sheet_ReadCellInts3(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c) {
    return ReadMany<IntScan>(w, a, b, c);
}
bool qv_Sheet_ReadCellInts4(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d) {
    return ReadMany<IntScan>(w, a, b, c, d);
}
bool qv_Sheet_ReadCellInts5(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                            std::int32_t* e) {
    return ReadMany<IntScan>(w, a, b, c, d, e);
}
bool qv_Sheet_ReadCellInts6(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                            std::int32_t* e, std::int32_t* f) {
    return ReadMany<IntScan>(w, a, b, c, d, e, f);
}
bool qv_Sheet_ReadCellInts7(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                            std::int32_t* e, std::int32_t* f, std::int32_t* g) {
    return ReadMany<IntScan>(w, a, b, c, d, e, f, g);
}
bool qv_Sheet_ReadCellInts8(qvWorkbook* w, std::int32_t* a, std::int32_t* b, std::int32_t* c, std::int32_t* d,
                            std::int32_t* e, std::int32_t* f, std::int32_t* g, std::int32_t* h) {
    return ReadMany<IntScan>(w, a, b, c, d, e, f, g, h);
}

bool qv_Sheet_ReadCellUInt(qvWorkbook* w, std::uint32_t* value) { return ReadOne<UIntScan>(w, value); }
std::uint32_t qv_Sheet_GetCellUInt(qvWorkbook* w) { return GetOne<UIntScan>(w); }
bool qv_Sheet_ReadCellUInts2(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b) { return ReadMany<UIntScan>(w, a, b); }
bool qv_Sheet_ReadCellUInts3(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c) {
    return ReadMany<UIntScan>(w, a, b, c);
}
bool qv_Sheet_ReadCellUInts4(qvWorkbook* w, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d) {
    return ReadMany<UIntScan>(w, a, b, c, d);
}
bool qv_Sheet_ReadCellHex(qvWorkbook* w, std::uint32_t* value) { return ReadOne<HexScan>(w, value); }

bool qv_Sheet_ReadCellShort(qvWorkbook* w, std::int16_t* value) { return ReadOne<ShortScan>(w, value); }
std::int16_t qv_Sheet_GetCellShort(qvWorkbook* w) { return GetOne<ShortScan>(w); }
bool qv_Sheet_ReadCellByte(qvWorkbook* w, std::uint8_t* value) { return ReadOne<ByteScan>(w, value); }
std::uint8_t qv_Sheet_GetCellByte(qvWorkbook* w) { return GetOne<ByteScan>(w); }
bool qv_Sheet_ReadCellBytes2(qvWorkbook* w, std::uint8_t* a, std::uint8_t* b) { return ReadMany<ByteScan>(w, a, b); }
bool qv_Sheet_ReadCellBytes4(qvWorkbook* w, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c, std::uint8_t* d) {
    return ReadMany<ByteScan>(w, a, b, c, d);
}

// Any number other than 0 counts as true. Unlike the number readers, this leaves value as it was
// when the cell is missing or empty; a word such as "true" also leaves it, yet returns true as
// read.
bool qv_Sheet_ReadCellBool(qvWorkbook* w, bool* value) {
    const std::u16string* text = nullptr;
    if (TakeCell(w, text) != CellTaken::Text) return false;
    char buffer[kNumberChars];
    qv_WStringToBuffer(*text, buffer, kNumberChars);
    int number = 0;
    if (std::sscanf(buffer, "%d", &number) == 1 && value) *value = number != 0;
    return true;
}

bool qv_Sheet_GetCellBool(qvWorkbook* w) {
    // This start value is the answer whenever the reader stores nothing.
    bool value = false;
    qv_Sheet_ReadCellBool(w, &value);
    return value;
}

bool qv_Sheet_ReadCellColour(qvWorkbook* w, float* rgba) { return ReadColour(w, rgba, 4); }
bool qv_Sheet_ReadCellColourRGB(qvWorkbook* w, float* rgba) { return ReadColour(w, rgba, 3); }
bool qv_Sheet_ReadCellPackedRGBA(qvWorkbook* w, std::uint32_t* packed) { return ReadPacked(w, packed, true); }
bool qv_Sheet_ReadCellPackedRGB(qvWorkbook* w, std::uint32_t* packed) { return ReadPacked(w, packed, false); }
