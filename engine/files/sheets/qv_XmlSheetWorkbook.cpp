// The SAX spreadsheet reader: the handler that fills an XMLSSWorkbook, and the workbook's cursors.
#include "engine/files/sheets/qv_XmlSheetWorkbook.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/system/diag/qv_Log.h"
#include "engine/files/io/qv_FileIO.h"

namespace {

bool Is(const QV::XMLWString& name, const char16_t* expected) { return name == expected; }

// "%d" of the value's first 63 characters (units above 254 read as spaces, which end the number).
int DecimalOf(const QV::XMLWString& value) {
    char buffer[64];
    std::size_t count = 0;
    for (; count < value.size() && count < sizeof buffer - 1; ++count)
        buffer[count] = value[count] < 255 ? static_cast<char>(value[count]) : ' ';
    buffer[count] = '\0';
    const long long parsed = std::strtoll(buffer, nullptr, 10);
    // Clamped, not wrapped: "3000000000" gives 2147483647. Digits too many even for strtoll
    // saturate there first and end at the same limit. Text that does not start with a number gives
    // 0.
    return parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : static_cast<int>(parsed);
}

// The first attribute with that qualified name; null when there is none.
const QV::XMLWString* FindAttribute(const QV::SAX::Attributes<QV::XMLWString>& attributes, const char16_t* qName) {
    for (int i = 0; i < attributes.getLength(); ++i)
        if (attributes.getQName(i) == qName) return &attributes.getValue(i);
    return nullptr;
}

// The value of the attributes' "ss:Index", when there is one.
const int* IndexAttribute(const QV::SAX::Attributes<QV::XMLWString>& attributes, int& value) {
    const QV::XMLWString* index = FindAttribute(attributes, u"ss:Index");
    if (!index) return nullptr;
    // The number goes into the caller's variable and the result points at it, so that variable
    // must live as long as the pointer is used. Null means that the attribute is absent, which the
    // layout treats as "the next one".
    value = DecimalOf(*index);
    return &value;
}

}  // namespace

