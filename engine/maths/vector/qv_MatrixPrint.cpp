// Printing and exporting matrices.
#include "engine/maths/vector/qv_MatrixPrint.h"

#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Clipboard.h"

#include <cstdio>
#include <string>

namespace {

// Three decimals and a forced sign already take at least six characters, so the field width of 3
// never pads: 1.5 prints as "+1.500".
void PrintRow(int row, const float* v) {
    std::printf("matrix.row[%d]  %+03.3f\t%+03.3f\t%+03.3f\n", row, static_cast<double>(v[0]),
                static_cast<double>(v[1]), static_cast<double>(v[2]));
}

void FormatRow(const float* v) {
    // A float printed with "%f" takes at most 47 characters, sign included, so three of them and
    // two spaces fit with plenty of room.
    char line[1024];
    std::snprintf(line, sizeof line, "%f %f %f", static_cast<double>(v[0]), static_cast<double>(v[1]),
                  static_cast<double>(v[2]));
}

}  // namespace

void qv_M33_Print(const qvM33& m) {
    for (int row = 0; row < 3; ++row) PrintRow(row, m.m[row]);
}

void qv_M34_Print(const qvM34& m) {
    for (int row = 0; row < 4; ++row) PrintRow(row, m.m[row]);
}

int qv_M33_FormatRows(const qvM33& m, int line) {
    for (int row = 0; row < 3; ++row) FormatRow(m.m[row]);
    return line + 3;
}

int qv_M34_FormatRows(const qvM34& m, int line) {
    for (int row = 0; row < 4; ++row) FormatRow(m.m[row]);
    return line + 4;
}

// Returns 0 before building any text when the clipboard cannot be opened; after that, the result
// of closing it decides the return value.
int qv_M34_CopyToClipboard(const qvM34& m) {
    if (!qvWin_OpenClipboard(qv_Window_GetHandle())) return 0;
    std::string text;
    // "%f" of the largest float has 39 integer digits: a line holds up to about 75 characters.
    char line[96];
    // Elements are appended row by row, so the pasted lines run from row[0].v[0] to row[3].v[2].
    for (int row = 0; row < 4; ++row)
        for (int element = 0; element < 3; ++element) {
            std::snprintf(line, sizeof line, "matrix.row[%d].v[%d] = %ff;\n", row, element,
                          static_cast<double>(m.m[row][element]));
            text += line;
        }
    qvWin_SetClipboardData(QVWIN_CF_TEXT, text.c_str());
    return qvWin_CloseClipboard() ? 1 : 0;
}
