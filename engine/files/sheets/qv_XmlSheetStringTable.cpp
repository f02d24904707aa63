// The string table's file operations over the file layer, and its spreadsheets through XMLSSWorkbook.
#include "engine/files/sheets/qv_XmlSheetStringTable.h"

#include <cstdio>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileWhole.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/files/sheets/qv_XmlSheetWorkbook.h"

namespace {

// The rows of a loaded workbook's first worksheet as the string table reads them.
class WorkbookStringSheet final : public QV::IStringSheet {
public:
    // The workbook is moved in, so this object owns the vectors that Sheet and Cells point into.
    explicit WorkbookStringSheet(QV::XMLSSWorkbook workbook) : m_workbook(std::move(workbook)) {}

    std::size_t GetRowCount() const override { return Sheet() ? Sheet()->rows.size() : 0; }
    // Needs no range check of its own: Cells gives an empty list for a row outside the sheet.
    bool RowHasCells(std::size_t row) const override { return !Cells(row).empty(); }
    std::u16string GetFirstCellText(std::size_t row) const override {
        const auto& cells = Cells(row);
        return cells.empty() ? std::u16string() : std::u16string(cells[0].begin(), cells[0].end());
    }
    // The row is chosen here, the language's column through the reader's cell selection.
    bool GetCellText(std::size_t row, std::uint32_t column, std::u16string& text) const override {
        m_workbook.current_worksheet = 0;  // the table reads the first worksheet
        QV::XMLSSWorksheet* sheet = m_workbook.CurrentWorksheet();
        // Column 0 would wrap to the largest unsigned value when 1 is taken off, and a column
        // above 0x7FFFFFFF would not fit SelectCell's int.
        if (!sheet || row >= sheet->rows.size() || column == 0 || column > 0x7FFFFFFFu) return false;
        sheet->current_row = row;
        const QV::XMLWString* cell = nullptr;
        // Columns count from 1 here and from 0 in SelectCell, so column 3 selects index 2. A row
        // with fewer cells fails here and leaves the caller's text untouched.
        if (!m_workbook.SelectCell(static_cast<int>(column - 1)) || !m_workbook.GetCell(cell)) return false;
        text.assign(cell->begin(), cell->end());
        return true;
    }

private:
    using CellList = decltype(QV::XMLSSRow::cells);

    const QV::XMLSSWorksheet* Sheet() const { return m_workbook.worksheets.empty() ? nullptr : &m_workbook.worksheets[0]; }
    const CellList& Cells(std::size_t row) const {
        // Static because Cells returns a reference: a local list would be gone by the time the
        // caller looked at it.
        static const CellList kNoCells;
        const QV::XMLSSWorksheet* sheet = Sheet();
        return sheet && row < sheet->rows.size() ? sheet->rows[row].cells : kNoCells;
    }

    // Mutable: reading a cell moves the reader's cursors, which no caller sees.
    mutable QV::XMLSSReader m_workbook;
};

// Handles travel through the table as void pointers; what comes back here was handed out by one of
// the two open functions below.
qvFileHandle* SheetHandle(void* file) { return static_cast<qvFileHandle*>(file); }

void* SheetOpen(const char* path, const char* mode) { return qv_FOpen(path, mode); }

void* SheetOpenWithExtension(const char* path, const char* extension, const char* mode) {
    return qv_FOpenWithExtension(path, extension, mode);
}

std::size_t SheetRead(void* buffer, void* file, std::size_t size) {
    // The table passes the buffer first and the file second, while the file layer takes the handle
    // first, so the arguments change places here and in SheetWrite.
    return qv_FRead(SheetHandle(file), buffer, size, false);
}

std::size_t SheetWrite(const void* data, void* file, std::size_t size) {
    return qv_FWrite(SheetHandle(file), data, size);
}

int SheetSeek(void* file, long offset, int origin) {
    // Where long has 64 bits, an offset outside the 32-bit range is refused with -1; the cast
    // below would otherwise seek to a different place.
    if (offset > INT32_MAX || offset < INT32_MIN) return -1;
    return qv_FSeek(SheetHandle(file), static_cast<std::int32_t>(offset), origin);
}

std::uint64_t SheetLength(void* file) { return qv_FSize(SheetHandle(file)); }

int SheetClose(void* file) { return qv_FClose(SheetHandle(file)); }

bool SheetRename(const char* from, const char* to) { return qv_File_Replace(from, to); }

void SheetRemove(const char* path) { qv_Remove(path); }

// Filled by position, so the order must stay that of the members of qvStringTableFileIO.
constexpr qvStringTableFileIO kSheetFileLayerIO = {
    SheetOpen,   SheetOpenWithExtension,     SheetRead, SheetWrite, SheetSeek, SheetLength, SheetClose, SheetRename,
    SheetRemove, qv_XmlSheet_LoadStringSheet};

}  // namespace

std::unique_ptr<QV::IStringSheet> qv_XmlSheet_LoadStringSheet(const char* path) {
    if (!path) return nullptr;
    QV::XMLSSWorkbook workbook;
    if (workbook.LoadFile(QV::XMLPath(path)) != 0) return nullptr;
    // Moving the workbook avoids copying every cell. A document without worksheets still gives an
    // object, with a row count of 0, not null.
    return std::make_unique<WorkbookStringSheet>(std::move(workbook));
}

const qvStringTableFileIO* qv_XmlSheet_GetStringTableIO() { return &kSheetFileLayerIO; }

void qv_XmlSheet_InstallStringTableIO() { qv_StringTable_SetFileIO(qv_XmlSheet_GetStringTableIO()); }