namespace QV {

// ---- Handler ------------------------------------------------------------------------------------

XMLSSWorksheet* XMLSSHandler::Worksheet() {
    // kNone is the largest size_t, so this one bounds test also covers the time when no worksheet
    // is open. Row works the same way.
    return m_worksheet < m_workbook->worksheets.size() ? &m_workbook->worksheets[m_worksheet] : nullptr;
}

XMLSSRow* XMLSSHandler::Row() {
    XMLSSWorksheet* worksheet = Worksheet();
    return worksheet && m_row < worksheet->rows.size() ? &worksheet->rows[m_row] : nullptr;
}

void XMLSSHandler::startElement(const XMLWString&, const XMLWString&, const XMLWString& qName,
                                const SAX::Attributes<XMLWString>& attributes) {
    if (Is(qName, u"Worksheet")) {
        m_workbook->worksheets.emplace_back();
        m_worksheet = m_workbook->worksheets.size() - 1;
        // Without this, a cell met before the new worksheet's first row could be placed by a
        // position left from the worksheet before.
        m_row = m_cell = kNone;
        XMLSSWorksheet& worksheet = m_workbook->worksheets.back();
        for (int i = 0; i < attributes.getLength(); ++i)
            if (attributes.getQName(i) == u"ss:Name") worksheet.name = attributes.getValue(i);
        m_layout.SetPath(std::string(GetPath().c_str()));
        // Puts the last column back to kQvSheetMaxColumn until a Table declares its own; otherwise
        // the previous worksheet's narrower limit would carry over.
        m_layout.BeginTable(0);
    } else if (Is(qName, u"Table")) {
        XMLSSWorksheet* worksheet = Worksheet();
        if (!worksheet) return;
        for (int i = 0; i < attributes.getLength(); ++i) {
            if (attributes.getQName(i) == u"ss:ExpandedColumnCount")
                worksheet->column_count = DecimalOf(attributes.getValue(i));
            else if (attributes.getQName(i) == u"ss:ExpandedRowCount")
                worksheet->row_count = DecimalOf(attributes.getValue(i));
        }
        m_layout.BeginTable(worksheet->column_count);
    } else if (Is(qName, u"Row")) {
        qv_File_ProgressTick();
        XMLSSWorksheet* worksheet = Worksheet();
        if (!worksheet) return;
        worksheet->rows.emplace_back();
        m_row = worksheet->rows.size() - 1;
        m_cell = kNone;
        int value = 0;
        // The row number returned is not kept, since rows are stored in document order. The call
        // matters because it clears the layout's column and cell counts for the new row.
        m_layout.BeginRow(IndexAttribute(attributes, value));
    } else if (Is(qName, u"Cell")) {
        StartCell(attributes);
    } else if (Is(qName, u"Data") || Is(qName, u"ss:Data")) {
        // Text is collected only inside an accepted cell; for one the layout refused, m_cell is
        // still kNone and its text is dropped.
        if (m_cell != kNone) m_collecting = true;
    }
}

void XMLSSHandler::StartCell(const SAX::Attributes<XMLWString>& attributes) {
    XMLSSRow* row = Row();
    if (!row) return;
    // Cleared before the layout is asked, so that a refused cell's text cannot run on into the
    // cell before it.
    m_cell = kNone;
    int value = 0;
    int column = 0;
    int empty = 0;
    if (!m_layout.PlaceCell(IndexAttribute(attributes, value), &column, &empty)) return;
    // Adds the skipped cells and the cell itself in one step. In a row holding one cell, an index
    // of 3 gives one empty cell: the size goes from 1 to 3 and m_cell becomes 2, which is column
    // 3.
    row->cells.resize(row->cells.size() + static_cast<std::size_t>(empty) + 1);
    m_cell = row->cells.size() - 1;
}

void XMLSSHandler::endElement(const XMLWString&, const XMLWString&, const XMLWString& qName) {
    if (Is(qName, u"Data") || Is(qName, u"ss:Data")) {
        // Collecting lasts until Data ends, so text inside elements nested in it is kept, while
        // whitespace between Data and the end of the cell is not.
        m_collecting = false;
    } else if (Is(qName, u"Cell")) {
        m_cell = kNone;
    } else if (Is(qName, u"Row")) {
        m_row = m_cell = kNone;
    } else if (Is(qName, u"Worksheet")) {
        m_worksheet = m_row = m_cell = kNone;
    }
}

void XMLSSHandler::characters(const XMLWString& text) {
    if (!m_collecting) return;
    XMLSSRow* row = Row();
    // Appends, because a SAX parser may deliver one text in several pieces. The bounds test also
    // turns away kNone.
    if (row && m_cell < row->cells.size()) row->cells[m_cell] += text;
}

// ---- Workbook -----------------------------------------------------------------------------------

int XMLSSWorkbook::LoadFile(const XMLPath& path) {
    // A new handler for each load starts the layout's counts and its once-only reports afresh.
    // When the load fails, the cursors are not rewound and worksheets already added are not
    // removed.
    XMLSSHandler handler(*this);
    const int result = XML2_Load(path, handler, false);
    if (result == 0) Rewind();
    return result;
}

int XMLSSWorkbook::LoadMemory(const void* data, std::size_t size) {
    XMLSSHandler handler(*this);
    const int result = ParseXmlFromMemory(data, size, &handler);
    if (result == 0) Rewind();
    return result;
}

void XMLSSWorkbook::Rewind() {
    current_worksheet = 0;
    for (XMLSSWorksheet& worksheet : worksheets) {
        worksheet.current_row = 0;
        // Each row keeps its own cell cursor, so every row has to be visited, not just the current
        // one.
        for (XMLSSRow& row : worksheet.rows) row.current_cell = 0;
    }
}

XMLSSWorksheet* XMLSSWorkbook::CurrentWorksheet() {
    return current_worksheet < worksheets.size() ? &worksheets[current_worksheet] : nullptr;
}

const XMLSSWorksheet* XMLSSWorkbook::CurrentWorksheet() const {
    return current_worksheet < worksheets.size() ? &worksheets[current_worksheet] : nullptr;
}

XMLSSRow* XMLSSWorkbook::CurrentRow() {
    XMLSSWorksheet* worksheet = CurrentWorksheet();
    return worksheet && worksheet->current_row < worksheet->rows.size() ? &worksheet->rows[worksheet->current_row]
                                                                        : nullptr;
}

const XMLSSRow* XMLSSWorkbook::CurrentRow() const {
    const XMLSSWorksheet* worksheet = CurrentWorksheet();
    return worksheet && worksheet->current_row < worksheet->rows.size() ? &worksheet->rows[worksheet->current_row]
                                                                        : nullptr;
}

bool XMLSSWorkbook::Seek(int column, int row) {
    XMLSSWorksheet* worksheet = CurrentWorksheet();
    if (!worksheet) return false;
    long long row_position = 0;
    if (row != 0) {
        // Widened before the subtraction, so that the smallest int does not overflow; it ends up
        // negative and is refused below.
        row_position = static_cast<long long>(row) - 1;
    } else {
        if (worksheet->current_row >= worksheet->rows.size()) return false;
        row_position = static_cast<long long>(worksheet->current_row);
    }
    long long column_position = 0;
    if (column != 0) {
        column_position = static_cast<long long>(column) - 1;
    } else {
        // Read before the row changes: the column kept is that of the row being left. From column
        // 2 of row 1, Seek(0, 3) takes position 1 here and then selects position 1 in the third
        // row.
        const XMLSSRow* current = CurrentRow();
        if (!current || current->current_cell >= current->cells.size()) return false;
        column_position = static_cast<long long>(current->current_cell);
    }
    const auto rows = static_cast<long long>(worksheet->rows.size());
    if (row_position < 0 || row_position > rows) return false;
    // One past the last row is accepted as a resting place: with 5 rows, row 6 moves the cursor to
    // position 5 and gives false, while row 7 moves nothing. The row move also stands when the
    // column selection below fails.
    worksheet->current_row = static_cast<std::size_t>(row_position);
    if (row_position == rows) return false;
    return SelectCell(static_cast<int>(column_position));
}

bool XMLSSWorkbook::SelectCell(int index) {
    XMLSSRow* row = CurrentRow();
    if (!row || index < 0) return false;
    const std::size_t position = static_cast<std::size_t>(index);
    // One past the last cell is a place the cursor may stand (no cell there); further out, nothing moves.
    if (position > row->cells.size()) return false;
    row->current_cell = position;
    return position < row->cells.size();
}

bool XMLSSWorkbook::NextRow(bool restart) {
    XMLSSWorksheet* worksheet = CurrentWorksheet();
    if (!worksheet || worksheet->current_row >= worksheet->rows.size()) return false;
    // Only the row cursor moves. The row reached keeps its own current_cell, so it may stand on a
    // later cell if it was read before.
    worksheet->current_row = restart ? 0 : worksheet->current_row + 1;
    return worksheet->current_row < worksheet->rows.size();
}

bool XMLSSWorkbook::NextCell(bool restart) {
    XMLSSRow* row = CurrentRow();
    if (!row) return false;
    // Unlike NextRow, a restart works from past the end too. A plain step stops at the vector's
    // size, so repeated calls at the end stay on "none".
    if (restart)
        row->current_cell = 0;
    else if (row->current_cell < row->cells.size())
        ++row->current_cell;
    return row->current_cell < row->cells.size();
}

bool XMLSSWorkbook::GetCell(const XMLWString*& text) const {
    const XMLSSRow* row = CurrentRow();
    // The pointer goes straight into the row's vector, so it holds only while the workbook's
    // vectors are unchanged; another load may move them.
    text = row && row->current_cell < row->cells.size() ? &row->cells[row->current_cell] : nullptr;
    return text != nullptr;
}

void XMLSSWorkbook::GetPosition(int& column, int& row) const {
    const XMLSSWorksheet* worksheet = CurrentWorksheet();
    const XMLSSRow* current = CurrentRow();
    // A current row implies a current worksheet, so the worksheet needs no test of its own. On a
    // row without cells this gives the row's position with column 0.
    row = current ? static_cast<int>(worksheet->current_row) + 1 : 0;
    column = current && current->current_cell < current->cells.size() ? static_cast<int>(current->current_cell) + 1 : 0;
}

}  // namespace QV
