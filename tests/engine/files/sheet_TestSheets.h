// Writes small XML spreadsheets (the Office 2003 spreadsheet layout) for the spreadsheet tests.
#pragma once

#include <string>
#include <vector>

namespace qv_sheet_test {

// One row: the texts of columns 1, 2, ...; an empty text leaves that column out (the next cell then
// carries "ss:Index"). A row without texts is written as an empty "Row" element.
using SheetRow = std::vector<std::string>;

inline std::string RowXml(const SheetRow& row) {
    std::string xml = "<Row>";
    bool skipped = false;
    for (std::size_t column = 1; column <= row.size(); ++column) {
        const std::string& text = row[column - 1];
        if (text.empty()) {
            skipped = true;
            continue;
        }
        xml += skipped ? "<Cell ss:Index=\"" + std::to_string(column) + "\">" : std::string("<Cell>");
        xml += "<Data ss:Type=\"String\">" + text + "</Data></Cell>";
        skipped = false;
    }
    return xml + "</Row>\n";
}

// A workbook with one worksheet per list of rows.
inline std::string WorkbookXml(const std::vector<std::vector<SheetRow>>& worksheets) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n";
    int number = 0;
    for (const auto& rows : worksheets) {
        std::size_t columns = 0;
        for (const SheetRow& row : rows) columns = row.size() > columns ? row.size() : columns;
        xml += "<Worksheet ss:Name=\"Sheet" + std::to_string(++number) + "\">\n<Table ss:ExpandedColumnCount=\"" +
               std::to_string(columns) + "\" ss:ExpandedRowCount=\"" + std::to_string(rows.size()) + "\">\n";
        for (const SheetRow& row : rows) xml += RowXml(row);
        xml += "</Table>\n</Worksheet>\n";
    }
    return xml + "</Workbook>\n";
}

}  // namespace qv_sheet_test
