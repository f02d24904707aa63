// QV::XMLSSWorkbook: an XML spreadsheet (the Office 2003 spreadsheet layout) read through the SAX
// handlers into vectors: worksheets, each with rows, each with its cells' texts by column.
// (Other descriptions call the reader with its cursor QV::XMLSSReader.)
//
//   <Workbook>
//     <Worksheet ss:Name="Text">
//       <Table ss:ExpandedColumnCount="3" ss:ExpandedRowCount="2">
//         <Row><Cell><Data>TAG</Data></Cell><Cell ss:Index="3"><Data>text</Data></Cell></Row>
//
// A cell with "ss:Index" v fills the columns it skips with empty cells, so a cell's position in its row
// is its column number less one. Rows are never invented for a row's "ss:Index". Names are compared
// exactly on the qualified name ("Data" and "ss:Data" both hold cell text).
//
// Cursors: the workbook has a current worksheet, each worksheet a current row and each row a current
// cell; a position equal to the vector's size means "none" (past the end).
//
// Limits: cells beyond a worksheet's last column are left out, logged once per parse, so that hostile
// "ss:Index" values cannot make millions of empty cells (qv_XmlSheetLayout.h).
#pragma once

#include <cstddef>
#include <vector>

#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/files/xml/qv_XMLString.h"
#include "engine/files/sheets/qv_XmlSheetLayout.h"
#include "engine/system/memory/qv_STLAllocator.h"

namespace QV {

struct XMLSSRow {
    std::vector<XMLWString, StlAllocator<XMLWString>> cells;  // by column; empty strings for empty cells
    std::size_t current_cell = 0;
};

struct XMLSSWorksheet {
    XMLWString name;
    int column_count = 0;  // "ss:ExpandedColumnCount"
    int row_count = 0;     // "ss:ExpandedRowCount"
    std::vector<XMLSSRow, StlAllocator<XMLSSRow>> rows;
    std::size_t current_row = 0;
};

class XMLSSWorkbook {
public:
    // Loads the file through XML2_Load and rewinds; returns the load's result (0, or 20 when the file
    // cannot be read). Loading appends to the worksheets already held.
    int LoadFile(const XMLPath& path);
    // The same for a document in memory (ParseXmlFromMemory; always 0).
    int LoadMemory(const void* data, std::size_t size);
    // Current worksheet = the first; in every worksheet the first row; in every row the first cell.
    void Rewind();
    // Moves to a cell by 1-based column and row positions; 0 keeps the current one. False (and no move)
    // for a row position outside the rows, or with 0 when there is no current row or cell. A column
    // past the row's last cell leaves the cell cursor past the end and gives false.
    bool Seek(int column, int row);
    // Current cell of the current row = index (0-based); true when a cell stands there.
    bool SelectCell(int index);
    // False when the current row already stands past the last row; otherwise moves to the first row
    // (restart) or the next and is true while a row is current.
    bool NextRow(bool restart);
    // False without a current row; otherwise moves to the row's first cell (restart) or the next and is
    // true while a cell is current.
    bool NextCell(bool restart);
    // The current cell's text (null and false when there is none).
    bool GetCell(const XMLWString*& text) const;
    // 1-based positions of the current cell and row; 0 for none.
    void GetPosition(int& column, int& row) const;

    // Direct access for readers that step the cursors themselves; null when none is current.
    XMLSSWorksheet* CurrentWorksheet();
    XMLSSRow* CurrentRow();
    const XMLSSWorksheet* CurrentWorksheet() const;
    const XMLSSRow* CurrentRow() const;

    std::vector<XMLSSWorksheet, StlAllocator<XMLSSWorksheet>> worksheets;
    std::size_t current_worksheet = 0;
};

// The workbook is its own reader: its cursors are what a reader walks.
using XMLSSReader = XMLSSWorkbook;

// Fills a workbook from the SAX events of one parse.
class XMLSSHandler : public XMLHandlerW {
public:
    explicit XMLSSHandler(XMLSSWorkbook& workbook) : m_workbook(&workbook) {}

    void startDocument() override {}
    void startElement(const XMLWString& namespaceURI, const XMLWString& localName, const XMLWString& qName,
                      const SAX::Attributes<XMLWString>& attributes) override;
    void endElement(const XMLWString& namespaceURI, const XMLWString& localName, const XMLWString& qName) override;
    void characters(const XMLWString& text) override;
    void ignorableWhitespace(const XMLWString&) override {}

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    XMLSSWorksheet* Worksheet();
    XMLSSRow* Row();
    void StartCell(const SAX::Attributes<XMLWString>& attributes);

    XMLSSWorkbook* m_workbook;
    // Positions, not pointers: the vectors grow while the document is read.
    std::size_t m_worksheet = kNone;
    std::size_t m_row = kNone;
    std::size_t m_cell = kNone;
    XmlSheetLayout m_layout;
    bool m_collecting = false;
};

}  // namespace QV
